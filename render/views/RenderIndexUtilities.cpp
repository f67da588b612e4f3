// Widening indices in blocks of eight, then the remainder by four, two and one, as the low bits
// of the count say.
#include "render/views/RenderIndexUtilities.h"

void AppendIndicesWithBase(uint32_t* destination, const uint16_t* source, uint64_t count, uint32_t base)
{
    for (uint64_t blocks = count >> 3; blocks; --blocks, destination += 8, source += 8)
        for (int i = 0; i < 8; ++i)
            destination[i] = base + source[i];
    for (uint32_t width : {4u, 2u, 1u})
        if (count & width)
        {
            for (uint32_t i = 0; i < width; ++i)
                destination[i] = base + source[i];
            destination += width;
            source += width;
        }
}
