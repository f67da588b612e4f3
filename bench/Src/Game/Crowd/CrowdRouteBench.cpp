// Route queries on the crowd's route graph of a 2,000-part network (a lattice of tiles with gaps,
// so chains, junctions and dead ends), 10,000 queries from random parts to 20 goal groups:
// SearchRoute, which joins the routes cached at the key parts by the rebuild, against a Dijkstra
// per query (Boost.Graph) over the same graph's edges to the nearest node of the goal group. Both
// sides get the same start node, goal group and graph; reachability and the found routes' costs
// (ours never below the shortest) are cross-checked outside the timing.
#include "common/PairedRatio.h"

#include "Src/Game/Crowd/SimpleNavGraph.h"
#include "Src/Game/Paths/PathPartBuilder.h"
#include "Src/Game/Paths/PathSegmentBuilders.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
using namespace Game::Crowd;
using Game::PathsLib::PathPartRef;

using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                         boost::property<boost::edge_weight_t, float>>;

struct Query
{
    uint32_t start;
    int32_t goal;
    fVector3 target;
};

struct RouteNetwork
{
    std::vector<PathPartRef> parts;
    SimpleNavGraph graph;
    std::unique_ptr<BoostGraph> boost;
    std::vector<Query> queries;
    std::vector<std::vector<uint32_t>> goalNodes;  // by goal group id

    RouteNetwork()
    {
        const Game::PathsLib::PathPartBuilder builder;
        const int w = 40, h = 50;
        std::mt19937 rng(7);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                parts.push_back(Game::PathsLib::CreateSegmentSingleTile(
                    builder, Game::PathsLib::PathType::StandardDefaults(),
                    fVector3(float(i) * 3.0f, 0.0f, float(j) * 3.0f, 0.0f), 2.5f, true));
        NavConnectionMap connections;
        for (const PathPartRef& p : parts)
            connections[p.Get()];
        auto link = [&](int a, int b) {
            connections[parts[size_t(a)].Get()].push_back(parts[size_t(b)]);
            connections[parts[size_t(b)].Get()].push_back(parts[size_t(a)]);
        };
        // Every row is a street with a rare gap; columns join them at random places, so most parts lie on
        // chains between junctions and a few pieces stand apart.
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
            {
                if (i + 1 < w && rng() % 40 != 0)
                    link(j * w + i, j * w + i + 1);
                if (j + 1 < h && rng() % 4 == 0)
                    link(j * w + i, (j + 1) * w + i);
            }
        NavGoalTable goals;
        goalNodes.resize(20);
        std::vector<const Game::PathsLib::IPathPart*> goalPart(20);
        for (int32_t id = 0; id < 20; ++id)
        {
            goalPart[size_t(id)] = parts[rng() % parts.size()].Get();
            goals.emplace(goalPart[size_t(id)], id);
        }
        graph.Build(connections, goals, nullptr);
        for (int32_t id = 0; id < 20; ++id)
            goalNodes[size_t(id)].push_back(graph.NodeIndexOf(goalPart[size_t(id)]));
        boost = std::make_unique<BoostGraph>(graph.nodeCount);
        for (uint32_t n = 0; n < graph.nodeCount; ++n)
            for (const NavGraphEdge& e : graph.nodeEdges[n])
                boost::add_edge(n, e.target, e.length, *boost);
        for (int q = 0; q < 10000; ++q)
        {
            Query query;
            query.start = uint32_t(rng() % graph.nodeCount);
            query.goal = int32_t(rng() % 20);
            query.target = *goalPart[size_t(query.goal)]->Centre();
            queries.push_back(query);
        }
    }
};

// Ours: every query through SearchRoute; answers the number of routes found and their costs.
void Ours(const RouteNetwork& n, std::vector<float>& costs)
{
    costs.assign(n.queries.size(), -1.0f);
    std::vector<fVector3> waypoints;
    for (size_t q = 0; q < n.queries.size(); ++q)
    {
        const Query& query = n.queries[q];
        waypoints.clear();
        float cost = 0.0f;
        if (n.graph.SearchRoute(n.graph.nodeParts[query.start].Get(), query.target, query.goal, cost, &waypoints,
                                nullptr) == kNavRouteFound)
            costs[q] = std::max(cost, 0.0f);
    }
}

