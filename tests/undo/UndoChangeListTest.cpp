/*
 * Drives a change list through preview, commit, undo and redo with children that record their
 * steps, and checks the recorded order, the list's state and the completion token. A test builds
 * its list through the fixture and starts a step with a fresh token. Children told to keep their
 * view leave the token open, and the test then calls Update by hand, one call for one frame. The
 * shared log shows the order, so a test interested in later steps clears it first.
 */
#include "undo/UndoChangeList.h"

#include "UndoTestOperation.h"

#include <gtest/gtest.h>

using namespace Kestro::Undo;
using Log = std::vector<std::string>;

namespace
{
struct ListFixture : ::testing::Test
{
    fRefHandle<UndoChangeList> MakeList(bool sequential, std::initializer_list<TestOperation*> children)
    {
        fRefHandle<UndoChangeList> list = UndoChangeList::Create(nullptr, sequential);
        for (TestOperation* c : children)
        {
            // The fixture's handle comes first, so a child outlives both its removal from the list
            // and the list itself, and tests may keep raw pointers to it.
            ops.emplace_back(c);
            list->AddOperation(c);
        }
        return list;
    }
    // Runs a step of the list with a fresh completion; returns the owner handle.
    CompletionOwner Run(UndoChangeList& list, void (Operation::*step)(CompletionView))
    {
        OperationComplete::Handles h = OperationComplete::Create();
        (list.*step)(std::move(h.view));
        // The view was moved into the step, so if nothing kept it the token is already complete
        // here.
        return h.owner;
    }
    // Must stand before ops: members are destroyed in reverse order, and the operations hold a raw
    // pointer to the log.
    Log log;
    std::vector<TestOperationRef> ops;
};
} // namespace

TEST_F(ListFixture, AllAtOnceListPreviewsInOrderAndCancelsInReverse)
{
    auto list = MakeList(false, {new TestOperation(&log, "a"), new TestOperation(&log, "b"), new TestOperation(&log, "c")});
    EXPECT_TRUE(Run(*list, &Operation::Preview).IsComplete());
    EXPECT_EQ(list->State(), ChangeListState::Previewing);
    EXPECT_TRUE(Run(*list, &Operation::CancelPreview).IsComplete());
    EXPECT_EQ(list->State(), ChangeListState::Initial);
    EXPECT_EQ(log, (Log{"a:Preview", "b:Preview", "c:Preview", "c:CancelPreview", "b:CancelPreview", "a:CancelPreview"}));
}

TEST_F(ListFixture, AllAtOnceTransitionCompletesWhenEveryChildLetItsViewGo)
{
    auto list = MakeList(false, {new TestOperation(&log, "a", 1), new TestOperation(&log, "b", 2)});
    CompletionOwner token = Run(*list, &Operation::Preview);
    EXPECT_FALSE(token.IsComplete());
    list->Update();
    EXPECT_FALSE(token.IsComplete());
    list->Update();
    EXPECT_TRUE(token.IsComplete());
}

TEST_F(ListFixture, SequentialListRunsTheNextChildOnlyAfterTheBusyOneFinished)
{
    // The list updates a child once right after starting it: b stays busy through one more Update.
    auto list = MakeList(true, {new TestOperation(&log, "a"), new TestOperation(&log, "b", 3), new TestOperation(&log, "c")});
    // a finishes at once, then b starts with 3 updates to wait and the list spends one on it right
    // away. The two Update calls below bring it from 2 to 0, and c starts inside the second one.
    CompletionOwner token = Run(*list, &Operation::Preview);
    EXPECT_EQ(log, (Log{"a:Preview", "b:Preview"}));
    EXPECT_FALSE(token.IsComplete());
    EXPECT_EQ(list->State(), ChangeListState::Initial);

    list->Update();
    EXPECT_EQ(log.size(), 2u);
    EXPECT_FALSE(token.IsComplete());
    list->Update();
    EXPECT_EQ(log, (Log{"a:Preview", "b:Preview", "b:finished", "c:Preview"}));
    EXPECT_TRUE(token.IsComplete());
    EXPECT_EQ(list->State(), ChangeListState::Previewing);
}

TEST_F(ListFixture, EmptySequentialListCompletesWithinTheTransition)
{
    auto list = MakeList(true, {});
    EXPECT_TRUE(Run(*list, &Operation::Preview).IsComplete());
    EXPECT_EQ(list->State(), ChangeListState::Previewing);
}

TEST_F(ListFixture, ASecondTransitionRestartsASequentialListAndReleasesTheEarlierView)
{
    auto list = MakeList(true, {new TestOperation(&log, "a", 2), new TestOperation(&log, "b")});
    CompletionOwner first = Run(*list, &Operation::Preview);
    EXPECT_FALSE(first.IsComplete());
    // a waits for 2 updates and got one when it started. This call gives it the second, so it
    // finishes its old step before it is previewed anew; the first token completes although b was
    // never reached under it.
    CompletionOwner second = Run(*list, &Operation::Preview);
    EXPECT_TRUE(first.IsComplete());
    EXPECT_FALSE(second.IsComplete());
    // The busy child is still updated after the restart, so it can finish; then the list begins
    // again at child 0.
    EXPECT_EQ(log, (Log{"a:Preview", "a:finished", "a:Preview"}));
    list->Update();
    EXPECT_EQ(log, (Log{"a:Preview", "a:finished", "a:Preview", "a:finished", "b:Preview"}));
    EXPECT_TRUE(second.IsComplete());
}

