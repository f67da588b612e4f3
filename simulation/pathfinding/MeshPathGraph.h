// A navigation graph made from a walkable triangle mesh: search nodes are points along the mesh
// edges, and a link joins two nodes of one triangle, so the straight line between linked nodes
// stays inside it. A found node path becomes a corridor of crossed edges, pulled tight through a
// funnel and smoothed. Every edge has at least one node; node n lies on edge nodeEdge[n].
#pragma once

#include "simulation/pathfinding/PositionedPathGraph.h"

struct PathCornerLimits
{
    PathVec3 first;
    PathVec3 second;
};

// The corner geometry of two neighbouring corridor edges (edge1, edge2): edge1's ends (l, m) and
// edge2's ends (f, g), each ordered against the other edge's midpoint, and the crossed midpoints
// u = Mid(m, f), v = Mid(l, g). The pair (edge2, edge1) has (f, g) and (l, m) exchanged and u
// and v exchanged, so one record serves the corner limits and control points of both sides.
struct PathCornerPair
{
    PathVec3 l, m, f, g;
    PathVec3 u, v;
    PathVec3 mid1, mid2;  // EdgeMid(edge1), EdgeMid(edge2)
};

struct PathSmoothing
{
    fArray<PathVec3> points;
    fArray<PathVec3> curves;  // four control points per curve
};

// IsOnMeshNearEdge of a placed point, when placement had to ask.
enum PathOnMeshState : int8_t
{
    PathOnMesh_Unknown = -1,
    PathOnMesh_No = 0,
    PathOnMesh_Yes = 1,
};

// An end point's IsOnMeshNearEdge answer for one edge, known from its placement.
struct PathKnownOnMesh
{
    uint64_t edge = 0;
    PathOnMeshState state = PathOnMesh_Unknown;
};

struct MeshPathWork;

class MeshPathGraph final : public PositionedPathGraph
{
public:
    static constexpr float kTangentHalfWindow = 0.0625f;

    fSharedHandle<PathRequestResult> FindPaths(fSharedHandle<PathRequest> request) const override;
    fSharedHandle<PathRequestResult> OffsetPaths(fSharedHandle<OffsetPathsRequest> request) const override;
    fVector4 OffMeshDistance(const fVector4& p, const fVector4& q) const override;

    // Placement. NearestEdge answers the first edge at the smallest distance, as a scan in index
    // order would; the edge grid only spares it the edges that cannot be that close.
    uint64_t NearestEdge(const PathVec3& p) const;
    // The same with that edge's squared distance (as EdgeDistanceSq answers it).
    uint64_t NearestEdge(const PathVec3& p, float& distanceSq) const;
    uint64_t NearestEdgeByScan(const PathVec3& p) const;
    // Placement tables, made once by the graph's builder: each edge's segment, the edges that
    // share a triangle with it (in the order the on-mesh test meets them through the links) and
    // a grid of the edges over (x, z).
    void BuildPlacementIndex();
    float EdgeDistanceSq(const PathVec3& p, uint64_t edge) const;
    bool IsOnMeshNearEdge(const PathVec3& p, uint64_t edge) const;
    bool PlacePoint(const PathPoint& point, uint64_t& edge) const;
    bool PlacePoint(const PathPoint& point, uint64_t& edge, PathOnMeshState& onMesh) const;
    uint64_t NearestNodeOnEdge(const PathVec3& p, uint64_t edge) const;
    fArray<uint64_t> NodesToCorridor(const PathNodeList& nodes) const;

    // Corridor to path.
    fSharedHandle<ComputedPath> BuildPathFromCorridor(fArray<uint64_t> corridor, const PathVec3& start,
                                                      const PathVec3& goal) const;
    // The same on work.corridor, which is trimmed in place; the other working lists of work are
    // overwritten. The on-mesh tests of start and goal against the end edges take the known
    // answers where the edges match.
    fSharedHandle<ComputedPath> BuildPathFromCorridor(MeshPathWork& work, const PathVec3& start, const PathVec3& goal,
                                                      const PathKnownOnMesh& startKnown = {},
                                                      const PathKnownOnMesh& goalKnown = {}) const;
    void TrimCorridorEnds(PathWorkArray<uint64_t>& corridor, const PathVec3& start, const PathVec3& goal) const;
    struct FunnelTriangle
    {
        PathVec3 apex, a, b;
    };
    // A funnel triangle's edge and the funnel's sides at it, from which its two points are made.
    struct FunnelSides
    {
        uint64_t edge;
        PathVec2 left, right;
    };
    // Appends to points and triangles.
    void PullString(const uint64_t* edges, uint64_t count, const PathVec3& apex, const PathVec3& goal,
                    fArray<PathVec3>& points, fArray<FunnelTriangle>& triangles) const;
    // The same appending to work.points and work.triangles (work.funnelSides is overwritten).
    void PullString(const uint64_t* edges, uint64_t count, const PathVec3& apex, const PathVec3& goal,
                    MeshPathWork& work) const;
    PathVec3 CrossPortal(uint64_t edge, const PathVec3& origin, const PathVec2& direction, bool& parallel) const;
    PathVec3 CrossPortals(const uint64_t* edges, uint64_t count, const PathVec3& origin, const PathVec2& direction,
                          PathWorkArray<PathVec3>& points) const;

