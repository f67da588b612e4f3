// Reading serialised byte blocks out of object-message payloads.
#include "network/fNetByteBlock.h"

#include <cstring>

uint32_t fNetReadByteBlock(const uint8_t* bytes, uint32_t available, fNetByteBlock& block)
{
    if (available < 4)
        return 0;
    // Assembled bytewise, so host byte order is irrelevant: 02 01 00 00 gives 258.
    const uint32_t count = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    if (count == 0)
        return 4;
    if (!block)
    {
        block = fNetByteBlock::MakeInPlace();
        if (!block)
            return 0;
    }
    // available is at least 4 here, so the subtraction cannot wrap, whereas count + 4 could for a
    // huge count.
    if (count > available - 4)
        return 0;
    block->Clear();
    block->ResizeUninitialised(count);
    std::memcpy(block->Data(), bytes + 4, count);
    return count + 4;
}
