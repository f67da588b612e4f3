// Layout of chunks and appends, and nested data flattened into one self-contained allocation.
#include "data/spec/SpecBlobBuilder.h"
#include "kestro/src/core/memory/fMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// Copies the bytes out with memcpy, so a value can be read at a raw offset without the block
// having to hold a typed or aligned object there.
template <typename T>
T Read(const void* base, uint64_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof(T));
    return value;
}

// A flattened pointer is an eight-byte absolute address, so tests can compare it directly with
// base plus an expected offset.
const uint8_t* ReadPointer(const void* base, uint64_t offset)
{
    return reinterpret_cast<const uint8_t*>(Read<uint64_t>(base, offset));
}

// Flattened blocks are given back with MemFree rather than delete. Holding them in a unique_ptr
// also frees them when an ASSERT leaves a test early.
struct BlobDeleter
{
    void operator()(void* p) const { MemFree(p); }
};
using Blob = std::unique_ptr<void, BlobDeleter>;
} // namespace

TEST(SpecBlobBuilder, OneChunkFlattensToItsLengthAtItsAlignment)
{
    SpecBlobBuilder b;
    SpecBlobChunk* c = b.AddChunk(0, 8);
    c->AppendText("ab");
    Blob blob(b.Flatten());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(blob.get()) % 8, 0u);
    // Two letters and the NUL need 3 bytes. The check is a lower bound because the allocation may
    // be larger than the request.
    EXPECT_GE(MemGetSize(blob.get()), 3u);
    EXPECT_STREQ(static_cast<const char*>(blob.get()), "ab");
    b.Release();
}

// Traced layout: first fills 0 to 2, second has alignment 1 and follows at 3 to 7, third needs a
// multiple of 4 and takes 8 to 11.
TEST(SpecBlobBuilder, ChunksArePlacedAtTheirAlignmentsInOrder)
{
    SpecBlobBuilder b;
    SpecBlobChunk* first = b.AddChunk(0, 8);
    SpecBlobChunk* second = b.AddChunk(0, 1);
    SpecBlobChunk* third = b.AddChunk(0, 4);
    for (uint8_t i = 0; i < 3; ++i)
        first->AppendU8(uint8_t(0x10 + i));
    for (uint8_t i = 0; i < 5; ++i)
        second->AppendU8(uint8_t(0x20 + i));
    third->AppendU32(0xA1B2C3D4u);
    // The root chunk points at the third chunk's start: offset 8 tells the placement.
    SpecBlobChunk* root = b.AddChunk(0, 8);
    root->AppendPointer(third, 0);
    // An offset inside the target is added to its placement: second starts at 3, so this slot must
    // hold base + 5.
    root->AppendPointer(second, 2);
    root->AppendPointer(nullptr, 0);
    EXPECT_EQ(b.largestAlignment, 8u);

    Blob blob(b.Flatten());
    const auto* base = static_cast<const uint8_t*>(blob.get());
    for (uint8_t i = 0; i < 3; ++i)
        EXPECT_EQ(base[i], 0x10 + i);
    for (uint8_t i = 0; i < 5; ++i)
        EXPECT_EQ(base[3 + i], 0x20 + i);
    EXPECT_EQ(Read<uint32_t>(base, 8), 0xA1B2C3D4u);
    // Total 12, so the root chunk (alignment 8) lands at 16.
    EXPECT_EQ(ReadPointer(base, 16), base + 8);
    EXPECT_EQ(ReadPointer(base, 24), base + 5);
    EXPECT_EQ(ReadPointer(base, 32), nullptr);
    b.Release();
}

