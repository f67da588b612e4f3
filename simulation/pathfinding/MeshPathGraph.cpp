// Mesh graph requests: placing points on edges, the node search per request kind, and the
// hand-over of each found corridor to the funnel.
#include "simulation/pathfinding/MeshPathGraph.h"

#include "simulation/pathfinding/MeshPathWork.h"
#include "simulation/pathfinding/PathSegmentLanes.h"

#include <algorithm>
#include <cassert>
#include <cmath>

// Answers path requests on a mesh graph in three stages: end points are placed on their nearest
// edge and that edge's nearest node, the node search runs, and the nodes found are reduced to a
// corridor for BuildPathFromCorridor. BuildPlacementIndex prepares the tables for quick placement
// and must run on the finished graph; without them the edge and mesh tests work from the graph
// itself. FindPaths holds one MeshPathWork for the whole request, and PlaceAll, the search and
// FinishQuery pass their data through its arrays.
bool PointInTriangle2D(const PathVec3& a, const PathVec3& b, const PathVec3& c, const PathVec3& p)
{
    const PathVec2 A = Flat(a), B = Flat(b), C = Flat(c), P = Flat(p);
    // A triangle with a side shorter than about 0.03 in the flat view is refused; OnMeshThrough
    // relies on this when two of its corners are the same.
    if (LengthSq2(A - B) < 0.001f || LengthSq2(B - C) < 0.001f || LengthSq2(C - A) < 0.001f)
        return false;
    const PathVec2 corners[3] = {A, B, C};
    for (int i = 0; i < 3; ++i)
    {
        const PathVec2& from = corners[i];
        const PathVec2 side = corners[(i + 1) % 3] - from;
        const float toP = Cross2(side, P - from);
        const float toThird = Cross2(side, corners[(i + 2) % 3] - from);
        // p and the third corner on opposite sides of a side give a negative product; a point
        // exactly on a side gives 0 and is not ruled out by it.
        if (toP * toThird < 0.0f)
            return false;
    }
    return true;
}

float MeshPathGraph::EdgeDistanceSq(const PathVec3& p, uint64_t edge) const
{
    if (m_edgeSegments.IsEmpty())
        return SegmentDistanceSq(p, EdgeA(edge), EdgeB(edge));
    // SegmentDistanceSq's steps on the stored terms, so the same value.
    const EdgeSegment& s = m_edgeSegments[edge];
    const PathVec3 c = p - s.a;
    if (Dot(s.d, c) < 0.0f)
        return LengthSq(c);
    const PathVec3 fromB = p - s.b;
    if (Dot(-s.d, fromB) < 0.0f)
        return LengthSq(fromB);
    // Between the ends, the cross product's length is distance times edge length. With d = (4, 0,
    // 0) and p 1 along and 2 beside it, this is 64 / 16 = 4, the square of 2.
    return LengthSq(Cross(s.d, c)) / s.lengthSq;
}

uint64_t MeshPathGraph::NearestEdgeByScan(const PathVec3& p) const
{
    float distanceSq;
    return NearestEdgeByScan(p, distanceSq);
}

uint64_t MeshPathGraph::NearestEdgeByScan(const PathVec3& p, float& distanceSq) const
{
    const uint64_t n = EdgeCount();
    // With no edges the answer is index 0 at kPathFloatMax, so a caller has to check EdgeCount
    // before using the index.
    distanceSq = n ? EdgeDistanceSq(p, 0) : kPathFloatMax;
    if (n < 2)
        return 0;
    uint64_t best = 0;
    float bestSq = distanceSq;
    if (m_edgeBlocks.IsEmpty())
    {
        for (uint64_t e = 1; e < n; ++e)
        {
            const float d = EdgeDistanceSq(p, e);
            if (d < bestSq)
            {
                bestSq = d;
                best = e;
            }
        }
        distanceSq = bestSq;
        return best;
    }
    // Four edges at a time with SegmentDistanceSq's steps per lane, which are EdgeDistanceSq's
    // (b - a and its squared length are worked out as they were stored, so the same values). A
    // lane can only win where it is below the best so far, and those lanes are taken in index
    // order with the loop's strict comparison, so the answer is the loop's. Edge 0 cannot beat
    // itself, so the first block may include it.
    const __m128 px = _mm_set1_ps(p.x), py = _mm_set1_ps(p.y), pz = _mm_set1_ps(p.z);
    for (uint64_t block = 0, first = 0; first < n; ++block, first += 4)
    {
        const EdgeBlock& s = m_edgeBlocks[block];
        const __m128 d = SegmentDistanceSqLanes(px, py, pz, _mm_load_ps(s.ax), _mm_load_ps(s.ay), _mm_load_ps(s.az),
                                                _mm_load_ps(s.bx), _mm_load_ps(s.by), _mm_load_ps(s.bz));
        int below = _mm_movemask_ps(_mm_cmplt_ps(d, _mm_set1_ps(bestSq)));
        // Masks out the padding of the last block, so that no index from n on can win: n = 6
        // leaves 2 edges in the second block and the mask is 3.
        if (n - first < 4)
            below &= (1 << (n - first)) - 1;
        if (!below)
            continue;
        alignas(16) float lane[4];
        _mm_store_ps(lane, d);
        for (int l = 0; l < 4; ++l)
            if ((below >> l) & 1 && lane[l] < bestSq)
            {
                bestSq = lane[l];
                best = first + uint64_t(l);
            }
    }
    distanceSq = bestSq;
    return best;
}

