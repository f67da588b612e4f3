// The three removal shapes. They visit every voxel of their region, stored or not (a missing
// voxel reads its node's fill), and only ever raise samples: a voxel changes when the shape asks
// for an emptier value than it holds, so the carved surface lies about one voxel inside the shape.
// Voxels outside the shape's box grown by a voxel cannot ask for more than -1, so the walk skips
// them.
#include "Src/Game/TerrainEditor/TerrainBrushOperation.h"

#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelGridView.h"
#include "simulation/physics/fTriangleClosestPoint.h"
#include "simulation/spatial/SpatialDatabase.h"

#include <algorithm>
#include <cmath>

namespace Game::Terrain
{
namespace
{
// A NaN fails both comparisons and comes back unchanged.
float RemovalClamp(float x, float lo, float hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

// Red, green and blue become the brighter of vertex and highlight; alpha is 1 inside the shape.
uint32_t RemovalHighlight(uint32_t current, uint32_t highlight, bool inside)
{
    float c[4];
    for (int k = 0; k < 3; ++k)
        c[k] = std::max(TerrainColourChannel(current, k), TerrainColourChannel(highlight, k));
    // Only alpha tells inside from outside, since the colour channels brighten for every vertex.
    // An alpha already set is never lowered, and the highlight's own alpha is not read.
    c[3] = std::max(TerrainColourChannel(current, 3), inside ? 1.0f : 0.0f);
    return TerrainPackColour(c);
}

// Every vertex's world position (position + offset) to inside(position): the highlight of a shape.
template <typename Inside>
void RemovalHighlightVertices(uint32_t colour, const fVector4& offset, const float* positions, uint32_t* colours,
                              uint64_t count, Inside&& inside)
{
    for (uint64_t i = 0; i < count; ++i)
    {
        const float p[3] = {positions[3 * i] + offset[0], positions[3 * i + 1] + offset[1], positions[3 * i + 2] + offset[2]};
        colours[i] = RemovalHighlight(colours[i], colour, inside(p));
    }
}

// Grid voxels of a world box grown by one voxel, within the region.
VoxelBox RemovalReach(const fVector4& lo, const fVector4& hi, const VoxelGrid& grid, const VoxelBox& region,
                      const int32_t origin[3])
{
    // World to grid is world / size - origin + region.min, done in double so that large
    // coordinates keep their fraction. With size 0.5, origin 0 and region.min 10, a shape from 2
    // to 3 gives min = floor(14) - 1 = 13 and max = ceil(16) + 2 = 18. The max is exclusive, so
    // one of its two extra voxels is the growth and the other makes voxel 17 the last one visited.
    const float size = grid.VoxelSize();
    VoxelBox b;
    for (int a = 0; a < 3; ++a)
    {
        const double shift = double(region.min[a]) - origin[a];
        b.min[a] = std::max(region.min[a], VoxelSaturatingToInt32(std::floor(double(lo[a]) / size + shift) - 1.0));
        b.max[a] = std::min(region.max[a], VoxelSaturatingToInt32(std::ceil(double(hi[a]) / size + shift) + 2.0));
    }
    return b;
}

// Calls target(v) for every voxel of the reach inside the grid, z outermost, then y, then x, and
// appends t = target(v) where it is emptier than the voxel's value.
template <typename Target>
void RemovalCarveRegion(TerrainEditRecord& edits, const VoxelGrid& grid, const VoxelBox& region, const VoxelBox& reach,
                 Target&& target)
{
    const VoxelBox box = VoxelBox::Intersect(reach, grid.Bounds());
    if (box.IsEmpty())
        return;
    // The reach was already clipped to the region, so every voxel read below lies inside this
    // view.
    VoxelReadView view(grid, VoxelBox::Intersect(region, grid.Bounds()));
    int32_t v[3];
    for (v[2] = box.min[2]; v[2] < box.max[2]; ++v[2])
        for (v[1] = box.min[1]; v[1] < box.max[1]; ++v[1])
            for (v[0] = box.min[0]; v[0] < box.max[0]; ++v[0])
            {
                float t;
                // A target that returns false may leave t unset, so this check has to come before
                // t is read.
                if (!target(v, t))
                    continue;
                // Samples are compared on the -1 to 1 scale, larger being emptier: a stored 64
                // reads as about 0.504, so a target of 0.5 adds nothing and 0.6 adds an edit.
                // Edits are only recorded here, so every read sees the grid as it was before this
                // shape.
                if (t > float(view.ReadValue(v)) / 127.0f)
                    edits.AddSampleEdit(v, TerrainQuantiseSample(t));
            }
}

// Projects p onto the line through a and b, clamps to the segment and measures from there. For a =
// (0,0,0), b = (4,0,0), p = (7,4,0): s = 28 / 16 clamps to 1, the remainder is (3,4,0) and the
// distance is 5. All three points must share one unit: voxels when carving, world units when
// highlighting.
float RemovalSegmentDistance(const float p[3], const float a[3], const float b[3])
{
    float ab[3], ap[3];
    float abab = 0.0f, apab = 0.0f;
    for (int k = 0; k < 3; ++k)
    {
        ab[k] = b[k] - a[k];
        ap[k] = p[k] - a[k];
        abab += ab[k] * ab[k];
        apab += ap[k] * ab[k];
    }
    // When both ends coincide s stays 0 instead of dividing zero by zero, and the capsule acts as
    // a sphere around a.
    const float s = abab > 0.0f ? RemovalClamp(apab / abab, 0.0f, 1.0f) : 0.0f;
    float d2 = 0.0f;
    for (int k = 0; k < 3; ++k)
    {
        const float e = ap[k] - s * ab[k];
        d2 += e * e;
    }
    return std::sqrt(d2);
}

// True means nothing blocks the removal. A hit passes if it shares at least one bit with the pass
// flags; a single hit without any blocks it, and an empty hit list allows it.
bool RemovalRuleAllows(const SpatialQuery& query)
{
    for (const SpatialEntry& hit : query.hits)
        if (!(hit.categoryMask & kTerrainRemovalPassFlags))
            return false;
    return true;
}
} // namespace

void RemoveSphereOperation::GetBounds(fVector4& boundsMin, fVector4& boundsMax) const
{
    // The shape's own box, with no margin: RemovalReach adds the extra voxel.
    boundsMin = fVector4(m_centre[0] - m_radius, m_centre[1] - m_radius, m_centre[2] - m_radius, 0.0f);
    boundsMax = fVector4(m_centre[0] + m_radius, m_centre[1] + m_radius, m_centre[2] + m_radius, 0.0f);
}

void RemoveSphereOperation::Apply(TerrainEditRecord& edits, const VoxelGrid& grid, const VoxelBox& region,
                                  const int32_t origin[3]) const
{
    const float size = grid.VoxelSize();
    float c[3];
    for (int a = 0; a < 3; ++a)
        c[a] = m_centre[a] / size - float(origin[a]) + float(region.min[a]);
    const float R = m_radius / size;
    fVector4 lo, hi;
    GetBounds(lo, hi);
    RemovalCarveRegion(edits, grid, region, RemovalReach(lo, hi, grid, region, origin), [&](const int32_t v[3], float& t) {
        const float dx = float(v[0]) - c[0], dy = float(v[1]) - c[1], dz = float(v[2]) - c[2];
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Written as a negation so that a NaN distance is rejected too. A radius of zero or less
        // carves nothing.
        if (!(d < R))
            return false;
        // With R = 5, a voxel at distance 3 or less asks for 1, at 4 for 0, which is where the new
        // surface falls, and at 4.5 for -0.5, which only changes voxels more solid than that.
        t = RemovalClamp(R - d - 1.0f, -1.0f, 1.0f);
        return true;
    });
}

void RemoveSphereOperation::ApplyPreviewHighlight(uint32_t colour, const fVector4& offset, const float* positions,
                                                  uint32_t* colours, uint64_t count) const
{
    RemovalHighlightVertices(colour, offset, positions, colours, count, [&](const float p[3]) {
        const float dx = p[0] - m_centre[0], dy = p[1] - m_centre[1], dz = p[2] - m_centre[2];
        // The radius check comes first to keep a zero radius out of the division. The highlight
        // reaches the full radius, whereas the carved surface lies a voxel further in.
        return m_radius > 0.0f && std::sqrt(dx * dx + dy * dy + dz * dz) / m_radius < 1.0f;
    });
}

bool RemoveSphereOperation::TestForObstructions(const SpatialDatabase* database, float margin, uint16_t filter) const
{
    // Without a database there is nothing to test against, so the removal is allowed.
    if (!database)
        return true;
    SpatialAABBQuery query(SpatialQuery_Sphere, filter, fVector4(m_centre[0], m_centre[1], m_centre[2], 0.0f),
                           fVector4(m_radius + margin, 0.0f, 0.0f, 0.0f));
    database->Query(query);
    return RemovalRuleAllows(query);
}

void RemoveCapsuleOperation::GetBounds(fVector4& boundsMin, fVector4& boundsMax) const
{
    boundsMin = fVector4(std::min(m_p0[0], m_p1[0]) - m_radius, std::min(m_p0[1], m_p1[1]) - m_radius,
                         std::min(m_p0[2], m_p1[2]) - m_radius, 0.0f);
    boundsMax = fVector4(std::max(m_p0[0], m_p1[0]) + m_radius, std::max(m_p0[1], m_p1[1]) + m_radius,
                         std::max(m_p0[2], m_p1[2]) + m_radius, 0.0f);
}

void RemoveCapsuleOperation::Apply(TerrainEditRecord& edits, const VoxelGrid& grid, const VoxelBox& region,
                                   const int32_t origin[3]) const
{
    const float size = grid.VoxelSize();
    float a[3], b[3];
    for (int k = 0; k < 3; ++k)
    {
        // Both ends take the same shift into grid voxels, so the segment keeps its direction and
        // its length scales with the radius.
        a[k] = m_p0[k] / size - float(origin[k]) + float(region.min[k]);
        b[k] = m_p1[k] / size - float(origin[k]) + float(region.min[k]);
    }
    const float R = m_radius / size;
    fVector4 lo, hi;
    GetBounds(lo, hi);
    // The box around a slanted capsule holds many voxels far from it; the distance test below
    // turns those away.
    RemovalCarveRegion(edits, grid, region, RemovalReach(lo, hi, grid, region, origin), [&](const int32_t v[3], float& t) {
        const float p[3] = {float(v[0]), float(v[1]), float(v[2])};
        const float d = RemovalSegmentDistance(p, a, b);
        if (!(d < R))
            return false;
        t = RemovalClamp(R - d - 1.0f, -1.0f, 1.0f);
        return true;
    });
}

void RemoveCapsuleOperation::ApplyPreviewHighlight(uint32_t colour, const fVector4& offset, const float* positions,
                                                   uint32_t* colours, uint64_t count) const
{
    // Vertex positions arrive here in world units, so the end points are used as they are, unlike
    // in Apply.
    const float a[3] = {m_p0[0], m_p0[1], m_p0[2]}, b[3] = {m_p1[0], m_p1[1], m_p1[2]};
    RemovalHighlightVertices(colour, offset, positions, colours, count, [&](const float p[3]) {
        return m_radius > 0.0f && RemovalSegmentDistance(p, a, b) / m_radius < 1.0f;
    });
}

bool RemoveCapsuleOperation::TestForObstructions(const SpatialDatabase* database, float margin, uint16_t filter) const
{
    if (!database)
        return true;
    // The margin widens only this query; the carved shape keeps its own radius.
    SpatialCapsuleQuery query(filter, fVector4(m_p0[0], m_p0[1], m_p0[2], 0.0f), fVector4(m_p1[0], m_p1[1], m_p1[2], 0.0f),
                              m_radius + margin);
    database->Query(query);
    return RemovalRuleAllows(query);
}

// Builds an eight-sided hull around c, reaching 5 units along x and z and 10 along y, and cuts its
// faces into triangles. SignedDistance needs both forms: the planes for points inside, the
// triangles for points outside.
RemoveTestHullOperation::RemoveTestHullOperation(const fVector3& c)
{
    const fVector3 points[6] = {
        fVector3(c[0] - 5.0f, c[1], c[2], 0.0f),  fVector3(c[0], c[1] - 10.0f, c[2], 0.0f),
        fVector3(c[0], c[1], c[2] - 5.0f, 0.0f),  fVector3(c[0] + 5.0f, c[1], c[2], 0.0f),
        fVector3(c[0], c[1] + 10.0f, c[2], 0.0f), fVector3(c[0], c[1], c[2] + 5.0f, 0.0f),
    };
    // The points must be set before Build, and the faces are read only after it.
    m_hull.SetPoints(points, 6);
    m_hull.Build();
    m_hull.GetBounds();
    // Each face plane's points, ordered around the face, as a fan of triangles.
    const float scale = 1e-4f * (1.0f + std::fabs(c[0]) + std::fabs(c[1]) + std::fabs(c[2]));
    // A face holds its normal in lanes 0 to 2 and its plane offset in lane 3. The tolerance for
    // lying on the plane grows with the centre's coordinates, as float rounding does: a centre of
    // (1000, 0, 0) allows about 0.1.
    for (const fVector4& face : m_hull.faces)
    {
        fArray<fVector3> on;
        for (const fVector3& p : m_hull.points)
            if (std::fabs(face[0] * p[0] + face[1] * p[1] + face[2] * p[2] - face[3]) <= scale)
                on.PushBack(p);
        // Fewer than three points span no triangle.
        if (on.Count() < 3)
            continue;
        float mid[3] = {0.0f, 0.0f, 0.0f};
        for (const fVector3& p : on)
            for (int k = 0; k < 3; ++k)
                mid[k] += p[k] / float(on.Count());
        // An in-plane basis: u from the middle to the first point, w = n x u.
        float u[3] = {on[0][0] - mid[0], on[0][1] - mid[1], on[0][2] - mid[2]};
        const float w[3] = {face[1] * u[2] - face[2] * u[1], face[2] * u[0] - face[0] * u[2], face[0] * u[1] - face[1] * u[0]};
        // The angle of a point around the face's middle, measured from u towards w. The basis was
        // copied out beforehand, so reordering the points does not disturb it.
        auto angle = [&](const fVector3& p) {
            const float d[3] = {p[0] - mid[0], p[1] - mid[1], p[2] - mid[2]};
            return std::atan2(d[0] * w[0] + d[1] * w[1] + d[2] * w[2], d[0] * u[0] + d[1] * u[1] + d[2] * u[2]);
        };
        // Rising angles run counter-clockwise about the face normal, which makes each triangle's
        // cross product point the same way as that normal. SignedDistance relies on this winding
        // to tell front from back.
        std::sort(on.begin(), on.end(), [&](const fVector3& x, const fVector3& y) { return angle(x) < angle(y); });
        // Four points 0, 1, 2, 3 would give (0,1,2) and (0,2,3). The list is flat, three entries
        // to a triangle, with no shared corners.
        for (uint64_t i = 1; i + 1 < on.Count(); ++i)
        {
            m_triangles.PushBack(on[0]);
            m_triangles.PushBack(on[i]);
            m_triangles.PushBack(on[i + 1]);
        }
    }
}

// Negative inside, positive outside, in world units. For a hull centred on the origin, q = (8, 0,
// 0) lies beyond the faces on the +x side, and the closest point of their triangles is the corner
// (5, 0, 0), so the result is 3.
float RemoveTestHullOperation::SignedDistance(const fVector3& q) const
{
    bool inside = true;
    float largest = -3.4e38f;
    float nearest = 3.4e38f;
    for (const fVector4& face : m_hull.faces)
    {
        const float e = face[0] * q[0] + face[1] * q[1] + face[2] * q[2] - face[3];
        // Inside, all plane values are negative and the largest belongs to the nearest face. A
        // point exactly on a plane does not count as inside and goes on to the triangles.
        largest = std::max(largest, e);
        inside &= e < 0.0f;
    }
    if (inside)
        return largest;
    for (uint64_t t = 0; t + 2 < m_triangles.Count(); t += 3)
    {
        const fVector3& a = m_triangles[t];
        const fVector3& b = m_triangles[t + 1];
        const fVector3& c = m_triangles[t + 2];
        const float ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, ac[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const float n[3] = {ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2], ab[0] * ac[1] - ab[1] * ac[0]};
        const float e = n[0] * (q[0] - a[0]) + n[1] * (q[1] - a[1]) + n[2] * (q[2] - a[2]);
        // Triangles facing away from q are skipped, since the closest point of a convex body lies
        // on a face turned towards q. The normal is not unit length, so only the sign of e has
        // meaning.
        if (e < 0.0f)
            continue;
        const fVector3 p = fTriangleClosestPoint(q, a, b, c);
        const float d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
        nearest = std::min(nearest, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    }
    return nearest;
}

void RemoveTestHullOperation::GetBounds(fVector4& boundsMin, fVector4& boundsMax) const
{
    boundsMin = fVector4(m_hull.bounds.min[0], m_hull.bounds.min[1], m_hull.bounds.min[2], 0.0f);
    boundsMax = fVector4(m_hull.bounds.max[0], m_hull.bounds.max[1], m_hull.bounds.max[2], 0.0f);
}

void RemoveTestHullOperation::Apply(TerrainEditRecord& edits, const VoxelGrid& grid, const VoxelBox& region,
                                    const int32_t origin[3]) const
{
    const float size = grid.VoxelSize();
    fVector4 lo, hi;
    GetBounds(lo, hi);
    RemovalCarveRegion(edits, grid, region, RemovalReach(lo, hi, grid, region, origin), [&](const int32_t v[3], float& t) {
        // Here the voxel is taken to world units instead of the shape to voxels, because
        // SignedDistance works on world positions. With origin 100, region.min 8 and size 0.5,
        // voxel 10 sits at 51.
        const fVector3 q(float(origin[0] + (v[0] - region.min[0])) * size, float(origin[1] + (v[1] - region.min[1])) * size,
                         float(origin[2] + (v[2] - region.min[2])) * size, 0.0f);
        // The sign is flipped so that depth becomes emptiness: 0.25 inside asks for 0.25, 0.25
        // outside for -0.25. No voxel is turned away here; the comparison in RemovalCarveRegion
        // decides.
        t = RemovalClamp(-SignedDistance(q), -1.0f, 1.0f);
        return true;
    });
}

void RemoveTestHullOperation::ApplyPreviewHighlight(uint32_t colour, const fVector4& offset, const float* positions,
                                                    uint32_t* colours, uint64_t count) const
{
    RemovalHighlightVertices(colour, offset, positions, colours, count,
                             [&](const float p[3]) { return SignedDistance(fVector3(p[0], p[1], p[2], 0.0f)) < 1.0f; });
}

bool RemoveTestHullOperation::TestForObstructions(const SpatialDatabase* database, float, uint16_t filter) const
{
    if (!database)
        return true;
    SpatialConvexQuery query;
    // The query is set up from a local copy, which leaves the member hull alone and stays alive
    // until the query has run and its hits are read.
    fConvexHull copy = m_hull;
    SpatialQuery::InitConvexShapeQuery(query, copy, filter);
    database->Query(query);
    return RemovalRuleAllows(query);
}
} // namespace Game::Terrain
