// Initial fills: flat ground, the noise band, height-map images (black, white, one pixel, red only,
// smaller than the grid) and names that would leave the height-map folder.
#include "Src/Game/Terrain/VoxelCellCornerTable.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/World/VoxelTerrainFills.h"
#include "interface/image/PixelImageRef.h"
#include "tests/support/CapturedLogLines.h"
#include "TerrainWorldTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <random>
#include <vector>

using namespace TerrainWorldTest;

namespace
{
const VoxelCellCornerTable& FillCornerTable()
{
    static const VoxelCellCornerTable table = [] {
        VoxelCellCornerTable t;
        VoxelCellCornerTable::Build(t);
        return t;
    }();
    return table;
}

std::unique_ptr<VoxelGrid> FillGrid(int32_t gridSize)
{
    return std::unique_ptr<VoxelGrid>(VoxelGrid::Create(VoxelTerrainObject::GridDescOf(gridSize), &FillCornerTable()));
}

int8_t At(const VoxelGrid& g, int32_t x, int32_t y, int32_t z)
{
    const int32_t p[3] = {x, y, z};
    return g.ReadSample(p);
}

// An image whose pixels are (r, g, b, a) with red from f(u, v).
template <typename Red>
PixelImageRGBARef Image(uint32_t w, uint32_t h, Red&& red, uint8_t green = 0, uint8_t blue = 0, uint8_t alpha = 255)
{
    PixelImageRGBARef image = PixelImageRGBARef::Create(w, h, false);
    EXPECT_TRUE(image);
    for (uint32_t v = 0; v < h; ++v)
        for (uint32_t u = 0; u < w; ++u)
            image.Get()->Pixels()[v * w + u] = uint32_t(red(u, v)) | uint32_t(green) << 8 | uint32_t(blue) << 16 | uint32_t(alpha) << 24;
    return image;
}
} // namespace

TEST(VoxelTerrainFills, HeightSamplesRoundToEvenAndClamp)
{
    EXPECT_EQ(TerrainHeightSample(0.5), 64);     // 63.5 -> 64
    EXPECT_EQ(TerrainHeightSample(-0.5), -64);
    EXPECT_EQ(TerrainHeightSample(2.5 / 127.0), 2);  // 2.5 -> 2
    EXPECT_EQ(TerrainHeightSample(3.0), 127);
    EXPECT_EQ(TerrainHeightSample(-9.0), -127);
}

TEST(VoxelTerrainFills, FlatGroundAndTheNoiseBandOfTheSmallestGrid)
{
    auto g = FillGrid(0);
    ASSERT_TRUE(g);
    TerrainFillFlat(*g);
    // Voxels on no surface cell read as solid; the surface row keeps its samples.
    EXPECT_EQ(At(*g, 5, -128, 7), -127);
    EXPECT_EQ(At(*g, 5, 0, 7), 0);
    EXPECT_GT(At(*g, 5, 1, 7), 0);
    TerrainFillNoiseBand(*g, TerrainDefaultAttributes());
    // Below the band the ground stays solid; inside it the surface lies between -10 and 10.
    int crossings = 0;
    for (int32_t x = -128; x < 128; x += 37)
    {
        EXPECT_LE(At(*g, x, -11, x / 2), 0);
        EXPECT_LT(At(*g, x, -10, x / 2), 0);
        EXPECT_GT(At(*g, x, 9, x / 2), 0);
        for (int32_t y = -10; y < 9; ++y)
            crossings += (At(*g, x, y, x / 2) <= 0) != (At(*g, x, y + 1, x / 2) <= 0);
    }
    EXPECT_EQ(crossings, 7);
}

TEST(VoxelTerrainFills, BlackWhiteAndOnePixelImages)
{
    const PixelImageRGBARef black = Image(256, 256, [](uint32_t, uint32_t) { return 0; });
    auto g = FillGrid(0);
    TerrainImportHeightImage(*g, *black.Get(), TerrainDefaultAttributes());
    EXPECT_EQ(At(*g, 10, -128, 10), 0);
    EXPECT_EQ(At(*g, 10, -127, 10), 127);
    EXPECT_EQ(At(*g, 127, -128, 127), 0);

    const PixelImageRGBARef white = Image(256, 256, [](uint32_t, uint32_t) { return 255; }, 255, 255, 255);
    g = FillGrid(0);
    TerrainImportHeightImage(*g, *white.Get(), TerrainDefaultAttributes());
    // h = 127.5 voxels above y = -128: the surface lies at y = -0.5.
    EXPECT_EQ(At(*g, 3, -1, 3), -64);
    EXPECT_EQ(At(*g, 3, 0, 3), 64);
    EXPECT_EQ(At(*g, 3, -100, 3), -127);

    const PixelImageRGBARef one = Image(1, 1, [](uint32_t, uint32_t) { return 90; });
    g = FillGrid(0);
    TerrainImportHeightImage(*g, *one.Get(), TerrainDefaultAttributes());
    // Nine clamped copies of 90 -> h = 45; only the first column is imported.
    EXPECT_EQ(At(*g, -128, -128 + 45, -128), 0);
    EXPECT_LT(At(*g, -128, -128 + 44, -128), 0);
    EXPECT_GT(At(*g, -127, -128, -128), 0);
    EXPECT_GT(At(*g, -128, -128, -127), 0);
}

