// Reader of relocatable blocks: every fix-up offset is checked against the block before it is
// patched; the offset count is bounded by the block itself (each fix-up names a distinct 8-byte
// word of it), and offsets are read in pieces, so large blocks carry as many as they need.
#include "kestro/src/core/resource/archive/ResourceRelocatableBlock.h"

#include "kestro/src/core/files/fBinaryStream.h"
#include "kestro/src/core/memory/fMemory.h"

#include <cstdint>
#include <cstring>

namespace
{
constexpr uint32_t kFixupPiece = 1024;

bool ReadExact(fBinaryStream& s, void* out, uint64_t n) { return n == 0 || s.Read(out, n) == n; }

bool ReadWord(fBinaryStream& s, uint32_t& out)
{
    if (!ReadExact(s, &out, 4))
        return false;
    if (s.GetSwap())
        out = __builtin_bswap32(out);
    return true;
}
} // namespace

void* ReadRelocatableBlock(fBinaryStream& stream)
{
    uint64_t reserved;
    uint32_t size = 0, count = 0;
    if (!ReadExact(stream, &reserved, 8) || !ReadWord(stream, size) || !ReadWord(stream, count))
        return nullptr;
    const uint64_t rounded = (uint64_t(size) + 7) & ~uint64_t(7);
    if (count > rounded / 8)
        return nullptr;
    const uint64_t offsetBytes = (uint64_t(count) * 4 + 7) & ~uint64_t(7);
    // A stream that knows its length must hold the whole block before the block is made: a
    // damaged size would otherwise ask for up to 4 GiB on a few header bytes.
    if (stream.HasSize() && stream.HasPosition())
    {
        const uint64_t position = stream.GetPosition(), end = stream.GetSize();
        if (position > end || end - position < rounded + offsetBytes)
            return nullptr;
    }
    auto* block = static_cast<uint8_t*>(MemAllocAligned(16, rounded ? size_t(rounded) : 8));
    if (!block)
        return nullptr;
    if (!ReadExact(stream, block, rounded))
    {
        MemFree(block);
        return nullptr;
    }
    // The padding word after an odd count is read with the last piece.
    uint32_t offsets[kFixupPiece];
    uint64_t left = offsetBytes / 4;
    for (uint32_t done = 0; left > 0;)
    {
        const uint32_t piece = left < kFixupPiece ? uint32_t(left) : kFixupPiece;
        if (!ReadExact(stream, offsets, uint64_t(piece) * 4))
        {
            MemFree(block);
            return nullptr;
        }
        left -= piece;
        for (uint32_t i = 0; i < piece && done < count; ++i, ++done)
        {
            const uint32_t at = stream.GetSwap() ? __builtin_bswap32(offsets[i]) : offsets[i];
            if (uint64_t(at) + 8 > rounded)
            {
                MemFree(block);
                return nullptr;
            }
            uint64_t word;
            std::memcpy(&word, block + at, 8);
            word += uint64_t(reinterpret_cast<uintptr_t>(block));
            std::memcpy(block + at, &word, 8);
        }
    }
    return block;
}
