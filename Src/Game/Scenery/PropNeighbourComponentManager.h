// "PropNeighbour": per scenery prop its oriented box and the list of other such props whose
// physics bodies touch it, kept current as props move (transform subset 5 changes) by a frame
// task in two halves: StartProbes (at most 128 props a frame, physics probes) and ProcessDirty
// (at most 256 changed props a frame, handed to the walls). Lists stay symmetric. Records, lists
// and queues have no lock: component adds and removes never run beside the frame task.
#pragma once

#include "Src/Game/Scenery/PropProbeWorld.h"
#include "kestro/src/core/containers/fArray.h"
#include "Src/Game/Placement/ComponentRecordTable.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/world/Message.h"

#include <vector>

class TransformBroadphaseData;
namespace Messaging
{
class Manager;
}

namespace Game::SceneryLib
{
class AutoMergeWallComponentManager;

struct PropNeighbourSpec
{
    float halfExtents[3];
    uint8_t gridAlignmentStyle;
    uint8_t notifiesNeighbourChanges;
};

struct PropNeighbourRecord
{
    fQuaternion rotation;
    fVector3 position;
    fVector3 halfExtents;
    uint8_t gridAlignmentStyle;
    uint8_t notifiesNeighbourChanges;
    uint8_t queuedDirty;
    uint8_t queuedForProbe;
};

// The prop-neighbour bit of the transform's subset-5 flags, set and cleared per entity.
class PropTransformFlags
{
public:
    virtual void AddSubsetFlags(EntityID entity, uint64_t bits) = 0;
    // Under the transform table's lock, then the transform marked changed.
    virtual void ClearSubsetFlags(EntityID entity, uint64_t bits) = 0;

protected:
    ~PropTransformFlags() = default;
};

class PropNeighbourComponentManager final : public ComponentManagerBase, private ComponentDataRowListener
{
public:
    static constexpr const char* kName = "PropNeighbour";
    static constexpr uint32_t kProbesPerFrame = 128;
    static constexpr uint32_t kDirtyPerFrame = 256;
    static constexpr float kProbeMargin = 0.01f;

    PropNeighbourComponentManager();
    ~PropNeighbourComponentManager() override;

    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    // The services found beside the managers (any may be null).
    void SetServices(PropTransformFlags* transforms, Messaging::Manager* messaging, PropProbeWorld* physics,
                     AutoMergeWallComponentManager* walls);
    void SetPhysicsWorldEntity(EntityID entity) { m_physicsWorld = entity; }
    EntityID PhysicsWorldEntity() const { return m_physicsWorld; }
    void Start() override;
    void Stop() override;
    int64_t GetSpecSize() const override { return sizeof(PropNeighbourSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // Subset-5 transform changes: records of flagged entities take the new transform and queue
    // for probing (once).
    void OnTransformChanges(const TransformBroadphaseData& data);
    void StartProbes();
    void ProcessDirty();
    // Hit callback of the probes (any thread; writes only the item's own list).
    void OnProbeHit(PropProbeItem& item, const ProbeBody& body);

    bool HasComponent(EntityID entity) const { return m_rows.FindRow(entity) >= 0; }
    const PropNeighbourRecord* GetRecord(EntityID entity) const;
    const std::vector<EntityID>* GetNeighbours(EntityID entity) const;
    // Runs one probe now and appends the PropNeighbour entities it finds (no duplicates).
    void ProbeAt(const fQuaternion& rotation, const fVector3& position, const fVector3& halfExtents,
                 std::vector<EntityID>& out);

    uint32_t PendingCount() const { return uint32_t(m_pending.Count()); }
    uint32_t DirtyCount() const { return uint32_t(m_dirty.Count()); }
    uint32_t LastProbeCount() const { return m_lastProbeCount; }
    static uint64_t SubsetBit();

private:
    void RowAdded(uint32_t row) override;
    void RowMoved(uint32_t from, uint32_t to) override;
    void RowRemoved(uint32_t oldLastRow) override;

    PropNeighbourRecord* RecordAt(int32_t row) const;
    void MarkDirty(EntityID entity);
    void BuildItem(EntityID entity, uint32_t row, PropProbeItem& item) const;
    static void RemoveFrom(std::vector<EntityID>& list, EntityID entity);
    static void RemoveFromQueue(fArray<EntityID>& queue, EntityID entity);

    Game::PlacementLib::ComponentRecordTable<PropNeighbourRecord> m_rows;
    std::vector<std::vector<EntityID>> m_lists;  // in step with the rows
    fArray<EntityID> m_dirty;
    fArray<EntityID> m_pending;
    fArray<PropProbeItem> m_items;
    PropTransformFlags* m_transforms = nullptr;
    Messaging::Manager* m_messaging = nullptr;
    PropProbeWorld* m_physics = nullptr;
    AutoMergeWallComponentManager* m_walls = nullptr;
    EntityID m_physicsWorld = 0;
    Messaging::MessageReceiver* m_receiver = nullptr;
    bool m_started = false;
    uint32_t m_lastProbeCount = 0;
};
} // namespace Game::SceneryLib
