// The route graph: nodes, chains walked between key parts, the best-first search that joins cached
// routes, and the rebuild from a copy of the path connections.
#include "Src/Game/Crowd/SimpleNavGraph.h"

#include <algorithm>
#include <cmath>

namespace Game::Crowd
{
using PathsLib::IPathPart;
using PathsLib::PathPartRef;

namespace
{
float NavDistance(const fVector3& a, const fVector3& b)
{
    const float dx = a.X() - b.X(), dy = a.Y() - b.Y(), dz = a.Z() - b.Z();
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Counts links, so a part linked twice counts twice; null and non-walkable links are skipped and a
// part without a map entry gives 0. More than 2 makes a key part, exactly 2 lets a chain walk go
// on, fewer ends it.
uint32_t WalkableNeighbourCount(const NavConnectionMap& connections, const IPathPart* part)
{
    auto it = connections.find(part);
    if (it == connections.end())
        return 0;
    uint32_t n = 0;
    for (const PathPartRef& p : it->second)
        n += p && IsCrowdWalkablePart(*p) ? 1u : 0u;
    return n;
}

struct RouteSearchRecord
{
    // Length walked from the start of the current query; it plays no part in the order in which
    // nodes are taken.
    float cost = 3.4028235e38f;
    float heuristic = 0.0f;
    // Stays kNoNode for the start node, which is how the walk back along the parents knows where
    // to stop.
    uint32_t parent = SimpleNavGraph::kNoNode;
    uint32_t stamp = 0;
    uint8_t closed = 0;
    uint8_t open = 0;
};

// Per-thread search records stamped per query, so a query touches only the nodes it reaches.
struct RouteSearchScratch
{
    std::vector<RouteSearchRecord> records;
    std::vector<uint32_t> open;
    std::vector<uint32_t> path;
    uint32_t stamp = 0;
};
thread_local RouteSearchScratch t_routeScratch;
} // namespace

void SimpleNavGraph::ReleaseThreadSearchRecords()
{
    RouteSearchScratch& s = t_routeScratch;
    // Swapping with an empty vector gives the capacity back, which clear() would keep. The stamp
    // may restart at 0 because the records that carried old stamps are gone.
    std::vector<RouteSearchRecord>().swap(s.records);
    std::vector<uint32_t>().swap(s.open);
    std::vector<uint32_t>().swap(s.path);
    s.stamp = 0;
}

// The address breaks ties, so two parts with equal centres remain separate keys. The order reads
// the centres on each comparison: a part must stay alive and in place while a map or set holds it.
bool NavPartOrder::operator()(const IPathPart* a, const IPathPart* b) const
{
    const fVector3& ca = *a->Centre();
    const fVector3& cb = *b->Centre();
    for (int i = 0; i < 3; ++i)
        if (ca[i] != cb[i])
            return ca[i] < cb[i];
    return a < b;
}

bool IsCrowdWalkablePart(const IPathPart& part)
{
    // A part without a path type passes this test and counts as walkable unless it is a
    // ride-platform join.
    if (part.GetPathType() && part.GetPathType()->bQueue)
        return false;
    return !(part.PartType() == PathsLib::PathPartType_JoinPart &&
             part.JoinPartType() == PathsLib::PathJoinPartType_RidePlatform);
}

void SimpleNavGraph::Clear()
{
    nodeByPart.clear();
    nodeParts.clear();
    nodeGoalGroups.clear();
    nodeEdges.clear();
    nodeRoutes.clear();
    nodeNextHop.clear();
    nodeRouteCost.clear();
    nodePositions.clear();
    keyParts.clear();
    nodeCount = 0;
}

// All per-node vectors grow together, so one index addresses the same node in each of them. A part
// is to be added once: a second call would make a second node and point nodeByPart at it.
uint32_t SimpleNavGraph::AddNode(const PathPartRef& part)
{
    const uint32_t index = nodeCount++;
    nodeByPart[part.Get()] = index;
    nodeParts.push_back(part);
    nodeGoalGroups.emplace_back();
    nodeEdges.emplace_back();
    nodeRoutes.emplace_back();
    nodeNextHop.emplace_back();
    nodeRouteCost.emplace_back();
    nodePositions.push_back(*part->Centre());
    return index;
}

void SimpleNavGraph::AddGoalGroupId(const IPathPart* part, int32_t id)
{
    const uint32_t n = NodeIndexOf(part);
    if (n != kNoNode)
        nodeGoalGroups[n].insert(id);
}

uint32_t SimpleNavGraph::NodeIndexOf(const IPathPart* part) const
{
    auto it = nodeByPart.find(part);
    return it == nodeByPart.end() ? kNoNode : it->second;
}

void SimpleNavGraph::AddEdge(const IPathPart* from, const IPathPart* to, float length)
{
    // Edges are one-way. An end that is not a node drops the edge silently, so nodes have to be
    // added before edges.
    const uint32_t f = NodeIndexOf(from), t = NodeIndexOf(to);
    if (f == kNoNode || t == kNoNode)
        return;
    std::vector<NavGraphEdge>& edges = nodeEdges[f];
    auto at = edges.begin();
    // With lengths 2, 5, 5 in the list, a new 5 goes to the end and a new 3 goes before the first
    // 5.
    while (at != edges.end() && at->length <= length)
        ++at;
    edges.insert(at, NavGraphEdge{t, length});
}

// Gives each node along the route the rest of the route from itself on. For nodes 4, 7, 9 with
// edges 5 and 7 and cost 12: node 4 gets 4-7-9, next hop 7, cost 12; node 7 gets 7-9, next hop 9,
// cost 7; node 9 gets just itself.
void SimpleNavGraph::StoreRoute(int32_t id, const std::vector<uint32_t>& route, float cost)
{
    float running = cost;
    for (size_t i = 0; i < route.size(); ++i)
    {
        const uint32_t x = route[i];
        // A node that holds a route got the rest of that route stored along with it, so the walk
        // can stop here.
        if (nodeRoutes[x].count(id))
            return;
        nodeRoutes[x][id] = std::vector<uint32_t>(route.begin() + long(i), route.end());
        // The last node gets neither next hop nor cost. A search therefore does not treat it as
        // cached and recognises it by its goal group instead.
        if (i + 1 == route.size())
            return;
        const uint32_t next = route[i + 1];
        nodeNextHop[x][id] = next;
        nodeRouteCost[x][id] = running;
        float shortest = 3.4028235e38f;
        // Two chains may join the same pair of nodes. The search keeps the cheaper one, so the
        // shortest edge is what has to come off the remaining cost.
        for (const NavGraphEdge& e : nodeEdges[x])
            if (e.target == next && e.length < shortest)
                shortest = e.length;
        // Lengths are not negative: what rounding takes below 0 is 0.
        if (shortest < 3.4028235e38f)
            running = std::max(running - shortest, 0.0f);
    }
}

// Finds a way to whichever part carries the group id; the target position merely steers the order
// of the search. Waypoints and nodes are appended to what the outputs hold, and outCost is written
// only when a route is found. As the order ignores the length walked, the cost belongs to the
// route found, which need not be the shortest.
uint32_t SimpleNavGraph::SearchRoute(const IPathPart* startPart, const fVector3& target, int32_t id, float& outCost,
                                     std::vector<fVector3>* outWaypoints, std::vector<uint32_t>* outNodes) const
{
    const uint32_t start = NodeIndexOf(startPart);
    if (start == kNoNode)
        return kNavRouteNoStart;
    // Appends route[first, last) to the outputs.
    auto deliver = [&](const uint32_t* first, const uint32_t* last) {
        if (outWaypoints)
        {
            const size_t at = outWaypoints->size();
            outWaypoints->resize(at + size_t(last - first));
            fVector3* out = outWaypoints->data() + at;
            for (const uint32_t* n = first; n != last; ++n)
                *out++ = nodePositions[*n];
        }
        if (outNodes)
            outNodes->insert(outNodes->end(), first, last);
    };
    // StoreRoute gives a node a next hop and a remaining cost together, so the cost map holds an
    // entry exactly where the next-hop map does: one lookup answers both.
    auto startCost = nodeRouteCost[start].find(id);
    if (startCost != nodeRouteCost[start].end())
    {
        const std::vector<uint32_t>& route = nodeRoutes[start].at(id);
        deliver(route.data(), route.data() + route.size());
        outCost = startCost->second;
        return kNavRouteFound;
    }

    RouteSearchScratch& s = t_routeScratch;
    // Must happen before the search starts: the loop below holds references into the records, and
    // growing the vector later would invalidate them.
    if (s.records.size() < nodeCount)
        s.records.resize(nodeCount);
    // New records carry stamp 0, so 0 may never be a query's stamp. When the counter wraps, all
    // records are reset to 0, or one left from a much earlier query could pass as current.
    if (++s.stamp == 0)
    {
        for (RouteSearchRecord& r : s.records)
            r.stamp = 0;
        s.stamp = 1;
    }
    auto record = [&](uint32_t n) -> RouteSearchRecord& {
        RouteSearchRecord& r = s.records[n];
        // A record from an earlier query is reset on first touch, which also means the distance to
        // the target is computed once per node and query.
        if (r.stamp != s.stamp)
            r = RouteSearchRecord{3.4028235e38f, NavDistance(nodePositions[n], target), kNoNode, s.stamp, 0, 0};
        return r;
    };
    // The searched part of the route, start to n, in the scratch (no allocation once it has grown).
    auto deliverPathTo = [&](uint32_t n) {
        s.path.clear();
        for (uint32_t at = n; at != kNoNode; at = s.records[at].parent)
            s.path.push_back(at);
        std::reverse(s.path.begin(), s.path.end());
        deliver(s.path.data(), s.path.data() + s.path.size());
    };
    s.open.clear();
    RouteSearchRecord& first = record(start);
    first.cost = 0.0f;
    first.open = 1;
    s.open.push_back(start);
    while (!s.open.empty())
    {
        // Smallest heuristic first; among equals the one opened first.
        size_t best = 0;
        for (size_t i = 1; i < s.open.size(); ++i)
            if (s.records[s.open[i]].heuristic < s.records[s.open[best]].heuristic)
                best = i;
        const uint32_t n = s.open[best];
        // Erasing keeps the others in the order they were opened, which the tie rule relies on;
        // moving the last entry into the gap would break it.
        s.open.erase(s.open.begin() + long(best));
        RouteSearchRecord& r = s.records[n];
        r.open = 0;
        r.closed = 1;
        if (nodeGoalGroups[n].count(id))
        {
            outCost = r.cost;
            deliverPathTo(n);
            return kNavRouteFound;
        }
        // Another node's stored route finishes the search early: 3 walked to reach n plus 7
        // remaining gives a cost of 10.
        auto cached = nodeRouteCost[n].find(id);
        if (cached != nodeRouteCost[n].end())
        {
            outCost = r.cost + cached->second;
            deliverPathTo(n);
            const std::vector<uint32_t>& rest = nodeRoutes[n].at(id);
            // The stored route begins with n itself, which was just delivered as the end of the
            // searched part; starting at 1 avoids doubling it.
            deliver(rest.data() + 1, rest.data() + rest.size());
            return kNavRouteFound;
        }
        const float cost = r.cost;
        for (const NavGraphEdge& e : nodeEdges[n])
        {
            RouteSearchRecord& m = record(e.target);
            if (m.closed)
                continue;
            const float newCost = cost + e.length;
            // An equal or cheaper way replaces the parent of a node that is still open. Its entry
            // in the open list can stay as it is, since the heuristic does not depend on the cost.
            if (m.open && m.cost < newCost)
                continue;
            m.cost = newCost;
            m.parent = n;
            if (!m.open)
            {
                m.open = 1;
                s.open.push_back(e.target);
            }
        }
    }
    return kNavRouteNone;
}

// Follows a chain from `current`, away from `previous`, until it meets a key part, which is
// returned but not collected. The parts passed on the way are collected with the length
// accumulated so far. Null means that the chain led to no key part.
const IPathPart* SimpleNavGraph::WalkPathChain(const NavConnectionMap& connections, const NavGoalTable& goals,
                                               const IPathPart* previous, const IPathPart* current,
                                               std::vector<std::pair<const IPathPart*, float>>& collected) const
{
    float length = 0.0f;
    // A chain closing on itself without a key part ends once every part was visited.
    for (size_t steps = 0; steps <= connections.size(); ++steps)
    {
        const uint32_t neighbours = WalkableNeighbourCount(connections, current);
        if (neighbours > 2 || goals.count(current))
            return current;
        const IPathPart* next = nullptr;
        if (neighbours == 2)
            for (const PathPartRef& p : connections.find(current)->second)
                if (p && IsCrowdWalkablePart(*p) && p.Get() != previous)
                {
                    next = p.Get();
                    break;
                }
        if (!next)
        {
            // The part at a dead end is collected too, so that it also gets an edge to the key
            // part the walk came from.
            collected.emplace_back(current, length);
            return nullptr;
        }
        length += NavDistance(*previous->Centre(), *next->Centre());
        collected.emplace_back(current, length);
        previous = current;
        current = next;
    }
    return nullptr;
}

// Three passes that depend on each other: nodes and key parts, then edges between known nodes,
// then routes over finished edges. The graph is emptied first and is incomplete whenever `yield`
// runs.
void SimpleNavGraph::Build(const NavConnectionMap& connections, const NavGoalTable& goals,
                           const std::function<void()>& yield)
{
    Clear();
    std::set<const IPathPart*, NavPartOrder> keys;
    for (const auto& entry : connections)
    {
        const IPathPart* p = entry.first;
        const uint32_t neighbours = WalkableNeighbourCount(connections, p);
        if (IsCrowdWalkablePart(*p))
        {
            // The map holds no reference of its own: the first neighbour link that names the part
            // (or the part's own entry) keeps it alive while the graph takes one.
            AddNode(PathPartRef(const_cast<IPathPart*>(p)));
            // Junctions and goal parts go into one set, so a junction that holds goals is still a
            // single key part.
            if (neighbours > 2)
                keys.insert(p);
            auto range = goals.equal_range(p);
            for (auto g = range.first; g != range.second; ++g)
            {
                AddGoalGroupId(p, g->second);
                keys.insert(p);
            }
        }
        if (yield)
            yield();
    }
    // The set's order by centre fixes the order of the edge and route passes. The pointers are
    // plain; the references in nodeParts keep the parts alive.
    keyParts.assign(keys.begin(), keys.end());

    std::vector<std::pair<const IPathPart*, float>> collected;
    for (const IPathPart* k : keyParts)
    {
        for (const PathPartRef& n : connections.find(k)->second)
        {
            if (!n || !IsCrowdWalkablePart(*n))
                continue;
            collected.clear();
            if (const IPathPart* end = WalkPathChain(connections, goals, k, n.Get(), collected))
            {
                // Two key parts side by side: no step was walked, the edge has length 0.
                AddEdge(k, end, collected.empty() ? 0.0f : collected.back().second);
            }
            // Parts between keys get edges to the keys and none lead to them. For K1-A-B-K2, the
            // walk from K1 adds K1 to K2, A to K1 and B to K1; the walk from K2 adds the opposite
            // set.
            for (const auto& c : collected)
                AddEdge(c.first, k, c.second);
        }
        if (yield)
            yield();
    }

    std::vector<fVector3> waypoints;
    std::vector<uint32_t> nodes;
    for (const IPathPart* k : keyParts)
    {
        auto range = goals.equal_range(k);
        for (auto g = range.first; g != range.second; ++g)
            for (const IPathPart* s : keyParts)
            {
                if (s == k)
                    continue;
                waypoints.clear();
                nodes.clear();
                float cost = 0.0f;
                // Routes stored in earlier rounds are joined by later searches. A start that
                // already has a route gets it back and StoreRoute changes nothing; a start in the
                // group itself yields a route of one node.
                if (SearchRoute(s, *k->Centre(), g->second, cost, &waypoints, &nodes) == kNavRouteFound)
                    StoreRoute(g->second, nodes, cost);
            }
        if (yield)
            yield();
    }
}
} // namespace Game::Crowd
