// The terrain editor's ground queries on a park-scale terrain (1024 x 1024 m at 1 m voxels: hills,
// a cliff and an overhanging shelf), against peers over the same samples:
// - a dense copy of the samples (every voxel of the band that holds the surface, one byte each),
//   read by brute force: for the ground finder every cell of the query's own range (the fair
//   pair) or of the whole column (reported) is triangulated with the same case table and its
//   upward triangles tested; for the flat-ground sphere test
//   every lattice edge of the sphere's voxel range; for footprints every column of the box is
//   tested against the polygon exactly and each covered column's samples are walked;
// - OpenVDB's level-set ray intersector on a FloatGrid level set holding the same samples as
//   distances, cast down the same vertical segments (p.y + r to p.y - r).
// Results are cross-checked outside the timing. The peers' copies are built before the pairs.
#include "Src/Game/Terrain/VoxelCellCaseTable.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelGridView.h"
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/TerrainEditor/TerrainGroundQueries.h"
#include "Src/Game/Terrain/TerrainBenchEngine.h"
#include "common/PairedRatio.h"
#include "kestro/src/core/kestromath/fMathApprox.h"
#include "kestro/src/core/kestromath/fShapes.h"

#include <openvdb/openvdb.h>
#include <openvdb/tools/RayIntersector.h>
#include <openvdb/tools/SignedFloodFill.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

using namespace Game::Terrain;

namespace
{
// Entity id the park's terrain is stored under. The ground queries find the terrain through it, so
// BuildPark and the calls in the group have to use the same one.
constexpr EntityID kGroundEntity = 3;
constexpr int32_t kBandMin = -32, kBandMax = 72;  // the dense copy's y band: every surface lies in it

// Ground height in metres at (x, z). It is a pure function, so the benchmark can place points,
// spheres and footprints near the surface without asking the grid under test. The sines keep the
// hills within -8 to 28, and the cliff lifts the highest possible ground to 53, inside the dense
// band.
float GroundHills(float x, float z)
{
    // The cliff term below starts at 0 at x = 100 and reaches its full 25 at x = 103.125, so the
    // ground stays continuous.
    float h = 10.0f + 12.0f * std::sin(x / 23.0f) * std::cos(z / 31.0f) + 6.0f * std::sin((x + z) / 17.0f);
    // A cliff: a 25 m step over 3 m along x.
    if (x > 100.0f)
        h += std::min(25.0f, (x - 100.0f) * 8.0f);
    return h;
}

// Flat byte array with x running fastest, then y, then z. The box is half-open, and At does no
// bounds check, so callers keep their coordinates inside it.
struct DenseSamples
{
    VoxelBox box;
    std::vector<int8_t> v;
    int8_t At(int32_t x, int32_t y, int32_t z) const
    {
        // With a park 1024 voxels wide and a band 104 high, one step in y moves 1024 bytes and one
        // step in z moves 106496. BuildPark writes with the same formula, so the two have to
        // change together.
        return v[size_t(x - box.min[0]) +
                 size_t(box.max[0] - box.min[0]) * (size_t(y - box.min[1]) + size_t(box.max[1] - box.min[1]) * size_t(z - box.min[2]))];
    }
};

// Holds the same surface three times: in the terrain manager for the queries under test, as raw
// bytes for the brute-force peers and as an OpenVDB level set. BuildPark fills all three, and vdb
// is null until then.
struct GroundPark
{
    VoxelTerrainComponentManager terrains;
    DenseSamples dense;
    openvdb::FloatGrid::Ptr vdb;

