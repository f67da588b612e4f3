// Paged pool: chunk geometry, lock-free and unsynchronised allocation, chunk addition, frees to
// the owning chunk, trimming and clearing.
#include "kestro/src/core/memory/fChunkPool.h"

#include "kestro/src/core/memory/fMemoryPoison.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstddef>

namespace
{
constexpr size_t kChunkNextOffset = offsetof(fChunkPool::ChunkHeader, next);
static_assert(sizeof(fChunkPool::ChunkHeader) <= fChunkPool::kChunkHeaderBytes);

// Smallest power of two not below v, on 32-bit magnitudes.
uint32_t NextPowerOfTwo(uint32_t v)
{
    if (v <= 1)
        return 1;
    return 1u << (32 - __builtin_clz(v - 1));
}

// Counters change by compare-and-swap loops with back-off between attempts.
void AtomicAdd(int64_t& counter, int64_t delta)
{
    int64_t cur = __atomic_load_n(&counter, __ATOMIC_RELAXED);
    while (!__atomic_compare_exchange_n(&counter, &cur, cur + delta, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED))
        fSpinBackoff(32);
}

// Back-off counts for racing growth come from a private per-thread generator, not the global one:
// a draw there would make the game's fixed random sequence depend on thread timing.
uint32_t SmallRandom()
{
    thread_local uint32_t state = 0x9E3779B9u ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&state));
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}
}

fChunkPool::fChunkPool(fParentAllocator* parent, size_t blockSize, size_t chunkBytes, uint32_t chunkLimit)
    : m_parent(parent ? parent : &fDefaultParentAllocator()),
      m_blockSize(blockSize < 8 ? 8 : (blockSize + 7) & ~size_t(7)), m_chunkBytes(chunkBytes),
      m_chunkLimit(chunkLimit),
      m_caches(this, &fChunkPool::FlushRun, chunkBytes != 0 && chunkLimit == kNoChunkLimit)
{
    uint32_t alignment;
    if (chunkBytes != 0)
        alignment = NextPowerOfTwo(static_cast<uint32_t>((chunkBytes / m_blockSize) * m_blockSize + kChunkHeaderBytes));
    else
        alignment = NextPowerOfTwo(static_cast<uint32_t>((m_blockSize + 2) * 64));
    m_chunkAlignment = alignment < kChunkHeaderBytes ? kChunkHeaderBytes : alignment;
    EnlistIfEarly();
}

fChunkPool::~fChunkPool()
{
    Clear();
}

uint64_t fChunkPool::CountChunkBlocks(uint64_t bytes, uint64_t& segments) const
{
    const uint64_t a = m_chunkAlignment, bs = m_blockSize;
    if (bytes <= a)
    {
        segments = 1;
        return bytes > kChunkHeaderBytes ? (bytes - kChunkHeaderBytes) / bs : 0;
    }
    uint64_t count = (a - kChunkHeaderBytes) / bs;
    segments = 1;
    uint64_t rest = bytes - a;
    while (rest > 0)
    {
        const uint64_t seg = rest < a ? rest : a;
        if (seg > 8)
            count += (seg - 8) / bs;
        ++segments;
        rest -= seg;
    }
    return count;
}

// Threads every block into one run: first block at chunk + 128, each further segment's blocks
// after its back pointer, last link null.
KESTRO_NO_ASAN uint64_t fChunkPool::CarveChunk(ChunkHeader* chunk, void*& first, void*& last) const
{
    const uintptr_t base = reinterpret_cast<uintptr_t>(chunk);
    const uint64_t a = m_chunkAlignment, bs = m_blockSize;
    void** link = reinterpret_cast<void**>(&first);
    first = last = nullptr;
    uint64_t count = 0;
    for (uint64_t seg = 0; seg * a < chunk->bytes; ++seg)
    {
        const uintptr_t segStart = base + seg * a;
        const uint64_t segBytes = chunk->bytes - seg * a < a ? chunk->bytes - seg * a : a;
        uintptr_t b = segStart + (seg == 0 ? kChunkHeaderBytes : 8);
        if (seg > 0)
            *reinterpret_cast<ChunkHeader**>(segStart) = chunk;
        for (; b + bs <= segStart + segBytes; b += bs)
        {
            *link = reinterpret_cast<void*>(b);
            link = reinterpret_cast<void**>(b);
            last = reinterpret_cast<void*>(b);
            ++count;
        }
        if (seg == 0)
            fPoisonMemory(reinterpret_cast<void*>(segStart + kChunkHeaderBytes), segBytes - kChunkHeaderBytes);
        else
            fPoisonMemory(reinterpret_cast<void*>(segStart + 8), segBytes - 8);
    }
    if (last)
        *static_cast<void**>(last) = nullptr;
    return count;
}

