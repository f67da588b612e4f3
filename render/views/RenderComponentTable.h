// The simulation side's register of a world's render objects: entity to RenderTransformID,
// handle to row, dense rows with a reference count, and the pending change list the apply step
// takes each frame. Invariants: handleToRow[handle of row r] = r; a released handle is reused
// only after the apply step of its release frame, the last released first.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/EntityID.h"
#include "render/views/ComponentChangeList.h"

#include <cstdint>

class ShadowCasterRegistry;
class TransformManager;
namespace Messaging
{
class Manager;
}

using RenderTransformID = uint32_t;
constexpr RenderTransformID kNoRenderTransform = 0xFFFFFFFFu;

class RenderComponentTable
{
public:
    struct AddResult
    {
        RenderTransformID handle;
        bool isNew;
    };

    RenderComponentTable();
    ~RenderComponentTable();
    RenderComponentTable(const RenderComponentTable&) = delete;
    RenderComponentTable& operator=(const RenderComponentTable&) = delete;

    void Attach(Messaging::Manager* messaging, TransformManager* transforms);
    Messaging::Manager* Messaging() const { return m_messaging; }
    TransformManager* Transforms() const { return m_transforms; }

    RenderTransformID FindHandle(EntityID entity) const;
    AddResult AddEntity(EntityID entity, uint32_t transformIndex);
    // The handle must be live (callers skip -1 from FindHandle); a dead handle is ignored.
    void RemoveEntity(uint32_t kind, RenderTransformID handle);
    // A render component's addition: the entity added under its transform (none without the
    // table's transforms) and the kind's record queued with `size` bytes of payload at
    // `alignment`, which the caller constructs at once (the address moves when the list grows).
    void* QueueAddition(EntityID entity, uint32_t kind, uint64_t size, uint64_t alignment);

    // The pending list, made on first use after an apply step.
    ComponentChangeList& PendingChangeList();
    // Caller owns the result (null when nothing changed since the last apply).
    ComponentChangeList* DetachPendingChangeList();
    // What the next apply step takes, without making one (null when nothing changed).
    const ComponentChangeList* PendingChanges() const { return m_pending; }
    // The apply step's start: released handles join the free list in release order.
    void RecycleReleasedHandles();

    uint32_t RowCount() const { return uint32_t(m_rowHandle.Count()); }
    RenderTransformID RowHandle(uint32_t row) const { return m_rowHandle[row]; }
    EntityID RowEntity(uint32_t row) const { return m_rowEntity[row]; }
    uint8_t RowReferences(uint32_t row) const { return m_rowRefs[row]; }
    // Row of a handle, or -1 (also for handles never issued).
    int32_t RowOf(RenderTransformID handle) const
    {
        return handle < m_handleToRow.Count() ? m_handleToRow[handle] : -1;
    }
    uint64_t HandlesIssued() const { return m_handleToRow.Count(); }
    ShadowCasterRegistry& Shadows() { return *m_shadows; }

private:
    Messaging::Manager* m_messaging = nullptr;
    TransformManager* m_transforms = nullptr;
    fHashMap<EntityID, RenderTransformID> m_entityIndex;
    fArray<RenderTransformID> m_released;
    fArray<RenderTransformID> m_free;
    fArray<int32_t> m_handleToRow;
    fArray<RenderTransformID> m_rowHandle;
    fArray<EntityID> m_rowEntity;
    fArray<uint32_t> m_rowTransform;
    fArray<uint8_t> m_rowRefs;
    ComponentChangeList* m_pending = nullptr;
    ShadowCasterRegistry* m_shadows;
};
