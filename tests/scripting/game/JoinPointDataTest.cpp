// Join point orientation against an independent composition Y(heading) X(slope) Z(bank), the
// fixed axes of the conventions, and the text form.
#include "scripting/game/JoinPointData.h"

#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/files/fMemoryStream.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using Game::TrackLib::JoinPointData;

namespace
{
// The four-lane sine's error, carried through the products.
constexpr float kTolerance = 2e-6f;

// The three coordinates differ and none is zero, so a swapped or dropped one shows when the
// transform's P row is compared.
JoinPointData Point(float heading, float slope, float bank, float twist = 0.0f)
{
    return JoinPointData{{1.0f, 2.0f, 3.0f}, heading, slope, bank, twist};
}

// The checks are EXPECT, not ASSERT, so one wrong component still lets the other two be reported.
void ExpectRow(const fVector3& row, float x, float y, float z)
{
    EXPECT_NEAR(row.X(), x, kTolerance);
    EXPECT_NEAR(row.Y(), y, kTolerance);
    EXPECT_NEAR(row.Z(), z, kTolerance);
}
} // namespace

TEST(JoinPointData, OrientationMatchesYawPitchRollCompositionOverRandomAngles)
{
    std::mt19937 rng(22140);
    // 7 is more than two pi (about 6.283), so angles beyond a whole turn are drawn in both
    // directions.
    std::uniform_real_distribution<float> angle(-7.0f, 7.0f);
    for (int i = 0; i < 2000; ++i)
    {
        // C++ leaves the order of these four draws open, so the same seed may fill the fields
        // differently from one compiler to the next. That does no harm, because the expected value
        // is built from p itself.
        const JoinPointData p = Point(angle(rng), angle(rng), angle(rng), angle(rng));
        // A product of rotations applies its right-hand factor first: bank, then slope, then
        // heading.
        const Eigen::Quaternionf e = Eigen::AngleAxisf(p.heading, Eigen::Vector3f::UnitY()) *
                                     Eigen::AngleAxisf(p.slope, Eigen::Vector3f::UnitX()) *
                                     Eigen::AngleAxisf(p.bank, Eigen::Vector3f::UnitZ());
        const fQuaternion q = JoinPointData::GetQuaternion(p);
        // q and -q are the same rotation, yet the components are compared directly, so the sign
        // has to match the half-angle product as well.
        ASSERT_NEAR(q.X(), e.x(), kTolerance) << i;
        ASSERT_NEAR(q.Y(), e.y(), kTolerance) << i;
        ASSERT_NEAR(q.Z(), e.z(), kTolerance) << i;
        ASSERT_NEAR(q.W(), e.w(), kTolerance) << i;

        // Rows are the images of the axes: the columns of the rotation matrix.
        const Eigen::Matrix3f m = e.toRotationMatrix();
        const fRotation r = JoinPointData::GetRotation(p);
        for (int k = 0; k < 3; ++k)
        {
            ASSERT_NEAR(r.R[k], m(k, 0), 2 * kTolerance) << i;
            ASSERT_NEAR(r.U[k], m(k, 1), 2 * kTolerance) << i;
            ASSERT_NEAR(r.F[k], m(k, 2), 2 * kTolerance) << i;
        }
        // The rotation part is sampled by one component against GetRotation. The position must be
        // copied exactly, with 0 in the fourth lane.
        const fTransform t = JoinPointData::GetTransform(p);
        ASSERT_EQ(t.F.X(), r.F.X());
        ASSERT_EQ(t.P.X(), p.pos[0]);
        ASSERT_EQ(t.P.Y(), p.pos[1]);
        ASSERT_EQ(t.P.Z(), p.pos[2]);
        ASSERT_EQ(t.P.W(), 0.0f);
    }
}

TEST(JoinPointData, AxesFollowTheConventions)
{
    const fRotation level = JoinPointData::GetRotation(Point(0.0f, 0.0f, 0.0f));
    ExpectRow(level.R, 1.0f, 0.0f, 0.0f);
    ExpectRow(level.U, 0.0f, 1.0f, 0.0f);
    ExpectRow(level.F, 0.0f, 0.0f, 1.0f);
    // A positive slope points the forward axis down.
    ExpectRow(JoinPointData::GetRotation(Point(0.0f, 0.3f, 0.0f)).F, 0.0f, -std::sin(0.3f), std::cos(0.3f));
    // Heading pi/2 faces +X.
    ExpectRow(JoinPointData::GetRotation(Point(1.5707964f, 0.0f, 0.0f)).F, 1.0f, 0.0f, 0.0f);
    // Reversed: heading + pi, -slope, -bank turns the forward axis round.
    const JoinPointData p = Point(0.7f, 0.4f, -0.2f);
    // The composition gives F = (cos s sin h, -sin s, cos s cos h), here about (0.593, -0.389,
    // 0.704). Adding pi to h negates the first and last components, and negating s negates the
    // middle one.
    const fVector3 f = JoinPointData::GetRotation(p).F;
    ExpectRow(JoinPointData::GetRotation(Point(0.7f + 3.14159265f, -0.4f, 0.2f)).F, -f.X(), -f.Y(), -f.Z());
    // The twist takes no part.
    const fTransform a = JoinPointData::GetTransform(Point(0.7f, 0.4f, -0.2f, 0.0f));
    const fTransform b = JoinPointData::GetTransform(Point(0.7f, 0.4f, -0.2f, 5.0f));
    // A byte comparison covers the fourth lanes too and allows no rounding difference between the
    // two transforms.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
}

