// Overlap tests and ray casts against brute-force sampling oracles on random shapes, plus the
// boundary cases the callers rely on (touching counts, zero-length capsules, rays starting inside).
#include "kestro/src/core/kestromath/fShapes.h"

#include "kestro/src/core/kestromath/fMathsRandom.h"

#include "tests/core/kestromath/RandomShapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace fLane;

namespace
{
using namespace RandomShapes;
fOBB RandBox(float extent)
{
    return {RandPoint(extent), RandRotation(), fVector3(Rand(0.2f, 1.5f), Rand(0.2f, 1.5f), Rand(0.2f, 1.5f), 0.0f)};
}
float VectorLength(__m128 v) { return std::sqrt(Dot3(v, v)); }

// Exact point-to-box distance by clamping in the box frame (independent of the tests under check).
float PointBoxDistance(const fOBB& box, const fVector3& p)
{
    const __m128 o = p.m - box.centre.m;
    const fVector3* axes = &box.axes.R;
    float sum = 0;
    for (int i = 0; i < 3; ++i)
    {
        float c = Dot3(o, axes[i]), h = box.halfExtents[i];
        float ex = std::max(0.0f, std::fabs(c) - h);
        sum += ex * ex;
    }
    return std::sqrt(sum);
}
float PointSegmentDistance(const fVector3& a, const fVector3& b, const fVector3& p)
{
    __m128 d = b.m - a.m;
    float dd = Dot3(d, d);
    float t = dd > 0 ? std::clamp(Dot3(p.m - a.m, d) / dd, 0.0f, 1.0f) : 0.0f;
    return VectorLength(p.m - (a.m + Splat(t) * d));
}
fVector3 Lerp(const fVector3& a, const fVector3& b, float t) { return fVector3(a.m + Splat(t) * (b.m - a.m)); }
} // namespace

TEST(SegmentClosestPoints, FixedCases)
{
    fVector3 p, q;
    fSegmentClosestPoints(fVector3(0, 0, 0), fVector3(4, 0, 0), fVector3(2, 0, 0), fVector3(6, 0, 0), p, q);
    EXPECT_EQ(p.X(), 3.0f);
    EXPECT_EQ(q.X(), 3.0f);
    fSegmentClosestPoints(fVector3(-1, 0, 0), fVector3(1, 0, 0), fVector3(0, -1, 0), fVector3(0, 1, 0), p, q);
    EXPECT_NEAR(VectorLength(p.m), 0.0f, 1e-7f);
    EXPECT_NEAR(VectorLength(q.m), 0.0f, 1e-7f);
    fSegmentClosestPoints(fVector3(0, 0, 0), fVector3(2, 0, 0), fVector3(5, 1, 0), fVector3(5, 1, 0), p, q);
    EXPECT_EQ(p.X(), 2.0f); // clamped projection gives the end exactly
    EXPECT_EQ(q.X(), 5.0f);
}

TEST(SegmentClosestPoints, MatchBruteForceMinimum)
{
    fMathsRandomSeed.store(11);
    for (int i = 0; i < 400; ++i)
    {
        fVector3 p0 = RandPoint(3), p1 = RandPoint(3), q0 = RandPoint(3), q1 = RandPoint(3), p, q;
        fSegmentClosestPoints(p0, p1, q0, q1, p, q);
        float got = VectorLength(p.m - q.m);
        // Each segment's samples are made once; the root of the smallest squared distance is the
        // smallest distance, as the root is correctly rounded and never decreasing.
        fVector3 along[2][201];
        for (int a = 0; a <= 200; ++a)
        {
            along[0][a] = Lerp(p0, p1, a / 200.0f);
            along[1][a] = Lerp(q0, q1, a / 200.0f);
        }
        float bestSq = INFINITY;
        for (int a = 0; a <= 200; ++a)
            for (int b = 0; b <= 200; ++b)
            {
                const __m128 d = along[0][a].m - along[1][b].m;
                bestSq = std::min(bestSq, Dot3(d, d));
            }
        const float best = std::sqrt(bestSq);
        ASSERT_LE(got, best + 1e-4f);
        ASSERT_NEAR(PointSegmentDistance(p0, p1, p), 0.0f, 1e-4f);
        ASSERT_NEAR(PointSegmentDistance(q0, q1, q), 0.0f, 1e-4f);
    }
}