// Builds what the nearest-edge and on-mesh tests read: edge segments and middles, blocks of four,
// neighbour lists, the grid and its near lists. It reads vertices, the edge and node tables and
// searchGraph, so it has to run after they are complete and again after a change to them. The
// segments come first because the blocks and BuildNearLists read them.
void MeshPathGraph::BuildPlacementIndex()
{
    const uint64_t n = EdgeCount();
    m_edgeSegments.Destroy();
    m_edgeBlocks.Destroy();
    m_neighbourStart.Destroy();
    m_neighbours.Destroy();
    m_edgeMid.Destroy();
    m_edgeSegments.Resize(n);
    m_edgeMid.Resize(n);
    for (uint64_t e = 0; e < n; ++e)
    {
        EdgeSegment& s = m_edgeSegments[e];
        s.a = vertices[edgeVertexA[e]];
        s.b = vertices[edgeVertexB[e]];
        s.d = s.b - s.a;
        s.lengthSq = LengthSq(s.d);
        m_edgeMid[e] = Mid(s.a, s.b);
    }
    m_edgeBlocks.Resize((n + 3) / 4);
    for (uint64_t e = 0; e < 4 * m_edgeBlocks.Count(); ++e)
    {
        const EdgeSegment& s = m_edgeSegments[e < n ? e : n - 1];
        EdgeBlock& b = m_edgeBlocks[e / 4];
        const uint64_t l = e % 4;
        b.ax[l] = s.a.x, b.ay[l] = s.a.y, b.az[l] = s.a.z;
        b.bx[l] = s.b.x, b.by[l] = s.b.y, b.bz[l] = s.b.z;
    }
    // Each edge's triangle neighbours in the order the links give them, first meeting only.
    if (n < 0xFFFFFFFFull && searchGraph)
    {
        const PathSearchGraph& g = *searchGraph;
        m_neighbourStart.Reserve(n + 1);
        for (uint64_t e = 0; e < n; ++e)
        {
            // Edge e's neighbours run from m_neighbourStart[e] up to m_neighbourStart[e + 1]; the
            // entry pushed after the loop closes the last list.
            m_neighbourStart.PushBack(uint32_t(m_neighbours.Count()));
            const uint64_t first = m_neighbours.Count();
            for (uint64_t node = edgeFirstNode[e]; node < edgeFirstNode[e + 1]; ++node)
                for (uint64_t l = g.nodeLinkStart[node]; l < g.nodeLinkStart[node + 1]; ++l)
                {
                    const uint64_t G = nodeEdge[g.linkTarget[l]];
                    bool seen = G == e;
                    for (uint64_t i = first; i < m_neighbours.Count() && !seen; ++i)
                        seen = m_neighbours[i] == G;
                    if (!seen)
                        m_neighbours.PushBack(uint32_t(G));
                }
            // The starts are 32-bit. Past that range the tables are dropped whole, and
            // IsOnMeshNearEdge walks the links instead.
            if (m_neighbours.Count() > 0xFFFFFFFFull)
            {
                m_neighbourStart.Destroy();
                m_neighbours.Destroy();
                break;
            }
        }
        if (!m_neighbourStart.IsEmpty())
            m_neighbourStart.PushBack(uint32_t(m_neighbours.Count()));
    }

    // An empty grid sends NearestEdge to the scan, so the early returns below still leave a
    // working state.
    m_edgeGrid = EdgeGrid();
    if (n < 16 || n > 0xFFFFFFFFull)
        return;
    float minX = INFINITY, minZ = INFINITY, maxX = -INFINITY, maxZ = -INFINITY;
    for (const PathVec3& v : vertices)
    {
        minX = std::fmin(minX, v.x);
        maxX = std::fmax(maxX, v.x);
        minZ = std::fmin(minZ, v.z);
        maxZ = std::fmax(maxZ, v.z);
    }
    const float w = maxX - minX, d = maxZ - minZ;
    if (!std::isfinite(w) || !std::isfinite(d))
        return;
    // Cells a little smaller than an edge's share of the area, so a point's own cell usually settles
    // its search; a margin of two cells keeps points just off the mesh on the grid.
    float cell = std::sqrt(std::fmax(w * d, 1e-6f) / float(n)) * 0.75f;
    if (!(cell > 0.0f))
        cell = 1.0f;
    const float limit = 4096.0f;
    // Caps the grid at about 4096 cells a side, whatever the edge count: an extent of 409200
    // forces cells of at least 100.
    cell = std::fmax(cell, std::fmax(w, d) / (limit - 4.0f));
    EdgeGrid& g = m_edgeGrid;
    g.cell = cell;
    g.originX = minX - 2.0f * cell;
    g.originZ = minZ - 2.0f * cell;
    // A width of 10 with cells of 0.75 gives 13 + 5 = 18 columns: the margin of two on each side
    // and one for the part cell.
    g.sizeX = int32_t(w / cell) + 5;
    g.sizeZ = int32_t(d / cell) + 5;
    const uint64_t cells = uint64_t(g.sizeX) * uint64_t(g.sizeZ);
    // The cells of the edge's bounding box, crossed by the edge or not. There is no clamping: both
    // ends are among the vertices the extent came from, and the margin lies around that extent.
    auto range = [&](uint64_t e, int32_t& x0, int32_t& x1, int32_t& z0, int32_t& z1) {
        const PathVec3 a = EdgeA(e), b = EdgeB(e);
        x0 = int32_t((std::fmin(a.x, b.x) - g.originX) / cell);
        x1 = int32_t((std::fmax(a.x, b.x) - g.originX) / cell);
        z0 = int32_t((std::fmin(a.z, b.z) - g.originZ) / cell);
        z1 = int32_t((std::fmax(a.z, b.z) - g.originZ) / cell);
    };
    g.cellStart.Resize(cells + 1);
    for (uint32_t& c : g.cellStart)
        c = 0;
    for (uint64_t e = 0; e < n; ++e)
    {
        int32_t x0, x1, z0, z1;
        range(e, x0, x1, z0, z1);
        // Counts go one slot up, so that the running sum turns counts 2, 0, 3 into starts 0, 2, 2,
        // 5.
        for (int32_t z = z0; z <= z1; ++z)
            for (int32_t x = x0; x <= x1; ++x)
                ++g.cellStart[uint64_t(z) * g.sizeX + x + 1];
    }
    for (uint64_t c = 0; c < cells; ++c)
        g.cellStart[c + 1] += g.cellStart[c];
    g.edges.Resize(g.cellStart[cells]);
    // A second copy serves as the write position of each cell, leaving cellStart as it is. Edges
    // are written in index order, so each cell's list ascends.
    fArray<uint32_t> fill(g.cellStart);
    for (uint64_t e = 0; e < n; ++e)
    {
        int32_t x0, x1, z0, z1;
        range(e, x0, x1, z0, z1);
        for (int32_t z = z0; z <= z1; ++z)
            for (int32_t x = x0; x <= x1; ++x)
                g.edges[fill[uint64_t(z) * g.sizeX + x]++] = uint32_t(e);
    }
    BuildNearLists();
}

