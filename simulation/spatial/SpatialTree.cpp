// Tree insertion by greedy descent, removal by sibling promotion, refits that stop early.
#include "simulation/spatial/SpatialTree.h"

#include "kestro/src/core/memory/fMemory.h"

#include <cfloat>
#include <cmath>
#include <cstring>

using namespace fLane;

namespace
{
bool ContainsXYZ(const SpatialWalkNode& outer, const SpatialWalkNode& inner)
{
    for (int a = 0; a < 3; ++a)
        if (!(outer.min[a] <= inner.min[a] && inner.max[a] <= outer.max[a]))
            return false;
    return true;
}

void InitFree(SpatialTreeNode* nodes, SpatialWalkNode* walk, uint64_t from, uint64_t to, uint32_t lastNext)
{
    for (uint64_t i = from; i < to; ++i)
    {
        SpatialTreeNode& n = nodes[i];
        std::memset(static_cast<void*>(&n), 0, sizeof(n));
        n.type = SpatialTreeNode::Free;
        n.nextFree = i + 1 < to ? uint32_t(i + 1) : lastNext;
        SpatialWalkNode& w = walk[i];
        for (int a = 0; a < 3; ++a)
        {
            w.min[a] = FLT_MAX;
            w.max[a] = -FLT_MAX;
        }
        w.next = 0;
        w.child1 = 0;
    }
}
} // namespace

SpatialTree::SpatialTree() { Reserve(kInitialCapacity); }

SpatialTree::~SpatialTree()
{
    MemFree(nodes);
    MemFree(walk);
    MemFree(up);
    MemFree(quads);
    MemFree(entries);
    MemFree(indexRecords);
    MemFree(indexPlace);
}

bool SpatialTree::Reserve(uint64_t c)
{
    if (capacity >= c)
        return true;
    // The entries' places grow with them: the index is rebuilt with its arrays.
    indexLive = false;
    const uint64_t qc = c / 2 + 1;
    auto* fresh = static_cast<SpatialTreeNode*>(MemAllocAligned(16, c * sizeof(SpatialTreeNode)));
    auto* freshWalk = static_cast<SpatialWalkNode*>(MemAllocAligned(32, c * sizeof(SpatialWalkNode)));
    auto* freshUp = static_cast<SpatialUpLink*>(MemAllocAligned(16, c * sizeof(SpatialUpLink)));
    auto* freshQuads = static_cast<SpatialQuadNode*>(MemAllocAligned(alignof(SpatialQuadNode), qc * sizeof(SpatialQuadNode)));
    auto* freshEntries = static_cast<SpatialEntry*>(MemAllocAligned(16, qc * sizeof(SpatialEntry)));
    if (!fresh || !freshWalk || !freshUp || !freshQuads || !freshEntries)
    {
        MemFree(fresh);
        MemFree(freshWalk);
        MemFree(freshUp);
        MemFree(freshQuads);
        MemFree(freshEntries);
        return false;
    }
    if (nodes)
    {
        std::memcpy(static_cast<void*>(fresh), nodes, capacity * sizeof(SpatialTreeNode));
        std::memcpy(static_cast<void*>(freshWalk), walk, capacity * sizeof(SpatialWalkNode));
        std::memcpy(static_cast<void*>(freshUp), up, capacity * sizeof(SpatialUpLink));
        std::memcpy(static_cast<void*>(freshQuads), quads, quadCapacity * sizeof(SpatialQuadNode));
        std::memcpy(static_cast<void*>(freshEntries), entries, quadCapacity * sizeof(SpatialEntry));
    }
    for (uint64_t r = quadCapacity; r < qc; ++r)
    {
        EmptyQuad(freshQuads[r]);
        freshQuads[r].node = r + 1 < qc ? uint32_t(r + 1) : quadFree;
        freshEntries[r] = SpatialEntry{};
        freshEntries[r].entity = r + 1 < qc ? uint32_t(r + 1) : entryFree;
    }
    MemFree(quads);
    MemFree(entries);
    quads = freshQuads;
    entries = freshEntries;
    if (qc > quadCapacity)
    {
        quadFree = uint32_t(quadCapacity);
        entryFree = uint32_t(quadCapacity);
        quadCapacity = qc;
    }
    InitFree(fresh, freshWalk, capacity, c, freeHead);
    Adopt(fresh, freshWalk, freshUp);
    freeHead = uint32_t(capacity);
    capacity = c;
    return true;
}

