// The voxel storage: construction, point walks, cells written whole, clearing, pool exhaustion,
// and the version-1 stream with its header bounds.
#include "Src/Game/Terrain/VoxelValueStream.h"
#include "tests/Src/Game/Terrain/TerrainTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>

using namespace Game::Terrain;
using namespace TerrainTest;

TEST(VoxelGrid, ANewGridIsOutsideEverywhereAndCentredOnVoxelZero)
{
    GridPtr g = MakeGrid(2, 1, 2, 16, 0.5f);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Bounds(), VoxelBox::Make(-16, -8, -16, 16, 8, 16));
    EXPECT_EQ(g->BlockCount(), 4u);
    EXPECT_EQ(g->BlockShift(), 4);
    const VoxelBox& b = g->Bounds();
    for (int32_t z = b.min[2]; z < b.max[2]; z += 3)
        for (int32_t y = b.min[1]; y < b.max[1]; ++y)
            for (int32_t x = b.min[0]; x < b.max[0]; x += 5)
            {
                const int32_t p[3] = {x, y, z};
                ASSERT_EQ(g->ReadSample(p), 127);
                ASSERT_TRUE(g->ReadSign(p));
            }
}

TEST(VoxelGrid, ABlockOf256HasEightLevelsOfNodesAboveTheLeaves)
{
    GridPtr g = MakeGrid(1, 1, 1, 256);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->RootLevel(), 9);
    const int32_t p[3] = {5, -3, 100};
    ASSERT_TRUE(g->SetCell(p, VoxelLeafCell{-20, 0, 7, 9}));
    int levels = 0;
    for (uint32_t size = 256; size >= 2; size >>= 1)
    {
        const VoxelOctreeNode* n = g->FindNode(p, size);
        ASSERT_NE(n, nullptr) << size;
        EXPECT_EQ(n->size, size);
        ++levels;
    }
    EXPECT_EQ(levels, 8);
    EXPECT_EQ(g->ReadSample(p), -20);
    EXPECT_FALSE(g->ReadSign(p));
}

TEST(VoxelGrid, TheHalfWayCoordinateGoesToTheUpperOctant)
{
    GridPtr g = MakeGrid(1, 1, 1, 8);
    // Bounds [-4, 4): the root's half-way coordinate is 0 on every axis.
    const int32_t p[3] = {0, 0, 0};
    ASSERT_TRUE(g->SetCell(p, VoxelLeafCell{5, 0, 0, -1}));
    const VoxelOctreeNode* root = g->Blocks()[0];
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(root->child[i], nullptr) << i;
    EXPECT_NE(root->child[7], nullptr);
}

TEST(VoxelGrid, SetCellOverwritesTheWholeLeafAndCopiesFillsDown)
{
    GridPtr g = MakeGrid(1, 1, 1, 8);
    VoxelOctreeNode* root = g->Blocks()[0];
    root->fill = 0;
    const int32_t p[3] = {-3, 1, 2};
    ASSERT_TRUE(g->SetCell(p, VoxelLeafCell{12, 0, 3, 4}));
    ASSERT_TRUE(g->SetCell(p, VoxelLeafCell{-9, 0, 0xBEEF, -77}));
    VoxelReadView v(*g, g->Bounds());
    uint16_t a;
    int32_t b;
    ASSERT_TRUE(v.ReadCellAttributes(p, a, b));
    EXPECT_EQ(a, 0xBEEF);
    EXPECT_EQ(b, -77);
    EXPECT_EQ(g->ReadSample(p), -9);
    // The nodes made on the way copied the ground fill: the neighbours still read inside.
    const int32_t q[3] = {-4, 1, 2};
    EXPECT_EQ(g->ReadSample(q), -127);
}

