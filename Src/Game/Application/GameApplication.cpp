// The game's application object.
#include "Src/Game/Application/GameApplication.h"
#include "Src/Game/Placement/PlacementPartSummary.h"
#include "data/serialisation/WorldSaveRequests.h"
#include "Src/Game/Scenery/AutoMergeWallComponentManager.h"
#include "Src/Game/Scenery/PlacementPartData.h"
#include "Src/Game/Scenery/SceneryStatement.h"
#include "data/database/NamedDatabase.h"

#include "Src/Game/Application/GameIcons.h"
#include "Src/Game/Application/QuitSignals.h"
#include "data/save/UIStringToken.h"
#include "kestro/src/core/content/ContentPath.h"
#include "kestro/src/core/content/OverlayStack.h"
#include "kestro/src/platform/PlatformClock.h"
#include "application/EngineStartDesc.h"
#include "application/MainScriptHost.h"
#include "Src/Game/Script/PlayerOptionsAPIs.h"
#include "Src/Game/Settings/PlayerSettings.h"
#include "Src/Game/Interface/CursorManager.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/worlds/WorldSystems.h"
#include "script/host/LuaRef.h"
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
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainObject.h"
#include "Src/Game/Paths/PathGameServices.h"
#include "Src/Game/TerrainEditor/TerrainEditPreviewRenderTable.h"
#include "Src/Game/TerrainEditor/TerrainEditorComponentManager.h"
#include "Src/Game/TerrainEditor/TerrainGroundQueries.h"
#include "Src/Game/Terrain/World/VoxelTerrainRenderRecorder.h"
#include "Src/Game/World/GameWorld.h"
#include "Src/Game/Paths/PathJoinPartComponentManager.h"
#include "Src/Game/Paths/PathJunctionJoinLists.h"
#include "Src/Game/Paths/PathRenderComponent.h"
#include "Src/Game/Paths/PathSystem.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"
#include "application/WorldServices.h"
#include "data/save/SaveSystem.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/resource/ResourceArchiveHandle.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/resource/TextResourceType.h"
#include "kestro/src/core/startup/CommandLine.h"
#include "kestro/src/core/startup/TaskThreadPlan.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/window/fWindowDesc.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/ScriptModules.h"
#include "Src/Game/Application/ParkMovieRun.h"
#include "Src/Game/Application/ParkPathProbe.h"
#include "application/world/WorldManager.h"
#include "simulation/physics/PhysicsDescription.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>
#include <unistd.h>
#include <new>

GameApplication::GameApplication(const fArray<fStringA>& arguments) : BaseGame(arguments)
{
    // Headless alone runs until asked to quit (a signal, the window); non-interactive runs end
    // by themselves.
    if (!CommandLine::IsInteractive())
        m_settings.quitAfter = kNonInteractiveQuitAfter;
    // The long movie run ends itself once its frames are drawn, however long that takes.
    if (const uint64_t movieFrames = ParkMovieRun::RequestedFrames())
    {
        m_movieRun = new (std::nothrow) ParkMovieRun(movieFrames);
        if (m_movieRun)
            m_settings.quitAfter = -1.0f;
    }
    // The stand-ins' calls go to the log only: a long run must not keep them.
    m_worldCalls.SetKeep(false);
    m_worldCalls.SetEcho(true);
}

GameApplication::~GameApplication()
{
    DestroySaveManager();
    delete m_pathProbe;
    delete m_movieRun;
}

