// The crowd's route graph: chains between key parts and their edge lengths, searches against a
// brute-force reachability over the same edges, routes as chains of edges whose lengths add up
// to their cost, removed goal groups, and queries while the graph is rebuilt.
#include "CrowdPathTestWorld.h"
#include "Src/Game/Paths/PathSystem.h"
#include "tests/core/tasks/TaskTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <deque>
#include <random>
#include <thread>

using namespace CrowdPathTest;
using Game::PathsLib::IPathPart;

namespace
{
float Dist(const IPathPart& a, const IPathPart& b)
{
    const fVector3 &p = *a.Centre(), &q = *b.Centre();
    return std::sqrt((p.X() - q.X()) * (p.X() - q.X()) + (p.Y() - q.Y()) * (p.Y() - q.Y()) +
                     (p.Z() - q.Z()) * (p.Z() - q.Z()));
}

PathPartRef Tile(float x, float z)
{
    return Rect(x, z, 1.0f, 1.0f);
}

// Links both ways, since the map holds directed neighbour lists. The lists hold references while
// the map's keys are plain pointers, so a tile passed as a temporary lives on only through its
// neighbour's list.
void Connect(NavConnectionMap& m, const PathPartRef& a, const PathPartRef& b)
{
    m[a.Get()].push_back(b);
    m[b.Get()].push_back(a);
}

// Length of the shortest edge between the two nodes, or -1 if there is none. Zero is a real length
// here, for neighbouring key parts and dead ends, so callers test the sign to see whether an edge
// exists.
float EdgeLength(const SimpleNavGraph& g, uint32_t from, uint32_t to)
{
    float best = -1.0f;
    for (const NavGraphEdge& e : g.nodeEdges[from])
        if (e.target == to && (best < 0.0f || e.length < best))
            best = e.length;
    return best;
}

// Nodes from which a node holding the goal group is reachable over the graph's edges.
std::vector<bool> BruteReach(const SimpleNavGraph& g, int32_t id)
{
    std::vector<bool> reach(g.nodeCount, false);
    for (uint32_t s = 0; s < g.nodeCount; ++s)
    {
        std::vector<bool> seen(g.nodeCount, false);
        std::deque<uint32_t> open{s};
        seen[s] = true;
        // The search for this start ends as soon as one node with the group turns up; the
        // remaining queue cannot change the answer.
        while (!open.empty() && !reach[s])
        {
            const uint32_t n = open.front();
            open.pop_front();
            if (g.nodeGoalGroups[n].count(id))
                reach[s] = true;
            for (const NavGraphEdge& e : g.nodeEdges[n])
                if (!seen[e.target])
                {
                    seen[e.target] = true;
                    open.push_back(e.target);
                }
        }
    }
    return reach;
}

class SimpleNavGraphTest : public PathsTest::PathsFixture
{
};
} // namespace

TEST_F(SimpleNavGraphTest, AChainBetweenTwoJunctionsTakesTheCentreDistancesAcrossEachPart)
{
    // K - A - B - C - K2 along a bend, each junction with two more dead-end tiles.
    const PathPartRef K = Tile(0, 0), A = Tile(3, 0), B = Tile(6, 1), C = Tile(9, 3), K2 = Tile(12, 3);
    const PathPartRef k1 = Tile(0, 3), k2 = Tile(0, -3), m1 = Tile(12, 6), m2 = Tile(12, 0);
    NavConnectionMap m;
    Connect(m, K, A);
    Connect(m, A, B);
    Connect(m, B, C);
    Connect(m, C, K2);
    Connect(m, K, k1);
    Connect(m, K, k2);
    Connect(m, K2, m1);
    Connect(m, K2, m2);
    SimpleNavGraph g;
    g.Build(m, NavGoalTable(), nullptr);
    ASSERT_EQ(g.nodeCount, 9u);
    // Only K and K2 have three neighbours. The chain tiles have two and the dead ends one, so they
    // are nodes but not key parts.
    EXPECT_EQ(g.KeyPartCount(), 2u);
    const auto n = [&](const PathPartRef& p) { return g.NodeIndexOf(p.Get()); };
    // Each tile inside the chain adds the distance between the centres of its two neighbours: A
    // adds K to B (about 6.08), B adds A to C (6.71) and C adds B to K2 (6.32), about 19.12 in
    // all.
    const float kk2 = Dist(*K, *B) + Dist(*A, *C) + Dist(*B, *K2);
    EXPECT_FLOAT_EQ(EdgeLength(g, n(K), n(K2)), kk2);
    EXPECT_FLOAT_EQ(EdgeLength(g, n(K2), n(K)), Dist(*K2, *B) + Dist(*C, *A) + Dist(*B, *K));
    // From inside the chain, the starting tile's own crossing counts too: A to K crosses A alone,
    // B to K crosses B and A, and C to K crosses all three, which makes it as long as the whole
    // chain.
    EXPECT_FLOAT_EQ(EdgeLength(g, n(A), n(K)), Dist(*K, *B));
    EXPECT_FLOAT_EQ(EdgeLength(g, n(B), n(K)), Dist(*K, *B) + Dist(*A, *C));
    EXPECT_FLOAT_EQ(EdgeLength(g, n(C), n(K)), kk2);
    EXPECT_FLOAT_EQ(EdgeLength(g, n(C), n(K2)), Dist(*K2, *B));
    // Dead ends point at their key part only, and the key part has no edge into them.
    EXPECT_FLOAT_EQ(EdgeLength(g, n(k1), n(K)), 0.0f);
    EXPECT_LT(EdgeLength(g, n(K), n(k1)), 0.0f);
    EXPECT_LT(EdgeLength(g, n(K), n(A)), 0.0f);
    // Edge lists stay in ascending order of length.
    for (const auto& edges : g.nodeEdges)
        for (size_t i = 1; i < edges.size(); ++i)
            EXPECT_LE(edges[i - 1].length, edges[i].length);
}

