// Chunked writing and flattening of self-contained specification data.
#include "data/spec/SpecBlobBuilder.h"

#include "kestro/src/core/containers/fContainerFatal.h"
#include "kestro/src/core/memory/fMemory.h"

#include <cstring>
#include <new>

namespace
{
// Collects the parts of a record in separate chunks and joins them into one block. Appends go to a
// chunk's own buffer, padded to the primitive's size, while pointers between chunks are kept in
// the builder as chunk indices and offsets, because buffers move as they grow and final places are
// not yet known. Flatten lays the chunks out in index order, copies them and then writes the real
// addresses, so appends made after it do not reach the block. Release frees the chunks but not a
// flattened block.
uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

void* AllocOrDie(uint64_t alignment, uint64_t size, const char* what)
{
    // Flattening an empty builder asks for 0 bytes; raising that to 1 still yields a real block
    // the caller can free.
    void* p = MemAllocAligned(alignment, size ? size : 1);
    if (!p)
        fContainerOutOfMemory(what);
    return p;
}
} // namespace

void SpecBlobChunk::Reserve(uint64_t n)
{
    if (length + n <= capacity)
        return;
    uint64_t needed = length + n;
    // needed is larger than capacity here, so the need itself is doubled: capacity 8, length 8 and
    // n 4 give 24. The buffer moves, so a slot pointer holds only until the next append.
    uint64_t newCapacity = 2 * (capacity > needed ? capacity : needed);
    auto* grown = static_cast<uint8_t*>(AllocOrDie(alignment, newCapacity, "spec blob chunk"));
    if (length)
        std::memcpy(grown, buffer, length);
    MemFree(buffer);
    buffer = grown;
    capacity = newCapacity;
}

uint8_t* SpecBlobChunk::AlignedSlot(uint64_t size)
{
    // At length 5 a size of 4 skips to 8, returns that slot and leaves length 12. This aligns the
    // offset within the chunk only; the chunk's own alignment must be at least size for the
    // flattened address to be aligned too.
    uint64_t aligned = AlignUp(length, size);
    Reserve(aligned - length);
    length = aligned;
    Reserve(size);
    uint8_t* slot = buffer + length;
    length += size;
    return slot;
}

void SpecBlobChunk::AppendU8(uint8_t value) { *AlignedSlot(1) = value; }
void SpecBlobChunk::AppendU16(uint16_t value) { std::memcpy(AlignedSlot(2), &value, 2); }
void SpecBlobChunk::AppendU32(uint32_t value) { std::memcpy(AlignedSlot(4), &value, 4); }
void SpecBlobChunk::AppendF32(float value) { std::memcpy(AlignedSlot(4), &value, 4); }
void SpecBlobChunk::AppendU64(uint64_t value) { std::memcpy(AlignedSlot(8), &value, 8); }

void SpecBlobChunk::AppendExternal(uint8_t kind, const fStringA& name, const void* address)
{
    const uint64_t value = reinterpret_cast<uint64_t>(address);
    uint8_t* slot = AlignedSlot(8);
    std::memcpy(slot, &value, 8);
    if (address)
        builder->externals.PushBack(SpecBlobExternal{index, uint64_t(slot - buffer), kind, name, address});
}

void SpecBlobChunk::AppendText(const char* text)
{
    uint64_t n = std::strlen(text) + 1;
    Reserve(n);
    std::memcpy(buffer + length, text, n);
    length += n;
}

void SpecBlobChunk::AppendPointer(SpecBlobChunk* target, uint64_t targetOffset)
{
    AppendU64(0);
    // AppendU64 may pad first, so the slot is found from the new length: starting at 5, it lands
    // at 8, length becomes 16, and 16 - 8 gives the offset.
    if (target)
        builder->AddFixup(index, target->index, length - 8, targetOffset);
}

void SpecBlobChunk::AlignTo(uint64_t alignment)
{
    if (alignment <= 1)
        return;
    uint64_t aligned = AlignUp(length, alignment);
    Reserve(aligned - length);
    length = aligned;
}

void SpecBlobChunk::AppendString(const char* text)
{
    if (!text)
    {
        AppendU64(0);
        return;
    }
    SpecBlobChunk* chunk = builder->AddChunk(0, 1);
    chunk->AppendText(text);
    AppendPointer(chunk, 0);
}

