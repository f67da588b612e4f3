// The cell table of a grid: per 16-voxel cell of the lattice the node of edge 16 there, made
// again block by block after changes. Invariant: while the pools' count of nodes of edge 16 or
// more made and given back equals the count the table was brought up to date at, every entry is
// the node a walk from its block root finds (null where that walk meets an absent child).
#include "Src/Game/Terrain/VoxelGrid.h"

namespace Game::Terrain
{
namespace
{
// Changes confined to nodes narrower than the wide ones are refreshed over cubes of this edge.
constexpr uint32_t kUnitShift = 6;
static_assert((1u << (kUnitShift + 1)) == VoxelNodePools::kWideNodeSize, "a unit is half a wide node");

struct CellFill
{
    VoxelOctreeNode** cells;
    const uint32_t* counts;

    VoxelOctreeNode*& At(uint32_t x, uint32_t y, uint32_t z) const { return cells[x + counts[0] * (y + counts[1] * z)]; }

    // The cells of a cube of n cells per axis at cell c (n a power of two) from the node over it,
    // or null throughout when the node is absent.
    void Fill(VoxelOctreeNode* node, const uint32_t c[3], uint32_t n) const
    {
        if (n == 1 || !node)
        {
            // An absent sub-tree: its cells row by row.
            for (uint32_t z = 0; z < n; ++z)
                for (uint32_t y = 0; y < n; ++y)
                {
                    VoxelOctreeNode** row = &At(c[0], c[1] + y, c[2] + z);
                    for (uint32_t x = 0; x < n; ++x)
                        row[x] = node;
                }
            return;
        }
        const uint32_t h = n >> 1;
        for (uint32_t oct = 0; oct < 8; ++oct)
        {
            const uint32_t cc[3] = {c[0] + ((oct >> 2) & 1u) * h, c[1] + ((oct >> 1) & 1u) * h, c[2] + (oct & 1u) * h};
            Fill(node->child[oct], cc, h);
        }
    }
};
} // namespace

void VoxelGrid::RefreshBlockCells(uint32_t bx, uint32_t by, uint32_t bz)
{
    const uint32_t n = 1u << (uint32_t(m_blockShift) - kCellShift);
    const uint32_t c[3] = {bx * n, by * n, bz * n};
    const CellFill fill{m_cells, m_cellCounts};
    fill.Fill(m_blocks[BlockIndex(bx, by, bz)], c, n);
}

void VoxelGrid::RefreshCells(const VoxelBox& changed, uint64_t countBefore)
{
    const uint64_t now = m_pools.CountedNodeChanges();
    if (!m_cells || now == m_cellsAt)
        return;
    // A table that was not current before the change may be wrong anywhere; a changed node wider
    // than a unit cube may reach past the cubes that meet the box, though not past its block.
    const VoxelBox clipped = VoxelBox::Intersect(changed, m_bounds);
    const bool wide = (now / VoxelNodePools::kWideNodeChange) != (countBefore / VoxelNodePools::kWideNodeChange);
    if (countBefore != m_cellsAt || clipped.IsEmpty())
        ForEachBlockCoordinateIn(m_bounds, [this](uint32_t x, uint32_t y, uint32_t z) { RefreshBlockCells(x, y, z); });
    else if (wide)
        ForEachBlockCoordinateIn(clipped, [this](uint32_t x, uint32_t y, uint32_t z) { RefreshBlockCells(x, y, z); });
    else
    {
        // Every changed node is at most half a wide node across and meets the box: it lies in a
        // unit cube (aligned to the unit) that meets the box.
        const uint32_t unitShift = uint32_t(m_blockShift) < kUnitShift ? uint32_t(m_blockShift) : kUnitShift;
        const uint32_t n = 1u << (unitShift - kCellShift);
        const CellFill fill{m_cells, m_cellCounts};
        ForEachLatticeCubeIn(clipped, unitShift, [&](uint32_t x, uint32_t y, uint32_t z) {
            const int32_t p[3] = {m_bounds.min[0] + int32_t(x << unitShift), m_bounds.min[1] + int32_t(y << unitShift),
                                  m_bounds.min[2] + int32_t(z << unitShift)};
            const uint32_t c[3] = {x * n, y * n, z * n};
            fill.Fill(FindNode(p, 1u << unitShift), c, n);
        });
    }
    m_cellsAt = now;
}

bool VoxelGrid::CellsMatchTree() const
{
    if (!Cells())
        return false;
    for (uint32_t z = 0; z < m_cellCounts[2]; ++z)
        for (uint32_t y = 0; y < m_cellCounts[1]; ++y)
            for (uint32_t x = 0; x < m_cellCounts[0]; ++x)
            {
                const int32_t p[3] = {m_bounds.min[0] + int32_t(x << kCellShift), m_bounds.min[1] + int32_t(y << kCellShift),
                                      m_bounds.min[2] + int32_t(z << kCellShift)};
                if (FindNode(p, 1u << kCellShift) != m_cells[CellIndex(x, y, z)])
                    return false;
            }
    return true;
}
} // namespace Game::Terrain
