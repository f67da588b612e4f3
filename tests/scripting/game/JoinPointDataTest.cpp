// Join point orientation against an independent composition Y(heading) X(slope) Z(bank), the
// fixed axes of the conventions, and the text form.
#include "scripting/game/JoinPointData.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

using Game::TrackLib::JoinPointData;

namespace
{
// The four-lane sine's error, carried through the products.
constexpr float kTolerance = 2e-6f;

JoinPointData Point(float heading, float slope, float bank, float twist = 0.0f)
{
    return JoinPointData{{1.0f, 2.0f, 3.0f}, heading, slope, bank, twist};
}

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
    std::uniform_real_distribution<float> angle(-7.0f, 7.0f);
    for (int i = 0; i < 2000; ++i)
    {
        const JoinPointData p = Point(angle(rng), angle(rng), angle(rng), angle(rng));
        const Eigen::Quaternionf e = Eigen::AngleAxisf(p.heading, Eigen::Vector3f::UnitY()) *
                                     Eigen::AngleAxisf(p.slope, Eigen::Vector3f::UnitX()) *
                                     Eigen::AngleAxisf(p.bank, Eigen::Vector3f::UnitZ());
        const fQuaternion q = JoinPointData::GetQuaternion(p);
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
    const fVector3 f = JoinPointData::GetRotation(p).F;
    ExpectRow(JoinPointData::GetRotation(Point(0.7f + 3.14159265f, -0.4f, 0.2f)).F, -f.X(), -f.Y(), -f.Z());
    // The twist takes no part.
    const fTransform a = JoinPointData::GetTransform(Point(0.7f, 0.4f, -0.2f, 0.0f));
    const fTransform b = JoinPointData::GetTransform(Point(0.7f, 0.4f, -0.2f, 5.0f));
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
}

TEST(JoinPointData, TextFormRoundsPositionAndPrintsAnglesInFull)
{
    const JoinPointData p{{1.005f, -2.5f, 300.0f}, 0.5f, -0.25f, 1.0f, 0.125f};
    EXPECT_STREQ(JoinPointData::ToString(p).CStr(),
                 "Game::TrackLib::JoinPointData: pos=(1.00,-2.50,300.00) heading=0.500000, slope=-0.250000, "
                 "bank=1.000000, twist=0.125000");
}
