// The cascade fit: slices of the view camera's depth, each covered by a square (or fitted) light
// camera whose centre snaps to whole steps of texels, so that a moving camera never makes the
// shadow's edges crawl.
#include "render/post/Shadows/fRenderDirectionalShadowFit.h"

#include "kestro/src/core/kestromath/fRotation.h"
#include "render/core/material/fRenderLighting.h"

#include <algorithm>
#include <cmath>

namespace
{
// Turns depth slices of the view into orthographic light cameras and writes the rows, boxes and
// distances that describe them into the light's block. Fit takes the cascades in order, because a
// slice normally starts where the one before it ended. For each it picks two axes across the
// light, measures the slice's corners along them, snaps the centre, and derives cameras, boxes and
// atlas rows from the same extents, so these must change together. Publish comes after Fit, since
// it computes the fade from the end distances Fit stored. The axis searches share one angle
// convention: cos on the quantised perpendicular, sin on its cross product with the light.
struct ShadowVec
{
    float x, y, z;
};

ShadowVec ShadowVecOf(const fVector4& v) { return {v.f[0], v.f[1], v.f[2]}; }
float ShadowDot(const ShadowVec& a, const ShadowVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
ShadowVec ShadowCross(const ShadowVec& a, const ShadowVec& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
ShadowVec ShadowScaled(const ShadowVec& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
ShadowVec ShadowSum(const ShadowVec& a, const ShadowVec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
ShadowVec ShadowDifference(const ShadowVec& a, const ShadowVec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Unit length, or (0, 0, 1) for a zero or not-a-number length.
ShadowVec ShadowNormalised(const ShadowVec& v)
{
    const float l = std::sqrt(ShadowDot(v, v));
    // The negated test also catches NaN, which fails every comparison. The second test catches a
    // squared length that overflowed to infinity, where scaling by 1/l would give a zero vector.
    if (!(l > 0.0f) || !std::isfinite(l))
        return {0.0f, 0.0f, 1.0f};
    return ShadowScaled(v, 1.0f / l);
}

// Compared with squared lengths, so for a unit vector it means a part of about 0.00035 across the
// light, or roughly 0.02 degrees off the light's axis.
constexpr float kShadowAngleEpsilon = 1.1920929e-7f;
constexpr float kShadowSnapAngle = 3.14159265f / 6.0f;
constexpr float kShadowQuarterTurn = 3.14159265f / 2.0f;

// Rounded up to a multiple of an eighth of the next power of two: extents change in few steps.
float QuantiseExtentUp(float e)
{
    // Zero, negative and NaN extents return unchanged, which keeps them away from the logarithm.
    // For 5.3 the next power of two is 8 and the step 1, giving 6; for 9 the step is 2, giving 10.
    // The result is never below a positive finite input, rounding error aside, so the slice still
    // fits.
    if (!(e > 0.0f))
        return e;
    const float s = std::exp2(std::ceil(std::log2(e))) * 0.125f;
    return std::ceil(e / s) * s;
}

// Folds an angle into one quarter turn, as a square looks the same after each. With snap, 130
// degrees goes to 120 and then 30.
float ReducedAngle(float angle, bool snap)
{
    if (snap)
        angle = std::round(angle / kShadowSnapAngle) * kShadowSnapAngle;
    angle = std::fmod(angle, kShadowQuarterTurn);
    // fmod keeps the sign of its input, so a negative angle needs a quarter turn added: -50
    // degrees snaps to -60 and ends at 30.
    return angle < 0.0f ? angle + kShadowQuarterTurn : angle;
}

// The extent of the slice camera's eight corners along an axis.
float CornerExtent(const frCamera& slice, const ShadowVec& axis)
{
    float lo = INFINITY, hi = -INFINITY;
    for (const fVector4& c : slice.FrustumCorners)
    {
        const float d = ShadowDot(ShadowVecOf(c), axis);
        lo = std::min(lo, d), hi = std::max(hi, d);
    }
    return hi - lo;
}

ShadowVec PerpendicularOf(const ShadowVec& L)
{
    float p[3];
    const float l[3] = {L.x, L.y, L.z};
    DirectionalShadowFit::QuantisedPerpendicular(l, p);
    return {p[0], p[1], p[2]};
}

// The up axis whose square around the slice is smallest, over ten directions of the slice.
ShadowVec RotationSearchAxis(const frCamera& slice, const ShadowVec& L, bool snap)
{
    // U and T span the plane across the light. L must be unit length and U perpendicular to it, or
    // the angles below would be skewed.
    const ShadowVec U = PerpendicularOf(L), T = ShadowCross(U, L);
    const fVector4* k = slice.FrustumCorners;
    ShadowVec candidates[10] = {ShadowVecOf(slice.Transform.row[0]), ShadowVecOf(slice.Transform.row[1])};
    // Corners 0 to 3 are the near plane and 4 to 7 the far plane in the same order, so these are
    // the slice's four side edges.
    for (int i = 0; i < 4; ++i)
        candidates[2 + i] = ShadowDifference(ShadowVecOf(k[i + 4]), ShadowVecOf(k[i]));
    // The far plane's edges and the near edges below them, corners numbered x by bit 0, y by bit 1.
    static constexpr int kEdges[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};
    for (int i = 0; i < 4; ++i)
    {
        const int a = kEdges[i][0], b = kEdges[i][1];
        const ShadowVec farCentre = ShadowScaled(ShadowSum(ShadowVecOf(k[a + 4]), ShadowVecOf(k[b + 4])), 0.5f);
        const ShadowVec nearCentre = ShadowScaled(ShadowSum(ShadowVecOf(k[a]), ShadowVecOf(k[b])), 0.5f);
        candidates[6 + i] = ShadowDifference(farCentre, nearCentre);
    }
    // U remains the answer if every candidate is skipped.
    ShadowVec best = U;
    float bestSize = INFINITY;
    for (const ShadowVec& c : candidates)
    {
        const float length = std::sqrt(ShadowDot(c, c));
        if (!(length > 0.0f))
            continue;
        const ShadowVec n = ShadowScaled(c, 1.0f / length);
        const float cu = ShadowDot(n, U), ct = ShadowDot(n, T);
        // A candidate almost parallel to the light has next to no part in the plane, so its angle
        // would be noise.
        if (cu * cu + ct * ct < kShadowAngleEpsilon)
            continue;
        const float angle = ReducedAngle(std::atan2(ct, cu), snap);
        const ShadowVec axis = ShadowSum(ShadowScaled(U, std::cos(angle)), ShadowScaled(T, std::sin(angle)));
        // The square's side is the larger of the two extents. The sign of the second axis does not
        // matter to an extent.
        float size = std::max(CornerExtent(slice, axis), CornerExtent(slice, ShadowCross(axis, L)));
        if (snap)
            size = QuantiseExtentUp(size);
        // The strict comparison lets the earlier candidate win a tie. With snap, sizes 5.2 and 5.9
        // both become 6, so small changes in size do not flip the axis.
        if (size < bestSize)
            bestSize = size, best = axis;
    }
    return best;
}

// The up axis turned with the camera's heading, an eighth of a turn off it.
ShadowVec CameraAlignedAxis(const frCamera& slice, const ShadowVec& L, bool snap)
{
    const ShadowVec U = PerpendicularOf(L), T = ShadowCross(U, L);
    const ShadowVec forward = ShadowVecOf(slice.Transform.row[2]);
    const float cu = ShadowDot(forward, U), ct = ShadowDot(forward, T);
    // Looking straight along the light leaves no heading in the plane, so the axis falls back to
    // one that depends on the light alone.
    if (cu * cu + ct * ct < kShadowAngleEpsilon)
        return U;
    // The eighth of a turn is added before snapping: a heading of 20 degrees becomes 65, which
    // stays 65 without snap and becomes 60 with it.
    const float angle = ReducedAngle(std::atan2(ct, cu) + 3.14159265f / 4.0f, snap);
    return ShadowSum(ShadowScaled(U, std::cos(angle)), ShadowScaled(T, std::sin(angle)));
}

void SetOrthographicCamera(frCamera& camera, const ShadowVec& right, const ShadowVec& up, const ShadowVec& forward,
                           const ShadowVec& position, float zFar, float scale, float aspect)
{
    camera.Transform.row[0] = fVector4(right.x, right.y, right.z, 0.0f);
    camera.Transform.row[1] = fVector4(up.x, up.y, up.z, 0.0f);
    camera.Transform.row[2] = fVector4(forward.x, forward.y, forward.z, 0.0f);
    camera.Transform.row[3] = fVector4(position.x, position.y, position.z, 1.0f);
    camera.ProjectionKind = frCamera::Orthographic;
    // Fit relies on this near distance of 1 in nearDistance and in the depth row; change all of
    // them together.
    camera.ZNear = 1.0f;
    camera.ZFar = zFar;
    camera.ZBias = 0.0f;
    camera.OrthoScale = scale;
    camera.OrthoW = 1.0f;
    camera.AspectRatio = aspect;
    camera.ProjectionOffsetX = camera.ProjectionOffsetY = 0.0f;
    camera.DirtyFlags = frCamera::DirtyAll;
}

void WriteShadowRow(float* row, const ShadowVec& axis, float scale, const ShadowVec& origin, float offset)
{
    row[0] = axis.x * scale, row[1] = axis.y * scale, row[2] = axis.z * scale;
    // Folds the origin into the constant term: the row applied to a point p gives offset + scale *
    // dot(axis, p - origin), so the origin itself maps to offset.
    row[3] = offset - scale * ShadowDot(axis, origin);
}
}  // namespace

namespace DirectionalShadowFit
{
uint32_t PublishedCascades(uint32_t quality)
{
    return std::min(ShadowQuality::GetCascadeCount(quality), fRenderShadowCascades::kCascades);
}

void AtlasLayout(uint32_t quality, uint32_t& columns, uint32_t& rows)
{
    static constexpr uint32_t kLayout[6][2] = {{1, 1}, {2, 1}, {3, 1}, {2, 2}, {3, 2}, {4, 2}};
    columns = quality < 6 ? kLayout[quality][0] : 0;
    rows = quality < 6 ? kLayout[quality][1] : 0;
}

int32_t DepthBiasUnits(float depthBias)
{
    // The product is taken in double and truncated towards zero, so a bias of 0.0001 gives -1677.
    return -int32_t(double(depthBias) * 16777215.0);
}

void LightAxis(const float direction[3], float out[3])
{
    const ShadowVec n = ShadowNormalised({direction[0], direction[1], direction[2]});
    out[0] = n.x, out[1] = n.y, out[2] = n.z;
}

void QuantisedPerpendicular(const float l[3], float out[3])
{
    // The largest component of L always stays in the chosen pair, so for a unit L the vector is at
    // least about 0.577 long before normalising. An x and y tie for largest goes to the second
    // case; the last case is reached when z is strictly largest.
    const float ax = std::fabs(l[0]), ay = std::fabs(l[1]), az = std::fabs(l[2]);
    ShadowVec p;
    if (az <= ay && ax < ay)
        p = {l[1], -l[0], 0.0f};
    else if (ay <= ax && az <= ax)
        p = {-l[2], 0.0f, l[0]};
    else
        p = {0.0f, l[2], -l[1]};
    p = ShadowNormalised(p);
    p = {std::round(p.x * 8.0f) / 8.0f, std::round(p.y * 8.0f) / 8.0f, std::round(p.z * 8.0f) / 8.0f};
    const ShadowVec L{l[0], l[1], l[2]};
    // Rounding tips p off the perpendicular, so its part along L is removed. This is exact only
    // for a unit L.
    p = ShadowNormalised(ShadowDifference(p, ShadowScaled(L, ShadowDot(p, L))));
    out[0] = p.x, out[1] = p.y, out[2] = p.z;
}

uint32_t Fit(const DirectionalShadowSettings& s, const frCamera& viewCamera, const float lightDirection[3],
             fRenderShadowCascades& block, Cascade* cascades)
{
    uint32_t columns = 0, rows = 0;
    AtlasLayout(s.quality, columns, rows);
    const uint32_t count = PublishedCascades(s.quality);
    // Leaves before the tile arithmetic, which divides by columns and rows.
    if (count == 0)
        return 0;
    const float res = float(s.resolution);
    const float W = float(columns) * res, H = float(rows) * res;
    // The slice's extent covers m texels and the rest of the tile is border. With 1024 texels, a
    // guard of 8 and a blend of 16, m is 1000. Guard and blend together must stay below the
    // resolution, since m is a divisor below.
    const float m = res - s.guardTexels - s.blendTexels;
    // The copy with the widened field of view serves only the bounding diameter; the slice cameras
    // keep the view's own field of view.
    frCamera C(viewCamera);
    if (s.minimumFieldOfViewEnabled && C.FOVY < s.minimumFieldOfView)
    {
        C.FOVY = s.minimumFieldOfView;
        C.DirtyFlags |= frCamera::DirtyAll;
    }
    const float near0 = viewCamera.ZNear, far0 = viewCamera.ZFar;
    float l[3];
    LightAxis(lightDirection, l);
    const ShadowVec L{l[0], l[1], l[2]};
    const ShadowVec viewPosition = ShadowVecOf(viewCamera.Transform.row[3]);
    float previousFar = near0;
    for (uint32_t i = 0; i < count; ++i)
    {
        Cascade& out = cascades[i];
        fRenderShadowCascade& slot = block.cascades[i];
        const float column = float(i % columns), row = float(i / columns);
        // Centre and half size of the tile in atlas coordinates. In a 2 x 2 layout cascade 3 has
        // its centre at 0.75, 0.75 and a half size of 0.25.
        const float tcX = (column * res + res / 2.0f) / W, tcY = (row * res + res / 2.0f) / H;
        const float htX = res / 2.0f / W, htY = res / 2.0f / H;
        const float a = i == 0 ? near0 : s.distances[i - 1], b = s.distances[i];
        const float sliceNear = std::max(near0, std::min(far0, a));
        const float sliceFar = std::max(near0, std::min(far0, b));
        frCamera& E = out.sliceCamera;
        E = viewCamera;
        // A slice that ends where the one before did (a distance past the far plane or out of
        // order) keeps a sliver of depth: a frustum of zero depth has no corners.
        E.ZNear = sliceFar > previousFar ? previousFar : sliceFar * 0.999f;
        E.ZFar = sliceFar;
        E.DirtyFlags |= frCamera::DirtyAll;
        // Must follow the new depths and dirty flags, because the axis search and the bounds below
        // read the corners.
        E.UpdateFrustum();
        // An empty slice (a distance past the far plane) has no diameter; a millimetre keeps its
        // light camera's scale and atlas rows finite, where zero would make them infinite.
        const float d = std::max(C.ComputeSliceBoundingRadius(sliceNear, sliceFar), 0.001f);

        // Light-space axes and extent. Flag bit 18 (a far distance moved to the light-space
        // budget) is not taken: no settings file or preset sets fit flags.
        const uint32_t flags = s.fitFlags[i], mode = flags & 0xFFFFu;
        // Mode 0 uses the bounding diameter and an axis from the light alone, so turning the
        // camera changes neither. Mode 1 fits the corners with snapped angles and stepped extents.
        // Higher modes fit them without steps, and their centre is not snapped either.
        ShadowVec g;
        float ex = d, ey = d;
        if (mode == 0)
            g = PerpendicularOf(L);
        else
        {
            g = (flags & 0x80000u) ? CameraAlignedAxis(E, L, mode == 1) : RotationSearchAxis(E, L, mode == 1);
            ex = CornerExtent(E, g), ey = CornerExtent(E, ShadowCross(L, g));
            // Without this flag both sides take the larger extent; with it the fit stays
            // rectangular.
            if (!(flags & 0x20000u))
                ex = ey = std::max(ex, ey);
            if (mode == 1)
                ex = QuantiseExtentUp(ex), ey = QuantiseExtentUp(ey);
        }
        // g, f and L become the light camera's right, up and forward rows.
        const ShadowVec f = ShadowCross(L, g);
        const float tx = ex / m, ty = ey / m;
        slot.texelSize[0] = tx, slot.texelSize[1] = ty;
        slot.squareTexelSize = d / m;

        float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
        for (const fVector4& corner : E.FrustumCorners)
        {
            const ShadowVec p = ShadowVecOf(corner);
            const float v[3] = {ShadowDot(p, g), ShadowDot(p, f), ShadowDot(p, L)};
            for (int k = 0; k < 3; ++k)
                lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
        }
        float K[3] = {(lo[0] + hi[0]) / 2.0f, (lo[1] + hi[1]) / 2.0f, (lo[2] + hi[2]) / 2.0f};
        if (mode <= 1)
        {
            // The centre lands on a grid of whole texel steps. With texels of 0.05 and 4 snap
            // texels the step is 0.2, so 12.33 moves to 12.4. A zero step skips the rounding,
            // which would divide by it.
            const float stepG = float(s.snapTexels) * tx, stepF = float(s.snapTexels) * ty;
            const bool relative = (flags & 0x10000u) != 0;
            // The grid starts at the world origin, or at the view position when the flag is set.
            const float og = relative ? ShadowDot(viewPosition, g) : 0.0f, of = relative ? ShadowDot(viewPosition, f) : 0.0f;
            if (stepG > 0.0f)
                K[0] = std::round((K[0] - og) / stepG) * stepG + og;
            if (stepF > 0.0f)
                K[1] = std::round((K[1] - of) / stepF) * stepF + of;
        }

        // Along the light, the slice's diameter occupies S to S + d from the camera. With d 40,
        // light margin 100 and far margin 10, S is 101.05, the camera sits 121.05 behind the
        // centre and zFar is 151.1.
        const float R = d / 2.0f, S = 1.0f + s.lightMargins[i] + 0.05f, P = d;
        // Widens the extent to the whole tile, borders included: 50 over 1000 of 1024 texels
        // becomes 51.2.
        const float Gx = ex * res / m, Gy = ey * res / m;
        const ShadowVec centre = ShadowSum(ShadowSum(ShadowScaled(g, K[0]), ShadowScaled(f, K[1])), ShadowScaled(L, K[2]));
        const float scale = 2.0f / Gx, aspect = Gx / Gy;
        const float zFar = S + P + s.farMargins[i] + 0.05f;
        const ShadowVec position = ShadowDifference(centre, ShadowScaled(L, S + R));
        SetOrthographicCamera(out.renderCamera, g, f, L, position, zFar, scale, aspect);
        const ShadowVec cullingPosition = ShadowDifference(position, ShadowScaled(L, s.cullingPullBack));
        // The far distance grows by the pull-back, so the far plane stays in place and only the
        // side towards the light gains room.
        SetOrthographicCamera(out.cullingCamera, g, f, L, cullingPosition, zFar + s.cullingPullBack, scale, aspect);
        out.worldTexelSize = std::max(tx, ty);

        slot.position[0] = position.x, slot.position[1] = position.y, slot.position[2] = position.z;
        fQuaternion q;
        fQuaternion::FromRotation(q, fRotation{fVector3(g.x, g.y, g.z), fVector3(f.x, f.y, f.z), fVector3(L.x, L.y, L.z)});
        for (int k = 0; k < 4; ++k)
            slot.orientation[k] = q.f[k];
        slot.nearDistance = 1.0f;
        slot.farDistance = zFar;
        slot.aspect = aspect;
        slot.projectionScale = scale;
        slot.boxCentre[0] = centre.x, slot.boxCentre[1] = centre.y, slot.boxCentre[2] = centre.z;
        // The outer box leaves out the guard, the inner box guard and blend. For an extent and
        // diameter of 50 with the texel counts above, the half widths are 25.4 and 25, and the
        // half depths shrink from 25 to 24.8 and 24.4.
        const float Nx = ex * (res - s.guardTexels) / m, Ny = ey * (res - s.guardTexels) / m;
        slot.outerBox[0] = Nx / 2.0f, slot.outerBox[1] = Ny / 2.0f;
        slot.outerBox[2] = R - std::min(Gx - Nx, Gy - Ny) / 2.0f;
        slot.innerBox[0] = ex / 2.0f, slot.innerBox[1] = ey / 2.0f;
        slot.innerBox[2] = R - std::min(Gx - ex, Gy - ey) / 2.0f;

        // The orthographic projection in closed form: ndc x and y scale the camera-space axes,
        // depth runs 0 at the near plane to 1 at the far one (the atlas clears to 1).
        WriteShadowRow(slot.u, g, htX * scale, position, tcX);
        // Negated because atlas rows run downwards while the camera's up axis runs upwards. Scale
        // times aspect is 2 / Gy, so the tile's edge lies exactly htY from its centre.
        WriteShadowRow(slot.v, f, -htY * scale * aspect, position, tcY);
        const float depthScale = 1.0f / (zFar - 1.0f);
        // The offset puts depth 0 at distance 1 from the camera, and the scale puts depth 1 at
        // zFar.
        WriteShadowRow(slot.depth, L, depthScale, position, -depthScale);

        slot.endDistance = E.ZFar;
        previousFar = E.ZFar;
    }
    block.viewNear = near0;
    return count;
}

void Publish(const DirectionalShadowSettings& s, uint32_t count, fRenderShadowCascades& block)
{
    if (count == 0)
        return;
    const float d = block.cascades[count - 1].endDistance;
    const float e = count > 1 ? block.cascades[count - 2].endDistance : 0.0f;
    // The fade covers the last part of the final cascade. Ends of 60 and 100 with a fraction of
    // 0.1 give c = 4, scale 0.25 and offset -24, so the ramp is 0 at 96 and 1 at 100. A lone
    // cascade measures its length from 0.
    const float c = (d - e) * s.fadeFraction;
    // A tiny, negative or NaN length writes zeros instead of dividing by it.
    if (c > 0.000001f)
    {
        block.fade[0] = 1.0f / c, block.fade[1] = 1.0f;
        block.fadeScaleOffset[0] = 1.0f / c, block.fadeScaleOffset[1] = 1.0f - d / c;
    }
    else
        block.fade[0] = block.fade[1] = block.fadeScaleOffset[0] = block.fadeScaleOffset[1] = 0.0f;
    uint32_t columns = 0, rows = 0;
    AtlasLayout(s.quality, columns, rows);
    const float W = float(columns * s.resolution), H = float(rows * s.resolution);
    block.mapSize[0] = W, block.mapSize[1] = H;
    // The inverse sizes stay 0 for an empty atlas rather than becoming infinite.
    block.mapSize[2] = W > 0.0f ? 1.0f / W : 0.0f, block.mapSize[3] = H > 0.0f ? 1.0f / H : 0.0f;
    block.quality = s.quality;
    block.resolution = s.resolution;
}
}  // namespace DirectionalShadowFit
