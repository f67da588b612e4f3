// The "FreeformQueue" component: the waiting area in front of a shop or toilet where arriving
// groups stand in a grid of rows and lanes. Groups take places in arrival order, row by row, a
// group that does not fit in the rest of the row being filled starting the next row; the front
// group is taken by the facility that serves it, and the rest move up. Each queued group has a
// crowd discomfort entity over its block of places and the queue-end entity marks where the next
// group will stand. Invariants: a group is in at most one queue; no two queued guests share a
// place; every place lies inside the grid; a group's discomfort entity lives exactly while the
// group is queued. Not locked: the world's guest simulation orders its callers.
#pragma once

#include "Src/Game/Facilities/AccessibilityReceiver.h"
#include "Src/Game/Guests/GuestMover.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/kestromath/fRotation.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class TransformManager;

namespace Game::Attractions
{
struct FreeformQueueSpec
{
    uint8_t rows = 0;
    uint8_t lanes = 0;
    EntityID queueEndEntity = kNoEntity;
    EntityID placementEntity = kNoEntity;
};

// The entities a queue makes and destroys: the program makes "CrowdDiscomfort" prefab instances.
class FreeformQueueEntities
{
public:
    virtual ~FreeformQueueEntities() = default;
    // A discomfort disc entity (no parent) at `at`; kNoEntity when none could be made. A request
    // token other than -1 counts the creation as one pending request on it.
    virtual EntityID CreateDiscomfort(const fTransformQ& at, float radius, float amount, int32_t requestToken) = 0;
    virtual void DestroyEntity(EntityID entity) = 0;
};

struct FreeformQueue
{
    fQuaternion orientation = fQuaternion::Identity();
    fVector3 origin = fVector3(0.0f, 0.0f, 0.0f);  // row 0, lane 0
    EntityID queueEndEntity = kNoEntity;
    EntityID placementEntity = kNoEntity;
    float busyness = 0.0f;
    uint8_t rows = 0;
    uint8_t lanes = 0;
    uint8_t rowsUsed = 0;        // rows completely taken
    uint8_t currentRowUsed = 0;  // places taken in row rowsUsed
    std::vector<uint32_t> groups;  // arrival order, front first
};

struct QueuedGroup
{
    EntityID queue = kNoEntity;
    EntityID discomfortEntity = kNoEntity;
    uint32_t groupId = 0;
    uint8_t row = 0;   // of the first place
    uint8_t lane = 0;  // of the first place
    uint8_t count = 0;
    EntityID guests[6] = {};  // in place order
    Guests::GuestPlaceRecord places[6];
};

struct FrontGroup
{
    EntityID guests[6] = {};
    uint32_t groupId = 0;
    int32_t count = 0;
};

class FreeformQueueComponentManager final : public ComponentManagerBase
{
public:
    static constexpr float kLaneSpacing = 0.45f;  // along the grid's X
    static constexpr float kRowSpacing = 0.3f;    // rows run back along the grid's -Z
    static constexpr float kBusynessRate = 0.1f;  // a second, up and down
    static constexpr uint32_t kBusyGroupSize = 6;
    static constexpr float kDiscomfortAmount = 0.5f;
    static constexpr float kDiscomfortMargin = 0.05f;
    static constexpr uint32_t kMaxGroupSize = 6;

    FreeformQueueComponentManager();
    ~FreeformQueueComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Start() override;
    void Stop() override;
    int64_t GetSpecSize() const override { return sizeof(FreeformQueueSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;
    // Tests and worlds without a component set; the mover is initialised by the caller.
    void SetServices(Messaging::Manager* messaging, TransformManager* transforms, FreeformQueueEntities* entities);
    Guests::GuestMover& Mover() { return m_mover; }

    bool HasFreeformQueue(EntityID facility) const;
    bool CanAcceptGroup(EntityID facility, uint32_t groupSize) const;
    // False, queueing nothing, for a facility without a queue, a group already queued, a size
    // outside 1..6 or a group that does not fit (CanAcceptGroup).
    bool AddGroupToQueue(EntityID facility, uint32_t groupId, const EntityID* guests, uint32_t count,
                         int32_t requestToken);
    uint32_t GetFrontGroupSize(EntityID facility) const;
    // Groups added to any queue so far.
    uint64_t GroupsQueued() const { return m_groupsQueued; }
    // Groups in a queue now, and groups a cleared queue sent away so far.
    uint64_t GroupsWaiting() const { return m_groups.size(); }
    uint64_t GroupsSentAway() const { return m_groupsSentAway; }
    bool TakeFrontGroup(EntityID facility, FrontGroup& out);
    // False, with the reason in `error`, for a group that is in no queue.
    bool IsGroupInQueue(uint32_t groupId, fStringA* error) const;
    // Every queued group leaves ('gres' each) and the queue is empty.
    void ClearQueue(EntityID facility);
    // Walks every queued guest a step towards its place and updates each queue's busyness.
    void Advance(float dt);
    // The frame task, with the manager's step time.
    void Advance() { Advance(TimeStep()); }
    void OnAccessibilityMessages(const Messaging::MessageBatch& batch);

    const FreeformQueue* FindQueue(EntityID facility) const;
    const QueuedGroup* FindGroup(uint32_t groupId) const;
    // The world transform of a place of the queue.
    static fTransformQ PlaceTransform(const FreeformQueue& queue, float row, float lane);
    // The (row, lane) of the k-th guest of a group that starts at (row, lane).
    static void PlaceOfGuest(const FreeformQueue& queue, uint8_t row, uint8_t lane, uint32_t k, uint8_t& outRow,
                             uint8_t& outLane);

private:
    static bool Fits(const FreeformQueue& queue, uint32_t groupSize);
    void PlaceGrid(FreeformQueue& queue);
    void MoveQueueEnd(FreeformQueue& queue);
    void MoveEntity(EntityID entity, const fVector3& world);

    Messaging::Manager* m_messaging = nullptr;
    TransformManager* m_transforms = nullptr;
    FreeformQueueEntities* m_entities = nullptr;
    Guests::GuestMover m_mover;
    uint64_t m_groupsQueued = 0;
    uint64_t m_groupsSentAway = 0;
    AccessibilityReceiver m_accessibility;
    std::unordered_map<EntityID, FreeformQueue> m_queues;
    std::unordered_map<uint32_t, QueuedGroup> m_groups;
};

// The "FreeformQueueMember" component of a queued guest: accepted only for a group that is queued.
class FreeformQueueMemberComponentManager final : public ComponentManagerBase
{
public:
    FreeformQueueMemberComponentManager();
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    int64_t GetSpecSize() const override { return sizeof(uint32_t); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>&) override {}
    void SetQueues(const FreeformQueueComponentManager* queues) { m_queues = queues; }

private:
    const FreeformQueueComponentManager* m_queues = nullptr;
};
} // namespace Game::Attractions
