// The transition table: each family's in and out, with in-out and out-in built from them where
// the family has no formula of its own.
#include "interface/movies/UIEasing.h"

#include <cmath>

namespace movies
{
// Named, not anonymous: the helpers share unity batches with other sources.
namespace easing
{
// Each function turns the time gone into a value between a start and a start plus change, and Get
// hands one out of a constant table by number. Nothing here keeps state, so the functions can be
// called in any order and from any thread. Nearly all divide by d, so a duration of zero has no
// meaningful result. None clamps t: the caller keeps it within 0 to d. Two-part curves double the
// time and choose their half from it.
constexpr float kPi = 3.1415927410125732f;

float Linear(float t, float b, float c, float d)
{
    return c * t / d + b;
}

// Out-in of a family: its out over the first half, its in over the second.
template <UIEasingFunction Out, UIEasingFunction In>
float OutIn(float t, float b, float c, float d)
{
    // Both halves run over the full d with doubled time and half the change. With d = 2, t = 0.5
    // calls Out at 1 from b, and t = 1.5 calls In at 1 from b + c/2. At t = 1 exactly, In starts
    // at 0 and gives b + c/2, so the halves meet.
    return t < d / 2.0f ? Out(2.0f * t, b, c / 2.0f, d) : In(2.0f * t - d, b + c / 2.0f, c / 2.0f, d);
}

constexpr float kBack = 1.70158f;
constexpr float kBackInOut = 2.5949094f;  // kBack * 1.525
float BackIn(float t, float b, float c, float d)
{
    const float x = t / d;
    // The bracket is negative for small x, which pulls the value behind the start first: x = 0.5
    // gives 0.25 * (1.35079 - 1.70158), about -0.088 of c.
    return c * x * x * ((kBack + 1.0f) * x - kBack) + b;
}
float BackOut(float t, float b, float c, float d)
{
    // x runs from -1 to 0, so this is the in curve read backwards from the end; the + 1 below
    // lifts it to b + c at x = 0.
    const float x = t / d - 1.0f;
    return c * (x * x * ((kBack + 1.0f) * x + kBack) + 1.0f) + b;
}
float BackInOut(float t, float b, float c, float d)
{
    const float u = 2.0f * t / d;
    if (u < 1.0f)
        return c / 2.0f * (u * u * ((kBackInOut + 1.0f) * u - kBackInOut)) + b;
    // The second half also counts from -1 to 0. At u = 1 the cubic term is -1, and -1 + 2 leaves
    // c/2, where the first half ends.
    const float v = u - 2.0f;
    return c / 2.0f * (v * v * ((kBackInOut + 1.0f) * v + kBackInOut) + 2.0f) + b;
}

float BounceOut(float t, float b, float c, float d)
{
    // Four parabolas of one steepness, 7.5625 being 2.75 squared. Each later branch moves x to its
    // own lowest point and adds that point's height, so every arc meets its neighbour at 1: the
    // second has 0.25 + 0.75 at its edges, the third 0.0625 + 0.9375.
    float x = t / d;
    if (x < 1.0f / 2.75f)
        return c * (7.5625f * x * x) + b;
    if (x < 2.0f / 2.75f)
    {
        x -= 1.5f / 2.75f;
        return c * (7.5625f * x * x + 0.75f) + b;
    }
    if (x < 2.5f / 2.75f)
    {
        x -= 2.25f / 2.75f;
        return c * (7.5625f * x * x + 0.9375f) + b;
    }
    x -= 2.625f / 2.75f;
    return c * (7.5625f * x * x + 0.984375f) + b;
}
float BounceIn(float t, float b, float c, float d)
{
    // The out curve mirrored in time and value; the start is passed as 0 so that b is added only
    // once.
    return c - BounceOut(d - t, 0.0f, c, d) + b;
}
float BounceInOut(float t, float b, float c, float d)
{
    if (t < d / 2.0f)
        return (c - BounceOut(d - 2.0f * t, 0.0f, c, d)) * 0.5f + b;
    return BounceOut(2.0f * t - d, 0.0f, c, d) * 0.5f + c * 0.5f + b;
}

float CircIn(float t, float b, float c, float d)
{
    const float x = t / d;
    // Past t = d the root's argument turns negative and the result is NaN.
    return b - c * (std::sqrt(1.0f - x * x) - 1.0f);
}
float CircOut(float t, float b, float c, float d)
{
    const float x = t / d - 1.0f;
    return c * std::sqrt(1.0f - x * x) + b;
}
float CircInOut(float t, float b, float c, float d)
{
    const float u = 2.0f * t / d;
    if (u < 1.0f)
        return b - c / 2.0f * (std::sqrt(1.0f - u * u) - 1.0f);
    const float v = u - 2.0f;
    return c / 2.0f * (std::sqrt(1.0f - v * v) + 1.0f) + b;
}

template <int P>
float Power(float x)
{
    float r = x;
    for (int i = 1; i < P; ++i)
        r *= x;
    return r;
}
// Cubic, quartic and quintic: the quartic's out and second half count down from the end.
template <int P>
float PowerIn(float t, float b, float c, float d)
{
    return c * Power<P>(t / d) + b;
}
template <int P>
float PowerOut(float t, float b, float c, float d)
{
    const float x = t / d - 1.0f;
    // x runs from -1 to 0. An odd power keeps the sign and climbs from -1 to 0, while an even one
    // falls from 1 to 0 and has to be subtracted. For P = 4 at t = 0 that is b - c * (1 - 1) = b.
    if (P % 2 == 0)
        return b - c * (Power<P>(x) - 1.0f);
    return c * (Power<P>(x) + 1.0f) + b;
}
template <int P>
float PowerInOut(float t, float b, float c, float d)
{
    const float u = 2.0f * t / d;
    if (u < 1.0f)
        return c / 2.0f * Power<P>(u) + b;
    const float v = u - 2.0f;
    if (P % 2 == 0)
        return b - c / 2.0f * (Power<P>(v) - 2.0f);
    return c / 2.0f * (Power<P>(v) + 2.0f) + b;
}

float QuadIn(float t, float b, float c, float d)
{
    const float x = t / d;
    return c * x * x + b;
}
float QuadOut(float t, float b, float c, float d)
{
    const float x = t / d;
    return b - c * x * (x - 2.0f);
}
float QuadInOut(float t, float b, float c, float d)
{
    const float u = 2.0f * t / d;
    if (u < 1.0f)
        return c / 2.0f * u * u + b;
    // At u = 1 the product is 0 and the result b + c/2; at u = 2 it is -1, giving b + c.
    return b - c / 2.0f * ((u - 1.0f) * (u - 3.0f) - 1.0f);
}

float ElasticIn(float t, float b, float c, float d)
{
    // The decaying wave is still about a thousandth of c high at the far end, so both ends are
    // returned exactly instead of computed.
    if (t == 0.0f)
        return b;
    if (t == d)
        return b + c;
    // s is a quarter of the period p, so at x = 0 the sine is -1 and the wave arrives at b + c.
    const float p = d * 0.3f, s = p / 4.0f, x = t / d - 1.0f;
    return b - std::sin((x * d - s) * (2.0f * kPi) / p) * std::exp2(10.0f * x) * c;
}
float ElasticOut(float t, float b, float c, float d)
{
    if (t == 0.0f)
        return b;
    if (t == d)
        return b + c;
    const float p = d * 0.3f, s = p / 4.0f, x = t / d;
    return std::sin((x * d - s) * (2.0f * kPi) / p) * std::exp2(-10.0f * x) * c + c + b;
}
float ElasticInOut(float t, float b, float c, float d)
{
    if (t == 0.0f)
        return b;
    if (t == d)
        return b + c;
    // x runs from -1 to 1 here. At x = 0 the wave is -1 and both branches give b + c/2.
    const float p = d * 0.3f * 1.5f, s = p / 4.0f, x = 2.0f * t / d - 1.0f;
    const float wave = std::sin((x * d - s) * (2.0f * kPi) / p);
    if (x < 0.0f)
        return b - 0.5f * wave * std::exp2(10.0f * x) * c;
    return 0.5f * wave * std::exp2(-10.0f * x) * c + c + b;
}

float ExpoIn(float t, float b, float c, float d)
{
    if (t == 0.0f)
        return b;
    // 2 to the power -10 is about 0.00098, so taking off 0.001 of c starts the curve next to b,
    // without a visible step from the exact value at t = 0.
    return c * std::exp2(10.0f * (t / d - 1.0f)) + b - c * 0.001f;
}
float ExpoOut(float t, float b, float c, float d)
{
    if (t == d)
        return b + c;
    return c * 1.001f * (1.0f - std::exp2(-10.0f * t / d)) + b;
}
float ExpoInOut(float t, float b, float c, float d)
{
    if (t == 0.0f)
        return b;
    if (t == d)
        return b + c;
    const float u = 2.0f * t / d;
    if (u < 1.0f)
        return c / 2.0f * std::exp2(10.0f * (u - 1.0f)) + b - c * 0.0005f;
    return c / 2.0f * 1.0005f * (2.0f - std::exp2(-10.0f * (u - 1.0f))) + b;
}

float SineIn(float t, float b, float c, float d)
{
    return b - c * std::cos(t / d * (kPi / 2.0f)) + c;
}
float SineOut(float t, float b, float c, float d)
{
    return c * std::sin(t / d * (kPi / 2.0f)) + b;
}
float SineInOut(float t, float b, float c, float d)
{
    return b - c / 2.0f * (std::cos(kPi * t / d) - 1.0f);
}

// OutIn takes the functions as template arguments, out first, so each family gets its fourth entry
// without code of its own.
#define KESTRO_EASING_FAMILY(In, Out, InOut) In, Out, InOut, &OutIn<Out, In>
// The position is the number callers pass: a family at place n, counted from 0, starts at 1 + 4n,
// so 6 is the bounce's out. Reordering changes what existing numbers mean, and a missing row would
// leave null entries that Get returns unchecked.
constexpr UIEasingFunction kTable[UIEasing::kCount] = {
    &Linear,
    KESTRO_EASING_FAMILY(&BackIn, &BackOut, &BackInOut),
    KESTRO_EASING_FAMILY(&BounceIn, &BounceOut, &BounceInOut),
    KESTRO_EASING_FAMILY(&CircIn, &CircOut, &CircInOut),
    KESTRO_EASING_FAMILY(&PowerIn<3>, &PowerOut<3>, &PowerInOut<3>),
    KESTRO_EASING_FAMILY(&ElasticIn, &ElasticOut, &ElasticInOut),
    KESTRO_EASING_FAMILY(&ExpoIn, &ExpoOut, &ExpoInOut),
    KESTRO_EASING_FAMILY(&QuadIn, &QuadOut, &QuadInOut),
    KESTRO_EASING_FAMILY(&PowerIn<4>, &PowerOut<4>, &PowerInOut<4>),
    KESTRO_EASING_FAMILY(&PowerIn<5>, &PowerOut<5>, &PowerInOut<5>),
    KESTRO_EASING_FAMILY(&SineIn, &SineOut, &SineInOut),
};
#undef KESTRO_EASING_FAMILY
}  // namespace easing

UIEasingFunction UIEasing::Get(int32_t index)
{
    return index >= 0 && uint32_t(index) < kCount ? easing::kTable[index] : &easing::Linear;
}
}  // namespace movies
