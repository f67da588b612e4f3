// The game's frame task graph with recording stand-ins: every gate's order holds with one and
// eight workers, main tasks run on the main queue's thread, frames never stall, paused worlds and
// long or short frames give the tracked rides and the motion analysis the steps they should.
#include "Src/Game/GameTestSupport.h"
#include "data/prefab/EntityCreateParams.h"
#include "data/prefab/PrefabManager.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "simulation/spatial/SpatialDatabase.h"
#include "simulation/spatial/SpatialShapeDataManagers.h"
#include "simulation/spatial/SpatialVolumeChangedMessage.h"
#include "core/tasks/TaskTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
std::unique_ptr<GameWorld> MakeActive(GameWorldApp& game)
{
    return game.MakeActive("Park");
}

// Gives the position in the log of the first entry matching the call, or of the last one when last
// is set, and -1 when there is none. Callers that compare two positions must allow for that -1,
// since it sorts before every real position.
int64_t Index(const std::vector<GameCallLog::Entry>& entries, const std::string& call, bool last = false)
{
    // The split is at the last "::" because object names can hold one themselves:
    // "Game::Crowd::CrowdSimulation::Update" gives the object "Game::Crowd::CrowdSimulation" and
    // the operation "Update". The call must contain a "::".
    const auto sep = call.rfind("::");
    const std::string object = call.substr(0, sep), operation = call.substr(sep + 2);
    int64_t found = -1;
    for (uint64_t i = 0; i < entries.size(); ++i)
        if (object == entries[i].object && operation == entries[i].operation)
        {
            found = int64_t(i);
            // With last set the loop runs to the end, and later matches overwrite found.
            if (!last)
                break;
        }
    return found;
}

// Takes object and operation apart, so nothing has to be split. A call that was never logged
// counts 0, which lets the tests below check that something did not run.
int Count(const std::vector<GameCallLog::Entry>& entries, const char* object, const char* operation)
{
    int n = 0;
    for (const auto& e : entries)
        n += std::string(e.object) == object && std::string(e.operation) == operation;
    return n;
}

// {earlier, later}: the later call may only run once the earlier one has (through a gate, a
// chain of engine gates or the task's own order).
const std::pair<const char*, const char*> kOrder[] = {
    // game gate 0
    {"Components.ModeHelperComponent::Advance", "PathSystem::UpdatePartGeometryTask"},
    {"Components.ModeHelperComponent::Advance", "PlacementPartManager::ProcessPartsRequiringUpdate"},
    {"Components.ModeHelperComponent::Advance", "PropNeighbour::UpdateSecondStep"},
    // game gate 1
    {"CrowdAmbienceAudio::Update", "Messaging::PauseMessage"},
    // game gates 2 and 6
    {"CrowdMotionGraphLocomotion::Update", "Components.Cameras.CameraModeManager::Advance"},
    {"TrackedRideTrain::Update", "Components.Cameras.CameraModeManager::Advance"},
    {"TrackedRideTrain::Update", "TrackedRideTrainAudio::Update"},
    // game gate 3
    {"GuestOnNavSpline::Update", "RideEIN::Advance"},
    {"GuestOnNavSpline::Update", "GuestEntranceExit::Advance"},
    // game gates 4, 7 and 8
    {"RideEIN::Advance", "GuestOnRideReactions::Update"},
    {"TrackedRideEIN::FixedStep", "GuestOnRideReactions::Update"},
    {"TrackedRideEIN::FixedStep", "TrackedRideTrainAudio::Update"},
    // game gate 9
    {"PropNeighbour::UpdateFirstStep", "Components.ModeHelperComponent::Advance"},
    // game gate 11
    {"CrowdMotionGraphLocomotion::Update", "GuestEntranceExit::Advance"},
    // the terrain editor's first step opens the terrain, whose first phase opens world gate 29
    {"TerrainEditor::UpdateFirstStep", "UndoManager::Advance"},
    {"TerrainEditor::UpdateFirstStep", "Game::Crowd::CrowdSimulation::Update"},
    {"TerrainEditor::UpdateFirstStep", "TerrainEditor::UpdateSecondStep"},
    {"TerrainEditor::UpdateFirstStep", "Components.ModeHelperComponent::Advance"},
    // world gate 14
    {"Messaging::AnimationPlayedMessage", "AnimatedSceneryAudio::Update"},
    // within tasks
    {"Components.GuestOnRide::Advance", "Components.FlatRideController::Advance"},
    {"Components.FlatRideController::Advance", "Messaging::TrainCanLeaveMessage"},
    {"StationGuestList::Update", "Components.GuestOnRide::Advance"},
    {"GuestEntranceExit::Advance", "StaffDebugSpawner::Advance"},
    {"StaffDebugSpawner::Advance", "GuestQueueing::Advance"},
    {"GuestQueueing::Advance", "ToiletInteraction::Advance"},
    {"FreeformQueue::Advance", "ToiletInteraction::Advance"},
    {"ToiletInteraction::Advance", "ShopInteraction::Advance"},
    {"ShopInteraction::Advance", "Messaging::GroupOnRideMessage"},
    {"Messaging::GroupOnRideMessage", "GuestBrain::Advance"},
    {"GuestOnRideReactions::Update", "GuestOnRideReactionsStatsCollector::Task_Update"},
    {"GuestOnRideReactionsStatsCollector::Task_Update", "GuestOnRideReactions::Task_DebugRender"},
    {"Components.Input.InputManager::Advance", "Components.UI.InfoPanelComponent::Advance"},
    {"Components.UI.InfoPanelComponent::Advance", "Components.ModeHelperComponent::Advance"},
    {"TubeSupport::OnTransformsChanged", "TubeSupport::RebuildDirty"},
    {"PlacementAudioService::Update", "MultipointAudioSource::Update"},
};