TEST_F(ListFixture, CommitCheckCombinesTheChildrensAnswers)
{
    using C = CommitCheck;
    struct Case
    {
        std::vector<C> answers;
        C expected;
    };
    // No outweighs Undecided and Undecided outweighs Yes; with no children nothing objects and the
    // answer is Yes.
    const Case cases[] = {{{}, C::Yes},
                          {{C::Yes, C::Yes}, C::Yes},
                          {{C::Yes, C::Undecided}, C::Undecided},
                          {{C::Undecided, C::No}, C::No},
                          {{C::No, C::Yes}, C::No},
                          {{C::Undecided, C::Undecided}, C::Undecided}};
    for (const Case& c : cases)
    {
        auto list = MakeList(false, {});
        for (C a : c.answers)
        {
            ops.emplace_back(new TestOperation(&log, "x", 0, a));
            list->AddOperation(ops.back().Get());
        }
        EXPECT_EQ(list->CanCommitPreview(), c.expected);
    }
}

TEST_F(ListFixture, AddingToAPreviewingListWithCompletionPreviewsTheNewChild)
{
    auto list = MakeList(false, {new TestOperation(&log, "a")});
    Run(*list, &Operation::Preview);
    TestOperationRef b(new TestOperation(&log, "b")), c(new TestOperation(&log, "c"));
    OperationComplete::Handles h = OperationComplete::Create();
    // b catches up with the list's preview at once, while c, added the plain way, gets no preview
    // and first runs at the commit.
    list->AddOperationWithCompletion(b.Get(), h.view);
    list->AddOperation(c.Get());
    Run(*list, &Operation::CommitPreview);
    EXPECT_EQ(log, (Log{"a:Preview", "b:Preview", "a:CommitPreview", "b:CommitPreview", "c:CommitPreview"}));
    EXPECT_EQ(list->State(), ChangeListState::Done);
}

TEST_F(ListFixture, RemovingAChildMovesTheLastIntoItsPlace)
{
    TestOperation* a = new TestOperation(&log, "a");
    auto list = MakeList(false, {a, new TestOperation(&log, "b"), new TestOperation(&log, "c")});
    // Removal fills the gap with the last child: a, b, c becomes c, b. Undo runs from the last
    // child, giving b then c, and Do runs forward, giving c then b.
    list->RemoveOperation(a);
    list->RemoveOperation(a); // not a child any more: nothing
    ASSERT_EQ(list->ChildCount(), 2u);
    EXPECT_EQ(a->RefCount(), 1); // only the fixture's reference is left
    Run(*list, &Operation::Preview);
    Run(*list, &Operation::CommitPreview);
    log.clear();
    Run(*list, &Operation::Undo);
    EXPECT_EQ(log, (Log{"b:Undo", "c:Undo"}));
    Run(*list, &Operation::Do);
    EXPECT_EQ(log, (Log{"b:Undo", "c:Undo", "c:Do", "b:Do"}));
}

TEST_F(ListFixture, RequestsAlongOtherEdgesOnlySetTheState)
{
    auto list = MakeList(false, {new TestOperation(&log, "a")});
    Run(*list, &Operation::Do); // Initial -> Done is not an edge of the table
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(list->State(), ChangeListState::Done);
    // Done to Undone is an edge, so a is undone although its Do never ran: the list goes by its
    // own state and does not ask the child.
    Run(*list, &Operation::Undo);
    EXPECT_EQ(log, (Log{"a:Undo"}));
}

TEST_F(ListFixture, LiveCountFollowsCreationAndDestruction)
{
    const int64_t before = UndoChangeList::LiveCount();
    {
        auto list = MakeList(true, {new TestOperation(&log, "a")});
        EXPECT_EQ(UndoChangeList::LiveCount(), before + 1);
    }
    EXPECT_EQ(UndoChangeList::LiveCount(), before);
    EXPECT_EQ(ops[0]->RefCount(), 1);
}

TEST(OperationComplete, TokensCountOwnersAndViews)
{
    OperationComplete::Handles h = OperationComplete::Create();
    // The owner and the view each hold the shared state, which makes two. Completion depends on
    // the views alone: the copy keeps the token open after the first view is released.
    EXPECT_EQ(h.owner.State()->StrongCount(), 2);
    EXPECT_FALSE(h.owner.IsComplete());
    CompletionView copy = h.view;
    h.view.Release();
    EXPECT_FALSE(h.owner.IsComplete());
    copy.Release();
    EXPECT_TRUE(h.owner.IsComplete());
    EXPECT_TRUE(CompletionOwner().IsComplete());
}

TEST_F(ListFixture, SequentialUndoUpdatesTheChildThatIsUndoing)
{
    // Undo runs the children from the last: the busy one is child 1 while next-child counts 1.
    auto list = MakeList(true, {new TestOperation(&log, "a"), new TestOperation(&log, "b")});
    Run(*list, &Operation::Preview);
    Run(*list, &Operation::CommitPreview);
    log.clear();
    // Added after the commit, c runs nothing yet and becomes child 2, the first to be undone. It
    // waits for 3 updates, one of them spent when it starts, so two frames finish it, and b and a
    // follow in the second.
    ops.emplace_back(new TestOperation(&log, "c", 3));
    list->AddOperation(ops.back().Get());
    CompletionOwner token = Run(*list, &Operation::Undo);
    EXPECT_FALSE(token.IsComplete());
    // The bound turns a list that updates the wrong child, where c would never let go, into a
    // failed check instead of an endless loop.
    for (int frame = 0; frame < 4 && !token.IsComplete(); ++frame)
        list->Update();
    EXPECT_TRUE(token.IsComplete());
    EXPECT_EQ(log, (Log{"c:Undo", "c:finished", "b:Undo", "a:Undo"}));
    EXPECT_EQ(list->State(), ChangeListState::Undone);
}
