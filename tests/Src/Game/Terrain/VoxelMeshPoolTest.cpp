// The extraction buffer pool and the scratch mesh cache: growth by chunks, reuse, the blocks a
// failed acquire took going back, the cache limit, capacities restored, and many threads at once.
#include "Src/Game/Terrain/VoxelExtractionBufferPool.h"
#include "Src/Game/Terrain/VoxelScratchMeshPool.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Game::Terrain;

namespace
{
// Size of the request a pool makes for one chunk: 16 bytes plus 64 blocks, each rounded up to a
// multiple of 16. A block of 1200 bytes stays 1200 and gives 76816; one of 600 becomes 608 and
// gives 38928. It has to match the pool's own request exactly, or the parent below refuses
// nothing.
size_t ChunkBytesOf(size_t blockSize) { return 16 + 64 * ((blockSize + 15) & ~size_t(15)); }

// Refuses every chunk of one size: the pool whose blocks have that size cannot grow.
struct RefusingParent : fParentAllocator
{
    // Compared for equality, so pools with another chunk size still grow.
    size_t refused;
    explicit RefusingParent(size_t bytes) : refused(bytes) {}
    void* Alloc(size_t size) override { return size == refused ? nullptr : fParentAllocator::Alloc(size); }
    void* AllocAligned(size_t alignment, size_t size) override
    {
        return size == refused ? nullptr : fParentAllocator::AllocAligned(alignment, size);
    }
};
} // namespace

// 65 buffers are one more than a chunk of 64 holds, so each pool needs exactly two chunks.
TEST(VoxelExtractionBufferPool, GrowsBySixtyFourAndReusesReleasedBuffers)
{
    VoxelExtractionBufferPool pool(100, 300);
    std::vector<VoxelExtractionBuffer*> buffers;
    for (int i = 0; i < 65; ++i)
    {
        VoxelExtractionBuffer* b = pool.Acquire();
        ASSERT_NE(b, nullptr);
        // Both format bits are set: normals and attributes are present.
        EXPECT_EQ(b->output.format, 3);
        EXPECT_EQ(b->output.capacity, 100u);
        EXPECT_EQ(b->output.indexCapacity, 300u);
        // 100 vertices of three floats end at index 299.
        b->output.positions[299] = 1.0f;  // the whole block is the buffer's
        b->output.indices[299] = 7;
        // Nonzero counts are left behind on purpose: the second round of Acquire must hand the
        // buffers out with both at 0.
        b->output.vertexCount = 5;
        b->output.indexCount = 9;
        buffers.push_back(b);
    }
    EXPECT_EQ(pool.HeaderPool().ChunkCount(), 2u);
    EXPECT_EQ(pool.PositionPool().ChunkCount(), 2u);
    EXPECT_EQ(pool.IndexPool().ChunkCount(), 2u);
    EXPECT_EQ(pool.NormalPool()->ChunkCount(), 2u);
    EXPECT_EQ(pool.AttributePool()->ChunkCount(), 2u);
    for (VoxelExtractionBuffer* b : buffers)
        b->Release();
    for (int i = 0; i < 65; ++i)
    {
        buffers[size_t(i)] = pool.Acquire();
        EXPECT_EQ(buffers[size_t(i)]->VertexCount(), 0u);
        EXPECT_EQ(buffers[size_t(i)]->IndexCount(), 0u);
    }
    // Still two chunks, so the second round was served from released blocks alone.
    EXPECT_EQ(pool.HeaderPool().ChunkCount(), 2u);
    EXPECT_EQ(pool.PositionPool().ChunkCount(), 2u);
    buffers[0]->AddRef();
    buffers[0]->Release();
    // Acquire hands a buffer out with one reference; the AddRef and Release pair leaves that one
    // in place.
    EXPECT_EQ(buffers[0]->RefCount(), 1);
    for (VoxelExtractionBuffer* b : buffers)
        b->Release();
}

