// Linux back end of the virtual-memory stand-in.
#include "kestro/src/platform/VirtualMemory.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
size_t RoundUpToPage(size_t n)
{
    const size_t page = fVirtualPageSize();
    return (n + page - 1) & ~(page - 1);
}

// The whole pages that cover [p, p + size).
void PageSpan(void* p, size_t size, uintptr_t& start, size_t& bytes)
{
    const uintptr_t page = fVirtualPageSize();
    start = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size + page - 1) & ~(page - 1);
    bytes = end - start;
}
}

size_t fVirtualPageSize()
{
    static const size_t s_page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return s_page;
}

void* fVirtualReserve(size_t size)
{
    if (size == 0)
        return nullptr;
    void* p = mmap(nullptr, RoundUpToPage(size), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool fVirtualCommit(void* p, size_t size)
{
    if (size == 0)
        return true;
    uintptr_t start;
    size_t bytes;
    PageSpan(p, size, start, bytes);
    return mprotect(reinterpret_cast<void*>(start), bytes, PROT_READ | PROT_WRITE) == 0;
}

bool fVirtualDecommit(void* p, size_t size)
{
    if (size == 0)
        return true;
    // Only the whole pages inside the stretch: a partly used page must keep its contents.
    const uintptr_t page = fVirtualPageSize();
    const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(page - 1);
    if (end <= start)
        return true;
    return madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED) == 0;
}

bool fVirtualRelease(void* p, size_t size)
{
    if (!p)
        return false;
    return munmap(p, RoundUpToPage(size)) == 0;
}

size_t fVirtualLargePageSize() { return size_t(2) << 20; }

void* fVirtualAllocLargePages(size_t size)
{
    if (size == 0)
        return nullptr;
    const size_t large = fVirtualLargePageSize();
    const size_t bytes = (size + large - 1) & ~(large - 1);
    // Mapped one large page longer, so that an aligned stretch of the asked size lies inside; the
    // ends outside it are unmapped again.
    void* p = mmap(nullptr, bytes + large, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + large - 1) & ~(large - 1);
    if (aligned > start)
        munmap(p, aligned - start);
    const uintptr_t end = start + bytes + large;
    if (end > aligned + bytes)
        munmap(reinterpret_cast<void*>(aligned + bytes), end - (aligned + bytes));
    // Advice only: without large pages the memory is the same, in small pages.
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}
