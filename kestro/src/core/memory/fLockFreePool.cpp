// Lock-free pool: pop/push by 128-bit compare-and-swap, lock-free growth by whole chunks.
#include "kestro/src/core/memory/fLockFreePool.h"

#include "kestro/src/core/memory/fMemoryPoison.h"

namespace
{
// The header at the start of each parent allocation. next is the first word because GrowLockFree
// links chunks with the stack's own push, while the other functions walk them through c->next.
struct Chunk
{
    Chunk* next;
    // Kept per chunk because Grow accepts any size: FreeAll carves again by it and ReleaseChunks
    // unpoisons by it.
    size_t bytes;
};

// Where a parked run's head block keeps the run's last block and the link to the next run.
constexpr size_t kRunTailOffset = 8;
constexpr size_t kRunLinkOffset = 16;
// Three words: block link, run tail, run link. Smaller blocks cannot hold them, so their pools
// park nothing.
constexpr size_t kRunHeadBytes = 24;

KESTRO_NO_ASAN void* RunTail(void* head)
{
    return *reinterpret_cast<void**>(static_cast<char*>(head) + kRunTailOffset);
}
}

// A free block stores its link in its first word, hence at least 8 bytes and a multiple of 8: 3
// becomes 8, 20 becomes 24. m_keepsRuns tests the rounded size, so a request for 17 bytes still
// keeps runs.
fLockFreePool::fLockFreePool(fParentAllocator* parent, size_t blockSize, size_t growthBytes)
    : m_parent(parent ? parent : &fDefaultParentAllocator()),
      m_blockSize(blockSize < 8 ? 8 : (blockSize + 7) & ~size_t(7)), m_growthBytes(growthBytes),
      m_keepsRuns(growthBytes != 0 && m_blockSize >= kRunHeadBytes), m_caches(this, &fLockFreePool::FlushRun, growthBytes != 0)
{
    EnlistIfEarly();
}

fLockFreePool::~fLockFreePool()
{
    ReleaseChunks();
}

// With 4096 bytes and 24-byte blocks, (4096 - 16) / 24 gives 170 blocks. When none fit, first is
// still set but last is null, so callers must test the count before using either.
KESTRO_NO_ASAN size_t fLockFreePool::CarveChunk(void* chunk, size_t bytes, void*& first, void*& last) const
{
    const size_t count = bytes > kChunkHeaderBytes ? (bytes - kChunkHeaderBytes) / m_blockSize : 0;
    char* base = static_cast<char*>(chunk) + kChunkHeaderBytes;
    for (size_t i = 0; i < count; ++i)
        *reinterpret_cast<void**>(base + i * m_blockSize) = i + 1 < count ? base + (i + 1) * m_blockSize : nullptr;
    first = base;
    last = count ? base + (count - 1) * m_blockSize : nullptr;
    fPoisonMemory(base, count * m_blockSize);
    return count;
}

KESTRO_NO_ASAN void* LockFreeStack::Pop(fLockFreePool& pool)
{
    for (;;)
    {
        if (void* block = TaggedStack::Pop(pool.m_freeList))
        {
            fUnpoisonMemory(block, pool.m_blockSize);
            return block;
        }
        // Another thread may take the reclaimed blocks first, so success here means trying the pop
        // again, not that a block is waiting.
        if (pool.ReclaimRuns())
            continue;
        if (pool.m_growthBytes == 0 || !pool.GrowLockFree())
            return nullptr;
    }
}

KESTRO_NO_ASAN void LockFreeStack::Push(fLockFreePool& pool, void* first, void* last)
{
    // Poison before the swap publishes the blocks: a popper unpoisons only after its swap.
    if (first == last)
        fPoisonMemory(first, pool.m_blockSize);
    // Only a single block is poisoned here; a longer run must arrive already poisoned.
    TaggedStack::Push(pool.m_freeList, first, last);
}

