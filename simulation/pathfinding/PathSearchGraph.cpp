// Graph construction and the two node searches. The A* open list is a binary heap of record
// pointers ordered on cost + estimate read from the records at each comparison, so an entry
// follows its record's later improvements; stale entries are skipped when a closed record tops it.
#include "simulation/pathfinding/PathSearchGraph.h"

#include "kestro/src/core/startup/TypeIdCounter.h"

#include <algorithm>
#include <cstdlib>

namespace
{
enum : int32_t
{
    kUnvisited = 0,
    kOpen = 1,
    kClosed = 2,
};

constexpr float kUnreached = 3.4028235e38f;

// Only the first lane of the estimate and the cost is ever read, so one float of each is kept.
struct SearchRecord
{
    uint64_t node;
    uint64_t parent;
    float estimate;
    float cost;
    int32_t state;
};

// One zeroed block sized to the graph (state 0 is unvisited); calloc hands big blocks out as
// untouched pages, so a search pays only for the nodes it reaches.
template <typename Record>
class RecordBlock
{
public:
    explicit RecordBlock(uint64_t count) : m_records(static_cast<Record*>(std::calloc(count ? count : 1, sizeof(Record)))) {}
    ~RecordBlock() { std::free(m_records); }
    RecordBlock(const RecordBlock&) = delete;
    RecordBlock& operator=(const RecordBlock&) = delete;
    Record* Get() const { return m_records; }

private:
    Record* m_records;
};

inline float F(const SearchRecord* r) { return r->cost + r->estimate; }

// An equal parent moves below the newer entry.
void HeapPush(fArray<SearchRecord*>& heap, SearchRecord* r)
{
    heap.PushBack(r);
    SearchRecord** h = heap.Data();
    uint64_t i = heap.Count() - 1;
    const float f = F(r);
    while (i > 0)
    {
        const uint64_t p = (i - 1) / 2;
        if (F(h[p]) < f)
            break;
        h[i] = h[p];
        i = p;
    }
    h[i] = r;
}

// The right child is taken only when strictly lower; the sinking entry stops when strictly lower.
SearchRecord* HeapPop(fArray<SearchRecord*>& heap)
{
    SearchRecord** h = heap.Data();
    const uint64_t n = heap.Count() - 1;
    SearchRecord* top = h[0];
    SearchRecord* sink = h[n];
    const float f = F(sink);
    uint64_t i = 0;
    for (;;)
    {
        uint64_t c = 2 * i + 1;
        if (c >= n)
            break;
        if (c + 1 < n && F(h[c + 1]) < F(h[c]))
            ++c;
        if (f < F(h[c]))
            break;
        h[i] = h[c];
        i = c;
    }
    h[i] = sink;
    heap.Resize(n);
    return top;
}

PathNodePath MakeNodePath(PathNodeList&& nodes) { return PathNodePath::Make(new PathNodeList(static_cast<PathNodeList&&>(nodes))); }
} // namespace

uint32_t PathHeuristic::TypeID()
{
    static const uint32_t id = g_interfaceIdCounter.Take();
    return id;
}

fSharedHandle<PathSearchGraph> PathSearchGraph::Build(const PathGraphBuildData& data)
{
    auto* g = new PathSearchGraph;
    const uint64_t nodes = data.nodeValues.Count();
    g->nodeHalfWidth.Reserve(nodes);
    for (float v : data.nodeValues)
        g->nodeHalfWidth.PushBack(0.5f * v);
    fArray<PathGraphLink> links(data.links);
    std::stable_sort(links.begin(), links.end(), [](const PathGraphLink& a, const PathGraphLink& b) { return a.from < b.from; });
    const uint64_t count = links.Count();
    g->linkCost.Reserve(count);
    g->linkTarget.Reserve(count);
    for (const PathGraphLink& l : links)
    {
        g->linkCost.PushBack(l.cost);
        g->linkTarget.PushBack(l.to);
    }
    g->nodeLinkStart.Reserve(nodes + 1);
    uint64_t i = 0;
    for (uint64_t j = 0; j < nodes; ++j)
    {
        while (i < count && links[i].from < j)
            ++i;
        g->nodeLinkStart.PushBack(i);
    }
    g->nodeLinkStart.PushBack(count);
    return fSharedHandle<PathSearchGraph>::Make(g);
}

