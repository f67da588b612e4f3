// Allocation, sharing and growth of string blocks, instantiated for 8- and 16-bit text.
#include "kestro/src/core/strings/fStringBlock.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/memory/fSmallBlock.h"

#include <cstring>
#include <new>

namespace
{
// Allocates, copies and grows the counted text blocks, with a null block standing for the empty
// string. Functions that change a string take its block pointer by reference and look at the count
// first: a private block is edited or resized in place, while a shared one is copied and loses one
// reference. The caller's pointer is replaced only once the new block exists, so a failed
// allocation leaves the string intact.
template <typename Ch>
const Ch* EmptyText()
{
    static const Ch empty[1] = {0};
    return empty;
}
} // namespace

template <typename Ch>
const Ch* fStringRep<Ch>::CStr(const Block* b)
{
    return b ? Text(b) : EmptyText<Ch>();
}

template <typename Ch>
fStringHeader* fStringRep<Ch>::Alloc(uint64_t length, uint64_t capacity)
{
    // Capacity must be at least length, because the terminator is written at length. The
    // characters before it are left for the caller to fill; the zero at index 0 makes the block
    // read as empty until then.
    size_t size = BlockSize(capacity);
    void* p = SmallBlockAlloc(size);
    if (!p)
        p = MemAllocAligned(16, size);
    if (!p)
        return nullptr;
    Block* b = static_cast<Block*>(p);
    new (&b->refCount) std::atomic<uint32_t>(1);
    b->reserved = 0;
    b->length = length;
    b->capacity = capacity;
    Text(b)[0] = 0;
    Text(b)[length] = 0;
    return b;
}

template <typename Ch>
void fStringRep<Ch>::FreeBlock(Block* b)
{
    // The size is recomputed from capacity, so that field must always match the size the block was
    // allocated with. Blocks the small-block layer does not take back go to the heap.
    if (!SmallBlockFree(b, BlockSize(b->capacity)))
        MemFree(b);
}

template <typename Ch>
fStringHeader* fStringRep<Ch>::FromChars(const Ch* chars, uint64_t n)
{
    if (n == 0)
        return nullptr;
    Block* b = Alloc(n, n);
    if (b)
        std::memcpy(Text(b), chars, n * sizeof(Ch));
    return b;
}

template <typename Ch>
bool fStringRep<Ch>::MakeUnique(Block*& b)
{
    // A null handle or a sole owner already counts as private.
    if (!b || b->refCount.load(std::memory_order_acquire) < 2)
        return true;
    Block* copy = Alloc(b->length, b->capacity);
    if (!copy)
        return false;
    // Copies the text without its terminator, which Alloc has set.
    std::memcpy(Text(copy), Text(b), b->length * sizeof(Ch));
    Release(b);
    b = copy;
    return true;
}

template <typename Ch>
bool fStringRep<Ch>::SetCapacity(Block*& b, uint64_t n)
{
    // Within one size class the block stays where it is; otherwise the small-block layer moves
    // it (and keeps the old one when memory is out).
    void* p = SmallBlockResize(b, BlockSize(b->capacity), BlockSize(n));
    if (!p)
        return false;
    b = static_cast<Block*>(p);
    // FreeBlock and the next resize derive the block size from this field, so it has to change
    // together with the block. Shrinking below the length cuts the text.
    b->capacity = n;
    if (b->length > n)
        b->length = n;
    Text(b)[b->length] = 0;
    return true;
}

template <typename Ch>
bool fStringRep<Ch>::Resize(Block*& b, uint64_t n)
{
    if (!b)
    {
        if (n == 0)
            return true;
        b = Alloc(n, n);
        return b != nullptr;
    }
    // Returns before the sharing test, so a block of the right length may still be shared. Call
    // MakeUnique before writing to it.
    if (n == b->length)
        return true;
    if (b->refCount.load(std::memory_order_acquire) > 1)
    {
        uint64_t cap = b->capacity > n ? b->capacity : n;
        Block* nb = Alloc(n, cap);
        if (!nb)
            return false;
        // When growing, the old terminator is copied along: "abc" resized to 5 copies 4 characters
        // and still reads as "abc" until filled. Resized to 2, it copies just 2.
        uint64_t keep = b->length + 1 < n ? b->length + 1 : n;
        std::memcpy(Text(nb), Text(b), keep * sizeof(Ch));
        Text(nb)[n] = 0;
        Release(b);
        b = nb;
        return true;
    }
    if (b->capacity < n)
    {
        // Growing by half keeps repeated appends from reallocating each time: capacity 10 asked
        // for 11 becomes 15, while asked for 40 it becomes 40.
        uint64_t grown = b->capacity + b->capacity / 2;
        if (!SetCapacity(b, grown > n ? grown : n))
            return false;
    }
    b->length = n;
    Text(b)[n] = 0;
    return true;
}

