// Loose octree placement, collapse and the three query walks. Cells nest because they sit on
// power-of-two grids: a cell of half-edge d lies inside exactly one cell of every larger size.
#include "render/cull/CullOctree.h"
#include "render/cull/CullOctreeConvexWalk.inl"

#include "render/cull/frCullVolume.h"

#include <bit>
#include <cmath>
#include <new>

namespace
{
// Rounds each block size up to a multiple of 16 bytes: a type of 100 bytes would take 112.
constexpr size_t kCullNodeBlock = (sizeof(CullOctree::Node) + 15) & ~size_t(15);
constexpr size_t kCullItemBlock = (sizeof(CullOctree::Item) + 15) & ~size_t(15);
constexpr size_t kCullBlocksPerPage = 64;

// Bit 0 is x, bit 1 is y and bit 2 is z. A coordinate equal to the centre's goes to the upper
// side, matching the half-open range in WithinCell. For example, (1, -1, 0) about the origin gives
// 1 + 4 = 5.
uint32_t OctantAround(const float p[3], const float c[3])
{
    return (p[0] >= c[0] ? 1u : 0u) | (p[1] >= c[1] ? 2u : 0u) | (p[2] >= c[2] ? 4u : 0u);
}

// -d <= p - c < d on every axis.
bool WithinCell(const float p[3], const float c[3], float d)
{
    for (int a = 0; a < 3; ++a)
    {
        const float t = p[a] - c[a];
        // Written as a negated range test so that a NaN counts as outside.
        if (!(t >= -d && t < d))
            return false;
    }
    return true;
}

// Grid lines fall on multiples of 2d, zero included, so no cell straddles the origin. With d = 2,
// p = 5 gives (1 + 0.5) x 4 = 6, the cell 4 to 8, and p = -1 gives -2, the cell -4 to 0.
void CellCentreAt(const float p[3], float d, float out[3])
{
    const float spacing = 2.0f * d;
    for (int a = 0; a < 3; ++a)
        out[a] = (std::floor(p[a] / spacing) + 0.5f) * spacing;
}

// An item's centre lies within d of the cell's centre and its half extent is below d, so the item
// reaches less than 2d. A child cell is at most half as large and lies inside this one, so its
// loose box is inside this loose box too. Rejecting or accepting a node therefore settles its
// whole subtree.
void LooseBox(const CullOctree::Node& n, float lo[3], float hi[3])
{
    const float r = 2.0f * n.halfEdge;
    for (int a = 0; a < 3; ++a)
    {
        lo[a] = n.centre[a] - r;
        hi[a] = n.centre[a] + r;
    }
}

bool BoxesOverlap(const float aLo[3], const float aHi[3], const float bLo[3], const float bHi[3])
{
    return aLo[0] <= bHi[0] && aHi[0] >= bLo[0] && aLo[1] <= bHi[1] && aHi[1] >= bLo[1] && aLo[2] <= bHi[2] &&
           aHi[2] >= bLo[2];
}

bool BoxWithin(const float lo[3], const float hi[3], const float outerLo[3], const float outerHi[3])
{
    return lo[0] >= outerLo[0] && hi[0] <= outerHi[0] && lo[1] >= outerLo[1] && hi[1] <= outerHi[1] &&
           lo[2] >= outerLo[2] && hi[2] <= outerHi[2];
}

// A box meets the sphere when the centre is nearer than the box's inscribed radius plus the
// sphere's, or else when the nearest point of the box is within the radius (touching counts, so
// a sphere of radius 0 finds the boxes that contain its centre).
bool BoxMeetsSphere(const float lo[3], const float hi[3], const CullOctree::SphereQuery& q)
{
    float lenSq = 0.0f, minHalf = 3.4028235e38f, distSq = 0.0f;
    for (int a = 0; a < 3; ++a)
    {
        const float m = (lo[a] + hi[a]) * 0.5f;
        const float half = (hi[a] - lo[a]) * 0.5f;
        const float t = q.centre[a] - m;
        lenSq += t * t;
        minHalf = half < minHalf ? half : minHalf;
        // The gap between centre and box on this axis, 0 when the centre is between the faces. For
        // a box 0 to 2 on each axis and a sphere at (3, 1, 1) of radius 1, the centre test fails
        // (2 < 2), but the squared gap 1 <= 1 accepts the touch.
        const float out = q.centre[a] < lo[a] ? lo[a] - q.centre[a] : (q.centre[a] > hi[a] ? q.centre[a] - hi[a] : 0.0f);
        distSq += out * out;
    }
    if (std::sqrt(lenSq) < minHalf + q.radius)
        return true;
    return distSq <= q.radiusSq;
}

// The test types share one convention for CullWalk: NodeTest gives -1 to skip the subtree, 0 to
// test further inside it, and 1 to accept everything below without tests. Here the first child
// entered turns testing off.
struct CullAllTest
{
    int NodeTest(const CullOctree::Node&) const { return 1; }
    bool ItemTest(const CullOctree::Item&) const { return true; }
};

struct CullBoxTest
{
    const CullOctree::BoxQuery& q;
    int NodeTest(const CullOctree::Node& n) const
    {
        float lo[3], hi[3];
        LooseBox(n, lo, hi);
        if (!BoxesOverlap(lo, hi, q.minimum, q.maximum))
            return -1;
        // When the loose box is wholly inside the query, so is every item below, and their own
        // overlap tests can be skipped.
        return BoxWithin(lo, hi, q.minimum, q.maximum) ? 1 : 0;
    }
    bool ItemTest(const CullOctree::Item& i) const { return BoxesOverlap(i.minimum, i.maximum, q.minimum, q.maximum); }
};

struct CullSphereTest
{
    const CullOctree::SphereQuery& q;
    int NodeTest(const CullOctree::Node& n) const
    {
        float lo[3], hi[3];
        LooseBox(n, lo, hi);
        if (!BoxesOverlap(lo, hi, q.minimum, q.maximum) || !BoxMeetsSphere(lo, hi, q))
            return -1;
        // Measures to the farthest corner of the loose box, since the sphere holds the box only if
        // it holds that corner. With half-edge 1 and the centre 3 away along x, the sum is 25 + 4
        // + 4 = 33: radius 6 (36) holds it whole, radius 5 (25) does not.
        const float a = 2.0f * n.halfEdge;
        float farSq = 0.0f;
        for (int k = 0; k < 3; ++k)
        {
            const float t = std::fabs(q.centre[k] - n.centre[k]) + a;
            farSq += t * t;
        }
        return farSq < q.radiusSq ? 1 : 0;
    }
    bool ItemTest(const CullOctree::Item& i) const
    {
        return BoxesOverlap(i.minimum, i.maximum, q.minimum, q.maximum) && BoxMeetsSphere(i.minimum, i.maximum, q);
    }
};

// A node is rejected only by a plane: the volume's point box may not hold all that its planes
// keep, and an item wholly inside the planes is kept whatever the point box says.
struct CullConvexTest
{
    const frCullVolume& v;
    int NodeTest(const CullOctree::Node& n) const
    {
        float lo[3], hi[3];
        LooseBox(n, lo, hi);
        bool crossed = false;
        for (uint16_t i = 0; i < v.planeCount; ++i)
        {
            const fVector4& p = v.planes[i];
            // The corner lying deepest on the inner side of the plane, where normal . point - f[3]
            // <= 0. If even this corner is outside, the whole box is.
            const float nx = p.f[0] > 0.0f ? lo[0] : hi[0], ny = p.f[1] > 0.0f ? lo[1] : hi[1], nz = p.f[2] > 0.0f ? lo[2] : hi[2];
            if (!(p.f[0] * nx + p.f[1] * ny + p.f[2] * nz - p.f[3] <= 0.0f))
                return -1;
            // The opposite corner decides whether the plane cuts the box. For the plane x <= 10
            // and a box from 8 to 12, the near corner gives -2 and the far one 2, so the node is
            // crossed. The loop still goes on, because a later plane may reject the node.
            const float fx = p.f[0] > 0.0f ? hi[0] : lo[0], fy = p.f[1] > 0.0f ? hi[1] : lo[1], fz = p.f[2] > 0.0f ? hi[2] : lo[2];
            crossed = crossed || !(p.f[0] * fx + p.f[1] * fy + p.f[2] * fz - p.f[3] <= 0.0f);
        }
        return crossed ? 0 : 1;
    }
    bool ItemTest(const CullOctree::Item& i) const { return v.TestBox(i.minimum, i.maximum) != -1; }
};

// Depth-first from the cursor: the rest of the current node's items, then its children 0..7,
// then back up through the parents. Inside a node whose loose box the query holds whole, nothing
// is tested until the walk climbs out of that node again.
template <typename Test>
CullOctree::Item* CullWalk(CullOctree::Cursor& c, const CullOctree::Node* root, const Test& test)
{
    while (c.node)
    {
        while (c.item)
        {
            CullOctree::Item* it = c.item;
            // Moves on before returning, so the next call resumes after this item.
            c.item = it->next;
            if (c.fullRoot || test.ItemTest(*it))
                return it;
        }
        CullOctree::Node* n = c.node;
        uint32_t slot = 0;
        for (;;)
        {
            CullOctree::Node* entered = nullptr;
            for (; slot < 8 && !entered; ++slot)
            {
                CullOctree::Node* child = n->children[slot];
                if (!child)
                    continue;
                if (!c.fullRoot)
                {
                    const int r = test.NodeTest(*child);
                    if (r < 0)
                        continue;
                    // Only children are tested, so the root itself cannot become fullRoot.
                    if (r > 0)
                        c.fullRoot = child;
                }
                entered = child;
            }
            if (entered)
            {
                c.node = entered;
                c.item = entered->items;
                break;
            }
            if (n == root)
            {
                // A null node marks the walk as finished, and further calls return null at once.
                c.node = nullptr;
                return nullptr;
            }
            // Must be cleared before climbing, because the siblings that come next are outside the
            // accepted node and need their own tests.
            if (n == c.fullRoot)
                c.fullRoot = nullptr;
            // Resumes the parent's scan just after the child the walk came from. Each node's index
            // must therefore match its slot in the parent.
            slot = n->index + 1;
            n = n->parent;
        }
    }
    return nullptr;
}

bool CellFinite(const float c[3], float d)
{
    return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]) && std::isfinite(d);
}
} // namespace