// Checked on the unflattened chunk. In the first row the u8 takes byte 0, three bytes of padding
// follow, and the u32 lands at 4, which makes the length 8. Text has no alignment of its own, so
// its four bytes with the NUL are padded only for the u64 after them.
TEST(SpecBlobBuilder, AppendsAlignToTheirSizeAndLeavePadding)
{
    // Each case appends a first value, then a second one of value 2 that must land at valueAt.
    struct Case
    {
        const char* name;
        // Captureless lambdas convert to plain function pointers, which keeps each row a simple
        // aggregate.
        void (*append)(SpecBlobChunk*);
        uint64_t length;
        uint64_t valueAt;
        bool (*secondIsTwo)(const uint8_t*);
    };
    const Case cases[] = {
        {"u8 then u32", [](SpecBlobChunk* c) { c->AppendU8(1); c->AppendU32(2); }, 8, 4,
         [](const uint8_t* p) { return Read<uint32_t>(p, 0) == 2; }},
        {"u8 then u16", [](SpecBlobChunk* c) { c->AppendU8(1); c->AppendU16(2); }, 4, 2,
         [](const uint8_t* p) { return Read<uint16_t>(p, 0) == 2; }},
        {"u8 then u64", [](SpecBlobChunk* c) { c->AppendU8(1); c->AppendU64(2); }, 16, 8,
         [](const uint8_t* p) { return Read<uint64_t>(p, 0) == 2; }},
        {"u16 then f32", [](SpecBlobChunk* c) { c->AppendU16(1); c->AppendF32(2.0f); }, 8, 4,
         [](const uint8_t* p) { return Read<float>(p, 0) == 2.0f; }},
        {"text then u64", [](SpecBlobChunk* c) { c->AppendText("\x01yz"); c->AppendU64(2); }, 16, 8,
         [](const uint8_t* p) { return Read<uint64_t>(p, 0) == 2; }},
        {"u8 then u8", [](SpecBlobChunk* c) { c->AppendU8(1); c->AppendU8(2); }, 2, 1,
         [](const uint8_t* p) { return *p == 2; }},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        SpecBlobBuilder b;
        SpecBlobChunk* c = b.AddChunk(0, 8);
        k.append(c);
        EXPECT_EQ(c->length, k.length);
        // Holds for the text row too, because its string begins with the byte 1.
        EXPECT_EQ(c->buffer[0], 1);
        EXPECT_TRUE(k.secondIsTwo(c->buffer + k.valueAt));
        b.Release();
    }
}

TEST(SpecBlobBuilder, NullStringIsAZeroSlotAndEmptyStringGetsItsOwnChunk)
{
    SpecBlobBuilder b;
    SpecBlobChunk* root = b.AddChunk(0, 8);
    // Fills offsets 0 to 7 with ones, so the null string's slot is at 8 and the empty string's at
    // 16. A slot written in the wrong place would not read as zero at 8.
    root->AppendU64(~0ull);
    root->AppendString(nullptr);
    root->AppendString("");
    ASSERT_EQ(b.chunks.Count(), 2u);
    // The single byte is the terminator: an empty string still has an address, which keeps it
    // distinct from a null one.
    EXPECT_EQ(b.chunks[1]->length, 1u);
    EXPECT_EQ(b.chunks[1]->alignment, 1u);
    // Only the empty string needs an address filled in; the null string is plain zero bytes with
    // no fixup.
    EXPECT_EQ(b.fixups.Count(), 1u);

    Blob blob(b.Flatten());
    EXPECT_EQ(Read<uint64_t>(blob.get(), 8), 0u);
    const uint8_t* empty = ReadPointer(blob.get(), 16);
    // The root chunk is three slots of 8 bytes, and the string chunk with alignment 1 follows at
    // once at 24.
    EXPECT_EQ(empty, static_cast<const uint8_t*>(blob.get()) + 24);
    EXPECT_EQ(*empty, 0);
    b.Release();
}

TEST(SpecBlobBuilder, SmallChunkGrowsToTwiceTheNeed)
{
    SpecBlobBuilder b;
    SpecBlobChunk* c = b.AddChunk(0, 4);
    EXPECT_EQ(c->capacity, 8u);
    c->AppendText("0123456789012345678");  // 20 bytes with the NUL
    EXPECT_EQ(c->length, 20u);
    // Growth goes by the length needed, not the old capacity: 20 bytes are needed, so the capacity
    // becomes 40 rather than 16.
    EXPECT_EQ(c->capacity, 40u);
    // The regrown buffer must keep the chunk's alignment, not just its contents.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c->buffer) % 4, 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(c->buffer), "0123456789012345678");
    b.Release();
}