TEST(VoxelTerrainFills, EveryImportedVoxelReadsItsHeightSample)
{
    // Every voxel within a voxel of its column's surface lies on a surface cell and keeps
    // nearest((y - min y - h) x 127); the others read +-127 by side; columns past the image are air.
    std::mt19937 random(7);
    std::vector<uint8_t> reds(40 * 30);
    for (uint8_t& r : reds)
        r = uint8_t(random() % 256);
    auto red = [&](uint32_t u, uint32_t v) { return reds[v * 40 + u]; };
    auto g = FillGrid(0);
    TerrainImportHeightImage(*g, *Image(40, 30, red).Get(), TerrainDefaultAttributes());
    for (int32_t z = -128; z < -128 + 34; ++z)
        for (int32_t x = -128; x < -128 + 44; ++x)
            for (int32_t y = -128; y < 10; ++y)
            {
                const int64_t u = x + 128, v = z + 128;
                if (u >= 40 || v >= 30)
                {
                    ASSERT_EQ(At(*g, x, y, z), 127) << x << "," << y << "," << z;
                    continue;
                }
                const float h = ImportedHeight(u, v, 40, 30, red);
                ASSERT_EQ(At(*g, x, y, z), TerrainHeightSample(double(float(y + 128) - h))) << x << "," << y << "," << z;
            }
}

TEST(VoxelTerrainFills, OnlyTheRedChannelMakesHeights)
{
    auto red = [](uint32_t u, uint32_t v) { return (u * 7 + v * 3) % 200; };
    auto a = FillGrid(0), b = FillGrid(0);
    TerrainImportHeightImage(*a, *Image(40, 40, red, 0, 0, 255).Get(), TerrainDefaultAttributes());
    TerrainImportHeightImage(*b, *Image(40, 40, red, 200, 99, 3).Get(), TerrainDefaultAttributes());
    for (int32_t z = -128; z < -88; z += 3)
        for (int32_t x = -128; x < -88; x += 5)
            for (int32_t y = -128; y < 0; y += 2)
                ASSERT_EQ(At(*a, x, y, z), At(*b, x, y, z));
    // Columns past the image stay empty.
    EXPECT_GT(At(*a, -80, -128, -128), 0);
}

TEST(VoxelTerrainFills, HeightMapNamesStayInsideTheFolder)
{
    const struct
    {
        const char* name;
        bool safe;
    } cases[] = {
        {"Park.png", true},       {"sub/Park.png", true},    {"sub\\..x\\a.png", true},
        {"../secret.png", false}, {"a\\..\\..\\b", false},   {"/etc/passwd", false},
        {"\\root", false},        {"C:\\maps\\a.png", false}, {"a/..", false},
        {"", false},              {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TerrainHeightMapNameIsSafe(c.name), c.safe) << (c.name ? c.name : "(null)");

    RunFolder run;
    run.WriteGrey("ground.pgm", 8, 8, [](uint32_t, uint32_t) { return 40; });
    // The same picture one level up is refused like a missing file.
    std::filesystem::copy_file(run.Dir() / "HeightMaps" / "ground.pgm", run.Dir() / "outside.pgm");
    auto g = FillGrid(0);
    EXPECT_FALSE(TerrainImportHeightMap(*g, "../outside.pgm", TerrainDefaultAttributes()));
    EXPECT_FALSE(TerrainImportHeightMap(*g, "missing.pgm", TerrainDefaultAttributes()));
    EXPECT_GT(At(*g, -128, -128, -128), 0);
    EXPECT_TRUE(TerrainImportHeightMap(*g, "ground.pgm", TerrainDefaultAttributes()));
    EXPECT_EQ(At(*g, -128, -128 + 20, -128), 0);
}

// A 16-bit height map imports scaled to 8 bits; a damaged one leaves the grid untouched and one
// error line names the file and why.
TEST(VoxelTerrainFills, DeepAndDamagedHeightMaps)
{
    RunFolder run;
    {
        std::ofstream deep(run.Dir() / "HeightMaps" / "deep.pgm", std::ios::binary);
        deep << "P5\n8 8\n65535\n";
        for (int i = 0; i < 64; ++i)
            deep << char(40) << char(0x28);  // 0x2828 x 255 / 65535 = 40
        std::ofstream cut(run.Dir() / "HeightMaps" / "cut.pgm", std::ios::binary);
        cut << "P5\n64 64\n65535\n" << std::string(90, '\x10');
        // A header whose picture no memory holds (about 40 GB of pixels): no image, nothing read.
        std::ofstream huge(run.Dir() / "HeightMaps" / "huge.pgm", std::ios::binary);
        huge << "P5\n100000 100000\n255\n" << std::string(64, '\x10');
    }
    auto g = FillGrid(0);
    CapturedLogLines refusals("Height map");
    EXPECT_FALSE(TerrainImportHeightMap(*g, "cut.pgm", TerrainDefaultAttributes()));
    EXPECT_FALSE(TerrainImportHeightMap(*g, "none.pgm", TerrainDefaultAttributes()));
    EXPECT_FALSE(TerrainImportHeightMap(*g, "../up.pgm", TerrainDefaultAttributes()));
    EXPECT_FALSE(TerrainImportHeightMap(*g, "huge.pgm", TerrainDefaultAttributes()));
    EXPECT_GT(At(*g, -128, -128, -128), 0);
    const std::vector<std::string> lines = refusals.Lines();
    EXPECT_TRUE(TerrainImportHeightMap(*g, "deep.pgm", TerrainDefaultAttributes()));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("HeightMaps/cut.pgm' refused: the picture's data is damaged"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("HeightMaps/none.pgm' refused: the file is missing"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("'../up.pgm' refused"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("HeightMaps/huge.pgm' refused"), std::string::npos) << lines[3];
    EXPECT_EQ(refusals.Lines().size(), 4u);
    // Grey 40 everywhere: the same heights an 8-bit picture of 40 gives.
    EXPECT_EQ(At(*g, -128, -128 + 20, -128), 0);
}
