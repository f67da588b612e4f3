// Dense box copy: the view's blocks that meet the box are walked once, top down; a sub-tree that is
// absent sets its part of the box's outside bits from its parent's fill row by row, a stored leaf
// writes its sample and stored bit. Each voxel of the box is set by exactly one node.
#include "Src/Game/Terrain/VoxelDenseBox.h"

#include "Src/Game/Terrain/VoxelColumnRows.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelGridView.h"


namespace Game::Terrain
{
struct VoxelDenseBoxCopy
{
    VoxelDenseBox& d;
    int32_t hi[3];                     // the box's max corner (exclusive)
    const uint32_t* columns = nullptr;  // the wanted columns' bits per z row; null: all
    // With columns: per level k = 0 … kPyramidLevels − 1, the union of the wanted rows over each
    // run of 2^k rows from pyramidBase (aligned like the nodes' origins), so that a node of edge
    // 2^k finds its rows' union in one read.
    static constexpr int32_t kPyramidRows = 64, kPyramidLevels = 5, kPyramidSize = 124;
    const uint32_t* pyramid = nullptr;
    int32_t pyramidBase = 0;

    static int32_t PyramidOffset(int32_t k) { return 2 * kPyramidRows - (2 * kPyramidRows >> k); }

    // Whether the cube [o, o + edge) (meeting the box) stands over any wanted column.
    bool Wanted(const int32_t o[3], int32_t edge) const
    {
        if (!columns)
            return true;
        const int32_t x0 = (o[0] > d.m_min[0] ? o[0] : d.m_min[0]) - d.m_min[0];
        const int32_t x1 = (o[0] + edge < hi[0] ? o[0] + edge : hi[0]) - d.m_min[0];
        const uint32_t bits = uint32_t((uint64_t(1) << x1) - (uint64_t(1) << x0));
        if (pyramid && edge < (1 << kPyramidLevels))
        {
            const int32_t k = __builtin_ctz(uint32_t(edge));
            return (pyramid[PyramidOffset(k) + ((o[2] - pyramidBase) >> k)] & bits) != 0;
        }
        const int32_t z0 = (o[2] > d.m_min[2] ? o[2] : d.m_min[2]) - d.m_min[2];
        const int32_t z1 = (o[2] + edge < hi[2] ? o[2] + edge : hi[2]) - d.m_min[2];
        uint32_t any = 0;
        for (int32_t z = z0; z < z1; ++z)
            any |= columns[z];
        return (any & bits) != 0;
    }

    // The part of the cube [o, o + edge) inside the box reads `value` and has no stored leaf.
    void FillCube(const int32_t o[3], int32_t edge, VoxelSample value) const
    {
        // Only the outside bits: a voxel without a stored leaf reads its fill, which they give.
        if (value <= 0)
            return;
        int32_t lo[3], up[3];
        for (int k = 0; k < 3; ++k)
        {
            lo[k] = (o[k] > d.m_min[k] ? o[k] : d.m_min[k]) - d.m_min[k];
            up[k] = (o[k] + edge < hi[k] ? o[k] + edge : hi[k]) - d.m_min[k];
        }
        const uint32_t bits = uint32_t((uint64_t(1) << up[0]) - (uint64_t(1) << lo[0]));
        for (int32_t z = lo[2]; z < up[2]; ++z)
            for (int32_t y = lo[1]; y < up[1]; ++y)
                d.m_outside[z][y] |= bits;
    }

    // The octants of column (dx, dz) of a node: x is corner bit 4, z bit 1.
    static uint32_t ColumnOctants(uint32_t dx, uint32_t dz) { return (dx ? 0xF0u : 0x0Fu) & (dz ? 0xAAu : 0x55u); }

    // The octants of a node of edge 2h at origin whose children meet the box.
    uint32_t MeetingOctants(const int32_t origin[3], int32_t h) const
    {
        return VoxelOctantsMeetingBox(origin, h, d.m_min, hi);
    }

    // The octants of a pair node at origin whose leaves lie in the box and in wanted columns.
    uint32_t LeafOctants(const int32_t origin[3]) const
    {
        const int32_t x = origin[0] - d.m_min[0], z = origin[2] - d.m_min[2];
        uint32_t in = MeetingOctants(origin, 1);
        if (columns)
            for (uint32_t dx = 0; dx < 2; ++dx)
                for (uint32_t dz = 0; dz < 2; ++dz)
                {
                    const uint32_t mask = ColumnOctants(dx, dz);
                    if ((in & mask) && !((columns[z + int32_t(dz)] >> (x + int32_t(dx))) & 1u))
                        in &= ~mask;
                }
        return in;
    }

