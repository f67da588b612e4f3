// Decal mesh building: the triangle grid, the clip planes of curve hulls and convex parts, vertex
// merging within a batch and the region steps around them.
#include "Src/Game/Terrain/TerrainDecalMeshBuilder.h"

#include "Src/Game/Terrain/TerrainDecalCurves.h"
#include "Src/Game/Terrain/TerrainHalfFloat.h"
#include "Src/Game/Terrain/VoxelCellCaseTable.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelMeshOutput.h"
#include "kestro/src/core/containers/fHash.h"
#include "kestro/src/core/log/fLog.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>

// Turns decal outlines into triangle meshes that lie on the terrain, by cutting extracted terrain
// triangles against vertical prisms. BuildDecalRegion finds the cells the decals touch, extracts
// their triangles into the scratch and passes them to BuildDecalPart, which makes one
// DecalPartBuilder per extracted mesh. The builder prepares its triangle search once, then for
// each source turns outlines into DecalClipShape values, clips triangles to them and gathers the
// pieces in a batch that is flushed into the output mesh. Extraction buffers, search data and
// batch all live in the caller's DecalBuildScratch, so two builds must not use one scratch at the
// same time.
KESTRO_LOG_CHANNEL(g_logDecalMeshes, "TerrainDecals");

namespace Game::Terrain
{
namespace
{
// Counts the two height planes as well, which leaves room for 62 side planes.
constexpr uint32_t kDecalMaxPlanes = 64;
// Limits the overflow warning to one per process. It is atomic because builds on different workers
// may reach it together; droppedBatches still counts each drop.
std::atomic<bool> g_decalOverflowLogged{false};

// Division rounded down, for positive d. C++ truncates towards zero, so -5 / 4 gives -1 with
// remainder -1 and is corrected to -2, while 5 / 4 stays 1.
int32_t DecalFloorDiv(int32_t v, int32_t d)
{
    const int32_t q = v / d;
    return (v % d != 0 && v < 0) ? q - 1 : q;
}
// Division rounded up, for positive d: 5 / 4 truncates to 1 and becomes 2, while -5 / 4 truncates
// to -1, which is already the ceiling.
int32_t DecalCeilDiv(int32_t v, int32_t d)
{
    const int32_t q = v / d;
    return (v % d != 0 && v > 0) ? q + 1 : q;
}

// Maps -1, 0 and 1 to the bytes 0, 127 and 254, so zero is exactly representable.
uint32_t PackDecalNormal(float x, float y, float z, float w)
{
    auto byte = [](float c) {
        // The comparison is written so that a NaN fails it and becomes 1, which keeps the
        // conversion to an integer defined.
        float v = std::nearbyint((c < 1.0f ? c : 1.0f) * 127.0f + 127.0f);
        v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
        return uint32_t(v);
    };
    return byte(z) | byte(y) << 8 | byte(x) << 16 | byte(w) << 24;
}

// Inverse of PackDecalNormal: byte 127 gives exactly 0 and 254 gives 1. A byte of 255 comes out
// slightly above 1, so callers must normalise.
void UnpackDecalNormal(uint32_t n, float out[4])
{
    // Bytes z, y, x, w in memory order.
    out[2] = float(n & 0xFF) / 127.0f - 1.0f;
    out[1] = float((n >> 8) & 0xFF) / 127.0f - 1.0f;
    out[0] = float((n >> 16) & 0xFF) / 127.0f - 1.0f;
    out[3] = float((n >> 24) & 0xFF) / 127.0f - 1.0f;
}

// A vertical plane through a and b with the inside on the left of a -> b when the loop turns
// positively (orientation +1), else on the right.
DecalPlane DecalEdgePlane(const DecalPoint2& a, const DecalPoint2& b, float orientation)
{
    // The normal points out of the loop, so inside points satisfy n.p <= d. For a = (0, 0), b =
    // (1, 0) and orientation +1 the normal is (0, 0, -1) and d is 0, which keeps z >= 0.
    float nx = (b.z - a.z) * orientation, nz = -(b.x - a.x) * orientation;
    const float len = std::sqrt(nx * nx + nz * nz);
    if (!(len > 0.0f))
        return DecalPlane{0.0f, 0.0f, 1.0f, a.z};
    nx /= len;
    nz /= len;
    return DecalPlane{nx, 0.0f, nz, nx * a.x + nz * a.z};
}

// The sign of twice the loop's area by the shoelace sum. (0,0), (1,0), (1,1) sums to 1 and gives
// +1; the reverse order gives -1. A zero area counts as positive.
float DecalLoopOrientation(const DecalPoint2* points, uint32_t count)
{
    double area = 0.0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const DecalPoint2& a = points[i];
        const DecalPoint2& b = points[(i + 1) % count];
        area += double(a.x) * b.z - double(a.z) * b.x;
    }
    return area >= 0.0 ? 1.0f : -1.0f;
}

// One shape to clip against: its planes, the cells it covers and how its points get k, l, m.
struct DecalClipShape
{
    DecalPlane planes[kDecalMaxPlanes];
    uint32_t planeCount;
    // Inclusive cell ranges in the grid, x at index 0 and z at index 1. A maximum below its
    // minimum means that no cell is covered.
    int32_t cellMin[2];
    int32_t cellMax[2];
    float lo[2], hi[2];  ///< the shape's points' x and z ranges
    bool curve;
    // Meaningful only while curve is set; a convex part leaves the previous curve's values here.
    DecalControlTriangle reference;
};

// Keeps references to the mesh and the scratch, so both must outlive it. The search data depends
// on the mesh alone and serves any number of BuildSource calls.
class DecalPartBuilder
{
public:
    DecalPartBuilder(const DecalExtractedMesh& mesh, const VoxelBox& box, int32_t step, float voxelSize, DecalBuildScratch& s,
                     DecalTriangleSearch search)
        : m_mesh(mesh), m_box(box), m_step(step), m_s(s), m_search(search)
    {
        m_cellSize = voxelSize * float(step);
        // The extra column takes centroids on or just past the far side: a box from 0 to 32 at
        // step 4 has columns 0 to 8, and a centroid at voxel 32 falls in column 8.
        m_cellsX = (box.max[0] - box.min[0]) / step + 1;
        m_cellsZ = (box.max[2] - box.min[2]) / step + 1;
        // Needs box.min to be a multiple of step, as BuildDecalRegion makes it; otherwise a
        // negative minimum would round towards zero and shift the grid against the floor used for
        // centroids.
        m_originX = box.min[0] / step;
        m_originZ = box.min[2] / step;
        if (search == DecalTriangleSearch::Grid)
            LinkTriangles();
        else if (search == DecalTriangleSearch::BoundsFirst)
            BoundTriangles();
    }