// Once in every frame of an active world.
const char* const kEveryFrame[][2] = {
    {"TerrainEditor", "UpdateFirstStep"}, {"FlatRide", "Update"}, {"GuestOnRideReactions", "Update"},
    {"TrackedRideTrain", "PostUpdate"}, {"GuestBrain", "Advance"}, {"PathSystem", "UpdateCrowdGoalsTask"},
    {"PlacementPartManager", "ProcessPartsRequiringUpdate"}, {"PropNeighbour", "UpdateSecondStep"},
    {"UndoManager", "Advance"}, {"TubeSupport", "RebuildDirty"}, {"Game::Crowd::CrowdSimulation", "Update"},
    {"AnimatedSceneryAudio", "Update"}, {"MultipointAudioSource", "PostUpdate"}, {"TrackedRideTrainAudio", "Update"},
    {"RideEIN", "Advance"}, {"Messaging", "WorldActivatedMessage"},
    {"Components.Cameras.CameraModeManager", "Advance"}, {"PathJoinPart", "Update"}, {"GuestsOnRideAudio", "Update"},
    {"TrackedRideTrain", "DoComponentActivations"}, {"Components.SinglepartVisuals", "ActivateComponents"}};

// Calls that must run on the main queue's thread ("RunLoop" in the program).
const char* const kOnMain[] = {"Components.GuestOnRide::Advance", "Components.FlatRideController::Advance",
                               "Components.Input.InputManager::Advance", "Components.ModeHelperComponent::Advance",
                               "Components.Cameras.CameraModeManager::Advance", "GuestEntranceExit::Advance",
                               "StaffDebugSpawner::Advance", "TrackedRideTrain::DoComponentActivations",
                               "Components.MultipartVisuals::ActivateComponents"};

// The parameter is the number of workers handed to RunAsMainTask, so each TEST_P below runs once
// per value in the instantiation further down.
class GameFrameTasksConcurrent : public ::testing::TestWithParam<uint32_t>
{
};
} // namespace