TEST_F(SimpleNavGraphTest, JunctionsSideBySideGetZeroEdgesAndQueuesSplitChains)
{
    const PathPartRef J1 = Tile(0, 0), J2 = Tile(3, 0);
    NavConnectionMap m;
    Connect(m, J1, J2);
    for (int i = 0; i < 2; ++i)
    {
        // These give J1 and J2 enough neighbours to be junctions. The tiles are temporaries that
        // only the map's lists keep alive, so the map must outlast the use of the graph's parts.
        Connect(m, J1, Tile(0, 3.0f + 3.0f * float(i)));
        Connect(m, J2, Tile(3, 3.0f + 3.0f * float(i)));
    }
    // A queue branching off a tile makes no junction of it.
    PathsTest::TestPartDesc qd = PathsTest::RectanglePart(0, -6, 1, 1);
    qd.type = Game::PathsLib::PathType::QueueDefaults();
    const PathPartRef queue = PathsTest::TestPathPart::Make(qd);
    const PathPartRef T = Tile(0, -3), U = Tile(3, -3);
    Connect(m, J1, T);  // J1 now has four walkable neighbours
    Connect(m, T, queue);
    Connect(m, T, U);
    SimpleNavGraph g;
    g.Build(m, NavGoalTable(), nullptr);
    // Connect gave the queue an entry in the map like any other part, yet the graph must not make
    // a node of it.
    EXPECT_EQ(g.NodeIndexOf(queue.Get()), SimpleNavGraph::kNoNode);
    const auto n = [&](const PathPartRef& p) { return g.NodeIndexOf(p.Get()); };
    // No tile lies between the two junctions, so nothing is crossed and the edge has length zero
    // in both directions.
    EXPECT_FLOAT_EQ(EdgeLength(g, n(J1), n(J2)), 0.0f);
    EXPECT_FLOAT_EQ(EdgeLength(g, n(J2), n(J1)), 0.0f);
    // J1 has four walkable neighbours and J2 three. T touches J1, U and the queue; if the queue
    // counted, T would have three neighbours and become a third key part.
    EXPECT_EQ(g.KeyPartCount(), 2u);
    float cost = 0.0f;
    // A start that is no node gives its own result, distinct from kNavRouteNone, which means that
    // the start is known but no goal can be reached from it.
    EXPECT_EQ(g.SearchRoute(queue.Get(), *J1->Centre(), 0, cost, nullptr, nullptr), kNavRouteNoStart);
}

