// Loose quadtree of the triangulation. Node centres sit on a power-of-two grid (the centre of the
// cell of size 2s that holds the point, with a true floor), so cells of different sizes nest:
// a cell either holds a smaller one whole or does not touch it. Insertion relies on that nesting
// when it descends and when it builds common parents. Every grid quotient stays below 2^22 in
// magnitude, so centres and cell bounds are exact floats and cell tests never round.
#include "render/trees/triangulation/TriangulationIndex.h"

#include "kestro/src/core/memory/fParentAllocator.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

namespace
{
constexpr uint32_t kIndexNodesPerGrowth = 64;

// The power of two at or below v (v positive and finite): sign and exponent bits only.
float IndexPowerOfTwoFloor(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    bits &= 0xFF800000u;
    std::memcpy(&v, &bits, 4);
    return v;
}

// A power of two within the normal range has an exact reciprocal (exponent mirrored, no
// mantissa), and scaling by it rounds exactly as dividing does.
bool IndexHasExactReciprocal(float width) { return width >= 0x1p-126f && width <= 0x1p126f; }

float IndexReciprocal(float width)
{
    uint32_t bits;
    std::memcpy(&bits, &width, 4);
    bits = (254u << 23) - bits;
    float reciprocal;
    std::memcpy(&reciprocal, &bits, 4);
    return reciprocal;
}

// Centre of the grid cell of width `width` that holds c. Quotients of 2^23 and more are already
// whole numbers and are used as they are.
float IndexGridCentre(float c, float width)
{
    const float q = IndexHasExactReciprocal(width) ? c * IndexReciprocal(width) : c / width;
    float f = q;
    if (std::fabs(q) < 8388608.0f)
    {
        f = float(int32_t(q));
        if (f > q)
            f -= 1.0f;
    }
    return (f + 0.5f) * width;
}

// IndexGridCentre of both axes at once, lane for lane the same operations (SSE2 rounds each one
// as the scalar code does): every insertion computes a key.
void IndexGridCentres(float cx, float cz, float width, float& centreX, float& centreZ)
{
    if (!IndexHasExactReciprocal(width))
    {
        centreX = IndexGridCentre(cx, width);
        centreZ = IndexGridCentre(cz, width);
        return;
    }
    const __m128 q = _mm_mul_ps(_mm_setr_ps(cx, cz, 0.0f, 0.0f), _mm_set1_ps(IndexReciprocal(width)));
    __m128 f = _mm_cvtepi32_ps(_mm_cvttps_epi32(q));
    f = _mm_sub_ps(f, _mm_and_ps(_mm_cmpgt_ps(f, q), _mm_set1_ps(1.0f)));
    // Quotients of 2^23 and more (and NaN) stay as they are.
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), q);
    const __m128 small = _mm_cmplt_ps(magnitude, _mm_set1_ps(8388608.0f));
    f = _mm_or_ps(_mm_and_ps(small, f), _mm_andnot_ps(small, q));
    const __m128 centre = _mm_mul_ps(_mm_add_ps(f, _mm_set1_ps(0.5f)), _mm_set1_ps(width));
    float lanes[4];
    _mm_storeu_ps(lanes, centre);
    centreX = lanes[0];
    centreZ = lanes[1];
}

// The key cache's slot of a node key: its bits mixed down to the cache's index range.
uint32_t IndexKeySlot(float size, float centreX, float centreZ)
{
    uint32_t a, b, c;
    std::memcpy(&a, &size, 4);
    std::memcpy(&b, &centreX, 4);
    std::memcpy(&c, &centreZ, 4);
    const uint32_t h = (a ^ (b * 0x9E3779B1u) ^ (c * 0x85EBCA77u)) * 0xC2B2AE3Du;
    return h >> (32 - TriangulationIndex::kKeyCacheBits);
}

int32_t IndexQuadrant(float dx, float dz) { return (dx >= 0.0f ? 1 : 0) | (dz >= 0.0f ? 2 : 0); }

