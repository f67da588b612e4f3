// Contexts: slot lookups in index order, part queries over the slots that have the part.
#include "kestro/src/core/resource/ResourceContext.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/ResourceManager.h"

#include <new>

ResourceContext::ResourceContext(uint32_t slotCount) : m_slotCount(0), m_slots(nullptr)
{
    if (slotCount == 0)
        return;
    m_slots = static_cast<SlotRecord*>(MemAllocAligned(16, sizeof(SlotRecord) * slotCount));
    if (!m_slots)
        return;
    m_slotCount = slotCount;
    for (uint32_t i = 0; i < slotCount; ++i)
    {
        ::new (&m_slots[i]) SlotRecord{nullptr, {}};
        m_slots[i].node.owner = static_cast<ResourceProvider*>(this);
    }
}

ResourceContext::~ResourceContext()
{
    {
        ResourceLockScope lock;
        // References resolved through the slots leave before the providers may go.
        DetachReferences();
        for (uint32_t i = 0; i < m_slotCount; ++i)
            EmptySlot(m_slots[i]);
    }
    MemFree(m_slots);
    m_slots = nullptr;
    m_slotCount = 0;
}

void ResourceContext::EmptySlot(SlotRecord& slot)
{
    ResourceProvider* old = slot.provider;
    ResourceProvider::RemoveHolder(&slot.node);
    slot.provider = nullptr;
    if (old)
        Release(old);
}

ResourceEntry* ResourceContext::Find(const char* lowerSymbol, uint32_t extensionHash, uint32_t symbolHash)
{
    for (uint32_t i = 0; i < m_slotCount; ++i)
        if (ResourceProvider* p = m_slots[i].provider)
            if (ResourceEntry* e = p->Find(lowerSymbol, extensionHash, symbolHash))
                return e;
    return nullptr;
}

void ResourceContext::VisitArchives(ResourceArchiveVisitor& visitor, void* a, void* b)
{
    for (uint32_t i = 0; i < m_slotCount; ++i)
        if (ResourceProvider* p = m_slots[i].provider)
            p->VisitArchives(visitor, a, b);
}

uint32_t ResourceContext::DepthOf(const ResourceProvider* other)
{
    for (uint32_t i = 0; i < m_slotCount; ++i)
        if (ResourceProvider* p = m_slots[i].provider)
            if (uint32_t d = p->DepthOf(other))
                return d + 1;
    return 0;
}

void ResourceContext::EnumerateResources(ResourceEnumerator& visitor, const fStringA& partName)
{
    for (uint32_t i = 0; i < m_slotCount && visitor.keepGoing; ++i)
        if (ResourceProvider* p = m_slots[i].provider)
            p->EnumerateResources(visitor, partName);
}

void ResourceContext::VisitArchiveNames(ResourceArchiveNameVisitor& visitor)
{
    for (uint32_t i = 0; i < m_slotCount; ++i)
        if (ResourceProvider* p = m_slots[i].provider)
            p->VisitArchiveNames(visitor);
}

int64_t ResourceContext::GetMemoryUse(const fStringA& partName, uint64_t& cpuBytes, uint64_t& gpuBytes)
{
    int64_t sum = 0;
    for (uint32_t i = 0; i < m_slotCount; ++i)
    {
        ResourceProvider* p = m_slots[i].provider;
        if (!p || !p->HasPart(partName))
            continue;
        uint64_t cpu = 0, gpu = 0;
        const int64_t answer = p->GetMemoryUse(partName, cpu, gpu);
        if (answer == -1)
            continue;
        sum += answer;
        cpuBytes += cpu;
        gpuBytes += gpu;
    }
    return sum;
}

bool ResourceContext::RequestPart(const fStringA& partName, const fStringA& requesterName, int32_t priority,
                                  float delaySeconds)
{
    bool any = false, all = true;
    for (uint32_t i = 0; i < m_slotCount; ++i)
    {
        ResourceProvider* p = m_slots[i].provider;
        if (!p || !p->HasPart(partName))
            continue;
        any = true;
        all = p->RequestPart(partName, requesterName, priority, delaySeconds) && all;
    }
    return any && all;
}

bool ResourceContext::ReleasePart(const fStringA& partName)
{
    bool any = false, all = true;
    for (uint32_t i = 0; i < m_slotCount; ++i)
    {
        ResourceProvider* p = m_slots[i].provider;
        if (!p || !p->HasPart(partName))
            continue;
        any = true;
        all = p->ReleasePart(partName) && all;
    }
    return any && all;
}

bool ResourceContext::IsPartLoaded(const fStringA& partName)
{
    for (uint32_t i = 0; i < m_slotCount; ++i)
    {
        ResourceProvider* p = m_slots[i].provider;
        if (p && p->HasPart(partName) && !p->IsPartLoaded(partName))
            return false;
    }
    return true;
}

bool ResourceContext::HasPart(const fStringA& partName)
{
    for (uint32_t i = 0; i < m_slotCount; ++i)
        if (ResourceProvider* p = m_slots[i].provider)
            if (p->HasPart(partName))
                return true;
    return false;
}

void ResourceContext::SetSlot(uint32_t index, ResourceProvider* provider)
{
    ResourceBatch batch;
    if (index >= m_slotCount)
        return;
    SlotRecord& slot = m_slots[index];
    EmptySlot(slot);
    if (provider)
    {
        slot.provider = provider;
        AddRef(provider);
        provider->AddHolder(&slot.node);
    }
    MarkDirty();
    NotifyChanged();
}

void ResourceContext::ClearSlots()
{
    ResourceBatch batch;
    for (uint32_t i = 0; i < m_slotCount; ++i)
        EmptySlot(m_slots[i]);
}
