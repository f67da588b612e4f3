// Render geometry of path groups: outline runs with their edge strips, U carried across group
// joints modulo 20, end pieces where an edge stops, raised edges over higher ground, and posts.
#include "Src/Game/Paths/PathRenderGeometry.h"

#include "PathGroundFake.h"
#include "PathRenderFake.h"
#include "PathTestPart.h"
#include "PathWorldFake.h"
#include "PathsTestFixture.h"
#include "Src/Game/Paths/PathSegmentBuilders.h"
#include "Src/Game/Paths/PathSystem.h"

#include <cmath>
#include <limits>

using namespace PathsTest;

namespace
{
fVector3 At(float x, float y, float z)
{
    return fVector3(x, y, z, 0.0f);
}

class PathRenderGeometryFixture : public PathsFixture
{
protected:
    void SetUp() override
    {
        PathsFixture::SetUp();
        world = std::make_unique<PathWorldFake>();
        system = std::make_unique<PathSystem>(7, world.get(), &ground);
        system->Geometry().SetServices(&render);
        system->SetVoxelTerrain(ground.terrain);
    }
    void TearDown() override
    {
        render.payloads.clear();
        system.reset();
        world.reset();
        PathsFixture::TearDown();
    }

    // A straight segment from a to b (directions point out of the part).
    PathPartRef Straight(const fVector3& a, const fVector3& b, bool grounded = true, float width = 3.0f)
    {
        const fVector3 d = fSafeNormalise(fVector3(b.m - a.m), At(1, 0, 0));
        return CreateSegmentCurve(system->Builder(), PathType::StandardDefaults(), a, b, At(-d.X(), 0, -d.Z()),
                                  At(d.X(), 0, d.Z()), width, width, grounded, grounded, PathPartRef());
    }
    void Commit(const std::vector<PathPartRef>& add)
    {
        PathChangeListRef list = system->CreateChangeList();
        for (const PathPartRef& p : add)
            list->AddPathPart(p, true);
        list->Do(Kestro::Undo::CompletionView());
        system->UpdateChangedPartGeometry();
    }
    PathRenderGeometry& Geometry() { return system->RenderGeometry(); }
    const PathGroupRenderData& DataOf(const PathPartRef& p)
    {
        const PathGroupRenderData* d = Geometry().DataOfPart(p.Get());
        EXPECT_NE(d, nullptr);
        return *d;
    }
    std::vector<PathRenderGeometry::Run> Runs(const PathPartRef& p)
    {
        PathPartRef start;
        uint64_t end = 0;
        return Geometry().WalkOutline(*system->Geometry().Groups().GroupOf(p.Get()), nullptr, start, end);
    }
    // The records of the group's instance blocks bound to meshes of a flag.
    static uint64_t Pieces(const PathGroupRenderData& d, const std::string& mesh)
    {
        uint64_t n = 0;
        for (const ExtrusionMeshInstancesRef& h : d.holders)
            for (const ExtrusionMeshInstances::SubMesh& s : h->subMeshes)
                if (s.mesh->name == mesh)
                    n += s.block->records.size();
        return n;
    }
    static const ExtrusionInstanceBlock* EdgeBlock(const PathGroupRenderData& d)
    {
        for (const ExtrusionMeshInstances::SubMesh& s : d.holders.back()->subMeshes)
            if (s.mesh->flag == 0)
                return s.block.Get();
        return nullptr;
    }

    PathGroundFake ground;
    PathRenderFake render;
    std::unique_ptr<PathWorldFake> world;
    std::unique_ptr<PathSystem> system;
};
} // namespace

TEST_F(PathRenderGeometryFixture, AStraightTileGivesTwoRunsWithEndPieces)
{
    const PathPartRef tile = Straight(At(0, 0, 0), At(6, 0, 0));
    Commit({tile});
    const std::vector<PathRenderGeometry::Run> runs = Runs(tile);
    ASSERT_EQ(runs.size(), 2u);
    for (const PathRenderGeometry::Run& r : runs)
        EXPECT_FALSE(r.curves.empty());
    const PathGroupRenderData& d = DataOf(tile);
    ASSERT_EQ(d.holders.size(), 1u);
    EXPECT_EQ(d.holders[0]->state, 1u);
    EXPECT_EQ(d.holders[0]->flags, 131u);
    const ExtrusionInstanceBlock* edge = EdgeBlock(d);
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->ranges.size(), 2u) << "one strip per side";
    EXPECT_EQ(Pieces(d, "Kerb_01_End"), 4u) << "an end piece at both ends of both runs";
    // U runs along each side from 0; the fraction runs 0 to 1 along each strip.
    const ExtrusionRange& first = edge->ranges[0];
    EXPECT_FLOAT_EQ(edge->records[first.first].u, 0.0f);
    EXPECT_FLOAT_EQ(edge->records[first.first].fraction, 0.0f);
    EXPECT_FLOAT_EQ(edge->records[first.first + first.count - 1].fraction, 1.0f);
    EXPECT_NEAR(edge->records[first.first + first.count - 1].u, 6.0f * 0.0625f, 0.05f);
}

