// The game's application object.
#include "Src/Game/Application/GameApplication.h"
#include "data/serialisation/WorldSaveRequests.h"
#include "data/serialisation/WorldSerialisation.h"

#include "Src/Game/Application/GameIcons.h"
#include "interface/movies/render/UIRenderTargetTextures.h"
#include "render/device/f3dDevice.h"
#include "Src/Game/Application/QuitSignals.h"
#include "kestro/src/core/content/ContentPath.h"
#include "kestro/src/core/content/OverlayStack.h"
#include "kestro/src/platform/PlatformClock.h"
#include "application/EngineStartDesc.h"
#include "application/MainScriptHost.h"
#include "Src/Game/Script/PlayerOptionsAPIs.h"
#include "Src/Game/Settings/PlayerSettings.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/worlds/WorldSystems.h"
#include "script/host/LuaRef.h"
#include "Src/Game/Interface/GameCursors.h"
#include "interface/ui/CursorManager.h"
#include "interface/ui/UserInterface.h"
#include "interface/ui/UISoftKeyboard.h"
#include "interface/movies/UIGameInterface.h"
#include "interface/ui/UILocaleFormat.h"
#include "Src/Game/Interface/InterfaceOptionsBinding.h"
#include "Src/Game/Interface/InterfaceParkLog.h"
#include "Src/Game/Application/GameResourceTypes.h"
#include "Src/Game/Terrain/Render/ModelSetResource.h"
#include "Src/Game/GameLog.h"
#include "Src/Game/World/EditAudioService.h"
#include "Src/Game/World/RecordingAudioSink.h"
#include "Src/Game/Save/ParkQuitAutosave.h"
#include "Src/Game/Save/SaveManager.h"
#include "application/players/Player.h"
#include "application/players/PlayerManager.h"
#include "script/vm/Lua.h"
#include "Src/Game/Script/GameScriptAPIs.h"
#include "Src/Game/Script/WorldSerialisationAPI.h"
#include "Src/Game/Park/ParkLampLights.h"
#include "Src/Game/Park/MoneyComponentManager.h"
#include "Src/Game/Park/NightLightingComponentManager.h"
#include "Src/Game/Park/ParkBoundsService.h"
#include "Src/Game/Park/ParkOpenForGuestsState.h"
#include "Src/Game/Park/ParkRatingComponentManager.h"
#include "Src/Game/Park/ParkThemingComponentManager.h"
#include "Src/Game/Park/ParkTimeComponentManager.h"
#include "Src/Game/World/GameWorld.h"
#include "Src/Game/Interface/ParkHUD.h"
#include "interface/input/InputSystem.h"
#include "kestro/src/core/input/InputDeviceManager.h"
#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/World/ParkAreaLog.h"
#include "Src/Game/Application/ParkRemoteFiles.h"
#include "application/RemoteFileService.h"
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
#include "script/host/LuaScript.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/ScriptModules.h"
#include "kestro/src/core/content/ContentFaults.h"
#include "Src/Game/Application/ParkInputScript.h"
#include "kestro/src/core/entity/PauseManager.h"
#include "application/ApplicationInterface.h"
#include "Src/Game/Application/ParkFrameCost.h"
#include "Src/Game/Application/ParkFrameTrace.h"
#include "Src/Game/Application/ParkMovieRun.h"
#include "Src/Game/Application/ParkPictureRun.h"
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainObject.h"
#include "Src/Game/Terrain/VoxelLODTree.h"
#include "application/GraphicsDevice.h"
#include "render/views/system/RenderSystem.h"
#include "Src/Game/Application/ScenarioSelfChecks.h"
#include "Src/Game/Application/RunCountVariable.h"
#include "application/world/WorldManager.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <new>