    // Appends one source's triangles to out. One shape variable is refilled for each curve and
    // part, which works because ClipShape is done with it before the next fill.
    void BuildSource(const DecalBuildSource& source, TerrainDecalMesh& out)
    {
        ClearBatch();
        for (uint32_t d = 0; d < source.decalCount; ++d)
        {
            const TerrainDecal* decal = source.decals[d];
            if (!decal || !decal->outline)
                continue;
            const TerrainDecalOutline& o = *decal->outline;
            DecalClipShape shape;
            // Curves: the hull of each edge's control points.
            for (uint64_t e = 0; e < o.segments.Count(); ++e)
            {
                const DecalCubicSegment& s = o.segments[e];
                const DecalCubicSegment& n = o.segments[(e + 1) % o.segments.Count()];
                // A segment stores no end point: it ends where the next one starts, and the last
                // one wraps round to the first, closing the outline.
                const DecalPoint2 b[4] = {s.start, s.control1, s.control2, n.start};
                const DecalControlHull hull = ControlPointHull(b);
                // Fewer than three hull points enclose no area, so there is nothing to clip to.
                if (hull.count < 3)
                    continue;
                DecalCurveCoord coords[4];
                LoopBlinnCoordinates(b, coords);
                shape.reference = LargestControlTriangle(b, coords);
                shape.curve = true;
                // Must come before the side planes are added, because Slab resets the plane count.
                Slab(shape, *decal);
                const float orientation = DecalLoopOrientation(hull.points, hull.count);
                // Starting from the previous point makes k = 0 yield the closing edge, from the
                // last hull point to the first.
                for (uint32_t k = 0; k < hull.count; ++k)
                    shape.planes[shape.planeCount++] =
                        DecalEdgePlane(hull.points[(k + hull.count - 1) % hull.count], hull.points[k], orientation);
                CoverPoints(shape, hull.points, hull.count);
                ClipShape(shape, out);
            }
            // Convex parts of the control polygon.
            for (uint64_t c = 0; c < o.convexParts.Count(); ++c)
            {
                const DecalConvexPart& part = o.convexParts[c];
                const uint32_t count = uint32_t(part.endIndex) - part.firstIndex;
                // The order test also covers the unsigned wrap of count when endIndex is below
                // firstIndex. The + 2 reserves the height planes, so 62 points pass and 63 are
                // skipped.
                if (part.endIndex <= part.firstIndex || count < 3 || count + 2 > kDecalMaxPlanes || part.endIndex > o.indices.Count())
                    continue;
                DecalPoint2 points[kDecalMaxPlanes];
                bool sound = true;
                for (uint32_t k = 0; k < count; ++k)
                {
                    const uint16_t index = o.indices[part.firstIndex + k];
                    // One index outside the polygon rejects the whole part, since its remaining
                    // points would describe a different shape.
                    if (index >= o.polygonPoints.Count())
                        sound = false;
                    else
                        points[k] = o.polygonPoints[index];
                }
                if (!sound)
                    continue;
                shape.curve = false;
                Slab(shape, *decal);
                const float orientation = DecalLoopOrientation(points, count);
                for (uint32_t k = 0; k < count; ++k)
                    shape.planes[shape.planeCount++] = DecalEdgePlane(points[(k + count - 1) % count], points[k], orientation);
                // The rectangle of the part's own points: the cells its triangles can lie in.
                CoverPoints(shape, points, count);
                ClipShape(shape, out);
            }
        }
        // Writes out the last, partly filled batch; without it those triangles would be lost at
        // the next ClearBatch.
        FlushBatch(out);
    }

private:
    // Puts each triangle in the list of the one cell holding its centroid, so a shape covering
    // several cells meets it once. The lists are threaded through two arrays: cellHeads per cell
    // and next per triangle, with -1 as the end.
    void LinkTriangles()
    {
        const uint64_t cells = uint64_t(m_cellsX) * uint64_t(m_cellsZ);
        m_s.cellHeads.Resize(cells);
        // The scratch outlives a build, so heads from an earlier mesh must be overwritten before
        // linking.
        for (uint64_t i = 0; i < cells; ++i)
            m_s.cellHeads[i] = -1;
        const uint64_t triangles = m_mesh.indexCount / 3;
        m_s.next.Resize(triangles);
        for (uint64_t t = 0; t < triangles; ++t)
        {
            float cx = 0.0f, cz = 0.0f;
            for (int k = 0; k < 3; ++k)
            {
                const float* p = m_mesh.positions + uint64_t(m_mesh.indices[t * 3 + uint64_t(k)]) * 3;
                cx += p[0];
                cz += p[2];
            }
            // Floor rather than a plain cast, so that negative positions go to the lower cell: at
            // cell size 2 a centroid at -0.5 belongs to cell -1, not 0. Subtracting the origin
            // makes the index relative to the box.
            const int32_t x = int32_t(std::floor(cx / 3.0f / m_cellSize)) - m_originX;
            const int32_t z = int32_t(std::floor(cz / 3.0f / m_cellSize)) - m_originZ;
            if (x < 0 || z < 0 || x >= m_cellsX || z >= m_cellsZ)
                continue;
            int32_t& head = m_s.cellHeads[uint64_t(z) * uint64_t(m_cellsX) + uint64_t(x)];
            // Inserts at the front, so a cell lists its triangles in falling order: after 4 and
            // then 9 the head is 9, next[9] is 4 and next[4] is -1.
            m_s.next[t] = head;
            head = int32_t(t);
        }
    }

