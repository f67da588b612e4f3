// Tree insertion by greedy descent, removal by sibling promotion, refits that stop early.
#include "simulation/spatial/SpatialTree.h"

#include "kestro/src/core/memory/fMemory.h"

#include <cfloat>
#include <cstring>

using namespace fLane;

namespace
{
bool ContainsXYZ(const SpatialTreeNode& outer, const SpatialTreeNode& inner)
{
    for (int a = 0; a < 3; ++a)
        if (!(outer.boundsMin[a] <= inner.boundsMin[a] && inner.boundsMax[a] <= outer.boundsMax[a]))
            return false;
    return true;
}
} // namespace

SpatialTree::SpatialTree() { Reserve(kInitialCapacity); }

SpatialTree::~SpatialTree()
{
    MemFree(nodes);
    MemFree(walk);
}

bool SpatialTree::Reserve(uint64_t c)
{
    if (capacity >= c)
        return true;
    auto* fresh = static_cast<SpatialTreeNode*>(MemAllocAligned(16, c * sizeof(SpatialTreeNode)));
    auto* freshWalk = static_cast<SpatialWalkNode*>(MemAllocAligned(32, c * sizeof(SpatialWalkNode)));
    if (!fresh || !freshWalk)
    {
        MemFree(fresh);
        MemFree(freshWalk);
        return false;
    }
    if (nodes)
    {
        std::memcpy(static_cast<void*>(fresh), nodes, capacity * sizeof(SpatialTreeNode));
        std::memcpy(static_cast<void*>(freshWalk), walk, capacity * sizeof(SpatialWalkNode));
    }
    for (uint64_t i = capacity; i < c; ++i)
    {
        SpatialTreeNode& n = fresh[i];
        std::memset(static_cast<void*>(&n), 0, sizeof(n));
        n.boundsMin = fVector4(Splat(FLT_MAX));
        n.boundsMax = fVector4(Splat(-FLT_MAX));
        n.type = SpatialTreeNode::Free;
        n.nextFree = i + 1 < c ? uint32_t(i + 1) : freeHead;
    }
    MemFree(nodes);
    MemFree(walk);
    nodes = fresh;
    walk = freshWalk;
    freeHead = uint32_t(capacity);
    capacity = c;
    return true;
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
        SyncWalk(leaf);
        return true;
    }
    const uint32_t n = TakeNode(SpatialTreeNode::Taken);
    if (n == NullIndex)
        return false;
    ++churn;
    const uint32_t s = ChooseSibling(leaf);
    nodes[leaf].parent = s;
    nodes[leaf].next = n;
    SyncWalk(leaf);
    nodes[n].parent = s;
    nodes[n].next = nodes[s].next;
    MoveNode(s, n);
    SpatialTreeNode& inner = nodes[s];
    inner.type = SpatialTreeNode::Inner;
    inner.child1 = leaf;
    inner.child2 = n;
    inner.handle = nullptr;
    inner.boundsMin = fVector4(Min(nodes[leaf].boundsMin, nodes[n].boundsMin));
    inner.boundsMax = fVector4(Max(nodes[leaf].boundsMax, nodes[n].boundsMax));
    SyncWalk(s);
    EnlargeAncestors(s);
    return true;
}

uint32_t SpatialTree::ChooseSibling(uint32_t leaf) const
{
    uint32_t i = root;
    if (i == NullIndex || nodes[i].type != SpatialTreeNode::Inner)
        return i;
    const __m128 centre = nodes[leaf].boundsMin.m + nodes[leaf].boundsMax.m;
    while (nodes[i].type == SpatialTreeNode::Inner)
    {
        const SpatialTreeNode& a = nodes[nodes[i].child1];
        const SpatialTreeNode& b = nodes[nodes[i].child2];
        const float da = LengthSq3((a.boundsMin.m + a.boundsMax.m) - centre);
        const float db = LengthSq3((b.boundsMin.m + b.boundsMax.m) - centre);
        i = db < da ? nodes[i].child2 : nodes[i].child1;
    }
    return i;
}

void SpatialTree::EnlargeAncestors(uint32_t i)
{
    while (nodes[i].parent != NullIndex)
    {
        SpatialTreeNode& p = nodes[nodes[i].parent];
        const bool contained = ContainsXYZ(p, nodes[i]);
        p.boundsMin = fVector4(Min(p.boundsMin, nodes[i].boundsMin));
        p.boundsMax = fVector4(Max(p.boundsMax, nodes[i].boundsMax));
        SyncWalk(nodes[i].parent);
        if (contained)
            return;
        i = nodes[i].parent;
    }
}

