// TestMessage and its registered size.
#include "kestro/src/core/world/TestMessage.h"

namespace Messaging
{
namespace
{
const MessageSizeDeclaration g_testMessageSize(kMsg_TestMessage, sizeof(TestMessage));
}

TestMessage::TestMessage(const MessageTypeInfo& type, int32_t v, const fStringA& t) : Message(type), value(v), text(t)
{
}

TestMessage::TestMessage(const MessageTypeInfo& type, int32_t v, float n, const fStringA& t)
    : Message(type), value(v), number(n), text(t)
{
}

// Releases the string; the block itself goes back to the pool.
TestMessage::~TestMessage() = default;
} // namespace Messaging