// Curves continue a strip only where they meet within 0.001 and turn by at most 20 degrees; a
// sharper joint cuts the strip but the run goes on across it.
TEST_F(PathRenderGeometryFixture, AJointAbove20DegreesCutsTheStripNotTheRun)
{
    struct Case
    {
        float turnDegrees;
        uint64_t strips;
    };
    float z = 0.0f;  // each case apart from the others
    for (const Case c : {Case{0.0f, 2u}, Case{35.0f, 4u}})
    {
        SCOPED_TRACE(c.turnDegrees);
        const float a = c.turnDegrees * 3.14159265f / 180.0f;
        const PathPartRef first = Straight(At(0, 0, z), At(10, 0, z));
        z += 50.0f;
        const fVector3 joint = *first->EndPos(1);
        const PathPartRef second = Straight(joint, At(joint.X() + 10.0f * std::cos(a), 0, joint.Z() + 10.0f * std::sin(a)));
        Commit({first, second});
        ASSERT_EQ(system->Geometry().Groups().GroupOf(first.Get()), system->Geometry().Groups().GroupOf(second.Get()));
        EXPECT_EQ(Runs(first).size(), 2u);
        const ExtrusionInstanceBlock* edge = EdgeBlock(DataOf(first));
        ASSERT_NE(edge, nullptr);
        EXPECT_EQ(edge->ranges.size(), c.strips);
    }
}

// Two 30 m segments form two groups; the one built second continues the first one's U modulo 20
// at the joint (10 here) on both sides, and neither gets an end piece at the joint.
TEST_F(PathRenderGeometryFixture, UContinuesModulo20IntoTheNeighbourGroup)
{
    const PathPartRef a = Straight(At(0, 0, 0), At(30, 0, 0));
    const PathPartRef b = Straight(At(30, 0, 0), At(60, 0, 0));
    Commit({a, b});
    ASSERT_NE(system->Geometry().Groups().GroupOf(a.Get()), system->Geometry().Groups().GroupOf(b.Get()));
    const ExtrusionInstanceBlock* edge = EdgeBlock(DataOf(b));
    ASSERT_NE(edge, nullptr);
    ASSERT_EQ(edge->ranges.size(), 2u);
    for (const ExtrusionRange& r : edge->ranges)
    {
        const float first = edge->records[r.first].u / 0.0625f, last = edge->records[r.first + r.count - 1].u / 0.0625f;
        const float low = std::fmin(first, last), high = std::fmax(first, last);
        EXPECT_NEAR(low, 10.0f, 0.01f);
        EXPECT_NEAR(high - low, 30.0f, 0.05f);
    }
    EXPECT_EQ(Pieces(DataOf(a), "Kerb_01_End"), 2u);
    EXPECT_EQ(Pieces(DataOf(b), "Kerb_01_End"), 2u);
}

// An elevated edge over a hill rises to the ground where the ground is higher and keeps (0, 1, 0)
// as its up vector (the terrain's gradient is only for grounded edges).
TEST_F(PathRenderGeometryFixture, ElevatedEdgesOverAHillRiseToTheTerrain)
{
    ground.slopeMinX = 8.0f;
    ground.slopeMaxX = 14.0f;
    ground.slopeRise = 0.5f;  // 3 m up at x >= 14
    render.hasGradient = true;
    render.gradient = fVector3(0.6f, 0.8f, 0.0f, 0.0f);
    const PathPartRef raised = Straight(At(0, 1, 0), At(20, 1, 0), false);
    Commit({raised});
    const ExtrusionInstanceBlock* edge = EdgeBlock(DataOf(raised));
    ASSERT_NE(edge, nullptr);
    uint64_t lifted = 0;
    for (const ExtrusionInstanceTransform& t : edge->transforms->transforms)
    {
        const float x = t.rows[0][3], y = t.rows[1][3];
        const float h = ground.HeightAt(x);
        EXPECT_GE(y, std::fmin(h, 1.0f + 3.0f) - 1e-4f) << "at x " << x;
        lifted += y > 1.0f + 1e-3f && std::fabs(y - h) < 1e-4f ? 1 : 0;
        EXPECT_NEAR(t.rows[0][1], 0.0f, 1e-5f);
        EXPECT_NEAR(t.rows[1][1], 1.0f, 1e-5f);
        EXPECT_NEAR(t.rows[2][1], 0.0f, 1e-5f);
    }
    EXPECT_GT(lifted, 0u);
}

// Posts stand along a chain at the extrusion's spacing; a spacing that is not a positive number
// places none (the placing loops step by it).
TEST_F(PathRenderGeometryFixture, ASpacingThatIsNotPositivePlacesNoPosts)
{
    struct Case
    {
        float spacing;
        bool posts;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float z = 0.0f;
    for (const Case c : {Case{2.0f, true}, Case{0.0f, false}, Case{-1.0f, false}, Case{nan, false}})
    {
        SCOPED_TRACE(c.spacing);
        render.extrusions["Kerb_01"].postSpacing = c.spacing;
        const PathPartRef a = Straight(At(0, 0, z), At(10, 0, z));
        const PathPartRef b = Straight(At(10, 0, z), At(20, 0, z));
        z += 20.0f;
        Commit({a, b});
        EXPECT_EQ(Pieces(DataOf(a), "Kerb_01_Post") > 0, c.posts);
    }
}