// Out of line on purpose: the magazine is picked by the calling thread's slot on every call.
__attribute__((noinline)) KESTRO_NO_ASAN void* fLockFreePool::Pop()
{
    if (fBlockMagazine* m = m_caches.Mine(*m_parent))
    {
        void* block = m->Pop();
        if (!block)
            block = RefillAndPop(*m);
        // Blocks stay poisoned inside magazines and runs, and RefillAndPop returns its block
        // poisoned too, so this one call covers both sources.
        if (block)
            fUnpoisonMemory(block, m_blockSize);
        return block;
    }
    return LockFreeStack::Pop(*this);
}

__attribute__((noinline)) KESTRO_NO_ASAN size_t fLockFreePool::PopMany(void** out, size_t n)
{
    fBlockMagazine* m = m_caches.Mine(*m_parent);
    size_t got = 0;
    if (!m)
    {
        while (got < n && (out[got] = LockFreeStack::Pop(*this)) != nullptr)
            ++got;
        return got;
    }
    while (got < n)
    {
        const size_t left = n - got;
        // For n = 10 and a magazine holding 3, this takes 3, RefillAndPop adds 1, and the next
        // turn takes the other 6 from the run just loaded, if it is long enough.
        got += m->PopMany(out + got, left < kMagazineBlocks ? uint32_t(left) : kMagazineBlocks);
        if (got == n)
            break;
        void* block = RefillAndPop(*m);
        if (!block)
            break;
        out[got++] = block;
    }
    for (size_t i = 0; i < got; ++i)
        fUnpoisonMemory(out[i], m_blockSize);
    return got;
}

__attribute__((noinline)) KESTRO_NO_ASAN void fLockFreePool::Push(void* block)
{
    if (fBlockMagazine* m = m_caches.Mine(*m_parent))
    {
        // Done before the block enters the magazine, because it may later leave in a run, and runs
        // are expected to be poisoned.
        fPoisonMemory(block, m_blockSize);
        if (!m->Push(block))
        {
            void *first, *last;
            // A run comes out only when rotating displaces one; it must be full, as ParkRun stores
            // no count. The second push relies on the room made here.
            if (m->RotateFull(first, last))
                ParkRun(first, last);
            m->Push(block);
        }
        return;
    }
    LockFreeStack::Push(*this, block, block);
}

// The magazine is empty: take the spare run, else a parked run, else a run from the free list,
// growing the pool when both are empty.
KESTRO_NO_ASAN void* fLockFreePool::RefillAndPop(fBlockMagazine& m)
{
    if (!m.TakeSpare())
    {
        void *first, *last;
        if (TakeParkedRun(first, last))
        {
            // A parked run carries no count; its length is kMagazineBlocks by rule, so nothing is
            // walked.
            m.Load(first, last, kMagazineBlocks);
            return m.Pop();
        }
        size_t n;
        while ((n = TaggedStack::PopRun(m_freeList, kMagazineBlocks, first, last)) == 0)
        {
            // No test of m_growthBytes is needed: a pool that may not grow has no magazines and
            // does not get here. The loop repeats because other threads may empty the list again.
            if (!ReclaimRuns() && !GrowLockFree())
                return nullptr;
        }
        m.Load(first, last, static_cast<uint32_t>(n));
    }
    return m.Pop();
}

// The callback the constructor gives to m_caches. A short run must not be parked, since its taker
// would load it as kMagazineBlocks blocks.
void fLockFreePool::FlushRun(void* pool, void* first, void* last, uint32_t count)
{
    fLockFreePool* self = static_cast<fLockFreePool*>(pool);
    if (count == kMagazineBlocks)
        self->ParkRun(first, last);
    else
        self->PushRun(first, last);
}

