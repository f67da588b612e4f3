// Index helpers of the renderers: widening 16-bit indices with a base vertex.
#pragma once

#include <cstdint>

// destination[i] = base + source[i] for i < count.
void AppendIndicesWithBase(uint32_t* destination, const uint16_t* source, uint64_t count, uint32_t base);
