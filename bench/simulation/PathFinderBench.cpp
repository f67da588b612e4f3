// Path finding against textbook peers and Detour: A* between random node pairs (the plaza model's
// mesh graph, random point graphs of 10^4 and 10^5 nodes) against a textbook A* on
// std::priority_queue; the cost tree from 8 sources against a textbook multi-source Dijkstra; and
// a whole kind-0 mesh request (placement, search, funnel, smoothing) against Detour's nearest
// polygon, find-path and straight path on a navigation mesh of the same triangles. Both sides get
// the same graphs, pairs and heuristic; costs and end points are compared outside the timing.
#include "common/PairedRatio.h"
#include "simulation/pathfinding/MeshPathGraph.h"
#include "simulation/pathfinding/MeshPathGraphBuilder.h"
#include "tests/simulation/pathfinding/PlazaModel.h"

#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <queue>
#include <random>
#include <vector>

namespace
{
// The textbook A*: g, parent and closed arrays, a binary heap of (f, node) with lazy deletion,
// the heuristic computed at every push, and reopening of closed nodes on a cheaper route.
struct TextbookAStar
{
    // Graph and positions are held by reference and must outlive this object; pos needs an entry
    // for every node, since the heuristic indexes it by node number.
    const PathSearchGraph& g;
    const std::vector<PathVec3>& pos;

