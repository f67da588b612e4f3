// Contact generation: the fixed cases, and on random shapes the overlap verdict agrees with
// sampling and every contact point lies on the first shape's surface.
#include "kestro/src/core/kestromath/fContact.h"

#include "kestro/src/core/kestromath/fMathsRandom.h"

#include "tests/core/kestromath/RandomShapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace fLane;

namespace
{
using namespace RandomShapes;
float Length(__m128 v) { return std::sqrt(Dot3(v, v)); }
// Signed distance to a box surface (negative inside), exact enough for surface checks.
float BoxSurfaceDistance(const fOBB& box, const fVector3& p)
{
    const __m128 o = p.m - box.centre.m;
    const fVector3* axes = &box.axes.R;
    float outside = 0, inside = -INFINITY;
    for (int i = 0; i < 3; ++i)
    {
        float q = std::fabs(Dot3(o, axes[i])) - box.halfExtents[i];
        outside += std::max(q, 0.0f) * std::max(q, 0.0f);
        inside = std::max(inside, q);
    }
    return inside > 0 ? std::sqrt(outside) : inside;
}
float MaxHalf(const fOBB& b) { return std::max({b.halfExtents.X(), b.halfExtents.Y(), b.halfExtents.Z()}); }
float MaxEdge(const fTriangle& t)
{
    return std::max({Length(t.c[1].m - t.c[0].m), Length(t.c[2].m - t.c[1].m), Length(t.c[0].m - t.c[2].m)});
}
float SegmentDistance(const fVector3& a, const fVector3& b, const fVector3& p)
{
    __m128 d = b.m - a.m;
    float dd = Dot3(d, d);
    float t = dd > 0 ? std::clamp(Dot3(p.m - a.m, d) / dd, 0.0f, 1.0f) : 0.0f;
    return Length(p.m - (a.m + Splat(t) * d));
}
} // namespace