TEST(ShapeOverlap, TouchingAndZeroLengthCapsules)
{
    fOBB box{fVector3(0, 0, 0), fRotation::Identity(), fVector3(1, 1, 1)};
    EXPECT_TRUE(fSphere::IntersectsOBB({fVector3(3, 0, 0), 2.0f}, box));
    EXPECT_FALSE(fSphere::IntersectsOBB({fVector3(3.001f, 0, 0), 2.0f}, box));
    fVector3 c(2.5f, 0.5f, 0.2f);
    for (float r : {1.0f, 1.6f})
    {
        fCapsule cap{c, c, r};
        EXPECT_EQ(fCapsule::IntersectsOBB(cap, box), fSphere::IntersectsOBB({c, r}, box));
        float d1 = -1, d2 = -1;
        fRay ray{fVector3(-5, 0.5f, 0.2f), fVector3(1, 0, 0), 20};
        EXPECT_EQ(fRay::IntersectCapsule(ray, cap, &d1, nullptr), fRay::IntersectSphere(ray, {c, r}, &d2, nullptr));
        EXPECT_EQ(d1, d2);
    }
}

TEST(ShapeOverlap, AgreesWithSamplingOracle)
{
    fMathsRandomSeed.store(21);
    int checkedTrue = 0, checkedFalse = 0;
    for (int i = 0; i < 3000; ++i)
    {
        fOBB box = RandBox(0.5f);
        fCapsule cap{RandPoint(3), RandPoint(3), Rand(0.05f, 1.0f)};
        fSphere sphere{RandPoint(3), Rand(0.1f, 1.5f)};
        const float segLen = VectorLength(cap.end.m - cap.start.m);
        const float slack = segLen / 2000.0f + 1e-4f;
        // The least distance of the samples wherever it is at most radius + slack; above that
        // both checks below skip the case whatever its value. A sample `d` from the box has no
        // sample within d - (radius + slack) of it below that bound, so those are passed over,
        // short by a margin far above the rounding of the distances.
        float capDist = INFINITY;
        const float spacing = segLen / 2000.0f;
        for (int k = 0; k <= 2000;)
        {
            const float d = PointBoxDistance(box, Lerp(cap.start, cap.end, k / 2000.0f));
            capDist = std::min(capDist, d);
            const float clear = d - (cap.radius + slack) - 1e-3f;
            k += spacing > 0.0f && clear > spacing ? int(clear / spacing) : 1;
        }
        if (capDist < cap.radius - 1e-4f)
        {
            ASSERT_TRUE(fCapsule::IntersectsOBB(cap, box)) << i;
            ++checkedTrue;
        }
        else if (capDist > cap.radius + slack)
        {
            ASSERT_FALSE(fCapsule::IntersectsOBB(cap, box)) << i;
            ++checkedFalse;
        }
        float sd = PointBoxDistance(box, sphere.centre);
        if (std::fabs(sd - sphere.radius) > 1e-4f)
        {
            ASSERT_EQ(fSphere::IntersectsOBB(sphere, box), sd < sphere.radius);
        }
        float sc = PointSegmentDistance(cap.start, cap.end, sphere.centre);
        if (std::fabs(sc - sphere.radius - cap.radius) > 1e-4f)
        {
            ASSERT_EQ(fSphere::IntersectsCapsule(sphere, cap), sc < sphere.radius + cap.radius);
        }
    }
    EXPECT_GT(checkedTrue, 300);
    EXPECT_GT(checkedFalse, 300);
}

