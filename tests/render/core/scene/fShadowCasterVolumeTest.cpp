/*
 * Checks shadow caster volumes against random and hand-placed frusta by brute force. A caster
 * matters if the ray from it along the light direction meets the view frustum, so the tests clip
 * such rays analytically and require the built planes to keep the ray's start. MakeFrustum
 * supplies points and planes in the layout the volume code takes, and ClipRay and InsidePlanes
 * judge the result. Planes store an outward normal in xyz and its distance in w, so a point p is
 * inside when dot(n, p) <= w. The random generators use fixed seeds, which makes failures
 * repeatable.
 */
#include "render/core/scene/fShadowCasterVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
using V = fCasterVector;
V CvAdd(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z, 0}; }
V CvScale(V a, float s) { return {a.x * s, a.y * s, a.z * s, 0}; }
V CvSub(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0}; }
// Leaves w out, so a plane can be passed directly as its normal although w holds its distance.
float CvDot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V CvCross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0}; }
// The vector must not be zero, as there is no guard on the division.
V CvNorm(V a) { return CvScale(a, 1.0f / std::sqrt(CvDot(a, a))); }

// Three independent normal values have no preferred direction, so the normalised result is spread
// evenly over the sphere.
V RandomUnit(std::mt19937& rng)
{
    std::normal_distribution<float> n;
    return CvNorm(V{n(rng), n(rng), n(rng), 0});
}

// Points 0-3 near (0 -x-y, 1 +x-y, 2 -x+y, 3 +x+y), 4-7 far; planes with outward normals:
// 0 near, 1 left, 2 right, 3 top, 4 bottom, 5 far.
fCasterFrustum MakeFrustum(V eye, V forward, V up, float nearHalf, float farHalf, float nearD, float farD)
{
    const V f = CvNorm(forward);
    // The up vector only has to be roughly upright, since the true up is rebuilt from the other
    // two axes. It must not be parallel to forward, or this cross product vanishes.
    const V r = CvNorm(CvCross(up, f));
    const V u = CvCross(f, r);
    fCasterFrustum fr;
    // Bit 0 of the point index selects the x side and bit 1 the y side; adding 4 moves to the far
    // face.
    const float sx[4] = {-1, 1, -1, 1}, sy[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; ++i)
    {
        fr.points[i] = CvAdd(eye, CvAdd(CvScale(f, nearD), CvAdd(CvScale(r, sx[i] * nearHalf), CvScale(u, sy[i] * nearHalf))));
        fr.points[i + 4] = CvAdd(eye, CvAdd(CvScale(f, farD), CvAdd(CvScale(r, sx[i] * farHalf), CvScale(u, sy[i] * farHalf))));
    }
    V centre = {};
    for (const V& p : fr.points)
        centre = CvAdd(centre, CvScale(p, 0.125f));
    // Three corners of each face, in plane order. Their winding is not uniform, so the loop below
    // fixes the direction of each normal.
    const int tri[6][3] = {{0, 1, 2}, {0, 2, 4}, {1, 3, 5}, {2, 3, 6}, {0, 1, 4}, {4, 5, 6}};
    for (int k = 0; k < 6; ++k)
    {
        const V& a = fr.points[tri[k][0]];
        V n = CvNorm(CvCross(CvSub(fr.points[tri[k][1]], a), CvSub(fr.points[tri[k][2]], a)));
        // The centre lies inside a convex frustum, so a normal with the centre on its positive
        // side points inwards and is turned round. The distance is taken afterwards, from the
        // final normal.
        if (CvDot(n, CvSub(centre, a)) > 0)
            n = CvScale(n, -1);
        fr.planes[k] = {n.x, n.y, n.z, CvDot(n, a)};
    }
    fr.forward = f;
    return fr;
}

bool InsidePlanes(const V* planes, uint32_t n, V p, float eps)
{
    for (uint32_t k = 0; k < n; ++k)
        if (CvDot(planes[k], p) > planes[k].w + eps)
            return false;
    return true;
}

