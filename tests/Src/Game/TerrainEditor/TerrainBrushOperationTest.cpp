// The nine brushes against their per-voxel rules: which stored voxels change, to what, and which
// never do; the obstruction rules against a spatial database; the preview highlight.
#include "Src/Game/TerrainEditor/TerrainBrushOperation.h"

#include "simulation/SimulationTestWorld.h"
#include "tests/Src/Game/Terrain/TerrainTestSupport.h"
#include "tests/Src/Game/TerrainEditor/TerrainBrushReference.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>

namespace
{
using namespace Game::Terrain;
using TerrainTest::MakeGrid;

using BrushVoxelKey = std::tuple<int32_t, int32_t, int32_t>;

// A grid of one 32-voxel block (bounds -16..16) whose voxels are written leaf by leaf, without
// sparsification, so every case controls exactly what is stored.
struct BrushGrid
{
    TerrainTest::GridPtr grid = MakeGrid(1, 1, 1, 32);
    VoxelBox region = VoxelBox::Make(-16, -16, -16, 16, 16, 16);
    // The terrain coordinates of the region's min: grid and terrain share coordinates here.
    int32_t origin[3] = {-16, -16, -16};

    void Store(int32_t x, int32_t y, int32_t z, int8_t sample, uint32_t colour = 0xFFFFFFFFu, uint16_t a = 0)
    {
        const int32_t p[3] = {x, y, z};
        ASSERT_TRUE(grid->SetCell(p, VoxelLeafCell{sample, 0, a, int32_t(colour)}));
    }
    std::map<BrushVoxelKey, int8_t> Samples(const TerrainBrushOperation& op, const VoxelBox* in = nullptr) const
    {
        TerrainEditRecord edits(region);
        op.Apply(edits, *grid, in ? *in : region, in ? in->min : origin);
        std::map<BrushVoxelKey, int8_t> out;
        for (const VoxelSampleEdit& e : edits.sampleEdits)
            EXPECT_TRUE(out.emplace(BrushVoxelKey{e.x, e.y, e.z}, e.value).second) << "one edit per voxel";
        EXPECT_TRUE(edits.attributeEdits.IsEmpty());
        return out;
    }
    std::map<BrushVoxelKey, uint64_t> Paints(const TerrainBrushOperation& op) const
    {
        TerrainEditRecord edits(region);
        op.Apply(edits, *grid, region, origin);
        std::map<BrushVoxelKey, uint64_t> out;
        for (const VoxelAttributeEdit& e : edits.attributeEdits)
            out.emplace(BrushVoxelKey{e.x, e.y, e.z}, e.attributes);
        EXPECT_TRUE(edits.sampleEdits.IsEmpty());
        return out;
    }
};

fVector3 BrushPoint(float x, float y, float z)
{
    return fVector3(x, y, z, 0.0f);
}
} // namespace

