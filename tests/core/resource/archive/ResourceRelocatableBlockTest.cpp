// Relocatable blocks: sizes rounded to 8, offsets patched with the block address, and damaged
// counts or offsets refused.
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/core/resource/archive/ResourceRelocatableBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
std::vector<uint8_t> Block(uint32_t size, const std::vector<uint32_t>& offsets, uint32_t countOverride = ~0u)
{
    fMemoryStream s;
    s.WriteU64(0);
    s.WriteU32(size);
    s.WriteU32(countOverride != ~0u ? countOverride : uint32_t(offsets.size()));
    const uint32_t rounded = (size + 7) & ~7u;
    for (uint32_t i = 0; i < rounded; i += 8)
        s.WriteU64(i);  // each word holds its own offset
    for (uint32_t o : offsets)
        s.WriteU32(o);
    if (offsets.size() % 2)
        s.WriteU32(0);
    const auto* d = s.GetConstData();
    return std::vector<uint8_t>(d, d + s.GetSize());
}
} // namespace

TEST(ResourceRelocatableBlock, WordsAtTheOffsetsReceiveTheBlockAddress)
{
    const std::vector<uint8_t> bytes = Block(21, {0, 8, 16});
    fMemoryStream s(bytes.data(), bytes.size());
    auto* block = static_cast<uint8_t*>(ReadRelocatableBlock(s));
    ASSERT_NE(block, nullptr);
    for (uint64_t at : {0, 8, 16})
    {
        uint64_t w;
        std::memcpy(&w, block + at, 8);
        EXPECT_EQ(w, uint64_t(reinterpret_cast<uintptr_t>(block)) + at);
    }
    MemFree(block);
}

TEST(ResourceRelocatableBlock, DamagedBlocksAreRefused)
{
    const std::vector<std::vector<uint8_t>> cases = {
        Block(16, {9}),             // offset's word runs past the block
        Block(16, {0x7FFFFFF0}),    // far outside
        Block(16, {0}, 100000),     // count beyond the block's words
        Block(16, {0, 8, 0}),       // more fix-ups than the block has words
        Block(16, {0, 8}, 3),       // count beyond the stream
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        fMemoryStream s(cases[i].data(), cases[i].size());
        EXPECT_EQ(ReadRelocatableBlock(s), nullptr) << i;
    }
    std::vector<uint8_t> shortStream = Block(16, {0});
    shortStream.resize(20);
    fMemoryStream s(shortStream.data(), shortStream.size());
    EXPECT_EQ(ReadRelocatableBlock(s), nullptr);
}

TEST(ResourceRelocatableBlock, ASizeBeyondTheStreamIsRefusedBeforeAnyBlockIsMade)
{
    // A 16-byte header that declares a block of almost 4 GiB.
    fMemoryStream header;
    header.WriteU64(0);
    header.WriteU32(0xFFFFFFF0u);
    header.WriteU32(0);
    const fHeapCore& heap = fMemorySystem::Get()->DefaultHeap()->Core();
    const uint64_t peakBefore = heap.PeakBytes();
    fMemoryStream s(header.GetConstData(), header.GetSize());
    EXPECT_EQ(ReadRelocatableBlock(s), nullptr);
    EXPECT_LT(heap.PeakBytes() - peakBefore, uint64_t(1) << 20);
}

TEST(ResourceRelocatableBlock, ABlockCarriesAsManyFixupsAsItHasWords)
{
    // 3001 words, each a pointer: far more than one piece of offsets, and an odd count.
    std::vector<uint32_t> offsets;
    for (uint32_t i = 0; i < 3001; ++i)
        offsets.push_back(i * 8);
    const std::vector<uint8_t> bytes = Block(3001 * 8, offsets);
    fMemoryStream s(bytes.data(), bytes.size());
    auto* block = static_cast<uint8_t*>(ReadRelocatableBlock(s));
    ASSERT_NE(block, nullptr);
    for (uint64_t at : {uint64_t(0), uint64_t(2048 * 8), uint64_t(3000 * 8)})
    {
        uint64_t w;
        std::memcpy(&w, block + at, 8);
        EXPECT_EQ(w, uint64_t(reinterpret_cast<uintptr_t>(block)) + at);
    }
    EXPECT_TRUE(s.AtEnd());
    MemFree(block);
}