// A column read that reports its run (the occlusion's scan from the top) agrees with the voxel
// reads: the same value, and every voxel of the run below the point reads it too, across blocks of
// either fill or without a root, leaves of both signs and octants left whole.
TEST(VoxelGrid, AReadWithItsRunAgreesWithEveryVoxelOfTheRun)
{
    GridPtr g = MakeGrid(2, 2, 2, 16);
    ASSERT_TRUE(g);
    std::mt19937 random(7);
    for (uint32_t i = 0; i < g->BlockCount(); ++i)
        g->Blocks()[i]->fill = uint8_t(i % 3 == 0 ? 0 : 1);
    const VoxelBox& b = g->Bounds();
    for (int i = 0; i < 300; ++i)
    {
        const int32_t p[3] = {b.min[0] + int32_t(random() % 32), b.min[1] + int32_t(random() % 32),
                              b.min[2] + int32_t(random() % 32)};
        ASSERT_TRUE(g->SetCell(p, VoxelLeafCell{int8_t(int(random() % 255) - 127), 0, 0, 0}));
    }
    // A block whose root could not be had (its nodes stay with the pools).
    g->Blocks()[g->BlockCount() - 1] = nullptr;
    uint64_t skipped = 0;
    for (int32_t z = b.min[2]; z < b.max[2]; ++z)
        for (int32_t x = b.min[0]; x < b.max[0]; ++x)
            for (int32_t y = b.min[1]; y < b.max[1]; ++y)
            {
                const int32_t p[3] = {x, y, z};
                int32_t lowest = std::numeric_limits<int32_t>::min();
                const VoxelSample s = g->ReadSampleRun(p, lowest);
                ASSERT_EQ(s, g->ReadSample(p)) << x << " " << y << " " << z;
                ASSERT_LE(lowest, y);
                ASSERT_GE(lowest, b.min[1]);
                for (int32_t below = lowest; below < y; ++below)
                {
                    const int32_t q[3] = {x, below, z};
                    ASSERT_EQ(g->ReadSample(q), s) << x << " " << below << " " << z << " in the run from " << y;
                }
                skipped += uint64_t(y - lowest);
            }
    // Most of the grid is whole octants: the runs are long.
    EXPECT_GT(skipped, uint64_t(b.max[0] - b.min[0]) * uint64_t(b.max[2] - b.min[2]) * 32u);
}

TEST(VoxelGrid, ClearAndResetReturnToTheNewStateWithoutGivingMemoryBack)
{
    GridPtr g = MakeGrid(2, 1, 1, 16);
    for (int32_t x = -16; x < 16; ++x)
    {
        const int32_t p[3] = {x, 0, 3};
        ASSERT_TRUE(g->SetCell(p, VoxelLeafCell{-1, 0, 0, -1}));
    }
    const size_t chunks = g->Pools().NodeChunkCount();
    g->Clear();
    g->ResetBlocks();
    EXPECT_EQ(CountLeaves(*g), 0u);
    EXPECT_EQ(g->Pools().NodeChunkCount(), chunks);
    const int32_t p[3] = {3, 0, 3};
    EXPECT_EQ(g->ReadSample(p), 127);
}

TEST(VoxelGrid, DescriptionsOutsideTheGeneralBoundsMakeNoGrid)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const VoxelGridDesc bad[] = {
        {1, 1, 1, 0, 1.0f},       {1, 1, 1, 1, 1.0f},      {1, 1, 1, 48, 1.0f},    {1, 1, 1, 65536, 1.0f},
        {0, 1, 1, 16, 1.0f},      {1, 1, 1, 16, 0.0f},     {1, 1, 1, 16, -1.0f},   {1, 1, 1, 16, nan},
        {1, 1, 1, 16, inf},       {65536, 65536, 1, 2, 1.0f},  // product wraps to 0 in 32 bits
        {257, 256, 1, 2, 1.0f},   {1, 1, 1, 32768, 1.0f},  // 2^45 voxels
        {1u << 20, 1, 1, 2, 1.0f},
    };
    for (const VoxelGridDesc& d : bad)
        EXPECT_EQ(VoxelGrid::Create(d, &Table()), nullptr) << d.nx << "x" << d.ny << "x" << d.nz << " edge " << d.blockEdge;
    GridPtr ok = MakeGrid(3, 1, 2, 64, 0.5f);
    EXPECT_TRUE(ok);
}

namespace
{
// A parent allocator that refuses after a number of chunks.
struct RationedParent : fParentAllocator
{
    int chunksLeft;
    explicit RationedParent(int n) : chunksLeft(n) {}
    void* Alloc(size_t size) override
    {
        if (chunksLeft <= 0)
            return nullptr;
        --chunksLeft;
        return fParentAllocator::Alloc(size);
    }
};
} // namespace

TEST(VoxelGrid, AWriteThePoolsCannotServeLeavesTheStructureAsItWas)
{
    // One node chunk for the roots and the first path; then the leaf pool gets nothing.
    RationedParent parent(1);
    GridPtr g(VoxelGrid::Create(VoxelGridDesc{1, 1, 1, 16, 1.0f}, &Table(), &parent));
    ASSERT_TRUE(g);
    const int32_t p[3] = {1, 2, 3};
    EXPECT_FALSE(g->SetCell(p, VoxelLeafCell{-5, 0, 0, -1}));
    EXPECT_FALSE(g->Blocks()[0]->HasChildren());
    EXPECT_EQ(g->ReadSample(p), 127);
    g.reset();  // the pools give their chunks back to the parent
}

