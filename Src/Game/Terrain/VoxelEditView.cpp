// Writes through an edit view. A sample write that changes a voxel's side stores explicit leaves
// for its whole 3x3x3 neighbourhood, so every cell whose corners differ in sign is complete (all
// eight corners stored); the sparsification on close relies on that to drop everything else.
// A view that reads its region before it writes holds its sparsification's box decoded and keeps
// it as the tree is while it writes (the held box).
#include "Src/Game/Terrain/VoxelGridView.h"
#include "Src/Game/Terrain/VoxelHeldBox.h"

#include <cstdint>
#include <cstring>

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

// n bytes (at most 32) from one row of a held box to another, in two overlapping moves of the
// widest word that fits.
[[gnu::always_inline]] inline void CopyRun(VoxelSample* to, const VoxelSample* from, uint32_t n)
{
    if (n >= 16)
    {
        uint8_t a[16], b[16];
        std::memcpy(a, from, 16);
        std::memcpy(b, from + n - 16, 16);
        std::memcpy(to, a, 16);
        std::memcpy(to + n - 16, b, 16);
    }
    else if (n >= 8)
    {
        uint64_t a, b;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + n - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + n - 8, &b, 8);
    }
    else
        for (uint32_t i = 0; i < n; ++i)
            to[i] = from[i];
}

// The min corners of the first and last size-2 nodes over a box of the covered box (pair min
// corners are even offsets from the view's min corner).
[[gnu::always_inline]] inline void PairCornersOver(const VoxelBox& box, const int32_t viewMin[3], int32_t first[3], int32_t last[3])
{
    for (int a = 0; a < 3; ++a)
    {
        first[a] = box.min[a] - ((box.min[a] - viewMin[a]) & 1);
        last[a] = (box.max[a] - 1) - ((box.max[a] - 1 - viewMin[a]) & 1);
    }
}

// The octants inside the box of a size-2 node at (x, y, z), one of those PairCornersOver spans.
[[gnu::always_inline]] inline uint32_t PairOctantsInBox(int32_t x, int32_t y, int32_t z, const VoxelBox& box)
{
    const uint32_t inX = (x >= box.min[0] ? 0x0Fu : 0u) | (x + 1 < box.max[0] ? 0xF0u : 0u);
    const uint32_t inY = (y >= box.min[1] ? 0x33u : 0u) | (y + 1 < box.max[1] ? 0xCCu : 0u);
    const uint32_t inZ = (z >= box.min[2] ? 0x55u : 0u) | (z + 1 < box.max[2] ? 0xAAu : 0u);
    return inX & inY & inZ;
}

