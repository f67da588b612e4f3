// The game's application object.
#include "Src/Game/Application/GameApplication.h"

#include "Src/Game/Application/GameIcons.h"
#include "Src/Game/Script/PlayerOptionsAPIs.h"
#include "Src/Game/Settings/PlayerSettings.h"
#include "Src/Game/Interface/CursorManager.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "Src/Game/Interface/GameCursors.h"
#include "Src/Game/Interface/InterfaceOptionsBinding.h"
#include "Src/Game/Application/GameResourceTypes.h"
#include "Src/Game/GameLog.h"
#include "Src/Game/Save/SaveManager.h"
#include "application/players/Player.h"
#include "application/players/PlayerManager.h"
#include "script/vm/Lua.h"
#include "Src/Game/Script/GameScriptAPIs.h"
#include "Src/Game/Park/HeadlessLampRenderSide.h"
#include "Src/Game/Park/MoneyComponentManager.h"
#include "Src/Game/Park/NightLightingComponentManager.h"
#include "Src/Game/Park/ParkBoundsService.h"
#include "Src/Game/Park/ParkOpenForGuestsState.h"
#include "Src/Game/Park/ParkRatingComponentManager.h"
#include "Src/Game/Park/ParkThemingComponentManager.h"
#include "Src/Game/Park/ParkTimeComponentManager.h"
#include "Src/Game/World/GameWorld.h"
#include "application/WorldServices.h"
#include "data/save/SaveSystem.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/resource/TextResourceType.h"
#include "kestro/src/core/startup/CommandLine.h"
#include "kestro/src/core/startup/TaskThreadPlan.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/window/fWindowDesc.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "application/world/WorldManager.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
GameApplication* g_signalledGame = nullptr;

// Ctrl+C or a termination request quits like the window's close: the game thread sees it at
// its next frame.
void OnQuitSignal(int)
{
    if (g_signalledGame)
        g_signalledGame->OnWindowClose();
}
} // namespace

GameApplication::GameApplication(const fArray<fStringA>& arguments) : BaseGame(arguments)
{
    const char* headless = getenv("KESTRO_HEADLESS");
    if (!CommandLine::IsInteractive() || (headless && strcmp(headless, "1") == 0))
        m_settings.quitAfter = kHeadlessQuitAfter;
    // The stand-ins' calls go to the log only: a long run must not keep them.
    m_worldCalls.SetKeep(false);
    m_worldCalls.SetEcho(true);
    g_signalledGame = this;
    signal(SIGINT, &OnQuitSignal);
    signal(SIGTERM, &OnQuitSignal);
}

GameApplication::~GameApplication()
{
    DestroySaveManager();
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    g_signalledGame = nullptr;
}

namespace
{
// A save type's title: the text resource of its key in the application's content, unpacked;
// empty when the text is missing.
fStringW SaveTypeTitle(void* game, const char* key)
{
    fStringW title;
    ResourceContext* resources = static_cast<GameApplication*>(game)->GetResourceContext();
    TextResourceType* texts = TextResourceType::Get();
    if (!resources || !texts)
        return title;
    ResourceReference text(texts->MakeSymbolKey(key), resources);
    if (const void* record = text.Data())
        fStringW::ReadPacked(record, title);
    return title;
}

// The park a park save writes and loads: the active world's.
Serialisation::WorldSaveRequests* ActiveWorldSaves(void* game)
{
    WorldManager* worlds = static_cast<GameApplication*>(game)->GetWorldManager();
    World* world = worlds ? worlds->GetActiveWorld() : nullptr;
    return world ? world->GetSaveRequests() : nullptr;
}
} // namespace

void GameApplication::CreateSaveManager()
{
    if (m_saveManager)
        return;
    m_savePlayers = new (std::nothrow) PlayerManagerPlayers(&m_playerManager);
    m_saveManager = new (std::nothrow) SaveManager(m_savePlayers, nullptr);
    if (m_saveManager)
    {
        m_saveManager->SetTextLookup(&SaveTypeTitle, this);
        m_saveManager->SetCurrentWorldSource(&ActiveWorldSaves, this);
    }
}

