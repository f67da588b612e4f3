// Node searches against a brute-force Dijkstra on random directed graphs, and the orders that the
// open list's tie rules and the cost tree's picking fix.
#include "simulation/pathfinding/PathSearchGraph.h"

#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/threads/ThreadContext.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

namespace
{
class ZeroHeuristic final : public PathHeuristic
{
public:
    fVector4 NodeDistance(uint64_t, uint64_t) const override { return fVector4(0.0f, 0.0f, 0.0f, 0.0f); }
};

// Estimates from a table, to steer the search into reopening.
class TableHeuristic final : public PathHeuristic
{
public:
    explicit TableHeuristic(std::vector<float> h) : m_h(std::move(h)) {}
    fVector4 NodeDistance(uint64_t a, uint64_t) const override { return fVector4(m_h[a], 0.0f, 0.0f, 0.0f); }

private:
    std::vector<float> m_h;
};

struct Edge
{
    uint64_t from, to;
    float cost;
};

fSharedHandle<PathSearchGraph> MakeGraph(uint64_t nodes, const std::vector<Edge>& edges)
{
    PathGraphBuildData data;
    for (uint64_t i = 0; i < nodes; ++i)
        data.nodeValues.PushBack(1.0f);
    for (const Edge& e : edges)
        data.links.PushBack({e.from, e.to, e.cost});
    return PathSearchGraph::Build(data);
}

// Multi-source costs by repeated scans (no heap), infinity when unreached.
std::vector<float> BruteForce(uint64_t nodes, const std::vector<Edge>& edges, const std::vector<uint64_t>& sources)
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> d(nodes, inf);
    std::vector<bool> done(nodes, false);
    for (uint64_t s : sources)
        d[s] = 0.0f;
    for (;;)
    {
        uint64_t best = nodes;
        for (uint64_t i = 0; i < nodes; ++i)
            if (!done[i] && d[i] < inf && (best == nodes || d[i] < d[best]))
                best = i;
        if (best == nodes)
            return d;
        done[best] = true;
        for (const Edge& e : edges)
            if (e.from == best && d[best] + e.cost < d[e.to])
                d[e.to] = d[best] + e.cost;
    }
}

float PathCost(const PathNodeList& path, const std::vector<Edge>& edges)
{
    float total = 0.0f;
    for (uint64_t i = 0; i + 1 < path.Count(); ++i)
    {
        float best = std::numeric_limits<float>::infinity();
        for (const Edge& e : edges)
            if (e.from == path[i] && e.to == path[i + 1] && e.cost < best)
                best = e.cost;
        total += best;
    }
    return total;
}

std::vector<uint64_t> ToVector(const PathNodePath& p) { return std::vector<uint64_t>(p->begin(), p->end()); }
} // namespace

// Integer costs keep every sum exact, so costs compare equal whatever the route.
TEST(PathSearchGraph, SearchesMatchBruteForceCostsOnRandomDirectedGraphs)
{
    std::mt19937 rng(7);
    const ZeroHeuristic zero;
    for (int round = 0; round < 40; ++round)
    {
        const uint64_t nodes = 2 + rng() % 60;
        std::vector<Edge> edges;
        const uint64_t links = rng() % (nodes * 3);
        for (uint64_t i = 0; i < links; ++i)
            edges.push_back({rng() % nodes, rng() % nodes, float(rng() % 10)});
        const auto graph = MakeGraph(nodes, edges);
        for (int q = 0; q < 10; ++q)
        {
            const uint64_t s = rng() % nodes, g = rng() % nodes;
            const std::vector<float> d = BruteForce(nodes, edges, {s});
            PathNodePath path = graph->FindPath(s, g, 0.0f, zero);
            if (d[g] == std::numeric_limits<float>::infinity())
            {
                EXPECT_FALSE(path) << "round " << round;
                continue;
            }
            ASSERT_TRUE(path);
            EXPECT_EQ((*path)[0], s);
            EXPECT_EQ(path->Back(), g);
            EXPECT_EQ(PathCost(*path, edges), d[g]) << "round " << round;
        }
        fArray<uint64_t> sources;
        std::vector<uint64_t> sourceList;
        for (int i = 0; i < 3; ++i)
        {
            sourceList.push_back(rng() % nodes);
            sources.PushBack(sourceList.back());
        }
        const std::vector<float> d = BruteForce(nodes, edges, sourceList);
        const auto tree = graph->BuildCostTree(sources, 0.0f);
        for (uint64_t i = 0; i < nodes; ++i)
        {
            if (d[i] == std::numeric_limits<float>::infinity())
            {
                EXPECT_EQ(tree->cost[i], 3.4028235e38f);
                EXPECT_EQ(tree->parent[i], i);
                continue;
            }
            EXPECT_EQ(tree->cost[i], d[i]) << "round " << round << " node " << i;
            fArray<uint64_t> target;
            target.PushBack(i);
            PathNodePath from = tree->PathFromSources(target);
            ASSERT_TRUE(from);
            EXPECT_EQ(from->Back(), i);
            EXPECT_EQ(PathCost(*from, edges), d[i]);
            PathNodePath to = tree->PathToSources(target);
            std::vector<uint64_t> reversed = ToVector(to);
            std::reverse(reversed.begin(), reversed.end());
            EXPECT_EQ(reversed, ToVector(from));
        }
    }
}

