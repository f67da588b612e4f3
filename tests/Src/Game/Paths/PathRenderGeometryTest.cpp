// Render geometry of path groups: outline runs with their edge strips, U carried across group
// joints modulo 20, end pieces where an edge stops, raised edges over higher ground, and posts.
#include "Src/Game/Paths/PathRenderGeometry.h"

#include "PathGroundFake.h"
#include "PathRenderFake.h"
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