void GameApplication::DestroySaveManager()
{
    delete m_saveManager;
    m_saveManager = nullptr;
    delete m_savePlayers;
    m_savePlayers = nullptr;
}

void GameApplication::Fault(const char* what)
{
    fLogError(g_logGame, "Game", "%s", what);
    m_faults.fetch_add(1);
}

void GameApplication::InitialiseSystems()
{
    if (!TaskScheduler::IsAffinityThread(kTaskAffinityMain))
        Fault("the run loop task ran off the game thread");
    m_cursorManager = m_cursorManagerFails ? nullptr : GameCursors::CreateCursorManager(this);
    BaseGame::InitialiseSystems();
    GameResourceTypes::Register();
    // The session's local user plays: it signs in as the game owner and is the active player,
    // so the saves have their user from the start.
    if (PlayerManager* players = GetPlayerManager())
    {
        PlayerHandle owner = players->RequestSignInGameOwner(0);
        if (players->IsSignedIn(owner.Get()))
            players->SetActivePlayer(owner.Get());
    }
    if (m_saveManager)
    {
        m_saveManager->Database().SetState(Kestro::LuaManager::IsStarted() ? Kestro::LuaManager::MainStateHolder() : nullptr);
        m_saveManager->Init(GetSaveSystemApplication(), GetPlayerManager());
        SetSaveSystem(m_saveManager->GetSaveSystem());
    }
}

void GameApplication::LoadStartupContent()
{
    BaseGame::LoadStartupContent();
    // The options as the group's chosen preset has them; the binding keeps its own copy.
    InterfaceOptions options;
    GetConfigManager().ApplyCurrentPreset(&options);
    m_sharedObjects = new (std::nothrow) UISharedObjectTable();
    m_interfaceOptions = new (std::nothrow) InterfaceOptionsBinding(m_sharedObjects, options);
}

void GameApplication::PublishInterfaceOptions(InterfaceOptionsBinding* binding)
{
    // The engine-wide set's "uioptions" pushes the player's accent and scale to the interface; the
    // binding is taken back before it goes.
    ScriptAPIs* set = m_services.scriptAPIs;
    if (auto* options = set ? dynamic_cast<Game::LuaScript::API::UIOptionsAPI*>(set->FindModule("uioptions")) : nullptr)
        options->SetBinding(binding);
}

void GameApplication::ShutdownSystems()
{
    GameResourceTypes::Unregister();
    if (m_saveManager)
    {
        SetSaveSystem(nullptr);
        m_saveManager->Shutdown();
        m_saveManager->Database().SetState(nullptr);
    }
    delete m_cursorManager;
    m_cursorManager = nullptr;
    BaseGame::ShutdownSystems();
}

void GameApplication::UnloadContent()
{
    PublishInterfaceOptions(nullptr);
    delete m_interfaceOptions;
    m_interfaceOptions = nullptr;
    delete m_sharedObjects;
    m_sharedObjects = nullptr;
    BaseGame::UnloadContent();
}

ScriptAPIs* GameApplication::CreateScriptAPIs()
{
    // BaseGame attaches the set to the application and keeps it. The start-up content (with the
    // interface's "Options") is loaded before the set is made: its options object gets it here.
    EngineScriptAPIs* set = EngineScriptAPIs::Create();
    for (uint32_t i = 0; set && i < set->ObjectCount(); ++i)
        if (auto* options = dynamic_cast<Game::LuaScript::API::UIOptionsAPI*>(set->Object(i)))
            options->SetBinding(m_interfaceOptions);
    return set;
}

