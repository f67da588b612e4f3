// Bezier curves, spline resources and arc-length evaluation of splines.
#include "kestro/src/core/kestromath/SplineRes.h"
#include "kestro/src/core/kestromath/fBezierCurve.h"
#include "kestro/src/core/kestromath/fSpline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Lane 3 is 1, which marks a point rather than a direction; the split and tangent tests check that
// the curve code keeps it so.
fVector4 Pt(float x, float y, float z) { return fVector4(x, y, z, 1.0f); }

fBezierCurve Curve(fVector4 a, fVector4 b, fVector4 c, fVector4 d)
{
    fBezierCurve curve;
    curve.P[0] = a;
    curve.P[1] = b;
    curve.P[2] = c;
    curve.P[3] = d;
    return curve;
}

// A straight segment from x0 to x1 on the x axis with evenly spaced handles (u is proportional to length).
fBezierCurve Straight(float x0, float x1)
{
    // With x0 = 1 and x1 = 4, d is 1 and the control points are 1, 2, 3, 4, so x = 1 + 3u and the
    // speed is constant.
    const float d = (x1 - x0) / 3.0f;
    return Curve(Pt(x0, 0, 0), Pt(x0 + d, 0, 0), Pt(x0 + 2 * d, 0, 0), Pt(x1, 0, 0));
}

// Lane 3 is left out, so the result is a plain 3D distance even if the two points differ there.
float Dist(const fVector4& a, const fVector4& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Lane 3 is not looked at, so callers that care about it test it separately. A tolerance of 0
// demands exact equality.
void ExpectNear3(const fVector4& v, float x, float y, float z, float tol = 1e-5f)
{
    EXPECT_NEAR(v[0], x, tol);
    EXPECT_NEAR(v[1], y, tol);
    EXPECT_NEAR(v[2], z, tol);
}

// Writes a packed node: positions and handles already in their stored integer form.
SplinePackedNode PackedNode(int16_t x, int16_t y, int16_t z, int8_t in[3], int8_t out[3], float handleScale)
{
    SplinePackedNode n;
    n.position[0] = x;
    n.position[1] = y;
    n.position[2] = z;
    // The array parameters are really pointers, so both handles must have at least three bytes
    // behind them.
    std::memcpy(n.inHandle, in, 3);
    std::memcpy(n.outHandle, out, 3);
    n.handleScale = handleScale;
    return n;
}
} // namespace

TEST(fBezierCurve, StraightCurveLengthAndEvenRow)
{
    float row[4];
    fVector1 length;
    fBezierCurve::BuildLengthSamples(Curve(Pt(0, 0, 0), Pt(1, 0, 0), Pt(2, 0, 0), Pt(3, 0, 0)), length, row, 4);
    EXPECT_NEAR(length[0], 3.0f, 1e-4f);
    // The length is checked in lane 0; lane 1 must be zero rather than a copy of it.
    EXPECT_EQ(length[1], 0.0f);
    EXPECT_EQ(row[0], 0.0f);
    // An entry holds the u at which an even share of the arc length is reached. This curve has
    // constant speed, so the shares 1/3 and 2/3 fall at the same u, within the sampling error; the
    // two ends must be exact.
    EXPECT_NEAR(row[1], 1.0f / 3.0f, 1e-3f);
    EXPECT_NEAR(row[2], 2.0f / 3.0f, 1e-3f);
    EXPECT_EQ(row[3], 1.0f);
}

TEST(fBezierCurve, SplitHalvesFollowTheCurve)
{
    const fBezierCurve c = Curve(Pt(0, 0, 0), Pt(1, 2, 0), Pt(3, 2, 1), Pt(4, 0, 2));
    fBezierCurve a, b;
    fBezierCurve::Split(c, fVector1(0.3f), a, b);
    for (float v : {0.0f, 0.25f, 0.5f, 1.0f})
    {
        // The first half covers u from 0 to 0.3 and the second from 0.3 to 1, each with its own
        // parameter v. For v = 0.5 they must match the whole curve at 0.15 and at 0.3 + 0.35 =
        // 0.65.
        ExpectNear3(a.Position(v), c.Position(0.3f * v)[0], c.Position(0.3f * v)[1], c.Position(0.3f * v)[2]);
        const float w = 0.3f + 0.7f * v;
        ExpectNear3(b.Position(v), c.Position(w)[0], c.Position(w)[1], c.Position(w)[2]);
    }
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(a.P[i][3], 1.0f);
        EXPECT_EQ(b.P[i][3], 1.0f);
    }
}