// Leaves reading the pair's fill at the octants of `missing`, in octant order, calling made(oct)
// after each: the pair's new leaves in one pool call, any the pool falls short of asked for one by
// one where they go. False when the leaf pool cannot grow (the leaves made so far stay).
template <typename Made>
[[gnu::always_inline]] inline bool AddFillLeaves(VoxelNodePools& pools, VoxelOctreeNode* pair, uint32_t missing,
                                                 uint64_t attributes, Made&& made)
{
    VoxelLeafCell* blocks[8];
    const uint32_t got = pools.NewLeafBlocks(blocks, uint32_t(__builtin_popcount(missing)));
    for (uint32_t used = 0; missing; missing &= missing - 1)
    {
        VoxelLeafCell* leaf = used < got ? blocks[used++] : pools.NewLeaf(pair->FillSample(), attributes);
        if (!leaf)
            return false;
        const uint32_t oct = uint32_t(__builtin_ctz(missing));
        VoxelNodePools::InitLeaf(leaf, pair->FillSample(), attributes);
        pair->leaf[oct] = leaf;
        made(oct);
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
    const VoxelBox held = g.SparsifyCornerBox(r);
    bool fits = !held.IsEmpty();
    for (int a = 0; a < 3 && fits; ++a)
        fits = held.max[a] - held.min[a] <= int32_t(VoxelHeldBox::kEdge);
    m_heldBox = fits ? g.TakeHeldBox() : nullptr;
    if (!m_heldBox)
    {
        // This view writes the tree without the held box: what it holds is no longer the tree.
        g.ForgetKeptHeldBox();
        SetUpRegionBrick(r, sizeof(m_regionBytes));
        return;
    }
    m_holds = true;
    VoxelHeldBox& h = *m_heldBox;
    const bool kept = h.kept;
    h.kept = false;
    bool inKept = kept;
    for (int a = 0; a < 3 && inKept; ++a)
        inKept = held.min[a] >= h.min[a] && held.max[a] <= h.min[a] + int32_t(h.dim[a]);
    if (inKept)
    {
        // The box the last view kept holds this one's: it is this view's held box as it is.
        m_frame = h.frame;
        m_bricks = reinterpret_cast<Brick*>(h.values);
        for (int a = 0; a < 3; ++a)
        {
            m_regionMin[a] = h.min[a];
            m_regionDim[a] = h.dim[a];
        }
        TakeKeptHeldBox();
        return;
    }
    // A box of up to kEdge voxels around the sparsification's, so that the next views of a stroke
    // find theirs inside it. A box kept by the last view is taken over by this one's decode, into
    // the other frame; until then this view's writes go to the tree alone. On an axis where this
    // view's box leaves the kept one the stroke is moving that way: a quarter of the room that
    // would lie behind goes ahead.
    const VoxelBox& bounds = g.Bounds();
    for (int a = 0; a < 3; ++a)
    {
        const int32_t room = int32_t(VoxelHeldBox::kEdge) - (held.max[a] - held.min[a]);
        int32_t lo = held.min[a] - room / 2;
        if (kept)
        {
            if (held.max[a] > h.min[a] + int32_t(h.dim[a]))
                lo += room / 4;
            else if (held.min[a] < h.min[a])
                lo -= room / 4;
        }
        int32_t hi = lo + int32_t(VoxelHeldBox::kEdge);
        if (lo < bounds.min[a])
        {
            lo = bounds.min[a];
            hi = lo + int32_t(VoxelHeldBox::kEdge) < bounds.max[a] ? lo + int32_t(VoxelHeldBox::kEdge) : bounds.max[a];
        }
        else if (hi > bounds.max[a])
        {
            hi = bounds.max[a];
            lo = hi - int32_t(VoxelHeldBox::kEdge) > bounds.min[a] ? hi - int32_t(VoxelHeldBox::kEdge) : bounds.min[a];
        }
        m_regionMin[a] = lo;
        m_regionDim[a] = uint32_t(hi - lo);
    }
    m_reuses = kept;
    m_frame = m_reuses ? 1 - h.frame : h.frame;
    m_bricks = reinterpret_cast<Brick*>(h.frames[m_frame].values);
    m_regionState = kRegionCounting;
    // The next dab of a stroke: its reads are coming, and most of the box is there to copy.
    if (m_reuses)
        DecodeHeldBox();
}

void VoxelEditView::TakeKeptHeldBox()
{
    ForgetBricks();
    m_regionState = kRegionDecoded;
    m_held = true;
    VoxelHeldBox& h = *m_heldBox;
    h.tookOver = true;
    h.keep = VoxelBox::Intersect(region.Grown(1), grid->Bounds());
    // Every node without children that meets the box is in outer: those that meet this view's
    // keep box go at its close.
    h.emptyCount = 0;
    h.emptyOverflow = false;
    uint32_t outer = 0;
    for (uint32_t i = 0; i < h.outerCount; ++i)
    {
        const VoxelHeldBox::Empty e = h.outer[i];
        bool meetsKeep = true;
        for (int a = 0; a < 3; ++a)
            meetsKeep &= e.o[a] + int32_t(e.size) > h.keep.min[a] && e.o[a] < h.keep.max[a];
        if (meetsKeep)
            h.empty[h.emptyCount++] = e;
        else
            h.outer[outer++] = e;
    }
    h.outerCount = outer;
}

VoxelSample VoxelEditView::ReadValueOffRegion(int32_t x, int32_t y, int32_t z) const
{
    const int32_t p[3] = {x, y, z};
    VoxelSample value;
    if (!m_holds)
    {
        if (m_regionState != kRegionIneligible && ReadFromRegion(p, value))
            return value;
        return ReadValueByDescent(p);
    }
    const uint32_t dx = uint32_t(x - m_regionMin[0]), dy = uint32_t(y - m_regionMin[1]), dz = uint32_t(z - m_regionMin[2]);
    if (dx >= m_regionDim[0] || dy >= m_regionDim[1] || dz >= m_regionDim[2])
        return ReadValueByDescent(p);
    if (m_regionState != kRegionDecoded)
    {
        if (++m_regionReads < kRegionDecodeAfter)
            return ReadValueByDescent(p);
        DecodeHeldBox();
    }
    UseRegionBrick();
    return m_lastBrick[(dx * m_regionDim[1] + dy) * m_regionDim[2] + dz];
}

void VoxelEditView::DecodeHeldBox() const
{
    ForgetBricks();
    m_regionState = kRegionDecoded;
    m_held = true;
    VoxelHeldBox& h = *m_heldBox;
    const VoxelBox& bounds = grid->Bounds();
    // The last view's box, when this view takes it over (the tree holds it as it is there).
    const VoxelHeldBox::Frame& last = h.frames[1 - m_frame];
    int32_t lastMin[3], lastPairMin[3];
    uint32_t lastDim[3], lastPairDim[3];
    for (int a = 0; a < 3; ++a)
    {
        lastMin[a] = h.min[a];
        lastDim[a] = h.dim[a];
        lastPairMin[a] = h.pairMin[a];
        lastPairDim[a] = h.pairDim[a];
    }
    h.UseFrame(m_frame);
    for (int a = 0; a < 3; ++a)
    {
        h.min[a] = m_regionMin[a];
        h.dim[a] = m_regionDim[a];
        h.pairMin[a] = h.min[a] - ((h.min[a] - bounds.min[a]) & 1);
        h.pairDim[a] = (uint32_t(h.min[a] + int32_t(h.dim[a]) - h.pairMin[a]) + 1) >> 1;
    }
    h.emptyCount = 0;
    h.emptyOverflow = false;
    h.keep = VoxelBox::Intersect(region.Grown(1), bounds);
    std::memset(h.values, uint8_t(kVoxelOutside), size_t(h.dim[0]) * h.dim[1] * h.dim[2]);
    const uint32_t rows = h.dim[1] * h.dim[2];
    std::memset(h.stored, 0, rows * sizeof(uint64_t));
    std::memset(h.outside, 0, rows * sizeof(uint64_t));
    std::memset(h.pairs, 0, size_t(h.pairDim[0]) * h.pairDim[1] * h.pairDim[2] * sizeof(VoxelOctreeNode*));
    const int32_t hi[3] = {h.min[0] + int32_t(h.dim[0]), h.min[1] + int32_t(h.dim[1]), h.min[2] + int32_t(h.dim[2])};
    // The part of this box the last one covered, [rlo, rhi): copied as it is; the walk below skips
    // every node whose part of this box lies inside it. Empty (rlo above rhi) unless taken over.
    int32_t rlo[3] = {INT32_MAX, INT32_MAX, INT32_MAX}, rhi[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
    bool reuse = m_reuses;
    for (int a = 0; a < 3 && reuse; ++a)
    {
        rlo[a] = h.min[a] > lastMin[a] ? h.min[a] : lastMin[a];
        rhi[a] = hi[a] < lastMin[a] + int32_t(lastDim[a]) ? hi[a] : lastMin[a] + int32_t(lastDim[a]);
        reuse = rlo[a] < rhi[a];
    }
    h.tookOver = reuse;
    if (!reuse)
        for (int a = 0; a < 3; ++a)
        {
            rlo[a] = INT32_MAX;
            rhi[a] = INT32_MIN;
        }
    auto inReused = [&](const int32_t c[3], int32_t size) {
        for (int a = 0; a < 3; ++a)
        {
            const int32_t lo = c[a] > h.min[a] ? c[a] : h.min[a];
            const int32_t up = c[a] + size < hi[a] ? c[a] + size : hi[a];
            if (lo < rlo[a] || up > rhi[a])
                return false;
        }
        return true;
    };
    // A node without children that meets the keep box goes at the close, as the sparsification's
    // walk would drop it; one that meets only the box stays, and is kept for the next view.
    auto noteIfEmpty = [&](const VoxelOctreeNode* node, const int32_t o[3], uint32_t size) {
        if (size == grid->BlockEdge() || node->HasChildren())
            return;
        bool meetsKeep = true;
        for (int a = 0; a < 3; ++a)
            meetsKeep &= o[a] + int32_t(size) > h.keep.min[a] && o[a] < h.keep.max[a];
        uint32_t& n = meetsKeep ? h.emptyCount : h.outerCount;
        if (n == VoxelHeldBox::kEmptyNodes)
        {
            (meetsKeep ? h.emptyOverflow : h.outerOverflow) = true;
            return;
        }
        (meetsKeep ? h.empty : h.outer)[n++] = VoxelHeldBox::Empty{const_cast<VoxelOctreeNode*>(node), {o[0], o[1], o[2]}, size};
    };
    const uint32_t lastOuter = h.outerCount;
    h.outerCount = 0;
    h.outerOverflow = false;
    if (reuse)
    {
        // Values by z runs, bits by rows, pairs slot by slot (pair corners keep their parity).
        const uint32_t ez = uint32_t(rhi[2] - rlo[2]);
        for (int32_t x = rlo[0]; x < rhi[0]; ++x)
        {
            VoxelSample* to = h.values + (uint32_t(x - h.min[0]) * h.dim[1] + uint32_t(rlo[1] - h.min[1])) * h.dim[2] +
                              uint32_t(rlo[2] - h.min[2]);
            const VoxelSample* from = last.values +
                                      (uint32_t(x - lastMin[0]) * lastDim[1] + uint32_t(rlo[1] - lastMin[1])) * lastDim[2] +
                                      uint32_t(rlo[2] - lastMin[2]);
            for (int32_t y = rlo[1]; y < rhi[1]; ++y, to += h.dim[2], from += lastDim[2])
                CopyRun(to, from, ez);
        }
        const uint32_t ex = uint32_t(rhi[0] - rlo[0]);
        const uint32_t from = uint32_t(rlo[0] - lastMin[0]), to = uint32_t(rlo[0] - h.min[0]);
        const uint64_t xs = ex == 64 ? ~uint64_t(0) : (uint64_t(1) << ex) - 1;
        for (int32_t z = rlo[2]; z < rhi[2]; ++z)
            for (int32_t y = rlo[1]; y < rhi[1]; ++y)
            {
                const uint32_t r = h.Row(y, z), l = uint32_t(z - lastMin[2]) * lastDim[1] + uint32_t(y - lastMin[1]);
                h.stored[r] = ((last.stored[l] >> from) & xs) << to;
                h.outside[r] = ((last.outside[l] >> from) & xs) << to;
            }
        int32_t first[3], end[3];
        for (int a = 0; a < 3; ++a)
        {
            first[a] = rlo[a] - ((rlo[a] - bounds.min[a]) & 1);
            end[a] = rhi[a] - 1 - ((rhi[a] - 1 - bounds.min[a]) & 1);
        }
        for (int32_t x = first[0]; x <= end[0]; x += 2)
            for (int32_t y = first[1]; y <= end[1]; y += 2)
            {
                const uint32_t n = uint32_t(end[2] - first[2]) / 2 + 1;
                const uint32_t to0 = (uint32_t(x - h.pairMin[0]) >> 1) * h.pairDim[1] + (uint32_t(y - h.pairMin[1]) >> 1);
                const uint32_t from0 =
                    (uint32_t(x - lastPairMin[0]) >> 1) * lastPairDim[1] + (uint32_t(y - lastPairMin[1]) >> 1);
                std::memcpy(h.pairs + to0 * h.pairDim[2] + (uint32_t(first[2] - h.pairMin[2]) >> 1),
                            last.pairs + from0 * lastPairDim[2] + (uint32_t(first[2] - lastPairMin[2]) >> 1),
                            n * sizeof(VoxelOctreeNode*));
            }
        // The last box's empty nodes in the part taken over (the walk meets the others).
        for (uint32_t i = 0; i < lastOuter; ++i)
        {
            const VoxelHeldBox::Empty e = h.outer[i];
            if (h.Meets(e.o, int32_t(e.size)) && inReused(e.o, int32_t(e.size)))
                noteIfEmpty(e.node, e.o, e.size);
        }
    }
    // Level by level from the grid's own blocks (the box reaches past the view's covered box by up
    // to two voxels), so that the cache misses of a level overlap: every node of a level is asked
    // for before the first is read. The close's lists serve as the level lists.
    VoxelHeldBox::Freed* cur = h.freed[0];
    VoxelHeldBox::Freed* next = h.freed[1];
    uint32_t count = 0;
    const VoxelBox box{{h.min[0], h.min[1], h.min[2]}, {hi[0], hi[1], hi[2]}};
    grid->ForEachBlockCoordinateIn(box, [&](uint32_t bx, uint32_t by, uint32_t bz) {
        int32_t o[3];
        grid->BlockOrigin(bx, by, bz, o);
        VoxelOctreeNode* root = grid->Blocks()[grid->BlockIndex(bx, by, bz)];
        if (root)
        {
            VoxelPrefetchNode(root);
            cur[count++] = VoxelHeldBox::Freed{0, root, {o[0], o[1], o[2]}};
            return;
        }
        // A block without a root (its allocation failed) reads inside.
        int32_t clo[3], chi[3];
        for (int a = 0; a < 3; ++a)
        {
            clo[a] = o[a] > h.min[a] ? o[a] : h.min[a];
            chi[a] = o[a] + int32_t(grid->BlockEdge()) < hi[a] ? o[a] + int32_t(grid->BlockEdge()) : hi[a];
        }
        FillRegionBox(clo, chi, kVoxelInside);
    });
    uint32_t size = grid->BlockEdge();
    for (; size > 2; size >>= 1)
    {
        const int32_t half = int32_t(size >> 1);
        uint32_t made = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            const VoxelOctreeNode* node = cur[i].node;
            const int32_t* o = cur[i].o;
            bool any = false;
            for (uint32_t m = VoxelOctantsMeetingBox(o, half, h.min, hi); m; m &= m - 1)
            {
                const uint32_t oct = uint32_t(__builtin_ctz(m));
                int32_t co[3];
                VoxelChildOrigin(o, oct, half, co);
                const bool taken = inReused(co, half);
                if (VoxelOctreeNode* c = node->child[oct])
                {
                    any = true;
                    if (taken)
                        continue;
                    VoxelPrefetchNode(c);
                    next[made++] = VoxelHeldBox::Freed{0, c, {co[0], co[1], co[2]}};
                    continue;
                }
                if (!node->fill && !taken)
                {
                    int32_t clo[3], chi[3];
                    for (int a = 0; a < 3; ++a)
                    {
                        clo[a] = co[a] > h.min[a] ? co[a] : h.min[a];
                        chi[a] = co[a] + half < hi[a] ? co[a] + half : hi[a];
                    }
                    // The held box is the region brick (its bytes and extents): the region's fill.
                    FillRegionBox(clo, chi, kVoxelInside);
                }
            }
            if (!any)
                noteIfEmpty(node, o, size);
        }
        VoxelHeldBox::Freed* t = cur;
        cur = next;
        next = t;
        count = made;
    }
    if (size != 2)
        return;
    const uint32_t sx = h.dim[1] * h.dim[2], sy = h.dim[2];
    const uint32_t valueAt[8] = {0, 1, sy, sy + 1, sx, sx + 1, sx + sy, sx + sy + 1};
    const uint32_t rowAt[8] = {0, h.dim[1], 1, h.dim[1] + 1, 0, h.dim[1], 1, h.dim[1] + 1};
    // The pairs in order, each one's leaves asked for a few pairs ahead.
    VoxelReadPairsLeavesAhead(cur, count, [&](const VoxelHeldBox::Freed& e) {
        VoxelOctreeNode* pair = e.node;
        const int32_t* o = e.o;
        h.pairs[h.PairAt(o)] = pair;
        const VoxelSample fill = pair->FillSample();
        const bool whole = o[0] >= h.min[0] && o[0] + 2 <= hi[0] && o[1] >= h.min[1] && o[1] + 2 <= hi[1] &&
                           o[2] >= h.min[2] && o[2] + 2 <= hi[2];
        uint32_t present = 0;
        if (whole)
        {
            VoxelSample* out = h.values + h.At(o);
            const uint32_t row = h.Row(o[1], o[2]);
            const uint32_t x = uint32_t(o[0] - h.min[0]);
            for (uint32_t oct = 0; oct < 8; ++oct)
            {
                const VoxelLeafCell* leaf = pair->leaf[oct];
                if (!leaf)
                {
                    out[valueAt[oct]] = fill;
                    continue;
                }
                present |= 1u << oct;
                const VoxelSample v = leaf->sample;
                out[valueAt[oct]] = v;
                const uint64_t bit = uint64_t(1) << (x + (oct >> 2));
                h.stored[row + rowAt[oct]] |= bit;
                h.outside[row + rowAt[oct]] |= v > 0 ? bit : 0u;
            }
        }
        else
            for (uint32_t m = VoxelOctantsMeetingBox(o, 1, h.min, hi); m; m &= m - 1)
            {
                const uint32_t oct = uint32_t(__builtin_ctz(m));
                int32_t v[3];
                VoxelChildOrigin(o, oct, 1, v);
                const VoxelLeafCell* leaf = pair->leaf[oct];
                if (!leaf)
                {
                    h.values[h.At(v)] = fill;
                    continue;
                }
                present |= 1u << oct;
                const VoxelSample s = leaf->sample;
                h.values[h.At(v)] = s;
                const uint32_t row = h.Row(v[1], v[2]);
                const uint64_t bit = uint64_t(1) << uint32_t(v[0] - h.min[0]);
                h.stored[row] |= bit;
                h.outside[row] |= s > 0 ? bit : 0u;
            }
        if (!present)
            noteIfEmpty(pair, o, 2);
    });
}

bool VoxelEditView::TookOverHeldBox() const
{
    return m_held && m_heldBox->tookOver;
}

VoxelOctreeNode* VoxelEditView::HeldPairCreating(const int32_t p[3])
{
    VoxelHeldBox& h = *m_heldBox;
    VoxelOctreeNode*& slot = h.pairs[h.PairAt(p)];
    if (slot)
        return slot;
    uint32_t leafOctant;
    VoxelGrid::VoxelPathUndo undo;
    // Nodes made here hold the fills they copied: they stay even if a later leaf cannot be had.
    slot = WalkCreatingTo(p, leafOctant, undo);
    return slot;
}

bool VoxelEditView::CompleteHeldNeighbourhood(const VoxelBox& box)
{
    VoxelHeldBox& h = *m_heldBox;
    // The box's voxels without a stored leaf, from the bits: bit ux + 4 uy + 16 uz for the voxel
    // at box.min + u (extents at most 4).
    const uint32_t e[3] = {uint32_t(box.max[0] - box.min[0]), uint32_t(box.max[1] - box.min[1]),
                           uint32_t(box.max[2] - box.min[2])};
    const uint32_t x0 = uint32_t(box.min[0] - h.min[0]);
    const uint64_t xs = (uint64_t(1) << e[0]) - 1;
    const uint64_t* const stored = h.stored + h.Row(box.min[1], box.min[2]);
    const uint32_t rowsPerZ = h.dim[1];
    uint64_t missing = 0;
    if (e[1] == 3 && e[2] == 3)
    {
        // A write's whole neighbourhood: nine rows.
        for (uint32_t uz = 0; uz < 3; ++uz)
        {
            const uint64_t* r = stored + uz * rowsPerZ;
            missing |= (((~r[0] >> x0) & xs) | (((~r[1] >> x0) & xs) << 4) | (((~r[2] >> x0) & xs) << 8)) << (16 * uz);
        }
    }
    else
        for (uint32_t uz = 0; uz < e[2]; ++uz)
            for (uint32_t uy = 0; uy < e[1]; ++uy)
                missing |= ((~stored[uz * rowsPerZ + uy] >> x0) & xs) << (4 * uy + 16 * uz);
    if (!missing)
        return true;
    if (e[0] <= 3 && e[1] <= 3 && e[2] <= 3)
        return CompleteHeldPairs(box, missing);
    // By size-2 node (at most 3 per axis, min corners even offsets from the view's min corner),
    // x-major, z fastest, and by octant within each: the order of CompleteNeighbourhood's walk.
    uint32_t first[3];
    for (int a = 0; a < 3; ++a)
        first[a] = uint32_t(box.min[a] - boxMin[a]) >> 1;
    const uint32_t d0[3] = {uint32_t(box.min[0] - boxMin[0]), uint32_t(box.min[1] - boxMin[1]), uint32_t(box.min[2] - boxMin[2])};
    uint8_t octants[27] = {};
    uint32_t pairsMissing = 0;
    for (uint64_t m = missing; m; m &= m - 1)
    {
        const uint32_t u = uint32_t(__builtin_ctzll(m));
        const uint32_t d[3] = {d0[0] + (u & 3u), d0[1] + ((u >> 2) & 3u), d0[2] + (u >> 4)};
        const uint32_t j = 9 * ((d[0] >> 1) - first[0]) + 3 * ((d[1] >> 1) - first[1]) + ((d[2] >> 1) - first[2]);
        octants[j] |= uint8_t(1u << (4 * (d[0] & 1u) + 2 * (d[1] & 1u) + (d[2] & 1u)));
        pairsMissing |= 1u << j;
    }
    for (; pairsMissing; pairsMissing &= pairsMissing - 1)
    {
        const uint32_t j = uint32_t(__builtin_ctz(pairsMissing));
        const int32_t q[3] = {boxMin[0] + int32_t(2 * (first[0] + j / 9)), boxMin[1] + int32_t(2 * (first[1] + (j / 3) % 3)),
                              boxMin[2] + int32_t(2 * (first[2] + j % 3))};
        VoxelOctreeNode* pair = HeldPairCreating(q);
        if (!pair)
            return false;
        // The pair's fill is what its missing voxels read (a new pair copied it from above).
        int32_t v0[3];
        VoxelChildOrigin(q, uint32_t(__builtin_ctz(octants[j])), 1, v0);
        const VoxelSample fill = h.values[h.At(v0)];
        for (uint32_t m = octants[j]; m; m &= m - 1)
        {
            const uint32_t oct = uint32_t(__builtin_ctz(m));
            VoxelLeafCell* leaf = pools->TakeSpareLeaf();
            if (!leaf)
                return false;
            VoxelNodePools::InitLeaf(leaf, fill, defaultAttributes);
            pair->leaf[oct] = leaf;
            int32_t v[3];
            VoxelChildOrigin(q, oct, 1, v);
            h.Store(v, fill);
        }
    }
    return true;
}

namespace
{
// The octants of a size-2 node from its voxels' bits at ox + 2 oz + 4 oy (as CompleteHeldPairs
// folds them): bit 4 ox + 2 oy + oz.
constexpr struct PairOctantOrder
{
    uint8_t of[256];
    constexpr PairOctantOrder() : of()
    {
        for (uint32_t t = 0; t < 256; ++t)
        {
            uint32_t octants = 0;
            for (uint32_t k = 0; k < 8; ++k)
                if (t & (1u << k))
                    octants |= 1u << (4 * (k & 1u) + 2 * (k >> 2) + ((k >> 1) & 1u));
            of[t] = uint8_t(octants);
        }
    }
} kPairOctantOrder;
} // namespace

bool VoxelEditView::CompleteHeldPairs(const VoxelBox& box, uint64_t missing)
{
    VoxelHeldBox& h = *m_heldBox;
    // With extents of at most 3 the box meets at most 2 size-2 nodes per axis. Its voxel at
    // box.min + u is at w = u + (the parity of box.min's offset from the view's min corner) from
    // the first node's min corner, w in 0..3 per axis: bit wx + 4 wy + 16 wz of the shifted mask,
    // node px, py, pz and octant ox, oy, oz at w = 2 p + o.
    const uint32_t d0[3] = {uint32_t(box.min[0] - boxMin[0]), uint32_t(box.min[1] - boxMin[1]), uint32_t(box.min[2] - boxMin[2])};
    const uint32_t shift = (d0[0] & 1u) + 4 * (d0[1] & 1u) + 16 * (d0[2] & 1u);
    const uint64_t w = missing << shift;
    uint64_t outsideW = 0;
    // Node by node, x-major, z fastest, and by octant within each: the order of
    // CompleteNeighbourhood's walk.
    for (uint32_t px = 0; px < 2; ++px)
        for (uint32_t py = 0; py < 2; ++py)
            for (uint32_t pz = 0; pz < 2; ++pz)
            {
                const uint32_t base = 2 * px + 8 * py + 32 * pz;
                const uint64_t v = w >> base;
                const uint32_t folded = uint32_t((v & 0x33u) | ((v >> 14) & 0xCCu));
                if (!folded)
                    continue;
                const int32_t q[3] = {boxMin[0] + int32_t((d0[0] & ~1u) + 2 * px), boxMin[1] + int32_t((d0[1] & ~1u) + 2 * py),
                                      boxMin[2] + int32_t((d0[2] & ~1u) + 2 * pz)};
                VoxelOctreeNode* pair = h.pairs[h.PairAt(q)];
                if (!pair)
                    pair = HeldPairCreating(q);
                if (!pair)
                    return false;
                const uint32_t octants = kPairOctantOrder.of[folded];
                // The pair's fill is what its missing voxels read (a new pair copied it from above):
                // their values in the box stay.
                int32_t v0[3];
                VoxelChildOrigin(q, uint32_t(__builtin_ctz(octants)), 1, v0);
                const VoxelSample fill = h.values[h.At(v0)];
                for (uint32_t m = octants; m; m &= m - 1)
                {
                    VoxelLeafCell* leaf = pools->TakeSpareLeaf();
                    if (!leaf)
                        return false;
                    VoxelNodePools::InitLeaf(leaf, fill, defaultAttributes);
                    pair->leaf[__builtin_ctz(m)] = leaf;
                }
                if (fill > 0)
                    outsideW |= w & (uint64_t(0x330033u) << base);
            }
    // The bits follow, row by row.
    const uint64_t outsideU = outsideW >> shift;
    const uint32_t x0 = uint32_t(box.min[0] - h.min[0]);
    const uint32_t ey = uint32_t(box.max[1] - box.min[1]), ez = uint32_t(box.max[2] - box.min[2]);
    const uint32_t row0 = h.Row(box.min[1], box.min[2]);
    for (uint32_t uz = 0; uz < ez; ++uz)
        for (uint32_t uy = 0; uy < ey; ++uy)
        {
            const uint32_t at = 4 * uy + 16 * uz;
            const uint64_t made = ((missing >> at) & 7u) << x0;
            if (!made)
                continue;
            const uint32_t row = row0 + uz * h.dim[1] + uy;
            h.stored[row] |= made;
            h.outside[row] = (h.outside[row] & ~made) | (((outsideU >> at) & 7u) << x0);
        }
    return true;
}

VoxelEditView::~VoxelEditView()
{
    grid->FinishEdit(*this);
    if (m_heldBox)
        grid->GiveBackHeldBox();
}

bool VoxelEditView::WriteHeldSample(const int32_t p[3], VoxelSample sample, VoxelSample* oldSample)
{
    VoxelHeldBox& h = *m_heldBox;
    // Everything the write needs of the box is read before anything is stored.
    VoxelSample* const values = h.values;
    uint64_t* const stored = h.stored;
    uint64_t* const outside = h.outside;
    const uint32_t dx = uint32_t(p[0] - h.min[0]), dy = uint32_t(p[1] - h.min[1]), dz = uint32_t(p[2] - h.min[2]);
    const uint32_t at = (dx * h.dim[1] + dy) * h.dim[2] + dz;
    const uint32_t row = dz * h.dim[1] + dy;
    const uint64_t bit = uint64_t(1) << dx;
    const uint32_t pairAt = h.PairAt(p);
    const uint32_t leafOctant = ((uint32_t(p[0] - boxMin[0]) & 1u) << 2) | ((uint32_t(p[1] - boxMin[1]) & 1u) << 1) |
                                (uint32_t(p[2] - boxMin[2]) & 1u);
    // The old value and whether the leaf is stored come from the box, not from the leaf.
    const VoxelSample old = values[at];
    const uint64_t storedRow = stored[row];
    VoxelOctreeNode*& slot = h.pairs[pairAt];
    VoxelOctreeNode* node = slot;
    // Writes go along z: the next pair's node is asked for ahead.
    if (pairAt + 1 < VoxelHeldBox::kPairs)
        VoxelPrefetchNode(h.pairs[pairAt + 1]);
    {
        const int32_t lo[3] = {p[0] - 1, p[1] - 1, p[2] - 1}, hi[3] = {p[0] + 2, p[1] + 2, p[2] + 2};
        // Only reads outside the box remember an absent cube.
        if (m_absentSize)
            ForgetAbsentCubeIfMet(lo, hi);
        Touch(lo, hi);
    }
    const bool sideChanges = (old > 0) != (sample > 0);
    if ((storedRow & bit) && !sideChanges)
    {
        // The common write: a stored leaf keeps its side, the bits stay.
        node->leaf[leafOctant]->sample = sample;
        values[at] = sample;
        if (oldSample)
            *oldSample = old;
        changeFlags |= kVoxelChangedSamples;
        return true;
    }
    VoxelLeafCell* made = nullptr;
    VoxelGrid::VoxelPathUndo undo;
    if (storedRow & bit)
        node->leaf[leafOctant]->sample = sample;
    else
    {
        if (!node)
        {
            uint32_t unused;
            node = WalkCreatingTo(p, unused, undo);
            if (!node)
                return false;
            slot = node;
        }
        made = pools->TakeSpareLeaf();
        if (!made)
        {
            // The path this write made goes again, and with it nodes the reads may have kept.
            ForgetWalks();
            grid->UndoPath(undo);
            return false;
        }
        VoxelNodePools::InitLeaf(made, sample, kVoxelWriteAttributes);
        node->leaf[leafOctant] = made;
    }
    // The box shows the leaf before its neighbours are completed (a failure lets the box go).
    values[at] = sample;
    stored[row] = storedRow | bit;
    outside[row] = sample > 0 ? outside[row] | bit : outside[row] & ~bit;
    if (sideChanges)
    {
        // The 3x3x3 around p inside the covered box.
        VoxelBox around;
        for (int a = 0; a < 3; ++a)
        {
            around.min[a] = p[a] - 1 > boxMin[a] ? p[a] - 1 : boxMin[a];
            around.max[a] = p[a] + 2 < boxMax[a] ? p[a] + 2 : boxMax[a];
        }
        if (!CompleteHeldNeighbourhood(around))
        {
            // As WriteSample's: the write goes, the leaves the completion made stay for the close.
            ReleaseHeldBox();
            TakeBackWrite(node, leafOctant, made, undo, old);
            return false;
        }
    }
    if (oldSample)
        *oldSample = old;
    changeFlags |= kVoxelChangedSamples;
    return true;
}

void VoxelEditView::TakeBackWrite(VoxelOctreeNode* node, uint32_t leafOctant, VoxelLeafCell* made,
                                  VoxelGrid::VoxelPathUndo& undo, VoxelSample old)
{
    if (made)
    {
        node->leaf[leafOctant] = nullptr;
        pools->FreeLeaf(made);
        ForgetWalks();
        grid->UndoPath(undo);
    }
    else
        node->leaf[leafOctant]->sample = old;
}

bool VoxelEditView::WriteSampleOffHeld(const int32_t p[3], VoxelSample sample, VoxelSample* oldSample)
{
    // The held box keeps every neighbourhood of a voxel of the region: writes elsewhere let it go.
    // A write before the decode leaves the box the last view kept behind the tree.
    if (m_held)
        ReleaseHeldBox();
    m_reuses = false;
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
                node = WalkCreatingTo(p, leafOctant, undo);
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
            TakeBackWrite(node, leafOctant, made, undo, old);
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
    if (!m_held)
        m_reuses = false;
    const VoxelBox covered{{boxMin[0], boxMin[1], boxMin[2]}, {boxMax[0], boxMax[1], boxMax[2]}};
    const VoxelBox box = VoxelBox::Intersect(wanted, covered);
    if (box.IsEmpty())
        return true;

    ForgetAbsentCubeIfMet(box.min, box.max);
    Touch(box.min, box.max);
    // Small boxes (the 3x3x3 of a write) go pair node by pair node: at most 2 per axis, each
    // reached from the nearest cached node. Node min corners are even offsets from the view's min.
    const bool small = box.max[0] - box.min[0] <= 4 && box.max[1] - box.min[1] <= 4 && box.max[2] - box.min[2] <= 4;
    if (m_held)
    {
        const int32_t top[3] = {box.max[0] - 1, box.max[1] - 1, box.max[2] - 1};
        const bool inHeld = m_heldBox->Contains(box.min) && m_heldBox->Contains(top);
        if (small && inHeld)
        {
            const bool complete = CompleteHeldNeighbourhood(box);
            if (!complete)
                ReleaseHeldBox();
            return complete;
        }
        ReleaseHeldBox();
    }
    if (small)
    {
        int32_t first[3], last[3];
        PairCornersOver(box, boxMin, first, last);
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
                    uint32_t present = 0;
                    for (uint32_t oct = 0; oct < 8; ++oct)
                        present |= uint32_t(pair->leaf[oct] != nullptr) << oct;
                    uint32_t missing = PairOctantsInBox(x, y, z, box) & ~present;
                    if (!missing)
                        continue;
                    if (!AddFillLeaves(*pools, pair, missing, defaultAttributes, [](uint32_t) {}))
                        return false;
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
    // A held box's reads leave no descent behind: its walks start from the grid's cell table
    // while that is current.
    if (m_held)
        if (VoxelOctreeNode* const* cells = grid->Cells())
        {
            const VoxelBox& b = grid->Bounds();
            const uint32_t d[3] = {uint32_t(p[0] - b.min[0]), uint32_t(p[1] - b.min[1]), uint32_t(p[2] - b.min[2])};
            constexpr uint32_t kCell = VoxelGrid::kCellShift;
            if (VoxelOctreeNode* cell = cells[grid->CellIndex(d[0] >> kCell, d[1] >> kCell, d[2] >> kCell)])
            {
                for (int a = 0; a < 3; ++a)
                    l[a] = d[a] & ((1u << kCell) - 1u);
                shift = kCell;
                return cell;
            }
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

VoxelOctreeNode* VoxelEditView::WalkCreatingTo(const int32_t p[3], uint32_t& leafOctant, VoxelGrid::VoxelPathUndo& undo)
{
    uint32_t l[3];
    uint32_t startShift;
    VoxelOctreeNode* start = WalkStart(p, l, startShift);
    if (!start)
        return nullptr;
    return grid->WalkCreating(start, startShift, l[0], l[1], l[2], leafOctant, undo);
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
    uint32_t leafOctant;
    VoxelGrid::VoxelPathUndo undo;
    // Nodes made here hold the fills they copied: they stay even if a later leaf cannot be had.
    VoxelOctreeNode* pair = WalkCreatingTo(p, leafOctant, undo);
    if (pair)
        TablePair(p, pair);
    return pair;
}
} // namespace Game::Terrain
