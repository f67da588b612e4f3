/*
 * Sweeps a camera frustum against a light direction and describes the result as planes, points and
 * a box. A build loads corners, planes and edges into the current arrays, Extrude keeps the faces
 * that look along the light and adds walls at the silhouette, and Write copies the result to a
 * record. Extrude reads the current arrays while it fills the output arrays, so the two must not
 * be the same. Overloads at the end convert the renderer's cull volumes and cameras to the plain
 * structs and back.
 */
#include "render/core/scene/fShadowCasterVolume.h"

#include "render/views/frCamera.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
fCasterVector CasterSub(const fCasterVector& a, const fCasterVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
// Only x, y and z take part, so a plane can be passed whole without its w entering the product.
float CasterDot3(const fCasterVector& a, const fCasterVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
fCasterVector CasterCross(const fCasterVector& a, const fCasterVector& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
fCasterVector CasterNormalize(const fCasterVector& v)
{
    // For (3, 0, 4) the length is 5 and the result (0.6, 0, 0.8). A zero vector divides to NaN;
    // the test below is written as !(len > 0) so that a NaN length fails it too, and both give (0,
    // 0, 1).
    const float len = std::sqrt(CasterDot3(v, v));
    const fCasterVector n{v.x / len, v.y / len, v.z / len, 0.0f};
    if (!(len > 0.0f) || std::isnan(n.x) || std::isnan(n.y) || std::isnan(n.z))
        return {0.0f, 0.0f, 1.0f, 0.0f};
    return n;
}

// Two faces and the two corners of the edge they share. Extrude takes point0 - point1 when face0
// is kept and point1 - point0 otherwise, so swapping the corners or the faces of an entry turns
// its wall inside out.
struct CasterFrustumEdge
{
    uint32_t face0, face1, point0, point1;
};
// Four edges of the near face, four of the far face, then the four that join them. Around the near
// plane the corners run 0, 1, 3, 2.
const CasterFrustumEdge kCasterFrustumEdges[12] = {
    {1, 0, 2, 0}, {3, 0, 3, 2}, {2, 0, 1, 3}, {4, 0, 0, 1}, {5, 1, 6, 4}, {5, 3, 7, 6},
    {5, 2, 5, 7}, {5, 4, 4, 5}, {1, 3, 6, 2}, {3, 2, 7, 3}, {2, 4, 5, 1}, {4, 1, 4, 0},
};
// The same edges without those of face 5, for a volume that has no far plane. Face indices stop at
// 4, to match the five planes BuildFromFrustumPair loads.
const CasterFrustumEdge kCasterOpenEdges[8] = {
    {1, 0, 2, 0}, {3, 0, 3, 2}, {2, 0, 1, 3}, {4, 0, 0, 1}, {1, 3, 6, 2}, {3, 2, 7, 3}, {2, 4, 5, 1}, {4, 1, 4, 0},
};
}  // namespace

void fShadowCasterVolume::Initialise()
{
    // Unset edges hold the index 0xFFFFFFFF, and the zero edge count keeps them from being read.
    // Points() and Planes() return null until a build has set the current arrays.
    std::memset(m_edgesA, 0xFF, sizeof m_edgesA);
    std::memset(m_edgesB, 0xFF, sizeof m_edgesB);
    m_pointCount = m_planeCount = m_edgeCount = 0;
    m_points = nullptr;
    m_edges = nullptr;
    m_planes = nullptr;
    m_outPoints = m_pointsA;
    m_spareEdges = m_edgesA;
    m_outPlanes = m_planesA;
}

// Needs a unit d and loaded current arrays. For a box with d slanting out through three faces, 3
// planes are kept and 6 walls added, which makes 9 planes; mode 2 gives 7 kept corners and 6 moved
// ones, 13 points.
void fShadowCasterVolume::Extrude(const fCasterVector& d, uint32_t mode, const fCasterVector& point, float distance)
{
    bool facing[kRoom] = {};
    for (uint32_t k = 0; k < m_planeCount; ++k)
        facing[k] = CasterDot3(m_planes[k], d) > 1e-6f;
    bool used[kRoom] = {};
    bool silhouette[kRoom] = {};
    for (uint32_t e = 0; e < m_edgeCount; ++e)
    {
        const Edge& edge = m_edges[e];
        const bool f0 = facing[edge.face0], f1 = facing[edge.face1];
        if (!f0 && !f1)
            continue;
        used[edge.point0] = used[edge.point1] = true;
        const fCasterVector& p0 = m_points[edge.point0];
        const fCasterVector& p1 = m_points[edge.point1];
        // An edge between a kept and a dropped face lies on the silhouette. If its corners
        // coincide it has no direction to build a wall from.
        silhouette[e] = f0 != f1 && (p0.x != p1.x || p0.y != p1.y || p0.z != p1.z);
    }
    uint32_t planes = 0, points = 0;
    for (uint32_t k = 0; k < m_planeCount; ++k)
        if (facing[k])
            m_outPlanes[planes++] = m_planes[k];
    float m = 0.0f;
    for (uint32_t i = 0; i < m_pointCount; ++i)
        if (used[i])
        {
            const fCasterVector& p = m_points[i];
            // The largest absolute coordinate of the kept corners scales the sweep vector to the
            // size of the scene. The wall normals are normalised, so their direction does not
            // depend on it.
            m = std::fmax(m, std::fmax(std::fabs(p.x), std::fmax(std::fabs(p.y), std::fabs(p.z))));
            m_outPoints[points++] = p;
        }
    bool extruded[kRoom] = {};
    const fCasterVector away{-m * d.x, -m * d.y, -m * d.z, 0.0f};
    for (uint32_t e = 0; e < m_edgeCount; ++e)
    {
        if (!silhouette[e])
            continue;
        const Edge& edge = m_edges[e];
        const fCasterVector& p0 = m_points[edge.point0];
        const fCasterVector& p1 = m_points[edge.point1];
        const fCasterVector along = CasterNormalize(CasterSub(p0, p1));
        // An edge along the light bounds nothing the faces do not.
        if (std::fabs(1.0f - std::fabs(CasterDot3(along, d))) < 0.001f)
            continue;
        fCasterVector n, q;
        // The cross product is perpendicular to both the edge and the light, so the wall holds the
        // edge and runs along the light. The corner q lies on it, which makes n . q the plane's w.
        if (facing[edge.face0])
            n = CasterNormalize(CasterCross(CasterSub(p0, p1), away)), q = p1;
        else
            n = CasterNormalize(CasterCross(CasterSub(p1, p0), away)), q = p0;
        if (planes < kRoom)
            m_outPlanes[planes++] = {n.x, n.y, n.z, CasterDot3(n, q)};
        if (mode == 0)
            continue;
        for (uint32_t idx : {edge.point1, edge.point0})
        {
            // Neighbouring silhouette edges share a corner; the flag keeps it from being added
            // twice.
            if (extruded[idx] || points >= kRoom)
                continue;
            const fCasterVector& p = m_points[idx];
            fCasterVector moved;
            if (mode == 1)
            {
                // With d = (0, 0, 1), a plane point at z = 10 and p at z = 4, t is -6 and the
                // moved point lands at z = 10.
                const float t = CasterDot3(CasterSub(p, point), d);
                moved = {p.x - t * d.x, p.y - t * d.y, p.z - t * d.z, p.w};
            }
            else
            {
                // With d = (0, -1, 0) and a distance of 50, a corner at y = 3 moves to y = 53.
                moved = {p.x - distance * d.x, p.y - distance * d.y, p.z - distance * d.z, p.w};
            }
            m_outPoints[points++] = moved;
            extruded[idx] = true;
        }
    }
    // The edges belong to the solid before the sweep, so they must be loaded again before another
    // Extrude.
    m_edgeCount = 0;
    // The output becomes current; the old current arrays take the next output.
    fCasterVector* oldPoints = m_points;
    fCasterVector* oldPlanes = m_planes;
    m_points = m_outPoints;
    m_planes = m_outPlanes;
    m_pointCount = points;
    m_planeCount = planes;
    m_outPoints = oldPoints && oldPoints != m_points ? oldPoints : (m_points == m_pointsA ? m_pointsB : m_pointsA);
    m_outPlanes = oldPlanes && oldPlanes != m_planes ? oldPlanes : (m_planes == m_planesA ? m_planesB : m_planesA);
}

fCasterVector fShadowCasterVolume::ClipSegment(const fCasterFrustum& shadowCamera, const fCasterFrustum& viewCamera,
                                               uint32_t i, uint32_t j)
{
    // Follows the view edge from corner i towards corner j and returns the first crossing with the
    // shadow camera's planes 1 to 5. With no crossing ahead, corner j is returned unchanged.
    const fCasterVector& a = viewCamera.points[i];
    const fCasterVector& b = viewCamera.points[j];
    const fCasterVector ab = CasterSub(b, a);
    const float len2 = CasterDot3(ab, ab);
    // A nearly zero edge cannot be normalised; the negated test also catches NaN.
    if (!(len2 > std::ldexp(1.0f, -23)))
        return b;
    const float len = std::sqrt(len2);
    const fCasterVector u{ab.x / len, ab.y / len, ab.z / len, 0.0f};
    float best = FLT_MAX;
    bool found = false;
    for (uint32_t k = 1; k <= 5; ++k)
    {
        const fCasterVector& pl = shadowCamera.planes[k];
        const float du = CasterDot3(pl, u);
        if (std::fabs(du) < 1e-12f)
            continue;
        // Solves n . (a + t * u) = w. For n = (1, 0, 0), w = 10, a.x = 4 and u.x = 0.6, t is 6 /
        // 0.6 = 10.
        const float t = (pl.w - CasterDot3(pl, a)) / du;
        if (t >= 0.0f && t < best)
            best = t, found = true;
    }
    if (!found)
        return b;
    return {a.x + best * u.x, a.y + best * u.y, a.z + best * u.z, b.w};
}

void fShadowCasterVolume::Write(fCasterVolumeRecord* out, const fCasterVector& d, const fCasterVector* leadPlanes,
                                uint32_t leadPlaneCount, const fCasterVector* leadPoints, uint32_t leadPointCount) const
{
    out->flags |= 3u;
    out->direction = d;
    uint32_t planes = 0, points = 0;
    // Lead entries go first, so when room runs out the volume's own planes and points are the ones
    // left out.
    for (uint32_t k = 0; k < leadPlaneCount && planes < out->planeRoom; ++k)
        out->planes[planes++] = leadPlanes[k];
    for (uint32_t k = 0; k < m_planeCount && planes < out->planeRoom; ++k)
        out->planes[planes++] = m_planes[k];
    for (uint32_t k = 0; k < leadPointCount && points < out->pointRoom; ++k)
        out->points[points++] = leadPoints[k];
    for (uint32_t k = 0; k < m_pointCount && points < out->pointRoom; ++k)
        out->points[points++] = m_points[k];
    out->planeCount = uint16_t(planes);
    out->pointCount = uint16_t(points);
    // The box covers every point, written or not, so a short record never shrinks it.
    fCasterVector lo{FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX}, hi{-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
    // The box starts inverted, so the first point sets both ends; without points it stays
    // inverted.
    auto grow = [&lo, &hi](const fCasterVector& p) {
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z), std::fmin(lo.w, p.w)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z), std::fmax(hi.w, p.w)};
    };
    for (uint32_t k = 0; k < leadPointCount; ++k)
        grow(leadPoints[k]);
    for (uint32_t k = 0; k < m_pointCount; ++k)
        grow(m_points[k]);
    out->boxMin = lo;
    out->boxMax = hi;
}

