// Tube supports: a join part stands on a grid of its spacing, an isolated elevated segment on one
// support at its centre, queue supports 0.15 m and others 0.4 m below the point; a spacing that is
// not a positive number gives one support; grounded parts get none; parts supported without a
// rhythm (tiles, join parts) are not supported again when their group is rebuilt.
#include "Src/Game/Paths/PathTubeSupports.h"

#include "PathFollowUpFake.h"
#include "PathRenderFake.h"
#include "PathTestPart.h"
#include "PathWorldFake.h"
#include "PathsTestFixture.h"
#include "Src/Game/Paths/PathSystem.h"

#include <cmath>
#include <limits>
#include <set>

using namespace PathsTest;

namespace
{
class PathTubeSupportsFixture : public PathsFixture
{
protected:
    void SetUp() override
    {
        PathsFixture::SetUp();
        world = std::make_unique<PathWorldFake>();
        system = std::make_unique<PathSystem>(7, world.get());
        system->Geometry().SetServices(&render);
        system->SetFollowUpServices(&entities);
    }
    void TearDown() override
    {
        render.payloads.clear();  // they hold parts, whose path types name symbols
        system.reset();
        world.reset();
        PathsFixture::TearDown();
    }

    static PathPartRef Segment(float x, float y, bool grounded, bool queue = false)
    {
        TestPartDesc d = RectanglePart(x, 0.0f, 5.0f, 1.0f, y);
        d.kind = PathPartType_SplineSegment;
        d.grounded = grounded;
        d.type = queue ? PathType::QueueDefaults() : PathType::StandardDefaults();
        return TestPathPart::Make(d);
    }
    // A square join part of 4.4 m sides at (x, 5, 0).
    static PathPartRef JoinPad(float x)
    {
        TestPartDesc d = RectanglePart(x, 0.0f, 2.2f, 2.2f, 5.0f);
        d.kind = PathPartType_JoinPart;
        d.joinKind = PathJoinPartType_FacilityJoin;
        d.grounded = false;
        return TestPathPart::Make(d);
    }
    void Commit(const std::vector<PathPartRef>& add)
    {
        PathChangeListRef list = system->CreateChangeList();
        for (const PathPartRef& p : add)
            list->AddPathPart(p, true);
        list->Do(Kestro::Undo::CompletionView());
        system->UpdateChangedPartGeometry();
    }
    std::vector<const PathEntityRequest*> SupportsOf(const PathPartRef& p) const
    {
        std::vector<const PathEntityRequest*> out;
        for (const PathEntityRequest* r : entities.MadeFrom("TubeSupport"))
            if (r->parent == system->EntryOf(p.Get()))
                out.push_back(r);
        return out;
    }

    PathRenderFake render;
    PathFollowUpFake entities;
    std::unique_ptr<PathWorldFake> world;
    std::unique_ptr<PathSystem> system;
};
} // namespace

TEST_F(PathTubeSupportsFixture, AJoinPartStandsOnAGridOfItsSpacing)
{
    PathPartRef pad = JoinPad(0.0f);
    Commit({pad});
    const auto supports = SupportsOf(pad);
    ASSERT_EQ(supports.size(), 9u);
    std::set<std::pair<int, int>> cells;
    for (const PathEntityRequest* r : supports)
    {
        cells.insert({int(std::lround(r->transform.position.X())), int(std::lround(r->transform.position.Z()))});
        EXPECT_FLOAT_EQ(r->transform.position.Y(), 5.0f - 0.4f);
        // World positions: the part's entity, at the part's centre, only carries its supports.
        EXPECT_TRUE(r->worldSpace);
        ASSERT_EQ(r->properties.size(), 1u);
        EXPECT_EQ(r->properties[0].name, "SupportType");
        EXPECT_EQ(r->properties[0].text, "Tube_01");
    }
    EXPECT_EQ(cells.size(), 9u);
    EXPECT_EQ(cells.count({-2, -2}) + cells.count({2, 2}) + cells.count({0, 0}), 3u);
    // Rebuilding its group does not support it again.
    Commit({Segment(20.0f, 5.0f, false)});
    EXPECT_EQ(SupportsOf(pad).size(), 9u);
}

