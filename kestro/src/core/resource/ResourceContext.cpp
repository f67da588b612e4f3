// Contexts: slot lookups in index order, part queries over the slots that have the part.
#include "kestro/src/core/resource/ResourceContext.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/ResourceManager.h"

#include <new>
#include <typeinfo>

namespace
{
// Nesting deeper than this (or a cycle of contexts) keeps the slot walk.
constexpr uint32_t kMaxFlatDepth = 16;

// Only contexts of exactly this class are expanded: a derived one may answer Find its own way.
ResourceContext* AsPlainContext(ResourceProvider* p)
{
    return p && typeid(*p) == typeid(ResourceContext) ? static_cast<ResourceContext*>(p) : nullptr;
}
} // namespace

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
    ReleaseLeaves();
}

void ResourceContext::EmptySlot(SlotRecord& slot)
{
    ResourceProvider* old = slot.provider;
    ResourceProvider::RemoveHolder(&slot.node);
    slot.provider = nullptr;
    if (!old)
        return;
    // Before the release: a provider it destroys tells its references, whose listeners may look
    // names up through this context again.
    RebuildLeavesUpward(0);
    Release(old);
}

bool ResourceContext::CollectLeaves(const ResourceContext& context, ResourceProvider** out, uint32_t& count,
                                    uint32_t depth)
{
    if (depth > kMaxFlatDepth)
        return false;
    for (uint32_t i = 0; i < context.m_slotCount; ++i)
    {
        ResourceProvider* p = context.m_slots[i].provider;
        if (!p)
            continue;
        if (const ResourceContext* nested = AsPlainContext(p))
        {
            if (!CollectLeaves(*nested, out, count, depth + 1))
                return false;
            continue;
        }
        if (out)
            out[count] = p;
        ++count;
    }
    return true;
}

void ResourceContext::ReleaseLeaves()
{
    StopLendingFind();
    MemFree(m_leaves);
    m_leaves = nullptr;
    m_runFinders = nullptr;
    m_runLengths = nullptr;
    m_leafCount = 0;
    m_flat = false;
}

void ResourceContext::RebuildLeaves()
{
    ReleaseLeaves();
    uint32_t count = 0;
    if (!CollectLeaves(*this, nullptr, count, 0))
        return;
    if (count)
    {
        // The providers, then the run finders, then the run lengths, in one block.
        m_leaves = static_cast<ResourceProvider**>(MemAllocAligned(
            16, (sizeof(ResourceProvider*) + sizeof(RunFinder) + sizeof(uint32_t)) * size_t(count)));
        if (!m_leaves)
            return;
        uint32_t filled = 0;
        CollectLeaves(*this, m_leaves, filled, 0);
        m_runFinders = reinterpret_cast<RunFinder*>(m_leaves + count);
        m_runLengths = reinterpret_cast<uint32_t*>(m_runFinders + count);
        // Runs of one dynamic class (the class a provider has in a slot is the one it keeps until
        // it leaves the slot).
        for (uint32_t start = 0; start < count;)
        {
            uint32_t end = start + 1;
            while (end < count && typeid(*m_leaves[end]) == typeid(*m_leaves[start]))
                ++end;
            const RunFinder finder = m_leaves[start]->InOrderFinder();
            for (uint32_t i = start; i < end; ++i)
            {
                m_runFinders[i] = finder;
                m_runLengths[i] = end - i;
            }
            start = end;
        }
    }
    m_leafCount = count;
    m_flat = true;
    // The list stands for Find only when Find is this class's: a derived context may answer its
    // own way. (The dynamic type read here only ever becomes a base's later, on destruction.) A
    // list of several runs is asked through Find.
    if (count && m_runLengths[0] == count && typeid(*this) == typeid(ResourceContext))
        LendFind(m_runFinders[0], m_leaves, count);
}

void ResourceContext::RebuildLeavesUpward(uint32_t depth)
{
    RebuildLeaves();
    if (depth > kMaxFlatDepth)
        return;  // a cycle: the contexts in it keep walking their slots
    for (ResourceLink* n = m_holders.First(); n; n = m_holders.Next(n))
        if (ResourceContext* holder = AsPlainContext(n->Owner<ResourceProvider>()))
            holder->RebuildLeavesUpward(depth + 1);
}

ResourceEntry* ResourceContext::Find(const ResourceSymbolText& symbol, uint32_t extensionHash, uint32_t symbolHash)
{
    if (m_flat)
    {
        return m_leafCount ? FindInRuns(m_leaves, m_runLengths, m_runFinders, m_leafCount, symbol, extensionHash,
                                        symbolHash)
                           : nullptr;
    }
    for (uint32_t i = 0; i < m_slotCount; ++i)
        if (ResourceProvider* p = m_slots[i].provider)
            if (ResourceEntry* e = p->Find(symbol, extensionHash, symbolHash))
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
    RebuildLeavesUpward(0);
    MarkDirty();
    NotifyChanged();
}

void ResourceContext::ClearSlots()
{
    ResourceBatch batch;
    for (uint32_t i = 0; i < m_slotCount; ++i)
        EmptySlot(m_slots[i]);
}