KESTRO_NO_ASAN fChunkPool::ChunkHeader* fChunkPool::MakeChunk(size_t bytes, bool forced, void*& first, void*& last)
{
    if (bytes < kChunkHeaderBytes + m_blockSize)
        return nullptr;
    void* mem = m_parent->AllocAligned(m_chunkAlignment, bytes);
    if (!mem)
        return nullptr;
    ChunkHeader* chunk = static_cast<ChunkHeader*>(mem);
    chunk->self = chunk;
    chunk->freeList = fTaggedPointer{};
    chunk->next = nullptr;
    chunk->bytes = bytes;
    chunk->alignment = m_chunkAlignment;
    chunk->forced = forced;
    chunk->blockCount = CarveChunk(chunk, first, last);
    CountChunkBlocks(bytes, chunk->segmentCount);
    chunk->counts = forced ? 0 : chunk->blockCount * kListedOne;
    return chunk;
}

namespace
{
// Free blocks on a chunk's own list.
int64_t ListedFree(const fChunkPool::ChunkHeader* c) { return fChunkPool::ListedOf(c->Counts()); }

// Moves n free blocks of a chunk between its list and the magazines in one atomic add: listed
// by listedDelta, cached by cachedDelta. Wraps modulo 2^64 on purpose: cached never goes below
// zero, so the listed half takes exactly its own change.
uint64_t AddCounts(fChunkPool::ChunkHeader* c, int64_t listedDelta, int64_t cachedDelta)
{
    const uint64_t delta = static_cast<uint64_t>(listedDelta) * fChunkPool::kListedOne + static_cast<uint64_t>(cachedDelta);
    return __atomic_fetch_add(&c->counts, delta, __ATOMIC_ACQ_REL);
}
}

// The normal chunk with the fewest listed free blocks above zero, among the candidates of the last
// scan (each read again now); a scan of the whole list when they are used up, unless no block went
// back onto a chunk's list since a scan that found none. Packing blocks into few chunks lets the
// others drain and be trimmed; keeping candidates makes a chunk switch cost one scan per
// kCandidateCount switches instead of one per switch.
fChunkPool::ChunkHeader* fChunkPool::FindFullestChunk()
{
    fScopedSpinFlag hold(m_candidateBusy);
    for (; m_candidateNext < m_candidateCount; ++m_candidateNext)
        if (ListedFree(m_candidates[m_candidateNext]) > 0)
            return m_candidates[m_candidateNext];
    return ScanForCandidates();
}

fChunkPool::ChunkHeader* fChunkPool::ScanForCandidates()
{
    // Read before the scan: a return that the scan may miss raises it afterwards.
    const uint64_t seq = __atomic_load_n(&m_returnSeq, __ATOMIC_ACQUIRE);
    m_candidateCount = m_candidateNext = 0;
    if (seq == m_emptyScanSeq)
        return nullptr;
    int64_t counts[kCandidateCount];
    for (ChunkHeader* c = static_cast<ChunkHeader*>(m_normalList.Load().pointer); c;
         c = __atomic_load_n(&c->next, __ATOMIC_ACQUIRE))
    {
        const int64_t f = ListedFree(c);
        if (f <= 0)
            continue;
        // Insertion into the sorted candidates; a tie goes behind the ones met before it.
        uint32_t at = m_candidateCount;
        while (at > 0 && counts[at - 1] > f)
            --at;
        if (at == kCandidateCount)
            continue;
        const uint32_t end = m_candidateCount < kCandidateCount ? m_candidateCount : kCandidateCount - 1;
        for (uint32_t i = end; i > at; --i)
        {
            m_candidates[i] = m_candidates[i - 1];
            counts[i] = counts[i - 1];
        }
        m_candidates[at] = c;
        counts[at] = f;
        if (m_candidateCount < kCandidateCount)
            ++m_candidateCount;
    }
    if (m_candidateCount == 0)
    {
        m_emptyScanSeq = seq;
        return nullptr;
    }
    return m_candidates[0];
}

