/*
 * Checks how the undo history places checkpoints on the undo manager's tags and how its cursor,
 * bottom and top move on undo, redo, overflow and clearing. A test commits recorded operations
 * through the manager and checkpoints them with an integer as data, so the data read back tells
 * which checkpoint is current. That data needs a Lua state, so the fixture starts the Lua manager
 * before the undo objects exist and shuts it down after they are gone.
 */
#include "undo/UndoHistory.h"

#include "UndoTestOperation.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"

#include <gtest/gtest.h>

using namespace Kestro::Undo;

namespace
{
struct HistoryFixture : ::testing::Test
{
    void SetUp() override
    {
        Kestro::LuaManager::Start(0x1000000, LuaManagerSettings{});
        L = Kestro::LuaManager::MainStateHolder()->State();
        manager = new UndoManager(nullptr);
        history = new UndoHistory(manager, L);
    }
    void TearDown() override
    {
        // The history was built on the manager and the Lua state, so it goes first and Lua last;
        // the operations are let go in between.
        delete history;
        delete manager;
        ops.clear();
        Kestro::LuaManager::Shutdown();
    }
    void CommitNew(const std::string& name)
    {
        ops.emplace_back(new TestOperation(&log, name));
        manager->PreviewChangeList(ops.back().Get());
        manager->CommitPreview();
    }
    LuaRef Data(int64_t n)
    {
        LuaRef r;
        LuaRef::FromInteger(r, L, n);
        return r;
    }
    // Commits an edit and checkpoints it with its number as data.
    void Edit(int64_t n)
    {
        CommitNew("e" + std::to_string(n));
        history->Checkpoint(Data(n));
    }

    Kestro::Lua::lua_State* L = nullptr;
    UndoManager* manager = nullptr;
    UndoHistory* history = nullptr;
    std::vector<std::string> log;
    std::vector<TestOperationRef> ops;
};
} // namespace

TEST_F(HistoryFixture, UndoAndRedoMoveBetweenCheckpoints)
{
    EXPECT_FALSE(history->CanUndo());
    EXPECT_FALSE(history->CanRedo());
    EXPECT_TRUE(history->Undo().IsNull());
    Edit(1);
    Edit(2);
    EXPECT_FALSE(history->Undo().IsNull());
    EXPECT_EQ(history->GetCheckpointData().ToInteger(), 1);
    history->Undo();
    EXPECT_EQ(history->Cursor(), 0u);
    EXPECT_FALSE(history->CanUndo());
    EXPECT_TRUE(history->CanRedo());
    history->Redo();
    EXPECT_EQ(history->GetCheckpointData().ToInteger(), 1);
    EXPECT_EQ(log.back(), "e1:Do");

    // A checkpoint after an undo drops the checkpoints after the cursor.
    Edit(3);
    EXPECT_FALSE(history->CanRedo());
    // The cursor stood at 1, so e3's checkpoint takes position 2 from e2.
    EXPECT_EQ(history->Top(), 2u);
    EXPECT_EQ(history->GetCheckpointData().ToInteger(), 3);
}

TEST_F(HistoryFixture, AnEditAfterTheCheckpointIsUndoneWithoutMovingTheCursor)
{
    Edit(1);
    CommitNew("loose");
    // The loose edit leaves the committed tag off the cursor's checkpoint. In that state both Undo
    // and Redo return to the checkpoint, and the cursor stays at 1.
    EXPECT_TRUE(history->CanRedo());
    history->Undo();
    EXPECT_EQ(history->Cursor(), 1u);
    EXPECT_EQ(log.back(), "loose:Undo");
    EXPECT_EQ(manager->GetCommitedTag(), history->TagOf(1));

    CommitNew("loose2");
    history->Redo();
    EXPECT_EQ(history->Cursor(), 1u);
    EXPECT_EQ(log.back(), "loose2:Undo");
}

TEST_F(HistoryFixture, TheRingKeepsFiftyCheckpointsAndDetachesTheOldest)
{
    for (int64_t n = 1; n < 50; ++n)
        Edit(n);
    // Position 0 is the starting state, so edits 1 to 49 fill the fifty places. Edit 50 pushes
    // position 0 out, and checkpoint 1 becomes a root without parent or operation. That leaves 49
    // undo steps, from 50 down to 1.
    EXPECT_EQ(history->Bottom(), 0u);
    Edit(50);
    EXPECT_EQ(history->Bottom(), 1u);
    EXPECT_EQ(history->Top(), 50u);
    EXPECT_EQ(history->TagOf(1)->Parent(), nullptr);
    EXPECT_EQ(history->TagOf(1)->GetOperation(), nullptr);
    for (int i = 0; i < 49; ++i)
    {
        EXPECT_TRUE(history->CanUndo()) << i;
        history->Undo();
    }
    EXPECT_EQ(history->Cursor(), 1u);
    EXPECT_FALSE(history->CanUndo());
    EXPECT_TRUE(history->Undo().IsNull());
}

TEST_F(HistoryFixture, ClearingTheHistoryMakesTheCommittedTagARoot)
{
    Edit(1);
    Edit(2);
    history->ClearHistory(Data(7));
    EXPECT_FALSE(history->CanUndo());
    EXPECT_FALSE(history->CanRedo());
    EXPECT_EQ(manager->GetCommitedTag()->Parent(), nullptr);
    EXPECT_EQ(history->GetCheckpointData().ToInteger(), 7);
}