// Whether (x, z) lies in the cell centre +- size (lower bounds included). The bounds are compared
// as coordinates: differences of far-apart coordinates round, and a point a rounding away from
// the cell would pass as inside it.
bool IndexInCell(float x, float z, float centreX, float centreZ, float size)
{
    return x >= centreX - size && x < centreX + size && z >= centreZ - size && z < centreZ + size;
}

void IndexAttach(TriangulationIndexNode* parent, int32_t slot, TriangulationIndexNode* child)
{
    parent->children[slot] = child;
    child->parent = parent;
    child->slot = slot;
}
} // namespace

TriangulationIndex::TriangulationIndex()
    : m_nodePool(&fDefaultParentAllocator(), sizeof(TriangulationIndexNode),
                 kIndexNodesPerGrowth * sizeof(TriangulationIndexNode) + fLockFreePool::kChunkHeaderBytes)
{
    std::memset(&m_root, 0, sizeof(m_root));
    m_root.slot = 4;
}

TriangulationIndex::~TriangulationIndex() { Clear(); }

void TriangulationIndex::NodeKey(float minX, float minZ, float maxX, float maxZ, float& size, float& centreX,
                                 float& centreZ)
{
    const float w = maxX - minX, d = maxZ - minZ;
    const float e = w > d ? w : d;
    size = IndexPowerOfTwoFloor(e > 0.001f ? e : 0.001f);
    const float cx = 0.5f * (minX + maxX), cz = 0.5f * (minZ + maxZ);
    // Far from the origin the cell of a small box has no float centre: its size is raised until
    // the grid quotients stay below 2^22, where the centre and the loose box bounds are exact.
    const float ax = std::fabs(cx), az = std::fabs(cz);
    const float least = IndexPowerOfTwoFloor(ax > az ? ax : az) * 0x1p-22f;
    if (least > size)
        size = least;
    IndexGridCentres(cx, cz, 2.0f * size, centreX, centreZ);
}

TriangulationIndexNode* TriangulationIndex::NewNode(float centreX, float centreZ, float size,
                                                    TriangulationIndexNode* parent, int32_t slot)
{
    auto* node = static_cast<TriangulationIndexNode*>(m_nodePool.Pop());
    if (!node)
        return nullptr;
    std::memset(node, 0, sizeof(*node));
    node->centreX = centreX;
    node->centreZ = centreZ;
    node->size = size;
    node->parent = parent;
    node->slot = slot;
    ++m_nodeCount;
    return node;
}

void TriangulationIndex::FreeNode(TriangulationIndexNode* node)
{
    if (node == m_lastNode)
        m_lastNode = nullptr;
    TriangulationIndexNode*& cached = m_keyCache[IndexKeySlot(node->size, node->centreX, node->centreZ)];
    if (cached == node)
        cached = nullptr;
    m_nodePool.Push(node);
    --m_nodeCount;
}

