/*
 * Gives each renderer a slot in the pipeline's table and keeps, for fMaterialRenderer, one growing
 * array of draw items per view. A view's record sits in a circular list and, where the slot
 * allows, also in the view's own array for direct lookup. Construction announces the passes,
 * buckets and views that already exist, and destruction withdraws them in the opposite order.
 * EndRender empties the records but keeps their memory, and FrameSetup calls it if the last frame
 * did not.
 */
#include "render/core/scene/fRenderer.h"

#include "kestro/src/core/memory/fMemory.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/device/f3dDevice.h"

#include <cstring>

fRenderer::fRenderer(fRenderPipeline* pipeline)
    : m_pipeline(pipeline), m_table(pipeline ? pipeline->GetRendererTable() : nullptr)
{
    if (!m_table)
        return;
    // Takes the lowest free slot, so one released by a destroyed renderer is reused. In a full
    // table m_slot stays -1 and loops over the table do not reach this renderer.
    for (uint32_t i = 0; i < m_table->count; ++i)
        if (!m_table->slots[i])
        {
            m_table->slots[i] = this;
            m_slot = int32_t(i);
            return;
        }
}

fRenderer::~fRenderer()
{
    if (m_table && m_slot != -1)
        m_table->slots[m_slot] = nullptr;
}

// Virtual calls made in the base constructor would not reach a derived override, which is why the
// derived constructor calls this. A pass is announced before its buckets, and views come last.
void fRenderer::AnnounceExisting()
{
    if (!m_pipeline)
        return;
    fRenderPassTable* passes = m_pipeline->GetPassTable();
    for (uint32_t id = 0; id < passes->Capacity(); ++id)
        if (fRenderPass* p = passes->Slot(id))
        {
            OnPassAdded(p);
            for (uint32_t b = 0; b < p->BucketCapacity(); ++b)
                if (fRenderPassBucket* bucket = p->Bucket(b))
                    OnBucketAdded(bucket);
        }
    for (fRenderView* v : m_pipeline->GetViewRegistry()->entries)
        OnViewAdded(v);
}

void fRenderer::AnnounceRemoval()
{
    if (!m_pipeline)
        return;
    for (fRenderView* v : m_pipeline->GetViewRegistry()->entries)
        OnViewRemoved(v);
    fRenderPassTable* passes = m_pipeline->GetPassTable();
    for (uint32_t id = 0; id < passes->Capacity(); ++id)
        if (fRenderPass* p = passes->Slot(id))
        {
            for (uint32_t b = 0; b < p->BucketCapacity(); ++b)
                if (fRenderPassBucket* bucket = p->Bucket(b))
                    OnBucketRemoved(bucket);
            OnPassRemoved(p);
        }
}

bool fMaterialRenderer::ViewRecord::Append(void* item, uint32_t passMask)
{
    if (count == capacity)
    {
        // Capacity goes 16, 32, 64. If allocation fails, the old block and count are untouched, so
        // the entries so far stay usable.
        const uint32_t grown = capacity ? capacity * 2 : 16;
        auto* block = static_cast<Entry*>(MemAllocAligned(16, sizeof(Entry) * grown));
        if (!block)
            return false;
        if (count)
            std::memcpy(block, entries, sizeof(Entry) * count);
        MemFree(entries);
        entries = block;
        capacity = grown;
    }
    entries[count++] = Entry{item, passMask};
    return true;
}

fMaterialRenderer::fMaterialRenderer(fRenderPipeline* pipeline, f3dDevice* device) : fRenderer(pipeline), m_device(device)
{
    // The member record is the list's sentinel: pointing at itself means empty, and linking or
    // unlinking needs no null tests.
    m_records.next = m_records.prev = &m_records;
    m_records.renderer = this;
    m_records.view = nullptr;
    if (m_device)
        m_device->AddRef();
    AnnounceExisting();
}

fMaterialRenderer::~fMaterialRenderer()
{
    EndRender();
    // Has to run here, while OnViewRemoved still resolves to this class; in the base destructor it
    // would not.
    AnnounceRemoval();
    // Records of views that went without telling this renderer.
    while (m_records.next != &m_records)
    {
        ViewRecord* r = m_records.next;
        r->prev->next = r->next;
        r->next->prev = r->prev;
        MemFree(r->entries);
        delete r;
    }
    if (m_device)
        m_device->Release();
}

void fMaterialRenderer::FrameSetup()
{
    // itemsReset starts false, so the first FrameSetup also passes through EndRender and takes
    // generation from 1 to 2.
    if (!itemsReset)
        EndRender();
    frameStarted = true;
    itemsReset = false;
}

void fMaterialRenderer::EndRender()
{
    // A repeated call does nothing, so generation moves once per FrameSetup at most.
    if (itemsReset)
        return;
    itemsReset = true;
    for (ViewRecord* r = m_records.next; r != &m_records; r = r->next)
        r->count = 0;
    ++generation;
}

fMaterialRenderer::ViewRecord* fMaterialRenderer::FindRecord(fRenderView* view) const
{
    // A renderer that found the table full (slot -1) keeps its records only in the list: no
    // view array is read or written at index -1.
    if (m_slot >= 0 && uint32_t(m_slot) < view->RendererCount())
        if (auto* r = static_cast<ViewRecord*>(view->RendererRecords()[m_slot]))
            if (r->renderer == this)
                return r;
    for (ViewRecord* r = m_records.next; r != &m_records; r = r->next)
        if (r->view == view)
            return r;
    return nullptr;
}

uint32_t fMaterialRenderer::RecordCount() const
{
    uint32_t n = 0;
    for (const ViewRecord* r = m_records.next; r != &m_records; r = r->next)
        ++n;
    return n;
}

void fMaterialRenderer::OnViewAdded(fRenderView* view)
{
    auto* record = new ViewRecord{this, view, &m_records, m_records.prev};
    // An occupied slot is left alone; the record is then found through the list only.
    if (m_slot >= 0 && uint32_t(m_slot) < view->RendererCount() && !view->RendererRecords()[m_slot])
        view->RendererRecords()[m_slot] = record;
    m_records.prev->next = record;
    m_records.prev = record;
}

void fMaterialRenderer::OnViewRemoved(fRenderView* view)
{
    ViewRecord* record = FindRecord(view);
    if (!record)
        return;
    record->prev->next = record->next;
    record->next->prev = record->prev;
    MemFree(record->entries);
    // Cleared only if it holds this very record, so another record's entry survives.
    if (m_slot >= 0 && uint32_t(m_slot) < view->RendererCount() && view->RendererRecords()[m_slot] == record)
        view->RendererRecords()[m_slot] = nullptr;
    delete record;
}
