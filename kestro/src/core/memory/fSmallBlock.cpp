// Small-block allocator: size table, class records and their pools, serialised on one recursive
// lock, with a per-thread magazine per class in front. A class pool is destroyed (chunks back to
// the heap) when the last block held by a caller comes back; blocks waiting in magazines are not
// counted. Each pool has a generation, and a magazine filled under an ended generation is only
// forgotten (its memory went with the pool), never read.
#include "kestro/src/core/memory/fSmallBlock.h"

#include "kestro/src/core/memory/fLockFreePool.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/memory/fPoolThreadCache.h"
#include "kestro/src/core/threads/ThreadExitCallbacks.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstring>
#include <new>

namespace
{
constexpr uint32_t kClassCount = 17;  // indexed by block size / 8

// Full runs that magazines gave back, kept whole so that the next refill takes one without
// walking blocks another core wrote last; part of the class pool's free blocks.
constexpr uint32_t kDepotRuns = 16;
struct Run
{
    void* first;
    void* last;
};

struct ClassRecord
{
    fLockFreePool* pool;
    uint64_t blockSize;
    uint32_t depotCount;
    Run depot[kDepotRuns];
};

// Blocks held by callers and the generation of the class pool they came from, in one 64-bit word
// {low 32 bits of the generation : blocks out} that every count in or out changes by one atomic
// add. A generation ends (the pool is destroyed) only by swapping {g, 0} for {g + 1, 0} under the
// lock, so a thread whose add found its generation running keeps that pool alive until it counts
// the block out again, without taking the lock. An add that finds another generation is undone
// (and whoever brings the count to 0 that way ends the generation it finds). The full 64-bit
// generation beside the word is set under the lock right after each swap; it tells magazines
// apart whose generations share their low bits.
struct alignas(64) ClassCount
{
    uint64_t word;
    uint64_t gen;
};

constexpr uint64_t kOutMask = 0xFFFFFFFFu;
// Counts in from a magazine stop below 2^31 blocks out, so the count never carries into the
// generation bits; beyond that the class declines.
constexpr uint64_t kOutLimit = uint64_t(1) << 31;

uint64_t PackCount(uint64_t gen, uint64_t out) { return (gen << 32) | out; }

// Adds delta to the blocks out and answers the word as it was.
uint64_t AddOut(ClassCount& c, int64_t delta)
{
    return __atomic_fetch_add(&c.word, static_cast<uint64_t>(delta), __ATOMIC_SEQ_CST);
}

// Static storage: the allocator's lock and its pools never touch the heaps for themselves.
alignas(fCriticalSection) unsigned char g_lockStorage[sizeof(fCriticalSection)];
alignas(fLockFreePool) unsigned char g_poolStorage[kClassCount][sizeof(fLockFreePool)];
fCriticalSection* g_lock = nullptr;
uint8_t g_sizeTable[129];
ClassRecord g_classes[kClassCount];
ClassCount g_counts[kClassCount];
// Pool generations (per class, in ClassCount::gen) are never reused, across restarts of the
// allocator too: they only count up.
// The running allocator's generation, 0 while stopped. Magazines filled under another
// generation are forgotten: their pools are gone or no longer the allocator's.
uint64_t g_epoch = 0;
uint64_t g_lastEpoch = 0;

// The calling thread's magazines, each with the pool generation its blocks came from. Plain
// static TLS: it outlives the thread exit callbacks.
struct ThreadCache
{
    uint64_t epoch;
    int32_t state;  // 0 not set up, 1 caching, -1 no caching (no exit callback, or ending)
    uint64_t gens[kClassCount];
    fBlockMagazine classes[kClassCount];
};
thread_local ThreadCache t_cache;

fCriticalSection* Lock() { return __atomic_load_n(&g_lock, __ATOMIC_ACQUIRE); }
uint64_t Epoch() { return __atomic_load_n(&g_epoch, __ATOMIC_ACQUIRE); }
uint64_t Generation(uint32_t cls) { return __atomic_load_n(&g_counts[cls].gen, __ATOMIC_ACQUIRE); }
uint64_t BlocksOut(uint32_t cls) { return __atomic_load_n(&g_counts[cls].word, __ATOMIC_ACQUIRE) & kOutMask; }

// The size table is read only after an acquire of a running epoch, which publishes it.
uint32_t ClassOf(size_t size) { return size <= 128 ? g_sizeTable[size] : 0; }

// Under the lock: a run of free blocks goes back to the class pool.
void ReturnRunLocked(ClassRecord& rec, void* first, void* last, uint32_t n)
{
    if (n != kMagazineBlocks)
        rec.pool->PushRun(first, last);
    else if (rec.depotCount < kDepotRuns)
        rec.depot[rec.depotCount++] = {first, last};
    else
        rec.pool->ParkRun(first, last);
}

// Under the lock: a run for a magazine, from the depot when it has one.
size_t TakeRunLocked(ClassRecord& rec, void*& first, void*& last)
{
    if (rec.depotCount)
    {
        const Run& r = rec.depot[--rec.depotCount];
        first = r.first;
        last = r.last;
        return kMagazineBlocks;
    }
    if (rec.pool->TakeParkedRun(first, last))
        return kMagazineBlocks;
    return rec.pool->AllocRun(kMagazineBlocks, first, last);
}

// The count of generation gen reached 0: destroy its pool unless a block went out again
// meanwhile or the generation has ended already. Every block in the depot and in magazines of
// gen goes with the chunks. genLow: the generation's low 32 bits, when only those are known.
void EndGenerationIfIdle(uint32_t cls, uint64_t genLow)
{
    fCriticalSection* lock = Lock();
    if (!lock)
        return;
    fScopedLock hold(*lock);
    ClassCount& count = g_counts[cls];
    const uint64_t gen = count.gen;
    if ((gen & kOutMask) != (genLow & kOutMask))
        return;
    uint64_t expected = PackCount(gen & kOutMask, 0);
    if (!__atomic_compare_exchange_n(&count.word, &expected, PackCount((gen + 1) & kOutMask, 0), false,
                                     __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        return;
    __atomic_store_n(&count.gen, gen + 1, __ATOMIC_RELEASE);
    ClassRecord& rec = g_classes[cls];
    if (rec.pool)
    {
        rec.pool->~fLockFreePool();
        rec.pool = nullptr;
    }
    rec.depotCount = 0;
}

// Takes back a count in that found another generation (or a full class).
void UndoCountIn(uint32_t cls)
{
    const uint64_t was = AddOut(g_counts[cls], -1);
    if ((was & kOutMask) == 1)
        EndGenerationIfIdle(cls, was >> 32);
}

void FlushThreadCache(ThreadCache& c)
{
    fCriticalSection* lock = Lock();
    if (c.epoch != 0 && c.epoch == Epoch() && lock)
    {
        fScopedLock hold(*lock);
        for (uint32_t cls = 1; cls < kClassCount; ++cls)
        {
            fBlockMagazine& m = c.classes[cls];
            ClassRecord& rec = g_classes[cls];
            if (c.gens[cls] != Generation(cls) || !rec.pool)
                continue;  // the magazine's pool is gone
            if (m.count)
                ReturnRunLocked(rec, m.head, m.tail, m.count);
            if (m.spareHead)
                ReturnRunLocked(rec, m.spareHead, m.spareTail, kMagazineBlocks);
        }
    }
    for (fBlockMagazine& m : c.classes)
        m.Clear();
}

void FlushAtThreadExit(void* argument, ThreadExitCallbacks*)
{
    ThreadCache& c = *static_cast<ThreadCache*>(argument);
    FlushThreadCache(c);
    // No generation matches epoch 0, so the fast paths leave the magazines alone from now on.
    c.state = -1;
    c.epoch = 0;
}

// Brings the calling thread's cache to the running generation; true when it caches. A thread
// that does not cache keeps epoch 0, so its fast paths always fall through to here.
bool SetUp(ThreadCache& c, uint64_t epoch)
{
    if (c.state == 0)
        c.state = ThreadExitCallbacks::Add(&FlushAtThreadExit, &c) ? 1 : -1;
    if (c.state != 1)
        return false;
    if (c.epoch != epoch)
    {
        for (fBlockMagazine& m : c.classes)
            m.Clear();
        memset(c.gens, 0, sizeof(c.gens));
        c.epoch = epoch;
    }
    return true;
}

// Under the lock: the calling thread's magazine of a class, emptied when its pool is gone.
fBlockMagazine& CurrentMagazine(ThreadCache& c, uint32_t cls, uint64_t gen)
{
    fBlockMagazine& m = c.classes[cls];
    if (c.gens[cls] != gen)
    {
        m.Clear();
        c.gens[cls] = gen;
    }
    return m;
}

KESTRO_NO_ASAN void* AllocSlow(uint32_t cls, uint64_t epoch)
{
    ThreadCache& c = t_cache;
    const bool caching = SetUp(c, epoch);
    fCriticalSection* lock = Lock();
    if (!lock)
        return nullptr;
    fScopedLock hold(*lock);
    // The generation changes only under the lock.
    const uint64_t gen = Generation(cls);
    if (BlocksOut(cls) >= kOutLimit)
        return nullptr;
    ClassRecord& rec = g_classes[cls];
    if (!rec.pool)
        rec.pool = new (g_poolStorage[cls]) fLockFreePool(nullptr, rec.blockSize, 64 * rec.blockSize + 16);
    void* block;
    if (caching)
    {
        fBlockMagazine& m = CurrentMagazine(c, cls, gen);
        if (m.count == 0 && !m.TakeSpare())
        {
            void *first, *last;
            const size_t n = TakeRunLocked(rec, first, last);
            if (n == 0)
                return nullptr;
            m.Load(first, last, static_cast<uint32_t>(n));
        }
        block = m.Pop();
    }
    else
    {
        block = rec.pool->Alloc();
        if (!block)
            return nullptr;
    }
    AddOut(g_counts[cls], 1);
    return block;
}

// The block is poisoned already; the thread's magazine is full or stale, or it does not cache.
KESTRO_NO_ASAN bool FreeSlow(void* block, uint32_t cls, uint64_t epoch)
{
    ThreadCache& c = t_cache;
    const bool caching = SetUp(c, epoch);
    fCriticalSection* lock = Lock();
    if (!lock)
        return false;
    uint64_t gen, after = 1;
    {
        fScopedLock hold(*lock);
        gen = Generation(cls);
        ClassRecord& rec = g_classes[cls];
        if (!rec.pool)
            return false;
        if (caching)
        {
            fBlockMagazine& m = CurrentMagazine(c, cls, gen);
            void *first, *last;
            if (!m.Push(block))
            {
                if (m.RotateFull(first, last))
                    ReturnRunLocked(rec, first, last, kMagazineBlocks);
                m.Push(block);
            }
        }
        else
        {
            rec.pool->PushRun(block, block);
        }
        after = (AddOut(g_counts[cls], -1) & kOutMask) - 1;
    }
    if (after == 0)
        EndGenerationIfIdle(cls, gen);
    return true;
}
}

void SmallBlockInit(const uint32_t* sizes, uint32_t n)
{
    if (Lock())
        return;
    fCriticalSection* lock = new (g_lockStorage) fCriticalSection();
    fScopedLock hold(*lock);
    memset(g_sizeTable, 0, sizeof(g_sizeTable));
    memset(g_classes, 0, sizeof(g_classes));
    for (ClassCount& count : g_counts)
    {
        const uint64_t gen = count.gen + 1;
        __atomic_store_n(&count.word, PackCount(gen & kOutMask, 0), __ATOMIC_RELAXED);
        __atomic_store_n(&count.gen, gen, __ATOMIC_RELEASE);
    }
    uint32_t p = 1;
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint32_t s = sizes[i];
        if (s % 8 != 0 || s > 128 || s < p)
            continue;  // not ascending multiples of 8 up to 128: no class
        g_classes[s / 8].blockSize = s;
        for (; p < s; ++p)
            g_sizeTable[p] = static_cast<uint8_t>(s / 8);
    }
    __atomic_store_n(&g_lock, lock, __ATOMIC_RELEASE);
    __atomic_store_n(&g_epoch, ++g_lastEpoch, __ATOMIC_RELEASE);
}

void SmallBlockInitDefault()
{
    static const uint32_t kSizes[] = {24, 32, 40, 48, 56, 64};
    SmallBlockInit(kSizes, 6);
}

void SmallBlockShutdown()
{
    fCriticalSection* lock = Lock();
    if (!lock)
        return;
    FlushThreadCache(t_cache);
    {
        fScopedLock hold(*lock);
        __atomic_store_n(&g_epoch, uint64_t(0), __ATOMIC_RELEASE);
        __atomic_store_n(&g_lock, static_cast<fCriticalSection*>(nullptr), __ATOMIC_RELEASE);
        // Blocks still out keep their pools alive; the heaps are torn down right after.
    }
    lock->~fCriticalSection();
}

void SmallBlockFlushThreadCache() { FlushThreadCache(t_cache); }

// Out of line on purpose: the thread's magazines are found afresh on every call.
__attribute__((noinline)) KESTRO_NO_ASAN void* SmallBlockAlloc(size_t size)
{
    const uint64_t epoch = Epoch();
    const uint32_t cls = ClassOf(size);
    if (cls == 0 || epoch == 0)
        return nullptr;
    ThreadCache& c = t_cache;
    void* block = nullptr;
    // Counted in first: a count that finds the magazine's generation running keeps it, and so
    // the magazine's memory, alive.
    if (c.epoch == epoch && c.classes[cls].count)
    {
        const uint64_t gen = c.gens[cls];
        const uint64_t was = AddOut(g_counts[cls], 1);
        if ((was >> 31) == ((gen & kOutMask) << 1) && Generation(cls) == gen) [[likely]]
            block = c.classes[cls].Pop();
        else
        {
            UndoCountIn(cls);
            if ((was & kOutMask) >= kOutLimit)
                return nullptr;
            block = AllocSlow(cls, epoch);
        }
    }
    else
        block = AllocSlow(cls, epoch);
    if (block)
        fUnpoisonMemory(block, g_classes[cls].blockSize);
    return block;
}

__attribute__((noinline)) KESTRO_NO_ASAN bool SmallBlockFree(void* block, size_t size)
{
    const uint64_t epoch = Epoch();
    const uint32_t cls = ClassOf(size);
    if (cls == 0 || epoch == 0)
        return false;
    fPoisonMemory(block, g_classes[cls].blockSize);
    ThreadCache& c = t_cache;
    // The caller's block keeps the running generation alive, so a magazine of that generation
    // stays valid until the block is counted out, which comes last.
    const uint64_t gen = c.gens[cls];
    if (c.epoch == epoch && gen == Generation(cls) && c.classes[cls].Push(block))
    {
        if ((AddOut(g_counts[cls], -1) & kOutMask) == 1)
            EndGenerationIfIdle(cls, gen);
        return true;
    }
    if (FreeSlow(block, cls, epoch))
        return true;
    fUnpoisonMemory(block, g_classes[cls].blockSize);
    return false;
}

void* SmallBlockResize(void* block, size_t oldSize, size_t newSize)
{
    const uint32_t oldClass = ClassOf(oldSize), newClass = ClassOf(newSize);
    if (oldClass == newClass)
    {
        if (oldClass != 0)
            return block;
        return block ? MemReallocAligned(block, 16, newSize) : MemAllocAligned(16, newSize);
    }
    void* fresh = SmallBlockAlloc(newSize);
    if (!fresh)
        fresh = MemAllocAligned(16, newSize);
    if (!fresh)
        return nullptr;
    if (block)
    {
        memcpy(fresh, block, oldSize < newSize ? oldSize : newSize);
        if (!SmallBlockFree(block, oldSize))
            MemFree(block);
    }
    return fresh;
}

bool SmallBlockClassHasPool(size_t size)
{
    fCriticalSection* lock = Lock();
    const uint32_t cls = ClassOf(size);
    if (!lock || cls == 0)
        return false;
    fScopedLock hold(*lock);
    return g_classes[cls].pool != nullptr;
}

uint64_t SmallBlockClassBlocksOut(size_t size)
{
    const uint32_t cls = ClassOf(size);
    if (!Lock() || cls == 0)
        return 0;
    return BlocksOut(cls);
}
