// The parent allocator of the voxel grids' node and leaf pools: their chunks are carved from
// stretches of large pages. A walk down the octree meets a handful of nodes on each level, spread
// over the pools' megabytes; on small pages nearly each of them costs an address translation miss
// of its own on top of its cache miss.
//
// Stretches are kSpanBytes long and hold chunks one after another; a chunk given back is taken
// again by the next request of the same size in its stretch, and a stretch whose chunks are all
// given back goes back to the system. Requests larger than a stretch, and every request once the
// stretches are used up or the system refuses one, go to the engine heaps.
#pragma once

#include "kestro/src/core/memory/fParentAllocator.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Game::Terrain
{
class VoxelNodeArena final : public fParentAllocator
{
public:
    static constexpr size_t kSpanBytes = size_t(8) << 20;
    static constexpr uint32_t kMaxSpans = 64;
    static constexpr uint32_t kMaxBlocksPerSpan = 64;

    // The process's arena, which the grids use unless given a parent of their own.
    static VoxelNodeArena& Get();

    constexpr VoxelNodeArena() = default;
    ~VoxelNodeArena() override = default;

    bool Owns(const void* block) override;
    void* Alloc(size_t size) override { return AllocAligned(16, size); }
    void* AllocAligned(size_t alignment, size_t size) override;
    void* Realloc(void* block, size_t size) override;
    void* ReallocInPlace(void* block, size_t size) override;
    void Free(void* block) override;
    size_t Size(const void* block) override;

    // Stretches held from the system (tests and reports).
    uint32_t SpanCount();

private:
    struct Block
    {
        uint32_t offset;
        uint32_t bytes;
        bool live;
    };
    struct Span
    {
        uintptr_t base;  // 0: unused
        uint32_t used;   // bytes carved from the front
        uint32_t blockCount;
        Block blocks[kMaxBlocksPerSpan];
    };

    // Under m_busy: the span whose memory holds p, or null; block is p's live block there, or null.
    Span* SpanOf(const void* p, Block*& block);
    // Under m_busy: a given-back block of the size, or room at the end of a span; null for neither.
    void* TakeFromSpans(size_t alignment, size_t size);
    // Under m_busy: a new span's memory in a free slot, its first block `size` bytes taken; false
    // when every slot is in use.
    bool PublishSpan(void* memory, size_t size);

    std::atomic<bool> m_busy{false};
    Span m_spans[kMaxSpans] = {};
};
} // namespace Game::Terrain
