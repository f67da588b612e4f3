// Rotation forms: quaternion and transform conversions round-trip, frames are right-handed,
// inverses multiply to the identity, and the fixed cases of the conventions hold.
#include "kestro/src/core/kestromath/fRotation.h"

#include "kestro/src/core/kestromath/fMathApprox.h"
#include "kestro/src/core/kestromath/fMathsRandom.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Lane 3 is not compared, so tests that care about it check W themselves. A tolerance of 0 demands
// equal values.
void ExpectVec(const fLaneValue& v, float x, float y, float z, float tol = 1e-6f)
{
    EXPECT_NEAR(v.X(), x, tol);
    EXPECT_NEAR(v.Y(), y, tol);
    EXPECT_NEAR(v.Z(), z, tol);
}

fQuaternion RandomQuaternion()
{
    fVector4 lo(-1, -1, -1, -1), hi(1, 1, 1, 1), q;
    fRandomVectorInRange(q, lo, hi);
    // A range draw repeats lane 1 in lane 3, which would tie w to y, so w gets a draw of its own.
    q[3] = fMathsRandomFloat() * 2.0f - 1.0f;
    return fQuaternion(fSafeNormalise4(q).m);
}

fRotation RotationOf(const fQuaternion& q)
{
    // Goes through a transform with zero translation, so the round-trip tests cover FromTransformQ
    // as well as FromRotation.
    fTransform t;
    fTransform::FromTransformQ({q, fVector3(0, 0, 0)}, t);
    return {t.R, t.U, t.F};
}

void ExpectRightHanded(const fRotation& r, float tol = 2e-6f)
{
    // If R and U are unit length and perpendicular and F is their cross product, then F is unit
    // length and perpendicular to both, so it needs no checks of its own.
    fVector3 f(fLane::Cross3(r.R, r.U));
    ExpectVec(f, r.F.X(), r.F.Y(), r.F.Z(), tol);
    EXPECT_NEAR(fLane::Dot3(r.R, r.R), 1.0f, tol);
    EXPECT_NEAR(fLane::Dot3(r.U, r.U), 1.0f, tol);
    EXPECT_NEAR(fLane::Dot3(r.R, r.U), 0.0f, tol);
}
} // namespace

TEST(MathsTypes, SafeNormaliseFallbacksAndLaneThreeIsolation)
{
    // A zero vector has no direction and falls back to +z; the four-lane form falls back to w = 1,
    // the identity quaternion.
    ExpectVec(fSafeNormalise(fVector3(0, 0, 0, 0)), 0, 0, 1);
    fVector4 q = fSafeNormalise4(fVector4(0, 0, 0, 0));
    EXPECT_EQ(q.W(), 1.0f);
    // Only x, y and z count towards the length, here 5, so a NaN in lane 3 must not spoil the
    // other lanes.
    fVector3 n = fSafeNormalise(fVector3(3.0f, 0.0f, 4.0f, NAN));
    ExpectVec(n, 0.6f, 0.0f, 0.8f);
    EXPECT_EQ(n.W(), 0.0f); // the non-finite lane takes the fallback's lane
    // A NaN among the first three lanes makes the length NaN, so each of them takes its fallback
    // value.
    ExpectVec(fSafeNormalise(fVector3(NAN, 1, 0, 0)), 0, 0, 1);
    ExpectVec(fSafeNormalise(fVector3(INFINITY, 0, 0, 0)), 0, 0, 0); // only the non-finite lane falls back
    // The cross product is (-3, 6, -3), whose lanes sum to 0. The NaN in lane 3 must reach neither
    // the product nor the dot.
    EXPECT_NEAR(fLane::Dot3(fLane::Cross3(fVector3(1, 2, 3, NAN), fVector3(4, 5, 6, 0)), fVector3(1, 1, 1, 0)), -3 + 6 - 3, 1e-6f);
}

