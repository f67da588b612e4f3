// Unbounded sparse loose octree of axis-aligned boxes. An item lives in the node whose cell is its
// own cell (a power-of-two cube fixed by the item's size and centre), so an item that moves within
// its cell costs one comparison. Every node but the root holds an item or at least two children.
// Not thread-safe: one owner updates and queries it.
#pragma once

#include "kestro/src/core/memory/fChunkPool.h"

#include <cstdint>

struct frCullVolume;

class CullOctree
{
public:
    struct Node;

    // Owned by the tree's item pool, handed to the user between AllocateItem and FreeItem. The
    // user sets the box and id; the links are the tree's.
    // What a walk reads (the box, the id and the next item) leads the block.
    struct Item
    {
        float minimum[4];
        float maximum[4];
        uint32_t userId;
        Item* next;
        Item* prev;
        Node* node;
    };

    // What a query's test of a node reads (the cell and the item list) leads the block.
    struct Node
    {
        float centre[4];
        float halfEdge;
        uint16_t index;     // slot in the parent, 0..7; 8 for the root
        uint16_t childMask; // bit k set while children[k] is not null
        Item* items;
        Node* parent;
        Node* children[8];
    };

    // Iteration state shared by the three query kinds; filled by First.
    struct Cursor
    {
        Node* node = nullptr;
        Item* item = nullptr;
        Node* fullRoot = nullptr;  // a node whose loose box lies inside the query: its subtree is taken whole
    };

    struct BoxQuery
    {
        float minimum[3];
        float maximum[3];
        Cursor cursor;
    };

    struct SphereQuery
    {
        float minimum[3];  // the sphere's box
        float maximum[3];
        float centre[3];
        float radius;
        float radiusSq;
        Cursor cursor;

        static SphereQuery Make(float x, float y, float z, float r);
    };

    struct ConvexQuery
    {
        const frCullVolume* volume;
        Cursor cursor;
    };

    CullOctree();
    ~CullOctree();
    CullOctree(const CullOctree&) = delete;
    CullOctree& operator=(const CullOctree&) = delete;

    // Null when the pool cannot grow.
    Item* AllocateItem();
    // The item must not be in the tree.
    void FreeItem(Item* item);

    // Null when a node the placement needs cannot be had; the tree is then as it was and the item
    // is not in it.
    Item* Insert(Item* item);
    // Re-places an item whose box changed. Null when it left its cell and could not be placed
    // again: it is then out of the tree.
    Item* Update(Item* item);
    // Takes the item out and returns the next item in walk order (null after the last), so that a
    // tree can be cleared item by item from First.
    Item* Remove(Item* item);
    // The first item in walk order.
    Item* First() const;

    Item* First(BoxQuery& q) const;
    Item* Next(BoxQuery& q) const;
    Item* First(SphereQuery& q) const;
    Item* Next(SphereQuery& q) const;
    Item* First(ConvexQuery& q) const;
    Item* Next(ConvexQuery& q) const;

    // Calls visit for every item whose box meets the volume as TestBox classifies it (not -1), in
    // walk order. A plane that a node's loose box lies wholly inside is not tested again below
    // it, and a lone item of a leaf is tested without its node; a node is skipped only when a
    // plane rejects it, so the items visited are exactly those a scan of every item finds.
    using ItemVisitor = void (*)(void* context, Item& item);
    void ForEachMeeting(const frCullVolume& volume, ItemVisitor visit, void* context) const;
    // The same with visit(Item&) inlined (CullOctreeConvexWalk.inl).
    template <typename Visit>
    void VisitMeeting(const frCullVolume& volume, Visit&& visit) const;

    // The item tests of the three queries, for references that scan every item.
    static bool Meets(const BoxQuery& q, const Item& item);
    static bool Meets(const SphereQuery& q, const Item& item);
    static bool Meets(const ConvexQuery& q, const Item& item);

    // The cell of a box: half-edge d (the largest extent, at least 0.001, rounded down to a power
    // of two) and its centre on the grid of spacing 2d.
    static void CellOf(const float minimum[3], const float maximum[3], float centre[3], float& halfEdge);

    // Structure checks for tests: cell nesting, collapsed chains, items in their own cells, links.
    bool CheckInvariants() const;
    int64_t NodeCount() const { return m_nodePool.AllocationCount(); }
    const fChunkPool& NodePool() const { return m_nodePool; }
    const fChunkPool& ItemPool() const { return m_itemPool; }

private:
    Node* NewNode(const float centre[3], float halfEdge);
    void FreeNode(Node* node);
    void LinkItem(Node* node, Item* item);
    static void FreeToPool(fChunkPool& pool, void* block);

    Node m_root;
    fChunkPool m_nodePool;
    fChunkPool m_itemPool;
};