template <typename Ch>
bool fStringRep<Ch>::Reserve(Block*& b, uint64_t n)
{
    if (!b)
    {
        if (n == 0)
            return true;
        b = Alloc(0, n);
        return b != nullptr;
    }
    // Enough capacity is enough even in a shared block; reserving does not make it private.
    if (b->capacity >= n)
        return true;
    if (b->refCount.load(std::memory_order_acquire) < 2)
        return SetCapacity(b, n);
    Block* nb = Alloc(b->length, n);
    if (!nb)
        return false;
    std::memcpy(Text(nb), Text(b), b->length * sizeof(Ch));
    Release(b);
    b = nb;
    return true;
}

template <typename Ch>
bool fStringRep<Ch>::AppendSlow(Block*& b, const Ch* chars, uint64_t n)
{
    if (n == 0)
        return true;
    // The usual road here: a private block that has to grow. This is Resize's private case
    // with the copy after it, without measuring the block again.
    if (b && b->refCount.load(std::memory_order_acquire) < 2)
    {
        const uint64_t old = b->length, length = old + n;
        if (b->capacity < length)
        {
            // chars may lie inside this block's own text, which the resize can move.
            const bool inside = chars >= Text(b) && chars < Text(b) + old;
            // Remembered as a distance, since the pointer may be stale once the block has moved.
            const uint64_t offset = inside ? uint64_t(chars - Text(b)) : 0;
            const uint64_t grown = b->capacity + b->capacity / 2;
            if (!SetCapacity(b, grown > length ? grown : length))
                return false;
            if (inside)
                chars = Text(b) + offset;
        }
        Ch* text = Text(b);
        std::memmove(text + old, chars, n * sizeof(Ch));
        b->length = length;
        text[length] = 0;
        return true;
    }
    // Only a null or shared block gets here, so Resize allocates a new one and copies the old text
    // into it.
    uint64_t old = Length(b);
    // chars may lie inside this string's own text, which Resize can move to another block.
    const Ch* src = chars;
    int64_t offset = -1;
    if (b && chars >= Text(b) && chars < Text(b) + old)
        offset = chars - Text(b);
    if (!Resize(b, old + n))
        return false;
    // Resize gave up this string's reference to the old block, which may be gone by now. The same
    // characters sit at the same offset in the new block.
    if (offset >= 0)
        src = Text(b) + offset;
    std::memmove(Text(b) + old, src, n * sizeof(Ch));
    return true;
}

template <typename Ch>
fStringHeader* fStringRep<Ch>::Substring(const Block* b, uint64_t pos, uint64_t count)
{
    uint64_t len = Length(b);
    if (pos > len)
        pos = len;
    // Cut against len - pos, which cannot overflow: position 4, count 10 in "abcdef" gives "ef". A
    // null block has length 0, so its text is not touched.
    if (count > len - pos)
        count = len - pos;
    return count ? FromChars(Text(b) + pos, count) : nullptr;
}

template <typename Ch>
fStringHeader* fStringRep<Ch>::Concat(const Ch* a, uint64_t na, const Ch* bb, uint64_t nb)
{
    if (na + nb == 0)
        return nullptr;
    Block* r = Alloc(na + nb, na + nb);
    if (!r)
        return nullptr;
    std::memcpy(Text(r), a, na * sizeof(Ch));
    std::memcpy(Text(r) + na, bb, nb * sizeof(Ch));
    return r;
}

// The header declares these two instantiations extern and the bodies live here, so another
// character type needs a line in both places.
template struct fStringRep<char>;
template struct fStringRep<char16_t>;