TEST(Rotation, IdentityCases)
{
    fRotation id = fRotation::Identity();
    fQuaternion q;
    fQuaternion::FromRotation(q, id);
    EXPECT_EQ(q.X(), 0.0f);
    EXPECT_EQ(q.W(), 1.0f);
    fVector3 axis, rv, euler;
    fVector1 angle;
    fRotation::ToAxisAngle(id, axis, angle);
    // No rotation has no axis of its own, so +z is reported, exactly and with angle 0.
    ExpectVec(axis, 0, 0, 1, 0);
    EXPECT_EQ(angle.X(), 0.0f);
    fRotation::ToRotationVector(id, rv);
    ExpectVec(rv, 0, 0, 0, 0);
    fRotation::ToEulerAngles(id, euler);
    EXPECT_EQ(euler.X(), 0.0f);
    // The pitch of the identity is -0. Since -0 == 0 holds, only signbit can show it.
    EXPECT_TRUE(std::signbit(euler.Y()) && euler.Y() == 0.0f);
    EXPECT_EQ(euler.Z(), 0.0f);

    fTransform t;
    fTransform::FromTransformQ({fQuaternion::Identity(), fVector3(1, 2, 3, 0)}, t);
    ExpectVec(t.R, 1, 0, 0, 0);
    ExpectVec(t.U, 0, 1, 0, 0);
    ExpectVec(t.F, 0, 0, 1, 0);
    ExpectVec(t.P, 1, 2, 3, 0);
    // Lane 3 is 0 for the axes and 1 for the position, which lets the four rows serve as a matrix
    // that moves points but not directions.
    EXPECT_EQ(t.R.W(), 0.0f);
    EXPECT_EQ(t.P.W(), 1.0f);
    ExpectVec(t.TransformPoint(fVector3(1, 1, 1)), 2, 3, 4, 0);
}

TEST(Rotation, HalfTurnAboutYTakesThirdCase)
{
    // The trace is -1, so w is 0 and cannot be used as a divisor. The conversion has to start from
    // the largest diagonal entry, here y.
    fRotation r{fVector3(-1, 0, 0), fVector3(0, 1, 0), fVector3(0, 0, -1)};
    fQuaternion q;
    fQuaternion::FromRotation(q, r);
    ExpectVec(q, 0, 1, 0, 0);
    EXPECT_EQ(q.W(), 0.0f);
}

TEST(Rotation, QuaternionRoundTripsThroughRotation)
{
    fMathsRandomSeed.store(77);
    for (int i = 0; i < 2000; ++i)
    {
        fQuaternion q = RandomQuaternion(), back;
        fRotation r = RotationOf(q);
        ExpectRightHanded(r);
        fQuaternion::FromRotation(back, r);
        // q and -q describe the same rotation, so the result is brought to the side of the input
        // before lanes are compared.
        float sign = fLane::Dot4(q, back) < 0 ? -1.0f : 1.0f;
        for (int k = 0; k < 4; ++k)
            ASSERT_NEAR(back[k] * sign, q[k], 2e-6f);
    }
}

TEST(Rotation, RightHandRuleAndEulerAngles)
{
    fRotation r = fRotation::Identity();
    // A positive quarter turn about y carries +z to +x and +x to -z. This fixes the sign
    // convention for all code that builds rotations from angles.
    fRotation::RotateAboutY(r, fVector1(1.57079637f));
    ExpectVec(r.F, 1, 0, 0);
    ExpectVec(r.R, 0, 0, -1);
    fVector3 e;
    fRotation::ToEulerAngles(r, e);
    EXPECT_NEAR(e.X(), 1.57079637f, 1e-6f);

    fRotation x = fRotation::Identity();
    fRotation::RotateAboutX(x, fVector1(0.5f));
    ExpectVec(x.U, 0, std::cos(0.5f), std::sin(0.5f));
    fRotation z = fRotation::Identity();
    fRotation::RotateAboutZ(z, fVector1(0.5f));
    ExpectVec(z.R, std::cos(0.5f), std::sin(0.5f), 0);

    // Euler angles rebuild F = (sin yaw cos pitch, -sin pitch, cos yaw cos pitch) and round-trip.
    for (float yaw : {-2.5f, -0.3f, 0.0f, 1.0f, 3.0f})
        for (float pitch : {-1.2f, -0.2f, 0.4f, 1.3f})
            for (float roll : {-2.0f, 0.0f, 0.7f})
            {
                // The order is part of the convention: roll about z first, then pitch about x,
                // then yaw about y. Pitch stays within 1.3, short of pi/2, where yaw and roll
                // could no longer be told apart.
                fRotation f = fRotation::Identity();
                fRotation::RotateAboutZ(f, fVector1(roll));
                fRotation::RotateAboutX(f, fVector1(pitch));
                fRotation::RotateAboutY(f, fVector1(yaw));
                ExpectVec(f.F, std::sin(yaw) * std::cos(pitch), -std::sin(pitch), std::cos(yaw) * std::cos(pitch), 2e-6f);
                fRotation::ToEulerAngles(f, e);
                EXPECT_NEAR(e.X(), yaw, 2e-5f);
                EXPECT_NEAR(e.Y(), pitch, 2e-5f);
                EXPECT_NEAR(e.Z(), roll, 2e-5f);
                // Lane 3 of the angles repeats the roll.
                EXPECT_EQ(e.W(), e.Z());
            }

    fRotation up;
    // Looking straight up leaves F without an x or z part, so yaw cannot be read from it and must
    // come out as 0. Pitch is negative because F.Y is -sin(pitch).
    fRotation::FromForward(up, fVector3(0, 1, 0));
    fRotation::ToEulerAngles(up, e);
    EXPECT_EQ(e.X(), 0.0f);
    EXPECT_NEAR(e.Y(), -1.57079637f, 1e-6f);
}

