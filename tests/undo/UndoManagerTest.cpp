/*
 * Checks how the undo manager moves the committed tag through a tree of tags: a commit adds a
 * child, and a restore undoes up to the common ancestor and redoes down to the target. Operations
 * that keep their view spread a restore over several Update calls, which most tests of that kind
 * make by hand in place of frames. While a restore is held up this way, the manager is busy and
 * saving is suspended. The last test runs the updates on a second thread while the first one
 * edits.
 */
#include "undo/UndoManager.h"

#include "UndoTestOperation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Kestro::Undo;
using Log = std::vector<std::string>;

namespace
{
struct ManagerFixture : ::testing::Test
{
    TestOperation* Op(const char* name, int keepFor = 0)
    {
        ops.emplace_back(new TestOperation(&log, name, keepFor));
        return ops.back().Get();
    }
    // Previews and commits the operation; returns the committed tag.
    UndoTag* Commit(Operation* op)
    {
        manager.PreviewChangeList(op);
        manager.CommitPreview();
        return manager.GetCommitedTag();
    }
    Log log;
    std::vector<TestOperationRef> ops;
    // Must stand before manager, which registers with it when built and leaves it when destroyed.
    SaveSuspensionList saves;
    UndoManager manager{&saves};
};
} // namespace

TEST_F(ManagerFixture, PreviewCommitAndCancelMoveTheCurrentTag)
{
    UndoTag* root = manager.GetCommitedTag();
    manager.PreviewChangeList(Op("a"));
    EXPECT_TRUE(manager.IsPreviewing());
    EXPECT_EQ(manager.GetCommitedTag(), root);
    // A preview asked for while another is open is dropped: it never reaches the log, and the
    // cancel goes to a.
    manager.PreviewChangeList(Op("ignored"));
    manager.CancelPreview();
    EXPECT_EQ(manager.GetCommitedTag(), root);
    UndoTag* b = Commit(Op("b"));
    EXPECT_EQ(b->Parent(), root);
    // Commit and cancel without a preview change nothing.
    manager.CommitPreview();
    manager.CancelPreview();
    EXPECT_EQ(manager.GetCommitedTag(), b);
    EXPECT_EQ(log, (Log{"a:Preview", "a:CancelPreview", "b:Preview", "b:CommitPreview"}));
}

TEST_F(ManagerFixture, RestoreWalksUpToTheCommonAncestorAndDownToTheTarget)
{
    UndoTag* a = Commit(Op("A"));
    // b needs a handle: once the manager moves back to A, the committed chain no longer leads to
    // B. A raw pointer does for a, which B's tag keeps as its parent.
    UndoTagRef b(Commit(Op("B")));
    log.clear();

    EXPECT_TRUE(manager.RestoreState(a).IsComplete());
    EXPECT_EQ(log, (Log{"B:Undo"}));
    EXPECT_TRUE(manager.RestoreState(b.Get()).IsComplete());
    EXPECT_EQ(log, (Log{"B:Undo", "B:Do"}));

    // Two branches below A: from C, restoring B undoes C, then does B.
    manager.RestoreState(a);
    Commit(Op("C"));
    log.clear();
    manager.RestoreState(b.Get());
    EXPECT_EQ(log, (Log{"C:Undo", "B:Do"}));
    EXPECT_EQ(manager.GetCommitedTag(), b.Get());
}

TEST_F(ManagerFixture, ASlowOperationHoldsTheRestoreAcrossFrames)
{
    UndoTag* root = manager.GetCommitedTag();
    Commit(Op("A"));
    Commit(Op("B", 3));
    ASSERT_TRUE(manager.IsBusy());
    while (manager.IsBusy())
        manager.Update();
    log.clear();

    // B waits for 3 updates. One is spent when its undo starts, two come from the first Update
    // calls below, and A's undo starts only in the third call.
    CompletionOwner token = manager.RestoreState(root);
    EXPECT_EQ(manager.GetCommitedTag(), root); // the tag moves at once
    EXPECT_EQ(log, (Log{"B:Undo"}));
    EXPECT_EQ(manager.GetSaveSuspension(), 2);
    EXPECT_TRUE(saves.IsSaveSuspended(nullptr, 0));
    manager.Update();
    EXPECT_EQ(log, (Log{"B:Undo"}));
    manager.Update(); // B lets go; A waits for the next update
    EXPECT_EQ(log, (Log{"B:Undo", "B:finished"}));
    EXPECT_TRUE(manager.IsBusy());
    manager.Update();
    EXPECT_EQ(log, (Log{"B:Undo", "B:finished", "A:Undo"}));
    EXPECT_TRUE(token.IsComplete());
    EXPECT_FALSE(manager.IsBusy());
    EXPECT_EQ(saves.GetAutosaveSuspension(nullptr, 0), AutosaveSuspension::Allow);
}

