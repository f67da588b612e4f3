// Script allocator pools: permanent chunks with a recent-free list over a free-block bitmap,
// aligned growth chunks found by address and carved as they are used, fullest-chunk-first
// allocation and the four-fifths trimming rule.
#include "script/host/LuaBlockPool.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/memory/fParentAllocator.h"

#include <cstring>

// Serves fixed-size blocks from the permanent chunk while it has free ones and from growth chunks
// after that, and keeps the address map that names the pool owning a growth chunk. When the recent
// list is empty, an allocation refills it from the bitmap, then tries the current growth chunk,
// the fullest one and at last a new one. A growth block's free finds its chunk by masking the
// address and may set off trimming. The in-use and total counts cover both kinds of storage, so
// permanent blocks also weigh in the trimming rule.
LuaChunkMap::~LuaChunkMap()
{
    MemFree(m_slots);
}

bool LuaChunkMap::Init(uintptr_t start, uintptr_t end, size_t slotBytes)
{
    MemFree(m_slots);
    m_slots = nullptr;
    // With a span of 0 the map covers no address, so if the allocation below fails, Get answers 0
    // and Set does nothing.
    m_span = 0;
    m_shift = static_cast<uint32_t>(__builtin_ctzll(slotBytes));
    m_start = start & ~(uintptr_t(slotBytes) - 1);
    // The slot holding end is counted too: with 0x8000-byte slots, start 0x12000 and end 0x30000,
    // the start rounds down to 0x10000 and the count is 4 + 1 = 5.
    const uint64_t count = ((end - m_start) >> m_shift) + 1;
    m_slots = static_cast<uint8_t*>(MemAllocAligned(16, count));
    if (!m_slots)
        return false;
    std::memset(m_slots, 0, count);
    m_span = count << m_shift;
    return true;
}

LuaBlockPool::LuaBlockPool(fParentAllocator* source, LuaChunkMap* map, uint8_t mapValue, uint32_t blockSize,
                           size_t growthBytes, uint32_t chunkLimit)
    : m_source(source), m_map(map), m_mapValue(mapValue), m_blockSize(blockSize), m_growthBytes(growthBytes),
      m_chunkLimit(chunkLimit), m_growthBlocks(static_cast<uint32_t>((growthBytes - kChunkHeaderBytes) / blockSize))
{
}

// The source and the map must outlive the pool, because Clear gives the growth chunks back through
// both.
LuaBlockPool::~LuaBlockPool()
{
    Clear();
}

bool LuaBlockPool::SetPermanentChunk(void* storage, size_t bytes)
{
    if (m_permanent || !storage || bytes <= kChunkHeaderBytes + m_blockSize)
        return false;
    // Block index by multiplication: block size = odd << shift, mul = ceil(2^33 / odd), exact
    // while (offset >> shift) * (mul * odd - 2^33) < 2^33.
    const uint32_t shift = static_cast<uint32_t>(__builtin_ctz(m_blockSize));
    const uint64_t odd = m_blockSize >> shift;
    const uint64_t mul = ((uint64_t(1) << 33) + odd - 1) / odd;
    // For 48-byte blocks shift is 4, odd is 3 and mul is 2863311531, so mul * odd exceeds 2^33 by
    // 1; offset 144 then gives (9 * mul) >> 33 = 3. A chunk too long for exact results is refused
    // before anything is allocated.
    if (((bytes >> shift) + 1) * (mul * odd - (uint64_t(1) << 33)) >= (uint64_t(1) << 33))
        return false;
    const uint64_t blocks = (bytes - kChunkHeaderBytes) / m_blockSize;
    const uint64_t words = (blocks + 63) / 64;
    const uint64_t summaryWords = (words + 63) / 64;
    uint64_t* bits = static_cast<uint64_t*>(MemAllocAligned(16, (words + summaryWords) * sizeof(uint64_t)));
    if (!bits)
        return false;
    // Bits past the last block stay clear, or a refill would hand out memory beyond the chunk: 70
    // blocks take two words, the second with only its low 6 bits set.
    for (uint64_t w = 0; w < words; ++w)
        bits[w] = w + 1 < words || blocks % 64 == 0 ? ~uint64_t(0) : (uint64_t(1) << (blocks % 64)) - 1;
    uint64_t* summary = bits + words;
    for (uint64_t s = 0; s < summaryWords; ++s)
        summary[s] = s + 1 < summaryWords || words % 64 == 0 ? ~uint64_t(0) : (uint64_t(1) << (words % 64)) - 1;
    m_permanent = storage;
    m_permStart = reinterpret_cast<uintptr_t>(m_permanent);
    m_permSpan = bytes;
    m_permFirst = m_permStart + kChunkHeaderBytes;
    m_permBits = bits;
    m_permSummary = summary;
    m_permFree = blocks;
    m_indexShift = shift;
    m_indexMul = mul;
    m_summaryHint = 0;
    m_totalBlocks += blocks;
    return true;
}

