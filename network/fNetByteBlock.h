// fNetByteBlock: a shared, reference-counted byte array carried by object messages; an empty
// handle means no bytes. Serialised as {32-bit little-endian count; count bytes}.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/refcount/fSharedHandle.h"

#include <cstdint>

using fNetByteBlock = fSharedHandle<fArray<uint8_t>>;

// Reads one serialised block from the available bytes and gives the bytes consumed: 0 when the
// count or its bytes are not all there, 4 for a count of 0 (the handle is left as it was), else
// count + 4. Past a non-zero count an empty handle is given a new array first, so a block cut
// short is delivered as an empty array; a complete one replaces the array's contents.
uint32_t fNetReadByteBlock(const uint8_t* bytes, uint32_t available, fNetByteBlock& block);
