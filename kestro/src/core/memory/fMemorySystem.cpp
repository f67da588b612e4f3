// The process-wide memory system and its bring-up on first use.
#include "kestro/src/core/memory/fMemorySystem.h"

#include "kestro/src/core/memory/fHeap.h"

#include <new>

namespace
{
// Static storage: bringing the system up must not allocate.
alignas(fMemorySystem) unsigned char g_systemStorage[sizeof(fMemorySystem)];
alignas(fHeap) unsigned char g_bootstrapStorage[sizeof(fHeap)];

int g_state = 0;                    // 0 down, 1 coming up, 2 up
bool g_started = false;
fHeap* g_bootstrap = nullptr;
thread_local bool t_bringingUp = false;
// Where the next memory system's range sequence starts: past every value an earlier one used, so
// a thread's remembered range of an earlier system never matches.
uint64_t g_nextRangeSeq = 0;

// The heap that serves allocations before the start-up makes the engine heap the default:
// virtual, with small-block pages, and outside the registry so that Shutdown never takes away
// memory that static objects still hold.
constexpr uint32_t kBootstrapFlags =
    fRegionAllocator::kFlagVirtual | fRegionAllocator::kFlagSmallBlockPages | fRegionAllocator::kFlagNotRegisteredAlt;
}

fMemorySystem* fMemorySystem::s_published = nullptr;
__thread fMemorySystem::LastRange fMemorySystem::t_lastRange = {};

fMemorySystem* fMemorySystem::GetWhileDown()
{
    if (t_bringingUp)
        return reinterpret_cast<fMemorySystem*>(g_systemStorage);
    return __atomic_load_n(&s_published, __ATOMIC_ACQUIRE);
}

