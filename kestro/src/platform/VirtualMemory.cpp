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
