// The frame's step, cap, pacing sleep and smoothing by cases, and the task thread plans.
#include "application/BaseGameFrameMath.h"
#include "kestro/src/core/startup/TaskThreadPlan.h"

#include <gtest/gtest.h>

namespace
{
struct StepCase
{
    float raw;
    bool realtime;
    float fixedRate;
    float step;
};

TEST(BaseGameFrameMath, StepsFromFrameTimes)
{
    const StepCase cases[] = {
        {0.06f, false, 0.0f, 0.05f},          {0.06f, true, 0.0f, 0.06f},
        {0.2f, true, 0.0f, 0.125f},           {5.0f, false, 0.0f, 1.0f / 30.0f},
        {5.0f, true, 0.0f, 1.0f / 30.0f},     {0.01f, false, 60.0f, 1.0f / 60.0f},
        {5.0f, false, 60.0f, 1.0f / 60.0f},   {-0.01f, false, 0.0f, 0.0f},
        {0.016f, false, 0.0f, 0.016f},
    };
    for (const StepCase& c : cases)
        EXPECT_EQ(BaseGameFrameMath::Step(c.raw, c.realtime, c.fixedRate), c.step) << c.raw << " " << c.realtime;
    EXPECT_EQ(BaseGameFrameMath::StepCap(5.0f, false), 0.033333335f);
}

TEST(BaseGameFrameMath, PacingSleepsWholeMillisecondsAndNeverSpins)
{
    EXPECT_EQ(BaseGameFrameMath::PacingSleepMilliseconds(16666000, 0), 16u);
    EXPECT_EQ(BaseGameFrameMath::PacingSleepMilliseconds(16666000, 16000000), 1u);  // 0.666 ms left
    EXPECT_EQ(BaseGameFrameMath::PacingSleepMilliseconds(16666000, 16666000), 0u);
    EXPECT_EQ(BaseGameFrameMath::PacingSleepMilliseconds(0, 5), 0u);
}

TEST(BaseGameFrameMath, StepNanosecondsRoundHalfToEvenAndSmoothingHasTheStepAsFixedPoint)
{
    EXPECT_EQ(BaseGameFrameMath::StepNanoseconds(0.05f), 50000001);  // the float nearest 0.05
    EXPECT_EQ(BaseGameFrameMath::StepNanoseconds(1.0f / 60.0f), 16666668);  // 0.0166666675...f
    EXPECT_EQ(BaseGameFrameMath::SmoothFrameTime(0.02f, 0.0f), 0.02f);
    float average = 0.0f;
    for (int i = 0; i < 2000; ++i)
        average = BaseGameFrameMath::SmoothFrameTime(average, 0.5f);
    EXPECT_NEAR(average, 0.5f, 1e-5f);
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
    EXPECT_EQ(CachedUsableProcessors(), CachedUsableProcessors());
}
} // namespace
