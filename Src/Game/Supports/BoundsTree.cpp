// Bounding-box tree: insertion by nearest box centre, removal by promoting the sibling, both
// moving nodes between slots so that parents keep their child indices and skips stay valid.
#include "Src/Game/Supports/BoundsTree.h"

#include <cstring>
#include <new>

namespace
{
// Stores boxes with payloads in one node array addressed by index, so that a walk can find the
// payloads near a query box. InsertBox takes a slot from the free list, fills it as a leaf and has
// InsertLeaf pair it with an existing leaf under an inner node; RemoveLeaf undoes such a pairing.
// Both rely on MoveNode to repair handles, parents and skips, then climb the ancestors so that an
// inner box covers both children. Allocation may replace the array: indices survive that, node
// references do not.
constexpr float kBoundsTreeHuge = 3.4028235e38f;

// Compares min + max, which is twice the centre, so the result is four times the squared distance:
// centres 0 and 1 on one axis give 4. That is enough for choosing the nearer of two boxes, but it
// is not a distance to use elsewhere.
inline float BoundsTreeCentreDistance(const BoundsTreeBox& a, const BoundsTreeBox& b)
{
    float d = 0.0f;
    for (int k = 0; k < 3; ++k)
    {
        const float e = (a.min[k] + a.max[k]) - (b.min[k] + b.max[k]);
        d += e * e;
    }
    return d;
}

inline BoundsTreeBox BoundsTreeUnion(const BoundsTreeBox& a, const BoundsTreeBox& b)
{
    BoundsTreeBox u = a;
    u.Widen(b);
    return u;
}

inline bool BoundsTreeSameBox(const BoundsTreeBox& a, const BoundsTreeBox& b)
{
    for (int k = 0; k < 3; ++k)
        if (a.min[k] != b.min[k] || a.max[k] != b.max[k])
            return false;
    return true;
}
} // namespace

BoundsTreeBox BoundsTreeBox::Empty()
{
    // Inverted limits make this the neutral start for Widen: the first finite box merged in
    // replaces both ends.
    return {{kBoundsTreeHuge, kBoundsTreeHuge, kBoundsTreeHuge, kBoundsTreeHuge},
            {-kBoundsTreeHuge, -kBoundsTreeHuge, -kBoundsTreeHuge, -kBoundsTreeHuge}};
}

BoundsTreeBox BoundsTreeBox::Point(float x, float y, float z)
{
    return {{x, y, z, 0.0f}, {x, y, z, 0.0f}};
}

bool BoundsTreeBox::Overlaps(const BoundsTreeBox& o) const
{
    for (int k = 0; k < 3; ++k)
    {
        const float lo = min[k] > o.min[k] ? min[k] : o.min[k];
        const float hi = max[k] < o.max[k] ? max[k] : o.max[k];
        // Written as a negated comparison so that a NaN limit counts as no overlap; lo equal to
        // hi, a shared face, still overlaps.
        if (!(lo <= hi))
            return false;
    }
    return true;
}

bool BoundsTreeBox::Contains(const BoundsTreeBox& o) const
{
    // Limits may coincide, so a box contains itself, and an Empty() box lies inside any box with
    // finite ordered limits.
    for (int k = 0; k < 3; ++k)
        if (!(min[k] <= o.min[k] && o.max[k] <= max[k]))
            return false;
    return true;
}

void BoundsTreeBox::Widen(const BoundsTreeBox& o)
{
    // Runs over the fourth lane too, which Overlaps and Contains never read.
    for (int k = 0; k < 4; ++k)
    {
        if (o.min[k] < min[k])
            min[k] = o.min[k];
        if (o.max[k] > max[k])
            max[k] = o.max[k];
    }
}

void BoundsTreeBox::WidenPoint(float x, float y, float z, float r)
{
    const float p[3] = {x, y, z};
    for (int k = 0; k < 3; ++k)
    {
        if (p[k] - r < min[k])
            min[k] = p[k] - r;
        if (p[k] + r > max[k])
            max[k] = p[k] + r;
    }
}

BoundsTree::~BoundsTree()
{
    delete[] m_nodes;
}