TEST(Rotation, AxisAngleAndRotateAboutAxisAgree)
{
    fMathsRandomSeed.store(5);
    for (int i = 0; i < 500; ++i)
    {
        fVector4 a;
        fRandomUnitVector(a);
        fVector3 axis(a.X(), a.Y(), a.Z(), 0.0f);
        // The angle runs from 0.05 to just under 3.05. Near 0 the axis is poorly defined, and near
        // pi its sign is.
        float angle = 0.05f + 3.0f * fMathsRandomFloat();
        fRotation r = fRotation::Identity();
        fRotation::RotateAboutAxis(r, axis, fVector1(angle));
        ExpectRightHanded(r, 4e-6f);
        fVector3 gotAxis, rv;
        fVector1 gotAngle;
        fRotation::ToAxisAngle(r, gotAxis, gotAngle);
        float sign = fLane::Dot3(gotAxis, axis) < 0 ? -1.0f : 1.0f;
        // The conversion may return the opposite axis. The same rotation then has the angle 2 pi -
        // angle: 1.0 about an axis equals 5.283 about its negative.
        float expectAngle = sign > 0 ? angle : 6.28318548f - angle;
        EXPECT_NEAR(gotAngle.X(), expectAngle, 5e-4f);
        ExpectVec(fVector3(gotAxis.m * fLane::Splat(sign)), axis.X(), axis.Y(), axis.Z(), 2e-3f);
        fRotation::ToRotationVector(r, rv);
        EXPECT_NEAR(std::sqrt(fLane::Dot3(rv, rv)), gotAngle.X(), 1e-5f);
    }
}

TEST(Rotation, FramesFromAxesAreRightHanded)
{
    fRotation r;
    fRotation::FromForward(r, fVector3(0, 0, 2));
    ExpectVec(r.R, 1, 0, 0, 0);
    ExpectVec(r.U, 0, 1, 0, 0);
    // With forward along x the side axis becomes +z, and up = (0, -1, 0) follows from keeping the
    // frame right-handed. Exact values are pinned, so another choice of helper axis would fail
    // here.
    fRotation::FromForward(r, fVector3(1, 0, 0));
    ExpectVec(r.R, 0, 0, 1, 0);
    ExpectVec(r.U, 0, -1, 0, 0);
    ExpectVec(r.F, 1, 0, 0, 0);
    // A zero direction gives the identity frame and not NaNs.
    fRotation::FromForward(r, fVector3(0, 0, 0));
    ExpectVec(r.R, 1, 0, 0, 0);
    ExpectVec(r.U, 0, 1, 0, 0);
    ExpectVec(r.F, 0, 0, 1, 0);

    fMathsRandomSeed.store(31);
    for (int i = 0; i < 300; ++i)
    {
        fVector4 a, b;
        fRandomUnitVector(a);
        fRandomUnitVector(b);
        // g has length 3, so the builders must normalise their main axis, while h is an arbitrary
        // second direction, in general not perpendicular to g.
        fVector3 g(a.X() * 3, a.Y() * 3, a.Z() * 3, 0), h(b.X(), b.Y(), b.Z(), 0);
        fVector3 gn = fSafeNormalise(g);
        fRotation f;
        fRotation::FromSide(f, g); ExpectRightHanded(f); ExpectVec(f.R, gn.X(), gn.Y(), gn.Z());
        fRotation::FromUp(f, g); ExpectRightHanded(f); ExpectVec(f.U, gn.X(), gn.Y(), gn.Z());
        fRotation::FromForward(f, g); ExpectRightHanded(f); ExpectVec(f.F, gn.X(), gn.Y(), gn.Z());
        fRotation::FromSideAndForward(f, g, h); ExpectRightHanded(f, 1e-5f); ExpectVec(f.R, gn.X(), gn.Y(), gn.Z());
        // Only the first named axis is kept as given. The second is turned until it is
        // perpendicular, so it can be tested only for pointing to the same side as h, with a
        // little room for rounding.
        EXPECT_GE(fLane::Dot3(f.F, h), -1e-6f);
        fRotation::FromUpAndSide(f, g, h); ExpectRightHanded(f, 1e-5f); ExpectVec(f.U, gn.X(), gn.Y(), gn.Z());
        EXPECT_GE(fLane::Dot3(f.R, h), -1e-6f);
        fRotation::FromUpAndForward(f, g, h); ExpectRightHanded(f, 1e-5f); ExpectVec(f.U, gn.X(), gn.Y(), gn.Z());
        EXPECT_GE(fLane::Dot3(f.F, h), -1e-6f);
        fRotation::FromForwardAndSide(f, g, h); ExpectRightHanded(f, 1e-5f); ExpectVec(f.F, gn.X(), gn.Y(), gn.Z());
        EXPECT_GE(fLane::Dot3(f.R, h), -1e-6f);
        fRotation::FromForwardAndUp(f, g, h); ExpectRightHanded(f, 1e-5f); ExpectVec(f.F, gn.X(), gn.Y(), gn.Z());
        EXPECT_GE(fLane::Dot3(f.U, h), -1e-6f);
    }
}

