// Decal meshes on sculpted ground against an independent double-precision clip of every extracted
// triangle by every shape: the area matches, every vertex lies in a shape, its decal's slab and on
// the extracted surface, polygons carry klm (1, 0, 0, 0), and a batch holds each vertex once.
#include "Src/Game/Terrain/TerrainDecalCurves.h"
#include "Src/Game/Terrain/TerrainDecalMeshBuilder.h"
#include "Src/Game/Terrain/TerrainHalfFloat.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "tests/Src/Game/Terrain/MeshTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace
{
using namespace Game::Terrain;
using namespace TerrainTest;

struct D3
{
    double x, y, z;
};

// A convex shape in x-z (counter-clockwise or not) with the decal's slab.
struct OracleShape
{
    std::vector<DecalPoint2> points;
    double lo, hi;
};

// Cross product in the x-z plane: positive when p lies to the left of the line from a to b. It is
// not normalised, so the value is the distance multiplied by the edge length.
double OracleSide(const DecalPoint2& a, const DecalPoint2& b, const D3& p)
{
    return (double(b.x) - a.x) * (p.z - a.z) - (double(b.z) - a.z) * (p.x - a.x);
}

// Sutherland-Hodgman in double precision against the shape's edges and slab.
std::vector<D3> OracleClip(std::vector<D3> poly, const OracleShape& s)
{
    // Twice the signed area of the shape. Its sign turns the edge test round for clockwise shapes,
    // so that inside is positive for either winding.
    double orient = 0;
    for (size_t i = 0; i < s.points.size(); ++i)
    {
        const DecalPoint2& a = s.points[i];
        const DecalPoint2& b = s.points[(i + 1) % s.points.size()];
        orient += double(a.x) * b.z - double(b.x) * a.z;
    }
    const double sign = orient >= 0 ? 1.0 : -1.0;
    // One clipping pass: inside returns a signed measure that is zero or positive for points to
    // keep, and the result replaces poly for the next pass.
    auto clip = [&](auto inside) {
        std::vector<D3> out;
        for (size_t i = 0; i < poly.size(); ++i)
        {
            const D3 a = poly[i], b = poly[(i + 1) % poly.size()];
            const double da = inside(a), db = inside(b);
            if (da >= 0)
                out.push_back(a);
            if ((da >= 0) != (db >= 0))
            {
                // The signs differ here, so the divisor cannot be zero. With da = 1 and db = -3, t
                // is 0.25, a quarter of the way from a to b. If a lies exactly on the boundary, t
                // is 0 and a appears twice, which adds no area.
                const double t = da / (da - db);
                out.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t});
            }
        }
        poly = out;
    };
    // Cutting by one edge after another gives the intersection only for a convex shape, which is
    // why outlines are first broken into hulls and convex parts.
    for (size_t i = 0; i < s.points.size() && !poly.empty(); ++i)
    {
        const DecalPoint2 a = s.points[i], b = s.points[(i + 1) % s.points.size()];
        clip([&](const D3& p) { return sign * OracleSide(a, b, p); });
    }
    // The slab limits height alone, so it takes two more passes, one for the lower and one for the
    // upper bound.
    if (!poly.empty())
        clip([&](const D3& p) { return p.y - s.lo; });
    if (!poly.empty())
        clip([&](const D3& p) { return s.hi - p.y; });
    return poly;
}

double PolygonArea(const std::vector<D3>& p)
{
    // Adds the cross products of a triangle fan around the first point and takes half the length,
    // which works for a flat polygon at any tilt. With fewer than three points the loop never runs
    // and the area is 0, so an empty clip result needs no special case.
    double ax = 0, ay = 0, az = 0;
    for (size_t i = 1; i + 1 < p.size(); ++i)
    {
        const D3 u{p[i].x - p[0].x, p[i].y - p[0].y, p[i].z - p[0].z}, v{p[i + 1].x - p[0].x, p[i + 1].y - p[0].y, p[i + 1].z - p[0].z};
        ax += u.y * v.z - u.z * v.y;
        ay += u.z * v.x - u.x * v.z;
        az += u.x * v.y - u.y * v.x;
    }
    return 0.5 * std::sqrt(ax * ax + ay * ay + az * az);
}