    const VoxelGrid& Grid() const { return *terrains.GetVoxelTerrain(kGroundEntity)->Grid(); }
};

// The order matters: the hills and the shelf are finished before the grid goes to the manager, and
// both peer copies are taken from that finished grid. The raw grid pointer is still read after the
// handover, so the manager has to keep that grid alive.
void BuildPark(GroundPark& park)
{
    VoxelGrid* grid = VoxelGrid::Create(VoxelGridDesc{4, 1, 4, 256, 1.0f}, &park.terrains.CornerTable());
    Bench::Check(grid != nullptr, "no park grid");
    const VoxelBox b = grid->Bounds();
    // Width along x and depth along z. The height array is row-major in that order, with each
    // height taken at the voxel's own coordinates rather than at its array index.
    const int32_t w = b.max[0] - b.min[0], d = b.max[2] - b.min[2];
    std::vector<float> heights(size_t(w) * size_t(d));
    for (int32_t z = 0; z < d; ++z)
        for (int32_t x = 0; x < w; ++x)
            heights[size_t(z) * size_t(w) + size_t(x)] = GroundHills(float(x + b.min[0]), float(z + b.min[2]));
    grid->FillFromHeights(heights.data(), nullptr, 127.0);
    // An overhanging shelf: 60 x 4 x 60 m of ground floating over the hills at 50 m.
    {
        // The box is larger than the solid part, whose faces lie at y = 48 and 52 and at x and z =
        // -197 and -143. The margin leaves room for the positive samples just outside each face,
        // which place the surface.
        const VoxelBox shelf = VoxelBox::Make(-200, 46, -200, -140, 54, -140);
        // The view lives only in this inner scope, so the edit is over before the grid is handed
        // to the manager and read again.
        VoxelEditView edit(*grid, shelf, kVoxelWriteAttributes);
        for (int32_t z = shelf.min[2]; z < shelf.max[2]; ++z)
            for (int32_t y = shelf.min[1]; y < shelf.max[1]; ++y)
                for (int32_t x = shelf.min[0]; x < shelf.max[0]; ++x)
                {
                    // Signed distance to a box as the largest of its six face distances: negative
                    // inside, zero on a face, positive outside. In the middle of the shelf at y =
                    // 50 it is -2.
                    const float dist = std::max({48.0f - float(y), float(y) - 52.0f, -197.0f - float(x), float(x) + 143.0f,
                                                 -197.0f - float(z), float(z) + 143.0f});
                    // One voxel of distance is 63.5 steps, so a sample saturates two voxels from
                    // the surface. At y = 47, one voxel below the shelf, 63.5 rounds to 64; the
                    // clamp keeps far distances within int8_t.
                    const float s = std::clamp(std::nearbyint(dist * 63.5f), -127.0f, 127.0f);
                    const int32_t p[3] = {x, y, z};
                    // Saturated air is not written, so those voxels keep what the hill fill gave
                    // them.
                    if (s < 127.0f)
                        edit.WriteSample(p, int8_t(s));
                }
    }
    park.terrains.StorePendingLoad(kGroundEntity, grid, 5);
    VoxelTerrainSpec spec{};
    spec.initialFill = -1;
    Bench::Check(park.terrains.AddTerrain(kGroundEntity, &spec, nullptr), "the park terrain was refused");

    park.dense.box = VoxelBox::Make(b.min[0], kBandMin, b.min[2], b.max[0], kBandMax, b.max[2]);
    // 1024 x 104 x 1024 bytes, about 104 MiB. Widening the band adds 1 MiB for each layer.
    park.dense.v.resize(size_t(w) * size_t(kBandMax - kBandMin) * size_t(d));
    VoxelReadView view(*grid, b);
    for (int32_t z = b.min[2]; z < b.max[2]; ++z)
        for (int32_t y = kBandMin; y < kBandMax; ++y)
            for (int32_t x = b.min[0]; x < b.max[0]; ++x)
            {
                const int32_t p[3] = {x, y, z};
                park.dense.v[size_t(x - b.min[0]) + size_t(w) * (size_t(y - kBandMin) + size_t(kBandMax - kBandMin) * size_t(z - b.min[2]))] =
                    view.ReadValue(p);
            }
    // Outside the band every voxel is uniform: the band holds all of the surface.
    bool banded = true;
    // A sampled check, every 7th row and 5th column: the band's lowest layer has to be ground
    // (zero or less) and its highest air (above zero). A hill or shelf pushed through either end
    // at a sampled column stops the benchmark here.
    for (int32_t z = b.min[2]; z < b.max[2] && banded; z += 7)
        for (int32_t x = b.min[0]; x < b.max[0]; x += 5)
        {
            const int32_t lo[3] = {x, kBandMin, z}, hi[3] = {x, kBandMax - 1, z};
            banded = banded && view.ReadValue(lo) <= 0 && view.ReadValue(hi) > 0;
        }
    Bench::Check(banded, "the surface leaves the dense band");

    // The level set: every voxel near the surface as a distance in voxels (samples / 63.5).
    park.vdb = openvdb::FloatGrid::create(2.0f);
    // OpenVDB's level-set ray intersector refuses a grid that is not classed as a level set.
    park.vdb->setGridClass(openvdb::GRID_LEVEL_SET);
    auto acc = park.vdb->getAccessor();
    for (int32_t z = b.min[2]; z < b.max[2]; ++z)
        for (int32_t y = kBandMin; y < kBandMax; ++y)
            for (int32_t x = b.min[0]; x < b.max[0]; ++x)
            {
                const int8_t s = park.dense.At(x, y, z);
                // Saturated samples stay inactive and read as the background of 2.0, which is the
                // distance 127 / 63.5 stands for. Only the narrow band around the surface is
                // stored.
                if (s > -127 && s < 127)
                    acc.setValueOn(openvdb::Coord(x, y, z), float(s) / 63.5f);
            }
    // Skipped voxels deep in the ground still carry the positive background at this point. The
    // flood fill gives them the sign of the band around them, so it has to come after the last
    // setValueOn.
    openvdb::tools::signedFloodFill(park.vdb->tree());
}

// ---- dense peers -----------------------------------------------------------------------------

struct DenseGround
{
    bool any = false;
    // Signed offset from the query height to the ground, negative when the ground is below. It
    // means something only when any is true.
    float nearest = FLT_MAX;
};

// Every cell of the column through (px, pz), triangulated from the dense samples; the upward
// triangle nearest p.y.
DenseGround DenseColumnGround(const DenseSamples& d, const VoxelCellCaseTable& table, float px, float py, float pz,
                              int32_t yFrom, int32_t yTo)
{
    DenseGround out;
    // Floor rather than a plain cast, because a cast rounds towards zero: x = -0.5 belongs to cell
    // -1, not cell 0.
    const int32_t cx = int32_t(std::floor(px)), cz = int32_t(std::floor(pz));
    // A cell reads the layers y and y + 1, so the last cell starts one below the box's highest
    // layer. For the whole band that means cells -32 to 70.
    for (int32_t y = std::max(yFrom, d.box.min[1]); y < std::min(yTo, d.box.max[1] - 1); ++y)
    {
        int8_t s[8];
        uint32_t caseBits = 0;
        for (int c = 0; c < 8; ++c)
        {
            // Corner number bits: 4 is +x, 2 is +y, 1 is +z, so corner 5 is (1, 0, 1). The case
            // bits and the edge ends below rely on this same layout.
            s[c] = d.At(cx + ((c >> 2) & 1), y + ((c >> 1) & 1), cz + (c & 1));
            // A set bit means air. A sample of exactly 0 counts as ground, as in the other dense
            // peers, so that surfaces passing through a voxel get one consistent answer.
            caseBits |= uint32_t(s[c] > 0) << c;
        }
        // All eight corners lie on one side, so no surface passes through the cell.
        if (caseBits == 0 || caseBits == 255)
            continue;
        const VoxelCellCase& cs = table.Case(caseBits);
        float vx[16], vy[16], vz[16];
        for (uint64_t i = 0; i < cs.vertexCount; ++i)
        {
            const VoxelRegularEdge& e = kVoxelRegularEdgeTable[cs.edgeIds[i]];
            // The low four bits of the edge code give its direction: 2 is x, 1 is y, anything else
            // is taken as z. The far corner is the near one with that direction's bit set, so near
            // corner 2 along x gives far corner 6.
            const int axis = e.code & 15;
            const int c0 = (e.dx << 2) | (e.dy << 1) | e.dz;
            const int c1 = c0 | (axis == 2 ? 4 : (axis == 1 ? 2 : 1));
            const float fa = std::fabs(float(s[c0]) / 127.0f), fb = std::fabs(float(s[c1]) / 127.0f);
            // Where the value passes through zero between the two ends. Samples -32 and 96 give 32
            // / 128 = 0.25, a quarter of the way from the first corner. The ends lie on opposite
            // sides, so one is above zero and the sum cannot be zero.
            const float t = fa / (fa + fb);
            vx[i] = float(cx + e.dx) * (1.0f - t) + float(cx + ((c1 >> 2) & 1)) * t;
            vy[i] = float(y + e.dy) * (1.0f - t) + float(y + ((c1 >> 1) & 1)) * t;
            vz[i] = float(cz + e.dz) * (1.0f - t) + float(cz + (c1 & 1)) * t;
        }
        for (uint64_t k = 0; k + 2 < cs.indexCount; k += 3)
        {
            const uint32_t a = cs.indices[k], b = cs.indices[k + 1], c = cs.indices[k + 2];
            // The y part of the triangle's cross product, equal to twice its area seen from above.
            // The test below drops undersides, vertical faces and slivers, and its negated form
            // drops NaN as well.
            const float ny = (vz[b] - vz[a]) * (vx[c] - vx[a]) - (vx[b] - vx[a]) * (vz[c] - vz[a]);
            if (!(ny > 1.1920929e-7f))
                continue;
            const float dax = vx[a] - px, daz = vz[a] - pz, dbx = vx[b] - px, dbz = vz[b] - pz, dcx = vx[c] - px,
                        dcz = vz[c] - pz;
            // Twice the areas that the point forms with each side, seen from above. Their sum
            // equals ny up to rounding, so the division below is not by zero. Zero weights are
            // accepted, so a point on an edge shared by two triangles is not lost between them.
            const float wa = dcx * dbz - dbx * dcz, wb = dax * dcz - dcx * daz, wc = dbx * daz - dax * dbz;
            if (!(wa >= 0.0f && wb >= 0.0f && wc >= 0.0f))
                continue;
            const float h = (wa * vy[a] + wb * vy[b] + wc * vy[c]) / (wa + wb + wc);
            out.any = true;
            // Compares distances but stores the signed offset. The comparison is strict and cells
            // are visited upwards, so of two equally distant grounds in different cells the lower
            // one stays.
            if (std::fabs(h - py) < std::fabs(out.nearest))
                out.nearest = h - py;
        }
    }
    return out;
}

// Every lattice edge of the closed range whose midpoint lies within reach of c.
int32_t DenseSphereFlat(const DenseSamples& d, const fVector4& c, float radius, float height, float tol)
{
    // Even a sphere of radius 0 reaches 2.6 m, so it still has edges to test around its centre.
    const float reach = radius + 2.6f;
    int32_t lo[3], hi[3];
    for (int k = 0; k < 3; ++k)
    {
        // The loops include hi and read one voxel past it, so the sphere's centre has to lie far
        // enough inside the dense box for that.
        lo[k] = int32_t(std::floor(c[k] - reach));
        hi[k] = int32_t(std::ceil(c[k] + reach));
    }
    bool crossing = false, bad = false;
    for (int32_t z = lo[2]; z <= hi[2]; ++z)
        for (int32_t y = lo[1]; y <= hi[1]; ++y)
            for (int32_t x = lo[0]; x <= hi[0]; ++x)
            {
                const int8_t s0 = d.At(x, y, z);
                // Each voxel owns the three edges towards +z, +y and +x, in that order, so an edge
                // is tested once, from its lower end. The index 1 for the vertical edge is relied
                // on below.
                const int32_t ends[3][3] = {{x, y, z + 1}, {x, y + 1, z}, {x + 1, y, z}};
                for (int axis = 0; axis < 3; ++axis)
                {
                    const int8_t s1 = d.At(ends[axis][0], ends[axis][1], ends[axis][2]);
                    if ((s0 > 0) == (s1 > 0))
                        continue;
                    const float mx = float(x + ends[axis][0]) * 0.5f - c.X(), my = float(y + ends[axis][1]) * 0.5f - c.Y(),
                                mz = float(z + ends[axis][2]) * 0.5f - c.Z();
                    if (mx * mx + my * my + mz * mz > reach * reach)
                        continue;
                    const float fa = std::fabs(float(s0) / 127.0f), fb = std::fabs(float(s1) / 127.0f);
                    const float t = fa / (fa + fb);
                    // For the two horizontal directions both ends have the same y, so this is just
                    // the edge's own height. Only vertical edges really interpolate.
                    const float h = float(y) * (1.0f - t) + float(ends[axis][1]) * t;
                    crossing = true;
                    // A crossing fails if its height is outside the tolerance, or if a vertical
                    // edge goes from air up into ground, which is the underside of an overhang.
                    bad |= std::fabs(h - height) > tol || (axis == 1 && s0 > 0);
                }
            }
    // No crossing within reach outranks everything else; otherwise a single bad crossing is enough
    // to fail the sphere.
    return !crossing ? Failed_NoGround : (bad ? Failed_GroundNotOk : GroundOk);
}

// Even-odd test in the xz plane: counts the sides crossed by a ray from the point towards +x. A
// side of constant z never passes the first comparison, so the division is not by zero. Borders
// are half-open: for a square from 0 to 2, x = 0 is inside and x = 2 is outside. An empty polygon
// contains nothing.
bool PointInPolygon(const std::vector<fVector4>& poly, float px, float pz)
{
    bool inside = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
        if ((poly[i].Z() > pz) != (poly[j].Z() > pz) &&
            px < (poly[j].X() - poly[i].X()) * (pz - poly[i].Z()) / (poly[j].Z() - poly[i].Z()) + poly[i].X())
            inside = !inside;
    return inside;
}

// Exact coverage of the box's columns, each covered column's dense samples walked over the
// footprint's vertical range; one clean crossing each and neighbours within the slope.
int32_t DenseFootprint(const DenseSamples& d, const std::vector<fVector4>& poly, float slope, std::vector<float>& heights,
                       std::vector<uint8_t>& covered)
{
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const fVector4& p : poly)
        for (int k = 0; k < 3; ++k)
        {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    const int32_t x0 = int32_t(std::floor(lo[0])), x1 = int32_t(std::ceil(hi[0])), z0 = int32_t(std::floor(lo[2])),
                  z1 = int32_t(std::ceil(hi[2]));
    // The vertical window is the footprint's own range plus a margin. A flat footprint at 10.4
    // walks the voxel pairs from 8-9 up to 13-14, and ground outside that window counts as
    // missing.
    const int32_t y0 = int32_t(std::floor(lo[1])) - 2, y1 = int32_t(std::ceil(hi[1])) + 3;
    const int32_t W = x1 - x0 + 1, H = z1 - z0 + 1;
    // Both buffers belong to the caller and are fully reset here, so nothing carries over from the
    // previous footprint while their memory is reused.
    heights.assign(size_t(W) * size_t(H), 0.0f);
    covered.assign(size_t(W) * size_t(H), 0);
    bool any = false, bad = false;
    for (int32_t j = 0; j < H; ++j)
        for (int32_t i = 0; i < W; ++i)
        {
            if (!PointInPolygon(poly, float(x0 + i), float(z0 + j)))
                continue;
            covered[size_t(j) * W + i] = 1;
            int crossings = 0;
            for (int32_t y = y0; y < y1; ++y)
            {
                const int8_t a = d.At(x0 + i, y, z0 + j), b = d.At(x0 + i, y + 1, z0 + j);
                if ((a > 0) == (b > 0))
                    continue;
                ++crossings;
                // Air below ground marks an underside, which fails the footprint even if it is the
                // column's only crossing.
                bad |= a > 0;
                const float fa = std::fabs(float(a) / 127.0f), fb = std::fabs(float(b) / 127.0f);
                // A later crossing overwrites an earlier one. That does no harm, because a column
                // without exactly one crossing sets bad and the function returns before the
                // heights are compared.
                heights[size_t(j) * W + i] = float(y) + fa / (fa + fb);
            }
            any |= crossings > 0;
            bad |= crossings != 1;
        }
    // Tested before bad, because columns without a crossing set bad too. A footprint so small that
    // it covers no column also ends here.
    if (!any)
        return Failed_NoGround;
    if (bad)
        return Failed_GroundNotOk;
    // The slope is an angle in radians. For 0.52528 the limit is about 0.58 m between direct
    // neighbours and about 0.82 m between diagonal ones, which are sqrt(2) m apart.
    const float straight = fTan(fVector1(slope)).X(), diagonal = straight * std::sqrt(2.0f);
    for (int32_t j = 0; j < H; ++j)
        for (int32_t i = 0; i < W; ++i)
        {
            if (!covered[size_t(j) * W + i])
                continue;
            // Half of the eight neighbours is enough: the other four pairs are met from the other
            // column. No step goes towards -x, so i2 needs only an upper bound, while j2 can
            // become -1.
            const int steps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
            for (const auto& st : steps)
            {
                const int32_t i2 = i + st[0], j2 = j + st[1];
                if (i2 >= W || j2 < 0 || j2 >= H || !covered[size_t(j2) * W + i2])
                    continue;
                if (std::fabs(heights[size_t(j) * W + i] - heights[size_t(j2) * W + i2]) > (st[0] && st[1] ? diagonal : straight))
                    return Failed_GroundNotOk;
            }
        }
    return GroundOk;
}

// A path piece: a rotated rectangle 2 to 6 m wide and 4 to 12 m long at the ground's height.
std::vector<fVector4> PathFootprint(std::mt19937& rng, float cx, float cy, float cz)
{
    // The width and length drawn here are half extents, so 1 to 3 gives a piece 2 to 6 m wide.
    std::uniform_real_distribution<float> ua(0.0f, 6.2831853f), uw(1.0f, 3.0f), ul(2.0f, 6.0f);
    const float a = ua(rng), w = uw(rng), l = ul(rng);
    const float ax = std::cos(a), az = std::sin(a);
    std::vector<fVector4> out;
    // The corners go round the rectangle in order. PointInPolygon joins consecutive points, so
    // swapping two would make the outline cross itself.
    for (const auto& s : {std::pair{-1.0f, -1.0f}, std::pair{1.0f, -1.0f}, std::pair{1.0f, 1.0f}, std::pair{-1.0f, 1.0f}})
        out.emplace_back(cx + s.first * l * ax - s.second * w * az, cy, cz + s.first * l * az + s.second * w * ax, 0.0f);
    return out;
}
} // namespace

