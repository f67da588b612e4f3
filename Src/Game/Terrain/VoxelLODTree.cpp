// Construction, region marking, leaf queries and release of the LOD octree. Regions reach leaves
// through octant masks against node midpoints, never by testing every node's box.
#include "Src/Game/Terrain/VoxelLODTree.h"

#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelTerrainMeshRequests.h"

#include <bit>
#include <new>

namespace Game::Terrain
{
namespace
{
// Builds a lattice of root cubes centred on the origin, sized from the grid's extent, and keeps
// the leaves in step with the grid's content. The constructor also fills the table by which
// refinement steps from a node's neighbourhood to a child's. Changes arrive through
// MarkRegionChanged, which hands out or releases mesh ids and sets dirty flags on the leaves it
// reaches; the requests wait for the flush in Update. Nodes live in pool chunks, so Release gives
// mesh ids back node by node but the memory all at once.
constexpr size_t kLODNodesPerChunk = 64;

// Octants of the node around its midpoint that the region reaches (x bit 4, y bit 2, z bit 1).
uint8_t LODOctantMask(const VoxelBox& region, const VoxelBox& node)
{
    uint32_t lo = 0, hi = 0;
    for (int a = 0; a < 3; ++a)
    {
        // Computed in 64 bits, since the difference of two 32-bit coordinates can overflow.
        const int64_t m = int64_t(node.min[a]) + ((int64_t(node.max[a]) - node.min[a]) >> 1);
        const uint32_t bit = 4u >> a;
        if (region.min[a] < m)
            lo |= bit;
        if (region.max[a] > m)
            hi |= bit;
    }
    return VoxelOctantOverlapMask(lo, hi);
}

// Boxes are half-open, so equal minimum and maximum on a single axis already make one empty.
bool LODBoxEmpty(const VoxelBox& b)
{
    return b.min[0] >= b.max[0] || b.min[1] >= b.max[1] || b.min[2] >= b.max[2];
}

// Calls fn on the leaves that the region reaches. The region has to overlap the node on entry; the
// mask then keeps that true for every child visited.
template <typename LeafFn>
void LODDescend(VoxelLODNode* node, const VoxelBox& region, LeafFn& fn)
{
    if (!node->IsSplit())
    {
        fn(*node);
        return;
    }
    const uint8_t mask = LODOctantMask(region, node->box) & uint8_t(~node->absentMask);
    for (uint32_t i = 0; i < 8; ++i)
        if ((mask >> i) & 1u)
            if (VoxelLODNode* child = node->children[i])
                LODDescend(child, region, fn);
}
} // namespace

// The grid is read here, so it must not be null. The chunk size is the pool's header plus the
// nodes, each rounded up to a multiple of 8 bytes.
VoxelLODTree::VoxelLODTree(const VoxelGrid* grid, VoxelTerrainMeshRequests* meshes,
                           const VoxelLODDistanceTable* distances, fParentAllocator* parent)
    : m_grid(grid),
      m_meshes(meshes),
      m_distances(distances),
      m_nodePool(parent ? parent : &fDefaultParentAllocator(), sizeof(VoxelLODNode),
                 fLockFreePool::kChunkHeaderBytes + kLODNodesPerChunk * ((sizeof(VoxelLODNode) + 7) & ~size_t(7)))
{
    m_voxelSize = grid->VoxelSize();
    const VoxelBox& g = grid->Bounds();
    uint32_t extent[3];
    uint32_t greatest = 0;
    for (int a = 0; a < 3; ++a)
    {
        extent[a] = uint32_t(g.max[a]) - uint32_t(g.min[a]);
        greatest = extent[a] > greatest ? extent[a] : greatest;
    }
    // Rounded up to whole leaves along the longest axis. Five leaves have bit width 3, so there
    // are 3 levels, a root spans 4 leaves and that axis takes 2 roots; four leaves also give 3
    // levels but need only one root.
    const uint32_t c = greatest / kLeafEdge + (greatest % kLeafEdge != 0 ? 1u : 0u);
    m_levelCount = uint32_t(std::bit_width(c));

    // Child k at (a, b, c) in {1, 2}^3 of its parent's 4x4x4 neighbourhood; entry e steps one
    // coordinate. Coordinates 0 and 3 fall in the parent's face neighbours.
    static const int kStep[7][3] = {{0, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (uint32_t k = 0; k < 8; ++k)
        for (uint32_t e = 0; e < 7; ++e)
        {
            // Octant 0 stepping down in x lands on (0, 1, 1): source 1, the lower x neighbour, and
            // its child 4, the upper x half. Octant 4 with the same step lands on (1, 1, 1), which
            // is child 0 of the same parent.
            const int p[3] = {1 + int((k >> 2) & 1u) + kStep[e][0], 1 + int((k >> 1) & 1u) + kStep[e][1],
                              1 + int(k & 1u) + kStep[e][2]};
            // Just one coordinate is stepped, so at most one can be 0 or 3 and the order of these
            // tests does not matter.
            uint8_t source = 0;
            if (p[0] == 0)
                source = 1;
            else if (p[0] == 3)
                source = 4;
            else if (p[1] == 0)
                source = 2;
            else if (p[1] == 3)
                source = 5;
            else if (p[2] == 0)
                source = 3;
            else if (p[2] == 3)
                source = 6;
            m_neighbourTable[k][e][0] = source;
            // Even coordinates are upper halves: 2 inside the parent, and 0 as the near half of
            // the lower neighbour.
            m_neighbourTable[k][e][1] = uint8_t(4 * (p[0] % 2 == 0) + 2 * (p[1] % 2 == 0) + (p[2] % 2 == 0));
        }

    // A grid without extent has no levels, and the shift below would get a wrapped count.
    if (m_levelCount == 0)
        return;
    m_rootEdge = kLeafEdge << (m_levelCount - 1);
    m_rootScale = m_rootEdge / kLeafEdge;
    for (int a = 0; a < 3; ++a)
    {
        m_rootCounts[a] = extent[a] / m_rootEdge + (extent[a] % m_rootEdge != 0 ? 1u : 0u);
        // Half the lattice goes to each side of the origin: two roots of edge 64 cover -64 to 64,
        // one covers -32 to 32. The lattice can overhang the grid, which absentMask accounts for.
        const int64_t half = (int64_t(m_rootEdge) * m_rootCounts[a]) >> 1;
        m_bounds.min[a] = int32_t(-half);
        m_bounds.max[a] = int32_t(half);
    }
    m_rootCount = m_rootCounts[0] * m_rootCounts[1] * m_rootCounts[2];
    m_roots = new (std::nothrow) VoxelLODNode*[m_rootCount]();
    // Without the array the tree stays empty; Update, ForEachLeafIn and Release test for that.
    if (!m_roots)
        return;
    uint32_t index = 0;
    for (uint32_t z = 0; z < m_rootCounts[2]; ++z)
        for (uint32_t y = 0; y < m_rootCounts[1]; ++y)
            for (uint32_t x = 0; x < m_rootCounts[0]; ++x, ++index)
            {
                VoxelBox box;
                const uint32_t at[3] = {x, y, z};
                for (int a = 0; a < 3; ++a)
                {
                    box.min[a] = m_bounds.min[a] + int32_t(at[a] * m_rootEdge);
                    box.max[a] = box.min[a] + int32_t(m_rootEdge);
                }
                VoxelLODNode* root = CreateNode(box, int32_t(m_rootScale));
                m_roots[index] = root;
                if (root && root->surfaceId == -1)
                {
                    // The id comes before any surface is known. MarkLeaf sets the dirty flag only
                    // together with a new id when a surface first appears, so a root must carry
                    // the flag from the start.
                    root->surfaceId = m_meshes->NewMeshId();
                    root->flags |= VoxelLODNode::kSurfaceDirty;
                }
            }
}

VoxelLODTree::~VoxelLODTree()
{
    Release();
}

// Returns null when the pool has no block. The caller links the node in and gives it its ids.
VoxelLODNode* VoxelLODTree::CreateNode(const VoxelBox& box, int32_t scale)
{
    void* block = m_nodePool.Pop();
    if (!block)
        return nullptr;
    VoxelLODNode* n = new (block) VoxelLODNode{};
    n->surfaceId = -1;
    n->transitionId = -1;
    n->box = box;
    n->scale = scale;
    // Octants that the grid does not reach never get a child, and neighbourhoods treat them as
    // absent.
    n->absentMask = uint8_t(~LODOctantMask(m_grid->Bounds(), box));
    // Keeps neighbours from refining against this node until a flush has written its depth.
    n->flags = VoxelLODNode::kChanged;
    m_flushPending = true;
    return n;
}

// Accepts null. Mesh ids are not given back here, so the caller releases them first.
void VoxelLODTree::FreeNode(VoxelLODNode* node)
{
    if (node)
        m_nodePool.Push(node);
}

template <typename LeafFn>
void VoxelLODTree::ForEachLeafIn(const VoxelBox& region, LeafFn&& fn) const
{
    // Clipped to the tree so that the lattice indices below stay inside the roots array.
    const VoxelBox r = VoxelBox::Intersect(region, m_bounds);
    if (!m_roots || LODBoxEmpty(r))
        return;
    uint32_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a)
    {
        lo[a] = (uint32_t(r.min[a]) - uint32_t(m_bounds.min[a])) / m_rootEdge;
        // The maximum is exclusive, hence the 1: with roots of edge 64 from -64, a region ending
        // at 0 gives 63 / 64 = 0 and stays out of the next root. Unsigned subtraction keeps wide
        // spans from overflowing.
        hi[a] = (uint32_t(r.max[a]) - 1u - uint32_t(m_bounds.min[a])) / m_rootEdge;
    }
    for (uint32_t z = lo[2]; z <= hi[2]; ++z)
        for (uint32_t y = lo[1]; y <= hi[1]; ++y)
            for (uint32_t x = lo[0]; x <= hi[0]; ++x)
                if (VoxelLODNode* root = m_roots[x + m_rootCounts[0] * (y + m_rootCounts[1] * z)])
                    LODDescend(root, r, fn);
}

// Compares what the grid holds now with the surface flag: a surface that appears gets ids, one
// that vanishes gives them back, and one that stays is meshed again. A leaf empty before and after
// is left alone.
void VoxelLODTree::MarkLeaf(VoxelLODNode& leaf)
{
    m_flushPending = true;
    const VoxelBox clipped = VoxelBox::Intersect(leaf.box, m_grid->Bounds());
    const bool h = !LODBoxEmpty(clipped) && m_grid->HasDetailInRegion(clipped);
    const bool f = leaf.HasSurface();
    if (h && !f)
    {
        leaf.flags |= VoxelLODNode::kHasSurface;
        if (leaf.surfaceId == -1)
        {
            leaf.surfaceId = m_meshes->NewMeshId();
            leaf.flags |= VoxelLODNode::kSurfaceDirty;
        }
        // The mask may have been set while the leaf had no surface, when SetTransitionMask makes
        // no id.
        if (leaf.transitionMask != 0 && leaf.transitionId == -1)
        {
            leaf.transitionId = m_meshes->NewTransitionMeshId();
            leaf.flags |= VoxelLODNode::kTransitionDirty;
        }
    }
    else if (!h && f)
    {
        leaf.flags &= uint8_t(~VoxelLODNode::kHasSurface);
        if (leaf.surfaceId != -1)
        {
            m_meshes->ReleaseMesh(leaf.surfaceId);
            leaf.surfaceId = -1;
            leaf.flags &= uint8_t(~VoxelLODNode::kSurfaceDirty);
        }
        if (leaf.transitionId != -1)
        {
            m_meshes->ReleaseTransitionMesh(leaf.transitionId);
            leaf.transitionId = -1;
            leaf.flags &= uint8_t(~VoxelLODNode::kTransitionDirty);
        }
    }
    else if (h && f)
    {
        leaf.flags |= VoxelLODNode::kSurfaceDirty;
        if (leaf.transitionMask != 0)
            leaf.flags |= VoxelLODNode::kTransitionDirty;
    }
}

void VoxelLODTree::MarkRegionChanged(const VoxelBox& region)
{
    ForEachLeafIn(region, [this](VoxelLODNode& leaf) { MarkLeaf(leaf); });
}

void VoxelLODTree::VisitLeavesInRegion(VoxelLODLeafVisitor& visitor, const VoxelBox& region) const
{
    ForEachLeafIn(region, [&visitor](VoxelLODNode& leaf) {
        visitor.VisitLeaf(leaf.box, leaf.transitionMask, leaf.scale, leaf.HasSurface());
    });
}

// Finds the leaf below start that contains the whole box, and fails, leaving out untouched, when
// the box straddles children or falls in an absent octant. The start node is not itself tested
// against the box.
bool VoxelLODTree::FindLeafFaces(const VoxelLODNode* start, const VoxelBox& box, VoxelLODLeafFaces& out)
{
    if (!start || LODBoxEmpty(box))
        return false;
    const VoxelLODNode* n = start;
    while (n->IsSplit())
    {
        const VoxelLODNode* next = nullptr;
        for (uint32_t i = 0; i < 8 && !next; ++i)
        {
            const VoxelLODNode* c = n->children[i];
            if (!c || ((n->absentMask >> i) & 1u))
                continue;
            if (c->box.min[0] <= box.min[0] && c->box.min[1] <= box.min[1] && c->box.min[2] <= box.min[2] &&
                c->box.max[0] >= box.max[0] && c->box.max[1] >= box.max[1] && c->box.max[2] >= box.max[2])
                next = c;
        }
        if (!next)
            return false;
        n = next;
    }
    uint32_t faces = 0;
    for (int a = 0; a < 3; ++a)
    {
        if (box.min[a] == n->box.min[a])
            faces |= 1u << a;
        if (box.max[a] == n->box.max[a])
            faces |= 8u << a;
    }
    // Keeps only faces where the box touches the leaf's border and finer leaves lie beyond. A box
    // of x 0 to 16 in a leaf of 0 to 32 can report the lower x face but not the upper one.
    out.faceMask = faces & n->transitionMask;
    out.scale = n->scale;
    out.hasSurface = n->HasSurface();
    return true;
}

// Closes the gaps in place, so the others keep their order; a listener added twice is removed
// twice, and an unknown one changes nothing.
void VoxelLODTree::RemoveListener(VoxelLODListener* listener)
{
    uint64_t kept = 0;
    for (uint64_t i = 0; i < m_listeners.Count(); ++i)
        if (m_listeners[i] != listener)
            m_listeners[kept++] = m_listeners[i];
    m_listeners.Resize(kept);
}

void VoxelLODTree::TellListeners(const VoxelBox& leafBox, bool surface, bool transition)
{
    const VoxelBox clipped = VoxelBox::Intersect(leafBox, m_bounds);
    if (LODBoxEmpty(clipped))
        return;
    for (uint64_t i = 0; i < m_listeners.Count(); ++i)
        m_listeners[i]->OnLODMeshChanged(clipped, surface, transition);
}

// Gives back the mesh ids of a whole subtree but not the nodes' memory, which Release returns with
// the chunks.
void VoxelLODTree::ReleaseSubtree(VoxelLODNode* node)
{
    for (VoxelLODNode*& child : node->children)
        if (VoxelLODNode* c = child)
        {
            child = nullptr;
            ReleaseSubtree(c);
        }
    // Split nodes hold no ids; a leaf gives back its transition id first.
    if (node->transitionId != -1)
    {
        m_meshes->ReleaseTransitionMesh(node->transitionId);
        node->transitionId = -1;
        node->flags &= uint8_t(~VoxelLODNode::kTransitionDirty);
    }
    if (node->surfaceId != -1)
    {
        m_meshes->ReleaseMesh(node->surfaceId);
        node->surfaceId = -1;
        node->flags &= uint8_t(~VoxelLODNode::kSurfaceDirty);
    }
}

// A second call finds no roots and releases no id twice. The ids must go before the chunks, as
// they are read from nodes inside them, and the mesh requests object must still be alive when the
// destructor gets here.
void VoxelLODTree::Release()
{
    if (m_roots)
    {
        for (uint32_t i = 0; i < m_rootCount; ++i)
            if (VoxelLODNode* root = m_roots[i])
            {
                m_roots[i] = nullptr;
                ReleaseSubtree(root);
            }
        delete[] m_roots;
        m_roots = nullptr;
    }
    // Nodes go back with their chunks, not one by one.
    m_nodePool.ReleaseChunks();
}
} // namespace Game::Terrain
