// The "BoundingVolume" component: a sphere in its entity's transform space, kept as a world box in
// a loose octree. The visibility pass marks, per transform subset, every volume that meets none of
// the subset's culling volumes as culled, writes the culled bits into the transform manager's
// visibility bytes and posts the changes as VisibilityMessages. A volume whose radius is not a
// number stays out of the octree (and so culled) until SetSphere gives it one.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/world/Message.h"
#include "render/cull/CullOctree.h"

#include <cstdint>

class CullingMessage;
class TransformManager;
#include "kestro/src/core/kestromath/fRotation.h"

struct BoundingVolumeSpec
{
    float centre[3];
    float radius;  // negative: not known yet (SetSphere gives it)
};

class BoundingVolumeComponentManager : public ComponentManagerBase
{
public:
    static constexpr uint32_t kSubsetCount = 6;
    static constexpr uint32_t kNoHandle = 0xFFFFFFFFu;

    BoundingVolumeComponentManager();
    ~BoundingVolumeComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    int64_t GetSpecSize() const override { return sizeof(BoundingVolumeSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;
    void DebugInspect(EntityID entity, uint32_t page, DebugInspectOutput* output) override;

    // Outside a world (tests, tools): the transforms and messaging the world would give.
    void Bind(TransformManager* transforms, Messaging::Manager* messaging);

    uint32_t AddEntity(EntityID entity, const float centre[3], float radius);
    void RemoveEntity(EntityID entity);
    bool HasVolume(EntityID entity) const { return m_index.Contains(entity); }
    uint32_t FindHandle(EntityID entity) const;
    void SetSphere(EntityID entity, const float centre[3], float radius);
    void UpdateWorldBounds(uint32_t row, const fTransformQ& world);

    void OnTransformBroadphase(const Messaging::MessageBatch& batch);
    // One batch of culling messages.
    void RunVisibilityPass(CullingMessage* const* messages, uint64_t count);

    // The reference pass: every culling volume against every row with the octree's item tests,
    // skipping the rows another volume of the subset already keeps.
    void SetBruteForceQueries(bool on) { m_bruteForce = on; }
    // The reference pass over packed boxes: each row's world box kept in one array by row (written
    // where the octree's item is), every row tested once against all the frusta and convex volumes
    // of a message, which the octree walks together too. Turning it on packs the current boxes.
    void SetPackedBoxQueries(bool on);

    uint32_t RowCount() const { return uint32_t(m_rowEntity.Count()); }
    EntityID RowEntity(uint32_t row) const { return m_rowEntity[row]; }
    uint32_t RowHandle(uint32_t row) const { return m_rowHandle[row]; }
    uint32_t RowTransform(uint32_t row) const { return m_rowTransform[row]; }
    uint8_t RowCulled(uint32_t row) const { return m_rowCulled[row]; }
    const CullOctree::Item* RowItem(uint32_t row) const { return m_rowItem[row]; }
    int32_t RowOfHandle(uint32_t handle) const { return handle < m_handleToRow.Count() ? m_handleToRow[handle] : -1; }
    const CullOctree& Octree() const { return *m_octree; }

private:
    void RemoveRow(uint32_t row);
    // World-space queries of one message, clearing keep-bits of the rows they meet.
    void ApplyMessage(const CullingMessage& message);
    template <typename Query>
    void ClearMet(Query& q, uint8_t keep);

    TransformManager* m_transforms = nullptr;
    Messaging::Manager* m_messaging = nullptr;
    CullOctree* m_octree;
    fHashMap<EntityID, uint32_t> m_index;
    fArray<uint32_t> m_free;
    fArray<int32_t> m_handleToRow;
    fArray<EntityID> m_rowEntity;
    fArray<uint32_t> m_rowHandle;
    fArray<uint32_t> m_rowTransform;
    fArray<CullOctree::Item*> m_rowItem;
    fArray<fVector4> m_rowSphere;
    fArray<uint8_t> m_rowCulled;
    // The pass's new culled bits, one byte per row: owned and reused, never on the stack.
    fArray<uint8_t> m_passBits;
    bool m_bruteForce = false;
    bool m_packedBoxes = false;
    // Packed-box reference pass only: per row a copy of its item's box; userId 1 when it has one.
    fArray<CullOctree::Item> m_rowBox;
};