    // Smoothing.
    PathSmoothing SmoothPath(const fArray<uint64_t>& corridor, const fArray<PathVec3>& points) const;
    // The same from work.points along work.corridor into work.smoothed and work.curves.
    void SmoothPath(MeshPathWork& work) const;
    PathCornerLimits CornerLimits(uint64_t edge1, uint64_t edge2, const PathVec3& t) const;
    PathCornerPair CornerPair(uint64_t edge1, uint64_t edge2) const;

    // An edge's ends, read from the stored segments once the placement index is built.
    PathVec3 EdgeA(uint64_t e) const { return m_edgeSegments.IsEmpty() ? vertices[edgeVertexA[e]] : m_edgeSegments[e].a; }
    PathVec3 EdgeB(uint64_t e) const { return m_edgeSegments.IsEmpty() ? vertices[edgeVertexB[e]] : m_edgeSegments[e].b; }
    // Mid(EdgeA(e), EdgeB(e)), stored once the placement index is built.
    PathVec3 EdgeMid(uint64_t e) const { return m_edgeMid.IsEmpty() ? Mid(EdgeA(e), EdgeB(e)) : m_edgeMid[e]; }
    uint64_t EdgeCount() const { return edgeVertexA.Count(); }

    float snapMargin = 0.0f;
    fArray<PathVec3> vertices;
    fArray<uint32_t> edgeVertexA;
    fArray<uint32_t> edgeVertexB;
    fArray<uint64_t> edgeFirstNode;
    fArray<uint64_t> nodeEdge;

private:
    struct EdgeGrid
    {
        float originX = 0.0f, originZ = 0.0f, cell = 1.0f;
        int32_t sizeX = 0, sizeZ = 0;
        fArray<uint32_t> cellStart;  // sizeX * sizeZ + 1 entries
        fArray<uint32_t> edges;
        // Per cell, in index order, every edge that may lie within nearRadius of some point of the
        // cell (a superset, with room for rounding): a point whose nearest listed edge is at most
        // nearRadius away has found the scan's answer in its own cell's list.
        float nearRadius = 0.0f;
        fArray<uint32_t> nearStart;  // sizeX * sizeZ + 1 entries, empty when not built
        fArray<uint32_t> nearEdges;
    };
    EdgeGrid m_edgeGrid;

    // An edge's ends with b - a and its squared length, the terms of the distance to it.
    struct EdgeSegment
    {
        PathVec3 a, b, d;
        float lengthSq;
    };
    fArray<EdgeSegment> m_edgeSegments;  // empty until the index is built
    // The ends four edges to a block, one lane each, so a scan of every edge measures four at once
    // (b - a and its squared length are worked out again there, the same values as stored, which
    // costs less than reading them); the last block's spare lanes repeat its last edge. Empty
    // until the index is built.
    struct alignas(16) EdgeBlock
    {
        float ax[4], ay[4], az[4], bx[4], by[4], bz[4];
    };
    fArray<EdgeBlock> m_edgeBlocks;
    fArray<PathVec3> m_edgeMid;          // likewise
    fArray<uint32_t> m_neighbourStart;   // edge count + 1 entries, empty when not built
    fArray<uint32_t> m_neighbours;

    uint64_t NearestEdgeByScan(const PathVec3& p, float& distanceSq) const;
    void BuildNearLists();
    // PointInTriangle2D on the four triangles of edge (A, B) and edge G, in the on-mesh test's order.
    bool OnMeshThrough(const PathVec3& p, const PathVec3& A, const PathVec3& B, uint64_t G) const;

    // Fills the points of count funnel triangles from their sides.
    void FunnelTrianglePoints(FunnelTriangle* triangles, const FunnelSides* sides, uint64_t count) const;
    bool PlaceAll(const fArray<PathPoint>& points, PathWorkArray<uint64_t>& edges, PathWorkArray<uint64_t>& nodes,
                  PathWorkArray<PathOnMeshState>& onMesh) const;
    // Turns work.nodes (when found) into the query's path or failure; the starts are placed in
    // work.startEdges, startNodes and startOnMesh, the goals in the goal lists.
    void FinishQuery(bool found, const fArray<PathPoint>& starts, const fArray<PathPoint>& goals, MeshPathWork& work,
                     PathResultList& results) const;
};

// On (x, z): false for a side shorter than sqrt(0.001); a point on a side is inside.
bool PointInTriangle2D(const PathVec3& a, const PathVec3& b, const PathVec3& c, const PathVec3& p);
