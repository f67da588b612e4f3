// Small-block allocator: size table, class records and their pools, serialised on one recursive
// lock, with a per-thread magazine per class in front. A class pool is destroyed (chunks back to
// the heap) when the last of its blocks comes back; blocks in a magazine count as out until the
// magazine is flushed, so a pool lives while any thread caches its blocks.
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
    uint64_t blocksOut;  // handed to callers or held in magazines
    uint64_t blockSize;
    uint32_t depotCount;
    Run depot[kDepotRuns];
};

// Static storage: the allocator's lock and its pools never touch the heaps for themselves.
alignas(fCriticalSection) unsigned char g_lockStorage[sizeof(fCriticalSection)];
alignas(fLockFreePool) unsigned char g_poolStorage[kClassCount][sizeof(fLockFreePool)];
fCriticalSection* g_lock = nullptr;
uint8_t g_sizeTable[129];
ClassRecord g_classes[kClassCount];
// The running allocator's generation, 0 while stopped. Magazines filled under another
// generation are forgotten: their pools are gone or no longer the allocator's.
uint64_t g_epoch = 0;
uint64_t g_lastEpoch = 0;

// The calling thread's magazines. Plain static TLS: it outlives the thread exit callbacks.
struct ThreadCache
{
    uint64_t epoch;
    int32_t state;  // 0 not set up, 1 caching, -1 no caching (no exit callback, or ending)
    fBlockMagazine classes[kClassCount];
};
thread_local ThreadCache t_cache;

fCriticalSection* Lock() { return __atomic_load_n(&g_lock, __ATOMIC_ACQUIRE); }
uint64_t Epoch() { return __atomic_load_n(&g_epoch, __ATOMIC_ACQUIRE); }

// The size table is read only after an acquire of a running epoch, which publishes it.
uint32_t ClassOf(size_t size) { return size <= 128 ? g_sizeTable[size] : 0; }

// Under the lock: a run of blocks comes back from a magazine; the last block out destroys the
// pool, whose chunks hold every block in the depot as well.
void ReturnRunLocked(ClassRecord& rec, void* first, void* last, uint32_t n)
{
    if (n == kMagazineBlocks && rec.depotCount < kDepotRuns)
        rec.depot[rec.depotCount++] = {first, last};
    else
        rec.pool->PushRun(first, last);
    rec.blocksOut -= n;
    if (rec.blocksOut == 0)
    {
        rec.pool->~fLockFreePool();
        rec.pool = nullptr;
        rec.depotCount = 0;
    }
}

// Under the lock: a run for a magazine, from the depot when it has one.
size_t TakeRunLocked(ClassRecord& rec, void*& first, void*& last)
{
    if (rec.depotCount)
    {
        const Run& r = rec.depot[--rec.depotCount];
        first = r.first;
        last = r.last;
        rec.blocksOut += kMagazineBlocks;
        return kMagazineBlocks;
    }
    const size_t n = rec.pool->AllocRun(kMagazineBlocks, first, last);
    rec.blocksOut += n;
    return n;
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
            if (m.count && rec.pool)
                ReturnRunLocked(rec, m.head, m.tail, m.count);
            if (m.spareHead && rec.pool)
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
        c.epoch = epoch;
    }
    return true;
}

ClassRecord& PoolFor(uint32_t cls)
{
    ClassRecord& rec = g_classes[cls];
    if (!rec.pool)
        rec.pool = new (g_poolStorage[cls]) fLockFreePool(nullptr, rec.blockSize, 64 * rec.blockSize + 16);
    return rec;
}

KESTRO_NO_ASAN void* AllocSlow(uint32_t cls, uint64_t epoch)
{
    ThreadCache& c = t_cache;
    const bool caching = SetUp(c, epoch);
    fBlockMagazine& m = c.classes[cls];
    if (caching && m.TakeSpare())
        return m.Pop();
    fCriticalSection* lock = Lock();
    if (!lock)
        return nullptr;
    fScopedLock hold(*lock);
    ClassRecord& rec = PoolFor(cls);
    if (!caching)
    {
        void* block = rec.pool->Alloc();
        if (block)
            ++rec.blocksOut;
        return block;
    }
    void *first, *last;
    const size_t n = TakeRunLocked(rec, first, last);
    if (n == 0)
        return nullptr;
    m.Load(first, last, static_cast<uint32_t>(n));
    return m.Pop();
}

// The block is poisoned already; the magazine's loaded run is full or the thread does not cache.
KESTRO_NO_ASAN bool FreeSlow(void* block, uint32_t cls, uint64_t epoch)
{
    ThreadCache& c = t_cache;
    const bool caching = SetUp(c, epoch);
    fBlockMagazine& m = c.classes[cls];
    if (caching && m.Push(block))
        return true;
    fCriticalSection* lock = Lock();
    if (!lock)
        return false;
    fScopedLock hold(*lock);
    ClassRecord& rec = g_classes[cls];
    if (!rec.pool)
        return false;
    if (!caching)
    {
        ReturnRunLocked(rec, block, block, 1);
        return true;
    }
    void *first, *last;
    if (m.RotateFull(first, last))
        ReturnRunLocked(rec, first, last, kMagazineBlocks);  // the loaded run keeps the pool alive
    m.Push(block);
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
    void* block = c.epoch == epoch ? c.classes[cls].Pop() : nullptr;
    if (!block)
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
    if (c.epoch == epoch && c.classes[cls].Push(block))
        return true;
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
    SmallBlockFlushThreadCache();
    fCriticalSection* lock = Lock();
    const uint32_t cls = ClassOf(size);
    if (!lock || cls == 0)
        return false;
    fScopedLock hold(*lock);
    return g_classes[cls].pool != nullptr;
}

uint64_t SmallBlockClassBlocksOut(size_t size)
{
    SmallBlockFlushThreadCache();
    fCriticalSection* lock = Lock();
    const uint32_t cls = ClassOf(size);
    if (!lock || cls == 0)
        return 0;
    fScopedLock hold(*lock);
    return g_classes[cls].blocksOut;
}