TEST(TerrainBrush, DrawLowersStoredSamplesByFalloffTimesStrengthInsideTheRadiusOnly)
{
    BrushGrid g;
    // Voxels along +x from the centre (0, 0, 0), radius 4: distances 0 to 5.
    for (int32_t x = 0; x <= 5; ++x)
        g.Store(x, 0, 0, 0);
    g.Store(0, 3, 0, 100);
    const auto drawn = g.Samples(DrawWithTestBrushOperation(BrushPoint(0, 0, 0), 4.0f, 1.0f));
    struct Case
    {
        int32_t x, y;
        bool changed;
        int8_t value;
    };
    // new = s - f·strength, f = 1 - d / R; rounded half to even after ·127.
    const Case cases[] = {
        {0, 0, true, -127},                        // f = 1
        {1, 0, true, int8_t(-95)},       // -0.75·127 = -95.25
        {2, 0, true, int8_t(-64)},       // -63.5 -> -64 (even)
        {3, 0, true, int8_t(-32)},       // -31.75
        {4, 0, false, 0},                // d = R: untouched
        {5, 0, false, 0},                // outside
        {0, 3, true, int8_t(100 - 32)},  // 100/127 - 0.25 -> 68.25
    };
    for (const Case& c : cases)
    {
        const auto it = drawn.find(BrushVoxelKey{c.x, c.y, 0});
        EXPECT_EQ(it != drawn.end(), c.changed) << c.x << "," << c.y;
        if (it != drawn.end() && c.changed)
        {
            EXPECT_EQ(it->second, c.value) << c.x << "," << c.y;
        }
    }
    EXPECT_EQ(drawn.size(), 5u) << "absent voxels never change";

    // Negative strength raises; values saturate at 127 and an unchanged value appends nothing.
    BrushGrid h;
    h.Store(0, 0, 0, 120);
    h.Store(1, 0, 0, 127);
    const auto raised = h.Samples(DrawWithTestBrushOperation(BrushPoint(0, 0, 0), 4.0f, -1.0f));
    EXPECT_EQ(raised.at(BrushVoxelKey{0, 0, 0}), 127);
    EXPECT_EQ(raised.count(BrushVoxelKey{1, 0, 0}), 0u);
}

TEST(TerrainBrush, FlattenMovesSamplesTowardThePlaneThroughTheCentre)
{
    BrushGrid g;
    for (int32_t y = -3; y <= 3; ++y)
        g.Store(0, y, 0, 0);
    // Height omitted by the script means the centre's y (2 here).
    const auto flat = g.Samples(FlattenOperation(BrushPoint(0, 2, 0), 8.0f, 1.0f, 2.0f));
    for (int32_t y = -3; y <= 3; ++y)
    {
        const float f = 1.0f - std::fabs(float(y) - 2.0f) / 8.0f;
        const float target = std::clamp(float(y) - 2.0f, -1.0f, 1.0f);
        const int8_t expected = TerrainQuantiseSample(f * target);
        const auto it = flat.find(BrushVoxelKey{0, y, 0});
        if (expected == 0)
        {
            EXPECT_EQ(it, flat.end()) << y;
        }
        else
        {
            ASSERT_NE(it, flat.end()) << y;
            EXPECT_EQ(it->second, expected) << y;
            EXPECT_EQ(it->second > 0, y > 2) << "empty above the plane, solid below";
        }
    }
}

TEST(TerrainBrush, PushPullOnlyEverMovesSamplesTheWayOfItsSign)
{
    BrushGrid g;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> value(-127, 127);
    for (int32_t z = -6; z <= 6; ++z)
        for (int32_t y = -6; y <= 6; ++y)
            for (int32_t x = -6; x <= 6; ++x)
                g.Store(x, y, z, int8_t(value(rng)));
    for (float strength : {1.0f, 0.3f, -0.3f, -1.0f})
    {
        const auto changed = g.Samples(PushPullOperation(BrushPoint(0, 0, 0), 5.0f, strength));
        EXPECT_FALSE(changed.empty());
        for (const auto& [k, v] : changed)
        {
            const int32_t p[3] = {std::get<0>(k), std::get<1>(k), std::get<2>(k)};
            const int8_t old = g.grid->ReadSample(p);
            if (strength > 0.0f)
                EXPECT_LT(v, old) << "pushing never raises";
            else
                EXPECT_GT(v, old) << "pulling never lowers";
        }
    }
}

