// World manager with fake worlds: listener order and frames of loads, activations and switches,
// refused requests, listener removal, and quits that end with every world gone.
#include "FakeWorld.h"
#include "application/world/WorldManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class RecordingListener : public WorldListener
{
public:
    std::vector<std::string> events;
    // Points at the owner's frame counter, read at the moment of the event; while it is null,
    // events carry frame 0.
    uint32_t* frame = nullptr;
    void Record(const char* what, World* w)
    {
        // Event text is frame, callback and world name, so "6:Activating:Park" can be compared
        // whole or cut after its first colon when the frame does not matter.
        events.push_back(std::to_string(frame ? *frame : 0) + ":" + what + ":" + w->Name().CStr());
    }
    void OnWorldCreated(World* w) override { Record("Created", w); }
    void OnWorldLoaded(World* w) override { Record("Loaded", w); }
    void OnWorldActivating(World* w) override { Record("Activating", w); }
    void OnWorldActivated(World* w) override { Record("Activated", w); }
    void OnWorldInactive(World* w) override { Record("Inactive", w); }
    void OnWorldInactiveLate(World* w) override { Record("InactiveLate", w); }
    void OnWorldDeactivating(World* w) override { Record("Deactivating", w); }
};

struct WorldManagerFixture : ::testing::Test
{
    // The manager is built with the factory's address. Members are destroyed in reverse order, so
    // declaring the factory first lets it outlive the manager.
    FakeWorldFactory factory;
    WorldManager manager{&factory};
    RecordingListener listener;
    uint32_t frame = 0;

    void SetUp() override
    {
        listener.frame = &frame;
        manager.AddListener(&listener);
    }
    // The manager's part of one frame, in frame order, without the worlds' tasks.
    void Frame()
    {
        // Counted up before the manager runs, so events of the first frame carry 1.
        ++frame;
        manager.Update(0.016f, 0);
        manager.Maintain();
        manager.RunRenderPhase();
    }
    // Runs at most 20 frames until the name can be found, and returns null if it still cannot.
    World* Load(const char* name)
    {
        EXPECT_TRUE(manager.LoadWorld(name));
        for (int i = 0; i < 20 && !manager.FindWorld(name); ++i)
            Frame();
        return manager.FindWorld(name);
    }
    // The cap of 20 frames turns a manager that never settles into a failed check instead of a
    // hang.
    void RunUntilIdle()
    {
        for (int i = 0; i < 20 && !manager.IsIdle(); ++i)
            Frame();
    }
};

TEST(WorldManager, KeepsAnInertDebugScreenForItsLifeAndNamesItsDebugValue)
{
    const uint32_t before = DebugScreen::RegisteredCount();
    {
        FakeWorldFactory factory;
        WorldManager manager(&factory);
        EXPECT_EQ(DebugScreen::RegisteredCount(), before + 1);
        EXPECT_STREQ(manager.GetDebugValueName(), "WorldManager");
    }
    EXPECT_EQ(DebugScreen::RegisteredCount(), before);
}

TEST_F(WorldManagerFixture, ActivatingANewWorldSetsThePointerFirstAndActivatesInTheNextRenderSetUp)
{
    World* park = Load("Park");
    ASSERT_NE(park, nullptr);
    EXPECT_EQ(manager.GetWorldStatus("park"), WorldManager::kReady);
    listener.events.clear();
    const uint32_t start = frame;
    ASSERT_TRUE(manager.ActivateWorld(park, true));
    // One frame written out by hand, because the state has to be checked between the update and
    // the render phase: the pointer already names the new world while that world is still
    // activating.
    ++frame;
    manager.Update(0.016f, 0);
    EXPECT_EQ(manager.GetActiveWorld(), park);
    EXPECT_EQ(park->State(), kWorldActivating);
    manager.Maintain();
    manager.RunRenderPhase();
    EXPECT_EQ(park->State(), kWorldActivating);
    Frame();
    EXPECT_EQ(park->State(), kWorldActive);
    // With start at 5, Activating is expected in frame 6 and Activated in frame 7; the render
    // phase of frame 6 must not finish the activation.
    const std::vector<std::string> expected = {std::to_string(start + 1) + ":Activating:Park",
                                               std::to_string(start + 2) + ":Activated:Park"};
    EXPECT_EQ(listener.events, expected);
}

