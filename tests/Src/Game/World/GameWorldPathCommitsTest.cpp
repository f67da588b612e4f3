// Path edits taken beside a world's frame tasks (the application's scripts run once gate 10 is
// open, while the crowd and the path steps still read the networks) wait for the frame's apply
// point: under ThreadSanitizer no frame task reads a network while it changes, and each edit is
// in, its undo token complete, when the frame has ended.
#include "Src/Game/GameTestSupport.h"
#include "Src/Game/Crowd/CrowdSimulation.h"
#include "Src/Game/Crowd/SimpleNavGraph.h"
#include "Src/Game/Paths/PathSystem.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"
#include "core/tasks/TaskTestSupport.h"
#include "tests/Src/Game/Paths/PathTestPart.h"
#include "undo/UndoManager.h"

#include <gtest/gtest.h>

namespace
{
using Game::PathsLib::PathChangeListRef;
using Game::PathsLib::PathSystem;
using Game::PathsLib::PathSystemComponentManager;
using Kestro::Undo::CompletionOwner;

constexpr EntityID kCommitsPathSystem = 0x5151;

// A raised straight tile of the chain along +x: tile k spans x from 2k to 2k + 2, so each meets the
// last.
PathChangeListRef ChainTile(PathSystem& system, int k)
{
    PathsTest::TestPartDesc tile = PathsTest::RectanglePart(2.0f * float(k) + 1.0f, 0.0f, 1.0f, 1.0f);
    tile.grounded = false;
    PathChangeListRef list = system.CreateChangeList();
    list->AddPathPart(PathsTest::TestPathPart::Make(tile), true);
    return list;
}
} // namespace

// The park script's way: each tile previewed in one frame and committed in a later one through the
// world's undo manager, with eight workers running the crowd's route-graph copies and the path
// steps beside it. A preview and a commit taken beside the frame leave the path system as it was
// until the frame ends (the preview's check is ready at once, the commit's token completes with
// the frame); between frames they run at once. The crowd's route graph then holds every
// tile.
TEST(GameWorldPathCommits, ScriptEditsBesideTheFrameTasksChangeTheNetworkAtTheFramesEnd)
{
    RunAsMainTask(8, true, [] {
        GameWorldApp game;
        auto world = game.MakeActive("Park");
        PathSystemComponentManager* paths = world->Managers().pathSystem;
        UndoManager* undo = world->GetUndoManager();
        Game::Crowd::CrowdSimulation* crowd = world->GetCrowdSimulation();
        ASSERT_TRUE(paths && undo && crowd);
        paths->SetTerrainServices(nullptr);
        ASSERT_TRUE(paths->AddComponentToEntityFromSpec(kCommitsPathSystem, nullptr, nullptr));
        paths->SetPrimaryPathSystemEntityID(kCommitsPathSystem);
        PathSystem* system = paths->GetPathSystem(kCommitsPathSystem);
        ASSERT_NE(system, nullptr);
        crowd->SetPathSystem(kCommitsPathSystem);

        constexpr int kTiles = 16;
        for (int k = 0; k < kTiles; ++k)
        {
            PathChangeListRef list = ChainTile(*system, k);
            const uint64_t committed = system->CommittedCount();
            const uint32_t revision = system->Revision();
            // The preview beside the frame: its check is ready at once, the system's preview list
            // changes once the frame has ended.
            CompletionOwner preview;
            bool previewShownBeside = true, previewCheckedBeside = false;
            ASSERT_TRUE(RunGameWorldFrame(*world, 1.0f / 30.0f, [&] {
                preview = undo->PreviewChangeList(list.Get());
                previewShownBeside = system->PreviewList() != nullptr;
                previewCheckedBeside = preview.IsComplete() && undo->CanCommitPreview() == Kestro::Undo::CommitCheck::Yes;
            }));
            EXPECT_FALSE(previewShownBeside) << "tile " << k;
            EXPECT_TRUE(previewCheckedBeside) << "tile " << k;
            EXPECT_EQ(system->PreviewList(), list.Get()) << "tile " << k;
            // The commit beside the next frame: the network unchanged until the frame has ended.
            CompletionOwner commit;
            uint64_t committedBeside = 0;
            bool completeBeside = true;
            ASSERT_TRUE(RunGameWorldFrame(*world, 1.0f / 30.0f, [&] {
                commit = undo->CommitPreview();
                committedBeside = system->CommittedCount();
                completeBeside = commit.IsComplete();
            }));
            EXPECT_EQ(committedBeside, committed) << "tile " << k;
            EXPECT_FALSE(completeBeside) << "tile " << k;
            EXPECT_TRUE(commit.IsComplete()) << "tile " << k;
            EXPECT_EQ(system->CommittedCount(), committed + 1) << "tile " << k;
            EXPECT_EQ(system->Revision(), revision + 1) << "tile " << k;
            EXPECT_EQ(system->PreviewList(), nullptr) << "tile " << k;
            EXPECT_EQ(paths->CommitQueue().QueuedCount(), 0u);
        }

        // Between frames an edit runs at once.
        PathChangeListRef between = ChainTile(*system, kTiles);
        CompletionOwner previewBetween = undo->PreviewChangeList(between.Get());
        EXPECT_TRUE(previewBetween.IsComplete());
        CompletionOwner commitBetween = undo->CommitPreview();
        EXPECT_TRUE(commitBetween.IsComplete());
        EXPECT_EQ(system->CommittedCount(), uint64_t(kTiles + 1));

        // The crowd rebuilds its route graph beside the frames from the copy it took in one.
        bool allNodes = false;
        for (int frame = 0; frame < 60 && !allNodes; ++frame)
        {
            ASSERT_TRUE(RunGameWorldFrame(*world));
            crowd->ReadNavGraph([&](const Game::Crowd::SimpleNavGraph& graph) {
                allNodes = true;
                for (const auto& part : system->CommittedParts())
                    allNodes = allNodes && graph.NodeIndexOf(part.Get()) != Game::Crowd::SimpleNavGraph::kNoNode;
            });
        }
        EXPECT_TRUE(allNodes) << "the crowd's route graph holds every committed tile";
    });
}
