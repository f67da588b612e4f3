// "SpatialDatabase": per entity one collision shape in world space, kept as a leaf of the threaded
// tree and moved with the entity's transform (subset 5 change reports). No lock of its own: the
// frame graph keeps additions, removals, the frame update and queries apart in time; a query that
// overlaps a change is reported as an error.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "simulation/spatial/SpatialQuery.h"
#include "simulation/spatial/SpatialShapeDataManagers.h"
#include "simulation/spatial/SpatialTree.h"
#include "simulation/spatial/SpatialVolumeChangedMessage.h"

#include <atomic>
#include <cstdint>

class fCollisionShape;
class SimulationWorld;
class SpatialDebugDraw;
class TransformBroadphaseData;
class TransformManager;
class SpatialSpeedTreeShapeComponentManager;
struct SpeedTreeCollisionShapes;

struct SpatialDatabaseSpec
{
    uint8_t shapeKind;
    uint16_t categoryMask;
};
static_assert(sizeof(SpatialDatabaseSpec) == 4, "the specification is 4 bytes");

class SpatialDatabase final : public ComponentManagerBase
{
public:
    // This database's bit among the consumers of transform subset 5 (one per process).
    static uint64_t SubsetFlag();

    SpatialDatabase();
    ~SpatialDatabase() override;

    void SetWorld(SimulationWorld* world) { m_world = world; }
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    // Removes every entry: the tree is emptied, so nothing can reach a destroyed shape.
    void Shutdown() override;
    int64_t GetSpecSize() const override { return 4; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    bool AddEntryForKind(EntityID entity, const SpatialDatabaseSpec& spec, SpatialChangeAccumulator& acc, fStringA* error);
    bool AddEntry(EntityID entity, uint32_t transformIndex, fCollisionShape* shape, uint16_t categoryMask,
                  SpatialChangeAccumulator& acc);
    void UpdateMovedEntries();
    void OnTransformSubsetMessage(const Messaging::MessageBatch& batch);
    // Replaces the three path bits (1, 256, 512) of the entity's entry; other bits stay.
    void SetPathCategoryBits(EntityID entity, uint16_t bits);
    void Query(SpatialQuery& query) const;
    // A convex hull query of a point set (w = 0) reported entry by entry (RunSpatialConvexPointsQuery),
    // passing over the entry of `skipped` (none for 0).
    void QueryConvexPoints(const fVector3* points, uint64_t count, uint16_t categoryMask, SpatialEntryVisitor visit,
                           void* context, EntityID skipped = 0) const;
    // Several of them at once (RunSpatialConvexPointsQueries).
    void QueryConvexPointSets(const SpatialPointSet* sets, uint64_t count, uint16_t categoryMask,
                              SpatialBatchEntryVisitor visit, void* context) const;

    // Debug lines go to this drawer (none by default: drawing does nothing).
    void SetDebugDraw(SpatialDebugDraw* draw) { m_debugDraw = draw; }
    // Draws one leaf's shape: hull edges (of world-space copies, compound children included), a
    // box's edges, the world bounds of other shapes. Changes nothing.
    void DrawShape(uint32_t leaf, uint32_t argb) const;
    // The entity's entry drawn through its leaf; nothing when it has none.
    void DrawEntityShape(EntityID entity, uint32_t argb) const;

    uint32_t EntryCount() const { return m_entryCount; }
    uint64_t ChangeCount() const { return m_changeCount; }
    const SpatialTree& Tree() const { return m_tree; }
    const fCollisionShape* FindShape(EntityID e) const
    {
        fCollisionShape* const* s = m_entityShapes.Find(e);
        return s ? *s : nullptr;
    }
    // Overlap detection: set while an addition, removal or update changes the tree.
    struct WriteScope;

private:
    bool AddBoxEntry(EntityID e, const SpatialBoxData& d, uint16_t mask, SpatialChangeAccumulator& acc);
    bool AddCapsuleEntry(EntityID e, const SpatialCapsuleData& d, uint16_t mask, SpatialChangeAccumulator& acc);
    bool AddSphereEntry(EntityID e, const SpatialSphereData& d, uint16_t mask, SpatialChangeAccumulator& acc);
    bool AddConvexHullEntry(EntityID e, const SpatialConvexHullData& d, uint16_t mask, SpatialChangeAccumulator& acc);
    bool AddModelEntry(EntityID e, const SpatialModelData& d, uint16_t mask, SpatialChangeAccumulator& acc, fStringA* error);
    bool AddSpeedTreeEntry(EntityID e, const SpeedTreeCollisionShapes& d, uint16_t mask, SpatialChangeAccumulator& acc);
    template <typename Make>
    bool AddAtEntity(EntityID e, uint16_t mask, SpatialChangeAccumulator& acc, Make&& make);
    // The entity's transform index and world transform; false when it has no transform.
    bool EntityPlacement(EntityID e, uint32_t& index, fTransform& world) const;
    void ClearSubsetFlag(EntityID e);
    void ReleaseChanges();

    uint32_t m_entryCount = 0;
    fHashMap<EntityID, SpatialLeafHandle> m_entityLeaves;
    fHashMap<EntityID, fCollisionShape*> m_entityShapes;
    SpatialTree m_tree;
    // Leaves moved in this frame's update, refitted together.
    fLiteArray<uint32_t> m_movedLeaves;
    TransformBroadphaseData* m_transformChanges = nullptr;
    TransformManager* m_transformManager = nullptr;
    uint64_t m_changeCount = 0;
    SpatialBoxManager* m_boxManager = nullptr;
    SpatialCapsuleManager* m_capsuleManager = nullptr;
    SpatialConvexHullManager* m_convexHullManager = nullptr;
    SpatialModelManager* m_modelManager = nullptr;
    SpatialSpeedTreeShapeComponentManager* m_speedTreeShapeManager = nullptr;
    SpatialSphereManager* m_sphereManager = nullptr;
    SimulationWorld* m_world = nullptr;
    SpatialDebugDraw* m_debugDraw = nullptr;
    mutable std::atomic<uint32_t> m_writers{0};
};
