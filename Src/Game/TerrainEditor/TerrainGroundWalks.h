// What the ground queries share: the grid lookup, float-to-voxel conversions that saturate, the
// edge walk over a closed region (every lattice edge whose start voxel lies in it, both ends in the
// grid) and the crossing height of an edge. Everything lives on the caller's stack.
#pragma once

#include "Src/Game/Terrain/VoxelCellTuple.h"
#include "Src/Game/Terrain/VoxelDenseBox.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelGridView.h"
#include "kestro/src/core/entity/EntityID.h"

#include <cmath>
#include <cstdint>

namespace Game::Terrain
{
class VoxelTerrainComponentManager;
struct VoxelCellCaseTable;

namespace GroundWalk
{
inline constexpr float kEpsilon = 1.1920929e-7f;  // 2^-23

struct Terrain
{
    const VoxelGrid* grid = nullptr;
    const VoxelCellCaseTable* regular = nullptr;
};

// The entity's grid and the shared cell table; grid null when the entity has no terrain.
Terrain Find(const VoxelTerrainComponentManager& terrains, EntityID entity);

inline int32_t Floor(float v) { return VoxelSaturatingToInt32(std::floor(double(v))); }
inline int32_t Ceil(float v) { return VoxelSaturatingToInt32(std::ceil(double(v))); }
// a + b without leaving the int32 range.
inline int32_t Add(int32_t a, int64_t b)
{
    const int64_t s = int64_t(a) + b;
    return s > INT32_MAX ? INT32_MAX : (s < INT32_MIN ? INT32_MIN : int32_t(s));
}

// A closed region [min, max] of edge start voxels; empty when min > max on any axis.
inline bool ClosedEmpty(const VoxelBox& b)
{
    return b.min[0] > b.max[0] || b.min[1] > b.max[1] || b.min[2] > b.max[2];
}

// A surface edge: kind 1 when the start is empty space and the end solid, 2 for the reverse.
// Axis 0 runs along +z, 1 along +y, 2 along +x.
struct Edge
{
    int32_t start[3];
    uint8_t axis;
    uint8_t kind;
};

// The end voxel of an edge.
inline void EdgeEnd(const Edge& e, int32_t out[3])
{
    out[0] = e.start[0] + (e.axis == 2 ? 1 : 0);
    out[1] = e.start[1] + (e.axis == 1 ? 1 : 0);
    out[2] = e.start[2] + (e.axis == 0 ? 1 : 0);
}

// Height (metres) where the surface crosses the edge, by linear interpolation of its two samples.
// The crossing's height between the voxel heights y0 and y1 whose samples' magnitudes are a and b
// (|s| / 127).
inline float CrossingBetween(float y0, float y1, float a, float b, float size)
{
    const float t = a / (a + b);
    return (y0 * (1.0f - t) + y1 * t) * size;
}
inline float CrossingHeight(const Edge& e, VoxelSample s0, VoxelSample s1, float size)
{
    int32_t end[3];
    EdgeEnd(e, end);
    return CrossingBetween(float(e.start[1]), float(end[1]), std::fabs(float(s0) / 127.0f), std::fabs(float(s1) / 127.0f),
                           size);
}

// A read view over a closed edge region and the voxels its edges end on, clipped to the grid. A
// view of nodes below block size also copies the region densely once (VoxelDenseBox) and finds the
// edges from whole rows of bits; a whole-grid view walks the cell tuples.
class EdgeRegionView
{
public:
    EdgeRegionView(const VoxelGrid& grid, const VoxelBox& closed)
        : m_closed(closed), m_view(grid, VoxelBox::Intersect(Reach(closed, 2), grid.Bounds()))
    {
        // The edges' ends and the cubes behind them: one voxel below the region's min corner to
        // one beyond its max, inside the view's nodes.
        if (!m_view.CoversSubtrees() || m_view.region.IsEmpty())
            return;
        const VoxelBox covered{{m_view.boxMin[0], m_view.boxMin[1], m_view.boxMin[2]},
                               {m_view.boxMax[0], m_view.boxMax[1], m_view.boxMax[2]}};
        const VoxelBox reach{{Add(closed.min[0], -1), Add(closed.min[1], -1), Add(closed.min[2], -1)},
                             {Add(closed.max[0], 2), Add(closed.max[1], 2), Add(closed.max[2], 2)}};
        m_dense = m_gathered.Gather(m_view, VoxelBox::Intersect(reach, covered));
    }
    const VoxelGridView& View() const { return m_view; }