// The shapes of a decal: each curve edge's control hull (3 or 4 points) and each convex part.
std::vector<OracleShape> ShapesOf(const TerrainDecal& d)
{
    std::vector<OracleShape> out;
    const TerrainDecalOutline& o = *d.outline;
    for (uint64_t e = 0; e < o.segments.Count(); ++e)
    {
        const DecalCubicSegment& s = o.segments[e];
        // A segment does not store its end. It is the next segment's start, and the last segment
        // wraps round to the first.
        const DecalCubicSegment& n = o.segments[(e + 1) % o.segments.Count()];
        const DecalPoint2 b[4] = {s.start, s.control1, s.control2, n.start};
        const DecalControlHull hull = ControlPointHull(b);
        // The hull of a straight edge collapses to two points and covers no ground, so only real
        // curves add a shape here.
        if (hull.count >= 3)
            out.push_back({std::vector<DecalPoint2>(hull.points, hull.points + hull.count), d.minHeight, d.maxHeight});
    }
    for (const DecalConvexPart& part : o.convexParts)
    {
        OracleShape s{{}, d.minHeight, d.maxHeight};
        for (uint32_t k = part.firstIndex; k < part.endIndex; ++k)
            s.points.push_back(o.polygonPoints[o.indices[k]]);
        if (s.points.size() >= 3)
            out.push_back(s);
    }
    return out;
}

DecalCubicSegment Straight(float x0, float z0, float x1, float z1)
{
    // Controls at one and two thirds keep the cubic on the line, so going from (0, 0) to (3, 0)
    // gives (1, 0) and (2, 0). The end point is not stored, so the following entry has to start at
    // (x1, z1).
    return {{x0, z0}, {x0 + (x1 - x0) / 3.0f, z0 + (z1 - z0) / 3.0f}, {x0 + 2.0f * (x1 - x0) / 3.0f, z0 + 2.0f * (z1 - z0) / 3.0f}};
}

TerrainDecal* MakeDecal(const std::vector<DecalCubicSegment>& outline, float lo, float hi, const VoxelGrid& g)
{
    // The caller owns the returned decal and hands it back through ReleaseTerrainDecal.
    auto* d = new TerrainDecal;
    d->outline = new TerrainDecalOutline;
    EXPECT_TRUE(BuildDecalOutline(outline.data(), uint32_t(outline.size()), *d->outline));
    d->minHeight = lo;
    d->maxHeight = hi;
    // The box spans the whole grid, so which ground a decal covers is decided by its outline and
    // slab alone.
    d->voxelBox = g.Bounds();
    return d;
}

struct DecalFixture
{
    GridPtr grid = MakeGrid(2, 2, 2, 32, 0.5f);  // 64 voxels of 0.5 m a side about the origin
    std::vector<TerrainDecal*> decals;

    DecalFixture()
    {
        // The values stay between -2 and 2, so the third decal's slab of -0.5 to 1 cuts through
        // this relief while the slabs of -10 to 10 leave it whole.
        FillColumns(*grid, [](uint64_t x, uint64_t z) { return 2.0f * std::sin(float(x) * 0.15f) * std::cos(float(z) * 0.1f); });
        SculptRandomly(*grid, 5, 6, 3);
        // A straight path, a curved one (two arcs) and a concave L, with slabs that cut some ground.
        decals.push_back(MakeDecal({Straight(-12, -3, 10, -3), Straight(10, -3, 10, -1), Straight(10, -1, -12, -1), Straight(-12, -1, -12, -3)},
                                   -10.0f, 10.0f, *grid));
        // A band between two arches. Halfway along, the outer arc reaches z = 10 and the inner one
        // z = 7.75, both at x = 0. This must stay at index 1, because the klm check in the test
        // below excludes that index as the curved decal.
        decals.push_back(MakeDecal({{{-8, 4}, {-4, 12}, {4, 12}}, Straight(8, 4, 6, 4), {{6, 4}, {3, 9}, {-3, 9}}, Straight(-6, 4, -8, 4)},
                                   -10.0f, 10.0f, *grid));
        decals.push_back(MakeDecal({Straight(2, -12, 12, -12), Straight(12, -12, 12, -10), Straight(12, -10, 4, -10), Straight(4, -10, 4, -5),
                                    Straight(4, -5, 2, -5), Straight(2, -5, 2, -12)},
                                   -0.5f, 1.0f, *grid));
    }
    ~DecalFixture()
    {
        for (TerrainDecal* d : decals)
            ReleaseTerrainDecal(d);
    }
};
} // namespace