TEST(Rotation, SlerpEndpointsAndNearlyEqualBlend)
{
    fMathsRandomSeed.store(9);
    fQuaternion a = RandomQuaternion(), b = RandomQuaternion(), out;
    fQuaternion::Slerp(out, a, b, fVector1(0.0f));
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(out[k], a[k], 2e-6f);
    fQuaternion::Slerp(out, a, b, fVector1(1.0f));
    // When the inputs lie on opposite sides, the blend takes the shorter arc and ends at -b, which
    // is the same rotation as b.
    float sign = fLane::Dot4(a, b) < 0 ? -1.0f : 1.0f;
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(out[k], sign * b[k], 2e-6f);
    fQuaternion::Slerp(out, a, b, fVector1(0.5f));
    EXPECT_NEAR(fLane::Dot4(out, out), 1.0f, 1e-5f);
    // a and -a are the same rotation, so after the sign change the angle between them is 0.
    // Weights divided by its sine would be 0/0, so this case needs a different blend.
    fQuaternion neg(fLane::Zero() - a.m);
    fQuaternion::Slerp(out, a, neg, fVector1(0.5f));
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(out[k], a[k], 1e-6f);
}

TEST(Rotation, InversesMultiplyToIdentity)
{
    // The rows have length 2, so the transpose alone is not the inverse; it must also be divided
    // by 4, which turns 2 into 0.5.
    fRotation scaled{fVector3(0, 0, -2), fVector3(0, 2, 0), fVector3(2, 0, 0)}, inv;
    fRotation::Inverse(inv, scaled);
    ExpectVec(inv.R, 0, 0, 0.5f);
    ExpectVec(inv.U, 0, 0.5f, 0);
    ExpectVec(inv.F, -0.5f, 0, 0);

    fMathsRandomSeed.store(3);
    fVector4 lo(-2, -2, -2, -2), hi(2, 2, 2, 2);
    for (int i = 0; i < 500; ++i)
    {
        fMatrix44 m, mi;
        for (fVector4& row : m.row)
        {
            fRandomVectorInRange(row, lo, hi);
            row[3] = 4.0f * fMathsRandomFloat() - 2.0f; // lane 3 of a draw repeats lane 1
        }
        fMatrix44::Inverse(mi, m);
        fMatrix44 p = m;
        p.Multiply(mi);
        // A nearly singular matrix has a large inverse, and rounding errors grow with it. The
        // tolerance therefore scales with the longest row of the inverse: a length of 10 allows
        // 8e-4 instead of 8e-5.
        float scale = 1.0f;
        for (const fVector4& row : mi.row)
            scale = std::max(scale, std::sqrt(fLane::Dot4(row, row)));
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(p.row[r][c], r == c ? 1.0f : 0.0f, 2e-5f * scale * 4);

        fRotation r3{fVector3(m.row[0].m), fVector3(m.row[1].m), fVector3(m.row[2].m)}, r3i;
        fRotation::Inverse(r3i, r3);
        for (int a = 0; a < 3; ++a)
        {
            const fVector3& row = (&r3.R)[a];
            for (int b = 0; b < 3; ++b)
            {
                // Row a of the matrix times column b of the inverse. The column is gathered across
                // R, U and F, and lane 3, which still holds random values here, is left out.
                float v = row.X() * r3i.R[b] + row.Y() * r3i.U[b] + row.Z() * r3i.F[b];
                ASSERT_NEAR(v, a == b ? 1.0f : 0.0f, 1e-3f);
            }
        }
    }

    // A transform's inverse undoes its point mapping.
    fTransform t;
    fTransform::FromTransformQ({RandomQuaternion(), fVector3(4, -5, 6)}, t);
    fMatrix44 ti;
    fMatrix44::Inverse(ti, t.AsMatrix44());
    fVector3 p = t.TransformPoint(fVector3(1, 2, 3));
    // Points are row vectors with w = 1, multiplied from the left, so the mapped point goes in row
    // 0 and only that row of the product is read back.
    fMatrix44 row{{fVector4(p.X(), p.Y(), p.Z(), 1.0f), fVector4(), fVector4(), fVector4()}};
    row.Multiply(ti);
    ExpectVec(row.row[0], 1, 2, 3, 1e-5f);
}

