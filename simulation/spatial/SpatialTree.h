// The spatial database's threaded bounding-volume tree: nodes in one growing array with an index
// free list. Invariants: a leaf's box is its shape's bounds; an inner node's box contains its
// children's; `next` of every node is where a depth-first walk continues after its subtree, so
// entering `child1` of inner nodes and following `next` otherwise visits every node once.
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

    fVector4 boundsMin;
    fVector4 boundsMax;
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

class SpatialTree
{
public:
    static constexpr uint32_t NullIndex = 0xFFFFFFFFu;
    static constexpr uint64_t kInitialCapacity = 4096;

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

    // Stackless walk: the node test decides whether a subtree is entered; the visitor gets leaves.
    template <typename NodeTest, typename LeafVisitor>
    void Visit(NodeTest&& test, LeafVisitor&& visit) const
    {
        uint32_t i = root;
        while (i != NullIndex)
        {
            const SpatialTreeNode& n = nodes[i];
            if (!test(n.boundsMin, n.boundsMax))
                i = n.next;
            else if (n.type == SpatialTreeNode::Leaf)
            {
                visit(n);
                i = n.next;
            }
            else
                i = n.child1;
        }
    }

    uint64_t capacity = 0;
    SpatialTreeNode* nodes = nullptr;
    uint64_t nodeCount = 0;
    uint32_t freeHead = NullIndex;
    uint32_t root = NullIndex;
};
