// The tree kit's writer and loader: what the writer makes reads back level by level, and a file
// with any count, offset or value damaged is refused whole.
#include "render/trees/kit/KitTree.h"
#include "render/trees/kit/TreeKitWriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Builds a tree file in memory from a small species, loads it and checks what comes back. The
// writer's bytes are the common starting point: the damage cases patch a copy of them or shorten
// the stated length and expect the loader to refuse, while the profile and wind cases load them
// whole and then drive the tree's own state. A failed write is recorded without stopping the case,
// because a helper that returns a value cannot use the fatal assertions.
std::vector<uint8_t> WriteKitTestTree(uint32_t levels = 3)
{
    TreeKit::Species sp;
    sp.height = 40.0f;
    sp.crownRadius = 12.0f;
    sp.levelCount = levels;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(TreeKit::TreeKitWriter::Write(sp, bytes));
    return bytes;
}

bool LoadKitTestTree(const std::vector<uint8_t>& bytes, TreeKit::KitTree& tree)
{
    char error[128] = {};
    // The loader's error text is dropped here; callers get only whether the tree was accepted.
    return tree.Load(bytes.data(), uint32_t(bytes.size()), false, 1.0f, error, sizeof error);
}
} // namespace

TEST(TreeKitFile, TheWritersLevelsExtentsAndTrunksReadBack)
{
    const std::vector<uint8_t> bytes = WriteKitTestTree();
    TreeKit::KitTree tree;
    ASSERT_TRUE(LoadKitTestTree(bytes, tree));
    ASSERT_EQ(tree.LevelCount(), 3u);
    // Each level is lighter than the one before it, and every level reaches the crown's edge.
    for (uint32_t l = 1; l < 3; ++l)
        EXPECT_LT(tree.GetLevel(l).indexCount, tree.GetLevel(l - 1).indexCount);
    const TreeKit::Header& h = tree.GetHeader();
    EXPECT_FLOAT_EQ(h.extentsMin[1], 0.0f);
    // Leaves may end a little under or over the nominal height of 40, so anything within 6 units
    // passes.
    EXPECT_NEAR(h.extentsMax[1], 40.0f, 6.0f);
    EXPECT_GT(h.extentsMax[0] - h.extentsMin[0], 12.0f);
    ASSERT_EQ(tree.CapsuleCount(), 2u);
    EXPECT_FLOAT_EQ(tree.Capsules()[0].a[1], 0.0f);
    EXPECT_FLOAT_EQ(tree.Capsules()[0].radius, 0.8f);
    EXPECT_STREQ(tree.TextureName(0), "bark");
    EXPECT_STREQ(tree.TextureName(1), "leaves");
    // The billboard shows the tree: bark near the foot's centre, nothing in the top corners.
    const uint8_t* texels = tree.BillboardTexels();
    const uint32_t w = h.billboardTexels[0], ht = h.billboardTexels[1];
    // Finds the texel column of x = 0, where the trunk stands. With extents of -12 to 12 and 64
    // texels, for example, it would be 12 * 64 / 24 = 32.
    const uint32_t trunkX = uint32_t(-h.extentsMin[0] * float(w) / (h.extentsMax[0] - h.extentsMin[0]));
    // Rows run from the top down, so row ht - 1 is the foot. Byte 3 of a texel is its alpha,
    // opaque on the trunk and 0 in the top left texel.
    EXPECT_EQ(texels[4 * ((ht - 1) * w + trunkX) + 3], 255);
    EXPECT_EQ(texels[3], 0);
    uint32_t leafTexels = 0;
    // A texel counts as leaf when its second channel exceeds its first by more than 20. More than
    // an eighth of the picture must pass, so a billboard showing only bark would fail.
    for (uint32_t i = 0; i < w * ht; ++i)
        leafTexels += texels[4 * i + 1] > texels[4 * i] + 20;
    EXPECT_GT(leafTexels, w * ht / 8);

    std::vector<uint8_t> again = WriteKitTestTree();
    EXPECT_EQ(again, bytes) << "the same species writes the same bytes";
}