namespace
{
std::vector<uint8_t> SaveBytes(const VoxelGrid& g)
{
    VoxelMemoryValueWriter w;
    g.Save(w);
    return std::vector<uint8_t>(w.Bytes().begin(), w.Bytes().end());
}

GridPtr LoadBytes(const std::vector<uint8_t>& bytes)
{
    VoxelMemoryValueReader r(bytes.data(), bytes.size());
    if (r.ReadUInt(32) != 1)
        return nullptr;
    return GridPtr(VoxelGrid::Load(r, &Table()));
}

std::vector<uint8_t> Header(uint32_t nx, uint32_t ny, uint32_t nz, uint32_t edge, float size)
{
    VoxelMemoryValueWriter w;
    w.WriteUInt(1, 32);
    w.WriteUInt(nx, 32);
    w.WriteUInt(ny, 32);
    w.WriteUInt(nz, 32);
    w.WriteUInt(edge, 32);
    w.WriteFloat(size);
    return std::vector<uint8_t>(w.Bytes().begin(), w.Bytes().end());
}
} // namespace

TEST(VoxelGridSave, ANewGridWritesItsHeaderAndOneEmptyRootPerBlock)
{
    GridPtr g = MakeGrid(2, 1, 2, 16, 0.25f);
    std::vector<uint8_t> expected = Header(2, 1, 2, 16, 0.25f);
    for (int b = 0; b < 4; ++b)
    {
        expected.push_back(1);  // Bool: root fill 1
        expected.push_back(0);  // no children
        expected.push_back(0);  // no fills
    }
    EXPECT_EQ(SaveBytes(*g), expected);
}

TEST(VoxelGridSave, SaveLoadAndSaveAgainGivesTheSameStreamAndTheSameValues)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 4; ++round)
    {
        GridPtr g = MakeGrid(2, 1 + round % 2, 2, 8, 1.0f);
        const VoxelBox& b = g->Bounds();
        g->Blocks()[round % 4]->fill = 0;
        for (int i = 0; i < 300; ++i)
        {
            const int32_t p[3] = {b.min[0] + int32_t(rng() % 16), b.min[1] + int32_t(rng() % uint32_t(b.max[1] - b.min[1])),
                                  b.min[2] + int32_t(rng() % 16)};
            const VoxelLeafCell cell{int8_t(int(rng() % 255) - 127), 0, uint16_t(rng()), int32_t(rng())};
            ASSERT_TRUE(g->SetCell(p, cell));
        }
        const std::vector<uint8_t> first = SaveBytes(*g);
        GridPtr loaded = LoadBytes(first);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(SaveBytes(*loaded), first);
        EXPECT_EQ(DenseCopy(*loaded).values, DenseCopy(*g).values);
        EXPECT_EQ(loaded->VoxelSize(), 1.0f);
    }
}

TEST(VoxelGridSave, HeadersOutsideTheGeneralBoundsGiveNoGrid)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        uint32_t nx, ny, nz, edge;
        float size;
    } cases[] = {
        {"edge 0", 1, 1, 1, 0, 1.0f},
        {"edge not a power of two", 1, 1, 1, 24, 1.0f},
        {"edge 65536", 1, 1, 1, 65536, 1.0f},
        {"edge 1", 1, 1, 1, 1, 1.0f},
        {"block product wraps to 1", 65537, 65535, 1, 2, 1.0f},
        {"block product wraps to 0", 65536, 65536, 1, 2, 1.0f},
        {"too many blocks", 4096, 1, 4096, 2, 1.0f},
        {"too many voxels", 1, 1, 1, 32768, 1.0f},
        {"no blocks", 0, 1, 1, 16, 1.0f},
        {"voxel size 0", 1, 1, 1, 16, 0.0f},
        {"negative voxel size", 1, 1, 1, 16, -2.0f},
        {"NaN voxel size", 1, 1, 1, 16, nan},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = Header(c.nx, c.ny, c.nz, c.edge, c.size);
        // Enough empty roots behind the header for any count the header could mean.
        for (int i = 0; i < 64; ++i)
            bytes.insert(bytes.end(), {1, 0, 0});
        EXPECT_FALSE(LoadBytes(bytes)) << c.what;
    }
    // A shape the terrain never makes still loads.
    std::vector<uint8_t> bytes = Header(3, 1, 2, 64, 0.5f);
    for (int i = 0; i < 6; ++i)
        bytes.insert(bytes.end(), {1, 0, 0});
    GridPtr g = LoadBytes(bytes);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Bounds(), VoxelBox::Make(-96, -32, -64, 96, 32, 64));
    EXPECT_EQ(g->VoxelSize(), 0.5f);
}

