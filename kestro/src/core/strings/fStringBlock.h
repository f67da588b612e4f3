// The shared block under fStringA and fStringW: {atomic count; length; capacity; text[capacity+1]}.
// A block whose count is 2 or more is never written; every change first makes it private.
// Every operation that needs a block reports a failed allocation and leaves the string as it was.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct fStringHeader
{
    std::atomic<uint32_t> refCount;
    uint32_t reserved;
    uint64_t length;
    uint64_t capacity;
};
static_assert(sizeof(fStringHeader) == 24, "string header layout");

template <typename Ch>
struct fStringRep
{
    using Block = fStringHeader;

    static constexpr size_t BlockSize(uint64_t capacity) { return sizeof(Block) + (capacity + 1) * sizeof(Ch); }
    static Ch* Text(Block* b) { return reinterpret_cast<Ch*>(b + 1); }
    static const Ch* Text(const Block* b) { return reinterpret_cast<const Ch*>(b + 1); }
    static const Ch* CStr(const Block* b);
    static uint64_t Length(const Block* b) { return b ? b->length : 0; }

    // A new block with count 1, the given length and capacity, and a terminator at length.
    static Block* Alloc(uint64_t length, uint64_t capacity);
    static Block* FromChars(const Ch* chars, uint64_t n);  // null for n == 0 or failure
    static void FreeBlock(Block* b);
    static void AddRef(Block* b)
    {
        if (b)
            b->refCount.fetch_add(1, std::memory_order_relaxed);
    }
    static void Release(Block* b)
    {
        // A count of 1 means no other handle exists, so none can be copied from concurrently:
        // the sole owner frees without the atomic decrement.
        if (b && (b->refCount.load(std::memory_order_acquire) == 1 ||
                  b->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1))
            FreeBlock(b);
    }

    static bool MakeUnique(Block*& b);
    static bool SetCapacity(Block*& b, uint64_t n);  // private blocks only
    static bool Resize(Block*& b, uint64_t n);
    static bool Reserve(Block*& b, uint64_t n);
    static bool AppendChars(Block*& b, const Ch* chars, uint64_t n)
    {
        // Private block with room: the text stays where it is, so chars may even lie inside it.
        // Length and block are kept in locals: the copy may not be assumed to leave them alone.
        Block* const block = b;
        if (block)
        {
            const uint64_t length = block->length + n;
            if (length <= block->capacity && block->refCount.load(std::memory_order_acquire) < 2)
            {
                Ch* text = Text(block);
                __builtin_memmove(text + block->length, chars, n * sizeof(Ch));
                block->length = length;
                text[length] = 0;
                return true;
            }
        }
        return AppendSlow(b, chars, n);
    }
    static bool AppendSlow(Block*& b, const Ch* chars, uint64_t n);
    static Block* Substring(const Block* b, uint64_t pos, uint64_t count);
    static Block* Concat(const Ch* a, uint64_t na, const Ch* b, uint64_t nb);
};

extern template struct fStringRep<char>;
extern template struct fStringRep<char16_t>;
