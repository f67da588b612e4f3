// The node pools' large-page arena: chunks carved from spans and taken again after they are given
// back, spans returned once empty, and what it cannot carve served by the engine heaps.
#include "Src/Game/Terrain/VoxelNodeArena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using Game::Terrain::VoxelNodeArena;

namespace
{
constexpr size_t kNodeChunk = 128 + 16384 * 72;  // the node pool's chunk
constexpr size_t kLeafChunk = 128 + 16384 * 8;   // the leaf pool's chunk
}

TEST(VoxelNodeArena, ChunksOfEitherPoolAreCarvedWrittenAndGivenBackWithTheirSpans)
{
    auto arena = std::make_unique<VoxelNodeArena>();
    std::vector<void*> blocks;
    // Nodes and leaves interleaved, as two pools of one grid grow: more than one span's worth.
    for (int i = 0; i < 12; ++i)
    {
        const size_t size = i % 3 == 2 ? kLeafChunk : kNodeChunk;
        void* p = arena->Alloc(size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_TRUE(arena->Owns(p));
        EXPECT_EQ(arena->Size(p), size);
        std::memset(p, i, size);
        blocks.push_back(p);
    }
    EXPECT_EQ(arena->SpanCount(), 2u);
    // No two blocks overlap: each still holds what was written into it.
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const size_t size = i % 3 == 2 ? kLeafChunk : kNodeChunk;
        const auto* bytes = static_cast<const unsigned char*>(blocks[i]);
        EXPECT_EQ(bytes[0], i);
        EXPECT_EQ(bytes[size - 1], i);
    }
    // A block given back is taken again by the next request of its size.
    void* again = blocks[4];
    arena->Free(again);
    EXPECT_EQ(arena->Alloc(kNodeChunk), again);
    for (void* p : blocks)
        arena->Free(p);
    EXPECT_EQ(arena->SpanCount(), 0u);
}

TEST(VoxelNodeArena, WhatNoSpanCanHoldComesFromTheEngineHeapsAndStraysAreIgnored)
{
    auto arena = std::make_unique<VoxelNodeArena>();
    struct Case
    {
        size_t alignment, size;
        bool inSpan;
    };
    const Case cases[] = {
        {16, 64, true},
        {4096, kLeafChunk, true},
        {16, VoxelNodeArena::kSpanBytes, true},
        {16, VoxelNodeArena::kSpanBytes + 1, false},
        {size_t(4) << 20, 64, false},  // past a large page's alignment
    };
    for (const Case& c : cases)
    {
        void* p = arena->AllocAligned(c.alignment, c.size);
        ASSERT_NE(p, nullptr) << c.size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.alignment, 0u) << c.size;
        EXPECT_TRUE(arena->Owns(p)) << c.size;
        EXPECT_GE(arena->Size(p), c.size);
        EXPECT_EQ(arena->SpanCount(), c.inSpan ? 1u : 0u) << c.size;
        std::memset(p, 0x5a, c.size);
        arena->Free(p);
        EXPECT_EQ(arena->SpanCount(), 0u);
    }
    // An address inside a span that was never handed out is not freed, nor passed to the heaps.
    auto* p = static_cast<unsigned char*>(arena->Alloc(kLeafChunk));
    arena->Free(p + 64);
    EXPECT_FALSE(arena->Owns(p + 64));
    EXPECT_EQ(arena->SpanCount(), 1u);
    EXPECT_EQ(arena->ReallocInPlace(p, kLeafChunk / 2), p);
    arena->Free(p);
    EXPECT_EQ(arena->SpanCount(), 0u);
}
