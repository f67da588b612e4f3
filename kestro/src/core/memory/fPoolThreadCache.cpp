// Cache slots and the registry of pool magazines: a thread claims a slot on first use and, when
// it ends, flushes that slot in every registered pool before the slot can go to another thread.
#include "kestro/src/core/memory/fPoolThreadCache.h"

#include "kestro/src/core/memory/fHeapThreadCache.h"
#include "kestro/src/core/threads/ThreadExitCallbacks.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <atomic>
#include <cstring>

__thread int32_t t_poolCacheSlotPlusOne = 0;

namespace
{
static_assert(kPoolCacheSlots == 64, "the slot map is one 64-bit word");
std::atomic<uint64_t> g_slotBits{0};

// The registry: every fPoolThreadCaches whose magazines exist. Changed and walked rarely
// (magazines made or released, a thread ending), so a spin lock does.
std::atomic<bool> g_poolRegistryBusy{false};
fPoolThreadCaches* g_registryHead = nullptr;

void ReleaseSlot(int32_t slot) { g_slotBits.fetch_and(~(1ull << slot), std::memory_order_release); }

void FlushSlotAtExit(void* argument, ThreadExitCallbacks*)
{
    const int32_t slot = static_cast<int32_t>(reinterpret_cast<intptr_t>(argument));
    // From here on this thread uses the shared lists, so nothing refills its magazines.
    t_poolCacheSlotPlusOne = -1;
    fFlushPoolCacheSlot(slot);
    fHeapThreadCache::FlushSlotEverywhere(slot);
    ReleaseSlot(slot);
}
}

void fFlushPoolCacheSlot(int32_t slot)
{
    fScopedSpinFlag lock(g_poolRegistryBusy);
    for (fPoolThreadCaches* c = g_registryHead; c; c = c->m_next)
        c->FlushSlotLocked(slot);
}

int32_t fClaimPoolCacheSlot()
{
    if (t_poolCacheSlotPlusOne != 0)
        return -1;  // none: every slot was taken, or the thread is ending
    uint64_t bits = g_slotBits.load(std::memory_order_relaxed);
    while (bits != ~0ull)
    {
        const int32_t slot = __builtin_ctzll(~bits);
        // Acquire: the magazines of the slot were flushed by its previous thread.
        if (!(g_slotBits.fetch_or(1ull << slot, std::memory_order_acquire) & (1ull << slot)))
        {
            if (!ThreadExitCallbacks::Add(&FlushSlotAtExit, reinterpret_cast<void*>(static_cast<intptr_t>(slot))))
            {
                // Nothing would flush the slot at exit: do without caches.
                ReleaseSlot(slot);
                break;
            }
            t_poolCacheSlotPlusOne = slot + 1;
            return slot;
        }
        bits = g_slotBits.load(std::memory_order_relaxed);
    }
    t_poolCacheSlotPlusOne = -1;
    return -1;
}

fBlockMagazine* fPoolThreadCaches::Create(fParentAllocator& parent)
{
    if (__atomic_load_n(&m_failed, __ATOMIC_RELAXED))
        return nullptr;
    // Made outside the registry lock: the parent may be anything, even another pool.
    const size_t bytes = sizeof(fBlockMagazine) * kPoolCacheSlots;
    auto* fresh = static_cast<fBlockMagazine*>(parent.AllocAligned(alignof(fBlockMagazine), bytes));
    if (!fresh)
    {
        __atomic_store_n(&m_failed, true, __ATOMIC_RELAXED);
        return nullptr;
    }
    memset(static_cast<void*>(fresh), 0, bytes);
    fBlockMagazine* winner;
    {
        fScopedSpinFlag lock(g_poolRegistryBusy);
        winner = m_magazines;
        if (!winner)
        {
            __atomic_store_n(&m_magazines, fresh, __ATOMIC_RELEASE);
            m_prev = nullptr;
            m_next = g_registryHead;
            if (g_registryHead)
                g_registryHead->m_prev = this;
            g_registryHead = this;
            return fresh;
        }
    }
    parent.Free(fresh);  // another thread made them first
    return winner;
}

fBlockMagazine* fPoolThreadCaches::MineIfAny()
{
    const int32_t slot = t_poolCacheSlotPlusOne - 1;
    fBlockMagazine* m = __atomic_load_n(&m_magazines, __ATOMIC_ACQUIRE);
    return slot >= 0 && m ? m + slot : nullptr;
}

// The registry lock keeps this apart from an ending thread's flush and from Release.
void fPoolThreadCaches::FlushSlotLocked(int32_t slot)
{
    if (!m_magazines)
        return;
    fBlockMagazine& m = m_magazines[slot];
    if (m.count)
        m_flush(m_pool, m.head, m.tail, m.count);
    if (m.spareHead)
        m_flush(m_pool, m.spareHead, m.spareTail, kMagazineBlocks);
    m.Clear();
}

void fPoolThreadCaches::FlushMine()
{
    const int32_t slot = t_poolCacheSlotPlusOne - 1;
    if (slot < 0 || !__atomic_load_n(&m_magazines, __ATOMIC_ACQUIRE))
        return;
    fScopedSpinFlag lock(g_poolRegistryBusy);
    FlushSlotLocked(slot);
}

void fPoolThreadCaches::FlushAll()
{
    fScopedSpinFlag lock(g_poolRegistryBusy);
    for (int32_t s = 0; s < static_cast<int32_t>(kPoolCacheSlots); ++s)
        FlushSlotLocked(s);
}

void fPoolThreadCaches::DropAll()
{
    fScopedSpinFlag lock(g_poolRegistryBusy);
    if (m_magazines)
        for (uint32_t s = 0; s < kPoolCacheSlots; ++s)
            m_magazines[s].Clear();
}

void fPoolThreadCaches::Release(fParentAllocator& parent)
{
    fBlockMagazine* m;
    {
        fScopedSpinFlag lock(g_poolRegistryBusy);
        m = m_magazines;
        if (m)
        {
            if (m_prev)
                m_prev->m_next = m_next;
            else
                g_registryHead = m_next;
            if (m_next)
                m_next->m_prev = m_prev;
            m_prev = m_next = nullptr;
            __atomic_store_n(&m_magazines, static_cast<fBlockMagazine*>(nullptr), __ATOMIC_RELEASE);
        }
        __atomic_store_n(&m_failed, false, __ATOMIC_RELAXED);
    }
    if (m)
        parent.Free(m);
}

int64_t fPoolThreadCaches::Held() const
{
    const fBlockMagazine* m = __atomic_load_n(&m_magazines, __ATOMIC_ACQUIRE);
    if (!m)
        return 0;
    int64_t n = 0;
    for (uint32_t s = 0; s < kPoolCacheSlots; ++s)
        n += m[s].Held();
    return n;
}