// Before the merge b holds two chunks, root and its string, and sub holds three. The chunks of sub
// therefore become 2, 3 and 4, and its fixups must move by the same 2 or "inner" would resolve to
// the wrong chunk.
TEST(SpecBlobBuilder, AbsorbShiftsFixupsOfTheSubBuilder)
{
    SpecBlobBuilder b;
    SpecBlobChunk* root = b.AddChunk(0, 8);
    root->AppendString("root");

    SpecBlobBuilder sub;
    SpecBlobChunk* subRoot = sub.AddChunk(0, 4);
    subRoot->AppendU32(7);
    subRoot->AppendU32(0);  // padding up to the pointer
    subRoot->AppendString("inner");
    sub.AddChunk(0, 16)->AppendU8(9);

    SpecBlobChunk* absorbed = b.Absorb(sub);
    // The chunk object itself changes owner, so pointers taken before the merge stay usable; its
    // index and builder are rewritten.
    ASSERT_EQ(absorbed, subRoot);
    EXPECT_EQ(absorbed->index, 2u);
    EXPECT_EQ(absorbed->builder, &b);
    EXPECT_EQ(b.chunks.Count(), 5u);
    EXPECT_EQ(b.largestAlignment, 16u);
    EXPECT_EQ(sub.chunks.Count(), 0u);
    // The emptied builder gives up its array storage as well, not only its elements.
    EXPECT_EQ(sub.chunks.Capacity(), 0u);
    EXPECT_EQ(sub.fixups.Capacity(), 0u);
    // Points into the middle of the absorbed record, which is why the reading side subtracts 4 to
    // get back to its start.
    root->AppendPointer(absorbed, 4);
    // Releasing the source straight after the merge must leave the absorbed chunks intact; the
    // reads below depend on that.
    sub.Release();

    Blob blob(b.Flatten());
    EXPECT_STREQ(reinterpret_cast<const char*>(ReadPointer(blob.get(), 0)), "root");
    const uint8_t* record = ReadPointer(blob.get(), 8) - 4;
    EXPECT_EQ(Read<uint32_t>(record, 0), 7u);
    EXPECT_STREQ(reinterpret_cast<const char*>(ReadPointer(record, 8)), "inner");
    b.Release();
}

TEST(SpecBlobBuilder, AbsorbOfAnEmptyBuilderChangesNothing)
{
    SpecBlobBuilder b;
    b.AddChunk(0, 4)->AppendU32(1);
    SpecBlobBuilder empty;
    // With no first chunk to hand back, the result is null, and the receiver's counts and
    // alignment stay as they were.
    EXPECT_EQ(b.Absorb(empty), nullptr);
    EXPECT_EQ(b.chunks.Count(), 1u);
    EXPECT_EQ(b.fixups.Count(), 0u);
    EXPECT_EQ(b.largestAlignment, 4u);
    empty.Release();
    b.Release();
}