void SpatialTree::Adopt(SpatialTreeNode* freshNodes, SpatialWalkNode* freshWalk, SpatialUpLink* freshUp)
{
    MemFree(nodes);
    MemFree(walk);
    if (freshUp != up)
        MemFree(up);
    nodes = freshNodes;
    walk = freshWalk;
    up = freshUp;
}

void SpatialTree::EmptyQuad(SpatialQuadNode& q)
{
    for (int a = 0; a < 3; ++a)
        for (int k = 0; k < 4; ++k)
        {
            q.min[a][k] = FLT_MAX;
            q.max[a][k] = -FLT_MAX;
        }
    for (uint32_t& s : q.slot)
        s = NullIndex;
    q.lanes = 0;
    q.leaves = 0;
    q.node = NullIndex;
    q.spare = 0;
}

void SpatialTree::BuildQuad(uint32_t p)
{
    SpatialQuadNode& q = quads[up[p].quad];
    uint32_t lane = 0;
    q.node = p;
    q.lanes = 0;
    q.leaves = 0;
    auto put = [&](uint32_t x) {
        const SpatialWalkNode& w = walk[x];
        for (int a = 0; a < 3; ++a)
        {
            q.min[a][lane] = w.min[a];
            q.max[a][lane] = w.max[a];
        }
        q.slot[lane] = up[x].quad;
        q.lanes |= 1u << lane;
        if (w.child1 == NullIndex)
            q.leaves |= 1u << lane;
        ++lane;
    };
    const uint32_t c1 = walk[p].child1;
    for (const uint32_t c : {c1, walk[c1].next})
    {
        const uint32_t g1 = walk[c].child1;
        if (g1 == NullIndex)
            put(c);
        else
        {
            put(g1);
            put(walk[g1].next);
        }
    }
    for (; lane < 4; ++lane)
    {
        for (int a = 0; a < 3; ++a)
        {
            q.min[a][lane] = FLT_MAX;
            q.max[a][lane] = -FLT_MAX;
        }
        q.slot[lane] = NullIndex;
    }
}

// A lane's place follows from the links: in p's record, p's second child starts after the first
// child's one lane (a leaf) or two (an inner node's children).
void SpatialTree::WriteQuadLanes(uint32_t x)
{
    if (quadsStale)
        return;
    const uint32_t p = up[x].parent;
    if (p == NullIndex)
        return;
    const SpatialWalkNode& w = walk[x];
    const uint32_t c1 = walk[p].child1;
    auto store = [&w](SpatialQuadNode& q, uint32_t lane) {
        for (int a = 0; a < 3; ++a)
        {
            q.min[a][lane] = w.min[a];
            q.max[a][lane] = w.max[a];
        }
    };
    if (w.child1 == NullIndex && !up[p].oddDepth)
        store(quads[up[p].quad], x == c1 ? 0 : (walk[c1].child1 == NullIndex ? 1 : 2));
    const uint32_t g = up[p].parent;
    if (g == NullIndex || up[g].oddDepth)
        return;
    const uint32_t g1 = walk[g].child1;
    const uint32_t base = p == g1 ? 0 : (walk[g1].child1 == NullIndex ? 1 : 2);
    store(quads[up[g].quad], base + (x == c1 ? 0 : 1));
}

uint32_t SpatialTree::TakeNode(uint32_t type)
{
    if (freeHead == NullIndex)
    {
        const uint64_t want = capacity * 2 < 0xFFFFFFFEull ? capacity * 2 : 0xFFFFFFFEull;
        if (want <= capacity || !Reserve(want))
            return NullIndex;
    }
    const uint32_t n = freeHead;
    if (type == SpatialTreeNode::Leaf)
    {
        // Leaves taken but never inserted can use up the entries before the nodes run out.
        if (entryFree == NullIndex)
        {
            const uint64_t want = capacity * 2 < 0xFFFFFFFEull ? capacity * 2 : 0xFFFFFFFEull;
            if (want <= capacity || !Reserve(want))
                return NullIndex;
        }
        up[n].quad = TakeEntry();
    }
    freeHead = nodes[n].nextFree;
    nodes[n].type = type;
    ++nodeCount;
    return n;
}

