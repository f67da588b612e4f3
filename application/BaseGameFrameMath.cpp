// Frame arithmetic in the precisions the frame uses: single for steps, double for divisions.
#include "application/BaseGameFrameMath.h"

#include "kestro/src/core/utilities/fLanguageRegion.h"

namespace BaseGameFrameMath
{
uint32_t PacingSleepMilliseconds(int64_t minimumNs, int64_t elapsedNs)
{
    // Subtracting as integers keeps every nanosecond before narrowing: 16,666,667 less 10,000,000
    // gives about 6.67 ms, so the result is 6.
    const float ms = static_cast<float>(static_cast<double>(minimumNs - elapsedNs) / 1e9) * 1000.0f;
    if (ms <= 0.0f)
        return 0;
    if (ms < 1.0f)
        return 1;
    return static_cast<uint32_t>(ms);
}

int64_t RefreshPeriodNanoseconds(uint32_t numerator, uint32_t denominator)
{
    if (numerator == 0)
        return 1000000000 / 60;
    // Multiplying first keeps fractional rates: 60000/1001 gives 16,683,333 ns. Even the largest
    // denominator fits the unsigned 64-bit product.
    return static_cast<int64_t>(1000000000ull * (denominator ? denominator : 1u) / numerator);
}

float StepCap(float rawFrameTime, bool realtime)
{
    // The cap drops here: a 3 s frame steps 0.05 s without realtime, a 5 s frame about 0.033 s.
    if (rawFrameTime > 4.0f)
        return 1.0f / 30.0f;
    return realtime ? 0.125f : 0.05f;
}

float Step(float rawFrameTime, bool realtime, float fixedFrameRate)
{
    // A fixed rate bypasses the cap: 10 gives 0.1 s.
    if (fixedFrameRate > 0.0f)
        return 1.0f / fixedFrameRate;
    if (rawFrameTime < 0.0f)
        return 0.0f;
    const float cap = StepCap(rawFrameTime, realtime);
    return rawFrameTime > cap ? cap : rawFrameTime;
}

int64_t StepNanoseconds(float step)
{
    // Widened first, since a float product above 16,777,216 cannot hold every whole nanosecond.
    return static_cast<int64_t>(fRoundHalfEven(static_cast<double>(step) * 1e9));
}

int64_t ScaledStepNanoseconds(int64_t stepNs, float scale)
{
    const float seconds = static_cast<float>(static_cast<double>(stepNs) / 1e9);
    return StepNanoseconds(seconds * scale);
}

float SmoothFrameTime(float average, float step)
{
    // A weighted mean in which longer steps count more: average 0.02 and step 0.05 give about
    // 0.0214.
    return (step * step + average) / (step + 1.0f);
}

bool FrameClock::AddFrameTime(float dt, bool countsTowardRunTime, bool statisticsFlag, float quitAfter)
{
    runTime += dt;
    // The frame that crosses the start time is counted whole.
    if (statisticsFlag && (statisticsForced || runTime > kStatisticsStart))
    {
        ++statisticsFrames;
        statisticsTime += dt;
    }
    if (countsTowardRunTime)
        countedRunTime += dt;
    return quitAfter >= 0.0f && countedRunTime >= quitAfter;
}

bool FrameClock::AdvanceCountdown(float dt)
{
    if (!countdown)
        return false;
    countdownRemaining -= dt;
    // The flag stays set, so later calls keep counting below zero.
    return countdownRemaining <= 0.0f;
}
}
