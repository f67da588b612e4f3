// Camera matrices and frusta. Row vectors (p * M), left-handed view space, D3D clip depth 0..1;
// the cached projection uses reversed depth. Plane normals point out of the frustum when the
// transform's axes satisfy right x up = forward.
#include "render/views/frCamera.h"

#include <cmath>

namespace
{
// The last row is weighted by v's w, so a point with w 1 is translated while a direction with w 0
// is not.
fVector4 CamRowTimes(const fVector4& v, const fMatrix44& m)
{
    fVector4 r;
    for (int j = 0; j < 4; ++j)
        r.f[j] = v.f[0] * m.row[0].f[j] + v.f[1] * m.row[1].f[j] + v.f[2] * m.row[2].f[j] + v.f[3] * m.row[3].f[j];
    return r;
}

fMatrix44 CamZero()
{
    fMatrix44 m;
    for (auto& r : m.row)
        r = fVector4(0.0f, 0.0f, 0.0f, 0.0f);
    return m;
}

// Clip z becomes w - z, so the depth z/w becomes 1 - z/w whatever w is: 0.25 turns into 0.75, near
// goes from 0 to 1 and far from 1 to 0.
void CamReverseColumn2(fMatrix44& m)
{
    for (auto& r : m.row)
        r.f[2] = r.f[3] - r.f[2];
}
} // namespace

// The volume's planes and points are pointers into this camera's own arrays. The derived matrices
// are not built here; DirtyFlags starts as DirtyAll so that the getters build them on first use.
frCamera::frCamera()
{
    Transform = fMatrix44::Identity();
    ProjectionMatrix = fMatrix44::Identity();
    Frustum.planes = FrustumPlanes;
    Frustum.points = FrustumCorners;
    Frustum.planeCount = 6;
    Frustum.pointCount = 8;
    Frustum.flags = 0;
}

// The volume must point at this camera's arrays before Assign runs, because Assign copies the
// volume through CopyTo and does not set those pointers itself.
frCamera::frCamera(const frCamera& other)
{
    Frustum.planes = FrustumPlanes;
    Frustum.points = FrustumCorners;
    Frustum.planeCount = 0;
    Frustum.pointCount = 0;
    Frustum.flags = 0;
    Assign(other);
}

frCamera& frCamera::operator=(const frCamera& other)
{
    if (this != &other)
        Assign(other);
    return *this;
}

// The cached matrices travel together with DirtyFlags, so a cache that was stale in the source
// stays marked stale here and is rebuilt on the next request.
void frCamera::Assign(const frCamera& o)
{
    Transform = o.Transform;
    o.Frustum.CopyTo(Frustum);
    View = o.View;
    Projection = o.Projection;
    ViewProjection = o.ViewProjection;
    DirtyFlags = o.DirtyFlags;
    ZNear = o.ZNear;
    ZFar = o.ZFar;
    ZBias = o.ZBias;
    AspectRatio = o.AspectRatio;
    ProjectionKind = o.ProjectionKind;
    UseDepthRow = o.UseDepthRow;
    DepthRow = o.DepthRow;
    FOVY = o.FOVY;
    OrthoScale = o.OrthoScale;
    OrthoW = o.OrthoW;
    ProjectionOffsetX = o.ProjectionOffsetX;
    ProjectionOffsetY = o.ProjectionOffsetY;
    ProjectionMatrix = o.ProjectionMatrix;
}

// Inverts the transform by transposing its axes and projecting the negated position on them. That
// is the inverse only while the axes are orthonormal; a scaled Transform would give a wrong view.
// With unscaled world axes and position (0, 0, 5), row 3 is (0, 0, -5, 1), which takes the
// camera's position to the origin. Only the view bit is cleared, so whoever moves the camera also
// has to set the view-projection and frustum bits.
const fMatrix44* frCamera::GetViewMatrix()
{
    if (DirtyFlags & DirtyView)
    {
        const fVector4& R = Transform.row[0];
        const fVector4& U = Transform.row[1];
        const fVector4& F = Transform.row[2];
        const fVector4& P = Transform.row[3];
        for (int i = 0; i < 3; ++i)
            View.row[i] = fVector4(R.f[i], U.f[i], F.f[i], 0.0f);
        auto dot = [&](const fVector4& a) { return P.f[0] * a.f[0] + P.f[1] * a.f[1] + P.f[2] * a.f[2]; };
        View.row[3] = fVector4(-dot(R), -dot(U), -dot(F), 1.0f);
        DirtyFlags &= ~uint32_t(DirtyView);
    }
    return &View;
}

const fMatrix44* frCamera::GetProjectionMatrix()
{
    if (DirtyFlags & DirtyProjection)
    {
        BuildProjectionMatrix(Projection, *this, true);
        DirtyFlags &= ~uint32_t(DirtyProjection);
    }
    return &Projection;
}

