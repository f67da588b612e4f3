// Small-block allocator: size table, class records and their pools, all serialised on one
// recursive lock. A class pool is destroyed (chunks back to the heap) when its last block returns.
#include "kestro/src/core/memory/fSmallBlock.h"

#include "kestro/src/core/memory/fLockFreePool.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstring>
#include <new>

namespace
{
constexpr uint32_t kClassCount = 17;  // indexed by block size / 8

struct ClassRecord
{
    fLockFreePool* pool;
    uint64_t blocksOut;
    uint64_t blockSize;
};

// Static storage: the allocator's lock and its pools never touch the heaps for themselves.
alignas(fCriticalSection) unsigned char g_lockStorage[sizeof(fCriticalSection)];
alignas(fLockFreePool) unsigned char g_poolStorage[kClassCount][sizeof(fLockFreePool)];
fCriticalSection* g_lock = nullptr;
uint8_t g_sizeTable[129];
ClassRecord g_classes[kClassCount];

fCriticalSection* Lock() { return __atomic_load_n(&g_lock, __ATOMIC_ACQUIRE); }

uint32_t ClassOf(size_t size) { return size <= 128 ? g_sizeTable[size] : 0; }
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
    {
        fScopedLock hold(*lock);
        __atomic_store_n(&g_lock, static_cast<fCriticalSection*>(nullptr), __ATOMIC_RELEASE);
        // Blocks still out keep their pools alive; the heaps are torn down right after.
    }
    lock->~fCriticalSection();
}

void* SmallBlockAlloc(size_t size)
{
    const uint32_t cls = ClassOf(size);
    fCriticalSection* lock = Lock();
    if (cls == 0 || !lock)
        return nullptr;
    fScopedLock hold(*lock);
    ClassRecord& rec = g_classes[cls];
    if (!rec.pool)
        rec.pool = new (g_poolStorage[cls]) fLockFreePool(nullptr, rec.blockSize, 64 * rec.blockSize + 16);
    void* block = rec.pool->Alloc();
    if (block)
        ++rec.blocksOut;
    return block;
}

bool SmallBlockFree(void* block, size_t size)
{
    const uint32_t cls = ClassOf(size);
    fCriticalSection* lock = Lock();
    if (cls == 0 || !lock)
        return false;
    fScopedLock hold(*lock);
    ClassRecord& rec = g_classes[cls];
    if (!rec.pool)
        return false;
    rec.pool->Push(block);
    if (--rec.blocksOut == 0)
    {
        rec.pool->~fLockFreePool();
        rec.pool = nullptr;
    }
    return true;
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
    fCriticalSection* lock = Lock();
    const uint32_t cls = ClassOf(size);
    if (!lock || cls == 0)
        return 0;
    fScopedLock hold(*lock);
    return g_classes[cls].blocksOut;
}
