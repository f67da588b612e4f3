// Rail curves: exact end frames, arc length, roll, element pieces, reversal and mirroring, mesh
// spline names and sides, frame sampling counts and element placement conversions.
#include "Src/Game/Track/ElementCurve.h"
#include "Src/Game/Track/RailCurve.h"
#include "Src/Game/Track/TrackElement.h"
#include "tests/Src/Game/Track/TrackTestResources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace Game::TrackLib;
using TrackTest::Point;

namespace
{
// The result turns by yaw about the vertical axis and then moves. A yaw of 0.7 takes forward from
// +z to (sin 0.7, 0, cos 0.7).
fTransformQ CurvePlacement(float yaw, float x, float y, float z)
{
    fRotation r = fRotation::Identity();
    fRotation::RotateAboutY(r, fVector1(yaw));
    fTransformQ q;
    fQuaternion::FromRotation(q.orientation, r);
    q.position = fVector3(x, y, z, 0.0f);
    return q;
}

// Only x, y and z are compared, not the fourth lane. Unlike ==, this tells +0 from -0.
bool SameBits(const fVector3& a, const fVector3& b)
{
    return std::memcmp(a.f, b.f, 12) == 0;
}

void ExpectNearRow(const fVector3& a, const fVector3& b, float tolerance)
{
    EXPECT_NEAR(a.X(), b.X(), tolerance);
    EXPECT_NEAR(a.Y(), b.Y(), tolerance);
    EXPECT_NEAR(a.Z(), b.Z(), tolerance);
}

JoinPointData RandomJoinPoint(std::mt19937& rng)
{
    std::uniform_real_distribution<float> pos(-40.0f, 40.0f), angle(-3.0f, 3.0f), small(-0.6f, 0.6f), twist(-0.2f, 0.2f);
    // C++ does not fix the order in which arguments are evaluated, so one seed may give other
    // points with another compiler. Tests using this must check properties, not exact values.
    return Point(pos(rng), pos(rng) * 0.25f, pos(rng), angle(rng), small(rng), small(rng), twist(rng));
}

// The cubic is evaluated in doubles straight from its control points, so the result does not
// depend on the curve's own length code. Chords cut corners, so n must be large for the sum to
// come close to the true length.
double ChordSum(const JoinPointCurve& c, int n)
{
    const fVector4* P = c.ControlPoints();
    double sum = 0.0;
    double px = 0, py = 0, pz = 0;
    for (int i = 0; i <= n; ++i)
    {
        const double u = double(i) / n, v = 1.0 - u;
        // These are the cubic Bernstein weights, which sum to 1. At u = 0.5 they are 1/8, 3/8, 3/8
        // and 1/8.
        const double w[4] = {v * v * v, 3 * u * v * v, 3 * u * u * v, u * u * u};
        double x = 0, y = 0, z = 0;
        for (int k = 0; k < 4; ++k)
        {
            x += w[k] * P[k].X();
            y += w[k] * P[k].Y();
            z += w[k] * P[k].Z();
        }
        // The first point has no predecessor. Without this test a chord from the origin would be
        // added.
        if (i)
            sum += std::sqrt((x - px) * (x - px) + (y - py) * (y - py) + (z - pz) * (z - pz));
        px = x, py = y, pz = z;
    }
    return sum;
}
} // namespace