    // Returns the route's cost, or -1 once the open heap runs dry without reaching the goal. The
    // path is written from goal back to start, and is left as it was on failure.
    float Run(uint64_t s, uint64_t goal, std::vector<uint64_t>& path) const
    {
        const uint64_t n = g.NodeCount();
        // Infinity makes the first route found to a node count as cheaper, so no separate visited
        // test is needed.
        std::vector<float> cost(n, INFINITY);
        std::vector<uint64_t> parent(n);
        std::vector<char> closed(n, 0);
        using Entry = std::pair<float, uint64_t>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
        cost[s] = 0.0f;
        parent[s] = s;
        open.push({Distance(pos[s], pos[goal]), s});
        while (!open.empty())
        {
            const uint64_t u = open.top().second;
            open.pop();
            // A node improved while still in the heap has several entries. Pushed with f = 9 and
            // later f = 7, it is expanded at 7, and the entry at 9 is dropped here.
            if (closed[u])
                continue;
            if (u == goal)
            {
                path.clear();
                // The end test follows the push, so a search from a node to itself gives a path of
                // one node at cost 0.
                for (uint64_t v = goal;; v = parent[v])
                {
                    path.push_back(v);
                    if (v == s)
                        break;
                }
                return cost[goal];
            }
            closed[u] = 1;
            // The links of node u fill the half-open range between two neighbouring starts. With
            // starts 0, 2, 5, node 1 owns links 2, 3 and 4.
            for (uint64_t l = g.nodeLinkStart[u]; l < g.nodeLinkStart[u + 1]; ++l)
            {
                const uint64_t v = g.linkTarget[l];
                const float c = cost[u] + g.linkCost[l];
                if (c < cost[v])
                {
                    cost[v] = c;
                    parent[v] = u;
                    // Without reopening, the entry pushed next would be discarded as closed and
                    // the cheaper route would never spread to the node's neighbours.
                    closed[v] = 0;
                    open.push({c + Distance(pos[v], pos[goal]), v});
                }
            }
        }
        return -1.0f;
    }
};

// Gives our search the same straight-line estimate that the textbook search computes. It keeps a
// reference to the positions, so the vector must outlive it and must not be resized while the
// pointer from StraightLinePositions is in use.
class PositionHeuristic final : public PathHeuristic
{
public:
    explicit PositionHeuristic(const std::vector<PathVec3>& pos) : m_pos(pos) {}
    fVector4 NodeDistance(uint64_t a, uint64_t b) const override
    {
        // One distance fills all four lanes, so the result is the same whichever lane is read.
        const float d = Distance(m_pos[a], m_pos[b]);
        return fVector4(d, d, d, d);
    }
    const PathVec3* StraightLinePositions() const override { return m_pos.data(); }

private:
    const std::vector<PathVec3>& m_pos;
};

// Recomputes the cost from the graph's links, independently of what the search reports. Where two
// nodes share several links the cheapest counts. A step with no link adds infinity, which makes
// the caller's cost comparison fail.
float PathCost(const PathSearchGraph& g, const PathNodeList& path)
{
    float total = 0.0f;
    // Writing i + 1 < Count() instead of subtracting 1 from the unsigned count keeps an empty path
    // from wrapping round; paths of zero or one node cost 0.
    for (uint64_t i = 0; i + 1 < path.Count(); ++i)
    {
        float best = INFINITY;
        for (uint64_t l = g.nodeLinkStart[path[i]]; l < g.nodeLinkStart[path[i] + 1]; ++l)
            if (g.linkTarget[l] == path[i + 1] && g.linkCost[l] < best)
                best = g.linkCost[l];
        total += best;
    }
    return total;
}

// Random points in a square, each linked both ways to its nearest neighbours found on a grid.
fSharedHandle<PathSearchGraph> RandomPointGraph(uint64_t nodes, std::mt19937& rng, std::vector<PathVec3>& pos)
{
    // The area equals the node count, so density stays at one point per unit square for every
    // size: 10,000 nodes fill a 100 by 100 square. Within a radius of 1.2 that gives about 4.5
    // neighbours per node.
    const float side = std::sqrt(float(nodes));
    std::uniform_real_distribution<float> u(0.0f, side);
    pos.resize(nodes);
    const int cells = int(side);
    std::vector<std::vector<uint64_t>> grid(size_t(cells) * cells);
    for (uint64_t i = 0; i < nodes; ++i)
    {
        pos[i] = {u(rng), 0.0f, u(rng)};
        // The clamp keeps points at the far edge inside the grid. For 100,000 nodes the side is
        // about 316.2 but there are 316 cells, so x = 316.1 goes to cell 315.
        const int cx = std::min(cells - 1, int(pos[i].x)), cz = std::min(cells - 1, int(pos[i].z));
        grid[size_t(cz) * cells + cx].push_back(i);
    }
    PathGraphBuildData data;
    for (uint64_t i = 0; i < nodes; ++i)
        data.nodeValues.PushBack(0.0f);
    for (uint64_t i = 0; i < nodes; ++i)
    {
        const int cx = std::min(cells - 1, int(pos[i].x)), cz = std::min(cells - 1, int(pos[i].z));
        for (int dz = -1; dz <= 1; ++dz)
            for (int dx = -1; dx <= 1; ++dx)
            {
                const int x = cx + dx, z = cz + dz;
                if (x < 0 || z < 0 || x >= cells || z >= cells)
                    continue;
                // Each pass adds the links leaving i. The reverse link comes when j is visited,
                // because both the distance and the cell adjacency are symmetric.
                for (uint64_t j : grid[size_t(z) * cells + x])
                    if (j != i && Distance(pos[i], pos[j]) < 1.2f)
                        data.links.PushBack({i, j, Distance(pos[i], pos[j])});
            }
    }
    return PathSearchGraph::Build(data);
}

// Draws the query pairs, compares costs once outside the timing, then times both searches over the
// same pairs. An unwanted case returns before drawing from rng.
void AStarPair(const char* name, const PathSearchGraph& g, const std::vector<PathVec3>& pos, std::mt19937& rng, int queries)
{
    if (!Bench::Wanted(name))
        return;
    const PositionHeuristic heuristic(pos);
    const TextbookAStar peer{g, pos};
    std::vector<uint64_t> scratch;
    // Connected pairs only, so that every search ends at its goal.
    std::vector<std::pair<uint64_t, uint64_t>> pairs;
    while (pairs.size() < size_t(queries))
    {
        const uint64_t s = rng() % g.NodeCount(), t = rng() % g.NodeCount();
        if (peer.Run(s, t, scratch) >= 0.0f)
            pairs.push_back({s, t});
    }
    for (const auto& [s, t] : pairs)
    {
        PathNodePath ours = g.FindPath(s, t, 0.0f, heuristic);
        const float peerCost = peer.Run(s, t, scratch);
        // A missing path becomes -1, which cannot pass the check below because the peer's cost is
        // at least 0 for these pairs.
        const float ourCost = ours ? PathCost(g, *ours) : -1.0f;
        // Costs are compared and not node lists, since equally short routes may differ. The
        // tolerance is relative above 1 and absolute below it: a cost of 50 allows 0.05, a cost of
        // 0.2 allows 0.001.
        Bench::Check(std::fabs(ourCost - peerCost) <= 1e-3f * std::max(1.0f, peerCost), std::string(name) + ": costs differ");
    }
    float sink = 0.0f;
    Bench::Pair(
        name, 1.3,
        [&] {
            return Bench::Time([&] {
                // The result is dereferenced without a test, which relies on the pairs having been
                // chosen as connected.
                for (const auto& [s, t] : pairs)
                    sink += float(g.FindPath(s, t, 0.0f, heuristic)->Count());
            });
        },
        [&] {
            return Bench::Time([&] {
                for (const auto& [s, t] : pairs)
                    sink += peer.Run(s, t, scratch);
            });
        });
    // Reading sink here makes the timed results observable, so the optimiser cannot drop the
    // searches as unused.
    if (sink == 1.2345f)
        std::puts("");
}

// Unpacks the model's flat arrays, three numbers per vertex and three indices per triangle.
// Vertices are added in model order, so the triangles can use the model's indices unchanged.
fSharedHandle<PathGraph> PlazaGraph(const PlazaModel& plaza, float spacing)
{
    MeshPathGraphBuilder b(spacing, 0.1f);
    for (size_t i = 0; i < plaza.vertices.size(); i += 3)
        b.AddVertex({plaza.vertices[i], plaza.vertices[i + 1], plaza.vertices[i + 2]});
    for (size_t i = 0; i < plaza.indices.size(); i += 3)
        b.AddTriangle(plaza.indices[i], plaza.indices[i + 1], plaza.indices[i + 2]);
    return b.Build();
}

std::vector<PathVec3> Positions(const MeshPathGraph& g) { return std::vector<PathVec3>(g.nodePosition.begin(), g.nodePosition.end()); }
} // namespace