GameApplication::GameApplication(const fArray<fStringA>& arguments) : BaseGame(arguments)
{
    // Headless alone runs until asked to quit (a signal, the window); non-interactive runs end
    // by themselves.
    if (!CommandLine::IsInteractive())
        m_settings.quitAfter = kNonInteractiveQuitAfter;
    // A run of park hours ends itself once they have passed, however long that takes.
    if ((m_parkHours = uint32_t(ReadRunCountVariable("QLM_PARK_HOURS", kParkHoursRunLimit).value)) != 0)
        m_settings.quitAfter = -1.0f;
    if (const uint64_t rate = ReadRunCountVariable("QLM_PARK_HOURS_RATE", kParkHoursRateLimit).value)
        m_parkHoursFrameRate = float(rate);
    // The long movie run ends itself once its frames are drawn, however long that takes.
    if (const uint64_t movieFrames = ParkMovieRun::RequestedFrames())
    {
        m_movieRun = new (std::nothrow) ParkMovieRun(movieFrames);
        if (m_movieRun)
            m_settings.quitAfter = -1.0f;
    }
    // The park's frame cost per window of frames, for the park-scale benchmark.
    if (const uint64_t window = ParkFrameCost::RequestedWindow())
        m_frameCost = new (std::nothrow) ParkFrameCost(window);
    // The park's state frame by frame, for runs whose park lines are compared.
    if (const char* trace = ParkFrameTrace::RequestedPath())
        m_frameTrace = new (std::nothrow) ParkFrameTrace(trace);
    // A script of timed input for the headless back end; one that cannot be read fails the run.
    m_inputScript = ParkInputScript::FromEnvironment(m_inputScriptFailed);
    // The picture run ends itself once its picture is written, however long that takes.
    if (const char* picture = ParkPictureRun::RequestedPath())
    {
        m_pictureRun = new (std::nothrow) ParkPictureRun(picture);
        if (m_pictureRun)
            m_settings.quitAfter = -1.0f;
    }
    // The stand-ins' calls go to the log only: a long run must not keep them.
    m_worldCalls.SetKeep(false);
    m_worldCalls.SetEcho(true);
}

GameApplication::~GameApplication()
{
    DestroySaveManager();
    delete m_selfChecks;
    delete m_movieRun;
    delete m_pictureRun;
    delete m_inputScript;
    delete m_frameCost;
    delete m_frameTrace;
}

