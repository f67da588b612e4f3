// fNetObjectKey: the 20-byte key of a keyed block, five 32-bit words read little-endian.
#pragma once

#include <cstdint>

struct fNetObjectKey
{
    uint32_t words[5];

    friend bool operator==(const fNetObjectKey& a, const fNetObjectKey& b)
    {
        for (int i = 0; i < 5; ++i)
            if (a.words[i] != b.words[i])
                return false;
        return true;
    }
};
static_assert(sizeof(fNetObjectKey) == 20, "an object key is five words");