namespace
{
// Whether the segment (ax, az)-(bx, bz) meets the rectangle [x0, x1] x [z0, z1] (clipping the
// segment's parameter range against both slabs).
bool SegmentMeetsRectangle(double ax, double az, double bx, double bz, double x0, double x1, double z0, double z1)
{
    // The part of the segment inside the slabs met so far. For (0, 0)-(4, 4) and [1, 2] x [3, 4],
    // x leaves 0.25 to 0.5, z needs 0.75 to 1, and the empty overlap answers false; touching
    // counts as meeting.
    double t0 = 0.0, t1 = 1.0;
    const double from[2] = {ax, az}, delta[2] = {bx - ax, bz - az}, low[2] = {x0, z0}, high[2] = {x1, z1};
    for (int k = 0; k < 2; ++k)
    {
        if (delta[k] == 0.0)
        {
            if (from[k] < low[k] || from[k] > high[k])
                return false;
            continue;
        }
        double u = (low[k] - from[k]) / delta[k], v = (high[k] - from[k]) / delta[k];
        if (u > v)
            std::swap(u, v);
        t0 = std::max(t0, u);
        t1 = std::min(t1, v);
        if (t0 > t1)
            return false;
    }
    return true;
}
} // namespace

// Lists for each grid cell the edges that can be within nearRadius of a point in it, so that
// NearestEdge can often finish with one list. Needs the grid and m_edgeSegments. An early return
// stores nothing, nearStart stays empty and the ring search does the work.
void MeshPathGraph::BuildNearLists()
{
    EdgeGrid& g = m_edgeGrid;
    const uint64_t n = EdgeCount();
    const uint64_t cells = uint64_t(g.sizeX) * uint64_t(g.sizeZ);
    // Most points on a mesh lie within half a cell of an edge. Each edge goes into the cells that
    // its segment reaches when they are grown by a little more than that radius: the slack covers
    // the rounding of the float distance for the edge's length and the mesh's coordinates, so an
    // edge left out of a cell measures more than the radius from any of its points.
    const float radius = 0.5f * g.cell;
    float extent = 0.0f;
    for (const PathVec3& v : vertices)
        extent = std::fmax(extent, std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z))));
    fArray<uint32_t> count;
    count.Resize(cells + 1);
    for (uint32_t& c : count)
        c = 0;
    fArray<uint32_t> lists;
    uint64_t total = 0;
    // Two passes over the same cells: count, then fill in edge order.
    for (int pass = 0; pass < 2; ++pass)
    {
        if (pass == 1)
        {
            // A layout of many long edges would make long lists: the ring search serves alone.
            if (total > 64 * uint64_t(n) + 1024)
                return;
            for (uint64_t c = 0; c < cells; ++c)
                count[c + 1] += count[c];
            lists.Resize(count[cells]);
        }
        fArray<uint32_t> fill;
        if (pass == 1)
            fill = count;
        for (uint64_t e = 0; e < n; ++e)
        {
            const EdgeSegment& s = m_edgeSegments[e];
            const double length = std::sqrt(double(s.lengthSq));
            const double grow = 1.05 * double(radius) + 1e-5 * (length + 3.0 * double(g.cell) + double(extent));
            const double ax = s.a.x, az = s.a.z, bx = s.b.x, bz = s.b.z;
            auto cellOf = [&](double v, double origin) {
                return int32_t(std::floor((v - origin) / double(g.cell)));
            };
            const int32_t x0 = std::max(0, cellOf(std::min(ax, bx) - grow, g.originX));
            const int32_t x1 = std::min(g.sizeX - 1, cellOf(std::max(ax, bx) + grow, g.originX));
            const int32_t z0 = std::max(0, cellOf(std::min(az, bz) - grow, g.originZ));
            const int32_t z1 = std::min(g.sizeZ - 1, cellOf(std::max(az, bz) + grow, g.originZ));
            for (int32_t z = z0; z <= z1; ++z)
                for (int32_t x = x0; x <= x1; ++x)
                {
                    const double cx0 = double(g.originX) + double(x) * double(g.cell);
                    const double cz0 = double(g.originZ) + double(z) * double(g.cell);
                    // The bounding box of a slanting edge holds cells far from the edge; this test
                    // leaves them out.
                    if (!SegmentMeetsRectangle(ax, az, bx, bz, cx0 - grow, cx0 + double(g.cell) + grow, cz0 - grow,
                                               cz0 + double(g.cell) + grow))
                        continue;
                    const uint64_t c = uint64_t(z) * g.sizeX + x;
                    if (pass == 0)
                    {
                        // Counting stops short of overflowing a cell's 32-bit count.
                        if (++total > 64 * uint64_t(n) + 1024)
                            return;
                        ++count[c + 1];
                    }
                    else
                        lists[fill[c]++] = uint32_t(e);
                }
        }
    }
    // Stored together only once both passes are through, so a filled nearStart implies a matching
    // nearRadius and nearEdges. The casts let the arrays be moved.
    g.nearRadius = radius;
    g.nearStart = static_cast<fArray<uint32_t>&&>(count);
    g.nearEdges = static_cast<fArray<uint32_t>&&>(lists);
}