TEST_F(SimpleNavGraphTest, RoutesAnswerExactlyWhereABruteForceSearchReachesTheGoal)
{
    for (uint32_t seed = 1; seed <= 8; ++seed)
    {
        std::mt19937 rng(seed);
        std::vector<PathPartRef> parts;
        for (int i = 0; i < 60; ++i)
            parts.push_back(Tile(float(rng() % 400) * 0.25f, float(rng() % 400) * 0.25f));
        NavConnectionMap m;
        for (const PathPartRef& p : parts)
            m[p.Get()];
        // A random sparse network: chains, junctions, dead ends and separate pieces.
        for (int i = 1; i < 60; ++i)
            if (rng() % 5)
                Connect(m, parts[size_t(i)], parts[rng() % size_t(i)]);
        NavGoalTable goals;
        // Two random tiles per group; both picks may fall on the same tile, and a tile may hold
        // several groups.
        for (int32_t id = 0; id < 4; ++id)
            for (int k = 0; k < 2; ++k)
                goals.emplace(parts[rng() % parts.size()].Get(), id);
        SimpleNavGraph g;
        g.Build(m, goals, nullptr);
        // Groups 0 to 3 have goals. Group 4 has none, so every search for it must end in
        // kNavRouteNone.
        for (int32_t id = 0; id < 5; ++id)
        {
            const std::vector<bool> reach = BruteReach(g, id);
            for (const PathPartRef& start : parts)
            {
                std::vector<fVector3> waypoints;
                std::vector<uint32_t> nodes;
                float cost = -1.0f;
                const uint32_t s = g.NodeIndexOf(start.Get());
                const uint32_t r = g.SearchRoute(start.Get(), fVector3(10, 0, 10), id, cost, &waypoints, &nodes);
                ASSERT_EQ(r, reach[s] ? kNavRouteFound : kNavRouteNone) << "seed " << seed << " id " << id;
                if (r != kNavRouteFound)
                    continue;
                // A start that holds the goal itself gives a route of one node; the loop below
                // then adds nothing and the cost must be about zero.
                ASSERT_FALSE(nodes.empty());
                EXPECT_EQ(nodes.front(), s);
                EXPECT_TRUE(g.nodeGoalGroups[nodes.back()].count(id));
                ASSERT_EQ(waypoints.size(), nodes.size());
                float sum = 0.0f;
                for (size_t i = 1; i < nodes.size(); ++i)
                {
                    // EdgeLength gives the shortest of parallel edges, so the cost matches only if
                    // the route took that one. A missing edge shows as -1 and fails the next
                    // check.
                    const float e = EdgeLength(g, nodes[i - 1], nodes[i]);
                    ASSERT_GE(e, 0.0f) << "no edge " << nodes[i - 1] << " -> " << nodes[i];
                    sum += e;
                    EXPECT_NE(nodes[i - 1], nodes[i]);
                }
                // The tolerance grows with the route, because rounding adds up along it: a sum of
                // 50 allows a difference of 0.051.
                EXPECT_NEAR(sum, cost, 1e-3f * (1.0f + sum));
                // The route begins at the centre of the start tile, not at the point (10, 0, 10)
                // passed to every search.
                EXPECT_FLOAT_EQ(waypoints.front().X(), start->Centre()->X());
            }
        }
        // Not a node at all.
        const PathPartRef stray = Tile(500, 500);
        float cost;
        EXPECT_EQ(g.SearchRoute(stray.Get(), fVector3(0, 0, 0), 0, cost, nullptr, nullptr), kNavRouteNoStart);
    }
}

TEST_F(SimpleNavGraphTest, ARebuildWithoutAGoalGroupLeavesNoCachedRouteToIt)
{
    const PathPartRef K = Tile(0, 0), A = Tile(3, 0), G = Tile(6, 0);
    NavConnectionMap m;
    Connect(m, K, A);
    Connect(m, A, G);
    Connect(m, K, Tile(0, 3));
    Connect(m, K, Tile(0, -3));
    NavGoalTable goals;
    goals.emplace(G.Get(), 5);
    goals.emplace(G.Get(), 5);  // a second goal sub-cell of the same group changes nothing
    SimpleNavGraph g;
    g.Build(m, goals, nullptr);
    // Without a cached hop after the first build, the checks after the second one would pass with
    // nothing to clear.
    ASSERT_TRUE(g.nodeNextHop[g.NodeIndexOf(K.Get())].count(5));
    EXPECT_EQ(g.nodeGoalGroups[g.NodeIndexOf(G.Get())].size(), 1u);
    // The same graph object is built again with the same connections and an empty goal table, so
    // any trace of group 5 could only be left over from the first build.
    g.Build(m, NavGoalTable(), nullptr);
    for (uint32_t n = 0; n < g.nodeCount; ++n)
    {
        EXPECT_FALSE(g.nodeRoutes[n].count(5));
        EXPECT_FALSE(g.nodeNextHop[n].count(5));
    }
}

