// A world loaded over frames by its loader, with fake resource, package, entity and script owners.
#include "kestro/src/core/worlds/WorldLoader.h"

#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/worlds/EngineWorldLoadServices.h"

#include "core/tasks/TaskTestSupport.h"
#include "core/worlds/FakeLoadServices.h"
#include "core/worlds/TestGameWorld.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaRef.h"
#include "script/host/LuaStateHolder.h"
#include "script/vm/LuaAux.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Kestro::Lua;

namespace
{
class LoadingWorld final : public World
{
public:
    LoadingWorld(const WorldCreateParams& params, const WorldLoadDescription* description)
        : World(params), m_description(description)
    {
    }
    const WorldLoadDescription* GetLoadDescription() override { return m_description; }

private:
    const WorldLoadDescription* m_description;
};

class FakePresentation final : public WorldLoadPresentation
{
public:
    void Begin(int32_t value) override { begun.push_back(value); }
    bool IsReady() override { return ++queries > readyAfter; }
    std::vector<int32_t> begun;
    int queries = 0;
    int readyAfter = 2;
};

const char* kLoaderArchives[] = {"base.pak", "extra.pak"};
const char* kGroupPresent[] = {"dlc.pak", "base.pak"};
const char* kGroupMissing[] = {"missing.pak"};
const WorldConditionalArchives kLoaderGroups[] = {{"dlc/present.txt", kGroupPresent, 2}, {"dlc/absent.txt", kGroupMissing, 1}};
const char* kPackages[] = {"Shared", "Park"};
const char* kEntitiesA[] = {"Sun", "Sky"};

// The world script: "Load" yields twice and notes the world name at each resume.
const char* kWorldScript = R"(
names = {}
WorldScript = {}
function WorldScript.Load(script, loader)
  keptLoader = loader
  names[#names + 1] = loader:GetWorldName()
  coroutine.yield()
  names[#names + 1] = loader:GetWorldName()
  coroutine.yield()
  names[#names + 1] = tostring(script == WorldScript)
end
)";

struct WorldLoaderFixture : ::testing::Test
{
    void SetUp() override
    {
        Kestro::LuaManager::Start(0x1000000, LuaManagerSettings{});
        L = Kestro::LuaManager::MainStateHolder()->State();
        ASSERT_EQ(luaL_dostring(L, kWorldScript), 0) << lua_tostring(L, -1);
        description.archives = kLoaderArchives;
        description.archiveCount = 2;
        description.conditionalArchives = kLoaderGroups;
        description.conditionalArchiveCount = 2;
        description.assetPackages = kPackages;
        description.assetPackageCount = 2;
        description.entitiesA = kEntitiesA;
        description.entityCountA = 2;
        services.existing.push_back("plat/dlc/present.txt");
    }
    void TearDown() override { Kestro::LuaManager::Shutdown(); }
    std::string Global(const char* expression)
    {
        const std::string chunk = std::string("return tostring(") + expression + ")";
        EXPECT_EQ(luaL_dostring(L, chunk.c_str()), 0);
        std::string s = lua_tostring(L, -1);
        lua_pop(L, 1);
        return s;
    }
    // Frames until the loader is done or failed (at most 100); the state after each frame.
    std::vector<uint32_t> Load(World& world, WorldLoadPresentation* presentation = nullptr, bool abortEarly = false)
    {
        WorldLoader loader;
        loader.Init(&world, &services, nullptr, presentation);
        std::vector<uint32_t> states;
        for (int frame = 0; frame < 100 && !loader.Done() && !loader.Failed(); ++frame)
        {
            if (abortEarly && frame == 3)
                loader.abort = 1;
            world.RenderLoadStep();
            world.AdvanceLoad(loader);
            states.push_back(loader.stage);
        }
        overlayIds.assign(world.OverlayIdList().begin(), world.OverlayIdList().end());
        return states;
    }
    static int Frames(const std::vector<uint32_t>& states, uint32_t state)
    {
        int n = 0;
        for (uint32_t s : states)
            n += s == state;
        return n;
    }

    lua_State* L = nullptr;
    WorldLoadDescription description;
    FakeLoadServices services;
    std::vector<uint32_t> overlayIds;
};

TEST_F(WorldLoaderFixture, AWorldLoadsOverFramesFromItsDescription)
{
    RunAsMainTask(2, false, [&] {
        WorldAppServices app;
        LoadingWorld world(app.Params("Lakeside"), &description);
        const std::vector<uint32_t> states = Load(world);
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.back(), WorldLoader::kFinished);
        EXPECT_EQ(world.State(), uint32_t(kWorldInactive));
        // The present group adds its archives, the absent one nothing; base.pak is mounted twice
        // but recorded once.
        EXPECT_EQ(services.mounted, (std::vector<std::string>{"plat/base.pak", "plat/extra.pak", "plat/dlc.pak", "plat/base.pak"}));
        EXPECT_EQ(overlayIds, (std::vector<uint32_t>{1, 2, 3}));
        EXPECT_EQ(services.overlayUpdates, 1);
        EXPECT_EQ(services.applies, 1);
        EXPECT_EQ(services.packageNames, (std::vector<std::string>{"Shared", "Park"}));
        EXPECT_EQ(world.AssetPackages().Count(), 2u);
        // Packages loading for three frames hold the load in state 2.
        EXPECT_GE(Frames(states, 2), 2);
        // One entity per frame in one batch; the empty list B still takes a token and settles.
        EXPECT_EQ(services.queued, (std::vector<std::string>{"Sun@101", "Sky@101"}));
        EXPECT_EQ(services.token, 102u);
        // Frames ending in state 6: the one that entered it, one of pending modules, and two of
        // Load's yields; its third resume, on the next frame, ends the state.
        EXPECT_EQ(Frames(states, 6), 4);
        // Unloaded modules' values are released once, though the pending modules span two frames.
        EXPECT_EQ(services.unloadedReleases, 1);
        EXPECT_EQ(Global("table.concat(names, ',')"), "Lakeside,Lakeside,true");
        EXPECT_EQ(services.budget, WorldLoader::kCollectionBudgetMicroseconds);
        EXPECT_EQ(services.released, (std::vector<int64_t>{7}));
    });
    // A loader object kept past its load answers with an argument error, not a freed loader.
    EXPECT_EQ(Global("select(1, pcall(keptLoader.GetWorldName, keptLoader))"), "false");
    EXPECT_EQ(Global("select(1, pcall(keptLoader.GetWorldName, {}))"), "false");
}

TEST_F(WorldLoaderFixture, AnAbortedLoadRunsToItsEndAndEndsAborted)
{
    RunAsMainTask(2, false, [&] {
        WorldAppServices app;
        LoadingWorld world(app.Params("Lakeside"), &description);
        const std::vector<uint32_t> states = Load(world, nullptr, true);
        EXPECT_EQ(states.back(), WorldLoader::kFinished);
        EXPECT_EQ(world.State(), uint32_t(kWorldAborted));
        EXPECT_EQ(services.queued.size(), 2u);
    });
}

// Archives or packages that can never load, and a load cancelled while it waits for them, end the
// load aborted at once: nothing of the world is set up and no entity is made, and the quit or the
// caller never waits on them.
TEST_F(WorldLoaderFixture, FailedContentOrACancelEndsTheWaitForLoadsAborted)
{
    struct Case
    {
        const char* name;
        bool failedOverlay, packagesFail, cancel, contentFailed;
    } cases[] = {{"failed archive", true, false, false, true},
                 {"failed asset package", false, true, false, true},
                 {"cancelled while waiting", false, false, true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        services = FakeLoadServices();
        services.overlayFrames = 1000000;  // the archives never finish on their own
        services.failedOverlay = c.failedOverlay;
        services.packagesFail = c.packagesFail;
        RunAsMainTask(2, false, [&] {
            WorldAppServices app;
            LoadingWorld world(app.Params("Lakeside"), &description);
            WorldLoader loader;
            loader.Init(&world, &services, nullptr, nullptr);
            for (int frame = 0; frame < 100 && !loader.Done(); ++frame)
            {
                if (c.cancel && frame == 5)
                    loader.abort = 1;
                world.RenderLoadStep();
                world.AdvanceLoad(loader);
            }
            EXPECT_TRUE(loader.Done());
            EXPECT_EQ(loader.ContentFailed(), c.contentFailed);
            EXPECT_EQ(world.State(), uint32_t(kWorldAborted));
            EXPECT_TRUE(services.queued.empty());
        });
    }
}

TEST_F(WorldLoaderFixture, AWorldScriptErrorEndsItsLoadAndTheLoadGoesOnWithListB)
{
    ASSERT_EQ(luaL_dostring(L, "function WorldScript.Load(script, loader) coroutine.yield() error('no park') end"), 0);
    const char* listB[] = {"Gate"};
    description.entitiesB = listB;
    description.entityCountB = 1;
    const int top = lua_gettop(L);
    RunAsMainTask(2, false, [&] {
        WorldAppServices app;
        LoadingWorld world(app.Params("Lakeside"), &description);
        const std::vector<uint32_t> states = Load(world);
        EXPECT_EQ(states.back(), WorldLoader::kFinished);
        EXPECT_EQ(world.State(), uint32_t(kWorldInactive));
        // Entered, pending modules, the yield; the resume that raises ends the state.
        EXPECT_EQ(Frames(states, 6), 3);
        EXPECT_EQ(services.queued, (std::vector<std::string>{"Sun@101", "Sky@101", "Gate@102"}));
    });
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(WorldLoaderFixture, AMissingDescriptionFailsTheLoad)
{
    RunAsMainTask(2, false, [&] {
        WorldAppServices app;
        LoadingWorld world(app.Params("Nowhere"), nullptr);
        const std::vector<uint32_t> states = Load(world);
        EXPECT_EQ(states, (std::vector<uint32_t>{1}));
        EXPECT_TRUE(services.mounted.empty());
    });
}

TEST_F(WorldLoaderFixture, ThePresentationIsBegunAndAwaitedOnlyWhenTheDescriptionAsks)
{
    struct Case
    {
        uint32_t flags;
        size_t begun;
        bool queried;
    } cases[] = {{0, 0, false}, {WorldLoadDescription::kWaitForPresentation, 1, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        FakePresentation presentation;
        description.flags = c.flags;
        RunAsMainTask(2, false, [&] {
            WorldAppServices app;
            LoadingWorld world(app.Params("Lakeside"), &description);
            EXPECT_EQ(Load(world, &presentation).back(), WorldLoader::kFinished);
        });
        EXPECT_EQ(presentation.begun.size(), c.begun);
        if (c.begun)
        {
            EXPECT_EQ(presentation.begun[0], 0);
        }
        EXPECT_EQ(presentation.queries > 0, c.queried);
        services = FakeLoadServices();
        services.existing.push_back("plat/dlc/present.txt");
        luaL_dostring(L, kWorldScript);
    }
}
// The engine's half of the services, with the resource half stubbed.
class EngineServices final : public EngineWorldLoadServices
{
public:
    fStringA MakePlatformContentPath(const fStringA& name) override { return name; }
    bool FileExists(const fStringA&) override { return false; }
    void BeginOverlayUpdate(World&) override {}
    uint32_t AddOverlay(World&, const fStringA&) override { return 0; }
    void ApplyOverlays(World&, ResourceContext*) override {}
    void ProcessCompletedRequests() override {}
    bool OverlaysLoaded(World&) override { return true; }
    WorldAssetPackage* CreateAssetPackage(const fStringA&) override { return nullptr; }
    int64_t RequestCollectionBudget(uint32_t) override { return -1; }
    void ReleaseCollectionBudget(int64_t) override {}
    LuaStateHolder* ScriptState() override { return Kestro::LuaManager::MainStateHolder(); }
    void GetWorldScriptTable(World&, LuaRef& out) override { out.Release(); }
};

TEST_F(WorldLoaderFixture, EngineServicesGiveEachBatchItsOwnTokenAndAnUnusedTokenIsComplete)
{
    RunAsMainTask(2, false, [&] {
        WorldAppServices app;
        LoadingWorld world(app.Params("Lakeside"), &description);
        world.CreateServices();
        world.CreateOverlayStack(0);
        ASSERT_TRUE(world.SetUp(&description));
        EngineServices engine;
        const uint64_t a = engine.TakeRequestToken(world);
        const uint64_t b = engine.TakeRequestToken(world);
        EXPECT_NE(a, b);
        EXPECT_TRUE(engine.HaveRequestsCompleted(world, a));
        EXPECT_TRUE(engine.ProcessPendingScriptModules(WorldLoader::kScriptModuleBudgetSeconds));
        world.SetUpRender(&description);
        world.FinishLoad();
    });
}
} // namespace
