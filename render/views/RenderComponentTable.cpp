// Render handles and rows. The entity's transform joins subset 2 with the handle as its value, so
// the transform manager reports render objects' transforms by handle.
#include "render/views/RenderComponentTable.h"

#include "kestro/src/core/entity/TransformManager.h"
#include "render/views/ShadowCasterRegistry.h"

namespace
{
// Keeps one dense row per entity that has render components and records each component added or
// removed in a pending change list. AddEntity and RemoveEntity count references on the row, so the
// handle lives from the entity's first component to its last. AddEntity leaves queuing the record
// to its caller, while RemoveEntity queues its own. Each frame the list is detached and the
// released handles are recycled, in that order.
constexpr uint32_t kRenderSubset = 2;
} // namespace

RenderComponentTable::RenderComponentTable() : m_shadows(new ShadowCasterRegistry()) {}

RenderComponentTable::~RenderComponentTable()
{
    delete m_shadows;
    delete m_pending;
}

void RenderComponentTable::Attach(Messaging::Manager* messaging, TransformManager* transforms)
{
    m_messaging = messaging;
    m_transforms = transforms;
    m_shadows->Attach(transforms);
}

RenderTransformID RenderComponentTable::FindHandle(EntityID entity) const
{
    const RenderTransformID* h = m_entityIndex.Find(entity);
    return h ? *h : kNoRenderTransform;
}

void* RenderComponentTable::QueueAddition(EntityID entity, uint32_t kind, uint64_t size, uint64_t alignment)
{
    const TransformID t = m_transforms ? m_transforms->GetTransformIndex(entity) : kNoTransform;
    const AddResult added = AddEntity(entity, uint32_t(t));
    ComponentChangeList& list = PendingChangeList();
    const uint64_t offset = list.Payload().AllocAligned(size, alignment);
    list.AddRecord(added.handle, kind, offset, added.isNew);
    return list.Payload().Data() + offset;
}

RenderComponentTable::AddResult RenderComponentTable::AddEntity(EntityID entity, uint32_t transformIndex)
{
    if (RenderTransformID* known = m_entityIndex.Find(entity))
    {
        // A further component of a known entity shares its handle and row; transformIndex is
        // ignored in that case.
        ++m_rowRefs[uint32_t(m_handleToRow[*known])];
        return {*known, false};
    }
    RenderTransformID h;
    if (!m_free.IsEmpty())
    {
        // Taking from the back reuses the most recently recycled handle first.
        h = m_free.Back();
        m_free.Erase(m_free.Count() - 1);
    }
    else
    {
        // A new handle is the next index of m_handleToRow, so its entry has to be pushed before
        // the row is written into it.
        h = RenderTransformID(m_handleToRow.Count());
        m_handleToRow.PushBack(-1);
    }
    const uint32_t row = RowCount();
    m_entityIndex.Insert(entity, h);
    m_rowHandle.PushBack(h);
    m_rowEntity.PushBack(entity);
    m_rowTransform.PushBack(transformIndex);
    m_rowRefs.PushBack(1);
    m_handleToRow[h] = int32_t(row);
    if (m_transforms)
    {
        const uint32_t slot = m_transforms->SlotOfId(transformIndex);
        if (slot != kNoTransform)
        {
            m_transforms->AddToSubset(slot, kRenderSubset);
            m_transforms->SetSubsetValue(slot, kRenderSubset, uint64_t(h));
        }
    }
    return {h, true};
}

void RenderComponentTable::RemoveEntity(uint32_t kind, RenderTransformID handle)
{
    const int32_t r = RowOf(handle);
    if (r < 0)
        return;
    const uint32_t row = uint32_t(r);
    const bool last = --m_rowRefs[row] == 0;
    if (last)
    {
        // Read before the last row is moved over this one.
        const EntityID entity = m_rowEntity[row];
        m_entityIndex.Erase(entity);
        if (m_transforms)
        {
            const uint32_t slot = m_transforms->SlotOfId(m_transforms->GetTransformIndex(entity));
            if (slot != kNoTransform)
            {
                m_transforms->SetSubsetValue(slot, kRenderSubset, 0xFFFFFFFFull);
                m_transforms->RemoveFromSubset(slot, kRenderSubset);
            }
        }
        m_handleToRow[handle] = -1;
        // The handle waits here and not in m_free, so AddEntity cannot issue the number again
        // before RecycleReleasedHandles has run.
        m_released.PushBack(handle);
        const uint32_t lastRow = RowCount() - 1;
        // The last row fills the hole: removing row 1 of 4 moves row 3 to 1 and points its handle
        // there. When the removed row is itself the last, the move must be skipped, or it would
        // set the dead handle's entry back to a live row.
        if (row != lastRow)
        {
            m_rowHandle[row] = m_rowHandle[lastRow];
            m_rowEntity[row] = m_rowEntity[lastRow];
            m_rowTransform[row] = m_rowTransform[lastRow];
            m_rowRefs[row] = m_rowRefs[lastRow];
            m_handleToRow[m_rowHandle[row]] = int32_t(row);
        }
        m_rowHandle.Erase(lastRow);
        m_rowEntity.Erase(lastRow);
        m_rowTransform.Erase(lastRow);
        m_rowRefs.Erase(lastRow);
    }
    // The record is queued for each dropped component; its last argument tells the apply step
    // whether the render object goes too.
    PendingChangeList().AddRemovalRecord(handle, kind, last);
}

ComponentChangeList& RenderComponentTable::PendingChangeList()
{
    if (!m_pending)
        m_pending = new ComponentChangeList();
    return *m_pending;
}

ComponentChangeList* RenderComponentTable::DetachPendingChangeList()
{
    // Ownership leaves with the pointer; the next change starts a fresh list.
    ComponentChangeList* list = m_pending;
    m_pending = nullptr;
    return list;
}

void RenderComponentTable::RecycleReleasedHandles()
{
    if (m_released.IsEmpty())
        return;
    for (RenderTransformID h : m_released)
        m_free.PushBack(h);
    m_released.Destroy();
}