TEST_P(GameFrameTasksConcurrent, EveryFrameObeysEveryGate)
{
    RunAsMainTask(GetParam(), true, [] {
        GameWorldApp game;
        auto world = MakeActive(game);
        // The same world runs all forty frames, so an order that only holds in the first frame, or
        // only under one timing of the workers, has many chances to show itself.
        for (int frame = 0; frame < 40; ++frame)
        {
            // Emptied before each frame, so the positions and counts below belong to this frame
            // alone.
            game.calls.Clear();
            ASSERT_TRUE(RunGameWorldFrame(*world, 1.0f / 30.0f)) << "frame " << frame;
            // A copy of the log taken after the frame has returned; the checks below work on it
            // and not on the live log.
            const auto entries = game.calls.Entries();
            for (const auto& [earlier, later] : kOrder)
            {
                // The strictest pair is compared: the last run of the earlier call against the
                // first run of the later one. With TrackedRideEIN::FixedStep logged at 10 and 14
                // and GuestOnRideReactions::Update at 20, a is 14 and b is 20. Had a second step
                // landed at 25, the check would fail although the first one was in time.
                const int64_t a = Index(entries, earlier, true), b = Index(entries, later);
                // Needed before the comparison: a missing earlier call gives -1, which is less
                // than any real position and would pass as correct order.
                ASSERT_GE(a, 0) << earlier;
                ASSERT_GE(b, 0) << later;
                EXPECT_LT(a, b) << earlier << " before " << later << " (frame " << frame << ")";
            }
            for (const auto& call : kEveryFrame)
                EXPECT_EQ(Count(entries, call[0], call[1]), 1) << call[0] << "::" << call[1];
            for (const char* call : kOnMain)
            {
                // Only the first run in the frame is looked at for its thread.
                const int64_t i = Index(entries, call);
                ASSERT_GE(i, 0) << call;
                EXPECT_TRUE(entries[uint64_t(i)].onMain) << call;
            }
            // A frame of 1/30 s is two fixed steps of the tracked rides.
            EXPECT_EQ(Count(entries, "TrackedRideTrain", "FixedStep"), 2);
        }
    });
}

TEST_P(GameFrameTasksConcurrent, AThousandFramesNeverStall)
{
    RunAsMainTask(GetParam(), true, [] {
        GameWorldApp game;
        auto world = MakeActive(game);
        // ThreadSanitizer runs a fifth of them: each path is taken well before that.
        for (int frame = 0; frame < int(1000 / kTaskStressDivisor); ++frame)
        {
            // The step cycles through 0.010 to 0.016 s over seven frames, 0.091 s in all. With
            // fixed steps of 1/60 s, some frames therefore run no fixed step and others run one,
            // and the run covers both paths.
            ASSERT_TRUE(RunGameWorldFrame(*world, 0.01f + 0.001f * float(frame % 7))) << "frame " << frame;
            // The log is not read in this test; emptying it now and then keeps it from growing
            // over the whole run.
            if (frame % 100 == 0)
                game.calls.Clear();
        }
    });
}

// The guests' brain searches path parts through the spatial database: a box that moves every frame
// has the database's frame update report it (inside that update), and the brain's step comes after.
TEST_P(GameFrameTasksConcurrent, TheGuestsBrainRunsAfterTheSpatialDatabasesFrameUpdate)
{
    RunAsMainTask(GetParam(), true, [] {
        GameWorldApp game;
        auto world = MakeActive(game);
        Entity::EntityManagerImpl* entities = world->GetEntityManager();
        entities->Lock();
        const EntityID box = entities->CreateEntity();
        entities->Unlock();
        // The shapes first, then the entry that names one (two requests: an entry needs its shape).
        auto add = [&](const char* component, const void* spec, size_t size) {
            // The token is taken before the request is queued and goes along with it, so that the
            // loop below can ask about this very request.
            const int64_t token = int64_t(entities->TakeRequestToken());
            Prefabs::ComponentParams* params = Prefabs::ComponentParams::NewWithBlock(size);
            // The spec is copied byte for byte, so it must be a plain struct and must be the one
            // the named component expects. The local specs below need not outlive the call for the
            // sake of the block.
            std::memcpy(params->Block(), spec, size);
            world->GetPrefabManager()->QueueAddComponent(box, component, params, token);
            // The request is completed by running frames, not by waiting. The limit of 20 makes a
            // request that never completes end in a failure instead of an endless loop.
            for (int frame = 0; frame < 20 && !entities->HaveRequestsCompleted(uint64_t(token)); ++frame)
                ASSERT_TRUE(RunGameWorldFrame(*world, 1.0f / 30.0f));
            // The loop also ends when its limit is reached, so completion is checked again here.
            ASSERT_TRUE(entities->HaveRequestsCompleted(uint64_t(token))) << component;
        };
        const TransformSpec place;
        const SpatialBoxSpec extent{{1.0f, 1.0f, 1.0f}};
        const SpatialDatabaseSpec entry{0, 1};  // a box entry
        // Each add returns after its request has completed, so the three components are made in
        // this order and never wait in the queue together.
        add("Transform", &place, sizeof(place));
        add("SpatialBox", &extent, sizeof(extent));
        add("SpatialDatabase", &entry, sizeof(entry));
        Messaging::Manager* messaging = world->GetMessageManager();
        Messaging::Queue& changes = messaging->GetQueue(messaging->FindType(SpatialVolumeChangedMessage::kCode)->typeIndex);
        Messaging::MessageReceiver* receiver = Messaging::MakeReceiver(
            [&game](const Messaging::MessageBatch&) { game.calls.Record("SpatialDatabase", "VolumeChanged"); });
        changes.AddReceiver(&receiver, Messaging::ReceiverKind::Any);
        for (int frame = 0; frame < 40; ++frame)
        {
            // x runs 0, 1, 2 and so on up to 39, so from the second frame on the box lies one unit
            // from where the database last saw it and there is a change to report.
            world->GetTransformManager()->SetLocalTransform(
                box, fTransformQ{fQuaternion::Identity(), fVector3(float(frame), 0.0f, 0.0f)});
            game.calls.Clear();
            ASSERT_TRUE(RunGameWorldFrame(*world, 1.0f / 30.0f)) << "frame " << frame;
            const auto entries = game.calls.Entries();
            const int64_t moved = Index(entries, "SpatialDatabase::VolumeChanged");
            ASSERT_GE(moved, 0) << "frame " << frame;
            // If the brain did not run, its index is -1 and the comparison fails, so it needs no
            // check of its own.
            EXPECT_LT(moved, Index(entries, "GuestBrain::Advance")) << "frame " << frame;
        }
        // The queue was given the address of the local pointer, so the receiver is taken off while
        // that variable still exists, and the test's own reference is released only afterwards.
        changes.RemoveReceiver(&receiver);
        receiver->Release();
    });
}