TEST(fBezierCurve, SplitRangePieces)
{
    const fBezierCurve c = Curve(Pt(0, 0, 0), Pt(1, 2, 0), Pt(3, 2, 1), Pt(4, 0, 2));
    // Both cuts lie inside the curve, so there are pieces before, within and after the range, and
    // the wanted one is at index 1.
    fArray<fBezierCurve> three = fBezierCurve::SplitRange(c, fVector1(0.25f), fVector1(0.75f));
    ASSERT_EQ(three.Count(), 3u);
    const fVector4 at25 = c.Position(0.25f), at75 = c.Position(0.75f);
    ExpectNear3(three[1].P[0], at25[0], at25[1], at25[2]);
    ExpectNear3(three[1].P[3], at75[0], at75[1], at75[2]);
    const fVector4 mid = c.Position(0.5f);
    ExpectNear3(three[1].Position(0.5f), mid[0], mid[1], mid[2]);

    // A range that starts at 0 has no piece before it, so the wanted part moves to index 0.
    fArray<fBezierCurve> two = fBezierCurve::SplitRange(c, fVector1(0.0f), fVector1(0.5f));
    ASSERT_EQ(two.Count(), 2u);
    ExpectNear3(two[0].P[3], mid[0], mid[1], mid[2]);

    // A range that ends at 1 has no piece after it; the wanted part stays at index 1.
    fArray<fBezierCurve> tail = fBezierCurve::SplitRange(c, fVector1(0.5f), fVector1(1.0f));
    ASSERT_EQ(tail.Count(), 2u);
    ExpectNear3(tail[1].P[0], mid[0], mid[1], mid[2]);

    // The full range still gives two pieces: the unchanged curve, then one with all four points
    // collapsed onto the end (4, 0, 2). Code that walks the result must cope with a piece of zero
    // length.
    fArray<fBezierCurve> whole = fBezierCurve::SplitRange(c, fVector1(0.0f), fVector1(1.0f));
    ASSERT_EQ(whole.Count(), 2u);
    for (int i = 0; i < 4; ++i)
    {
        ExpectNear3(whole[0].P[i], c.P[i][0], c.P[i][1], c.P[i][2]);
        ExpectNear3(whole[1].P[i], 4, 0, 2);
    }
}

TEST(SplineRes, PackedNodesDecodeWithScalesAndOffset)
{
    // One 16-byte header followed by two 16-byte nodes; the copies below rely on those sizes.
    alignas(16) uint8_t data[16 * 3];
    SplinePackedHeader header = {{10.0f, 20.0f, 30.0f}, 0.5f};
    int8_t none[3] = {0, 0, 0};
    int8_t out[3] = {4, 0, -2};
    int8_t in[3] = {-8, 4, 0};
    SplinePackedNode n0 = PackedNode(100, -200, 0, none, out, 0.25f);
    SplinePackedNode n1 = PackedNode(-20, 40, 10, in, none, 0.5f);
    std::memcpy(data, &header, 16);
    std::memcpy(data + 16, &n0, 16);
    std::memcpy(data + 32, &n1, 16);
    SplineRes res{data, 2, 0, SplineRes::kFlagPacked, 123.0f};

    fBezierCurve seg;
    ASSERT_TRUE(SplineRes::GetSegment(res, 0, seg));
    // A position is raw value times header scale plus header offset: 100 * 0.5 + 10 = 60, -200 *
    // 0.5 + 20 = -80, 0 + 30 = 30.
    ExpectNear3(seg.P[0], 60, -80, 30);
    // A handle is an offset from its node, scaled by the node's own handle scale and not by the
    // header's: (4, 0, -2) * 0.25 = (1, 0, -0.5), added to (60, -80, 30).
    ExpectNear3(seg.P[1], 61, -80, 29.5f);
    ExpectNear3(seg.P[3], 0, 40, 35);
    // The second inner point comes from the far node's in handle: (-8, 4, 0) * 0.5 = (-4, 2, 0),
    // added to (0, 40, 35).
    ExpectNear3(seg.P[2], -4, 42, 35);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(seg.P[i][3], 1.0f);
    EXPECT_FALSE(SplineRes::GetSegment(res, 1, seg)) << "two nodes hold one segment";
}

