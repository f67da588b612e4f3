// Transform subsets: membership and values per slot, the per-frame stamp propagation and the walk
// that turns the frame's changes into 'tfbp' and 'tfss' messages. A subset's last stamp advances
// only when it is collected, so an unrequested subset reports every change on its next collection.
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/entity/TransformMessages.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>

namespace TransformMaths
{
fTransformQ ApplyParent(const fTransformQ& parentWorld, const fTransformQ& local, bool normalise);
}

namespace
{
constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
}

void TransformManager::AddToSubset(uint32_t slot, uint32_t subset)
{
    m_subsetLock.Lock();
    MarkDirty(slot);
    uint8_t& count = m_subsetCount[subset][slot];
    const bool member = count > 0;
    ++count;
    CountMember(slot, subset, member, count > 0);
    m_subsetLock.Unlock();
}

void TransformManager::RemoveFromSubset(uint32_t slot, uint32_t subset)
{
    m_subsetLock.Lock();
    uint8_t& count = m_subsetCount[subset][slot];
    if (count > 0)
    {
        --count;
        CountMember(slot, subset, true, count > 0);
    }
    m_subsetLock.Unlock();
}

void TransformManager::CountMember(uint32_t slot, uint32_t subset, bool was, bool is)
{
    if (was == is)
        return;
    m_subsetMembers[subset].fetch_add(is ? 1u : ~0u, std::memory_order_relaxed);
    AddToSubtreeCounts(slot, subset, is ? 1u : ~0u);
}

void TransformManager::AddToSubtreeCounts(uint32_t slot, uint32_t subset, uint32_t delta)
{
    uint32_t* members = m_subtreeMembers[subset].Data();
    uint32_t* live = m_subtreeLive.Data();
    for (uint32_t a = slot; a != kNoSlot; a = m_links[a].parent)
    {
        members[a] += delta;
        live[a] += delta;
    }
}

void TransformManager::CountSubtreeAtParent(uint32_t slot, uint32_t parent, bool linking)
{
    m_subsetLock.Lock();
    for (uint32_t i = 0; i < kSubsetCount; ++i)
        if (const uint32_t n = m_subtreeMembers[i][slot])
            AddToSubtreeCounts(parent, i, linking ? n : 0u - n);
    m_subsetLock.Unlock();
}

void TransformManager::SetSubsetValue(uint32_t slot, uint32_t subset, uint64_t value)
{
    m_subsetLock.Lock();
    m_subsetValue[subset][slot] = value;
    MarkDirty(slot);
    m_subsetLock.Unlock();
}

void TransformManager::AddSubsetFlags(TransformID id, uint64_t flags)
{
    const uint32_t slot = SlotOfId(id);
    if (slot == kNoSlot)
        return;
    m_subsetLock.Lock();
    if (m_subsetValue[5][slot] == 0)
        AddToSubset(slot, 5);
    SetSubsetValue(slot, 5, m_subsetValue[5][slot] | flags);
    m_subsetLock.Unlock();
}

void TransformManager::ClearSubsetFlags(TransformID id, uint64_t flags)
{
    const uint32_t slot = SlotOfId(id);
    if (slot == kNoSlot)
        return;
    m_subsetLock.Lock();
    const uint64_t old = m_subsetValue[5][slot];
    const uint64_t value = old & ~flags;
    if (old != 0 && value == 0)
        RemoveFromSubset(slot, 5);
    SetSubsetValue(slot, 5, value);
    m_subsetLock.Unlock();
}

uint64_t TransformManager::TakeSubsetFlagBit()
{
    static std::atomic<uint32_t> s_next{0};
    return 1ull << (s_next.fetch_add(1, std::memory_order_relaxed) & 63);
}

void TransformManager::FlipVisibilityBuffers()
{
    m_exclusionIndex = 1 - m_exclusionIndex;
    fArray<uint8_t>& current = m_exclusion[m_exclusionIndex];
    if (!current.IsEmpty())
        std::memset(current.Data(), 0, size_t(current.Count()));
}

