// The working lists of one mesh path request: placed points, node path, corridor, funnel and
// smoothing. Each thread keeps one set between requests, so a request allocates only what it
// hands back; a request that finds its thread's set taken (a nested call) uses a fresh one.
#pragma once

#include "simulation/pathfinding/MeshPathGraph.h"
#include "simulation/pathfinding/PathWorkArray.h"

// The inputs of one curve handle's control point: from kept point C along unit direction t, at
// most 0.75 of distance, stopped at the lines F - lineMid1 - lineMid2 - G, at the height of the
// triangle between the near edge (midpoint K) and the far edge (ends f, e). The points live in
// the work set's kept points and corner pairs.
struct MeshPathHandleInput
{
    const PathVec3* C;
    PathVec2 t;
    float distance;
    const PathVec3 *F, *G, *f, *e, *K, *lineMid1, *lineMid2;
};

struct MeshPathWork
{
    PathWorkArray<uint64_t> startEdges, startNodes;
    PathWorkArray<uint64_t> goalEdges, goalNodes;
    // Per placed point, what placement learnt of IsOnMeshNearEdge(point, its edge).
    PathWorkArray<PathOnMeshState> startOnMesh, goalOnMesh;
    PathWorkArray<uint64_t> nodes;  // the found node path, start first
    PathWorkArray<uint64_t> corridor;
    PathWorkArray<PathVec3> points;  // the funnel's points, the smoothing's input
    PathWorkArray<MeshPathGraph::FunnelTriangle> triangles;
    PathWorkArray<MeshPathGraph::FunnelSides> funnelSides;  // per triangle, until its points are made

    // Smoothing: kept points with their corridor positions, tangents, curves, output.
    PathWorkArray<PathVec3> kept;
    PathWorkArray<uint64_t> keptPosition;
    PathWorkArray<PathVec2> incoming, outgoing;
    PathWorkArray<PathVec2> steps;  // between kept points
    PathWorkArray<float> lanes;     // per step, x and z apart: its direction and that direction's unit
    PathWorkArray<float> spans;  // distance from the previous kept point
    // Entry k > 0: CornerPair(corridor[position[k] - 1], corridor[position[k]]), the corner
    // between kept points k - 1 and k, read from both of them; entries 0 and count repeat their
    // neighbours so that four kept points at a time each read a corner behind and ahead.
    PathWorkArray<PathCornerPair> pairs;
    PathWorkArray<MeshPathHandleInput> handleInputs;  // per curve handle, read four at a time
    PathWorkArray<PathVec3> handlePoints;
    PathWorkArray<PathVec3> curves;
    PathWorkArray<PathVec3> smoothed;

    bool inUse = false;
};

// Holds this thread's work set for one call (or a fresh one when it is taken).
class MeshPathWorkLease
{
public:
    MeshPathWorkLease();
    ~MeshPathWorkLease();
    MeshPathWorkLease(const MeshPathWorkLease&) = delete;
    MeshPathWorkLease& operator=(const MeshPathWorkLease&) = delete;

    MeshPathWork& operator*() const { return *m_work; }
    MeshPathWork* operator->() const { return m_work; }

private:
    MeshPathWork* m_work;
    bool m_own;
#ifndef NDEBUG
    // The taking thread's own set: a lease that ends on another thread (a task that waited and
    // resumed elsewhere) would free the wrong thread's set.
    MeshPathWork* m_threadWork;
#endif
};
