// The spatial database's threaded bounding-volume tree: nodes in one growing array with an index
// free list. Invariants: a leaf's box is its shape's bounds; an inner node's box contains its
// children's; `next` of every node is where a depth-first walk continues after its subtree, so
// entering `child1` of inner nodes and following `next` otherwise visits every node once.
// Layout: what walks and refits read (boxes, links, parents) lives in compact arrays beside the
// node records; a node's box is only there.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fVector.h"

#include <cstdint>

class fCollisionShape;
class SpatialTree;

// A leaf's record, copied whole into query hits.
struct SpatialEntry
{
    EntityID entity;
    fCollisionShape* shape;
    uint8_t flagged;
    uint16_t categoryMask;
};

// Where an entity's leaf lives; the tree keeps `leafIndex` current when the leaf moves.
struct SpatialLeafHandle
{
    SpatialTree* tree;
    uint32_t leafIndex;
};

struct SpatialTreeNode
{
    enum Type : uint32_t
    {
        Leaf = 0,
        Inner = 1,
        Taken = 2,
        Free = 3,
    };

    uint32_t type;
    uint32_t parent;
    uint32_t next;
    union
    {
        struct
        {
            uint32_t child1, child2;
        };
        uint32_t nextFree;
        SpatialEntry entry;
    };
    SpatialLeafHandle* handle;
};

// What a walk reads of node i, kept at walk[i] beside the node: its box (x, y, z), with `next` in
// the minimum's fourth lane and `child1` (NullIndex for a leaf) in the maximum's. Half a cache
// line, so a walk or a refit touches little memory; an inner node's `child2` is its `child1`'s
// `next`.
struct alignas(32) SpatialWalkNode
{
    float min[3];
    uint32_t next;
    float max[3];
    uint32_t child1;
};

class SpatialTree
{
public:
    static constexpr uint32_t NullIndex = 0xFFFFFFFFu;
    static constexpr uint64_t kInitialCapacity = 4096;
    // Subtrees of at most this many nodes are prefetched whole when a walk enters them.
    static constexpr uint32_t kPrefetchNodes = 16;

    SpatialTree();
    ~SpatialTree();
    SpatialTree(const SpatialTree&) = delete;
    SpatialTree& operator=(const SpatialTree&) = delete;

    // Grows the array to c nodes (never shrinks); false when the allocation fails.
    bool Reserve(uint64_t c);
    // A node from the free list (doubling the array when it is empty), or NullIndex.
    uint32_t TakeNode(uint32_t type);
    bool InsertLeaf(uint32_t leaf);
    uint32_t ChooseSibling(uint32_t leaf) const;
    void EnlargeAncestors(uint32_t i);
    void RemoveLeaf(SpatialLeafHandle& handle);
    void MoveNode(uint32_t from, uint32_t to);
    void SetNextOnRightSpine(uint32_t node, uint32_t next);
    void Refit(uint32_t leaf);
    void FreeNode(uint32_t i);

    // Renumbers the nodes in walk order (same tree, same boxes, same walk; handles follow) when
    // the insertions and removals since the last renumbering reach a quarter of the nodes in use, so
    // walks read the array forwards. Nobody may hold a node index across the call.
    bool RelayoutIfChurned();
    bool Relayout();

    // Node i's box (fourth lanes 0).
    fVector4 BoundsMin(uint32_t i) const { return fVector4(_mm_and_ps(_mm_load_ps(walk[i].min), XYZMask())); }
    fVector4 BoundsMax(uint32_t i) const { return fVector4(_mm_and_ps(_mm_load_ps(walk[i].max), XYZMask())); }
    // Sets node i's box (a leaf's before it is inserted or refitted).
    void SetBounds(uint32_t i, const fVector4& lo, const fVector4& hi)
    {
        StoreBox(i, lo.m, hi.m);
    }

private:
    // Frees the arrays in use and takes these (the parents array may be the one in use).
    void Adopt(SpatialTreeNode* freshNodes, SpatialWalkNode* freshWalk, uint32_t* freshParents);
    static __m128 XYZMask() { return _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)); }
    // Writes x, y and z of the box; the links in the fourth lanes stay.
    void StoreBox(uint32_t i, __m128 lo, __m128 hi)
    {
        SpatialWalkNode& w = walk[i];
        const uint32_t next = w.next, child1 = w.child1;
        _mm_store_ps(w.min, lo);
        _mm_store_ps(w.max, hi);
        w.next = next;
        w.child1 = child1;
    }
    void SyncLinks(uint32_t i)
    {
        const SpatialTreeNode& n = nodes[i];
        walk[i].next = n.next;
        walk[i].child1 = n.type == SpatialTreeNode::Inner ? n.child1 : NullIndex;
        parents[i] = n.parent;
    }

public:

    // Stackless walk: the node test decides whether a subtree is entered; the visitor gets leaves.
    // The test reads x, y and z of the boxes it is given; their fourth lanes are not coordinates.
    template <typename NodeTest, typename LeafVisitor>
    void Visit(NodeTest&& test, LeafVisitor&& visit) const
    {
        uint32_t prefetched = 0;
        uint32_t i = root;
        while (i != NullIndex)
        {
            const SpatialWalkNode& w = walk[i];
            _mm_prefetch(reinterpret_cast<const char*>(walk + (w.next == NullIndex ? i : w.next)), _MM_HINT_T0);
            const fVector4 mn(_mm_load_ps(w.min)), mx(_mm_load_ps(w.max));
            if (!test(mn, mx))
                i = w.next;
            else if (w.child1 == NullIndex)
            {
                visit(nodes[i]);
                i = w.next;
            }
            else
            {
                // In walk order a subtree is the run up to its `next`: a small one is fetched whole
                // at once rather than one miss after the other.
                const uint32_t end = w.next;
                if (end > i + 1 && end - i <= kPrefetchNodes && end != NullIndex && end > prefetched)
                {
                    for (uint32_t k = i + 2; k < end; k += 2)
                        _mm_prefetch(reinterpret_cast<const char*>(walk + k), _MM_HINT_T0);
                    prefetched = end;
                }
                i = w.child1;
            }
        }
    }

    uint64_t capacity = 0;
    SpatialTreeNode* nodes = nullptr;
    uint64_t nodeCount = 0;
    uint32_t freeHead = NullIndex;
    uint32_t root = NullIndex;
    // One per node: the box, and `next` and `child1` as in the node (free nodes' links are stale).
    SpatialWalkNode* walk = nullptr;
    // One per node: `parent` as in the node, for refits.
    uint32_t* parents = nullptr;
    // Insertions and removals since the last renumbering.
    uint64_t churn = 0;
};
