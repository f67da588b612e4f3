// Engine worlds through the world manager's sequences and the application's frames: load,
// activation, a thousand active frames, deactivation behind a receiver's hold, the unload steps.
#include "application/world/WorldTestSupport.h"
#include "data/serialisation/WorldSaveRequests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace
{
// Takes engine worlds through a world manager by asking for a change and then running application
// frames until it has happened. The long test goes from load to an empty manager; the shorter ones
// cover a cancelled load, a manager without load services, and frames for more than 64 worlds.
// Polling loops have a frame limit, so a stuck world ends in a failed check instead of a hang.
// This helper checks that a frame brought its counters back to zero, that is, that every user
// added to a gate has also completed it.
void ExpectGatesClosed(const FrameGates& gates)
{
    for (uint32_t i = 0; i < FrameGates::kCount; ++i)
        EXPECT_EQ(gates.gate[i].Get(), 0) << "frame counter " << i;
}

// The steps build on each other: the load must be ready before activation, the world must be
// inactive before the unload, and the same recorder and script counters are read throughout.
void RunWholeLife(uint32_t workers)
{
    RunAsMainTask(workers, true, [] {
        WorldApp app;
        // Two pause ranges: levels up to "World" at 0.5, the rest at 1.
        app.pause.AddRequest(PauseLevel::World, 0.5f, PauseChannel::All);
        WorldManager manager(&app);
        app.Serve(manager);
        ASSERT_TRUE(manager.LoadWorld(fStringA("Park")));
        for (int i = 0; i < 10 && manager.GetWorldStatus(fStringA("Park")) != WorldManager::kReady; ++i)
            RunAppFrame(manager);
        World* world = manager.FindWorld(fStringA("Park"));
        ASSERT_NE(world, nullptr);
        auto* game = static_cast<TestGameWorld*>(world);
        EXPECT_EQ(world->State(), uint32_t(kWorldInactive));
        EXPECT_TRUE(world->FrameTasksEnabled());

        EventRecorder events;
        events.Attach(*world->GetMessageManager());
        // Activation is only requested here. The next frame delivers the pause messages and the
        // activation events, and the state is checked as active after one more.
        ASSERT_TRUE(manager.ActivateWorld(world, true));
        FrameGates gates;
        RunAppFrame(manager, 1.0f / 30.0f, &gates);
        ExpectGatesClosed(gates);
        // One 'paus' per current range, in order, before the activation event.
        EXPECT_EQ(events.Take(), (std::vector<std::string>{"paus", "paus", "gmev3", "gmev1"}));
        RunAppFrame(manager);
        EXPECT_EQ(world->State(), uint32_t(kWorldActive));
        EXPECT_EQ(app.script.last->calls, (std::vector<std::string>{"Activate"}));

        // No file layer here: the save fails, but the frame carries it out.
        Serialisation::WorldSaveRequests* saves = world->GetSaveRequests();
        // Requested before the long run, so that its outcome can be checked once the active frames
        // have had the chance to process it.
        saves->RequestSave(fStringA("\\Saves\\park.sav"));
        const int before = game->activeFrames.load();
        // The divisor shortens the run, for example 100 frames with a divisor of 10. The later
        // comparison uses the same number, so it holds for any divisor.
        const int frames = 1000 / int(kTaskStressDivisor);
        for (int i = 0; i < frames; ++i)
        {
            FrameGates frame;
            RunAppFrame(manager, 1.0f / 30.0f, &frame);
            ExpectGatesClosed(frame);
            // Stops at the first bad frame; otherwise one stuck gate would be reported again for
            // each remaining frame.
            if (::testing::Test::HasFailure())
                return;
        }
        // Exactly one active frame per application frame: neither a skipped nor a doubled frame
        // would pass.
        EXPECT_EQ(game->activeFrames.load() - before, frames);
        EXPECT_TRUE(saves->IsCompleted());
        EXPECT_FALSE(saves->IsSavePending());
        EXPECT_GT(game->interfaces->lastReal.load(), 0);

        // The manager asks at once; the receiver holds from the event's delivery until two frames
        // later, and the world deactivates on the frame after the release.
        events.holdOnRequest = true;
        ASSERT_TRUE(manager.DeactivateWorld(false));
        RunAppFrame(manager);
        EXPECT_EQ(world->State(), uint32_t(kWorldActive)) << "deactivated before the request was heard";
        ASSERT_NE(events.held, nullptr);
        EXPECT_EQ(events.held->kind, 2u);
        RunAppFrame(manager);
        RunAppFrame(manager);
        EXPECT_EQ(world->State(), uint32_t(kWorldActive));
        // The world has stayed active through three frames because of this hold. The frame after
        // the release takes it out of the active state, and two more bring it to inactive.
        events.held->Release();
        RunAppFrame(manager);
        EXPECT_NE(world->State(), uint32_t(kWorldActive));
        RunAppFrame(manager);
        RunAppFrame(manager);
        EXPECT_EQ(world->State(), uint32_t(kWorldInactive));
        // Event 2 waits in its queue: the manager runs frames only for the active, loading and
        // unloading worlds.
        EXPECT_EQ(events.Take(), (std::vector<std::string>{"gmev0"}));
        EXPECT_EQ(app.script.last->calls, (std::vector<std::string>{"Activate", "Deactivate"}));
        // The recorder leaves the world's messages while the world still exists, ahead of the
        // unload.
        events.Detach();

        // Clears the first save's outcome, so that the completion check below speaks only of the
        // second request.
        saves->ClearOutcome();
        saves->RequestSave(fStringA("\\Saves\\park.sav"));
        RunAppFrame(manager);
        EXPECT_TRUE(saves->IsSavePending()) << "save requests run only while active";
        EXPECT_FALSE(saves->IsCompleted());
        EXPECT_GT(game->inactiveFrames.load(), 0);

        ASSERT_TRUE(manager.UnloadWorld(world));
        // The state changes within the unload call itself; the frames that follow carry out the
        // steps.
        EXPECT_EQ(world->State(), uint32_t(kWorldUnloading));
        for (int i = 0; i < 100 && world->State() != kWorldUnloaded; ++i)
        {
            FrameGates frame;
            RunAppFrame(manager, 1.0f / 30.0f, &frame);
            ExpectGatesClosed(frame);
        }
        EXPECT_EQ(world->State(), uint32_t(kWorldUnloaded));
        EXPECT_FALSE(world->FrameTasksEnabled());
        EXPECT_EQ(game->unloadRunScriptCalls, 4);
        EXPECT_GE(app.script.steps, 3);
        EXPECT_EQ(app.script.finishes, 1);
        EXPECT_EQ(app.script.refs, 0);
        // Reaching the unloaded state does not yet remove the world from the manager: one more
        // frame does, so the world pointer is not used after this.
        RunAppFrame(manager);
        EXPECT_TRUE(manager.IsEmpty());
    });
}
} // namespace