void TransformManager::SwapExclusionBuffers()
{
    m_exclusionIndex = 1 - m_exclusionIndex;
    m_exclusion[m_exclusionIndex].Assign(m_exclusion[1 - m_exclusionIndex]);
}

bool TransformManager::TakeRequestBit(uint32_t subset)
{
    const uint32_t bit = 1u << subset;
    uint32_t old = m_requestMask.load(std::memory_order_acquire);
    while (old & bit)
        if (m_requestMask.compare_exchange_weak(old, old & ~bit, std::memory_order_acq_rel))
            return true;
    return false;
}

void TransformManager::UpdateBroadphase()
{
    m_hierarchyLock.AcquireShared();
    m_listSetLock.Lock();
    const uint32_t n = m_changeCounter;
    for (ThreadDirtyList* l = m_dirtyLists.load(std::memory_order_acquire); l; l = l->next)
    {
        // Stops at the first ancestor already stamped this frame: its chain is stamped above it.
        for (uint32_t s : l->slots)
        {
            if (m_transformId[s] == kNoSlot)
                continue;
            for (uint32_t a = m_links[s].parent; a != kNoSlot; a = m_links[a].parent)
            {
                const uint32_t old = m_subtreeStamp[a];
                m_subtreeStamp[a] = n;
                if (old == n)
                    break;
            }
        }
        l->slots.Resize(0);
    }
    m_listSetLock.Unlock();
    TaskCounter helpers;
    ComposeChangedWorldsInParallel(n, helpers);
    m_hierarchyLock.ReleaseShared();
    TaskScheduler::WaitForCounter(&helpers);

    m_lastUpdateStamp = m_changeCounter;
    ++m_changeCounter;
    if (TakeRequestBit(0))
        Collect(TransformBroadphaseMessage::Create(GetMessagingManager()), 0);
}

void TransformManager::DispatchSubsetTask()
{
    // Subsets are independent (own record, own message): on a task fiber they run as parallel
    // tasks while this fiber yields; elsewhere one after another.
    if (!TaskScheduler::CurrentTaskFiber())
    {
        for (uint32_t i = 0; i < kSubsetCount; ++i)
            UpdateSubset(i);
        return;
    }
    struct SubsetTask
    {
        TransformManager* manager;
        uint8_t subset;
    };
    SubsetTask work[kSubsetCount];
    TaskRecord records[kSubsetCount];
    for (uint32_t i = 0; i < kSubsetCount; ++i)
    {
        work[i] = {this, uint8_t(i)};
        records[i].function = [](void* p) {
            SubsetTask* t = static_cast<SubsetTask*>(p);
            t->manager->UpdateSubset(t->subset);
        };
        records[i].userData = &work[i];
        records[i].name = "TransformManager::DispatchSubsetTask";
    }
    TaskScheduler::RunBatchAndWait(records, kSubsetCount);
}

void TransformManager::UpdateSubset(uint32_t subset)
{
    if (TakeRequestBit(subset))
        Collect(TransformSubsetMessage::Create(GetMessagingManager(), subset), subset);
}

// The report being filled: its three streams sized ahead (count = capacity, contents unset) and
// cut to the entries written when the walk ends. The room is reserved, so the pool's clearing and
// the cut keep it for the record's next use. The walk copies it into locals between calls, so its
// writes cannot alias the count and pointers the compiler keeps in registers.
struct TransformReportCursor
{
    TransformBroadphaseData* data;
    EntityID* entity;
    fTransformQ* transform;
    uint64_t* value;
    uint64_t count;
    uint64_t capacity;