TEST(SplineRes, FloatNodesJoinPositionsAndHandles)
{
    const SplineNode nodes[3] = {
        {{0, 0, 0}, {-1, 0, 0}, {1, 0, 0}},
        {{10, 0, 0}, {-2, 1, 0}, {2, -1, 0}},
        {{20, 5, 0}, {0, -3, 0}, {0, 3, 0}},
    };
    SplineRes res{nodes, 3, 0, 0, 30.0f};
    EXPECT_EQ(res.SegmentCount(), 2u);
    fBezierCurve seg;
    ASSERT_TRUE(SplineRes::GetSegment(res, 1, seg));
    // Segment 1 runs from node 1 to node 2. It takes the out handle of the first, (10, 0) + (2,
    // -1) = (12, -1), and the in handle of the second, (20, 5) + (0, -3) = (20, 2); the other two
    // handles play no part.
    ExpectNear3(seg.P[0], 10, 0, 0);
    ExpectNear3(seg.P[1], 12, -1, 0);
    ExpectNear3(seg.P[2], 20, 2, 0);
    ExpectNear3(seg.P[3], 20, 5, 0);
    EXPECT_FALSE(SplineRes::GetSegment(res, 2, seg));
}

TEST(SplineRes, SymbolKeyIsNameColonSpl)
{
    EXPECT_STREQ(SplineRes::MakeSymbolKey(fStringA("Paths\\Queue01")).CStr(), "Paths\\Queue01:spl");
    // An empty name is not refused; the key is then the suffix alone.
    EXPECT_STREQ(SplineRes::MakeSymbolKey(fStringA()).CStr(), ":spl");
}

TEST(fSpline, BuiltTableLocatesSegmentsByArcLength)
{
    // The braces matter: with empty parentheses in their place this line would declare a function
    // instead of a spline.
    fSpline spline(fArray<fBezierCurve>{});
    spline.AddSegment(Straight(0, 1));
    spline.AddSegment(Straight(1, 4));
    ASSERT_TRUE(spline.BuildLengthTable(fMatrix44::Identity(), 12));
    EXPECT_NEAR(spline.Length(), 4.0f, 1e-4f);
    // One entry more than there are segments, as fractions of the whole length: lengths 1 and 3
    // give 0, 1/4 and 1.
    ASSERT_EQ(spline.Cumulative().Count(), 3u);
    EXPECT_EQ(spline.Cumulative()[0], 0.0f);
    EXPECT_NEAR(spline.Cumulative()[1], 0.25f, 1e-5f);
    EXPECT_EQ(spline.Cumulative()[2], 1.0f);

    // Starts at a value no segment has, so the check shows that the call writes the index.
    uint32_t seg = 99;
    EXPECT_EQ(spline.FindSegment(fVector1(0.25f), seg)[0], 1.0f) << "a boundary gives the end of the segment before";
    EXPECT_EQ(seg, 0u);
    // Half of length 4 lies past the first segment's quarter, leaving (0.5 - 0.25) / 0.75 = 1/3 of
    // the second. That segment runs from x = 1 to 4, so the position is x = 2.
    const float u = spline.FindSegment(fVector1(0.5f), seg)[0];
    EXPECT_EQ(seg, 1u);
    EXPECT_NEAR(u, 1.0f / 3.0f, 1e-3f);
    ExpectNear3(spline.GetPosition(fVector1(0.5f)), 2, 0, 0, 1e-3f);
    EXPECT_EQ(spline.FindSegment(fVector1(0.0f), seg)[0], 0.0f);
    EXPECT_EQ(seg, 0u);
}

TEST(fSpline, WithoutTableEverySegmentTakesAnEqualShare)
{
    fArray<fBezierCurve> curves;
    for (int i = 0; i < 4; ++i)
        curves.PushBack(Straight(float(i), float(i + 1) + i)); // uneven lengths
    fSpline spline(curves);
    EXPECT_EQ(spline.SegmentCount(), 4.0f);
    uint32_t seg;
    // Scaling t = 1 by four segments gives 4, one past the last index, so the end must be given as
    // segment 3 with u = 1.
    EXPECT_EQ(spline.FindSegment(fVector1(1.0f), seg)[0], 1.0f);
    EXPECT_EQ(seg, 3u);
    // 0.5 * 4 = 2 falls on a boundary and here gives the start of segment 2. With a built table a
    // boundary gives the end of the segment before, so callers must not count on one side.
    EXPECT_EQ(spline.FindSegment(fVector1(0.5f), seg)[0], 0.0f);
    EXPECT_EQ(seg, 2u);
    EXPECT_EQ(spline.FindSegment(fVector1(-0.5f), seg)[0], 0.0f);
    EXPECT_EQ(seg, 0u);
    float chords = 0;
    for (const fBezierCurve& c : curves)
        chords += Dist(c.P[0], c.P[3]);
    // The segments are straight with lengths 1, 2, 3 and 4, so the chords add up to 10. They do
    // not join end to end, and the gaps between them add nothing.
    EXPECT_FLOAT_EQ(spline.Length(), chords);
}