TEST(JoinPointCurve, EndsAreTheJoinPointFramesBitForBitAndLengthMatchesAFineChordSum)
{
    std::mt19937 rng(19126);
    for (int i = 0; i < 200; ++i)
    {
        const JoinPointData a = RandomJoinPoint(rng), b = RandomJoinPoint(rng);
        JoinPointCurve c(a, b);
        c.Build();
        const fTransform s = c.GetTransform(0.0f), e = c.GetTransform(1.0f);
        const fTransform js = JoinPointFrame(a), je = JoinPointFrame(b);
        // Two rails that share a join point get the very same frame from it, so no tolerance is
        // allowed at the ends.
        EXPECT_TRUE(SameBits(s.R, js.R) && SameBits(s.U, js.U) && SameBits(s.F, js.F) && SameBits(s.P, js.P));
        EXPECT_TRUE(SameBits(e.R, je.R) && SameBits(e.U, je.U) && SameBits(e.F, je.F) && SameBits(e.P, je.P));
        EXPECT_EQ(s.P.W(), 1.0f);
        const double fine = ChordSum(c, 10000);
        // The tolerance is 0.1 % of the length, so long and short random curves are held to the
        // same standard.
        EXPECT_NEAR(c.GetLength(), fine, fine * 0.001) << i;
        // Frames stay orthonormal along the curve.
        for (float t : {0.1f, 0.5f, 0.9f})
        {
            const fTransform f = c.GetTransform(t);
            EXPECT_NEAR(fLane::Dot3(f.R, f.U), 0.0f, 1e-4f);
            EXPECT_NEAR(fLane::Dot3(f.U, f.F), 0.0f, 1e-4f);
            EXPECT_NEAR(fLane::LengthSq3(f.R), 1.0f, 1e-4f);
        }
    }
}

TEST(JoinPointCurve, NoTwistAndNoBankDifferenceKeepsRollZero)
{
    const JoinPointCurve curves[] = {
        JoinPointCurve(Point(0, 0, 0, 0.0f), Point(10, 0, 20, 1.2f)),             // flat S-bend
        JoinPointCurve(Point(0, 0, 0, 0.5f, -0.3f), Point(5, 6, 12, 0.5f, -0.3f)),  // straight climb
        JoinPointCurve(Point(0, 0, 0, 0.0f, 0.0f, 0.4f), Point(0, 0, 30, 0.0f, 0.0f, 0.4f)),  // banked straight
    };
    // The array is const, so Build runs on a copy of each curve.
    for (JoinPointCurve c : curves)
    {
        c.Build();
        // The parameters run from 0.05 to 0.95. The banked straight also stays at zero, so roll
        // does not count the bank that both ends share.
        for (int k = 1; k < 20; ++k)
            EXPECT_NEAR(c.EvaluateFrame(float(k) / 20.0f).roll, 0.0f, 1e-4f);
    }
    // A flat bend keeps its up axis vertical.
    JoinPointCurve flat(Point(0, 0, 0, 0.0f), Point(10, 0, 20, 1.2f));
    flat.Build();
    ExpectNearRow(flat.GetTransform(0.5f).U, fVector3(0.0f, 1.0f, 0.0f), 1e-5f);
}

TEST(JoinPointCurve, BankDifferenceIsEasedIntoTheFrameAndCoincidentEndsHaveNoLength)
{
    JoinPointCurve c(Point(0, 0, 0, 0.0f, 0.0f, 0.0f), Point(0, 0, 20, 0.0f, 0.0f, 0.8f));
    c.Build();
    // Half way the eased roll is half the bank difference.
    const fTransform mid = c.GetTransform(0.5f);
    // The bank rises from 0 to 0.8, so half way it is 0.4. The angle is read from the right axis,
    // about (cos 0.4, sin 0.4), and negating y makes it -0.4.
    EXPECT_NEAR(std::atan2(-mid.R.Y(), mid.R.X()), -0.4f, 1e-3f);
    // The frame at exactly 1 is the join point's own, so sampling just before it shows that the
    // evaluated frames run into it without a jump.
    ExpectNearRow(c.GetTransform(0.9999f).R, JoinPointFrame(c.End()).R, 1e-3f);

    // With both ends at one point the curve must still build and give a length near zero.
    JoinPointCurve same(Point(1, 2, 3, 0.3f), Point(1, 2, 3, 0.3f));
    same.Build();
    EXPECT_NEAR(same.GetLength(), 0.0f, 1e-4f);
}