    void BoundTriangles()
    {
        const uint64_t triangles = m_mesh.indexCount / 3;
        m_s.triangleBounds.Resize(triangles * 4);
        for (uint64_t t = 0; t < triangles; ++t)
        {
            float lo[2] = {FLT_MAX, FLT_MAX}, hi[2] = {-FLT_MAX, -FLT_MAX};
            for (int k = 0; k < 3; ++k)
            {
                const float* p = m_mesh.positions + uint64_t(m_mesh.indices[t * 3 + uint64_t(k)]) * 3;
                lo[0] = std::fmin(lo[0], p[0]);
                hi[0] = std::fmax(hi[0], p[0]);
                lo[1] = std::fmin(lo[1], p[2]);
                hi[1] = std::fmax(hi[1], p[2]);
            }
            // Stored as x minimum, x maximum, z minimum, z maximum, the order in which ClipShape
            // reads them.
            float* b = &m_s.triangleBounds[t * 4];
            b[0] = lo[0];
            b[1] = hi[0];
            b[2] = lo[1];
            b[3] = hi[1];
        }
    }

    // Starts a fresh plane list with the decal's height range. The lower plane is negated to fit
    // n.p <= d: a minHeight of 2 gives -y <= -2, which is y >= 2.
    void Slab(DecalClipShape& shape, const TerrainDecal& decal)
    {
        shape.planeCount = 0;
        shape.planes[shape.planeCount++] = DecalPlane{0.0f, -1.0f, 0.0f, -decal.minHeight};
        shape.planes[shape.planeCount++] = DecalPlane{0.0f, 1.0f, 0.0f, decal.maxHeight};
    }

