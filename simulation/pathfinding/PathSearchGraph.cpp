// Graph construction and the two node searches. A* reopens closed nodes on a cheaper route and
// computes each node's estimate once; the cost tree relaxes from a first-in first-out work list.
#include "simulation/pathfinding/PathSearchGraph.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/startup/TypeIdCounter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace
{
enum : int32_t
{
    kUnvisited = 0,
    kOpen = 1,
    kClosed = 2,
};

constexpr float kUnreached = 3.4028235e38f;

// Only the first lane of the estimate and the cost is ever read, so one float of each is kept; a
// record's node is its index in the block, and indices are 32-bit on graphs that fit (16-byte
// records, four to a cache line). `mark` holds the search's stamp and the state: a record whose
// stamp is not the current search's is unvisited, so a reused block needs no clearing.
template <typename Index>
struct SearchRecord
{
    float cost;
    float estimate;
    Index parent;
    uint32_t mark;
};

// One zeroed block sized to the graph (state 0 is unvisited), from the calling thread's engine
// heap; null when the heap cannot hold it.
template <typename Record>
class RecordBlock
{
public:
    explicit RecordBlock(uint64_t count)
    {
        const uint64_t n = count ? count : 1;
        if (n > SIZE_MAX / sizeof(Record))
            return;
        m_records = static_cast<Record*>(MemAllocAligned(alignof(Record) > 16 ? alignof(Record) : 16, n * sizeof(Record)));
        if (m_records)
            std::memset(static_cast<void*>(m_records), 0, n * sizeof(Record));
    }
    ~RecordBlock() { MemFree(m_records); }
    RecordBlock(const RecordBlock&) = delete;
    RecordBlock& operator=(const RecordBlock&) = delete;
    Record* Get() const { return m_records; }

private:
    Record* m_records = nullptr;
};

// The open list's entries: the f a record had when pushed, and the record.
template <typename Index>
struct OpenEntry
{
    float f;
    Index record;
};

// Each thread keeps the A* records and the open list's buffer of its last search, so that a
// search of a big graph neither faults in fresh pages nor clears the block: stamps tell this
// search's records from older ones. A search never waits, so no other search can use them on
// this thread meanwhile. Its records, like the work arrays, come from the C heap: the block is
// freed when its thread ends, which may be after the engine heap.
struct SearchScratch
{
    static constexpr uint64_t kMaxRecords = uint64_t(1) << 21;
    SearchRecord<uint32_t>* records = nullptr;
    uint64_t capacity = 0;
    uint32_t stamp = 0;
    bool inUse = false;
    PathWorkArray<OpenEntry<uint32_t>> open;
    // The node list of a search whose caller wants a node path of its own.
    PathWorkArray<uint64_t> nodes;
    bool nodesInUse = false;
    ~SearchScratch() { std::free(records); }
};

[[gnu::noinline]] SearchScratch* ThreadSearchScratch()
{
    static thread_local SearchScratch scratch;
    return &scratch;
}

// The open list: a binary min-heap on f = cost + estimate. Each entry keeps the f its record had
// when pushed: a record's cost only falls, and every fall pushes a new entry with the new f, so
// the newest entry of a record is always the first of its entries to reach the top; older ones
// then find their record closed and are skipped. The entries live in [0, count) of a buffer that
// the caller lends and that only grows.
template <typename Index>
class OpenList
{
public:
    using Entry = OpenEntry<Index>;

    // The buffer's block is used from its start; its count is left alone. The heap's own
    // pointer and count stay in this object, so a search keeps them in registers.
    explicit OpenList(PathWorkArray<Entry>& buffer) : m_buffer(buffer)
    {
        m_buffer.Reserve(256);
        m_data = m_buffer.Data();
        m_capacity = m_buffer.Capacity();
    }
    bool IsEmpty() const { return m_count == 0; }
    // The record on top, which the next pop is likely to take; valid when not empty.
    Index Top() const { return m_data[0].record; }

    // An equal parent moves below the newer entry.
    void Push(Index r, float f)
    {
        if (m_count == m_capacity)
            Grow();
        Entry* h = m_data;
        uint64_t i = m_count++;
        while (i > 0)
        {
            const uint64_t p = (i - 1) / 2;
            if (h[p].f < f)
                break;
            h[i] = h[p];
            i = p;
        }
        h[i] = Entry{f, r};
    }

    // The right child is taken only when strictly lower; the sinking entry stops when strictly lower.
    Index Pop()
    {
        Entry* h = m_data;
        const uint64_t n = --m_count;
        const Index top = h[0].record;
        const Entry sink = h[n];
        // The vacated last slot reads as +infinity, so a left child without a right one is taken
        // by the same strict test.
        h[n].f = INFINITY;
        uint64_t i = 0;
        for (;;)
        {
            uint64_t c = 2 * i + 1;
            if (c >= n)
                break;
            c += h[c + 1].f < h[c].f;
            if (sink.f < h[c].f)
                break;
            h[i] = h[c];
            i = c;
        }
        h[i] = sink;
        return top;
    }

private:
    [[gnu::noinline]] void Grow()
    {
        // The block's whole old capacity moves with it, so the entries survive.
        m_buffer.Reserve(m_capacity * 2);
        m_data = m_buffer.Data();
        m_capacity = m_buffer.Capacity();
    }

    PathWorkArray<Entry>& m_buffer;
    Entry* m_data;
    uint64_t m_count = 0;
    uint64_t m_capacity;
};

// A node path of its own, sized to the nodes.
PathNodePath CopyNodePath(const PathWorkArray<uint64_t>& nodes)
{
    PathNodeList path;
    path.Reserve(nodes.Count());
    for (uint64_t n : nodes)
        path.PushBack(n);
    return PathNodePath::Make(new PathNodeList(static_cast<PathNodeList&&>(path)));
}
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

namespace
{
// `touch(n)` names what the estimate of node n will read (or nothing); graphs past the caches
// have it fetched for all of a node's link targets before they are relaxed one by one. With
// kPure the estimate is a plain function of the node (it calls no heuristic), so it may be
// measured for targets that already have one: the answer is the same value; links are then
// tested four at a time.
template <bool kPure, typename Index, typename Estimate, typename Touch>
bool AStar(const PathSearchGraph& graph, SearchRecord<Index>* records, uint32_t stamp,
           PathWorkArray<OpenEntry<Index>>& openBuffer, uint64_t start, uint64_t goal, float minHalfWidth,
           const Estimate& estimate, const Touch& touch, PathWorkArray<uint64_t>& path)
{
    constexpr bool kPrefetch = !std::is_same_v<Touch, std::nullptr_t>;
    const uint32_t open = (stamp << 2) | kOpen, closed = (stamp << 2) | kClosed;
    OpenList<Index> list(openBuffer);
    SearchRecord<Index>& s = records[start];
    s.parent = Index(start);
    s.estimate = estimate(start);
    s.cost = 0.0f;
    s.mark = open;
    list.Push(Index(start), s.estimate);
    const float* halfWidth = graph.nodeHalfWidth.Data();
    const uint64_t* linkStart = graph.nodeLinkStart.Data();
    const uint64_t* targets = graph.linkTarget.Data();
    const float* costs = graph.linkCost.Data();
    while (!list.IsEmpty())
    {
        // The goal on top and open would be taken by this pop and end the search, so it is read
        // where it stands and the heap is left unsunk.
        if (list.Top() == goal && records[goal].mark != closed)
        {
            uint64_t length = 1;
            for (uint64_t n = goal; n != start; n = records[n].parent)
                ++length;
            path.Resize(length);
            for (uint64_t n = goal, i = length; i-- > 0; n = records[n].parent)
                path[i] = n;
            return true;
        }
        const Index node = list.Pop();
        if constexpr (kPrefetch)
        {
            if (!list.IsEmpty())
            {
                const Index next = list.Top();
                __builtin_prefetch(&linkStart[next]);
                __builtin_prefetch(&records[next], 1);
            }
        }
        SearchRecord<Index>& r = records[node];
        if (r.mark == closed)
            continue;
        r.mark = closed;
        if (halfWidth[node] < minHalfWidth)
            continue;
        const float base = r.cost;
        if constexpr (kPrefetch)
        {
            for (uint64_t l = linkStart[node], end = linkStart[node + 1]; l < end; ++l)
            {
                __builtin_prefetch(&records[targets[l]], 1);
                __builtin_prefetch(touch(targets[l]));
            }
        }
        auto relax = [&](uint64_t l) {
            const float c = base + costs[l];
            const uint64_t t = targets[l];
            SearchRecord<Index>& n = records[t];
            if ((n.mark >> 2) != stamp)
                n.estimate = estimate(t);
            else if (!(c < n.cost))
                return;
            n.parent = Index(node);
            n.cost = c;
            n.mark = open;
            list.Push(Index(t), c + n.estimate);
        };
        uint64_t l = linkStart[node];
        const uint64_t end = linkStart[node + 1];
        if constexpr (kPure)
        {
            // Four links at a time: which targets improve is worked out for all four without
            // branches, then the improved ones are updated and pushed in link order. That order
            // gives the links' one at a time answers unless two of the four lead to one node,
            // whose second test must see the first's update: such a group goes one at a time.
            while (l < end)
            {
                const uint64_t lanes = end - l < 4 ? end - l : 4;
                uint64_t t[4];
                float c[4], e[4];
                unsigned improved = 0;
                for (uint64_t k = 0; k < 4; ++k)
                {
                    const uint64_t link = l + (k < lanes ? k : 0);
                    t[k] = targets[link];
                    c[k] = base + costs[link];
                    e[k] = estimate(t[k]);
                    const SearchRecord<Index>& n = records[t[k]];
                    improved |= unsigned(((n.mark >> 2) != stamp) | (c[k] < n.cost)) << k;
                }
                improved &= (1u << lanes) - 1;
                const bool repeated = (lanes > 1 && (t[0] == t[1])) ||
                                      (lanes > 2 && ((t[0] == t[2]) | (t[1] == t[2]))) ||
                                      (lanes > 3 && ((t[0] == t[3]) | (t[1] == t[3]) | (t[2] == t[3])));
                if (repeated)
                {
                    for (uint64_t k = 0; k < lanes; ++k)
                        relax(l + k);
                }
                else
                {
                    while (improved)
                    {
                        const unsigned k = unsigned(__builtin_ctz(improved));
                        improved &= improved - 1;
                        SearchRecord<Index>& n = records[t[k]];
                        n.estimate = e[k];
                        n.parent = Index(node);
                        n.cost = c[k];
                        n.mark = open;
                        list.Push(Index(t[k]), c[k] + e[k]);
                    }
                }
                l += lanes;
            }
        }
        else
        {
            for (; l < end; ++l)
                relax(l);
        }
    }
    return false;
}

template <typename Index>
bool AStarWith(const PathSearchGraph& graph, SearchRecord<Index>* records, uint32_t stamp,
               PathWorkArray<OpenEntry<Index>>& openBuffer, uint64_t start, uint64_t goal, float minHalfWidth,
               const PathHeuristic& heuristic, PathWorkArray<uint64_t>& path)
{
    // Records and positions of graphs this size stay in the nearer caches between expansions.
    constexpr uint64_t kCachedNodes = 16384;
    // Searches of graphs this small are short, and the jumps of one-at-a-time link tests weigh
    // most in them; bigger searches spend their time in the open list, where measuring every
    // target's estimate only adds work.
    constexpr uint64_t kGroupedLinkNodes = 4096;
    if (const PathVec3* p = heuristic.StraightLinePositions())
    {
        const PathVec3 g = p[goal];
        auto estimate = [p, g](uint64_t n) { return Distance(p[n], g); };
        if (graph.NodeCount() > kCachedNodes)
            return AStar<false>(graph, records, stamp, openBuffer, start, goal, minHalfWidth, estimate,
                                [p](uint64_t n) { return static_cast<const void*>(p + n); }, path);
        if (graph.NodeCount() > kGroupedLinkNodes)
            return AStar<false>(graph, records, stamp, openBuffer, start, goal, minHalfWidth, estimate, nullptr, path);
        return AStar<true>(graph, records, stamp, openBuffer, start, goal, minHalfWidth, estimate, nullptr, path);
    }
    auto estimate = [&heuristic, goal](uint64_t n) { return heuristic.NodeDistance(n, goal)[0]; };
    if (graph.NodeCount() > kCachedNodes)
        return AStar<false>(graph, records, stamp, openBuffer, start, goal, minHalfWidth, estimate,
                            [records](uint64_t n) { return static_cast<const void*>(records + n); }, path);
    return AStar<false>(graph, records, stamp, openBuffer, start, goal, minHalfWidth, estimate, nullptr, path);
}

// A search with records and an open list of its own, for graphs past the per-thread block and
// for a search started while this thread's block is in use.
template <typename Index>
bool AStarOwnBlock(const PathSearchGraph& graph, uint64_t start, uint64_t goal, float minHalfWidth,
                   const PathHeuristic& heuristic, PathWorkArray<uint64_t>& path)
{
    RecordBlock<SearchRecord<Index>> block(graph.NodeCount());
    PathWorkArray<OpenEntry<Index>> open;
    return block.Get() && AStarWith(graph, block.Get(), 1, open, start, goal, minHalfWidth, heuristic, path);
}
} // namespace

PathNodePath PathSearchGraph::FindPath(uint64_t start, uint64_t goal, float minHalfWidth,
                                       const PathHeuristic& heuristic) const
{
    SearchScratch* scratch = ThreadSearchScratch();
    if (scratch->nodesInUse)
    {
        PathWorkArray<uint64_t> nodes;
        return FindPath(start, goal, minHalfWidth, heuristic, nodes) ? CopyNodePath(nodes) : PathNodePath();
    }
    scratch->nodesInUse = true;
    PathNodePath path;
    if (FindPath(start, goal, minHalfWidth, heuristic, scratch->nodes))
        path = CopyNodePath(scratch->nodes);
    scratch->nodesInUse = false;
    return path;
}

bool PathSearchGraph::FindPath(uint64_t start, uint64_t goal, float minHalfWidth, const PathHeuristic& heuristic,
                               PathWorkArray<uint64_t>& path) const
{
    path.Clear();
    const uint64_t nodes = NodeCount();
    if (start >= nodes || goal >= nodes)
        return false;
    if (nodes > 0xFFFFFFFFull)
        return AStarOwnBlock<uint64_t>(*this, start, goal, minHalfWidth, heuristic, path);
    SearchScratch* scratch = ThreadSearchScratch();
    if (scratch->inUse || nodes > SearchScratch::kMaxRecords)
        return AStarOwnBlock<uint32_t>(*this, start, goal, minHalfWidth, heuristic, path);
    if (scratch->capacity < nodes)
    {
        std::free(scratch->records);
        scratch->records = static_cast<SearchRecord<uint32_t>*>(std::calloc(nodes, sizeof(SearchRecord<uint32_t>)));
        scratch->capacity = scratch->records ? nodes : 0;
        scratch->stamp = 0;
        if (!scratch->records)
            return false;
    }
    // Stamps use 30 bits beside the state; when they run out the block is cleared once.
    if (++scratch->stamp >= (1u << 30))
    {
        std::memset(static_cast<void*>(scratch->records), 0, scratch->capacity * sizeof(SearchRecord<uint32_t>));
        scratch->stamp = 1;
    }
    scratch->inUse = true;
    const bool found = AStarWith(*this, scratch->records, scratch->stamp, scratch->open, start, goal, minHalfWidth,
                                 heuristic, path);
    scratch->inUse = false;
    return found;
}

fSharedHandle<PathCostTree> PathSearchGraph::BuildCostTree(const fArray<uint64_t>& sources, float minHalfWidth) const
{
    return BuildCostTree(sources.Data(), sources.Count(), minHalfWidth);
}

fSharedHandle<PathCostTree> PathSearchGraph::BuildCostTree(const uint64_t* sources, uint64_t sourceCount,
                                                           float minHalfWidth) const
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
    // Without records nothing is searched and every node reads as unreached.
    const uint64_t seeded = records ? sourceCount : 0;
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
    for (uint64_t i = 0; i < seeded; ++i)
    {
        const uint64_t s = sources[i];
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

bool PathCostTree::Path(const uint64_t* targets, uint64_t count, bool sourceFirst, PathWorkArray<uint64_t>& out) const
{
    out.Clear();
    if (count == 0)
        return false;
    uint64_t pick = targets[0];
    float best = pick < cost.Count() ? cost[pick] : kUnreached;
    for (uint64_t i = 0; i < count; ++i)
    {
        const uint64_t t = targets[i];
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
    if (sourceFirst)
        std::reverse(out.begin(), out.end());
    return true;
}

PathNodePath PathCostTree::PathFromSources(const fArray<uint64_t>& targets) const
{
    PathWorkArray<uint64_t> nodes;
    return Path(targets.Data(), targets.Count(), true, nodes) ? CopyNodePath(nodes) : PathNodePath();
}

PathNodePath PathCostTree::PathToSources(const fArray<uint64_t>& targets) const
{
    PathWorkArray<uint64_t> nodes;
    return Path(targets.Data(), targets.Count(), false, nodes) ? CopyNodePath(nodes) : PathNodePath();
}