void fChunkPool::OfferFreshChunk(ChunkHeader* chunk)
{
    fScopedSpinFlag hold(m_candidateBusy);
    if (m_candidateCount < kCandidateCount)
        m_candidates[m_candidateCount++] = chunk;
    else
        NoteReturned();
}

void fChunkPool::ForgetCandidates()
{
    fScopedSpinFlag hold(m_candidateBusy);
    m_candidateCount = m_candidateNext = 0;
    m_emptyScanSeq = ~0ull;
}

// Takes up to maxCount blocks as one run from the shared lists, in the order allocation prefers:
// blocks of forced chunks, the current chunk, the fullest chunk, a new chunk. Adds them to the
// allocation count; 0 when the pool has no free block and may not grow. Blocks for a magazine
// stay free in their chunk's count.
KESTRO_NO_ASAN size_t fChunkPool::TakeRun(size_t maxCount, void*& first, void*& last, bool forMagazine)
{
    size_t n = TaggedStack::PopRun(m_poolFreeList, maxCount, first, last);
    while (n == 0)
    {
        const fTaggedPointer current = m_current.Load();
        ChunkHeader* chunk = static_cast<ChunkHeader*>(current.pointer);
        if (chunk)
        {
            n = TaggedStack::PopRun(chunk->freeList, maxCount, first, last);
            if (n)
            {
                // Taken off the list after the pop: a listed count never runs ahead of blocks
                // that another thread could still miss on the list.
                AddCounts(chunk, -static_cast<int64_t>(n), forMagazine ? static_cast<int64_t>(n) : 0);
                break;
            }
        }
        if (ChunkHeader* found = FindFullestChunk())
        {
            // The current chunk is only a hint: losing this race just means another try.
            m_current.CompareExchange(current, found);
            continue;
        }
        if (m_chunkBytes == 0)
            return 0;
        int64_t count = __atomic_load_n(&m_normalChunks, __ATOMIC_ACQUIRE);
        if (count >= m_chunkLimit)
        {
            // The count is reserved before the chunk is published: while another thread's
            // growth is in flight its blocks are still coming, so wait for them.
            if (__atomic_load_n(&m_growthsInFlight, __ATOMIC_ACQUIRE) == 0 && !FindFullestChunk())
                return 0;
            fSpinBackoff(32);
            continue;
        }
        AtomicAdd(m_growthsInFlight, 1);
        if (!__atomic_compare_exchange_n(&m_normalChunks, &count, count + 1, false, __ATOMIC_ACQ_REL,
                                         __ATOMIC_RELAXED))
        {
            AtomicAdd(m_growthsInFlight, -1);
            fSpinBackoff(SmallRandom() % 6);
            continue;
        }
        void *chunkFirst, *chunkLast;
        ChunkHeader* fresh = MakeChunk(m_chunkBytes, false, chunkFirst, chunkLast);
        if (!fresh)
        {
            AtomicAdd(m_normalChunks, -1);
            AtomicAdd(m_growthsInFlight, -1);
            return 0;
        }
        TaggedStack::Push(m_normalList, fresh, fresh, kChunkNextOffset);
        if (chunkFirst)
            TaggedStack::Push(fresh->freeList, chunkFirst, chunkLast);
        OfferFreshChunk(fresh);
        AtomicAdd(m_totalBlocks, static_cast<int64_t>(fresh->blockCount));
        AtomicAdd(m_growthsInFlight, -1);
    }
    AtomicAdd(m_allocCount, static_cast<int64_t>(n));
    return n;
}