    // Records the rectangle around the points and the cells it covers. BoundsFirst reads the
    // rectangle, Grid the cells.
    void CoverPoints(DecalClipShape& shape, const DecalPoint2* points, uint32_t count)
    {
        float lo[2] = {FLT_MAX, FLT_MAX}, hi[2] = {-FLT_MAX, -FLT_MAX};
        for (uint32_t i = 0; i < count; ++i)
        {
            lo[0] = std::fmin(lo[0], points[i].x);
            hi[0] = std::fmax(hi[0], points[i].x);
            lo[1] = std::fmin(lo[1], points[i].z);
            hi[1] = std::fmax(hi[1], points[i].z);
        }
        for (int a = 0; a < 2; ++a)
        {
            shape.lo[a] = lo[a];
            shape.hi[a] = hi[a];
        }
        const int32_t limit[2] = {m_cellsX - 1, m_cellsZ - 1};
        const int32_t origin[2] = {m_originX, m_originZ};
        // One cell more on each side: placed vertices may leave their cell slightly, so a
        // triangle reaching into the shape can have its centroid in the next cell.
        for (int a = 0; a < 2; ++a)
        {
            // With cell size 2, origin 0 and x from 5 to 9, the cells are 2 - 1 = 1 to 4 + 1 = 5.
            const double l = std::floor(double(lo[a]) / m_cellSize) - origin[a] - 1.0;
            const double h = std::floor(double(hi[a]) / m_cellSize) - origin[a] + 1.0;
            // Clamped while still a double, because converting an out-of-range value to int32_t is
            // undefined. A shape beyond the far side gets a minimum of limit + 1, one before the
            // near side a maximum of -1, and either leaves the loops in ClipShape empty.
            shape.cellMin[a] = int32_t(std::fmax(0.0, std::fmin(double(limit[a]) + 1.0, l)));
            shape.cellMax[a] = int32_t(std::fmax(-1.0, std::fmin(double(limit[a]), h)));
        }
    }

    // Must use the same search the constructor prepared for, since cellHeads and triangleBounds
    // are each filled for one search only.
    void ClipShape(const DecalClipShape& shape, TerrainDecalMesh& out)
    {
        if (m_search == DecalTriangleSearch::Every)
        {
            for (uint64_t t = 0; t < m_mesh.indexCount / 3; ++t)
                ClipTriangle(shape, t, out);
            return;
        }
        if (m_search == DecalTriangleSearch::BoundsFirst)
        {
            // A millimetre of slack: a triangle that only touches the rectangle is clipped as
            // the other searches clip it.
            const float lo0 = shape.lo[0] - 1e-3f, hi0 = shape.hi[0] + 1e-3f;
            const float lo1 = shape.lo[1] - 1e-3f, hi1 = shape.hi[1] + 1e-3f;
            const float* b = m_s.triangleBounds.Data();
            for (uint64_t t = 0; t < m_mesh.indexCount / 3; ++t, b += 4)
                if (b[1] >= lo0 && b[0] <= hi0 && b[3] >= lo1 && b[2] <= hi1)
                    ClipTriangle(shape, t, out);
            return;
        }
        for (int32_t z = shape.cellMin[1]; z <= shape.cellMax[1]; ++z)
            for (int32_t x = shape.cellMin[0]; x <= shape.cellMax[0]; ++x)
                for (int32_t t = m_s.cellHeads[uint64_t(z) * uint64_t(m_cellsX) + uint64_t(x)]; t >= 0; t = m_s.next[uint64_t(t)])
                    ClipTriangle(shape, uint64_t(t), out);
    }