TEST(RayCast, AgreesWithMarchingOracle)
{
    fMathsRandomSeed.store(33);
    const int steps = 4000;
    for (int i = 0; i < 1500; ++i)
    {
        fVector4 dir4;
        fRandomUnitVector(dir4);
        fRay ray{RandPoint(4), fVector3(dir4.X(), dir4.Y(), dir4.Z(), 0), Rand(1, 8)};
        fOBB box = RandBox(1);
        fCapsule cap{RandPoint(1.5f), RandPoint(1.5f), Rand(0.2f, 1)};
        fSphere sphere{RandPoint(1.5f), Rand(0.2f, 1.5f)};
        // Each gives how far a point is outside its shape (0 or less: inside).
        auto inBox = [&](const fVector3& p) { return PointBoxDistance(box, p); };
        auto inCap = [&](const fVector3& p) { return PointSegmentDistance(cap.start, cap.end, p) - cap.radius; };
        auto inSphere = [&](const fVector3& p) { return VectorLength(p.m - sphere.centre.m) - sphere.radius; };
        // The first sample inside. A sample `gap` outside the shape has none inside nearer than
        // that along the unit direction, so those samples are passed over, short of the gap by a
        // margin far above the rounding of the distances: the walk meets the same first sample
        // that testing every one would.
        auto march = [&](auto outside) {
            for (int k = 0; k <= steps;)
            {
                float t = ray.length * k / steps;
                const float gap = outside(fVector3(ray.origin.m + Splat(t) * ray.direction.m));
                if (gap <= 0.0f)
                    return t;
                const float clear = gap - 1e-3f;
                k = clear > 0.0f ? std::max(k + 1, int(std::floor((t + clear) * steps / ray.length))) : k + 1;
            }
            return -1.0f;
        };
        const float step = ray.length / steps;
        struct Shape
        {
            float oracle;
            bool hit;
            float distance;
            fVector3 normal;
        } shapes[3];
        shapes[0].oracle = march(inBox);
        shapes[0].hit = fRay::IntersectOBB(ray, box, &shapes[0].distance, &shapes[0].normal);
        shapes[1].oracle = march(inCap);
        shapes[1].hit = fRay::IntersectCapsule(ray, cap, &shapes[1].distance, &shapes[1].normal);
        shapes[2].oracle = march(inSphere);
        shapes[2].hit = fRay::IntersectSphere(ray, sphere, &shapes[2].distance, &shapes[2].normal);
        for (int s = 0; s < 3; ++s)
        {
            const Shape& sh = shapes[s];
            if (sh.oracle >= 0)
            {
                ASSERT_TRUE(sh.hit) << "shape " << s << " case " << i;
                ASSERT_NEAR(sh.distance, sh.oracle, step * 1.01f + 1e-4f) << "shape " << s << " case " << i;
                ASSERT_NEAR(VectorLength(sh.normal.m), 1.0f, 1e-4f);
                if (sh.distance > 0)
                    ASSERT_LE(Dot3(sh.normal, ray.direction), 1e-4f); // the ray enters against the normal
                else
                    ASSERT_NEAR(Dot3(sh.normal, ray.direction), -1.0f, 1e-6f);
            }
            else if (sh.hit)
            {
                // A miss by the oracle is only a grazing hit that fell between samples.
                fVector3 p(ray.origin.m + Splat(sh.distance) * ray.direction.m);
                float gap = s == 0 ? PointBoxDistance(box, p)
                                   : (s == 1 ? PointSegmentDistance(cap.start, cap.end, p) - cap.radius : VectorLength(p.m - sphere.centre.m) - sphere.radius);
                ASSERT_LE(std::fabs(gap), 1e-3f) << "shape " << s << " case " << i;
            }
        }
    }
}

TEST(RayCast, StartsInsideAndParallelSlab)
{
    fOBB box{fVector3(0, 0, 0), fRotation::Identity(), fVector3(1, 1, 1)};
    fRay inside{fVector3(0.2f, 0, 0), fVector3(0, 1, 0), 5};
    float d = -1;
    fVector3 n;
    ASSERT_TRUE(fRay::IntersectOBB(inside, box, &d, &n));
    EXPECT_EQ(d, 0.0f);
    EXPECT_EQ(n.Y(), -1.0f);
    ASSERT_TRUE(fRay::IntersectSphere(inside, {fVector3(0, 0, 0), 1}, &d, &n));
    EXPECT_EQ(d, 0.0f);
    ASSERT_TRUE(fRay::IntersectCapsule(inside, {fVector3(0, -1, 0), fVector3(0, 1, 0), 0.5f}, &d, &n));
    EXPECT_EQ(d, 0.0f);
    EXPECT_EQ(n.Y(), -1.0f);
    fRay parallel{fVector3(-50, 1.5f, 0), fVector3(1, 0, 0), 1000};
    EXPECT_FALSE(fRay::IntersectOBB(parallel, box, &d, &n));
    fRay hitFace{fVector3(-5, 0, 0), fVector3(1, 0, 0), 10};
    ASSERT_TRUE(fRay::IntersectOBB(hitFace, box, &d, &n));
    EXPECT_EQ(d, 4.0f);
    EXPECT_EQ(n.X(), -1.0f);
}

