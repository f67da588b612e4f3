#include "render/core/scene/fFrameStackAllocator.h"

#include "kestro/src/core/memory/fMemory.h"

fFrameStackAllocator::Block* fFrameStackAllocator::NewBlock(uint64_t bytes)
{
    auto* raw = static_cast<uint8_t*>(MemAllocAligned(16, bytes));
    if (!raw)
        return nullptr;
    auto* b = reinterpret_cast<Block*>(raw);
    b->next = nullptr;
    b->end = raw + bytes - kBlockReserve;
    uint8_t* room = raw + sizeof(Block);
    b->firstMark = Mark{nullptr, b, room, b->end, 1};
    m_blockBytes += bytes;
    return b;
}

fFrameStackAllocator::fFrameStackAllocator(uint64_t firstBlockSize)
{
    if (firstBlockSize < sizeof(Block) + kBlockReserve + sizeof(Mark))
        firstBlockSize = sizeof(Block) + kBlockReserve + sizeof(Mark);
    m_first = NewBlock(firstBlockSize);
    if (!m_first)
        return;
    m_block = m_first;
    m_mark = &m_first->firstMark;
    m_position = m_mark->position;
    m_end = m_mark->end;
}

fFrameStackAllocator::~fFrameStackAllocator()
{
    for (Block* b = m_first; b;)
    {
        Block* next = b->next;
        MemFree(b);
        b = next;
    }
}

void fFrameStackAllocator::PushMark()
{
    if (!m_mark)
        return;
    if (m_position == m_mark->position && m_block == m_mark->block)
    {
        ++m_mark->useCount;
        return;
    }
    // Every allocation leaves room for one mark record behind it.
    uint8_t* p = AlignUp(m_position, 8);
    auto* mark = reinterpret_cast<Mark*>(p);
    *mark = Mark{m_mark, m_block, p + sizeof(Mark), m_end, 1};
    m_position = mark->position;
    m_mark = mark;
}

void fFrameStackAllocator::PopMark()
{
    if (!m_mark)
        return;
    Mark* mark = m_mark;
    m_block = mark->block;
    m_position = mark->position;
    m_end = mark->end;
    // The block's own first mark is the floor: it is never given back.
    if (!mark->previous)
        return;
    if (--mark->useCount == 0)
    {
        m_position = reinterpret_cast<uint8_t*>(mark);
        m_mark = mark->previous;
    }
}

void* fFrameStackAllocator::AllocateSlow(uint64_t size, uint64_t alignment)
{
    if (!m_block)
        return nullptr;
    Block* previous = m_block;
    Block* candidateBefore = m_block;
    for (Block* b = m_block->next;; candidateBefore = b, b = b->next)
    {
        if (!b)
        {
            if (m_growSize == 0)
                return nullptr;
            uint64_t bytes = m_growSize;
            while (bytes < sizeof(Block) + kBlockReserve + alignment + size + sizeof(Mark))
                bytes *= 2;
            b = NewBlock(bytes);
            if (!b)
                return nullptr;
            candidateBefore->next = b;
        }
        uint8_t* p = AlignUp(reinterpret_cast<uint8_t*>(b) + sizeof(Block), alignment);
        if (p > b->end || uint64_t(b->end - p) < size + sizeof(Mark))
            continue;
        // Keep the chain in use order so a later pop walks it forward again.
        if (candidateBefore != previous)
        {
            candidateBefore->next = b->next;
            b->next = previous->next;
            previous->next = b;
        }
        m_block = b;
        m_position = p + size;
        m_end = b->end;
        return p;
    }
}

uint64_t fFrameStackAllocator::BlockCount() const
{
    uint64_t n = 0;
    for (Block* b = m_first; b; b = b->next)
        ++n;
    return n;
}

uint32_t fFrameStackAllocator::MarkDepth() const
{
    uint32_t n = 0;
    for (Mark* m = m_mark; m; m = m->previous)
        n += m->useCount;
    return n;
}
