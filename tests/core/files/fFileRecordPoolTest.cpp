// The file layer's record pools give wholly free chunks back once use falls below four fifths.
#include "kestro/src/core/files/fFileRecordPool.h"

#include <gtest/gtest.h>

#include <vector>

TEST(fFileRecordPool, FreeChunksGoBackOnceUseFallsBelowFourFifths)
{
    fFileRecordPool pool(128);
    void* probe = pool.Alloc();
    ASSERT_NE(probe, nullptr);
    const int64_t perChunk = pool.Capacity();
    ASSERT_GT(perChunk, 4);
    ASSERT_TRUE(pool.Free(probe));
    ASSERT_EQ(pool.ChunkCount(), 1);  // the only chunk stays

    // Five chunks filled in order; the blocks of chunk c are chunks[c].
    std::vector<std::vector<void*>> chunks(5);
    for (auto& c : chunks)
        for (int64_t i = 0; i < perChunk; ++i)
            c.push_back(pool.Alloc());
    ASSERT_EQ(pool.ChunkCount(), 5);
    auto freeChunk = [&](size_t c) {
        for (void* b : chunks[c])
            ASSERT_TRUE(pool.Free(b));
        chunks[c].clear();
    };
    // Four fifths still in use: the free chunk stays.
    freeChunk(1);
    EXPECT_EQ(pool.ChunkCount(), 5);
    EXPECT_EQ(pool.InUse(), 4 * perChunk);
    // Three fifths: both free chunks go.
    freeChunk(3);
    EXPECT_EQ(pool.ChunkCount(), 3);
    EXPECT_EQ(pool.Capacity(), 3 * perChunk);
    freeChunk(0);
    freeChunk(2);
    freeChunk(4);
    EXPECT_EQ(pool.ChunkCount(), 1);
    EXPECT_EQ(pool.InUse(), 0);
    // A block from elsewhere is not the pool's.
    int outside = 0;
    EXPECT_FALSE(pool.Free(&outside));
}
