// 'regv' and 'urgv': a guest's visuals entity appeared or went, posted by the GuestVisual manager
// for the guest logical manager's cache. One class serves both types; it owns nothing.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/world/Message.h"

namespace Messaging
{
class Manager;
}

namespace Game::Guests
{
class VisualEntityMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kRegisterCode = fMessageCode("regv");
    static constexpr uint32_t kUnregisterCode = fMessageCode("urgv");

    // Creates and posts; false when the type is not registered or its pool cannot grow.
    static bool Post(Messaging::Manager& m, uint32_t code, EntityID guest, EntityID visuals);

    // The visuals entity's parent.
    EntityID guest = 0;
    EntityID visuals = 0;

    explicit VisualEntityMessage(const MessageTypeInfo& type) : Message(type) {}
};
} // namespace Game::Guests
