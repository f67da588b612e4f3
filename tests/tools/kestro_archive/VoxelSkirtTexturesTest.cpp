// The skirt's material-mask and normals textures the archive tool writes beside a skirt: normals of
// the heights, weights by slope and ponds, and the resident records they become.
#include "tools/kestro_archive/VoxelSkirtTextures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A field of w x d cells of 2 m whose heights rise by (a, b) metres per metre along x and z.
VoxelSkirtDescription PlaneSkirt(uint64_t w, uint64_t d, float a, float b)
{
    // Heights are stored row by row with x running fastest, so cell (i, j) is at j * w + i. With a
    // = 0.5, the cell at i = 1 lies 2 m along x and is 1 m high.
    VoxelSkirtDescription s;
    s.width = w;
    s.depth = d;
    s.cellSize = 2.0f;
    for (uint64_t j = 0; j < d; ++j)
        for (uint64_t i = 0; i < w; ++i)
            s.heights.push_back(a * float(i) * s.cellSize + b * float(j) * s.cellSize);
    // Four colour bytes for each cell, all at full value.
    s.colours.assign(w * d * 4, 255);
    return s;
}

// Maps a component from -1..1 to 0..255: -1 gives 0, 1 gives 255, and 0 gives 127.5, which lround
// takes up to 128.
uint8_t ExpectedNormalByte(float v) { return uint8_t(std::lround((v * 0.5f + 0.5f) * 255.0f)); }
} // namespace

TEST(VoxelSkirtTextures, EveryCellOfAPlaneHasThePlanesNormalEdgesIncluded)
{
    const VoxelSkirtDescription s = PlaneSkirt(6, 4, 0.5f, -0.25f);
    const std::vector<TextureContentWriter::Texture> textures = VoxelSkirtTextures::Make(s, "Field");
    ASSERT_EQ(textures.size(), 2u);
    const TextureContentWriter::Texture& normals = textures[1];
    EXPECT_EQ(normals.name, "Field_Normals");
    EXPECT_EQ(normals.format, 35);
    ASSERT_EQ(normals.levels.size(), 1u);
    EXPECT_EQ(normals.levels[0].width, 6);
    EXPECT_EQ(normals.levels[0].height, 4);
    // The plane's normal is (-a, 1, -b) over its length, here (-0.5, 1, 0.25) / 1.1456. As bytes
    // that is 72, 239, 155, with 255 in the fourth channel.
    const float length = std::sqrt(0.25f + 1.0f + 0.0625f);
    const uint8_t expected[4] = {ExpectedNormalByte(-0.5f / length), ExpectedNormalByte(1.0f / length),
                                 ExpectedNormalByte(0.25f / length), 255};
    ASSERT_EQ(normals.data[0].size(), 6u * 4u * 4u);
    // All 24 cells are compared, since a cell on the border lacks a neighbour on one side and must
    // still find the full slope.
    for (size_t texel = 0; texel < 24; ++texel)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(normals.data[0][texel * 4 + c], expected[c]) << "texel " << texel << " channel " << c;
}