    // Calls step(edge) for every surface edge whose start lies in the closed region and whose two
    // ends lie in the grid, in no particular order (the dense copy's rows, or the walk's batches),
    // until step returns false.
    template <typename Step>
    void ForEachSurfaceEdge(Step&& step) const
    {
        if (m_dense)
            DenseEdges(step);
        else
            WalkedEdges(step);
    }
    // The same edges from the cell tuple walk alone (the walk runs on after a stop, unheard).
    template <typename Step>
    void WalkedEdges(Step&& step) const
    {
        class Consumer final : public VoxelRecordConsumer<VoxelEdgeCrossing>
        {
        public:
            Consumer(const VoxelBox& closed, Step& s) : m_closed(closed), m_step(s) {}
            uint32_t Consume(const VoxelEdgeCrossing* records, uint32_t count, uint32_t) override
            {
                for (uint32_t i = 0; i < count && !m_stopped; ++i)
                {
                    const VoxelEdgeCrossing& r = records[i];
                    if (r.x > m_closed.max[0] || r.y > m_closed.max[1] || r.z > m_closed.max[2])
                        continue;
                    const uint8_t kind = r.signs == 1 ? 1 : (r.signs == 2 ? 2 : 0);
                    if (kind)
                        m_stopped = !m_step(Edge{{r.x, r.y, r.z}, r.axis, kind});
                }
                return count;
            }

        private:
            const VoxelBox& m_closed;
            Step& m_step;
            bool m_stopped = false;
        };
        if (m_view.region.IsEmpty())
            return;
        Consumer consumer(m_closed, step);
        m_view.CollectEdgeCrossings(consumer, Reach(m_closed, 1));
    }
    bool Dense() const { return m_dense; }

    // The edge's two samples.
    void Samples(const Edge& e, VoxelSample& s0, VoxelSample& s1) const
    {
        int32_t end[3];
        EdgeEnd(e, end);
        if (m_dense)
        {
            s0 = m_gathered.Value(e.start);
            s1 = m_gathered.Value(end);
            return;
        }
        s0 = m_view.ReadValue(e.start);
        s1 = m_view.ReadValue(end);
    }

private:
    // The walk's rule over a view of nodes: an edge counts when both ends lie in the view, their
    // signs differ, and a leaf is stored among the eight voxels of the cube whose max corner is the
    // edge's far end (the cell tuple that reports the edge exists only then).
    template <typename Step>
    void DenseEdges(Step& step) const
    {
        const VoxelDenseBox& d = m_gathered;
        const int32_t* m = d.Min();
        const int32_t* n = d.Extent();
        int32_t lo[3], hi[3];  // the starts, inclusive, as offsets from the copy's min
        for (int k = 0; k < 3; ++k)
        {
            lo[k] = m_closed.min[k] > m[k] ? m_closed.min[k] - m[k] : 0;
            const int64_t h = int64_t(m_closed.max[k]) - m[k];
            hi[k] = h < n[k] - 1 ? int32_t(h) : n[k] - 1;
            if (lo[k] > hi[k])
                return;
        }
        const uint32_t starts = uint32_t((uint64_t(2) << hi[0]) - (uint64_t(1) << lo[0]));
        const uint32_t xEnds = n[0] >= 2 ? uint32_t((uint64_t(1) << (n[0] - 1)) - 1u) : 0u;
        // Bit x: voxel x or x - 1 of the row is stored.
        auto pairs = [&](int32_t y, int32_t z) -> uint32_t {
            if (y < 0 || z < 0 || y >= n[1] || z >= n[2])
                return 0u;
            const uint32_t s = d.StoredRow(y, z);
            return s | (s << 1);
        };
        // Bit x: a leaf is stored in the cube whose max corner is (x, y, z).
        auto cube = [&](int32_t y, int32_t z) { return pairs(y, z) | pairs(y - 1, z) | pairs(y, z - 1) | pairs(y - 1, z - 1); };
        auto emit = [&](uint32_t bits, int32_t y, int32_t z, uint8_t axis) {
            const uint32_t outside = d.OutsideRow(y, z);
            while (bits)
            {
                const int32_t x = __builtin_ctz(bits);
                bits &= bits - 1;
                if (!step(Edge{{m[0] + x, m[1] + y, m[2] + z}, axis, uint8_t(((outside >> x) & 1u) ? 1 : 2)}))
                    return false;
            }
            return true;
        };
        for (int32_t z = lo[2]; z <= hi[2]; ++z)
            for (int32_t y = lo[1]; y <= hi[1]; ++y)
            {
                const uint32_t o = d.OutsideRow(y, z);
                if (!emit((o ^ (o >> 1)) & (cube(y, z) >> 1) & xEnds & starts, y, z, 2))
                    return;
                if (y + 1 < n[1] && !emit((o ^ d.OutsideRow(y + 1, z)) & cube(y + 1, z) & starts, y, z, 1))
                    return;
                if (z + 1 < n[2] && !emit((o ^ d.OutsideRow(y, z + 1)) & cube(y, z + 1) & starts, y, z, 0))
                    return;
            }
    }

    // The walk reports edges with both ends in its closed region: one more voxel on the max sides
    // brings in every edge that starts on them (grow 1). The view, half-open, must hold those ends
    // (grow 2).
    static VoxelBox Reach(const VoxelBox& closed, int32_t grow)
    {
        return VoxelBox{{closed.min[0], closed.min[1], closed.min[2]},
                        {Add(closed.max[0], grow), Add(closed.max[1], grow), Add(closed.max[2], grow)}};
    }

    VoxelBox m_closed;
    VoxelReadView m_view;
    bool m_dense = false;
    VoxelDenseBox m_gathered;
};
} // namespace GroundWalk
} // namespace Game::Terrain
