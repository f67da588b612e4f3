// The narrow phases: cells with a sign change are polygonised on the fly and the shape is tested
// against their triangles. Cells arrive in no order along the shape, so every answer is a minimum
// over all delivered cells.
#include "Src/Game/Terrain/VoxelTerrainQueries.h"

#include "Src/Game/Terrain/VoxelCellPolygoniser.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelGridView.h"

#include "kestro/src/core/kestromath/fShapes.h"
#include "simulation/physics/fTriangleClosestPoint.h"

#include <cmath>

namespace Game::Terrain
{
namespace
{
// Answers ray, sphere sweep, point and sphere queries against the voxel surface, building
// triangles only in the cells a query reaches. Each query converts its input from metres to voxel
// units and clips a box of cells to the grid. Except in PointTest, which reads the eight corners
// of one cell itself, cell records then pass through QCellStep to a lambda that polygonises the
// cell and keeps the best result. Init has to succeed before Polygonise, and the triangles are
// read right after each Polygonise call. A query that returns false leaves its output unwritten.
constexpr float kQueryEpsilon = 1.1920929e-7f;  // 2^-23

struct QVec
{
    float x, y, z;
};
QVec QSub(const QVec& a, const QVec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
QVec QAdd(const QVec& a, const QVec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
QVec QScale(const QVec& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float QDot(const QVec& a, const QVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
QVec QCross(const QVec& a, const QVec& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
QVec QOf(const fVector4& v) { return {v.X(), v.Y(), v.Z()}; }
QVec QOf(const fVector3& v) { return {v.X(), v.Y(), v.Z()}; }
fVector3 VOf(const QVec& v) { return fVector3(v.x, v.y, v.z); }
bool QFinite(const QVec& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

struct QTriangle
{
    QVec c[3];
    QVec normal;
    float offset;
};

// The triangle's plane; false for degenerate triangles (|n|^2 <= 2^-23).
bool QMakeTriangle(const VoxelCellPolygoniser& p, uint64_t t, QTriangle& tri)
{
    const VoxelCellCase& cs = *p.current;
    for (int k = 0; k < 3; ++k)
        tri.c[k] = QOf(p.vertices[cs.indices[3 * t + uint64_t(k)]]);
    // The length of n is twice the triangle's area, so the cut-off below also keeps the division
    // away from zero. With offset, dot(normal, x) + offset is the signed distance of x from the
    // plane.
    const QVec n = QCross(QSub(tri.c[1], tri.c[0]), QSub(tri.c[2], tri.c[0]));
    const float len2 = QDot(n, n);
    if (len2 <= kQueryEpsilon)
        return false;
    tri.normal = QScale(n, 1.0f / std::sqrt(len2));
    tri.offset = -QDot(tri.normal, tri.c[0]);
    return true;
}

// Ray {origin, direction, length} against a triangle: t in [0, length), within a 0.0001 edge
// tolerance. t is written once the plane step passed.
bool QRayTriangle(const QVec& o, const QVec& d, float length, const QTriangle& tri, float& t)
{
    const float e = QDot(tri.normal, d);
    // A ray parallel to the plane has no single crossing. The sign of e is not tested, so a
    // triangle is hit from both sides.
    if (std::fabs(e) <= kQueryEpsilon)
        return false;
    t = -(QDot(tri.normal, o) + tri.offset) / e;
    if (!(t >= 0.0f && t < length))
        return false;
    QVec p = QAdd(o, QScale(d, t));
    // Moves p back onto the plane to take out rounding from the step along the ray. The products
    // below are twice the signed areas p spans with each edge: for corners (0,0), (1,0), (0,1) and
    // p = (0.25, 0.25) they are 0.25, 0.5 and 0.25, none negative, so p is inside.
    p = QAdd(p, QScale(tri.normal, QDot(QSub(tri.c[0], p), tri.normal)));
    const QVec a = QSub(tri.c[0], p), b = QSub(tri.c[1], p), c = QSub(tri.c[2], p);
    return QDot(QCross(a, b), tri.normal) >= -0.0001f && QDot(QCross(b, c), tri.normal) >= -0.0001f &&
           QDot(QCross(c, a), tri.normal) >= -0.0001f;
}

// Sphere of radius r moving along o + t·d against a triangle: the face contact when the sphere's
// leading point meets the face inside it, else the nearest edge capsule within the limit.
bool QSweepTriangle(const QVec& o, const QVec& d, float limit, float r, const QTriangle& tri, float& out)
{
    const float l = QDot(tri.normal, d);
    bool faceValid = false;
    float t = 0.0f;
    if (std::fabs(l) > kQueryEpsilon)
    {
        // The centre crosses the plane at -s, and the sphere touches it m earlier. With the centre
        // 5 above the plane, moving straight down with r = 1: l = -1, m = 1, s = -5 and t = 4,
        // which leaves the centre 1 above the plane.
        const float m = r / std::fabs(l), s = (QDot(tri.normal, o) + tri.offset) / l;
        t = -(m + s);
        // This is the same as -s >= 0: the centre has not passed the plane yet. t itself may be
        // negative, when the sphere already reaches through the plane at the start.
        faceValid = t >= -m;
    }
    const QVec c = faceValid ? QAdd(o, QScale(d, t)) : o;
    // q is the foot of the centre on the plane, taken at the moment of contact if there is one and
    // at the start otherwise. The signs below tell which edges q lies beyond.
    const QVec q = QAdd(c, QScale(tri.normal, QDot(QSub(tri.c[0], c), tri.normal)));
    const QVec a = QSub(tri.c[0], q), b = QSub(tri.c[1], q), cc = QSub(tri.c[2], q);
    const float a01 = QDot(QCross(a, b), tri.normal), a12 = QDot(QCross(b, cc), tri.normal),
                a20 = QDot(QCross(cc, a), tri.normal);
    if (faceValid && a01 >= 0.0f && a12 >= 0.0f && a20 >= 0.0f)
    {
        // A negative t is passed on as it is; SphereSweep turns it into a distance of 0.
        out = t;
        return t < limit;
    }
    float best = limit;
    bool hit = false;
    const fRay ray{VOf(o), VOf(d), limit};
    auto edge = [&](const QVec& e0, const QVec& e1) {
        float dist;
        fVector3 normal;
        // A sphere moving past an edge touches it when its centre's ray meets a capsule of the
        // same radius around that edge. Up to three edges can be tried, so the smallest distance
        // is kept.
        if (fRay::IntersectCapsule(ray, fCapsule{VOf(e0), VOf(e1), r}, &dist, &normal))
        {
            hit = true;
            best = dist < best ? dist : best;
        }
    };
    if (a12 < 0.0f)
        edge(tri.c[1], tri.c[2]);
    if (a20 < 0.0f)
        edge(tri.c[0], tri.c[2]);
    if (a01 < 0.0f)
        edge(tri.c[0], tri.c[1]);
    // Written even without a hit, when it equals limit, so callers must go by the return value.
    out = best;
    return hit;
}

int32_t QFloor(float v) { return VoxelSaturatingToInt32(std::floor(double(v))); }
int32_t QCeil(float v) { return VoxelSaturatingToInt32(std::ceil(double(v))); }

// [floor(lo), ceil(hi) + 1) per axis, within the bounds.
VoxelBox QCellBox(const QVec& lo, const QVec& hi, const VoxelBox& bounds)
{
    // The + 1 is done in double and capped, because QCeil may already have saturated at INT32_MAX.
    // A range from 2.3 to 5.1 becomes [2, 7) before it is clipped.
    const VoxelBox box{{QFloor(lo.x), QFloor(lo.y), QFloor(lo.z)},
                       {int32_t(std::fmin(double(QCeil(hi.x)) + 1.0, 2147483647.0)),
                        int32_t(std::fmin(double(QCeil(hi.y)) + 1.0, 2147483647.0)),
                        int32_t(std::fmin(double(QCeil(hi.z)) + 1.0, 2147483647.0))}};
    return VoxelBox::Intersect(box, bounds);
}

QVec QMin(const QVec& a, const QVec& b) { return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)}; }
QVec QMax(const QVec& a, const QVec& b) { return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)}; }

// Calls step(record) for every cell with a sign change of each delivered batch.
template <typename Step>
class QCellStep final : public VoxelRecordConsumer<VoxelCellRecord>
{
public:
    explicit QCellStep(Step& step) : m_step(step) {}
    uint32_t Consume(const VoxelCellRecord* records, uint32_t count, uint32_t) override
    {
        // Case 0 and case 255 have all eight corners on one side, so no surface passes through the
        // cell. The return value counts these skipped records too.
        for (uint32_t i = 0; i < count; ++i)
            if (records[i].caseBits != 0 && records[i].caseBits != 255)
                m_step(records[i]);
        return count;
    }

private:
    // Held by reference, so the step must outlive the consumer; in the queries both are locals of
    // one function, with the step declared first.
    Step& m_step;
};
template <typename Step>
QCellStep<Step> MakeCellStep(Step& step)
{
    return QCellStep<Step>(step);
}
// The read view over a box of cells and one cell away around it, with a polygoniser over it.
struct QCellSurface
{
    QCellSurface(const VoxelGrid& grid, const VoxelBox& cells)
        : view(grid, VoxelBox::Intersect(cells.Grown(1), grid.Bounds()))
    {
    }
    bool Init(const VoxelGrid& grid, const VoxelCellCaseTable& regular)
    {
        return VoxelCellPolygoniser::Init(poly, view, grid.Bounds(), regular, vertices);
    }
    VoxelReadView view;
    fVector4 vertices[VoxelCellPolygoniser::kMaxVertices];
    VoxelCellPolygoniser poly;
};
} // namespace

bool VoxelTerrain::RayCast(float& distance, const VoxelGrid& grid, const VoxelCellCaseTable& regular, const fVector3& origin,
                           const fVector3& direction, float maxDistance)
{
    const float inv = 1.0f / grid.VoxelSize();
    const QVec o = QScale(QOf(origin), inv), d = QOf(direction);
    // The direction is not scaled, so for a unit direction lengths along the ray are in voxels.
    // With voxels of 0.5 m, a 10 m ray gets L = 20, and a hit at 6 is returned as 3 m.
    const float L = maxDistance * inv;
    const QVec e = QAdd(o, QScale(d, L));
    // Testing the end point as well catches a bad direction, which would otherwise spoil the cell
    // box.
    if (!QFinite(o) || !QFinite(e) || !std::isfinite(L))
        return false;
    const VoxelBox cells = QCellBox(QMin(o, e), QMax(o, e), grid.Bounds());
    if (cells.IsEmpty())
        return false;
    QCellSurface surface(grid, cells);
    if (!surface.Init(grid, regular))
        return false;
    VoxelCellPolygoniser& poly = surface.poly;
    float nearest = L;
    bool hit = false;
    auto step = [&](const VoxelCellRecord& rec) {
        poly.Polygonise(rec.min, rec.caseBits, 1);
        // Moves the ray into the cell's frame, to match the vertices Polygonise gives with a last
        // argument of 1. Shifting the origin does not change the distance along the ray, so hits
        // from different cells can be compared.
        const QVec local = QSub(o, QVec{float(rec.min[0]), float(rec.min[1]), float(rec.min[2])});
        const uint64_t triangles = poly.current->indexCount / 3;
        for (uint64_t t = 0; t < triangles; ++t)
        {
            QTriangle tri;
            float at;
            if (QMakeTriangle(poly, t, tri) && QRayTriangle(local, d, L, tri, at))
            {
                hit = true;
                nearest = at < nearest ? at : nearest;
            }
        }
    };
    auto consumer = MakeCellStep(step);
    grid.CollectCellsAlongRay(consumer, cells, origin, direction, maxDistance);
    if (!hit)
        return false;
    distance = nearest * grid.VoxelSize();
    return true;
}

bool VoxelTerrain::SphereSweep(float& distance, const VoxelGrid& grid, const VoxelCellCaseTable& regular,
                               const fVector3& origin, const fVector3& direction, float sweepDistance, float radius)
{
    const float inv = 1.0f / grid.VoxelSize();
    const QVec d = QOf(direction);
    const QVec o = QScale(QOf(origin), inv), e = QScale(QAdd(QOf(origin), QScale(d, sweepDistance)), inv);
    const float r = radius * inv, L = sweepDistance * inv;
    if (!QFinite(o) || !QFinite(e) || !std::isfinite(r) || !std::isfinite(L) || r < 0.0f)
        return false;
    // The box of the centre's path grows by the radius on every side, since the sphere can touch
    // cells its centre never enters.
    const QVec rr{r, r, r};
    const VoxelBox cells = QCellBox(QSub(QMin(o, e), rr), QAdd(QMax(o, e), rr), grid.Bounds());
    if (cells.IsEmpty())
        return false;
    QCellSurface surface(grid, cells);
    if (!surface.Init(grid, regular))
        return false;
    VoxelCellPolygoniser& poly = surface.poly;
    float nearest = L;
    bool hit = false;
    auto step = [&](const VoxelCellRecord& rec) {
        poly.Polygonise(rec.min, rec.caseBits, 0);
        const uint64_t triangles = poly.current->indexCount / 3;
        for (uint64_t t = 0; t < triangles; ++t)
        {
            QTriangle tri;
            float at;
            // The nearest hit so far is the limit, so later triangles count only if they are
            // closer. Polygonise is called with 0 here and the sweep keeps its grid coordinates,
            // so no cell origin is subtracted.
            if (QMakeTriangle(poly, t, tri) && QSweepTriangle(o, d, nearest, r, tri, at))
            {
                hit = true;
                nearest = at < nearest ? at : nearest;
            }
        }
    };
    auto consumer = MakeCellStep(step);
    grid.CollectCellsAlongCapsule(consumer, cells, fCapsule{VOf(o), VOf(e), r});
    if (!hit)
        return false;
    // A sphere already touching a face at the start can give a negative value, which is reported
    // as no movement.
    distance = (nearest > 0.0f ? nearest : 0.0f) * grid.VoxelSize();
    return true;
}

bool VoxelTerrain::PointTest(int32_t& shapeClass, const VoxelGrid& grid, const VoxelCellCaseTable& regular,
                             const fVector3& point)
{
    const QVec p = QScale(QOf(point), 1.0f / grid.VoxelSize());
    if (!QFinite(p))
        return false;
    const int32_t e[3] = {QFloor(p.x), QFloor(p.y), QFloor(p.z)};
    const QVec f{p.x - float(e[0]), p.y - float(e[1]), p.z - float(e[2])};
    const VoxelBox region = VoxelBox::Intersect(
        VoxelBox{{e[0], e[1], e[2]},
                 {int32_t(std::fmin(double(e[0]) + 2.0, 2147483647.0)), int32_t(std::fmin(double(e[1]) + 2.0, 2147483647.0)),
                  int32_t(std::fmin(double(e[2]) + 2.0, 2147483647.0))}},
        grid.Bounds());
    if (region.IsEmpty())
        return false;
    VoxelReadView view(grid, region);
    uint32_t mask = 0;
    int chosen = 0;
    for (int j = 0; j < 8; ++j)
    {
        // Corner j takes its x offset from bit 2, y from bit 1 and z from bit 0, so corner 5 is
        // (1, 0, 1). The mask passed to Polygonise uses the same numbering.
        int32_t c[3] = {e[0] + ((j >> 2) & 1), e[1] + ((j >> 1) & 1), e[2] + (j & 1)};
        // Past the grid's edge a corner takes the sample of the nearest voxel inside. For a grid
        // starting at 0 and a point at -0.5, e is -1, and the corners at -1 and 0 both read voxel
        // 0.
        for (int k = 0; k < 3; ++k)
            c[k] = c[k] < region.min[k] ? region.min[k] : (c[k] > region.max[k] - 1 ? region.max[k] - 1 : c[k]);
        const VoxelSample v = view.ReadValue(c);
        if (v > 0)
            mask |= 1u << j;
        // Ends as the last corner with a non-zero sample. Once the mask is known not to be 0, at
        // least one such corner exists.
        if (v != 0)
            chosen = j;
    }
    if (mask == 0)
    {
        shapeClass = 1;
        return true;
    }
    if (mask == 255)
    {
        shapeClass = -1;
        return true;
    }
    // Positive samples belong to class -1, the others to class 1, as in the two uniform cases
    // above. The chosen corner's class is known, so the point's class follows from whether the
    // surface lies between them.
    const int32_t chosenClass = ((mask >> chosen) & 1u) ? -1 : 1;
    const QVec w = QSub(QVec{float((chosen >> 2) & 1), float((chosen >> 1) & 1), float(chosen & 1)}, f);
    const float K = std::sqrt(QDot(w, w));
    // The point sits on the corner itself, so it takes the corner's class; this also avoids
    // dividing by zero when dir is made.
    if (K <= kQueryEpsilon)
    {
        shapeClass = chosenClass;
        return true;
    }
    fVector4 vertices[VoxelCellPolygoniser::kMaxVertices];
    VoxelCellPolygoniser poly;
    if (!VoxelCellPolygoniser::Init(poly, view, grid.Bounds(), regular, vertices))
        return false;
    poly.Polygonise(e, mask, 1);
    const QVec dir = QScale(w, 1.0f / K);
    float nearest = 0.0f;
    bool hit = false;
    // Stands if no triangle is crossed on the way to the corner, which puts the point on the
    // corner's side.
    shapeClass = chosenClass;
    const uint64_t triangles = poly.current->indexCount / 3;
    for (uint64_t t = 0; t < triangles; ++t)
    {
        QTriangle tri;
        float at;
        if (!QMakeTriangle(poly, t, tri) || !QRayTriangle(f, dir, K, tri, at))
            continue;
        // The crossing nearest to the point decides, as farther ones separate other parts of the
        // cell. The side towards which the normal points is class -1, the other side and the plane
        // itself class 1.
        if (!hit || at < nearest)
        {
            hit = true;
            nearest = at;
            shapeClass = QDot(tri.normal, f) + tri.offset <= 0.0f ? 1 : -1;
        }
    }
    return true;
}

bool VoxelTerrain::SphereTest(VoxelSphereTestResult& result, const VoxelGrid& grid, const VoxelCellCaseTable& regular,
                              const fVector3& centre, float radius)
{
    int32_t centreClass;
    // Runs first because its class is the answer when nothing is touched. It also means that a
    // sphere whose centre cannot be classified fails, even if part of it reaches the grid.
    if (!PointTest(centreClass, grid, regular, centre))
        return false;
    const float inv = 1.0f / grid.VoxelSize();
    const QVec c = QScale(QOf(centre), inv);
    const float r = radius * inv;
    if (!std::isfinite(r))
        return false;
    const QVec rr{r, r, r};
    const VoxelBox cells = QCellBox(QSub(c, rr), QAdd(c, rr), grid.Bounds());
    if (cells.IsEmpty())
        return false;
    QCellSurface surface(grid, cells);
    if (!surface.Init(grid, regular))
        return false;
    VoxelCellPolygoniser& poly = surface.poly;
    // Stays NaN until a triangle is measured, and is read only after a contact.
    QVec nearestPoint{NAN, NAN, NAN};
    float nearest2 = 3.4028235e38f;
    bool contact = false;
    auto step = [&](const VoxelCellRecord& rec) {
        poly.Polygonise(rec.min, rec.caseBits, 0);
        const uint64_t triangles = poly.current->indexCount / 3;
        for (uint64_t t = 0; t < triangles; ++t)
        {
            QTriangle tri;
            if (!QMakeTriangle(poly, t, tri))
                continue;
            const QVec q = QOf(fTriangleClosestPoint(VOf(c), VOf(tri.c[0]), VOf(tri.c[1]), VOf(tri.c[2])));
            const QVec dq = QSub(q, c);
            const float d2 = QDot(dq, dq);
            if (d2 < nearest2)
            {
                nearest2 = d2;
                nearestPoint = q;
            }
            // Compares squares to avoid a root, and exact touching counts: r = 2 with d2 = 3 is a
            // contact because 4 >= 3. The nearest triangle is within reach whenever any triangle
            // is, so the flag and nearestPoint agree.
            contact |= r * r >= d2;
        }
    };
    auto consumer = MakeCellStep(step);
    surface.view.CollectBlocksInRegion(consumer, cells, 1);
    result.centreClass = centreClass;
    // Without a contact the result is the centre as given, in metres, and its own class; class 0
    // stands for a sphere that touches the surface.
    const QVec point = contact ? QScale(nearestPoint, grid.VoxelSize()) : QOf(centre);
    result.shapeClass = contact ? 0 : centreClass;
    result.point[0] = point.x;
    result.point[1] = point.y;
    result.point[2] = point.z;
    return true;
}
} // namespace Game::Terrain
