// Builds one contiguous allocation that holds its own internal pointers. Writers append to
// separately growing chunks; a pointer between chunks is an 8-byte slot plus a recorded fix-up,
// written as a real address only when Flatten lays every chunk out in one block.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

struct SpecBlobBuilder;

// Invariant: an appended primitive of size s starts at a multiple of s within its chunk; skipped
// bytes are padding and never written.
struct SpecBlobChunk
{
    SpecBlobBuilder* builder;
    uint64_t alignment;  // power of two; alignment of the buffer and of the chunk's flattened start
    uint64_t index;      // position in the builder's chunks
    uint8_t* buffer;
    uint64_t length;     // bytes written so far; writers may raise it to pad
    uint64_t capacity;

    void Reserve(uint64_t n);
    void AppendU8(uint8_t value);
    void AppendU16(uint16_t value);
    void AppendU32(uint32_t value);
    void AppendF32(float value);
    // Also plain addresses of data outside the builder, which need no fix-up.
    void AppendU64(uint64_t value);
    // The address of another resource's data (see SpecBlobExternal), recorded with its name; a
    // null address is a plain null slot.
    void AppendExternal(uint8_t kind, const fStringA& name, const void* address);
    // The text's bytes and its NUL, unaligned.
    void AppendText(const char* text);
    // An aligned 8-byte slot holding 0, fixed up to (target, targetOffset) when target is given.
    void AppendPointer(SpecBlobChunk* target, uint64_t targetOffset);
    // A pointer to a new 1-aligned chunk holding the text; null writes a null slot.
    void AppendString(const char* text);
    // Raises the length to a multiple of the alignment (0 counts as 1); the skipped bytes are padding.
    void AlignTo(uint64_t alignment);

private:
    uint8_t* AlignedSlot(uint64_t size);
};

struct SpecBlobFixup
{
    uint64_t sourceChunk;
    uint64_t targetChunk;
    uint64_t sourceOffset;
    uint64_t targetOffset;
};

// A slot holding the plain address of another resource's data: the SpecDef a struct field names
// by "Ref", the EnumNamer list of an integer field's "Enum" or "Flags". The address is valid only
// while that resource stays loaded, so data written for an archive must turn each slot into a
// fix-up to the resource packed beside it.
struct SpecBlobExternal
{
    enum Kind : uint8_t
    {
        kSpecDef,
        kEnumNamer,
    };
    uint64_t chunk;
    uint64_t offset;
    uint8_t kind;
    fStringA name;
    const void* address;
};

// A plain record, usually on the caller's stack; used by one thread at a time.
struct SpecBlobBuilder
{
    fArray<SpecBlobChunk*> chunks;
    fArray<SpecBlobFixup> fixups;
    fArray<SpecBlobExternal> externals;
    uint64_t largestAlignment = 1;

    SpecBlobChunk* AddChunk(uint64_t initialCapacity, uint64_t alignment);
    void AddFixup(uint64_t sourceChunk, uint64_t targetChunk, uint64_t sourceOffset, uint64_t targetOffset);
    // Moves every chunk, fix-up and external slot of other into this builder (indices shifted past ours) and
    // returns other's first chunk, or null when other has none. Other keeps only empty arrays.
    SpecBlobChunk* Absorb(SpecBlobBuilder& other);
    // The first chunk lands at offset 0, so the result is the root record's address. The caller
    // owns it (MemFree); the builder is unchanged.
    void* Flatten() const;
    // Frees every chunk; the builder is not used afterwards.
    void Release();
};
