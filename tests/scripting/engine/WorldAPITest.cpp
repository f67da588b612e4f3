// api.world over a world manager with fake worlds: yielding loads, activations, deactivations and
// unloads that return on the frame their status turns, refused requests and their texts, status
// queries, the description names and Invoke's context.
#include "ApplicationScriptFixture.h"

#include <gtest/gtest.h>

namespace
{
// Resumes the coroutine `co` once; true once it has ended.
const char kDriver[] = "function step() local ok, e = coroutine.resume(co); assert(ok, e); "
                       "return coroutine.status(co) == 'dead' end";

class WorldRequests : public ApplicationScripts
{
protected:
    // Resumes `co` once per frame until it ends; the frames it took. While it waits, `waiting`
    // must hold.
    template <class Check>
    int FramesUntilDone(Check waiting)
    {
        for (int frames = 0; frames < 20; ++frames)
        {
            EXPECT_EQ(Run("finished = step()"), "");
            lua_getglobal(L, "finished");
            const bool finished = lua_toboolean(L, -1);
            lua_pop(L, 1);
            if (finished)
                return frames;
            EXPECT_TRUE(waiting());
            Frame();
        }
        ADD_FAILURE() << "the coroutine never ended";
        return -1;
    }
};

TEST_F(WorldRequests, YieldingWorldRequestsReturnOnTheFrameTheirStatusTurns)
{
    ASSERT_EQ(Run(kDriver), "");
    ASSERT_EQ(Run("co = coroutine.create(function() api.world.Load('Park'); loaded = api.world.IsLoaded('Park') end)"),
              "");
    // Each frame before the end the world is still loading; the main thread never waits.
    EXPECT_GT(FramesUntilDone([&] {
                  World* world = app.worlds.FindWorld(fStringA("Park"));
                  return !world || !WorldManager::IsWorldLoaded(world);
              }),
              0);
    EXPECT_EQ(Run("assert(loaded)"), "");
    World* park = app.worlds.FindWorld(fStringA("park"));
    ASSERT_NE(park, nullptr);
    EXPECT_EQ(Run("assert(api.world.GetStatus('Park') == 'inactive' and api.world.GetLoadStatus('PARK') == 0)\n"
                  "assert(api.world.GetLoadStatus('Nowhere') == api.world.LoadStatus_NotLoaded)\n"
                  "assert(api.world.GetStatus('Nowhere') == nil and api.world.GetActive() == '')"),
              "");

    // Activation: the coroutine returns on the frame the manager is idle again.
    ASSERT_EQ(Run("co = coroutine.create(function() api.world.Activate('Park', 1) end)"), "");
    EXPECT_GT(FramesUntilDone([&] { return !app.worlds.IsIdle(); }), 0);
    EXPECT_EQ(app.worlds.GetActiveWorld(), park);
    EXPECT_EQ(Run("assert(api.world.GetActive() == 'park' and api.world.IsActive('park'))"), "");

    // The main thread starts a deactivation and returns at once; a second request while it is
    // queued is refused with the method's text.
    EXPECT_EQ(Run("api.world.Deactivate()"), "");
    EXPECT_FALSE(app.worlds.IsIdle());
    EXPECT_EQ(Run("api.world.LoadAsync('Menu')"), "Failed to load world Menu.");
    EXPECT_EQ(Run("api.world.Load('Menu')"), "Failed to load world Menu.");
    for (int i = 0; i < 20 && !app.worlds.IsIdle(); ++i)
        Frame();
    EXPECT_EQ(Run("api.world.Deactivate('Park')"), "Failed to deactivate world Park.");
    EXPECT_EQ(Run("api.world.Deactivate()"), "");
    EXPECT_EQ(Run("api.world.Activate('Nowhere')"), "Failed to activate world Nowhere.");

    // Unload waits until IsLoaded answers false.
    ASSERT_EQ(Run("co = coroutine.create(function() api.world.Unload('park') end)"), "");
    EXPECT_GT(FramesUntilDone([&] { return WorldManager::IsWorldLoaded(park); }), 0);
    EXPECT_EQ(Run("assert(not api.world.IsLoaded('Park'))\n"
                  "assert(api.world.GetLoadStatus('Park') == api.world.LoadStatus_NotLoaded)"),
              "");
    Frame();
    EXPECT_EQ(app.worlds.FindWorld(fStringA("Park")), nullptr);
    EXPECT_EQ(Run("api.world.Unload('Park')"), "Failed to unload world Park.");
}

TEST_F(ApplicationScripts, AnAbortedLoadReportsItsStatus)
{
    app.factory.loadSteps = 5;
    ASSERT_EQ(Run("api.world.LoadAsync('Park')"), "");
    Frame();
    EXPECT_EQ(Run("assert(api.world.GetLoadStatus('Park') == api.world.LoadStatus_Pending)\n"
                  "assert(api.world.AbortLoad('Park') and not api.world.AbortLoad('Menu'))"),
              "");
    for (int i = 0; i < 20 && !app.worlds.IsIdle(); ++i)
        Frame();
    EXPECT_EQ(Run("assert(api.world.GetLoadStatus('Park') == api.world.LoadStatus_Aborted)\n"
                  "assert(api.world.GetStatus('Park') == 'load aborted', api.world.GetStatus('Park'))"),
              "");
}

TEST_F(ApplicationScripts, InvokeRunsInTheNamedWorldsContextAndRestoresIt)
{
    ASSERT_EQ(Run("api.world.LoadAsync('Park')"), "");
    for (int i = 0; i < 20 && !app.worlds.IsIdle(); ++i)
        Frame();
    ASSERT_EQ(Run("api.world.LoadAsync('Menu')"), "");
    for (int i = 0; i < 20 && !app.worlds.IsIdle(); ++i)
        Frame();
    World* park = app.worlds.FindWorld(fStringA("Park"));
    World* menu = app.worlds.FindWorld(fStringA("Menu"));
    ASSERT_TRUE(park && menu);
    ASSERT_TRUE(app.worlds.ActivateWorld(park, false));
    for (int i = 0; i < 20 && !app.worlds.IsIdle(); ++i)
        Frame();
    ActiveWorldScope active;
    active.world = park;
    set->SetContext(&active);
    // A world without services cannot be invoked.
    EXPECT_EQ(Run("assert(api.world.Invoke('Menu', function() end) == false)"), "");
    menu->GetServiceTable().Register(menu);
    EXPECT_EQ(Run("assert(api.world.GetCurrent() == 'park')\n"
                  "assert(api.world.Invoke('MENU', function()\n"
                  "  inside = api.world.GetCurrent() .. ' ' .. api.world.GetActive() end))\n"
                  "assert(inside == 'menu park', inside)\n"
                  "assert(api.world.GetCurrent() == 'park')\n"
                  "assert(api.world.Invoke('Nowhere', print) == false and api.world.Invoke(nil, print) == false)"),
              "");
    EXPECT_EQ(Run("api.world.Invoke('Menu', function() error('inside menu', 0) end)"), "inside menu");
    EXPECT_EQ(set->GetContext(), &active);
    EXPECT_EQ(set->world.Context(), &active);
    EXPECT_EQ(Run("assert(api.world.GetCurrent() == 'park' and api.world.GetActive() == 'park')\n"
                  "assert(api.world.IsShuttingDown() == false and api.world.IsNetworkEnabled('Park') == false)\n"
                  "assert(api.world.GetWorldAPIs() == nil)\n"
                  "local names = api.world.GetValidWorldNames('PARK')\n"
                  "assert(#names == 2, #names)\n"
                  "assert(#api.world.GetValidWorldNames() == 3 and #api.world.GetValidWorldNames('') == 3)\n"
                  "assert(api.world.GetGPDataResources('Nowhere') == nil)"),
              "");
    set->SetContext(nullptr);
    EXPECT_EQ(Run("assert(api.world.GetCurrent() == nil)"), "");
}
} // namespace
