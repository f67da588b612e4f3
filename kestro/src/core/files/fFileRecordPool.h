// Fixed-size record pools of the asynchronous file layer (requests, request handles, block
// cursors, file states): each an engine chunk pool behind a critical section. A record knows
// nothing of where it came from; the pool tells its own blocks from heap records by range.
#pragma once

#include "kestro/src/core/memory/fChunkPool.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstddef>
#include <cstdint>

class fFileRecordPool
{
public:
    explicit fFileRecordPool(size_t blockSize);
    fFileRecordPool(const fFileRecordPool&) = delete;
    fFileRecordPool& operator=(const fFileRecordPool&) = delete;

    void* Alloc();
    // False (block untouched) when the block is not one of this pool's. A free that leaves its
    // chunk wholly free while fewer than four fifths of the blocks are in use gives the free
    // chunks back, as long as the pool holds more than one chunk.
    bool Free(void* block);
    int64_t InUse() const { return m_pool.AllocationCount(); }
    int64_t Capacity() const { return m_pool.TotalBlocks(); }
    int64_t ChunkCount() const { return m_pool.NormalChunkCount(); }

    enum Kind
    {
        Requests,
        RequestHandles,
        BlockCursors,
        FileStates,
        KindCount,
    };
    // The four pools exist between fFileIO::Initialise and fFileIO::Shutdown; outside that
    // span records come from the engine heap.
    static void CreatePools();
    static void DestroyPools();
    // Null when no record can be had (the heap is out, or the record budget is spent).
    static void* AllocRecord(Kind kind, size_t size);
    // For tests: the next n records are given, later ones refused, as an exhausted heap would;
    // -1 (the default) gives every record.
    static void SetRecordBudget(int64_t n);
    static void FreeRecord(Kind kind, void* block);

private:
    fCriticalSection m_lock;
    fChunkPool m_pool;
};