TEST(Matrix44, MultiplyByIdentityAndTranslation)
{
    fMatrix44 m{{fVector4(1, 2, 3, 1), fVector4(4, 5, 6, 1), fVector4(7, 8, 9, 1), fVector4(-1, 0, 2, 1)}};
    fMatrix44 copy = m;
    m.Multiply(fMatrix44::Identity());
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m.row[r][c], copy.row[r][c]);
    fMatrix44 move = fMatrix44::Identity();
    // Translation sits in row 3 and is weighted by lane 3 of each row of m. All four have w = 1,
    // so each one shifts: (1, 2, 3) becomes (11, 22, 33).
    move.row[3] = fVector4(10, 20, 30, 1);
    m.Multiply(move);
    for (int r = 0; r < 4; ++r)
        ExpectVec(m.row[r], copy.row[r].X() + 10, copy.row[r].Y() + 20, copy.row[r].Z() + 30, 0);
    fMatrix44 self = copy;
    fMatrix44 expected = copy;
    expected.Multiply(fMatrix44(copy));
    // Multiply works in place, so here its argument changes along with its target. The result must
    // equal that of a separate copy, which fails if rows are written before they have been read.
    self.Multiply(self);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(self.row[r][c], expected.row[r][c]);
}

TEST(Rotation, QuaternionRotationVectorIsTheUnitAxisTimesTwiceTheArcCosineOfW)
{
    struct Case
    {
        fQuaternion q;
        // The expected rotation vector: axis times angle in radians.
        float x, y, z;
    };
    const float h = std::sqrt(0.5f);
    const float pi = 3.14159265f;
    // The angle is 2 * acos(w): w = h gives pi / 2, w = 0.5 gives 2 pi / 3 and w = -h gives 3 pi /
    // 2. The result is not folded to the shorter way round, so its length can reach almost 2 pi.
    const Case cases[] = {
        {fQuaternion(0, 0, 0, 1), 0, 0, 0},                  // identity
        {fQuaternion(0, 0, 0, -1), 0, 0, 0},                 // |w| >= 1: zero
        {fQuaternion(0, h, 0, h), 0, pi / 2, 0},             // a quarter turn about +y
        {fQuaternion(-1, 0, 0, 0), -pi, 0, 0},               // a half turn about -x
        {fQuaternion(0, 0, 0, 0.5f), 0, 0, 2 * pi / 3},      // no axis length: (0, 0, 1)
        {fQuaternion(0, 0, 2 * h, 0), 0, 0, pi},             // the axis is normalised, w is not
        {fQuaternion(0, h, 0, -h), 0, 3 * pi / 2, 0},        // negative w: angle above pi
    };
    for (const Case& c : cases)
    {
        fVector3 rv;
        // The function returns a reference to its output argument, so calls can be nested in
        // expressions.
        EXPECT_EQ(&fQuaternion::ToRotationVector(c.q, rv), &rv);
        ExpectVec(rv, c.x, c.y, c.z, 2e-4f);
    }
}