KESTRO_BENCH_GROUP(PathNodeSearches)
{
    // One generator serves every case in turn, and a skipped case draws nothing. A filtered run
    // can therefore give later cases different graphs and pairs from a full run.
    std::mt19937 rng(5);
    {
        PlazaModel plaza(40);
        fSharedHandle<PathGraph> graph = PlazaGraph(plaza, 0.5f);
        // The handle is typed as the base class; the cast relies on MeshPathGraphBuilder having
        // built the graph. The reference does not keep it alive, so graph must stay in scope.
        const MeshPathGraph& mesh = *static_cast<const MeshPathGraph*>(graph.Get());
        // The temporary vector from Positions lives until this call returns, long enough for the
        // heuristic and the peer that refer to it.
        AStarPair("A* on the plaza mesh graph vs textbook A*", *mesh.searchGraph, Positions(mesh), rng, 200);
    }
    for (uint64_t nodes : {10000ull, 100000ull})
    {
        if (!Bench::Wanted("A* on a random point graph of " + std::to_string(nodes)))
            continue;
        std::vector<PathVec3> pos;
        fSharedHandle<PathSearchGraph> g = RandomPointGraph(nodes, rng, pos);
        const std::string name = "A* on a random point graph of " + std::to_string(nodes) + " nodes vs textbook A*";
        // The larger graph gets 30 queries instead of 200 because a single search there can visit
        // far more nodes.
        AStarPair(name.c_str(), *g, pos, rng, nodes > 20000 ? 30 : 200);
    }
}

