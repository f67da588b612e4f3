// The LOD octree's refinement and flush passes. A node splits only when no face neighbour is
// coarser and merges only when no neighbour has leaves two levels below it, so face neighbours
// stay within one level; a pass stopped by the budget leaves every node untouched or completely
// split, merged and re-masked.
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelLODDistanceTable.h"
#include "Src/Game/Terrain/VoxelLODTree.h"
#include "Src/Game/Terrain/VoxelSort.h"
#include "Src/Game/Terrain/VoxelTerrainMeshRequests.h"

namespace Game::Terrain
{
namespace
{
// Moves the tree towards the current focus points, then asks for the meshes its new shape needs.
// Update stores the focus points, lets RefineRoots walk down from the roots, and flushes the tree
// if something in it was marked. RefineNode works on a neighbourhood of seven entries, the node
// and its six face neighbours, built from the parent's by table lookup. Refinement hands out and
// releases mesh ids and sets dirty flags; FlushNode turns the flags into requests. The passes
// depend on each other: refinement reads the depths the last flush wrote and holds back beside a
// kChanged node, and the flush clears that flag.
constexpr float kLODFarDistanceSq = 3.4028235e38f;
// Indexed by neighbourhood entry: 1 to 3 are the lower x, y and z faces, 4 to 6 the upper ones,
// and entry 0, the node itself, has no bit. FindLeafFaces builds its face bits in the same order,
// so the two must change together.
constexpr uint8_t kLODOwnFaceBit[7] = {0, 1, 2, 4, 8, 16, 32};
// The same face as the neighbour sees it: beyond entry 4, the node's upper x face, lies the
// neighbour's lower x face, bit 1.
constexpr uint8_t kLODOppositeFaceBit[7] = {0, 8, 16, 32, 1, 2, 4};

// Octant bit 4 picks the upper half in x, bit 2 in y and bit 1 in z. Octant 5 of a parent spanning
// 0 to 32 on each axis gets x 16 to 32, y 0 to 16 and z 16 to 32.
VoxelBox LODChildBox(const VoxelBox& parent, uint32_t octant)
{
    VoxelBox b;
    for (int a = 0; a < 3; ++a)
    {
        const int32_t mid = parent.min[a] + ((parent.max[a] - parent.min[a]) >> 1);
        const bool upper = ((octant >> (2 - a)) & 1u) != 0;
        b.min[a] = upper ? mid : parent.min[a];
        b.max[a] = upper ? parent.max[a] : mid;
    }
    return b;
}
} // namespace

// The roots can reach past the grid, so the box is cut to the grid's bounds first; a box wholly
// outside counts as having no detail.
bool VoxelLODTree::ClippedHasDetail(const VoxelBox& box) const
{
    const VoxelBox c = VoxelBox::Intersect(box, m_grid->Bounds());
    return !c.IsEmpty() && m_grid->HasDetailInRegion(c);
}

// Clears the dirty flags along with the ids, or a later flush could request a mesh for id -1. The
// surface flag and the transition mask stay, so a caller that keeps the node must set those
// itself.
void VoxelLODTree::ReleaseIds(VoxelLODNode& node)
{
    if (node.transitionId != -1)
    {
        m_meshes->ReleaseTransitionMesh(node.transitionId);
        node.transitionId = -1;
    }
    if (node.surfaceId != -1)
    {
        m_meshes->ReleaseMesh(node.surfaceId);
        node.surfaceId = -1;
    }
    node.flags &= uint8_t(~(VoxelLODNode::kSurfaceDirty | VoxelLODNode::kTransitionDirty));
}

// A leaf's new transition mask: a non-zero mask on a leaf with surface needs a transition mesh,
// a zero mask needs none.
void VoxelLODTree::SetTransitionMask(VoxelLODNode& node, uint8_t mask)
{
    if (mask == node.transitionMask)
        return;
    // Stored even when the leaf has no surface: MarkLeaf reads the mask to make the transition id
    // once a surface appears.
    node.transitionMask = mask;
    m_flushPending = true;
    if (mask != 0)
    {
        if (node.HasSurface())
        {
            if (node.transitionId == -1)
                node.transitionId = m_meshes->NewTransitionMeshId();
            node.flags |= VoxelLODNode::kTransitionDirty;
        }
    }
    else if (node.transitionId != -1)
    {
        m_meshes->ReleaseTransitionMesh(node.transitionId);
        node.transitionId = -1;
        node.flags &= uint8_t(~VoxelLODNode::kTransitionDirty);
    }
}

// The table is read only after the checks, so callers may pass null when there are no distances.
// Each fallback switches its test off: no squared distance lies below -kLODFarDistanceSq, and
// FocusDistanceSq returns nothing above kLODFarDistanceSq.
float VoxelLODTree::ThresholdOf(const float* table, int32_t level, float fallback) const
{
    // Without a table (or beyond it) nothing splits or merges.
    if (!m_distances || !m_distances->Valid() || level < 0 || uint32_t(level) >= m_distances->levelCount)
        return fallback;
    return table[level];
}

// Refines before it flushes, so splits and merges made here get their requests in the same call.
// The budget bounds the refinement alone; the flush takes every dirty leaf that has a surface.
void VoxelLODTree::Update(const fVector4* focusPoints, uint32_t focusCount, uint32_t budget)
{
    SetFocusPoints(focusPoints, focusCount, budget);
    // A flush right after another, with no node changed between them, has nothing to do.
    if (!m_roots || !m_flushPending)
        return;
    // Cleared before the walk, so that a mark made while listeners are being told stays pending
    // for the next call.
    m_flushPending = false;
    uint32_t index = 0;
    for (uint32_t z = 0; z < m_rootCounts[2]; ++z)
        for (uint32_t y = 0; y < m_rootCounts[1]; ++y)
            for (uint32_t x = 0; x < m_rootCounts[0]; ++x, ++index)
                if (VoxelLODNode* root = m_roots[index])
                    FlushNode(*root);
}

// Refinement goes on over later calls even when the focus points rest, since one pass moves a node
// by at most one level and may stop at the budget.
void VoxelLODTree::SetFocusPoints(const fVector4* focusPoints, uint32_t focusCount, uint32_t budget)
{
    if (m_focusPoints.Count() != focusCount)
    {
        m_focusPoints.Resize(focusCount);
        for (uint32_t i = 0; i < focusCount; ++i)
            m_focusPoints[i] = focusPoints[i];
        m_settled = false;
    }
    else
        for (uint32_t i = 0; i < focusCount; ++i)
        {
            const float dx = m_focusPoints[i][0] - focusPoints[i][0];
            const float dy = m_focusPoints[i][1] - focusPoints[i][1];
            const float dz = m_focusPoints[i][2] - focusPoints[i][2];
            // The stored point is replaced only after a move of at least one unit, so small moves
            // add up: two steps of 0.6 the same way end 1.2 from it, 1.44 squared, and refinement
            // resumes.
            if (dx * dx + dy * dy + dz * dz >= 1.0f)
            {
                m_focusPoints[i] = focusPoints[i];
                m_settled = false;
            }
        }
    if (m_settled)
        return;
    Counters counters{0, 0};
    RefineRoots(budget, counters);
    // Counts a split's children and one for each merge. The requested count would not do here,
    // because a split or merge in empty space asks for no mesh.
    if (counters.created == 0)
        m_settled = true;
}

// Squared distance from the box to its nearest focus point, zero for a point inside. Without focus
// points it stays at kLODFarDistanceSq, so nothing splits.
float VoxelLODTree::FocusDistanceSq(const VoxelLODNode& node) const
{
    float lo[3], hi[3];
    for (int a = 0; a < 3; ++a)
    {
        lo[a] = float(node.box.min[a]) * m_voxelSize;
        hi[a] = float(node.box.max[a]) * m_voxelSize;
    }
    float best = kLODFarDistanceSq;
    for (uint64_t i = 0; i < m_focusPoints.Count(); ++i)
    {
        float d = 0.0f;
        for (int a = 0; a < 3; ++a)
        {
            const float p = m_focusPoints[i][a];
            // Clamping gives the closest point of the box on this axis. For a box of 0 to 16 on
            // each axis and a focus at (19, 8, 20) the gaps are 3, 0 and 4, which makes 25.
            const float q = p < lo[a] ? lo[a] : (p > hi[a] ? hi[a] : p);
            d += (p - q) * (p - q);
        }
        best = d < best ? d : best;
    }
    return best;
}

// A place outside the lattice, or a root that could not be created, gets depth 0 and an absent
// bit, so it neither blocks a split nor takes part in the masks.
VoxelLODNeighbourhood VoxelLODTree::RootNeighbourhood(uint32_t x, uint32_t y, uint32_t z) const
{
    VoxelLODNeighbourhood nb{};
    const uint32_t at[3] = {x, y, z};
    auto rootAt = [&](int axis, int delta) -> VoxelLODNode* {
        uint32_t p[3] = {at[0], at[1], at[2]};
        if ((delta < 0 && p[axis] == 0) || (delta > 0 && p[axis] + 1 >= m_rootCounts[axis]))
            return nullptr;
        p[axis] = uint32_t(int64_t(p[axis]) + delta);
        return m_roots[p[0] + m_rootCounts[0] * (p[1] + m_rootCounts[1] * p[2])];
    };
    nb.nodes[0] = m_roots[x + m_rootCounts[0] * (y + m_rootCounts[1] * z)];
    // Entry e steps along axis (e - 1) % 3, so entry 5 is the next root up in y.
    for (int e = 1; e < 7; ++e)
        nb.nodes[e] = rootAt((e - 1) % 3, e <= 3 ? -1 : 1);
    for (int e = 0; e < 7; ++e)
    {
        nb.depths[e] = nb.nodes[e] ? int8_t(nb.nodes[e]->depth) : 0;
        if (!nb.nodes[e])
            nb.absentBits |= uint8_t(1u << e);
    }
    nb.level = int32_t(m_levelCount) - 1;
    return nb;
}

// Depths are relative to the node's own level: 0 is a leaf of the same size, 1 has leaves one
// level finer, and a negative depth on a side not marked absent means a coarser leaf covers it.
VoxelLODNeighbourhood VoxelLODTree::ChildNeighbourhood(const VoxelLODNeighbourhood& parent, uint32_t octant) const
{
    VoxelLODNeighbourhood nb{};
    for (uint32_t e = 0; e < 7; ++e)
    {
        const uint8_t s = m_neighbourTable[octant][e][0];
        const uint8_t k = m_neighbourTable[octant][e][1];
        if (const VoxelLODNode* source = parent.nodes[s])
        {
            VoxelLODNode* child = source->children[k];
            nb.nodes[e] = child;
            // A source that is a leaf has no child here, so this side counts as one level coarser.
            // An octant that lies off the grid is marked absent as well, and RefineNode then
            // ignores its depth.
            nb.depths[e] = child ? int8_t(child->depth) : int8_t(-1);
            if ((source->absentMask >> k) & 1u)
                nb.absentBits |= uint8_t(1u << e);
        }
        else
        {
            nb.nodes[e] = nullptr;
            // There was no node at the parent's level either, so the side falls one level further
            // behind, from -1 to -2. An absent side stays absent all the way down.
            nb.depths[e] = int8_t(parent.depths[s] - 1);
            if ((parent.absentBits >> s) & 1u)
                nb.absentBits |= uint8_t(1u << e);
        }
    }
    nb.level = parent.level - 1;
    return nb;
}

void VoxelLODTree::RefineRoots(uint32_t budget, Counters& counters)
{
    if (!m_roots)
        return;
    const int32_t level = int32_t(m_levelCount) - 1;
    const float split = ThresholdOf(m_distances ? m_distances->split : nullptr, level, -kLODFarDistanceSq);
    const float merge = ThresholdOf(m_distances ? m_distances->merge : nullptr, level, kLODFarDistanceSq);
    for (uint32_t z = 0; z < m_rootCounts[2]; ++z)
        for (uint32_t y = 0; y < m_rootCounts[1]; ++y)
            for (uint32_t x = 0; x < m_rootCounts[0]; ++x)
            {
                const VoxelLODNeighbourhood nb = RootNeighbourhood(x, y, z);
                if (!nb.nodes[0])
                    continue;
                RefineNode(nb, FocusDistanceSq(*nb.nodes[0]), split, merge, budget, counters);
                // Tested after the node, so a split that has begun is finished: with a budget of
                // 10 and 9 requested, eight children with detail bring the count to 17.
                if (counters.requested >= budget)
                    return;
            }
}

// Children go before the node's own decision, and a change below ends the node's turn, because its
// stored depth is then out of date. The result carries the change upwards, so ancestors are marked
// and their neighbours hold back too.
bool VoxelLODTree::RefineNode(const VoxelLODNeighbourhood& nb, float distanceSq, float split, float merge,
                              uint32_t budget, Counters& counters)
{
    VoxelLODNode& n = *nb.nodes[0];
    bool neighbourChanged = false;
    int32_t minDepth = 0, maxDepth = 0;
    for (int i = 1; i < 7; ++i)
    {
        if ((nb.absentBits >> i) & 1u)
            continue;
        if (nb.nodes[i] && (nb.nodes[i]->flags & VoxelLODNode::kChanged))
            neighbourChanged = true;
        minDepth = nb.depths[i] < minDepth ? nb.depths[i] : minDepth;
        maxDepth = nb.depths[i] > maxDepth ? nb.depths[i] : maxDepth;
    }

    bool childChanged = false;
    if (n.IsSplit())
    {
        // Nearest child first, so that a small budget is spent on the detail closest to a focus
        // point.
        VoxelChildDistance order[8];
        uint32_t count = 0;
        for (uint32_t i = 0; i < 8; ++i)
            if (!((n.absentMask >> i) & 1u) && n.children[i])
            {
                order[count].item = i;
                order[count].value[0] = FocusDistanceSq(*n.children[i]);
                order[count].value[1] = order[count].value[2] = order[count].value[3] = 0.0f;
                ++count;
            }
        // Eight entries at most: the insertion sort keeps equal distances in octant order.
        SortChildDistances(order, order + count);
        const int32_t childLevel = nb.level - 1;
        const float childSplit = ThresholdOf(m_distances ? m_distances->split : nullptr, childLevel, -kLODFarDistanceSq);
        const float childMerge = ThresholdOf(m_distances ? m_distances->merge : nullptr, childLevel, kLODFarDistanceSq);
        for (uint32_t j = 0; j < count; ++j)
        {
            const VoxelLODNeighbourhood cnb = ChildNeighbourhood(nb, order[j].item);
            childChanged |= RefineNode(cnb, order[j].value[0], childSplit, childMerge, budget, counters);
            if (counters.requested >= budget)
            {
                if (childChanged)
                    MarkChanged(n);
                return childChanged;
            }
        }
    }
    if (childChanged)
    {
        MarkChanged(n);
        return true;
    }
    // A neighbour changed earlier in this pass still shows its old depth, and deciding on that
    // could leave the two more than one level apart. The node waits for a pass after the flush.
    if (neighbourChanged)
        return false;

    // Between the two distances a node keeps its state. With a ring at 100 and a band of 20 it
    // splits below 90 squared, 8100, and merges above 110 squared, 12100.
    const bool wantSplit = !n.IsSplit() && distanceSq < split;
    const bool wantMerge = n.IsSplit() && merge < distanceSq;
    int32_t levelShift;
    if (wantSplit && minDepth >= 0)
    {
        // Every child first: a node the pool cannot supply leaves this node as it was.
        VoxelLODNode* made[8] = {};
        for (uint32_t i = 0; i < 8; ++i)
        {
            if ((n.absentMask >> i) & 1u)
                continue;
            made[i] = CreateNode(LODChildBox(n.box, i), n.scale >> 1);
            if (!made[i])
            {
                for (VoxelLODNode* m : made)
                    FreeNode(m);
                return false;
            }
        }
        // The node gives up its own meshes only once all the children it needs exist. A split node
        // holds no ids, no surface flag and no mask.
        ReleaseIds(n);
        n.flags = uint8_t((n.flags | VoxelLODNode::kSplit) & ~VoxelLODNode::kHasSurface);
        n.transitionMask = 0;
        for (uint32_t i = 0; i < 8; ++i)
        {
            VoxelLODNode* c = made[i];
            if (!c)
                continue;
            n.children[i] = c;
            if (ClippedHasDetail(c->box))
            {
                c->flags |= VoxelLODNode::kHasSurface;
                if (c->surfaceId == -1)
                    c->surfaceId = m_meshes->NewMeshId();
                c->flags |= VoxelLODNode::kSurfaceDirty;
                ++counters.requested;
            }
            ++counters.created;
        }
        // The depths are relative to n, but its faces now belong to children one level down, so a
        // neighbouring leaf of depth 0 counts as -1. The children keep their zero masks: with
        // neighbours at most one level finer than n, none is finer than they are.
        levelShift = -1;
    }
    else if (wantMerge && n.depth == 1 && maxDepth <= 1)
    {
        // Depth 1 means that all the children are leaves. A neighbour of depth 2 would end up two
        // levels finer than the merged leaf, hence the limit on maxDepth.
        for (uint32_t i = 0; i < 8; ++i)
        {
            VoxelLODNode* c = n.children[i];
            if (!c)
                continue;
            n.children[i] = nullptr;
            // FreeNode returns only the memory, so the ids have to go back first.
            ReleaseIds(*c);
            FreeNode(c);
        }
        n.flags &= uint8_t(~VoxelLODNode::kSplit);
        // The surface flag must be settled before SetTransitionMask runs below, as that gives a
        // transition id only to a leaf with surface.
        if (ClippedHasDetail(n.box))
        {
            n.flags |= VoxelLODNode::kHasSurface;
            if (n.surfaceId == -1)
                n.surfaceId = m_meshes->NewMeshId();
            n.flags |= VoxelLODNode::kSurfaceDirty;
            ++counters.requested;
        }
        ++counters.created;
        levelShift = 0;
    }
    else
        return false;

    uint8_t newMask = 0;
    for (int i = 1; i < 7; ++i)
    {
        if ((nb.absentBits >> i) & 1u)
            continue;
        // The coarser side of a face carries its bit. When n splits beside a leaf at entry 4, e is
        // 0 - 1 = -1 and that leaf gains bit 1; when n merges again, e is 0 and the bit is
        // cleared.
        const int32_t e = int32_t(nb.depths[i]) + levelShift;
        if (e > 0)
            newMask |= kLODOwnFaceBit[i];
        VoxelLODNode* neighbour = nb.nodes[i];
        if (!neighbour || neighbour->IsSplit())
            continue;
        const uint8_t m = e < 0 ? uint8_t(neighbour->transitionMask | kLODOppositeFaceBit[i])
                                : uint8_t(neighbour->transitionMask & ~kLODOppositeFaceBit[i]);
        SetTransitionMask(*neighbour, m);
    }
    if (!n.IsSplit())
        SetTransitionMask(n, newMask);
    MarkChanged(n);
    return true;
}

// Works from the leaves up and stores in each node the number of levels below it, for the next
// refinement: a node whose children are leaves, except one that is split into leaves, gets 2.
int8_t VoxelLODTree::FlushNode(VoxelLODNode& n)
{
    int8_t depth = 0;
    if (n.IsSplit())
    {
        for (uint32_t i = 0; i < 8; ++i)
            if (!((n.absentMask >> i) & 1u) && n.children[i])
            {
                const int8_t d = int8_t(1 + FlushNode(*n.children[i]));
                depth = d > depth ? d : depth;
            }
    }
    else if (n.HasSurface() && (n.flags & (VoxelLODNode::kSurfaceDirty | VoxelLODNode::kTransitionDirty)))
    {
        // A leaf without surface does not get here and keeps its dirty flags, as a new root does
        // until MarkLeaf finds detail in it.
        const bool surface = (n.flags & VoxelLODNode::kSurfaceDirty) != 0;
        const bool transition = (n.flags & VoxelLODNode::kTransitionDirty) != 0;
        TellListeners(n.box, surface, transition);
        if (surface)
        {
            m_meshes->RequestSurface(n.surfaceId, n.box, n.scale);
            n.flags &= uint8_t(~VoxelLODNode::kSurfaceDirty);
        }
        if (transition)
        {
            m_meshes->RequestTransition(n.transitionId, n.box, n.scale, n.transitionMask);
            n.flags &= uint8_t(~VoxelLODNode::kTransitionDirty);
        }
    }
    n.flags &= uint8_t(~VoxelLODNode::kChanged);
    n.depth = uint8_t(depth);
    return depth;
}
} // namespace Game::Terrain