// The parameter range [t0, t1] of p + t d inside a convex set of planes (empty when t0 > t1).
void ClipRay(const V* planes, uint32_t n, V p, V d, float* t0, float* t1)
{
    // The range only ever shrinks from what the caller passed in, so two calls in a row intersect
    // two plane sets, and a starting t0 of 0 limits the test to points ahead.
    for (uint32_t k = 0; k < n; ++k)
    {
        const float a = CvDot(planes[k], d), b = planes[k].w - CvDot(planes[k], p);
        // The ray runs parallel to the plane, so it is either wholly inside or wholly outside.
        // Outside sets the range to 1..0, and later planes cannot make it valid again because they
        // only raise t0 or lower t1.
        if (std::fabs(a) < 1e-9f)
        {
            if (b < 0)
                *t0 = 1, *t1 = 0;
            continue;
        }
        // The ray leaves through planes it runs towards and enters through the others. With a =
        // 0.5 and b = 1 it leaves at t = 2.
        const float t = b / a;
        if (a > 0)
            *t1 = std::fmin(*t1, t);
        else
            *t0 = std::fmax(*t0, t);
    }
}

fCasterFrustum RandomViewFrustum(std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-20, 20), half(0.2f, 1.0f);
    const float nearD = 0.5f + std::fabs(u(rng)) * 0.05f, farD = nearD + 10 + std::fabs(u(rng));
    // The half size grows in proportion to distance so that the side edges meet at the eye. A near
    // distance of 1 with half size 0.5 and a far distance of 21 gives a far half size of 10.5.
    const float nh = half(rng) * nearD;
    return MakeFrustum({u(rng), u(rng), u(rng), 0}, RandomUnit(rng), RandomUnit(rng), nh, nh * farD / nearD, nearD, farD);
}

TEST(ShadowCasterVolume, EveryPointWhoseRayAlongTheLightMeetsTheFrustumLiesInside)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-60, 60);
    for (int round = 0; round < 200; ++round)
    {
        const fCasterFrustum view = RandomViewFrustum(rng);
        const V d = RandomUnit(rng);
        const float distance = 5.0f + std::fabs(u(rng));
        fShadowCasterVolume volume;
        V planes[32], points[32];
        fCasterVolumeRecord out;
        out.planes = planes, out.points = points, out.planeRoom = 32, out.pointRoom = 32;
        volume.BuildFromFrustum(&out, view, d, distance);
        EXPECT_EQ(out.flags & 3u, 3u);
        for (uint32_t k = 0; k < out.pointCount; ++k)
        {
            EXPECT_GE(out.points[k].y, out.boxMin.y);
            EXPECT_LE(out.points[k].y, out.boxMax.y);
        }
        int hits = 0;
        for (int s = 0; s < 400; ++s)
        {
            const V x = {u(rng) * 0.5f, u(rng) * 0.5f, u(rng) * 0.5f, 0};
            // No upper limit besides the frustum: the planes must keep a caster however far away
            // it is, even though a distance was given to the build.
            float t0 = 0, t1 = 1e30f;
            ClipRay(view.planes, 6, x, d, &t0, &t1);
            if (t0 > t1)
                continue;
            ++hits;
            // The slack grows with the coordinates because rounding error does: a point at (30, 0,
            // 0) is allowed 0.031.
            ASSERT_TRUE(InsidePlanes(out.planes, out.planeCount, x, 1e-3f * (1 + std::fabs(x.x) + std::fabs(x.y) + std::fabs(x.z))))
                << round << " " << s;
        }
        (void)hits;
    }
}

