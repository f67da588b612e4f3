// Fuzz input placed as one loaded resource block: copied into an aligned engine allocation, with
// every aligned 64-bit word that holds an offset inside the block made an address, as an
// archive's fix-ups would. Free the block with MemFree.
#pragma once

#include "kestro/src/core/memory/fMemory.h"

#include <cstdint>
#include <cstring>

inline uint8_t* FuzzPlaceBlock(const uint8_t* data, uint64_t bytes)
{
    auto* block = static_cast<uint8_t*>(MemAllocAligned(16, (bytes + 15) & ~uint64_t(15)));
    if (!block)
        return nullptr;
    std::memcpy(block, data, bytes);
    for (uint64_t at = 0; at + 8 <= bytes; at += 8)
    {
        uint64_t v;
        std::memcpy(&v, block + at, 8);
        if (v && v < bytes)
        {
            v += reinterpret_cast<uint64_t>(block);
            std::memcpy(block + at, &v, 8);
        }
    }
    return block;
}
