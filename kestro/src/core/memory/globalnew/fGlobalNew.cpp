// The program's global operator new and delete on the engine heaps (16-byte alignment, null on
// failure, never an exception). Linked into the game program and the test executables only, not
// into kestro_runtime, so that libraries and tools keep the C++ run time's own allocator.
//
// Static initialisers allocate with new before main (the test framework registers its tests that
// way). That works because the memory system comes up on first use with a bootstrap heap, which
// is never destroyed: objects made before main may live until exit, past the engine's shutdown.
#include "kestro/src/core/memory/fMemory.h"

#include <new>

void* operator new(size_t size) { return MemAllocAligned(16, size); }
void* operator new[](size_t size) { return MemAllocAligned(16, size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return MemAllocAligned(16, size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return MemAllocAligned(16, size); }
void* operator new(size_t size, std::align_val_t a) { return MemAllocAligned(static_cast<size_t>(a), size); }
void* operator new[](size_t size, std::align_val_t a) { return MemAllocAligned(static_cast<size_t>(a), size); }
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return MemAllocAligned(static_cast<size_t>(a), size);
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return MemAllocAligned(static_cast<size_t>(a), size);
}

void operator delete(void* p) noexcept { MemFree(p); }
void operator delete[](void* p) noexcept { MemFree(p); }
void operator delete(void* p, size_t) noexcept { MemFree(p); }
void operator delete[](void* p, size_t) noexcept { MemFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { MemFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { MemFree(p); }
void operator delete(void* p, std::align_val_t) noexcept { MemFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { MemFree(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { MemFree(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { MemFree(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemFree(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemFree(p); }