TEST_F(WorldManagerFixture, SwitchingWorldsNotifiesInOrder)
{
    World* a = Load("A");
    World* b = Load("B");
    ASSERT_TRUE(manager.ActivateWorld(a, false));
    RunUntilIdle();
    listener.events.clear();
    ASSERT_TRUE(manager.ActivateWorld(b, false));
    RunUntilIdle();
    std::vector<std::string> names;
    for (const std::string& e : listener.events)
        names.push_back(e.substr(e.find(':') + 1));
    // The new world starts activating before the old one is reported inactive, so for a while
    // listeners see both in transition. Frame numbers are cut off, as only the order is fixed
    // here.
    const std::vector<std::string> expected = {"Deactivating:A", "Activating:B", "Inactive:A", "InactiveLate:A",
                                               "Activated:B"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(a->State(), kWorldInactive);
    EXPECT_EQ(b->State(), kWorldActive);
}

TEST_F(WorldManagerFixture, RequestsWhileStepsAreQueuedAreRefused)
{
    EXPECT_TRUE(manager.DeactivateWorld(false));  // nothing active: true, nothing queued
    EXPECT_TRUE(manager.IsIdle());
    EXPECT_TRUE(manager.LoadWorld("A"));
    // No frame has run since the first request, so its steps are still queued and a second request
    // returns false.
    EXPECT_FALSE(manager.LoadWorld("B"));
    EXPECT_FALSE(manager.DeactivateWorld(false));
    EXPECT_EQ(manager.GetWorldStatus("Nowhere"), WorldManager::kNotPresent);
    RunUntilIdle();
    EXPECT_NE(manager.FindWorld("a"), nullptr);
    manager.SetQuitting();
    // While quitting, a load request returns true but queues nothing, as the idle check shows.
    EXPECT_TRUE(manager.LoadWorld("C"));
    EXPECT_TRUE(manager.IsIdle());
}

TEST_F(WorldManagerFixture, AFailedLoadDestroysTheWorldWithoutTellingListeners)
{
    factory.failNext = true;
    ASSERT_TRUE(manager.LoadWorld("Broken"));
    Frame();
    RunUntilIdle();
    EXPECT_EQ(manager.GetWorldStatus("Broken"), WorldManager::kNotPresent);
    EXPECT_EQ(factory.destroyed, 1u);
    // Stops the test before the next line can index an empty list. One entry means that neither
    // Loaded nor an event of the teardown was sent.
    ASSERT_EQ(listener.events.size(), 1u);
    EXPECT_NE(listener.events[0].find("Created"), std::string::npos);
}

TEST_F(WorldManagerFixture, AListenerRemovingItselfInInactiveMissesInactiveLate)
{
    struct SelfRemoving : RecordingListener
    {
        WorldManager* manager = nullptr;
        void OnWorldInactive(World* w) override
        {
            Record("Inactive", w);
            // Removes the listener from inside the manager's own notification, so the manager's
            // list changes while it is calling listeners.
            manager->RemoveListener(this);
        }
    } remover;
    remover.manager = &manager;
    World* a = Load("A");
    World* b = Load("B");
    manager.AddListener(&remover);
    manager.ActivateWorld(a, false);
    RunUntilIdle();
    manager.ActivateWorld(b, false);
    RunUntilIdle();
    // A further switch, which would add events if the listener were still registered.
    manager.ActivateWorld(a, false);
    RunUntilIdle();
    std::vector<std::string> names;
    for (const std::string& e : remover.events)
        names.push_back(e.substr(e.find(':') + 1));
    const std::vector<std::string> expected = {"Activating:A", "Activated:A", "Deactivating:A", "Activating:B",
                                               "Inactive:A"};
    EXPECT_EQ(names, expected);
}

TEST_F(WorldManagerFixture, AQuitWithActiveInactiveAndAbortedWorldsEnds)
{
    World* a = Load("A");
    Load("B");
    manager.ActivateWorld(a, false);
    RunUntilIdle();
    // Five steps keep the load unfinished when the cancel comes after one frame.
    factory.loadSteps = 5;
    ASSERT_TRUE(manager.LoadWorld("Aborted"));
    Frame();
    ASSERT_TRUE(manager.CancelLoad("ABORTED"));
    for (int i = 0; i < 5; ++i)
        Frame();
    // An aborted world stays in the manager and can still be found until the quit removes it.
    ASSERT_NE(manager.FindWorld("Aborted"), nullptr);
    EXPECT_EQ(manager.FindWorld("Aborted")->State(), kWorldAborted);
    manager.SetQuitting();
    for (int i = 0; i < 30 && !manager.IsEmpty(); ++i)
        Frame();
    EXPECT_TRUE(manager.IsEmpty());
    // A was active, B inactive and the third aborted: one destruction for each.
    EXPECT_EQ(factory.destroyed, 3u);
}
// A quit that comes while a world is still loading cancels the load: the quit does not wait on it
// (a load that never settles held the quit for ever), and the world goes like an aborted one.
TEST_F(WorldManagerFixture, AQuitDuringALoadCancelsItAndEnds)
{
    // Far more steps than the frames run here, so the manager can become empty only by giving up
    // the load.
    factory.loadSteps = 1000000;
    ASSERT_TRUE(manager.LoadWorld("Slow"));
    Frame();
    EXPECT_EQ(manager.GetWorldStatus("Slow"), WorldManager::kLoading);
    manager.SetQuitting();
    for (int i = 0; i < 30 && !manager.IsEmpty(); ++i)
        Frame();
    EXPECT_TRUE(manager.IsEmpty());
    EXPECT_EQ(factory.destroyed, 1u);
}
} // namespace