bool TriangulationIndex::Insert(TriangulationIndexEntry* object)
{
    float s, mx, mz;
    NodeKey(object->boxMinX, object->boxMinZ, object->boxMaxX, object->boxMaxZ, s, mx, mz);
    if (!std::isfinite(mx) || !std::isfinite(mz) || !std::isfinite(s))
        return false;

    // A key names at most one node, and a descent for a key whose node exists always ends in
    // it: a node remembered for this key is where the object goes.
    TriangulationIndexNode*& cached = m_keyCache[IndexKeySlot(s, mx, mz)];
    TriangulationIndexNode* home = nullptr;
    if (cached && cached->size == s && cached->centreX == mx && cached->centreZ == mz)
    {
        home = cached;
        Append(home, object);
        return true;
    }

    // Nodes whose cells hold m form one chain from the root, so the descent may start at the
    // deepest node of that chain it can reach from the last node used: objects inserted one
    // after another are mostly neighbours.
    TriangulationIndexNode* parent = &m_root;
    for (TriangulationIndexNode* n = m_lastNode; n; n = n->parent)
        if (n != &m_root && n->size > s && IndexInCell(mx, mz, n->centreX, n->centreZ, n->size))
        {
            parent = n;
            break;
        }
    int32_t slot = parent == &m_root ? IndexQuadrant(mx, mz)
                                     : IndexQuadrant(mx - parent->centreX, mz - parent->centreZ);
    for (;;)
    {
        TriangulationIndexNode* n = parent->children[slot];
        if (!n)
        {
            home = NewNode(mx, mz, s, parent, slot);
            if (!home)
                return false;
            parent->children[slot] = home;
            break;
        }
        const float u = n->size;
        const float vx = mx - n->centreX, vz = mz - n->centreZ;
        if (u < s || !IndexInCell(mx, mz, n->centreX, n->centreZ, u))
        {
            // The object's node goes between the parent and n: above n when n's centre lies in
            // its cell, otherwise both go below the smallest grid cell that holds them.
            TriangulationIndexNode* k = NewNode(mx, mz, s, parent, slot);
            if (!k)
                return false;
            if (IndexInCell(n->centreX, n->centreZ, mx, mz, s))
            {
                parent->children[slot] = k;
                IndexAttach(k, IndexQuadrant(n->centreX - mx, n->centreZ - mz), n);
            }
            else
            {
                // The nesting puts n and k in different quadrants of the first cell that holds
                // both; a parent is never made with the two in one slot, which would lose a node.
                float e = 2.0f * s, fx = 0.0f, fz = 0.0f;
                for (;;)
                {
                    if (!std::isfinite(e))
                    {
                        FreeNode(k);
                        return false;
                    }
                    fx = IndexGridCentre(mx, 2.0f * e);
                    fz = IndexGridCentre(mz, 2.0f * e);
                    if (IndexInCell(n->centreX, n->centreZ, fx, fz, e) &&
                        IndexQuadrant(n->centreX - fx, n->centreZ - fz) != IndexQuadrant(mx - fx, mz - fz))
                        break;
                    e *= 2.0f;
                }
                TriangulationIndexNode* p = NewNode(fx, fz, e, parent, slot);
                if (!p)
                {
                    FreeNode(k);
                    return false;
                }
                parent->children[slot] = p;
                IndexAttach(p, IndexQuadrant(n->centreX - fx, n->centreZ - fz), n);
                IndexAttach(p, IndexQuadrant(mx - fx, mz - fz), k);
            }
            home = k;
            break;
        }
        if (u == s)
        {
            home = n;
            break;
        }
        parent = n;
        slot = IndexQuadrant(vx, vz);
    }

    cached = home;
    Append(home, object);
    return true;
}

void TriangulationIndex::Append(TriangulationIndexNode* home, TriangulationIndexEntry* object)
{
    m_lastNode = home;
    object->indexNode = home;
    object->indexNext = nullptr;
    object->indexPrev = home->last;
    if (home->last)
        home->last->indexNext = object;
    else
        home->first = object;
    home->last = object;
}

TriangulationIndexEntry* TriangulationIndex::Remove(TriangulationIndexEntry* object)
{
    TriangulationIndexEntry* next = Next(object);
    Erase(object);
    return next;
}

void TriangulationIndex::Erase(TriangulationIndexEntry* object)
{
    TriangulationIndexNode* node = object->indexNode;
    if (object->indexPrev)
        object->indexPrev->indexNext = object->indexNext;
    else
        node->first = object->indexNext;
    if (object->indexNext)
        object->indexNext->indexPrev = object->indexPrev;
    else
        node->last = object->indexPrev;
    object->indexNext = object->indexPrev = nullptr;
    object->indexNode = nullptr;

    // Prune: empty leaves go, and an empty node with one child hands its place to that child.
    while (node != &m_root && !node->first)
    {
        int32_t count = 0, only = 0;
        for (int32_t i = 0; i < 4; ++i)
            if (node->children[i])
            {
                ++count;
                only = i;
            }
        TriangulationIndexNode* parent = node->parent;
        if (count == 0)
        {
            parent->children[node->slot] = nullptr;
            FreeNode(node);
            node = parent;
            continue;
        }
        if (count == 1)
        {
            IndexAttach(parent, node->slot, node->children[only]);
            FreeNode(node);
        }
        break;
    }
}