namespace
{
// The park's ground model, packed by the content build into the park's archive.
constexpr const char* kGroundModel = "ParkPathMesh";
// Where the park's script saves its world (content/startup/scripts/ParkWorld.lua).
constexpr const char* kParkScriptSave = "\\UserSaveGames\\ParkWorld.sav";

// A save type's title: the text resource of its key in the application's content, unpacked;
// empty when the text is missing.
fStringW SaveTypeTitle(void* game, const char* key)
{
    return GameLocalisedText(static_cast<GameApplication*>(game)->GetResourceContext(), key);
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

void GameApplication::FailRun(const char* what)
{
    Fault(what);
    RequestQuit();
}

void GameApplication::InitialiseSystems()
{
    if (!TaskScheduler::IsAffinityThread(kTaskAffinityMain))
        Fault("the run loop task ran off the game thread");
    m_cursorManager = GameCursors::CreateCursorManager(this);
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

namespace
{
// The native path of a content path, which names a file below the working folder (mounted as
// "\\Run"): the working folder, then the rest with '/' separators.
fStringA RunFolderNative(const fStringA& contentPath)
{
    char cwd[4096];
    fStringA native(getcwd(cwd, sizeof cwd) ? cwd : ".");
    const char* rest = contentPath.CStr() ? contentPath.CStr() : "";
    if (strncmp(rest, "\\Run\\", 5) == 0)
        rest += 5;
    else if (rest[0] == '\\')
        ++rest;
    native.AppendChars("/", 1);
    for (const char* c = rest; *c; ++c)
    {
        const char one = *c == '\\' ? '/' : *c;
        native.AppendChars(&one, 1);
    }
    return native;
}
} // namespace

void GameApplication::CheckStartupContent()
{
    const EngineStartDesc& desc = fEngineStartDesc();
    Resource::OverlayStack* overlays = GetStartupOverlays();
    fStringA failed;
    const bool anyFailed = overlays && overlays->FindFailed(failed);
    for (uint64_t i = 0; i < desc.startupContentFolderCount; ++i)
    {
        const fStringA path = Resource::MakePlatformContentPath(fStringA(desc.startupContentFolders[i]), true);
        fStringA archive = path;
        archive.AppendCString(".ovl");
        if (!fFileIO::FileExists(archive))
        {
            fLogError(g_logGame, "Game", "start-up archive %s is missing (looked for %s)", archive.CStr(),
                      RunFolderNative(archive).CStr());
            m_startupFailed = true;
        }
        else if (anyFailed && CanonicalArchiveName(path) == failed)
        {
            fLogError(g_logGame, "Game", "start-up archive %s (%s) is damaged: it could not be loaded", archive.CStr(),
                      RunFolderNative(archive).CStr());
            m_startupFailed = true;
        }
    }
    if (m_startupFailed)
        m_faults.fetch_add(1);
}

void GameApplication::LoadStartupContent()
{
    BaseGame::LoadStartupContent();
    CheckStartupContent();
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
// True when one of package.searchers gives a loader for the module, as require would find it.
// Only finds and compiles the chunk; nothing of the module runs. A module whose record is
// damaged has its resource but no loader, and its require would end the program in the script
// host's panic.
bool MainModuleHasLoader(Kestro::Lua::lua_State* L, const char* name)
{
    using namespace Kestro::Lua;
    const int top = lua_gettop(L);
    bool found = false;
    lua_getglobal(L, "package");
    if (lua_type(L, -1) == LUA_TTABLE && lua_getfield(L, -1, "searchers") == LUA_TTABLE)
    {
        const int searchers = lua_gettop(L);
        const lua_Integer count = static_cast<lua_Integer>(lua_rawlen(L, searchers));
        for (lua_Integer i = 1; i <= count && !found; ++i)
        {
            lua_rawgeti(L, searchers, i);
            lua_pushstring(L, name);
            if (lua_pcall(L, 1, 1, 0) == LUA_OK)
                found = lua_type(L, -1) == LUA_TFUNCTION || lua_type(L, -1) == LUA_TTABLE;
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
    return found;
}
} // namespace

MainScriptHost* GameApplication::CreateScriptHost(const fStringA& moduleName)
{
    // Failed start-up content has said why in its own line; no script host follows it.
    if (m_startupFailed)
        return nullptr;
    if (Kestro::LuaManager::IsStarted() && ScriptModules::Find(GetResourceContext(), moduleName.CStr()) &&
        !MainModuleHasLoader(Kestro::LuaManager::MainStateHolder()->State(), moduleName.CStr()))
    {
        fLogError(g_logGame, "Game", "main script module %s of the start-up content (below %s) cannot be loaded",
                  moduleName.CStr(), RunFolderNative(Resource::MakePlatformContentPath(fStringA("\\ovldata"), true)).CStr());
        m_startupFailed = true;
        m_faults.fetch_add(1);
        return nullptr;
    }
    MainScriptHost* host = BaseGame::CreateScriptHost(moduleName);
    // Without its main script the game cannot make its park; when the start-up content already
    // said why, that line stands alone.
    if (!host && !m_startupFailed)
    {
        fLogError(g_logGame, "Game", "no main script module %s in the start-up content (looked below %s)",
                  moduleName.CStr(), RunFolderNative(Resource::MakePlatformContentPath(fStringA("\\ovldata"), true)).CStr());
        m_startupFailed = true;
        m_faults.fetch_add(1);
    }
    return host;
}

bool GameApplication::CountsTowardRunTime()
{
    const bool underway = m_worldRequest == WorldRequest::kLoading ||
                          (m_worldRequest == WorldRequest::kActive && m_requestedWorldActiveFrames < kRequestedWorldFrames);
    return !underway && BaseGame::CountsTowardRunTime();
}

void GameApplication::UpdateGameSpeed(float step, int64_t* stepNs)
{
    // Once the start-up content is in: the save types' titles as the save system shows them.
    if (!m_saveTitlesRead && m_saveManager && IsStarted() && !m_startupFailed)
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
    // A signal asks for the same quit as the window's close, whatever the run is doing.
    if (!m_quitSignalSeen && QuitSignals::Requested())
    {
        m_quitSignalSeen = true;
        fLogInfo(g_logGame, "Game", "Quit requested by a signal");
        OnWindowClose();
    }
    if (m_startupFailed && QuitState() == 0)
        RequestQuit();
    // A run without its start-up content only quits: it loads no world.
    WorldManager* worlds = GetWorldManager();
    if (worlds && !m_startupFailed)
        StepWorldRequest(*worlds);
    BaseGame::UpdateGameSpeed(step, stepNs);
}

void GameApplication::StepWorldRequest(WorldManager& worlds)
{
    // The first world whose load the world manager runs is the run's park.
    if (m_worldRequest == WorldRequest::kNone)
    {
        World* seen = worlds.PendingWorld();
        if (!seen && !worlds.Worlds().IsEmpty())
            seen = worlds.Worlds()[0];
        if (!seen)
            return;
        m_requestedWorld = seen->Name();
        m_worldRequest = WorldRequest::kLoading;
        m_worldRequestStart = fPlatformSystemCounter();
        fLogInfo(g_logGame, "Game", "Loading world %s", m_requestedWorld.CStr());
    }
    if (m_worldRequest == WorldRequest::kLoading && !worlds.IsQuitting() &&
        double(fPlatformSystemCounter() - m_worldRequestStart) > kWorldRequestTimeLimitSeconds * double(kSystemCounterFrequency))
    {
        m_worldRequest = WorldRequest::kFailed;
        FailRun("the requested world took too long to load");
        return;
    }
    if (worlds.IsQuitting())
        return;
    switch (m_worldRequest)
    {
    case WorldRequest::kLoading:
    {
        const uint32_t status = worlds.GetWorldStatus(m_requestedWorld);
        World* world = worlds.FindWorld(m_requestedWorld);
        if (status == WorldManager::kFailed || status == WorldManager::kAborted)
        {
            m_worldRequest = WorldRequest::kFailed;
            fLogError(g_logGame, "Game", "world %s failed to load", m_requestedWorld.CStr());
            FailRun("the requested world failed to load");
        }
        else if (world && worlds.IsIdle() && worlds.GetActiveWorld() == world)
        {
            m_worldRequest = WorldRequest::kActive;
            fLogInfo(g_logGame, "Game", "World %s is the active world", m_requestedWorld.CStr());
            // A park is its money and its clock: without them the content that makes them
            // did not load whole, and the run has no park to run.
            const GameWorldManagers& m = static_cast<GameWorld*>(world)->Managers();
            // A park without its script has no bounds, no opening and no primary path system:
            // its module came damaged from the start-up content, which the line names.
            if (world->WorldScriptFailed())
            {
                fLogError(g_logGame, "Game", "world %s has no world script: its module in the start-up content (%s) did not load",
                          m_requestedWorld.CStr(), StartupArchiveNames().CStr());
                m_worldRequest = WorldRequest::kFailed;
                FailRun("the requested world's script did not load");
            }
            else if (!m.money || !m.money->Spec() || !m.parkTime || !m.parkTime->Spec())
            {
                fLogError(g_logGame, "Game", "world %s has no %s: its content did not load whole",
                          m_requestedWorld.CStr(), m.money && m.money->Spec() ? "park clock" : "park money");
                m_worldRequest = WorldRequest::kFailed;
                FailRun("the requested world is not a park");
            }
        }
        break;
    }
    case WorldRequest::kActive:
        if (World* active = worlds.GetActiveWorld(); active && active == worlds.FindWorld(m_requestedWorld))
        {
            GameWorld& park = *static_cast<GameWorld*>(active);
            ++m_requestedWorldActiveFrames;
            // The park's state at its first active frame and once it has run its frames.
            if (m_requestedWorldActiveFrames == 1 || m_requestedWorldActiveFrames == kRequestedWorldFrames)
                LogParkState(park);
            // By then the main script's bring-up has run to its end.
            if (m_requestedWorldActiveFrames == kRequestedWorldFrames)
                LogParkScriptReport(park);
            // One path across the park's ground, from its first active frame.
            if (m_requestedWorldActiveFrames == 1 && !m_pathProbe)
            {
                m_pathProbe = new (std::nothrow) ParkPathProbe();
                if (m_pathProbe)
                    m_pathProbe->Request(park, m_requestedWorld.CStr());
            }
            LogParkSaveReadBack(park);
            StepMovieRun();
            LogParkHour(park);
            DrainMainScriptReport();
        }
        break;
    default:
        break;
    }
}

void GameApplication::StepMovieRun()
{
    if (!m_movieRun || m_movieRunEnded || QuitState() != 0)
        return;
    fMovie* player = GetMovieManager();
    if (!player)
    {
        m_movieRunEnded = true;
        FailRun("a movie run was asked for but the application has no movie player");
        return;
    }
    switch (m_movieRun->Step(*player))
    {
    case ParkMovieRun::Outcome::kRunning:
        break;
    case ParkMovieRun::Outcome::kDone:
        m_movieRunEnded = true;
        RequestQuit();
        break;
    case ParkMovieRun::Outcome::kFailed:
        m_movieRunEnded = true;
        FailRun("the movie run's movie did not play");
        break;
    }
}

void GameApplication::LogParkHour(GameWorld& world)
{
    const GameWorldManagers& m = world.Managers();
    if (!m.parkTime || !m.parkTime->Spec())
        return;
    const Game::Park::ParkDayRecord day = m.parkTime->GetTimeOfDay();
    if (day.hour == m_parkHourLogged)
        return;
    m_parkHourLogged = day.hour;
    const Game::Park::ParkMonthRecord date = m.parkTime->GetYearMonthDate();
    const ParkOpenForGuestsState* open = world.GetParkOpenForGuests();
    const Game::Park::HeadlessLampRenderSide* lamps = world.GetLampRenderSide();
    const bool money = m.money && m.money->Spec();
    fLogInfo(g_logGame, "Game", "Park %s %02u:%02u, day %u month %u year %u: cash %lld, rating %llu, %s, lamps lit %u of %u",
             m_requestedWorld.CStr(), unsigned(day.hour), unsigned(day.minute), unsigned(date.dayOfMonth),
             unsigned(date.month), unsigned(date.year), money ? static_cast<long long>(m.money->GetCash()) : 0LL,
             m.parkRating ? static_cast<unsigned long long>(m.parkRating->GetParkRating()) : 0ULL,
             open && open->IsOpen() ? "open" : "closed", lamps ? lamps->LitCount() : 0u,
             m.nightLighting ? m.nightLighting->Count() : 0u);
}

namespace
{
using namespace Kestro::Lua;

// The park values a line about the park's money and clock gives, in one format whoever read them.
struct ParkReading
{
    long long cash = 0;
    unsigned hour = 0, minute = 0, year = 0, month = 0, day = 0;
    double proportion = 0.0;
    unsigned long long rating = 0;
};

void LogParkReading(const char* world, const char* who, const ParkReading& r)
{
    fLogInfo(g_logGame, "Game", "Park %s, %s: cash %lld, %02u:%02u (day %.6f), year %u month %u day %u, rating %llu", world,
             who, r.cash, r.hour, r.minute, r.proportion, r.year, r.month, r.day, r.rating);
}

// table[name] of the table at `at` (no metamethods) as a number; false when it is not one.
bool RawNumber(lua_State* L, int at, const char* name, double& out)
{
    lua_pushstring(L, name);
    lua_rawget(L, at);
    int isNumber = 0;
    out = double(lua_tonumberx(L, -1, &isNumber));
    lua_pop(L, 1);
    return isNumber != 0;
}

// table[name] of the table at `at` as a vector; false when it is not one.
bool RawVector(lua_State* L, int at, const char* name, float out[3])
{
    lua_pushstring(L, name);
    lua_rawget(L, at);
    const bool vector = lua_tovector3(L, -1, out) != 0;
    lua_pop(L, 1);
    return vector;
}
} // namespace

void GameApplication::OnWorldActivating(World* world)
{
    BaseGame::OnWorldActivating(world);
    WorldManager* worlds = GetWorldManager();
    if (world && worlds && !m_requestedWorld.IsEmpty() && world == worlds->FindWorld(m_requestedWorld))
        LogParkActivation(*static_cast<GameWorld*>(world));
}

void GameApplication::LogParkActivation(GameWorld& world)
{
    const GameWorldManagers& m = world.Managers();
    if (m.money && m.money->Spec() && m.parkTime && m.parkTime->Spec())
    {
        const Game::Park::ParkDayRecord day = m.parkTime->GetTimeOfDay();
        const Game::Park::ParkMonthRecord date = m.parkTime->GetYearMonthDate();
        ParkReading park;
        park.cash = static_cast<long long>(m.money->GetCash());
        park.hour = unsigned(day.hour);
        park.minute = unsigned(day.minute);
        park.proportion = double(day.propThroughDay);
        park.year = unsigned(date.year);
        park.month = unsigned(date.month);
        park.day = unsigned(date.dayOfMonth);
        park.rating = m.parkRating ? static_cast<unsigned long long>(m.parkRating->GetParkRating()) : 0ULL;
        LogParkReading(m_requestedWorld.CStr(), "activating", park);
    }
    // The script keeps what it read in its table: "read" (the values) and "bounds" (the box).
    WorldScript* script = world.GetWorldScript();
    LuaRef table;
    if (!script || !Kestro::LuaManager::IsStarted() || !script->GetTable(table))
        return;
    using namespace Kestro::Lua;
    lua_State* L = Kestro::LuaManager::MainStateHolder()->State();
    const int top = lua_gettop(L);
    table.Push(L);
    const int tableAt = lua_gettop(L);
    lua_pushstring(L, "read");
    lua_rawget(L, tableAt);
    const int readAt = lua_gettop(L);
    double v[8] = {};
    const char* const names[8] = {"cash", "hour", "minute", "proportion", "year", "month", "day", "rating"};
    bool whole = lua_istable(L, readAt);
    for (int i = 0; whole && i < 8; ++i)
        whole = RawNumber(L, readAt, names[i], v[i]);
    if (whole)
    {
        ParkReading read;
        read.cash = static_cast<long long>(v[0]);
        read.hour = unsigned(v[1]);
        read.minute = unsigned(v[2]);
        read.proportion = v[3];
        read.year = unsigned(v[4]);
        read.month = unsigned(v[5]);
        read.day = unsigned(v[6]);
        read.rating = static_cast<unsigned long long>(v[7]);
        LogParkReading(m_requestedWorld.CStr(), "its script read", read);
    }
    else
        fLogWarn(g_logGame, "Game", "Park %s: its script read nothing of the park", m_requestedWorld.CStr());
    lua_pushstring(L, "bounds");
    lua_rawget(L, tableAt);
    float position[3] = {}, extent[3] = {};
    if (lua_istable(L, -1) && RawVector(L, lua_gettop(L), "position", position) &&
        RawVector(L, lua_gettop(L), "extent", extent))
    {
        // The boundary strips come with the bounds service's next update: none yet.
        ParkBoundsService* bounds = world.GetParkBounds();
        fLogInfo(g_logGame, "Game", "Park %s: its script read bounds %.1f %.1f %.1f half %.1f %.1f %.1f, %u boundary entities",
                 m_requestedWorld.CStr(), double(position[0]), double(position[1]), double(position[2]),
                 double(extent[0]), double(extent[1]), double(extent[2]), bounds ? bounds->BoundaryEntityCount() : 0u);
    }
    lua_settop(L, top);
}

namespace
{
// table[name] of the table at `at` (no metamethods) as a text; "" when it is not one.
const char* RawText(lua_State* L, int at, const char* name)
{
    lua_pushstring(L, name);
    lua_rawget(L, at);
    const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);  // the text stays alive in the table
    return text;
}

// The names of a mask's set bits, ',' between; "-" for none.
template <class Mask>
fStringA MaskNames(const Mask& mask, const ComponentRegistry& registry)
{
    fStringA out;
    for (uint32_t i = 0; i < registry.Count(); ++i)
        if (mask.Test(i))
        {
            if (!out.IsEmpty())
                out = fStringA::Concat(out.CStr(), out.Length(), ",", 1);
            const fStringA& name = registry.NameOf(i);
            out = fStringA::Concat(out.CStr() ? out.CStr() : "", out.Length(), name.CStr() ? name.CStr() : "", name.Length());
        }
    return out.IsEmpty() ? fStringA("-") : out;
}
} // namespace

void GameApplication::LogParkScriptReport(GameWorld& world)
{
    if (!Kestro::LuaManager::IsStarted())
        return;
    lua_State* L = Kestro::LuaManager::MainStateHolder()->State();
    const int top = lua_gettop(L);
    const char* name = m_requestedWorld.CStr();
    LuaRef main;
    if (MainScriptHost* host = GetScriptHost(); host && host->GetInstance(main) && main.Type() == LUA_TTABLE)
    {
        main.Push(L);
        const int at = lua_gettop(L);
        fLogInfo(g_logGame, "Game", "Park %s: the main script saw it %s after its load, %s after its activation; active world \"%s\"",
                 name, RawText(L, at, "loadedStatus"), RawText(L, at, "status"), RawText(L, at, "active"));
        fLogInfo(g_logGame, "Game", "Park %s: the main script's root prefabs %s", name, RawText(L, at, "rootPrefabs"));
        fLogInfo(g_logGame, "Game", "Park %s: the main script's databases: %s", name, RawText(L, at, "databases"));
    }
    ComponentRegistries* registries = world.CreateParams().registries;
    Entity::EntityManagerImpl* entities = world.GetEntityManager();
    LuaRef park;
    WorldScript* script = world.GetWorldScript();
    if (registries && entities && script && script->GetTable(park) && park.Type() == LUA_TTABLE)
    {
        park.Push(L);
        lua_pushstring(L, "found");
        lua_rawget(L, -2);
        const int found = lua_gettop(L);
        const lua_Integer count = lua_istable(L, found) ? lua_Integer(lua_rawlen(L, found)) : 0;
        for (lua_Integer i = 1; i <= count; ++i)
        {
            lua_rawgeti(L, found, i);
            const int entry = lua_gettop(L);
            double id = 0, byPath = 0;
            RawNumber(L, entry, "id", id);
            RawNumber(L, entry, "byPath", byPath);
            const ComponentMask* mask = entities->Record(EntityID(id));
            fLogInfo(g_logGame, "Game", "Park %s: its script's %s entity %lld \"%s\" at \"%s\", found by path %lld, components %s",
                     name, RawText(L, entry, "key"), static_cast<long long>(id), RawText(L, entry, "name"),
                     RawText(L, entry, "path"), static_cast<long long>(byPath),
                     mask ? MaskNames(*mask, registries->components).CStr() : "(no entity)");
            lua_pop(L, 1);
        }
        if (count == 0)
            fLogWarn(g_logGame, "Game", "Park %s: its script found none of its entities", name);
        // The park script's own reports: a method giving a text, logged under its label.
        const struct
        {
            const char* method;
            const char* label;
        } reports[] = {{"TimeReport", "clock work"},
                       {"ClockTotals", "clock totals"},
                       {"MessageReport", "messages"},
                       {"StrokeReport", "terrain stroke"},
                       {"InterfaceReport", "interface and input"},
                       {"TerrainReport", "terrain queries"},
                       {"SceneReport", "scene work"},
                       {"JunctionReport", "ring junction"},
                       {"DeleteJoinReport", "deletion and join"},
                       {"SceneryReport", "scenery edit"}};
        for (const auto& r : reports)
        {
            lua_settop(L, found);
            lua_getfield(L, found - 1, r.method);
            if (!lua_isfunction(L, -1))
                continue;
            lua_pushvalue(L, found - 1);
            if (lua_pcall(L, 1, 1, 0) == LUA_OK && lua_type(L, -1) == LUA_TSTRING)
                fLogInfo(g_logGame, "Game", "Park %s: the park script's %s: %s", name, r.label, lua_tostring(L, -1));
        }
        lua_settop(L, found);
        LogSceneryEditGroup(L, found - 1);
        lua_settop(L, found);
        LogParkGreeting(L, found - 1);
    }
    // What the terrain editors' previews left on the render side.
    if (const Game::Terrain::TerrainEditorComponentManager* editors = world.Managers().terrainEditor)
        if (const Game::Terrain::TerrainEditPreviewRenderTable* previews = editors->RenderTable())
            fLogInfo(g_logGame, "Game", "Park %s: terrain editors %llu; previews drawn %llu, preview triangles %llu", name,
                     static_cast<unsigned long long>(editors->EditorCount()),
                     static_cast<unsigned long long>(previews->TotalUploads()),
                     static_cast<unsigned long long>(previews->TotalTriangles()));
    // The script managers that declared a feature in their Configure step.
    if (const ComponentManagerSet* set = world.GetComponentManagers(); set && registries)
        for (uint32_t id = 0; id < set->ManagerCount(); ++id)
            if (const ComponentManagerBase* manager = set->Manager(id);
                manager && manager->IsLuaComponent() && (!manager->Provided().IsEmpty() || !manager->Required().IsEmpty()))
                fLogInfo(g_logGame, "Game", "Park %s: script manager %s provides %s, requires %s", name,
                         manager->GetName().CStr(), MaskNames(manager->Provided(), registries->features).CStr(),
                         MaskNames(manager->Required(), registries->features).CStr());
    lua_settop(L, top);
}

void GameApplication::LogSceneryEditGroup(lua_State* L, int park)
{
    // The interface asks a group's name by its token "<binding>.<group id>" through the router.
    lua_getfield(L, park, "sceneryToken");
    const char* token = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    const char* dot = token ? strrchr(token, '.') : nullptr;
    if (!dot)
        return;
    const fStringA binding = fStringA::FromChars(token, uint64_t(dot - token));
    UIStringBinding* names = static_cast<UIStringBindingRegistry*>(GetUIEventRouter())->Find(binding.CStr());
    const fStringW name = names ? names->GetString(this, dot + 1) : fStringW();
    if (names)
        names->Release(this, dot + 1);
    fLogInfo(g_logGame, "Game", "Park %s: the scenery edit's group %s is named \"%s\" for the interface", m_requestedWorld.CStr(),
             token, name.Length() ? fStringA::FromStringW(name).CStr() : "");
}

void GameApplication::LogParkGreeting(lua_State* L, int park)
{
    const char* name = m_requestedWorld.CStr();
    const int top = lua_gettop(L);
    lua_getfield(L, park, "greeting");
    const UIStringToken* greeting =
        LuaScript::IsType<UIStringToken>(L, -1) ? static_cast<UIStringToken*>(LuaScript::ToObjectPointer(L, -1)) : nullptr;
    if (greeting)
    {
        const fStringW text = greeting->GetText();
        fLogInfo(g_logGame, "Game", "Park %s: the park script's greeting token: \"%s\"", name,
                 fStringA::FromWide(text.CStr() ? text.CStr() : u"").CStr());
    }
    lua_settop(L, top);
}

void GameApplication::DrainMainScriptReport()
{
    if (!Kestro::LuaManager::IsStarted())
        return;
    MainScriptHost* host = GetScriptHost();
    LuaRef main;
    if (!host || !host->GetInstance(main) || main.Type() != LUA_TTABLE)
        return;
    lua_State* L = Kestro::LuaManager::MainStateHolder()->State();
    const int top = lua_gettop(L);
    main.Push(L);
    lua_pushstring(L, "report");
    lua_rawget(L, -2);
    if (lua_istable(L, -1))
    {
        const int64_t count = int64_t(lua_rawlen(L, -1));
        for (; m_mainReportLogged < count; ++m_mainReportLogged)
        {
            lua_rawgeti(L, -1, lua_Integer(m_mainReportLogged + 1));
            if (lua_type(L, -1) == LUA_TSTRING)
                fLogInfo(g_logGame, "Game", "Park %s: the main script: %s", m_requestedWorld.CStr(), lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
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
    if (m.voxelTerrain)
    {
        const Game::Terrain::VoxelTerrainComponentManager& terrains = *m.voxelTerrain;
        terrains.ForEachTerrain([&](const Game::Terrain::VoxelTerrainObject& t) {
            const auto s = t.Summarise(*terrains.RenderSide());
            // The skirt's scenery is made as children of the terrain's entity.
            fLiteArray<EntityID> scenery;
            if (TransformManager* transforms = world.GetTransformManager())
                transforms->CollectDescendantEntities(t.Entity(), scenery);
            fLogInfo(g_logGame, "Game",
                     "Park %s: terrain %llu: stored leaves %llu, LOD leaves %llu, %s; surface meshes %llu (%llu vertices, "
                     "%llu triangles), transition meshes %llu (%llu vertices, %llu triangles), skirt meshes %llu (%llu "
                     "vertices, %llu triangles); decals %llu; scenery %llu",
                     m_requestedWorld.CStr(), static_cast<unsigned long long>(t.Entity()),
                     static_cast<unsigned long long>(s.storedLeaves), static_cast<unsigned long long>(s.lodLeaves),
                     s.settled ? "settled" : "refining", static_cast<unsigned long long>(s.meshes[0]),
                     static_cast<unsigned long long>(s.vertices[0]), static_cast<unsigned long long>(s.triangles[0]),
                     static_cast<unsigned long long>(s.meshes[1]), static_cast<unsigned long long>(s.vertices[1]),
                     static_cast<unsigned long long>(s.triangles[1]), static_cast<unsigned long long>(s.meshes[2]),
                     static_cast<unsigned long long>(s.vertices[2]), static_cast<unsigned long long>(s.triangles[2]),
                     static_cast<unsigned long long>(s.decals), static_cast<unsigned long long>(scenery.Count()));
        });
    }
    ParkBoundsService::Box box;
    if (ParkBoundsService* bounds = world.GetParkBounds(); bounds && bounds->GetBox(box))
        fLogInfo(g_logGame, "Game", "Park %s: bounds %.1f %.1f %.1f half %.1f %.1f %.1f, %u boundary entities",
                 m_requestedWorld.CStr(), double(box.position.X()), double(box.position.Y()), double(box.position.Z()),
                 double(box.halfSize.X()), double(box.halfSize.Y()), double(box.halfSize.Z()),
                 bounds->BoundaryEntityCount());
    LogParkPaths(world);
    LogParkPlacement(world);
    // The ground the park's mesh paths are made on: its model's physics through the world's
    // resources (the park's own archive).
    uint32_t bodies = 0, vertices = 0, triangles = 0;
    if (const fPhysics::PhysicsDescription* ground = world.FindModelPhysics(kNoEntity, kGroundModel))
        for (bodies = ground->bodyCount; const fPhysics::PhysicsBody& body : std::span(ground->bodies, bodies))
            for (uint32_t s = 0; s < body.shapeList.count; ++s)
            {
                vertices += body.shapeList.shapes[s].meshVertexCount;
                triangles += body.shapeList.shapes[s].meshTriangleCount;
            }
    fLogInfo(g_logGame, "Game", "Park %s: ground model %s: %u bodies, %u vertices, %u triangles", m_requestedWorld.CStr(),
             kGroundModel, bodies, vertices, triangles);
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

fStringA GameApplication::StartupArchiveNames()
{
    struct Names final : ResourceArchiveNameVisitor
    {
        void VisitArchiveName(const char* name, ResourceArchiveHandle*) override
        {
            if (!text.IsEmpty())
                text.AppendCString(", ");
            text.AppendCString(name ? name : "");
        }
        fStringA text;
    } names;
    if (ResourceContext* context = GetResourceContext())
        context->VisitArchiveNames(names);
    return names.text;
}

void GameApplication::LogParkPlacement(GameWorld& world)
{
    const PlacementPartManager* parts = world.GetPlacementPartManager();
    if (!parts)
        return;
    struct Counts
    {
        const PlacementPartManager* parts;
        const Game::PathsLib::PathJoinPartRegistry* joins;
        const Game::SceneryLib::AutoMergeWallComponentManager* walls;
        unsigned pieces = 0, groups = 0, members = 0, joinParts = 0, placedPrefabs = 0, wallCount = 0, noJoinWalls = 0;
        std::vector<std::pair<EntityID, uint64_t>> propJoins;  // (entity, join part key)
    } c{parts, world.Managers().pathJoinPart, world.Managers().autoMergeWall};
    parts->ForEachPart(
        [](void* context, Game::PlacementLib::PlacementPart& part) {
            auto& counts = *static_cast<Counts*>(context);
            const Game::PlacementLib::PlacementPartDataRef data = part.GetCommittedData();
            if (!data)
                return;
            if (data->IsA(Game::PlacementLib::BuildingGroupPartData::kTypeId))
            {
                const auto& g = static_cast<const Game::PlacementLib::BuildingGroupPartData&>(*data);
                ++counts.groups;
                counts.members += unsigned(g.gridMembers.Count() + g.nonGridMembers.Count());
                return;
            }
            ++counts.pieces;
            const EntityID entity = counts.parts->PlacementIDToEntityID(part.GetPlacementID());
            if (entity != 0)
                ++counts.placedPrefabs;
            const Game::SceneryLib::AutoMergeWallRecord* wall = counts.walls && entity ? counts.walls->Find(entity) : nullptr;
            if (wall)
            {
                ++counts.wallCount;
                counts.noJoinWalls += wall->variantIndex == 0 && wall->variantEntity != 0;
            }
            if (data->IsA(Game::PlacementLib::PathPropPartData::kTypeId) && counts.joins)
            {
                const uint64_t key = static_cast<const Game::PlacementLib::PathPropPartData&>(*data).joinPartKey;
                if (counts.joins->FindJoinPart(key))
                {
                    ++counts.joinParts;
                    counts.propJoins.emplace_back(entity, key);
                }
            }
        },
        &c);
    // The pieces' database as the part data sees it: its statements and one piece's row.
    NamedDatabase* scenery = GetNamedDatabases() ? GetNamedDatabases()->FindDatabase(fStringA("ModularScenery")) : nullptr;
    int64_t wallMoveType = -1;
    if (Game::PlacementLib::SceneryStatementRef query = Game::PlacementLib::SceneryStatement::Find(scenery, "GetMoveObjectType");
        query && query->Run(fStringA("SceneryWall")))
        wallMoveType = query->Int(0);
    fLogInfo(g_logGame, "Game", "Park %s: ModularScenery statements %u, SceneryWall move object type %lld", m_requestedWorld.CStr(),
             scenery ? unsigned(scenery->StatementCount()) : 0u, static_cast<long long>(wallMoveType));
    fLogInfo(g_logGame, "Game", "Park %s: placement parts %u (pieces %u with entities %u, groups %u of %u members), prop join parts %u, pending %u; walls %u, %u showing the no-join variant",
             m_requestedWorld.CStr(), unsigned(parts->PartCount()), c.pieces, c.placedPrefabs, c.groups, c.members,
             c.joinParts, parts->PendingUpdateCount() + parts->PendingRemovalCount(), c.wallCount, c.noJoinWalls);
    fLogInfo(g_logGame, "Game", "Park %s: placed parts: %s", m_requestedWorld.CStr(),
             Game::PlacementLib::DescribePlacementParts(*parts).CStr());
    LogPropJoinParts(world, c.propJoins);
}

// What the path props' join parts take from their data: each prop's join list is made as placing
// it would (not committed) and its join parts' path types are logged.
void GameApplication::LogPropJoinParts(GameWorld& world, const std::vector<std::pair<EntityID, uint64_t>>& props)
{
    Game::PathsLib::PathJoinPartComponentManager* joins = world.Managers().pathJoinPart;
    if (!joins || !joins->PrimaryPathSystem())
        return;
    fTransformQ identity;
    identity.orientation = fQuaternion::Identity();
    identity.position = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    for (const auto& [entity, key] : props)
    {
        const Game::PathsLib::PathChangeListRef list =
            Game::PathsLib::GetJunctionJoinChangeListForEntity(*joins, entity, key, identity);
        if (!list)
            continue;
        for (const Game::PathsLib::PathPartRef& part : list->AddedParts().Parts())
        {
            const Game::PathsLib::PathType* type = part->GetPathType();
            if (part->PartType() != Game::PathsLib::PathPartType_JoinPart || !type)
                continue;
            auto text = [](const SymbolHandle& name) { return name.IsNull() || !name.GetText() ? "-" : name.GetText(); };
            fLogInfo(g_logGame, "Game",
                     "Park %s: a path prop's join part takes path type %s, material %s, ground extrusion %s, queue %s, inherits %s; ends %u",
                     m_requestedWorld.CStr(), text(type->sTypeName), text(type->sMaterialName),
                     text(type->sGroundExtrusionName), type->bQueue ? "true" : "false",
                     type->bCanInheritMaterial ? "true" : "false", unsigned(part->NumEnds()));
        }
    }
}

void GameApplication::LogParkSaveReadBack(GameWorld& world)
{
    const auto* requests = static_cast<const Serialisation::WorldSaveRequests*>(
        world.GetServiceTable().Get(Serialisation::WorldSaveRequests::ServiceTypeId()));
    if (m_parkSaveReadBack || !requests || !requests->IsCompleted() || !requests->GetResult())
        return;
    m_parkSaveReadBack = true;
    fStringA parts;
    uint64_t count = 0;
    if (Game::PlacementLib::DescribePlacementPartsInWorldFile(fStringA(kParkScriptSave), parts, count))
        fLogInfo(g_logGame, "Game", "Park %s: the park script's save, read back: placement parts %llu: %s", m_requestedWorld.CStr(),
                 static_cast<unsigned long long>(count), parts.CStr());
    else
        fLogError(g_logGame, "Game", "Park %s: the park script's save %s did not read back", m_requestedWorld.CStr(), kParkScriptSave);
}

void GameApplication::LogParkPaths(GameWorld& world)
{
    const GameWorldManagers& m = world.Managers();
    if (!m.pathSystem || !m.pathJoinPart)
        return;
    const EntityID primary = m.pathSystem->GetPrimaryPathSystemEntityID();
    const Game::PathsLib::PathSystem* system = m.pathSystem->GetPathSystem(primary);
    uint32_t shapes = 0;
    const std::vector<EntityID> owners = m.pathJoinPart->JoinShapeEntities();
    for (EntityID e : owners)
        if (const fArray<Game::PathsLib::ShapeRecord>* records = m.pathJoinPart->JoinShapes(e))
            shapes += uint32_t(records->Count());
    fLogInfo(g_logGame, "Game", "Park %s: path systems %u, primary %s, revision %u, parts %u; join shapes %u on %u entities",
             m_requestedWorld.CStr(), unsigned(m.pathSystem->PathSystemCount()), system ? "set" : "none",
             system ? system->Revision() : 0u, system ? unsigned(system->CommittedCount()) : 0u, shapes,
             unsigned(owners.size()));
    if (!system)
        return;
    unsigned kinds[3] = {}, valid = 0, total = 0;
    for (const Game::PathsLib::PathPartRef& part : system->CommittedParts())
    {
        const int32_t kind = part->PartType();
        if (kind >= 0 && kind < 3)
            ++kinds[kind];
        valid += part->IsValid(system->Builder()) ? 1u : 0u;
        ++total;
    }
    fLogInfo(g_logGame, "Game", "Park %s: path parts: segments %u, plazas %u, join parts %u; valid %u of %u; revision %u",
             m_requestedWorld.CStr(), kinds[0], kinds[1], kinds[2], valid, total, system->Revision());
    // Where the parts' ends marked on the ground sit against the terrain's own ground search under
    // them (not the path system's services): grounding puts every one on the ground.
    if (m.voxelTerrain)
    {
        unsigned ends = 0, found = 0;
        float worst = 0.0f;
        fStringA heights;
        const EntityID terrain = system->Builder().TerrainEntity();
        const fVector4 range(Game::PathsLib::kPathGroundSearchHalfRange, 0.0f, 0.0f, 0.0f);
        for (const Game::PathsLib::PathPartRef& part : system->CommittedParts())
            for (uint64_t e = 0; e < part->NumEnds(); ++e)
            {
                if (!part->EndOnGround(e))
                    continue;
                const fVector3& p = *part->EndPos(e);
                ++ends;
                fVector4 ground;
                const bool hit = Game::Terrain::TerrainGroundQueries::FindGroundInVerticalLocality(
                    *m.voxelTerrain, terrain, fVector4(p.X(), p.Y(), p.Z(), 0.0f), range, ground);
                found += hit ? 1u : 0u;
                if (hit)
                    worst = std::max(worst, std::fabs(p.Y() - ground.X()));
                heights.Append(hit ? String::Format("%s%.3f/%.3f", heights.IsEmpty() ? "" : " ", double(p.Y()), double(ground.X()))
                                   : String::Format("%s%.3f/none", heights.IsEmpty() ? "" : " ", double(p.Y())));
            }
        fLogInfo(g_logGame, "Game",
                 "Park %s: grounded path ends %u, ground found under %u, farthest off the ground %.4f; heights %s",
                 m_requestedWorld.CStr(), ends, found, double(worst), heights.CStr() ? heights.CStr() : "");
    }
    // What the commits set off: 'pgum' payloads, grounded parts on the terrain's decal set,
    // supports under elevated parts and their surfaces on the render side.
    Game::PathsLib::PathGameServices* services = m.pathSystem->GameServices();
    if (!services)
        return;
    const Game::PathsLib::PathGameServices::Record& r = services->Recorded();
    uint64_t terrainDecals = 0;
    if (m.voxelTerrain)
        if (const Game::Terrain::VoxelTerrainObject* t = m.voxelTerrain->GetVoxelTerrain(system->Builder().TerrainEntity()))
            terrainDecals = t->Decals() ? t->Decals()->DecalCount() : 0;
    unsigned elevated = 0;
    for (const Game::PathsLib::PathPartRef& part : system->CommittedParts())
        elevated += part->IsGrounded() ? 0u : 1u;
    // Surfaces are counted as the render thread's path component built them from the delivered
    // 'pgum'; the extruded edges of the render groups, as the extrusion renderer's stand-in holds them.
    const Game::PathsLib::ExtrusionManager& extrusions = system->RenderGeometry().Extrusions();
    fLogInfo(g_logGame, "Game",
             "Park %s: path geometry: payloads %llu, grounded parts painted %u, terrain decals %llu, "
             "elevated parts %u, supports %llu, surfaces %llu; render groups %llu, holders %llu, edge samples %llu, "
             "posts and end pieces %llu",
             m_requestedWorld.CStr(), (unsigned long long)r.payloads,
             unsigned(system->Geometry().Decals().size()), (unsigned long long)terrainDecals, elevated,
             (unsigned long long)r.supports,
             (unsigned long long)(m.pathSystem->RenderComponent() ? m.pathSystem->RenderComponent()->SurfaceObjectCount() : 0),
             (unsigned long long)system->RenderGeometry().GroupCount(), (unsigned long long)extrusions.HolderCount(),
             (unsigned long long)extrusions.InstanceCount(0), (unsigned long long)extrusions.InstanceCount(1));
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
    // The game's named databases: the main script loads and names "ModularScenery" from the
    // start-up content before it asks for a world.
    options.databases = GetNamedDatabases();
    options.uiRouter = GetUIEventRouter();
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

void GameApplication::FinishRun()
{
    const TaskThreadPlan plan = ComputeTaskThreadPlan(CachedUsableProcessors(), m_settings.workerLimit,
                                                      m_settings.singleThreaded != 0);
    fLogInfo(g_logGame, "Game", "Run: workers %u, planned %u, limit %u, single-threaded %s; render tasks %s",
             WorkerCount(), plan.workers, m_settings.workerLimit, m_settings.singleThreaded ? "yes" : "no",
             RenderTasksOnRenderThread() ? "on the render thread" : "off the render thread");
    fLogInfo(g_logGame, "Game", "Run: frames %u, world frames %u, quit states 0x%x", FrameCounter(), m_worldFrames,
             QuitStatesSeen());
    fLogInfo(g_logGame, "Game", "Run: language %s, save titles %u of %u, park frames %u",
             m_languageName.Length() ? m_languageName.CStr() : "none", m_saveTitles, SaveManager::kTypeCount,
             m_requestedWorldActiveFrames);
    // A run that ended by itself without its park did not do its job; one asked to quit did.
    if (m_faults.load() == 0 && !m_quitSignalSeen && m_worldRequest != WorldRequest::kActive)
        Fault(m_worldRequest == WorldRequest::kNone ? "the main script asked for no world: the run made no park"
                                                    : "the requested world never became active: the run made no park");
}