    // Cuts one triangle by the shape's planes and adds what is left to the batch as a fan.
    void ClipTriangle(const DecalClipShape& shape, uint64_t t, TerrainDecalMesh& out)
    {
        DecalPoint3 tri[3];
        uint32_t normals[3];
        for (int k = 0; k < 3; ++k)
        {
            const uint64_t v = m_mesh.indices[t * 3 + uint64_t(k)];
            const float* p = m_mesh.positions + v * 3;
            tri[k] = DecalPoint3{p[0], p[1], p[2]};
            normals[k] = m_mesh.normals[v];
        }
        const DecalPoint3 e1{tri[1].x - tri[0].x, tri[1].y - tri[0].y, tri[1].z - tri[0].z};
        const DecalPoint3 e2{tri[2].x - tri[0].x, tri[2].y - tri[0].y, tri[2].z - tri[0].z};
        DecalPoint3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        const float len2 = n.x * n.x + n.y * n.y + n.z * n.z;
        // Drops slivers with no usable normal before the division below; the negated test also
        // drops a NaN.
        if (!(len2 > kDecalEpsilon))
            return;
        const float inv = 1.0f / std::sqrt(len2);
        n = DecalPoint3{n.x * inv, n.y * inv, n.z * inv};
        // A plane cuts at most one extra corner into a convex polygon, so three corners and 64
        // planes need at most 67 entries.
        DecalPoint3 scratch[kDecalMaxPlanes + 3], points[kDecalMaxPlanes + 3];
        const uint32_t count = ClipPolygonToPlanes(tri, shape.planes, shape.planeCount, scratch, points);
        if (count < 3)
            return;
        // Flushes before any vertex is added, because the ids below are slots in the current
        // batch. Five corners need 9 indices, so a batch holding 4090 is flushed first. As a
        // polygon has no more corners than fan indices, this test also keeps batchVertices within
        // its size.
        if (m_s.batchIndexCount + 3 * (count - 2) > DecalBuildScratch::kBatchIndices)
            FlushBatch(out);
        uint16_t ids[kDecalMaxPlanes + 3];
        for (uint32_t i = 0; i < count; ++i)
            ids[i] = Vertex(MakeVertex(shape, tri, normals, n, points[i]));
        // The fan relies on the clipped polygon being convex: five corners give (0,1,2), (0,2,3)
        // and (0,3,4).
        for (uint32_t j = 2; j < count; ++j)
        {
            m_s.batchIndices[m_s.batchIndexCount++] = ids[0];
            m_s.batchIndices[m_s.batchIndexCount++] = ids[j - 1];
            m_s.batchIndices[m_s.batchIndexCount++] = ids[j];
        }
    }