uint64_t MeshPathGraph::NearestEdge(const PathVec3& p) const
{
    float distanceSq;
    return NearestEdge(p, distanceSq);
}

// Gives the scan's answer from a few cells: first the cell's near list, then rings of cells round
// the point until no edge outside them can be nearer. Points off the grid, and a search that meets
// no edge, go to the scan.
uint64_t MeshPathGraph::NearestEdge(const PathVec3& p, float& distanceSq) const
{
    const EdgeGrid& g = m_edgeGrid;
    if (g.sizeX == 0)
        return NearestEdgeByScan(p, distanceSq);
    const float fx = (p.x - g.originX) / g.cell, fz = (p.z - g.originZ) / g.cell;
    // Negated, so that a NaN coordinate also goes to the scan and is not converted to an integer.
    if (!(fx >= 0.0f && fz >= 0.0f && fx < float(g.sizeX) && fz < float(g.sizeZ)))
        return NearestEdgeByScan(p, distanceSq);
    const int32_t cx = int32_t(fx), cz = int32_t(fz);
    uint64_t best = ~uint64_t(0);
    float bestSq = INFINITY;
    if (!g.nearStart.IsEmpty())
    {
        const uint64_t c = uint64_t(cz) * g.sizeX + cx;
        for (uint32_t i = g.nearStart[c], end = g.nearStart[c + 1]; i < end; ++i)
        {
            const uint32_t e = g.nearEdges[i];
            const float d = EdgeDistanceSq(p, e);
            // The list ascends by edge index, so a strict comparison keeps the lowest index among
            // equals.
            if (d < bestSq)
            {
                bestSq = d;
                best = e;
            }
        }
        // An edge missing from the list is further away than nearRadius, so a hit within it is
        // final. Otherwise an unlisted edge may be nearer, and the result is thrown away.
        if (bestSq <= g.nearRadius * g.nearRadius)
        {
            distanceSq = bestSq;
            return best;
        }
        best = ~uint64_t(0);
        bestSq = INFINITY;
    }
    // The ring at which the furthest border of the grid is reached: column 3 of 18 needs rings up
    // to 14.
    const int32_t maxRing = std::max(std::max(cx, g.sizeX - 1 - cx), std::max(cz, g.sizeZ - 1 - cz));
    for (int32_t r = 0; r <= maxRing; ++r)
    {
        for (int32_t z = cz - r; z <= cz + r; ++z)
        {
            if (z < 0 || z >= g.sizeZ)
                continue;
            const bool edgeRow = z == cz - r || z == cz + r;
            // Top and bottom rows are walked in full, the rows between only at their two ends:
            // ring 2 visits 5 + 5 + 3 * 2 = 16 cells.
            for (int32_t x = cx - r; x <= cx + r; x += edgeRow ? 1 : 2 * r)
            {
                if (x >= 0 && x < g.sizeX)
                {
                    const uint64_t c = uint64_t(z) * g.sizeX + x;
                    for (uint32_t i = g.cellStart[c]; i < g.cellStart[c + 1]; ++i)
                    {
                        const uint32_t e = g.edges[i];
                        const float d = EdgeDistanceSq(p, e);
                        // The scan's answer: the smallest distance, the lowest index among equals.
                        if (d < bestSq || (d == bestSq && e < best))
                        {
                            bestSq = d;
                            best = e;
                        }
                    }
                }
                if (r == 0)
                    break;
            }
        }
        // Edges not met yet lie wholly outside the searched square, so at least its inner margin
        // away in (x, z); the slack covers rounding of the distance formula.
        const float margin = std::fmin(std::fmin(fx - float(cx - r), float(cx + r + 1) - fx),
                                       std::fmin(fz - float(cz - r), float(cz + r + 1) - fz)) * g.cell;
        // At fx = 5.3 and fz = 5.5 the margin is 0.3 cells after ring 0 and 1.3 after ring 1; the
        // search stops once the best edge is nearer than that.
        if (best != ~uint64_t(0) && margin * margin > bestSq * 1.001f + 1e-6f)
            break;
    }
    if (best == ~uint64_t(0))
        return NearestEdgeByScan(p, distanceSq);
    distanceSq = bestSq;
    return best;
}

