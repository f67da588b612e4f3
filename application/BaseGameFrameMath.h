// The frame's arithmetic, kept apart so that its cases can be checked one by one: the pacing
// sleep, the step cap and step, the step in nanoseconds and the smoothed frame time.
#pragma once

#include <cstdint>

namespace BaseGameFrameMath
{
// Milliseconds to sleep while `elapsedNs` is short of `minimumNs`: truncated toward zero, at
// least 1 while any time remains, 0 (a yield) when the remainder rounds to nothing or less.
uint32_t PacingSleepMilliseconds(int64_t minimumNs, int64_t elapsedNs);
// 1/30 s for a frame longer than 4 s; else 0.125 s with "-realtime"; else 0.05 s.
float StepCap(float rawFrameTime, bool realtime);
// 1/rate with a fixed frame rate; else the raw frame time, 0 when negative, capped.
float Step(float rawFrameTime, bool realtime, float fixedFrameRate);
// Rounded to the nearest nanosecond, halves to even.
int64_t StepNanoseconds(float step);
// avg = (step * step + avg) / (step + 1), in single precision.
float SmoothFrameTime(float average, float step);
}