    TerrainDecalVertex MakeVertex(const DecalClipShape& shape, const DecalPoint3 tri[3], const uint32_t normals[3],
                                  const DecalPoint3& n, const DecalPoint3& p) const
    {
        TerrainDecalVertex v{};
        v.position[0] = p.x;
        v.position[1] = p.y;
        v.position[2] = p.z;
        float w[3];
        // The point's weights over the source triangle blend the three corner normals, so cut
        // edges shade like the terrain beneath them.
        Barycentric(tri, n, p, w);
        float sum[4] = {0, 0, 0, 0};
        for (int k = 0; k < 3; ++k)
        {
            float c[4];
            UnpackDecalNormal(normals[k], c);
            for (int a = 0; a < 4; ++a)
                sum[a] += c[a] * w[k];
        }
        // The length is taken from x, y and z alone; w is then divided by the same length.
        const float len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
        // A sum that cancels out or is not finite cannot be normalised and gets the bytes 127,
        // which unpack to a zero vector.
        if (len > 0.0f && std::isfinite(len))
            v.normal = PackDecalNormal(sum[0] / len, sum[1] / len, sum[2] / len, sum[3] / len);
        else
            v.normal = 0x7F7F7F7Fu;
        // Convex parts keep this constant; curve shapes replace it below.
        float klm[3] = {1.0f, 0.0f, 0.0f};
        if (shape.curve)
        {
            const DecalPoint2* r = shape.reference.points;
            // Twice the signed area in x and z. Height is left out, so the curve is projected
            // straight down onto the terrain.
            const float area = (r[1].x - r[0].x) * (r[2].z - r[0].z) - (r[2].x - r[0].x) * (r[1].z - r[0].z);
            klm[0] = klm[1] = klm[2] = 0.0f;
            if (std::fabs(area) > kDecalEpsilon)
            {
                // Each weight is 1 at its own corner and 0 at the other two. Points outside the
                // reference triangle get negative weights, and the linear blend still extends k, l
                // and m correctly there.
                const float b0 = ((r[1].x - p.x) * (r[2].z - p.z) - (r[2].x - p.x) * (r[1].z - p.z)) / area;
                const float b1 = ((r[2].x - p.x) * (r[0].z - p.z) - (r[0].x - p.x) * (r[2].z - p.z)) / area;
                const float b2 = 1.0f - b0 - b1;
                const DecalCurveCoord* c = shape.reference.coords;
                klm[0] = b0 * c[0].k + b1 * c[1].k + b2 * c[2].k;
                klm[1] = b0 * c[0].l + b1 * c[1].l + b2 * c[2].l;
                klm[2] = b0 * c[0].m + b1 * c[1].m + b2 * c[2].m;
            }
        }
        // Rounded here, before Vertex compares, so values that differ only below half precision
        // can still share a slot.
        v.klm[0] = TerrainFloatToHalf(klm[0]);
        v.klm[1] = TerrainFloatToHalf(klm[1]);
        v.klm[2] = TerrainFloatToHalf(klm[2]);
        v.klm[3] = 0;
        return v;
    }

    // The batch slot of a vertex equal in every word to v, made when there is none.
    uint16_t Vertex(const TerrainDecalVertex& v)
    {
        uint32_t words[6];
        std::memcpy(words, &v, sizeof(words));
        // The mask picks a bucket without a division and needs kBuckets to be a power of two.
        // Differing vertices may share a bucket, so the loop below compares all the bytes.
        const uint32_t h = fHashInt32(words[0] ^ words[1] ^ words[2] ^ words[3] ^ words[4] ^ words[5]) & (DecalBuildScratch::kBuckets - 1);
        // The comparison is bitwise, with no tolerance: positions of 0.0 and -0.0 remain two
        // vertices.
        for (int32_t i = m_s.buckets[h]; i >= 0; i = m_s.batchNext[i])
            if (std::memcmp(&m_s.batchVertices[i], &v, sizeof(v)) == 0)
                return uint16_t(i);
        // Has no bounds test of its own; ClipTriangle has already made room for the whole polygon.
        const uint32_t slot = m_s.batchVertexCount++;
        m_s.batchVertices[slot] = v;
        m_s.batchNext[slot] = m_s.buckets[h];
        m_s.buckets[h] = int32_t(slot);
        return uint16_t(slot);
    }

    void ClearBatch()
    {
        // Emptying the buckets is enough: old entries in batchVertices and batchNext can no longer
        // be reached.
        for (int32_t& b : m_s.buckets)
            b = -1;
        m_s.batchVertexCount = 0;
        m_s.batchIndexCount = 0;
    }

