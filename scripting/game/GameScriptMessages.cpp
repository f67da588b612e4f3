// Creation and registered size of the game's scripting messages.
#include "scripting/game/GameScriptMessages.h"

#include "kestro/src/core/startup/MessageTypeTable.h"
#include "kestro/src/core/world/MessagingManager.h"

namespace Game
{
namespace
{
// Declares the size of ObjectPlacedMessage during static initialisation and creates both messages
// through the manager.
const Messaging::MessageSizeDeclaration g_obplSize(kMsg_ObjectPlacedMessage, sizeof(ObjectPlacedMessage));
} // namespace

TestMessage2* TestMessage2::Create(Messaging::Manager& m)
{
    return m.Create<TestMessage2>();
}

ObjectPlacedMessage* ObjectPlacedMessage::Create(Messaging::Manager& m, EntityID entity)
{
    ObjectPlacedMessage* message = m.Create<ObjectPlacedMessage>();
    // The entity is filled in only when creation succeeded; a null result goes back to the caller
    // unchanged.
    if (message)
        message->entity = entity;
    return message;
}
} // namespace Game
