// The crowd's coarse route graph over the committed path parts: every walkable part a node, edges
// along the chains between key parts (junctions and parts holding goal sub-cells), and per node a
// cached route to every goal group. Invariant: after a rebuild every key part from which a goal
// group is reachable holds a finished route to it, so a query joins a cached route at once.
#pragma once

#include "Src/Game/Paths/IPathPart.h"
#include "kestro/src/core/kestromath/fVector.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

namespace Game::Crowd
{
class CrowdGoalComponentManager;

// Route results: no start part, no route, a route.
enum NavRouteResult : uint32_t
{
    kNavRouteNoStart = 0,
    kNavRouteNone = 1,
    kNavRouteFound = 2,
};

struct NavGraphEdge
{
    uint32_t target = 0;
    float length = 0.0f;  ///< [m]
};

// Parts in the order of their Centre (x, y, z), then address: node numbers and the first stored of
// equal routes stay the same from run to run.
struct NavPartOrder
{
    bool operator()(const PathsLib::IPathPart* a, const PathsLib::IPathPart* b) const;
};

// Queues and ride-platform joins carry no crowd.
bool IsCrowdWalkablePart(const PathsLib::IPathPart& part);

using NavConnectionMap = std::map<const PathsLib::IPathPart*, std::vector<PathsLib::PathPartRef>, NavPartOrder>;
using NavGoalTable = std::multimap<const PathsLib::IPathPart*, int32_t, NavPartOrder>;

class SimpleNavGraph
{
public:
    static constexpr uint32_t kNoNode = 0xFFFFFFFFu;

    void Clear();
    uint32_t AddNode(const PathsLib::PathPartRef& part);
    void AddGoalGroupId(const PathsLib::IPathPart* part, int32_t id);
    // kNoNode for a part that is not a node.
    uint32_t NodeIndexOf(const PathsLib::IPathPart* part) const;
    // Keeps the list ascending by length; a new edge follows the edges of equal length.
    void AddEdge(const PathsLib::IPathPart* from, const PathsLib::IPathPart* to, float length);
    // The first stored route of a node wins; see the rebuild.
    void StoreRoute(int32_t id, const std::vector<uint32_t>& route, float cost);
    // Best-first search by straight distance to the target, joining cached routes.
    uint32_t SearchRoute(const PathsLib::IPathPart* start, const fVector3& target, int32_t id, float& outCost,
                         std::vector<fVector3>* outWaypoints, std::vector<uint32_t>* outNodes) const;
    // Frees the calling thread's search records: a thread that searched and outlives the engine's
    // heap (the main thread) gives them back before the heap is checked at shut-down.
    static void ReleaseThreadSearchRecords();

    // Rebuilds the graph from a copy of the connections and the goal table; `yield` runs after each
    // part of the node pass and each key part of the edge and route passes.
    void Build(const NavConnectionMap& connections, const NavGoalTable& goals, const std::function<void()>& yield);

    uint32_t NodeCount() const { return nodeCount; }
    uint64_t KeyPartCount() const { return keyParts.size(); }

    std::unordered_map<const PathsLib::IPathPart*, uint32_t> nodeByPart;
    std::vector<PathsLib::PathPartRef> nodeParts;
    std::vector<std::set<int32_t>> nodeGoalGroups;
    std::vector<std::vector<NavGraphEdge>> nodeEdges;
    std::vector<std::map<int32_t, std::vector<uint32_t>>> nodeRoutes;
    std::vector<std::map<int32_t, uint32_t>> nodeNextHop;
    std::vector<std::map<int32_t, float>> nodeRouteCost;
    std::vector<fVector3> nodePositions;
    std::vector<const PathsLib::IPathPart*> keyParts;  ///< in part order
    uint32_t nodeCount = 0;

private:
    const PathsLib::IPathPart* WalkPathChain(const NavConnectionMap& connections, const NavGoalTable& goals,
                                             const PathsLib::IPathPart* startKey, const PathsLib::IPathPart* first,
                                             std::vector<std::pair<const PathsLib::IPathPart*, float>>& collected) const;
};
} // namespace Game::Crowd