void fShadowCasterVolume::BuildFromFrustum(fCasterVolumeRecord* out, const fCasterFrustum& frustum, const fCasterVector& d,
                                           float distance)
{
    m_points = m_outPoints;
    m_planes = m_outPlanes;
    m_edges = m_spareEdges;
    std::memcpy(m_points, frustum.points, sizeof frustum.points);
    std::memcpy(m_planes, frustum.planes, sizeof frustum.planes);
    for (uint32_t e = 0; e < 12; ++e)
        m_edges[e] = {kCasterFrustumEdges[e].face0, kCasterFrustumEdges[e].face1, kCasterFrustumEdges[e].point0,
                      kCasterFrustumEdges[e].point1};
    m_pointCount = 8, m_planeCount = 6, m_edgeCount = 12;
    // Initialise and a finished build both leave the A arrays as output, so the input was just
    // loaded into A and B is free for Extrude to fill.
    m_outPoints = m_pointsB;
    m_outPlanes = m_planesB;
    // The distance moves points only. No plane closes the swept end, so the planes stay open
    // towards the light.
    Extrude(d, 2, fCasterVector{}, distance);
    Write(out, d, nullptr, 0, nullptr, 0);
}

void fShadowCasterVolume::BuildFromFrustumPair(fCasterVolumeRecord* out, const fCasterFrustum& shadowCamera,
                                               const fCasterFrustum& viewCamera)
{
    m_points = m_outPoints;
    m_planes = m_outPlanes;
    m_edges = m_spareEdges;
    for (uint32_t i = 0; i < 4; ++i)
    {
        m_points[i] = viewCamera.points[i];
        // The far corners are replaced by the points where the view's long edges meet the shadow
        // frustum, and the view's far plane is not loaded.
        m_points[i + 4] = ClipSegment(shadowCamera, viewCamera, i, i + 4);
    }
    std::memcpy(m_planes, viewCamera.planes, sizeof(fCasterVector) * 5);
    for (uint32_t e = 0; e < 8; ++e)
        m_edges[e] = {kCasterOpenEdges[e].face0, kCasterOpenEdges[e].face1, kCasterOpenEdges[e].point0,
                      kCasterOpenEdges[e].point1};
    m_pointCount = 8, m_planeCount = 5, m_edgeCount = 8;
    m_outPoints = m_pointsB;
    m_outPlanes = m_planesB;
    const fCasterVector d = shadowCamera.forward;
    Extrude(d, 0, fCasterVector{}, 0.0f);
    // Starting at plane 1 leaves out the shadow camera's near plane, so objects in front of it are
    // not cut away.
    Write(out, d, shadowCamera.planes + 1, 5, shadowCamera.points, 8);
}

