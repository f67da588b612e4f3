// TestMessage ('test'): a 32-bit value, a number and a string, posted by the scripting interface's
// tests.
#pragma once

#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/world/Message.h"

namespace Messaging
{
class TestMessage : public Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("test");

    TestMessage(const MessageTypeInfo& type, int32_t value, const fStringA& text);
    TestMessage(const MessageTypeInfo& type, int32_t value, float number, const fStringA& text);
    ~TestMessage() override;

    int32_t value;
    float number = 0.0f;
    fStringA text;
};
} // namespace Messaging