// A block from the calling thread's magazine, refilled as needed; blocks of chunks trimmed
// while they waited there are dropped on the way.
KESTRO_NO_ASAN void* fChunkPool::PopMagazine(fBlockMagazine& m)
{
    for (;;)
    {
        void* block = m.Pop();
        if (!block)
        {
            if (!m.TakeSpare())
            {
                void *first, *last;
                const size_t n = TakeRun(kMagazineBlocks, first, last, true);
                if (n == 0)
                    return nullptr;
                m.Load(first, last, static_cast<uint32_t>(n));
            }
            continue;
        }
        ChunkHeader* chunk = ChunkOf(block, m_chunkAlignment);
        if (chunk->forced)
            return block;
        // The chunk's memory stays while its cached count is above zero; one add both hands the
        // block out of the chunk's free count and lets go of the chunk.
        if (AddCounts(chunk, 0, -1) & kRetired)
        {
            AtomicAdd(m_allocCount, -1);
            continue;
        }
        return block;
    }
}

// Out of line on purpose: the magazine is picked by the calling thread's slot on every call.
__attribute__((noinline)) KESTRO_NO_ASAN void* fChunkPool::Alloc()
{
    void* block;
    if (fBlockMagazine* m = m_caches.Mine(*m_parent))
    {
        block = PopMagazine(*m);
        if (!block)
            return nullptr;
    }
    else
    {
        void* last;
        if (TakeRun(1, block, last, false) == 0)
            return nullptr;
    }
    fUnpoisonMemory(block, m_blockSize);
    return block;
}

KESTRO_NO_ASAN void* fChunkPool::AllocUnsynchronised()
{
    if (void* block = TaggedStack::Pop(m_poolFreeList))
    {
        ++m_allocCount;
        fUnpoisonMemory(block, m_blockSize);
        return block;
    }
    // Listed blocks only: a chunk's free count also holds its blocks waiting in magazines, so a
    // chunk whose list a magazine emptied still counts free blocks.
    ChunkHeader* chunk = static_cast<ChunkHeader*>(m_current.PointerUnsynchronised());
    if (!chunk || ListedFree(chunk) <= 0)
        chunk = FindFullestChunk();
    if (!chunk)
    {
        if (m_chunkBytes == 0 || !AddPage(m_chunkBytes, false))
            return nullptr;
        chunk = static_cast<ChunkHeader*>(m_normalList.PointerUnsynchronised());
    }
    void* block = chunk->freeList.PointerUnsynchronised();
    if (!block)
        return nullptr;
    ++m_allocCount;
    m_current.StoreUnsynchronised(chunk);
    chunk->freeList.StoreUnsynchronised(*static_cast<void**>(block));
    *static_cast<void**>(block) = nullptr;
    chunk->counts -= kListedOne;
    fUnpoisonMemory(block, m_blockSize);
    return block;
}

KESTRO_NO_ASAN bool fChunkPool::AddPage(size_t chunkBytes, bool forced)
{
    if (!forced && __atomic_load_n(&m_normalChunks, __ATOMIC_ACQUIRE) >= m_chunkLimit)
        return false;
    void *first, *last;
    ChunkHeader* chunk = MakeChunk(chunkBytes, forced, first, last);
    if (!chunk)
        return false;
    AtomicAdd(m_totalBlocks, static_cast<int64_t>(chunk->blockCount));
    if (forced)
    {
        TaggedStack::Push(m_forcedList, chunk, chunk, kChunkNextOffset);
        if (first)
            TaggedStack::Push(m_poolFreeList, first, last);
        AtomicAdd(m_forcedChunks, 1);
    }
    else
    {
        TaggedStack::Push(m_normalList, chunk, chunk, kChunkNextOffset);
        if (first)
            TaggedStack::Push(chunk->freeList, first, last);
        AtomicAdd(m_normalChunks, 1);
        OfferFreshChunk(chunk);
    }
    return true;
}