fMatrix44& frCamera::BuildProjectionMatrix(fMatrix44& out, const frCamera& c, bool reversed)
{
    // Perspective depth is built once for both directions as s * forward + b. With n = 1, f = 101
    // and reversed depth, the z terms are -0.01 and 1.01: view z 1 gives 1 / 1 = 1, and view z 101
    // gives 0 / 101 = 0. The far distance must differ from the biased near.
    const float s = reversed ? -1.0f : 1.0f;
    const float b = reversed ? 1.0f : 0.0f;
    const float n = c.ZNear * (1.0f + c.ZBias);
    const float f = c.ZFar;
    const float a = c.AspectRatio;
    fMatrix44 m = CamZero();
    switch (c.ProjectionKind)
    {
    case Perspective:
    case PerspectiveInfiniteFar:
        if (!c.UseDepthRow)
        {
            const float t = std::tan(c.FOVY / 2.0f);
            // The offsets slide the window without resizing it: r - l stays 2 * t * a, and row 2's
            // x term comes out as 2 * ProjectionOffsetX. An offset of 0.25 shifts x/w by 0.5.
            const float r = t * a * (1.0f - 2.0f * c.ProjectionOffsetX);
            const float l = -t * a * (1.0f + 2.0f * c.ProjectionOffsetX);
            const float tp = t * (1.0f - 2.0f * c.ProjectionOffsetY);
            const float bt = -t * (1.0f + 2.0f * c.ProjectionOffsetY);
            m.row[0].f[0] = 2.0f / (r - l);
            m.row[1].f[1] = 2.0f / (tp - bt);
            m.row[2].f[0] = (r + l) / (l - r);
            m.row[2].f[1] = (tp + bt) / (bt - tp);
            m.row[2].f[3] = 1.0f;
            if (c.ProjectionKind == Perspective)
            {
                m.row[2].f[2] = s * f / (f - n) + b;
                m.row[3].f[2] = -s * n * f / (f - n);
            }
            else
            {
                // The limit of the finite case as f grows. Reversed, the terms are 0 and n, so
                // depth is n / z and approaches 0 without reaching it.
                m.row[2].f[2] = s + b;
                m.row[3].f[2] = -s * n;
            }
        }
        else
        {
            const float ct = std::cos(c.FOVY / 2.0f) / std::sin(c.FOVY / 2.0f);
            m.row[0].f[0] = ct / a;
            m.row[1].f[1] = ct;
            m.row[0].f[2] = c.DepthRow.f[0];
            m.row[1].f[2] = c.DepthRow.f[1];
            m.row[2].f[2] = reversed ? 1.0f - c.DepthRow.f[2] : c.DepthRow.f[2];
            m.row[3].f[2] = reversed ? -c.DepthRow.f[3] : c.DepthRow.f[3];
            m.row[2].f[3] = 1.0f;
        }
        break;
    case Orthographic:
    {
        // Dividing by w = OrthoW leaves a half width of OrthoW / OrthoScale and a forward depth of
        // (z - n) / (f - n); the reversed branch yields one minus that.
        const float w = c.OrthoW;
        m.row[0].f[0] = c.OrthoScale;
        m.row[1].f[1] = c.OrthoScale * a;
        m.row[3].f[3] = w;
        if (!reversed)
        {
            m.row[2].f[2] = w / (f - n);
            m.row[3].f[2] = -w * n / (f - n);
        }
        else
        {
            m.row[2].f[2] = -w / (f - n);
            m.row[3].f[2] = w + w * n / (f - n);
        }
        break;
    }
    case Matrix:
        m = c.ProjectionMatrix;
        if (reversed)
            CamReverseColumn2(m);
        break;
    case MatrixNearFar:
        m = c.ProjectionMatrix;
        // Only the two depth terms of the supplied matrix are replaced, here from ZNear without
        // ZBias. They are written for forward depth, so the reversal has to follow.
        m.row[2].f[2] = c.ZFar / (c.ZFar - c.ZNear);
        m.row[3].f[2] = c.ZNear * c.ZFar / (c.ZNear - c.ZFar);
        if (reversed)
            CamReverseColumn2(m);
        break;
    default:
        m = fMatrix44::Identity();
        if (reversed)
        {
            m.row[2].f[2] = -1.0f;
            m.row[3].f[2] = 1.0f;
        }
        break;
    }
    // out may be a matrix inside c, as when GetProjectionMatrix passes Projection, so it is
    // written only after c has been read.
    out = m;
    return out;
}

// Rebuilds whether or not the bit is set. The product is view first, then projection, as row
// vectors require.
void frCamera::UpdateViewProjection()
{
    const fMatrix44& v = *GetViewMatrix();
    const fMatrix44& p = *GetProjectionMatrix();
    for (int i = 0; i < 4; ++i)
        ViewProjection.row[i] = CamRowTimes(v.row[i], p);
    DirtyFlags &= ~uint32_t(DirtyViewProjection);
}