void LuaBlockPool::SpillRecent()
{
    uint64_t spilled = 0;
    for (void* b = m_recent; b; b = *static_cast<void**>(b), ++spilled)
    {
        const uint64_t index = (((reinterpret_cast<uintptr_t>(b) - m_permFirst) >> m_indexShift) * m_indexMul) >> 33;
        const uint32_t w = static_cast<uint32_t>(index >> 6);
        // A word that was empty gets its summary bit back, and the hint drops if needed so that no
        // set summary bit lies below it; RefillRecent only scans upwards from there.
        if (m_permBits[w] == 0)
        {
            m_permSummary[w >> 6] |= uint64_t(1) << (w & 63);
            if ((w >> 6) < m_summaryHint)
                m_summaryHint = w >> 6;
        }
        m_permBits[w] |= uint64_t(1) << (index & 63);
    }
    m_permFree += spilled;
    m_recent = nullptr;
    m_recentFrees = 0;
}

// Must run with the recent list empty, since it overwrites the head. Capping n at the bitmap's
// free count keeps the scan for a set summary bit inside the array.
uint32_t LuaBlockPool::RefillRecent()
{
    const uint32_t n = m_permFree < kRefillBlocks ? static_cast<uint32_t>(m_permFree) : kRefillBlocks;
    uint32_t s = m_summaryHint;
    void** link = &m_recent;
    for (uint32_t i = 0; i < n; ++i)
    {
        while (m_permSummary[s] == 0)  // blocks remain in the bitmap: a set bit lies at or after s
            ++s;
        const uint32_t w = s * 64 + static_cast<uint32_t>(__builtin_ctzll(m_permSummary[s]));
        uint64_t bits = m_permBits[w];
        const uint64_t index = uint64_t(w) * 64 + static_cast<uint64_t>(__builtin_ctzll(bits));
        bits &= bits - 1;
        m_permBits[w] = bits;
        if (bits == 0)
            m_permSummary[s] &= m_permSummary[s] - 1;  // w's bit is the lowest one set
        // In address order, the lowest first.
        void* b = reinterpret_cast<void*>(m_permFirst + index * m_blockSize);
        *link = b;
        link = static_cast<void**>(b);
    }
    *link = nullptr;
    m_summaryHint = s;
    m_permFree -= n;
    return n;
}

bool LuaBlockPool::ReserveChunkSlots(uint32_t count)
{
    if (count <= m_chunkCapacity)
        return true;
    uint32_t capacity = m_chunkCapacity ? m_chunkCapacity * 2 : 64;
    if (capacity < count)
        capacity = count;
    // Both new arrays are obtained before the old ones are touched, so a failure leaves the pool's
    // bookkeeping as it was.
    Chunk** list = static_cast<Chunk**>(MemAllocAligned(16, capacity * sizeof(Chunk*)));
    uint32_t* free = static_cast<uint32_t*>(MemAllocAligned(16, capacity * sizeof(uint32_t)));
    if (!list || !free)
    {
        MemFree(list);
        MemFree(free);
        return false;
    }
    if (m_chunkCount)
    {
        std::memcpy(list, m_chunkList, m_chunkCount * sizeof(Chunk*));
        std::memcpy(free, m_chunkFree, m_chunkCount * sizeof(uint32_t));
    }
    MemFree(m_chunkList);
    MemFree(m_chunkFree);
    m_chunkList = list;
    m_chunkFree = free;
    m_chunkCapacity = capacity;
    return true;
}

LuaBlockPool::Chunk* LuaBlockPool::AddGrowthChunk()
{
    // Slots are reserved before the chunk is taken, so a chunk once obtained can always be
    // recorded and need not be handed back.
    if (m_chunkCount >= m_chunkLimit || !ReserveChunkSlots(m_chunkCount + 1))
        return nullptr;
    Chunk* c = static_cast<Chunk*>(m_source->AllocAligned(m_growthBytes, m_growthBytes - kGrowthTailBytes));
    if (!c)
        return nullptr;
    c->freeList = nullptr;
    // The first block starts 128 - 16 = 112 bytes in. With 0x8000-byte chunks and 32-byte blocks,
    // 1020 blocks end at byte 32752, exactly the length taken from the source.
    c->unused = reinterpret_cast<char*>(c) + (kChunkHeaderBytes - kGrowthTailBytes);
    c->slot = m_chunkCount;
    m_chunkList[m_chunkCount] = c;
    m_chunkFree[m_chunkCount] = m_growthBlocks;
    ++m_chunkCount;
    m_totalBlocks += m_growthBlocks;
    m_map->Set(reinterpret_cast<uintptr_t>(c), m_mapValue);
    return c;
}

