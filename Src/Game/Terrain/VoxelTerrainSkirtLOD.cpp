// The skirt's LOD quadtree: leaves split near the focus where the height data is finer, internal
// nodes whose children are all leaves merge far from it, and a node waits a frame while a
// neighbour changed. A split or merge takes every node it needs before it changes anything, so a
// pool that cannot supply one leaves the tree as it was.
#include "Src/Game/Terrain/VoxelLODDistanceTable.h"
#include "Src/Game/Terrain/VoxelTerrainSkirt.h"

#include <cmath>
#include <new>

namespace Game::Terrain
{
namespace
{
// Refines the skirt's quadtrees on each call of UpdateLOD in three passes: the roots are split or
// merged, then the trees are flushed, then the dirty borders are requested. Each node is visited
// with a 3 x 3 neighbourhood whose entry 0 is the node itself. A child's neighbourhood is derived
// from its parent's through the table BuildNeighbourTable fills, so that table must exist first.
// The changed flag set while refining makes neighbours wait and the mesh-dirty flag collects tiles
// to remesh; both last until the flush reads and clears them.
constexpr int8_t kSkirtOffsets[9][2] = {{0, 0}, {-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
// Inverse of kSkirtOffsets, indexed by each offset plus 1: offset (-1, 0) gives [0][1], which is
// entry 2. The two tables and kTouching share this numbering and must change together.
constexpr uint8_t kSkirtEntryAt[3][3] = {{1, 2, 3}, {4, 0, 5}, {6, 7, 8}};
// The children of neighbour entry e that border the node.
constexpr uint8_t kTouching[9][3] = {{0, 0, 0}, {1, 3}, {2, 2, 3}, {1, 2}, {2, 1, 3}, {2, 0, 2}, {1, 1}, {2, 0, 1}, {1, 0}};

// Leaves and internal nodes keep their flags in different types, so the cast has to follow
// IsInternal. The node must not be null.
uint8_t FlagsOf(const SkirtLODNode* n)
{
    return n->IsInternal() ? static_cast<const SkirtLODInternal*>(n)->flags : static_cast<const SkirtMeshTile*>(n)->flags;
}

// Callers pass a fallback that fails their comparison, infinity for merging and -1 for splitting,
// so the tree keeps its shape where no table covers the level.
float Threshold(const VoxelLODDistanceTable* t, const float* table, int32_t level, float fallback)
{
    if (!t || !t->Valid() || level < 0 || uint32_t(level) >= t->levelCount)
        return fallback;
    return table[level];
}

// Goes down only the children on the shared border, so a finer neighbour has just its edge tiles
// marked: children 2 and 3 at each level for entry 2, only child 3 for the corner entry 1.
void MarkTouching(SkirtLODNode* n, uint32_t entry)
{
    if (!n)
        return;
    if (!n->IsInternal())
    {
        static_cast<SkirtMeshTile*>(n)->flags |= kSkirtMeshDirty;
        return;
    }
    SkirtLODInternal* in = static_cast<SkirtLODInternal*>(n);
    for (uint32_t i = 0; i < kTouching[entry][0]; ++i)
        MarkTouching(in->children[kTouching[entry][1 + i]], entry);
}
} // namespace

void VoxelTerrainSkirt::BuildNeighbourTable()
{
    // Lays the 3 x 3 parents out as a 6 x 6 grid of children, with the middle node's children at 2
    // and 3 on each axis. Halving a position gives the parent entry and its lowest bit the child.
    // For child 0 and entry 2, pa = 1 and pb = 2 lead to child 2 of entry 2.
    for (uint32_t c = 0; c < 4; ++c)
    {
        const int32_t a = 2 + int32_t(c >> 1);
        const int32_t b = 2 + int32_t(c & 1);
        for (uint32_t e = 0; e < 9; ++e)
        {
            const int32_t pa = a + kSkirtOffsets[e][0];
            const int32_t pb = b + kSkirtOffsets[e][1];
            m_neighbourTable[c][e][0] = kSkirtEntryAt[pa / 2][pb / 2];
            m_neighbourTable[c][e][1] = uint8_t(2 * (pa & 1) + (pb & 1));
        }
    }
}

SkirtNeighbourhood VoxelTerrainSkirt::RootNeighbourhood(uint32_t col, uint32_t row) const
{
    SkirtNeighbourhood nb{};
    for (uint32_t e = 0; e < 9; ++e)
    {
        // Signed 64-bit values keep column 0 minus 1 at -1, where unsigned ones would wrap around.
        const int64_t c = int64_t(col) + kSkirtOffsets[e][0];
        const int64_t r = int64_t(row) + kSkirtOffsets[e][1];
        if (c < 0 || r < 0 || c >= int64_t(m_cols) || r >= int64_t(m_rows))
        {
            nb.absentBits |= uint8_t(1u << e);
            continue;
        }
        SkirtLODNode* n = LODRoot(uint32_t(c + int64_t(m_cols) * r));
        nb.nodes[e] = n;
        nb.depths[e] = n && n->IsInternal() ? int8_t(static_cast<SkirtLODInternal*>(n)->depth) : 0;
    }
    nb.data = DataRoot(col + m_cols * row);
    nb.box = RootBox(col, row);
    nb.level = int32_t(m_levelCount) - 1;
    return nb;
}

SkirtNeighbourhood VoxelTerrainSkirt::ChildNeighbourhood(const SkirtNeighbourhood& parent, uint32_t c) const
{
    SkirtNeighbourhood nb{};
    for (uint32_t e = 0; e < 9; ++e)
    {
        const uint32_t s = m_neighbourTable[c][e][0];
        const uint32_t k = m_neighbourTable[c][e][1];
        SkirtLODNode* p = parent.nodes[s];
        if (p && p->IsInternal())
        {
            nb.nodes[e] = static_cast<SkirtLODInternal*>(p)->children[k];
            // This is the depth of the parent's neighbour as FlushNode last set it, not that of
            // the child stored beside it.
            nb.depths[e] = int8_t(static_cast<SkirtLODInternal*>(p)->depth);
        }
        else
        {
            // A leaf has no children to step into, so the coarser leaf itself stands as the
            // neighbour and several children can share it.
            nb.nodes[e] = p;
            nb.depths[e] = 0;
        }
        if ((parent.absentBits >> s) & 1u)
            nb.absentBits |= uint8_t(1u << e);
    }
    // Null once the height data has no finer level here, which stops RefineLeaf from splitting
    // further.
    nb.data = parent.data && parent.data->kind == kSkirtInternal ? static_cast<SkirtDataInternal*>(parent.data)->children[c]
                                                                  : nullptr;
    nb.box = VoxelBox::Quadrant(parent.box, int32_t(c));
    nb.level = parent.level - 1;
    return nb;
}

// Squared horizontal distance from the box centre to the nearest focus point; height is ignored.
// The thresholds are compared with it directly, so they must be squared too. Without focus points
// the largest float is returned and everything counts as far away.
float VoxelTerrainSkirt::FocusDistanceSq(const SkirtNeighbourhood& nb) const
{
    const float cx = (float(nb.box.min[0]) * m_scale + float(nb.box.max[0]) * m_scale) * 0.5f;
    const float cz = (float(nb.box.min[2]) * m_scale + float(nb.box.max[2]) * m_scale) * 0.5f;
    float best = 3.4028235e38f;
    for (const fVector4& p : m_focusPoints)
    {
        const float dx = p[0] - cx;
        const float dz = p[2] - cz;
        const float d = dx * dx + dz * dz;
        if (d < best)
            best = d;
    }
    return best;
}

void VoxelTerrainSkirt::MarkNeighbourTiles(const SkirtNeighbourhood& nb)
{
    for (uint32_t e = 1; e < 9; ++e)
        if (!((nb.absentBits >> e) & 1u))
            MarkTouching(nb.nodes[e], e);
}

// Children are refined first, and a merge is considered only when none of them changed. Returns
// the node that must take n's place in its parent: after a merge that is the new leaf, and n is
// back in the pool.
SkirtLODNode* VoxelTerrainSkirt::RefineInternal(const SkirtNeighbourhood& nb, float merge, bool& changed)
{
    SkirtLODInternal* n = static_cast<SkirtLODInternal*>(nb.nodes[0]);
    bool neighbourChanged = false;
    int32_t maxDepth = 0;
    for (uint32_t e = 1; e < 9; ++e)
    {
        if (((nb.absentBits >> e) & 1u) || !nb.nodes[e])
            continue;
        neighbourChanged |= (FlagsOf(nb.nodes[e]) & kSkirtChanged) != 0;
        if (nb.depths[e] > maxDepth)
            maxDepth = nb.depths[e];
    }
    bool childChanged = false;
    for (uint32_t q = 0; q < 4; ++q)
    {
        // Built anew for each child, because the one before may just have been replaced. A changed
        // sibling is then seen with its flag and holds this child back.
        const SkirtNeighbourhood cnb = ChildNeighbourhood(nb, q);
        bool c = false;
        SkirtLODNode* child = n->children[q];
        if (child->IsInternal())
            n->children[q] = RefineInternal(cnb, Threshold(m_distances, m_distances ? m_distances->merge : nullptr,
                                                           nb.level - 1, INFINITY),
                                            c);
        else
            n->children[q] = RefineLeaf(cnb, Threshold(m_distances, m_distances ? m_distances->split : nullptr,
                                                       nb.level - 1, -1.0f),
                                        c);
        childChanged |= c;
    }
    changed = false;
    if (childChanged)
    {
        // Passes the change upwards, so that nodes beside this one wait as well.
        n->flags |= kSkirtChanged;
        changed = true;
        return n;
    }
    if (neighbourChanged)
        return n;
    bool allLeaves = true;
    for (SkirtLODNode* c : n->children)
        allLeaves &= !c->IsInternal();
    // Only a node directly above leaves can collapse. The limit on the neighbours' recorded depth
    // keeps the new leaf from appearing beside a much deeper tree.
    if (merge < FocusDistanceSq(nb) && n->depth == 1 && allLeaves && maxDepth <= 2)
    {
        // A tile's scale is 2 to the power of its level: 1 at level 0, 8 at level 3.
        SkirtMeshTile* leaf = NewMeshTile(nb.box, int32_t(1u << nb.level));
        if (!leaf)
            return n;
        leaf->flags = kSkirtChanged;
        for (SkirtLODNode* c : n->children)
            FreeLOD(c);
        // Returned only after the loop above has read its children.
        m_lodInternalPool.Push(n);
        leaf->meshId = m_meshes ? m_meshes->NewSkirtMeshId() : -1;
        leaf->flags |= kSkirtMeshDirty;
        MarkNeighbourTiles(nb);
        changed = true;
        return leaf;
    }
    return n;
}

SkirtLODNode* VoxelTerrainSkirt::RefineLeaf(const SkirtNeighbourhood& nb, float split, bool& changed)
{
    SkirtMeshTile* t = static_cast<SkirtMeshTile*>(nb.nodes[0]);
    changed = false;
    for (uint32_t e = 1; e < 9; ++e)
    {
        if (((nb.absentBits >> e) & 1u) || !nb.nodes[e])
            continue;
        // A flag set earlier in this pass delays this leaf to a later call, so it does not split
        // beside a node that has just changed.
        if (FlagsOf(nb.nodes[e]) & kSkirtChanged)
            return t;
    }
    // The negated comparison also refuses a NaN threshold. Level 0 cannot be halved, and without
    // finer data a split would add tiles but no detail.
    if (!(FocusDistanceSq(nb) < split) || !nb.data || nb.data->kind != kSkirtInternal || nb.level <= 0)
        return t;
    void* block = m_lodInternalPool.Pop();
    SkirtMeshTile* leaves[4] = {};
    bool complete = block != nullptr;
    for (uint32_t q = 0; q < 4 && complete; ++q)
    {
        leaves[q] = NewMeshTile(VoxelBox::Quadrant(nb.box, int32_t(q)), int32_t(1u << (nb.level - 1)));
        complete = leaves[q] != nullptr;
    }
    if (!complete)
    {
        // The loop above ends at the first tile it fails to get, so slots never filled are still
        // null and only what was taken goes back.
        for (SkirtMeshTile* l : leaves)
            if (l)
                m_lodLeafPool.Push(l);
        if (block)
            m_lodInternalPool.Push(block);
        return t;
    }
    SkirtLODInternal* n = new (block) SkirtLODInternal{};
    n->kind = 0;
    n->flags = kSkirtChanged;
    // FlushNode sets the real depth later in the same UpdateLOD.
    n->depth = 0;
    for (uint32_t q = 0; q < 4; ++q)
    {
        leaves[q]->flags = kSkirtChanged | kSkirtMeshDirty;
        leaves[q]->meshId = m_meshes ? m_meshes->NewSkirtMeshId() : -1;
        n->children[q] = leaves[q];
    }
    // The old leaf goes once its replacement is whole; the caller stores the returned node in its
    // place.
    FreeLOD(t);
    MarkNeighbourTiles(nb);
    changed = true;
    return n;
}

// One tile can cover a whole subtree of height data, so the walk goes down to each voxel link
// below it and marks all four sides of its source.
void VoxelTerrainSkirt::MarkBorderSources(const SkirtDataNode* data)
{
    if (!data)
        return;
    if (data->kind == kSkirtInternal)
    {
        for (const SkirtDataNode* c : static_cast<const SkirtDataInternal*>(data)->children)
            MarkBorderSources(c);
        return;
    }
    if (data->kind == kSkirtVoxelLink)
        if (SkirtBorderSource* s = static_cast<const SkirtVoxelLink*>(data)->source)
            for (uint32_t side = 0; side < 4; ++side)
                s->sideDirty[side] = 1;
}

// Walks the LOD tree and the data tree side by side and returns the node's depth, one more than
// its deepest child, with leaves at 0: children of depth 0, 0, 1 and 0 give 2. Where the data ends
// first, dq is null and no border is marked.
uint8_t VoxelTerrainSkirt::FlushNode(SkirtLODInternal* n, SkirtDataNode* data)
{
    uint8_t depth = 0;
    SkirtDataInternal* din = data && data->kind == kSkirtInternal ? static_cast<SkirtDataInternal*>(data) : nullptr;
    for (uint32_t q = 0; q < 4; ++q)
    {
        SkirtLODNode* c = n->children[q];
        SkirtDataNode* dq = din ? din->children[q] : nullptr;
        uint8_t d = 0;
        if (c->IsInternal())
            d = FlushNode(static_cast<SkirtLODInternal*>(c), dq);
        else
        {
            SkirtMeshTile* leaf = static_cast<SkirtMeshTile*>(c);
            if (leaf->flags & kSkirtMeshDirty)
            {
                if (m_meshes)
                    m_meshes->RequestSkirtTile(leaf->meshId, leaf->box, leaf->scale);
                MarkBorderSources(dq);
            }
            leaf->flags &= uint8_t(~(kSkirtChanged | kSkirtMeshDirty));
        }
        if (d + 1 > depth)
            depth = uint8_t(d + 1);
    }
    n->flags &= uint8_t(~kSkirtChanged);
    n->depth = depth;
    return depth;
}

void VoxelTerrainSkirt::UpdateLOD(const fVector4* focusPoints, uint32_t focusCount)
{
    m_focusPoints = fArray<fVector4>();
    for (uint32_t i = 0; i < focusCount; ++i)
        m_focusPoints.PushBack(focusPoints[i]);
    const int32_t top = int32_t(m_levelCount) - 1;
    for (uint32_t row = 0; row < m_rows && m_rootCount; ++row)
        for (uint32_t col = 0; col < m_cols; ++col)
        {
            const uint32_t i = col + m_cols * row;
            if (!m_lodRoots[i])
                continue;
            // Built per root and not in advance, since refining an earlier root may have freed the
            // node that a stored neighbourhood would point to.
            const SkirtNeighbourhood nb = RootNeighbourhood(col, row);
            bool changed = false;
            if (m_lodRoots[i]->IsInternal())
                m_lodRoots[i] = RefineInternal(nb, Threshold(m_distances, m_distances ? m_distances->merge : nullptr, top, INFINITY),
                                               changed);
            else
                m_lodRoots[i] = RefineLeaf(nb, Threshold(m_distances, m_distances ? m_distances->split : nullptr, top, -1.0f),
                                           changed);
        }
    // Starts only when all roots are refined. Clearing flags sooner would hide a change from roots
    // still to come, and a later root can still mark tiles of an earlier one dirty.
    for (uint32_t row = 0; row < m_rows && m_rootCount; ++row)
        for (uint32_t col = 0; col < m_cols; ++col)
        {
            const uint32_t i = col + m_cols * row;
            SkirtLODNode* root = m_lodRoots[i];
            if (!root)
                continue;
            if (root->IsInternal())
            {
                FlushNode(static_cast<SkirtLODInternal*>(root), m_dataRoots[i]);
                continue;
            }
            SkirtMeshTile* leaf = static_cast<SkirtMeshTile*>(root);
            if (leaf->flags & kSkirtMeshDirty)
            {
                if (m_meshes)
                    m_meshes->RequestSkirtTile(leaf->meshId, leaf->box, leaf->scale);
                MarkBorderSources(m_dataRoots[i]);
            }
            leaf->flags &= uint8_t(~(kSkirtChanged | kSkirtMeshDirty));
        }
    // Several tiles may have marked the same source; one flag per side folds that into a single
    // request.
    for (SkirtBorderSource* s : m_borderSources)
        for (uint32_t side = 0; side < 4; ++side)
            if (s->sideDirty[side])
            {
                if (m_meshes)
                    m_meshes->RequestSkirtBorder(s->borderMeshIds[side], s->strips, side);
                s->sideDirty[side] = 0;
            }
}
} // namespace Game::Terrain