bool SpatialTree::InsertLeaf(uint32_t leaf)
{
    indexLive = false;
    if (root == NullIndex)
    {
        root = leaf;
        nodes[leaf].parent = NullIndex;
        nodes[leaf].next = NullIndex;
        SyncLinks(leaf);
        up[leaf].oddDepth = 0;
        return true;
    }
    const uint32_t n = TakeNode(SpatialTreeNode::Taken);
    if (n == NullIndex)
        return false;
    ++churn;
    const uint32_t s = ChooseSibling(leaf);
    nodes[leaf].parent = s;
    nodes[leaf].next = n;
    SyncLinks(leaf);
    nodes[n].parent = s;
    nodes[n].next = nodes[s].next;
    up[n].parent = s;
    MoveNode(s, n);
    SpatialTreeNode& inner = nodes[s];
    inner.type = SpatialTreeNode::Inner;
    inner.child1 = leaf;
    inner.child2 = n;
    inner.handle = nullptr;
    SyncLinks(s);
    StoreBox(s, Min(_mm_load_ps(walk[leaf].min), _mm_load_ps(walk[n].min)),
             Max(_mm_load_ps(walk[leaf].max), _mm_load_ps(walk[n].max)));
    // The sibling is always a leaf, so only the two leaves below s are one level deeper.
    up[leaf].oddDepth = up[s].oddDepth ^ 1;
    up[n].oddDepth = up[s].oddDepth ^ 1;
    // n took s's record with its links; s gets a fresh one. The records that hold s, its children or
    // its grandchildren are rebuilt; those further up only see boxes grow.
    up[s].quad = TakeQuad();
    RebuildQuadsAround(s);
    EnlargeAncestors(s);
    return true;
}

uint32_t SpatialTree::ChooseSibling(uint32_t leaf) const
{
    uint32_t i = root;
    if (i == NullIndex || nodes[i].type != SpatialTreeNode::Inner)
        return i;
    const __m128 centre = _mm_load_ps(walk[leaf].min) + _mm_load_ps(walk[leaf].max);
    while (nodes[i].type == SpatialTreeNode::Inner)
    {
        const SpatialWalkNode& a = walk[nodes[i].child1];
        const SpatialWalkNode& b = walk[nodes[i].child2];
        const float da = LengthSq3((_mm_load_ps(a.min) + _mm_load_ps(a.max)) - centre);
        const float db = LengthSq3((_mm_load_ps(b.min) + _mm_load_ps(b.max)) - centre);
        i = db < da ? nodes[i].child2 : nodes[i].child1;
    }
    return i;
}

void SpatialTree::EnlargeAncestors(uint32_t i)
{
    while (up[i].parent != NullIndex)
    {
        const uint32_t p = up[i].parent;
        const bool contained = ContainsXYZ(walk[p], walk[i]);
        StoreBox(p, Min(_mm_load_ps(walk[p].min), _mm_load_ps(walk[i].min)),
                 Max(_mm_load_ps(walk[p].max), _mm_load_ps(walk[i].max)));
        if (contained)
            return;
        WriteQuadLanes(p);
        i = p;
    }
}

void SpatialTree::RebuildQuadsAround(uint32_t x)
{
    if (quadsStale)
        return;
    if (walk[x].child1 != NullIndex)
        BuildQuad(x);
    const uint32_t p = up[x].parent;
    if (p == NullIndex)
        return;
    BuildQuad(p);
    if (up[p].parent != NullIndex)
        BuildQuad(up[p].parent);
}

void SpatialTree::LiftSubtree(uint32_t s)
{
    if (quadsStale)
        return;
    const uint32_t end = walk[s].next;
    auto step = [this](uint32_t i) { return walk[i].child1 != NullIndex ? walk[i].child1 : walk[i].next; };
    uint32_t size = 0;
    for (uint32_t i = s; i != end && size <= kEagerLift; i = step(i))
        ++size;
    if (size > kEagerLift)
    {
        // Removals beside large subtrees (a tree grown into a chain, emptied leaf by leaf) would
        // cost the subtree each time: the records wait for RefreshQuads instead.
        quadsStale = true;
        return;
    }
    for (uint32_t i = walk[s].child1; i != end; i = step(i))
        up[i].oddDepth = up[i].oddDepth ^ 1;
    for (uint32_t i = s; i != end; i = step(i))
        if (walk[i].child1 != NullIndex)
            BuildQuad(i);
}

