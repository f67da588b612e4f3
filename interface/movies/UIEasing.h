// The tweening transitions: f(t, b, c, d) with t the time gone, b the start, c the change and d
// the duration, in 32-bit floats as the movies' scripts expect them. Index 0 is linear; then
// eleven families (back, bounce, circular, cubic, elastic, exponential, quadratic, quartic,
// quintic, sine) of four variants each: in, out, in-out, out-in. Every transition gives b at
// t = 0 and b + c at t = d; an out-in variant gives b + c/2 at t = d/2.
#pragma once

#include <cstdint>

namespace movies
{
using UIEasingFunction = float (*)(float t, float b, float c, float d);

struct UIEasing
{
    static constexpr uint32_t kCount = 41;
    // Indices outside 0 to 40 are linear.
    static UIEasingFunction Get(int32_t index);
};
}  // namespace movies
