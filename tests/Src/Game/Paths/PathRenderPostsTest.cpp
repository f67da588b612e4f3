// Post rhythm: posts continue the distance carried in from a neighbour, a run too short for the
// spacing gets one post near its end when the far side is due, and a spacing of 0, below 0 or not
// a number places no posts (the loops that step by it would never end).
#include "Src/Game/Paths/PathRenderPosts.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Game::PathsLib::PathEdit;

TEST(PathRenderPosts, ChainPostsContinueTheCarriedDistance)
{
    struct Case
    {
        float spacing, start, end, length;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {3.0f, 0.0f, 0.0f, 10.0f, {3.0f, 6.0f, 9.0f}},
        {3.0f, 2.0f, 0.0f, 10.0f, {1.0f, 4.0f, 7.0f}},
        {3.0f, 5.0f, 0.0f, 10.0f, {0.0f, 3.0f, 6.0f, 9.0f}},
        {12.0f, 0.0f, 4.0f, 10.0f, {2.0f}},  // too short from the start; the far end is due
        {30.0f, 0.0f, 4.0f, 10.0f, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChainPostDistances(c.spacing, c.start, c.end, c.length), c.expected) << c.spacing << " " << c.start;
    EXPECT_EQ(PartPostFractions(2.0f, 0.0f, 0.0f, 8.0f), (std::vector<float>{0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(PartPostFractions(10.0f, 0.0f, 6.0f, 8.0f), (std::vector<float>{0.5f}));
}

TEST(PathRenderPosts, ASpacingThatIsNotPositivePlacesNoPosts)
{
    for (float s : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        EXPECT_TRUE(ChainPostDistances(s, 0.0f, 0.0f, 10.0f).empty()) << s;
        EXPECT_TRUE(ChainPostDistances(s, 5.0f, 5.0f, 10.0f).empty()) << s;
        EXPECT_TRUE(PartPostFractions(s, 0.0f, 0.0f, 8.0f).empty()) << s;
        EXPECT_TRUE(PartPostFractions(s, 3.0f, 3.0f, 8.0f).empty()) << s;
    }
}
