// The class pools and global locks that exist before the program's own code runs, built by the
// start-up path from fixed tables, in table order, and torn down in reverse. A class pool's
// block is exactly its owner's object size; the table fixes the sizes, and an owning class
// checks itself against its entry (KESTRO_CHECK_CLASS_POOL).
#pragma once

#include "kestro/src/core/memory/fChunkPool.h"
#include "kestro/src/core/memory/fLockFreePool.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstddef>
#include <cstdint>

// How a lock-free class pool grows: by 64 blocks plus the chunk header, or by 1024 or 32 times
// the block size with no room for the header (a chunk then holds 1023 or 31 blocks).
enum class fClassPoolGrowth : uint8_t
{
    kBlocks64,
    kBlocks1024,
    kBlocks32,
};

size_t fClassPoolGrowthBytes(size_t blockSize, fClassPoolGrowth growth);

struct fLockFreeClassPoolDesc
{
    const char* owner;
    uint32_t blockSize;
    fClassPoolGrowth growth;
};

struct fPagedClassPoolDesc
{
    const char* owner;
    uint32_t blockSize;
    uint32_t chunkLimit;  // fChunkPool::kNoChunkLimit, or 0x7fffffff for the interface kit
};

struct fGlobalLockDesc
{
    const char* owner;
};

// A pool with a recursive lock of its own (animation runtime, motion graph decisions).
struct fLockedClassPool
{
    fLockFreePool pool;
    fCriticalSection lock;

    fLockedClassPool(fParentAllocator* parent, size_t blockSize, size_t growthBytes)
        : pool(parent, blockSize, growthBytes)
    {
    }
};

namespace StartupClassPools
{
constexpr uint32_t kLockFreePoolCount = 26;
constexpr uint32_t kPagedPoolCount = 34;
constexpr uint32_t kLockedPoolCount = 4;
constexpr uint32_t kGlobalLockCount = 19;

const fLockFreeClassPoolDesc& LockFreeDesc(uint32_t index);
const fPagedClassPoolDesc& PagedDesc(uint32_t index);
const fLockFreeClassPoolDesc& LockedDesc(uint32_t index);
const fGlobalLockDesc& GlobalLockDesc(uint32_t index);

// Builds every pool (with the default parent allocator; on the static-pool list while the
// memory system has not started) and every lock. Counted: only the first call builds.
void Setup();
// The last call destroys them in reverse order. Pools give their chunks back as they go.
void Teardown();
bool IsSetUp();

fLockFreePool& LockFreePool(uint32_t index);
fChunkPool& PagedPool(uint32_t index);
fLockedClassPool& LockedPool(uint32_t index);
fCriticalSection& GlobalLock(uint32_t index);
}  // namespace StartupClassPools

// An owning class checks that its objects fit its table entry's block exactly.
#define KESTRO_CHECK_CLASS_POOL(Class, blockSize) \
    static_assert(sizeof(Class) <= (blockSize) && (blockSize) - sizeof(Class) < 16, #Class " does not match its class pool")