    // Moves the batch to the end of the mesh and empties it. Vertices are merged within a batch
    // only, so equal ones from two batches appear twice in the mesh.
    void FlushBatch(TerrainDecalMesh& out)
    {
        if (m_s.batchIndexCount)
        {
            // Batch indices start at 0 and are shifted by this count. With a base of 65000, a
            // batch of 536 vertices still fits, its last index being 65535.
            const uint64_t base = out.vertices.Count();
            // 16-bit indices: a batch that would take the mesh past them is dropped whole.
            if (base + m_s.batchVertexCount > 65536)
            {
                // The mesh is left as it was, so a smaller batch may still be appended afterwards.
                ++m_s.droppedBatches;
                if (!g_decalOverflowLogged.exchange(true))
                    fLogWarn(g_logDecalMeshes, "TerrainDecals", "a decal mesh would pass 65536 vertices: its further batches are dropped");
            }
            else
            {
                for (uint32_t i = 0; i < m_s.batchVertexCount; ++i)
                    out.vertices.PushBack(m_s.batchVertices[i]);
                for (uint32_t i = 0; i < m_s.batchIndexCount; ++i)
                    out.indices.PushBack(uint16_t(base + m_s.batchIndices[i]));
            }
        }
        ClearBatch();
    }

    const DecalExtractedMesh& m_mesh;
    VoxelBox m_box;
    int32_t m_step;
    DecalBuildScratch& m_s;
    DecalTriangleSearch m_search;
    float m_cellSize;
    int32_t m_cellsX, m_cellsZ, m_originX, m_originZ;
};
} // namespace

// The bounds are inverted, so they contain no point until real ones are set, and the null meshes
// can be deleted or replaced safely by BuildDecalPart.
DecalBuildResult DecalBuildResult::Empty()
{
    return DecalBuildResult{{FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX}, nullptr, nullptr};
}

void BuildDecalPart(const DecalExtractedMesh& mesh, const VoxelBox& box, int32_t step, float voxelSize, bool transition,
                    const DecalBuildSource* sources, uint32_t sourceCount, DecalBuildResult* results, DecalBuildScratch& scratch,
                    DecalTriangleSearch search)
{
    // Leaves the results untouched, including meshes already in them.
    if (mesh.indexCount < 3 || step <= 0)
        return;
    DecalPartBuilder builder(mesh, box, step, voxelSize, scratch, search);
    for (uint32_t i = 0; i < sourceCount; ++i)
    {
        if (!(transition ? sources[i].rebuildTransition : sources[i].rebuildSurface))
            continue;
        // A source that asks for the part gets a mesh even if no triangle survives clipping, so
        // non-null does not mean non-empty.
        auto* out = new TerrainDecalMesh();
        builder.BuildSource(sources[i], *out);
        TerrainDecalMesh*& slot = transition ? results[i].transition : results[i].surface;
        // The slot owns its mesh, so it must hold null or a mesh made with new on entry.
        delete slot;
        slot = out;
    }
}

