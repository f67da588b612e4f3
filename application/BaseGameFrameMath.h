// The frame's arithmetic, kept apart so that its cases can be checked one by one: the pacing
// sleep, the step cap and step, the step in nanoseconds and the smoothed frame time.
#pragma once

#include <cstdint>

namespace BaseGameFrameMath
{
// Milliseconds to sleep while `elapsedNs` is short of `minimumNs`: truncated toward zero, at
// least 1 while any time remains, 0 (a yield) when the remainder rounds to nothing or less.
uint32_t PacingSleepMilliseconds(int64_t minimumNs, int64_t elapsedNs);
// One refresh of a display mode's rate numerator/denominator in nanoseconds, rounded down; a rate
// of no hertz (a zero numerator) is taken as 60 Hz, a zero denominator as 1.
int64_t RefreshPeriodNanoseconds(uint32_t numerator, uint32_t denominator);
// 1/30 s for a frame longer than 4 s; else 0.125 s with "-realtime"; else 0.05 s.
float StepCap(float rawFrameTime, bool realtime);
// 1/rate with a fixed frame rate; else the raw frame time, 0 when negative, capped.
float Step(float rawFrameTime, bool realtime, float fixedFrameRate);
// Rounded to the nearest nanosecond, halves to even.
int64_t StepNanoseconds(float step);
// The step scaled by the game speed: float(stepNs / 1e9) * scale in single precision, then in
// nanoseconds as StepNanoseconds rounds them.
int64_t ScaledStepNanoseconds(int64_t stepNs, float scale);
// avg = (step * step + avg) / (step + 1), in single precision.
float SmoothFrameTime(float average, float step);

// The frame's run-time sums, statistics and quit timers.
struct FrameClock
{
    static constexpr float kStatisticsStart = 25.0f;  // seconds of run time before statistics

    float runTime = 0.0f;
    float countedRunTime = 0.0f;  // frames that count toward run time only
    bool statisticsForced = false;
    uint32_t statisticsFrames = 0;
    float statisticsTime = 0.0f;
    bool countdown = false;
    float countdownRemaining = 0.0f;

    // Adds one raw frame time; true when the quit-after time (negative: off) has been reached,
    // on every frame from then on.
    bool AddFrameTime(float dt, bool countsTowardRunTime, bool statisticsFlag, float quitAfter);
    // True when the running countdown has reached zero.
    bool AdvanceCountdown(float dt);
};
}