namespace
{
// A junction tile with an end at the middle of each side.
PathPartRef Junction(float cx, float cz)
{
    // RectanglePart already supplies the two ends on the x sides, and the pushes add those on the
    // z sides. Positions, directions and widths are matched by index, so all three lists must grow
    // together.
    PathsTest::TestPartDesc d = PathsTest::RectanglePart(cx, cz, 1.5f, 1.5f);
    d.endPositions.PushBack(PathsTest::P3(cx, 0, cz - 1.5f));
    d.endPositions.PushBack(PathsTest::P3(cx, 0, cz + 1.5f));
    d.endDirections.PushBack(PathsTest::P3(0, 0, -1));
    d.endDirections.PushBack(PathsTest::P3(0, 0, 1));
    d.endWidths.PushBack(fVector1(3.0f));
    d.endWidths.PushBack(fVector1(3.0f));
    return PathsTest::TestPathPart::Make(d);
}

// A lattice of junctions joined by straight tiles, on a real path system.
std::vector<PathPartRef> Lattice(int n)
{
    std::vector<PathPartRef> parts;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
        {
            const float x = float(i) * 6.0f, z = float(j) * 6.0f;
            parts.push_back(Junction(x, z));
            if (i + 1 < n)
                parts.push_back(Rect(x + 3.0f, z, 1.5f, 1.5f));
            if (j + 1 < n)
            {
                PathsTest::TestPartDesc d = PathsTest::RectanglePart(x, z + 3.0f, 1.5f, 1.5f);
                // The ends of RectanglePart face along x, so a tile running along z needs both
                // replaced. With z = 0 they lie at 1.5 and 4.5, on the facing ends of the
                // junctions at 0 and 6.
                d.endPositions[0] = PathsTest::P3(x, 0, z + 1.5f);
                d.endPositions[1] = PathsTest::P3(x, 0, z + 4.5f);
                d.endDirections[0] = PathsTest::P3(0, 0, -1);
                d.endDirections[1] = PathsTest::P3(0, 0, 1);
                parts.push_back(PathsTest::TestPathPart::Make(d));
            }
        }
    return parts;
}

class CrowdRoutes : public CrowdPathFixture
{
};
} // namespace

TEST_F(CrowdRoutes, FindRouteFromTheCrowdMatchesTheGraphAndQueriesDuringRebuildsSeeWholeGraphs)
{
    const std::vector<PathPartRef> parts = Lattice(4);
    Change(parts);
    Settle();
    ASSERT_GT(system->Connections().size(), 0u);
    // The goal stands at the centre of the last junction, the corner opposite the first query's
    // start.
    const EntityID goal = cw->AddGoal(18.0f, 0.0f, 18.0f, "Kiosk");
    // The goal group is applied by the crowd's update, as in a world.
    crowd().Update();
    crowd().WaitForConsumers();
    crowd().CopyPathConnections();
    crowd().RebuildNavGraph();
    uint32_t nodes = 0;
    crowd().ReadNavGraph([&](const SimpleNavGraph& g) { nodes = g.nodeCount; });
    EXPECT_EQ(nodes, parts.size());
    std::vector<fVector3> waypoints;
    float cost = 0.0f;
    EXPECT_EQ(crowd().FindRoute(goal, fVector3(0.0f, 0.0f, 0.0f), &waypoints, &cost), kNavRouteFound);
    EXPECT_GT(cost, 0.0f);
    // The lattice ends at x = 19.5, so no part lies under this point. The next query starts on the
    // lattice but asks for an entity that was never made a goal, and so fails with the other
    // result.
    EXPECT_EQ(crowd().FindRoute(goal, fVector3(200.0f, 0.0f, 0.0f), &waypoints, &cost), kNavRouteNoStart);
    EXPECT_EQ(crowd().FindRoute(cw->MakeEntity(0, 0, 0), fVector3(0.0f, 0.0f, 0.0f), &waypoints, &cost),
              kNavRouteNone);

    // Readers on another thread while the graph is rebuilt over and over.
    std::atomic<bool> stop{false};
    // The reader only counts wrong answers; the test judges the total once the thread has been
    // joined.
    std::atomic<uint32_t> bad{0};
    std::thread reader([&] {
        while (!stop.load())
        {
            std::vector<fVector3> w;
            float c = 0.0f;
            if (crowd().FindRoute(goal, fVector3(0.0f, 0.0f, 6.0f), &w, &c) != kNavRouteFound || w.empty())
                bad.fetch_add(1);
            crowd().ReadNavGraph([&](const SimpleNavGraph& g) {
                // Both sizes are read within one callback, so they must agree and match the full
                // lattice even while another graph is being built.
                if (g.nodeCount != parts.size() || g.nodeParts.size() != g.nodeCount)
                    bad.fetch_add(1);
            });
        }
    });
    // Neither parts nor goals change between these rebuilds, so the reader must get the same
    // answer throughout.
    for (int i = 0; i < 20; ++i)
        crowd().RebuildNavGraph();
    stop.store(true);
    // The reader uses the test's locals by reference, so it has to end before they go out of
    // scope.
    reader.join();
    EXPECT_EQ(bad.load(), 0u);
}
