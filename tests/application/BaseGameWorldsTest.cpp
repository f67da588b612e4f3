// The application's own world factory: a plain engine world made from the application's services,
// loaded and activated through the world manager, registering (never owning) the shell's content
// pack manager and the online services hub's interface.
#include "application/BaseGame.h"
#include "application/ShellCallLog.h"
#include "application/world/WorldTestSupport.h"
#include "data/serialisation/WorldSerialisation.h"
#include "kestro/src/core/movie/FMVDescType.h"
#include "kestro/src/core/movie/f3dRecordingMovieDevice.h"
#include "kestro/src/core/movie/fMovie.h"
#include "kestro/src/core/startup/MessageTypeRegistry.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/streaming/ContentPackManager.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/binding/LuaAPI.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/host/binding/ScriptContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
class PlainGame final : public BaseGame
{
public:
    PlainGame() : BaseGame(fArray<fStringA>()) {}
    void* GetGameServices() override { return nullptr; }
    // A world of the application's services with an empty description: nothing to mount.
    World* CreateWorld(const fStringA& name) override
    {
        WorldServices services;
        FillWorldServices(services, name);
        WorldCreateParams params;
        FillWorldCreateParams(params, services);
        for (const std::string& n : undescribed)
            if (n == name.CStr())
                return new World(params);
        params.loadDescription = &description;
        return new World(params);
    }
    // The engine-wide set as the begin of the run would leave it.
    void UseScriptAPIs(ScriptAPIs* apis)
    {
        m_services.scriptAPIs = apis;
        GetWorldManager()->SetScriptAPIs(apis);
    }
    ScriptAPIOwner* ScriptOwner() { return &m_scriptOwner; }
    // The start-up content makes the movie player; these tests start the systems only.
    void SetMovieManager(fMovie* movie) { m_movieManager = movie; }
    WorldLoadDescription description;
    // Names of worlds made without a description.
    std::vector<std::string> undescribed;
};
// A module of the engine-wide set that keeps the context it was last given.
class ContextProbe final : public Kestro::LuaScript::LuaAPI
{
public:
    void RegisterModule(LuaStateHandle) override {}
    void BindModule(Kestro::Lua::lua_State*, LuaRef, const char*) override {}
    void Initialise(ScriptContext* context) override
    {
        LuaAPI::Initialise(context);
        ++initialisations;
    }
    int initialisations = 0;
};
} // namespace

