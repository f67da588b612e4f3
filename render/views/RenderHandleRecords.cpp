// Render handle records of one kind.
#include "render/views/RenderHandleRecords.h"

#include "kestro/src/core/entity/TransformManager.h"
#include "render/views/RenderComponentTable.h"
#include "render/views/SceneGraphBackend.h"

// Adds and removes handles of one kind through a shared table, or through a private one created by
// the first Add when no table is attached. Attach should come before any Add, since it fixes both
// the table and the kind that later records carry.
RenderHandleRecords::~RenderHandleRecords() { delete m_ownTable; }

void RenderHandleRecords::Attach(RenderComponentTable* table, SceneGraphBackend* backend, const char* name,
                                 SceneGraphComponentHandler* handler)
{
    // Attach owns the handler on every path, so it is deleted here as well; attaching the same
    // table again keeps the kind already registered.
    if (!table || m_table == table)
    {
        delete handler;
        return;
    }
    m_table = table;
    if (backend)
        m_kind = backend->RegisterHandler(handler ? handler : new SceneGraphComponentHandler(), name);
    else
        delete handler;
}

uint32_t RenderHandleRecords::Add(EntityID entity)
{
    if (!m_table)
        m_table = m_ownTable = new RenderComponentTable();
    TransformManager* transforms = m_table->Transforms();
    const RenderComponentTable::AddResult r = m_table->AddEntity(entity, transforms ? transforms->GetTransformIndex(entity) : kNoTransform);
    m_table->PendingChangeList().AddRecord(r.handle, m_kind, 0, r.isNew);
    // Nothing applies the private table's changes, so the list is dropped at once instead of
    // growing with every call.
    if (m_table == m_ownTable)
        delete m_table->DetachPendingChangeList();
    return r.handle;
}

void* RenderHandleRecords::AddWithPayload(EntityID entity, uint64_t size, uint64_t alignment, uint32_t& handle)
{
    if (!m_table || m_table == m_ownTable)
    {
        handle = Add(entity);
        return nullptr;
    }
    void* payload = m_table->QueueAddition(entity, m_kind, size, alignment);
    // QueueAddition has just added or found the entity, so this lookup succeeds.
    handle = m_table->FindHandle(entity);
    return payload;
}

void RenderHandleRecords::Remove(uint32_t handle)
{
    if (!m_table || m_table->RowOf(handle) < 0)
        return;
    m_table->RemoveEntity(m_kind, handle);
    if (m_table == m_ownTable)
        delete m_table->DetachPendingChangeList();
}