TEST_F(ManagerFixture, ARestoreAskedForWhileOneRunsWaitsForIt)
{
    UndoTag* root = manager.GetCommitedTag();
    UndoTag* a = Commit(Op("A", 2));
    while (manager.IsBusy())
        manager.Update();
    UndoTagRef b(Commit(Op("B")));
    log.clear();

    // The second restore is queued, so its steps stay out of the log until the first has ended. A
    // waits for 2 updates per step: one when it starts, one in the next Update.
    CompletionOwner first = manager.RestoreState(root); // B undone, A's undo runs over frames
    CompletionOwner second = manager.RestoreState(b.Get());
    EXPECT_EQ(log, (Log{"B:Undo", "A:Undo"}));
    EXPECT_FALSE(first.IsComplete());
    EXPECT_FALSE(second.IsComplete());
    manager.Update(); // A finishes its undo
    EXPECT_FALSE(first.IsComplete());
    manager.Update(); // the first restore ends; the second starts in the same update
    EXPECT_TRUE(first.IsComplete());
    EXPECT_FALSE(second.IsComplete());
    for (int frame = 0; frame < 5 && manager.IsBusy(); ++frame)
        manager.Update();
    EXPECT_TRUE(second.IsComplete());
    EXPECT_EQ(log, (Log{"B:Undo", "A:Undo", "A:finished", "A:Do", "A:finished", "B:Do"}));
    EXPECT_EQ(manager.GetCommitedTag(), b.Get());
    (void)a;
}

TEST_F(ManagerFixture, RestoreBetweenUnrelatedTagsLeavesTheWorldWhereItIs)
{
    // Two tags under their own root share no ancestor with the manager's chain, so there is no
    // path to walk: the restore ends at once and runs nothing.
    UndoTagRef stranger = UndoTag::Create(nullptr, nullptr);
    UndoTagRef below = UndoTag::Create(stranger.Get(), Op("S"));
    UndoTag* a = Commit(Op("A"));
    log.clear();
    EXPECT_TRUE(manager.RestoreState(below.Get()).IsComplete());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(manager.GetCommitedTag(), a);
}

TEST_F(ManagerFixture, RestoreWhilePreviewingChangesNothing)
{
    UndoTag* root = manager.GetCommitedTag();
    Commit(Op("A"));
    // B's preview is still open, so the restore is refused with a token that is already complete;
    // a complete token alone does not mean that the tag moved.
    manager.PreviewChangeList(Op("B", 5));
    EXPECT_TRUE(manager.RestoreState(root).IsComplete());
    EXPECT_TRUE(manager.IsPreviewing());
    EXPECT_EQ(log, (Log{"A:Preview", "A:CommitPreview", "B:Preview"}));
}

TEST_F(ManagerFixture, TheManagerRegistersWithTheSaveSystemForItsLifetime)
{
    EXPECT_EQ(saves.Count(), 1u);
    {
        UndoManager second(&saves);
        EXPECT_EQ(saves.Count(), 2u);
    }
    EXPECT_EQ(saves.Count(), 1u);
}

TEST(UndoTag, ALongChainIsFreedWithoutRecursion)
{
    UndoTagRef tip = UndoTag::Create(nullptr, nullptr);
    // Each pass leaves the older tag held only by its child, so the release below frees 1000001
    // tags in one go.
    for (int i = 0; i < 1000000; ++i)
        tip = UndoTag::Create(tip.Get(), nullptr);
    tip.Release(); // a recursive release would overflow the stack here
    SUCCEED();
}

// The main script drives edits while the world's frame task updates the manager on a worker: the
// two never see a half-set step, and every committed list ends up on the committed chain.
TEST_F(ManagerFixture, ConcurrentEditsAndFrameUpdatesKeepTheChainWhole)
{
    constexpr int kEdits = 400;
    std::atomic<bool> done{false};
    std::thread frames([&] {
        while (!done.load(std::memory_order_acquire))
        {
            manager.Update();
            (void)manager.IsBusy();
            (void)manager.GetSaveSuspension();
        }
    });
    UndoTag* root = manager.GetCommitedTag();
    std::vector<UndoTag*> committed;
    for (int i = 0; i < kEdits; ++i)
    {
        // Waits of 1, 2 and 3 updates in turn, so a step can still be open when the next edit
        // comes.
        manager.PreviewChangeList(Op("e", 1 + i % 3));
        // Each fifth edit is cancelled and adds no tag: 400 edits leave 320 commits.
        if (i % 5 == 4)
        {
            manager.CancelPreview();
            continue;
        }
        manager.CommitPreview();
        committed.push_back(manager.GetCommitedTag());
        if (i % 50 == 49)
            manager.RestoreState(root), manager.RestoreState(committed.back());
    }
    done.store(true, std::memory_order_release);
    // From here on this thread alone touches the manager, and the last steps are finished by hand.
    frames.join();
    for (int i = 0; i < 100 && manager.IsBusy(); ++i)
        manager.Update();
    EXPECT_FALSE(manager.IsBusy());
    EXPECT_EQ(manager.GetCommitedTag(), committed.back());
    int depth = 0;
    // Walks the parents from the last commit back to the start; a lost or doubled link would make
    // the depth differ from the 320 commits.
    for (UndoTag* tag = committed.back(); tag && tag != root; tag = tag->Parent())
        ++depth;
    EXPECT_EQ(depth, int(committed.size()));
}