namespace
{
fCasterVector CasterOf(const fVector4& v) { return {v.f[0], v.f[1], v.f[2], v.f[3]}; }

fCasterFrustum CasterFrustumOf(const fVector4* planes, const fVector4* points, const fVector4& forward)
{
    fCasterFrustum f;
    for (int i = 0; i < 6; ++i)
        f.planes[i] = CasterOf(planes[i]);
    for (int i = 0; i < 8; ++i)
        f.points[i] = CasterOf(points[i]);
    f.forward = CasterOf(forward);
    return f;
}

fCasterVolumeRecord CasterRecordOver(fCasterVector* planes, fCasterVector* points, uint16_t planeRoom, uint16_t pointRoom)
{
    fCasterVolumeRecord record;
    record.planes = planes, record.points = points;
    // The record points at local arrays of kRoom entries, so a larger room from the caller is cut
    // to that size.
    record.planeRoom = planeRoom < fShadowCasterVolume::kRoom ? planeRoom : uint16_t(fShadowCasterVolume::kRoom);
    record.pointRoom = pointRoom < fShadowCasterVolume::kRoom ? pointRoom : uint16_t(fShadowCasterVolume::kRoom);
    return record;
}

void CopyCasterRecord(const fCasterVolumeRecord& from, frCullVolume& out)
{
    for (uint32_t i = 0; i < from.planeCount; ++i)
        out.planes[i] = fVector4(from.planes[i].x, from.planes[i].y, from.planes[i].z, from.planes[i].w);
    for (uint32_t i = 0; i < from.pointCount; ++i)
        out.points[i] = fVector4(from.points[i].x, from.points[i].y, from.points[i].z, from.points[i].w);
    out.planeCount = from.planeCount;
    out.pointCount = from.pointCount;
    // Flags are added to those already in the record, while the counts, the box and the origin are
    // replaced. The origin field carries the light direction here.
    out.flags |= from.flags;
    out.origin = fVector4(from.direction.x, from.direction.y, from.direction.z, 0.0f);
    out.boxMinimum = fVector4(from.boxMin.x, from.boxMin.y, from.boxMin.z, from.boxMin.w);
    out.boxMaximum = fVector4(from.boxMax.x, from.boxMax.y, from.boxMax.z, from.boxMax.w);
}
}  // namespace

