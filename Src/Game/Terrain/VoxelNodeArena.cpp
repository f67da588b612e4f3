// Chunks of the voxel node pools on large pages (VoxelNodeArena.h).
#include "Src/Game/Terrain/VoxelNodeArena.h"

#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/platform/VirtualMemory.h"

#include <cstring>

namespace Game::Terrain
{
// Constant initialisation has the arena ready before any dynamic initialiser runs, so start-up
// code in other files can already allocate from it.
VoxelNodeArena& VoxelNodeArena::Get()
{
    static constinit VoxelNodeArena s_arena;
    return s_arena;
}

// Finds the span by address range, then the block by its exact start. An address in the middle of
// a block, or at one already given back, yields the span with a null block, which callers tell
// apart from an address in no span.
VoxelNodeArena::Span* VoxelNodeArena::SpanOf(const void* p, Block*& block)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    for (Span& s : m_spans)
    {
        if (s.base == 0 || at < s.base || at >= s.base + kSpanBytes)
            continue;
        block = nullptr;
        for (uint32_t i = 0; i < s.blockCount; ++i)
            if (s.base + s.blocks[i].offset == at && s.blocks[i].live)
                block = &s.blocks[i];
        return &s;
    }
    return nullptr;
}

void* VoxelNodeArena::TakeFromSpans(size_t alignment, size_t size)
{
    // A given-back block of the same size first, then room at the end of a span.
    for (Span& s : m_spans)
        if (s.base != 0)
            for (uint32_t i = 0; i < s.blockCount; ++i)
            {
                Block& b = s.blocks[i];
                // Only an exact size match is reused, so the record's bytes stay true without
                // splitting blocks. The alignment is tested again because the block may have been
                // carved for a smaller one.
                if (!b.live && b.bytes == size && (s.base + b.offset) % alignment == 0)
                {
                    b.live = true;
                    return reinterpret_cast<void*>(s.base + b.offset);
                }
            }
    for (Span& s : m_spans)
    {
        if (s.base == 0)
            continue;
        // Rounds up to the alignment, a power of two: with 100 bytes used and alignment 64, (100 +
        // 63) & ~63 gives 128. A span starts on a large page, so an aligned offset gives an
        // aligned address.
        const size_t offset = (size_t(s.used) + alignment - 1) & ~(alignment - 1);
        if (offset + size <= kSpanBytes && s.blockCount < kMaxBlocksPerSpan)
        {
            s.blocks[s.blockCount++] = Block{uint32_t(offset), uint32_t(size), true};
            s.used = uint32_t(offset + size);
            return reinterpret_cast<void*>(s.base + offset);
        }
    }
    return nullptr;
}

// On false the memory still belongs to the caller, which must release it.
bool VoxelNodeArena::PublishSpan(void* memory, size_t size)
{
    for (Span& s : m_spans)
        if (s.base == 0)
        {
            s.base = reinterpret_cast<uintptr_t>(memory);
            s.blocks[0] = Block{0, uint32_t(size), true};
            s.blockCount = 1;
            s.used = uint32_t(size);
            return true;
        }
    return false;
}

void* VoxelNodeArena::AllocAligned(size_t alignment, size_t size)
{
    if (alignment < 16)
        alignment = 16;
    // Alignments past a large page are not had from a span's carving.
    if (size == 0 || size > kSpanBytes || alignment > fVirtualLargePageSize() || (alignment & (alignment - 1)) != 0)
        return fDefaultParentAllocator().AllocAligned(alignment, size);
    void* p;
    {
        fScopedSpinFlag hold(m_busy);
        p = TakeFromSpans(alignment, size);
    }
    if (!p)
    {
        // A new span is mapped without the lock, which frees and the other pools' growth take.
        if (void* memory = fVirtualAllocLargePages(kSpanBytes))
        {
            bool published;
            {
                fScopedSpinFlag hold(m_busy);
                // Another thread may have made room meanwhile.
                p = TakeFromSpans(alignment, size);
                // A span is published only if the second try also failed; otherwise the fresh
                // mapping is surplus and is released below, outside the lock.
                published = !p && PublishSpan(memory, size);
            }
            if (published)
                p = memory;
            else
                fVirtualRelease(memory, kSpanBytes);
        }
    }
    return p ? p : fDefaultParentAllocator().AllocAligned(alignment, size);
}

// Marks the block free, and when it was the span's last live one, empties the slot under the lock
// and unmaps the memory after it.
void VoxelNodeArena::Free(void* block)
{
    if (!block)
        return;
    void* release = nullptr;
    {
        fScopedSpinFlag hold(m_busy);
        Block* b = nullptr;
        if (Span* s = SpanOf(block, b))
        {
            // An address inside a span that names no live block was never handed out as one.
            if (!b)
                return;
            b->live = false;
            bool empty = true;
            for (uint32_t i = 0; i < s->blockCount && empty; ++i)
                empty = !s->blocks[i].live;
            if (!empty)
                return;
            // Clearing the slot before the lock is dropped keeps other threads from carving blocks
            // out of memory about to be unmapped.
            release = reinterpret_cast<void*>(s->base);
            *s = Span{};
        }
    }
    // Every path that found a span has returned or set release, so null here means the block came
    // from the parent.
    if (release)
        fVirtualRelease(release, kSpanBytes);
    else
        fDefaultParentAllocator().Free(block);
}

bool VoxelNodeArena::Owns(const void* block)
{
    {
        fScopedSpinFlag hold(m_busy);
        Block* b = nullptr;
        if (SpanOf(block, b))
            return b != nullptr;
    }
    return fDefaultParentAllocator().Owns(block);
}

size_t VoxelNodeArena::Size(const void* block)
{
    {
        fScopedSpinFlag hold(m_busy);
        Block* b = nullptr;
        if (SpanOf(block, b))
            return b ? b->bytes : 0;
    }
    return fDefaultParentAllocator().Size(block);
}

// Always moves the block, even when shrinking. If the new allocation fails, the old block stays
// valid and still belongs to the caller.
void* VoxelNodeArena::Realloc(void* block, size_t size)
{
    if (!block)
        return Alloc(size);
    const size_t old = Size(block);
    void* moved = Alloc(size);
    if (!moved)
        return nullptr;
    std::memcpy(moved, block, old < size ? old : size);
    Free(block);
    return moved;
}

void* VoxelNodeArena::ReallocInPlace(void* block, size_t size)
{
    if (!block)
        return nullptr;
    {
        fScopedSpinFlag hold(m_busy);
        Block* b = nullptr;
        // A smaller size leaves the recorded bytes as they were, so Size still reports the carved
        // size and later reuse matches on that.
        if (SpanOf(block, b))
            return b && size <= b->bytes ? block : nullptr;
    }
    return fDefaultParentAllocator().ReallocInPlace(block, size);
}

uint32_t VoxelNodeArena::SpanCount()
{
    fScopedSpinFlag hold(m_busy);
    uint32_t n = 0;
    for (const Span& s : m_spans)
        n += s.base != 0;
    return n;
}
} // namespace Game::Terrain
