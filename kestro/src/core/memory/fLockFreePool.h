// Pool of one block size whose free list and chunk list are lock-free stacks. It grows by chunks
// {next chunk; chunk bytes; blocks...} from a parent allocator; chunks go back only as a whole
// (ReleaseChunks), so a block address stays valid memory while the pool lives.
#pragma once

#include "kestro/src/core/memory/LockFreeStack.h"
#include "kestro/src/core/memory/fParentAllocator.h"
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

    // Lock-free, any thread.
    void* Pop() { return LockFreeStack::Pop(*this); }
    void Push(void* block) { LockFreeStack::Push(*this, block, block); }

    // For owners that hold their own lock (the small-block allocator): grows unsynchronised.
    void* Alloc();
    // Adds one chunk of max(bytes, block size + 16) bytes; false when the parent refuses.
    bool Grow(size_t bytes);
    // Makes sure n blocks are on the free list; false when the pool may not grow or the parent
    // refuses.
    bool Reserve(size_t n);
    // Every block of every chunk becomes free again.
    void FreeAll();
    // Gives every chunk back to the parent and empties both lists.
    void ReleaseChunks();

    size_t BlockSize() const { return m_blockSize; }
    size_t GrowthBytes() const { return m_growthBytes; }
    size_t ChunkCount() const;

private:
    friend struct LockFreeStack;
    bool GrowLockFree();
    // Threads the blocks of a chunk into a run; returns the count (0 when none fit).
    size_t CarveChunk(void* chunk, size_t bytes, void*& first, void*& last) const;

    fTaggedPointer m_freeList;
    fTaggedPointer m_chunkList;
    fParentAllocator* m_parent;
    size_t m_blockSize;
    size_t m_growthBytes;
};