// A grid of 150 x 150 nodes is past the size whose search records stay cached, so A* takes its
// fetch-ahead form, with a table estimate and with straight-line distances; integer link costs of
// at least the step length keep both estimates admissible and every sum exact.
TEST(PathSearchGraph, SearchesOfLargeGraphsFindTheCostTreesCosts)
{
    class GridDistance final : public PathHeuristic
    {
    public:
        explicit GridDistance(const std::vector<PathVec3>& p) : m_p(p) {}
        fVector4 NodeDistance(uint64_t a, uint64_t b) const override
        {
            const float d = Distance(m_p[a], m_p[b]);
            return fVector4(d, d, d, d);
        }
        const PathVec3* StraightLinePositions() const override { return m_p.data(); }

    private:
        const std::vector<PathVec3>& m_p;
    };
    const uint64_t side = 150, nodes = side * side;
    std::mt19937 rng(11);
    std::vector<Edge> edges;
    std::vector<PathVec3> positions(nodes);
    for (uint64_t z = 0; z < side; ++z)
        for (uint64_t x = 0; x < side; ++x)
        {
            const uint64_t n = z * side + x;
            positions[n] = {float(x), 0.0f, float(z)};
            if (x + 1 < side)
            {
                edges.push_back({n, n + 1, float(1 + rng() % 9)});
                edges.push_back({n + 1, n, float(1 + rng() % 9)});
            }
            if (z + 1 < side)
            {
                edges.push_back({n, n + side, float(1 + rng() % 9)});
                edges.push_back({n + side, n, float(1 + rng() % 9)});
            }
        }
    const auto graph = MakeGraph(nodes, edges);
    const ZeroHeuristic zero;
    const GridDistance straight(positions);
    for (int q = 0; q < 6; ++q)
    {
        const uint64_t s = rng() % nodes, g = rng() % nodes;
        fArray<uint64_t> source;
        source.PushBack(s);
        const float expected = graph->BuildCostTree(source, 0.0f)->cost[g];
        for (const PathHeuristic* h : {static_cast<const PathHeuristic*>(&zero), static_cast<const PathHeuristic*>(&straight)})
        {
            PathNodePath path = graph->FindPath(s, g, 0.0f, *h);
            ASSERT_TRUE(path);
            EXPECT_EQ((*path)[0], s);
            EXPECT_EQ(path->Back(), g);
            float cost = 0.0f;
            for (uint64_t i = 0; i + 1 < path->Count(); ++i)
            {
                const uint64_t a = (*path)[i], b = (*path)[i + 1];
                float step = -1.0f;
                for (uint64_t l = graph->nodeLinkStart[a]; l < graph->nodeLinkStart[a + 1]; ++l)
                    if (graph->linkTarget[l] == b)
                        step = graph->linkCost[l];
                ASSERT_GE(step, 0.0f) << "no link " << a << "-" << b;
                cost += step;
            }
            EXPECT_EQ(cost, expected) << "query " << q;
        }
    }
}

// Two routes of equal cost: the newer open entry rises above an equal parent, so the node reached
// second is expanded first and carries the path.
TEST(PathSearchGraph, EqualEstimatesPreferTheNewerOpenEntry)
{
    const auto graph = MakeGraph(4, {{0, 1, 1.0f}, {0, 2, 1.0f}, {1, 3, 1.0f}, {2, 3, 1.0f}});
    EXPECT_EQ(ToVector(graph->FindPath(0, 3, 0.0f, ZeroHeuristic())), (std::vector<uint64_t>{0, 2, 3}));
}

