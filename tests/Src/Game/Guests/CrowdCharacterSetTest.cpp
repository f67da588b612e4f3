/*
 * These tests check how crowd characters turn, how their guests ride along, and how both reach the
 * transforms. The direction interpolation is compared with a double-precision angle calculation.
 * The facing update is followed frame by frame against a decay formula, with velocities written
 * straight into the row in place of a moving crowd. The attach and detach test also records the
 * motion-graph variables, so it sees what the animation side is told.
 */
#include "Src/Game/Guests/CrowdCharacterSet.h"

#include "Src/Game/Guests/GuestLogicalComponentManager.h"
#include "tests/Src/Game/Crowd/CrowdTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace Game::Guests;

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Motion-graph variables that record what was set, by name.
struct RecordingVariables final : MotionGraphVariables, MotionGraphVariableSource
{
    // One object serves as both source and variables for whatever entity is asked for, so values
    // set for different guests would overwrite each other.
    std::vector<std::string> names;
    std::map<std::string, bool> bools;
    std::map<std::string, float> floats;
    MotionGraphVariables* GetVariables(EntityID) override { return this; }
    MotionGraphVariableHandle FindHandle(const char* name) override
    {
        names.emplace_back(name);
        MotionGraphVariableHandle h;
        // The handle is the name's position counted from 1, and the setters subtract 1 again. The
        // first name found gets 1, so 0 is never handed out.
        h.words[0] = names.size();
        return h;
    }
    void SetBool(const MotionGraphVariableHandle& h, bool v) override { bools[names[h.words[0] - 1]] = v; }
    void SetFloat(const MotionGraphVariableHandle& h, float v) override { floats[names[h.words[0] - 1]] = v; }
};

// Directions are (x, z) and the angle is measured from +z towards +x: (0, 1) is 0 and (1, 0) is a
// quarter turn.
double AngleOf(const float v[2]) { return std::atan2(double(v[0]), double(v[1])); }
// Brings an angle into -pi to pi, so a difference is the shorter turn: 1.5 pi becomes -0.5 pi.
double Wrap(double a)
{
    while (a > kPi)
        a -= 2 * kPi;
    while (a < -kPi)
        a += 2 * kPi;
    return a;
}
} // namespace

TEST(CrowdCharacters, SlerpDirectionFollowsADoublePrecisionInterpolationOfTheAngle)
{
    // The fixed seed brings a failing pair back on the next run.
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> angle(-kPi, kPi), fraction(0.0, 1.0);
    for (int i = 0; i < 100000; ++i)
    {
        const double alpha = angle(rng);
        // Every tenth pair is exactly opposite; the rest spread over every turn.
        const bool opposite = i % 10 == 0;
        // Turns within 0.01 rad of opposite count as opposite (d <= -0.999999 starts there): left out.
        double delta = opposite ? kPi : Wrap(angle(rng) - alpha);
        if (!opposite && std::fabs(delta) > kPi - 0.01)
            continue;
        const double t = i % 97 == 0 ? 0.5 : fraction(rng);
        const float a[2] = {float(std::sin(alpha)), float(std::cos(alpha))};
        // Negating the floats makes the pair exactly opposite; the sine and cosine of alpha + pi
        // would round to something slightly off.
        const float b[2] = {opposite ? -a[0] : float(std::sin(alpha + delta)),
                            opposite ? -a[1] : float(std::cos(alpha + delta))};
        float out[2];
        CrowdCharacterSet::SlerpDirection(a, b, float(t), out);
        // The reference turns the float inputs' own angle; the opposite case turns toward (a.z, -a.x).
        const double exactDelta = opposite ? kPi : Wrap(AngleOf(b) - AngleOf(a));
        // Fractions within a millionth of 0 or 1 count as the ends, so there the expected
        // direction is a or b itself.
        const double expected = AngleOf(a) + (t <= 0.000001 ? 0.0 : t >= 0.999999 ? exactDelta : t * exactDelta);
        // The result need not be of unit length: it is divided by its length, and only the
        // direction is held to 1e-4.
        const double length = std::hypot(double(out[0]), double(out[1]));
        ASSERT_GT(length, 0.9);
        ASSERT_NEAR(double(out[0]) / length, std::sin(expected), 1e-4) << alpha << " " << delta << " " << t;
        ASSERT_NEAR(double(out[1]) / length, std::cos(expected), 1e-4) << alpha << " " << delta << " " << t;
    }
    // Exactly opposite, halfway: the right angle (a.z, -a.x).
    const float a[2] = {0.6f, 0.8f}, b[2] = {-0.6f, -0.8f};
    float out[2];
    CrowdCharacterSet::SlerpDirection(a, b, 0.5f, out);
    EXPECT_NEAR(out[0], 0.8f, 1e-6f);
    EXPECT_NEAR(out[1], -0.6f, 1e-6f);
}

