// Culling volume operations. TestBox rejects only on the corner nearest inside each plane, so a
// box inside another never classifies further out: an index may skip a node's loose box without
// losing an item it holds. NaN distances count as outside.
#include "render/cull/frCullVolume.h"

#include <cfloat>
#include <cmath>

namespace
{
// Builds convex volumes from corner points, moves them, and classifies spheres and boxes against
// them. The planes carry the shape; the bounds derived from the points only sharpen TestBox once
// every plane has let a box through. The bounds must therefore follow a change of the points:
// Transform refreshes them itself, while direct edits need RecomputeBounds. Normals must be unit
// length for TestSphere, which compares its radius with plane distances.
inline float CullDot3(const fVector4& n, float x, float y, float z) { return n.f[0] * x + n.f[1] * y + n.f[2] * z; }
} // namespace

void frCullVolume::RecomputeBounds()
{
    for (int l = 0; l < 4; ++l)
    {
        boxMinimum.f[l] = FLT_MAX;
        boxMaximum.f[l] = -FLT_MAX;
    }
    for (uint16_t i = 0; i < pointCount; ++i)
        for (int l = 0; l < 4; ++l)
        {
            boxMinimum.f[l] = std::fmin(boxMinimum.f[l], points[i].f[l]);
            boxMaximum.f[l] = std::fmax(boxMaximum.f[l], points[i].f[l]);
        }
}

void frCullVolume::Transform(frCullVolume& dst, const fMatrix44& m) const
{
    const fVector4* M = m.row;
    const bool direction = (flags & kOriginIsDirection) != 0;
    fVector4 o;
    for (int l = 0; l < 4; ++l)
        o.f[l] = origin.f[0] * M[0].f[l] + origin.f[1] * M[1].f[l] + origin.f[2] * M[2].f[l] + (direction ? 0.0f : M[3].f[l]);
    dst.origin = o;
    for (int l = 0; l < 4; ++l)
    {
        dst.boxMinimum.f[l] = FLT_MAX;
        dst.boxMaximum.f[l] = -FLT_MAX;
    }
    for (uint16_t i = 0; i < pointCount; ++i)
    {
        // The local copies p and q, here and in the plane loop, allow dst to be this same volume:
        // a source value is read in full before its slot is overwritten.
        const fVector4 p = points[i];
        fVector4 q;
        for (int l = 0; l < 4; ++l)
        {
            q.f[l] = p.f[0] * M[0].f[l] + p.f[1] * M[1].f[l] + p.f[2] * M[2].f[l] + M[3].f[l];
            dst.boxMinimum.f[l] = std::fmin(dst.boxMinimum.f[l], q.f[l]);
            dst.boxMaximum.f[l] = std::fmax(dst.boxMaximum.f[l], q.f[l]);
        }
        dst.points[i] = q;
    }
    for (uint16_t i = 0; i < planeCount; ++i)
    {
        const fVector4 p = planes[i];
        fVector4 q;
        for (int l = 0; l < 3; ++l)
            q.f[l] = p.f[0] * M[0].f[l] + p.f[1] * M[1].f[l] + p.f[2] * M[2].f[l];
        // A translation T shifts the plane by the rotated normal dotted with T: n = (1, 0, 0), d =
        // 5 moved by (3, 0, 0) gives d = 8. This holds for rigid matrices only.
        q.f[3] = p.f[3] + CullDot3(q, M[3].f[0], M[3].f[1], M[3].f[2]);
        dst.planes[i] = q;
    }
    dst.planeCount = planeCount;
    dst.pointCount = pointCount;
    dst.flags = flags;
}

void frCullVolume::CopyTo(frCullVolume& dst) const
{
    dst.planeCount = planeCount;
    dst.pointCount = pointCount;
    dst.flags = flags;
    dst.boxMinimum = boxMinimum;
    dst.boxMaximum = boxMaximum;
    dst.origin = origin;
    for (uint16_t i = 0; i < planeCount; ++i)
        dst.planes[i] = planes[i];
    for (uint16_t i = 0; i < pointCount; ++i)
        dst.points[i] = points[i];
}

int frCullVolume::TestSphere(const float centre[3], float radius) const
{
    bool crossed = false;
    for (uint16_t i = 0; i < planeCount; ++i)
    {
        const float dist = CullDot3(planes[i], centre[0], centre[1], centre[2]) - planes[i].f[3];
        if (dist > radius)
            return -1;
        // With radius 2, distances 3, 1 and -2 mean outside, crossed and not crossed, so a sphere
        // touching a plane from inside still counts as inside.
        if (dist > -radius)
            crossed = true;
    }
    return crossed ? 0 : 1;
}