TEST(TerrainDecalMeshBuilder, MeshesMatchAnIndependentClipOfEveryTriangleByEveryShape)
{
    DecalFixture f;
    // The comparison runs on the full grid and on a coarser extraction, since clipping has to
    // follow whichever triangles the step produces.
    for (int32_t step : {1, 2})
    {
        const VoxelBox region = f.grid->Bounds();
        std::vector<DecalBuildSource> sources;
        // The source keeps the address of the decal pointer. Binding by reference makes that the
        // element in f.decals, while a copy would be gone after each pass of the loop.
        for (TerrainDecal*& d : f.decals)
            sources.push_back({&d, 1, 1, 0});
        std::vector<DecalBuildResult> results(sources.size(), DecalBuildResult::Empty());
        DecalBuildScratch* scratch = new DecalBuildScratch();
        BuildDecalRegion(*f.grid, MeshTables(), DecalBuildRegion{region, 0, step, 1}, sources.data(), uint32_t(sources.size()),
                         results.data(), *scratch);
        // The extraction the builder clipped, made again.
        MeshStore m;
        // Region and step must equal those given to the builder. Otherwise the reference would
        // clip other triangles and the areas could not agree.
        f.grid->ExtractSurface(MeshTables(), m.out, region, uint32_t(step));
        ASSERT_GT(m.out.indexCount, 0u);
        for (size_t s = 0; s < sources.size(); ++s)
        {
            const TerrainDecalMesh* mesh = results[s].surface;
            ASSERT_NE(mesh, nullptr) << s;
            // The sources do not ask for a transition part and the region names no sides for one,
            // so only the surface mesh may exist.
            EXPECT_EQ(results[s].transition, nullptr);
            // Bounds are in world units: the region's lowest voxel index times the voxel size of
            // 0.5.
            EXPECT_EQ(results[s].boundsMin[0], float(region.min[0]) * 0.5f);
            const std::vector<OracleShape> shapes = ShapesOf(*f.decals[s]);
            // Sums the clipped area over all pairs of triangle and shape. Ground lying under two
            // shapes of one decal counts twice, so the mesh must also carry it once per shape.
            double want = 0;
            for (uint64_t t = 0; t + 2 < m.out.indexCount; t += 3)
            {
                std::vector<D3> tri;
                for (int k = 0; k < 3; ++k)
                {
                    const auto p = m.Position(m.indices[t + uint64_t(k)]);
                    tri.push_back({p[0], p[1], p[2]});
                }
                // PolygonArea returns half the cross product's length, so doubling it compares
                // that length itself. Triangles at or below about 1.2e-7 are left out of the
                // expected area.
                if (PolygonArea(tri) * 2 <= 1.1920929e-7 * 1.0000001)
                    continue;
                for (const OracleShape& shape : shapes)
                    want += PolygonArea(OracleClip(tri, shape));
            }
            double got = 0;
            for (uint64_t i = 0; i + 2 < mesh->indices.Count(); i += 3)
            {
                std::vector<D3> tri;
                for (int k = 0; k < 3; ++k)
                {
                    const TerrainDecalVertex& v = mesh->vertices[mesh->indices[i + uint64_t(k)]];
                    tri.push_back({v.position[0], v.position[1], v.position[2]});
                }
                got += PolygonArea(tri);
            }
            // Without this, a decal that missed the ground would compare zero with zero and pass.
            EXPECT_GT(want, 0.5) << "decal " << s << " step " << step;
            // The allowance is 0.1 percent for areas above 1 and a fixed 1e-3 below. It has to
            // absorb the float precision of the stored positions.
            EXPECT_NEAR(got, want, 1e-3 * std::max(1.0, want)) << "decal " << s << " step " << step;
            // Every vertex lies in a shape, in the slab and on an extracted triangle.
            for (uint64_t vi = 0; vi < mesh->vertices.Count(); vi += 3)
            {
                // The loop above advances by three, so this samples a third of the vertices. Each
                // sample may search the whole extraction.
                const TerrainDecalVertex& v = mesh->vertices[vi];
                const D3 p{v.position[0], v.position[1], v.position[2]};
                EXPECT_GE(p.y, f.decals[s]->minHeight - 1e-3);
                EXPECT_LE(p.y, f.decals[s]->maxHeight + 1e-3);
                bool inShape = false;
                for (const OracleShape& shape : shapes)
                {
                    double orient = 0;
                    for (size_t i = 0; i < shape.points.size(); ++i)
                        orient += double(shape.points[i].x) * shape.points[(i + 1) % shape.points.size()].z -
                                  double(shape.points[(i + 1) % shape.points.size()].x) * shape.points[i].z;
                    bool in = true;
                    for (size_t i = 0; i < shape.points.size() && in; ++i)
                    {
                        const DecalPoint2 a = shape.points[i], b = shape.points[(i + 1) % shape.points.size()];
                        // OracleSide grows with the edge length, so the allowance does too. On an
                        // edge 22 long it becomes 0.022, which is still a distance of 0.001 from
                        // the line. Edges shorter than 1 keep the fixed 1e-3.
                        const double len = std::hypot(double(b.x) - a.x, double(b.z) - a.z);
                        in = (orient >= 0 ? 1 : -1) * OracleSide(a, b, p) >= -1e-3 * std::max(1.0, len);
                    }
                    // Lying in one shape is enough, as the decal is the union of its curve hulls
                    // and convex parts.
                    inShape |= in;
                }
                EXPECT_TRUE(inShape) << p.x << " " << p.z;
                // A start value far above the tolerance makes the check fail when no triangle lies
                // near the vertex.
                double nearest = 1e9;
                for (uint64_t t = 0; t + 2 < m.out.indexCount && nearest > 1e-3; t += 3)
                {
                    const auto a = m.Position(m.indices[t]), b = m.Position(m.indices[t + 1]), c = m.Position(m.indices[t + 2]);
                    const D3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
                    D3 n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
                    const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
                    // A triangle without area has no usable normal, and dividing by its length
                    // would give a meaningless distance.
                    if (len < 1e-9)
                        continue;
                    const double dist = std::fabs((p.x - a[0]) * n.x + (p.y - a[1]) * n.y + (p.z - a[2]) * n.z) / len;
                    // In the triangle's (x, z) box as well as on its plane.
                    const bool within = p.x >= std::min({a[0], b[0], c[0]}) - 1e-3 && p.x <= std::max({a[0], b[0], c[0]}) + 1e-3 &&
                                        p.z >= std::min({a[2], b[2], c[2]}) - 1e-3 && p.z <= std::max({a[2], b[2], c[2]}) + 1e-3;
                    // A plane extends without end, so a distant triangle could pass the distance
                    // check by chance. The box test rules those out, though it is looser than a
                    // true point-in-triangle test.
                    if (within)
                        nearest = std::min(nearest, dist);
                }
                EXPECT_LE(nearest, 1e-3) << p.x << " " << p.y << " " << p.z;
            }
            // The straight-edged decals are polygons alone: klm (1, 0, 0, 0) everywhere.
            if (s != 1)
                for (const TerrainDecalVertex& v : mesh->vertices)
                {
                    // 0x3C00 is 1.0 as a 16-bit half float.
                    EXPECT_EQ(v.klm[0], 0x3C00);
                    // Comparing the combined bits demands positive zero in all three fields, since
                    // a negative zero would leave the sign bit set.
                    EXPECT_EQ(v.klm[1] | v.klm[2] | v.klm[3], 0);
                }
            // Within one batch no vertex repeats.
            if (mesh->indices.Count() <= DecalBuildScratch::kBatchIndices)
            {
                // Whole vertices are compared byte by byte, so two that share a position but
                // differ in any other field count as distinct. The size condition above matters
                // because a larger mesh spans several batches, and sharing is only expected within
                // one.
                std::set<std::vector<uint8_t>> seen;
                for (const TerrainDecalVertex& v : mesh->vertices)
                {
                    const auto* bytes = reinterpret_cast<const uint8_t*>(&v);
                    EXPECT_TRUE(seen.insert(std::vector<uint8_t>(bytes, bytes + sizeof(v))).second);
                }
            }
            // The builder leaves the result meshes to the caller, so the test deletes them.
            delete results[s].surface;
        }
        delete scratch;
    }
}