KESTRO_BENCH_GROUP(PathCostTrees)
{
    const char* const name = "cost tree from 8 sources (10^5 nodes) vs textbook Dijkstra";
    if (!Bench::Wanted(name))
        return;
    std::mt19937 rng(9);
    std::vector<PathVec3> pos;
    fSharedHandle<PathSearchGraph> g = RandomPointGraph(100000, rng, pos);
    fArray<uint64_t> sources;
    // The same node may be drawn twice. That only adds a second zero-cost entry to the peer's heap
    // and changes no cost.
    for (int i = 0; i < 8; ++i)
        sources.PushBack(rng() % g->NodeCount());
    // All sources start at cost 0 in one heap, so each node ends with its distance to the nearest
    // source, and unreachable nodes stay at infinity.
    auto dijkstra = [&](std::vector<float>& cost) {
        const uint64_t n = g->NodeCount();
        cost.assign(n, INFINITY);
        std::vector<uint64_t> parent(n);
        using Entry = std::pair<float, uint64_t>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
        for (uint64_t s : sources)
        {
            cost[s] = 0.0f;
            parent[s] = s;
            open.push({0.0f, s});
        }
        while (!open.empty())
        {
            const auto [c, u] = open.top();
            open.pop();
            // This replaces a closed array. A node pushed at 5 and then at 3 has cost 3 when the
            // entry at 5 comes out, so that entry is skipped. The stored and pushed values are the
            // same float, so the current entry never fails the test.
            if (c > cost[u])
                continue;
            for (uint64_t l = g->nodeLinkStart[u]; l < g->nodeLinkStart[u + 1]; ++l)
            {
                const uint64_t v = g->linkTarget[l];
                const float nc = c + g->linkCost[l];
                if (nc < cost[v])
                {
                    cost[v] = nc;
                    parent[v] = u;
                    open.push({nc, v});
                }
            }
        }
    };
    std::vector<float> peerCost;
    dijkstra(peerCost);
    fSharedHandle<PathCostTree> tree = g->BuildCostTree(sources, 0.0f);
    for (uint64_t i = 0; i < g->NodeCount(); ++i)
    {
        // Costs this close to the largest float are taken as unreachable and mapped to infinity,
        // the peer's mark for the same case.
        const float ours = tree->cost[i] >= 3.4e38f ? INFINITY : tree->cost[i];
        // Equality is tested first because infinity minus infinity is NaN, which would fail the
        // tolerance test for nodes neither side reaches.
        Bench::Check(ours == peerCost[i] || std::fabs(ours - peerCost[i]) <= 1e-3f * std::max(1.0f, peerCost[i]),
                     "cost tree differs from Dijkstra");
    }
    Bench::Pair(
        name, 1.0,
        [&] { return Bench::Time([&] { tree = g->BuildCostTree(sources, 0.0f); }); },
        [&] { return Bench::Time([&] { dijkstra(peerCost); }); });
}

namespace
{
// A Detour navigation mesh of the model's triangles: one polygon per triangle, vertices quantised
// on a grid that holds them exactly.
struct DetourMesh
{
    dtNavMesh* mesh = nullptr;
    // Stays null if construction stops early; callers must test it before calling Run.
    dtNavMeshQuery* query = nullptr;