// One worker shows that no task waits for another that needs a second worker to run; eight let
// tasks overlap, so a missing dependency can show as a wrong order.
INSTANTIATE_TEST_SUITE_P(Workers, GameFrameTasksConcurrent, ::testing::Values(1u, 8u));

TEST(GameFrameTasks, FixedStepsKeepTheirRemainder)
{
    RunAsMainTask(2, true, [] {
        GameWorldApp game;
        auto world = MakeActive(game);
        struct Case
        {
            // The cases share one world and build on each other, so their order matters. With a
            // step of 1/60 s: 0.01 is too short and is kept; the next 0.01 makes 0.02, one step
            // with about 0.0033 left; 0.05 makes 0.0533, three steps; 0.0 adds nothing; 0.1 makes
            // 0.1033, six steps. Without the carried remainder the second case would give 0.
            float step;
            int fixedSteps;
        } cases[] = {{0.01f, 0}, {0.01f, 1}, {0.05f, 3}, {0.0f, 0}, {0.1f, 6}};
        for (const Case& c : cases)
        {
            game.calls.Clear();
            ASSERT_TRUE(RunGameWorldFrame(*world, c.step));
            const auto entries = game.calls.Entries();
            EXPECT_EQ(Count(entries, "TrackedRideTrain", "FixedStep"), c.fixedSteps) << c.step;
            EXPECT_EQ(Count(entries, "TrackedRideEIN", "FixedStep"), c.fixedSteps) << c.step;
            // Whatever the frame's length, what is left over lies from zero up to but not
            // including one step; a whole step left behind would mean that the frame ran too few.
            EXPECT_LT(world->GetFixedStepClock()->accumulated, world->GetFixedStepClock()->step);
            EXPECT_GE(world->GetFixedStepClock()->accumulated, 0.0f);
        }
    });
}

TEST(GameFrameTasks, MotionAnalysisRunsOncePerFiveHundredthsOfScaledTime)
{
    RunAsMainTask(2, true, [] {
        GameWorldApp game;
        auto world = MakeActive(game);
        std::vector<int> analysed;
        for (int frame = 0; frame < 6; ++frame)
        {
            game.calls.Clear();
            ASSERT_TRUE(RunGameWorldFrame(*world, 0.02f));
            analysed.push_back(Count(game.calls.Entries(), "RideMotionAnalysis", "Sample"));
        }
        // The time restarts from zero after an analysis instead of keeping the excess. It reaches
        // 0.06 in the third frame; with 0.01 carried over, the next analysis would come in the
        // fifth frame, at 0.05, and not in the sixth.
        EXPECT_EQ(analysed, (std::vector<int>{0, 0, 1, 0, 0, 1}));
        // A long frame is still one analysis.
        game.calls.Clear();
        ASSERT_TRUE(RunGameWorldFrame(*world, 0.2f));
        EXPECT_EQ(Count(game.calls.Entries(), "RideMotionAnalysis", "Sample"), 1);
        // The 0.2 s are four times the interval, yet none of the excess is kept, so the following
        // frames do not catch up with extra analyses.
        EXPECT_EQ(world->MotionAnalysisTime(), 0.0f);
    });
}

