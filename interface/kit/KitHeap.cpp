// Kit heaps over the host's system allocator and the kit's memory system.
#include "interface/kit/KitHeap.h"

#include "interface/kit/KitSysAllocator.h"
#include "kestro/src/core/memory/fMemory.h"

#include <new>
#include <pthread.h>

namespace uikit
{
namespace
{
constexpr size_t kKitBlockAlignment = 16;
SysAllocator* g_kitAllocator = nullptr;
// Static storage lets the global heap be constructed in place, without needing an allocation of
// its own.
alignas(Heap) unsigned char g_kitGlobalHeapStorage[sizeof(Heap)];
Heap* g_kitGlobalHeap = nullptr;
}  // namespace

void* Heap::Alloc(size_t size)
{
    void* p = m_allocator ? m_allocator->Alloc(size, kKitBlockAlignment) : MemAllocAligned(kKitBlockAlignment, size);
    if (p)
        m_bytes.fetch_add(int64_t(size), std::memory_order_relaxed);
    return p;
}

// A null block makes this a plain Alloc, with oldSize ignored. The count moves by the difference,
// so 64 to 100 bytes adds 36, and a failure leaves it alone.
void* Heap::Realloc(void* block, size_t oldSize, size_t newSize)
{
    if (!block)
        return Alloc(newSize);
    void* p = m_allocator ? m_allocator->Realloc(block, oldSize, newSize, kKitBlockAlignment)
                          : MemReallocAligned(block, kKitBlockAlignment, newSize);
    if (p)
        m_bytes.fetch_add(int64_t(newSize) - int64_t(oldSize), std::memory_order_relaxed);
    return p;
}

// The heap records no block sizes, so the caller must pass the size last given to Alloc or
// Realloc, or BytesInUse drifts.
void Heap::Free(void* block, size_t size)
{
    if (!block)
        return;
    if (m_allocator)
        m_allocator->Free(block, size, kKitBlockAlignment);
    else
        MemFree(block);
    m_bytes.fetch_sub(int64_t(size), std::memory_order_relaxed);
}

void Heap::AssignToCurrentThread()
{
    // Only records the calling thread's id; Alloc, Realloc and Free don't consult it.
    m_owner.store(uint64_t(pthread_self()), std::memory_order_relaxed);
}

bool Memory::Start(SysAllocator* allocator)
{
    if (g_kitGlobalHeap)
        return false;
    g_kitAllocator = allocator;
    // The allocator's engine is brought up before the heap that draws on it, and Shutdown undoes
    // this in reverse. A null allocator is accepted: the heap then uses the engine's own memory
    // functions.
    if (allocator)
        allocator->InitHeapEngine();
    g_kitGlobalHeap = ::new (g_kitGlobalHeapStorage) Heap(allocator);
    return true;
}

void Memory::Shutdown()
{
    if (!g_kitGlobalHeap)
        return;
    g_kitGlobalHeap->~Heap();
    g_kitGlobalHeap = nullptr;
    if (g_kitAllocator)
        g_kitAllocator->ShutdownHeapEngine();
    g_kitAllocator = nullptr;
}

bool Memory::IsStarted()
{
    return g_kitGlobalHeap != nullptr;
}

SysAllocator* Memory::Allocator()
{
    return g_kitAllocator;
}

Heap* Memory::GlobalHeap()
{
    return g_kitGlobalHeap;
}
}  // namespace uikit