void SpatialTree::RefreshQuads()
{
    if (!quadsStale)
        return;
    for (uint32_t i = root; i != NullIndex; i = walk[i].child1 != NullIndex ? walk[i].child1 : walk[i].next)
        up[i].oddDepth = up[i].parent == NullIndex ? 0 : up[up[i].parent].oddDepth ^ 1;
    for (uint32_t i = root; i != NullIndex; i = walk[i].child1 != NullIndex ? walk[i].child1 : walk[i].next)
        if (walk[i].child1 != NullIndex)
            BuildQuad(i);
    quadsStale = false;
}

void SpatialTree::MoveNode(uint32_t from, uint32_t to)
{
    const uint32_t parent = nodes[to].parent, next = nodes[to].next;
    nodes[to] = nodes[from];
    SpatialTreeNode& n = nodes[to];
    n.parent = parent;
    n.next = next;
    StoreBox(to, _mm_load_ps(walk[from].min), _mm_load_ps(walk[from].max));
    SyncLinks(to);
    // A leaf's entry and an inner node's record go with it.
    up[to].quad = up[from].quad;
    if (n.type == SpatialTreeNode::Leaf)
    {
        if (n.handle)
            n.handle->leafIndex = to;
    }
    else if (n.type == SpatialTreeNode::Inner)
    {
        quads[up[to].quad].node = to;
        SetNextOnRightSpine(n.child2, next);
        nodes[n.child1].parent = to;
        nodes[n.child2].parent = to;
        up[n.child1].parent = to;
        up[n.child2].parent = to;
    }
}

void SpatialTree::SetNextOnRightSpine(uint32_t c, uint32_t x)
{
    nodes[c].next = x;
    walk[c].next = x;
    while (nodes[c].type == SpatialTreeNode::Inner)
    {
        c = nodes[c].child2;
        nodes[c].next = x;
        walk[c].next = x;
    }
}

void SpatialTree::RemoveLeaf(SpatialLeafHandle& handle)
{
    const uint32_t l = handle.leafIndex;
    const uint32_t p = nodes[l].parent;
    ++churn;
    indexLive = false;
    if (p == NullIndex)
        root = NullIndex;
    else
    {
        const uint32_t s = nodes[p].child1 == l ? nodes[p].child2 : nodes[p].child1;
        FreeQuad(up[p].quad);
        const bool lifted = walk[s].child1 != NullIndex;
        MoveNode(s, p);
        FreeNode(s);
        if (lifted)
            LiftSubtree(p);
        RebuildQuadsAround(p);
        Refit(p);
    }
    handle.tree = nullptr;
    handle.leafIndex = NullIndex;
    FreeEntry(up[l].quad);
    FreeNode(l);
}

// Works on the compact records only. Per level it reads the parent's record and the sibling's:
// the child it came from is the box it just wrote, and the sibling is that child's `next` when
// the child is `child1`, else `child1`. The union keeps the children's order (child1 first), so
// the boxes are the ones a walk over both children's records would compute.
void SpatialTree::Refit(uint32_t i)
{
    if (indexLive && walk[i].child1 == NullIndex)
        PatchWalkIndex(i);
    WriteQuadLanes(i);
    uint32_t x = i;
    __m128 xlo = _mm_load_ps(walk[i].min), xhi = _mm_load_ps(walk[i].max);
    uint32_t p = up[i].parent;
    while (p != NullIndex)
    {
        const SpatialWalkNode& w = walk[p];
        const bool first = w.child1 == x;
        const uint32_t s = first ? walk[x].next : w.child1;
        const __m128 slo = _mm_load_ps(walk[s].min), shi = _mm_load_ps(walk[s].max);
        const __m128 order = _mm_castsi128_ps(_mm_set1_epi32(first ? -1 : 0));
        const __m128 lo = Select(order, Min(xlo, slo), Min(slo, xlo));
        const __m128 hi = Select(order, Max(xhi, shi), Max(shi, xhi));
        const int same = _mm_movemask_ps(
            _mm_and_ps(_mm_cmpeq_ps(lo, _mm_load_ps(w.min)), _mm_cmpeq_ps(hi, _mm_load_ps(w.max))));
        if ((same & 7) == 7)
            return;
        StoreBox(p, lo, hi);
        WriteQuadLanes(p);
        x = p;
        xlo = lo;
        xhi = hi;
        p = up[p].parent;
    }
}