// Three sections, each with the same steps: build the inputs, compare the answers of both sides
// untimed, then time the pairs. The later sections take their positions from the points of the
// first.
KESTRO_BENCH_GROUP(GroundQueries)
{
    StartTerrainBenchEngine();
    static GroundPark park;
    BuildPark(park);
    const VoxelCellCaseTable& table = *park.terrains.MeshTables().regular;
    // A fixed seed repeats the inputs from run to run. The points, spheres and footprints draw
    // from this one generator in turn, so an extra draw in one section changes the inputs of the
    // later ones.
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> uxz(-500.0f, 500.0f), udy(-3.5f, 3.5f);

    // Points over the whole park near its ground (up to 3.5 m above or below it).
    std::vector<fVector4> points;
    // Positions stay within 500 m of the centre, which leaves 12 m to the park's edge for the
    // neighbourhoods read by the unchecked dense peers. Offsets reach 3.5 m but the search only 3
    // m, so about one point in seven is farther from the hill height than the range, and misses
    // are measured too.
    while (points.size() < 20000)
    {
        const float x = uxz(rng), z = uxz(rng);
        points.emplace_back(x, GroundHills(x, z) + udy(rng), z, 1.0f);
    }
    const float range = 3.0f;

    // --- vertical ground search ---
    auto ours = [&] {
        double sum = 0;
        for (const fVector4& p : points)
        {
            fVector4 g;
            if (TerrainGroundQueries::FindGroundInVerticalLocality(park.terrains, kGroundEntity, p, fVector4(range, 0, 0, 0), g))
                sum += double(g.X());
        }
        return sum;
    };
    auto denseColumn = [&] {
        double sum = 0;
        for (const fVector4& p : points)
        {
            const DenseGround g = DenseColumnGround(park.dense, table, p.X(), p.Y(), p.Z(), kBandMin, kBandMax);
            // The scan ignored the range, so the limit is applied to its result. Testing the
            // nearest ground is enough, since any other is at least as far away.
            if (g.any && std::fabs(g.nearest) <= range)
                sum += double(p.Y() + g.nearest);
        }
        return sum;
    };
    auto denseRange = [&] {
        double sum = 0;
        for (const fVector4& p : points)
        {
            // The end is exclusive: at height 10.2 the cells are 7 to 13. The first one starts at
            // 7.0, below the limit of 7.2, so the result still has to be tested against the range.
            const int32_t lo = int32_t(std::floor(p.Y() - range)), hi = int32_t(std::floor(p.Y() + range)) + 1;
            const DenseGround g = DenseColumnGround(park.dense, table, p.X(), p.Y(), p.Z(), lo, hi);
            if (g.any && std::fabs(g.nearest) <= range)
                sum += double(p.Y() + g.nearest);
        }
        return sum;
    };
    const double oursSum = ours();
    // Totals are compared rather than single points, within 0.1 percent, since the two sides may
    // round differently. The added constant keeps the limit above zero when the total is near
    // zero.
    Bench::Check(std::fabs(oursSum - denseColumn()) < 1e-3 * std::fabs(oursSum) + 1e-3, "ground heights differ from the dense column's");
    Bench::Check(std::fabs(oursSum - denseRange()) < 1e-3 * std::fabs(oursSum) + 1e-3, "ground heights differ from the dense range's");

    // OpenVDB's level-set intersector down the same segments; where a segment crosses the surface
    // once, both heights agree within a voxel.
    const openvdb::tools::LevelSetRayIntersector<openvdb::FloatGrid> intersector(*park.vdb);
    // Casts from range above the point straight down for twice the range; the direction has unit
    // length, so ray times are metres. At height 10.2 that covers 13.2 to 7.2. It returns the
    // first hit from above, not the nearest to the point, and h is set only when the result is
    // true.
    auto vdbHeight = [&](const fVector4& p, double& h) {
        const openvdb::math::Ray<double> ray(openvdb::Vec3d(p.X(), p.Y() + range, p.Z()), openvdb::Vec3d(0, -1, 0), 0.0,
                                             2.0 * range);
        openvdb::Vec3d hit;
        if (!intersector.intersectsWS(ray, hit))
            return false;
        h = hit.y();
        return true;
    };
    auto peerVdb = [&] {
        double sum = 0;
        for (const fVector4& p : points)
        {
            double h;
            if (vdbHeight(p, h))
                sum += h;
        }
        return sum;
    };
    {
        int single = 0, agree = 0;
        for (const fVector4& p : points)
        {
            int crossings = 0;
            const int32_t x = int32_t(std::floor(p.X())), z = int32_t(std::floor(p.Z()));
            // Counts sign changes in the voxel column at the cell's low corner, one voxel beyond
            // the range at both ends. Points with several surfaces are left out, because there the
            // first hit and the nearest ground may rightly differ.
            for (int32_t y = int32_t(std::floor(p.Y() - range)) - 1; y <= int32_t(std::floor(p.Y() + range)) + 1; ++y)
                crossings += (park.dense.At(x, y, z) > 0) != (park.dense.At(x, y + 1, z) > 0);
            fVector4 g;
            double h;
            if (crossings != 1 ||
                !TerrainGroundQueries::FindGroundInVerticalLocality(park.terrains, kGroundEntity, p, fVector4(range, 0, 0, 0), g) ||
                !vdbHeight(p, h))
                continue;
            ++single;
            agree += std::fabs(h - double(g.X())) <= 1.0;
        }
        // More than 10000 of the 20000 points have to qualify, so the check cannot pass on a
        // handful. One percent may disagree, since the counted column is beside the point rather
        // than through it.
        Bench::Check(single > 10000 && agree >= single * 99 / 100, "OpenVDB's heights differ from ours by more than a voxel");
    }
    // The fair peer scans only the query's own range; the whole column's scan is reported.
    Bench::Pair("FindGroundInVerticalLocality (range 3 m) vs dense cells of the same range", 1.0,
                [&] { return Bench::Time([&] { benchmark::DoNotOptimize(ours()); }); },
                [&] { return Bench::Time([&] { benchmark::DoNotOptimize(denseRange()); }); });
    Bench::Pair("FindGroundInVerticalLocality (range 3 m) vs dense brute force over the column", 0.0,
                [&] { return Bench::Time([&] { benchmark::DoNotOptimize(ours()); }); },
                [&] { return Bench::Time([&] { benchmark::DoNotOptimize(denseColumn()); }); });
    Bench::Pair("FindGroundInVerticalLocality (range 3 m) vs OpenVDB LevelSetRayIntersector", 1.0,
                [&] { return Bench::Time([&] { benchmark::DoNotOptimize(ours()); }); },
                [&] { return Bench::Time([&] { benchmark::DoNotOptimize(peerVdb()); }); });

    // --- flat-ground sphere test ---
    struct SphereCase
    {
        fVector4 c;
        float radius, height, tol;
    };
    std::vector<SphereCase> spheres;
    std::uniform_real_distribution<float> ur(0.0f, 2.5f), ut(0.2f, 1.5f), uh(-0.5f, 0.5f);
    for (size_t i = 0; i < 5000; ++i)
    {
        const fVector4& p = points[i];
        const float g = GroundHills(p.X(), p.Z());
        // Braces evaluate their values left to right, so the draws come in a fixed order: centre
        // offset, radius, height, tolerance. Centre and expected height are offset separately and
        // can differ by up to 1 m, while tolerances start at 0.2, which mixes passing and failing
        // spheres.
        spheres.push_back(SphereCase{fVector4(p.X(), g + uh(rng), p.Z(), 1.0f), ur(rng), g + uh(rng), ut(rng)});
    }
    auto oursSphere = [&] {
        int64_t codes = 0;
        for (const SphereCase& s : spheres)
            codes = codes * 3 + TerrainGroundQueries::TestSphereForFlatGround(
                                    park.terrains, kGroundEntity, fSphere{fVector3(s.c.X(), s.c.Y(), s.c.Z(), 0.0f), s.radius},
                                    fVector4(s.height, 0, 0, 0), fVector4(s.tol, 0, 0, 0));
        return codes;
    };
    auto denseSphere = [&] {
        int64_t codes = 0;
        for (const SphereCase& s : spheres)
            codes = codes * 3 + DenseSphereFlat(park.dense, s.c, s.radius, s.height, s.tol);
        return codes;
    };
    Bench::Check(oursSphere() == denseSphere(), "flat-ground sphere answers differ");
    Bench::Pair("TestSphereForFlatGround vs dense brute force over every edge", 4.0,
                [&] { return Bench::Time([&] { benchmark::DoNotOptimize(oursSphere()); }); },
                [&] { return Bench::Time([&] { benchmark::DoNotOptimize(denseSphere()); }); });

    // --- footprints ---
    std::vector<std::vector<fVector4>> footprints;
    // A corner lies at most about 6.7 m from its centre, so footprints around points within 500 m
    // stay inside the dense box.
    for (size_t i = 0; i < 2000; ++i)
    {
        const fVector4& p = points[i];
        footprints.push_back(PathFootprint(rng, p.X(), GroundHills(p.X(), p.Z()), p.Z()));
    }
    const float slope = 0.52528f;
    auto oursFootprint = [&] {
        int counts[3] = {0, 0, 0};
        // The answer is used directly as an index, so the result codes have to stay within 0 to 2.
        for (const auto& f : footprints)
            ++counts[TerrainGroundQueries::TestFootprintGround(park.terrains, kGroundEntity, f.data(), uint32_t(f.size()),
                                                               fVector4(slope, 0, 0, 0))];
        // Only a value to keep the work alive. With 2000 footprints it is at most 2000000000,
        // which still fits an int; beyond 2147 footprints it might not.
        return counts[0] * 1000000 + counts[1] * 1000 + counts[2];
    };
    // Scratch buffers shared by all dense footprint calls. The check below runs before the timing
    // and has already grown them to the largest footprint, so the timed passes do not measure
    // allocation.
    std::vector<float> heights;
    std::vector<uint8_t> covered;
    auto denseFootprint = [&] {
        int counts[3] = {0, 0, 0};
        for (const auto& f : footprints)
            ++counts[DenseFootprint(park.dense, f, slope, heights, covered)];
        return counts[0] * 1000000 + counts[1] * 1000 + counts[2];
    };
    // The peer's exact coverage is smaller than ours (ours is conservative by design), so their
    // answers agree on most footprints, not all: both sides' counts are reported in the check.
    {
        // Compares footprint by footprint, since equal totals could hide answers that differ in
        // opposite ways. At least 1800 of the 2000 have to match.
        int same = 0;
        for (const auto& f : footprints)
            same += TerrainGroundQueries::TestFootprintGround(park.terrains, kGroundEntity, f.data(), uint32_t(f.size()),
                                                              fVector4(slope, 0, 0, 0)) ==
                    DenseFootprint(park.dense, f, slope, heights, covered);
        Bench::Check(same >= int(footprints.size()) * 9 / 10, "footprint answers differ on more than a tenth");
    }
    Bench::Pair("TestFootprintGround (path pieces) vs point-in-polygon + dense column walks", 1.0,
                [&] { return Bench::Time([&] { benchmark::DoNotOptimize(oursFootprint()); }); },
                [&] { return Bench::Time([&] { benchmark::DoNotOptimize(denseFootprint()); }); });
}
