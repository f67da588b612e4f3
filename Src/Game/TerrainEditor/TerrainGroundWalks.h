// What the ground queries share: the grid lookup, float-to-voxel conversions that saturate, the
// edge walk over a closed region (every lattice edge whose start voxel lies in it, both ends in the
// grid) and the crossing height of an edge. Everything lives on the caller's stack.
#pragma once

#include "Src/Game/Terrain/VoxelCellTuple.h"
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
inline float CrossingHeight(const Edge& e, VoxelSample s0, VoxelSample s1, float size)
{
    const float a = std::fabs(float(s0) / 127.0f), b = std::fabs(float(s1) / 127.0f);
    const float t = a / (a + b);
    int32_t end[3];
    EdgeEnd(e, end);
    return (float(e.start[1]) * (1.0f - t) + float(end[1]) * t) * size;
}

// A read view over a closed edge region and the voxels its edges end on, clipped to the grid.
class EdgeRegionView
{
public:
    EdgeRegionView(const VoxelGrid& grid, const VoxelBox& closed)
        : m_closed(closed), m_view(grid, VoxelBox::Intersect(Reach(closed, 2), grid.Bounds()))
    {
    }
    const VoxelGridView& View() const { return m_view; }

    // Calls step(edge) for every surface edge whose start lies in the closed region and whose two
    // ends lie in the grid, batch by batch in the walk's order.
    template <typename Step>
    void ForEachSurfaceEdge(Step&& step) const
    {
        class Consumer final : public VoxelRecordConsumer<VoxelEdgeCrossing>
        {
        public:
            Consumer(const VoxelBox& closed, Step& s) : m_closed(closed), m_step(s) {}
            uint32_t Consume(const VoxelEdgeCrossing* records, uint32_t count, uint32_t) override
            {
                for (uint32_t i = 0; i < count; ++i)
                {
                    const VoxelEdgeCrossing& r = records[i];
                    if (r.x > m_closed.max[0] || r.y > m_closed.max[1] || r.z > m_closed.max[2])
                        continue;
                    const uint8_t kind = r.signs == 1 ? 1 : (r.signs == 2 ? 2 : 0);
                    if (kind)
                        m_step(Edge{{r.x, r.y, r.z}, r.axis, kind});
                }
                return count;
            }

        private:
            const VoxelBox& m_closed;
            Step& m_step;
        };
        if (m_view.region.IsEmpty())
            return;
        Consumer consumer(m_closed, step);
        m_view.CollectEdgeCrossings(consumer, Reach(m_closed, 1));
    }

    // The edge's two samples.
    void Samples(const Edge& e, VoxelSample& s0, VoxelSample& s1) const
    {
        int32_t end[3];
        EdgeEnd(e, end);
        s0 = m_view.ReadValue(e.start);
        s1 = m_view.ReadValue(end);
    }

private:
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
};
} // namespace GroundWalk
} // namespace Game::Terrain