TEST(CrowdCharacters, AQuarterTurnOfTheVelocityTurnsTheFacingByTheSlerpFractionEachFrame)
{
    CrowdTestWorld w;
    CrowdCharacterSet set;
    // No guest is attached in this test, so the transforms are the only manager given.
    set.SetManagers(&w.transforms, nullptr, nullptr);
    const EntityID p = w.MakeEntity(0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(set.AddCharacters(p));
    CrowdCharacterRow* row = set.FindRow(p);
    ASSERT_NE(row, nullptr);
    EXPECT_NEAR(row->facing[1], 1.0f, 1e-6f);
    // Walking straight on keeps the facing.
    row->velocity[0] = 0.0f;
    row->velocity[1] = 1.3f;
    for (int i = 0; i < 10; ++i)
        set.UpdateCharacters(0.033f);
    EXPECT_NEAR(row->facing[0], 0.0f, 1e-6f);
    EXPECT_NEAR(row->facing[1], 1.0f, 1e-6f);
    // A quarter turn: each frame leaves (1 - 2.25 t) of the remaining angle.
    row->velocity[0] = 1.3f;
    row->velocity[1] = 0.0f;
    double remaining = kPi / 2;
    for (int i = 0; i < 30; ++i)
    {
        set.UpdateCharacters(0.033f);
        // The factor is 1 - 2.25 * 0.033 = 0.92575. The first frame leaves 1.454 of 1.571 rad, and
        // after 30 frames about 0.155 rad remain.
        remaining *= 1.0 - 2.25 * 0.033;
        EXPECT_NEAR(AngleOf(row->facing), kPi / 2 - remaining, 1e-4) << "frame " << i;
    }
    // The particle's orientation follows the facing about +y.
    const fQuaternion q = w.transforms.GetWorldTransform(p).orientation;
    // A rotation about +y holds the sine of half the angle in Y and the cosine in W, hence the
    // doubling.
    EXPECT_NEAR(2.0 * std::atan2(double(q.Y()), double(q.W())), AngleOf(row->facing), 1e-4);
    // A zero velocity keeps the facing; a zero frame time changes nothing.
    const float kept[2] = {row->facing[0], row->facing[1]};
    row->velocity[0] = row->velocity[1] = 0.0f;
    set.UpdateCharacters(0.033f);
    set.UpdateCharacters(0.0f);
    EXPECT_FLOAT_EQ(row->facing[0], kept[0]);
    EXPECT_FLOAT_EQ(row->facing[1], kept[1]);
}

TEST(CrowdCharacters, AttachingThenDetachingKeepsTheGuestsWorldPositionAndClearsTheInCrowdVariable)
{
    CrowdTestWorld w;
    GuestLogicalComponentManager logical;
    RecordingVariables variables;
    CrowdCharacterSet set;
    set.SetManagers(&w.transforms, &logical, &variables);
    const EntityID p = w.MakeEntity(5.0f, 1.0f, 7.0f);
    const EntityID guest = w.MakeEntity(-3.0f, 0.0f, 2.0f);
    logical.Register(guest, 4242);
    ASSERT_TRUE(set.AddCharacters(p));
    ASSERT_TRUE(set.AttachGuest(p, guest));
    EXPECT_TRUE(variables.bools["IsCharacterInCrowd"]);
    EXPECT_EQ(variables.floats["CharacterInCrowdPlayBackSpeed"], 0.0f);
    EXPECT_EQ(w.transforms.GetParentEntity(guest), p);
    // Attaching moves the guest from x = -3 to the particle's own place.
    EXPECT_FLOAT_EQ(w.transforms.GetWorldTransform(guest).position.X(), 5.0f);
    // The particle walks; the guest rides.
    CrowdCharacterRow* row = set.FindRow(p);
    row->position[0] = 9.0f;
    row->position[1] = 1.0f;
    row->position[2] = 11.0f;
    row->velocity[0] = 1.0f;
    // Deliberately not the square of the velocity above: the playback speed must come out as
    // sqrt(1.44) = 1.2, not 1.
    row->speedSquared = 1.44f;
    set.UpdateCharacters(0.033f);
    EXPECT_FLOAT_EQ(variables.floats["CharacterInCrowdPlayBackSpeed"], 1.2f);
    const fVector3 riding = w.transforms.GetWorldTransform(guest).position;
    EXPECT_FLOAT_EQ(riding.X(), 9.0f);
    ASSERT_TRUE(set.DetachGuest(p));
    EXPECT_FALSE(variables.bools["IsCharacterInCrowd"]);
    EXPECT_EQ(w.transforms.GetParentEntity(guest), kNoEntity);
    const fVector3 after = w.transforms.GetWorldTransform(guest).position;
    // The guest stays where the ride ended, at (9, 1, 11), and does not go back to the (-3, 0, 2)
    // it joined from.
    EXPECT_FLOAT_EQ(after.X(), 9.0f);
    EXPECT_FLOAT_EQ(after.Y(), 1.0f);
    EXPECT_FLOAT_EQ(after.Z(), 11.0f);
    // A row whose guest never joined, and a particle without a row, are left alone.
    const EntityID q = w.MakeEntity(0.0f, 0.0f, 0.0f);
    set.AddCharacters(q);
    // Detaching answers true even when there was no guest to detach.
    EXPECT_TRUE(set.DetachGuest(q));
    EXPECT_TRUE(set.DetachGuest(999999));
    fLiteArray<EntityID> gone;
    gone.PushBack(p);
    set.RemoveCharacters(gone);
    // The row removed was added first; the one added after it must still be found.
    EXPECT_EQ(set.RowCount(), 1u);
    EXPECT_NE(set.FindRow(q), nullptr);
}
