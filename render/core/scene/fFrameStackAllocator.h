// Per-thread-slot stack allocator for a frame's draw records: marks pushed and popped around a
// frame (and a view) give everything back at once. Blocks stay in the chain and serve frame after
// frame; a new block is made only when a frame needs more than the chain holds.
#pragma once

#include <cstdint>

class fFrameStackAllocator
{
public:
    static constexpr uint64_t kGrowSize = 65536;
    static constexpr uint64_t kBlockReserve = 16;

    explicit fFrameStackAllocator(uint64_t firstBlockSize);
    ~fFrameStackAllocator();
    fFrameStackAllocator(const fFrameStackAllocator&) = delete;
    fFrameStackAllocator& operator=(const fFrameStackAllocator&) = delete;

    void PushMark();
    void PopMark();

    // 8-byte aligned; null only when a new block was needed and could not be made.
    void* Allocate(uint64_t size)
    {
        uint8_t* p = AlignUp(m_position, 8);
        if (p > m_end || uint64_t(m_end - p) < size + sizeof(Mark))
            return AllocateSlow(size, 8);
        m_position = p + size;
        return p;
    }
    void* AllocateSlow(uint64_t size, uint64_t alignment);

    // Tests and reports.
    uint64_t BlockCount() const;
    uint64_t BlockBytes() const { return m_blockBytes; }
    const void* Position() const { return m_position; }
    uint32_t MarkDepth() const;
    void SetGrowSize(uint64_t bytes) { m_growSize = bytes; }

private:
    struct Block;
    struct Mark
    {
        Mark* previous;
        Block* block;
        uint8_t* position;
        uint8_t* end;
        uint32_t useCount;
    };
    struct Block
    {
        Block* next;
        uint8_t* end;
        Mark firstMark;
    };

    static uint8_t* AlignUp(uint8_t* p, uint64_t a) { return reinterpret_cast<uint8_t*>((uintptr_t(p) + a - 1) & ~uintptr_t(a - 1)); }
    Block* NewBlock(uint64_t bytes);

    Mark* m_mark = nullptr;
    Block* m_block = nullptr;
    uint8_t* m_position = nullptr;
    uint8_t* m_end = nullptr;
    uint64_t m_growSize = kGrowSize;
    Block* m_first = nullptr;
    uint64_t m_blockBytes = 0;
};