// Full chunks are skipped and a tie goes to the lower slot: free counts 0, 7, 3, 3 pick slot 2.
// Null means that no growth chunk has a free block.
LuaBlockPool::Chunk* LuaBlockPool::FindFullestChunk() const
{
    uint32_t best = 0, bestFree = 0;
    for (uint32_t i = 0; i < m_chunkCount; ++i)
    {
        const uint32_t n = m_chunkFree[i];
        if (n > 0 && (bestFree == 0 || n < bestFree))
        {
            best = i;
            bestFree = n;
        }
    }
    return bestFree ? m_chunkList[best] : nullptr;
}

void* LuaBlockPool::AllocSlow()
{
    // A refill that returns non-zero has filled the recent list, so this call to Alloc takes its
    // head and does not come back here.
    if (m_permFree && RefillRecent())
        return Alloc();
    Chunk* c = m_current;
    // The current chunk is kept until it is full, even if another becomes fuller meanwhile, which
    // spares most allocations the search. TakeFromChunk needs a free block, as it checks no bounds
    // itself.
    if (!c || m_chunkFree[c->slot] == 0)
    {
        c = FindFullestChunk();
        if (!c)
            c = AddGrowthChunk();
        if (!c)
            return nullptr;
        m_current = c;
    }
    return TakeFromChunk(c);
}

void LuaBlockPool::FreeToChunk(void* block)
{
    Chunk* c = ChunkOf(block);
    *static_cast<void**>(block) = c->freeList;
    c->freeList = block;
    // FreeGrowth has already lowered m_inUse. With 2000 blocks in total, trimming needs fewer than
    // 1600 in use. It may release this very chunk, so neither the block nor its header may be
    // touched afterwards.
    if (++m_chunkFree[c->slot] == m_growthBlocks && m_inUse < m_totalBlocks * 4 / 5)
        TrimEmptyChunks();
}

bool LuaBlockPool::InGrowthChunk(const void* p) const
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    // An address below the chunk wraps to a huge unsigned offset, so one comparison checks both
    // ends.
    for (uint32_t i = 0; i < m_chunkCount; ++i)
        if (a - reinterpret_cast<uintptr_t>(m_chunkList[i]) < m_growthBytes - kGrowthTailBytes)
            return true;
    return false;
}

void LuaBlockPool::ReleaseChunk(Chunk* c)
{
    // The last chunk of the list takes the released one's place.
    const uint32_t slot = c->slot;
    const uint32_t last = --m_chunkCount;
    if (slot != last)
    {
        Chunk* moved = m_chunkList[last];
        m_chunkList[slot] = moved;
        m_chunkFree[slot] = m_chunkFree[last];
        moved->slot = slot;
    }
    if (m_current == c)
        m_current = nullptr;
    m_totalBlocks -= m_growthBlocks;
    // The map entry is cleared before the memory goes back, or a later heap block at this address
    // would be taken for one of this pool's.
    m_map->Set(reinterpret_cast<uintptr_t>(c), 0);
    m_source->Free(c);
}

uint32_t LuaBlockPool::TrimEmptyChunks()
{
    uint32_t released = 0;
    for (uint32_t i = 0; i < m_chunkCount;)
    {
        if (m_chunkFree[i] == m_growthBlocks)
        {
            // The slot now holds the chunk that was last: look at it again.
            ReleaseChunk(m_chunkList[i]);
            ++released;
        }
        else
            ++i;
    }
    return released;
}

void LuaBlockPool::Clear()
{
    // Releasing from the end means no chunk has to move. Chunks go back even with blocks in use,
    // so no block of the pool may be used after this.
    while (m_chunkCount)
        ReleaseChunk(m_chunkList[m_chunkCount - 1]);
    MemFree(m_chunkList);
    MemFree(m_chunkFree);
    m_chunkList = nullptr;
    m_chunkFree = nullptr;
    m_chunkCapacity = 0;
    // The summary words lie in the same allocation as the bitmap, so this one call frees both.
    MemFree(m_permBits);
    m_permanent = nullptr;
    m_permStart = m_permSpan = m_permFirst = 0;
    m_permBits = m_permSummary = nullptr;
    m_permFree = 0;
    m_summaryHint = 0;
    m_recent = nullptr;
    m_recentFrees = 0;
    m_inUse = 0;
    m_totalBlocks = 0;
}
