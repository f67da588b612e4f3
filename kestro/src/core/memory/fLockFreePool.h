// Pool of one block size whose free list and chunk list are lock-free stacks. It grows by chunks
// {next chunk; chunk bytes; blocks...} from a parent allocator; chunks go back only as a whole
// (ReleaseChunks), so a block address stays valid memory while the pool lives.
// A pool that may grow keeps per-thread magazines in front of its free list (fPoolThreadCache.h):
// Pop and Push then touch shared words once per run of blocks. A pool with growth bytes 0 has none,
// so its fixed capacity is never stranded in another thread's magazine.
// Full magazine runs go back whole onto a stack of runs (blocks of 24 bytes or more): a refill
// then takes kMagazineBlocks blocks in one swap instead of walking their links one cache miss at
// a time. Every path that finds the free list empty takes the parked runs before it grows.
#pragma once

#include "kestro/src/core/memory/LockFreeStack.h"
#include "kestro/src/core/memory/fParentAllocator.h"
#include "kestro/src/core/memory/fPoolThreadCache.h"
#include "kestro/src/core/memory/fStaticPool.h"

#include <cstddef>
#include <cstdint>

class fLockFreePool : public fStaticPool
{
public:
    static constexpr size_t kChunkHeaderBytes = 16;

    // growthBytes: bytes asked of the parent per chunk; 0 = the pool never grows by itself.
    fLockFreePool(fParentAllocator* parent, size_t blockSize, size_t growthBytes);
    ~fLockFreePool() override;
    fLockFreePool(const fLockFreePool&) = delete;
    fLockFreePool& operator=(const fLockFreePool&) = delete;

    void ClearForShutdown() override { ReleaseChunks(); }

    // Lock-free, any thread; served by the calling thread's magazine when the pool has them.
    void* Pop();
    // Up to n blocks into out, as n calls of Pop would give them, for a caller that fills a batch
    // of records at once: the magazine is found and its count updated once per run, not per
    // block. Fewer than n only when the pool cannot grow.
    size_t PopMany(void** out, size_t n);
    void Push(void* block);
    // The calling thread's magazine goes back to the free list.
    void FlushThreadCache() { m_caches.FlushMine(); }

    // For owners that hold their own lock (the small-block allocator); these bypass the magazines.
    // Alloc grows unsynchronised.
    void* Alloc();
    // Takes up to n free blocks as one run first..last (still poisoned, last link null), growing
    // as needed; returns how many, 0 when the pool may not grow or the parent refuses.
    size_t AllocRun(size_t n, void*& first, void*& last);
    // Pushes a run of poisoned blocks, linked first to last, on the free list (lock-free).
    void PushRun(void* first, void* last) { TaggedStack::Push(m_freeList, first, last); }
    // Parks a run of exactly kMagazineBlocks poisoned blocks whole (onto the free list when the
    // pool keeps no runs), and takes a parked run back without walking it; lock-free.
    void ParkRun(void* first, void* last);
    bool TakeParkedRun(void*& first, void*& last);
    // Adds one chunk of max(bytes, block size + 16) bytes; false when the parent refuses.
    bool Grow(size_t bytes);
    // Makes sure n blocks are on the free list; false when the pool may not grow or the parent
    // refuses.
    bool Reserve(size_t n);
    // Every block of every chunk becomes free again; the magazines forget theirs.
    void FreeAll();
    // Gives every chunk back to the parent and empties both lists and the magazines.
    void ReleaseChunks();

    size_t BlockSize() const { return m_blockSize; }
    size_t GrowthBytes() const { return m_growthBytes; }
    size_t ChunkCount() const;

private:
    friend struct LockFreeStack;
    bool GrowLockFree();
    // Moves every parked run onto the free list; false when there was none.
    bool ReclaimRuns();
    // Threads the blocks of a chunk into a run; returns the count (0 when none fit).
    size_t CarveChunk(void* chunk, size_t bytes, void*& first, void*& last) const;
    void* RefillAndPop(fBlockMagazine& m);
    static void FlushRun(void* pool, void* first, void* last, uint32_t count);

    fTaggedPointer m_freeList;
    fTaggedPointer m_chunkList;
    // Runs of exactly kMagazineBlocks poisoned blocks, chained first to last through word 0; the
    // head block holds the run's last block in word 1 and links to the next run through word 2.
    fTaggedPointer m_fullRuns;
    fParentAllocator* m_parent;
    size_t m_blockSize;
    size_t m_growthBytes;
    bool m_keepsRuns;
    fPoolThreadCaches m_caches;
};
