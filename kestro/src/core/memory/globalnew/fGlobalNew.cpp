// The program's global operator new and delete on the engine heaps (16-byte alignment, never an
// exception). The nothrow forms return null on failure; the others end the program, naming the
// request. Linked into the game program and the test executables only, not into kestro_runtime,
// so that libraries and tools keep the C++ run time's own allocator.
//
// Static initialisers allocate with new before main (the test framework registers its tests that
// way). That works because the memory system comes up on first use with a bootstrap heap, which
// is never destroyed: objects made before main may live until exit, past the engine's shutdown.
#include "kestro/src/core/memory/fMemory.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include <unistd.h>

namespace
{
// Callers of the throwing forms, the standard containers among them, never check the result: a
// null would only move the fault to their next write, somewhere else. Written without allocating.
[[noreturn]] __attribute__((noinline, cold)) void GlobalNewOutOfMemory(size_t size, size_t alignment)
{
    char line[128];
    const int n = snprintf(line, sizeof(line), "Kestro fatal: out of memory in operator new (%zu bytes, alignment %zu)\n",
                           size, alignment);
    if (n > 0)
        (void)!write(STDERR_FILENO, line, static_cast<size_t>(n) < sizeof(line) ? size_t(n) : sizeof(line) - 1);
    abort();
}

inline void* AllocOrEnd(size_t alignment, size_t size)
{
    void* p = MemAllocAligned(alignment, size);
    if (__builtin_expect(p == nullptr, 0))
        GlobalNewOutOfMemory(size, alignment);
    return p;
}
}

void* operator new(size_t size) { return AllocOrEnd(16, size); }
void* operator new[](size_t size) { return AllocOrEnd(16, size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return MemAllocAligned(16, size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return MemAllocAligned(16, size); }
void* operator new(size_t size, std::align_val_t a) { return AllocOrEnd(static_cast<size_t>(a), size); }
void* operator new[](size_t size, std::align_val_t a) { return AllocOrEnd(static_cast<size_t>(a), size); }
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
