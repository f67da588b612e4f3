// Locked operations of an engine heap.
#include "kestro/src/core/memory/fHeap.h"

namespace
{
// Puts a heap core behind one lock: the Locked methods and the counters hold Lock() while m_core
// does the work. The debugging switch is separate, a process-wide flag read and written atomically
// without that lock.
bool g_heapDebugging = false;
}

void fSetHeapDebugging(bool on) { __atomic_store_n(&g_heapDebugging, on, __ATOMIC_RELAXED); }
bool fHeapDebugging() { return __atomic_load_n(&g_heapDebugging, __ATOMIC_RELAXED); }

// The core gets this heap as its owner and stays unregistered itself, so addresses resolve to the
// heap that has the lock.
fHeap::fHeap(size_t initialSize, void* buffer, uint32_t flags)
    : fRegionAllocator(flags | kFlagOwnerIsHeap, nullptr), m_lockOwner(this),
      m_core(initialSize, buffer, flags | kFlagOwnerIsHeap | kFlagNotRegistered, this)
{
}

fHeap::~fHeap()
{
    // Leave the registries first; the core's destructor then removes the ranges and regions
    // (and with them whatever the thread caches held).
    m_cache.Disable();
    ReleaseRegions();
}

uint32_t fHeap::AllocationCount()
{
    fScopedLock lock(Lock());
    return m_core.AllocationCount();
}

uint32_t fHeap::SmallBlockAllocationCount()
{
    fScopedLock lock(Lock());
    return m_core.SmallBlockAllocationCount();
}

void* fHeap::LockedAlloc(size_t alignment, size_t size)
{
    fScopedLock lock(Lock());
    return m_core.Alloc(alignment, size, 0);
}

void* fHeap::LockedRealloc(void* p, size_t size)
{
    fScopedLock lock(Lock());
    // A block that moves is only sure of 16-byte alignment, even if it was allocated with more. On
    // failure the old block stays valid.
    return m_core.Realloc(p, 16, size, true);
}

void* fHeap::LockedReallocInPlace(void* p, size_t size)
{
    if (!p)
        return nullptr;
    fScopedLock lock(Lock());
    return m_core.Realloc(p, 16, size, false);
}

void fHeap::LockedFree(void* p)
{
    fScopedLock lock(Lock());
    m_core.Free(p);
}

bool fHeap::ContainsLocked(const void* address)
{
    fScopedLock lock(Lock());
    return m_core.ContainsAddress(reinterpret_cast<uintptr_t>(address));
}

uint64_t fHeap::CurrentBytes()
{
    fScopedLock lock(Lock());
    return m_core.CurrentBytes() - m_cache.HeldBytes();
}
