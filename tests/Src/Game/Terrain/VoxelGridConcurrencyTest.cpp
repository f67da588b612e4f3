// Grids shared between threads the way the terrain's tasks share them: readers of one grid run at
// once while nothing edits it, and edits of a grid move from thread to thread (its pools then take
// and give back blocks on several threads), one edit at a time per grid.
#include "tests/Src/Game/Terrain/TerrainTestSupport.h"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>
#include <vector>

using namespace Game::Terrain;
using namespace TerrainTest;

namespace
{
struct CountingCells : VoxelRecordConsumer<VoxelCellRecord>
{
    uint64_t count = 0, sum = 0;
    uint32_t Consume(const VoxelCellRecord* r, uint32_t n, uint32_t) override
    {
        for (uint32_t i = 0; i < n; ++i)
            sum += r[i].caseBits + uint64_t(r[i].min[0] * 31 + r[i].min[1] * 7 + r[i].min[2]);
        count += n;
        return n;
    }
};

CountingCells GatherAll(const VoxelGrid& g)
{
    VoxelReadView v(g, g.Bounds());
    CountingCells c;
    v.CollectBlocksInRegion(c, g.Bounds(), 1);
    return c;
}
} // namespace

TEST(VoxelGridConcurrent, ReadersShareAGridAndEditsMoveBetweenThreads)
{
    GridPtr shared = MakeGrid(2, 1, 2, 16);
    SculptRandomly(*shared, 3, 30, 5);
    const CountingCells expected = GatherAll(*shared);

    // Two grids edited in rounds; in each round thread i edits grid (i + round) % 2, so every grid
    // is written by both threads over the run but never by two at once.
    GridPtr edited[2] = {MakeGrid(2, 1, 2, 16), MakeGrid(2, 1, 2, 16)};
    GridPtr reference[2] = {MakeGrid(2, 1, 2, 16), MakeGrid(2, 1, 2, 16)};
    constexpr int kRounds = 6;
    for (int round = 0; round < kRounds; ++round)
        for (int gi = 0; gi < 2; ++gi)
            SculptRandomly(*reference[gi], uint32_t(100 * gi + round), 4, 4);

    std::barrier sync(4);
    std::vector<uint64_t> readerMismatches(2, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < kRounds; ++round)
            {
                const int gi = (i + round) % 2;
                SculptRandomly(*edited[gi], uint32_t(100 * gi + round), 4, 4);
                sync.arrive_and_wait();
            }
        });
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < kRounds; ++round)
            {
                const CountingCells got = GatherAll(*shared);
                readerMismatches[size_t(i)] += got.count != expected.count || got.sum != expected.sum;
                VoxelReadView v(*shared, shared->Bounds());
                const int32_t p[3] = {round, 0, -round};
                readerMismatches[size_t(i)] += v.ReadValue(p) != shared->ReadSample(p);
                // A small region read whole: the view decodes it from the shared nodes.
                const VoxelBox box = VoxelBox::Make(round - 6, -5, -round - 6, round + 4, 5, -round + 4);
                VoxelReadView small(*shared, box);
                int32_t q[3];
                for (q[0] = box.min[0]; q[0] < box.max[0]; ++q[0])
                    for (q[1] = box.min[1]; q[1] < box.max[1]; ++q[1])
                        for (q[2] = box.min[2]; q[2] < box.max[2]; ++q[2])
                            readerMismatches[size_t(i)] += small.ReadValue(q) != shared->ReadSample(q);
                readerMismatches[size_t(i)] += small.HoldsDecodedRegion() ? 0u : 1u;
                sync.arrive_and_wait();
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(readerMismatches[0] + readerMismatches[1], 0u);
    for (int gi = 0; gi < 2; ++gi)
        EXPECT_EQ(DenseCopy(*edited[gi]).values, DenseCopy(*reference[gi]).values) << gi;
}