namespace
{
// gameworlds.Request(name): the application loads that world and activates it once loaded.
int ScriptRequestWorld(Kestro::Lua::lua_State* L)
{
    using namespace Kestro::Lua;
    auto* game = static_cast<GameApplication*>(lua_touserdata(L, lua_upvalueindex(1)));
    const char* name = lua_tostring(L, 1);
    if (!game || !name || !name[0])
    {
        lua_pushboolean(L, 0);
        return 1;
    }
    game->RequestWorld(fStringA(name));
    lua_pushboolean(L, 1);
    return 1;
}

// gameworlds.IsActive(): true once the requested world is the active world.
int ScriptRequestedWorldActive(Kestro::Lua::lua_State* L)
{
    using namespace Kestro::Lua;
    auto* game = static_cast<GameApplication*>(lua_touserdata(L, lua_upvalueindex(1)));
    lua_pushboolean(L, game && game->RequestedWorld() ? 1 : 0);
    return 1;
}
} // namespace

MainScriptHost* GameApplication::CreateScriptHost(const fStringA& moduleName)
{
    if (Kestro::LuaManager::IsStarted())
    {
        using namespace Kestro::Lua;
        lua_State* L = Kestro::LuaManager::MainStateHolder()->State();
        lua_newtable(L);
        lua_pushlightuserdata(L, this);
        lua_pushcclosure(L, &ScriptRequestWorld, 1);
        lua_setfield(L, -2, "Request");
        lua_pushlightuserdata(L, this);
        lua_pushcclosure(L, &ScriptRequestedWorldActive, 1);
        lua_setfield(L, -2, "IsActive");
        lua_setglobal(L, "gameworlds");
    }
    return BaseGame::CreateScriptHost(moduleName);
}

void GameApplication::RequestWorld(const fStringA& name)
{
    m_requestedWorld = name;
    m_worldRequestState = 1;
}

World* GameApplication::RequestedWorld() const
{
    WorldManager* worlds = GetWorldManager();
    if (m_worldRequestState != 4 || !worlds)
        return nullptr;
    World* active = worlds->GetActiveWorld();
    return active && active == worlds->FindWorld(m_requestedWorld) ? active : nullptr;
}

bool GameApplication::CountsTowardRunTime()
{
    const bool underway = (m_worldRequestState >= 1 && m_worldRequestState <= 3) ||
                          (m_worldRequestState == 4 && m_requestedWorldActiveFrames < kRequestedWorldFrames);
    return !underway && BaseGame::CountsTowardRunTime();
}

void GameApplication::UpdateGameSpeed(float step, int64_t* stepNs)
{
    // Once the start-up content is in: the save types' titles as the save system shows them.
    if (!m_saveTitlesRead && m_saveManager && IsStarted())
    {
        m_saveTitlesRead = true;
        m_saveTitles = 0;
        for (uint32_t type = 1; type <= SaveManager::kTypeCount; ++type)
        {
            const fStringW title = m_saveManager->GetSaveTypeTitle(type);
            const fStringA text = fStringA::FromWideN(title.CStr(), title.Length());
            fLogInfo(g_logGame, "Game", "Save type %s: \"%s\"", m_saveManager->GetSaveTypeName(type),
                     text.CStr() ? text.CStr() : "");
            if (title.Length() != 0)
                ++m_saveTitles;
        }
    }
    WorldManager* worlds = GetWorldManager();
    // A load that never settles fails the run instead of holding it open.
    constexpr uint32_t kWorldRequestFrameLimit = 2000;
    if (m_worldRequestState >= 1 && m_worldRequestState <= 3 && ++m_worldRequestFrames > kWorldRequestFrameLimit)
    {
        m_worldRequestState = 5;
        Fault("the requested world took too many frames");
    }
    if (worlds && !worlds->IsQuitting())
    {
        switch (m_worldRequestState)
        {
        case 1:
            if (worlds->LoadWorld(m_requestedWorld))
                m_worldRequestState = 2;
            break;
        case 2:
        {
            const uint32_t status = worlds->GetWorldStatus(m_requestedWorld);
            World* world = worlds->FindWorld(m_requestedWorld);
            if (status == WorldManager::kFailed || status == WorldManager::kAborted)
            {
                m_worldRequestState = 5;
                Fault("the requested world failed to load");
            }
            else if (status == WorldManager::kReady && world && worlds->IsIdle() &&
                     worlds->ActivateWorld(world, false))
                m_worldRequestState = 3;
            break;
        }
        case 3:
            if (worlds->IsIdle())
            {
                World* world = worlds->FindWorld(m_requestedWorld);
                m_worldRequestState = world && worlds->GetActiveWorld() == world ? 4 : 5;
                if (m_worldRequestState == 4)
                    fLogInfo(g_logGame, "Game", "World %s is the active world", m_requestedWorld.CStr());
                if (m_worldRequestState == 5)
                    Fault("the requested world did not become active");
            }
            break;
        case 4:
            if (worlds->GetActiveWorld() == worlds->FindWorld(m_requestedWorld))
            {
                ++m_requestedWorldActiveFrames;
                // The park's state at its first active frame and once it has run its frames.
                if (m_requestedWorldActiveFrames == 1 || m_requestedWorldActiveFrames == kRequestedWorldFrames)
                    LogParkState(*static_cast<GameWorld*>(worlds->GetActiveWorld()));
            }
            break;
        default:
            break;
        }
    }
    BaseGame::UpdateGameSpeed(step, stepNs);
}