void SpatialTree::MoveNode(uint32_t from, uint32_t to)
{
    const uint32_t parent = nodes[to].parent, next = nodes[to].next;
    nodes[to] = nodes[from];
    SpatialTreeNode& n = nodes[to];
    n.parent = parent;
    n.next = next;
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
    }
    SyncWalk(to);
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

void SpatialTree::Refit(uint32_t i)
{
    SyncWalk(i);
    uint32_t p = nodes[i].parent;
    while (p != NullIndex)
    {
        SpatialTreeNode& n = nodes[p];
        // The children's boxes come from the walk records: the same values in half the memory.
        const SpatialWalkNode& a = walk[n.child1];
        const SpatialWalkNode& b = walk[n.child2];
        const __m128 lo = Min(_mm_load_ps(a.min), _mm_load_ps(b.min));
        const __m128 hi = Max(_mm_load_ps(a.max), _mm_load_ps(b.max));
        const int same = _mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(lo, n.boundsMin), _mm_cmpeq_ps(hi, n.boundsMax)));
        if ((same & 7) == 7)
            return;
        // The fourth lanes keep the node's own values: in the walk records they are links.
        const __m128 keepW = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
        n.boundsMin = fVector4(_mm_or_ps(_mm_andnot_ps(keepW, lo), _mm_and_ps(keepW, n.boundsMin.m)));
        n.boundsMax = fVector4(_mm_or_ps(_mm_andnot_ps(keepW, hi), _mm_and_ps(keepW, n.boundsMax.m)));
        _mm_store_ps(walk[p].min, lo);
        _mm_store_ps(walk[p].max, hi);
        walk[p].next = n.next;
        walk[p].child1 = n.child1;
        p = n.parent;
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
    if (churn < kLeastChurn || churn * 2 < nodeCount)
        return true;
    return Relayout();
}

// Walk order is the threaded order, so after renumbering an inner node's child1 is the next index
// and every `next` points forwards: a walk never reads backwards in the array.
bool SpatialTree::Relayout()
{
    auto* fresh = static_cast<SpatialTreeNode*>(MemAllocAligned(16, capacity * sizeof(SpatialTreeNode)));
    auto* newIndex = static_cast<uint32_t*>(MemAllocAligned(16, capacity * sizeof(uint32_t)));
    if (!fresh || !newIndex)
    {
        MemFree(fresh);
        MemFree(newIndex);
        return false;
    }
    uint32_t count = 0;
    for (uint32_t i = root; i != NullIndex; i = nodes[i].type == SpatialTreeNode::Inner ? nodes[i].child1 : nodes[i].next)
        newIndex[i] = count++;
    if (count != nodeCount)
    {
        // A node taken but not in the tree would be lost: leave the numbering as it is.
        MemFree(fresh);
        MemFree(newIndex);
        return false;
    }
    auto remap = [&](uint32_t i) { return i == NullIndex ? NullIndex : newIndex[i]; };
    for (uint32_t i = root; i != NullIndex;)
    {
        const SpatialTreeNode& from = nodes[i];
        SpatialTreeNode& to = fresh[newIndex[i]];
        std::memcpy(static_cast<void*>(&to), &from, sizeof(SpatialTreeNode));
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
                to.handle->leafIndex = newIndex[i];
            i = from.next;
        }
    }
    for (uint64_t i = count; i < capacity; ++i)
    {
        SpatialTreeNode& n = fresh[i];
        std::memset(static_cast<void*>(&n), 0, sizeof(n));
        n.boundsMin = fVector4(Splat(FLT_MAX));
        n.boundsMax = fVector4(Splat(-FLT_MAX));
        n.type = SpatialTreeNode::Free;
        n.nextFree = i + 1 < capacity ? uint32_t(i + 1) : NullIndex;
    }
    MemFree(newIndex);
    MemFree(nodes);
    nodes = fresh;
    for (uint32_t i = 0; i < count; ++i)
        SyncWalk(i);
    root = root == NullIndex ? NullIndex : 0;
    freeHead = count < capacity ? count : NullIndex;
    churn = 0;
    return true;
}