KESTRO_NO_ASAN void fChunkPool::ReturnToChunk(void* block, bool synchronised)
{
    ChunkHeader* chunk = ChunkOf(block, m_chunkAlignment);
    if (!chunk)
        return;
    fPoisonMemory(block, m_blockSize);
    if (chunk->forced)
    {
        TaggedStack::Push(m_poolFreeList, block, block);
    }
    else
    {
        TaggedStack::Push(chunk->freeList, block, block);
        // Counted after the push: a trim that sees the chunk wholly free finds the block listed.
        if (synchronised)
            AddCounts(chunk, 1, 0);
        else
            chunk->counts += kListedOne;
        NoteReturned();
    }
    if (synchronised)
        AtomicAdd(m_allocCount, -1);
    else
        --m_allocCount;
}

__attribute__((noinline)) KESTRO_NO_ASAN void fChunkPool::Free(void* block)
{
    if (!block)
        return;
    if (fBlockMagazine* m = m_caches.Mine(*m_parent))
    {
        ChunkHeader* chunk = ChunkOf(block, m_chunkAlignment);
        if (!chunk->forced)
        {
            // Cached first: a trim that sees the chunk wholly free must see this block waiting.
            AddCounts(chunk, 0, 1);
        }
        fPoisonMemory(block, m_blockSize);
        if (!m->Push(block))
        {
            void *first, *last;
            if (m->RotateFull(first, last))
                ReturnRun(first, kMagazineBlocks);
            m->Push(block);
        }
        return;
    }
    ReturnToChunk(block, true);
}

// Gives a run of poisoned blocks from a magazine back to their chunks' lists (their free counts
// have them already), one swap per stretch of blocks of the same chunk. A stretch of a trimmed
// chunk is dropped; its last count-down is the last touch of that chunk's memory.
KESTRO_NO_ASAN void fChunkPool::ReturnRun(void* first, uint32_t count)
{
    void* b = first;
    uint32_t left = count;
    while (left > 0 && b)
    {
        ChunkHeader* chunk = ChunkOf(b, m_chunkAlignment);
        void* runFirst = b;
        void* runLast = b;
        int64_t k = 1;
        void* next = *static_cast<void**>(b);
        while (k < left && next && ChunkOf(next, m_chunkAlignment) == chunk)
        {
            runLast = next;
            ++k;
            next = *static_cast<void**>(next);
        }
        if (chunk->forced)
        {
            TaggedStack::Push(m_poolFreeList, runFirst, runLast);
        }
        else
        {
            const bool listed = !(chunk->Counts() & kRetired);
            if (listed)
                TaggedStack::Push(chunk->freeList, runFirst, runLast);
            // From cached to listed in one add, so the chunk's free count never changes on the way.
            AddCounts(chunk, listed ? k : 0, -k);
            // Raised after the count falls, so a scan that sees the raise sees the blocks listed.
            // A retired chunk's memory may be gone after that fall: nothing of it is read here.
            if (listed)
                NoteReturned();
        }
        left -= static_cast<uint32_t>(k);
        b = next;
    }
    AtomicAdd(m_allocCount, -static_cast<int64_t>(count - left));
}

void fChunkPool::FlushRun(void* pool, void* first, void*, uint32_t count)
{
    static_cast<fChunkPool*>(pool)->ReturnRun(first, count);
}

void fChunkPool::FreeUnsynchronised(void* block)
{
    if (block)
        ReturnToChunk(block, false);
}

KESTRO_NO_ASAN void fChunkPool::FreeByRange(void* block)
{
    if (!block)
        return;
    const uintptr_t a = reinterpret_cast<uintptr_t>(block);
    for (fTaggedPointer* list : {&m_forcedList, &m_normalList})
    {
        for (ChunkHeader* c = static_cast<ChunkHeader*>(list->PointerUnsynchronised()); c; c = c->next)
        {
            const uintptr_t start = reinterpret_cast<uintptr_t>(c);
            if (a > start && a < start + c->bytes)
            {
                fPoisonMemory(block, m_blockSize);
                if (c->forced)
                {
                    TaggedStack::Push(m_poolFreeList, block, block);
                }
                else
                {
                    TaggedStack::Push(c->freeList, block, block);
                    c->counts += kListedOne;
                    NoteReturned();
                }
                --m_allocCount;
                return;
            }
        }
    }
}