// Whether p lies in the triangle that edge A-B and edge G belong to. The two share a corner, but
// which one is not known, so all four triples of their ends are tried: if A equals C, the triples
// with both have a zero side and are refused, and A, B, D is the triangle.
bool MeshPathGraph::OnMeshThrough(const PathVec3& p, const PathVec3& A, const PathVec3& B, uint64_t G) const
{
    const PathVec3 C = EdgeA(G), D = EdgeB(G);
    return PointInTriangle2D(A, B, C, p) || PointInTriangle2D(A, B, D, p) || PointInTriangle2D(A, C, D, p) ||
           PointInTriangle2D(B, C, D, p);
}

// Tries the triangles around e through its neighbour edges, from the stored lists or, without
// them, from the links of e's nodes. An index outside the edges answers false, which covers a
// graph with none.
bool MeshPathGraph::IsOnMeshNearEdge(const PathVec3& p, uint64_t e) const
{
    if (e >= EdgeCount())
        return false;
    const PathVec3 A = EdgeA(e), B = EdgeB(e);
    if (!m_neighbourStart.IsEmpty())
    {
        for (uint32_t i = m_neighbourStart[e]; i < m_neighbourStart[e + 1]; ++i)
            if (OnMeshThrough(p, A, B, m_neighbours[i]))
                return true;
        return false;
    }
    const PathSearchGraph& g = *searchGraph;
    // Edges already tested; an edge has few neighbours, so a short list serves as the set.
    uint64_t seenInline[32];
    fArray<uint64_t> seenMore;
    uint64_t seenCount = 0;
    // Tells whether the edge was met before and records it if not, so the triangle test runs once
    // per edge.
    auto seen = [&](uint64_t edge) {
        for (uint64_t i = 0; i < seenCount && i < 32; ++i)
            if (seenInline[i] == edge)
                return true;
        for (uint64_t x : seenMore)
            if (x == edge)
                return true;
        if (seenCount < 32)
            seenInline[seenCount] = edge;
        else
            seenMore.PushBack(edge);
        ++seenCount;
        return false;
    };
    seen(e);
    for (uint64_t n = edgeFirstNode[e]; n < edgeFirstNode[e + 1]; ++n)
        for (uint64_t l = g.nodeLinkStart[n]; l < g.nodeLinkStart[n + 1]; ++l)
        {
            const uint64_t G = nodeEdge[g.linkTarget[l]];
            if (!seen(G) && OnMeshThrough(p, A, B, G))
                return true;
        }
    return false;
}