TEST(fSpline, EndsMapThroughRowsExactly)
{
    fSpline spline(fArray<fBezierCurve>{});
    spline.AddSegment(Curve(Pt(0, 0, 0), Pt(0, 5, 0), Pt(5, 5, 0), Pt(5, 0, 0)));
    ASSERT_TRUE(spline.BuildLengthTable(fMatrix44::Identity(), 16));
    const fArray<float>& rows = spline.ParameterRows();
    // One segment at 16 samples gives 16 entries. The first and last must be exactly 0 and 1, or
    // the ends of the spline would drift off its end points.
    ASSERT_EQ(rows.Count(), 16u);
    EXPECT_EQ(rows[0], 0.0f);
    EXPECT_EQ(rows[15], 1.0f);
    uint32_t seg;
    EXPECT_EQ(spline.FindSegment(fVector1(1.0f), seg)[0], 1.0f);
    EXPECT_EQ(spline.FindSegment(fVector1(0.0f), seg)[0], 0.0f);
    EXPECT_EQ(spline.FindSegment(fVector1(-3.0f), seg)[0], 0.0f) << "t below 0 counts as 0";
    EXPECT_EQ(spline.FindSegment(fVector1(7.0f), seg)[0], 1.0f);
    // Zero tolerance: at t = 1 the position must be the last control point itself, with no
    // rounding left from the table.
    ExpectNear3(spline.GetPosition(fVector1(1.0f)), 5, 0, 0, 0);
}

// Equal steps of t must cover equal arc lengths, measured independently by fine subdivision.
TEST(fSpline, ArcLengthSamplingIsUniform)
{
    fSpline spline(fArray<fBezierCurve>{});
    spline.AddSegment(Curve(Pt(0, 0, 0), Pt(0, 8, 0), Pt(2, 8, 1), Pt(4, 4, 1)));
    spline.AddSegment(Curve(Pt(4, 4, 1), Pt(6, 0, 1), Pt(6.5f, 0, 0), Pt(7, 0, 0)));
    spline.AddSegment(Curve(Pt(7, 0, 0), Pt(17, 0, 0), Pt(17, 3, 2), Pt(12, 6, 3)));
    // Rows interpolate u linearly between samples, so the error shrinks with the row width.
    const struct
    {
        uint32_t S;
        double tolerance;
    } widths[] = {{12, 0.15}, {16, 0.08}, {64, 0.005}};
    for (const auto& [S, tolerance] : widths)
    {
        // Each width builds its table in a fresh copy, so no pass sees the table or curves left by
        // the one before.
        fSpline copy = spline;
        ASSERT_TRUE(copy.BuildLengthTable(fMatrix44::Identity(), S));
        constexpr int kIntervals = 64;
        std::vector<double> pieces;
        double total = 0;
        for (int k = 0; k < kIntervals; ++k)
        {
            double piece = 0;
            // Interval k starts exactly where interval k - 1 ended (s = 50 gives t = (k + 1) /
            // 64), so the pieces cover the spline without gaps or overlap.
            fVector4 prev = copy.GetPosition(fVector1(float(k) / kIntervals));
            for (int s = 1; s <= 50; ++s)
            {
                const fVector4 p = copy.GetPosition(fVector1((k + s / 50.0f) / kIntervals));
                piece += Dist(prev, p);
                prev = p;
            }
            pieces.push_back(piece);
            total += piece;
        }
        // The 3200 short chords give a length found without the table's own total; the two may
        // differ by a thousandth.
        EXPECT_NEAR(total, copy.Length(), copy.Length() * 1e-3);
        // The largest relative departure of an interval from the mean. A piece 8% longer than
        // total / 64 gives 0.08, whichever way it errs.
        double worst = 0;
        for (double piece : pieces)
            worst = std::max(worst, std::fabs(piece / (total / kIntervals) - 1.0));
        EXPECT_LT(worst, tolerance) << "S " << S;
    }
}