// Five equal entries: the first pop (node 5, a dead end) sinks the last entry between two equal
// children and takes the left one, so node 4 is expanded next and becomes the goal's parent (the
// right child would have made it node 2).
TEST(PathSearchGraph, APopPrefersTheLeftChildOnTies)
{
    const auto graph = MakeGraph(7, {{0, 1, 1.0f}, {0, 2, 1.0f}, {0, 3, 1.0f}, {0, 4, 1.0f}, {0, 5, 1.0f},
                                     {1, 6, 1.0f}, {2, 6, 1.0f}, {3, 6, 1.0f}, {4, 6, 1.0f}});
    EXPECT_EQ(ToVector(graph->FindPath(0, 6, 0.0f, ZeroHeuristic())), (std::vector<uint64_t>{0, 4, 6}));
}

// An overestimate closes C by the dearer route first; the cheaper one found later reopens it.
TEST(PathSearchGraph, ACheaperRouteReopensAClosedNode)
{
    // 0 start, 1 = A, 2 = B, 3 = C, 4 goal.
    const std::vector<Edge> edges = {{0, 1, 1.0f}, {0, 2, 2.0f}, {2, 3, 1.0f}, {3, 4, 10.0f}, {1, 3, 1.0f}};
    const auto graph = MakeGraph(5, edges);
    PathNodePath path = graph->FindPath(0, 4, 0.0f, TableHeuristic({0.0f, 5.0f, 0.0f, 0.0f, 0.0f}));
    ASSERT_TRUE(path);
    EXPECT_EQ(ToVector(path), (std::vector<uint64_t>{0, 1, 3, 4}));
    EXPECT_EQ(PathCost(*path, edges), 12.0f);
}

TEST(PathSearchGraph, EdgeCases)
{
    const auto lonely = MakeGraph(3, {});
    EXPECT_EQ(lonely->nodeLinkStart.Count(), 4u);
    for (uint64_t s : lonely->nodeLinkStart)
        EXPECT_EQ(s, 0u);
    EXPECT_FALSE(lonely->FindPath(0, 1, 0.0f, ZeroHeuristic()));
    EXPECT_EQ(ToVector(lonely->FindPath(2, 2, 0.0f, ZeroHeuristic())), (std::vector<uint64_t>{2}));

    // Equal lowest costs among targets: the first target in the given order wins; all unreached: null.
    const auto graph = MakeGraph(5, {{0, 1, 2.0f}, {0, 2, 2.0f}, {0, 3, 1.0f}});
    fArray<uint64_t> sources;
    sources.PushBack(0);
    const auto tree = graph->BuildCostTree(sources, 0.0f);
    fArray<uint64_t> targets;
    targets.PushBack(2);
    targets.PushBack(1);
    EXPECT_EQ(ToVector(tree->PathFromSources(targets)), (std::vector<uint64_t>{0, 2}));
    fArray<uint64_t> unreached;
    unreached.PushBack(4);
    EXPECT_FALSE(tree->PathFromSources(unreached));
    EXPECT_FALSE(tree->PathToSources(unreached));
}

// A search's own record block comes from the calling thread's engine heap: a heap that ignores
// frees keeps the cost tree's records counted after the search.
TEST(PathSearchGraph, SearchRecordsComeFromTheEngineHeap)
{
    constexpr uint64_t kNodes = 20000;
    std::vector<Edge> chain;
    for (uint64_t i = 0; i + 1 < kNodes; ++i)
        chain.push_back({i, i + 1, 1.0f});
    const auto graph = MakeGraph(kNodes, chain);
    fArray<uint64_t> sources;
    sources.PushBack(0);
    fArray<uint64_t> last;
    last.PushBack(kNodes - 1);

    fHeap heap(1 << 20, nullptr, fRegionAllocator::kFlagVirtual | fRegionAllocator::kFlagIgnoreMemFree);
    const uint64_t before = heap.Core().CurrentBytes();
    fPushHeap(&heap);
    {
        const auto tree = graph->BuildCostTree(sources, 0.0f);
        fPopHeap();
        ASSERT_TRUE(tree);
        const PathNodePath path = tree->PathFromSources(last);
        ASSERT_TRUE(path);
        EXPECT_EQ(path->Count(), kNodes);
    }
    EXPECT_GE(heap.Core().CurrentBytes() - before, kNodes * 16) << "the records were not taken from the engine heap";
}
