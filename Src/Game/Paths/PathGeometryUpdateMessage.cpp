// Creation and registered size of 'pgum'.
#include "Src/Game/Paths/PathGeometryUpdateMessage.h"

#include <new>

namespace Game::PathsLib
{
namespace
{
// Registers the message's size under its type code at static initialization and builds messages in
// caller-supplied memory.
const Messaging::MessageSizeDeclaration g_pgumSize(kMsg_PathGeometryUpdateMessage, sizeof(PathGeometryUpdateMessage));
} // namespace

PathGeometryUpdateMessage* PathGeometryUpdateMessage::Create(void* memory, const MessageTypeInfo& type,
                                                             int32_t renderHandle, PathGeometryUpdatePayloadRef payload)
{
    // Placement new allocates nothing, so the block must be large enough and suitably aligned.
    auto* m = ::new (memory) PathGeometryUpdateMessage(type);
    m->renderHandle = renderHandle;
    m->payload = std::move(payload);
    return m;
}
} // namespace Game::PathsLib
