// The voxel skirt record's checked fix-up: written resources relocate, damaged blocks are refused
// and leave the record as stored, and the loader frees a damaged block.
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/VoxelSkirtResourceType.h"
#include "tools/kestro_archive/VoxelSkirtWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Takes a small skirt through the whole path: a description is written to an image of resident
// bytes and a block, loaded into a record, and fixed up in place so that stored offsets become
// addresses. Every load copies the image, so damage done to one record never reaches the next. The
// later tests drive the same fix-up through the resource type's loader and build a description
// from text.
VoxelSkirtDescription SmallSkirt()
{
    VoxelSkirtDescription d;
    d.width = d.depth = 3;
    d.cellSize = 16.0f;
    for (int i = 0; i < 9; ++i)
    {
        // Each value tells its position: height i is i, and colour byte c of cell i is i * 10 + c,
        // so cell 4, byte 3 is 43.
        d.heights.push_back(float(i));
        for (int c = 0; c < 4; ++c)
            d.colours.push_back(uint8_t(i * 10 + c));
    }
    d.names = {"Tree", "Rock", "Pond"};
    // The two numbers after the points are the outside and inside indices into names, here Tree
    // and Rock; -1 in the next list means no inside name.
    d.lists.push_back({{{1, 2, 3, 0.5f}, {4, 5, 6, 0.25f}}, 0, 1});
    d.lists.push_back({{{7, 8, 9, 0}}, 2, -1});
    d.radiusLists.push_back({{{10, 11, 12, 3.0f}}, 1});
    return d;
}

// A loaded record: the resident bytes with a heap copy of the block.
struct LoadedSkirt
{
    VoxelSkirtRecord record;
    explicit LoadedSkirt(const VoxelSkirtImage& image)
    {
        std::memcpy(&record, image.resident.data(), sizeof(record));
        // The buffer is set after the copy, which would otherwise overwrite it with the stored
        // bytes. It comes from the heap because VoxelSkirtFreeBlock releases it.
        record.request.buffer = MemAllocAligned(16, image.block.size());
        std::memcpy(record.request.buffer, image.block.data(), image.block.size());
    }
    // This also runs after a loader has already released the block, so freeing must accept a
    // record without one.
    ~LoadedSkirt() { VoxelSkirtFreeBlock(record); }
    uint8_t* Block() { return static_cast<uint8_t*>(record.request.buffer); }
};
} // namespace

TEST(VoxelSkirtRecord, AWrittenResourceRelocatesEveryArrayListPointAndName)
{
    VoxelSkirtImage image;
    ASSERT_TRUE(WriteVoxelSkirt(SmallSkirt(), image));
    LoadedSkirt s(image);
    ASSERT_TRUE(VoxelSkirtFixUp(s.record));
    // The field keeps its integer type but now holds an address instead of an offset, hence the
    // cast.
    const auto* heights = reinterpret_cast<const float*>(s.record.heights);
    EXPECT_EQ(heights[8], 8.0f);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(s.record.colours)[4 * 4 + 3], 43);
    const auto* lists = reinterpret_cast<const VoxelSkirtPlacementList*>(s.record.lists);
    // A point is four floats, so index 7 is the last float of the second point.
    EXPECT_EQ(reinterpret_cast<const float*>(lists[0].points)[7], 0.25f);
    EXPECT_EQ(lists[1].insideName, -1);
    const auto* radius = reinterpret_cast<const VoxelSkirtRadiusList*>(s.record.radiusLists);
    EXPECT_EQ(reinterpret_cast<const float*>(radius[0].points)[3], 3.0f);
    // Names need two relocations: the table's own offset and each string offset stored in the
    // table.
    const auto* names = reinterpret_cast<const uint64_t*>(s.record.names);
    EXPECT_STREQ(reinterpret_cast<const char*>(names[2]), "Pond");
}

TEST(VoxelSkirtRecord, AnEmptyHeightFieldKeepsItsFieldsWhileListsAndNamesRelocate)
{
    VoxelSkirtDescription d = SmallSkirt();
    d.width = 0;
    d.heights.clear();
    d.colours.clear();
    VoxelSkirtImage image;
    ASSERT_TRUE(WriteVoxelSkirt(d, image));
    LoadedSkirt s(image);
    // 12345 is odd and would be refused as misaligned if the field had cells; with width 0 it must
    // be neither checked nor relocated.
    s.record.heights = 12345;  // stored values that are not used
    s.record.colours = 77;
    ASSERT_TRUE(VoxelSkirtFixUp(s.record));
    EXPECT_EQ(s.record.heights, 12345u);
    EXPECT_EQ(s.record.colours, 77u);
    EXPECT_STREQ(reinterpret_cast<const char*>(reinterpret_cast<const uint64_t*>(s.record.names)[0]), "Tree");
}

