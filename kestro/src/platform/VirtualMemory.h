// Virtual memory over mmap/mprotect/madvise: reserve address space, commit and decommit pages
// inside it, release it whole. Reserved pages are inaccessible until committed.
#pragma once

#include <cstddef>

// The system page size (4096 on x86-64 Linux), read once.
size_t fVirtualPageSize();

// Reserves size bytes (rounded up to whole pages) of inaccessible address space; null on failure.
void* fVirtualReserve(size_t size);
// Makes the whole pages covering [p, p + size) readable and writable; false on failure.
bool fVirtualCommit(void* p, size_t size);
// Gives the whole pages inside [p, p + size) back to the system. The pages stay addressable and read
// as zero afterwards: keeping the protection unchanged means that heaps which decommit on every
// free never split the process's mappings into thousands of pieces.
bool fVirtualDecommit(void* p, size_t size);
// Releases a reservation made by fVirtualReserve; size is the size that was reserved.
bool fVirtualRelease(void* p, size_t size);

// The size of a large page (2 MiB on x86-64 Linux).
size_t fVirtualLargePageSize();
// Readable and writable memory of size bytes (rounded up to whole large pages), aligned to a large
// page, that the system is asked to back with large pages where it can (it may keep small ones);
// null on failure. Released by fVirtualRelease with the same size.
void* fVirtualAllocLargePages(size_t size);