void fShadowCasterVolume::BuildFromFrustum(frCullVolume& out, uint16_t planeRoom, uint16_t pointRoom,
                                           const frCullVolume& frustum, const float direction[3], float distance)
{
    // The forward axis is a filler; this path takes its direction from the argument.
    const fCasterFrustum f = CasterFrustumOf(frustum.planes, frustum.points, fVector4(0.0f, 0.0f, 1.0f, 0.0f));
    fCasterVector planes[kRoom], points[kRoom];
    fCasterVolumeRecord record = CasterRecordOver(planes, points, planeRoom, pointRoom);
    BuildFromFrustum(&record, f, fCasterVector{direction[0], direction[1], direction[2], 0.0f}, distance);
    CopyCasterRecord(record, out);
    // The box also covers every corner and its copy moved back by the distance: a caster whose
    // ray reaches the view within the distance is never outside it.
    for (int i = 0; i < 8; ++i)
        for (float t : {0.0f, distance})
            for (int l = 0; l < 3; ++l)
            {
                // Extrude leaves out corners that lie only on dropped faces, so the box is grown
                // from the source corners. With direction y = -1 and distance 50, a corner at y =
                // 3 stretches it from 3 to 53.
                const float v = frustum.points[i].f[l] - t * direction[l];
                out.boxMinimum.f[l] = std::fmin(out.boxMinimum.f[l], v);
                out.boxMaximum.f[l] = std::fmax(out.boxMaximum.f[l], v);
            }
}

