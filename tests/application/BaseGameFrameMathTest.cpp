// The frame's step, cap, pacing sleep and smoothing by cases, and the task thread plans.
#include "application/BaseGameFrameMath.h"
#include "kestro/src/core/startup/TaskThreadPlan.h"

#include <gtest/gtest.h>

namespace
{
// One call of Step per row. The result is compared exactly, so step has to be the very float that
// Step returns.
struct StepCase
{
    float raw;
    bool realtime;
    // Steps per second. Zero means no fixed rate; any row with 60 yields 1/60 whether the raw time
    // is 0.01 or 5.
    float fixedRate;
    float step;
};

TEST(BaseGameFrameMath, StepsFromFrameTimes)
{
    // A raw time of 0.06 is held to 0.05, but passes under realtime, where 0.2 is held to 0.125. A
    // 5 s frame is not held to either cap: it becomes 1/30 in both modes. A negative time gives 0.
    const StepCase cases[] = {
        {0.06f, false, 0.0f, 0.05f},          {0.06f, true, 0.0f, 0.06f},
        {0.2f, true, 0.0f, 0.125f},           {5.0f, false, 0.0f, 1.0f / 30.0f},
        {5.0f, true, 0.0f, 1.0f / 30.0f},     {0.01f, false, 60.0f, 1.0f / 60.0f},
        {5.0f, false, 60.0f, 1.0f / 60.0f},   {-0.01f, false, 0.0f, 0.0f},
        {0.016f, false, 0.0f, 0.016f},
    };
    for (const StepCase& c : cases)
        EXPECT_EQ(BaseGameFrameMath::Step(c.raw, c.realtime, c.fixedRate), c.step) << c.raw << " " << c.realtime;
    // The cap depends on the raw time it is given, which is why 5 s yields 1/30 here and not 0.05.
    EXPECT_EQ(BaseGameFrameMath::StepCap(5.0f, false), 0.033333335f);
}

TEST(BaseGameFrameMath, HeadlessFramesArePacedToTheDisplayModesRefresh)
{
    // 1e9 / 60 is 16666666.67, and the fraction is dropped, not rounded.
    EXPECT_EQ(BaseGameFrameMath::RefreshPeriodNanoseconds(60, 1), 16666666);
    // 1e9 * 1001 / 60000 is 16683333.33. The product is far beyond 32 bits.
    EXPECT_EQ(BaseGameFrameMath::RefreshPeriodNanoseconds(60000, 1001), 16683333);  // 59.94 Hz
    EXPECT_EQ(BaseGameFrameMath::RefreshPeriodNanoseconds(144, 1), 6944444);
    EXPECT_EQ(BaseGameFrameMath::RefreshPeriodNanoseconds(0, 1), 16666666) << "no rate: 60 Hz";
    EXPECT_EQ(BaseGameFrameMath::RefreshPeriodNanoseconds(30, 0), 33333333) << "no denominator: 1";
}

TEST(BaseGameFrameMath, PacingSleepsWholeMillisecondsAndNeverSpins)
{
    // Target first, then the time already spent, both in nanoseconds. 16.666 ms left is cut to 16.
    EXPECT_EQ(BaseGameFrameMath::PacingSleepMilliseconds(16666000, 0), 16u);
    EXPECT_EQ(BaseGameFrameMath::PacingSleepMilliseconds(16666000, 16000000), 1u);  // 0.666 ms left
    // The one-millisecond minimum holds only while time is left; at the target the sleep is 0.
    EXPECT_EQ(BaseGameFrameMath::PacingSleepMilliseconds(16666000, 16666000), 0u);
    // Time spent beyond the target must not wrap round in the unsigned result.
    EXPECT_EQ(BaseGameFrameMath::PacingSleepMilliseconds(0, 5), 0u);
}

TEST(BaseGameFrameMath, StepNanosecondsRoundHalfToEvenAndSmoothingHasTheStepAsFixedPoint)
{
    EXPECT_EQ(BaseGameFrameMath::StepNanoseconds(0.05f), 50000001);  // the float nearest 0.05
    EXPECT_EQ(BaseGameFrameMath::StepNanoseconds(1.0f / 60.0f), 16666668);  // 0.0166666675...f
    // Scaled through single-precision seconds, not from the whole nanoseconds.
    EXPECT_EQ(BaseGameFrameMath::ScaledStepNanoseconds(16666668, 2.0f), 33333335);
    // 50000001 ns becomes the float 0.0500000007 s; half of that is 25000000.37 ns, which rounds
    // to 25000000.
    EXPECT_EQ(BaseGameFrameMath::ScaledStepNanoseconds(50000001, 0.5f), 25000000);
    EXPECT_EQ(BaseGameFrameMath::ScaledStepNanoseconds(50000001, 0.0f), 0);
    // A step of zero leaves the average as it was.
    EXPECT_EQ(BaseGameFrameMath::SmoothFrameTime(0.02f, 0.0f), 0.02f);
    // Starting from 0 makes the average travel the whole way to 0.5, so the loop shows that it
    // converges and does not just stay put.
    float average = 0.0f;
    for (int i = 0; i < 2000; ++i)
        average = BaseGameFrameMath::SmoothFrameTime(average, 0.5f);
    EXPECT_NEAR(average, 0.5f, 1e-5f);
}

TEST(BaseGameFrameClock, QuitAfterCountsOnlyFramesThatCountTowardRunTime)
{
    // Frames of 1 s; frames 3 and 4 do not count, so 10 counted seconds are reached at frame 12.
    BaseGameFrameMath::FrameClock clock;
    uint32_t firstQuitFrame = 0;
    uint32_t quitFrames = 0;
    for (uint32_t frame = 1; frame <= 14; ++frame)
    {
        // The second argument says whether the frame counts, the third is the statistics flag and
        // the last is the limit in seconds.
        if (clock.AddFrameTime(1.0f, frame != 3 && frame != 4, false, 10.0f))
        {
            ++quitFrames;
            if (!firstQuitFrame)
                firstQuitFrame = frame;
        }
    }
    EXPECT_EQ(firstQuitFrame, 12u);
    EXPECT_EQ(quitFrames, 3u);  // every frame from then on
    // runTime takes in all 14 frames, countedRunTime leaves out frames 3 and 4.
    EXPECT_EQ(clock.runTime, 14.0f);
    EXPECT_EQ(clock.countedRunTime, 12.0f);

    // A negative limit switches the quit off. A bare comparison with -1 would ask for a quit on
    // the first frame.
    BaseGameFrameMath::FrameClock off;
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(off.AddFrameTime(1.0f, true, false, -1.0f));
}

TEST(BaseGameFrameClock, StatisticsStartAfterTwentyFiveSecondsUnlessForced)
{
    struct Case
    {
        bool flag;
        bool forced;
        // With 30 frames of 1 s, the 25 s wait leaves 5. Forcing lifts the wait, giving 30, but
        // does not replace the flag: without it the count stays 0.
        uint32_t frames;
    } cases[] = {{true, false, 5}, {true, true, 30}, {false, true, 0}, {false, false, 0}};
    for (const Case& c : cases)
    {
        BaseGameFrameMath::FrameClock clock;
        clock.statisticsForced = c.forced;
        for (int i = 0; i < 30; ++i)
            clock.AddFrameTime(1.0f, true, c.flag, -1.0f);
        EXPECT_EQ(clock.statisticsFrames, c.frames) << c.flag << " " << c.forced;
        EXPECT_EQ(clock.statisticsTime, static_cast<float>(c.frames));
    }
}

TEST(BaseGameFrameClock, TheQuitCountdownEndsWhenItsTimeIsUsedUp)
{
    BaseGameFrameMath::FrameClock clock;
    EXPECT_FALSE(clock.AdvanceCountdown(5.0f));  // not running
    clock.countdown = true;
    clock.countdownRemaining = 1.0f;
    EXPECT_FALSE(clock.AdvanceCountdown(0.5f));
    // 1.0 - 0.5 - 0.5 is exactly 0 in floats, so reaching zero already ends the countdown.
    EXPECT_TRUE(clock.AdvanceCountdown(0.5f));
}

struct PlanCase
{
    uint32_t processors;
    uint32_t limit;
    bool single;
    uint32_t workers;
    bool render;
};

TEST(TaskThreadPlan, PlansFromProcessorsAndOptions)
{
    // Two processors are set aside before workers are counted: 8 give at most 6, and a lower limit
    // of 3 wins. The render thread needs two processors and no single option. Zero processors must
    // plan like one, not wrap to a huge count.
    const PlanCase cases[] = {
        {16, 0xFFFFFFFFu, true, 0, false}, {1, 0xFFFFFFFFu, false, 0, false}, {2, 0xFFFFFFFFu, false, 0, true},
        {8, 0, false, 0, true},            {8, 100, false, 6, true},          {8, 3, false, 3, true},
        {0, 0xFFFFFFFFu, false, 0, false},
    };
    for (const PlanCase& c : cases)
    {
        const TaskThreadPlan plan = ComputeTaskThreadPlan(c.processors, c.limit, c.single);
        EXPECT_EQ(plan.workers, c.workers) << c.processors << " " << c.limit;
        EXPECT_EQ(plan.renderThread, c.render) << c.processors << " " << c.limit;
    }
    // The count depends on the machine, so the test can ask only that two calls agree.
    EXPECT_EQ(CachedUsableProcessors(), CachedUsableProcessors());
}
} // namespace