bool MeshPathGraph::PlacePoint(const PathPoint& point, uint64_t& edge) const
{
    PathOnMeshState onMesh;
    return PlacePoint(point, edge, onMesh);
}

// Finds the nearest edge and accepts the point if that edge is within radius plus snapMargin, or
// else if the point is on the mesh beside it. In the first case onMesh stays unknown, since the
// triangle test was not needed; BuildPathFromCorridor then makes it if it has to.
bool MeshPathGraph::PlacePoint(const PathPoint& point, uint64_t& edge, PathOnMeshState& onMesh) const
{
    onMesh = PathOnMesh_Unknown;
    if (EdgeCount() == 0)
        return false;
    const PathVec3 p = point.Position();
    float distanceSq;
    edge = NearestEdge(p, distanceSq);
    const float reach = point.radius + snapMargin;
    if (reach * reach >= distanceSq)
        return true;
    onMesh = IsOnMeshNearEdge(p, edge) ? PathOnMesh_Yes : PathOnMesh_No;
    return onMesh == PathOnMesh_Yes;
}

// An edge's nodes are numbered in one run, from edgeFirstNode[e] up to edgeFirstNode[e + 1]. Equal
// distances keep the lower node; an edge without nodes answers 0.
uint64_t MeshPathGraph::NearestNodeOnEdge(const PathVec3& p, uint64_t e) const
{
    const uint64_t first = edgeFirstNode[e], end = edgeFirstNode[e + 1];
    if (first == end)
        return 0;
    uint64_t best = first;
    float bestD = Distance(p, nodePosition[first]);
    for (uint64_t n = first + 1; n < end; ++n)
    {
        const float d = Distance(p, nodePosition[n]);
        if (d < bestD)
        {
            bestD = d;
            best = n;
        }
    }
    return best;
}