TEST(VoxelExtractionBufferPool, AFailedAcquireGivesNoBufferAndReturnsWhatItTook)
{
    // A position takes 12 bytes and an index 2.
    const size_t positionChunk = ChunkBytesOf(100 * 12), indexChunk = ChunkBytesOf(300 * 2),
                 headerChunk = ChunkBytesOf(sizeof(VoxelExtractionBuffer));
    for (size_t refused : {positionChunk, indexChunk, headerChunk})
    {
        RefusingParent parent(refused);
        VoxelExtractionBufferPool pool(100, 300, &parent);
        // 200 attempts exceed three chunks of 64. A pool that lost one block per attempt would
        // have grown to four chunks, while one that gets its blocks back stays at one.
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(pool.Acquire(), nullptr);
        // Blocks kept by failed acquires would have made the other pools grow again.
        for (const fLockFreePool* p : {&pool.HeaderPool(), &pool.PositionPool(), &pool.IndexPool(),
                                       static_cast<const fLockFreePool*>(pool.NormalPool())})
            EXPECT_LE(p->ChunkCount(), 1u);
    }
    // Normals and attributes that cannot be had only clear the format bits.
    RefusingParent parent(ChunkBytesOf(100 * 4));
    VoxelExtractionBufferPool pool(100, 300, &parent);
    VoxelExtractionBuffer* b = pool.Acquire();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->output.format, 0);
    EXPECT_EQ(b->Normals(), nullptr);
    EXPECT_EQ(b->Attributes(), nullptr);
    b->Release();
}

TEST(VoxelScratchMeshPool, CachesSixtyFourAndRestoresCapacities)
{
    VoxelScratchMeshPool pool;
    std::vector<VoxelScratchMesh*> meshes;
    for (int i = 0; i < 65; ++i)
        meshes.push_back(pool.Acquire());
    for (VoxelScratchMesh* m : meshes)
        m->Release();
    // The 65th release finds the cache full, so that mesh is not kept and its pointer must not be
    // used again.
    EXPECT_EQ(pool.CachedCount(), 64u);

    VoxelScratchMesh* m = pool.Acquire();
    // Releases ran in order, so index 63 was the last mesh to be cached.
    EXPECT_EQ(m, meshes[63]);  // last in, first out
    VoxelScratchPosition* p = m->AppendVertices(5000);
    p[4999] = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(m->VertexCount(), 5000u);
    EXPECT_GE(m->positions.Capacity(), 5000u);
    // Appending nothing returns the end of the array and adds no vertex.
    EXPECT_EQ(m->AppendVertices(0), m->positions.end());
    m->Release();
    VoxelScratchMesh* again = pool.Acquire();
    // Getting the same mesh back shows that the capacities below were reset on it, not that a
    // fresh one was made.
    ASSERT_EQ(again, m);
    EXPECT_EQ(again->VertexCount(), 0u);
    EXPECT_EQ(again->positions.Capacity(), 2048u);
    EXPECT_EQ(again->indices.Capacity(), 10240u);
    EXPECT_EQ(again->normals.Capacity(), 2048u);
    EXPECT_NE(again->Normals(), nullptr);
    again->Release();
}

// Every thread marks its buffers with its own number and checks the mark before releasing them, so
// a buffer given to two threads at once shows up as a foreign number.
TEST(VoxelMeshPoolsConcurrent, EightThreadsAcquireAndRelease)
{
    VoxelExtractionBufferPool buffers(64, 128);
    VoxelScratchMeshPool meshes;
    constexpr int kThreads = 8, kRounds = 1000000 / kThreads;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            VoxelExtractionBuffer* held[4] = {};
            for (int i = 0; i < kRounds; ++i)
            {
                // Each thread keeps up to four buffers and replaces the oldest, so at most 32 are
                // held at a time and blocks pass between threads constantly.
                VoxelExtractionBuffer*& slot = held[i & 3];
                if (slot)
                {
                    EXPECT_EQ(slot->output.positions[0], float(t));
                    slot->Release();
                }
                slot = buffers.Acquire();
                ASSERT_NE(slot, nullptr);
                slot->output.positions[0] = float(t);
                // Every 64th round also takes a scratch mesh.
                if ((i & 63) == 0)
                {
                    VoxelScratchMesh* m = meshes.Acquire();
                    m->AppendVertices(1)->x = float(t);
                    m->Release();
                }
            }
            // The last four buffers are still held when the rounds end.
            for (VoxelExtractionBuffer* b : held)
                if (b)
                    b->Release();
        });
    for (std::thread& th : threads)
        th.join();
    EXPECT_LE(meshes.CachedCount(), 64u);
    // After all the traffic the pool must still give out a buffer with its count reset.
    VoxelExtractionBuffer* last = buffers.Acquire();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->VertexCount(), 0u);
    last->Release();
}