TEST(RailCurveSampling, CountsAndParametersFollowTheRules)
{
    JoinPointCurve c(Point(0, 0, 0, 0.0f), Point(0, 0, 10, 0.0f));
    c.Build();
    fTransform identity{fVector3(1, 0, 0), fVector3(0, 1, 0), fVector3(0, 0, 1), fVector3(0, 0, 0, 1)};
    std::vector<fTransform> out;
    // With the first flag off, a count of n gives n + 1 frames including both ends: here two, at z
    // = 0 and z = 10.
    EXPECT_EQ(RailCurve::SampleTransforms(out, c, 1.0f, false, false, identity, 0.0f), 2u);
    EXPECT_FLOAT_EQ(out[0].P.Z(), 0.0f);
    EXPECT_FLOAT_EQ(out[1].P.Z(), 10.0f);
    out.clear();
    // With the flag on, a count of n gives n frames at the middles of equal parts, so a single
    // frame sits at z = 5.
    EXPECT_EQ(RailCurve::SampleTransforms(out, c, 1.0f, true, false, identity, 0.0f), 1u);
    EXPECT_NEAR(out[0].P.Z(), 5.0f, 1e-3f);
    out.clear();
    // The count takes the integer part, the parameters divide by n itself.
    EXPECT_EQ(RailCurve::SampleTransforms(out, c, 2.5f, true, false, identity, 0.25f), 2u);
    // The second frame is at (1 + 0.5 + 0.25) / 2.5 = 0.7, that is z = 7. Dividing by the whole
    // number 2 would give 8.75.
    EXPECT_NEAR(out[1].P.Z(), 10.0f * (1.75f / 2.5f), 1e-3f);
    // The offset is expressed in the curve's frame; upright replaces up.
    fTransform offset = identity;
    offset.P = fVector3(1.0f, 2.0f, 0.0f, 1.0f);
    offset.U = fVector3(0.0f, 0.0f, 1.0f);
    JoinPointCurve turned(Point(0, 0, 0, 1.5707964f), Point(10, 0, 0, 1.5707964f));
    turned.Build();
    out.clear();
    RailCurve::SampleTransforms(out, turned, 1.0f, false, false, offset, 0.0f);
    // At this heading forward is +x and right is -z, so an offset of 1 right and 2 up lands at (0,
    // 2, -1). The offset's up axis points along its own forward and so comes out as +x.
    ExpectNearRow(out[0].P, fVector3(0.0f, 2.0f, -1.0f), 1e-5f);
    ExpectNearRow(out[0].U, fVector3(1.0f, 0.0f, 0.0f), 1e-5f);
    out.clear();
    RailCurve::SampleTransforms(out, turned, 1.0f, false, true, offset, 0.0f);
    // With the upright flag the world's up axis is written in directly, so it is compared exactly.
    EXPECT_EQ(out[0].U.Y(), 1.0f);
    EXPECT_EQ(out[0].U.X(), 0.0f);
}

TEST(RailCurveSampling, ArcLengthAdapterMeasuresTheOffsetPath)
{
    JoinPointCurve c(Point(0, 0, 0, 0.0f), Point(20, 0, 20, 1.5707964f));
    c.Build();
    ArcLengthCurve centre(c, true);
    // With no offset the measured path is the curve itself, so its length must agree within 0.2 %.
    EXPECT_NEAR(centre.Build(fVector3(0.0f, 0.0f, 0.0f)), c.GetLength(), c.GetLength() * 0.002f);
    // An offset to the inside of the bend travels less.
    ArcLengthCurve inside(c, true);
    // The curve turns from +z towards +x, so a positive x offset lies inside the bend. On a true
    // quarter circle of radius 20 the length would fall from about 31.4 to 28.3.
    EXPECT_LT(inside.Build(fVector3(2.0f, 0.0f, 0.0f)), centre.GetLength());
    // The offset changes only how distance is measured. The returned position is still on the
    // centre curve.
    ExpectNearRow(inside.GetTransform(1.0f).P, c.GetTransform(1.0f).P, 1e-4f);
}

