// 'pgum': what a path system's geometry step tells its render side. Built in place in its type's
// pool block with the posting manager's type record; it holds one reference to its payload and
// drops it when the message is destroyed after delivery.
#pragma once

#include "Src/Game/Paths/PathRenderServices.h"
#include "kestro/src/core/world/Message.h"

namespace Game::PathsLib
{
class PathGeometryUpdateMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("pgum");

    static PathGeometryUpdateMessage* Create(void* memory, const MessageTypeInfo& type, int32_t renderHandle,
                                             PathGeometryUpdatePayloadRef payload);
    ~PathGeometryUpdateMessage() override = default;
    bool KeepForReuse() const override { return false; }

    // The path system's handle in the path render table.
    int32_t renderHandle = 0;
    PathGeometryUpdatePayloadRef payload;

private:
    explicit PathGeometryUpdateMessage(const MessageTypeInfo& type) : Message(type) {}
};
} // namespace Game::PathsLib
