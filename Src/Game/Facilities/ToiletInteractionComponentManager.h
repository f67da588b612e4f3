// The "ToiletInteraction" component: a toilet takes whole groups from its freeform queue while it
// has room, walks them to a point inside, keeps them for the visit time, then puts them at the
// exit door and walks them to a point outside, where they are released ('gres'). Groups start to
// leave at least a second apart. Invariant: guestsInside is the sum of the guest counts of the
// toilet's visits. An empty toilet takes its front group whatever its size, so a group larger
// than the capacity never blocks the queue behind it. Not locked: the guest simulation orders
// its callers.
#pragma once

#include "Src/Game/Facilities/AccessibilityReceiver.h"
#include "Src/Game/Guests/GuestMover.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/kestromath/fRotation.h"

#include <cfloat>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

class TransformManager;

namespace Game::Attractions
{
class FreeformQueueComponentManager;

struct ToiletInteractionSpec
{
    float visitTime = 0.0f;  // s, entering to reaching the outside point
    uint16_t capacity = 0;   // guests inside at once
    EntityID insideEntity = kNoEntity;
    EntityID exitDoorEntity = kNoEntity;
    EntityID exitTargetEntity = kNoEntity;
};

// What the guest side does for a toilet: the group's standing offsets as it leaves (its group
// template's, lateral x and depth z) and the purchase step of a group released.
class ToiletGuestSide
{
public:
    virtual ~ToiletGuestSide() = default;
    virtual void LeaveOffsets(uint32_t group, const EntityID* guests, uint32_t count, float (*offsets)[2]) = 0;
    virtual void GroupServed(uint32_t group, EntityID toilet) = 0;
};

struct ToiletRecord
{
    fTransformQ inside{}, door{}, outside{};
    EntityID insideEntity = kNoEntity, doorEntity = kNoEntity, outsideEntity = kNoEntity;
    float exitWalkDistance = 0.0f;
    float visitTime = 0.0f;
    float timeSinceExit = FLT_MAX;
    uint16_t capacity = 0;
    uint16_t guestsInside = 0;
    bool full = false;
};

struct ToiletGuest
{
    EntityID guest = kNoEntity;
    float offset[2] = {0.0f, 0.0f};  // lateral x, depth z in the target's frame
    Guests::GuestPlaceRecord place;
};

struct ToiletVisit
{
    EntityID toilet = kNoEntity;
    float remaining = 0.0f;
    bool entering = true;
    std::vector<ToiletGuest> guests;  // in the order of the taken group
};

class ToiletInteractionComponentManager final : public ComponentManagerBase
{
public:
    static constexpr float kWalkSpeed = 1.2f;        // m/s, the mover's base speed
    static constexpr float kLeaveSpacing = 1.0f;     // s between two groups starting to leave

    ToiletInteractionComponentManager();
    ~ToiletInteractionComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Start() override;
    void Stop() override;
    int64_t GetSpecSize() const override { return sizeof(ToiletInteractionSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;
    // Tests and worlds without a component set; the mover is initialised by the caller.
    void SetServices(Messaging::Manager* messaging, TransformManager* transforms, FreeformQueueComponentManager* queues,
                     ToiletGuestSide* guestSide);
    Guests::GuestMover& Mover() { return m_mover; }

    void Advance(float dt);
    // The frame task, with the manager's step time.
    void Advance() { Advance(TimeStep()); }
    // Every group inside leaves where it stands ('gres' each).
    void EjectAll(EntityID toilet);
    void OnAccessibilityMessages(const Messaging::MessageBatch& batch);

    const ToiletRecord* FindToilet(EntityID toilet) const;
    const ToiletVisit* FindVisit(uint32_t group) const;
    uint64_t GroupsInside() const { return m_visits.size(); }
    // Groups released at the point outside, and groups an ejection put out, so far.
    uint64_t GroupsLeft() const { return m_groupsLeft; }
    uint64_t GroupsEjected() const { return m_groupsEjected; }

private:
    void ReadTransforms(ToiletRecord& record);
    void StartLeaving(ToiletRecord& toilet, uint32_t group, ToiletVisit& visit);
    void TakeGroup(EntityID toilet, ToiletRecord& record);

    Messaging::Manager* m_messaging = nullptr;
    TransformManager* m_transforms = nullptr;
    FreeformQueueComponentManager* m_queues = nullptr;
    ToiletGuestSide* m_guestSide = nullptr;
    Guests::GuestMover m_mover;
    AccessibilityReceiver m_accessibility;
    std::unordered_map<EntityID, ToiletRecord> m_toilets;
    std::map<uint32_t, ToiletVisit> m_visits;  // by group, visited in group order
    uint64_t m_groupsLeft = 0;
    uint64_t m_groupsEjected = 0;
};
} // namespace Game::Attractions