TEST(VoxelSkirtRecord, DamagedBlocksAreRefusedAndLeaveTheRecordAsStored)
{
    VoxelSkirtImage image;
    ASSERT_TRUE(WriteVoxelSkirt(SmallSkirt(), image));
    using Damage = std::function<void(VoxelSkirtRecord&, uint8_t*)>;
    // Works only before the fix-up, while r.lists is still an offset from the block start; 32 is
    // the size of one list entry.
    auto list = [](VoxelSkirtRecord& r, uint8_t* b, uint64_t i) {
        return reinterpret_cast<VoxelSkirtPlacementList*>(b + r.lists + i * 32);
    };
    // The large counts are chosen to wrap in 64 bits: 2^33 * 2^33 and 2^60 points of 16 bytes both
    // come to 0, so an unchecked product would look like an empty array. With three names, index 3
    // is the first one out of range, and -2 is the first below the permitted -1.
    const struct
    {
        const char* what;
        Damage damage;
    } cases[] = {
        {"heights past the block", [](VoxelSkirtRecord& r, uint8_t*) { r.heights = r.request.byteSize - 8; }},
        {"width x depth wraps", [](VoxelSkirtRecord& r, uint8_t*) { r.width = r.depth = uint64_t(1) << 33; }},
        {"colours offset huge", [](VoxelSkirtRecord& r, uint8_t*) { r.colours = ~uint64_t(0) - 3; }},
        {"list table past the block", [](VoxelSkirtRecord& r, uint8_t*) { r.listCount = r.request.byteSize / 32 + 1; }},
        {"point count wraps", [&](VoxelSkirtRecord& r, uint8_t* b) { list(r, b, 0)->pointCount = uint64_t(1) << 60; }},
        {"outside name index", [&](VoxelSkirtRecord& r, uint8_t* b) { list(r, b, 1)->outsideName = 3; }},
        {"inside name index", [&](VoxelSkirtRecord& r, uint8_t* b) { list(r, b, 0)->insideName = -2; }},
        {"radius name index",
         [](VoxelSkirtRecord& r, uint8_t* b) { reinterpret_cast<VoxelSkirtRadiusList*>(b + r.radiusLists)->name = 9; }},
        {"name count", [](VoxelSkirtRecord& r, uint8_t*) { r.nameCount = r.request.byteSize; }},
        {"name offset past the block",
         [](VoxelSkirtRecord& r, uint8_t* b) { reinterpret_cast<uint64_t*>(b + r.names)[1] = r.request.byteSize; }},
        {"name without its end",
         [](VoxelSkirtRecord& r, uint8_t* b) { std::memset(b + r.request.byteSize - 8, 'x', 8);
                                                // The name starts four bytes before the end and the
                                                // last eight bytes are all 'x', so no terminator
                                                // comes before the block ends.
                                                reinterpret_cast<uint64_t*>(b + r.names)[2] = r.request.byteSize - 4; }},
        {"misaligned heights", [](VoxelSkirtRecord& r, uint8_t*) { r.heights += 2; }},
        {"name table over the list table", [](VoxelSkirtRecord& r, uint8_t*) { r.names = r.lists + 8; r.nameCount = 1; }},
        {"radius table over the list table", [](VoxelSkirtRecord& r, uint8_t*) { r.radiusLists = r.lists + 32; }},
        {"a name inside the name table",
         [](VoxelSkirtRecord& r, uint8_t* b) { reinterpret_cast<uint64_t*>(b + r.names)[0] = r.names + 7; }},
    };
    for (const auto& c : cases)
    {
        LoadedSkirt s(image);
        c.damage(s.record, s.Block());
        // Taken after the damage, so the comparison catches a fix-up that relocates some fields
        // before it finds the bad one.
        const VoxelSkirtRecord before = s.record;
        EXPECT_FALSE(VoxelSkirtFixUp(s.record)) << c.what;
        EXPECT_EQ(std::memcmp(&before, &s.record, sizeof(before)), 0) << c.what;
    }
}

