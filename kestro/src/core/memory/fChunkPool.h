// Paged pool of one block size whose blocks return to the chunk they came from, so completely
// free chunks can be given back. Chunks are allocated at a power-of-two alignment; the word at
// the start of a block's aligned segment names its chunk header, so a free needs no search.
// fPooledAllocator is the same object seen from the allocation side.
// A pool that grows without limit keeps per-thread magazines in front of its lists for Alloc and
// Free (fPoolThreadCache.h): a block freed there waits in the thread's magazine and returns to its
// chunk's list when the magazine spills a run or the thread ends. It counts as free at once, in
// its chunk's free count too, so a chunk whose blocks are all free may be trimmed while some wait
// in magazines: it leaves the pool then, and its memory goes back to the parent once the
// magazines have let go of its blocks (seen at a later trim or at Clear). Pools with a chunk
// limit or without chunk bytes have no magazines, so their capacity is never stranded.
// A chunk switch takes the fullest chunk among candidates kept from the last scan of the chunk
// list; the list is scanned again only when they are used up and blocks were given back to some
// chunk since a scan that found none.
#pragma once

#include "kestro/src/core/memory/LockFreeStack.h"
#include "kestro/src/core/memory/fParentAllocator.h"
#include "kestro/src/core/memory/fPoolThreadCache.h"
#include "kestro/src/core/memory/fStaticPool.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class fChunkPool : public fStaticPool
{
public:
    static constexpr size_t kChunkHeaderBytes = 128;
    static constexpr uint32_t kNoChunkLimit = 0x7fffffff;

    // A chunk's free blocks in one word, so that a block entering or leaving a magazine changes
    // it by one atomic add: {listed (signed, high 32 bits) : retired flag (bit 31) : cached (low
    // 31 bits)}. Listed: on the chunk's own list; it can dip below zero for a moment while a
    // block pushed on the list is not counted yet and is taken again. Cached: waiting in
    // magazines; never below zero, so changes of it never borrow from the flag or the listed
    // half. Retired: the chunk was trimmed; its memory stays until its cached blocks are gone.
    static constexpr uint64_t kCachedMask = 0x7fffffffu;
    static constexpr uint64_t kRetired = 1ull << 31;
    static constexpr uint64_t kListedOne = 1ull << 32;
    static int64_t ListedOf(uint64_t counts) { return static_cast<int32_t>(static_cast<uint32_t>(counts >> 32)); }
    static int64_t CachedOf(uint64_t counts) { return static_cast<int64_t>(counts & kCachedMask); }

    struct alignas(16) ChunkHeader
    {
        ChunkHeader* self;
        fTaggedPointer freeList;
        ChunkHeader* next;
        uint64_t bytes;
        uint64_t counts;  // {listed : retired : cached}, above
        uint64_t blockCount;
        uint64_t segmentCount;
        uint64_t alignment;
        bool forced;

        uint64_t Counts() const { return __atomic_load_n(&counts, __ATOMIC_ACQUIRE); }
        // Free blocks: on its list or waiting in magazines.
        int64_t FreeCount() const
        {
            const uint64_t c = Counts();
            return ListedOf(c) + CachedOf(c);
        }
    };

    // chunkBytes 0: the pool never grows by itself (forced chunks only).
    fChunkPool(fParentAllocator* parent, size_t blockSize, size_t chunkBytes, uint32_t chunkLimit = kNoChunkLimit);
    ~fChunkPool() override;
    fChunkPool(const fChunkPool&) = delete;
    fChunkPool& operator=(const fChunkPool&) = delete;

    void ClearForShutdown() override { Clear(); }

    // Chunk bytes for n blocks: block size raised to a multiple of 8, times n, plus the header.
    static size_t ComputeChunkBytes(size_t blockSize, size_t n) { return ((blockSize + 7) & ~size_t(7)) * n + 128; }

    // Lock-free allocation and free, any number of threads; served by the calling thread's
    // magazine when the pool has them.
    void* Alloc();
    void Free(void* block);
    // The calling thread's magazine goes back to the chunks.
    void FlushThreadCache() { m_caches.FlushMine(); }
    // For owners that serialise every use of the pool under their own lock; no magazines.
    void* AllocUnsynchronised();
    void FreeUnsynchronised(void* block);
    // Free for pools whose chunks are not aligned: finds the chunk by scanning.
    void FreeByRange(void* block);
    // Adds one chunk of n bytes; a forced chunk ignores the limit and its blocks are shared by
    // the whole pool. False when the limit is reached or the parent refuses. One thread at a time
    // with respect to TrimEmptyChunks and Clear.
    bool AddPage(size_t chunkBytes, bool forced);

    bool Contains(const void* address) const;
    // Gives every normal chunk whose blocks are all free back; returns how many. Never touches
    // another thread's magazine. Nothing may allocate meanwhile; frees may run.
    uint32_t TrimEmptyChunks();
    // For a pool that will allocate from its chunks no more: every thread's magazine goes (its
    // blocks stay free in their chunks' counts, off the lists), and so do chunks trimmed while
    // blocks of theirs waited in magazines. Quiet moments only.
    void DropThreadCaches();
    // Gives every chunk back and zeroes the counters; also the destructor's body.
    void Clear();

    // Block count of a chunk of the given bytes, and its segment count.
    uint64_t CountChunkBlocks(uint64_t bytes, uint64_t& segments) const;

    size_t BlockSize() const { return m_blockSize; }
    size_t ChunkBytes() const { return m_chunkBytes; }
    size_t ChunkAlignment() const { return m_chunkAlignment; }
    int64_t NormalChunkCount() const { return __atomic_load_n(&m_normalChunks, __ATOMIC_ACQUIRE); }
    int64_t ForcedChunkCount() const { return __atomic_load_n(&m_forcedChunks, __ATOMIC_ACQUIRE); }
    int64_t TotalBlocks() const { return __atomic_load_n(&m_totalBlocks, __ATOMIC_ACQUIRE); }
    // Blocks held by callers (not in a list or a magazine); exact at quiet moments.
    int64_t AllocationCount() const { return __atomic_load_n(&m_allocCount, __ATOMIC_ACQUIRE) - m_caches.Held(); }
    bool HasThreadCaches() const { return m_caches.Enabled(); }
    ChunkHeader* CurrentChunk() const { return static_cast<ChunkHeader*>(m_current.Load().pointer); }
    static ChunkHeader* ChunkOf(const void* block, size_t alignment)
    {
        return *reinterpret_cast<ChunkHeader* const*>(reinterpret_cast<uintptr_t>(block) & ~(alignment - 1));
    }

private:
    ChunkHeader* MakeChunk(size_t bytes, bool forced, void*& first, void*& last);
    uint64_t CarveChunk(ChunkHeader* chunk, void*& first, void*& last) const;
    ChunkHeader* FindFullestChunk();
    // Under m_candidateBusy: the scan that refills the candidates; null when no chunk has a listed block.
    ChunkHeader* ScanForCandidates();
    // A new chunk's blocks can be had without a scan: it joins the candidates (or forces a scan).
    void OfferFreshChunk(ChunkHeader* chunk);
    // Blocks went onto a normal chunk's list: the next chunk switch that finds no candidate scans.
    void NoteReturned() { __atomic_fetch_add(&m_returnSeq, 1, __ATOMIC_RELEASE); }
    // For quiet moments (trim, clear): forget every candidate.
    void ForgetCandidates();
    void ReturnToChunk(void* block, bool synchronised);
    size_t TakeRun(size_t maxCount, void*& first, void*& last, bool forMagazine);
    void* PopMagazine(fBlockMagazine& m);
    void ReleaseRetiredChunks(bool all);
    void ReturnRun(void* first, uint32_t count);
    static void FlushRun(void* pool, void* first, void* last, uint32_t count);

    fTaggedPointer m_poolFreeList;  // blocks of forced chunks
    fTaggedPointer m_forcedList;
    fTaggedPointer m_normalList;
    fTaggedPointer m_current;
    fParentAllocator* m_parent;
    size_t m_blockSize;
    size_t m_chunkBytes;
    size_t m_chunkAlignment;
    int64_t m_chunkLimit;
    int64_t m_normalChunks = 0;
    int64_t m_forcedChunks = 0;
    int64_t m_totalBlocks = 0;
    int64_t m_allocCount = 0;  // blocks out of the lists, magazines included
    int64_t m_growthsInFlight = 0;  // chunk counts reserved whose chunk is not published yet
    fPoolThreadCaches m_caches;
    ChunkHeader* m_retired = nullptr;  // trimmed chunks whose memory waits for the magazines

    // The chunk-switch candidates, fewest listed free first (ties in list order); entries past
    // m_candidateNext were seen empty. Guarded by m_candidateBusy; trims and Clear reset them.
    static constexpr uint32_t kCandidateCount = 128;
    std::atomic<bool> m_candidateBusy{false};
    uint32_t m_candidateCount = 0;
    uint32_t m_candidateNext = 0;
    ChunkHeader* m_candidates[kCandidateCount] = {};
    uint64_t m_returnSeq = 0;           // raised after blocks go onto a normal chunk's list
    uint64_t m_emptyScanSeq = ~0ull;    // m_returnSeq when a scan last found no listed block
};

using fPooledAllocator = fChunkPool;