namespace
{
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

void GameApplication::EndRunForRefusedContent()
{
    m_worldRequest = WorldRequest::kFailed;
    m_faults.fetch_add(1);
    RequestQuit();
}

void GameApplication::InitialiseSystems()
{
    if (!TaskScheduler::IsAffinityThread(kTaskAffinityMain))
        Fault("the run loop task ran off the game thread");
    m_cursorManager = GameCursors::CreateCursorManager(this);
    BaseGame::InitialiseSystems();
    // A save stopped by a kill leaves its temporary beside the whole old file: gone at the start.
    Serialisation::WorldSerialisation::SweepTemporaries(fStringA(Game::LuaScript::API::WorldSerialisation::kSavesRoot));
    GameResourceTypes::Register();
    Game::Terrain::ModelSets::Register();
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
// The start-up content's interface font library (its resource key).
constexpr const char* kInterfaceFontLibrary = "Fonts_en:uimovie";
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
    // Content refused while the start-up loaded (a preset, a content folder's archive) has said
    // why in its own line: the run starts nothing more, so that line stays its last word.
    if (ContentFaults::Count() != 0)
        m_startupFailed = true;
    // The interface's font library: its movie must be in the start-up content (a damaged one is
    // refused, with its line, by the movie type as it loads).
    if (!m_startupFailed)
    {
        ResourceReference fonts(fStringA(kInterfaceFontLibrary), GetResourceContext());
        if (!fonts.Data())
        {
            fLogError(g_logGame, "Game", "interface font library %s is missing from the start-up content",
                      kInterfaceFontLibrary);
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
    // It publishes into the movie manager's store once the park's interface is up.
    m_interfaceOptions = new (std::nothrow) InterfaceOptionsBinding(nullptr, options);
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
    Game::Terrain::ModelSets::Unregister();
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
    // The interface goes at the base's step for it, its store leaving the options first; the
    // options outlive it.
    BaseGame::UnloadContent();
    PublishInterfaceOptions(nullptr);
    delete m_interfaceOptions;
    m_interfaceOptions = nullptr;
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

void GameApplication::CheckRenderContent()
{
    // The render start-up named the file; the run fails as for other start-up content.
    if (!m_startupFailed && RenderContentFault())
    {
        m_startupFailed = true;
        m_faults.fetch_add(1);
    }
}

MainScriptHost* GameApplication::CreateScriptHost(const fStringA& moduleName)
{
    CheckRenderContent();
    // Failed start-up content has said why in its own line; no script host follows it.
    if (m_startupFailed)
        return nullptr;
    // Every module of the start-up content compiles now: a damaged one, needed at once or much
    // later, is named here and fails the run (the park's check of the load failures).
    if (Kestro::LuaManager::IsStarted())
        ::LuaScript::LoadEveryModule(Kestro::LuaManager::MainStateHolder()->State(), GetResourceContext());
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

float GameApplication::GetFixedFrameRate()
{
    if (m_parkHours != 0)
        return m_parkHoursFrameRate;
    return m_movieRun ? kMovieRunFrameRate : 0.0f;
}

bool GameApplication::PacesHeadlessFrames()
{
    // Runs that end by themselves (non-interactive, park hours, movie frames) are watched by no
    // one: they go as fast as the machine allows.
    return CommandLine::IsInteractive() && m_parkHours == 0 && !m_movieRun && !m_pictureRun;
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
    CheckRenderContent();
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
    DrainMainScriptReport();
    // Refused shipped content stops the park where it is: its set-up would build on what is
    // missing and bury the refusal under the failures that follow from it.
    if (ContentFaults::Count() != 0 && m_worldRequest != WorldRequest::kFailed)
    {
        EndRunForRefusedContent();
        return;
    }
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
        else if (ContentFaults::Count() != 0)
        {
            // Content refused before or while the park loads (a start-up texture archive, a world
            // file) already decides the run: the quit cancels the load rather than building and
            // activating a park that will not run.
            m_worldRequest = WorldRequest::kFailed;
            FailRun("a file of the content was refused");
        }
        else if (world && worlds.IsIdle() && worlds.GetActiveWorld() == world)
        {
            m_worldRequest = WorldRequest::kActive;
            fLogInfo(g_logGame, "Game", "World %s is the active world", m_requestedWorld.CStr());
            // The park's own modules (its prefabs' and managers') compile now, as the start-up
            // content's did: a damaged one is named and fails the run at the next frame.
            if (Kestro::LuaManager::IsStarted())
                ::LuaScript::LoadEveryModule(Kestro::LuaManager::MainStateHolder()->State(), world->GetResourceContext());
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
        // Shipped content loads whole: a module of it that did not compile (its own line names
        // it) is damaged content, and the park runs without what it made.
        if (ScriptModules::LoadFailureCount() != 0)
        {
            m_worldRequest = WorldRequest::kFailed;
            FailRun("a script module of the content did not load");
            break;
        }
        if (World* active = worlds.GetActiveWorld(); active && active == worlds.FindWorld(m_requestedWorld))
        {
            GameWorld& park = *static_cast<GameWorld*>(active);
            ++m_requestedWorldActiveFrames;
            if (m_frameTrace)
                m_frameTrace->Write(park, m_requestedWorldActiveFrames);
            if (m_inputScriptFailed)
            {
                m_inputScriptFailed = false;
                FailRun("the input script was refused");
            }
            // The script's events reach the devices at the next frame's input update.
            if (m_inputScript)
                m_inputScript->Step(m_parkHoursPassed + 1);
            LogParkTimeScale();
            // The park's state at its first active frame and once more as the run quits (the
            // quit sequence has not reached the worlds yet).
            const bool lastLine = QuitState() != 0 && !m_parkQuitLogged;
            // A park activated again waits, as the first one did, for the world manager's steps to
            // end: before that its saves' loads are still making what they hold.
            const bool firstFrame = (m_parkActivated && worlds.IsIdle()) || m_requestedWorldActiveFrames == 1;
            if (firstFrame)
            {
                m_parkActivated = false;
                m_parkHourLogged = 0xFF;
            }
            if (firstFrame || lastLine)
                LogParkState(park);
            // A scenario that asks for them: the program's own self-checks beside its scripts.
            if (m_requestedWorldActiveFrames == 1 && !m_selfChecks &&
                ScriptModules::Find(GetResourceContext(), ScenarioSelfChecks::kModuleName))
                m_selfChecks = new (std::nothrow) ScenarioSelfChecks(*this, m_requestedWorld);
            if (m_selfChecks)
                m_selfChecks->Step(park, m_requestedWorldActiveFrames, lastLine);
            StepMovieRun(park);
            StepPictureRun(park);
            if (m_frameCost)
                m_frameCost->Step(m_requestedWorld.CStr(),
                                  park.Managers().guestBrain ? park.Managers().guestBrain->GuestCount() : 0);
            if (lastLine)
            {
                m_parkQuitLogged = true;
                LogParkLine(park);
                SaveParkAtQuit(park);
                AutosaveParkAtQuit();
                LogAudioLine(park);
            }
            else
                LogParkHour(park);
        }
        break;
    default:
        break;
    }
}

bool GameApplication::ParkTerrainSettled(GameWorld& park)
{
    bool settled = true;
    if (const Game::Terrain::VoxelTerrainComponentManager* terrains = park.Managers().voxelTerrain)
        terrains->ForEachTerrain([&settled](const Game::Terrain::VoxelTerrainObject& t) {
            if (!t.LODTree() || !t.LODTree()->Settled())
                settled = false;
        });
    return settled;
}

void GameApplication::StepMovieRun(GameWorld& park)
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
    m_movieRun->SetParkSettled(ParkTerrainSettled(park));
    const ParkMovieRun::Outcome outcome = m_movieRun->Step(*player);
    EndSelfEndingRun(outcome == ParkMovieRun::Outcome::kDone, outcome == ParkMovieRun::Outcome::kFailed, m_movieRunEnded,
                     "the movie run's movie did not play");
}

void GameApplication::EndSelfEndingRun(bool done, bool failed, bool& ended, const char* failure)
{
    if (!done && !failed)
        return;
    ended = true;
    if (failed)
        FailRun(failure);
    else
        RequestQuit();
}

void GameApplication::StepPictureRun(GameWorld& park)
{
    if (!m_pictureRun || m_pictureRunEnded || QuitState() != 0)
        return;
    const bool settled = ParkTerrainSettled(park);
    // The frames drawn as the render thread last published them (the game thread reads no count
    // the render thread writes).
    RenderSystem* render = GetRenderSystem();
    const ParkPictureRun::Outcome outcome =
        m_pictureRun->Step(RenderSystem::PublishedFramesDrawn(), settled, render ? render->ImageCaptureNode() : nullptr);
    EndSelfEndingRun(outcome == ParkPictureRun::Outcome::kDone, outcome == ParkPictureRun::Outcome::kFailed,
                     m_pictureRunEnded, "the park's picture was not written");
}

void GameApplication::OnSceneFrameDrawn(GraphicsDevice& device)
{
    if (m_pictureRun)
        m_pictureRun->OnFrameDrawn(device.Device3d());
}

void GameApplication::LogParkTimeScale()
{
    PauseManager* pauses = GetPauseManager();
    const uint32_t level = pauses ? pauses->FindLevel("World") : 0;
    const float scale = level ? pauses->GetTimeScale(level, -1) : 1.0f;
    if (scale == m_parkTimeScale)
        return;
    m_parkTimeScale = scale;
    fLogInfo(g_logGame, "Game", "Park %s: park time scale %.2f (%s)", m_requestedWorld.CStr(), double(scale),
             scale == 0.0f ? "paused" : "running");
}

namespace
{
// The interface's sound events go to the world that is active.
class ActiveWorldSounds final : public Kestro::UserInterface::UISoundTarget
{
public:
    explicit ActiveWorldSounds(BaseGame* application) : m_application(application) {}
    World* CurrentWorld() override
    {
        WorldManager* worlds = m_application->GetWorldManager();
        return worlds ? worlds->GetActiveWorld() : nullptr;
    }

private:
    BaseGame* m_application;
};
}  // namespace

void GameApplication::CreateUserInterface()
{
    if (m_userInterface)
        return;
    Kestro::UserInterface::UserInterface::Params params;
    params.context = GetResourceContext();
    params.pauses = GetPauseManager();
    params.cursors = m_cursorManager;
    params.packs = GetContentPackManager();
    params.language = uint32_t(GetLanguageId());
    if (!m_interfaceSounds)
        m_interfaceSounds = new (std::nothrow) ActiveWorldSounds(this);
    params.sounds = m_interfaceSounds;
    const uint32_t width = Display().BackBufferWidth(), height = Display().BackBufferHeight();
    params.screenWidth = width ? width : 1280;
    params.screenHeight = height ? height : 720;
    // The input system has read its controls by now: the movies' mouse, typed text and hot keys
    // take their contexts from it.
    if (ApplicationInterface* application = GetApplicationInterface())
        params.input = &application->Input();
    // The device layer's on-screen keyboard; with it the movies' text checks ("Verify String") are
    // answered, by the application's default verifier.
    if (!m_interfaceSoftKeyboard)
        if (InputDeviceManager* devices = InputDeviceManager::Get())
            m_interfaceSoftKeyboard = Kestro::UserInterface::CreateDeviceSoftKeyboard(devices->GetSoftKeyboard());
    params.softKeyboard = m_interfaceSoftKeyboard;
    m_userInterface = Kestro::UserInterface::UserInterface::Create(params);
}

void GameApplication::AttachUserInterfaceRenderer()
{
    if (!m_userInterface)
        return;
    m_userInterface->AttachRenderer(&Display());
    // The movies shown on models draw into textures of their own on the render device.
    f3dDevice* device = GetDevice() ? GetDevice()->Device3d() : nullptr;
    if (device && !m_interfaceTargets)
        m_interfaceTargets = new (std::nothrow) movies::UIRenderTargetTextures(device);
    if (m_interfaceTargets)
        m_userInterface->SetRenderTargetDevice(m_interfaceTargets);
    // The movies' numbers in the conventions of the locale the language pack gives.
    if (m_userInterface->GameInterface())
        m_userInterface->GameInterface()->SetNumberFormat(Kestro::UserInterface::MakeLocaleFormat(GetLanguage()));
}

void GameApplication::StartUserInterface()
{
    if (!m_userInterface || m_startupFailed)
        return;
    // The game's options reach the movies through the manager's shared objects.
    if (m_interfaceOptions)
        m_interfaceOptions->Attach(m_userInterface->SharedObjects());
    Game::InterfaceParkLog::SetUserInterface(m_userInterface);
    m_userInterface->Init();
}

void GameApplication::CloseUserInterfaceMovies()
{
    if (m_userInterface)
        m_userInterface->CloseMovies();
}

void GameApplication::UnloadUserInterface()
{
    // Its movies go before the movie system does, and its store before them leaves the options;
    // scripts still holding wrappers keep none of its movies.
    Game::InterfaceParkLog::SetUserInterface(nullptr);
    if (m_interfaceOptions)
        m_interfaceOptions->Attach(nullptr);
    if (m_userInterface)
        m_userInterface->UnloadContent();
    delete m_userInterface;
    m_userInterface = nullptr;
    delete m_interfaceSounds;
    m_interfaceSounds = nullptr;
    delete m_interfaceSoftKeyboard;
    m_interfaceSoftKeyboard = nullptr;
    delete m_interfaceTargets;
    m_interfaceTargets = nullptr;
}

// The mouse once the input runs, then the movies' frame work.
void GameApplication::UpdateUserInterface(float step)
{
    if (!m_userInterface)
        return;
    // Once the controls are read (the mouse buttons are logical buttons). The pointer follows the
    // device layer's recorded mouse events, which are kept only on request.
    if (ApplicationInterface* application = GetApplicationInterface(); application && application->Input().IsRunning())
    {
        if (InputDeviceManager* devices = InputDeviceManager::Get())
            devices->SetMouseRecording(true);
        m_userInterface->AttachMouse(&application->Input());
    }
    m_userInterface->Frame(step);
}

void GameApplication::BeginUserInterfaceRender()
{
    if (m_userInterface)
        m_userInterface->BeginRender();
}

void GameApplication::EndUserInterfaceRender()
{
    if (m_userInterface)
        m_userInterface->EndRender();
}

void GameApplication::LogParkHour(GameWorld& world)
{
    const GameWorldManagers& m = world.Managers();
    if (!m.parkTime || !m.parkTime->Spec())
        return;
    const Game::Park::ParkDayRecord day = m.parkTime->GetTimeOfDay();
    if (day.hour == m_parkHourLogged)
        return;
    const bool hourPassed = m_parkHourLogged != 0xFF;
    m_parkHourLogged = day.hour;
    LogParkLine(world);
    // A run of park hours quits once its last hour has begun; the quit logs the last park line.
    if (hourPassed && m_parkHours != 0 && ++m_parkHoursPassed >= m_parkHours && QuitState() == 0)
    {
        fLogInfo(g_logGame, "Game", "Park %s: %u park hours passed", m_requestedWorld.CStr(), m_parkHoursPassed);
        RequestQuit();
    }
}

void GameApplication::LogParkLine(GameWorld& world)
{
    const GameWorldManagers& m = world.Managers();
    if (!m.parkTime || !m.parkTime->Spec())
        return;
    const Game::Park::ParkDayRecord day = m.parkTime->GetTimeOfDay();
    const Game::Park::ParkMonthRecord date = m.parkTime->GetYearMonthDate();
    const ParkOpenForGuestsState* open = world.GetParkOpenForGuests();
    const Game::Park::ParkLampLights* lamps = world.GetLampLights();
    const bool money = m.money && m.money->Spec();
    fLogInfo(g_logGame, "Game", "Park %s %02u:%02u, day %u month %u year %u: cash %lld, rating %llu, %s, lamps lit %u of %u",
             m_requestedWorld.CStr(), unsigned(day.hour), unsigned(day.minute), unsigned(date.dayOfMonth),
             unsigned(date.month), unsigned(date.year), money ? static_cast<long long>(m.money->GetCash()) : 0LL,
             m.parkRating ? static_cast<unsigned long long>(m.parkRating->GetParkRating()) : 0ULL,
             open && open->IsOpen() ? "open" : "closed", lamps ? lamps->LitCount() : 0u,
             m.nightLighting ? m.nightLighting->Count() : 0u);
    // Each area's own line beside it, in the order the areas registered; a tool reading the
    // park's files sees the same lines.
    RemoteFileService* remote = GetRemoteFiles();
    ParkRemoteFiles* files = remote ? static_cast<ParkRemoteFiles*>(remote->Server()) : nullptr;
    fStringA line;
    for (const ParkAreaLog* area : world.ParkAreaLogs())
    {
        line.Release();
        area->WriteParkLine(world, line);
        if (line.IsEmpty())
            continue;
        fLogInfo(g_logGame, "Game", "Park %s: %s", m_requestedWorld.CStr(), line.CStr());
        if (files)
            files->SetParkLine(line);
    }
    if (ApplicationInterface* application = GetApplicationInterface())
    {
        line.Release();
        application->Input().WriteLine(line);
        fLogInfo(g_logGame, "Game", "Park %s: %s", m_requestedWorld.CStr(), line.CStr());
        if (files)
            files->SetParkLine(line);
    }
    // The top bar's line after the input's.
    if (m_userInterface)
    {
        line.Release();
        Game::ParkHUD::WriteLine(m_userInterface, line);
        fLogInfo(g_logGame, "Game", "Park %s: %s", m_requestedWorld.CStr(), line.CStr());
    }
    if (remote)
    {
        remote->WriteParkLine(line);
        fLogInfo(g_logGame, "Game", "Park %s: %s", m_requestedWorld.CStr(), line.CStr());
        files->SetParkLine(line);
    }
}

fNetRemoteFileServer* GameApplication::CreateRemoteFileServer()
{
    return new (std::nothrow) ParkRemoteFiles;
}

void GameApplication::LogAudioLine(GameWorld& world)
{
    const RecordingAudioSink* sink = world.GetAudioSink();
    if (!sink)
        return;
    fStringA line;
    sink->WriteLine(line);
    const PlacementAudioService* edit = world.GetPlacementAudio();
    fLogInfo(g_logGame, "Game", "Park %s: %s; loading gate %s", m_requestedWorld.CStr(), line.CStr(),
             !edit ? "absent" : edit->LoadingGate() ? "closed" : "open");
}

void GameApplication::LogParkBounds(GameWorld& world, const char* label)
{
    ParkBoundsService::Box box;
    if (ParkBoundsService* bounds = world.GetParkBounds(); bounds && bounds->GetBox(box))
        fLogInfo(g_logGame, "Game", "Park %s%s %.1f %.1f %.1f half %.1f %.1f %.1f, %u boundary entities",
                 m_requestedWorld.CStr(), label, double(box.position.X()), double(box.position.Y()),
                 double(box.position.Z()), double(box.halfSize.X()), double(box.halfSize.Y()), double(box.halfSize.Z()),
                 bounds->BoundaryEntityCount());
}

void GameApplication::OnWorldActivating(World* world)
{
    BaseGame::OnWorldActivating(world);
    WorldManager* worlds = GetWorldManager();
    if (world && worlds && !m_requestedWorld.IsEmpty() && world == worlds->FindWorld(m_requestedWorld) &&
        ContentFaults::Count() == 0)
    {
        m_parkActivated = true;
        LogParkActivation(*static_cast<GameWorld*>(world));
    }
}

void GameApplication::LogParkActivation(GameWorld& world)
{
    const GameWorldManagers& m = world.Managers();
    if (m.money && m.money->Spec() && m.parkTime && m.parkTime->Spec())
    {
        const Game::Park::ParkDayRecord day = m.parkTime->GetTimeOfDay();
        const Game::Park::ParkMonthRecord date = m.parkTime->GetYearMonthDate();
        fLogInfo(g_logGame, "Game", "Park %s, activating: cash %lld, %02u:%02u (day %.6f), year %u month %u day %u, rating %llu",
                 m_requestedWorld.CStr(), static_cast<long long>(m.money->GetCash()), unsigned(day.hour),
                 unsigned(day.minute), double(day.propThroughDay), unsigned(date.year), unsigned(date.month),
                 unsigned(date.dayOfMonth),
                 m.parkRating ? static_cast<unsigned long long>(m.parkRating->GetParkRating()) : 0ULL);
    }
    // The box the script set, before the bounds service's next update makes its boundary strips.
    LogParkBounds(world, ", activating, bounds");
}

Kestro::Lua::lua_State* GameApplication::PushMainScriptField(const char* name, int& top)
{
    using namespace Kestro::Lua;
    if (!Kestro::LuaManager::IsStarted())
        return nullptr;
    MainScriptHost* host = GetScriptHost();
    LuaRef main;
    if (!host || !host->GetInstance(main) || main.Type() != LUA_TTABLE)
        return nullptr;
    lua_State* L = Kestro::LuaManager::MainStateHolder()->State();
    top = lua_gettop(L);
    main.Push(L);
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    return L;
}

void GameApplication::DrainMainScriptReport()
{
    using namespace Kestro::Lua;
    int top = 0;
    lua_State* L = PushMainScriptField("report", top);
    if (!L)
        return;
    if (lua_istable(L, -1))
    {
        const int64_t count = int64_t(lua_rawlen(L, -1));
        for (; m_mainReportLogged < count; ++m_mainReportLogged)
        {
            lua_rawgeti(L, -1, lua_Integer(m_mainReportLogged + 1));
            if (lua_type(L, -1) == LUA_TSTRING)
                fLogInfo(g_logGame, "Game", "%s", lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
}

void GameApplication::SaveParkAtQuit(GameWorld& world)
{
    using namespace Kestro::Lua;
    int top = 0;
    lua_State* L = PushMainScriptField("saveAtQuit", top);
    if (!L)
        return;
    const fStringA path(lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "");
    lua_settop(L, top);
    if (path.IsEmpty())
        return;
    fStringA error;
    Serialisation::WorldSerialisation* registry = world.GetSerialisation();
    if (!Game::LuaScript::API::IsScriptWorldFilePathAllowed(path.CStr(), true))
        error = fStringA("the path is not a user save");
    else if (!registry)
        error = fStringA("the park has no world save");
    const bool saved = error.IsEmpty() && registry->SaveWorldToFile(path, error);
    if (saved)
        fLogInfo(g_logGame, "Game", "Park %s: saved at the quit to %s", m_requestedWorld.CStr(), path.CStr());
    else
        fLogError(g_logGame, "Game", "Park %s: the save at the quit to %s failed: %s", m_requestedWorld.CStr(),
                  path.CStr(), error.CStr() ? error.CStr() : "");
}

void GameApplication::AutosaveParkAtQuit()
{
    SaveSystem* saves = m_saveManager ? m_saveManager->GetSaveSystem() : nullptr;
    if (!saves)
        return;
    fStringA name, error;
    switch (ParkQuitAutosave::Run(*saves, m_savePlayers ? m_savePlayers->FindUserPlayer(0) : nullptr, name, error))
    {
    case ParkQuitAutosave::Outcome::kNoneSet:
        break;
    case ParkQuitAutosave::Outcome::kWritten:
        fLogInfo(g_logGame, "Game", "Park %s: autosaved at the quit (prk_auto \"%s\")", m_requestedWorld.CStr(),
                 name.CStr() ? name.CStr() : "");
        break;
    case ParkQuitAutosave::Outcome::kFailed:
        fLogWarn(g_logGame, "Game", "Park %s: the autosave at the quit (prk_auto \"%s\") failed: %s",
                    m_requestedWorld.CStr(), name.CStr() ? name.CStr() : "", error.CStr());
        break;
    }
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
    LogParkBounds(world, ": bounds");
    // The script managers that declared a feature in their Configure step.
    ComponentRegistries* registries = world.CreateParams().registries;
    if (const ComponentManagerSet* set = world.GetComponentManagers(); set && registries)
        for (uint32_t id = 0; id < set->ManagerCount(); ++id)
            if (const ComponentManagerBase* manager = set->Manager(id);
                manager && manager->IsLuaComponent() && (!manager->Provided().IsEmpty() || !manager->Required().IsEmpty()))
                fLogInfo(g_logGame, "Game", "Park %s: script manager %s provides %s, requires %s", m_requestedWorld.CStr(),
                         manager->GetName().CStr(), registries->features.NamesOf(manager->Provided()).CStr(),
                         registries->features.NamesOf(manager->Required()).CStr());
    if (!clock)
        return;
    const Game::Park::ParkDayRecord day = m.parkTime->GetTimeOfDay();
    const Game::Park::ParkMonthRecord month = m.parkTime->GetYearMonthDate();
    fLogInfo(g_logGame, "Game", "Park %s: day %.6f %02u:%02u, year %u month %u, %s for guests",
             m_requestedWorld.CStr(), double(day.propThroughDay), unsigned(day.hour), unsigned(day.minute),
             unsigned(month.year), unsigned(month.month), open && open->IsOpen() ? "open" : "closed");
    const Game::Park::ParkLampLights* lamps = world.GetLampLights();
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
    options.audioShell = Systems();
    options.pointer = GetApplicationInterface() ? &GetApplicationInterface()->Input().GetPointer() : nullptr;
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
