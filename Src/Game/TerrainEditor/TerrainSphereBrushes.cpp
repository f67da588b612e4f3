// The six sphere brushes. Each walks only the stored voxels of its region near its sphere, in one
// descent of the nodes there (the brushes that read neighbours walk a dense copy of the stroke's
// reach instead); per-stroke constants are computed once before the walk, and a voxel whose new
// value equals its old one appends nothing. Voxels that are not stored never change.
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

// float(s) / 127 for every sample, the rules' division looked up (the same float either way).
struct BrushSampleTable
{
    float value[256];
    constexpr BrushSampleTable() : value{}
    {
        for (int i = 0; i < 256; ++i)
            value[i] = float(i - 128) / 127.0f;
    }
};
constexpr BrushSampleTable kBrushSamples;
inline float BrushSampleValue(VoxelSample s)
{
    return kBrushSamples.value[int32_t(s) + 128];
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
    float Distance(int32_t x, int32_t y, int32_t z) const
    {
        const float dx = float(x) - centre[0], dy = float(y) - centre[1], dz = float(z) - centre[2];
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    float Distance(const VoxelLeafRef& r) const { return Distance(r.x, r.y, r.z); }
    float Falloff(float d) const { return BrushClamp(1.0f - d * invR, 0.0f, 1.0f); }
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
    // Squared distance past which no voxel's float distance falls below R: a voxel more than one
    // beyond the radius (rounding moves the float distance by far less). Walks skip what lies
    // wholly beyond it.
    double CullDistanceSquared() const { return (double(R) + 1.0) * (double(R) + 1.0); }
    // Squared distance from the centre to the nearest voxel of the cube of edge `edge` at o.
    double CubeDistanceSquared(const int32_t o[3], int32_t edge) const
    {
        double d2 = 0.0;
        for (int a = 0; a < 3; ++a)
        {
            const double lo = double(o[a]), hi = double(o[a]) + double(edge - 1), c = double(centre[a]);
            const double e = c < lo ? lo - c : (c > hi ? c - hi : 0.0);
            d2 += e * e;
        }
        return d2;
    }
};

// Appended edits are staged a batch at a time and go into the record together, so the record
// grows once per batch instead of stepping through every small size on the way.
template <typename Edit>
class BrushEditBatch
{
public:
    explicit BrushEditBatch(fArray<Edit>& out) : m_out(out) {}
    ~BrushEditBatch() { Flush(); }
    BrushEditBatch(const BrushEditBatch&) = delete;
    BrushEditBatch& operator=(const BrushEditBatch&) = delete;

    void Add(const Edit& e)
    {
        m_edits[m_count++] = e;
        if (m_count == kCapacity)
            Flush();
    }
    void Flush()
    {
        if (m_count)
            m_out.InsertRange(m_out.Count(), m_edits, m_edits + m_count);
        m_count = 0;
    }

private:
    static constexpr uint32_t kCapacity = 256;
    fArray<Edit>& m_out;
    uint32_t m_count = 0;
    Edit m_edits[kCapacity];
};
using BrushSampleEdits = BrushEditBatch<VoxelSampleEdit>;
using BrushColourEdits = BrushEditBatch<VoxelAttributeEdit>;

// Hands every stored leaf of the reach within the radius to step(leaf ref, falloff): one descent
// of the view's nodes that meet the reach and come within a voxel of the sphere, each node's
// children asked for before the first of them is read.
template <typename Step>
class BrushSphereWalk
{
public:
    BrushSphereWalk(const BrushFrame& frame, const VoxelBox& reach, Step& step)
        : m_frame(frame), m_reach(reach), m_cull(frame.CullDistanceSquared()), m_step(step)
    {
    }

    void Run(const VoxelGridView& view) const
    {
        if (!view.blocks)
            return;
        uint32_t lo[3], hi[3];
        const uint32_t counts[3] = {view.nx, view.ny, view.nz};
        for (int a = 0; a < 3; ++a)
        {
            // The reach lies in the region, which lies in the covered box.
            const int32_t from = std::max(m_reach.min[a], view.boxMin[a]);
            const int32_t to = std::min(m_reach.max[a], view.boxMax[a]);
            if (from >= to)
                return;
            lo[a] = uint32_t(from - view.boxMin[a]) >> view.blockShift;
            hi[a] = std::min(uint32_t(to - 1 - view.boxMin[a]) >> view.blockShift, counts[a] - 1);
        }
        for (uint32_t z = lo[2]; z <= hi[2]; ++z)
            for (uint32_t y = lo[1]; y <= hi[1]; ++y)
                for (uint32_t x = lo[0]; x <= hi[0]; ++x)
                {
                    const uint32_t index =
                        x * uint32_t(view.strides[0]) + y * uint32_t(view.strides[1]) + z * uint32_t(view.strides[2]);
                    const VoxelOctreeNode* node = view.blocks[index];
                    const int32_t o[3] = {view.boxMin[0] + int32_t(x) * view.blockEdge,
                                          view.boxMin[1] + int32_t(y) * view.blockEdge,
                                          view.boxMin[2] + int32_t(z) * view.blockEdge};
                    if (node && !(m_frame.CubeDistanceSquared(o, view.blockEdge) >= m_cull))
                        Visit(node, o);
                }
    }

private:
    void Visit(const VoxelOctreeNode* node, const int32_t o[3]) const
    {
        const int32_t h = int32_t(node->size) >> 1;
        uint32_t meets = VoxelOctantsMeetingBox(o, h, m_reach.min, m_reach.max);
        if (h == 1)
        {
            for (; meets; meets &= meets - 1)
            {
                const uint32_t oct = uint32_t(__builtin_ctz(meets));
                VoxelLeafCell* leaf = node->leaf[oct];
                if (!leaf)
                    continue;
                const VoxelLeafRef r{leaf, o[0] + int32_t((oct >> 2) & 1u), o[1] + int32_t((oct >> 1) & 1u),
                                     o[2] + int32_t(oct & 1u)};
                const float d = m_frame.Distance(r);
                if (d < m_frame.R)
                    m_step(r, m_frame.Falloff(d));
            }
            return;
        }
        const VoxelOctreeNode* kids[8];
        int32_t at[8][3];
        uint32_t n = 0;
        for (; meets; meets &= meets - 1)
        {
            const uint32_t oct = uint32_t(__builtin_ctz(meets));
            const VoxelOctreeNode* child = node->child[oct];
            if (!child)
                continue;
            VoxelChildOrigin(o, oct, h, at[n]);
            if (m_frame.CubeDistanceSquared(at[n], h) >= m_cull)
                continue;
            VoxelPrefetchNode(child);
            kids[n++] = child;
        }
        for (uint32_t i = 0; i < n; ++i)
            Visit(kids[i], at[i]);
    }

    const BrushFrame& m_frame;
    const VoxelBox& m_reach;
    double m_cull;
    Step& m_step;
};

template <typename Step>
void BrushWalkSphere(const VoxelGridView& view, const BrushFrame& frame, const VoxelBox& walkRegion, Step step)
{
    const VoxelBox reach = frame.Reach(walkRegion);
    if (reach.IsEmpty())
        return;
    const BrushSphereWalk<Step> walk(frame, reach, step);
    walk.Run(view);
}

// The neighbour mean: s(v) and each axis pair whose two voxels are stored (and, with bounds, lie
// in them), over 1 + 2 per pair used. Reader: Covers(p) (p lies where reads may go) and
// Sample(p, out) (false when p's leaf is absent).
template <typename Reader>
float BrushNeighbourMean(const Reader& reader, const VoxelLeafRef& r, const VoxelBox* bounds)
{
    float sum = BrushSampleValue(r.leaf->sample);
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
        sum += BrushSampleValue(a) + BrushSampleValue(b);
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

// A stored voxel of an inner walk: where it is, its sample, its falloff and its neighbour mean.
struct BrushInnerVoxel
{
    int32_t p[3];
    VoxelSample sample;
    float falloff;
    float mean;
};

// The inner walk's voxels from one dense copy of the reach grown by one and kept to the view's
// covered box (where the neighbour reads may go): the copy's stored bits are the leaves, its rows
// the neighbours, so the tree is walked once. Row by row, z and y outer, x along a row's bits.
template <typename Step>
void BrushWalkDenseRows(const VoxelDenseBox& dense, const BrushFrame& frame, const VoxelBox& reach, Step& step)
{
    const int32_t* m = dense.Min();
    const int32_t* n = dense.Extent();
    auto bitsBelow = [](int32_t k) { return k >= 32 ? ~0u : (k <= 0 ? 0u : (1u << k) - 1u); };
    const uint32_t inBox = bitsBelow(n[0]);
    const uint32_t inReach = bitsBelow(reach.max[0] - m[0]) & ~bitsBelow(reach.min[0] - m[0]);
    const double cull = frame.CullDistanceSquared();
    BrushInnerVoxel v;
    for (int32_t z = reach.min[2]; z < reach.max[2]; ++z)
    {
        const int32_t lz = z - m[2];
        const float dz = float(z) - frame.centre[2];
        for (int32_t y = reach.min[1]; y < reach.max[1]; ++y)
        {
            const int32_t ly = y - m[1];
            const uint32_t stored = dense.StoredRow(ly, lz) & inBox;
            uint32_t row = stored & inReach;
            if (!row)
                continue;
            const float dy = float(y) - frame.centre[1];
            // The row's voxels within a voxel of the sphere.
            const double ey = double(y) - double(frame.centre[1]), ez = double(z) - double(frame.centre[2]);
            const double w2 = cull - ey * ey - ez * ez;
            if (w2 < 0.0)
                continue;
            if (w2 >= 0.0)  // else no radius (NaN): every voxel of the row is tested
            {
                const double w = std::sqrt(w2);
                const double c = double(frame.centre[0]) - double(m[0]);
                const double from = std::clamp(std::floor(c - w), -1.0, 33.0);
                const double to = std::clamp(std::ceil(c + w) + 1.0, -1.0, 33.0);
                row &= bitsBelow(int32_t(to)) & ~bitsBelow(int32_t(from));
            }
            const VoxelSample* values = dense.ValueRow(ly, lz);
            const uint32_t pairX = (stored << 1) & (stored >> 1);
            const bool hasY = ly > 0 && ly + 1 < n[1], hasZ = lz > 0 && lz + 1 < n[2];
            const uint32_t pairY = hasY ? dense.StoredRow(ly - 1, lz) & dense.StoredRow(ly + 1, lz) : 0u;
            const uint32_t pairZ = hasZ ? dense.StoredRow(ly, lz - 1) & dense.StoredRow(ly, lz + 1) : 0u;
            const VoxelSample* ylo = hasY ? dense.ValueRow(ly - 1, lz) : values;
            const VoxelSample* yhi = hasY ? dense.ValueRow(ly + 1, lz) : values;
            const VoxelSample* zlo = hasZ ? dense.ValueRow(ly, lz - 1) : values;
            const VoxelSample* zhi = hasZ ? dense.ValueRow(ly, lz + 1) : values;
            for (; row; row &= row - 1)
            {
                const int32_t lx = __builtin_ctz(row);
                const int32_t x = m[0] + lx;
                const float dx = float(x) - frame.centre[0];
                const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
                if (!(d < frame.R))
                    continue;
                const VoxelSample s = values[lx];
                float sum = BrushSampleValue(s);
                int used = 0;
                if ((pairX >> lx) & 1u)
                {
                    sum += BrushSampleValue(values[lx - 1]) + BrushSampleValue(values[lx + 1]);
                    ++used;
                }
                if ((pairY >> lx) & 1u)
                {
                    sum += BrushSampleValue(ylo[lx]) + BrushSampleValue(yhi[lx]);
                    ++used;
                }
                if ((pairZ >> lx) & 1u)
                {
                    sum += BrushSampleValue(zlo[lx]) + BrushSampleValue(zhi[lx]);
                    ++used;
                }
                v.p[0] = x;
                v.p[1] = y;
                v.p[2] = z;
                v.sample = s;
                v.falloff = frame.Falloff(d);
                v.mean = sum / float(1 + 2 * used);
                step(v);
            }
        }
    }
}

// The walk of the brushes that read axis neighbours: over the region shrunk by one, so every
// voxel visited has its neighbours inside the region passed in; nothing when that leaves no voxel.
// step(const BrushInnerVoxel&).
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
    // copy serves them all where the reach fits one. The neighbours of a leaf in the reach that the
    // view covers are exactly the ones in the copy.
    VoxelDenseBox dense;
    VoxelBox box;
    for (int a = 0; a < 3; ++a)
    {
        box.min[a] = std::max(reach.min[a] - 1, view.boxMin[a]);
        box.max[a] = std::min(reach.max[a] + 1, view.boxMax[a]);
    }
    if (dense.Gather(view, box))
    {
        BrushWalkDenseRows(dense, frame, reach, step);
        return;
    }
    const BrushViewReader reader{view};
    BrushWalkSphere(view, frame, inner, [&](const VoxelLeafRef& r, float f) {
        const BrushInnerVoxel v{{r.x, r.y, r.z}, r.leaf->sample, f, BrushNeighbourMean(reader, r, nullptr)};
        step(v);
    });
}

void BrushAppendSample(BrushSampleEdits& edits, int32_t x, int32_t y, int32_t z, VoxelSample old, float value)
{
    const int8_t q = TerrainQuantiseSample(value);
    if (q != old)
        edits.Add(VoxelSampleEdit{x, y, z, q});
}

void BrushAppendColour(BrushColourEdits& edits, const VoxelLeafRef& r, const float c[4])
{
    const uint32_t colour = TerrainPackColour(c);
    if (colour == uint32_t(r.leaf->attributeB))
        return;
    edits.Add(VoxelAttributeEdit{r.x, r.y, r.z, VoxelPackAttributes(r.leaf->attributeA, int32_t(colour))});
}

} // namespace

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
    BrushSampleEdits batch(edits.sampleEdits);
    BrushWalkSphere(view, frame, region, [&](const VoxelLeafRef& r, float f) {
        const VoxelSample s = r.leaf->sample;
        BrushAppendSample(batch, r.x, r.y, r.z, s, BrushSampleValue(s) - f * strength);
    });
}