// All tests share one small set of resources: a curved element in plain, reversed and mirrored
// form, one element built from a left and a right mesh spline, and one that has a left side only.
class ElementCurveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Four points give three pieces. They climb, bank and move sideways, so a mistake in any
        // axis shows up.
        loop = {Point(0, 0, 0, 0.0f), Point(0, 4, 12, 0.0f, -0.6f, 0.0f, 0.05f), Point(3, 10, 14, 0.0f, -3.0f, 0.2f),
                Point(6, 2, 18, 0.0f, 0.0f, 0.0f)};
        resources.AddSplineSet("LoopSet", loop);
        resources.AddElement("Loop", "LoopSet", 0);
        // The reversed and mirrored elements use the same spline set as the plain one, so their
        // curves can be compared point by point.
        resources.AddElement("LoopReversed", "LoopSet", TrackElementRecord::kReversed);
        resources.AddElement("LoopMirrored", "LoopSet", TrackElementRecord::kMirrored);
        // No spline set is registered under this name, so the element has to fall back on the two
        // mesh splines added below.
        resources.AddElement("Meshy", "Ramp#A", 0);
        // The left spline lies along +x: (right - left) x forward is then the up axis.
        const float l0[3] = {1, 0, 0}, l1[3] = {1, 0, 10}, r0[3] = {-1, 0, 0}, r1[3] = {-1, 0, 10};
        // With these numbers right minus left is (-2, 0, 0), and its cross product with forward
        // (0, 0, 1) is (0, 2, 0), which points up.
        resources.AddStraightSpline("RampL_SplineA", l0, l1);
        resources.AddStraightSpline("RampR_SplineA", r0, r1);
        resources.AddElement("OneSided", "Half", 0);
        resources.AddStraightSpline("Half_L_Spline001", l0, l1);
    }
    TrackTest::Resources resources;
    std::vector<JoinPointData> loop;
};

TEST_F(ElementCurveTest, PiecesChainAndMeetWithEqualPositionsAndForwardAxes)
{
    ElementCurve curve(resources, 1, fStringA("Loop"), CurvePlacement(0.7f, 5, 1, -3), 2.0f);
    ASSERT_EQ(curve.PieceCount(), 3u);
    float sum = 0.0f;
    for (uint32_t i = 0; i < 3; ++i)
        sum += curve.Piece(i).GetLength();
    // The pieces keep their unscaled lengths, and the scale of 2 is applied to the sum.
    EXPECT_FLOAT_EQ(curve.GetLength(), 2.0f * sum);
    float at = 0.0f;
    for (uint32_t i = 0; i + 1 < 3; ++i)
    {
        at += curve.Piece(i).GetLength();
        // The parameter of a joint is the length up to it divided by the whole unscaled length.
        // One float step down and one up sample the curve just before and just after the joint.
        const fTransform before = curve.GetTransform(std::nextafter(at / sum, 0.0f));
        const fTransform after = curve.GetTransform(std::nextafter(at / sum, 1.0f));
        ExpectNearRow(before.P, after.P, 1e-4f);
        ExpectNearRow(before.F, after.F, 1e-5f);
    }
    // The placement moves and turns the element; the scale stretches its positions.
    const fTransform start = curve.GetTransform(0.0f);
    ExpectNearRow(start.P, fVector3(5.0f, 1.0f, -3.0f), 1e-5f);
    ExpectNearRow(start.F, fVector3(std::sin(0.7f), 0.0f, std::cos(0.7f)), 1e-5f);
    const fTransform end = curve.GetTransform(1.0f);
    const fVector3 local(12.0f, 4.0f, 36.0f);  // (6, 2, 18) scaled by 2
    // The scaled end is turned by the yaw and then moved, giving about (37.4, 5, 16.8). The height
    // is simply 1 + 4.
    ExpectNearRow(end.P, fVector3(5.0f + local.X() * std::cos(0.7f) + local.Z() * std::sin(0.7f), 5.0f,
                                  -3.0f - local.X() * std::sin(0.7f) + local.Z() * std::cos(0.7f)),
                  1e-4f);
}