    void Open(TransformBroadphaseData* d, uint64_t n)
    {
        data = d;
        count = 0;
        Size(std::max<uint64_t>(n, TransformBroadphaseData::kReserved));
    }
    void Size(uint64_t n)
    {
        data->entities.Reserve(n);
        data->transforms.Reserve(n);
        data->values.Reserve(n);
        data->entities.ResizeUninitialised(n);
        data->transforms.ResizeUninitialised(n);
        data->values.ResizeUninitialised(n);
        entity = data->entities.Data();
        transform = data->transforms.Data();
        value = data->values.Data();
        capacity = n;
    }
    void Close() const
    {
        data->entities.ResizeUninitialised(count);
        data->transforms.ResizeUninitialised(count);
        data->values.ResizeUninitialised(count);
    }
};

struct TransformManager::SubsetWalk
{
    const Links* links;
    const uint8_t* current;
    const uint8_t* previous;
    const uint32_t* ownStamp;
    const uint32_t* subtreeStamp;
    const uint8_t* count;
    const uint32_t* members;
    const uint64_t* value;
    const uint8_t* flags;
    const uint8_t* normalised;
    const fTransformQ* world;
    const fTransformQ* local;
    const EntityID* entity;
    uint32_t last;
    uint32_t cached;
    uint8_t bit;
    bool skipExcluded;

    // whole = the walk is below a changed transform: every member is reported, stamps are not read.
    // fresh = an ancestor's world was composed in this walk, so the cached worlds below it are not read.
    void Walk(uint32_t first, const fTransformQ& w, bool whole, bool fresh, TransformReportCursor& out) const
    {
        // The walk's fields are read from a local copy: the report writes may alias anything in
        // memory, so fields read through this would be loaded again after every entry.
        const SubsetWalk k = *this;
        EntityID* outEntity = out.entity;
        fTransformQ* outTransform = out.transform;
        uint64_t* outValue = out.value;
        uint64_t n = out.count, capacity = out.capacity;
        for (uint32_t s = first; s != kNoSlot; s = k.links[s].nextSibling)
        {
            // A subtree without a member reports nothing, whatever changed in it.
            if (k.members[s] == 0 || (k.skipExcluded && (k.current[s] & k.bit)))
                continue;
            bool changed = true;
            const bool parent = k.links[s].firstChild != kNoSlot;
            // Members below the slot itself.
            bool descend = parent && k.members[s] > uint32_t(k.count[s] > 0);
            if (!whole)
            {
                changed = k.ownStamp[s] > k.last || (!(k.current[s] & k.bit) && (k.previous[s] & k.bit));
                descend = descend && (changed || k.subtreeStamp[s] > k.last);
            }
            const bool emit = k.count[s] > 0 && changed;
            if (!emit && !descend)
                continue;
            // A slot changed since the composition pass (or below one) composes here, as does one
            // whose cached world was normalised for a different shape of its subtree or is stale
            // (everything below it then composes too). A slot with children is normalised whether
            // or not the walk goes below it, as the pass composes it.
            const bool compose = fresh || k.ownStamp[s] > k.cached || k.normalised[s] != uint8_t(parent);
            fTransformQ here;
            if (k.flags[s] & 1)
                here = w;
            else
                here = compose ? TransformMaths::ApplyParent(w, k.local[s], parent) : k.world[s];
            if (emit)
            {
                if (n == capacity)
                {
                    out.count = n;
                    out.Size(n * 2);
                    capacity = out.capacity;
                    outEntity = out.entity;
                    outTransform = out.transform;
                    outValue = out.value;
                }
                outEntity[n] = k.entity[s];
                outTransform[n] = here;
                outValue[n] = k.value[s];
                ++n;
            }
            if (descend)
            {
                out.count = n;
                Walk(k.links[s].firstChild, here, whole || changed, compose, out);
                outEntity = out.entity;
                outTransform = out.transform;
                outValue = out.value;
                n = out.count;
                capacity = out.capacity;
            }
        }
        out.count = n;
    }
};

