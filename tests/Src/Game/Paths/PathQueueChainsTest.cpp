// Queue chains: the walk to a chain's two end parts in end-0 to end-1 order, loops, the steps a
// queue refuses (ordinary paths, a platform's exit end), and the guide spline through the chain,
// which a booth of three ends must not read past its end arrays.
#include "Src/Game/Paths/PathQueueChains.h"

#include "PathTestPart.h"
#include "PathSystemFixture.h"
#include "Src/Game/Paths/PathSystem.h"

#include <cmath>

using namespace PathsTest;

namespace
{
class PathQueueChainsFixture : public PathSystemFixture
{
protected:

    // A queue tile along x from cx - 1 to cx + 1, 2 m wide.
    static PathPartRef Queue(float cx, bool queue = true)
    {
        TestPartDesc d = RectanglePart(cx, 0.0f, 1.0f, 1.0f);
        d.kind = PathPartType_SplineSegment;
        d.type = queue ? PathType::QueueDefaults() : PathType::StandardDefaults();
        return TestPathPart::Make(d);
    }
    // A platform along x from cx - 1 to cx + 1 whose end 0 is the entrance (3 m) and end 1 the
    // exit (4 m); `flipped` swaps them.
    static PathPartRef Platform(float cx, bool flipped = false)
    {
        TestPartDesc d = RectanglePart(cx, 0.0f, 1.0f, 2.0f);
        d.kind = PathPartType_JoinPart;
        d.joinKind = PathJoinPartType_RidePlatform;
        d.endWidths[0] = fVector1(flipped ? 4.0f : 3.0f);
        d.endWidths[1] = fVector1(flipped ? 3.0f : 4.0f);
        return TestPathPart::Make(d);
    }
};
} // namespace

TEST_F(PathQueueChainsFixture, AChainIsWalkedToBothEndsInEndOrder)
{
    PathPartRef a = Queue(-2.0f), b = Queue(0.0f), c = Queue(2.0f);
    Commit({a, b, c});
    PathPartRef first, second;
    QueueChainCollector chain;
    ASSERT_TRUE(PathEdit::FindQueueEnds(b, *system, first, second, nullptr, &chain));
    EXPECT_EQ(first, a);
    EXPECT_EQ(second, c);
    ASSERT_EQ(chain.Count(), 3u);
    EXPECT_EQ(chain[0], a);
    EXPECT_EQ(chain[1], b);
    EXPECT_EQ(chain[2], c);
    EXPECT_FALSE(PathEdit::TestForQueueLoop(*system, nullptr, b));

    // Two pairs and one piece through the last part; the narrowest width is 2 - 0.2.
    fSpline spline;
    float width = 0.0f;
    ASSERT_TRUE(chain.BuildGuideSpline(spline, width, false));
    EXPECT_EQ(chain.Count(), 0u);
    EXPECT_EQ(spline.Segments().Count(), 3u);
    EXPECT_FLOAT_EQ(width, 1.8f);
    EXPECT_NEAR(spline.GetPosition(fVector1(0.0f)).X(), -3.0f, 1e-4f);
    EXPECT_NEAR(spline.GetPosition(fVector1(1.0f)).X(), 3.0f, 1e-4f);
}

TEST_F(PathQueueChainsFixture, LoneStartsAndRefusedStarts)
{
    PathPartRef lone = Queue(20.0f);
    Commit({lone});
    PathPartRef first, second;
    EXPECT_TRUE(PathEdit::FindQueueEnds(lone, *system, first, second, nullptr, nullptr));
    EXPECT_EQ(first, lone);
    EXPECT_EQ(second, lone);

    PathPartRef untouched;
    first = second = untouched;
    EXPECT_FALSE(PathEdit::FindQueueEnds(Queue(40.0f, false), *system, first, second, nullptr, nullptr));
    EXPECT_FALSE(first);
    TestPartDesc three = RectanglePart(60.0f, 0.0f, 1.0f, 1.0f);
    three.type = PathType::QueueDefaults();
    three.endPositions.PushBack(P3(60.0f, 0.0f, 1.0f));
    three.endDirections.PushBack(P3(0.0f, 0.0f, 1.0f));
    three.endWidths.PushBack(fVector1(2.0f));
    EXPECT_FALSE(PathEdit::FindQueueEnds(TestPathPart::Make(three), *system, first, second, nullptr, nullptr));
    EXPECT_FALSE(PathEdit::FindQueueEnds(PathPartRef(), *system, first, second, nullptr, nullptr));
}

