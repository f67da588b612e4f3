// CopyRegion: copies a box of one grid into this one, closed by a one-voxel shell of air. Source
// leaves are copied whole through SetCell; uniform ground gets explicit leaves one layer inside the
// shell only, and the fills of the nodes below are repaired afterwards from what they hold.
#include "Src/Game/Terrain/VoxelGrid.h"

namespace Game::Terrain
{
namespace
{
const VoxelLeafCell kShellLeaf{kVoxelOutside, 0, 0, -1};
const VoxelLeafCell kGroundLeaf{kVoxelInside, 0, 0, -1};

struct RegionCopy
{
    VoxelGrid* dest;
    const VoxelGrid* source;
    VoxelBox S;        // source box
    VoxelBox T;        // destination box with its shell
    int32_t shift[3];  // destination = source + shift

    // Explicit leaves of a solid box: the shell on T's outer layer, ground one layer inside;
    // deeper ground is left to the fills.
    void MarkSolidBelow(VoxelOctreeNode* node, const int32_t origin[3], const VoxelBox& M) const
    {
        const int32_t h = node->size >> 1;
        for (uint32_t i = 0; i < 8; ++i)
        {
            int32_t o[3];
            VoxelChildOrigin(origin, uint32_t(i), h, o);
            if (node->size == 2)
            {
                if (node->leaf[i] || !M.Contains(o))
                    continue;
                const int64_t e = VoxelBox::Depth(o, T);
                if (e == 0)
                    dest->SetCell(o, kShellLeaf);
                else if (e == -1)
                    dest->SetCell(o, kGroundLeaf);
                continue;
            }
            const VoxelBox cube{{o[0], o[1], o[2]}, {o[0] + h, o[1] + h, o[2] + h}};
            if (!cube.Overlaps(M) || !cube.Overlaps(T) || T.ContainsBox(cube.Grown(2)))
                continue;
            VoxelOctreeNode* c = node->child[i];
            if (!c)
            {
                c = dest->NewChild(node, i, node->fill);
                if (!c)
                    continue;
            }
            MarkSolidBelow(c, o, M);
        }
    }

    void MarkSolid(const VoxelBox& box) const
    {
        const VoxelBox M = VoxelBox::Intersect(box, dest->Bounds());
        dest->ForEachBlockIn(M, [&](VoxelOctreeNode* root, const int32_t o[3]) { MarkSolidBelow(root, o, M); });
    }

    // Copies a source node whose cube, in destination coordinates, starts at origin.
    void CopyNode(const VoxelOctreeNode* node, const int32_t origin[3]) const
    {
        const int32_t h = node->size >> 1;
        const VoxelBox& bounds = dest->Bounds();
        for (uint32_t i = 0; i < 8; ++i)
        {
            int32_t o[3];
            VoxelChildOrigin(origin, uint32_t(i), h, o);
            const VoxelBox cube{{o[0], o[1], o[2]}, {o[0] + h, o[1] + h, o[2] + h}};
            if (!cube.Overlaps(T))
                continue;
            if (node->size == 2)
            {
                if (!bounds.Contains(o))
                    continue;
                const int64_t e = VoxelBox::Depth(o, T);
                if (e == 0)
                    dest->SetCell(o, kShellLeaf);
                else if (const VoxelLeafCell* leaf = node->leaf[i])
                    dest->SetCell(o, *leaf);
                else if (node->fill == 0 && e == -1)
                    dest->SetCell(o, kGroundLeaf);
                continue;
            }
            if (const VoxelOctreeNode* c = node->child[i])
                CopyNode(c, o);
            else if (node->fill == 0)
                MarkSolid(cube);
        }
    }

