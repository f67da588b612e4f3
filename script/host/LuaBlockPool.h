// A fixed-size block pool of the script allocator: one permanent chunk whose blocks are shared
// pool-wide (reused lowest address first once they have settled) and never given back, and growth
// chunks aligned to their size, each with its own free list. Allocation prefers the fullest chunk
// so whole chunks empty out and can be given back. Single-threaded: the owner serialises every
// call (it holds the script heap's lock).
#pragma once

#include <cstddef>
#include <cstdint>

class fParentAllocator;

// Which pool a growth chunk belongs to, by the chunk's address: one byte per growth-chunk slot
// of the script heap's first region (0 = none, c + 1 = pool c).
class LuaChunkMap
{
public:
    LuaChunkMap() = default;
    ~LuaChunkMap();
    LuaChunkMap(const LuaChunkMap&) = delete;
    LuaChunkMap& operator=(const LuaChunkMap&) = delete;

    bool Init(uintptr_t start, uintptr_t end, size_t slotBytes);
    // 0 for addresses outside the mapped range: callers then search the pools' chunk lists.
    uint8_t Get(uintptr_t address) const
    {
        const uintptr_t offset = address - m_start;
        return offset < m_span ? m_slots[offset >> m_shift] : 0;
    }
    bool Covers(uintptr_t address) const { return address - m_start < m_span; }
    void Set(uintptr_t chunk, uint8_t value)
    {
        if (Covers(chunk))
            m_slots[(chunk - m_start) >> m_shift] = value;
    }

private:
    uintptr_t m_start = 0;
    uintptr_t m_span = 0;
    uint32_t m_shift = 0;
    uint8_t* m_slots = nullptr;
};

class LuaBlockPool
{
public:
    static constexpr size_t kChunkHeaderBytes = 128;
    // A growth chunk is taken from its source kGrowthTailBytes short of its size, its first block
    // that much nearer its start: the heap block holding the next chunk then fits its header in
    // front of the next aligned address, and chunks taken one after another sit side by side
    // instead of every other slot. The 128 header bytes are the source's header and the chunk's.
    static constexpr size_t kGrowthTailBytes = 16;
    // Permanent-chunk blocks freed since the last settling that are reused newest first.
    static constexpr uint32_t kRecentBlocks = 1024;

    // growthBytes: a power of two; growth chunks are aligned to it.
    LuaBlockPool(fParentAllocator* source, LuaChunkMap* map, uint8_t mapValue, uint32_t blockSize, size_t growthBytes,
                 uint32_t chunkLimit);
    ~LuaBlockPool();
    LuaBlockPool(const LuaBlockPool&) = delete;
    LuaBlockPool& operator=(const LuaBlockPool&) = delete;

    // The permanent chunk's storage belongs to the caller, which gives it back after Clear.
    bool SetPermanentChunk(void* storage, size_t bytes);
    void* Alloc()
    {
        if (void* b = m_recent)
        {
            void* next = *static_cast<void**>(b);
            m_recent = next;
            // The next allocation reads the new head's link and the machine then writes the
            // block: fetch its line now.
            __builtin_prefetch(next, 1);
            ++m_inUse;
            return b;
        }
        return AllocSlow();
    }
    // The block must be this pool's. Applies the trimming rule.
    void Free(void* block)
    {
        if (InPermanent(block))
            FreePermanent(block);
        else
            FreeGrowth(block);
    }
    void FreePermanent(void* block)
    {
        if (++m_recentFrees == kRecentBlocks)
            SpillRecent();
        *static_cast<void**>(block) = m_recent;
        m_recent = block;
        --m_inUse;
    }
    void FreeGrowth(void* block)
    {
        --m_inUse;
        FreeToChunk(block);
    }
    bool InPermanent(const void* p) const
    {
        const uintptr_t a = reinterpret_cast<uintptr_t>(p);
        return a - m_permStart < m_permSpan;
    }
    // Searches the growth chunks (for addresses the chunk map does not cover).
    bool InGrowthChunk(const void* p) const;
    bool Contains(const void* p) const { return InPermanent(p) || InGrowthChunk(p); }
    // Gives back every growth chunk whose blocks are all free; returns how many.
    uint32_t TrimEmptyChunks();
    void Clear();