TEST(JoinPointData, TextFormRoundsPositionAndPrintsAnglesInFull)
{
    // The float nearest to 1.005 lies just below it, so two decimals give 1.00 and not 1.01. The
    // angles are exact binary fractions, so their six decimals are exact.
    const JoinPointData p{{1.005f, -2.5f, 300.0f}, 0.5f, -0.25f, 1.0f, 0.125f};
    EXPECT_STREQ(JoinPointData::ToString(p).CStr(),
                 "Game::TrackLib::JoinPointData: pos=(1.00,-2.50,300.00) heading=0.500000, slope=-0.250000, "
                 "bank=1.000000, twist=0.125000");
}

TEST(JoinPointSlopeBank, CompatibilityWrapsBankAndIgnoresHeadingAndTwist)
{
    struct Case
    {
        float slopeA, bankA, slopeB, bankB;
        bool compatible;
    };
    const float pi = 3.14159265358979f;
    // The rows bracket the limits: a slope difference of 0.005 passes and 0.02 fails, while a bank
    // difference of 0.002 passes and 0.02 fails. A bank of 4 pi against 0 is two whole turns and
    // passes.
    const Case cases[] = {
        {0.0f, pi - 0.001f, 0.0f, -pi + 0.001f, true},  // the difference wraps to -0.002
        {0.1f, 0.0f, 0.12f, 0.0f, false},
        {0.1f, 0.0f, 0.105f, 0.0f, true},
        {0.0f, 0.0f, 0.0f, 0.02f, false},
        {0.0f, 4.0f * pi, 0.0f, 0.0f, true},
        {0.0f, 1.0e9f, 0.0f, 1.0e9f, true},             // whole quotients are taken as they are
    };
    for (const Case& c : cases)
    {
        // Position, heading and twist differ between a and b in every row, so a row that expects
        // true also shows that they are ignored.
        const JoinPointData a{{0.0f, 0.0f, 0.0f}, 1.0f, c.slopeA, c.bankA, 0.5f};
        const JoinPointData b{{5.0f, 1.0f, 2.0f}, -2.0f, c.slopeB, c.bankB, -3.0f};
        EXPECT_EQ(JoinPointData::IsSlopeBankCompatable(a, b), c.compatible) << c.slopeA << " " << c.bankA << " " << c.bankB;
    }
}

TEST(JoinPointSlopeBank, ReversedTurnsAroundAndWriteReadsBackInOrder)
{
    const JoinPointData p{{1.0f, -2.0f, 3.5f}, 0.25f, 0.5f, -0.75f, 0.125f};
    const JoinPointData r = JoinPointData::Reversed(p);
    // The heading is not wrapped: 0.25 + pi is about 3.39, which is past pi.
    EXPECT_FLOAT_EQ(r.heading, 0.25f + 3.14159265358979f);
    EXPECT_EQ(r.slope, -0.5f);
    EXPECT_EQ(r.bank, 0.75f);
    EXPECT_EQ(r.twist, p.twist);
    EXPECT_EQ(r.pos[2], p.pos[2]);
    // The reversed forward axis points the other way.
    const fRotation a = JoinPointData::GetRotation(p), b = JoinPointData::GetRotation(r);
    // Two unit vectors have a dot product of -1 only when they point in opposite directions.
    EXPECT_NEAR(fLane::Dot3(a.F, b.F), -1.0f, 1e-5f);

    fMemoryStream stream;
    Serialisation::BinaryWriter writer(&stream);
    JoinPointData::Write(p, writer);
    // The reader is given the stream's data pointer and size as they stand now, so it has to be
    // made after Write.
    Serialisation::BinaryReader reader(stream.GetConstData(), stream.GetSize());
    const JoinPointData q = JoinPointData::Read(reader);
    // The values of p all differ, so two fields exchanged between Write and Read would change the
    // bytes.
    EXPECT_EQ(std::memcmp(&p, &q, sizeof(p)), 0);
}