PathNodePath PathSearchGraph::FindPath(uint64_t start, uint64_t goal, float minHalfWidth,
                                       const PathHeuristic& heuristic) const
{
    const uint64_t nodes = NodeCount();
    if (start >= nodes || goal >= nodes)
        return PathNodePath();
    RecordBlock<SearchRecord> block(nodes);
    SearchRecord* records = block.Get();
    if (!records)
        return PathNodePath();
    fArray<SearchRecord*> open;
    open.Reserve(64);
    SearchRecord* s = &records[start];
    s->node = s->parent = start;
    s->estimate = heuristic.NodeDistance(start, goal)[0];
    s->cost = 0.0f;
    s->state = kOpen;
    HeapPush(open, s);
    const float* halfWidth = nodeHalfWidth.Data();
    const uint64_t* linkStart = nodeLinkStart.Data();
    const uint64_t* targets = linkTarget.Data();
    const float* costs = linkCost.Data();
    while (!open.IsEmpty())
    {
        SearchRecord* r = HeapPop(open);
        if (r->state == kClosed)
            continue;
        const uint64_t node = r->node;
        if (node == goal)
        {
            PathNodeList path;
            path.PushBack(goal);
            for (uint64_t n = goal; n != start;)
            {
                n = records[n].parent;
                path.PushBack(n);
            }
            std::reverse(path.begin(), path.end());
            return MakeNodePath(static_cast<PathNodeList&&>(path));
        }
        r->state = kClosed;
        if (halfWidth[node] < minHalfWidth)
            continue;
        for (uint64_t l = linkStart[node], end = linkStart[node + 1]; l < end; ++l)
        {
            const float c = r->cost + costs[l];
            const uint64_t t = targets[l];
            SearchRecord* n = &records[t];
            if (n->state == kUnvisited)
            {
                n->node = t;
                n->estimate = heuristic.NodeDistance(t, goal)[0];
            }
            else if (!(c < n->cost))
                continue;
            n->parent = node;
            n->cost = c;
            n->state = kOpen;
            HeapPush(open, n);
        }
    }
    return PathNodePath();
}

fSharedHandle<PathCostTree> PathSearchGraph::BuildCostTree(const fArray<uint64_t>& sources, float minHalfWidth) const
{
    struct TreeRecord
    {
        uint64_t node;
        uint64_t parent;
        float cost;
        int32_t state;
    };
    const uint64_t nodes = NodeCount();
    auto* tree = new PathCostTree;
    fSharedHandle<PathCostTree> handle = fSharedHandle<PathCostTree>::Make(tree);
    RecordBlock<TreeRecord> block(nodes);
    TreeRecord* records = block.Get();
    // The work list is first-in first-out; a ring of node indices grown by doubling keeps that
    // order without a heap block per entry.
    fArray<uint64_t> ring;
    ring.Resize(64);
    uint64_t head = 0, size = 0;
    auto pushBack = [&](uint64_t n) {
        if (size == ring.Count())
        {
            fArray<uint64_t> bigger;
            bigger.Resize(ring.Count() * 2);
            for (uint64_t i = 0; i < size; ++i)
                bigger[i] = ring[(head + i) % ring.Count()];
            ring = static_cast<fArray<uint64_t>&&>(bigger);
            head = 0;
        }
        ring[(head + size) % ring.Count()] = n;
        ++size;
    };
    for (uint64_t s : sources)
    {
        if (s >= nodes)
            continue;
        TreeRecord& r = records[s];
        r.node = r.parent = s;
        r.cost = 0.0f;
        r.state = kOpen;
        pushBack(s);
    }
    const uint64_t* linkStart = nodeLinkStart.Data();
    const uint64_t* targets = linkTarget.Data();
    const float* costs = linkCost.Data();
    while (size)
    {
        const uint64_t node = ring[head];
        head = head + 1 == ring.Count() ? 0 : head + 1;
        --size;
        TreeRecord& r = records[node];
        if (r.state == kClosed)
            continue;
        r.state = kClosed;
        if (nodeHalfWidth[node] < minHalfWidth)
            continue;
        for (uint64_t l = linkStart[node], end = linkStart[node + 1]; l < end; ++l)
        {
            const float c = r.cost + costs[l];
            const uint64_t t = targets[l];
            TreeRecord& n = records[t];
            if (n.state == kUnvisited)
                n.node = t;
            else if (!(c < n.cost))
                continue;
            n.parent = node;
            n.cost = c;
            n.state = kOpen;
            pushBack(t);
        }
    }
    tree->parent.Resize(nodes);
    tree->cost.Resize(nodes);
    for (uint64_t i = 0; i < nodes; ++i)
    {
        const bool closed = records && records[i].state == kClosed;
        tree->parent[i] = closed ? records[i].parent : i;
        tree->cost[i] = closed ? records[i].cost : kUnreached;
    }
    return handle;
}

bool PathCostTree::Walk(const fArray<uint64_t>& targets, PathNodeList& out) const
{
    if (targets.IsEmpty())
        return false;
    uint64_t pick = targets[0];
    float best = pick < cost.Count() ? cost[pick] : kUnreached;
    for (uint64_t t : targets)
    {
        const float c = t < cost.Count() ? cost[t] : kUnreached;
        if (c < best)
        {
            best = c;
            pick = t;
        }
    }
    if (!(best < kUnreached))
        return false;
    out.PushBack(pick);
    for (uint64_t n = pick; parent[n] != n;)
    {
        n = parent[n];
        out.PushBack(n);
    }
    return true;
}

PathNodePath PathCostTree::PathFromSources(const fArray<uint64_t>& targets) const
{
    PathNodeList path;
    if (!Walk(targets, path))
        return PathNodePath();
    std::reverse(path.begin(), path.end());
    return MakeNodePath(static_cast<PathNodeList&&>(path));
}

PathNodePath PathCostTree::PathToSources(const fArray<uint64_t>& targets) const
{
    PathNodeList path;
    if (!Walk(targets, path))
        return PathNodePath();
    return MakeNodePath(static_cast<PathNodeList&&>(path));
}
