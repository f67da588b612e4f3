// Tables of the start-up class pools and global locks, and their set-up in table order. The
// objects live in static storage that the set-up constructs in place, so their order does not
// depend on the link order of static initialisers.
#include "kestro/src/core/startup/StartupClassPools.h"

#include <new>

namespace
{
using G = fClassPoolGrowth;

// Block sizes of owners that are not built yet are provisional: the owning class, when it
// arrives, checks itself against its entry (KESTRO_CHECK_CLASS_POOL) and the entry follows it.

// 26 lock-free class pools; the first four grow without room for the chunk header.
const fLockFreeClassPoolDesc kLockFree[StartupClassPools::kLockFreePoolCount] = {
    {"animation runtime", 64, G::kBlocks1024},
    {"animation runtime", 48, G::kBlocks1024},
    {"unassigned", 32, G::kBlocks32},
    {"unassigned", 96, G::kBlocks32},
    {"graphics device layer", 80, G::kBlocks64},
    {"graphics device layer", 112, G::kBlocks64},
    {"graphics device layer and renderers", 64, G::kBlocks64},
    {"graphics device layer and renderers", 48, G::kBlocks64},
    {"renderer core", 128, G::kBlocks64},
    {"renderer core", 96, G::kBlocks64},
    {"script host", 48, G::kBlocks64},
    {"resource system", 64, G::kBlocks64},
    {"audio engine layer", 96, G::kBlocks64},
    {"render subsystems (shared)", 32, G::kBlocks64},
    {"unassigned", 16, G::kBlocks64},
    {"unassigned", 32, G::kBlocks64},
    {"unassigned", 48, G::kBlocks64},
    {"unassigned", 64, G::kBlocks64},
    {"unassigned", 80, G::kBlocks64},
    {"unassigned", 96, G::kBlocks64},
    {"unassigned", 112, G::kBlocks64},
    {"unassigned", 128, G::kBlocks64},
    {"unassigned", 144, G::kBlocks64},
    {"unassigned", 160, G::kBlocks64},
    {"unassigned", 192, G::kBlocks64},
    {"unassigned", 256, G::kBlocks64},
};

constexpr uint32_t kNoLimit = fChunkPool::kNoChunkLimit;

// 34 paged class pools, 64 blocks a chunk; the last one (interface kit integration) has the
// chunk limit 0x7fffffff.
const fPagedClassPoolDesc kPaged[StartupClassPools::kPagedPoolCount] = {
    {"spatial database and path finder", 32, kNoLimit},  {"spatial database and path finder", 48, kNoLimit},
    {"spatial database and path finder", 64, kNoLimit},  {"spatial database and path finder", 80, kNoLimit},
    {"spatial database and path finder", 96, kNoLimit},  {"spatial database and path finder", 112, kNoLimit},
    {"spatial database and path finder", 128, kNoLimit}, {"spatial database and path finder", 160, kNoLimit},
    {"networking", 32, kNoLimit},                        {"networking", 64, kNoLimit},
    {"networking", 96, kNoLimit},                        {"networking", 128, kNoLimit},
    {"networking", 192, kNoLimit},                       {"persistence", 32, kNoLimit},
    {"persistence", 48, kNoLimit},                       {"persistence", 64, kNoLimit},
    {"persistence", 96, kNoLimit},                       {"rides and supports", 96, kNoLimit},
    {"rides and supports", 128, kNoLimit},               {"track and trains", 144, kNoLimit},
    {"scripting interface", 48, kNoLimit},               {"unassigned", 16, kNoLimit},
    {"unassigned", 24, kNoLimit},                        {"unassigned", 32, kNoLimit},
    {"unassigned", 40, kNoLimit},                        {"unassigned", 48, kNoLimit},
    {"unassigned", 56, kNoLimit},                        {"unassigned", 64, kNoLimit},
    {"unassigned", 80, kNoLimit},                        {"unassigned", 96, kNoLimit},
    {"unassigned", 128, kNoLimit},                       {"unassigned", 176, kNoLimit},
    {"unassigned", 256, kNoLimit},                       {"interface kit integration", 96, 0x7fffffffu},
};

// Four pools with a recursive lock of their own.
const fLockFreeClassPoolDesc kLocked[StartupClassPools::kLockedPoolCount] = {
    {"animation runtime", 128, G::kBlocks64},
    {"animation runtime", 96, G::kBlocks64},
    {"animation runtime", 64, G::kBlocks64},
    {"motion graph decision machine", 112, G::kBlocks64},
};

// 19 global locks.
const fGlobalLockDesc kLocks[StartupClassPools::kGlobalLockCount] = {
    {"file system"},  {"file system"},     {"file system"},       {"renderer"},    {"renderer"},
    {"renderer"},     {"animation runtime"}, {"animation runtime"}, {"script host"}, {"script host"},
    {"scene graph"},  {"scene graph"},     {"path network"},      {"path network"}, {"engine core"},
    {"engine core"},  {"engine core"},     {"engine core"},       {"engine core"},
};

template <typename T, uint32_t N>
struct Storage
{
    alignas(T) unsigned char bytes[N][sizeof(T)];
    T& operator[](uint32_t i) { return *reinterpret_cast<T*>(bytes[i]); }
};

Storage<fLockFreePool, StartupClassPools::kLockFreePoolCount> g_lockFree;
Storage<fChunkPool, StartupClassPools::kPagedPoolCount> g_paged;
Storage<fLockedClassPool, StartupClassPools::kLockedPoolCount> g_locked;
Storage<fCriticalSection, StartupClassPools::kGlobalLockCount> g_locks;
int32_t g_uses = 0;
}  // namespace