fArray<uint64_t> MeshPathGraph::NodesToCorridor(const PathNodeList& nodes) const
{
    fArray<uint64_t> corridor;
    corridor.Reserve(nodes.Count());
    for (uint64_t n : nodes)
    {
        const uint64_t e = nodeEdge[n];
        // Only a change of edge is recorded: nodes on edges 4, 4, 7, 7, 4 give 4, 7, 4.
        if (corridor.IsEmpty() || corridor.Back() != e)
            corridor.PushBack(e);
    }
    return corridor;
}

namespace
{
// A request never waits, so no other request can take its thread's set meanwhile; the flag
// only guards against a nested call.
[[gnu::noinline]] MeshPathWork* ThreadMeshPathWork()
{
    static thread_local MeshPathWork work;
    return &work;
}
} // namespace

// Takes the thread's set, or a new one of its own if a caller further up holds it already; such a
// nested call would otherwise clear arrays still in use.
MeshPathWorkLease::MeshPathWorkLease() : m_work(ThreadMeshPathWork()), m_own(false)
{
#ifndef NDEBUG
    m_threadWork = m_work;
#endif
    if (m_work->inUse)
    {
        m_work = new MeshPathWork;
        m_own = true;
    }
    m_work->inUse = true;
}

MeshPathWorkLease::~MeshPathWorkLease()
{
    assert(ThreadMeshPathWork() == m_threadWork && "a mesh path work lease ends on the thread that took it");
    // The thread's set is only marked free and keeps its contents, so users clear the arrays they
    // fill.
    if (m_own)
        delete m_work;
    else
        m_work->inUse = false;
}

// Fills three arrays in step, entry i for points[i], which FinishQuery uses to look up a chosen
// point. The first point that cannot be placed ends it with the arrays part filled; an empty list
// succeeds with empty ones.
bool MeshPathGraph::PlaceAll(const fArray<PathPoint>& points, PathWorkArray<uint64_t>& edges,
                             PathWorkArray<uint64_t>& nodes, PathWorkArray<PathOnMeshState>& onMesh) const
{
    edges.Clear();
    nodes.Clear();
    onMesh.Clear();
    for (const PathPoint& p : points)
    {
        uint64_t edge = 0;
        PathOnMeshState state;
        if (!PlacePoint(p, edge, state))
            return false;
        edges.PushBack(edge);
        onMesh.PushBack(state);
        nodes.PushBack(NearestNodeOnEdge(p.Position(), edge));
    }
    return true;
}

// Adds one result, a failure or a path. startEdges, goalEdges and the arrays beside them must
// still belong to the same starts and goals, because the picks index them.
void MeshPathGraph::FinishQuery(bool found, const fArray<PathPoint>& starts, const fArray<PathPoint>& goals,
                                MeshPathWork& work, PathResultList& results) const
{
    if (!found)
    {
        results.AddFailure(PathStatus_NoPath);
        return;
    }
    const uint64_t first = work.nodes[0], last = work.nodes.Back();
    uint64_t startPick = 0, goalPick = 0;
    const PathVec3 start = ChooseEndPoint(starts, work.startNodes.Data(), first, nodePosition[first], startPick);
    const PathVec3 goal = ChooseEndPoint(goals, work.goalNodes.Data(), last, nodePosition[last], goalPick);
    const PathKnownOnMesh startKnown{work.startEdges[startPick], work.startOnMesh[startPick]};
    const PathKnownOnMesh goalKnown{work.goalEdges[goalPick], work.goalOnMesh[goalPick]};
    work.corridor.Clear();
    for (uint64_t n : work.nodes)
    {
        const uint64_t e = nodeEdge[n];
        if (work.corridor.IsEmpty() || work.corridor.Back() != e)
            work.corridor.PushBack(e);
    }
    results.AddPath(BuildPathFromCorridor(work, start, goal, startKnown, goalKnown));
}