void GameApplication::LogParkState(GameWorld& world)
{
    const GameWorldManagers& m = world.Managers();
    const bool money = m.money && m.money->Spec();
    const bool clock = m.parkTime && m.parkTime->Spec();
    const ParkOpenForGuestsState* open = world.GetParkOpenForGuests();
    fLogInfo(g_logGame, "Game", "Park %s: money %s, cash %lld; clock %s", m_requestedWorld.CStr(),
             money ? "present" : "absent", money ? static_cast<long long>(m.money->GetCash()) : 0LL,
             clock ? "present" : "absent");
    // The script-implemented managers whose module the content gave them a running instance of.
    uint32_t scripted = 0, running = 0;
    if (const ComponentManagerSet* set = world.GetComponentManagers())
        for (uint32_t id = 0; id < set->ManagerCount(); ++id)
            if (const ComponentManagerBase* manager = set->Manager(id); manager && manager->IsLuaComponent())
            {
                ++scripted;
                running += manager->IsValid() ? 1 : 0;
            }
    fLogInfo(g_logGame, "Game", "Park %s: script managers %u of %u running", m_requestedWorld.CStr(), running, scripted);
    ParkBoundsService::Box box;
    if (ParkBoundsService* bounds = world.GetParkBounds(); bounds && bounds->GetBox(box))
        fLogInfo(g_logGame, "Game", "Park %s: bounds %.1f %.1f %.1f half %.1f %.1f %.1f, %u boundary entities",
                 m_requestedWorld.CStr(), double(box.position.X()), double(box.position.Y()), double(box.position.Z()),
                 double(box.halfSize.X()), double(box.halfSize.Y()), double(box.halfSize.Z()),
                 bounds->BoundaryEntityCount());
    if (!clock)
        return;
    const Game::Park::ParkDayRecord day = m.parkTime->GetTimeOfDay();
    const Game::Park::ParkMonthRecord month = m.parkTime->GetYearMonthDate();
    fLogInfo(g_logGame, "Game", "Park %s: day %.6f %02u:%02u, year %u month %u, %s for guests",
             m_requestedWorld.CStr(), double(day.propThroughDay), unsigned(day.hour), unsigned(day.minute),
             unsigned(month.year), unsigned(month.month), open && open->IsOpen() ? "open" : "closed");
    const Game::Park::HeadlessLampRenderSide* lamps = world.GetLampRenderSide();
    fLogInfo(g_logGame, "Game", "Park %s: lamps %u, lit %u; themed %u; rating %llu", m_requestedWorld.CStr(),
             m.nightLighting ? m.nightLighting->Count() : 0u, lamps ? lamps->LitCount() : 0u,
             m.parkTheming ? m.parkTheming->Count() : 0u,
             m.parkRating ? static_cast<unsigned long long>(m.parkRating->GetParkRating()) : 0ULL);
}