void frCamera::UpdateFrustum()
{
    fVector4 local[8];
    if (ProjectionKind == Identity)
    {
        for (int i = 0; i < 8; ++i)
            local[i] = fVector4((i & 1) ? ZFar : -ZFar, (i & 2) ? ZFar : -ZFar, (i & 4) ? ZFar : ZNear, 1.0f);
    }
    else
    {
        const fMatrix44& pr = *GetProjectionMatrix();
        // The clip w at the near and far distances. Corners scaled by it need no divide after the
        // inverse: with a 90 degree FOVY, aspect 1 and ZFar 100, far corner 7 is clip (100, 100,
        // 0, 100) and view (100, 100, 100). Bit 0 of the index picks +x, bit 1 +y and bit 2 far.
        const float wN = ZNear * pr.row[2].f[3] + pr.row[3].f[3];
        const float wF = ZFar * pr.row[2].f[3] + pr.row[3].f[3];
        fMatrix44 q;
        fMatrix44::Inverse(q, pr);
        for (int i = 0; i < 8; ++i)
        {
            const bool far = (i & 4) != 0;
            const float w = far ? wF : wN;
            const fVector4 clip((i & 1) ? w : -w, (i & 2) ? w : -w, far ? 0.0f : w, w);
            local[i] = CamRowTimes(clip, q);
        }
    }
    const fVector4& R = Transform.row[0];
    const fVector4& U = Transform.row[1];
    const fVector4& F = Transform.row[2];
    const fVector4& P = Transform.row[3];
    Frustum.origin = P;
    // The position is added whole and the local w ignored. This matters for an infinite far plane,
    // whose far corners come back with w 0 but must still sit at ZFar from the camera.
    for (int i = 0; i < 8; ++i)
    {
        fVector4 w;
        for (int l = 0; l < 4; ++l)
            w.f[l] = local[i].f[0] * R.f[l] + local[i].f[1] * U.f[l] + local[i].f[2] * F.f[l] + P.f[l];
        FrustumCorners[i] = w;
    }
    Frustum.pointCount = 8;
    Frustum.RecomputeBounds();
    const bool infinite = ProjectionKind == PerspectiveInfiniteFar;
    frFrustumPlanesFromCorners(FrustumCorners, FrustumPlanes, infinite);
    // Without a far plane the sixth plane is left out of the tests rather than kept stale.
    Frustum.planeCount = infinite ? 5 : 6;
    DirtyFlags &= ~uint32_t(DirtyFrustum);
}

// Measures in view space, so moving or turning the camera leaves the result unchanged. From one
// corner at depthB it takes the longer distance to the opposite corners at both depths. With a 90
// degree FOVY, aspect 1 and depths 1 and 10, these are about 17.97 and 28.28, so 28.28 is
// returned. Swapping the depths changes the answer.
float frCamera::ComputeSliceBoundingRadius(float depthA, float depthB)
{
    const fMatrix44 pr = *GetProjectionMatrix();
    fMatrix44 q;
    fMatrix44::Inverse(q, pr);
    auto corner = [&](float d, float sx, float sy) {
        const float w = d * pr.row[2].f[3] + pr.row[3].f[3];
        return CamRowTimes(fVector4(sx * w, sy * w, d * pr.row[2].f[2] + pr.row[3].f[2], w), q);
    };
    const fVector4 k = corner(depthB, -1.0f, -1.0f);
    auto dist = [&](const fVector4& p) {
        const float x = p.f[0] - k.f[0], y = p.f[1] - k.f[1], z = p.f[2] - k.f[2];
        return std::sqrt(x * x + y * y + z * z);
    };
    return std::fmax(dist(corner(depthA, 1.0f, 1.0f)), dist(corner(depthB, 1.0f, 1.0f)));
}

// out.points and out.planes must already have room for 8 and 6 entries, as they are written
// through but not set here. The near and far distances must differ.
void frBuildLocalFrustum(frCullVolume& out, float fov, float aspect, float n, float r)
{
    const float ys = std::cos(fov / 2.0f) / std::sin(fov / 2.0f);
    const float xs = ys / aspect;
    fMatrix44 p = CamZero();
    p.row[0].f[0] = xs;
    p.row[1].f[1] = ys;
    p.row[2].f[2] = r / (r - n);
    p.row[2].f[3] = 1.0f;
    p.row[3].f[2] = -n * r / (r - n);
    fMatrix44 q;
    fMatrix44::Inverse(q, p);
    for (int i = 0; i < 8; ++i)
    {
        const bool far = (i & 4) != 0;
        const float w = far ? r : n;
        const fVector4 clip((i & 1) ? w : -w, (i & 2) ? w : -w, far ? r : 0.0f, w);
        out.points[i] = CamRowTimes(clip, q);
    }
    out.pointCount = 8;
    out.planeCount = 6;
    out.flags = 0;
    out.origin = fVector4(0.0f, 0.0f, 0.0f, 1.0f);
    frFrustumPlanesFromCorners(out.points, out.planes, false);
    out.RecomputeBounds();
}
