// Point graphs: their component's checks, placement on nodes, the node chain path, and the
// pass-through offsets.
#include "tests/core/tasks/TaskTestSupport.h"
#include "tests/simulation/pathfinding/PathFinderTestSupport.h"

#include "simulation/pathfinding/MeshPathGraphBuilder.h"
#include "simulation/pathfinding/PointPathGraph.h"

#include <gtest/gtest.h>

namespace
{
// A square 0-1-2-3 (side 3) with two-way sides, and point 4 linked only into the square.
struct SquareSpec
{
    // Neighbouring corners are 3 apart, so a side has a squared length of 9, the base of the link
    // costs the tests expect. No link leads to point 4, which makes it a goal that can be placed
    // but not reached.
    PathVec3 points[5] = {{0, 0, 0}, {3, 0, 0}, {3, 0, 3}, {0, 0, 3}, {9, 0, 9}};
    // Each link goes one way, from the first index to the second, so a two-way side takes two
    // entries. Only 0 to 1 has weight 2; the way back has weight 1, so a graph that mixed up the
    // direction would give node 0 the wrong costs.
    PointPathLink links[9] = {{0, 1, 2.0f}, {1, 0, 1.0f}, {1, 2, 1.0f}, {2, 1, 1.0f}, {2, 3, 1.0f},
                              {3, 2, 1.0f}, {3, 0, 1.0f}, {0, 3, 1.0f}, {4, 0, 1.0f}};
    PointPathSpec spec;
    // The spec holds pointers to this object's own arrays. A later change to an element of `links`
    // is therefore seen through `spec`, while a copied SquareSpec would still point into the one
    // it was copied from.
    SquareSpec()
    {
        spec.pathFinderEntity = 1;
        spec.points = points;
        spec.pointCount = 5;
        spec.links = links;
        spec.linkCount = 9;
    }
};

// The entity must already have a graph, as the pointer is dereferenced without a check. The
// reference does not keep the graph alive, so use it only while the world still holds the
// component.
const PointPathGraph& GraphOf(SimulationTestWorld& world, EntityID e)
{
    return *static_cast<const PointPathGraph*>(world.pointPaths.OwnGraph(e).Get());
}
} // namespace

TEST(PointPath, LinksCostSquaredDistanceTimesWeight)
{
    SimulationTestWorld world;
    SquareSpec square;
    // The path finder is added first because the spec names entity 1 as the one its graph
    // registers with.
    ASSERT_TRUE(world.Add(world.pathFinder, 1, uint8_t(0)));
    ASSERT_TRUE(world.Add(world.pointPaths, 10, square.spec));
    const PathSearchGraph& g = *GraphOf(world, 10).searchGraph;
    ASSERT_EQ(g.NodeCount(), 5u);
    // Node 0's links: to 1 (weight 2, 3 apart: 18) and to 3 (weight 1: 9).
    ASSERT_EQ(g.nodeLinkStart[1] - g.nodeLinkStart[0], 2u);
    // Node i's links lie from nodeLinkStart[i] up to nodeLinkStart[i + 1], with node 0's at the
    // front. Their order within a node is left open, so both orders pass.
    float costs[2] = {g.linkCost[0], g.linkCost[1]};
    EXPECT_TRUE((costs[0] == 18.0f && costs[1] == 9.0f) || (costs[0] == 9.0f && costs[1] == 18.0f));
    // Lookup through the path finder and through the component must give the same object, not two
    // equal graphs.
    EXPECT_EQ(world.pathFinder.FindGraph(1).Get(), world.pointPaths.OwnGraph(10).Get());
}

