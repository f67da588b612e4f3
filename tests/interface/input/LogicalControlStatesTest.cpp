// Logical control states on their own: the value rule (threshold rescale, largest magnitude,
// inversion, thresholds of 1 and more), button repeats (including periods that could never end),
// and the axis and position compositions with the dead zone and the polar angle.
#include "interface/input/LogicalControlStates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(LogicalValueState, ThresholdRescalesAndTheLargestMagnitudeWins)
{
    struct Case
    {
        float input, threshold, scale;
        bool invert;
        float value, raw;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0.1f, 0.2f, 1.0f, false, 0.0f, 0.1f},   {0.6f, 0.2f, 1.0f, false, 0.5f, 0.6f},
        {-1.0f, 0.2f, 1.0f, false, -1.0f, -1.0f}, {0.6f, 0.2f, 2.0f, true, -1.0f, -0.6f},
        // A threshold of 1 or more leaves nothing: 0, never NaN or a flipped sign.
        {1.0f, 1.0f, 1.0f, false, 0.0f, 1.0f},    {-1.0f, 1.0f, 1.0f, false, 0.0f, -1.0f},
        {1.0f, 1.5f, 1.0f, false, 0.0f, 1.0f},    {1.0f, nan, 1.0f, false, 0.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        LogicalValueState v(0, {}, nullptr);
        v.Apply(c.input, c.invert, c.threshold, c.scale);
        EXPECT_FLOAT_EQ(v.GetValue(), c.value) << c.input << " " << c.threshold;
        EXPECT_FLOAT_EQ(v.GetRawValue(), c.raw);
    }
    LogicalValueState v(0, {}, nullptr);
    v.Apply(0.3f, false, 0.0f, 1.0f);
    v.Apply(-0.7f, false, 0.0f, 1.0f);
    v.Apply(0.5f, false, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(v.GetValue(), -0.7f);
    v.Clear();
    v.Apply(0.0f, false, 0.0f, 1.0f);
    EXPECT_EQ(v.GetValue(), 0.0f);
}

namespace
{
struct CountingRepeats final : ButtonRepeatListener
{
    void OnRelease(LogicalButtonState&) override { ++releases; }
    void OnPress(LogicalButtonState&) override { ++presses; }
    void OnRepeat(LogicalButtonState&) override { ++repeats; }
    int presses = 0, releases = 0, repeats = 0;
};
} // namespace

TEST(LogicalButtonState, RepeatsEveryPeriodAndNeverLoopsOnAPeriodThatCannotEnd)
{
    CountingRepeats listener;
    LogicalButtonState b(0, {}, nullptr);
    b.SetRepeatListener(&listener);
    b.SetRepeatPeriod(0.5f);
    b.SetDown(true, 0.0f);
    EXPECT_TRUE(b.IsPressed() && b.IsDown());
    EXPECT_EQ(listener.presses, 1);
    int firstRepeatFrame = -1;
    for (int frame = 1; frame <= 40; ++frame)  // 1/16 s frames (exact in binary): 2.5 s held
    {
        b.BeginFrame();
        b.UpdateRepeats(0.0625f);
        if (listener.repeats == 1 && firstRepeatFrame < 0)
            firstRepeatFrame = frame;
    }
    EXPECT_FALSE(b.IsPressed());
    EXPECT_EQ(firstRepeatFrame, 9);  // the first frame past 0.5 s
    EXPECT_EQ(listener.repeats, 4);  // frames 9, 17, 25 and 33
    b.SetDown(false, 0.0f);
    EXPECT_EQ(listener.releases, 1);
    EXPECT_EQ(b.HeldTime(), 0.0f);

    for (float period : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::denorm_min()})
    {
        CountingRepeats quiet;
        LogicalButtonState held(0, {}, nullptr);
        held.SetRepeatListener(&quiet);
        held.SetRepeatPeriod(period);
        held.SetDown(true, 1.0e6f);
        held.UpdateRepeats(1.0f);
        // No repeat at all, or (for a period too small to move the timer) one per frame.
        EXPECT_LE(quiet.repeats, 1) << period;
    }
}

TEST(LogicalAxisAndPosition, ButtonsWinOverTheValueAndTheDeadZoneClearsSmallPositions)
{
    LogicalButtonState up(0, {}, nullptr), down(1, {}, nullptr);
    LogicalValueState value(0, {}, nullptr);
    LogicalAxisState axis(0, &value, nullptr, &up, &down);
    value.Apply(0.25f, false, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(axis.GetValue(), 0.25f);
    axis.BeginFrame();
    up.SetDown(true, 0.0f);
    down.SetDown(true, 0.0f);
    EXPECT_EQ(axis.GetValue(), 1.0f);
    axis.BeginFrame();
    up.SetDown(false, 0.0f);
    EXPECT_EQ(axis.GetValue(), -1.0f);
    // Only an up button: the buttons are ignored.
    LogicalAxisState upOnly(1, &value, nullptr, &up, nullptr);
    up.SetDown(true, 0.0f);
    EXPECT_FLOAT_EQ(upOnly.GetValue(), 0.25f);
    // A control button gates the value.
    LogicalButtonState gate(2, {}, nullptr);
    LogicalAxisState gated(2, &value, &gate, nullptr, nullptr);
    EXPECT_EQ(gated.GetValue(), 0.0f);

    struct Case
    {
        float x, y, cx, cy, angle, magnitude;
    };
    const Case cases[] = {{0.1f, 0.15f, 0.0f, 0.0f, 0.0f, 0.0f},
                          {0.0f, 0.3f, 0.0f, 0.3f, 1.5707964f, 0.3f},
                          {-0.5f, 0.0f, -0.5f, 0.0f, 3.1415927f, 0.5f},
                          {0.0f, -0.5f, 0.0f, -0.5f, 4.712389f, 0.5f}};
    for (const Case& c : cases)
    {
        LogicalValueState vx(0, {}, nullptr), vy(1, {}, nullptr);
        vx.Apply(c.x, false, 0.0f, 1.0f);
        vy.Apply(c.y, false, 0.0f, 1.0f);
        LogicalAxisState ax(0, &vx, nullptr, nullptr, nullptr), ay(1, &vy, nullptr, nullptr, nullptr);
        LogicalPositionState p(0, &ax, &ay);
        float x = 9, y = 9, angle = 9, magnitude = 9;
        p.GetValueAsCartesian(x, y);
        p.GetPolar(angle, magnitude);
        EXPECT_FLOAT_EQ(x, c.cx);
        EXPECT_FLOAT_EQ(y, c.cy);
        EXPECT_NEAR(angle, c.angle, 1e-5f) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(magnitude, c.magnitude);
    }
}