void CullOctree::ForEachMeeting(const frCullVolume& volume, ItemVisitor visit, void* context) const
{
    VisitMeeting(volume, [visit, context](Item& item) { visit(context, item); });
}


// These run the walks' item test on a single item. They read just its bounds, so the item need not
// be in the tree.
bool CullOctree::Meets(const BoxQuery& q, const Item& item) { return CullBoxTest{q}.ItemTest(item); }
bool CullOctree::Meets(const SphereQuery& q, const Item& item) { return CullSphereTest{q}.ItemTest(item); }
bool CullOctree::Meets(const ConvexQuery& q, const Item& item) { return CullConvexTest{*q.volume}.ItemTest(item); }

// The box and the squared radius are derived here and the tests use them beside the centre and
// radius, so a moved or resized sphere needs a new query rather than a change to one field.
CullOctree::SphereQuery CullOctree::SphereQuery::Make(float x, float y, float z, float r)
{
    SphereQuery q;
    q.minimum[0] = x - r;
    q.minimum[1] = y - r;
    q.minimum[2] = z - r;
    q.maximum[0] = x + r;
    q.maximum[1] = y + r;
    q.maximum[2] = z + r;
    q.centre[0] = x;
    q.centre[1] = y;
    q.centre[2] = z;
    q.radius = r;
    q.radiusSq = r * r;
    return q;
}