TEST_F(ElementCurveTest, ReversedStartsAtTheLastPieceAndMirroredNegatesX)
{
    const fTransformQ here = CurvePlacement(0.0f, 0, 0, 0);
    ElementCurve plain(resources, 1, fStringA("Loop"), here, 1.0f);
    ElementCurve reversed(resources, 1, fStringA("LoopReversed"), here, 1.0f);
    ElementCurve mirrored(resources, 1, fStringA("LoopMirrored"), here, 1.0f);
    const fTransform p = plain.GetTransform(1.0f), r = reversed.GetTransform(0.0f);
    ExpectNearRow(r.P, p.P, 1e-6f);
    // Running backwards flips forward and right but keeps up. That is a half turn about the up
    // axis, so the frame keeps its handedness.
    ExpectNearRow(r.F, fVector3(p.F.m * _mm_set1_ps(-1.0f)), 1e-6f);
    ExpectNearRow(r.R, fVector3(p.R.m * _mm_set1_ps(-1.0f)), 1e-6f);
    ExpectNearRow(r.U, p.U, 1e-6f);
    for (float t : {0.0f, 0.3f, 0.8f})
    {
        const fTransform a = plain.GetTransform(t), m = mirrored.GetTransform(t);
        EXPECT_NEAR(m.P.X(), -a.P.X(), 1e-5f);
        EXPECT_NEAR(m.P.Y(), a.P.Y(), 1e-5f);
        EXPECT_NEAR(m.F.X(), -a.F.X(), 1e-5f);
        EXPECT_NEAR(m.U.X(), -a.U.X(), 1e-5f);
        // Negating x in all three axes would give a left-handed frame. The right axis is negated
        // once more to restore it, so its x is kept while its y changes sign.
        EXPECT_NEAR(m.R.Y(), -a.R.Y(), 1e-5f);
        EXPECT_NEAR(m.R.X(), a.R.X(), 1e-5f);
    }
}

TEST_F(ElementCurveTest, MissingElementHasNoPiecesAndAnswersThePlacement)
{
    ElementCurve missing(resources, 1, fStringA("NoSuchElement"), CurvePlacement(0.0f, 3, 4, 5), 1.0f);
    EXPECT_EQ(missing.PieceCount(), 0u);
    EXPECT_EQ(missing.Flags(), 0u);
    EXPECT_EQ(missing.GetLength(), 0.0f);
    // A tolerance of 0 demands the exact placement position. The parameter does not matter when
    // there are no pieces.
    ExpectNearRow(missing.GetTransform(0.5f).P, fVector3(3.0f, 4.0f, 5.0f), 0.0f);
}

TEST_F(ElementCurveTest, MeshSplineNamesSidesAndFallBackWhenTheSplineSetIsMissing)
{
    // The side name replaces the first '#'. A name without one gets an underscore and the side
    // name at its end, and any further '#' stays in place.
    EXPECT_STREQ(SplineResourceName(fStringA("Ramp#A"), "L_Spline").CStr(), "RampL_SplineA");
    EXPECT_STREQ(SplineResourceName(fStringA("Ramp"), "L_Spline").CStr(), "Ramp_L_Spline");
    EXPECT_STREQ(SplineResourceName(fStringA("a#b#c"), "R_Spline").CStr(), "aR_Splineb#c");

    ElementCurve meshy(resources, 1, fStringA("Meshy"), CurvePlacement(0.0f, 0, 0, 0), 1.0f);
    ASSERT_EQ(meshy.PieceCount(), 1u);
    EXPECT_NEAR(meshy.GetLength(), 10.0f, 1e-3f);
    const fTransform mid = meshy.GetTransform(0.5f);
    // The curve runs midway between the sides at x = 1 and x = -1, so it passes through x = 0.
    ExpectNearRow(mid.P, fVector3(0.0f, 0.0f, 5.0f), 1e-4f);
    ExpectNearRow(mid.F, fVector3(0.0f, 0.0f, 1.0f), 1e-5f);
    ExpectNearRow(mid.U, fVector3(0.0f, 1.0f, 0.0f), 1e-5f);
    // Right is up cross forward, which gives +x here, towards the spline named as the left one.
    ExpectNearRow(mid.R, fVector3(1.0f, 0.0f, 0.0f), 1e-5f);

    // A right side without splines leaves the curve without length; numbered pieces are found.
    MeshSplineCurve half(resources, 1, fStringA("Half"));
    EXPECT_EQ(half.Left().pieces.size(), 1u);
    EXPECT_TRUE(half.Right().pieces.empty());
    EXPECT_EQ(half.GetLength(), 0.0f);
    // The same must hold through the element: one side alone gives no centre line to measure.
    ElementCurve oneSided(resources, 1, fStringA("OneSided"), CurvePlacement(0.0f, 0, 0, 0), 1.0f);
    EXPECT_EQ(oneSided.GetLength(), 0.0f);
}