bool BoundsTree::Reserve(uint32_t n)
{
    // The pool only grows, and on a failed allocation the old array and free list stay as they
    // were.
    if (n <= m_capacity)
        return true;
    Node* nodes = new (std::nothrow) Node[n];
    if (nodes == nullptr)
        return false;
    // A plain byte copy is enough because nodes refer to each other by index, and the owner
    // pointers lead to handles outside the array.
    if (m_capacity != 0)
        std::memcpy(static_cast<void*>(nodes), m_nodes, sizeof(Node) * m_capacity);
    // New nodes go onto the free list in index order, ahead of the old free nodes.
    for (uint32_t i = m_capacity; i < n; ++i)
    {
        Node& node = nodes[i];
        std::memset(static_cast<void*>(&node), 0, sizeof(Node));
        node.box = BoundsTreeBox::Empty();
        node.kind = kFree;
        node.parent = kInvalid;
        node.skip = kInvalid;
        // The last new node links to the old free list: growing from 16 to 32 chains 16 to 31 and
        // then whatever was free before.
        node.nextFree = i + 1 < n ? i + 1 : m_freeHead;
    }
    m_freeHead = m_capacity;
    delete[] m_nodes;
    m_nodes = nodes;
    m_capacity = n;
    return true;
}

uint32_t BoundsTree::AllocateNode()
{
    if (m_freeHead == kInvalid)
    {
        // Index 0xFFFFFFFF is kInvalid, so the capacity stops one short of it and no slot can
        // carry that index.
        if (m_capacity >= 0xFFFFFFFEu)
            return kInvalid;
        // An empty pool has nothing to double; start it at a small block.
        uint64_t grown = m_capacity == 0 ? 16u : uint64_t(m_capacity) * 2u;
        if (grown > 0xFFFFFFFEu)
            grown = 0xFFFFFFFEu;
        if (!Reserve(uint32_t(grown)))
            return kInvalid;
    }
    const uint32_t i = m_freeHead;
    Node& n = m_nodes[i];
    m_freeHead = n.nextFree;
    n.kind = kAllocated;
    n.parent = kInvalid;
    n.skip = kInvalid;
    ++m_used;
    return i;
}

void BoundsTree::FreeNode(uint32_t index)
{
    Node& n = m_nodes[index];
    n.kind = kFree;
    n.box = BoundsTreeBox::Empty();
    n.parent = kInvalid;
    n.skip = kInvalid;
    // nextFree shares storage with the leaf and inner contents, so whatever the caller still needs
    // from the node must be read before this call. The slot goes to the head of the list and is
    // the next one handed out.
    n.nextFree = m_freeHead;
    m_freeHead = index;
    --m_used;
}

// Copies box, kind and contents into another slot, which keeps its own parent and skip; the
// moved leaf's owner and the moved inner node's children are pointed at the new slot.
void BoundsTree::MoveNode(uint32_t from, uint32_t to)
{
    Node& src = m_nodes[from];
    Node& dst = m_nodes[to];
    dst.box = src.box;
    dst.kind = src.kind;
    if (src.kind == kLeaf)
    {
        dst.leaf = src.leaf;
        if (dst.leaf.owner != nullptr)
            dst.leaf.owner->index = to;
        return;
    }
    dst.inner = src.inner;
    // Only the two direct children name the moved node as parent; deeper nodes name slots that did
    // not move. The source slot is left as it is for the caller to reuse or free.
    m_nodes[dst.inner.left].parent = to;
    m_nodes[dst.inner.right].parent = to;
    // The right spine of the moved subtree ends where the moved node ends.
    uint32_t r = dst.inner.right;
    // Each node down the right edge ends its subtree where the moved node does, so all of them
    // take the new skip. Left children skip to their right sibling, whose index has not changed.
    for (;;)
    {
        m_nodes[r].skip = dst.skip;
        if (m_nodes[r].kind != kInner)
            break;
        r = m_nodes[r].inner.right;
    }
}