TEST(VoxelSkirtTextures, TheMaskIsGrassOnFlatGroundRockOnSteepSlopesAndShoreInPonds)
{
    // Slopes are built from kRockSlope and kRockRamp, so the cases follow those constants if they
    // change. Rock starts at kRockSlope and is complete one ramp above it; half a ramp up, grass
    // and rock share the weight.
    struct Case
    {
        const char* name;
        float slope;
        bool pond;
        uint8_t grass, rock, shore;
    } cases[] = {
        {"flat", 0.0f, false, 255, 0, 0},
        {"gentle", VoxelSkirtTextures::kRockSlope * 0.5f, false, 255, 0, 0},
        {"steep", VoxelSkirtTextures::kRockSlope + VoxelSkirtTextures::kRockRamp * 2.0f, false, 0, 255, 0},
        {"half way", VoxelSkirtTextures::kRockSlope + VoxelSkirtTextures::kRockRamp * 0.5f, false, 128, 128, 0},
        {"steep pond", VoxelSkirtTextures::kRockSlope + VoxelSkirtTextures::kRockRamp * 2.0f, true, 0, 0, 255},
    };
    for (const Case& c : cases)
    {
        // The field is 16 m wide about the origin, so its farthest cell centres, at (7, 7), are
        // about 9.9 m out and well within the pond's 20 m radius.
        VoxelSkirtDescription s = PlaneSkirt(8, 8, c.slope, 0.0f);
        // A pond over the whole field: every cell centre lies inside its circle.
        if (c.pond)
            s.radiusLists.push_back({{{0.0f, 0.0f, 0.0f, 20.0f}}, 0});
        const std::vector<TextureContentWriter::Texture> textures = VoxelSkirtTextures::Make(s, "Field");
        ASSERT_EQ(textures.size(), 2u) << c.name;
        EXPECT_EQ(textures[0].name, "Field_MaterialMask");
        // An inner texel, x = 4 and y = 3, at byte (3 * 8 + 4) * 4 = 112.
        const uint8_t* texel = &textures[0].data[0][(3 * 8 + 4) * 4];
        // A half weight is 127.5 and may round either way, hence the tolerance of 1. Shore and the
        // fourth channel are compared exactly.
        EXPECT_NEAR(texel[0], c.grass, 1) << c.name;
        EXPECT_NEAR(texel[1], c.rock, 1) << c.name;
        // In a pond the shore takes the whole weight: the steep pond has no rock left, though its
        // slope alone would give 255.
        EXPECT_EQ(texel[2], c.shore) << c.name;
        EXPECT_EQ(texel[3], 255) << c.name;
    }
    // Outside a pond's circle the shore fades to nothing within one cell.
    VoxelSkirtDescription s = PlaneSkirt(16, 1, 0.0f, 0.0f);
    // Sixteen cells of 2 m span -16 to 16, so x = -15 is the centre of cell 0, which lies in the
    // middle of this pond.
    s.radiusLists.push_back({{{-16.0f + 1.0f, 0.0f, 0.0f, 3.0f}}, 0});
    float w[3];
    VoxelSkirtTextures::CellWeights(s, 0, 0, w);
    EXPECT_EQ(w[2], 1.0f);
    // Cell 3 is centred at x = -9, 6 m from the pond's centre and 3 m past its radius. That is
    // more than the one 2 m cell of the fade, so the flat ground is all grass again.
    VoxelSkirtTextures::CellWeights(s, 3, 0, w);
    EXPECT_EQ(w[2], 0.0f);
    EXPECT_EQ(w[0], 1.0f);
}

TEST(VoxelSkirtTextures, ResidentTexturesHoldTheirLevelBesideTheRecordOrAreRefused)
{
    const std::vector<TextureContentWriter::Texture> textures = VoxelSkirtTextures::Make(PlaneSkirt(4, 2, 0, 0), "Field");
    ArchiveWriter::ArchiveDesc desc;
    ArchiveWriter::PartDesc main;
    ASSERT_TRUE(TextureContentWriter::AddResidentTextures(desc, main, textures));
    // Each texture gives one entry and one group, in the order of the list: mask, then normals.
    ASSERT_EQ(desc.entries.size(), 2u);
    EXPECT_EQ(desc.entries[1].name, "Field_Normals");
    ASSERT_EQ(main.groups.size(), 2u);
    // The base part's pass first, then the level's bytes.
    ASSERT_EQ(main.groups[0].chunks.size(), 2u);
    EXPECT_EQ(main.groups[0].chunks[0].parameter, 1u);
    EXPECT_TRUE(main.groups[0].chunks[0].bytes.empty());
    EXPECT_EQ(main.groups[0].chunks[1].parameter, 0u);
    EXPECT_EQ(main.groups[0].chunks[1].bytes, textures[0].data[0]);
    EXPECT_EQ(main.blocks[0].bytes[18], 1) << "one level";

    std::vector<TextureContentWriter::Texture> wrong = textures;
    // Only the second texture is one byte short. The first is valid, so finding both outputs empty
    // shows that a refusal adds nothing, not even the textures before the faulty one.
    wrong[1].data[0].pop_back();
    ArchiveWriter::ArchiveDesc refused;
    ArchiveWriter::PartDesc part;
    EXPECT_FALSE(TextureContentWriter::AddResidentTextures(refused, part, wrong));
    EXPECT_TRUE(refused.entries.empty());
    EXPECT_TRUE(part.blocks.empty());
}