TEST(VoxelSkirtRecord, TheLoaderFreesADamagedBlockAndReleaseNullsTheFields)
{
    VoxelSkirtResourceType* type = VoxelSkirtResourceType::Create();
    ASSERT_NE(type, nullptr);
    VoxelSkirtImage image;
    ASSERT_TRUE(WriteVoxelSkirt(SmallSkirt(), image));
    for (bool damaged : {false, true})
    {
        LoadedSkirt s(image);
        // An offset equal to the block size is the first one that lies outside it.
        if (damaged)
            s.record.names = s.record.request.byteSize;
        ResourceTypeLoaderBase* loader = type->CreateLoader("skirt", &s.record, type);
        ASSERT_NE(loader, nullptr);
        // Finalising runs the fix-up; when that refuses the block, the record must already count
        // as not loaded here.
        loader->FinaliseChunk(0);
        EXPECT_EQ(s.record.Loaded(), !damaged);
        // Release is called in both rounds, so it must also cope with a block that finalising has
        // already dropped.
        loader->ReleaseChunk(0);
        EXPECT_FALSE(s.record.Loaded());
        EXPECT_EQ(s.record.heights, 0u);
        EXPECT_EQ(s.record.names, 0u);
        delete loader;
    }
    delete type;
}

// The content's skirt texts: the field, the computed heights, both kinds of list with their names in
// first-use order, and a line that cannot be read is named.
TEST(VoxelSkirtText, ReadsTheFieldListsAndNamesAndRefusesMalformedLines)
{
    VoxelSkirtDescription d;
    std::string error;
    ASSERT_TRUE(ParseVoxelSkirtText("# a comment\nsize 4 2 10\nheights 5 0 100 20\ncolour 1 2 3 4\n"
                                    "place Tree - 30 40 0.5 1 2 3\nplace Rock Tree 0 0 0\nradius Pond 1 2 3 9\n",
                                    d, error))
        << error;
    EXPECT_EQ(d.width, 4u);
    EXPECT_EQ(d.depth, 2u);
    // Four by two cells; the size is asserted first because the checks below index into the array.
    ASSERT_EQ(d.heights.size(), 8u);
    // Cell (0, 0) is centred at (-15, -5): five above the base plus the rise over max(15, 5) / 20.
    EXPECT_FLOAT_EQ(d.heights[0], 5.0f + 20.0f * 15.0f / 20.0f);
    // The single colour line fills every cell, so the last of the eight has it too.
    EXPECT_EQ(d.colours[4 * 7 + 3], 4);
    ASSERT_EQ(d.lists.size(), 2u);
    EXPECT_EQ(d.lists[0].points.size(), 2u);
    // A place line gives three numbers per point, and the second is z: "1 2 3" has z 2.
    EXPECT_EQ(d.lists[0].points[1].z, 2.0f);
    EXPECT_EQ(d.lists[0].insideName, -1);
    EXPECT_EQ(d.lists[1].outsideName, 1u);
    // Tree was already named by the first list, so its index 0 is reused and no second entry is
    // made.
    EXPECT_EQ(d.lists[1].insideName, 0);
    ASSERT_EQ(d.radiusLists.size(), 1u);
    EXPECT_EQ(d.radiusLists[0].points[0].w, 9.0f);
    EXPECT_EQ(d.names, (std::vector<std::string>{"Tree", "Rock", "Pond"}));
    VoxelSkirtImage image;
    EXPECT_TRUE(WriteVoxelSkirt(d, image));

    // Lines count from 1. The cases are a missing size, a point short of its third number, a zero
    // width, a colour above 255, a radius without numbers and an unknown word.
    const struct
    {
        const char* text;
        const char* error;
    } bad[] = {
        {"heights 0 0 1 0\n", "no size line"},
        {"size 4 4 10\nplace Tree - 1 2\n", "line 2"},
        {"size 0 4 10\n", "line 1"},
        {"size 4 4 10\ncolour 1 2 3 256\n", "line 2"},
        {"size 4 4 10\nradius Pond\n", "line 2"},
        {"size 4 4 10\nmountain 3\n", "line 2"},
    };
    for (const auto& c : bad)
    {
        error.clear();
        // d still holds the skirt parsed above, so the first case also shows that an earlier size
        // does not replace the size line.
        EXPECT_FALSE(ParseVoxelSkirtText(c.text, d, error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave " << error;
    }
}