SpecBlobChunk* SpecBlobBuilder::AddChunk(uint64_t initialCapacity, uint64_t alignment)
{
    auto* chunk = ::new (AllocOrDie(16, sizeof(SpecBlobChunk), "spec blob chunk")) SpecBlobChunk{};
    chunk->builder = this;
    chunk->alignment = alignment;
    chunk->index = chunks.Count();
    chunk->capacity = initialCapacity > 8 ? initialCapacity : 8;
    chunk->buffer = static_cast<uint8_t*>(AllocOrDie(alignment, chunk->capacity, "spec blob chunk"));
    chunk->length = 0;
    chunks.PushBack(chunk);
    if (alignment > largestAlignment)
        largestAlignment = alignment;
    return chunk;
}

void SpecBlobBuilder::AddFixup(uint64_t sourceChunk, uint64_t targetChunk, uint64_t sourceOffset, uint64_t targetOffset)
{
    fixups.PushBack(SpecBlobFixup{sourceChunk, targetChunk, sourceOffset, targetOffset});
}

SpecBlobChunk* SpecBlobBuilder::Absorb(SpecBlobBuilder& other)
{
    if (other.chunks.IsEmpty())
        return nullptr;
    uint64_t base = chunks.Count();
    for (SpecBlobChunk* chunk : other.chunks)
    {
        // With 3 chunks already here, other's chunk 0 becomes 3 and its fix-up from 0 to 1 becomes
        // 3 to 4. The builder pointer changes as well, so later pointer appends on moved chunks
        // are recorded here.
        chunk->index += base;
        chunk->builder = this;
        chunks.PushBack(chunk);
    }
    for (const SpecBlobFixup& f : other.fixups)
        fixups.PushBack(SpecBlobFixup{f.sourceChunk + base, f.targetChunk + base, f.sourceOffset, f.targetOffset});
    for (const SpecBlobExternal& e : other.externals)
        externals.PushBack(SpecBlobExternal{e.chunk + base, e.offset, e.kind, e.name, e.address});
    if (other.largestAlignment > largestAlignment)
        largestAlignment = other.largestAlignment;
    // Only the arrays go; the chunks themselves now belong to this builder and are freed by its
    // Release.
    other.chunks.Destroy();
    other.fixups.Destroy();
    other.externals.Destroy();
    return chunks[base];
}

void* SpecBlobBuilder::Flatten() const
{
    uint64_t count = chunks.Count();
    auto* offsets = static_cast<uint64_t*>(AllocOrDie(16, count * sizeof(uint64_t), "spec blob offsets"));
    uint64_t running = 0;
    for (uint64_t i = 0; i < count; ++i)
    {
        // Lengths 12, 5 and 8 with alignments 8, 1 and 8 give offsets 0, 12 and 24.
        offsets[i] = AlignUp(running, chunks[i]->alignment);
        running = offsets[i] + chunks[i]->length;
    }
    // Aligned offsets give aligned addresses only if the block starts at the strictest alignment
    // among the chunks.
    auto* blob = static_cast<uint8_t*>(AllocOrDie(largestAlignment, running, "spec blob"));
    for (uint64_t i = 0; i < count; ++i)
        if (chunks[i]->length)
            std::memcpy(blob + offsets[i], chunks[i]->buffer, chunks[i]->length);
    // Must follow the copies, which would otherwise put the zero placeholders back over the
    // addresses. These are absolute, so a byte copy of the block would still point into this one.
    for (const SpecBlobFixup& f : fixups)
    {
        uint64_t address = reinterpret_cast<uint64_t>(blob + offsets[f.targetChunk] + f.targetOffset);
        std::memcpy(blob + offsets[f.sourceChunk] + f.sourceOffset, &address, 8);
    }
    MemFree(offsets);
    return blob;
}

void SpecBlobBuilder::Release()
{
    for (SpecBlobChunk* chunk : chunks)
    {
        MemFree(chunk->buffer);
        chunk->~SpecBlobChunk();
        MemFree(chunk);
    }
    chunks.Destroy();
    fixups.Destroy();
    externals.Destroy();
}
