// Zeroed, 16-byte aligned arrays of the archive's tables from the engine heap. A count of 0 is
// no allocation; failure is a false answer with the pointer left null.
#pragma once

#include "kestro/src/core/memory/fMemory.h"

#include <cstdint>
#include <cstring>

namespace ArchiveMemory
{
template <typename T>
bool AllocArray(T*& out, uint64_t count, size_t alignment = 16)
{
    out = nullptr;
    if (count == 0)
        return true;
    if (count > (uint64_t(1) << 40) / sizeof(T))
        return false;
    void* p = MemAllocAligned(alignment, size_t(count * sizeof(T)));
    if (!p)
        return false;
    std::memset(p, 0, size_t(count * sizeof(T)));
    out = static_cast<T*>(p);
    return true;
}

template <typename T>
void FreeArray(T*& p)
{
    MemFree(p);
    p = nullptr;
}
} // namespace ArchiveMemory