    // Sets fills from what the nodes hold; reports bit 0 for a stored sample <= 0, bit 1 for one > 0.
    uint32_t RepairFills(VoxelOctreeNode* node, const int32_t sourceOrigin[3]) const
    {
        const int32_t h = node->size >> 1;
        uint32_t report = 0;
        if (node->size == 2)
        {
            for (VoxelLeafCell* l : node->leaf)
                if (l)
                    report |= l->sample > 0 ? 2u : 1u;
            node->fill = report == 1u ? 0 : 1;
            return report;
        }
        for (uint32_t i = 0; i < 8; ++i)
            if (VoxelOctreeNode* c = node->child[i])
            {
                const int32_t o[3] = {sourceOrigin[0] + int32_t((i >> 2) & 1) * h,
                                      sourceOrigin[1] + int32_t((i >> 1) & 1) * h, sourceOrigin[2] + int32_t(i & 1) * h};
                report |= RepairFills(c, o);
            }
        if (report == 1u || report == 2u)
        {
            node->fill = report == 1u ? 0 : 1;
            return report;
        }
        node->fill = 1;
        for (uint32_t i = 0; i < 8; ++i)
        {
            if (node->child[i])
                continue;
            const int32_t o[3] = {sourceOrigin[0] + int32_t((i >> 2) & 1) * h,
                                  sourceOrigin[1] + int32_t((i >> 1) & 1) * h, sourceOrigin[2] + int32_t(i & 1) * h};
            const VoxelBox cube{{o[0], o[1], o[2]}, {o[0] + h, o[1] + h, o[2] + h}};
            if (!S.ContainsBox(cube))
                continue;
            // The source box lies inside the source grid, so its corner can be read there.
            node->fill = source->Bounds().Contains(o) && source->ReadSign(o) ? 1 : 0;
            break;
        }
        return report;
    }
};
} // namespace

void VoxelGrid::CopyRegion(const VoxelGrid& source, const int32_t s[3], const int32_t t[3], const int32_t n[3])
{
    ForgetKeptHeldBox();
    RegionCopy copy;
    copy.dest = this;
    copy.source = &source;
    for (int a = 0; a < 3; ++a)
    {
        // Boxes from the editor's values, computed wide and saturated: no sum may wrap.
        copy.S.min[a] = s[a];
        copy.S.max[a] = VoxelSaturatingToInt32(double(s[a]) + n[a]);
        copy.T.min[a] = VoxelSaturatingToInt32(double(t[a]) - 1);
        copy.T.max[a] = VoxelSaturatingToInt32(double(t[a]) + n[a] + 1);
        copy.shift[a] = VoxelSaturatingToInt32(double(t[a]) - s[a]);
    }
    const VoxelBox clippedT = VoxelBox::Intersect(copy.T, m_bounds);

    Clear();
    ResetBlocks();
    m_voxelSize = source.VoxelSize();

    // Source blocks over [s - 1, s + n], those outside the source grid included (they copy as solid).
    const VoxelBox& sb = source.Bounds();
    const int32_t sedge = int32_t(source.BlockEdge());
    const int32_t ssh = source.BlockShift();
    int64_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a)
    {
        // Only source blocks that land on the destination's part of T: [s - 1, s + n] clipped by
        // what fits in this grid, so hostile sizes cost no more than this grid's own extent.
        const int64_t from = int64_t(clippedT.min[a]) - copy.shift[a], to = int64_t(clippedT.max[a]) - 1 - copy.shift[a];
        lo[a] = (from - sb.min[a]) >> ssh;
        hi[a] = (to - sb.min[a]) >> ssh;
    }
    const uint32_t sn[3] = {source.BlockCountX(), source.BlockCountY(), source.BlockCountZ()};
    if (!copy.S.IsEmpty() && !clippedT.IsEmpty())
        for (int64_t z = lo[2]; z <= hi[2]; ++z)
            for (int64_t y = lo[1]; y <= hi[1]; ++y)
                for (int64_t x = lo[0]; x <= hi[0]; ++x)
                {
                    const int64_t b[3] = {x, y, z};
                    int32_t P[3];
                    bool inside = true;
                    for (int a = 0; a < 3; ++a)
                    {
                        P[a] = int32_t(sb.min[a] + b[a] * sedge + copy.shift[a]);
                        inside &= b[a] >= 0 && b[a] < int64_t(sn[a]);
                    }
                    const VoxelOctreeNode* root =
                        inside ? source.Blocks()[source.BlockIndex(uint32_t(x), uint32_t(y), uint32_t(z))] : nullptr;
                    if (root)
                        copy.CopyNode(root, P);
                    else
                        copy.MarkSolid(VoxelBox{{P[0], P[1], P[2]}, {P[0] + sedge, P[1] + sedge, P[2] + sedge}});
                }

    Sparsify(clippedT);

    for (uint32_t z = 0; z < m_nz; ++z)
        for (uint32_t y = 0; y < m_ny; ++y)
            for (uint32_t x = 0; x < m_nx; ++x)
                if (VoxelOctreeNode* root = m_blocks[BlockIndex(x, y, z)])
                {
                    int32_t o[3];
                    BlockOrigin(x, y, z, o);
                    for (int a = 0; a < 3; ++a)
                        o[a] -= copy.shift[a];
                    copy.RepairFills(root, o);
                }
    RefreshCells(m_bounds, m_cellsAt);
    NotifyListeners(m_bounds, kVoxelChangedSamples);
}
} // namespace Game::Terrain