void TransformManager::Collect(TransformBroadphaseMessage* message, uint32_t subset)
{
    Messaging::Manager* messaging = GetMessagingManager();
    TransformBroadphaseData* data =
        !message ? nullptr : m_reportPool ? m_reportPool->Take() : TransformBroadphaseData::Create();
    if (!data)
    {
        // Nothing is collected: the last stamp stays, so the next collection reports these changes.
        if (message)
            messaging->ReleaseMessage(message);
        return;
    }
    data->AddRef();
    message->pending = data;
    m_hierarchyLock.AcquireShared();
    const fTransformQ identity{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 0.0f)};
    // A subset without members reports nothing, wherever the frame's changes are: its walk is
    // skipped (the moving crowd is in few of the subsets).
    const bool members = m_subsetMembers[subset].load(std::memory_order_relaxed) != 0;
    // Subset 1 walks into excluded subtrees; the others skip them.
    const SubsetWalk walk{m_links.Data(),
                          m_exclusion[m_exclusionIndex].Data(),
                          m_exclusion[1 - m_exclusionIndex].Data(),
                          m_ownStamp.Data(),
                          m_subtreeStamp.Data(),
                          m_subsetCount[subset].Data(),
                          m_subtreeMembers[subset].Data(),
                          m_subsetValue[subset].Data(),
                          m_flags.Data(),
                          m_worldNormalised.Data(),
                          m_world.Data(),
                          m_local.Data(),
                          m_entity.Data(),
                          m_subsetLastStamp[subset],
                          m_lastUpdateStamp,
                          uint8_t(1u << subset),
                          subset != 1};
    if (members)
    {
        // Sized for last frame's count, so a steady frame writes without growing.
        TransformReportCursor out;
        out.Open(data, m_subsetLastCount[subset]);
        walk.Walk(m_links[kRootSlot].firstChild, identity, false, false, out);
        out.Close();
    }
    m_subsetLastCount[subset] = data->Count();
    m_hierarchyLock.ReleaseShared();
    message->CommitPending();
    m_subsetLastStamp[subset] = m_lastUpdateStamp;
    messaging->Post(message);
    TransformBroadphaseData::Release(data);
}

// Each slot on the way to a change composes from its parent's world, so every world is the one
// the subset walks below would compose: renormalised where the slot has children. A subtree that
// holds no member of any subset is left as it is, its top marked stale.
void TransformManager::ComposeChangedWorlds(uint32_t first, const fTransformQ& w, bool whole, uint32_t stamp)
{
    for (uint32_t s = first; s != kNoSlot; s = m_links[s].nextSibling)
    {
        bool below = whole;
        if (ComposeChangedWorld(s, w, below, stamp))
            ComposeChangedWorlds(m_links[s].firstChild, m_world[s], below, stamp);
    }
}

bool TransformManager::ComposeChangedWorld(uint32_t s, const fTransformQ& w, bool& whole, uint32_t stamp)
{
    const bool changed = whole || m_ownStamp[s] == stamp;
    const bool parent = m_links[s].firstChild != kNoSlot;
    if (!changed && !(parent && m_subtreeStamp[s] == stamp))
        return false;
    if (m_subtreeLive[s] == 0)
    {
        // No walk reads these worlds until a member joins below, which the stale mark then serves.
        m_worldNormalised[s] = kStaleWorld;
        return false;
    }
    const bool stale = m_worldNormalised[s] == kStaleWorld;
    if (changed || m_worldNormalised[s] != uint8_t(parent))
    {
        m_world[s] = (m_flags[s] & 1) ? w : TransformMaths::ApplyParent(w, m_local[s], parent);
        m_worldNormalised[s] = uint8_t(parent);
    }
    whole = changed || stale;
    return parent;
}