// The memory system comes up on the first allocation, which may be a static initialiser's (the
// test framework registers its tests with new before main). One thread builds it; others that
// arrive meanwhile spin until it is published.
fMemorySystem& fMemorySystem::BringUp()
{
    for (;;)
    {
        int expected = 0;
        if (__atomic_compare_exchange_n(&g_state, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            break;
        if (fMemorySystem* s = __atomic_load_n(&s_published, __ATOMIC_ACQUIRE))
            return *s;
        fSpinBackoff(32);
    }
    t_bringingUp = true;
    fMemorySystem* s = new (g_systemStorage) fMemorySystem();
    s->m_rangeSeq = g_nextRangeSeq;
    if (!g_bootstrap)
        g_bootstrap = new (g_bootstrapStorage) fHeap(0, nullptr, kBootstrapFlags);
    else
        g_bootstrap->Core().ReannounceRanges();
    g_bootstrap->ThreadCache().Enable(*g_bootstrap);
    s->m_bootstrapHeap = g_bootstrap;
    s->m_defaultHeap = g_bootstrap;
    t_bringingUp = false;
    __atomic_store_n(&s_published, s, __ATOMIC_RELEASE);
    __atomic_store_n(&g_state, 2, __ATOMIC_RELEASE);
    return *s;
}

fMemorySystem& fMemorySystem::Startup()
{
    fMemorySystem& s = Instance();
    __atomic_store_n(&g_started, true, __ATOMIC_RELEASE);
    return s;
}

bool fMemorySystem::IsStarted()
{
    return __atomic_load_n(&g_started, __ATOMIC_ACQUIRE);
}

void fMemorySystem::Shutdown()
{
    fMemorySystem* s = Get();
    if (!s)
        return;
    s->DestroyAll();
    s->SetDefaultHeap(nullptr);
    __atomic_store_n(&g_started, false, __ATOMIC_RELEASE);
    __atomic_store_n(&s_published, static_cast<fMemorySystem*>(nullptr), __ATOMIC_RELEASE);
    g_nextRangeSeq = (s->m_rangeSeq | 1) + 1;
    s->~fMemorySystem();
    __atomic_store_n(&g_state, 0, __ATOMIC_RELEASE);
}

void fMemorySystem::DestroyAll()
{
    fScopedLock lock(m_registryLock);
    while (m_allocatorCount > 0)
    {
        fRegionAllocator* a = m_allocators[m_allocatorCount - 1];
        const uint64_t before = m_allocatorCount;
        a->~fRegionAllocator();
        if (m_allocatorCount == before)
            --m_allocatorCount;
    }
}

// Sequence-counted reads: a reader sees an even sequence, walks, and accepts its result only if
// the sequence is unchanged afterwards; writers make it odd for the duration of a change. The
// readers' loads are acquires and the writers' stores releases (plain moves on x86), which keeps
// every table access between the two sequence reads or writes without fences.
fHeap* fMemorySystem::FindHeapInTable(uintptr_t a)
{
    for (;;)
    {
        const uint64_t seq = __atomic_load_n(&m_rangeSeq, __ATOMIC_ACQUIRE);
        if (seq & 1)
        {
            fSpinBackoff(32);
            continue;
        }
        // The last range starting at or below the address is the only candidate.
        uint64_t lo = 0, hi = __atomic_load_n(&m_rangeCount, __ATOMIC_ACQUIRE);
        if (hi > kMaxRanges)
            hi = kMaxRanges;
        while (lo < hi)
        {
            const uint64_t mid = (lo + hi) / 2;
            if (__atomic_load_n(&m_ranges[mid].start, __ATOMIC_ACQUIRE) <= a)
                lo = mid + 1;
            else
                hi = mid;
        }
        fHeap* heap = nullptr;
        uintptr_t start = 0, end = 0;
        if (lo > 0)
        {
            start = __atomic_load_n(&m_ranges[lo - 1].start, __ATOMIC_ACQUIRE);
            end = __atomic_load_n(&m_ranges[lo - 1].end, __ATOMIC_ACQUIRE);
            if (a < end)
                heap = __atomic_load_n(&m_ranges[lo - 1].heap, __ATOMIC_ACQUIRE);
        }
        if (__atomic_load_n(&m_rangeSeq, __ATOMIC_RELAXED) == seq)
        {
            if (a < end)
                t_lastRange = {start, end - start, seq, heap};
            return heap;
        }
    }
}

void fMemorySystem::BeginRangeWrite() { __atomic_store_n(&m_rangeSeq, m_rangeSeq + 1, __ATOMIC_RELAXED); }

void fMemorySystem::EndRangeWrite() { __atomic_store_n(&m_rangeSeq, m_rangeSeq + 1, __ATOMIC_RELEASE); }

void fMemorySystem::StoreRange(uint64_t at, const Range& r)
{
    Range& d = m_ranges[at];
    __atomic_store_n(&d.owner, r.owner, __ATOMIC_RELEASE);
    __atomic_store_n(&d.heap, r.heap, __ATOMIC_RELEASE);
    __atomic_store_n(&d.start, r.start, __ATOMIC_RELEASE);
    __atomic_store_n(&d.end, r.end, __ATOMIC_RELEASE);
}

bool fMemorySystem::AddRange(fRegionAllocator* owner, uintptr_t start, uintptr_t end)
{
    fScopedLock lock(m_rangeLock);
    if (m_rangeCount >= kMaxRanges)
        return false;
    uint64_t at = 0;
    while (at < m_rangeCount && m_ranges[at].start < start)
        ++at;
    fHeap* heap = (owner->Flags() & fRegionAllocator::kFlagOwnerIsHeap) ? static_cast<fHeap*>(owner) : nullptr;
    BeginRangeWrite();
    for (uint64_t i = m_rangeCount; i > at; --i)
        StoreRange(i, m_ranges[i - 1]);
    StoreRange(at, {owner, heap, start, end});
    __atomic_store_n(&m_rangeCount, m_rangeCount + 1, __ATOMIC_RELEASE);
    EndRangeWrite();
    return true;
}

void fMemorySystem::RemoveRange(fRegionAllocator* owner, uintptr_t start, uintptr_t end)
{
    fScopedLock lock(m_rangeLock);
    for (uint64_t i = 0; i < m_rangeCount; ++i)
    {
        if (m_ranges[i].owner == owner && m_ranges[i].start == start && m_ranges[i].end == end)
        {
            BeginRangeWrite();
            for (uint64_t j = i + 1; j < m_rangeCount; ++j)
                StoreRange(j - 1, m_ranges[j]);
            __atomic_store_n(&m_rangeCount, m_rangeCount - 1, __ATOMIC_RELEASE);
            EndRangeWrite();
            return;
        }
    }
}

bool fMemorySystem::RegisterAllocator(fRegionAllocator* allocator)
{
    fScopedLock lock(m_registryLock);
    if (m_allocatorCount >= kMaxAllocators)
        return false;
    m_allocators[m_allocatorCount++] = allocator;
    return true;
}

void fMemorySystem::UnregisterAllocator(fRegionAllocator* allocator)
{
    fScopedLock lock(m_registryLock);
    for (uint64_t i = m_allocatorCount; i > 0; --i)
    {
        if (m_allocators[i - 1] == allocator)
        {
            for (uint64_t j = i; j < m_allocatorCount; ++j)
                m_allocators[j - 1] = m_allocators[j];
            --m_allocatorCount;
            return;
        }
    }
}
