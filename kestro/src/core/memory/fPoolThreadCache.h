// Per-thread block caches in front of the shared pools. A thread that uses a pool gets a cache
// slot (0..63) and, in every pool it touches, a magazine of at most two runs of kMagazineBlocks
// free blocks that only it touches. Magazines meet the pool's shared lists in whole runs (one
// swap per run), when a run is needed or spare, and at thread exit, when the thread's magazines
// are flushed back; a thread without a slot, or one that is ending, uses the shared lists
// directly. A block sits in at most one magazine or list at a time, so it is never handed out twice.
#pragma once

#include "kestro/src/core/memory/fMemoryPoison.h"
#include "kestro/src/core/memory/fParentAllocator.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t kPoolCacheSlots = 64;
constexpr uint32_t kMagazineBlocks = 32;

// The calling thread's cache slot plus one: 0 while not claimed yet, -1 for none.
extern __thread int32_t t_poolCacheSlotPlusOne;
int32_t fClaimPoolCacheSlot();

// The calling thread's cache slot, claimed on first use; -1 when every slot is taken or the
// thread is ending. Read on every call (never cached by callers): a fiber may resume elsewhere.
inline int32_t fPoolCacheSlot()
{
    const int32_t s = t_poolCacheSlotPlusOne;
    return s > 0 ? s - 1 : fClaimPoolCacheSlot();
}

// Flushes one cache slot in every pool (an ending thread's own slot).
void fFlushPoolCacheSlot(int32_t slot);

// One thread's cached blocks of one pool: a loaded run that pops and pushes serve, and a spare
// run that is either empty or holds exactly kMagazineBlocks blocks. Free blocks link through
// their first word. Only the owning thread touches it, except at quiet moments.
struct alignas(64) fBlockMagazine
{
    void* head;       // loaded run, null-terminated; tail is its last block while count > 0
    void* tail;
    void* spareHead;  // full spare run (null-terminated) or null
    void* spareTail;
    uint32_t count;
    uint32_t held;    // count + spare blocks, stored relaxed: other threads read it for counts

    KESTRO_NO_ASAN void* Pop()
    {
        if (count == 0)
            return nullptr;
        void* b = head;
        head = *static_cast<void**>(b);
        // Free blocks are cold: start the next block's miss now, so the following pop finds its
        // link while the caller is still filling this one.
        __builtin_prefetch(head, 1);
        *static_cast<void**>(b) = nullptr;  // handed out with a clear link, as from the shared lists
        --count;
        SetHeld(held - 1);
        return b;
    }

    // Up to n blocks of the loaded run into out, links cleared as Pop clears them; how many.
    KESTRO_NO_ASAN uint32_t PopMany(void** out, uint32_t n)
    {
        const uint32_t take = n < count ? n : count;
        if (take == 0)
            return 0;
        void* b = head;
        for (uint32_t i = 0; i < take; ++i)
        {
            void* next = *static_cast<void**>(b);
            *static_cast<void**>(b) = nullptr;
            out[i] = b;
            b = next;
        }
        head = b;
        __builtin_prefetch(head, 1);
        count -= take;
        SetHeld(held - take);
        return take;
    }

    // False when the loaded run is full.
    KESTRO_NO_ASAN bool Push(void* b)
    {
        if (count == kMagazineBlocks)
            return false;
        *static_cast<void**>(b) = head;
        if (count == 0)
            tail = b;
        head = b;
        ++count;
        SetHeld(held + 1);
        return true;
    }

    // An empty loaded run takes the spare one; false when there is none.
    bool TakeSpare()
    {
        if (!spareHead)
            return false;
        head = spareHead;
        tail = spareTail;
        count = kMagazineBlocks;
        spareHead = spareTail = nullptr;
        return true;
    }

    // A full loaded run becomes the spare; true when a previous spare run has to go back to the
    // pool, handed out in first/last.
    bool RotateFull(void*& first, void*& last)
    {
        const bool spill = spareHead != nullptr;
        first = spareHead;
        last = spareTail;
        spareHead = head;
        spareTail = tail;
        head = tail = nullptr;
        count = 0;
        if (spill)
            SetHeld(held - kMagazineBlocks);
        return spill;
    }

    // Loads a run of n blocks from the pool into the empty loaded run.
    void Load(void* first, void* last, uint32_t n)
    {
        head = first;
        tail = last;
        count = n;
        SetHeld(held + n);
    }

    void Clear()
    {
        head = tail = spareHead = spareTail = nullptr;
        count = 0;
        SetHeld(0);
    }
    uint32_t Held() const { return __atomic_load_n(&held, __ATOMIC_RELAXED); }
    void SetHeld(uint32_t v) { __atomic_store_n(&held, v, __ATOMIC_RELAXED); }
};
static_assert(sizeof(fBlockMagazine) == 64);

// The magazines of one pool, one per cache slot, made from the pool's parent on first use and
// entered in a process-wide registry so that an ending thread can flush its slot in every pool.
class fPoolThreadCaches
{
public:
    // Gives a run of cached blocks back to the pool's shared lists. Never calls the parent
    // allocator and never blocks: it runs under the registry lock.
    using FlushRun = void (*)(void* pool, void* first, void* last, uint32_t count);

    fPoolThreadCaches(void* pool, FlushRun flush, bool enabled) : m_pool(pool), m_flush(flush), m_enabled(enabled) {}
    ~fPoolThreadCaches() = default;
    fPoolThreadCaches(const fPoolThreadCaches&) = delete;
    fPoolThreadCaches& operator=(const fPoolThreadCaches&) = delete;

    // The calling thread's magazine, made on first use; null when caching is off for the pool,
    // the thread has no slot, or the magazines cannot be had.
    fBlockMagazine* Mine(fParentAllocator& parent)
    {
        if (!m_enabled)
            return nullptr;
        const int32_t slot = fPoolCacheSlot();
        if (slot < 0)
            return nullptr;
        fBlockMagazine* m = __atomic_load_n(&m_magazines, __ATOMIC_ACQUIRE);
        if (!m)
            m = Create(parent);
        return m ? m + slot : nullptr;
    }

    // The calling thread's magazine when it has one already; never makes one.
    fBlockMagazine* MineIfAny();
    // The calling thread's cached blocks go back to the pool.
    void FlushMine();

    // Quiet moments only (no thread allocates from or frees to the pool meanwhile):
    // every magazine's blocks go back to the pool,
    void FlushAll();
    // every magazine forgets its blocks (the pool rebuilds or releases its chunks),
    void DropAll();
    // and the magazines go back to the parent, to be made again on next use.
    void Release(fParentAllocator& parent);

    // Blocks held in all magazines (exact at quiet moments).
    int64_t Held() const;
    bool Enabled() const { return m_enabled; }

private:
    friend void fFlushPoolCacheSlot(int32_t slot);
    fBlockMagazine* Create(fParentAllocator& parent);
    void FlushSlotLocked(int32_t slot);

    fBlockMagazine* m_magazines = nullptr;
    void* m_pool;
    FlushRun m_flush;
    bool m_enabled;
    bool m_failed = false;  // the parent refused the magazines: no caching until Release
    fPoolThreadCaches* m_prev = nullptr;
    fPoolThreadCaches* m_next = nullptr;
};