TEST(TerrainBrush, SmoothAndPushPullNeedARegionThickerThanTwoVoxels)
{
    BrushGrid g;
    for (int32_t z = -2; z <= 2; ++z)
        for (int32_t y = -2; y <= 2; ++y)
            for (int32_t x = -2; x <= 2; ++x)
                g.Store(x, y, z, int8_t((x + y + z) % 2 ? 100 : -100));
    const VoxelBox thin = VoxelBox::Make(-2, 0, -2, 3, 2, 3);
    EXPECT_TRUE(g.Samples(SmoothOperation(BrushPoint(0, 0, 0), 4.0f, 1.0f), &thin).empty());
    EXPECT_TRUE(g.Samples(PushPullOperation(BrushPoint(0, 0, 0), 4.0f, 1.0f), &thin).empty());

    // Thicker, smoothing moves a checkerboard toward the mean of each voxel's full neighbourhood.
    const auto smooth = g.Samples(SmoothOperation(BrushPoint(0, 0, 0), 4.0f, 1.0f));
    const int8_t centre = smooth.at(BrushVoxelKey{0, 0, 0});
    // s = -100/127, six neighbours of +100/127: m = (-1 + 6)·100/127 / 7; new = s + 1·(m - s).
    EXPECT_EQ(centre, TerrainQuantiseSample(5.0f * 100.0f / 127.0f / 7.0f));
    // (2, 0, 0) has no stored (3, 0, 0): its mean uses the y and z pairs only. f = 0.5.
    const float s = -100.0f / 127.0f, m = (-100.0f + 400.0f) / 127.0f / 5.0f;
    EXPECT_EQ(smooth.at(BrushVoxelKey{2, 0, 0}), TerrainQuantiseSample(s + 0.5f * (m - s)));
}

namespace
{
// Two blocks of 32 a side (bounds -32..32), a quarter of the voxels stored at random.
TerrainTest::GridPtr BrushRandomGrid()
{
    TerrainTest::GridPtr grid = MakeGrid(2, 2, 2, 32);
    std::mt19937 rng(7);
    for (int32_t z = -32; z < 32; ++z)
        for (int32_t y = -32; y < 32; ++y)
            for (int32_t x = -32; x < 32; ++x)
                if (rng() % 4 == 0)
                {
                    const int32_t p[3] = {x, y, z};
                    EXPECT_TRUE(grid->SetCell(p, VoxelLeafCell{int8_t(int32_t(rng() % 255) - 127), 0, 0, -1}));
                }
    return grid;
}

struct BrushStrokeCase
{
    const char* name;
    float centre[3];
    float radius;
    VoxelBox region;
};

// Strokes in the middle, against the region's and the covered box's faces, in a region smaller
// than its blocks, and one wider than a dense copy of its reach holds.
const BrushStrokeCase kBrushStrokeCases[] = {
    {"middle", {0.5f, -1.0f, 2.0f}, 6.0f, VoxelBox::Make(-32, -32, -32, 32, 32, 32)},
    {"against the grid's faces", {-30.0f, 29.0f, -31.0f}, 7.0f, VoxelBox::Make(-32, -32, -32, 32, 32, 32)},
    {"region inside its blocks", {3.0f, 4.0f, 5.0f}, 9.0f, VoxelBox::Make(-5, -3, 0, 12, 10, 9)},
    {"reach wider than a dense copy", {0.0f, 0.0f, 0.0f}, 20.0f, VoxelBox::Make(-32, -32, -32, 32, 32, 32)},
};

std::map<BrushVoxelKey, int8_t> BrushEditMap(const TerrainEditRecord& edits)
{
    std::map<BrushVoxelKey, int8_t> out;
    for (const VoxelSampleEdit& e : edits.sampleEdits)
        out.emplace(BrushVoxelKey{e.x, e.y, e.z}, e.value);
    return out;
}

// The case's stroke (draw or smooth) against its rule evaluated voxel by voxel through a read view
// over box (the region, or for smoothing the region shrunk by one, as the brush visits).
void ExpectBrushMatchesReference(const VoxelGrid& grid, const BrushStrokeCase& c, bool smooth)
{
    const float strength = 0.7f;
    const fVector3 at = BrushPoint(c.centre[0], c.centre[1], c.centre[2]);
    TerrainEditRecord edits(c.region);
    // Grid and terrain share coordinates: the region's origin is its min.
    if (smooth)
        SmoothOperation(at, c.radius, strength).Apply(edits, grid, c.region, c.region.min);
    else
        DrawWithTestBrushOperation(at, c.radius, strength).Apply(edits, grid, c.region, c.region.min);

    TerrainEditRecord reference(c.region);
    const int32_t shrink = smooth ? 1 : 0;
    const VoxelBox box = VoxelBox::Make(c.region.min[0] + shrink, c.region.min[1] + shrink, c.region.min[2] + shrink,
                                        c.region.max[0] - shrink, c.region.max[1] - shrink, c.region.max[2] - shrink);
    TerrainBrushReference::Stroke(reference, grid, c.region, box, c.centre, c.radius, strength, smooth);
    const auto want = BrushEditMap(reference);
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(edits.sampleEdits.Count(), want.size()) << "one edit per voxel";
    EXPECT_EQ(BrushEditMap(edits), want);
}
} // namespace

