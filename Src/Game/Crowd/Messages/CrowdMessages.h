// The crowd's messages: the feature messages 'cdfa', 'cdfm' and 'cdfr' (one class, three types)
// through which facilities and the path network announce goals, discomfort and obstacles, and the
// crowd's answers to the guest side, 'cpao' (particle orphaned) and 'caad' (particle arrived). Each
// is built in place in a block of its type's pool and owns nothing.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/world/Message.h"

namespace Messaging
{
class Manager;
}

namespace Game::Crowd
{
// A crowd feature appeared, moved or went: its transform now and before, and the feature entity.
class CrowdFeatureMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kAddedCode = fMessageCode("cdfa");
    static constexpr uint32_t kMovedCode = fMessageCode("cdfm");
    static constexpr uint32_t kRemovedCode = fMessageCode("cdfr");

    // Each takes a message of its type from the manager's pool (null when the type is not
    // registered or its pool cannot grow): (entity, old transform, new transform).
    static CrowdFeatureMessage* CreateAdded(Messaging::Manager& m, EntityID feature, const fTransformQ& previous,
                                            const fTransformQ& current);
    static CrowdFeatureMessage* CreateMoved(Messaging::Manager& m, EntityID feature, const fTransformQ& previous,
                                            const fTransformQ& current);
    static CrowdFeatureMessage* CreateRemoved(Messaging::Manager& m, EntityID feature, const fTransformQ& previous,
                                              const fTransformQ& current);
    // Creates and posts; false when no message could be made.
    static bool Post(Messaging::Manager& m, uint32_t code, EntityID feature, const fTransformQ& previous,
                     const fTransformQ& current);

    fQuaternion currentOrientation;
    fVector3 currentPosition;
    fQuaternion previousOrientation;
    fVector3 previousPosition;
    EntityID feature = 0;

    explicit CrowdFeatureMessage(const MessageTypeInfo& type) : Message(type) {}
};

class CrowdParticleOrphanedMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("cpao");
    static CrowdParticleOrphanedMessage* Create(Messaging::Manager& m, EntityID particle);

    EntityID particle = 0;

    explicit CrowdParticleOrphanedMessage(const MessageTypeInfo& type) : Message(type) {}
};

class CrowdParticleArrivedAtDestinationMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("caad");
    static CrowdParticleArrivedAtDestinationMessage* Create(Messaging::Manager& m, EntityID particle, EntityID goal);

    EntityID particle = 0;
    // The CrowdGoal entity whose goal sub-cell the particle stands on.
    EntityID goal = 0;

    explicit CrowdParticleArrivedAtDestinationMessage(const MessageTypeInfo& type) : Message(type) {}
};
// A guest's equipped item changed ('gicm'): the prop's name (empty when unequipped), the guest, its
// visuals, the slot, the item's carry kind (255: nothing) and whether it was equipped. The guests'
// inventory posts it; the crowd locomotion reads guest, slot and carry kind.
class GuestInventoryChangedMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("gicm");
    static bool Post(Messaging::Manager& m, EntityID guest, EntityID visuals, uint8_t slot, uint8_t carryKind,
                     bool equipped, const char* propName = nullptr);

    fStringA propName;
    EntityID guest = 0;
    EntityID visuals = 0;
    uint8_t slot = 0;
    uint8_t carryKind = 255;
    uint8_t equipped = 0;

    explicit GuestInventoryChangedMessage(const MessageTypeInfo& type) : Message(type) {}
};
} // namespace Game::Crowd