bool fChunkPool::Contains(const void* address) const
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    for (const fTaggedPointer* list : {&m_forcedList, &m_normalList})
    {
        for (const ChunkHeader* c = static_cast<const ChunkHeader*>(list->Load().pointer); c; c = c->next)
        {
            const uintptr_t start = reinterpret_cast<uintptr_t>(c);
            if (a >= start && a < start + c->bytes)
                return true;
        }
    }
    return false;
}

// Retired chunks whose blocks have all left the magazines (or every one, when the magazines are
// gone) go back to the parent.
void fChunkPool::ReleaseRetiredChunks(bool all)
{
    ChunkHeader** link = &m_retired;
    while (ChunkHeader* c = *link)
    {
        if (!all && CachedOf(c->Counts()) != 0)
        {
            link = &c->next;
            continue;
        }
        *link = c->next;
        fUnpoisonMemory(c, c->bytes);
        m_parent->Free(c);
    }
}

uint32_t fChunkPool::TrimEmptyChunks()
{
    ForgetCandidates();
    ReleaseRetiredChunks(false);
    uint32_t released = 0;
    ChunkHeader* prev = nullptr;
    ChunkHeader* c = static_cast<ChunkHeader*>(m_normalList.PointerUnsynchronised());
    while (c)
    {
        ChunkHeader* next = c->next;
        if (c->FreeCount() < static_cast<int64_t>(c->blockCount))
        {
            prev = c;
            c = next;
            continue;
        }
        --m_normalChunks;
        m_totalBlocks -= static_cast<int64_t>(c->blockCount);
        if (prev)
            prev->next = next;
        else
            m_normalList.StoreUnsynchronised(next);
        if (m_current.PointerUnsynchronised() == c)
            m_current.StoreUnsynchronised(nullptr);
        // No caller holds a block of it, so its cached count only falls from here on.
        const uint64_t counts = __atomic_fetch_or(&c->counts, kRetired, __ATOMIC_ACQ_REL);
        if (CachedOf(counts) == 0)
        {
            fUnpoisonMemory(c, c->bytes);
            m_parent->Free(c);
        }
        else
        {
            c->next = m_retired;
            m_retired = c;
        }
        ++released;
        c = next;
    }
    ReleaseRetiredChunks(false);
    return released;
}

void fChunkPool::DropThreadCaches()
{
    // The magazines' blocks were counted out of the lists; they are free.
    AtomicAdd(m_allocCount, -m_caches.Held());
    m_caches.Release(*m_parent);
    ReleaseRetiredChunks(true);
    for (ChunkHeader* c = static_cast<ChunkHeader*>(m_normalList.PointerUnsynchronised()); c; c = c->next)
    {
        // Their blocks stay free in the chunk's count, off its list.
        const uint64_t counts = c->Counts();
        __atomic_store_n(&c->counts, static_cast<uint64_t>(ListedOf(counts) + CachedOf(counts)) * kListedOne, __ATOMIC_RELEASE);
    }
}

void fChunkPool::Clear()
{
    m_caches.Release(*m_parent);
    ReleaseRetiredChunks(true);
    for (fTaggedPointer* list : {&m_forcedList, &m_normalList})
    {
        ChunkHeader* c = static_cast<ChunkHeader*>(list->PointerUnsynchronised());
        list->Store(nullptr);
        while (c)
        {
            ChunkHeader* next = c->next;
            fUnpoisonMemory(c, c->bytes);
            m_parent->Free(c);
            c = next;
        }
    }
    m_poolFreeList.Store(nullptr);
    m_current.Store(nullptr);
    ForgetCandidates();
    m_normalChunks = m_forcedChunks = m_totalBlocks = m_allocCount = 0;
}
