// Border strip profiles: dirty ranges per side, re-sampled at the LOD leaves' cell sizes through a
// read view, kept sorted by the coordinate along the side with no two points at one coordinate.
#include "Src/Game/Terrain/VoxelGridBorderStrips.h"

#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelGridView.h"
#include "Src/Game/Terrain/VoxelSort.h"
#include "Src/Game/Terrain/VoxelTerrainQueries.h"
#include "Src/Game/Terrain/VoxelTerrainSkirt.h"

#include <algorithm>
#include <cmath>

namespace Game::Terrain
{
namespace
{
// Change notices only widen a per-side interval in voxels; the sampling waits until UpdateSide is
// called for that side. UpdateSide drops the profile points inside the interval, then walks the
// LOD leaves that touch it. For each leaf with a surface, the visitor clips the face to the leaf
// and has the read view emit edge crossings, which the collector hands to CollectCrossings to
// become appended points. Sorting comes last, so a profile is out of order between the first
// append and the end of UpdateSide. A clean side holds the inverted interval below, which any real
// interval replaces through plain min and max tests.
constexpr int32_t kCleanFrom = 2147483647;
constexpr int32_t kCleanTo = -2147483647 - 1;

uint32_t PackBorderByte(float c)
{
    // With c = 0 this gives 127, with -1 it gives 0 and with 1 it gives 254; 0.5 gives 190.5,
    // which rounds to the even 190. fmin returns its other operand for a NaN, so a NaN packs as
    // 254.
    float v = std::nearbyint(std::fmin(c, 1.0f) * 127.0f + 127.0f);
    if (!(v >= 0.0f))
        v = 0.0f;
    if (v > 255.0f)
        v = 255.0f;
    return uint32_t(v);
}

// Sides 0 and 2 run along z (the face's height axis), sides 1 and 3 along x (its width axis).
bool AlongZ(uint32_t side)
{
    return (side & 1u) == 0;
}

int32_t AlongStart(const VoxelFaceRecord& f, uint32_t side)
{
    return AlongZ(side) ? f.origin[2] : f.origin[0];
}

int32_t AlongLength(const VoxelFaceRecord& f, uint32_t side)
{
    return AlongZ(side) ? f.height : f.width;
}

void SetAlong(VoxelFaceRecord& f, uint32_t side, int32_t start, int32_t length)
{
    if (AlongZ(side))
    {
        f.origin[2] = start;
        f.height = length;
    }
    else
    {
        f.origin[0] = start;
        f.width = length;
    }
}

struct CrossingCollector final : VoxelRecordConsumer<VoxelEdgeCrossing>
{
    VoxelGridBorderStrips* strips;
    uint32_t side;
    const VoxelReadView* view;
    uint32_t Consume(const VoxelEdgeCrossing* records, uint32_t count, uint32_t a) override
    {
        strips->CollectCrossings(side, *view, records, count, a);
        // Reports the whole batch as consumed, including records that CollectCrossings skips.
        return count;
    }
};

struct BorderLeafVisitor final : VoxelLODLeafVisitor
{
    const VoxelReadView* view;
    VoxelFaceRecord dirty;
    CrossingCollector* collector;
    void VisitLeaf(const VoxelBox& box, uint8_t, int32_t scale, bool hasSurface) override
    {
        if (!hasSurface || !VoxelFaceRecord::TouchesBox(box, dirty))
            return;
        const VoxelFaceRecord part = VoxelFaceRecord::ClipToBox(box, dirty);
        // The leaf's scale becomes the sampling step, so the profile has the same resolution as
        // the leaf beside it. The last argument is 1 for the two sides at the grid's max and 0 for
        // those at its min.
        view->CollectFaceEdgeCrossings(*collector, part, uint32_t(scale), collector->side >= 2 ? 1u : 0u);
    }
};
} // namespace

uint32_t PackBorderNormal(float x, float y, float z, float w)
{
    return PackBorderByte(z) | (PackBorderByte(y) << 8) | (PackBorderByte(x) << 16) | (PackBorderByte(w) << 24);
}

VoxelGridBorderStrips::VoxelGridBorderStrips(const VoxelGrid* grid, VoxelLODTree* tree) : m_grid(grid), m_tree(tree)
{
    const VoxelBox& g = grid->Bounds();
    const int32_t ey = g.max[1] - g.min[1];
    const int32_t ex = g.max[0] - g.min[0];
    const int32_t ez = g.max[2] - g.min[2];
    m_faces[0] = VoxelFaceRecord{{g.min[0], g.min[1], g.min[2]}, ey, ez, 2};
    m_faces[1] = VoxelFaceRecord{{g.min[0], g.min[1], g.min[2]}, ex, ey, 0};
    // Box maxima are exclusive, so the last voxel layer on this side is at max - 1.
    m_faces[2] = VoxelFaceRecord{{g.max[0] - 1, g.min[1], g.min[2]}, ey, ez, 2};
    m_faces[3] = VoxelFaceRecord{{g.min[0], g.min[1], g.max[2] - 1}, ex, ey, 0};
    for (uint32_t side = 0; side < 4; ++side)
    {
        m_ranges[side][0] = AlongZ(side) ? g.min[2] : g.min[0];
        m_ranges[side][1] = AlongZ(side) ? g.max[2] : g.max[0];
    }
    // Without a tree nothing is registered, and UpdateSide then empties the dirty interval without
    // sampling anything into it.
    if (m_tree)
        m_tree->AddListener(this);
}

VoxelGridBorderStrips::~VoxelGridBorderStrips()
{
    // The tree is held by raw pointer and must still be alive here.
    if (m_tree)
        m_tree->RemoveListener(this);
}

void VoxelGridBorderStrips::OnLODMeshChanged(const VoxelBox& box, bool surface, bool)
{
    if (!surface)
        return;
    MarkDirty(box, 0);
    MarkDirty(box, 2);
    MarkDirty(box, 1);
    MarkDirty(box, 3);
}

void VoxelGridBorderStrips::MarkDirty(const VoxelBox& box, uint32_t side)
{
    const VoxelFaceRecord& face = m_faces[side];
    if (!VoxelFaceRecord::TouchesBox(box, face))
        return;
    const VoxelFaceRecord c = VoxelFaceRecord::ClipToBox(box, face);
    const int32_t start = AlongStart(c, side);
    // Summed in 64 bits so that a start near the top of the int32 range cannot wrap.
    const int64_t end = int64_t(start) + AlongLength(c, side);
    if (start < m_ranges[side][0])
        m_ranges[side][0] = start;
    if (end > m_ranges[side][1])
        m_ranges[side][1] = int32_t(end);
}

void VoxelGridBorderStrips::UpdateSide(uint32_t side)
{
    const int32_t from = m_ranges[side][0];
    const int32_t to = m_ranges[side][1];
    // A clean side returns here, and its sources are not notified.
    if (from >= to)
        return;
    VoxelFaceRecord dirty = m_faces[side];
    SetAlong(dirty, side, from, to - from);

    const float s = m_grid->VoxelSize();
    fArray<VoxelBorderProfilePoint>& profile = m_profiles[side];
    {
        // Points strictly between lo and hi are erased. With from = 8, to = 16 and a voxel size of
        // 0.5, that is 4.0 < along < 8.5; points exactly at 4.0 or 8.5 stay, and a new sample
        // landing on one is merged after the sort.
        const float lo = float(from) * s;
        const float hi = float(int64_t(to) + 1) * s;
        const VoxelBorderProfilePoint* begin = profile.begin();
        const VoxelBorderProfilePoint* end = profile.end();
        // Binary search that relies on the order left by the previous update. With inclusive set
        // it finds the first point at or above v, otherwise the first one above v.
        auto firstAbove = [&](float v, bool inclusive) {
            const VoxelBorderProfilePoint* l = begin;
            const VoxelBorderProfilePoint* r = end;
            while (l < r)
            {
                const VoxelBorderProfilePoint* m = l + (r - l) / 2;
                if (inclusive ? m->along < v : m->along <= v)
                    l = m + 1;
                else
                    r = m;
            }
            return l;
        };
        VoxelBorderProfilePoint* eraseFrom = profile.begin() + (firstAbove(lo, false) - begin);
        VoxelBorderProfilePoint* eraseTo = profile.begin() + (firstAbove(hi, true) - begin);
        if (eraseFrom < eraseTo)
            profile.Erase(eraseFrom, eraseTo);
    }

    // The read region: the dirty part grown by one root cell's worth of voxels along the face.
    const int32_t u = int32_t(1u << (m_tree ? m_tree->LevelCount() : 0));
    const VoxelBox dirtyBox = VoxelFaceRecord::ToBox(dirty);
    VoxelBox slab = dirtyBox;
    const int normal = VoxelFaceRecord::NormalAxis(dirty.axis);
    for (int a = 0; a < 3; ++a)
    {
        if (a == normal)
            slab.max[a] = slab.min[a] + 1;
        else
        {
            slab.min[a] = int32_t(std::max<int64_t>(int64_t(slab.min[a]) - u, INT32_MIN));
            slab.max[a] = int32_t(std::min<int64_t>(int64_t(slab.max[a]) + u, INT32_MAX));
        }
    }
    const VoxelBox region = VoxelBox::Intersect(slab, m_grid->Bounds());
    if (!region.IsEmpty() && m_tree)
    {
        // The view, collector and visitor point at one another on this stack frame, so none may be
        // kept after the walk returns.
        VoxelReadView view(*m_grid, region);
        CrossingCollector collector;
        collector.strips = this;
        collector.side = side;
        collector.view = &view;
        BorderLeafVisitor visitor;
        visitor.view = &view;
        visitor.dirty = dirty;
        visitor.collector = &collector;
        VoxelBox leafRegion = dirtyBox;
        // One voxel thick along the normal, so that only leaves reaching this face's layer are
        // visited.
        leafRegion.max[normal] = leafRegion.min[normal] + 1;
        m_tree->VisitLeavesInRegion(visitor, leafRegion);
    }

    // New points were appended after the surviving ones, so the whole profile is sorted, not just
    // the tail.
    detail::VoxelQuickSort(profile.Data(), int64_t(profile.Count()),
                           [](const VoxelBorderProfilePoint& a, const VoxelBorderProfilePoint& b) { return a.along < b.along; });
    // Compacts in place, with kept as the write index: along values 4.0, 4.0, 4.5 leave two
    // points. The exact comparison works only because equal values are adjacent after the sort.
    uint64_t kept = 0;
    for (uint64_t i = 0; i < profile.Count(); ++i)
        if (kept == 0 || profile[i].along != profile[kept - 1].along)
            profile[kept++] = profile[i];
    if (kept < profile.Count())
        profile.Erase(profile.begin() + kept, profile.end());

    // The profile is finished and the interval clean before any source is told, so a source
    // reading either from its callback sees the final state.
    m_ranges[side][0] = kCleanFrom;
    m_ranges[side][1] = kCleanTo;
    for (SkirtBorderSource* source : m_sources)
        source->MarkSideDirty(side);
}

void VoxelGridBorderStrips::CollectCrossings(uint32_t side, const VoxelReadView& view, const VoxelEdgeCrossing* batch,
                                             uint32_t count, uint32_t a)
{
    const VoxelBox& viewBox = view.region;
    const float s = m_grid->VoxelSize();
    for (uint32_t i = 0; i < count; ++i)
    {
        const VoxelEdgeCrossing& c = batch[i];
        // Only records whose signs value is 1 or 2 yield a point.
        if (c.signs != 1 && c.signs != 2)
            continue;
        int32_t start[3] = {c.x, c.y, c.z};
        int32_t end[3] = {c.x, c.y, c.z};
        // The axis numbering is reversed against the coordinates: axis 0 extends z, 1 extends y
        // and 2 extends x. A record at (8, 3, 0) with axis 0 and a = 4 ends at (8, 3, 4).
        end[2 - c.axis] += int32_t(a);
        for (int k = 0; k < 3; ++k)
        {
            // The region's max is exclusive, hence the - 1: with a max of 10, an end at 12 becomes
            // 9.
            start[k] = std::min(std::max(start[k], viewBox.min[k]), viewBox.max[k] - 1);
            end[k] = std::min(std::max(end[k], viewBox.min[k]), viewBox.max[k] - 1);
        }
        float g[3];
        VoxelEdgeHit hit;
        // The hit is interpolated between its two lattice points, so 4 and 5 with t = 0.25 give
        // 4.25. When the view finds no crossing, the middle of the clamped edge is used, so the
        // record still yields a point.
        if (view.FindEdgeCrossing(start, end, hit))
            for (int k = 0; k < 3; ++k)
                g[k] = float(hit.a[k]) * (1.0f - hit.t) + float(hit.b[k]) * hit.t;
        else
            for (int k = 0; k < 3; ++k)
                g[k] = (float(start[k]) + float(end[k])) * 0.5f;
        const fVector3 p(g[0] * s, g[1] * s, g[2] * s);
        fVector4 n = VoxelTerrain::GetSmoothIsoGradientAt(*m_grid, p);
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        float nx = 0.0f, ny = 0.0f, nz = 0.0f;
        // A zero or non-finite gradient leaves the normal at zero, which packs as 127 in each
        // byte, instead of dividing into NaNs.
        if (len > 0.0f && std::isfinite(len))
        {
            nx = n[0] / len;
            ny = n[1] / len;
            nz = n[2] / len;
        }
        // Along is voxel coordinate times voxel size, the same measure as the erase bounds in
        // UpdateSide; the two must stay alike or stale points would survive.
        m_profiles[side].PushBack(
            VoxelBorderProfilePoint{g[1] * s, (AlongZ(side) ? g[2] : g[0]) * s, PackBorderNormal(nx, ny, nz, 0.0f)});
    }
}
} // namespace Game::Terrain
