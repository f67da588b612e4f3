// The path commit messages: join part ownership, the centres a committed list reports, and reuse.
#include "Src/Game/Paths/PathCommitMessages.h"

#include "PathTestPart.h"
#include "PathWorldFake.h"
#include "PathsTestFixture.h"
#include "Src/Game/Paths/PathSystem.h"

using namespace PathsTest;

namespace
{
// Builds commit messages in the fixture's two raw byte buffers and reads back what they took from
// a part or a change list. Create constructs a message in the buffer it is given, so a test ends
// each one with an explicit destructor call before the buffer is used again. Two buffers let two
// messages live side by side, which the reference counting and refill checks need.
class PathCommitMessagesFixture : public PathsFixture
{
protected:
    alignas(16) unsigned char storage[256];
    alignas(16) unsigned char storage2[256];
};
} // namespace

TEST_F(PathCommitMessagesFixture, JoinPartMessagesHoldThePartUntilDestroyed)
{
    static_assert(sizeof(PathJoinPartChangeCommitedMessage) <= sizeof(storage));
    TestPartDesc d = RectanglePart(0, 0, 1, 1);
    d.kind = PathPartType_JoinPart;
    PathPartRef part = TestPathPart::Make(d);
    // Stays usable after the handle below lets go, because both messages still hold the part.
    IPathPart* raw = part.Get();
    auto* added = PathJoinPartChangeCommitedMessage::Create(storage, *fMessageTypeRecord(kMsg_PathJoinPartChangeCommitedMessage), 42, part, true, true);
    auto* removed = PathJoinPartChangeCommitedMessage::Create(storage2, *fMessageTypeRecord(kMsg_PathJoinPartChangeCommitedMessage), 42, part, false, true);
    EXPECT_EQ(added->code, PathJoinPartChangeCommitedMessage::kCode);
    EXPECT_STREQ(added->name, "PathJoinPartChangeCommitedMessage");
    EXPECT_EQ(added->ownerEntity, 42u);
    EXPECT_EQ(added->added, 1);
    EXPECT_EQ(added->immediate, 1);
    EXPECT_EQ(removed->added, 0);
    EXPECT_EQ(removed->immediate, 0);  // 0 for removed parts whatever the commit
    EXPECT_FALSE(added->KeepForReuse());
    part.Release();
    // One reference for each message; the test's own handle no longer counts.
    EXPECT_EQ(raw->RefCount(), 2);
    removed->~PathJoinPartChangeCommitedMessage();
    EXPECT_EQ(raw->RefCount(), 1);
    added->~PathJoinPartChangeCommitedMessage();  // the last reference: the part goes with it
}

TEST_F(PathCommitMessagesFixture, ListMessagesCarryAddedOrRemovedCentres)
{
    PathWorldFake world;
    {
        // The inner scope ends the system and the handles to its lists and parts before the
        // world's entries are cleared.
        PathSystem system(7, &world);
        PathChangeListRef first = system.CreateChangeList();
        PathPartRef a = TestPathPart::Make(RectanglePart(2, 3, 1, 1));
        first->AddPathPart(a, true);
        first->Do(Kestro::Undo::CompletionView());

        PathChangeListRef list = system.CreateChangeList();
        // This list is never done: the messages read its pending parts, one removed and two added.
        list->RemovePathPart(a);
        list->AddPathPart(TestPathPart::Make(RectanglePart(5, 6, 1, 1)), true);
        list->AddPathPart(TestPathPart::Make(RectanglePart(8, 9, 1, 1)), true);

        auto* addedMsg = PathChangeListCommitedMessage::Create(storage, *fMessageTypeRecord(kMsg_PathChangeListCommitedMessage), list, false);
        // Centres follow the order of adding, so index 0 is the part at (5, 6) and index 1 the one
        // at (8, 9).
        ASSERT_EQ(addedMsg->centres.Count(), 2u);
        EXPECT_FLOAT_EQ(addedMsg->centres[0].X(), 5.0f);
        EXPECT_FLOAT_EQ(addedMsg->centres[1].Z(), 9.0f);
        auto* removedMsg = PathChangeListCommitedMessage::Create(storage2, *fMessageTypeRecord(kMsg_PathChangeListCommitedMessage), list, true);
        ASSERT_EQ(removedMsg->centres.Count(), 1u);
        EXPECT_FLOAT_EQ(removedMsg->centres[0].X(), 2.0f);
        EXPECT_EQ(removedMsg->removed, 1);

        // A kept message is refilled from a new one.
        EXPECT_TRUE(addedMsg->Reinitialise(*removedMsg));
        // Refilling replaces the old centres; appending would give 3.
        EXPECT_EQ(addedMsg->centres.Count(), 1u);
        EXPECT_EQ(addedMsg->removed, 1);
        addedMsg->~PathChangeListCommitedMessage();
        removedMsg->~PathChangeListCommitedMessage();

        // The buffer is free again because its earlier message was destroyed above. An empty list
        // still gives a message, with no centres.
        auto* empty = PathChangeListCommitedMessage::Create(storage, *fMessageTypeRecord(kMsg_PathChangeListCommitedMessage), system.CreateChangeList(), false);
        EXPECT_TRUE(empty->centres.IsEmpty());
        empty->~PathChangeListCommitedMessage();
    }
    world.entries.clear();
}
