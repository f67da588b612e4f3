// Which path types may meet which ends: queue against ordinary paths and ride platform ends.
#include "Src/Game/Paths/PathConnectionRules.h"

#include "PathTestPart.h"
#include "PathsTestFixture.h"

using namespace PathsTest;

namespace
{
class PathConnectionFixture : public PathsFixture
{
protected:
    // A ride platform with an entrance (3.0), an exit (4.0) and an in-between (3.5) end.
    PathPartRef Platform(bool queue, float width2 = 3.5f)
    {
        TestPartDesc d = RectanglePart(0, 0, 3, 2);
        d.kind = PathPartType_JoinPart;
        d.joinKind = PathJoinPartType_RidePlatform;
        d.endWidths[0] = fVector1(3.0f);
        d.endWidths[1] = fVector1(4.0f);
        d.endPositions.PushBack(P3(0, 0, 2));
        d.endDirections.PushBack(P3(0, 0, 1));
        d.endWidths.PushBack(fVector1(width2));
        d.type = queue ? PathType::QueueDefaults() : PathType::StandardDefaults();
        return TestPathPart::Make(d);
    }
    PathPartRef Plain(bool queue)
    {
        TestPartDesc d = RectanglePart(0, 0, 3, 2);
        d.endWidths[0] = fVector1(3.0f);
        d.type = queue ? PathType::QueueDefaults() : PathType::StandardDefaults();
        return TestPathPart::Make(d);
    }
};
} // namespace

TEST_F(PathConnectionFixture, RidePlatformEndsAreToldApartByWidthOnly)
{
    struct Case
    {
        float width;
        bool entrance;
        bool exit;
    } cases[] = {{3.0f, true, false}, {3.4f, true, false}, {3.5f, false, false}, {3.6f, false, true},
                 {4.0f, false, true}, {2.4f, false, false}, {4.5f, false, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.width);
        PathPartRef p = Platform(false, c.width);
        EXPECT_EQ(PathEdit::IsRidePlatformEntranceEnd(p, 2), c.entrance);
        EXPECT_EQ(PathEdit::IsRidePlatformExitEnd(p, 2), c.exit);
    }
    // Other kinds never have platform ends, whatever their widths; neither has an end beyond the part.
    EXPECT_FALSE(PathEdit::IsRidePlatformEntranceEnd(Plain(true), 0));
    TestPartDesc facility = RectanglePart(0, 0, 3, 1.5f);
    facility.kind = PathPartType_JoinPart;
    facility.joinKind = PathJoinPartType_FacilityJoin;
    EXPECT_FALSE(PathEdit::IsRidePlatformEntranceEnd(TestPathPart::Make(facility), 0));
    EXPECT_FALSE(PathEdit::IsRidePlatformEntranceEnd(Platform(false), 3));
    EXPECT_FALSE(PathEdit::IsRidePlatformExitEnd(PathPartRef(), 0));
}

TEST_F(PathConnectionFixture, QueueAndOrdinaryPathsMeetOnlyAtMatchingPlatformEnds)
{
    const PathType queue = PathType::QueueDefaults();
    const PathType ordinary = PathType::StandardDefaults();
    const uint64_t entrance = 0, exit = 1, middle = 2;
    PathPartRef platform = Platform(false);
    PathPartRef queuePlatform = Platform(true);
    struct Case
    {
        const char* name;
        PathPartRef part;
        const PathType* type;
        const uint64_t* end;
        bool allowed;
    } cases[] = {
        {"same kind, any end", Plain(false), &ordinary, nullptr, true},
        {"differing kind, any end", Plain(false), &queue, nullptr, false},
        {"queue at an ordinary platform's entrance", platform, &queue, &entrance, true},
        {"queue at an ordinary platform's exit", platform, &queue, &exit, false},
        {"ordinary at an ordinary platform's entrance", platform, &ordinary, &entrance, false},
        {"ordinary at an ordinary platform's exit", platform, &ordinary, &exit, true},
        {"ordinary at a plain platform end", platform, &ordinary, &middle, true},
        {"queue at a queue platform's exit", queuePlatform, &queue, &exit, false},
        {"ordinary at a queue platform's exit", queuePlatform, &ordinary, &exit, true},
        {"queue at a plain end of an ordinary path", Plain(false), &queue, &middle, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PathEdit::CanConnectWithPart(c.part, *c.type, c.end, PathPartRef(), nullptr), c.allowed);
    }
}

// A path that starts at a platform end may join the matching kind of path, even of the other flag.
TEST_F(PathConnectionFixture, TheOtherSidesPlatformEndCanAllowAMeeting)
{
    const PathType ordinary = PathType::StandardDefaults();
    const PathType queue = PathType::QueueDefaults();
    const uint64_t end0 = 0, entrance = 0, exit = 1;
    PathPartRef platform = Platform(false);
    // Ordinary path from the platform's exit to an end of a queue part: step 2.6 needs Q clear.
    EXPECT_FALSE(PathEdit::CanConnectWithPart(Plain(true), ordinary, &end0, platform, &exit));
    // Queue path from the platform's entrance onto an ordinary part: Q must be set.
    EXPECT_FALSE(PathEdit::CanConnectWithPart(Plain(false), queue, &end0, platform, &entrance));
    // Ordinary part (Q clear) joined by a queue coming from an exit end.
    EXPECT_TRUE(PathEdit::CanConnectWithPart(Plain(false), queue, &end0, platform, &exit));
    // Queue part (Q set) joined by an ordinary path coming from an entrance end.
    EXPECT_TRUE(PathEdit::CanConnectWithPart(Plain(true), ordinary, &end0, platform, &entrance));
    // Without the other end nothing on the other side counts.
    EXPECT_FALSE(PathEdit::CanConnectWithPart(Plain(true), ordinary, &end0, platform, nullptr));

    // A part without ends connects to its own kind only.
    TestPartDesc d = RectanglePart(0, 0, 1, 1);
    d.endPositions.Clear();
    d.endDirections.Clear();
    d.endWidths.Clear();
    PathPartRef bare = TestPathPart::Make(d);
    EXPECT_TRUE(PathEdit::CanConnectWithPart(bare, ordinary, &end0, PathPartRef(), nullptr));
    EXPECT_FALSE(PathEdit::CanConnectWithPart(bare, queue, &end0, platform, &entrance));
    EXPECT_FALSE(PathEdit::CanConnectWithPart(PathPartRef(), ordinary, nullptr, PathPartRef(), nullptr));
}

// Every reference handed in is released again, whatever the answer.
TEST_F(PathConnectionFixture, HandedInReferencesAreReleased)
{
    PathPartRef platform = Platform(false);
    PathPartRef plain = Plain(true);
    const uint64_t end0 = 0, exit = 1;
    PathEdit::CanConnectWithPart(plain, PathType::StandardDefaults(), &end0, platform, &exit);
    PathEdit::IsRidePlatformExitEnd(platform, 1);
    EXPECT_EQ(platform->RefCount(), 1);
    EXPECT_EQ(plain->RefCount(), 1);
}