// Smoothing reads each stored voxel's axis neighbours; where a neighbour pair is read from must not
// change the answer, wherever the stroke reaches.
TEST(TerrainBrush, SmoothReadsTheSameNeighboursWhereverTheStrokeReaches)
{
    const TerrainTest::GridPtr grid = BrushRandomGrid();
    for (const BrushStrokeCase& c : kBrushStrokeCases)
    {
        SCOPED_TRACE(c.name);
        ExpectBrushMatchesReference(*grid, c, true);
    }
}

// The draw brush visits only the stored leaves near its sphere; which of them it skips must not
// change the answer, wherever the stroke reaches.
TEST(TerrainBrush, DrawChangesTheSameVoxelsWhereverTheStrokeReaches)
{
    const TerrainTest::GridPtr grid = BrushRandomGrid();
    for (const BrushStrokeCase& c : kBrushStrokeCases)
    {
        SCOPED_TRACE(c.name);
        ExpectBrushMatchesReference(*grid, c, false);
    }
}

TEST(TerrainBrush, PaintChangesOnlyTheChannelsGiven)
{
    BrushGrid g;
    g.Store(0, 0, 0, -10, 0x80402010u, 0x1234);
    g.Store(3, 0, 0, -10, 0x80402010u, 0x1234);
    const float alphaOnly[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const auto painted = g.Paints(PaintVoxelColoursOperation(BrushPoint(0, 0, 0), 4.0f, 1.0f, alphaOnly, 8u));
    ASSERT_EQ(painted.size(), 2u);
    EXPECT_EQ(painted.at(BrushVoxelKey{0, 0, 0}), VoxelPackAttributes(0x1234, int32_t(0xFF402010u)))
        << "full weight: alpha to 255, the attribute word and the other channels unchanged";
    // f = 0.25 at distance 3: 128/255 + (1 - 128/255)·0.25 -> 159.75 -> 160.
    EXPECT_EQ(uint32_t(VoxelAttributeB(painted.at(BrushVoxelKey{3, 0, 0}))), 0xA0402010u);

    const float red[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    const auto redOnly = g.Paints(PaintVoxelColoursOperation(BrushPoint(0, 0, 0), 4.0f, 1.0f, red, 1u));
    EXPECT_EQ(uint32_t(VoxelAttributeB(redOnly.at(BrushVoxelKey{0, 0, 0}))), 0x80FF2010u);
}

TEST(TerrainBrush, AutoPaintOnFlatEnclosedGroundMovesTowardTheTopColour)
{
    BrushGrid g;
    // A field linear in y: every voxel's neighbour mean equals its own sample and the gradient
    // points straight up.
    for (int32_t z = -3; z <= 3; ++z)
        for (int32_t y = -3; y <= 3; ++y)
            for (int32_t x = -3; x <= 3; ++x)
                g.Store(x, y, z, int8_t(20 * y), 0xFF00FF00u);
    const auto painted = g.Paints(AutoPaintVoxelColoursOperation(BrushPoint(0, 0, 0), 2.0f, 1.0f, AutoPaintSettings{}));
    ASSERT_EQ(uint32_t(VoxelAttributeB(painted.at(BrushVoxelKey{0, 0, 0}))), 0xFF000000u) << "the top colour (0, 0, 0, 1)";
    // Half weight at distance 1: green halves (255·0.5 = 127.5 -> 128), alpha stays 255.
    EXPECT_EQ(uint32_t(VoxelAttributeB(painted.at(BrushVoxelKey{0, 1, 0}))), 0xFF008000u);
}

TEST(TerrainBrush, RemovalShapesCarveToTheirSurfaceAndNeverFill)
{
    BrushGrid g;
    // Solid ground below y = 0 is the uniform fill of the grid's lower half: write a slab of
    // leaves so the region has stored ground and a stored surface.
    for (int32_t z = -8; z < 8; ++z)
        for (int32_t x = -8; x < 8; ++x)
            for (int32_t y = -8; y <= 0; ++y)
                g.Store(x, y, z, y == 0 ? 60 : -127);
    const auto sphere = g.Samples(RemoveSphereOperation(BrushPoint(0, -3, 0), 3.0f));
    EXPECT_EQ(sphere.at(BrushVoxelKey{0, -3, 0}), 127) << "R - 0 - 1 >= 1 at the centre";
    EXPECT_EQ(sphere.count(BrushVoxelKey{3, -3, 0}), 0u) << "distance R changes nothing";
    EXPECT_EQ(sphere.count(BrushVoxelKey{0, 0, 0}), 0u) << "already emptier than the shape asks";
    // d = 2: t = 3 - 2 - 1 = 0.
    EXPECT_EQ(sphere.at(BrushVoxelKey{2, -3, 0}), 0);
    for (const auto& [k, v] : sphere)
    {
        const int32_t p[3] = {std::get<0>(k), std::get<1>(k), std::get<2>(k)};
        EXPECT_GT(v, g.grid->ReadSample(p));
    }

    const auto capsule = g.Samples(RemoveCapsuleOperation(BrushPoint(-4, -3, 0), BrushPoint(4, -3, 0), 3.0f));
    for (int32_t x = -4; x <= 4; ++x)
        EXPECT_EQ(capsule.at(BrushVoxelKey{x, -3, 0}), 127) << x;
    EXPECT_EQ(capsule.count(BrushVoxelKey{-7, -3, 0}), 0u);

    const RemoveTestHullOperation hull(BrushPoint(0, -4, 0));
    EXPECT_LT(hull.SignedDistance(BrushPoint(0, -4, 0)), -2.0f);
    EXPECT_NEAR(hull.SignedDistance(BrushPoint(0, 6.5f, 0)), 0.5f, 1e-4f) << "above the apex";
    EXPECT_NEAR(hull.SignedDistance(BrushPoint(6, -4, 0)), 1.0f, 1e-4f) << "beyond a vertex";
    const auto carved = g.Samples(hull);
    EXPECT_EQ(carved.at(BrushVoxelKey{0, -4, 0}), 127);
    EXPECT_EQ(carved.count(BrushVoxelKey{7, -8, 7}), 0u);
    EXPECT_TRUE(hull.IsRemoval());
    EXPECT_FALSE(DrawWithTestBrushOperation(BrushPoint(0, 0, 0), 1, 1).IsRemoval());
}

TEST(TerrainBrush, ObstructionRulesFollowTheStrokeKindAndTheEntriesFlags)
{
    SimulationTestWorld world;
    auto add = [&](EntityID e, float x, uint16_t mask) {
        ASSERT_TRUE(world.AddTransform(e, {fQuaternion::Identity(), fVector3(x, 0.0f, 0.0f, 0.0f)}));
        ASSERT_TRUE(world.Add(world.spheres, e, SpatialSphereSpec{0.5f}));
        ASSERT_TRUE(world.Add(world.database, e, SpatialDatabaseSpec{5, mask}));
    };
    add(1, 0.0f, Flag_Track | Flag_Path);      // carving passes (0x10)
    add(2, 20.0f, Flag_ElevatedPath | Flag_Path);  // carving passes (0x100)
    add(3, 40.0f, Flag_Path | Flag_Obstruction);
    add(4, 60.0f, Flag_Scenery);               // outside the filter
    const float margin = std::sqrt(3.0f);
    struct Case
    {
        const char* name;
        std::unique_ptr<TerrainBrushOperation> op;
        bool allowed;
    };
    Case cases[] = {
        {"draw +", std::make_unique<DrawWithTestBrushOperation>(BrushPoint(0, 0, 0), 2.0f, 1.0f), false},
        {"draw - over track", std::make_unique<DrawWithTestBrushOperation>(BrushPoint(0, 0, 0), 2.0f, -1.0f), true},
        {"draw - over elevated path", std::make_unique<DrawWithTestBrushOperation>(BrushPoint(20, 0, 0), 2.0f, -1.0f), true},
        {"draw - over obstruction", std::make_unique<DrawWithTestBrushOperation>(BrushPoint(40, 0, 0), 2.0f, -1.0f), false},
        {"push-pull - over track", std::make_unique<PushPullOperation>(BrushPoint(0, 0, 0), 2.0f, -1.0f), true},
        {"smooth over track", std::make_unique<SmoothOperation>(BrushPoint(0, 0, 0), 2.0f, -1.0f), false},
        {"draw + near scenery", std::make_unique<DrawWithTestBrushOperation>(BrushPoint(60, 0, 0), 2.0f, 1.0f), true},
        {"margin reaches", std::make_unique<FlattenOperation>(BrushPoint(0, 2.0f, 0), 1.0f, 1.0f, 0.0f), false},
        {"remove sphere over track", std::make_unique<RemoveSphereOperation>(BrushPoint(0, 0, 0), 2.0f), true},
        {"remove capsule to obstruction", std::make_unique<RemoveCapsuleOperation>(BrushPoint(0, 0, 0), BrushPoint(40, 0, 0), 1.0f), false},
        {"remove hull over track", std::make_unique<RemoveTestHullOperation>(BrushPoint(0, 0, 0)), true},
        {"remove hull over obstruction", std::make_unique<RemoveTestHullOperation>(BrushPoint(40, 0, 0)), false},
        {"paint", std::make_unique<PaintVoxelColoursOperation>(BrushPoint(40, 0, 0), 2.0f, 1.0f, std::array<float, 4>{}.data(), 1u), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.op->TestForObstructions(&world.database, margin, kTerrainObstructionFilter), c.allowed) << c.name;
    EXPECT_TRUE(cases[0].op->TestForObstructions(nullptr, margin, kTerrainObstructionFilter));
}

TEST(TerrainBrush, HighlightBrightensColourAndRaisesAlphaByFalloffOrInsideness)
{
    const float positions[] = {0, 0, 0, 1, 0, 0, 3, 0, 0};
    const fVector4 offset(1.0f, 0.0f, 0.0f, 0.0f);  // world x = local x + 1
    uint32_t colours[3] = {0, 0x40102030u, 0};
    DrawWithTestBrushOperation(BrushPoint(1, 0, 0), 2.0f, 1.0f)
        .ApplyPreviewHighlight(kTerrainHighlightCommittable, offset, positions, colours, 3);
    EXPECT_EQ(colours[0], 0xFF00FFFFu) << "at the centre: alpha 1";
    EXPECT_EQ(colours[1], 0x8010FFFFu) << "half way: alpha max(0x40, 0.5)";
    EXPECT_EQ(colours[2], 0x0000FFFFu) << "outside: colour only";

    uint32_t removal[3] = {0, 0, 0};
    RemoveSphereOperation(BrushPoint(1, 0, 0), 2.0f).ApplyPreviewHighlight(kTerrainHighlightBlocked, offset, positions, removal, 3);
    EXPECT_EQ(removal[0], 0xFFFF0000u);
    EXPECT_EQ(removal[1], 0xFFFF0000u);
    EXPECT_EQ(removal[2], 0x00FF0000u);
}