void SpatialTree::RefitLeaves(const uint32_t* leaves, size_t count)
{
    // A refit in a large tree climbs a chain of dependent reads (each node's up link names its
    // parent), and below the levels that stay cached each link is a cache miss. The climbs of the
    // leaves a few places ahead are walked in advance, one level further up per stage, asking for
    // what the refit will read there (the node's records, its parent's, the sibling's box), so
    // the misses of many climbs overlap. At step k the climb of leaf k - s * kSpacing takes its
    // s-th level, and leaf k - kLevels * kSpacing is refitted.
    constexpr size_t kLevels = 6, kSpacing = 5, kRing = 64;
    static_assert(kLevels * kSpacing < kRing, "the ring holds every climb in flight");
    struct Climb
    {
        uint32_t node, from;
    };
    Climb ring[kRing];
    auto fetch = [](const void* a) { _mm_prefetch(static_cast<const char*>(a), _MM_HINT_T0); };
    const size_t lead = kLevels * kSpacing;
    for (size_t k = 0; k < count + lead; ++k)
    {
        if (k < count)
        {
            const uint32_t l = leaves[k];
            ring[k % kRing] = {l, NullIndex};
            fetch(&walk[l]);
            fetch(&up[l]);
        }
        for (size_t s = 1; s < kLevels; ++s)
        {
            const size_t ahead = k - s * kSpacing;
            if (k < s * kSpacing || ahead >= count)
                continue;
            Climb& c = ring[ahead % kRing];
            if (c.node == NullIndex)
                continue;
            const uint32_t p = up[c.node].parent;
            if (c.from != NullIndex)
            {
                const uint32_t first = walk[c.node].child1;
                fetch(&walk[first == c.from ? walk[c.from].next : first]);
                fetch(&quads[up[c.node].quad]);
            }
            if (p != NullIndex)
            {
                fetch(&walk[p]);
                fetch(&up[p]);
            }
            c = {p, c.node};
        }
        if (k >= lead)
            Refit(leaves[k - lead]);
    }
}

void SpatialTree::FreeNode(uint32_t i)
{
    nodes[i].type = SpatialTreeNode::Free;
    nodes[i].handle = nullptr;
    nodes[i].nextFree = freeHead;
    --nodeCount;
    freeHead = i;
}

bool SpatialTree::RelayoutIfChurned()
{
    RefreshQuads();
    constexpr uint64_t kLeastChurn = 1024;
    if (churn < kLeastChurn || churn * 4 < nodeCount)
    {
        // Walks read the tree until the index is rebuilt; a failed allocation leaves them there.
        if (indexWanted && !indexLive)
            BuildWalkIndex();
        return true;
    }
    return Relayout();
}

namespace
{
// The union of a record's lanes (lanes out of use hold an empty box, which adds nothing).
void RecordBounds(const SpatialQuadNode& q, float lo[3], float hi[3])
{
    for (int a = 0; a < 3; ++a)
    {
        __m128 mn = _mm_load_ps(q.min[a]), mx = _mm_load_ps(q.max[a]);
        mn = _mm_min_ps(mn, _mm_shuffle_ps(mn, mn, 0xB1));
        mx = _mm_max_ps(mx, _mm_shuffle_ps(mx, mx, 0xB1));
        mn = _mm_min_ps(mn, _mm_shuffle_ps(mn, mn, 0x4E));
        mx = _mm_max_ps(mx, _mm_shuffle_ps(mx, mx, 0x4E));
        lo[a] = _mm_cvtss_f32(mn);
        hi[a] = _mm_cvtss_f32(mx);
    }
}
} // namespace

