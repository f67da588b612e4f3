// Overlay placement, the context writes and the stepwise release of an overlay stack.
#include "kestro/src/core/content/OverlayStack.h"

#include "kestro/src/core/content/ContentLog.h"
#include "kestro/src/core/content/OverlayManager.h"
#include "kestro/src/core/resource/ResourceArchiveHandle.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceLoader.h"
#include "kestro/src/core/resource/ResourceManager.h"

#include <new>

namespace Resource
{
// Keeps a fixed block of entries linked in priority order and mirrors the occupied ones into the
// slots of a resource context. The constructor links the whole block as free entries; AddOverlay
// fills the first free one and moves it to its place, and the release methods empty entries again.
// Changes to the list reach the context when Apply rewrites the slots, which also closes the batch
// opened beforehand. Releasing runs from the back, two overlays a round, either looped in
// ReleaseAll or one round per call in ReleaseStep. Both end in FreeEntries, which unlinks the
// entries, so AddOverlay refuses everything afterwards.
OverlayStack::OverlayStack(int32_t count, ResourceContext* parent, ArchiveSource* source)
    : m_count(count > 0 ? count : 0), m_parent(parent), m_source(source)
{
    m_context = new (std::nothrow) ResourceContext(uint32_t(m_count) + 2);
    if (m_parent)
        AddRef(m_parent);
    m_entryBlock = m_count ? new (std::nothrow) OverlayEntry[size_t(m_count)] : nullptr;
    if (!m_entryBlock)
        m_count = 0;
    for (int32_t i = 0; i < m_count; ++i)
    {
        m_entryBlock[i].node.owner = &m_entryBlock[i];
        m_entries.PushBack(&m_entryBlock[i].node);
    }
}

OverlayStack::~OverlayStack()
{
    // Overlays go before the parent reference, because the parent owns their archives.
    ReleaseAll();
    if (m_parent)
        Release(m_parent);
    if (m_context)
        Release(m_context);
    m_entries.Reset();
    delete[] m_entryBlock;
}

OverlayEntry* OverlayStack::FindById(uint32_t id) const
{
    for (ResourceLink* n = m_entries.First(); n; n = m_entries.Next(n))
    {
        OverlayEntry* e = EntryOf(n);
        if (e->handle && e->id == id)
            return e;
    }
    return nullptr;
}

uint32_t OverlayStack::AddOverlay(const fStringA& name, OverlayPlacement placement, uint32_t value)
{
    OverlayEntry* entry = nullptr;
    // Released entries stay linked where they were, so a free one can sit between occupied ones.
    for (ResourceLink* n = m_entries.First(); n && !entry; n = m_entries.Next(n))
        if (!EntryOf(n)->handle)
            entry = EntryOf(n);
    if (!entry)
    {
        fLogContentWarn("Overlay stack full (%d entries): \"%s\" refused", m_count, name.CStr());
        return kNoOverlay;
    }
    // Acquired before the list is touched, so a refusal changes neither the order nor the next id.
    OverlayHandle* handle = m_source ? m_source->Acquire(name, m_parent ? m_parent : m_context) : nullptr;
    if (!handle)
    {
        fLogContentWarn("No archive for overlay \"%s\": refused", name.CStr());
        return kNoOverlay;
    }

    // Unlinked before the position is looked up: if the free entry were first in the list, AtFront
    // would otherwise pick it as its own neighbour.
    ResourceLinkList::Unlink(&entry->node);
    ResourceLink* position = nullptr;  // insert before; the sentinel is the end
    switch (placement)
    {
    case AtFront:
        position = m_entries.First() ? m_entries.First() : m_entries.Sentinel();
        break;
    case BeforeId:
    case AfterId:
        if (OverlayEntry* anchor = FindById(value))
            position = placement == BeforeId ? &anchor->node : anchor->node.next;
        break;
    default:
        break;
    }
    // AtBack and an unknown id both arrive with a null position. With the list A, B, free1, free2,
    // adding C at the back reuses free1 and gives A, B, free2, C; the gap does no harm because
    // Apply skips free entries.
    ResourceLinkList::InsertBefore(position ? position : m_entries.Sentinel(), &entry->node);

    const uint32_t id = m_nextId++;
    entry->handle = handle;
    m_source->Manager()->SetWanted(handle, true);
    entry->id = id;
    return id;
}

void OverlayStack::Apply(bool wait)
{
    ResourceManager* manager = ResourceManager::Get();
    if (m_context)
    {
        // i advances only on a write, so slots are filled without gaps: overlays A and B with a
        // free entry between them take slots 0 and 1, and the base takes slot 2.
        uint32_t i = 0;
        for (ResourceLink* n = m_entries.First(); n; n = m_entries.Next(n))
        {
            OverlayEntry* e = EntryOf(n);
            if (e->handle && e->handle->ArchiveHandle())
                m_context->SetSlot(i++, e->handle->ArchiveHandle());
        }
        if (m_base)
            m_context->SetSlot(i++, m_base);
        // Without this, a slot used by a longer earlier stack would keep pointing at a released
        // archive.
        for (; i < m_context->SlotCount(); ++i)
            m_context->SetSlot(i, nullptr);
    }
    if (!manager)
        return;
    manager->EndBatch();
    if (wait)
    {
        manager->Lock();
        manager->Loader()->ProcessCompletedRequests();
        manager->Unlock();
        manager->Flush();
    }
}

// An empty stack counts as loaded.
bool OverlayStack::IsLoaded() const
{
    for (ResourceLink* n = m_entries.First(); n; n = m_entries.Next(n))
    {
        const OverlayEntry* e = EntryOf(n);
        if (e->handle && !e->handle->IsLoaded())
            return false;
    }
    return true;
}

// name is left untouched when nothing failed, and becomes an empty string when the failed overlay
// has no archive handle.
bool OverlayStack::FindFailed(fStringA& name) const
{
    for (ResourceLink* n = m_entries.First(); n; n = m_entries.Next(n))
    {
        const OverlayEntry* e = EntryOf(n);
        if (e->handle && e->handle->IsFailed())
        {
            const ResourceArchiveHandle* archive = e->handle->ArchiveHandle();
            name = archive ? archive->CanonicalName() : fStringA();
            return true;
        }
    }
    return false;
}

// Needs an occupied entry. Shared() is read through the handle, so the handle is deleted last; the
// entry stays linked and can be reused.
void OverlayStack::ReleaseEntry(OverlayEntry* entry)
{
    m_source->Manager()->ReleaseHandle(entry->handle->Shared(), entry->handle);
    delete entry->handle;
    entry->handle = nullptr;
    entry->id = 0;
}

bool OverlayStack::ReleaseOverlay(uint32_t id)
{
    OverlayEntry* e = id ? FindById(id) : nullptr;
    if (!e)
        return false;
    ReleaseEntry(e);
    return true;
}

// Two overlays give false even when they were the last two, and the next call then returns true
// with nothing released. Five overlays take three calls: false, false, true.
bool OverlayStack::ReleaseSome()
{
    int released = 0;
    for (ResourceLink* n = m_entries.Last(); n; n = m_entries.Prev(n))
    {
        OverlayEntry* e = EntryOf(n);
        if (!e->handle)
            continue;
        ReleaseEntry(e);
        if (++released == 2)
            return false;
    }
    return true;
}

void OverlayStack::ClearSlots()
{
    if (!m_context)
        return;
    for (uint32_t i = 0; i < m_context->SlotCount(); ++i)
        m_context->SetSlot(i, nullptr);
}

bool OverlayStack::ReleaseAll()
{
    ResourceManager* manager = ResourceManager::Get();
    if (!manager)
    {
        FreeEntries();
        return true;
    }
    for (;;)
    {
        // Pending loader work is flushed before the batch opens.
        if (manager->Loader()->IsBusy())
            manager->Flush();
        manager->BeginBatch();
        // The break leaves this round's batch open; the Apply after the loop closes it.
        if (ReleaseSome())
            break;
        Apply(true);
    }
    ClearSlots();
    Apply(true);
    FreeEntries();
    return true;
}

// One round of ReleaseAll's loop per call. The entry list is the only progress kept between calls,
// so repeat it until it returns true.
bool OverlayStack::ReleaseStep()
{
    ResourceManager* manager = ResourceManager::Get();
    if (!manager)
    {
        FreeEntries();
        return true;
    }
    if (manager->Loader()->IsBusy())
        manager->Flush();
    manager->BeginBatch();
    if (!ReleaseSome())
    {
        Apply(true);
        return false;
    }
    ClearSlots();
    Apply(true);
    FreeEntries();
    return true;
}

void OverlayStack::FreeEntries()
{
    // Last() is read afresh each turn because the unlink below removes the node just handled.
    while (ResourceLink* n = m_entries.Last())
    {
        OverlayEntry* e = EntryOf(n);
        if (e->handle)
            ReleaseEntry(e);
        ResourceLinkList::Unlink(n);
    }
}

uint32_t OverlayStack::OverlayCount() const
{
    uint32_t count = 0;
    for (ResourceLink* n = m_entries.First(); n; n = m_entries.Next(n))
        count += EntryOf(n)->handle ? 1 : 0;
    return count;
}

// Returns the full number of overlays even when fewer ids fit: three overlays with capacity 2
// write two ids and return 3.
uint32_t OverlayStack::OverlayIds(uint32_t* ids, uint32_t capacity) const
{
    uint32_t count = 0;
    for (ResourceLink* n = m_entries.First(); n; n = m_entries.Next(n))
        if (EntryOf(n)->handle)
        {
            if (count < capacity)
                ids[count] = EntryOf(n)->id;
            ++count;
        }
    return count;
}
}  // namespace Resource