void GameApplication::RunWorldFrame(FrameGates& gates)
{
    BaseGame::RunWorldFrame(gates);
    ++m_worldFrames;
    // The save manager always advances on "RunLoop".
    struct SaveStep
    {
        SaveManager* saves;
        float step;
    } step{m_saveManager, BaseGame::Step()};
    TaskRecord record;
    record.name = "SaveManager::Advance";
    record.flags = kTaskAffinityMain;
    record.userData = &step;
    record.function = [](void* p) {
        auto* s = static_cast<SaveStep*>(p);
        if (s->saves)
            s->saves->Advance(s->step);
    };
    TaskCounter done;
    TaskScheduler::Schedule(&record, &done);
    TaskScheduler::WaitForCounter(&done);
}

World* GameApplication::CreateWorld(const fStringA& name)
{
    WorldServices services;
    FillWorldServices(services, name);
    WorldCreateParams params;
    FillWorldCreateParams(params, services);
    GameWorldOptions options;
    options.calls = &m_worldCalls;
    options.scriptOwner = GetScriptAPIOwner();
    options.scriptState = Kestro::LuaManager::IsStarted() ? Kestro::LuaManager::MainStateHolder() : nullptr;
    options.saveSuspensions = m_saveSystem ? &m_saveSystem->GetSuspensionSources() : nullptr;
    options.config = &GetConfigManager();
    World* world = new (std::nothrow) GameWorld(params, options);
    if (!world)
        fLogWarn(g_logGame, "Game", "world %s: out of memory", name.CStr());
    return world;
}

void GameApplication::AdjustMainWindowDesc(fWindowDesc& desc)
{
    // A missing icon leaves the description's icons as they are.
    if (const PlatformWindowIcon* large = GameIcons::Load(GameIcons::kApplicationIcon, false))
    {
        desc.bigIcon = large;
        desc.smallIcon = GameIcons::Load(GameIcons::kApplicationIcon, true);
    }
}

void GameApplication::PostStartHook()
{
    if (GetLanguage() && GetLanguage()->name)
        m_languageName = fStringA(GetLanguage()->name);
}

void GameApplication::CheckRun()
{
    // "-singlethreaded" allows no workers and "-maxworkers N" at most N.
    uint32_t limit = WorkerCount();
    if (m_settings.singleThreaded)
        limit = 0;
    if (m_settings.workerLimit < limit)
        limit = m_settings.workerLimit;
    const TaskThreadPlan plan = ComputeTaskThreadPlan(CachedUsableProcessors(), m_settings.workerLimit,
                                                      m_settings.singleThreaded != 0);
    if (WorkerCount() != plan.workers || WorkerCount() > limit)
        Fault("the task workers started ignore the options");
    if (!RenderTasksOnRenderThread())
        Fault("a render task ran off the render thread");
    if (m_worldFrames != FrameCounter() || FrameCounter() == 0)
        Fault("frames ran without their world frame work");
    // With the project's content root present the start-up folder gives the language.
    if (fFileIO::FileExists(fStringA("win64\\ovldata\\gamemain\\main.ovl")) &&
        m_languageName != fStringA("English_UK"))
        Fault("the start-up content gave no language");
    // With the project's content the save types have their titles.
    if (fFileIO::FileExists(fStringA("win64\\ovldata\\gamemain\\main.ovl")) && m_saveTitles != SaveManager::kTypeCount)
        Fault("the save types have no titles");
    // A world the main script asked for must have become the active world.
    if (m_worldRequestState != 0 && m_worldRequestState != 4)
        Fault("the main script's world never became active");
    else if (m_worldRequestState == 4 && m_requestedWorldActiveFrames < kRequestedWorldFrames)
        Fault("the main script's world ran too few frames");
    constexpr uint32_t kQuitStates = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 5) | (1u << 6);
    if ((QuitStatesSeen() & kQuitStates) != kQuitStates)
        Fault("the quit sequence skipped a state");
}
