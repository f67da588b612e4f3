// The two message types that belong to the game's scripting: 'tesu', the empty message scripts
// submit to test their receivers, and 'obpl', an object placed in the park. Both are built in a
// block of their type's pool and own nothing.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/world/Message.h"

namespace Messaging
{
class Manager;
}

namespace Game
{
class TestMessage2 final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("tesu");
    // Null when the type is not registered or its pool cannot grow.
    static TestMessage2* Create(Messaging::Manager& m);

    explicit TestMessage2(const MessageTypeInfo& type) : Message(type) {}
};

class ObjectPlacedMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("obpl");
    static ObjectPlacedMessage* Create(Messaging::Manager& m, EntityID entity);

    EntityID entity = 0;

    explicit ObjectPlacedMessage(const MessageTypeInfo& type) : Message(type) {}
};
} // namespace Game