    // The pair node's leaves inside the box; absent ones read its fill.
    void Leaves(const VoxelOctreeNode* node, const int32_t origin[3]) const
    {
        const int32_t x = origin[0] - d.m_min[0], y = origin[1] - d.m_min[1], z = origin[2] - d.m_min[2];
        for (uint32_t in = LeafOctants(origin); in; in &= in - 1)
        {
            const uint32_t oct = uint32_t(__builtin_ctz(in));
            const int32_t vx = x + int32_t((oct >> 2) & 1u), vy = y + int32_t((oct >> 1) & 1u), vz = z + int32_t(oct & 1u);
            if (const VoxelLeafCell* leaf = node->leaf[oct])
            {
                const VoxelSample s = leaf->sample;
                d.m_values[vz][vy][vx] = s;
                d.m_stored[vz][vy] |= 1u << vx;
                d.m_outside[vz][vy] |= uint32_t(s > 0) << vx;
            }
            else
                d.m_outside[vz][vy] |= uint32_t(node->fill != 0) << vx;
        }
    }

    // Calls f(child, origin) for every present child of a node of edge `size` that meets the box
    // and fills the parts of the box under its absent children.
    template <typename F>
    void Children(const VoxelOctreeNode* node, const int32_t origin[3], int32_t size, F&& f) const
    {
        const int32_t h = size >> 1;
        uint32_t meets = MeetingOctants(origin, h);
        if (columns)
            for (uint32_t dx = 0; dx < 2; ++dx)
                for (uint32_t dz = 0; dz < 2; ++dz)
                {
                    const uint32_t mask = ColumnOctants(dx, dz);
                    const int32_t o[3] = {origin[0] + int32_t(dx) * h, origin[1], origin[2] + int32_t(dz) * h};
                    if ((meets & mask) && !Wanted(o, h))
                        meets &= ~mask;
                }
        for (; meets; meets &= meets - 1)
        {
            const uint32_t oct = uint32_t(__builtin_ctz(meets));
            int32_t o[3];
            VoxelChildOrigin(origin, oct, h, o);
            if (const VoxelOctreeNode* child = node->child[oct])
                f(child, o);
            else
                FillCube(o, h, node->FillSample());
        }
    }

