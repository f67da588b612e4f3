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
#include "render/models/RenderObjectFrame.h"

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
        // The path system's manager is dead now: the render clean-up destroys it.
        RenderObjectFrame::Cleanup();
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
    // The samples of the group's instance blocks that its pieces draw with a mesh (counted once,
    // on the level that carries the block's size).
    uint64_t Pieces(const PathGroupRenderData& d, const std::string& mesh) const
    {
        uint64_t n = 0;
        for (const ExtrusionClientPiece& piece : d.pieces)
            for (const ExtrusionMeshInstances::Entry& e : piece.piece->Entries())
                if (e.lodInstance->size && e.meshEntry->MeshResource() == render.ModelOf(mesh))
                    n += e.block->SampleCount();
        return n;
    }
    static const ExtrusionInstanceBlock* EdgeBlock(const PathGroupRenderData& d)
    {
        for (const ExtrusionMeshInstances::Entry& e : d.pieces.back().piece->Entries())
            if (e.meshEntry->PointMode() == 0)
                return e.block.Get();
        return nullptr;
    }
    static const ExtrusionSample& SampleOf(const ExtrusionInstanceBlock& block, uint64_t run, uint64_t k)
    {
        return block.Runs()[run].firstSample[k];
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
    ASSERT_EQ(d.pieces.size(), 1u);
    EXPECT_EQ(d.pieces[0].piece->flags, 1u);
    EXPECT_EQ(d.pieces[0].piece->visibilityClass, 131u);
    const ExtrusionInstanceBlock* edge = EdgeBlock(d);
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->RunCount(), 2u) << "one strip per side";
    EXPECT_EQ(Pieces(d, "Kerb_01_End"), 4u) << "an end piece at both ends of both runs";
    // One entry per level of the default table for each block the piece draws.
    EXPECT_EQ(d.pieces[0].piece->Entries().Count(), 3 * d.pieces[0].blocks.size());
    // U runs along each side from 0; the fraction runs 0 to 1 along each strip.
    const uint64_t n = edge->Runs()[0].sampleCount;
    EXPECT_FLOAT_EQ(SampleOf(*edge, 0, 0).v, 0.0f);
    EXPECT_FLOAT_EQ(SampleOf(*edge, 0, 0).paramB, 0.0f);
    EXPECT_FLOAT_EQ(SampleOf(*edge, 0, n - 1).paramB, 1.0f);
    EXPECT_NEAR(SampleOf(*edge, 0, n - 1).v, 6.0f * 0.0625f, 0.05f);
    EXPECT_EQ(SampleOf(*edge, 0, 0).colour, 0xFFFFFFFFu) << "opaque white";
    // The piece's bounds hold every sample's position widened by the mesh's radius.
    const ExtrusionTransform* t = edge->TransformBlock()->Transforms();
    for (uint64_t k = 0; k < n; ++k)
    {
        const ExtrusionTransform& at = t[SampleOf(*edge, 0, k).transformIndex];
        EXPECT_LE(d.pieces[0].piece->boundsMin.X(), at.PositionX() - 0.5f + 1e-5f);
        EXPECT_GE(d.pieces[0].piece->boundsMax.X(), at.PositionX() + 0.5f - 1e-5f);
    }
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
        EXPECT_EQ(edge->RunCount(), c.strips);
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
    ASSERT_EQ(edge->RunCount(), 2u);
    for (uint64_t r = 0; r < edge->RunCount(); ++r)
    {
        const uint64_t n = edge->Runs()[r].sampleCount;
        const float first = SampleOf(*edge, r, 0).v / 0.0625f, last = SampleOf(*edge, r, n - 1).v / 0.0625f;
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
    const ExtrusionTransformBlock& transforms = *edge->TransformBlock();
    for (uint64_t i = 0; i < transforms.Count(); ++i)
    {
        const float* m = transforms.Transforms()[i].m;
        const float x = m[3], y = m[7];
        const float h = ground.HeightAt(x);
        EXPECT_GE(y, std::fmin(h, 1.0f + 3.0f) - 1e-4f) << "at x " << x;
        lifted += y > 1.0f + 1e-3f && std::fabs(y - h) < 1e-4f ? 1 : 0;
        EXPECT_NEAR(m[1], 0.0f, 1e-5f);
        EXPECT_NEAR(m[5], 1.0f, 1e-5f);
        EXPECT_NEAR(m[9], 0.0f, 1e-5f);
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
