// Writes through an edit view. A sample write that changes a voxel's side stores explicit leaves
// for its whole 3x3x3 neighbourhood, so every cell whose corners differ in sign is complete (all
// eight corners stored); the sparsification on close relies on that to drop everything else.
#include "Src/Game/Terrain/VoxelGridView.h"

namespace Game::Terrain
{
namespace
{
// Leaves for every absent voxel of the box below a node whose min corner is origin; nodes on the
// way are created with their parent's fill, so a new leaf keeps the value the voxel read before.
bool CompleteBelow(VoxelNodePools& pools, VoxelOctreeNode* node, const int32_t origin[3], const VoxelBox& box,
                   uint64_t attributes)
{
    const int32_t h = node->size >> 1;
    for (uint32_t oct = 0; oct < 8; ++oct)
    {
        int32_t o[3];
        VoxelChildOrigin(origin, uint32_t(oct), h, o);
        if (node->size == 2)
        {
            if (node->leaf[oct] || !box.Contains(o))
                continue;
            VoxelLeafCell* leaf = pools.NewLeaf(node->FillSample(), attributes);
            if (!leaf)
                return false;
            node->leaf[oct] = leaf;
            continue;
        }
        const VoxelBox cube{{o[0], o[1], o[2]}, {o[0] + h, o[1] + h, o[2] + h}};
        if (!cube.Overlaps(box))
            continue;
        VoxelOctreeNode* c = node->child[oct];
        if (!c)
        {
            c = pools.NewNode(uint16_t(h), node->fill);
            if (!c)
                return false;
            node->child[oct] = c;
        }
        if (!CompleteBelow(pools, c, o, box, attributes))
            return false;
    }
    return true;
}
} // namespace

VoxelEditView::VoxelEditView(VoxelGrid& g, const VoxelBox& r, uint64_t attributes)
    : defaultAttributes(attributes), grid(&g)
{
    ResetToEmpty();
    // An edit view's reads are followed by writes at the same voxels, which find the nodes
    // loaded; siblings are not asked for ahead.
    m_prefetchSiblings = false;
    g.MakeEditView(*this, r);
    m_bricks = m_regionBytes;
    SetUpRegionBrick(r, sizeof(m_regionBytes));
}

VoxelSample VoxelEditView::ReadValueOffRegion(int32_t x, int32_t y, int32_t z) const
{
    const int32_t p[3] = {x, y, z};
    VoxelSample value;
    if (m_regionState != kRegionIneligible && ReadFromRegion(p, value))
        return value;
    return ReadValueByDescent(p);
}

VoxelEditView::~VoxelEditView()
{
    grid->FinishEdit(*this);
}

bool VoxelEditView::WriteSample(const int32_t p[3], VoxelSample sample, VoxelSample* oldSample)
{
    VoxelOctreeNode* node;
    uint32_t leafOctant;
    VoxelGrid::VoxelPathUndo undo;
    // A write (with its neighbourhood) makes nodes where reads may have found none.
    {
        const int32_t lo[3] = {p[0] - 1, p[1] - 1, p[2] - 1}, hi[3] = {p[0] + 2, p[1] + 2, p[2] + 2};
        ForgetAbsentCubeIfMet(lo, hi);
        Touch(lo, hi);
    }
    const uint32_t dx = uint32_t(p[0] - m_pairMin[0]), dy = uint32_t(p[1] - m_pairMin[1]), dz = uint32_t(p[2] - m_pairMin[2]);
    if ((dx | dy | dz) < m_pairSize)
    {
        // Nodes of the grid being edited: the view only reads them through const pointers.
        node = const_cast<VoxelOctreeNode*>(m_pair);
        leafOctant = (dx << 2) | (dy << 1) | dz;
    }
    else
    {
        // Pair min corners are even offsets from the view's origin.
        const int32_t pairMin[3] = {p[0] - ((p[0] - boxMin[0]) & 1), p[1] - ((p[1] - boxMin[1]) & 1),
                                    p[2] - ((p[2] - boxMin[2]) & 1)};
        node = TabledPair(p);
        if (!node)
        {
            node = ExistingPairNode(p);
            if (!node)
            {
                uint32_t l[3];
                uint32_t startShift;
                VoxelOctreeNode* start = WalkStart(p, l, startShift);
                if (!start)
                    return false;
                node = grid->WalkCreating(start, startShift, l[0], l[1], l[2], leafOctant, undo);
                if (!node)
                    return false;
            }
            TablePair(p, node);
        }
        leafOctant = uint32_t((p[0] - pairMin[0]) << 2) | uint32_t((p[1] - pairMin[1]) << 1) | uint32_t(p[2] - pairMin[2]);
        CachePairNode(node, pairMin);
    }
    VoxelSample old;
    VoxelLeafCell* made = nullptr;
    if (VoxelLeafCell* leaf = node->leaf[leafOctant])
    {
        old = leaf->sample;
        leaf->sample = sample;
    }
    else
    {
        made = pools->NewLeaf(sample, kVoxelWriteAttributes);
        if (!made)
        {
            // The path this write made goes again, and with it nodes the reads may have kept.
            ForgetWalks();
            grid->UndoPath(undo);
            return false;
        }
        node->leaf[leafOctant] = made;
        old = node->FillSample();
    }
    if ((old > 0) != (sample > 0))
    {
        const VoxelBox around{{p[0] - 1, p[1] - 1, p[2] - 1}, {p[0] + 2, p[1] + 2, p[2] + 2}};
        if (!CompleteNeighbourhood(around))
        {
            // A sign change without its neighbours would be folded into its node's fill when the
            // view closes, flipping voxels never written: the write goes. Leaves the completion
            // did make read what their voxels read before, and the close drops them.
            if (made)
            {
                node->leaf[leafOctant] = nullptr;
                pools->FreeLeaf(made);
                ForgetWalks();
                grid->UndoPath(undo);
            }
            else
                node->leaf[leafOctant]->sample = old;
            return false;
        }
    }
    if (oldSample)
        *oldSample = old;
    changeFlags |= kVoxelChangedSamples;
    StoreInRegion(p, sample);
    return true;
}

bool VoxelEditView::WriteCellAttributes(const int32_t p[3], uint16_t a, int32_t b, uint64_t* oldValue)
{
    VoxelSample unused;
    uint32_t oct;
    const VoxelOctreeNode* pair = FindPairNode(p, oct, unused);
    VoxelLeafCell* leaf = pair ? pair->leaf[oct] : nullptr;
    if (!leaf)
        return false;
    if (oldValue)
        *oldValue = leaf->Attributes();
    leaf->attributeA = a;
    leaf->attributeB = b;
    changeFlags |= kVoxelChangedAttributes;
    return true;
}

bool VoxelEditView::CompleteNeighbourhood(const VoxelBox& wanted)
{
    const VoxelBox covered{{boxMin[0], boxMin[1], boxMin[2]}, {boxMax[0], boxMax[1], boxMax[2]}};
    const VoxelBox box = VoxelBox::Intersect(wanted, covered);
    if (box.IsEmpty())
        return true;
    ForgetAbsentCubeIfMet(box.min, box.max);
    Touch(box.min, box.max);
    // Small boxes (the 3x3x3 of a write) go pair node by pair node: at most 2 per axis, each
    // reached from the nearest cached node. Node min corners are even offsets from the view's min.
    const bool small = box.max[0] - box.min[0] <= 4 && box.max[1] - box.min[1] <= 4 && box.max[2] - box.min[2] <= 4;
    if (small)
    {
        int32_t first[3], last[3];
        for (int a = 0; a < 3; ++a)
        {
            first[a] = box.min[a] - ((box.min[a] - boxMin[a]) & 1);
            last[a] = (box.max[a] - 1) - ((box.max[a] - 1 - boxMin[a]) & 1);
        }
        for (int32_t x = first[0]; x <= last[0]; x += 2)
            for (int32_t y = first[1]; y <= last[1]; y += 2)
                for (int32_t z = first[2]; z <= last[2]; z += 2)
                {
                    const int32_t q[3] = {x, y, z};
                    VoxelOctreeNode* pair = PairNodeCreating(q);
                    if (!pair)
                        return false;
                    // The pair's octants inside the box without a leaf, as masks: the leaves are
                    // mostly there already (neighbouring writes completed them), so one test
                    // usually settles the pair.
                    const uint32_t inX = (x >= box.min[0] ? 0x0Fu : 0u) | (x + 1 < box.max[0] ? 0xF0u : 0u);
                    const uint32_t inY = (y >= box.min[1] ? 0x33u : 0u) | (y + 1 < box.max[1] ? 0xCCu : 0u);
                    const uint32_t inZ = (z >= box.min[2] ? 0x55u : 0u) | (z + 1 < box.max[2] ? 0xAAu : 0u);
                    uint32_t present = 0;
                    for (uint32_t oct = 0; oct < 8; ++oct)
                        present |= uint32_t(pair->leaf[oct] != nullptr) << oct;
                    uint32_t missing = inX & inY & inZ & ~present;
                    if (!missing)
                        continue;
                    // The pair's new leaves in one pool call; any the pool falls short of are
                    // asked for one by one where they go.
                    VoxelLeafCell* made[8];
                    const uint32_t got = pools->NewLeafBlocks(made, uint32_t(__builtin_popcount(missing)));
                    for (uint32_t used = 0; missing; missing &= missing - 1)
                    {
                        VoxelLeafCell* leaf = used < got ? made[used++] : pools->NewLeaf(pair->FillSample(), defaultAttributes);
                        if (!leaf)
                            return false;
                        VoxelNodePools::InitLeaf(leaf, pair->FillSample(), defaultAttributes);
                        pair->leaf[__builtin_ctz(missing)] = leaf;
                    }
                }
        return true;
    }
    uint32_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a)
    {
        lo[a] = uint32_t(box.min[a] - boxMin[a]) >> blockShift;
        hi[a] = uint32_t(box.max[a] - 1 - boxMin[a]) >> blockShift;
    }
    bool complete = true;
    for (uint32_t z = lo[2]; z <= hi[2]; ++z)
        for (uint32_t y = lo[1]; y <= hi[1]; ++y)
            for (uint32_t x = lo[0]; x <= hi[0]; ++x)
            {
                VoxelOctreeNode* node = blocks[x * uint32_t(strides[0]) + y * uint32_t(strides[1]) + z * uint32_t(strides[2])];
                if (!node)
                    continue;
                const int32_t origin[3] = {boxMin[0] + int32_t(x << blockShift), boxMin[1] + int32_t(y << blockShift),
                                           boxMin[2] + int32_t(z << blockShift)};
                complete &= CompleteBelow(*pools, node, origin, box, defaultAttributes);
            }
    return complete;
}