TEST(TerrainDecalMeshBuilder, NarrowOrEmptyRegionsAndUnaskedPartsGetNoMesh)
{
    DecalFixture f;
    TerrainDecal* decal = f.decals[0];
    DecalBuildScratch* scratch = new DecalBuildScratch();
    // 8 voxels wide at step 16: skipped, bounds left inverted.
    DecalBuildSource source{&decal, 1, 1, 1};
    // An empty result starts with its minimum above its maximum. That inverted state is how the
    // check below can tell that a skipped region never wrote any bounds.
    DecalBuildResult result = DecalBuildResult::Empty();
    BuildDecalRegion(*f.grid, MeshTables(), DecalBuildRegion{VoxelBox::Make(0, -16, 0, 8, 16, 32), 0x3F, 16, 1}, &source, 1, &result,
                     *scratch);
    EXPECT_EQ(result.surface, nullptr);
    EXPECT_EQ(result.transition, nullptr);
    EXPECT_GT(result.boundsMin[0], result.boundsMax[0]);
    // A region without geometry: bounds set, no mesh.
    BuildDecalRegion(*f.grid, MeshTables(), DecalBuildRegion{VoxelBox::Make(0, -16, 0, 32, 16, 32), 0, 2, 0}, &source, 1, &result,
                     *scratch);
    // The same result object is used again, so its bounds change here from inverted to real ones
    // even though no mesh was made.
    EXPECT_EQ(result.surface, nullptr);
    EXPECT_EQ(result.boundsMin[0], 0.0f);
    // Two sources on one block, only the first asks for the transition part: the second gets none.
    TerrainDecal* other = f.decals[1];
    // The last field of a source asks for the transition part. The two sources differ only in
    // their decal and in that flag.
    DecalBuildSource two[2] = {{&decal, 1, 1, 1}, {&other, 1, 1, 0}};
    DecalBuildResult results[2] = {DecalBuildResult::Empty(), DecalBuildResult::Empty()};
    BuildDecalRegion(*f.grid, MeshTables(), DecalBuildRegion{f.grid->Bounds(), 0x3F, 4, 1}, two, 2, results, *scratch);
    EXPECT_NE(results[0].surface, nullptr);
    EXPECT_NE(results[1].surface, nullptr);
    // The region itself does ask for transitions, so the missing mesh has to follow from this
    // source's own flag and not from the region.
    EXPECT_EQ(results[1].transition, nullptr);
    for (DecalBuildResult& r : results)
    {
        // Either pointer may be null here, and deleting a null pointer does nothing.
        delete r.surface;
        delete r.transition;
    }
    delete scratch;
}