// Adds one result per query, in order. Kind 0 searches each query by itself; kinds 1 and 2 place
// one shared side and answer the queries from a single cost tree. A missing request or another
// kind gives an empty handle.
fSharedHandle<PathRequestResult> MeshPathGraph::FindPaths(fSharedHandle<PathRequest> request) const
{
    if (!request || request->kind < 0 || request->kind > 2)
    {
        request.Release();
        return fSharedHandle<PathRequestResult>();
    }
    const PathSearchGraph& graph = *searchGraph;
    const fArray<PathQuery>& queries = request->queries;
    PathResultList results;
    results.entries.Reserve(queries.Count());
    const int32_t kind = request->kind;
    MeshPathWorkLease lease;
    MeshPathWork& w = *lease;
    if (kind == 0)
    {
        for (const PathQuery& q : queries)
        {
            if (!PlaceAll(q.starts, w.startEdges, w.startNodes, w.startOnMesh))
            {
                results.AddFailure(PathStatus_StartOffGraph);
                continue;
            }
            if (!PlaceAll(q.goals, w.goalEdges, w.goalNodes, w.goalOnMesh))
            {
                results.AddFailure(PathStatus_GoalOffGraph);
                continue;
            }
            const bool found = SearchPlacedNodes(w.startNodes, w.goalNodes, w.nodes);
            FinishQuery(found, q.starts, q.goals, w, results);
        }
    }
    else if (!queries.IsEmpty())
    {
        // Kind 1 shares query 0's starts, kind 2 query 0's goals, through one cost tree.
        const bool shareStarts = kind == 1;
        // Only query 0's list is read for the shared side; the other queries' lists for it are
        // ignored.
        const fArray<PathPoint>& shared = shareStarts ? queries[0].starts : queries[0].goals;
        PathWorkArray<uint64_t>& sharedEdges = shareStarts ? w.startEdges : w.goalEdges;
        PathWorkArray<uint64_t>& sharedNodes = shareStarts ? w.startNodes : w.goalNodes;
        PathWorkArray<uint64_t>& ownEdges = shareStarts ? w.goalEdges : w.startEdges;
        PathWorkArray<uint64_t>& ownNodes = shareStarts ? w.goalNodes : w.startNodes;
        PathWorkArray<PathOnMeshState>& sharedOnMesh = shareStarts ? w.startOnMesh : w.goalOnMesh;
        PathWorkArray<PathOnMeshState>& ownOnMesh = shareStarts ? w.goalOnMesh : w.startOnMesh;
        if (!PlaceAll(shared, sharedEdges, sharedNodes, sharedOnMesh))
        {
            for (uint64_t i = 0; i < queries.Count(); ++i)
                results.AddFailure(shareStarts ? PathStatus_StartOffGraph : PathStatus_GoalOffGraph);
        }
        else
        {
            fSharedHandle<PathCostTree> tree = graph.BuildCostTree(sharedNodes.Data(), sharedNodes.Count(), 0.0f);
            for (const PathQuery& q : queries)
            {
                const fArray<PathPoint>& own = shareStarts ? q.goals : q.starts;
                // Refills only the query's own arrays; the shared ones have to last until the
                // final FinishQuery.
                if (!PlaceAll(own, ownEdges, ownNodes, ownOnMesh))
                {
                    results.AddFailure(shareStarts ? PathStatus_GoalOffGraph : PathStatus_StartOffGraph);
                    continue;
                }
                // A query needs a target to pick from (and the tree a source).
                const bool found = !ownNodes.IsEmpty() && !sharedNodes.IsEmpty() &&
                                   tree->Path(ownNodes.Data(), ownNodes.Count(), shareStarts, w.nodes);
                if (shareStarts)
                    FinishQuery(found, shared, own, w, results);
                else
                    FinishQuery(found, own, shared, w, results);
            }
        }
    }
    // queries refers into the request and must not be used after this.
    request.Release();
    return PathRequestResult::Make(static_cast<PathResultList&&>(results), PathRequestStatus_Ran);
}

// The smaller of snapMargin and the distance to the mesh of whichever of p and q is off it, copied
// to all four lanes. With snapMargin 0.5, p 0.3 away and q on the mesh it is 0.3; with both on the
// mesh it is 0.5.
fVector4 MeshPathGraph::OffMeshDistance(const fVector4& p, const fVector4& q) const
{
    float smallest = snapMargin * snapMargin;
    for (const fVector4* v : {&p, &q})
    {
        const PathVec3 point{(*v)[0], (*v)[1], (*v)[2]};
        const uint64_t e = NearestEdge(point);
        // kPathFloatMax leaves smallest alone. EdgeCount is tested first because NearestEdge
        // answers 0 even for an empty graph.
        const float d = EdgeCount() == 0 || IsOnMeshNearEdge(point, e) ? kPathFloatMax : EdgeDistanceSq(point, e);
        if (d < smallest)
            smallest = d;
    }
    const float r = std::sqrt(smallest);
    return fVector4(r, r, r, r);
}