TEST(GameFrameTasks, APausedWorldRunsEveryTaskWithoutScaledTime)
{
    RunAsMainTask(2, true, [] {
        GameWorldApp game;
        auto world = MakeActive(game);
        // Made before the first frame, so no scaled time has built up when the checks on zero
        // below are reached.
        game.app.pause.AddRequest(PauseLevel::World, 0.0f, PauseChannel::All);
        for (int frame = 0; frame < 5; ++frame)
        {
            game.calls.Clear();
            // Unpaused, 0.05 s would be three fixed steps and enough for a motion analysis, so the
            // zero counts below come from the pause and not from a short frame.
            ASSERT_TRUE(RunGameWorldFrame(*world, 0.05f));
            const auto entries = game.calls.Entries();
            EXPECT_EQ(Count(entries, "TrackedRideTrain", "FixedStep"), 0);
            EXPECT_EQ(Count(entries, "RideMotionAnalysis", "Sample"), 0);
            for (const auto& call : kEveryFrame)
                EXPECT_EQ(Count(entries, call[0], call[1]), 1) << call[0] << "::" << call[1];
        }
        EXPECT_EQ(world->GetFixedStepClock()->accumulated, 0.0f);
        EXPECT_EQ(world->MotionAnalysisTime(), 0.0f);
        EXPECT_EQ(world->GetCrowdSimulation()->StepTime(), 0.0f);
        // The ambience still receives the real length of the frame, while the crowd's step above
        // is zero: the pause takes away scaled time only.
        EXPECT_FLOAT_EQ(world->GetCrowdAmbienceAudio()->step, 0.05f);
    });
}

TEST(GameFrameTasks, AnInactiveWorldOnlyCreatesItsCrowd)
{
    RunAsMainTask(2, true, [] {
        GameWorldApp game;
        // Made but not activated, unlike the worlds that come from MakeActive.
        auto world = game.Make("Park");
        // Drops what was logged while the world was being made, so the counts of one below come
        // from the single frame.
        game.calls.Clear();
        ASSERT_TRUE(RunGameWorldFrame(*world));
        const auto entries = game.calls.Entries();
        EXPECT_EQ(Count(entries, "Game::Crowd::CrowdSimulation", "UpdateCreation"), 1);
        EXPECT_EQ(Count(entries, "PlacementPartManager", "ProcessPartsRequiringUpdate"), 1);
        EXPECT_LT(Index(entries, "RideStation::Update"), Index(entries, "Messaging::EntranceExitPickedUpPlacedMessage"));
        EXPECT_EQ(Count(entries, "Game::Crowd::CrowdSimulation", "Update"), 0);
        EXPECT_EQ(Count(entries, "TerrainEditor", "UpdateFirstStep"), 0);
    });
}

TEST(GameFrameTasks, AWorldNotSetUpSchedulesNoGameTask)
{
    RunAsMainTask(2, true, [] {
        GameWorldApp game;
        // Built directly from its parameters, with only CreateServices called on it, in place of
        // the helper's Make or MakeActive.
        GameWorld world(game.app.Params("Park"), game.Options());
        world.CreateServices();
        WorldFrameCounters counters;
        FrameGates frame;
        // No frame runner is involved here, so the test links the gates to the counters by hand
        // before the world uses them.
        counters.frame = &frame;
        world.AddGameTaskDependencies(counters);
        // The counters are read before the tasks are asked to run, so these are the counts as they
        // stand right after the dependencies were added. Adding or removing a dependency on one of
        // these gates has to be matched here.
        EXPECT_EQ(counters.w[33].Get(), 7);
        for (uint32_t i : {32u, 35u, 36u, 37u, 38u})
            EXPECT_EQ(counters.w[i].Get(), 1);
        game.calls.Clear();
        world.RunGameFrameTasks_WhileActive(counters);
        EXPECT_TRUE(game.calls.Entries().empty());
    });
}
