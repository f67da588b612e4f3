// api.undo over a headless world's undo manager and a history: a change list made in script is
// previewed, committed, checkpointed, undone and redone, its operations stepping across frames.
#include "ScriptingWorldFixture.h"

#include "undo/UndoTestOperation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Kestro::Undo::UndoChangeList;

// Runs the manager's frames until it is idle (at most a few).
void Settle(UndoManager& manager)
{
    for (int frame = 0; frame < 8 && manager.IsBusy(); ++frame)
        manager.Update();
}

TEST_F(ScriptingWorld, AChangeListMadeInScriptIsCommittedUndoneAndRedone)
{
    const int64_t listsBefore = UndoChangeList::LiveCount();
    WithWorld([&](World& world, UndoHistory&) {
        UndoManager& manager = *world.GetUndoManager();
        std::vector<std::string> log;
        {
            // An edit that needs one more frame for every step, in a list of its own.
            fRefHandle<UndoChangeList> edits = UndoChangeList::Create(&manager, false);
            edits->AddOperation(TestOperationRef(new TestOperation(&log, "edit", 1)).Get());
            LuaScript::PushObject(L, edits.Get());
            lua_setglobal(L, "edits");
        }
        ASSERT_EQ(Run("undo = api.undo\n"
                      "undo.ClearHistory({ name = 'start' })\n"
                      "list = undo.CreateChangeList()\n"
                      "assert(undo.CreateSequentialChangeList() ~= nil)\n"
                      "undo.AddChildrenToChangeList(list, edits, list, 'not a list')\n"
                      "token = undo.PreviewChangeList(list)\n"
                      "assert(not undo.IsOperationComplete(token) and undo.IsBusy() and undo.IsPreviewingChangeList())\n"
                      "assert(undo.PreviewChangeList(list) == token, 'one preview at a time')"),
                  "");
        Settle(manager);
        ASSERT_EQ(Run("assert(undo.IsOperationComplete(token) and not undo.IsBusy())\n"
                      "assert(undo.CanCommitPreview() == true)\n"
                      "token = undo.CommitPreview()"),
                  "");
        Settle(manager);
        // The list refused itself as a child: it holds the edits alone.
        auto* committed = dynamic_cast<UndoChangeList*>(manager.CurrentTag()->GetOperation());
        ASSERT_NE(committed, nullptr);
        EXPECT_EQ(committed->ChildCount(), 1u);
        ASSERT_EQ(Run("assert(undo.IsOperationComplete(token) and not undo.IsPreviewingChangeList())\n"
                      "assert(undo.CanCommitPreview() == nil)\n"
                      "undo.Checkpoint({ name = 'edited' })\n"
                      "edited = undo.GetCommitedTag()\n"
                      "assert(edited == undo.GetCommitedTag())\n"
                      "assert(undo.GetCheckpointData().name == 'edited' and undo.CanUndo() and not undo.CanRedo())\n"
                      "token = undo.Undo()\n"
                      "assert(token ~= nil)"),
                  "");
        Settle(manager);
        ASSERT_EQ(Run("assert(undo.IsOperationComplete(token))\n"
                      "assert(undo.GetCheckpointData().name == 'start' and undo.CanRedo() and undo.Undo() == nil)\n"
                      "assert(undo.GetCommitedTag() ~= edited)\n"
                      "token = undo.Redo()"),
                  "");
        Settle(manager);
        EXPECT_EQ(Run("assert(undo.IsOperationComplete(token) and undo.GetCommitedTag() == edited)\n"
                      "assert(undo.GetCheckpointData().name == 'edited')\n"
                      "assert(undo.IsOperationComplete(undo.RestoreState(edited)), 'already there')\n"
                      "assert(undo.IsOperationComplete(nil) and undo.GetMagicTestNumber() == 0)\n"
                      "undo, list, edits, edited, token = nil"),
                  "");
        const std::vector<std::string> expected = {"edit:Preview",       "edit:finished", "edit:CommitPreview",
                                                   "edit:finished",      "edit:Undo",     "edit:finished",
                                                   "edit:Do",            "edit:finished"};
        EXPECT_EQ(log, expected);
    });
    // Every box let its list go once collected, and the world's manager and history theirs.
    EXPECT_EQ(UndoChangeList::LiveCount(), listsBefore);
}

TEST_F(ScriptingWorld, WithoutAWorldTheUndoMethodsAnswerNothing)
{
    WithWorld([&](World&, UndoHistory&) {
        set->SetContext(nullptr);
        EXPECT_EQ(Run("local undo = api.undo\n"
                      "local list = undo.CreateChangeList()\n"
                      "assert(list ~= nil and undo.PreviewChangeList(list) == nil and undo.CommitPreview() == nil)\n"
                      "assert(undo.Undo() == nil and not undo.CanUndo() and not undo.IsBusy())\n"
                      "assert(undo.GetCommitedTag() == nil and undo.GetCheckpointData() == nil)\n"
                      "undo.Checkpoint({})"),
                  "");
        set->SetContext(&running);
    });
}
} // namespace
