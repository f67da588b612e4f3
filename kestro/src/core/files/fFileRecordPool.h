// Fixed-size record pools of the asynchronous file layer (requests, request handles, block
// cursors, file states): chunks of 128 blocks behind a recursive lock, trimmed when a chunk
// falls wholly free while fewer than four fifths of the blocks are in use.
#pragma once

#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstddef>
#include <cstdint>

class fFileRecordPool
{
public:
    explicit fFileRecordPool(size_t blockSize);
    ~fFileRecordPool();
    fFileRecordPool(const fFileRecordPool&) = delete;
    fFileRecordPool& operator=(const fFileRecordPool&) = delete;

    void* Alloc();
    void Free(void* block);
    uint64_t InUse() const { return m_inUse; }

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
    static void* AllocRecord(Kind kind, size_t size);
    static void FreeRecord(Kind kind, void* block);

private:
    struct Chunk;
    fCriticalSection m_lock;
    size_t m_blockSize;
    Chunk* m_chunks = nullptr;
    uint64_t m_inUse = 0;
    uint64_t m_capacity = 0;
};