TEST(RayCast, Triangle)
{
    fTriangle tri = fTriangle::Make(fVector3(0, 0, 0), fVector3(4, 0, 0), fVector3(0, 4, 0));
    float d;
    fVector3 n;
    ASSERT_TRUE(fRay::IntersectTriangle({fVector3(1, 1, 5), fVector3(0, 0, -1), 10}, tri, d, n));
    EXPECT_EQ(d, 5.0f);
    EXPECT_EQ(n.Z(), 1.0f);
    EXPECT_FALSE(fRay::IntersectTriangle({fVector3(1, 1, -5), fVector3(0, 0, 1), 10}, tri, d, n)); // from behind
    EXPECT_FALSE(fRay::IntersectTriangle({fVector3(1, 1, 5), fVector3(0, 0, -1), 4}, tri, d, n));  // too short
    EXPECT_FALSE(fRay::IntersectTriangle({fVector3(3, 3, 5), fVector3(0, 0, -1), 10}, tri, d, n)); // outside
    EXPECT_FALSE(fRay::IntersectTriangle({fVector3(-5, 1, 0.5f), fVector3(1, 0, 0), 10}, tri, d, n)); // parallel, off plane
    ASSERT_TRUE(fRay::IntersectTriangle({fVector3(1, 1, 0), fVector3(1, 0, 0), 10}, tri, d, n)); // in plane, inside
    EXPECT_EQ(d, 0.0f);
}

TEST(BoxBounds, TransformAndExpand)
{
    fAABB box{fVector3(-1, -2, -3), fVector3(1, 2, 3)}, out;
    fRotation r = fRotation::Identity();
    fRotation::RotateAboutY(r, fVector1(1.57079637f));
    fTransform t{r.R, r.U, r.F, fVector3(10, 0, 0, 1)};
    fAABB::Transform(box, out, t);
    EXPECT_NEAR(out.min.X(), 7.0f, 1e-5f);
    EXPECT_NEAR(out.max.X(), 13.0f, 1e-5f);
    EXPECT_NEAR(out.min.Y(), -2.0f, 1e-5f);
    EXPECT_NEAR(out.max.Z(), 1.0f, 1e-5f);

    fVector3 pts[11];
    for (int i = 0; i < 11; ++i)
        pts[i] = fVector3(float(i), float(-i), 0.5f);
    fAABB start{fVector3(0, 0, 0), fVector3(0, 0, 0)};
    fAABB::ExpandByTransformedPoints(start, out, pts, 11, t);
    EXPECT_NEAR(out.max.X(), 10.5f, 1e-5f);
    EXPECT_NEAR(out.min.Y(), -10.0f, 1e-5f);
    EXPECT_NEAR(out.min.Z(), -10.0f, 1e-5f);
}

TEST(OrientedRect, OnlyThisRectanglesAxesSeparate)
{
    fOrientedRect2 longBar{fVector2(0, 0), fVector2(1, 0), fVector2(5, 0.5f)};
    fOrientedRect2 shortBar{fVector2(0, 0), fVector2(0, 1), fVector2(2, 0.5f)};
    EXPECT_TRUE(fOrientedRect2::Intersects(longBar, shortBar));
    EXPECT_TRUE(fOrientedRect2::Intersects(shortBar, longBar));
    // A thin diagonal bar beside a unit square, separated only along the bar's own axes.
    const float s = 0.70710678f;
    fOrientedRect2 square{fVector2(0, 0), fVector2(1, 0), fVector2(1, 1)};
    fOrientedRect2 diagonal{fVector2(1.9f, 1.9f), fVector2(s, -s), fVector2(2.0f, 0.1f)};
    EXPECT_TRUE(fOrientedRect2::Intersects(square, diagonal));
    EXPECT_FALSE(fOrientedRect2::Intersects(diagonal, square));
    fOrientedRect2 far{fVector2(5, 0), fVector2(1, 0), fVector2(1, 1)};
    EXPECT_FALSE(fOrientedRect2::Intersects(square, far));
}