void fShadowCasterVolume::BuildFromFrustumPair(frCullVolume& out, uint16_t planeRoom, uint16_t pointRoom,
                                               frCamera& shadowCamera, frCamera& viewCamera)
{
    // The planes and corners are read directly below, so a camera that moved would otherwise give
    // its old frustum.
    for (frCamera* c : {&shadowCamera, &viewCamera})
        if (c->DirtyFlags & frCamera::DirtyFrustum)
            c->UpdateFrustum();
    const fCasterFrustum shadow =
        CasterFrustumOf(shadowCamera.FrustumPlanes, shadowCamera.FrustumCorners, shadowCamera.Transform.row[2]);
    const fCasterFrustum view = CasterFrustumOf(viewCamera.FrustumPlanes, viewCamera.FrustumCorners, viewCamera.Transform.row[2]);
    fCasterVector planes[kRoom], points[kRoom];
    fCasterVolumeRecord record = CasterRecordOver(planes, points, planeRoom, pointRoom);
    BuildFromFrustumPair(&record, shadow, view);
    CopyCasterRecord(record, out);
}

void fShadowCasterVolumeBuilder::Build(const frCullVolume& view, const float direction[3], float distance,
                                       frCullVolume& out) const
{
    // A view volume that is not a closed frustum keeps the subset builder's answer.
    if (view.planeCount < 6 || view.pointCount < 8)
    {
        PlaneSubsetShadowCasterBuilder().Build(view, direction, distance, out);
        return;
    }
    // The working arrays live in this local object, so the const Build keeps no state between
    // calls.
    fShadowCasterVolume volume;
    volume.BuildFromFrustum(out, kPlaneRoom, kPointRoom, view, direction, distance);
}