TEST(Contact, BoxAgainstTurnedBoxGivesFourClippedFacePoints)
{
    fOBB a{fVector3(0, 0, 0), fRotation::Identity(), fVector3(1, 1, 1)};
    fRotation turned = fRotation::Identity();
    fRotation::RotateAboutY(turned, fVector1(1.0f * 3.14159274f / 180.0f));
    fOBB b{fVector3(1.5f, 0, 0), turned, fVector3(1, 1, 1)};
    fVector3 points[9];
    fContact contact;
    contact.points = points;
    ASSERT_TRUE(fOBB::IntersectsOBB(a, b, &contact));
    EXPECT_NEAR(contact.normal.X(), 1.0f, 1e-3f);
    EXPECT_NEAR(contact.depth, 0.5f, 0.03f);
    ASSERT_EQ(contact.lastPoint, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(points[i].X(), 1.0f, 1e-5f) << i;
    EXPECT_EQ(points[4].X(), points[0].X());
    EXPECT_EQ(points[4].Y(), points[0].Y());
    EXPECT_EQ(points[4].Z(), points[0].Z());
}

TEST(Contact, TouchingBoxesOverlapOnlyWithoutARecord)
{
    fOBB a{fVector3(0, 0, 0), fRotation::Identity(), fVector3(1, 1, 1)};
    fOBB b{fVector3(2, 0.3f, 0), fRotation::Identity(), fVector3(1, 1, 1)};
    EXPECT_TRUE(fOBB::IntersectsOBB(a, b, nullptr));
    fContact contact;
    EXPECT_FALSE(fOBB::IntersectsOBB(a, b, &contact));
}

TEST(Contact, SphereAgainstTriangleFeatures)
{
    fTriangle tri = fTriangle::Make(fVector3(0, 0, 0), fVector3(6, 0, 0), fVector3(0, 6, 0));
    fVector3 point;
    fContact contact;
    contact.points = &point;
    fTriangleFeature feature{9, 9, 9};
    ASSERT_TRUE(fSphere::CollideTriangle({fVector3(2, 2, 0.5f), 1.0f}, tri, &contact, false, &feature));
    EXPECT_EQ(feature.kind, 0);
    EXPECT_EQ(contact.normal.Z(), -1.0f);
    EXPECT_NEAR(contact.depth, 0.5f, 1e-6f);
    EXPECT_NEAR(point.Z(), -0.5f, 1e-6f);

    ASSERT_TRUE(fSphere::CollideTriangle({fVector3(-0.5f, -0.5f, 0.0f), 1.0f}, tri, &contact, false, &feature));
    EXPECT_EQ(feature.kind, 2);
    EXPECT_EQ(feature.edge0, 2);
    EXPECT_EQ(feature.edge1, 0);
    ASSERT_TRUE(fSphere::CollideTriangle({fVector3(3, -0.5f, 0.0f), 1.0f}, tri, &contact, false, &feature));
    EXPECT_EQ(feature.kind, 1);
    EXPECT_EQ(feature.edge0, 0);
    EXPECT_NEAR(contact.normal.Y(), 1.0f, 1e-6f);
    EXPECT_FALSE(fSphere::CollideTriangle({fVector3(-1, -1, 0.0f), 1.0f}, tri, &contact, false, &feature));
}

TEST(Contact, CapsulePairs)
{
    fVector3 points[2];
    fContact contact;
    contact.points = points;
    fCapsule a{fVector3(0, 0, 0), fVector3(4, 0, 0), 0.5f}, b{fVector3(2, 0.8f, 0), fVector3(6, 0.8f, 0), 0.5f};
    ASSERT_TRUE(fCapsule::CollideCapsule(a, b, &contact));
    ASSERT_EQ(contact.lastPoint, 1);
    EXPECT_NEAR(contact.depth, 0.2f, 1e-6f);
    EXPECT_NEAR(std::min(points[0].X(), points[1].X()), 2.0f, 1e-5f);
    EXPECT_NEAR(std::max(points[0].X(), points[1].X()), 4.0f, 1e-5f);
    for (const fVector3& p : points)
        EXPECT_NEAR(p.Y(), 0.5f, 1e-6f);

    fCapsule crossing{fVector3(2, 0.8f, -3), fVector3(2, 0.8f, 3), 0.5f};
    ASSERT_TRUE(fCapsule::CollideCapsule(a, crossing, &contact));
    EXPECT_EQ(contact.lastPoint, 0);

    fCapsule coincident{fVector3(1, 0, 0), fVector3(2, 0, 0), 0.3f};
    contact.points = nullptr;
    ASSERT_TRUE(fCapsule::CollideCapsule(a, coincident, &contact));
    EXPECT_NEAR(contact.depth, 0.8f, 1e-6f);
    EXPECT_NEAR(Dot3(contact.normal, fVector3(1, 0, 0)), 0.0f, 1e-6f);
    EXPECT_NEAR(Length(contact.normal.m), 1.0f, 1e-6f);
}

TEST(Contact, CapsuleLyingOnTriangleGivesTwoPoints)
{
    fTriangle tri = fTriangle::Make(fVector3(-10, -10, 0), fVector3(10, -10, 0), fVector3(0, 10, 0));
    fCapsule cap{fVector3(-1, 0, 0.4f), fVector3(1, 0, 0.4f), 0.5f};
    fVector3 points[2];
    fContact contact;
    contact.points = points;
    fTriangleFeature feature;
    ASSERT_TRUE(fCapsule::CollideTriangle(cap, tri, &contact, 1, &feature));
    EXPECT_EQ(feature.kind, 0);
    ASSERT_EQ(contact.lastPoint, 1);
    EXPECT_NEAR(contact.normal.Z(), -1.0f, 1e-6f);
    EXPECT_NEAR(contact.depth, 0.1f, 1e-6f);
    for (const fVector3& p : points)
        EXPECT_NEAR(SegmentDistance(cap.start, cap.end, p), cap.radius, 1e-5f);
    // From behind with back-face culling the capsule is ignored.
    fCapsule behind{fVector3(-1, 0, -0.4f), fVector3(1, 0, -0.4f), 0.5f};
    EXPECT_FALSE(fCapsule::CollideTriangle(behind, tri, &contact, 1, nullptr));
    EXPECT_TRUE(fCapsule::CollideTriangle(behind, tri, nullptr, 0, nullptr));
}

TEST(Contact, RandomBoxPairsAgreeWithSamplingAndPointsLieOnFirstBox)
{
    fMathsRandomSeed.store(41);
    int withPoints = 0;
    for (int i = 0; i < 2000; ++i)
    {
        fOBB a{RandPoint(0.3f), RandRotation(), fVector3(Rand(0.3f, 1), Rand(0.3f, 1), Rand(0.3f, 1), 0)};
        fOBB b{RandPoint(1.6f), RandRotation(), fVector3(Rand(0.3f, 1), Rand(0.3f, 1), Rand(0.3f, 1), 0)};
        const bool overlap = fOBB::IntersectsOBB(a, b, nullptr);
        // Every sample lies within the half-diagonal of a's centre. When b is farther than that
        // from the centre (with a margin far above rounding) no sample can fall inside b, and the
        // samples are only drawn, so that the cases after this one see the same random numbers.
        const bool outOfReach = BoxSurfaceDistance(b, a.centre) > Length(a.halfExtents.m) + 1e-3f;
        bool sampled = false;
        for (int k = 0; k < 4000 && !sampled; ++k)
        {
            if (outOfReach)
            {
                for (int draw = 0; draw < 3; ++draw)
                    fMathsRandomFloat();
                continue;
            }
            fVector3 p(a.centre.m + Splat(Rand(-1, 1) * a.halfExtents.X()) * a.axes.R.m + Splat(Rand(-1, 1) * a.halfExtents.Y()) * a.axes.U.m
                       + Splat(Rand(-1, 1) * a.halfExtents.Z()) * a.axes.F.m);
            sampled = BoxSurfaceDistance(b, p) < 0;
        }
        if (sampled)
        {
            ASSERT_TRUE(overlap) << i;
        }
        fVector3 points[9];
        fContact contact;
        contact.points = points;
        if (fOBB::IntersectsOBB(a, b, &contact))
        {
            ASSERT_TRUE(overlap);
            ASSERT_NEAR(Length(contact.normal.m), 1.0f, 1e-5f);
            ASSERT_GT(contact.depth, 0.0f);
            ASSERT_GE(contact.lastPoint, 0);
            ASSERT_LE(contact.lastPoint, 8);
            // Features are picked within ~2.6 degrees of the normal, so a clipped point may sit off the
            // surface by up to sin(2.6 deg) times the feature's size; wrong features miss by far more.
            const float slack = 2e-4f + 0.046f * 2.0f * std::max(MaxHalf(a), MaxHalf(b));
            for (int k = 0; k <= contact.lastPoint; ++k)
            {
                ASSERT_NEAR(BoxSurfaceDistance(a, points[k]), 0.0f, slack) << i << " point " << k;
                ASSERT_LE(BoxSurfaceDistance(b, points[k]), contact.depth + slack) << i << " point " << k;
            }
            ++withPoints;
        }
    }
    EXPECT_GT(withPoints, 200);
}

TEST(Contact, RandomCapsuleAndTriangleContactsLieOnTheFirstShape)
{
    fMathsRandomSeed.store(43);
    int hits[4] = {};
    for (int i = 0; i < 3000; ++i)
    {
        fTriangle tri = fTriangle::Make(RandPoint(2), RandPoint(2), RandPoint(2));
        fCapsule cap{RandPoint(1.5f), RandPoint(1.5f), Rand(0.1f, 0.8f)};
        fCapsule other{RandPoint(1.5f), RandPoint(1.5f), Rand(0.1f, 0.8f)};
        fOBB box{RandPoint(1), RandRotation(), fVector3(Rand(0.2f, 1), Rand(0.2f, 1), Rand(0.2f, 1), 0)};
        fVector3 points[9];
        fContact contact;
        contact.points = points;
        if (fCapsule::CollideCapsule(cap, other, &contact))
        {
            ++hits[0];
            for (int k = 0; k <= contact.lastPoint; ++k)
                // A segment feature may lean up to ~10.5 degrees off the normal: r (1 - cos) of slack.
                ASSERT_NEAR(SegmentDistance(cap.start, cap.end, points[k]), cap.radius, 1e-4f + 0.02f * cap.radius) << i;
        }
        if (fCapsule::CollideTriangle(cap, tri, &contact, 0, nullptr))
        {
            ++hits[1];
            ASSERT_NEAR(Length(contact.normal.m), 1.0f, 1e-5f);
            for (int k = 0; k <= contact.lastPoint; ++k)
                ASSERT_NEAR(SegmentDistance(cap.start, cap.end, points[k]), cap.radius,
                            2e-4f + 0.046f * std::max(Length(cap.end.m - cap.start.m), MaxEdge(tri)))
                    << i << " point " << k;
        }
        fSphere sphere{cap.start, cap.radius};
        if (fSphere::CollideTriangle(sphere, tri, &contact, false, nullptr))
        {
            ++hits[2];
            ASSERT_NEAR(Length(points[0].m - sphere.centre.m), sphere.radius, 1e-5f);
        }
        if (fOBB::CollideTriangle(box, tri, &contact, nullptr))
        {
            ++hits[3];
            const float slack = 2e-4f + 0.046f * std::max(2.0f * MaxHalf(box), MaxEdge(tri));
            for (int k = 0; k <= contact.lastPoint; ++k)
                ASSERT_NEAR(BoxSurfaceDistance(box, points[k]), 0.0f, slack) << i << " point " << k;
        }
    }
    for (int h : hits)
        EXPECT_GT(h, 50);
}

namespace
{
// A regular polygon in the z = 0 plane, clockwise about +z.
std::vector<fVector3> ClockwisePolygon(int count, float radius, float turn, float cx, float cy)
{
    std::vector<fVector3> p;
    for (int i = 0; i < count; ++i)
    {
        const float a = turn - 2.0f * 3.14159265f * float(i) / float(count);
        p.push_back(fVector3(cx + radius * std::cos(a), cy + radius * std::sin(a), 0.0f, 0.0f));
    }
    return p;
}

// Inside a polygon clockwise about +z (or on it, within eps).
bool InsideClockwise(const std::vector<fVector3>& polygon, const fVector3& x, float eps)
{
    const fVector3 up(0, 0, 1, 0);
    for (size_t i = 0; i < polygon.size(); ++i)
    {
        const __m128 w = Cross3(up, polygon[(i + 1) % polygon.size()].m - polygon[i].m);
        if (Dot3(w, x) > Dot3(w, polygon[i]) + eps)
            return false;
    }
    return true;
}
} // namespace

TEST(Contact, PolygonClippingWorksForPolygonsOfAnySize)
{
    const fVector3 up(0, 0, 1, 0);
    for (int n : {3, 4, 12, 20, 40})
    {
        const std::vector<fVector3> a = ClockwisePolygon(n, 1.0f, 0.1f, 0.0f, 0.0f);
        const std::vector<fVector3> b = ClockwisePolygon(n, 1.0f, 0.3f, 0.5f, 0.2f);
        std::vector<fVector3> out(size_t(2 * n + 1));
        const int last = fClipPolygonToPolygon(up, a.data(), n, b.data(), n, out.data());
        ASSERT_GE(last, 3) << n;  // the lens where the two overlap
        ASSERT_LE(last, 2 * n) << n;
        EXPECT_EQ(out[size_t(last)].X(), out[0].X()) << n;
        EXPECT_EQ(out[size_t(last)].Y(), out[0].Y()) << n;
        for (int i = 0; i <= last; ++i)
        {
            EXPECT_TRUE(InsideClockwise(a, out[size_t(i)], 1e-4f)) << n << " point " << i;
            EXPECT_TRUE(InsideClockwise(b, out[size_t(i)], 1e-4f)) << n << " point " << i;
        }
    }
}

TEST(Contact, BoxAgainstTriangleNamesTheTouchedFeature)
{
    const fOBB unit{fVector3(0, 0, 0), fRotation::Identity(), fVector3(1, 1, 1)};
    fRotation tilted = fRotation::Identity();
    fRotation::RotateAboutX(tilted, fVector1(10.0f * 3.14159265f / 180.0f));
    const struct
    {
        const char* what;
        fOBB box;
        fTriangle tri;
        fTriangleFeature expected;
    } cases[] = {
        // The triangle normal is the axis of least overlap: the face.
        {"face", {fVector3(1, 1, 0.4f), tilted, fVector3(0.5f, 0.5f, 0.5f)},
         fTriangle::Make(fVector3(-4, -4, 0), fVector3(8, -4, 0), fVector3(-4, 8, 0)), {0, 0, 0}},
        // A box axis wins with the triangle reaching past the box's top end: the direction turns
        // round before the edge opposite its lowest corner is taken.
        {"box axis, turned", unit, fTriangle::Make(fVector3(0.8f, 0, 0), fVector3(5, 0, 4), fVector3(5, 0, -4)), {1, 2, 0}},
        // The same from the other side, the triangle ending below the box's top end: not turned.
        {"box axis", unit, fTriangle::Make(fVector3(-0.8f, 0, 0), fVector3(-5, 0, 4), fVector3(-5, 0, -4)), {1, 2, 0}},
        // An edge axis wins: the edge it came from, here edge 1.
        {"edge axis", unit,
         fTriangle::Make(fVector3(5, 5, 0), fVector3(3.9293f, -2.0707f, 0), fVector3(-2.0707f, 3.9293f, 0)), {1, 1, 0}},
    };
    for (const auto& c : cases)
    {
        fTriangleFeature feature{9, 9, 9};
        fVector3 points[8];
        fContact contact;
        contact.points = points;
        ASSERT_TRUE(fOBB::CollideTriangle(c.box, c.tri, &contact, &feature)) << c.what;
        EXPECT_EQ(feature.kind, c.expected.kind) << c.what;
        EXPECT_EQ(feature.edge0, c.expected.edge0) << c.what;
        // The feature output alone, without a contact record, names the same part.
        fTriangleFeature alone{9, 9, 9};
        ASSERT_TRUE(fOBB::CollideTriangle(c.box, c.tri, nullptr, &alone)) << c.what;
        EXPECT_EQ(alone.kind, feature.kind) << c.what;
        EXPECT_EQ(alone.edge0, feature.edge0) << c.what;
    }
}

namespace
{
// Exact overlap oracle for two boxes: their intersection, when not empty, is a convex polytope
// whose vertices each lie on three of the twelve face planes. Tries every triple of planes and
// reports whether a solution lies inside both boxes with every face moved out by slack (a
// negative slack moves them in).
bool BoxesShareAPoint(const fOBB& a, const fOBB& b, double slack)
{
    double n[12][3], off[12];
    int count = 0;
    for (const fOBB* box : {&a, &b})
    {
        const fVector3* axes = &box->axes.R;
        for (int i = 0; i < 3; ++i)
        {
            const double ax[3] = {axes[i].X(), axes[i].Y(), axes[i].Z()};
            const double c = ax[0] * box->centre.X() + ax[1] * box->centre.Y() + ax[2] * box->centre.Z();
            const double h = box->halfExtents[i];
            for (int s : {1, -1})
            {
                for (int k = 0; k < 3; ++k)
                    n[count][k] = s * ax[k];
                off[count++] = s * c + h + slack;  // inside: n . x <= off
            }
        }
    }
    for (int i = 0; i < 12; ++i)
        for (int j = i + 1; j < 12; ++j)
            for (int k = j + 1; k < 12; ++k)
            {
                const double* r[3] = {n[i], n[j], n[k]};
                const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                                   r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                                   r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
                if (std::fabs(det) < 1e-9)
                    continue;
                const double d[3] = {off[i], off[j], off[k]};
                double x[3];
                for (int col = 0; col < 3; ++col)
                {
                    double m[3][3];
                    for (int row = 0; row < 3; ++row)
                        for (int c = 0; c < 3; ++c)
                            m[row][c] = c == col ? d[row] : r[row][c];
                    x[col] = (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                              m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                              m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0])) /
                             det;
                }
                bool inside = true;
                for (int p = 0; p < 12 && inside; ++p)
                    inside = n[p][0] * x[0] + n[p][1] * x[1] + n[p][2] * x[2] <= off[p] + 1e-9;
                if (inside)
                    return true;
            }
    return false;
}
} // namespace

TEST(Contact, BoxOverlapVerdictMatchesAnExactOracle)
{
    fMathsRandomSeed.store(77);
    int overlapping = 0, apart = 0;
    for (int i = 0; i < 3000; ++i)
    {
        fOBB a{RandPoint(0.3f), RandRotation(), fVector3(Rand(0.1f, 1), Rand(0.1f, 1), Rand(0.1f, 1), 0)};
        fOBB b{RandPoint(1.8f), RandRotation(), fVector3(Rand(0.1f, 1), Rand(0.1f, 1), Rand(0.1f, 1), 0)};
        const bool verdict = fOBB::IntersectsOBB(a, b, nullptr);
        // Cases within rounding of touching may go either way.
        if (verdict)
        {
            ASSERT_TRUE(BoxesShareAPoint(a, b, 1e-4)) << "false overlap, case " << i;
            ++overlapping;
        }
        else
        {
            ASSERT_FALSE(BoxesShareAPoint(a, b, -1e-4)) << "missed overlap, case " << i;
            ++apart;
        }
    }
    EXPECT_GT(overlapping, 300);
    EXPECT_GT(apart, 300);
}
