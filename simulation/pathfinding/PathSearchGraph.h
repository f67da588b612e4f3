// The compact, immutable adjacency every node search runs on, and its two searches: A* between
// two nodes and the first-in first-out cost tree from a set of sources. Links leave node n at
// [nodeLinkStart[n], nodeLinkStart[n + 1]); a built graph never changes, so any number of
// searches may read it at once.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/kestromath/fVector.h"
#include "kestro/src/core/refcount/fSharedHandle.h"
#include "simulation/pathfinding/PathVector.h"
#include "simulation/pathfinding/PathWorkArray.h"

#include <cstdint>

// Distance estimate between two nodes; the first lane of the answer is used.
class PathHeuristic
{
public:
    static uint32_t TypeID();
    virtual uint32_t GetTypeID() const { return TypeID(); }
    virtual bool IsValid() const { return true; }
    virtual ~PathHeuristic() = default;
    virtual fVector4 NodeDistance(uint64_t a, uint64_t b) const = 0;
    // Positions whose straight 3D distances NodeDistance answers, when it answers exactly that;
    // the search then measures them itself instead of calling per node. Null otherwise.
    virtual const PathVec3* StraightLinePositions() const { return nullptr; }
};

struct PathGraphLink
{
    uint64_t from;
    uint64_t to;
    float cost;
};

struct PathGraphBuildData
{
    fArray<float> nodeValues;
    fArray<PathGraphLink> links;
};

// A list of node indices; the null handle means no path.
using PathNodeList = fArray<uint64_t>;
using PathNodePath = fSharedHandle<PathNodeList>;

class PathCostTree
{
public:
    // Source first; the null handle when every target is unreached. Needs at least one target.
    PathNodePath PathFromSources(const fArray<uint64_t>& targets) const;
    // The same path, target first.
    PathNodePath PathToSources(const fArray<uint64_t>& targets) const;
    // Either path into a caller's list (source first when sourceFirst); false, with the list
    // empty, when every target is unreached or there is none.
    bool Path(const uint64_t* targets, uint64_t count, bool sourceFirst, PathWorkArray<uint64_t>& out) const;

    fArray<uint64_t> parent;
    fArray<float> cost;
};

class PathSearchGraph
{
public:
    static fSharedHandle<PathSearchGraph> Build(const PathGraphBuildData& data);

    // A* with reopening; start first, goal last; null when the goal is unreachable.
    PathNodePath FindPath(uint64_t start, uint64_t goal, float minHalfWidth, const PathHeuristic& heuristic) const;
    // The same search into a caller's list; false, with the list empty, when there is no path.
    bool FindPath(uint64_t start, uint64_t goal, float minHalfWidth, const PathHeuristic& heuristic,
                  PathWorkArray<uint64_t>& path) const;
    fSharedHandle<PathCostTree> BuildCostTree(const fArray<uint64_t>& sources, float minHalfWidth) const;
    fSharedHandle<PathCostTree> BuildCostTree(const uint64_t* sources, uint64_t count, float minHalfWidth) const;

    uint64_t NodeCount() const { return nodeHalfWidth.Count(); }
    uint64_t LinkCount() const { return linkTarget.Count(); }

    fArray<float> nodeHalfWidth;
    fArray<float> linkCost;
    fArray<uint64_t> linkTarget;
    fArray<uint64_t> nodeLinkStart;
};