TEST(WorldLifecycle, LoadActivateRunDeactivateUnloadOnEightWorkers)
{
    RunWholeLife(8);
}

// With one worker, the tasks of a frame have no second worker to run on, so a gate wait that held
// its worker would keep the awaited task from running.
TEST(WorldLifecycle, LoadActivateRunDeactivateUnloadOnOneWorker)
{
    RunWholeLife(1);
}

TEST(WorldLifecycle, AbortedLoadCanBeUnloadedButNotActivated)
{
    RunAsMainTask(2, true, [] {
        WorldApp app;
        WorldManager manager(&app);
        app.Serve(manager);
        ASSERT_TRUE(manager.LoadWorld(fStringA("Park")));
        // One frame lets the load get under way before it is cancelled.
        RunAppFrame(manager);
        ASSERT_TRUE(manager.CancelLoad(fStringA("Park")));
        // A cancelled load still ends in a world that can be found, in the aborted state, and it
        // has to be unloaded like any other for the manager to become empty.
        for (int i = 0; i < 10 && !manager.FindWorld(fStringA("Park")); ++i)
            RunAppFrame(manager);
        World* world = manager.FindWorld(fStringA("Park"));
        ASSERT_NE(world, nullptr);
        EXPECT_EQ(world->State(), uint32_t(kWorldAborted));
        EXPECT_FALSE(manager.ActivateWorld(world, false));
        ASSERT_TRUE(manager.UnloadWorld(world));
        for (int i = 0; i < 100 && !manager.IsEmpty(); ++i)
            RunAppFrame(manager);
        EXPECT_TRUE(manager.IsEmpty());
    });
}

TEST(WorldLifecycle, AManagerWithoutLoadServicesFailsTheLoadInsteadOfWaiting)
{
    RunAsMainTask(2, true, [] {
        WorldApp app;
        // The application is not told to serve this manager, unlike in the tests above; that is
        // the only difference in the setup.
        WorldManager manager(&app);
        ASSERT_TRUE(manager.LoadWorld(fStringA("Park")));
        // There is no early exit, because the result wanted is an absence: after ten frames the
        // load must be neither ready nor still loading.
        for (int i = 0; i < 10; ++i)
            RunAppFrame(manager);
        EXPECT_EQ(manager.FindWorld(fStringA("Park")), nullptr);
        EXPECT_NE(manager.GetWorldStatus(fStringA("Park")), WorldManager::kReady);
        EXPECT_NE(manager.GetWorldStatus(fStringA("Park")), WorldManager::kLoading);
        EXPECT_TRUE(manager.IsEmpty());
    });
}

namespace
{
// Counts its frames; nothing else.
class CountingWorld final : public World
{
public:
    void RunFrame(float) override { frames.fetch_add(1); }
    std::atomic<uint32_t> frames{0};
};
} // namespace

TEST(WorldFrames, EveryFrameWorldRunsPastTheFirstSixtyFour)
{
    RunAsMainTask(2, true, [] {
        std::vector<std::unique_ptr<CountingWorld>> worlds;
        std::vector<World*> list;
        // Seventy worlds are six more than 64, so a run that stopped at the first 64 would leave
        // six counters at 0.
        for (int i = 0; i < 70; ++i)
        {
            worlds.push_back(std::make_unique<CountingWorld>());
            // The raw pointers stay valid while the owning vector grows, since growth moves the
            // unique pointers and not the worlds.
            list.push_back(worlds.back().get());
        }
        // The counters are read right after this call, so it must not return before every world's
        // frame is done.
        WorldManager::RunWorldFrames(list.data(), list.size(), 0.016f);
        for (const auto& w : worlds)
            EXPECT_EQ(w->frames.load(), 1u);
    });
}