CullOctree::CullOctree()
    : m_root{},
      m_nodePool(&fDefaultParentAllocator(), kCullNodeBlock, fChunkPool::ComputeChunkBytes(kCullNodeBlock, kCullBlocksPerPage)),
      m_itemPool(&fDefaultParentAllocator(), kCullItemBlock, fChunkPool::ComputeChunkBytes(kCullItemBlock, kCullBlocksPerPage))
{
    // 8 lies outside the child slots 0 to 7, as the root sits in no parent.
    m_root.index = 8;
}

// The pools give every page back; items still held by users die with them.
CullOctree::~CullOctree() = default;

// The half-edge is the longest edge rounded down to a power of two, so the edge is at least d and
// below 2d. A box from (0, 0, 0) to (3, 1, 1) has longest edge 3, half-edge 2 and cell centre (2,
// 2, 2).
void CullOctree::CellOf(const float minimum[3], const float maximum[3], float centre[3], float& halfEdge)
{
    // The lower limit gives points and flat boxes a usable cell; it rounds down to 2^-10.
    float s = 0.001f;
    float c[3];
    for (int a = 0; a < 3; ++a)
    {
        const float e = maximum[a] - minimum[a];
        // A NaN edge loses this comparison and leaves s alone, but the centre below becomes NaN,
        // which Insert rejects.
        s = e > s ? e : s;
        c[a] = (minimum[a] + maximum[a]) * 0.5f;
    }
    // Clearing the mantissa bits leaves the power of two at or below s. Infinity stays infinite
    // and so fails the finite check as well.
    halfEdge = std::bit_cast<float>(std::bit_cast<uint32_t>(s) & 0xff800000u);
    CellCentreAt(c, halfEdge, centre);
}