int frCullVolume::TestBox(const float minimum[3], const float maximum[3]) const
{
    if (planeCount == 0)
        return 1;
    bool crossed = false;
    for (uint16_t i = 0; i < planeCount; ++i)
    {
        const fVector4& n = planes[i];
        const float nx = n.f[0] > 0.0f ? minimum[0] : maximum[0];
        const float ny = n.f[1] > 0.0f ? minimum[1] : maximum[1];
        const float nz = n.f[2] > 0.0f ? minimum[2] : maximum[2];
        // For n = (1, 0, 0), d = 5, a box spanning x 6..8 has its nearest corner at distance 1 and
        // is rejected. A box spanning 4..8 gives -1 here and 3 at the far corner, so it crosses.
        // The negated comparison makes a NaN distance reject too.
        if (!(CullDot3(n, nx, ny, nz) - n.f[3] <= 0.0f))
            return -1;
        // One crossed plane already rules out the inside result, so later planes skip the far
        // corner but can still reject.
        if (!crossed)
        {
            const float fx = n.f[0] > 0.0f ? maximum[0] : minimum[0];
            const float fy = n.f[1] > 0.0f ? maximum[1] : minimum[1];
            const float fz = n.f[2] > 0.0f ? maximum[2] : minimum[2];
            if (CullDot3(n, fx, fy, fz) - n.f[3] > 0.0f)
                crossed = true;
        }
    }
    if (!crossed)
        return 1;
    if (pointCount == 0)
        return 0;
    // Near a sharp edge a box can straddle planes without reaching the volume, and comparing
    // bounds catches such cases. It needs points, since the bounds are derived from them.
    for (int a = 0; a < 3; ++a)
        if (boxMaximum.f[a] <= minimum[a] || maximum[a] <= boxMinimum.f[a])
            return -1;
    return 0;
}

uint32_t frCullVolume::ComputeViewMask(const uint32_t* viewMaskTable, uint32_t key, const float minimum[3],
                                       const float maximum[3], const frCullVolume* const* views,
                                       const uint32_t* viewBits, uint32_t viewCount)
{
    // Only the low nine bits of the key count: key 513 selects mask 1, which is word 3 of the
    // table. The class bit is checked before the costlier box test.
    const uint32_t e = viewMaskTable[2 + (key & 511u)];
    uint32_t mask = 0;
    for (uint32_t v = 0; v < viewCount; ++v)
        if ((e & viewBits[v]) != 0 && views[v]->TestBox(minimum, maximum) != -1)
            mask |= viewBits[v];
    return mask;
}

fVector4 frPlaneFromCorners(const fVector4& p0, const fVector4& a, const fVector4& b)
{
    const float ux = b.f[0] - p0.f[0], uy = b.f[1] - p0.f[1], uz = b.f[2] - p0.f[2];
    const float vx = a.f[0] - p0.f[0], vy = a.f[1] - p0.f[1], vz = a.f[2] - p0.f[2];
    float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
    // The first test catches zero and NaN lengths, the second an overflow to infinity; dividing by
    // any of these would spoil the normal.
    if (!(len > 0.0f) || !std::isfinite(len))
    {
        nx = 0.0f;
        ny = 0.0f;
        nz = 1.0f;
    }
    else
    {
        nx /= len;
        ny /= len;
        nz /= len;
    }
    return fVector4(nx, ny, nz, nx * p0.f[0] + ny * p0.f[1] + nz * p0.f[2]);
}

void frFrustumPlanesFromCorners(const fVector4 c[8], fVector4 planes[6], bool skipFar)
{
    // The corner order sets the outward side. With x right, y up and z towards the far corners,
    // the near plane's normal is y cross x = (0, 0, -1); swapping two arguments would turn a plane
    // inside out.
    planes[0] = frPlaneFromCorners(c[0], c[1], c[2]);
    planes[1] = frPlaneFromCorners(c[4], c[0], c[6]);
    planes[2] = frPlaneFromCorners(c[1], c[5], c[3]);
    planes[3] = frPlaneFromCorners(c[2], c[3], c[6]);
    planes[4] = frPlaneFromCorners(c[4], c[5], c[0]);
    // When the far plane is skipped planes[5] is left unwritten, so the caller must count five
    // planes.
    if (!skipFar)
        planes[5] = frPlaneFromCorners(c[5], c[4], c[7]);
}