void TriangulationIndex::FreeSubtree(TriangulationIndexNode* node)
{
    for (TriangulationIndexNode* child : node->children)
        if (child)
            FreeSubtree(child);
    FreeNode(node);
}

void TriangulationIndex::Clear()
{
    for (TriangulationIndexNode*& child : m_root.children)
        if (child)
        {
            FreeSubtree(child);
            child = nullptr;
        }
}

namespace
{
// The next node in depth-first order, children 0 to 3 before the siblings.
const TriangulationIndexNode* IndexNextPreorder(const TriangulationIndexNode* n)
{
    for (const TriangulationIndexNode* child : n->children)
        if (child)
            return child;
    while (n->parent)
    {
        const TriangulationIndexNode* p = n->parent;
        for (int32_t i = n->slot + 1; i < 4; ++i)
            if (p->children[i])
                return p->children[i];
        n = p;
    }
    return nullptr;
}
} // namespace

TriangulationIndexEntry* TriangulationIndex::First() const
{
    for (const TriangulationIndexNode* n = &m_root; n; n = IndexNextPreorder(n))
        if (n->first)
            return n->first;
    return nullptr;
}

TriangulationIndexEntry* TriangulationIndex::Next(const TriangulationIndexEntry* object)
{
    if (object->indexNext)
        return object->indexNext;
    for (const TriangulationIndexNode* n = IndexNextPreorder(object->indexNode); n; n = IndexNextPreorder(n))
        if (n->first)
            return n->first;
    return nullptr;
}

TriangulationIndex::Cursor TriangulationIndex::Query(float minX, float minZ, float maxX, float maxZ) const
{
    Cursor c;
    c.m_root = &m_root;
    c.m_minX = minX;
    c.m_minZ = minZ;
    c.m_maxX = maxX;
    c.m_maxZ = maxZ;
    c.m_node = &m_root;
    c.m_object = m_root.first;
    c.Settle();
    return c;
}

bool TriangulationIndex::Cursor::Overlaps(const TriangulationIndexNode* node) const
{
    const float r = 2.0f * node->size;
    return node->centreX - r <= m_maxX && m_minX <= node->centreX + r && node->centreZ - r <= m_maxZ &&
           m_minZ <= node->centreZ + r;
}

void TriangulationIndex::Cursor::Enter(const TriangulationIndexNode* node)
{
    m_node = node;
    if (!m_whole)
    {
        const float r = 2.0f * node->size;
        if (m_minX <= node->centreX - r && node->centreX + r <= m_maxX && m_minZ <= node->centreZ - r &&
            node->centreZ + r <= m_maxZ)
            m_whole = node;
    }
    m_object = node->first;
}

// Moves m_object forward to the first object to yield at or after it, walking on to later nodes.
void TriangulationIndex::Cursor::Settle()
{
    for (;;)
    {
        if (!m_whole)
            while (m_object && !(m_object->boxMinX <= m_maxX && m_minX <= m_object->boxMaxX &&
                                 m_object->boxMinZ <= m_maxZ && m_minZ <= m_object->boxMaxZ))
                m_object = m_object->indexNext;
        if (m_object)
            return;

        const TriangulationIndexNode* next = TriangulationIndexNextInQuery(
            m_node, m_root, m_whole, [this](const TriangulationIndexNode* c) { return Overlaps(c); });
        if (!next)
        {
            m_node = nullptr;
            return;
        }
        Enter(next);
    }
}

void TriangulationIndex::Cursor::Next()
{
    if (!m_object)
        return;
    m_object = m_object->indexNext;
    Settle();
}
