// The six sphere brushes. Each walks only the stored voxels of its region, in batches of up to 256
// leaves, block by block; per-stroke constants are computed once before the walk, and a voxel
// whose new value equals its old one appends nothing. Voxels that are not stored never change.
#include "Src/Game/TerrainEditor/TerrainBrushOperation.h"

#include "Src/Game/Terrain/VoxelCellTuple.h"
#include "Src/Game/Terrain/VoxelDenseBox.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelGridView.h"
#include "kestro/src/core/kestromath/fMathApprox.h"
#include "simulation/spatial/SpatialDatabase.h"

#include <algorithm>
#include <cmath>

namespace Game::Terrain
{
namespace
{
float BrushClamp(float x, float lo, float hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

// The stroke in the grid's coordinates: a world point p sits at p / size - origin + region min.
struct BrushFrame
{
    float centre[3];
    float R;     // radius in voxels
    float invR;  // 0 for a radius that is no size

    BrushFrame(const fVector3& c, float radius, const VoxelGrid& grid, const VoxelBox& region, const int32_t origin[3])
    {
        const float size = grid.VoxelSize();
        for (int a = 0; a < 3; ++a)
            centre[a] = c[a] / size - float(origin[a]) + float(region.min[a]);
        R = radius / size;
        invR = R > 0.0f ? 1.0f / R : 0.0f;
    }
    float Distance(const VoxelLeafRef& r) const
    {
        const float dx = float(r.x) - centre[0], dy = float(r.y) - centre[1], dz = float(r.z) - centre[2];
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    // The leaves a brush can reach: the sphere's box within the region.
    VoxelBox Reach(const VoxelBox& region) const
    {
        VoxelBox b;
        for (int a = 0; a < 3; ++a)
        {
            b.min[a] = std::max(region.min[a], VoxelSaturatingToInt32(std::floor(double(centre[a]) - R)));
            b.max[a] = std::min(region.max[a], VoxelSaturatingToInt32(std::ceil(double(centre[a]) + R) + 1.0));
        }
        return b;
    }
};

// Hands every stored leaf within the radius to step(leaf ref, falloff).
template <typename Step>
class BrushSphereLeafWalk final : public VoxelRecordConsumer<VoxelLeafRef>
{
public:
    BrushSphereLeafWalk(const BrushFrame& frame, Step& step) : m_frame(frame), m_step(step) {}
    uint32_t Consume(const VoxelLeafRef* records, uint32_t count, uint32_t) override
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            const float d = m_frame.Distance(records[i]);
            if (d < m_frame.R)
                m_step(records[i], BrushClamp(1.0f - d * m_frame.invR, 0.0f, 1.0f));
        }
        return 0;
    }

private:
    const BrushFrame& m_frame;
    Step& m_step;
};

template <typename Step>
void BrushWalkSphere(const VoxelGridView& view, const BrushFrame& frame, const VoxelBox& walkRegion, Step step)
{
    const VoxelBox reach = frame.Reach(walkRegion);
    if (reach.IsEmpty())
        return;
    BrushSphereLeafWalk<Step> walk(frame, step);
    view.ForEachLeafInRegion(walk, reach);
}

// The neighbour mean: s(v) and each axis pair whose two voxels are stored (and, with bounds, lie
// in them), over 1 + 2 per pair used. Reader: Covers(p) (p lies where reads may go) and
// Sample(p, out) (false when p's leaf is absent).
template <typename Reader>
float BrushNeighbourMean(const Reader& reader, const VoxelLeafRef& r, const VoxelBox* bounds)
{
    float sum = float(r.leaf->sample) / 127.0f;
    int used = 0;
    for (int axis = 0; axis < 3; ++axis)
    {
        int32_t lo[3] = {r.x, r.y, r.z}, hi[3] = {r.x, r.y, r.z};
        --lo[axis];
        ++hi[axis];
        if (bounds && (!bounds->Contains(lo) || !bounds->Contains(hi)))
            continue;
        if (!reader.Covers(lo) || !reader.Covers(hi))
            continue;
        VoxelSample a, b;
        if (!reader.Sample(lo, a) || !reader.Sample(hi, b))
            continue;
        sum += float(a) / 127.0f + float(b) / 127.0f;
        ++used;
    }
    return sum / float(1 + 2 * used);
}

// Neighbour reads through the view: one descent per voxel, from the view's caches.
struct BrushViewReader
{
    const VoxelGridView& view;
    bool Covers(const int32_t p[3]) const { return view.InCoveredBox(p); }
    bool Sample(const int32_t p[3], VoxelSample& out) const { return view.SampleVoxel(p, out); }
};

// Neighbour reads from one dense copy of the stroke's reach grown by one and kept to the view's
// covered box: the neighbours of a leaf in the reach that the view covers are exactly the ones in
// the copy, so Covers is the copy's bounds and Sample its stored bit and value.
struct BrushDenseReader
{
    VoxelDenseBox dense;
    bool Covers(const int32_t p[3]) const { return dense.Contains(p); }
    bool Sample(const int32_t p[3], VoxelSample& out) const
    {
        if (!dense.Stored(p))
            return false;
        out = dense.Value(p);
        return true;
    }
    // False when the grown reach is wider than a dense copy holds.
    bool Gather(const VoxelGridView& view, const VoxelBox& reach)
    {
        VoxelBox box;
        for (int a = 0; a < 3; ++a)
        {
            box.min[a] = std::max(reach.min[a] - 1, view.boxMin[a]);
            box.max[a] = std::min(reach.max[a] + 1, view.boxMax[a]);
        }
        return dense.Gather(view, box);
    }
};

// The walk of the brushes that read axis neighbours: over the region shrunk by one, so every
// voxel visited has its neighbours inside the region passed in; nothing when that leaves no voxel.
// step(reader, leaf, falloff), with a reader for BrushNeighbourMean.
template <typename Step>
void BrushWalkInner(const VoxelGrid& grid, const VoxelBox& region, const int32_t origin[3], const fVector3& centre,
                    float radius, Step step)
{
    VoxelBox inner = region;
    for (int a = 0; a < 3; ++a)
    {
        inner.min[a] = region.min[a] + 1;
        inner.max[a] = region.max[a] - 1;
    }
    if (inner.IsEmpty())
        return;
    const BrushFrame frame(centre, radius, grid, region, origin);
    VoxelReadView view(grid, region);
    const VoxelBox reach = frame.Reach(inner);
    if (reach.IsEmpty())
        return;
    // Six neighbour reads per leaf cost six descents; one walk of the reach's nodes into a dense
    // copy serves them all where the reach fits one.
    BrushDenseReader dense;
    if (dense.Gather(view, reach))
        BrushWalkSphere(view, frame, inner, [&](const VoxelLeafRef& r, float f) { step(dense, r, f); });
    else
    {
        const BrushViewReader reader{view};
        BrushWalkSphere(view, frame, inner, [&](const VoxelLeafRef& r, float f) { step(reader, r, f); });
    }
}

void BrushAppendSample(TerrainEditRecord& edits, const VoxelLeafRef& r, float value)
{
    const int8_t q = TerrainQuantiseSample(value);
    if (q == r.leaf->sample)
        return;
    const int32_t p[3] = {r.x, r.y, r.z};
    edits.AddSampleEdit(p, q);
}

void BrushAppendColour(TerrainEditRecord& edits, const VoxelLeafRef& r, const float c[4])
{
    const uint32_t colour = TerrainPackColour(c);
    if (colour == uint32_t(r.leaf->attributeB))
        return;
    const int32_t p[3] = {r.x, r.y, r.z};
    edits.AddAttributeEdit(p, VoxelPackAttributes(r.leaf->attributeA, int32_t(colour)));
}

} // namespace

int8_t TerrainQuantiseSample(float x)
{
    const float r = fRoundHalfEvenF(x * 127.0f);
    return int8_t(r < -127.0f ? -127.0f : (r > 127.0f ? 127.0f : r));
}

uint32_t TerrainQuantiseChannel(float x)
{
    const float r = fRoundHalfEvenF(x * 255.0f);
    // NaN reads as 0.
    return r >= 255.0f ? 255u : (r > 0.0f ? uint32_t(r) : 0u);
}

float TerrainColourChannel(uint32_t colour, int channel)
{
    static const int kShift[4] = {16, 8, 0, 24};
    return float((colour >> kShift[channel]) & 0xFFu) / 255.0f;
}

uint32_t TerrainPackColour(const float c[4])
{
    return (TerrainQuantiseChannel(c[3]) << 24) | (TerrainQuantiseChannel(c[0]) << 16) |
           (TerrainQuantiseChannel(c[1]) << 8) | TerrainQuantiseChannel(c[2]);
}

void TerrainSphereBrush::GetBounds(fVector4& boundsMin, fVector4& boundsMax) const
{
    boundsMin = fVector4(m_centre[0] - m_radius, m_centre[1] - m_radius, m_centre[2] - m_radius, 0.0f);
    boundsMax = fVector4(m_centre[0] + m_radius, m_centre[1] + m_radius, m_centre[2] + m_radius, 0.0f);
}

void TerrainSphereBrush::ApplyPreviewHighlight(uint32_t colour, const fVector4& offset, const float* positions,
                                               uint32_t* colours, uint64_t count) const
{
    const float inv = m_radius > 0.0f ? 1.0f / m_radius : 0.0f;
    for (uint64_t i = 0; i < count; ++i)
    {
        const float dx = positions[3 * i] + offset[0] - m_centre[0];
        const float dy = positions[3 * i + 1] + offset[1] - m_centre[1];
        const float dz = positions[3 * i + 2] + offset[2] - m_centre[2];
        const float f = BrushClamp(1.0f - std::sqrt(dx * dx + dy * dy + dz * dz) * inv, 0.0f, 1.0f);
        float c[4];
        for (int k = 0; k < 3; ++k)
            c[k] = std::max(TerrainColourChannel(colours[i], k), TerrainColourChannel(colour, k));
        c[3] = std::max(TerrainColourChannel(colours[i], 3), f);
        colours[i] = TerrainPackColour(c);
    }
}

bool TerrainSphereBrush::SphereQueryAllows(const SpatialDatabase* database, float margin, uint16_t filter,
                                           bool removalRule) const
{
    if (!database)
        return true;
    SpatialAABBQuery query(SpatialQuery_Sphere, filter, fVector4(m_centre[0], m_centre[1], m_centre[2], 0.0f),
                           fVector4(m_radius + margin, 0.0f, 0.0f, 0.0f));
    database->Query(query);
    for (const SpatialEntry& hit : query.hits)
        if (!removalRule || !(hit.categoryMask & kTerrainRemovalPassFlags))
            return false;
    return true;
}

void DrawWithTestBrushOperation::Apply(TerrainEditRecord& edits, const VoxelGrid& grid, const VoxelBox& region,
                                       const int32_t origin[3]) const
{
    const BrushFrame frame(m_centre, m_radius, grid, region, origin);
    VoxelReadView view(grid, region);
    const float strength = m_strength;
    BrushWalkSphere(view, frame, region, [&](const VoxelLeafRef& r, float f) {
        BrushAppendSample(edits, r, float(r.leaf->sample) / 127.0f - f * strength);
    });
}

void FlattenOperation::Apply(TerrainEditRecord& edits, const VoxelGrid& grid, const VoxelBox& region,
                             const int32_t origin[3]) const
{
    const BrushFrame frame(m_centre, m_radius, grid, region, origin);
    VoxelReadView view(grid, region);
    const float h = m_height / grid.VoxelSize() - float(origin[1]) + float(region.min[1]);
    const float strength = m_strength;
    BrushWalkSphere(view, frame, region, [&](const VoxelLeafRef& r, float f) {
        const float s = float(r.leaf->sample) / 127.0f;
        BrushAppendSample(edits, r, s + f * strength * (BrushClamp(float(r.y) - h, -1.0f, 1.0f) - s));
    });
}

void SmoothOperation::Apply(TerrainEditRecord& edits, const VoxelGrid& grid, const VoxelBox& region,
                            const int32_t origin[3]) const
{
    const float strength = m_strength;
    BrushWalkInner(grid, region, origin, m_centre, m_radius, [&](const auto& reader, const VoxelLeafRef& r, float f) {
        const float s = float(r.leaf->sample) / 127.0f;
        const float m = BrushClamp(BrushNeighbourMean(reader, r, nullptr), -1.0f, 1.0f);
        BrushAppendSample(edits, r, s + f * strength * (m - s));
    });
}

void PushPullOperation::Apply(TerrainEditRecord& edits, const VoxelGrid& grid, const VoxelBox& region,
                              const int32_t origin[3]) const
{
    const bool pushing = m_strength >= 0.0f;
    const float magnitude = std::fabs(m_strength);
    const float sigma = pushing ? 1.0f : -1.0f;
    // Radii of a voxel or less do not smooth.
    const float t = BrushClamp((m_radius / grid.VoxelSize() - 1.0f) * 0.5f, 0.0f, 1.0f);
    BrushWalkInner(grid, region, origin, m_centre, m_radius, [&](const auto& reader, const VoxelLeafRef& r, float f) {
        const float g = f * magnitude;
        const float s = float(r.leaf->sample) / 127.0f;
        const float j = BrushClamp(s + t * (BrushNeighbourMean(reader, r, nullptr) - s) - sigma * g, -1.0f, 1.0f);
        const float target = pushing ? std::min(j, s) : std::max(j, s);
        BrushAppendSample(edits, r, s + g * (target - s));
    });
}

PaintVoxelColoursOperation::PaintVoxelColoursOperation(const fVector3& centre, float radius, float strength,
                                                       const float values[4], uint32_t channelMask)
    : TerrainSphereBrush(centre, radius, strength), m_mask(channelMask & 15u)
{
    for (int k = 0; k < 4; ++k)
        m_values[k] = values[k];
}

void PaintVoxelColoursOperation::Apply(TerrainEditRecord& edits, const VoxelGrid& grid, const VoxelBox& region,
                                       const int32_t origin[3]) const
{
    const BrushFrame frame(m_centre, m_radius, grid, region, origin);
    VoxelReadView view(grid, region);
    BrushWalkSphere(view, frame, region, [&](const VoxelLeafRef& r, float f) {
        const float w = f * m_strength;
        const uint32_t old = uint32_t(r.leaf->attributeB);
        float c[4];
        for (int k = 0; k < 4; ++k)
        {
            c[k] = TerrainColourChannel(old, k);
            if (m_mask & (1u << k))
                c[k] = c[k] + (m_values[k] - c[k]) * w;
        }
        BrushAppendColour(edits, r, c);
    });
}

void AutoPaintVoxelColoursOperation::Apply(TerrainEditRecord& edits, const VoxelGrid& grid, const VoxelBox& region,
                                           const int32_t origin[3]) const
{
    const BrushFrame frame(m_centre, m_radius, grid, region, origin);
    VoxelReadView view(grid, region);
    const AutoPaintSettings& st = m_settings;
    const float lowSin = fSin(fVector1(st.transitionAngle - st.transitionWidth * 0.5f)).X();
    const float highSin = fSin(fVector1(st.transitionAngle + st.transitionWidth * 0.5f)).X();
    const float span = highSin - lowSin;
    const float invSpan = span != 0.0f ? 1.0f / span : 0.0f;
    BrushWalkSphere(view, frame, region, [&](const VoxelLeafRef& r, float f) {
        const int32_t p[3] = {r.x, r.y, r.z};
        const fVector3 g = view.SampleGradient(p);
        const float len = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
        const float ny = len > 0.0f ? g[1] / len : 0.0f;
        const float s = float(r.leaf->sample) / 127.0f;
        const float m = BrushClamp(BrushNeighbourMean(BrushViewReader{view}, r, &region), -1.0f, 1.0f);
        const float E = BrushClamp(st.enclosedScale * (s - m) + st.enclosedOffset, 0.0f, 1.0f);
        const float X = BrushClamp(st.exposureScale * (m - s) + st.exposureOffset, 0.0f, 1.0f);
        const float T = BrushClamp((ny - lowSin) * invSpan, 0.0f, 1.0f);
        const uint32_t old = uint32_t(r.leaf->attributeB);
        const float w = f * m_strength;
        float c[4];
        for (int k = 0; k < 4; ++k)
        {
            float C = st.side[k] + (st.enclosed[k] - st.side[k]) * E;
            C = C + (st.exposed[k] - C) * X;
            C = C + (st.top[k] - C) * T;
            const float o = TerrainColourChannel(old, k);
            c[k] = o + (C - o) * w;
        }
        BrushAppendColour(edits, r, c);
    });
}
} // namespace Game::Terrain
