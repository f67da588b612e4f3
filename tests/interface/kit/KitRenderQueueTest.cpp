// The HAL base's render queue: a scene's entries in order, the newest at most its capacity; a
// scene's first entry replaces the last scene's, which stay readable after its end; a frame's
// start is only counted.
#include "interface/kit/KitRenderQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<int> Entries(const uikit::RenderQueue<int>& q)
{
    return std::vector<int>(q.begin(), q.end());
}

TEST(KitRenderQueue, AFullQueueKeepsTheNewestAndScenesReplaceTheLast)
{
    uikit::RenderQueue<int> q(3);
    q.BeginFrame();
    q.BeginScene();
    for (int i = 1; i <= 5; ++i)
        q.Push(i);
    EXPECT_EQ(Entries(q), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(q.LeftEarly(), 2u);
    q.EndScene();
    EXPECT_EQ(q.Count(), 3u) << "readable after the scene's end";
    // A scene's first entry starts it afresh, whether or not the scene was begun.
    q.Push(9);
    EXPECT_EQ(Entries(q), (std::vector<int>{9}));
    q.EndScene();
    q.BeginScene();
    EXPECT_EQ(q.Count(), 0u) << "a begun scene shows nothing of the last";
    q.Push(7);
    q.BeginFrame();
    EXPECT_EQ(Entries(q), (std::vector<int>{7})) << "a frame's start, whenever it arrives, leaves the scene alone";
    q.Push(8);
    EXPECT_EQ(Entries(q), (std::vector<int>{7, 8}));
    EXPECT_EQ(q.Frames(), 2u);
    EXPECT_EQ(q.Pushed(), 8u);
    EXPECT_EQ(uikit::RenderQueue<int>().Capacity(), 256u);
}
}  // namespace
