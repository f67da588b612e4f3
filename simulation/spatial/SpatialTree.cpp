// Tree insertion by greedy descent, removal by sibling promotion, refits that stop early.
#include "simulation/spatial/SpatialTree.h"

#include "kestro/src/core/memory/fMemory.h"

#include <cfloat>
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
    MemFree(parents);
}

bool SpatialTree::Reserve(uint64_t c)
{
    if (capacity >= c)
        return true;
    auto* fresh = static_cast<SpatialTreeNode*>(MemAllocAligned(16, c * sizeof(SpatialTreeNode)));
    auto* freshWalk = static_cast<SpatialWalkNode*>(MemAllocAligned(32, c * sizeof(SpatialWalkNode)));
    auto* freshParents = static_cast<uint32_t*>(MemAllocAligned(16, c * sizeof(uint32_t)));
    if (!fresh || !freshWalk || !freshParents)
    {
        MemFree(fresh);
        MemFree(freshWalk);
        MemFree(freshParents);
        return false;
    }
    if (nodes)
    {
        std::memcpy(static_cast<void*>(fresh), nodes, capacity * sizeof(SpatialTreeNode));
        std::memcpy(static_cast<void*>(freshWalk), walk, capacity * sizeof(SpatialWalkNode));
        std::memcpy(freshParents, parents, capacity * sizeof(uint32_t));
    }
    InitFree(fresh, freshWalk, capacity, c, freeHead);
    Adopt(fresh, freshWalk, freshParents);
    freeHead = uint32_t(capacity);
    capacity = c;
    return true;
}

void SpatialTree::Adopt(SpatialTreeNode* freshNodes, SpatialWalkNode* freshWalk, uint32_t* freshParents)
{
    MemFree(nodes);
    MemFree(walk);
    if (freshParents != parents)
        MemFree(parents);
    nodes = freshNodes;
    walk = freshWalk;
    parents = freshParents;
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
    freeHead = nodes[n].nextFree;
    nodes[n].type = type;
    ++nodeCount;
    return n;
}

bool SpatialTree::InsertLeaf(uint32_t leaf)
{
    if (root == NullIndex)
    {
        root = leaf;
        nodes[leaf].parent = NullIndex;
        nodes[leaf].next = NullIndex;
        SyncLinks(leaf);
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
    parents[n] = s;
    MoveNode(s, n);
    SpatialTreeNode& inner = nodes[s];
    inner.type = SpatialTreeNode::Inner;
    inner.child1 = leaf;
    inner.child2 = n;
    inner.handle = nullptr;
    SyncLinks(s);
    StoreBox(s, Min(_mm_load_ps(walk[leaf].min), _mm_load_ps(walk[n].min)),
             Max(_mm_load_ps(walk[leaf].max), _mm_load_ps(walk[n].max)));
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
    while (parents[i] != NullIndex)
    {
        const uint32_t p = parents[i];
        const bool contained = ContainsXYZ(walk[p], walk[i]);
        StoreBox(p, Min(_mm_load_ps(walk[p].min), _mm_load_ps(walk[i].min)),
                 Max(_mm_load_ps(walk[p].max), _mm_load_ps(walk[i].max)));
        if (contained)
            return;
        i = p;
    }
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
    if (n.type == SpatialTreeNode::Leaf)
    {
        if (n.handle)
            n.handle->leafIndex = to;
    }
    else if (n.type == SpatialTreeNode::Inner)
    {
        SetNextOnRightSpine(n.child2, next);
        nodes[n.child1].parent = to;
        nodes[n.child2].parent = to;
        parents[n.child1] = to;
        parents[n.child2] = to;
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
    if (p == NullIndex)
        root = NullIndex;
    else
    {
        const uint32_t s = nodes[p].child1 == l ? nodes[p].child2 : nodes[p].child1;
        MoveNode(s, p);
        FreeNode(s);
        Refit(p);
    }
    handle.tree = nullptr;
    handle.leafIndex = NullIndex;
    FreeNode(l);
}

// Works on the compact records only: per level the parent's record and its children's (one of
// them just written), with child2 found as child1's `next`.
void SpatialTree::Refit(uint32_t i)
{
    uint32_t p = parents[i];
    while (p != NullIndex)
    {
        const SpatialWalkNode& w = walk[p];
        const SpatialWalkNode& a = walk[w.child1];
        const SpatialWalkNode& b = walk[a.next];
        const __m128 lo = Min(_mm_load_ps(a.min), _mm_load_ps(b.min));
        const __m128 hi = Max(_mm_load_ps(a.max), _mm_load_ps(b.max));
        const int same = _mm_movemask_ps(
            _mm_and_ps(_mm_cmpeq_ps(lo, _mm_load_ps(w.min)), _mm_cmpeq_ps(hi, _mm_load_ps(w.max))));
        if ((same & 7) == 7)
            return;
        StoreBox(p, lo, hi);
        p = parents[p];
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
    constexpr uint64_t kLeastChurn = 1024;
    if (churn < kLeastChurn || churn * 4 < nodeCount)
        return true;
    return Relayout();
}

// Walk order is the threaded order, so after renumbering an inner node's child1 is the next index
// and every `next` points forwards: a walk never reads backwards in the array.
bool SpatialTree::Relayout()
{
    auto* fresh = static_cast<SpatialTreeNode*>(MemAllocAligned(16, capacity * sizeof(SpatialTreeNode)));
    auto* freshWalk = static_cast<SpatialWalkNode*>(MemAllocAligned(32, capacity * sizeof(SpatialWalkNode)));
    auto* newIndex = static_cast<uint32_t*>(MemAllocAligned(16, capacity * sizeof(uint32_t)));
    auto release = [&] {
        MemFree(fresh);
        MemFree(freshWalk);
        MemFree(newIndex);
    };
    if (!fresh || !freshWalk || !newIndex)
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
            i = from.next;
        }
    }
    InitFree(fresh, freshWalk, count, capacity, NullIndex);
    MemFree(newIndex);
    Adopt(fresh, freshWalk, parents);
    for (uint32_t i = 0; i < count; ++i)
        SyncLinks(i);
    root = root == NullIndex ? NullIndex : 0;
    freeHead = count < capacity ? count : NullIndex;
    churn = 0;
    return true;
}