// A spacing of 0, below 0 or not a number would make the grid endless: one support at the centre.
TEST_F(PathTubeSupportsFixture, ASpacingThatIsNotPositiveGivesOneSupport)
{
    float x = 0.0f;
    for (float spacing : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity()})
    {
        render.supports["PathSupport_01"].spacing = spacing;
        PathPartRef pad = JoinPad(x);
        Commit({pad});
        const auto supports = SupportsOf(pad);
        ASSERT_EQ(supports.size(), 1u) << spacing;
        EXPECT_FLOAT_EQ(supports[0]->transform.position.X(), x);
        x += 50.0f;
    }
}

TEST_F(PathTubeSupportsFixture, LoneSegmentsStandOnTheirCentreBelowThePoint)
{
    PathPartRef path = Segment(0.0f, 4.0f, false), queue = Segment(30.0f, 4.0f, false, true);
    PathPartRef grounded = Segment(60.0f, 0.0f, true);
    Commit({path, queue, grounded});
    ASSERT_EQ(SupportsOf(path).size(), 1u);
    ASSERT_EQ(SupportsOf(queue).size(), 1u);
    EXPECT_TRUE(SupportsOf(grounded).empty());
    EXPECT_FLOAT_EQ(SupportsOf(path)[0]->transform.position.Y(), 4.0f - 0.4f);
    EXPECT_FLOAT_EQ(SupportsOf(queue)[0]->transform.position.Y(), 4.0f - 0.15f);
    EXPECT_FLOAT_EQ(SupportsOf(path)[0]->transform.position.X(), 0.0f);
    // Both stand upright under their path: the frame's up is the world's.
    for (const PathPartRef& part : {path, queue})
    {
        fTransform frame;
        fTransform::FromTransformQ(fTransformQ{SupportsOf(part)[0]->transform.orientation, fVector3(0.0f, 0.0f, 0.0f, 1.0f)},
                                   frame);
        EXPECT_NEAR(frame.U.Y(), 1.0f, 1e-5f);
        EXPECT_NEAR(frame.F.Y(), 0.0f, 1e-5f);
    }
    // The distances from the centre support to both ends.
    EXPECT_EQ(system->Supports().Distances(path.Get()), (std::vector<float>{5.0f, 5.0f}));
}

// A chain ending in an elevated one-ended tile: a new neighbour rebuilds the tile's group, and
// the tile keeps its one support.
TEST_F(PathTubeSupportsFixture, ANewNeighbourLeavesATileOneSupport)
{
    TestPartDesc d;
    d.kind = PathPartType_SplineSegment;
    d.grounded = false;
    d.type = PathType::StandardDefaults();
    d.centre = P3(-1.0f, 3.0f, 0.0f);
    d.endPositions.PushBack(P3(0.0f, 3.0f, 0.0f));
    d.endDirections.PushBack(P3(1.0f, 0.0f, 0.0f));
    d.endWidths.PushBack(fVector1(2.0f));
    for (const fVector3& p : {P3(-2, 3, -1), P3(0, 3, -1), P3(0, 3, 1), P3(-2, 3, 1)})
        d.outline.PushBack(p);
    PathPartRef tile = TestPathPart::Make(d);
    PathPartRef first = Segment(5.0f, 3.0f, false);
    Commit({tile, first});
    ASSERT_EQ(SupportsOf(tile).size(), 1u);
    Commit({Segment(15.0f, 3.0f, false)});
    EXPECT_EQ(SupportsOf(tile).size(), 1u);
    EXPECT_EQ(SupportsOf(first).size(), 1u);
}