CullOctree::Item* CullOctree::AllocateItem()
{
    void* block = m_itemPool.AllocUnsynchronised();
    if (!block)
        return nullptr;
    Item* item = new (block) Item{};
    return item;
}

// Does not unlink: an item still in the tree has to go through Remove first, or its node keeps a
// pointer to the freed block.
void CullOctree::FreeItem(Item* item)
{
    if (item)
        FreeToPool(m_itemPool, item);
}

void CullOctree::FreeToPool(fChunkPool& pool, void* block)
{
    // The limit below keeps some spare pages and so avoids releasing and fetching them in turn.
    // With 640 blocks and 576 in use, 2880 is not below 2560 and the empty page stays; with 256
    // blocks and 192 in use, 960 < 1024 and the pool is trimmed.
    fChunkPool::ChunkHeader* chunk = fChunkPool::ChunkOf(block, pool.ChunkAlignment());
    pool.FreeUnsynchronised(block);
    // Empty pages go back while the pool is less than four fifths used.
    if (chunk->FreeCount() == static_cast<int64_t>(chunk->blockCount) &&
        pool.AllocationCount() * 5 < pool.TotalBlocks() * 4)
        pool.TrimEmptyChunks();
}

CullOctree::Node* CullOctree::NewNode(const float centre[3], float halfEdge)
{
    void* block = m_nodePool.AllocUnsynchronised();
    if (!block)
        return nullptr;
    Node* n = new (block) Node{};
    n->centre[0] = centre[0];
    n->centre[1] = centre[1];
    n->centre[2] = centre[2];
    n->halfEdge = halfEdge;
    return n;
}

void CullOctree::FreeNode(Node* node)
{
    FreeToPool(m_nodePool, node);
}

// Puts the item at the head of the list and overwrites its old links, so it must not be in another
// list.
void CullOctree::LinkItem(Node* node, Item* item)
{
    item->node = node;
    item->prev = nullptr;
    item->next = node->items;
    if (node->items)
        node->items->prev = item;
    node->items = item;
}

namespace
{
// Replaces whatever the slot held without looking at it. Insert and Remove rely on this to splice
// a node in or out, and must hold the displaced child themselves. childMask has to mirror the
// non-null slots.
void CullAttach(CullOctree::Node* parent, uint32_t slot, CullOctree::Node* child)
{
    parent->children[slot] = child;
    parent->childMask = uint16_t(parent->childMask | (1u << slot));
    child->parent = parent;
    child->index = slot;
}
} // namespace