TEST(VoxelGridSave, AStreamThatEndsEarlyGivesNoGrid)
{
    GridPtr g = MakeGrid(2, 1, 1, 8);
    const int32_t p[3] = {1, 1, 1};
    ASSERT_TRUE(g->SetCell(p, VoxelLeafCell{-3, 0, 1, 2}));
    const std::vector<uint8_t> full = SaveBytes(*g);
    for (size_t cut = 4; cut < full.size(); ++cut)
        EXPECT_FALSE(LoadBytes(std::vector<uint8_t>(full.begin(), full.begin() + long(cut)))) << cut;
    EXPECT_TRUE(LoadBytes(full));
}

// The cell table of edge-16 nodes through every writer of the tree: after each step it is current
// and every entry is what a walk from the block root finds, and while an edit view that made such
// nodes is open the table is not offered.
TEST(VoxelGridCells, TheCellTableFollowsEveryWriterOfTheTree)
{
    GridPtr g = MakeGrid(2, 1, 2, 64);
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->CellsMatchTree()) << "a new grid";
    GridPtr source = MakeGrid(2, 1, 2, 64);
    FillColumns(*source, [](uint64_t x, uint64_t z) { return 4.0f + float((x * 7 + z * 3) % 23); });

    const VoxelBox& b = g->Bounds();
    uint32_t seed = 11;
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"height fill", [&] { FillColumns(*g, [](uint64_t x, uint64_t z) { return float((x + 2 * z) % 40) - 20.0f; }); }},
        {"raising and lowering spheres (cells made and freed)", [&] { SculptRandomly(*g, seed++, 1, 14); }},
        {"a box filled solid and then with air", [&] {
             g->FillBox(VoxelBox::Make(-40, -20, -40, 10, 12, 10), 0, -1, kVoxelInside);
             g->FillBox(VoxelBox::Make(-30, -32, -30, 30, 32, 30), 0, -1, kVoxelOutside);
         }},
        {"a written cell in empty space", [&] {
             const int32_t p[3] = {b.max[0] - 5, b.max[1] - 3, b.min[2] + 9};
             ASSERT_TRUE(g->SetCell(p, VoxelLeafCell{-30, 0, 0, -1}));
         }},
        {"a region copied from another grid", [&] {
             const int32_t from[3] = {-40, -32, -40}, to[3] = {-30, -32, -20}, size[3] = {70, 64, 50};
             g->CopyRegion(*source, from, to, size);
         }},
        {"clear and a new height fill", [&] {
             g->Clear();
             g->ResetBlocks();
             EXPECT_EQ(g->Cells(), nullptr) << "a cleared grid offers no table until a writer brings it up to date";
             FillColumns(*g, [](uint64_t x, uint64_t z) { return float((3 * x + z) % 30) - 29.0f; });
         }},
    };
    for (const auto& [name, step] : steps)
    {
        step();
        EXPECT_TRUE(g->CellsMatchTree()) << name;
        if (std::string(name).find("spheres") != std::string::npos)
            for (int i = 0; i < 40; ++i)
            {
                step();
                ASSERT_TRUE(g->CellsMatchTree()) << name << " " << i;
            }
    }
    {
        // Ground written high in the air (the last fill stays below y = 1) makes nodes of edge 16
        // on the way down from the root.
        const VoxelBox air = VoxelBox::Make(20, 26, 20, 23, 29, 23);
        VoxelEditView e(*g, air, 0);
        const int32_t p[3] = {21, 27, 21};
        ASSERT_TRUE(e.WriteSample(p, -60));
        EXPECT_EQ(g->Cells(), nullptr) << "an open edit that made edge-16 nodes";
    }
    EXPECT_TRUE(g->CellsMatchTree()) << "the edit closed";
    const std::vector<uint8_t> saved = SaveBytes(*g);
    GridPtr loaded = LoadBytes(saved);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->CellsMatchTree()) << "a loaded grid";
    GridPtr small = MakeGrid(2, 1, 2, 16);
    EXPECT_EQ(small->Cells(), nullptr) << "blocks of 16 voxels are their own cells";
}