// Each early return leaves the mesh slots as they were. The bounds are written before the geometry
// test, so a block without geometry still gets them.
void BuildDecalRegion(const VoxelGrid& grid, const VoxelMeshTables& tables, const DecalBuildRegion& region,
                      const DecalBuildSource* sources, uint32_t sourceCount, DecalBuildResult* results, DecalBuildScratch& scratch)
{
    const VoxelBox& r = region.box;
    const int32_t step = region.step;
    // 1. A block narrower than its step has no cell.
    if (step <= 0)
        return;
    for (int a = 0; a < 3; ++a)
        if (int64_t(r.max[a]) - r.min[a] < step)
            return;
    // 2. Every source's bounds are the block's.
    const float v = grid.VoxelSize();
    bool surface = false, transition = false;
    for (uint32_t i = 0; i < sourceCount; ++i)
    {
        for (int a = 0; a < 3; ++a)
        {
            results[i].boundsMin[a] = float(r.min[a]) * v;
            results[i].boundsMax[a] = float(r.max[a]) * v;
        }
        results[i].boundsMin[3] = results[i].boundsMax[3] = 0.0f;
        surface |= sources[i].rebuildSurface != 0;
        transition |= sources[i].rebuildTransition != 0;
    }
    // 3, 4. Geometry, and the union of the decals' boxes inside the block.
    if (!region.hasGeometry)
        return;
    VoxelBox u = VoxelBox::Empty();
    for (uint32_t i = 0; i < sourceCount; ++i)
        for (uint32_t d = 0; d < sources[i].decalCount; ++d)
        {
            const TerrainDecal* decal = sources[i].decals[d];
            if (!decal)
                continue;
            // Cutting to the block first keeps a decal that reaches far outside from enlarging the
            // extraction.
            const VoxelBox o = VoxelBox::Intersect(r, decal->voxelBox);
            if (o.IsEmpty())
                continue;
            for (int a = 0; a < 3; ++a)
            {
                u.min[a] = o.min[a] < u.min[a] ? o.min[a] : u.min[a];
                u.max[a] = o.max[a] > u.max[a] ? o.max[a] : u.max[a];
            }
        }
    if (u.IsEmpty())
        return;
    // 5. Out to whole cells.
    VoxelBox w;
    // At step 4 a range of 5 to 10 widens to 4 to 12, so extraction starts and ends on cell
    // borders.
    for (int a = 0; a < 3; ++a)
    {
        w.min[a] = DecalFloorDiv(u.min[a], step) * step;
        w.max[a] = DecalCeilDiv(u.max[a], step) * step;
    }
    const uint32_t nx = uint32_t((w.max[0] - w.min[0]) / step), ny = uint32_t((w.max[1] - w.min[1]) / step),
                   nz = uint32_t((w.max[2] - w.min[2]) / step);
    if (nx > 255 || ny > 255 || nz > 255)
        return;
    // Sizes the scratch for the worst case, extracts, and clips the triangles actually written.
    // Both parts reuse these buffers, so each part's clipping must finish before the next
    // extraction overwrites them.
    auto extract = [&](bool transitionPart, uint64_t vertices, uint64_t indices, uint8_t faceMask) {
        scratch.positions.Resize(vertices * 3);
        scratch.normals.Resize(vertices);
        scratch.indices.Resize(indices);
        VoxelMeshOutput out{scratch.positions.Data(), scratch.normals.Data(), nullptr, 0, vertices, kVoxelMeshNormals,
                            scratch.indices.Data(), 0, indices};
        if (transitionPart)
            grid.ExtractTransition(tables, out, w, uint32_t(step), faceMask);
        else
            grid.ExtractSurface(tables, out, w, uint32_t(step));
        if (out.indexCount == 0)
            return;
        const DecalExtractedMesh mesh{scratch.positions.Data(), scratch.normals.Data(), scratch.indices.Data(), out.vertexCount,
                                      out.indexCount};
        BuildDecalPart(mesh, w, step, v, transitionPart, sources, sourceCount, results, scratch);
    };
    // 6. The surface at the step.
    if (surface)
    {
        const uint64_t X = nx, Y = ny, Z = nz;
        // Zero if any axis has no cells. The vertex sum below would then wrap on its X - 1 terms,
        // but it goes unused because the extraction is skipped.
        const uint64_t indices = X * Y * Z * tables.regular->largestIndexCount;
        // Upper bound for vertices shared between cells: one cell gives 12, and 2 x 2 x 2 cells
        // give 5 + 13 + 24 + 12 = 54.
        const uint64_t vertices = (Y - 1) * (X - 1) * 5 + (Z - 1) * ((Y - 1) * (3 * (X - 1) + 5) + 5 * (X - 1)) + (X + Y + Z - 3) * 8 + 12;
        if (indices)
            extract(false, vertices, indices, 0);
    }
    // 7. The transition cells on the block's faces that the widened box reaches.
    if (transition && step >= 2)
    {
        // Uses the bit order of region.faceMask. Touching the low x and high y faces sets bits 0
        // and 4, giving 17.
        uint32_t mask = 0;
        for (int a = 0; a < 3; ++a)
        {
            if (w.min[a] == r.min[a])
                mask |= 1u << a;
            if (w.max[a] == r.max[a])
                mask |= 1u << (a + 3);
        }
        // Keeps just the faces that join a coarser block: 17 with a face mask of 16 leaves 16, the
        // high y face.
        mask &= region.faceMask;
        if (mask)
        {
            uint64_t vertices = 0, indices = 0;
            tables.TransitionBudget(nx, ny, nz, uint8_t(mask), vertices, indices);
            if (indices)
                extract(true, vertices, indices, uint8_t(mask));
        }
    }
}
} // namespace Game::Terrain