TEST(ShadowCasterVolume, AFrustumPairKeepsThePartInsideTheShadowFrustum)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-40, 40);
    for (int round = 0; round < 200; ++round)
    {
        const fCasterFrustum view = RandomViewFrustum(rng);
        const V d = RandomUnit(rng);
        // A directional light's box camera looking along d over the view's region.
        V centre = {};
        for (const V& p : view.points)
            centre = CvAdd(centre, CvScale(p, 0.125f));
        const float half = 8.0f + std::fabs(u(rng)) * 0.3f;
        // Equal near and far half sizes give parallel sides, as a directional light needs.
        // Starting 60 units before the centre with depths 1 to 120, the box spans 59 units before
        // it to 60 after it.
        const fCasterFrustum shadow = MakeFrustum(CvSub(centre, CvScale(d, 60)), d, RandomUnit(rng), half, half, 1, 120);
        fShadowCasterVolume volume;
        V planes[12], points[18];
        fCasterVolumeRecord out;
        out.planes = planes, out.points = points, out.planeRoom = 12, out.pointRoom = 18;
        volume.BuildFromFrustumPair(&out, shadow, view);
        // The arrays hold 12 planes and 18 points, and the room fields tell the builder so.
        ASSERT_LE(out.planeCount, 12u);
        // Within the record's room, the leading planes are the shadow camera's 1-5.
        EXPECT_EQ(out.planes[0].x, shadow.planes[1].x);
        EXPECT_EQ(out.pointCount, 8u + volume.PointCount());
        for (int s = 0; s < 400; ++s)
        {
            const V x = {centre.x + u(rng) * 0.4f, centre.y + u(rng) * 0.4f, centre.z + u(rng) * 0.4f, 0};
            // Only casters inside the shadow box count, as the pair build is allowed to drop the
            // rest.
            if (!InsidePlanes(shadow.planes, 6, x, 0))
                continue;
            float t0 = 0, t1 = 1e30f;
            // Both clips narrow the same range, so the ray has to reach a point that lies in the
            // view and in the shadow box at once.
            ClipRay(view.planes, 6, x, d, &t0, &t1);
            ClipRay(shadow.planes, 6, x, d, &t0, &t1);
            if (t0 > t1)
                continue;
            ASSERT_TRUE(InsidePlanes(out.planes, out.planeCount, x, 2e-3f * (1 + std::fabs(x.x) + std::fabs(x.y) + std::fabs(x.z))))
                << round << " " << s;
        }
    }
}