TEST(BaseGameWorlds, TheActiveWorldIsTheScriptSetsContextAndItsContentTheMainScriptsModuleSource)
{
    RunAsMainTask(4, true, [] {
        MessageTypeRegistry::Global().NumberTypes();
        PlainGame game;
        game.InitialiseSystems();
        ASSERT_TRUE(Kestro::LuaManager::IsStarted());
        LuaStateHolder* main = Kestro::LuaManager::MainStateHolder();
        ScriptAPIs apis;
        ContextProbe probe;
        apis.AddModule("probe", &probe);
        apis.Attach(game.ScriptOwner());
        probe.SetOwner(&apis);  // as wrapping the set into a state does
        game.UseScriptAPIs(&apis);
        WorldManager& manager = *game.GetWorldManager();
        EXPECT_EQ(manager.GetScriptAPIs(), &apis);
        // Without a world, scripts resolve names in the application's content.
        ASSERT_NE(game.GetResourceContext(), nullptr);
        EXPECT_EQ(probe.GetResourceSet(), game.GetResourceContext());

        ASSERT_TRUE(manager.LoadWorld(fStringA("Park")));
        for (int i = 0; i < 4000 && manager.GetWorldStatus(fStringA("Park")) != WorldManager::kReady; ++i)
            RunAppFrame(manager);
        World* world = manager.FindWorld(fStringA("Park"));
        ASSERT_NE(world, nullptr);
        // The load's script calls had the loading world as the context; it is gone with them.
        EXPECT_EQ(apis.GetContext(), nullptr);
        EXPECT_EQ(probe.Context(), nullptr);
        // A world's script calls before it is active (its "Activate" runs so) reach that world
        // through the set, in the context the world keeps once active (its timers and receivers
        // are filed under it); the set's own context comes back after them.
        ScriptContext* early = nullptr;
        {
            WorldScriptScope scope(world->CreateParams().scriptHost, &world->GetServiceTable(),
                                   world->GetResourceContext());
            early = apis.GetContext();
            ASSERT_NE(apis.GetContext(), nullptr);
            EXPECT_EQ(probe.Context(), apis.GetContext());
            EXPECT_EQ(apis.GetContext()->FindService(World::kServiceTypeId),
                      static_cast<void*>(static_cast<WorldService*>(world)));
        }
        EXPECT_EQ(apis.GetContext(), nullptr);
        EXPECT_EQ(probe.Context(), nullptr);
        const int loadInitialisations = probe.initialisations;
        // This world shares the application's content: a cleared source shows each switch.
        main->SetSymbolSource(nullptr);
        ASSERT_TRUE(manager.ActivateWorld(world, true));
        RunAppFrame(manager);
        // From the activating step on: the world's services through the set, its content for
        // the main script's modules.
        ScriptContext* context = apis.GetContext();
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context, early);
        EXPECT_EQ(probe.Context(), context);
        EXPECT_EQ(context->FindService(World::kServiceTypeId), static_cast<void*>(static_cast<WorldService*>(world)));
        EXPECT_EQ(context->FindService(0xFFFFu), nullptr);
        EXPECT_EQ(main->SymbolSource(), static_cast<ResourceProvider*>(world->GetResourceContext()));
        ASSERT_NE(world->GetResourceContext(), nullptr);
        EXPECT_EQ(probe.GetResourceSet(), world->GetResourceContext());
        for (int i = 0; i < 500 && world->State() != kWorldActive; ++i)
            RunAppFrame(manager);
        EXPECT_EQ(world->State(), uint32_t(kWorldActive));
        // The active world's own script calls keep the active context as it is.
        {
            const int before = probe.initialisations;
            WorldScriptScope scope(world->CreateParams().scriptHost, &world->GetServiceTable(),
                                   world->GetResourceContext());
            EXPECT_EQ(apis.GetContext(), context);
            EXPECT_EQ(probe.initialisations, before);
        }
        EXPECT_EQ(apis.GetContext(), context);

        main->SetSymbolSource(nullptr);
        ASSERT_TRUE(manager.DeactivateWorld(false));
        for (int i = 0; i < 500 && world->State() != kWorldInactive; ++i)
            RunAppFrame(manager);
        // Deactivating: no world, and the application's content again.
        EXPECT_EQ(apis.GetContext(), nullptr);
        EXPECT_EQ(probe.Context(), nullptr);
        EXPECT_EQ(probe.initialisations, loadInitialisations + 2);
        EXPECT_EQ(main->SymbolSource(), static_cast<ResourceProvider*>(game.GetResourceContext()));
        EXPECT_EQ(probe.GetResourceSet(), game.GetResourceContext());
        ASSERT_TRUE(manager.UnloadWorld(world));
        for (int i = 0; i < 4000 && !manager.IsEmpty(); ++i)
            RunAppFrame(manager);
        EXPECT_TRUE(manager.IsEmpty());
        game.UseScriptAPIs(nullptr);
        apis.Detach();
        game.GetContentPackManager()->Update();
        game.ShutdownSystems();
    });
}