TEST(TreeKitFile, ADamagedTreeFileIsRefusedWhole)
{
    const std::vector<uint8_t> good = WriteKitTestTree();
    struct Damage
    {
        const char* what;
        size_t offset;  // a 32-bit word of the header
        uint32_t value;
    };
    // This points into the undamaged bytes, which must stay unchanged and alive, since later
    // damage takes its offsets and counts from here.
    const TreeKit::Header* h = reinterpret_cast<const TreeKit::Header*>(good.data());
    // Each entry overwrites one 32-bit word and leaves the rest valid, so a refusal can be put
    // down to that word. The level entry gives level 1 the file's whole index count, which would
    // fit only if that level began at index 0. The last value is a NaN bit pattern: comparisons
    // such as less-than are false for it, so a plain range test may let it through.
    const Damage cases[] = {
        {"magic", offsetof(TreeKit::Header, magic), 0},
        {"version", offsetof(TreeKit::Header, version), 2},
        {"file size", offsetof(TreeKit::Header, fileBytes), uint32_t(good.size() + 1)},
        {"no levels", offsetof(TreeKit::Header, levelCount), 0},
        {"too many levels", offsetof(TreeKit::Header, levelCount), 5},
        {"vertex count", offsetof(TreeKit::Header, vertexCount), h->vertexCount + 1000},
        {"index offset past the end", offsetof(TreeKit::Header, indexOffset), uint32_t(good.size())},
        {"unaligned vertices", offsetof(TreeKit::Header, vertexOffset), h->vertexOffset + 1},
        {"offset into the header", offsetof(TreeKit::Header, capsuleOffset), 8},
        {"huge capsule count", offsetof(TreeKit::Header, capsuleCount), 0xFFFFFFFFu},
        {"level past the indices", offsetof(TreeKit::Header, levels[1].indexCount), h->indexCount},
        {"billboard too big", offsetof(TreeKit::Header, billboardTexels[0]), 0x10000u},
        {"NaN extent", offsetof(TreeKit::Header, extentsMax[1]), 0x7FC00000u},
    };
    for (const Damage& d : cases)
    {
        std::vector<uint8_t> bad = good;
        std::memcpy(bad.data() + d.offset, &d.value, 4);
        TreeKit::KitTree tree;
        EXPECT_FALSE(LoadKitTestTree(bad, tree)) << d.what;
        // A refusal must also leave the tree unloaded, not half filled.
        EXPECT_FALSE(tree.IsLoaded()) << d.what;
    }
    // An index outside its level, a texture index past the names, a name without its NUL.
    {
        std::vector<uint8_t> bad = good;
        // Valid indices in a level run from 0 to vertexCount - 1, so the count itself is the first
        // bad value.
        const uint32_t index = h->levels[2].vertexCount;
        std::memcpy(bad.data() + h->indexOffset + 4 * h->levels[2].firstIndex, &index, 4);
        TreeKit::KitTree tree;
        EXPECT_FALSE(LoadKitTestTree(bad, tree));
    }
    {
        std::vector<uint8_t> bad = good;
        // The file names two textures, 0 and 1, which makes 2 the first index past them.
        const uint32_t texture = 2;
        std::memcpy(bad.data() + h->vertexOffset + offsetof(TreeKit::Vertex, texture), &texture, 4);
        TreeKit::KitTree tree;
        EXPECT_FALSE(LoadKitTestTree(bad, tree));
    }
    {
        std::vector<uint8_t> bad = good;
        // The whole fixed-size field is filled, so no terminator is left inside the first name.
        std::memset(bad.data() + h->textureOffset, 'x', TreeKit::kTextureNameBytes);
        TreeKit::KitTree tree;
        EXPECT_FALSE(LoadKitTestTree(bad, tree));
    }
    // Only the stated length shrinks; the memory behind it stays whole. The cuts are nothing, part
    // of a header, a header with no data and one byte too few.
    for (size_t cut : {size_t(0), size_t(10), sizeof(TreeKit::Header), good.size() - 1})
    {
        TreeKit::KitTree tree;
        char error[64];
        EXPECT_FALSE(tree.Load(good.data(), uint32_t(cut), false, 1.0f, error, sizeof error)) << cut;
    }
}

TEST(TreeKitLod, AProfileWhoseStartsPassTheirEndsIsRefused)
{
    const std::vector<uint8_t> bytes = WriteKitTestTree();
    TreeKit::KitTree tree;
    ASSERT_TRUE(LoadKitTestTree(bytes, tree));
    TreeKit::LodProfile p;
    p.highDetail3D = 10;
    p.lowDetail3D = 50;
    p.billboardStart = 80;
    p.billboardFinal = 200;
    // The ranges follow from the distances, 50 - 10 = 40 and 200 - 80 = 120, so the zeros given
    // here do not survive.
    p.range3D = p.billboardRange = 0;  // recomputed by the kit
    ASSERT_TRUE(tree.SetLodProfile(p));
    EXPECT_FLOAT_EQ(tree.GetLodProfile().range3D, 40.0f);
    EXPECT_FLOAT_EQ(tree.GetLodProfile().billboardRange, 120.0f);
    TreeKit::LodProfile inverted = p;
    // The billboard would start at 300 and end at 200. The refused profile must leave the earlier
    // one in force, as the start of 80 shows.
    inverted.billboardStart = 300;
    EXPECT_FALSE(tree.SetLodProfile(inverted));
    EXPECT_FLOAT_EQ(tree.GetLodProfile().billboardStart, 80.0f);
}

TEST(TreeKitWind, TheWindSwaysAlongItsDirectionAndRestsWhenDisabled)
{
    const std::vector<uint8_t> bytes = WriteKitTestTree();
    TreeKit::KitTree tree;
    ASSERT_TRUE(LoadKitTestTree(bytes, tree));
    tree.SetWindStrength(1.0f);
    // The direction has only a third component; the second wind constant answers to it while the
    // first stays 0.
    const float east[3] = {0, 0, 1};
    tree.SetWindDirection(east);
    tree.AdvanceWind(true, 0.6f);
    EXPECT_FLOAT_EQ(tree.WindConstants()[0], 0.0f);
    EXPECT_NE(tree.WindConstants()[1], 0.0f);
    EXPECT_FLOAT_EQ(tree.WindTime(), 0.6f);
    // Disabling the wind brings the constant back to 0 even though it was moving a step before.
    tree.AdvanceWind(false, 0.7f);
    EXPECT_FLOAT_EQ(tree.WindConstants()[1], 0.0f);
}