TEST_F(ElementCurveTest, TransformForStartPointPlacesTheElementOnTheJoinPoint)
{
    std::mt19937 rng(19123);
    std::uniform_real_distribution<float> pos(-50.0f, 50.0f), heading(-3.0f, 3.0f), small(-0.5f, 0.5f);
    for (int i = 0; i < 50; ++i)
    {
        const JoinPointData j = Point(pos(rng), pos(rng), pos(rng), heading(rng), small(rng), small(rng));
        // The placement is solved for a given scale, so the curve has to be built with the same
        // 1.5. The loop starts at its own origin facing +z, so the placement should match the join
        // point's own frame.
        const fTransformQ placed = TrackElement::GetTransformForStartPoint(resources, 1, fStringA("Loop"), j, 1.5f);
        ElementCurve curve(resources, 1, fStringA("Loop"), placed, 1.5f);
        const fTransform start = curve.GetTransform(0.0f);
        const fTransform jf = JoinPointFrame(j);
        ExpectNearRow(start.P, jf.P, 1e-3f);
        ExpectNearRow(start.F, jf.F, 1e-4f);
        ExpectNearRow(start.U, jf.U, 1e-4f);
        const JoinPointData back = TrackElement::GetStartPointForTransform(resources, 1, fStringA("Loop"), placed, 1.5f);
        // Rotations are compared rather than angles, because different sets of heading, slope and
        // bank can describe the same rotation.
        const fRotation a = JoinPointData::GetRotation(back), b = JoinPointData::GetRotation(j);
        ExpectNearRow(a.F, b.F, 1e-4f);
        ExpectNearRow(a.U, b.U, 1e-4f);
        EXPECT_NEAR(back.pos[0], j.pos[0], 1e-3f);
    }
}

TEST_F(ElementCurveTest, TwistAtTheEndsIsARollRateThatShrinksWithScale)
{
    const fTransformQ here = CurvePlacement(0.0f, 0, 0, 0);
    // The loop's first piece does not roll at its start.
    EXPECT_NEAR(TrackElement::GetStartPointForTransform(resources, 1, fStringA("Loop"), here, 1.0f).twist, 0.0f, 1e-3f);
    const float one = TrackElement::GetEndPointForTransform(resources, 1, fStringA("Loop"), here, 1.0f).twist;
    const float two = TrackElement::GetEndPointForTransform(resources, 1, fStringA("Loop"), here, 2.0f).twist;
    // If the twist were zero, the halving check below would pass without testing anything.
    EXPECT_NE(one, 0.0f);
    // Twist is roll per unit of length. Doubling the scale spreads the same roll over twice the
    // length, so the rate halves.
    EXPECT_NEAR(two, one / 2.0f, std::fabs(one) * 1e-3f);
    // The samples include both limits of the range, -1 and 1, where the slope of the arcsine is
    // infinite and an approximation is hardest to keep accurate.
    for (float x : {-1.0f, -0.7f, -0.3f, 0.0f, 0.2f, 0.5f, 0.9f, 1.0f})
        EXPECT_NEAR(TrackElement::Asin(x), std::asin(x), 2e-6f);
}