// Negative weights on a cycle let the searches relax without end, and indices outside the points
// read past them: such components are refused, and nothing is registered.
TEST(PointPath, RefusesBadLinksAndWeights)
{
    struct Case
    {
        PointPathLink link;
        const char* why;
    } cases[] = {
        {{0, 5, 1.0f}, "a target outside the points"},
        {{7, 0, 1.0f}, "a source outside the points"},
        {{0, 1, -1.0f}, "a negative weight"},
        {{0, 1, std::numeric_limits<float>::quiet_NaN()}, "a weight that is not a number"},
        {{0, 1, std::numeric_limits<float>::infinity()}, "an infinite weight"},
    };
    for (const Case& c : cases)
    {
        SimulationTestWorld world;
        ASSERT_TRUE(world.Add(world.pathFinder, 1, uint8_t(0)));
        SquareSpec square;
        // One entry is replaced and the other eight stay valid, so a refusal can come only from
        // the case's own link. Target 5 is the nearest bad index, as the five points end at 4.
        square.links[1] = c.link;
        fStringA error;
        EXPECT_FALSE(world.Add(world.pointPaths, 10, square.spec, &error)) << c.why;
        EXPECT_FALSE(error.IsEmpty()) << c.why;
        EXPECT_FALSE(world.pathFinder.FindGraph(1)) << c.why;
        EXPECT_FALSE(world.pointPaths.OwnGraph(10)) << c.why;
    }
}

// Counts past the path finder's limits are refused before a point or link is read.
TEST(PointPath, GraphsPastTheNodeOrLinkLimitAreRefused)
{
    for (const bool tooManyNodes : {true, false})
    {
        SimulationTestWorld world;
        ASSERT_TRUE(world.Add(world.pathFinder, 1, uint8_t(0)));
        SquareSpec square;
        // Only the count grows; the arrays still hold 5 points and 9 links. Reading them before
        // checking the count would run past their end.
        if (tooManyNodes)
            square.spec.pointCount = kMaxPathGraphNodes + 1;
        else
            square.spec.linkCount = kMaxPathGraphLinks + 1;
        fStringA error;
        EXPECT_FALSE(world.Add(world.pointPaths, 10, square.spec, &error)) << tooManyNodes;
        EXPECT_FALSE(error.IsEmpty());
        EXPECT_FALSE(world.pathFinder.FindGraph(1));
    }
}

TEST(PointPath, RequestsPlaceOnNodesAndFollowTheCheapestChain)
{
    SimulationTestWorld world;
    SquareSpec square;
    world.Add(world.pathFinder, 1, uint8_t(0));
    world.Add(world.pointPaths, 10, square.spec);
    const PointPathGraph& g = GraphOf(world, 10);

    auto* request = new PathRequest;
    request->kind = 1;  // served as kind 0
    // Adds a query with one start and one goal. The fourth number of a PathPoint is the radius
    // within which a node must lie for the point to be placed.
    auto query = [&](PathPoint s, PathPoint goal) {
        PathQuery q;
        q.starts.PushBack(s);
        q.goals.PushBack(goal);
        request->queries.PushBack(q);
    };
    // Both ends are exactly 1 from their nodes with a radius of 1, so the limit itself still
    // counts as within reach.
    query({0, 0, -1, 1.0f}, {3, 0, 4, 1.0f});       // 0 to 2: via 3 costs 18, via 1 costs 27
    query({0, 0, -1.01f, 1.0f}, {3, 0, 3, 0.0f});   // start just beyond its radius
    query({0, 0, 0, 0.0f}, {3, 0, 3, 0.5f});
    query({0, 0, 0, 0.0f}, {9, 0, 9, 0.0f});        // nothing leads to point 4
    query({0, 1, 0, 1.0f}, {0, 0, 0, 0.0f});        // same node: start, node, goal
    query({0, 0, 0, 0.0f}, {50, 0, 0, 1.0f});
    fSharedHandle<PathRequestResult> result = g.FindPaths(fSharedHandle<PathRequest>::Make(request));
    ASSERT_TRUE(result);
    const auto& e = result->results.entries;
    ASSERT_EQ(e.Count(), 6u);
    ASSERT_EQ(e[0].status, PathStatus_Found);
    const ComputedPath& p = *e[0].path;
    const PathVec3 expected[] = {{0, 0, -1}, {0, 0, 0}, {0, 0, 3}, {3, 0, 3}, {3, 0, 4}};
    ASSERT_EQ(p.points.Count(), 5u);
    // The path is the start, nodes 0, 3 and 2, then the goal. The points are expected to be passed
    // on unchanged, so they are compared without a tolerance.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(p.points[i] == expected[i]) << i;
    EXPECT_EQ(e[1].status, PathStatus_StartOffGraph);
    EXPECT_EQ(e[2].status, PathStatus_Found);
    EXPECT_EQ(e[2].path->points.Count(), 3u) << "start on node 0 is not repeated";
    EXPECT_EQ(e[3].status, PathStatus_NoPath);
    ASSERT_EQ(e[4].status, PathStatus_Found);
    // The goal lies on node 0 and is not repeated, which leaves (0, 1, 0) and (0, 0, 0).
    EXPECT_EQ(e[4].path->points.Count(), 2u);
    EXPECT_EQ(e[5].status, PathStatus_GoalOffGraph);
}

