// The stream manager: groups, budgets, the frame update and the quit-sequence queries.
#include "kestro/src/core/streaming/StreamManager.h"

#include "kestro/src/core/streaming/Stream.h"
#include "kestro/src/core/streaming/StreamGroup.h"
#include "kestro/src/core/streaming/StreamingResourceTypes.h"

#include <algorithm>
#include <new>

namespace Resource
{
// Owns the named stream groups and carries each frame's work and each query to them. Groups are
// found by a linear search on the name and made when first named, and each is also listed as a
// debug page. Budgets come from ConfigureGroups or SetGroupBudget, and Update then takes all
// groups through collecting, promoting and updating. A purge request is only a flag until the next
// Update uses it up.
StreamManager::StreamManager() : m_screen(new (std::nothrow) DebugContainerScreen(&m_pages)) {}

StreamManager::~StreamManager()
{
    // The screen was given the address of m_pages, so it is deleted here, before the members are
    // destroyed.
    Clear();
    delete m_screen;
}

StreamGroup* StreamManager::FindGroup(const SymbolHandle& name) const
{
    for (StreamGroup* g : m_groups)
        if (g->Name() == name)
            return g;
    return nullptr;
}

StreamGroup* StreamManager::FindOrCreateGroup(const SymbolHandle& name)
{
    if (StreamGroup* g = FindGroup(name))
        return g;
    StreamGroup* g = new (std::nothrow) StreamGroup(name);
    // On failed allocation the callers do nothing, so a request passed to RequestStream is left as
    // it was.
    if (!g)
        return nullptr;
    m_pages.Add(g);
    m_groups.PushBack(g);
    return g;
}

void StreamManager::SetGroupBudget(const SymbolHandle& groupName, const StreamMemory& bytes)
{
    if (StreamGroup* g = FindOrCreateGroup(groupName))
        g->SetBudget(bytes);
}

void StreamManager::RequestStream(StreamRequest& out, const SymbolHandle& groupName, StreamProvider* provider,
                                  const fStringA& streamName)
{
    if (StreamGroup* g = FindOrCreateGroup(groupName))
        g->RequestStream(out, provider, streamName);
}

void StreamManager::AddReleaser(const SymbolHandle& groupName, StreamMemoryReleaser* releaser)
{
    if (StreamGroup* g = FindOrCreateGroup(groupName))
        g->AddReleaser(releaser);
}

void StreamManager::RemoveReleaser(const SymbolHandle& groupName, StreamMemoryReleaser* releaser)
{
    if (StreamGroup* g = FindOrCreateGroup(groupName))
        g->RemoveReleaser(releaser);
}

void StreamManager::Clear()
{
    // The pages are the groups themselves, so the container must let go of them before they are
    // deleted.
    m_pages.Clear();
    for (StreamGroup* g : m_groups)
        delete g;
    m_groups.Clear();
}

bool StreamManager::IsIdle()
{
    // This query also does work: it steps groups towards idle and stops at the first busy one, so
    // later groups are not stepped in that call.
    for (StreamGroup* g : m_groups)
        if (!g->StepTowardsIdle())
            return false;
    return true;
}

bool StreamManager::IsSettled() const
{
    // A group that has evicted streams does not hold up settling, whatever its pending priority.
    for (StreamGroup* g : m_groups)
        if (!g->Evicted() && g->PendingPriority() > m_settleThreshold)
            return false;
    return true;
}

StreamMemory StreamGroupBudget(uint32_t cpuMiB, const StreamGroupSpecBudget* table, uint32_t count,
                               uint64_t videoMemoryBytes)
{
    constexpr uint64_t kFallbackGpu = 0x20000000u;  // 512 MiB
    fArray<StreamGroupSpecBudget> pairs;
    if (count == 0 || !table)
        pairs.PushBack(StreamGroupSpecBudget{0, 2048});
    else
        for (uint32_t i = 0; i < count; ++i)
            pairs.PushBack(table[i]);
    // With the largest minimum first, the first match is the highest tier reached. For pairs {0,
    // 2048} and {8192, 4096}, an adapter with 6144 MiB fails 8192 and gets 2048 MiB. Equal
    // minimums keep their table order.
    std::stable_sort(pairs.begin(), pairs.end(), [](const StreamGroupSpecBudget& a, const StreamGroupSpecBudget& b) {
        return a.minimumVideoMemoryMiB > b.minimumVideoMemoryMiB;
    });
    StreamMemory budget{uint64_t(cpuMiB) << 20, kFallbackGpu};
    const uint64_t videoMiB = videoMemoryBytes >> 20;
    for (const StreamGroupSpecBudget& p : pairs)
        if (p.minimumVideoMemoryMiB <= videoMiB)
        {
            // A zero budget still ends the search, so the fallback stays and lower tiers are not
            // tried.
            if (p.gpuBudgetMiB != 0)
                budget.gpu = uint64_t(p.gpuBudgetMiB) << 20;
            break;
        }
    return budget;
}

void StreamManager::ConfigureGroups(const StreamManagerSpecData* spec, uint64_t videoMemoryBytes)
{
    if (!spec)
        return;
    m_settleThreshold = spec->settleThreshold;
    for (uint32_t i = 0; i < spec->groupCount; ++i)
    {
        const StreamGroupSpec& entry = spec->groups[i];
        const StreamMemory budget =
            StreamGroupBudget(entry.cpuBudgetMiB, entry.gpuTable, entry.gpuTableCount, videoMemoryBytes);
        SetGroupBudget(SymbolHandle(entry.name ? entry.name : ""), budget);
    }
}

void StreamManager::Update()
{
    // Each pass finishes for all groups before the next begins, so every group's usage is counted
    // before any group changes stream states in the later passes.
    for (StreamGroup* g : m_groups)
    {
        StreamMemory external;
        if (m_gauge && g->Name() == m_defaultGroupName)
            external.gpu = m_gauge->BytesUsed();
        g->Collect(external);
    }
    for (StreamGroup* g : m_groups)
        g->Promote();
    for (StreamGroup* g : m_groups)
        g->Update(m_purge != 0);
    // Cleared only after the loop, so that one request reaches every group.
    m_purge = 0;
}
} // namespace Resource
