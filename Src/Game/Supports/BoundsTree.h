// A pooled binary tree of axis-aligned boxes with stable owner handles and stackless walks.
// Invariant: every node's skip index is the node a pre-order walk reaches once that node's
// subtree is done, so a walk needs no stack; a leaf's owner handle always names its slot.
#pragma once

#include <cstdint>

class BoundsTree;

struct BoundsTreeHandle
{
    BoundsTree* tree = nullptr;
    uint32_t index = 0xFFFFFFFFu;
};

struct BoundsTreeBox
{
    float min[4];
    float max[4];

    static BoundsTreeBox Empty();
    static BoundsTreeBox Point(float x, float y, float z);
    bool IsEmpty() const { return !(min[0] <= max[0] && min[1] <= max[1] && min[2] <= max[2]); }
    bool Overlaps(const BoundsTreeBox& other) const;
    bool Contains(const BoundsTreeBox& other) const;
    void Widen(const BoundsTreeBox& other);
    void WidenPoint(float x, float y, float z, float radius = 0.0f);
};

class BoundsTree
{
public:
    static constexpr uint32_t kInvalid = 0xFFFFFFFFu;
    enum Kind : uint32_t { kLeaf = 0, kInner = 1, kAllocated = 2, kFree = 3 };

    struct Node
    {
        BoundsTreeBox box;
        uint32_t kind;
        uint32_t parent;
        uint32_t skip;
        uint32_t pad;
        union
        {
            struct { uint64_t payload; BoundsTreeHandle* owner; } leaf;
            struct { uint32_t left, right; } inner;
            uint32_t nextFree;
        };
    };

    BoundsTree() = default;
    ~BoundsTree();
    BoundsTree(const BoundsTree&) = delete;
    BoundsTree& operator=(const BoundsTree&) = delete;

    // Grows the pool to n nodes; a no-op when it already holds that many.
    bool Reserve(uint32_t n);
    // Takes a free node (growing the pool when none is left) and marks it allocated; the caller
    // fills box, payload and owner, sets kind kLeaf and links it with InsertLeaf. kInvalid when
    // the pool cannot grow.
    uint32_t AllocateNode();
    void InsertLeaf(uint32_t index);
    // Unlinks and frees the handle's leaf and clears the handle; a cleared handle is a no-op.
    void RemoveLeaf(BoundsTreeHandle& handle);
    // AllocateNode, fill and InsertLeaf in one; the handle must stay at its address while linked.
    bool InsertBox(const BoundsTreeBox& box, uint64_t payload, BoundsTreeHandle& handle);

    // Calls visit(payload) for every leaf whose box overlaps the box (touching faces count).
    template <class Visit>
    void Walk(const BoundsTreeBox& box, Visit&& visit) const
    {
        uint32_t i = m_root;
        while (i != kInvalid)
        {
            const Node& n = m_nodes[i];
            if (!n.box.Overlaps(box))
                i = n.skip;
            else if (n.kind == kLeaf)
            {
                visit(n.leaf.payload);
                i = n.skip;
            }
            else
                i = n.inner.left;
        }
    }

    uint32_t Root() const { return m_root; }
    uint32_t Capacity() const { return m_capacity; }
    uint32_t UsedCount() const { return m_used; }
    const Node& NodeAt(uint32_t index) const { return m_nodes[index]; }
    // Depth of the deepest leaf (1 for a lone root, 0 when empty).
    uint32_t Depth() const;

private:
    void FreeNode(uint32_t index);
    void MoveNode(uint32_t from, uint32_t to);

    Node* m_nodes = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_used = 0;
    uint32_t m_freeHead = kInvalid;
    uint32_t m_root = kInvalid;
};