// Walks down from the root to the item's cell and adds at most two nodes. The item must not be
// linked already, since its node pointer is reset without unlinking. On failure the result is
// null, the item belongs to no node and the tree is unchanged.
CullOctree::Item* CullOctree::Insert(Item* item)
{
    float h[3], d;
    CellOf(item->minimum, item->maximum, h, d);
    item->node = nullptr;
    // A box with a NaN or infinite bound has no cell: placing it would never find a common parent.
    if (!CellFinite(h, d))
        return nullptr;
    // The root has no cell of its own: it splits all space at the origin. From here on, the item's
    // cell lies wholly in octant k of parent.
    Node* parent = &m_root;
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    uint32_t k = OctantAround(h, origin);
    for (;;)
    {
        Node* q = parent->children[k];
        if (!q)
        {
            Node* n = NewNode(h, d);
            if (!n)
                return nullptr;
            CullAttach(parent, k, n);
            LinkItem(n, item);
            return item;
        }
        const bool inside = WithinCell(h, q->centre, q->halfEdge);
        // On a shared grid, two cells of equal size where one holds the other's centre are the
        // same cell.
        if (inside && q->halfEdge == d)
        {
            LinkItem(q, item);
            return item;
        }
        if (inside && q->halfEdge > d)
        {
            parent = q;
            k = OctantAround(h, q->centre);
            continue;
        }
        // The new cell is the larger one and holds q, so it goes between parent and q.
        if (WithinCell(q->centre, h, d))
        {
            Node* n = NewNode(h, d);
            if (!n)
                return nullptr;
            CullAttach(parent, k, n);
            CullAttach(n, OctantAround(q->centre, h), q);
            LinkItem(n, item);
            return item;
        }
        // The smallest cell above both: it lies in q's parent's octant k, which holds both.
        float pc[3];
        // Doubles the size until the cell around h holds q's centre as well. On one axis, with q
        // from 0 to 2 and the new cell from 4 to 6, s = 2 gives 4 to 8, which misses q, and s = 4
        // gives 0 to 8, which holds both. Being the smallest such cell, it has the two in
        // different octants.
        float s = 2.0f * d;
        for (;;)
        {
            CellCentreAt(h, s, pc);
            if (WithinCell(q->centre, pc, s))
                break;
            s *= 2.0f;
            if (!std::isfinite(s))
                return nullptr;
        }
        // Both nodes are made before either is attached, so a failed allocation needs no repair of
        // the tree.
        Node* n = NewNode(h, d);
        Node* p = n ? NewNode(pc, s) : nullptr;
        if (!p)
        {
            if (n)
                FreeNode(n);
            return nullptr;
        }
        CullAttach(parent, k, p);
        CullAttach(p, OctantAround(q->centre, pc), q);
        CullAttach(p, OctantAround(h, pc), n);
        LinkItem(n, item);
        return item;
    }
}

// Call after changing the item's bounds. While the cell stays the same no link changes; otherwise
// the item is taken out and inserted again. A null result means the new bounds found no place and
// the item is now out of the tree. An item not yet in the tree is simply inserted.
CullOctree::Item* CullOctree::Update(Item* item)
{
    float h[3], d;
    CellOf(item->minimum, item->maximum, h, d);
    const Node* n = item->node;
    if (n && n->halfEdge == d && n->centre[0] == h[0] && n->centre[1] == h[1] && n->centre[2] == h[2])
        return item;
    if (n)
        Remove(item);
    return Insert(item);
}

// Returns the item that follows in walk order, so a caller can remove items while going through
// them. Null means there was none, or that the item was not in the tree. The item itself is not
// freed.
CullOctree::Item* CullOctree::Remove(Item* item)
{
    Node* n = item->node;
    if (!n)
        return nullptr;
    // The successor's node holds an item, so no collapse below can free it.
    Cursor c;
    c.node = n;
    c.item = item->next;
    // Has to run before the unlinking, which clears the links the walk starts from.
    Item* next = CullWalk(c, &m_root, CullAllTest{});

    if (item->prev)
        item->prev->next = item->next;
    else
        n->items = item->next;
    if (item->next)
        item->next->prev = item->prev;
    item->node = nullptr;
    item->prev = item->next = nullptr;

    // Restores the rule that a node below the root has items or at least two children. If a
    // joining node p holds just q and n, removing n's last item frees n, then lifts q into p's
    // slot and frees p.
    while (n != &m_root && !n->items)
    {
        Node* only = nullptr;
        uint32_t childCount = 0;
        for (Node* child : n->children)
            if (child)
            {
                only = child;
                ++childCount;
            }
        if (childCount >= 2)
            break;
        Node* parent = n->parent;
        if (childCount == 1)
        {
            // The child lies inside n's cell, which lies in this octant of the parent, so n's slot
            // is right for it. The parent keeps its number of children, so the collapse can stop
            // here.
            CullAttach(parent, n->index, only);
            FreeNode(n);
            break;
        }
        parent->children[n->index] = nullptr;
        parent->childMask = uint16_t(parent->childMask & ~(1u << n->index));
        FreeNode(n);
        // The parent has lost a child and may now break the rule itself.
        n = parent;
    }
    return next;
}

