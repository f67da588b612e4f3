// Route queries on the crowd's route graph of a 2,000-part network (a lattice of tiles with gaps,
// so chains, junctions and dead ends), 10,000 queries from random parts to 20 goal groups:
// SearchRoute, which joins the routes cached at the key parts by the rebuild, against a peer given
// the same cached routes in std::map and std::set per node by goal group id (as the graph keeps
// them) running the same best-first search with a binary heap: same start part, goal group,
// target, graph and routes, same waypoints out. Costs and waypoints are cross-checked outside the
// timing. Beside it, reported only: the same peer on flat tables by node and goal group, and Dijkstra
// searches per query that know nothing of the cached routes (a plain one stopping at the goal
// group and Boost.Graph's whole-graph one), which flatter ours.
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
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace
{
using namespace Game::Crowd;
using Game::PathsLib::PathPartRef;

// Set on the pair against the same search on the same cached routes held as ours holds them: a
// node's goal groups, cached routes and remaining costs in ordered sets and maps by goal group id.
// Against flat tables by node and goal group the pair is reported: the tree lookups are over half
// of SearchRoute's time, the cost of the route maps the graph keeps.
constexpr double kCachedRouteTarget = 1.0;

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

// A digest of a query's waypoints, so both sides' routes are compared node for node.
uint64_t WaypointDigest(const std::vector<fVector3>& waypoints)
{
    uint64_t h = 1469598103934665603ull ^ waypoints.size();
    for (const fVector3& w : waypoints)
        for (int i = 0; i < 3; ++i)
        {
            uint32_t bits = 0;
            const float v = w[i];
            std::memcpy(&bits, &v, sizeof bits);
            h = (h ^ bits) * 1099511628211ull;
        }
    return h;
}

// Ours: every query through SearchRoute; answers the number of routes found and their costs (and,
// when asked, each query's waypoint digest).
void Ours(const RouteNetwork& n, std::vector<float>& costs, std::vector<uint64_t>* digests = nullptr)
{
    costs.assign(n.queries.size(), -1.0f);
    if (digests)
        digests->assign(n.queries.size(), 0);
    std::vector<fVector3> waypoints;
    for (size_t q = 0; q < n.queries.size(); ++q)
    {
        const Query& query = n.queries[q];
        waypoints.clear();
        float cost = 0.0f;
        if (n.graph.SearchRoute(n.graph.nodeParts[query.start].Get(), query.target, query.goal, cost, &waypoints,
                                nullptr) == kNavRouteFound)
            costs[q] = std::max(cost, 0.0f);
        if (digests)
            (*digests)[q] = WaypointDigest(waypoints);
    }
}

// The fair peer's copy of the graph's cached state in flat tables: per node and goal group a goal
// flag, the cached route's next hop, remaining cost and nodes (a span of one array).
struct FlatRoutes
{
    uint32_t groups = 0;
    std::vector<uint8_t> isGoal;     // node * groups + id
    std::vector<uint8_t> hasHop;     // node * groups + id
    std::vector<float> routeCost;    // node * groups + id
    std::vector<uint32_t> routeAt;   // node * groups + id: first node in `routeNodes`
    std::vector<uint32_t> routeSize; // node * groups + id
    std::vector<uint32_t> routeNodes;
    std::vector<uint32_t> edgeAt;    // node: first edge in `edges`, nodeCount + 1 entries
    std::vector<NavGraphEdge> edges;

    FlatRoutes(const SimpleNavGraph& g, uint32_t groupCount) : groups(groupCount)
    {
        const size_t cells = size_t(g.nodeCount) * groups;
        isGoal.assign(cells, 0);
        hasHop.assign(cells, 0);
        routeCost.assign(cells, 0.0f);
        routeAt.assign(cells, 0);
        routeSize.assign(cells, 0);
        for (uint32_t node = 0; node < g.nodeCount; ++node)
        {
            for (int32_t id : g.nodeGoalGroups[node])
                isGoal[size_t(node) * groups + uint32_t(id)] = 1;
            for (const auto& [id, hop] : g.nodeNextHop[node])
            {
                const size_t c = size_t(node) * groups + uint32_t(id);
                hasHop[c] = 1;
                routeCost[c] = g.nodeRouteCost[node].at(id);
                const std::vector<uint32_t>& route = g.nodeRoutes[node].at(id);
                routeAt[c] = uint32_t(routeNodes.size());
                routeSize[c] = uint32_t(route.size());
                routeNodes.insert(routeNodes.end(), route.begin(), route.end());
            }
            edgeAt.push_back(uint32_t(edges.size()));
            edges.insert(edges.end(), g.nodeEdges[node].begin(), g.nodeEdges[node].end());
        }
        edgeAt.push_back(uint32_t(edges.size()));
    }

    bool IsGoal(uint32_t node, uint32_t id) const { return isGoal[size_t(node) * groups + id] != 0; }
    // The cached route of node to goal group id: its remaining cost and nodes (node first).
    bool Cached(uint32_t node, uint32_t id, float& cost, const uint32_t*& route, uint32_t& size) const
    {
        const size_t c = size_t(node) * groups + id;
        if (!hasHop[c])
            return false;
        cost = routeCost[c];
        route = routeNodes.data() + routeAt[c];
        size = routeSize[c];
        return true;
    }
    const NavGraphEdge* EdgesBegin(uint32_t node) const { return edges.data() + edgeAt[node]; }
    const NavGraphEdge* EdgesEnd(uint32_t node) const { return edges.data() + edgeAt[node + 1]; }
};

// The plain peer's copy of the same cached state, held the way the graph holds it: per node an
// ordered set of its goal groups, ordered maps by goal group id of the remaining costs and the
// routes, and a vector of edges.
struct MapRoutes
{
    std::vector<std::set<int32_t>> goals;
    std::vector<std::map<int32_t, float>> costs;
    std::vector<std::map<int32_t, std::vector<uint32_t>>> routes;
    std::vector<std::vector<NavGraphEdge>> edges;

    explicit MapRoutes(const SimpleNavGraph& g)
        : goals(g.nodeGoalGroups), costs(g.nodeRouteCost), routes(g.nodeRoutes), edges(g.nodeEdges)
    {
    }

    bool IsGoal(uint32_t node, uint32_t id) const { return goals[node].count(int32_t(id)) != 0; }
    bool Cached(uint32_t node, uint32_t id, float& cost, const uint32_t*& route, uint32_t& size) const
    {
        const auto at = costs[node].find(int32_t(id));
        if (at == costs[node].end())
            return false;
        const std::vector<uint32_t>& nodes = routes[node].find(int32_t(id))->second;
        cost = at->second;
        route = nodes.data();
        size = uint32_t(nodes.size());
        return true;
    }
    const NavGraphEdge* EdgesBegin(uint32_t node) const { return edges[node].data(); }
    const NavGraphEdge* EdgesEnd(uint32_t node) const { return edges[node].data() + edges[node].size(); }
};

// The fair peer: the same query on the same cached routes, the open list a binary heap on
// (heuristic, order opened), which takes the same node as a scan for the smallest heuristic with
// the first opened among equals. Its scratch is sized once and stamped per query.
template <typename Routes>
void CachedRoutePeer(const RouteNetwork& n, const Routes& f, std::vector<float>& costs,
                     std::vector<uint64_t>* digests = nullptr)
{
    struct Record
    {
        float cost;
        float heuristic;
        uint32_t parent;
        uint32_t stamp;
        uint8_t closed;
        uint8_t open;
    };
    struct Open
    {
        float heuristic;
        uint32_t order;
        uint32_t node;
        bool operator>(const Open& o) const
        {
            return heuristic > o.heuristic || (heuristic == o.heuristic && order > o.order);
        }
    };
    const SimpleNavGraph& g = n.graph;
    costs.assign(n.queries.size(), -1.0f);
    if (digests)
        digests->assign(n.queries.size(), 0);
    std::vector<Record> records(g.nodeCount, Record{0.0f, 0.0f, 0, 0, 0, 0});
    std::vector<Open> heap;
    std::vector<uint32_t> path;
    std::vector<fVector3> waypoints;
    uint32_t stamp = 0;
    for (size_t q = 0; q < n.queries.size(); ++q)
    {
        const Query& query = n.queries[q];
        waypoints.clear();
        const uint32_t start = g.NodeIndexOf(g.nodeParts[query.start].Get());
        const uint32_t id = uint32_t(query.goal);
        float cost = 0.0f;
        bool found = false;
        const uint32_t* route = nullptr;
        uint32_t routeSize = 0;
        if (f.Cached(start, id, cost, route, routeSize))
        {
            for (uint32_t i = 0; i < routeSize; ++i)
                waypoints.push_back(g.nodePositions[route[i]]);
            found = true;
        }
        else
        {
            ++stamp;
            auto record = [&](uint32_t node) -> Record& {
                Record& r = records[node];
                if (r.stamp != stamp)
                {
                    const fVector3& p = g.nodePositions[node];
                    const float dx = p.X() - query.target.X(), dy = p.Y() - query.target.Y(),
                                dz = p.Z() - query.target.Z();
                    r = Record{3.4028235e38f, std::sqrt(dx * dx + dy * dy + dz * dz), SimpleNavGraph::kNoNode, stamp, 0, 0};
                }
                return r;
            };
            auto deliverPath = [&](uint32_t end) {
                path.clear();
                for (uint32_t at = end; at != SimpleNavGraph::kNoNode; at = records[at].parent)
                    path.push_back(at);
                for (size_t i = path.size(); i-- > 0;)
                    waypoints.push_back(g.nodePositions[path[i]]);
            };
            uint32_t order = 0;
            heap.clear();
            Record& first = record(start);
            first.cost = 0.0f;
            first.open = 1;
            heap.push_back({first.heuristic, order++, start});
            while (!heap.empty())
            {
                std::pop_heap(heap.begin(), heap.end(), std::greater<Open>());
                const uint32_t node = heap.back().node;
                heap.pop_back();
                Record& r = records[node];
                r.open = 0;
                r.closed = 1;
                if (f.IsGoal(node, id))
                {
                    cost = r.cost;
                    found = true;
                    deliverPath(node);
                    break;
                }
                float rest = 0.0f;
                if (f.Cached(node, id, rest, route, routeSize))
                {
                    cost = r.cost + rest;
                    found = true;
                    deliverPath(node);
                    for (uint32_t i = 1; i < routeSize; ++i)
                        waypoints.push_back(g.nodePositions[route[i]]);
                    break;
                }
                const float at = r.cost;
                for (const NavGraphEdge* e = f.EdgesBegin(node); e != f.EdgesEnd(node); ++e)
                {
                    Record& m = record(e->target);
                    if (m.closed)
                        continue;
                    const float newCost = at + e->length;
                    if (m.open && m.cost < newCost)
                        continue;
                    m.cost = newCost;
                    m.parent = node;
                    if (!m.open)
                    {
                        m.open = 1;
                        heap.push_back({m.heuristic, order++, e->target});
                        std::push_heap(heap.begin(), heap.end(), std::greater<Open>());
                    }
                }
            }
        }
        if (found)
            costs[q] = std::max(cost, 0.0f);
        if (digests)
            (*digests)[q] = WaypointDigest(waypoints);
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
        const FlatRoutes flat(n.graph, 20);
        const MapRoutes maps(n.graph);
        std::vector<float> ours, peer, early, cached;
        {
            std::vector<float> ourCosts, peerCosts;
            std::vector<uint64_t> ourDigests, peerDigests;
            Ours(n, ourCosts, &ourDigests);
            CachedRoutePeer(n, flat, peerCosts, &peerDigests);
            size_t found = 0;
            for (float c : ourCosts)
                found += c >= 0.0f;
            Bench::Check(ourCosts == peerCosts && ourDigests == peerDigests && found > 0,
                         "route costs and waypoints against the peer on the same cached routes (" +
                             std::to_string(found) + " routes)");
            CachedRoutePeer(n, maps, peerCosts, &peerDigests);
            Bench::Check(ourCosts == peerCosts && ourDigests == peerDigests,
                         "route costs and waypoints against the peer on the same route maps");
        }
        Bench::Pair("10000 route queries to 20 goal groups on a 2000-part network vs the same best-first search on the same cached routes in std::map and std::set per node",
                    kCachedRouteTarget, [&] { return Bench::Time([&] { Ours(n, ours); }); },
                    [&] { return Bench::Time([&] { CachedRoutePeer(n, maps, cached); }); });
        Bench::Pair("10000 route queries to 20 goal groups on a 2000-part network vs the same best-first search on the same cached routes in flat tables",
                    0.0, [&] { return Bench::Time([&] { Ours(n, ours); }); },
                    [&] { return Bench::Time([&] { CachedRoutePeer(n, flat, cached); }); });
        // Peers without the cached routes, reported only (unfair: they search what ours looks up).
        // Boost's Dijkstra settles the whole graph (stopping at the goal would need an exception).
        Bench::Pair("10000 route queries to 20 goal groups on a 2000-part network vs Boost's whole-graph Dijkstra per query (no cached routes, unfair)",
                    0.0, [&] { return Bench::Time([&] { Ours(n, ours); }); },
                    [&] { return Bench::Time([&] { Peer(n, peer); }); });
        const bool ran = Bench::Pair(
            "10000 route queries to 20 goal groups on a 2000-part network vs a Dijkstra per query stopping at the goal group (no cached routes, unfair)",
            0.0, [&] { return Bench::Time([&] { Ours(n, ours); }); },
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