// The composition pass on the workers: the top levels of the tree are composed here, level by
// level, until enough changed subtrees hang below them (a park's moving crowd sits a few levels
// down, under its ground segments); those subtrees are disjoint, so helper tasks and this fiber
// take runs of them from a shared counter, each writing only its own slots' worlds. This fiber
// holds the hierarchy lock shared, so it never waits for a task here (a fiber must not be
// suspended holding a lock another worker may wait for): it composes until no run is left, then
// spins until the runs others took are done. The helpers it started are waited for by the caller,
// after the lock is released (`helpers`); a late one finds no run left. Off a task fiber, or with
// few changed subtrees, everything composes in order here.
void TransformManager::ComposeChangedWorldsInParallel(uint32_t stamp, TaskCounter& helpers)
{
    constexpr uint32_t kMinParallelSubtrees = 256, kMaxLevels = 4, kSubtreesPerRun = 64;
    const fTransformQ identity{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 0.0f)};
    const bool parallel = TaskScheduler::CurrentTaskFiber() != nullptr;
    // A subtree to compose: its top slot, whether everything in it changed, and its parent (whose
    // world is already composed; the root's is the identity).
    fLiteArray<ComposeRoot>* level = &m_composeLevel[0];
    fLiteArray<ComposeRoot>* next = &m_composeLevel[1];
    level->Resize(0);
    for (uint32_t s = m_links[kRootSlot].firstChild; s != kNoSlot; s = m_links[s].nextSibling)
        level->PushBack({s, kRootSlot, 0});
    for (uint32_t depth = 0;
         parallel && depth < kMaxLevels && level->Count() != 0 && level->Count() < kMinParallelSubtrees; ++depth)
    {
        next->Resize(0);
        for (const ComposeRoot& r : *level)
        {
            const fTransformQ& w = r.parent == kRootSlot ? identity : m_world[r.parent];
            bool below = r.whole != 0;
            if (!ComposeChangedWorld(r.slot, w, below, stamp))
                continue;
            const uint8_t whole = below ? 1 : 0;
            for (uint32_t c = m_links[r.slot].firstChild; c != kNoSlot; c = m_links[c].nextSibling)
                next->PushBack({c, r.slot, whole});
        }
        std::swap(level, next);
    }
    ComposeShare& share = m_composeShare;
    share.roots = level->Data();
    share.count = uint32_t(level->Count());
    share.stamp = stamp;
    share.runs = parallel && share.count >= kMinParallelSubtrees ? (share.count + kSubtreesPerRun - 1) / kSubtreesPerRun : 1;
    share.perRun = parallel && share.count >= kMinParallelSubtrees ? kSubtreesPerRun : share.count;
    share.next.store(0, std::memory_order_relaxed);
    share.done.store(0, std::memory_order_relaxed);
    const uint32_t helperCount = std::min(ComposeShare::kMaxHelpers, share.runs - 1);
    for (uint32_t t = 0; t < helperCount; ++t)
    {
        share.helpers[t] = TaskRecord{};
        share.helpers[t].function = [](void* p) { static_cast<TransformManager*>(p)->ComposeRuns(); };
        share.helpers[t].userData = this;
        share.helpers[t].name = "TransformManager::ComposeChangedWorlds";
    }
    if (helperCount != 0)
        TaskScheduler::ScheduleBatch(share.helpers, helperCount, &helpers);
    ComposeRuns();
    while (share.done.load(std::memory_order_acquire) != share.runs)
        _mm_pause();
}

void TransformManager::ComposeRuns()
{
    ComposeShare& share = m_composeShare;
    const fTransformQ identity{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 0.0f)};
    for (;;)
    {
        const uint32_t run = share.next.fetch_add(1, std::memory_order_relaxed);
        if (run >= share.runs)
            return;
        const uint32_t end = std::min(share.count, (run + 1) * share.perRun);
        for (uint32_t i = run * share.perRun; i < end; ++i)
        {
            const ComposeRoot& r = share.roots[i];
            const fTransformQ& w = r.parent == kRootSlot ? identity : m_world[r.parent];
            bool below = r.whole != 0;
            if (ComposeChangedWorld(r.slot, w, below, share.stamp))
                ComposeChangedWorlds(m_links[r.slot].firstChild, m_world[r.slot], below, share.stamp);
        }
        share.done.fetch_add(1, std::memory_order_release);
    }
}