bool SpatialTree::BuildWalkIndex()
{
    indexLive = false;
    if (!indexWanted || root == NullIndex)
        return true;
    // n leaves take ceil(n / 4) records, their records a quarter of that rounded up, and so on: at
    // most n / 3 plus one per level. A tree has at most quadCapacity leaves (one entry each).
    const uint64_t records = quadCapacity / 3 + kWalkIndexLevels + 1;
    if (indexCapacity < records)
    {
        auto* fresh = static_cast<SpatialQuadNode*>(MemAllocAligned(alignof(SpatialQuadNode), records * sizeof(SpatialQuadNode)));
        if (!fresh)
            return false;
        MemFree(indexRecords);
        indexRecords = fresh;
        indexCapacity = records;
    }
    if (indexPlaceCapacity < quadCapacity)
    {
        auto* fresh = static_cast<uint32_t*>(MemAllocAligned(16, quadCapacity * sizeof(uint32_t)));
        if (!fresh)
            return false;
        MemFree(indexPlace);
        indexPlace = fresh;
        indexPlaceCapacity = quadCapacity;
    }
    uint32_t place = 0;
    for (uint32_t i = root; i != NullIndex;)
    {
        const SpatialWalkNode& w = walk[i];
        if (w.child1 != NullIndex)
        {
            i = w.child1;
            continue;
        }
        if (place == quadCapacity)
            return false;
        SpatialQuadNode& q = indexRecords[place >> 2];
        const uint32_t lane = place & 3;
        if (lane == 0)
            EmptyQuad(q);
        for (int a = 0; a < 3; ++a)
        {
            q.min[a][lane] = w.min[a];
            q.max[a][lane] = w.max[a];
        }
        q.slot[lane] = up[i].quad;
        q.lanes |= 1u << lane;
        q.leaves |= 1u << lane;
        indexPlace[up[i].quad] = place++;
        i = w.next;
    }
    uint32_t level = 0, count = (place + 3) / 4;
    indexLevelStart[0] = 0;
    while (count > 1)
    {
        if (level + 1 == kWalkIndexLevels)
            return false;
        const uint32_t from = indexLevelStart[level], to = from + count;
        indexLevelStart[++level] = to;
        for (uint32_t c = from; c < to; ++c)
        {
            SpatialQuadNode& q = indexRecords[to + (c - from) / 4];
            const uint32_t lane = (c - from) & 3;
            if (lane == 0)
                EmptyQuad(q);
            float lo[3], hi[3];
            RecordBounds(indexRecords[c], lo, hi);
            for (int a = 0; a < 3; ++a)
            {
                q.min[a][lane] = lo[a];
                q.max[a][lane] = hi[a];
            }
            q.slot[lane] = c;
            q.lanes |= 1u << lane;
        }
        count = (count + 3) / 4;
    }
    indexRoot = indexLevelStart[level];
    indexLevelCount = level + 1;
    indexLive = true;
    return true;
}

void SpatialTree::PatchWalkIndex(uint32_t i)
{
    const uint32_t place = indexPlace[up[i].quad];
    uint32_t r = place >> 2, lane = place & 3;
    const SpatialWalkNode& w = walk[i];
    for (int a = 0; a < 3; ++a)
    {
        indexRecords[r].min[a][lane] = w.min[a];
        indexRecords[r].max[a][lane] = w.max[a];
    }
    // Each level's lane holds the union of the record below it, exactly: a box that shrank
    // shrinks its ancestors' too. The climb stops at the first lane that stays the same.
    for (uint32_t level = 0; level + 1 < indexLevelCount; ++level)
    {
        float lo[3], hi[3];
        RecordBounds(indexRecords[r], lo, hi);
        const uint32_t local = r - indexLevelStart[level];
        r = indexLevelStart[level + 1] + local / 4;
        lane = local & 3;
        SpatialQuadNode& q = indexRecords[r];
        bool same = true;
        for (int a = 0; a < 3; ++a)
        {
            same = same && q.min[a][lane] == lo[a] && q.max[a][lane] == hi[a];
            q.min[a][lane] = lo[a];
            q.max[a][lane] = hi[a];
        }
        if (same)
            return;
    }
}