    uint32_t BlockSize() const { return m_blockSize; }
    uint64_t BlocksInUse() const { return m_inUse; }
    uint64_t TotalBlocks() const { return m_totalBlocks; }
    uint32_t GrowthChunkCount() const { return m_chunkCount; }

private:
    // At the start of each growth chunk. Blocks from `unused` to the chunk's end were never handed
    // out and are not linked: a new chunk is carved as it is used, not walked when it is taken.
    struct Chunk
    {
        void* freeList;
        char* unused;
        uint32_t slot;  // index in m_chunkList and m_chunkFree
    };
    Chunk* ChunkOf(const void* block) const
    {
        return reinterpret_cast<Chunk*>(reinterpret_cast<uintptr_t>(block) & ~(m_growthBytes - 1));
    }
    void* AllocSlow();
    void* TakeFromChunk(Chunk* c)
    {
        void* b = c->freeList;
        if (b)
            c->freeList = *static_cast<void**>(b);
        else
        {
            b = c->unused;
            c->unused += m_blockSize;
        }
        --m_chunkFree[c->slot];
        ++m_inUse;
        return b;
    }
    // Moves every block of the recent list into the bitmap.
    void SpillRecent();
    // Links up to kRefillBlocks of the bitmap's lowest blocks into the recent list, in address
    // order; returns how many.
    uint32_t RefillRecent();
    void FreeToChunk(void* block);
    Chunk* AddGrowthChunk();
    Chunk* FindFullestChunk() const;
    void ReleaseChunk(Chunk* c);
    bool ReserveChunkSlots(uint32_t count);

    fParentAllocator* m_source;
    LuaChunkMap* m_map;
    uint8_t m_mapValue;
    uint32_t m_blockSize;
    size_t m_growthBytes;
    uint32_t m_chunkLimit;
    // Permanent chunk. Its free blocks are a list of recently freed ones (newest first) in front
    // of a bitmap (one bit per block, set = free; one summary bit per bitmap word, set = the word
    // has a free block). Every kRecentBlocks frees the list goes into the bitmap, and an empty
    // list is refilled with the bitmap's lowest blocks: blocks made one after another then sit
    // side by side however the collector freed the old ones, while a block freed and made again
    // at once stays on the list. The block index is (offset >> shift) * mul >> 33, the division
    // by the block size's odd factor done by multiplication (exact for these spans).
    static constexpr uint32_t kRefillBlocks = 32;
    void* m_permanent = nullptr;
    uintptr_t m_permStart = 0;
    uintptr_t m_permSpan = 0;
    uintptr_t m_permFirst = 0;
    uint64_t* m_permBits = nullptr;
    uint64_t* m_permSummary = nullptr;
    uint64_t m_permFree = 0;  // blocks in the bitmap
    uint64_t m_indexMul = 0;
    uint32_t m_indexShift = 0;
    uint32_t m_summaryHint = 0;
    // Touched by every call: kept together.
    void* m_recent = nullptr;  // list linked through the blocks' first word
    uint64_t m_inUse = 0;
    uint32_t m_recentFrees = 0;  // frees since the list was last spilled: bounds its length
    Chunk* m_current = nullptr;
    // The growth chunks and their free-block counts side by side, in no order: the search for the
    // fullest chunk and the trimming walk read these two arrays, never the chunks' headers (which,
    // all aligned alike, would compete for the same few cache sets).
    Chunk** m_chunkList = nullptr;
    uint32_t* m_chunkFree = nullptr;
    uint32_t m_chunkCount = 0;
    uint32_t m_chunkCapacity = 0;
    uint32_t m_growthBlocks = 0;  // blocks in each growth chunk
    uint64_t m_totalBlocks = 0;
};
