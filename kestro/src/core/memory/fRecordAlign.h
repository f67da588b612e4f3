// Alignment arithmetic shared by the record stack and the record ring: record headers hold
// pointers, so every alignment is a power of two of at least 8.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fRecordAlign
{
inline size_t PowerOfTwoAtLeast8(size_t a)
{
    size_t p = 8;
    while (p < a)
        p <<= 1;
    return p;
}

inline uintptr_t RoundUp(uintptr_t v, size_t a) { return (v + a - 1) & ~uintptr_t(a - 1); }
}
