// The wide fan and even-odd tests answer as their plain forms on every input: random stars and
// folded outlines of every length around the four-point step, points on the fan's rays and sides,
// at outline points, at the centre, and non-finite values.
#include "Src/Game/Paths/PathOutlineFan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace Game::PathsLib;

namespace
{
PathOutline RandomOutline(std::mt19937& rng, uint64_t count, bool folded)
{
    std::uniform_real_distribution<float> radius(0.5f, 4.0f), jitter(-0.7f, 0.7f);
    PathOutline out;
    for (uint64_t i = 0; i < count; ++i)
    {
        // A star around the origin, or a folded outline whose angles go back and forth.
        const float a = 6.2831853f * float(i) / float(count) + (folded ? 3.0f * jitter(rng) : 0.0f);
        const float r = radius(rng);
        out.PushBack(fVector3(r * std::cos(a), 0.0f, r * std::sin(a), 0.0f));
    }
    return out;
}
} // namespace

TEST(PathOutlineFan, TheWideTestsAnswerAsThePlainOnes)
{
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> coord(-5.0f, 5.0f), unit(0.0f, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    uint64_t inside = 0, evenOddInside = 0, checked = 0;
    for (uint64_t count = 0; count <= 13; ++count)
        for (int shape = 0; shape < 60; ++shape)
        {
            PathOutline outline = RandomOutline(rng, count, shape % 2 == 1);
            if (shape == 58 && count > 2)
                outline[count / 2] = fVector3(nan, 0.0f, 1.0f, 0.0f);
            if (shape == 59 && count > 1)
                outline[1] = outline[0];  // a repeated point
            const fVector3 centre = shape % 7 == 3 ? fVector3(coord(rng) * 0.1f, 0.0f, coord(rng) * 0.1f, 0.0f)
                                                   : fVector3(0.0f, 0.0f, 0.0f, 0.0f);
            std::vector<fVector3> points = {centre, fVector3(nan, 0.0f, 0.0f, 0.0f), fVector3(inf, 0.0f, 1.0f, 0.0f)};
            for (int k = 0; k < 40; ++k)
                points.push_back(fVector3(coord(rng), unit(rng), coord(rng), 0.0f));
            for (uint64_t i = 0; i < count; ++i)
            {
                const fVector3& v = outline[i];
                const fVector3& w = outline[(i + 1) % count];
                const float s = unit(rng);
                points.push_back(v);                                                         // an outline point
                points.push_back(fVector3(centre.m + (v.m - centre.m) * fLane::Splat(s)));    // on a ray
                points.push_back(fVector3(v.m + (w.m - v.m) * fLane::Splat(s)));              // on a side
                points.push_back(fVector3(v.X() + 0.02f, 0.0f, v.Z() - 0.02f, 0.0f));          // near a side's start
            }
            for (const fVector3& p : points)
            {
                const bool plain = PathEdit::PointInOutlineFanPlain(p, centre, outline);
                ASSERT_EQ(PathEdit::PointInOutlineFan(p, centre, outline), plain)
                    << "outline of " << count << " points, shape " << shape << ", point " << p.X() << ", " << p.Z();
                const bool evenOdd = PathEdit::PointInOutline(p, outline);
                ASSERT_EQ(PathEdit::PointInOutlineWide(p, outline), evenOdd)
                    << "even-odd, outline of " << count << " points, shape " << shape << ", point " << p.X() << ", "
                    << p.Z();
                evenOddInside += evenOdd ? 1 : 0;
                inside += plain ? 1 : 0;
                ++checked;
            }
        }
    // Both answers occur often enough for the comparison to mean something.
    EXPECT_GT(inside, checked / 10);
    EXPECT_LT(inside, checked - checked / 10);
    EXPECT_GT(evenOddInside, checked / 10);
    EXPECT_LT(evenOddInside, checked - checked / 10);
}