    DetourMesh(const PlazaModel& plaza, float cell, bool flip)
    {
        const size_t nv = plaza.vertices.size() / 3, np = plaza.indices.size() / 3;
        // The bounds start inside out, so the first vertex replaces both ends.
        float bmin[3] = {1e30f, 1e30f, 1e30f}, bmax[3] = {-1e30f, -1e30f, -1e30f};
        for (size_t i = 0; i < nv; ++i)
            for (int k = 0; k < 3; ++k)
            {
                bmin[k] = std::min(bmin[k], plaza.vertices[3 * i + k]);
                bmax[k] = std::max(bmax[k], plaza.vertices[3 * i + k]);
            }
        std::vector<unsigned short> verts(nv * 3);
        // Detour takes vertices as whole cells from the minimum corner: with a cell of 0.05, a
        // vertex 0.5 from the minimum becomes 10. Rounding matters, since the division may land
        // just below 10 and truncation would give 9.
        for (size_t i = 0; i < nv; ++i)
            for (int k = 0; k < 3; ++k)
                verts[3 * i + k] = (unsigned short)std::lround((plaza.vertices[3 * i + k] - bmin[k]) / cell);
        const int nvp = 3;
        // Each polygon takes six entries, three vertex indices and then the neighbour across each
        // edge. Polygon 2 starts at entry 12 and its neighbours at 15. The fill value 0xffff marks
        // an edge with no neighbour.
        std::vector<unsigned short> polys(np * nvp * 2, 0xffff);
        std::map<std::pair<int, int>, std::vector<std::pair<size_t, int>>> edges;
        for (size_t p = 0; p < np; ++p)
        {
            uint16_t t[3] = {plaza.indices[3 * p], plaza.indices[3 * p + 1], plaza.indices[3 * p + 2]};
            // Swapping two corners reverses the winding, turning 0, 1, 2 into 0, 2, 1.
            if (flip)
                std::swap(t[1], t[2]);
            for (int k = 0; k < 3; ++k)
            {
                polys[p * nvp * 2 + k] = t[k];
                const int a = t[k], b = t[(k + 1) % 3];
                // Ordering the two ends gives both triangles on an edge the same key, whichever
                // way each runs along it. The stored k tells which neighbour slot to fill later.
                edges[{std::min(a, b), std::max(a, b)}].push_back({p, k});
            }
        }
        for (const auto& [key, uses] : edges)
            if (uses.size() == 2)
            {
                // Each of the two triangles records the other, so the search can cross in both
                // directions. Edges with one use remain borders.
                polys[uses[0].first * nvp * 2 + nvp + uses[0].second] = (unsigned short)uses[1].first;
                polys[uses[1].first * nvp * 2 + nvp + uses[1].second] = (unsigned short)uses[0].first;
            }
        // The default query filter accepts a polygon when it shares a flag bit with the include
        // mask, so a flag of 0 would hide every polygon.
        std::vector<unsigned short> flags(np, 1);
        std::vector<unsigned char> areas(np, 0);
        dtNavMeshCreateParams params = {};
        params.verts = verts.data();
        params.vertCount = int(nv);
        params.polys = polys.data();
        params.polyFlags = flags.data();
        params.polyAreas = areas.data();
        params.polyCount = int(np);
        params.nvp = nvp;
        params.walkableHeight = 2.0f;
        params.walkableRadius = 0.0f;
        params.walkableClimb = 0.5f;
        for (int k = 0; k < 3; ++k)
        {
            params.bmin[k] = bmin[k];
            params.bmax[k] = bmax[k];
        }
        // Detour turns cells back into positions with these sizes, so they must equal the cell
        // used for quantising: 10 cells of 0.05 give 0.5 again.
        params.cs = cell;
        params.ch = cell;
        params.buildBvTree = true;
        unsigned char* data = nullptr;
        int size = 0;
        if (!dtCreateNavMeshData(&params, &data, &size))
            return;
        mesh = dtAllocNavMesh();
        // DT_TILE_FREE_DATA hands the data block to the mesh, which frees it on destruction.
        if (dtStatusFailed(mesh->init(data, size, DT_TILE_FREE_DATA)))
            return;
        // A node pool of Detour's usual size: ample for this mesh, and each find-path clears
        // only a pool-sized hash table (a 65535-node pool makes every search clear 32 KB).
        query = dtAllocNavMeshQuery();
        query->init(mesh, 2048);
    }
    ~DetourMesh()
    {
        // The query goes first because it refers to the mesh. Both functions accept null, which an
        // early return in the constructor can leave.
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
    }

    // Nearest polygons, find-path and the straight path; the path's length, -1 when none.
    float Run(const PathVec3& s, const PathVec3& t, std::vector<float>& straight) const
    {
        dtQueryFilter filter;
        // Half sizes of the search box round each point: narrow sideways, so the point stays close
        // to where it was asked for, and taller in y.
        const float extents[3] = {0.2f, 2.0f, 0.2f};
        dtPolyRef sr = 0, tr = 0;
        float sp[3], tp[3];
        const float a[3] = {s.x, s.y, s.z}, b[3] = {t.x, t.y, t.z};
        query->findNearestPoly(a, extents, &filter, &sr, sp);
        query->findNearestPoly(b, extents, &filter, &tr, tp);
        // A reference of 0 means that no polygon was found in the box.
        if (!sr || !tr)
            return -1.0f;
        dtPolyRef polys[4096];
        int count = 0;
        query->findPath(sr, tr, sp, tp, &filter, polys, &count, 4096);
        // When the goal cannot be reached, findPath still returns a partial corridor towards it.
        // Requiring the last polygon to be the goal's rejects that case.
        if (!count || polys[count - 1] != tr)
            return -1.0f;
        // Room for 1024 points of three floats, matching the limit passed to findStraightPath. The
        // caller's vector keeps its storage, so later calls need not allocate.
        straight.resize(3 * 1024);
        int points = 0;
        query->findStraightPath(sp, tp, polys, count, straight.data(), nullptr, nullptr, &points, 1024);
        float length = 0.0f;
        for (int i = 1; i < points; ++i)
        {
            // Offsets -3, -2 and -1 from 3 * i are the previous point's x, y and z, which is why
            // the loop starts at 1.
            const float dx = straight[3 * i] - straight[3 * i - 3], dy = straight[3 * i + 1] - straight[3 * i - 2],
                        dz = straight[3 * i + 2] - straight[3 * i - 1];
            length += std::sqrt(dx * dx + dy * dy + dz * dz);
        }
        return length;
    }
};
} // namespace

