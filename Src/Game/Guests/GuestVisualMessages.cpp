// Creation and registered sizes of the visuals entity messages.
#include "Src/Game/Guests/GuestVisualMessages.h"

#include "kestro/src/core/startup/MessageTypeTable.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <new>

namespace Game::Guests
{
namespace
{
using Messaging::MessageSizeDeclaration;
// Declares the size of both visuals message types through static objects, and posts messages built
// in place in blocks from the messaging manager.
const MessageSizeDeclaration g_regvSize(kMsg_RegisterVisualEntityMessage, sizeof(VisualEntityMessage));
const MessageSizeDeclaration g_urgvSize(kMsg_UnregisterVisualEntityMessage, sizeof(VisualEntityMessage));
} // namespace

bool VisualEntityMessage::Post(Messaging::Manager& m, uint32_t code, EntityID guest, EntityID visuals)
{
    const MessageTypeInfo* type = m.FindType(code);
    // A registered size below the class's own would let the construction write past the block.
    if (!type || type->byteSize < sizeof(VisualEntityMessage))
        return false;
    void* block = m.AllocateMessage(type->typeIndex);
    if (!block)
        return false;
    auto* msg = ::new (block) VisualEntityMessage(*type);
    // Both fields are filled before the post, since receivers may read them from then on.
    msg->guest = guest;
    msg->visuals = visuals;
    m.Post(msg);
    return true;
}
} // namespace Game::Guests