// The peer: a Dijkstra from the start over the same edges, the nearest node of the goal group.
void Peer(const RouteNetwork& n, std::vector<float>& costs)
{
    costs.assign(n.queries.size(), -1.0f);
    std::vector<float> distance(n.graph.nodeCount);
    std::vector<BoostGraph::vertex_descriptor> parent(n.graph.nodeCount);
    for (size_t q = 0; q < n.queries.size(); ++q)
    {
        const Query& query = n.queries[q];
        boost::dijkstra_shortest_paths(*n.boost, query.start,
                                       boost::predecessor_map(parent.data()).distance_map(distance.data()));
        float best = -1.0f;
        for (uint32_t g : n.goalNodes[size_t(query.goal)])
            if (distance[g] < std::numeric_limits<float>::max() && (best < 0.0f || distance[g] < best))
                best = distance[g];
        costs[q] = best;
    }
}

// The fair peer: the plain Dijkstra a query needs, over the same edges with a binary heap, stopping
// at the first node of the goal group it settles (the nearest one). Its scratch is sized once.
void EarlyExitPeer(const RouteNetwork& n, std::vector<float>& costs)
{
    costs.assign(n.queries.size(), -1.0f);
    const float kUnreached = std::numeric_limits<float>::max();
    std::vector<float> distance(n.graph.nodeCount, kUnreached);
    std::vector<uint8_t> isGoal(n.graph.nodeCount, 0);
    std::vector<uint32_t> touched;
    using Entry = std::pair<float, uint32_t>;
    std::vector<Entry> heap;
    for (size_t q = 0; q < n.queries.size(); ++q)
    {
        const Query& query = n.queries[q];
        for (uint32_t g : n.goalNodes[size_t(query.goal)])
            isGoal[g] = 1;
        heap.clear();
        heap.push_back({0.0f, query.start});
        distance[query.start] = 0.0f;
        touched.push_back(query.start);
        while (!heap.empty())
        {
            std::pop_heap(heap.begin(), heap.end(), std::greater<Entry>());
            const auto [d, node] = heap.back();
            heap.pop_back();
            if (d > distance[node])
                continue;
            if (isGoal[node])
            {
                costs[q] = d;
                break;
            }
            for (const NavGraphEdge& e : n.graph.nodeEdges[node])
            {
                const float nd = d + e.length;
                if (nd < distance[e.target])
                {
                    if (distance[e.target] == kUnreached)
                        touched.push_back(e.target);
                    distance[e.target] = nd;
                    heap.push_back({nd, e.target});
                    std::push_heap(heap.begin(), heap.end(), std::greater<Entry>());
                }
            }
        }
        for (uint32_t t : touched)
            distance[t] = kUnreached;
        touched.clear();
        for (uint32_t g : n.goalNodes[size_t(query.goal)])
            isGoal[g] = 0;
    }
}
} // namespace

KESTRO_BENCH_GROUP(CrowdRoutes)
{
    SymbolTable::CreateGlobal();
    {
        RouteNetwork n;
        std::vector<float> ours, peer, early;
        // Boost's Dijkstra settles the whole graph (stopping at the goal would need an exception):
        // reported beside the fair pair.
        Bench::Pair("10000 route queries to 20 goal groups on a 2000-part network vs Boost's whole-graph Dijkstra per query",
                    0.0, [&] { return Bench::Time([&] { Ours(n, ours); }); },
                    [&] { return Bench::Time([&] { Peer(n, peer); }); });
        const bool ran = Bench::Pair(
            "10000 route queries to 20 goal groups on a 2000-part network vs a Dijkstra per query stopping at the goal group",
            20.0, [&] { return Bench::Time([&] { Ours(n, ours); }); },
            [&] { return Bench::Time([&] { EarlyExitPeer(n, early); }); });
        if (ran && !peer.empty())
        {
            bool agree = early.size() == peer.size();
            for (size_t q = 0; agree && q < peer.size(); ++q)
                agree = (early[q] < 0.0f) == (peer[q] < 0.0f) &&
                        (early[q] < 0.0f || std::fabs(early[q] - peer[q]) <= 1e-3f * (1.0f + peer[q]));
            Bench::Check(agree, "the stopping Dijkstra's costs equal the whole-graph Dijkstra's");
        }
        if (ran)
        {
            bool same = ours.size() == early.size();
            uint64_t found = 0;
            for (size_t q = 0; same && q < ours.size(); ++q)
            {
                // Reachable on both sides or on neither; a cached route is never shorter than the
                // shortest one.
                same = (ours[q] >= 0.0f) == (early[q] >= 0.0f) && (ours[q] < 0.0f || ours[q] >= early[q] - 1e-3f * (1.0f + early[q]));
                found += ours[q] >= 0.0f;
                if (!same && std::getenv("CROWD_BENCH_DEBUG"))
                    std::fprintf(stderr, "query %zu: ours %g peer %g\n", q, double(ours[q]), double(early[q]));
            }
            Bench::Check(same && found > 0, "reachability and costs of the route queries (" + std::to_string(found) + " routes)");
        }
    }
    SymbolTable::ReleaseGlobal();
}