CullOctree::Item* CullOctree::First() const
{
    Cursor c;
    // The cast is needed because the cursor holds a non-const node; the walk writes only to the
    // cursor.
    c.node = const_cast<Node*>(&m_root);
    return CullWalk(c, &m_root, CullAllTest{});
}

CullOctree::Item* CullOctree::First(BoxQuery& q) const
{
    // Starting over resets the cursor, so one query can be run again, even after an unfinished
    // walk.
    q.cursor = Cursor{const_cast<Node*>(&m_root), nullptr, nullptr};
    return Next(q);
}

CullOctree::Item* CullOctree::Next(BoxQuery& q) const
{
    return CullWalk(q.cursor, &m_root, CullBoxTest{q});
}

CullOctree::Item* CullOctree::First(SphereQuery& q) const
{
    q.cursor = Cursor{const_cast<Node*>(&m_root), nullptr, nullptr};
    return Next(q);
}

CullOctree::Item* CullOctree::Next(SphereQuery& q) const
{
    return CullWalk(q.cursor, &m_root, CullSphereTest{q});
}

CullOctree::Item* CullOctree::First(ConvexQuery& q) const
{
    q.cursor = Cursor{const_cast<Node*>(&m_root), nullptr, nullptr};
    return Next(q);
}

CullOctree::Item* CullOctree::Next(ConvexQuery& q) const
{
    // The volume is read again on every call, so it must be non-null and outlive the walk.
    return CullWalk(q.cursor, &m_root, CullConvexTest{*q.volume});
}

namespace
{
// Checks a subtree from the top down and adds its nodes to the caller's count. It stops at the
// first broken rule, so the count is complete only when the result is true.
bool CheckCullNode(const CullOctree::Node* n, int64_t& nodes)
{
    ++nodes;
    uint32_t childCount = 0;
    for (uint32_t k = 0; k < 8; ++k)
    {
        const CullOctree::Node* child = n->children[k];
        if (((n->childMask >> k) & 1u) != (child ? 1u : 0u))
            return false;
        if (!child)
            continue;
        ++childCount;
        if (child->parent != n || child->index != k || OctantAround(child->centre, n->centre) != k)
            return false;
        // A strictly smaller grid cell whose centre is inside the parent's cell is wholly inside
        // it.
        if (!(child->halfEdge < n->halfEdge) || !WithinCell(child->centre, n->centre, n->halfEdge))
            return false;
        if (!CheckCullNode(child, nodes))
            return false;
    }
    if (!n->items && childCount < 2)
        return false;
    const CullOctree::Item* prev = nullptr;
    for (const CullOctree::Item* it = n->items; it; prev = it, it = it->next)
    {
        float h[3], d;
        CullOctree::CellOf(it->minimum, it->maximum, h, d);
        // The cell is worked out again from the current bounds, so an item moved to another cell
        // without Update fails here.
        if (it->node != n || it->prev != prev || d != n->halfEdge || h[0] != n->centre[0] || h[1] != n->centre[1] ||
            h[2] != n->centre[2])
            return false;
    }
    return true;
}
} // namespace

bool CullOctree::CheckInvariants() const
{
    // The root has no cell, so no item can belong to it; it is also exempt from the rule on items
    // and children.
    if (m_root.items)
        return false;
    int64_t nodes = 0;
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    for (uint32_t k = 0; k < 8; ++k)
    {
        const Node* child = m_root.children[k];
        if (((m_root.childMask >> k) & 1u) != (child ? 1u : 0u))
            return false;
        if (!child)
            continue;
        if (child->parent != &m_root || child->index != k || OctantAround(child->centre, origin) != k)
            return false;
        if (!CheckCullNode(child, nodes))
            return false;
    }
    // A node missing from the links would pass each check above, but makes these two counts
    // differ.
    return nodes == NodeCount();
}