KESTRO_NO_ASAN void fLockFreePool::ParkRun(void* first, void* last)
{
    if (!m_keepsRuns)
    {
        TaggedStack::Push(m_freeList, first, last);
        return;
    }
    // Written before the swap that publishes the run; the taker reads it after its own swap.
    *reinterpret_cast<void**>(static_cast<char*>(first) + kRunTailOffset) = last;
    // Only the head block goes on the run stack, as both first and last; the rest of the run
    // follows through its word 0 links.
    TaggedStack::Push(m_fullRuns, first, first, kRunLinkOffset);
}

KESTRO_NO_ASAN bool fLockFreePool::TakeParkedRun(void*& first, void*& last)
{
    void* run = m_keepsRuns ? TaggedStack::Pop(m_fullRuns, kRunLinkOffset) : nullptr;
    if (!run)
        return false;
    first = run;
    last = RunTail(run);
    return true;
}

KESTRO_NO_ASAN bool fLockFreePool::ReclaimRuns()
{
    if (!m_keepsRuns)
        return false;
    bool moved = false;
    while (void* run = TaggedStack::Pop(m_fullRuns, kRunLinkOffset))
    {
        // The tail is read before the push publishes the run; afterwards another thread may own
        // the head block and overwrite that word.
        TaggedStack::Push(m_freeList, run, RunTail(run));
        moved = true;
    }
    return moved;
}

KESTRO_NO_ASAN bool fLockFreePool::GrowLockFree()
{
    void* mem = m_parent->Alloc(m_growthBytes);
    if (!mem)
        return false;
    Chunk* chunk = static_cast<Chunk*>(mem);
    // Set before the push, so whoever finds the chunk on the list sees its size.
    chunk->bytes = m_growthBytes;
    TaggedStack::Push(m_chunkList, chunk, chunk);
    void *first, *last;
    if (CarveChunk(chunk, m_growthBytes, first, last))
        TaggedStack::Push(m_freeList, first, last);
    return true;
}

// For callers that hold their own lock: the list heads are read and stored in separate steps. The
// size is raised to fit one block, so 24-byte blocks need at least 40 bytes.
KESTRO_NO_ASAN bool fLockFreePool::Grow(size_t bytes)
{
    if (bytes < m_blockSize + kChunkHeaderBytes)
        bytes = m_blockSize + kChunkHeaderBytes;
    void* mem = m_parent->Alloc(bytes);
    if (!mem)
        return false;
    Chunk* chunk = static_cast<Chunk*>(mem);
    chunk->bytes = bytes;
    chunk->next = static_cast<Chunk*>(m_chunkList.PointerUnsynchronised());
    m_chunkList.StoreUnsynchronised(chunk);
    void *first, *last;
    // The old free list is hung behind the new blocks, so the chunk's first block becomes the
    // head. AllocRun depends on that order.
    if (CarveChunk(chunk, bytes, first, last))
    {
        *static_cast<void**>(last) = m_freeList.PointerUnsynchronised();
        m_freeList.StoreUnsynchronised(first);
    }
    return true;
}

KESTRO_NO_ASAN void* fLockFreePool::Alloc()
{
    if (!m_freeList.PointerUnsynchronised() && !ReclaimRuns())
    {
        if (m_growthBytes == 0 || !Grow(m_growthBytes))
            return nullptr;
    }
    void* block = m_freeList.PointerUnsynchronised();
    m_freeList.Store(*static_cast<void**>(block));
    fUnpoisonMemory(block, m_blockSize);
    return block;
}