VoxelOctreeNode* VoxelEditView::WalkStart(const int32_t p[3], uint32_t l[3], uint32_t& shift) const
{
    // Nodes of the grid being edited: the view only reads them through const pointers.
    const uint32_t mx = uint32_t(p[0] - m_midMin[0]), my = uint32_t(p[1] - m_midMin[1]), mz = uint32_t(p[2] - m_midMin[2]);
    if ((mx | my | mz) < m_midSize)
    {
        l[0] = mx;
        l[1] = my;
        l[2] = mz;
        shift = kMidShift;
        return const_cast<VoxelOctreeNode*>(m_mid);
    }
    uint32_t index;
    const VoxelOctreeNode* block = BlockAt(p, l, &index);
    if (!block)
        return nullptr;
    // The deepest node of the last read's descent that holds p (writes only add nodes below it).
    uint32_t k;
    const VoxelOctreeNode* start = PathStart(index, l, block, k);
    shift = k + 1;
    for (int a = 0; a < 3; ++a)
        l[a] &= (2u << k) - 1u;
    return const_cast<VoxelOctreeNode*>(start);
}

VoxelOctreeNode* VoxelEditView::PairNodeCreating(const int32_t p[3])
{
    const uint32_t dx = uint32_t(p[0] - m_pairMin[0]), dy = uint32_t(p[1] - m_pairMin[1]), dz = uint32_t(p[2] - m_pairMin[2]);
    if ((dx | dy | dz) < m_pairSize)
        return const_cast<VoxelOctreeNode*>(m_pair);
    if (VoxelOctreeNode* tabled = TabledPair(p))
        return tabled;
    if (VoxelOctreeNode* existing = ExistingPairNode(p))
    {
        TablePair(p, existing);
        return existing;
    }
    uint32_t l[3];
    uint32_t startShift;
    VoxelOctreeNode* start = WalkStart(p, l, startShift);
    if (!start)
        return nullptr;
    uint32_t leafOctant;
    VoxelGrid::VoxelPathUndo undo;
    // Nodes made here hold the fills they copied: they stay even if a later leaf cannot be had.
    VoxelOctreeNode* pair = grid->WalkCreating(start, startShift, l[0], l[1], l[2], leafOctant, undo);
    if (pair)
        TablePair(p, pair);
    return pair;
}
} // namespace Game::Terrain
