// Loose quadtree over the x-z plane holding the edges and triangles of a triangulation. Each
// object sits in the one node whose size is the power of two at or below its extent and whose
// cell holds its box centre, so the object lies within that node's loose box (centre +- 2 size);
// every node's subtree lies within its loose box, which is what lets a query skip a subtree.
// One thread uses an index at a time; objects are owned by the caller and linked in place.
#pragma once

#include "kestro/src/core/memory/fLockFreePool.h"

#include <cstdint>

struct TriangulationIndexNode;

// The index's links, embedded at the start of every indexed record. The box is set by the owner
// before Insert and must not change while the record is indexed.
struct TriangulationIndexEntry
{
    TriangulationIndexEntry* indexNext = nullptr;
    TriangulationIndexEntry* indexPrev = nullptr;
    TriangulationIndexNode* indexNode = nullptr;
    float boxMinX = 0.0f, boxMinZ = 0.0f, boxMaxX = 0.0f, boxMaxZ = 0.0f;
};

struct TriangulationIndexNode
{
    // Objects in insertion order; empty when first is null.
    TriangulationIndexEntry* first;
    TriangulationIndexEntry* last;
    // By quadrant: bit 0 set when the child's centre x is not below this node's, bit 1 for z.
    TriangulationIndexNode* children[4];
    TriangulationIndexNode* parent;
    int32_t slot;  // index in the parent's children; 4 for the root
    float centreX, centreZ;
    float size;  // cell centre +- size, loose box centre +- 2 size
};

class TriangulationIndex
{
public:
    TriangulationIndex();
    ~TriangulationIndex();
    TriangulationIndex(const TriangulationIndex&) = delete;
    TriangulationIndex& operator=(const TriangulationIndex&) = delete;

    // False (and the object not indexed) when its box is not finite or no node could be had.
    bool Insert(TriangulationIndexEntry* object);
    // Unlinks the object and prunes emptied nodes; returns the object that followed it in
    // traversal order, so that a walk can remove as it goes.
    TriangulationIndexEntry* Remove(TriangulationIndexEntry* object);
    // Remove without looking for the next object.
    void Erase(TriangulationIndexEntry* object);
    // Forgets every object (their links are left as they are) and returns every node.
    void Clear();

    // Traversal: depth first from the root, children 0 to 3, a node's objects before its children.
    TriangulationIndexEntry* First() const;
    static TriangulationIndexEntry* Next(const TriangulationIndexEntry* object);

    // Yields every object whose box overlaps the query box (boundaries included) and possibly
    // others of subtrees whose loose box lies wholly inside it.
    class Cursor
    {
    public:
        TriangulationIndexEntry* Current() const { return m_object; }
        void Next();

    private:
        friend class TriangulationIndex;
        void Enter(const TriangulationIndexNode* node);
        void Settle();
        bool Overlaps(const TriangulationIndexNode* node) const;

        const TriangulationIndexNode* m_root = nullptr;
        const TriangulationIndexNode* m_node = nullptr;
        // The highest node whose loose box lies inside the query box on the current path; null
        // while objects are still tested one by one.
        const TriangulationIndexNode* m_whole = nullptr;
        TriangulationIndexEntry* m_object = nullptr;
        float m_minX = 0.0f, m_minZ = 0.0f, m_maxX = 0.0f, m_maxZ = 0.0f;
    };
    Cursor Query(float minX, float minZ, float maxX, float maxZ) const;
    // The first object a Query of this box would yield for which match(object) holds, or null:
    // the same walk without a cursor's state, for the point lookups that stop at the first hit.
    template <typename Match>
    TriangulationIndexEntry* FindFirst(float minX, float minZ, float maxX, float maxZ, Match&& match) const;

    uint64_t NodeCount() const { return m_nodeCount; }
    const TriangulationIndexNode& Root() const { return m_root; }

    // The node size and centre an object of this box goes to.
    static void NodeKey(float minX, float minZ, float maxX, float maxZ, float& size, float& centreX, float& centreZ);

    static constexpr uint32_t kKeyCacheBits = 7;

private:
    TriangulationIndexNode* NewNode(float centreX, float centreZ, float size, TriangulationIndexNode* parent,
                                    int32_t slot);
    void FreeNode(TriangulationIndexNode* node);
    void FreeSubtree(TriangulationIndexNode* node);
    void Append(TriangulationIndexNode* home, TriangulationIndexEntry* object);

    TriangulationIndexNode m_root;
    fLockFreePool m_nodePool;
    uint64_t m_nodeCount = 0;
    // Where the last object went; a hint for the next insertion, forgotten when the node goes.
    TriangulationIndexNode* m_lastNode = nullptr;
    // Recently used nodes by a hash of their key, forgotten when the node goes: most objects
    // join a node that exists, and the cache finds it without a descent.
    TriangulationIndexNode* m_keyCache[1u << kKeyCacheBits] = {};
};

// The node after n in a query's depth-first walk: its first child to enter, else the next
// sibling to enter of n or of an ancestor; null at the end. Below `whole` every node is entered,
// and `whole` is cleared when the walk leaves its subtree.
template <typename Overlaps>
const TriangulationIndexNode* TriangulationIndexNextInQuery(const TriangulationIndexNode* n,
                                                            const TriangulationIndexNode* root,
                                                            const TriangulationIndexNode*& whole, Overlaps&& overlaps)
{
    for (const TriangulationIndexNode* child : n->children)
        if (child && (whole || overlaps(child)))
            return child;
    while (n != root)
    {
        if (whole == n)
            whole = nullptr;
        const TriangulationIndexNode* p = n->parent;
        for (int32_t i = n->slot + 1; i < 4; ++i)
        {
            const TriangulationIndexNode* c = p->children[i];
            if (c && (whole || overlaps(c)))
                return c;
        }
        n = p;
    }
    return nullptr;
}

template <typename Match>
TriangulationIndexEntry* TriangulationIndex::FindFirst(float minX, float minZ, float maxX, float maxZ,
                                                       Match&& match) const
{
    auto overlaps = [&](const TriangulationIndexNode* n) {
        const float r = 2.0f * n->size;
        return n->centreX - r <= maxX && minX <= n->centreX + r && n->centreZ - r <= maxZ && minZ <= n->centreZ + r;
    };
    // As the cursor: `whole` is the highest node on the path whose loose box lies inside the
    // query box; below it objects are offered without their own box test.
    const TriangulationIndexNode* n = &m_root;
    const TriangulationIndexNode* whole = nullptr;
    for (;;)
    {
        for (TriangulationIndexEntry* o = n->first; o; o = o->indexNext)
            if ((whole || (o->boxMinX <= maxX && minX <= o->boxMaxX && o->boxMinZ <= maxZ && minZ <= o->boxMaxZ)) &&
                match(o))
                return o;
        n = TriangulationIndexNextInQuery(n, &m_root, whole, overlaps);
        if (!n)
            return nullptr;
        if (!whole)
        {
            const float r = 2.0f * n->size;
            if (minX <= n->centreX - r && n->centreX + r <= maxX && minZ <= n->centreZ - r && n->centreZ + r <= maxZ)
                whole = n;
        }
    }
}