size_t fClassPoolGrowthBytes(size_t blockSize, fClassPoolGrowth growth)
{
    switch (growth)
    {
    case fClassPoolGrowth::kBlocks1024:
        return 1024 * blockSize;
    case fClassPoolGrowth::kBlocks32:
        return 32 * blockSize;
    case fClassPoolGrowth::kBlocks64:
    default:
        return 64 * blockSize + fLockFreePool::kChunkHeaderBytes;
    }
}

namespace StartupClassPools
{
const fLockFreeClassPoolDesc& LockFreeDesc(uint32_t index) { return kLockFree[index]; }
const fPagedClassPoolDesc& PagedDesc(uint32_t index) { return kPaged[index]; }
const fLockFreeClassPoolDesc& LockedDesc(uint32_t index) { return kLocked[index]; }
const fGlobalLockDesc& GlobalLockDesc(uint32_t index) { return kLocks[index]; }

void Setup()
{
    // Start-up thread only, before any engine thread exists.
    if (g_uses++ > 0)
        return;
    fParentAllocator* parent = &fDefaultParentAllocator();
    for (uint32_t i = 0; i < kLockFreePoolCount; ++i)
        new (&g_lockFree[i]) fLockFreePool(parent, kLockFree[i].blockSize,
                                           fClassPoolGrowthBytes(kLockFree[i].blockSize, kLockFree[i].growth));
    for (uint32_t i = 0; i < kPagedPoolCount; ++i)
        new (&g_paged[i]) fChunkPool(parent, kPaged[i].blockSize, fChunkPool::ComputeChunkBytes(kPaged[i].blockSize, 64),
                                     kPaged[i].chunkLimit);
    for (uint32_t i = 0; i < kLockedPoolCount; ++i)
        new (&g_locked[i]) fLockedClassPool(parent, kLocked[i].blockSize,
                                            fClassPoolGrowthBytes(kLocked[i].blockSize, kLocked[i].growth));
    for (uint32_t i = 0; i < kGlobalLockCount; ++i)
        new (&g_locks[i]) fCriticalSection;
    // On the static-pool list even when built after the memory system started: the engine
    // shutdown gives their chunks back while the heaps still exist.
    for (uint32_t i = 0; i < kLockFreePoolCount; ++i)
        g_lockFree[i].Enlist();
    for (uint32_t i = 0; i < kPagedPoolCount; ++i)
        g_paged[i].Enlist();
    for (uint32_t i = 0; i < kLockedPoolCount; ++i)
        g_locked[i].pool.Enlist();
}

void Teardown()
{
    if (g_uses == 0 || --g_uses > 0)
        return;
    for (uint32_t i = kGlobalLockCount; i-- > 0;)
        g_locks[i].~fCriticalSection();
    for (uint32_t i = kLockedPoolCount; i-- > 0;)
        g_locked[i].~fLockedClassPool();
    for (uint32_t i = kPagedPoolCount; i-- > 0;)
        g_paged[i].~fChunkPool();
    for (uint32_t i = kLockFreePoolCount; i-- > 0;)
        g_lockFree[i].~fLockFreePool();
}

bool IsSetUp() { return g_uses > 0; }

fLockFreePool& LockFreePool(uint32_t index) { return g_lockFree[index]; }
fChunkPool& PagedPool(uint32_t index) { return g_paged[index]; }
fLockedClassPool& LockedPool(uint32_t index) { return g_locked[index]; }
fCriticalSection& GlobalLock(uint32_t index) { return g_locks[index]; }
}  // namespace StartupClassPools