TEST(fSpline, RebuildTransformsCurveSplinesAgainButResourceSplinesOnce)
{
    fMatrix44 shift = fMatrix44::Identity();
    // Row 3 holds the translation, and its last lane stays 1 so that points keep lane 3 at 1.
    shift.row[3] = fVector4(0.0f, 10.0f, 0.0f, 1.0f);

    fSpline curves(fArray<fBezierCurve>{});
    curves.AddSegment(Straight(0, 3));
    curves.BuildLengthTable(shift, 4);
    curves.BuildLengthTable(shift, 4);
    // Each build moves the curves the spline holds, so two shifts of 10 add up to 20. A caller
    // that builds again must pass only the further movement.
    ExpectNear3(curves.GetPosition(fVector1(0.0f)), 0, 20, 0);

    const SplineNode nodes[2] = {{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {{3, 0, 0}, {-1, 0, 0}, {0, 0, 0}}};
    SplineRes res{nodes, 2, 0, 0, 3.0f};
    fSpline resource(&res);
    EXPECT_EQ(resource.SegmentCount(), 1.0f);
    // Before any build, the length is the one given in the resource.
    EXPECT_EQ(resource.Length(), 3.0f);
    ExpectNear3(resource.GetPosition(fVector1(1.0f)), 3, 0, 0);
    resource.BuildLengthTable(shift, 4);
    resource.BuildLengthTable(shift, 4);
    // The same two builds leave y at 10, not 20: for a spline made from a resource the shift does
    // not pile up.
    ExpectNear3(resource.GetPosition(fVector1(0.0f)), 0, 10, 0);
    ExpectNear3(resource.GetPosition(fVector1(1.0f)), 3, 10, 0);
}

TEST(fSpline, TangentAndPositionLaneThree)
{
    fSpline spline(fArray<fBezierCurve>{});
    spline.AddSegment(Curve(Pt(0, 0, 0), Pt(1, 3, -1), Pt(4, -2, 2), Pt(5, 1, 0)));
    spline.AddSegment(Curve(Pt(5, 1, 0), Pt(6, 4, -2), Pt(9, 0, 1), Pt(8, 8, 8)));
    spline.BuildLengthTable(fMatrix44::Identity(), 16);
    // The float steps add up rounding, so the last t need not be exactly 1; the checks hold for
    // whatever values the loop meets.
    for (float t = 0.0f; t <= 1.0f; t += 0.05f)
    {
        EXPECT_NEAR(spline.GetPosition(fVector1(t))[3], 1.0f, 1e-5f);
        // The derivative is made of differences of control points, so their equal lanes of 1
        // cancel to 0.
        EXPECT_NEAR(spline.GetTangent(fVector1(t))[3], 0.0f, 1e-5f);
    }
    // The tangent is dP/du: a straight, evenly parametrised segment of length 3 has |dP/du| = 3.
    fSpline straight(fArray<fBezierCurve>{});
    straight.AddSegment(Straight(0, 3));
    // 3 * (P1 - P0) = 3 * 1 = 3 along x. The tangent is not unit length, so callers who need a
    // direction must normalise it.
    ExpectNear3(straight.GetTangent(fVector1(0.4f)), 3, 0, 0);
}

TEST(fSpline, CopyOwnsItsArrays)
{
    fSpline a(fArray<fBezierCurve>{});
    a.AddSegment(Straight(0, 2));
    a.BuildLengthTable(fMatrix44::Identity(), 8);
    fSpline b = a;
    fMatrix44 shift = fMatrix44::Identity();
    shift.row[3] = fVector4(5.0f, 0.0f, 0.0f, 1.0f);
    // Rebuilds the copy with another shift and row width. If the two shared arrays, the first
    // spline would move to x = 5 and lose its 8-entry row.
    b.BuildLengthTable(shift, 4);
    EXPECT_EQ(a.SamplesPerSegment(), 8u);
    EXPECT_EQ(a.ParameterRows().Count(), 8u);
    ExpectNear3(a.GetPosition(fVector1(0.0f)), 0, 0, 0);
    ExpectNear3(b.GetPosition(fVector1(0.0f)), 5, 0, 0);
}

// Zero-length curves have no length to divide by: the table must still be finite and usable.
TEST(fSpline, ZeroLengthSegmentsGiveWellDefinedTables)
{
    const fBezierCurve dot = Curve(Pt(2, 2, 2), Pt(2, 2, 2), Pt(2, 2, 2), Pt(2, 2, 2));
    float row[5];
    fVector1 length;
    fBezierCurve::BuildLengthSamples(dot, length, row, 5);
    EXPECT_EQ(length[0], 0.0f);
    // With no arc length to share out, the row falls back to even steps of u: 0, 0.25, 0.5, 0.75,
    // 1.
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(row[k], k / 4.0f);

    fSpline single(fArray<fBezierCurve>{});
    single.AddSegment(dot);
    ASSERT_TRUE(single.BuildLengthTable(fMatrix44::Identity(), 5));
    EXPECT_EQ(single.Length(), 0.0f);
    for (float t : {0.0f, 0.3f, 1.0f})
    {
        ExpectNear3(single.GetPosition(fVector1(t)), 2, 2, 2, 0);
        const fVector4 tangent = single.GetTangent(fVector1(t));
        // A point has no direction, so only the absence of NaN is asked of the tangent.
        EXPECT_FALSE(std::isnan(tangent[0]));
    }

    fSpline dots(fArray<fBezierCurve>{});
    dots.AddSegment(dot);
    dots.AddSegment(dot);
    ASSERT_TRUE(dots.BuildLengthTable(fMatrix44::Identity(), 4));
    // The total is 0, so fractions of it cannot be formed; each segment gets an equal share
    // instead, 1/2 and then 1.
    EXPECT_EQ(dots.Cumulative()[1], 0.5f);
    EXPECT_EQ(dots.Cumulative()[2], 1.0f);

    // Zero-length segments at both ends of a real one: with lengths 0, 3 and 0 the two outer
    // segments take no share of t.
    fSpline mixed(fArray<fBezierCurve>{});
    mixed.AddSegment(Curve(Pt(0, 0, 0), Pt(0, 0, 0), Pt(0, 0, 0), Pt(0, 0, 0)));
    mixed.AddSegment(Straight(0, 3));
    mixed.AddSegment(Curve(Pt(3, 0, 0), Pt(3, 0, 0), Pt(3, 0, 0), Pt(3, 0, 0)));
    ASSERT_TRUE(mixed.BuildLengthTable(fMatrix44::Identity(), 6));
    for (float c : mixed.Cumulative())
        EXPECT_FALSE(std::isnan(c));
    for (float r : mixed.ParameterRows())
        EXPECT_FALSE(std::isnan(r));
    // Steps of 0.125 are exact in float, so the loop meets 0 and 1 exactly, where the empty
    // segments sit, and also runs past both ends. Inside, t = 0.5 must give x = 1.5.
    for (float t = -0.25f; t <= 1.25f; t += 0.125f)
    {
        const fVector4 p = mixed.GetPosition(fVector1(t));
        const float expected = t <= 0.0f ? 0.0f : (t >= 1.0f ? 3.0f : 3.0f * t);
        ExpectNear3(p, expected, 0, 0, 1e-3f);
    }
}

TEST(fSpline, RefusesTablesWithoutSegmentsOrRowWidth)
{
    fSpline empty(nullptr);
    EXPECT_FALSE(empty.BuildLengthTable(fMatrix44::Identity(), 12));
    EXPECT_TRUE(empty.Cumulative().IsEmpty());
    // With no segment to evaluate, the position is the origin, still a valid point with lane 3 at
    // 1.
    ExpectNear3(empty.GetPosition(fVector1(0.5f)), 0, 0, 0, 0);
    EXPECT_EQ(empty.GetPosition(fVector1(0.5f))[3], 1.0f);

    const SplineNode node = {{1, 2, 3}, {0, 0, 0}, {0, 0, 0}};
    SplineRes lonely{&node, 1, 0, 0, 0.0f};
    fSpline one(&lonely);
    EXPECT_FALSE(one.BuildLengthTable(fMatrix44::Identity(), 12));
    // A single node makes no segment, so the result is the origin and not the node's position (1,
    // 2, 3).
    ExpectNear3(one.GetPosition(fVector1(0.5f)), 0, 0, 0, 0);

    fSpline narrow(fArray<fBezierCurve>{});
    narrow.AddSegment(Straight(0, 1));
    // A row needs at least two samples, one for each end of the segment. The refused build leaves
    // the sample count at 0.
    EXPECT_FALSE(narrow.BuildLengthTable(fMatrix44::Identity(), 1));
    EXPECT_EQ(narrow.SamplesPerSegment(), 0u);
}