TEST(ShadowCasterVolume, AnEdgeAlongTheLightAddsNoPlaneAndZeroDistanceKeepsPoints)
{
    const fCasterFrustum view = MakeFrustum({0, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, 0.5f, 10.0f, 1.0f, 20.0f);
    // The light runs exactly along the edge from point 0 to point 4, direction (-9.5, -9.5, 19)
    // before normalising. Sweeping that edge along the light gives no area and so no usable plane.
    const V d = CvNorm(CvSub(view.points[4], view.points[0]));
    fShadowCasterVolume volume;
    V planes[32], points[32];
    fCasterVolumeRecord out;
    out.planes = planes, out.points = points, out.planeRoom = 32, out.pointRoom = 32;
    volume.BuildFromFrustum(&out, view, d, 0.0f);
    for (uint32_t k = 0; k < out.planeCount; ++k)
    {
        const V& pl = out.planes[k];
        const bool through0 = std::fabs(CvDot(pl, view.points[0]) - pl.w) < 1e-4f;
        const bool through4 = std::fabs(CvDot(pl, view.points[4]) - pl.w) < 1e-3f;
        if (!(through0 && through4))
            continue;
        // The left and bottom faces share this edge, so they are the only planes allowed to
        // contain it. The comparison is exact because the view's planes should be carried over
        // unchanged.
        const bool original = (pl.x == view.planes[1].x && pl.w == view.planes[1].w) ||
                              (pl.x == view.planes[4].x && pl.w == view.planes[4].w);
        EXPECT_TRUE(original) << k;
    }
    // Distance 0: the extruded copies coincide with their silhouette points and are appended.
    uint32_t duplicates = 0;
    for (uint32_t a = 0; a < out.pointCount; ++a)
        for (uint32_t b = a + 1; b < out.pointCount; ++b)
            if (CvDot(CvSub(out.points[a], out.points[b]), CvSub(out.points[a], out.points[b])) == 0.0f)
                ++duplicates;
    EXPECT_GT(duplicates, 0u);
}

TEST(ShadowCasterVolume, ClipSegmentStopsAtTheNearestShadowPlaneAheadOrKeepsTheFarPoint)
{
    const fCasterFrustum view = MakeFrustum({0, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, 1, 10, 1, 10);
    // A box reaching z = 5: the side rays are cut there.
    const fCasterFrustum shortBox = MakeFrustum({0, 0, -1, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, 50, 50, 0.5f, 6);
    // The segment starts at (-1, -1, 1) and heads for (-10, -10, 10). The box sides are 50 units
    // out, so its far plane is met first, at (-5, -5, 5).
    const V cut = fShadowCasterVolume::ClipSegment(shortBox, view, 0, 4);
    EXPECT_NEAR(cut.z, 5.0f, 1e-4f);
    // A box reaching z = 30: the ray is lengthened to its far plane.
    const fCasterFrustum longBox = MakeFrustum({0, 0, -1, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, 500, 500, 0.5f, 31);
    const V longer = fShadowCasterVolume::ClipSegment(longBox, view, 0, 4);
    EXPECT_NEAR(longer.z, 30.0f, 1e-3f);
    // Every plane behind the start: the far point stays.
    const fCasterFrustum behind = MakeFrustum({100, 100, -100, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, 1, 1, 1, 2);
    const V kept = fShadowCasterVolume::ClipSegment(behind, view, 0, 4);
    EXPECT_EQ(kept.z, view.points[4].z);
}
}  // namespace

#include "render/cull/frCullVolume.h"

namespace
{
TEST(ShadowCasterVolumeBuilder, TheSceneGraphsBuilderKeepsEveryCasterWithinTheDistance)
{
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> u(-60, 60);
    const fShadowCasterVolumeBuilder builder;
    for (int round = 0; round < 100; ++round)
    {
        const fCasterFrustum f = RandomViewFrustum(rng);
        frCullVolumeStorage<6, 8> view;
        // Both plane types keep the distance in w with the same sign, so the values are copied as
        // they are.
        for (int i = 0; i < 6; ++i)
            view.planes[i] = fVector4(f.planes[i].x, f.planes[i].y, f.planes[i].z, f.planes[i].w);
        for (int i = 0; i < 8; ++i)
            view.points[i] = fVector4(f.points[i].x, f.points[i].y, f.points[i].z, 1.0f);
        view.planeCount = 6, view.pointCount = 8;
        const V d = RandomUnit(rng);
        const float dir[3] = {d.x, d.y, d.z};
        const float distance = 30.0f;
        frCullVolumeStorage<12, 18> out;
        builder.Build(view, dir, distance, out);
        ASSERT_LE(out.planeCount, 12u);
        for (int s = 0; s < 300; ++s)
        {
            const V x = {u(rng) * 0.5f, u(rng) * 0.5f, u(rng) * 0.5f, 0};
            // The direction has unit length, so t is a distance, and only casters within 30 units
            // of the view along the light have to be kept.
            float t0 = 0, t1 = distance;
            ClipRay(f.planes, 6, x, d, &t0, &t1);
            if (t0 > t1)
                continue;
            const float tol = 1e-3f * (1 + std::fabs(x.x) + std::fabs(x.y) + std::fabs(x.z));
            for (uint32_t k = 0; k < out.planeCount; ++k)
                ASSERT_LE(out.planes[k].f[0] * x.x + out.planes[k].f[1] * x.y + out.planes[k].f[2] * x.z,
                          out.planes[k].f[3] + tol);
            const float box[3] = {x.x, x.y, x.z};
            for (int l = 0; l < 3; ++l)
            {
                // The box must hold the caster itself, not just the view, because culling may test
                // the box as well as the planes.
                ASSERT_GE(box[l], out.boxMinimum.f[l] - tol);
                ASSERT_LE(box[l], out.boxMaximum.f[l] + tol);
            }
            const float tiny = 0.0f;
            // A sphere of radius zero is the point itself, so the volume's own test has to agree
            // with the plane checks above.
            ASSERT_NE(out.TestSphere(box, tiny), -1);
        }
    }
}
}  // namespace