namespace
{
// A random tree written the way the compilers write nested data: each child in a builder of its
// own, absorbed, then pointed at.
struct Node
{
    uint8_t tag;
    uint16_t small;
    uint32_t id;
    float weight;
    // Kept apart from the text so that a null name and an empty name both occur.
    bool hasName;
    std::string name;
    std::vector<Node> children;
};

// Nodes at depth 4 are leaves and the others have 0 to 4 children, which bounds the tree. Weights
// are multiples of 1/8 up to 124.875, which a float holds exactly, so they can be compared with
// plain equality.
Node MakeNode(std::mt19937& rng, int depth)
{
    Node n;
    n.tag = uint8_t(rng());
    n.small = uint16_t(rng());
    n.id = uint32_t(rng());
    n.weight = float(rng() % 1000) / 8.0f;
    n.hasName = rng() % 4 != 0;
    n.name = std::string(rng() % 40, char('a' + rng() % 26));
    if (depth < 4)
        for (uint32_t i = 0, count = rng() % 5; i < count; ++i)
            n.children.push_back(MakeNode(rng, depth + 1));
    return n;
}

// Record: tag u8, small u16, id u32, weight f32, name ptr, child count u64, children ptr.
constexpr uint64_t kNameAt = 16, kCountAt = 24, kChildrenAt = 32;

void Write(SpecBlobBuilder& b, const Node& n)
{
    // Must be the first chunk added: Absorb returns a builder's first chunk, and flattening puts
    // it at the start of the block, where the check looks for the root.
    SpecBlobChunk* record = b.AddChunk(0, 8);
    record->AppendU8(n.tag);
    record->AppendU16(n.small);
    record->AppendU32(n.id);
    record->AppendF32(n.weight);
    record->AppendString(n.hasName ? n.name.c_str() : nullptr);
    record->AppendU64(n.children.size());
    if (n.children.empty())
    {
        record->AppendPointer(nullptr, 0);
        return;
    }
    SpecBlobChunk* array = b.AddChunk(0, 8);
    record->AppendPointer(array, 0);
    for (const Node& child : n.children)
    {
        SpecBlobBuilder sub;
        Write(sub, child);
        // The array goes on growing while b gains the child's chunks, so the chunk pointer has to
        // survive additions to its builder.
        array->AppendPointer(b.Absorb(sub), 0);
        sub.Release();
    }
}

// Each address is tested against the block's bounds before it is read. A failed ASSERT leaves only
// the current call, so sibling records are still checked.
void Check(const uint8_t* record, const Node& n, const uint8_t* lo, const uint8_t* hi)
{
    ASSERT_TRUE(record >= lo && record + 40 <= hi);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(record) % 8, 0u);
    EXPECT_EQ(Read<uint8_t>(record, 0), n.tag);
    EXPECT_EQ(Read<uint16_t>(record, 2), n.small);
    EXPECT_EQ(Read<uint32_t>(record, 4), n.id);
    EXPECT_EQ(Read<float>(record, 8), n.weight);
    const uint8_t* name = ReadPointer(record, kNameAt);
    if (!n.hasName)
        EXPECT_EQ(name, nullptr);
    else
    {
        // Strictly less than hi, because name plus its size is where the NUL sits and that byte
        // must be inside as well.
        ASSERT_TRUE(name >= lo && name + n.name.size() < hi);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(name)), n.name);
    }
    ASSERT_EQ(Read<uint64_t>(record, kCountAt), n.children.size());
    const uint8_t* children = ReadPointer(record, kChildrenAt);
    if (n.children.empty())
    {
        EXPECT_EQ(children, nullptr);
        return;
    }
    ASSERT_TRUE(children >= lo && children + 8 * n.children.size() <= hi);
    for (size_t i = 0; i < n.children.size(); ++i)
        Check(ReadPointer(children, 8 * i), n.children[i], lo, hi);
}
} // namespace

TEST(SpecBlobBuilder, RandomNestedDataFlattensWithEveryPointerInside)
{
    // The fixed seed gives the same trees on each run, so a failing round can be repeated.
    std::mt19937 rng(20261217);
    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE(round);
        Node tree = MakeNode(rng, 0);
        SpecBlobBuilder b;
        Write(b, tree);
        // An upper limit for the block's size, since padding before a chunk is less than its
        // alignment: a 40-byte record at alignment 8 counts as 48. It has to be summed while the
        // builder still owns its chunks.
        uint64_t bound = 0;
        for (SpecBlobChunk* c : b.chunks)
            bound += c->length + c->alignment;
        Blob blob(b.Flatten());
        // Released before the check, so a pointer still leading into builder memory would fall
        // outside the block.
        b.Release();
        const auto* lo = static_cast<const uint8_t*>(blob.get());
        Check(lo, tree, lo, lo + bound);
    }
}
