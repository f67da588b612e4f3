// The interface kit's memory: every block the kit takes comes from the host's system allocator
// through a kit heap, one per movie and one global, so each movie's memory is counted apart.
// A heap has an owner thread, which its movie's callers set before each call into the movie;
// blocks may be freed from any thread. Memory::Start installs the allocator once per process.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace uikit
{
class SysAllocator;

class Heap
{
public:
    // Blocks come from the allocator when given, else from the engine's own heaps.
    explicit Heap(SysAllocator* allocator) : m_allocator(allocator) {}
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;

    void* Alloc(size_t size);
    // Null when the new size cannot be had (the old block stays).
    void* Realloc(void* block, size_t oldSize, size_t newSize);
    void Free(void* block, size_t size);

    void AssignToCurrentThread();
    uint64_t OwnerThread() const { return m_owner.load(std::memory_order_relaxed); }
    int64_t BytesInUse() const { return m_bytes.load(std::memory_order_relaxed); }

private:
    SysAllocator* m_allocator;
    std::atomic<int64_t> m_bytes{0};
    std::atomic<uint64_t> m_owner{0};
};

class Memory
{
public:
    // Once at start-up with the host's allocator; a later call while started fails.
    static bool Start(SysAllocator* allocator);
    static void Shutdown();
    static bool IsStarted();
    static SysAllocator* Allocator();
    // The kit's global heap (null while the memory system is down).
    static Heap* GlobalHeap();
};
}  // namespace uikit