TEST(BaseGameWorlds, TheApplicationMakesAWorldThatLoadsActivatesAndUnloadsWithItsServices)
{
    RunAsMainTask(4, true, [] {
        // The run loop numbers the message types before any world exists.
        MessageTypeRegistry::Global().NumberTypes();
        PlainGame game;
        game.InitialiseSystems();
        f3dRecordingMovieDevice movieDevice;
        FMVDescContextResolver movieDescriptions;
        fMovie movie(&movieDevice, &movieDescriptions);
        game.SetMovieManager(&movie);
        ShellCallLog::Clear();
        ShellCallLog::Enable(true);
        ASSERT_NE(game.GetContentPackManager(), nullptr);
        WorldManager& manager = *game.GetWorldManager();
        ASSERT_TRUE(manager.LoadWorld(fStringA("Park")));
        for (int i = 0; i < 40 && manager.GetWorldStatus(fStringA("Park")) != WorldManager::kReady; ++i)
            RunAppFrame(manager);
        World* world = manager.FindWorld(fStringA("Park"));
        ASSERT_NE(world, nullptr);
        EXPECT_EQ(world->State(), uint32_t(kWorldInactive));
        EXPECT_EQ(world->GetContentPackManager(), game.GetContentPackManager());
        EXPECT_EQ(world->GetResourceContext(), game.GetResourceContext());
        EXPECT_EQ(world->CreateParams().pause, game.GetPauseManager());
        // The hub's interface sits under its interface id, apart from the world services whose
        // ids come from another counter and may be the same number.
        const WorldServiceTable& table = world->GetServiceTable();
        ASSERT_NE(game.GetOnlineServices(), nullptr);
        EXPECT_EQ(table.FindInterface<OnlineServicesInterface>(), game.GetOnlineServices());
        EXPECT_EQ(table.Find<World>(), world);
        EXPECT_EQ(table.Find<Resource::ContentPackManager>(), game.GetContentPackManager());
        for (uint32_t id = 0; id < table.Count(); ++id)
            EXPECT_NE(static_cast<void*>(table.Get(id)), static_cast<void*>(game.GetOnlineServices())) << id;
        // The render system, the movie player and the save owner come from the application.
        WorldRenderSystem* render = world->CreateParams().renderSystem;
        ASSERT_NE(render, nullptr);
        EXPECT_EQ(table.Find<WorldRenderSystem>(), render);
        EXPECT_EQ(table.Find<fMovie>(), &movie);
        ASSERT_NE(world->CreateParams().saveOwner, nullptr);
        ASSERT_NE(world->GetSerialisation(), nullptr);
        EXPECT_EQ(world->GetSerialisation()->GetOwner(), world->CreateParams().saveOwner);

        ASSERT_TRUE(manager.ActivateWorld(world, true));
        for (int i = 0; i < 5 && world->State() != kWorldActive; ++i)
            RunAppFrame(manager);
        EXPECT_EQ(world->State(), uint32_t(kWorldActive));
        EXPECT_EQ(manager.GetActiveWorld(), world);
        for (int i = 0; i < 3; ++i)
            RunAppFrame(manager);

        ASSERT_TRUE(manager.DeactivateWorld(false));
        for (int i = 0; i < 10 && world->State() != kWorldInactive; ++i)
            RunAppFrame(manager);
        ASSERT_TRUE(manager.UnloadWorld(world));
        for (int i = 0; i < 100 && !manager.IsEmpty(); ++i)
            RunAppFrame(manager);
        EXPECT_TRUE(manager.IsEmpty());
        // The unload handed the world's render requests to the application's render system.
        const std::vector<std::string> calls = ShellCallLog::Calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("Render.ReleasePendingRequests Park")), 1);
        ShellCallLog::Enable(false);
        ShellCallLog::Clear();
        game.SetMovieManager(nullptr);
        // Still the application's: it stops and goes with the systems.
        ASSERT_NE(game.GetContentPackManager(), nullptr);
        game.GetContentPackManager()->Update();
        game.ShutdownSystems();
    });
}

TEST(BaseGameWorlds, AWorldWithoutADescriptionFailsToLoadAndIsDestroyed)
{
    RunAsMainTask(4, true, [] {
        MessageTypeRegistry::Global().NumberTypes();
        PlainGame game;
        game.undescribed.push_back("Nowhere");
        game.InitialiseSystems();
        WorldManager& manager = *game.GetWorldManager();
        ASSERT_TRUE(manager.LoadWorld(fStringA("Nowhere")));
        uint32_t status = WorldManager::kLoading;
        for (int i = 0; i < 10 && status == WorldManager::kLoading; ++i)
        {
            RunAppFrame(manager);
            status = manager.GetWorldStatus(fStringA("Nowhere"));
        }
        EXPECT_NE(status, WorldManager::kReady);
        for (int i = 0; i < 10 && !manager.IsEmpty(); ++i)
            RunAppFrame(manager);
        EXPECT_TRUE(manager.IsEmpty());
        EXPECT_EQ(manager.FindWorld(fStringA("Nowhere")), nullptr);
        game.ShutdownSystems();
    });
}