// Two queue parts joined at both ends: the walk meets a visited part, both outputs are the start.
TEST_F(PathQueueChainsFixture, AChainClosingOnItselfIsALoop)
{
    TestPartDesc x = RectanglePart(0.0f, 0.0f, 1.0f, 1.0f);
    x.kind = PathPartType_SplineSegment;
    x.type = PathType::QueueDefaults();
    TestPartDesc y = x;
    std::swap(y.endPositions[0], y.endPositions[1]);
    std::swap(y.endDirections[0], y.endDirections[1]);
    y.centre = P3(0.0f, 0.0f, 3.0f);
    PathPartRef px = TestPathPart::Make(x), py = TestPathPart::Make(y);
    Commit({px, py});
    PathPartRef first, second;
    EXPECT_FALSE(PathEdit::FindQueueEnds(px, *system, first, second, nullptr, nullptr));
    EXPECT_EQ(first, px);
    EXPECT_EQ(second, px);
    EXPECT_TRUE(PathEdit::TestForQueueLoop(*system, nullptr, px));
}

// An ordinary path ends the walk at the queue part; a platform joins only through its entrance.
TEST_F(PathQueueChainsFixture, OrdinaryPathsAndPlatformExitsStopTheWalk)
{
    PathPartRef path = Queue(-2.0f, false), q = Queue(0.0f), platform = Platform(2.0f);
    Commit({path, q, platform});
    PathPartRef first, second;
    QueueChainCollector chain;
    ASSERT_TRUE(PathEdit::FindQueueEnds(q, *system, first, second, nullptr, &chain));
    EXPECT_EQ(first, q);
    EXPECT_EQ(second, platform);
    // The piece through a platform is left out: one pair, no further piece.
    fSpline spline;
    float width = 0.0f;
    chain.BuildGuideSpline(spline, width, false);
    EXPECT_EQ(spline.Segments().Count(), 1u);

    PathPartRef q2 = Queue(20.0f), exitFirst = Platform(22.0f, true);
    Commit({q2, exitFirst});
    ASSERT_TRUE(PathEdit::FindQueueEnds(q2, *system, first, second, nullptr, nullptr));
    EXPECT_EQ(second, q2);
}

// A booth of three ends at either end of the collected chain: its piece runs from its centre, so
// no end index outside its arrays is read (the sanitizer build checks the reads).
TEST_F(PathQueueChainsFixture, ABoothOfThreeEndsStaysInBounds)
{
    TestPartDesc booth = RectanglePart(-2.0f, 0.0f, 1.0f, 1.0f);
    booth.kind = PathPartType_JoinPart;
    booth.joinKind = PathJoinPartType_RideEntranceBooth;
    booth.endPositions.PushBack(P3(-2.0f, 0.0f, 1.0f));
    booth.endDirections.PushBack(P3(0.0f, 0.0f, 1.0f));
    booth.endWidths.PushBack(fVector1(2.0f));
    // The booth's end 1 (x = -1) is nearest the queue, so its "other" end would be index 0 - 1.
    PathPartRef b = TestPathPart::Make(booth), q = Queue(1.0f);
    for (bool reverse : {false, true})
    {
        QueueChainCollector chain;
        reverse ? (chain.PushBack(q), chain.PushBack(b)) : (chain.PushBack(b), chain.PushBack(q));
        fSpline spline;
        float width = 0.0f;
        ASSERT_TRUE(chain.BuildGuideSpline(spline, width, reverse));
        ASSERT_EQ(spline.Segments().Count(), 2u);
        EXPECT_NEAR(spline.GetPosition(fVector1(0.0f)).X(), -2.0f, 1e-4f) << reverse;
        EXPECT_TRUE(std::isfinite(spline.Length()));
    }
}