KESTRO_NO_ASAN size_t fLockFreePool::AllocRun(size_t n, void*& first, void*& last)
{
    // link is the place where the next block's address goes: first itself to begin with, then word
    // 0 of the last block taken.
    void** link = &first;
    size_t got = 0;
    while (got < n)
    {
        void* block = m_freeList.PointerUnsynchronised();
        if (!block)
        {
            if (ReclaimRuns())
                continue;
            if (m_growthBytes == 0 || !Grow(m_growthBytes))
                break;
            // A new chunk's blocks lie on the free list in address order: the run takes the
            // first of them without walking their links.
            block = m_freeList.PointerUnsynchronised();
            // Repeats the raise that Grow applies, so that fresh matches the count it carved.
            const size_t chunkBytes =
                m_growthBytes < m_blockSize + kChunkHeaderBytes ? m_blockSize + kChunkHeaderBytes : m_growthBytes;
            const size_t fresh = (chunkBytes - kChunkHeaderBytes) / m_blockSize;
            const size_t take = fresh < n - got ? fresh : n - got;
            // With 63 fresh 64-byte blocks and 10 wanted, end is block + 576, the tenth block. Its
            // link, read before the run overwrites it, makes the eleventh the new head.
            char* end = static_cast<char*>(block) + (take - 1) * m_blockSize;
            m_freeList.StoreUnsynchronised(*reinterpret_cast<void**>(end));
            *link = block;
            link = reinterpret_cast<void**>(end);
            last = end;
            got += take;
            continue;
        }
        m_freeList.StoreUnsynchronised(*static_cast<void**>(block));
        *link = block;
        link = static_cast<void**>(block);
        last = block;
        ++got;
    }
    // With nothing taken, first and last stay unset; the caller must check the count.
    if (got)
        *link = nullptr;
    return got;
}

KESTRO_NO_ASAN bool fLockFreePool::Reserve(size_t n)
{
    // Parked runs count towards n once they are on the free list; blocks in magazines do not.
    ReclaimRuns();
    size_t have = 0;
    for (void* b = m_freeList.PointerUnsynchronised(); b && have < n; b = *static_cast<void**>(b))
        ++have;
    if (have >= n)
        return true;
    if (m_growthBytes == 0)
        return false;
    const size_t perChunk = m_growthBytes > kChunkHeaderBytes ? (m_growthBytes - kChunkHeaderBytes) / m_blockSize : 0;
    if (perChunk == 0)
        return false;
    while (have < n)
    {
        if (!Grow(m_growthBytes))
            return false;
        // With 30 free, 100 wanted and 63 per chunk, two chunks are added, giving 156.
        have += perChunk;
    }
    return true;
}

KESTRO_NO_ASAN void fLockFreePool::FreeAll()
{
    // Magazines and parked runs are forgotten before carving, which lists every block again; one
    // left in either place would be handed out twice. No other thread may use the pool meanwhile.
    m_caches.DropAll();
    m_fullRuns.StoreUnsynchronised(nullptr);
    m_freeList.StoreUnsynchronised(nullptr);
    for (Chunk* c = static_cast<Chunk*>(m_chunkList.PointerUnsynchronised()); c; c = c->next)
    {
        void *first, *last;
        if (CarveChunk(c, c->bytes, first, last))
        {
            *static_cast<void**>(last) = m_freeList.PointerUnsynchronised();
            m_freeList.StoreUnsynchronised(first);
        }
    }
}

KESTRO_NO_ASAN void fLockFreePool::ReleaseChunks()
{
    m_caches.Release(*m_parent);
    Chunk* c = static_cast<Chunk*>(m_chunkList.PointerUnsynchronised());
    LockFreeStack::Clear(m_chunkList);
    LockFreeStack::Clear(m_freeList);
    LockFreeStack::Clear(m_fullRuns);
    while (c)
    {
        // Read before the parent takes the chunk back, since the header goes with it.
        Chunk* next = c->next;
        // The parent and the memory's next user must be able to touch the whole chunk, so its
        // poison is lifted first.
        fUnpoisonMemory(c, c->bytes);
        m_parent->Free(c);
        c = next;
    }
}

size_t fLockFreePool::ChunkCount() const
{
    size_t n = 0;
    // Chunks are added only at the front, so a walk from one loaded head stays valid while others
    // grow the pool, but not during ReleaseChunks.
    for (const Chunk* c = static_cast<const Chunk*>(m_chunkList.Load().pointer); c; c = c->next)
        ++n;
    return n;
}