KESTRO_BENCH_GROUP(PathMeshRequests)
{
    const char* const name = "kind-0 mesh request on the plaza vs Detour nearest poly, find-path, straight path";
    if (!Bench::Wanted(name))
        return;
    PlazaModel plaza(10);
    fSharedHandle<PathGraph> graph = PlazaGraph(plaza, 2.0f);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.05f, 9.95f);
    std::vector<std::pair<PathVec3, PathVec3>> pairs;
    while (pairs.size() < 200)
    {
        const PathVec3 s{u(rng), 0.0f, u(rng)}, t{u(rng), 0.0f, u(rng)};
        // A point must be inside on both axes to be rejected: (5, 5) is dropped, while (5, 3) is
        // kept.
        auto inHole = [](const PathVec3& p) { return p.x > 4.0f && p.x < 6.0f && p.z > 4.0f && p.z < 6.0f; };
        if (!inHole(s) && !inHole(t))
            pairs.push_back({s, t});
    }
    // The requests are the inputs, made before the timing as Detour's query points are; each
    // run passes a new reference, which the request operation releases.
    std::vector<fSharedHandle<PathRequest>> requests;
    for (const auto& [s, t] : pairs)
    {
        auto* r = new PathRequest;
        PathQuery q;
        // Each request holds one query with one start and one goal, and its answer is read from
        // results entry 0.
        q.starts.PushBack({s.x, s.y, s.z, 0.0f});
        q.goals.PushBack({t.x, t.y, t.z, 0.0f});
        r->queries.PushBack(q);
        requests.push_back(fSharedHandle<PathRequest>::Make(r));
    }
    auto ours = [&](size_t i) { return graph->FindPaths(requests[i]); };
    // Both find near-shortest paths (Detour's corridor may be a little longer, ours is smoothed);
    // the winding Detour expects is the one whose lengths agree with ours.
    auto Close = [](float ours, float peer) { return ours <= peer * 1.1f + 0.05f && ours >= peer * 0.9f - 0.05f; };
    std::vector<float> straight;
    std::unique_ptr<DetourMesh> detour;
    // Tries the model's own winding first and then the reverse, keeping the first mesh whose
    // lengths match ours on 20 sample pairs.
    for (bool flip : {false, true})
    {
        auto candidate = std::make_unique<DetourMesh>(plaza, 0.05f, flip);
        bool fits = candidate->query != nullptr;
        for (size_t i = 0; fits && i < 20; ++i)
        {
            auto r = ours(i);
            const float d = candidate->Run(pairs[i].first, pairs[i].second, straight);
            // For a Detour length of 10, ours must lie between 8.95 and 11.05. A length of 0 or -1
            // also rejects the winding.
            fits = d > 0.0f && Close(r->results.entries[0].path->totalLength, d);
        }
        if (fits)
        {
            detour = std::move(candidate);
            break;
        }
    }
    Bench::Check(detour != nullptr, "no Detour mesh of the plaza");
    if (!detour)
        return;
    for (size_t i = 0; i < pairs.size(); ++i)
    {
        const auto& [s, t] = pairs[i];
        auto r = ours(i);
        const float d = detour->Run(s, t, straight);
        // The pointer is borrowed from r, which must stay alive until the check is done. Here the
        // lower limit is the straight-line distance, as no path can be shorter: with Detour at 10
        // and the points 8 apart, 7.999 to 11.05 passes.
        const ComputedPath* p = r->results.entries[0].path.Get();
        // Detour's polygon corridor is sometimes a longer way round the hole than ours.
        Bench::Check(p && d > 0.0f && p->totalLength <= d * 1.1f + 0.05f && p->totalLength >= Distance(s, t) - 1e-3f,
                     "mesh request and Detour lengths disagree");
    }
    float sink = 0.0f;
    Bench::Pair(
        name, 1.0,
        [&] {
            return Bench::Time([&] {
                for (size_t i = 0; i < pairs.size(); ++i)
                    sink += ours(i)->results.entries[0].path->totalLength;
            });
        },
        [&] {
            return Bench::Time([&] {
                for (const auto& [s, t] : pairs)
                    sink += detour->Run(s, t, straight);
            });
        });
    // As in AStarPair, this read keeps the timed sums from being optimised away.
    if (sink == 1.2345f)
        std::puts("");
}