void BoundsTree::InsertLeaf(uint32_t leaf)
{
    if (m_root == kInvalid)
    {
        m_root = leaf;
        m_nodes[leaf].parent = kInvalid;
        m_nodes[leaf].skip = kInvalid;
        return;
    }
    // Allocated before any node reference is taken, since growing the pool would leave such a
    // reference dangling.
    const uint32_t moved = AllocateNode();
    if (moved == kInvalid)
        return;
    const BoundsTreeBox leafBox = m_nodes[leaf].box;
    uint32_t s = m_root;
    // Descends to one leaf, going left on a tie. With leaves centred at x = 0 and x = 10, a new
    // one at x = 2 scores 16 against 256 and pairs with the first.
    while (m_nodes[s].kind == kInner)
    {
        const Node& n = m_nodes[s];
        const float dl = BoundsTreeCentreDistance(m_nodes[n.inner.left].box, leafBox);
        const float dr = BoundsTreeCentreDistance(m_nodes[n.inner.right].box, leafBox);
        s = dl <= dr ? n.inner.left : n.inner.right;
    }
    // Slot s turns from leaf into inner node, so its parent's child index needs no change. The
    // walk order becomes s, new leaf, moved leaf, then the old skip target, and the skips set here
    // follow that order.
    const uint32_t oldSkip = m_nodes[s].skip;
    m_nodes[moved].parent = s;
    m_nodes[moved].skip = oldSkip;
    MoveNode(s, moved);

    Node& inner = m_nodes[s];
    inner.kind = kInner;
    inner.inner.left = leaf;
    inner.inner.right = moved;
    inner.box = BoundsTreeUnion(leafBox, m_nodes[moved].box);
    inner.skip = oldSkip;
    m_nodes[leaf].parent = s;
    m_nodes[leaf].skip = moved;

    uint32_t child = s;
    uint32_t p = inner.parent;
    while (p != kInvalid)
    {
        Node& pn = m_nodes[p];
        // Once an ancestor already holds the child box, those above it hold it too, so the climb
        // can end early.
        if (pn.box.Contains(m_nodes[child].box))
            break;
        pn.box.Widen(m_nodes[child].box);
        child = p;
        p = pn.parent;
    }
}

bool BoundsTree::InsertBox(const BoundsTreeBox& box, uint64_t payload, BoundsTreeHandle& handle)
{
    const uint32_t i = AllocateNode();
    if (i == kInvalid)
        return false;
    Node& n = m_nodes[i];
    n.box = box;
    n.leaf.payload = payload;
    // The tree keeps the handle's address and writes a new index through it whenever the leaf
    // moves. Pass a handle that is not linked, because its old slot number is overwritten here.
    n.leaf.owner = &handle;
    n.kind = kLeaf;
    handle.tree = this;
    handle.index = i;
    InsertLeaf(i);
    return true;
}

void BoundsTree::RemoveLeaf(BoundsTreeHandle& handle)
{
    if (handle.tree != this || handle.index == kInvalid)
        return;
    const uint32_t leaf = handle.index;
    const uint32_t p = m_nodes[leaf].parent;
    if (p == kInvalid)
        m_root = kInvalid;
    else
    {
        const uint32_t sibling = m_nodes[p].inner.left == leaf ? m_nodes[p].inner.right : m_nodes[p].inner.left;
        // The sibling takes over the parent's slot, so the grandparent's child index stays right
        // and the sibling's old slot becomes free.
        MoveNode(sibling, p);
        FreeNode(sibling);
        uint32_t a = m_nodes[p].parent;
        while (a != kInvalid)
        {
            Node& an = m_nodes[a];
            const BoundsTreeBox u = BoundsTreeUnion(m_nodes[an.inner.left].box, m_nodes[an.inner.right].box);
            // An unchanged union means no higher box can change either, as each depends only on
            // its children.
            if (BoundsTreeSameBox(u, an.box))
                break;
            an.box = u;
            a = an.parent;
        }
    }
    handle.tree = nullptr;
    handle.index = kInvalid;
    FreeNode(leaf);
}

uint32_t BoundsTree::Depth() const
{
    uint32_t deepest = 0;
    for (uint32_t i = 0; i < m_capacity; ++i)
    {
        if (m_nodes[i].kind != kLeaf)
            continue;
        // Climbs from each leaf to the root, so the cost is the leaf count times the depth.
        uint32_t d = 1;
        for (uint32_t p = m_nodes[i].parent; p != kInvalid; p = m_nodes[p].parent)
            ++d;
        if (d > deepest)
            deepest = d;
    }
    return deepest;
}
