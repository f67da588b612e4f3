// api.undo over a headless world's undo manager and a history: a change list made in script is
// previewed, committed, checkpointed, undone and redone, its operations stepping across frames.
#include "ScriptingWorldFixture.h"

#include "undo/UndoTestOperation.h"

#include <gtest/gtest.h>

#include <iterator>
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
        UndoChangeList* editsList = nullptr;
        {
            // An edit that needs one more frame for every step, in a list of its own.
            fRefHandle<UndoChangeList> edits = UndoChangeList::Create(&manager, false);
            edits->AddOperation(TestOperationRef(new TestOperation(&log, "edit", 1)).Get());
            LuaScript::PushObject(L, edits.Get());
            lua_setglobal(L, "edits");
            editsList = edits.Get();
        }
        ASSERT_EQ(Run("undo = api.undo\n"
                      "undo.ClearHistory({ name = 'start' })\n"
                      "list = undo.CreateChangeList()\n"
                      "assert(undo.CreateSequentialChangeList() ~= nil)\n"
                      "undo.AddChildrenToChangeList(list, edits, list, 'not a list')\n"
                      // A list that holds the target, directly or through another, is refused too.
                      "local outer = undo.CreateChangeList()\n"
                      "undo.AddChildrenToChangeList(outer, list)\n"
                      "undo.AddChildrenToChangeList(edits, list, outer)\n"
                      "token = undo.PreviewChangeList(list)\n"
                      "assert(not undo.IsOperationComplete(token) and undo.IsBusy() and undo.IsPreviewingChangeList())\n"
                      "assert(undo.PreviewChangeList(list) == token, 'one preview at a time')"),
                  "");
        EXPECT_EQ(editsList->ChildCount(), 1u) << "the edits hold their operation alone";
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

// The rest of the methods, a step at a time: each script runs, the manager settles, and the
// operations' log gains exactly the step's entries. Lists: `yes`, `no` and `undecided` hold one
// operation each (a, b, c) answering that to CanCommitPreview.
TEST_F(ScriptingWorld, PreviewsCancelRefuseToCommitAndUndoAndRedoWhilePreviewingRestoreNothing)
{
    WithWorld([&](World& world, UndoHistory&) {
        UndoManager& manager = *world.GetUndoManager();
        std::vector<std::string> log;
        const struct
        {
            const char* global;
            const char* operation;
            Kestro::Undo::CommitCheck answer;
        } lists[] = {{"yes", "a", Kestro::Undo::CommitCheck::Yes},
                     {"no", "b", Kestro::Undo::CommitCheck::No},
                     {"undecided", "c", Kestro::Undo::CommitCheck::Undecided}};
        for (const auto& l : lists)
        {
            fRefHandle<UndoChangeList> list = UndoChangeList::Create(&manager, false);
            list->AddOperation(TestOperationRef(new TestOperation(&log, l.operation, 0, l.answer)).Get());
            LuaScript::PushObject(L, list.Get());
            lua_setglobal(L, l.global);
        }
        const struct
        {
            const char* script;
            std::vector<std::string> logged;
        } steps[] = {
            // With no preview open: the current token, unchanged, and no answer to commit.
            {"undo = api.undo\n"
             "undo.ClearHistory({ n = 'root' })\n"
             "root = undo.GetCommitedTag()\n"
             "local t = undo.CancelPreview()\n"
             "assert(undo.IsOperationComplete(t) and undo.CommitPreview() == t and undo.CanCommitPreview() == nil)",
             {}},
            {"undo.PreviewChangeList(no)\n"
             "assert(undo.IsPreviewingChangeList() and undo.CanCommitPreview() == false)",
             {"b:Preview"}},
            {"local t = undo.CancelPreview()\n"
             "assert(undo.IsOperationComplete(t) and not undo.IsPreviewingChangeList())\n"
             "assert(undo.GetCommitedTag() == root and undo.CanCommitPreview() == nil)",
             {"b:CancelPreview"}},
            // Any refusal refuses the list; otherwise one undecided leaves it undecided. A cancel
            // runs the operations last added first.
            {"mixed, refused = undo.CreateChangeList(), undo.CreateChangeList()\n"
             "undo.AddChildrenToChangeList(mixed, yes, undecided)\n"
             "undo.AddChildrenToChangeList(refused, undecided, no, yes)\n"
             "undo.PreviewChangeList(mixed)\n"
             "assert(undo.CanCommitPreview() == nil)\n"
             "undo.CancelPreview()\n"
             "undo.PreviewChangeList(refused)\n"
             "assert(undo.CanCommitPreview() == false)\n"
             "undo.CancelPreview()",
             {"a:Preview", "c:Preview", "c:CancelPreview", "a:CancelPreview", "c:Preview", "b:Preview", "a:Preview",
              "a:CancelPreview", "b:CancelPreview", "c:CancelPreview"}},
            {"undo.PreviewChangeList(yes)\n"
             "undo.CommitPreview()\n"
             "undo.Checkpoint({ n = 'yes' })\n"
             "committed = undo.GetCommitedTag()\n"
             "assert(committed ~= root)",
             {"a:Preview", "a:CommitPreview"}},
            // While previewing, Undo moves the history back but restores nothing; Redo then finds
            // the entry's tag is not the committed one, so it restores (nothing) and stays.
            {"undo.PreviewChangeList(no)\n"
             "local t = undo.Undo()\n"
             "assert(t ~= nil and undo.IsOperationComplete(t))\n"
             "assert(undo.GetCheckpointData().n == 'root' and undo.GetCommitedTag() == committed)\n"
             "t = undo.Redo()\n"
             "assert(t ~= nil and undo.IsOperationComplete(t))\n"
             "assert(undo.GetCheckpointData().n == 'root' and undo.GetCommitedTag() == committed)\n"
             "undo.CancelPreview()",
             {"b:Preview", "b:CancelPreview"}},
            // Out of the preview, the entry's root tag is restored: the committed list is undone.
            {"assert(undo.CanUndo())\n"
             "token = undo.Undo()",
             {"a:Undo"}},
            {"assert(undo.IsOperationComplete(token) and undo.GetCommitedTag() == root)\n"
             "assert(undo.GetMagicTestPreviewNumber(yes, 1) == 0 and undo.GetMagicTestPreviewNumber() == 0)\n"
             "assert(select('#', undo.MagicTestOperationAdd(yes, 2)) == 0)\n"
             "assert(select('#', undo.MagicTestOperationMultiply(3, 'x')) == 0)\n"
             "assert(undo.GetMagicTestNumber() == 0 and undo.GetCommitedTag() == root, 'the magic methods change nothing')\n"
             "undo, yes, no, undecided, mixed, refused, root, committed, token = nil",
             {}},
        };
        size_t seen = 0;
        for (size_t i = 0; i < std::size(steps); ++i)
        {
            SCOPED_TRACE("step " + std::to_string(i));
            ASSERT_EQ(Run(steps[i].script), "");
            Settle(manager);
            const std::vector<std::string> added(log.begin() + seen, log.end());
            EXPECT_EQ(added, steps[i].logged);
            seen = log.size();
        }
    });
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