// Walk order is the threaded order, so after renumbering an inner node's child1 is the next index
// and every `next` points forwards: a walk never reads backwards in the array.
bool SpatialTree::Relayout()
{
    auto* fresh = static_cast<SpatialTreeNode*>(MemAllocAligned(16, capacity * sizeof(SpatialTreeNode)));
    auto* freshWalk = static_cast<SpatialWalkNode*>(MemAllocAligned(32, capacity * sizeof(SpatialWalkNode)));
    auto* newIndex = static_cast<uint32_t*>(MemAllocAligned(16, capacity * sizeof(uint32_t)));
    // The leaves' entries in walk order, and each renumbered leaf's entry.
    auto* freshEntries = static_cast<SpatialEntry*>(MemAllocAligned(16, quadCapacity * sizeof(SpatialEntry)));
    auto* entryOf = static_cast<uint32_t*>(MemAllocAligned(16, capacity * sizeof(uint32_t)));
    auto release = [&] {
        MemFree(fresh);
        MemFree(freshWalk);
        MemFree(newIndex);
        MemFree(freshEntries);
        MemFree(entryOf);
    };
    if (!fresh || !freshWalk || !newIndex || !freshEntries || !entryOf)
    {
        release();
        return false;
    }
    uint32_t count = 0;
    for (uint32_t i = root; i != NullIndex; i = nodes[i].type == SpatialTreeNode::Inner ? nodes[i].child1 : nodes[i].next)
        newIndex[i] = count++;
    if (count != nodeCount)
    {
        // A node taken but not in the tree would be lost: leave the numbering as it is.
        release();
        return false;
    }
    auto remap = [&](uint32_t i) { return i == NullIndex ? NullIndex : newIndex[i]; };
    uint32_t leaves = 0;
    for (uint32_t i = root; i != NullIndex;)
    {
        const SpatialTreeNode& from = nodes[i];
        const uint32_t k = newIndex[i];
        SpatialTreeNode& to = fresh[k];
        std::memcpy(static_cast<void*>(&to), &from, sizeof(SpatialTreeNode));
        freshWalk[k] = walk[i];
        to.parent = remap(from.parent);
        to.next = remap(from.next);
        if (from.type == SpatialTreeNode::Inner)
        {
            to.child1 = newIndex[from.child1];
            to.child2 = newIndex[from.child2];
            i = from.child1;
        }
        else
        {
            if (to.handle)
                to.handle->leafIndex = k;
            freshEntries[leaves] = entries[up[i].quad];
            entryOf[k] = leaves++;
            i = from.next;
        }
    }
    InitFree(fresh, freshWalk, count, capacity, NullIndex);
    Adopt(fresh, freshWalk, up);
    for (uint32_t i = 0; i < count; ++i)
    {
        SyncLinks(i);
        if (walk[i].child1 == NullIndex)
            up[i].quad = entryOf[i];
    }
    MemFree(entryOf);
    for (uint64_t r = leaves; r < quadCapacity; ++r)
    {
        freshEntries[r] = SpatialEntry{};
        freshEntries[r].entity = r + 1 < quadCapacity ? uint32_t(r + 1) : NullIndex;
    }
    MemFree(entries);
    entries = freshEntries;
    entryFree = leaves < quadCapacity ? leaves : NullIndex;
    // Records in walk order too, those a four-wide walk reads (inner nodes at even depths, as it
    // steps two levels at a time from the root) before the others, then the free ones. newIndex
    // holds depth parity now: parents come before their children in walk order.
    uint32_t records = 0;
    uint64_t leafDepths = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        newIndex[i] = up[i].parent == NullIndex ? 0 : newIndex[up[i].parent] + 1;
        up[i].oddDepth = newIndex[i] & 1;
        if (walk[i].child1 == NullIndex)
            leafDepths += newIndex[i];
    }
    for (uint32_t odd = 0; odd < 2; ++odd)
        for (uint32_t i = 0; i < count; ++i)
            if (walk[i].child1 != NullIndex && (newIndex[i] & 1) == odd)
                up[i].quad = records++;
    MemFree(newIndex);
    for (uint32_t i = 0; i < count; ++i)
        if (walk[i].child1 != NullIndex)
            BuildQuad(i);
    for (uint64_t r = records; r < quadCapacity; ++r)
        quads[r].node = r + 1 < quadCapacity ? uint32_t(r + 1) : NullIndex;
    quadFree = records < quadCapacity ? records : NullIndex;
    quadsStale = false;
    root = root == NullIndex ? NullIndex : 0;
    freeHead = count < capacity ? count : NullIndex;
    churn = 0;
    // Walks of a tree whose leaves lie much deeper than a balanced tree's go through the walk
    // index: mean leaf depth above kWalkIndexDepth times log2 of the leaf count.
    indexWanted = leaves >= kWalkIndexLeast &&
                  double(leafDepths) > double(kWalkIndexDepth) * double(leaves) * std::log2(double(leaves));
    BuildWalkIndex();
    return true;
}