    // Depth first below a node of edge `size` (a level list that ran out of room).
    void Visit(const VoxelOctreeNode* node, const int32_t origin[3], int32_t size) const
    {
        if (size == 2)
        {
            Leaves(node, origin);
            return;
        }
        Children(node, origin, size, [&](const VoxelOctreeNode* child, const int32_t o[3]) { Visit(child, o, size >> 1); });
    }
};

namespace
{
// One level of the breadth-first copy: the present nodes that meet the box, all of one size.
using DenseBoxLevel = VoxelWalkLevel<512>;
} // namespace

bool VoxelDenseBox::Gather(const VoxelGridView& view, const VoxelBox& box) { return GatherImpl(nullptr, view, box, nullptr); }

bool VoxelDenseBox::GatherColumns(const VoxelGrid& grid, const VoxelGridView& view, const VoxelBox& box,
                                  const uint32_t columns[kMaxExtent])
{
    if (grid.Cells() && view.blocks == grid.Blocks() && view.blockShift == uint32_t(grid.BlockShift()) &&
        view.blockShift > VoxelGrid::kCellShift && view.boxMin[0] == grid.Bounds().min[0] &&
        view.boxMin[1] == grid.Bounds().min[1] && view.boxMin[2] == grid.Bounds().min[2] &&
        GatherColumnsFromCells(grid, view, box, columns))
        return true;
    return GatherImpl(&grid, view, box, columns);
}

namespace
{
// What an absent entry of the cell table reads as: the fill of the deepest node on the path from
// its block root (cell coordinates c; a whole-grid view's absent block reads inside).
VoxelSample DenseBoxAbsentCellFill(const VoxelGrid& grid, const VoxelGridView& view, const uint32_t c[3])
{
    uint32_t index;
    if (const VoxelOctreeNode* node = grid.DeepestNodeOverCell(c, index))
        return node->FillSample();
    return index < 8 && ((view.absentMask >> index) & 1u) ? kVoxelOutside : kVoxelInside;
}
} // namespace

bool VoxelDenseBox::Begin(const VoxelGridView& view, const VoxelBox& box)
{
    if (box.IsEmpty() || !view.blocks || view.blockCount == 0)
        return false;
    for (int k = 0; k < 3; ++k)
    {
        if (int64_t(box.max[k]) - box.min[k] > kMaxExtent || box.min[k] < view.boxMin[k] || box.max[k] > view.boxMax[k])
            return false;
        m_min[k] = box.min[k];
        m_n[k] = box.max[k] - box.min[k];
    }
    for (int32_t z = 0; z < m_n[2]; ++z)
        for (int32_t y = 0; y < m_n[1]; ++y)
            m_stored[z][y] = m_outside[z][y] = 0;
    return true;
}

bool VoxelDenseBox::GatherImpl(const VoxelGrid* grid, const VoxelGridView& view, const VoxelBox& box, const uint32_t* columns)
{
    if (!Begin(view, box))
        return false;
    VoxelDenseBoxCopy copy{*this, {box.max[0], box.max[1], box.max[2]}, columns};
    uint32_t pyramid[VoxelDenseBoxCopy::kPyramidSize];
    if (columns)
    {
        // Node origins are aligned to their edge from the view's min corner.
        const int32_t base = view.boxMin[2] + ((box.min[2] - view.boxMin[2]) & ~(VoxelDenseBoxCopy::kPyramidRows / 2 - 1));
        for (int32_t r = 0; r < VoxelDenseBoxCopy::kPyramidRows; ++r)
        {
            const int32_t z = base + r - box.min[2];
            pyramid[r] = z >= 0 && z < m_n[2] ? columns[z] : 0u;
        }
        for (int32_t k = 1; k < VoxelDenseBoxCopy::kPyramidLevels; ++k)
        {
            const uint32_t* below = pyramid + VoxelDenseBoxCopy::PyramidOffset(k - 1);
            uint32_t* level = pyramid + VoxelDenseBoxCopy::PyramidOffset(k);
            for (int32_t i = 0; i < (VoxelDenseBoxCopy::kPyramidRows >> k); ++i)
                level[i] = below[2 * i] | below[2 * i + 1];
        }
        copy.pyramid = pyramid;
        copy.pyramidBase = base;
    }
    uint32_t lo[3], up[3];
    for (int k = 0; k < 3; ++k)
    {
        lo[k] = uint32_t(box.min[k] - view.boxMin[k]) >> view.blockShift;
        up[k] = uint32_t(box.max[k] - 1 - view.boxMin[k]) >> view.blockShift;
    }
    // Level by level: every node of a level is asked for before the first is read, so the misses
    // of a whole level overlap instead of following one another down each path. Node sizes come
    // from the level (a node's size field lies on its second cache line).
    DenseBoxLevel levels[2];
    DenseBoxLevel* cur = &levels[0];
    DenseBoxLevel* next = &levels[1];
    int32_t startEdge = view.blockEdge;
    VoxelOctreeNode* const* cells = grid ? grid->Cells() : nullptr;
    if (cells && view.blocks == grid->Blocks() && view.blockShift == uint32_t(grid->BlockShift()) &&
        view.blockShift > VoxelGrid::kCellShift && view.boxMin[0] == grid->Bounds().min[0] &&
        view.boxMin[1] == grid->Bounds().min[1] && view.boxMin[2] == grid->Bounds().min[2])
    {
        // From the cell table: the nodes of edge 16 over the box, four levels below the roots.
        constexpr int32_t kCellEdge = int32_t(1u << VoxelGrid::kCellShift);
        uint32_t c0[3], c1[3];
        for (int k = 0; k < 3; ++k)
        {
            c0[k] = uint32_t(box.min[k] - view.boxMin[k]) >> VoxelGrid::kCellShift;
            c1[k] = uint32_t(box.max[k] - 1 - view.boxMin[k]) >> VoxelGrid::kCellShift;
        }
        for (uint32_t z = c0[2]; z <= c1[2]; ++z)
            for (uint32_t y = c0[1]; y <= c1[1]; ++y)
                for (uint32_t x = c0[0]; x <= c1[0]; ++x)
                {
                    const int32_t origin[3] = {view.boxMin[0] + int32_t(x << VoxelGrid::kCellShift),
                                               view.boxMin[1] + int32_t(y << VoxelGrid::kCellShift),
                                               view.boxMin[2] + int32_t(z << VoxelGrid::kCellShift)};
                    if (!copy.Wanted(origin, kCellEdge))
                        continue;
                    if (const VoxelOctreeNode* node = cells[grid->CellIndex(x, y, z)])
                    {
                        if (cur->count == DenseBoxLevel::kCapacity)
                        {
                            copy.Visit(node, origin, kCellEdge);
                            continue;
                        }
                        __builtin_prefetch(node);
                        cur->entries[cur->count++] = {node, {origin[0], origin[1], origin[2]}};
                    }
                    else
                    {
                        const uint32_t c[3] = {x, y, z};
                        copy.FillCube(origin, kCellEdge, DenseBoxAbsentCellFill(*grid, view, c));
                    }
                }
        startEdge = kCellEdge;
    }
    else
    {
        for (uint32_t z = lo[2]; z <= up[2]; ++z)
            for (uint32_t y = lo[1]; y <= up[1]; ++y)
                for (uint32_t x = lo[0]; x <= up[0]; ++x)
                {
                    const uint32_t index = x * uint32_t(view.strides[0]) + y * uint32_t(view.strides[1]) + z * uint32_t(view.strides[2]);
                    const int32_t origin[3] = {view.boxMin[0] + int32_t(x << view.blockShift),
                                               view.boxMin[1] + int32_t(y << view.blockShift),
                                               view.boxMin[2] + int32_t(z << view.blockShift)};
                    if (const VoxelOctreeNode* node = view.blocks[index])
                    {
                        if (cur->count == DenseBoxLevel::kCapacity)
                        {
                            copy.Visit(node, origin, view.blockEdge);
                            continue;
                        }
                        __builtin_prefetch(node);
                        cur->entries[cur->count++] = {node, {origin[0], origin[1], origin[2]}};
                    }
                    else
                        // An absent block reads as the view's absent mask says (inside for a whole-grid view).
                        copy.FillCube(origin, view.blockEdge,
                                      index < 8 && ((view.absentMask >> index) & 1u) ? kVoxelOutside : kVoxelInside);
                }
    }
    for (int32_t size = startEdge; cur->count > 0 && size > 2; size >>= 1)
    {
        next->count = 0;
        for (uint32_t i = 0; i < cur->count; ++i)
            copy.Children(cur->entries[i].node, cur->entries[i].origin, size,
                          [&](const VoxelOctreeNode* child, const int32_t o[3]) {
                              if (next->count == DenseBoxLevel::kCapacity)
                              {
                                  copy.Visit(child, o, size >> 1);
                                  return;
                              }
                              VoxelPrefetchNode(child);
                              next->entries[next->count++] = {child, {o[0], o[1], o[2]}};
                          });
        DenseBoxLevel* t = cur;
        cur = next;
        next = t;
    }
    if (view.blockEdge >= 2)
    {
        // The pair nodes: their leaves are records of their own, asked for together likewise.
        for (uint32_t i = 0; i < cur->count; ++i)
            VoxelPrefetchLeaves(cur->entries[i].node);
        for (uint32_t i = 0; i < cur->count; ++i)
            copy.Leaves(cur->entries[i].node, cur->entries[i].origin);
    }
    return true;
}

bool VoxelDenseBox::GatherColumnsFromCells(const VoxelGrid& grid, const VoxelGridView& view, const VoxelBox& box,
                                           const uint32_t* columns)
{
    if (!Begin(view, box))
        return false;
    VoxelDenseBoxCopy copy{*this, {box.max[0], box.max[1], box.max[2]}, nullptr};

    // The wanted columns, clipped to the box, from the aligned corner (ax, az).
    constexpr int32_t kCellEdge = int32_t(1u << VoxelGrid::kCellShift);
    const int32_t ax = view.boxMin[0] + ((box.min[0] - view.boxMin[0]) & ~(kCellEdge - 1));
    const int32_t az = view.boxMin[2] + ((box.min[2] - view.boxMin[2]) & ~(kCellEdge - 1));
    const int32_t sx = box.min[0] - ax, sz = box.min[2] - az;
    VoxelColumnRows levels;
    levels.Build(columns, m_n[0], m_n[2], sx, sz);

    DenseBoxLevel lists[2];
    DenseBoxLevel* cur = &lists[0];
    DenseBoxLevel* next = &lists[1];
    VoxelOctreeNode* const* cells = grid.Cells();
    uint32_t c0[3], c1[3];
    for (int k = 0; k < 3; ++k)
    {
        c0[k] = uint32_t(box.min[k] - view.boxMin[k]) >> VoxelGrid::kCellShift;
        c1[k] = uint32_t(box.max[k] - 1 - view.boxMin[k]) >> VoxelGrid::kCellShift;
    }
    const uint64_t cellColumns = (uint64_t(1) << kCellEdge) - 1;
    for (uint32_t z = c0[2]; z <= c1[2]; ++z)
        for (uint32_t x = c0[0]; x <= c1[0]; ++x)
        {
            const int32_t ox = view.boxMin[0] + int32_t(x << VoxelGrid::kCellShift);
            const int32_t oz = view.boxMin[2] + int32_t(z << VoxelGrid::kCellShift);
            if (!((levels.rows[VoxelColumnRows::kLevels - 1][(oz - az) >> VoxelGrid::kCellShift] >> (ox - ax)) & cellColumns))
                continue;
            for (uint32_t y = c0[1]; y <= c1[1]; ++y)
            {
                const int32_t origin[3] = {ox, view.boxMin[1] + int32_t(y << VoxelGrid::kCellShift), oz};
                if (const VoxelOctreeNode* node = cells[grid.CellIndex(x, y, z)])
                {
                    if (cur->count == DenseBoxLevel::kCapacity)
                        return false;
                    VoxelPrefetchNode(node);
                    cur->entries[cur->count++] = {node, {origin[0], origin[1], origin[2]}};
                }
                else
                {
                    const uint32_t c[3] = {x, y, z};
                    copy.FillCube(origin, kCellEdge, DenseBoxAbsentCellFill(grid, view, c));
                }
            }
        }

    // Level by level down to the pair nodes.
    if (!levels.WalkToPairs(ax, az, box.min[1], box.max[1], VoxelGrid::kCellShift - 1, cur, next,
                            [&](const int32_t co[3], int32_t h, const VoxelOctreeNode* node) {
                                if (node->fill)
                                    copy.FillCube(co, h, kVoxelOutside);
                            }))
        return false;

    // The pair nodes: the wanted leaves of all are asked for, then read.
    uint8_t wanted[DenseBoxLevel::kCapacity];
    for (uint32_t i = 0; i < cur->count; ++i)
    {
        const VoxelOctreeNode* node = cur->entries[i].node;
        const int32_t* o = cur->entries[i].origin;
        const uint32_t in = levels.ChildOctants(o, ax, az, 0, box.min[1], box.max[1]);
        wanted[i] = uint8_t(in);
        // Every slot, without branching on which are wanted (that follows the ground and is
        // guessed badly); an absent leaf asks for the node again (a request for an unmapped page
        // walks the page tables each time).
        for (uint32_t oct = 0; oct < 8; ++oct)
        {
            const VoxelLeafCell* leaf = node->leaf[oct];
            __builtin_prefetch(leaf ? static_cast<const void*>(leaf) : static_cast<const void*>(node));
        }
    }
    // Offsets in m_values of each octant from the node's corner.
    constexpr int32_t kRow = kMaxExtent, kSlice = kMaxExtent * kMaxExtent;
    constexpr int32_t kOctantOffset[8] = {0, kSlice, kRow, kRow + kSlice, 1, 1 + kSlice, 1 + kRow, 1 + kRow + kSlice};
    VoxelSample* values = &m_values[0][0][0];
    for (uint32_t i = 0; i < cur->count; ++i)
    {
        const VoxelOctreeNode* node = cur->entries[i].node;
        const int32_t* o = cur->entries[i].origin;
        const uint32_t in = wanted[i];
        // Relative corner; x may be −1 (the node's first column lies before the box, unwanted).
        const int32_t vx = o[0] - m_min[0], vy = o[1] - m_min[1], vz = o[2] - m_min[2];
        const int32_t at = vx + kRow * vy + kSlice * vz;
        uint32_t stored = 0, outside = 0;
        for (uint32_t m = in; m; m &= m - 1)
        {
            const uint32_t oct = uint32_t(__builtin_ctz(m));
            if (const VoxelLeafCell* leaf = node->leaf[oct])
            {
                const VoxelSample s = leaf->sample;
                values[at + kOctantOffset[oct]] = s;
                stored |= 1u << oct;
                outside |= uint32_t(s > 0) << oct;
            }
        }
        if (node->fill)
            outside |= in & ~stored;
        // Rows (y half dy, z half dz) take octants 2·dy + dz (x half 0) and that + 4 (x half 1).
        for (uint32_t r = 0; r < 4; ++r)
        {
            if (!(((in >> r) | (in >> (r + 4))) & 1u))
                continue;
            const int32_t z = vz + int32_t(r & 1u), y = vy + int32_t(r >> 1);
            const uint64_t sb = ((stored >> r) & 1u) | (((stored >> (r + 4)) & 1u) << 1);
            const uint64_t ob = ((outside >> r) & 1u) | (((outside >> (r + 4)) & 1u) << 1);
            m_stored[z][y] |= uint32_t((sb << (vx + 1)) >> 1);
            m_outside[z][y] |= uint32_t((ob << (vx + 1)) >> 1);
        }
    }
    return true;
}
} // namespace Game::Terrain