void FlattenOperation::Apply(TerrainEditRecord& edits, const VoxelGrid& grid, const VoxelBox& region,
                             const int32_t origin[3]) const
{
    const BrushFrame frame(m_centre, m_radius, grid, region, origin);
    VoxelReadView view(grid, region);
    const float h = m_height / grid.VoxelSize() - float(origin[1]) + float(region.min[1]);
    const float strength = m_strength;
    BrushSampleEdits batch(edits.sampleEdits);
    BrushWalkSphere(view, frame, region, [&](const VoxelLeafRef& r, float f) {
        const float s = BrushSampleValue(r.leaf->sample);
        BrushAppendSample(batch, r.x, r.y, r.z, r.leaf->sample,
                          s + f * strength * (BrushClamp(float(r.y) - h, -1.0f, 1.0f) - s));
    });
}

void SmoothOperation::Apply(TerrainEditRecord& edits, const VoxelGrid& grid, const VoxelBox& region,
                            const int32_t origin[3]) const
{
    const float strength = m_strength;
    BrushSampleEdits batch(edits.sampleEdits);
    BrushWalkInner(grid, region, origin, m_centre, m_radius, [&](const BrushInnerVoxel& v) {
        const float s = BrushSampleValue(v.sample);
        const float m = BrushClamp(v.mean, -1.0f, 1.0f);
        BrushAppendSample(batch, v.p[0], v.p[1], v.p[2], v.sample, s + v.falloff * strength * (m - s));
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
    BrushSampleEdits batch(edits.sampleEdits);
    BrushWalkInner(grid, region, origin, m_centre, m_radius, [&](const BrushInnerVoxel& v) {
        const float g = v.falloff * magnitude;
        const float s = BrushSampleValue(v.sample);
        const float j = BrushClamp(s + t * (v.mean - s) - sigma * g, -1.0f, 1.0f);
        const float target = pushing ? std::min(j, s) : std::max(j, s);
        BrushAppendSample(batch, v.p[0], v.p[1], v.p[2], v.sample, s + g * (target - s));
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
    BrushColourEdits batch(edits.attributeEdits);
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
        BrushAppendColour(batch, r, c);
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
    BrushColourEdits batch(edits.attributeEdits);
    BrushWalkSphere(view, frame, region, [&](const VoxelLeafRef& r, float f) {
        const int32_t p[3] = {r.x, r.y, r.z};
        const fVector3 g = view.SampleGradient(p);
        const float len = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
        const float ny = len > 0.0f ? g[1] / len : 0.0f;
        const float s = BrushSampleValue(r.leaf->sample);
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
        BrushAppendColour(batch, r, c);
    });
}
} // namespace Game::Terrain