TEST(PointPath, EmptyGraphsAndEmptyQueriesEndWithoutASearch)
{
    SimulationTestWorld world;
    world.Add(world.pathFinder, 1, uint8_t(0));
    PointPathSpec empty;
    empty.pathFinderEntity = 1;
    ASSERT_TRUE(world.Add(world.pointPaths, 11, empty));
    auto* request = new PathRequest;
    PathQuery q;
    // Even a radius of 100 finds nothing to stand on in a graph without nodes, so the start is the
    // end that is reported.
    q.starts.PushBack({0, 0, 0, 100.0f});
    q.goals.PushBack({0, 0, 0, 100.0f});
    request->queries.PushBack(q);
    auto r = GraphOf(world, 11).FindPaths(fSharedHandle<PathRequest>::Make(request));
    ASSERT_EQ(r->results.entries.Count(), 1u);
    EXPECT_EQ(r->results.entries[0].status, PathStatus_StartOffGraph);

    SquareSpec square;
    world.Add(world.pointPaths, 10, square.spec);
    auto* noGoals = new PathRequest;
    PathQuery half;
    // Both starts lie on nodes, so the missing goals alone decide the result: NoPath, not
    // GoalOffGraph.
    half.starts.PushBack({0, 0, 0, 1.0f});
    half.starts.PushBack({3, 0, 0, 1.0f});
    noGoals->queries.PushBack(half);
    auto r2 = GraphOf(world, 10).FindPaths(fSharedHandle<PathRequest>::Make(noGoals));
    ASSERT_EQ(r2->results.entries.Count(), 1u);
    EXPECT_EQ(r2->results.entries[0].status, PathStatus_NoPath);
}

TEST(PointPath, OffsetsPassOnlyZeroProfilesThrough)
{
    PointPathGraph g;
    PathBuildRecord rec;
    rec.points.PushBack({0, 0, 0});
    rec.points.PushBack({1, 0, 0});
    auto source = rec.MakeComputedPath();
    auto* request = new OffsetPathsRequest;
    // `empty` has a path but no profile, and `pathless` has neither. As an empty profile passes
    // when there is a path, the missing path is what makes `pathless` fail.
    OffsetPathQuery zero, empty, nonzero, pathless;
    zero.path = empty.path = nonzero.path = source;
    zero.profile.PushBack({0.0f, 0.0f});
    zero.profile.PushBack({5.0f, 0.0f});
    nonzero.profile.PushBack({0.0f, 0.0f});
    nonzero.profile.PushBack({5.0f, 0.5f});
    for (const OffsetPathQuery& q : {zero, empty, nonzero, pathless})
        request->queries.PushBack(q);
    auto r = g.OffsetPaths(fSharedHandle<OffsetPathsRequest>::Make(request));
    const auto& e = r->results.entries;
    ASSERT_EQ(e.Count(), 4u);
    // Passing through means handing back the very same path object, not an equal copy.
    EXPECT_EQ(e[0].path.Get(), source.Get());
    EXPECT_EQ(e[1].path.Get(), source.Get());
    EXPECT_EQ(e[2].status, PathStatus_NoPath);
    EXPECT_EQ(e[3].status, PathStatus_NoPath);
    // The expected value is the largest finite float, given here even for two identical points.
    EXPECT_EQ(g.OffMeshDistance(fVector4(0, 0, 0, 0), fVector4(0, 0, 0, 0))[0], 3.4028235e38f);
}
