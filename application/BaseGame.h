// The engine's application object: its run loop and threads, start-up, frames with their gates
// and quit sequence, the worlds and the application state. One exists per run; everything but
// the render tasks runs on the fiber of the task "BaseGame::RunLoop" on the game thread.
#pragma once

#include "application/AppStateBroadcaster.h"
#include "application/BaseGameServices.h"
#include "application/BaseGameFrameMath.h"
#include "application/BaseGameSettings.h"
#include "application/DisplayController.h"
#include "application/ExecutableVersion.h"
#include "application/FrameListenerHub.h"
#include "application/WorldProvider.h"
#include "application/WorldServices.h"
#include "application/fConfigManager.h"
#include "application/players/PlayerUIStringProvider.h"
#include "application/world/ShellWorldServices.h"
#include "application/PLMListenerRegistry.h"
#include "application/world/WorldManager.h"
#include "data/database/NamedDatabaseManager.h"
#include "data/online/OnlineServices.h"
#include "data/save/SaveSystemInterfaces.h"
#include "kestro/src/core/content/LanguagePackMap.h"
#include "kestro/src/core/debug/ShellServices.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/input/InputControls.h"
#include "kestro/src/core/tasks/TaskSpinPolicy.h"
#include "kestro/src/core/tasks/TaskTypes.h"
#include "kestro/src/core/worlds/LuaWorldScript.h"
#include "render/views/EventRouter.h"
#include "script/host/binding/ScriptContext.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class RenderSystem;
class RenderSystemModelHooks;
class RenderModelLayer;
class ApplicationCrashSection;
class ApplicationInterface;
class ProgramLogFile;
class BaseGameMainWindow;
class f3dMovieDevice;
class fLinkSet;
class fLinkTarget;
class fMovie;
class InterfaceKitAllocator;
class FMVDescResolver;
class FrameHookHandler;
class fWindow;
struct fWindowDesc;
class GraphicsDevice;
class MainScriptHost;
class PauseManager;
class PauseRequestInterface;
class PlayerManager;
class ResourceContext;
class ResourceWorldLoadServices;
class LuaWorldScriptHost;
class SavePlayerListeners;
class SaveSystem;
class ShellSystems;
class fNetRemoteFileServer;
class RemoteFileService;
class SymbolTable;
class Thread;
struct FrameGates;

namespace Resource
{
class ArchiveSource;
class ContentPackManager;
class ContentFolderManager;
class OverlayStack;
class StreamManager;
class TranslationTable;
}  // namespace Resource

namespace Kestro::Shell
{
class ArgumentKind;
}

class BaseGame : public WorldListener,
                 public WorldProvider,
                 public OSEventListener,
                 public LanguageSource,
                 public OnlineServicesHost
{
public:
    explicit BaseGame(const fArray<fStringA>& arguments);
    ~BaseGame() override;
    BaseGame(const BaseGame&) = delete;
    BaseGame& operator=(const BaseGame&) = delete;

    // The whole run on the "RunLoop" thread: threads, the run loop task, shutdown.
    void RunLoop();
    // Runs `call(object)` on the render thread and returns when it has finished; inline on the
    // thread that serves the Render queue.
    void DoSerialRenderTask(void (*call)(void* object), void* object);

    using FrameHandlerMap = fHashMap<uint64_t, FrameHookHandler*>;

    // Operations of the main table, in table order (BaseGameOperations.cpp).
    static uint32_t GetTypeId();
    bool IsValid() const { return true; }
    WorldManager* GetWorldManager() const { return m_worldManager; }
    void Quit() { RequestQuit(); }
    const fArray<fStringA>& GetArguments() const { return m_arguments; }
    Kestro::Shell::ConsoleOutput* GetConsoleOutput() const { return m_shell.console; }
    Kestro::Shell::ConsoleTextOutput* GetConsoleOutputText() const;
    Kestro::Shell::ShellService* GetShellService() const { return m_shell.shell; }
    ResourceContext* GetResourceContext() const { return m_resourceContext; }
    InputSystem* GetInputSystem() const { return m_services.inputSystem; }
    TouchRouter* GetTouchRouter() const { return m_services.touchRouter; }
    PlayerManager* GetPlayerManager() const { return m_playerManager; }
    // The game's save system, owned by the game layer that makes it; null when there is none.
    SaveSystem* GetSaveSystem() const { return m_saveSystem; }
    void SetSaveSystem(SaveSystem* saves) { m_saveSystem = saves; }
    // The application as a save system sees it (BaseGameSaves.cpp).
    SaveSystemApplication* GetSaveSystemApplication() { return &m_saveFace; }
    // The frame's look at the saved-games folder: a change since the last look tells the save
    // system's platform listeners that the storage changed (kind 3).
    void SaveStorageStep(float step) { m_saveFace.StorageStep(step); }
    static constexpr int32_t kSaveStorageChanged = 3;
    static constexpr float kSaveStorageLookSeconds = 1.0f;
    RenderManager* GetRenderManager() const { return m_services.renderManager; }
    GraphicsDevice* GetDevice() const { return m_display.Device(); }
    fWindow* GetMainWindow() const;
    Resource::ContentFolderManager* GetContentStreamFront() const { return m_contentStreamFront; }
    void RequestContentContinue() { m_contentContinueRequest = 1; }
    UserInterface* GetUserInterface() const { return m_services.userInterface; }
    // The input system and the script classes' view of the input and interface services.
    ApplicationInterface* GetApplicationInterface() const { return m_interface; }
    InterfaceListener* GetInterfaceListener() const { return m_services.interfaceListener; }
    virtual void* GetGameServices() = 0;
    bool GetFlagA() const { return m_flagA != 0; }
    bool GetFlagC() const { return false; }
    bool GetFlagB() const { return m_flagB != 0; }
    FrameListenerHub* GetFrameListenerHub() const { return m_frameListenerHub; }
    Resource::ArchiveSource* GetContentManagerHolder() const { return m_contentHolder; }
    WorldProvider* GetWorldProvider() { return this; }
    FrameHandlerMap& GetBeginFrameHandlers() { return m_beginFrameHandlers; }
    FrameHandlerMap& GetEndFrameHandlers() { return m_endFrameHandlers; }
    PauseRequestInterface* GetPauseInterface() const;
    PauseManager* GetPauseManager() const { return m_pauseManager; }
    void* GetOptionalObject() const { return nullptr; }
    PhysicsSurfaces* GetPhysicsSurfaces() const { return m_services.physicsSurfaces; }
    fStringA GetApplicationName() const { return m_applicationName; }
    uint32_t GetStartValue() const { return m_startValue; }
    fNetManager* GetNetworkManager() const { return m_services.networkManager; }
    LocaleId GetLocaleId() const override { return m_localeId; }
    LanguageId GetLanguageId() const override { return m_languageId; }
    const fStringA& EffectsArchive() const { return m_effectsArchive; }
    const fStringA& ThirdText() const { return m_thirdText; }
    const ExecutableVersion& GetVersionInfo() const { return m_version; }
    float GetSmoothedFrameTime() const { return m_smoothedFrameTime; }
    AppStateBroadcaster& GetAppStateBroadcaster() { return m_appState; }
    StartupRegistryInterface* GetStartupRegistryInterface() const { return m_services.startupRegistryInterface; }
    Kestro::Shell::DebugScreenService* GetDebugScreenService() const { return m_shell.screens; }
    ScriptAPIs* GetScriptAPIs() const { return m_services.scriptAPIs; }
    void* GetAudioSystem() const { return m_services.audioSystem; }
    void* GetAuxiliaryObject() const { return m_services.auxiliaryObject; }
    DatabaseCommandsInterface* GetDatabaseCommandsInterface() const { return m_services.databaseCommandsInterface; }
    fConfigManager& GetConfigManager() { return m_configManager; }
    const Kestro::Shell::ShellServices& ShellServices() const { return m_shell; }
    Resource::OverlayStack* GetStartupOverlays() const { return m_startupOverlays; }
    fMovie* GetMovieManager() const { return m_movieManager; }
    BaseGameSettings& Settings() { return m_settings; }
    MainScriptHost* GetScriptHost() const { return m_scriptHost; }
    ScriptAPIOwner* GetScriptAPIOwner() { return &m_scriptOwner; }
    // Process life-cycle listeners; events may be sent from any thread.
    PLMEventRegistry& GetPLMListenerRegistry() { return m_plmListeners; }
    // The counter PLM listeners raise while a suspend needs time.
    int32_t* GetPLMDeferralCounter() { return &m_plmDeferral; }
    ScriptApplicationView* GetScriptApplicationView() { return &m_scriptApplication; }
    // The render manager's UI rendering switch, as the console command leaves it.
    bool UIRenderingOn() const { return m_uiRenderingToggle.uiRendering; }
    bool UIRenderingCommandRegistered() const { return m_uiRenderingToggle.registered; }
    // Left Alt with F4; no binding in a hosted window.
    const LogicalControl& AltF4Control() const { return m_altF4; }
    DisplayController& Display() { return m_display; }
    DisplaySettings& GetDisplaySettings() { return m_display.Settings(); }
    const DisplayModeList& GetDisplayModeList() const { return m_display.Modes(); }
    ShellSystems* Systems() const { return m_systems; }
    ResourceContext* GameContext() const { return m_resourceContext; }
    // The localisation manager's interface: the translation table of slot 0.
    Resource::TranslationTable* GetLocalisationInterface() const { return m_localisation; }
    Resource::StreamManager* GetStreamManager() const { return m_streamManager; }
    Resource::ContentPackManager* GetContentPackManager() const { return m_contentPacks; }
    UIEventRouter* GetUIEventRouter() { return &m_uiRouter; }
    // The render system from the start-up content's load to its unload (null without a device).
    RenderSystem* GetRenderSystem() const { return m_renderSystem; }
    // The interface's router for render-side names ("renderview").
    EventRouter* GetRenderNameRouter() { return &m_renderNameRouter; }
    const LanguagePackEntry* GetLanguage() const { return m_language; }
    bool SubtitlesOn() const { return m_subtitles; }
    bool SecondLanguageFlag() const { return m_secondLanguageFlag; }
    bool RenderVersionDisplay() const { return m_renderVersionDisplay; }
    bool SmoothedFrameRateDisplay() const { return m_frameRateDisplay; }
    float MainSceneScale() const { return m_mainSceneScale; }
    bool IsNetworkStarted() const { return m_networkStarted; }
    NamedDatabaseManager* GetNamedDatabases() const { return m_namedDatabases; }
    // The online services hub's service interface; null without the hub.
    OnlineServicesInterface* GetOnlineServices() const { return m_onlineServices ? m_onlineServices->Interface() : nullptr; }
    // The frame listener registries: walked at the start and at the end of every frame.
    FrameListenerRegistry* GetPreFrameRegistry() override { return &m_preFrameListeners; }
    FrameListenerRegistry* GetPostFrameRegistry() override { return &m_postFrameListeners; }

    // Display (game side): stores the settings and a pending mode; always true.
    virtual bool SetDisplaySettings(const DisplaySettings& settings);
    virtual void HostLockRender();
    virtual void HostUnlockRender();

    // The engine resource type groups.
    static void RegisterEngineResourceTypes();
    static void RegisterEngineDataResourceTypes();
    static void UnregisterEngineDataResourceTypes();
    static void UnregisterEngineResourceTypes();

    virtual void RequestQuit();
    virtual void InitialiseSystems();
    virtual void LoadStartupContent();
    virtual void BeginRun();
    virtual void PostStartHook() {}
    virtual void Stop();
    virtual void ShutdownSystems();
    virtual void UnloadContent();
    virtual void DestroyServices();
    // The render system's start on the device, its render-wide nodes and its stop (render thread).
    void StartRenderSystem(const RenderStartRecord& start);
    // Where the model layer joins the render system's start-up: its stream-data types and its
    // shared renderer (the atlas model renderer's slot in the scene renderer's table).
    virtual RenderSystemModelHooks* RenderModelHooks();
    void CreateRenderNodes();
    void StopRenderSystem();
    // The content stream front (into its member).
    virtual Resource::ContentFolderManager* CreateContentStreamFront();
    // The systems without code of their own yet, and the debug console's services (inert).
    virtual ShellSystems* CreateShellSystems();
    virtual Kestro::Shell::ShellServices CreateShellServices();
    virtual void UpdateGameSpeed(float step, int64_t* stepNs);
    virtual float GetFixedFrameRate() { return 0.0f; }
    // Frames that no presenting window paces (the headless window back end) start one display
    // mode refresh apart, as a window presenting on the blank would, until a quit is requested;
    // runs that must go as fast as the machine allows answer false.
    virtual bool PacesHeadlessFrames() { return true; }
    virtual bool CountsTowardRunTime();
    virtual MainScriptHost* CreateScriptHost(const fStringA& moduleName);
    virtual void BeginFrameHooks();
    // The file server KESTRO_REMOTE_FILES serves (the manager's own tree; a game adds to it).
    virtual fNetRemoteFileServer* CreateRemoteFileServer();
    RemoteFileService* GetRemoteFiles() const { return m_remoteFiles; }
    void StartRemoteFiles();
    void StopRemoteFiles();
    // Render thread, under the render lock and in the device frame: the render system has just
    // drawn its frame into the window target.
    virtual void OnSceneFrameDrawn(GraphicsDevice& /*device*/) {}
    // The application's interface system object, if it has one: made once the start-up content
    // and the movie system are up, started before the scripts start, its frame at the start of
    // every frame, its movies closed by the quit sequence, stopped at shutdown and destroyed with
    // the content (on the render thread, before the movie system goes).
    virtual void CreateUserInterface() {}
    // Render thread, once the start-up content chose its language pack: the interface follows the
    // display and takes the locale's number format.
    virtual void AttachUserInterfaceRenderer() {}
    virtual void StartUserInterface() {}
    virtual void UpdateUserInterface(float /*step*/) {}
    // Render thread, in the device frame around the frame that draws the movies.
    virtual void BeginUserInterfaceRender() {}
    virtual void EndUserInterfaceRender() {}
    virtual void CloseUserInterfaceMovies() {}
    virtual void StopUserInterface() {}
    virtual void UnloadUserInterface() {}
    virtual void EndFrameHooks();
    // The record a new world is made with (BaseGameWorlds.cpp).
    virtual void FillWorldServices(WorldServices& services, const fStringA& worldName);
    // A world's creation record from the services record: what the engine's world reads of it.
    void FillWorldCreateParams(WorldCreateParams& params, const WorldServices& services) const;
    // The engine-wide scripting-interface set; the engine has none of its own to make.
    virtual ScriptAPIs* CreateScriptAPIs() { return nullptr; }
    virtual PauseManager* CreatePauseManager();
    virtual void OnOverlaysReady(void* /*archiveSet*/) {}
    virtual void AdjustRenderStart(RenderStartRecord& /*renderStart*/) {}
    virtual void RunWorldFrame(FrameGates& gates);
    virtual bool CreateMainWindow();
    // The main window's description just before the window is made (its icons, for instance).
    virtual void AdjustMainWindowDesc(fWindowDesc&) {}

    void SetAppStateBit0() { m_stateBit0 = 1; }
    void ClearAppStateBit0() { m_stateBit0 = 0; }
    void SetAppStateBit1(bool value) { m_stateBit1 = value ? 1 : 0; }
    void SetAppStateBit2(bool value) { m_stateBit2 = value ? 1 : 0; }
    void PublishAppState() { m_appState.Publish(m_stateBit0, m_stateBit1, m_stateBit2); }
    void NotifyFrameListeners();
    void SetStatisticsForced(bool value) { m_clock.statisticsForced = value; }
    void SetQuitCountdown(bool value, float seconds);

    // The window's close: a quit when none runs; the close is always handled.
    bool OnWindowClose();

    // World-activation listener: the engine-wide script set and the main script state follow a
    // world from the moment it starts activating until it starts deactivating.
    void OnWorldActivating(World* world) override;
    void OnWorldDeactivating(World* world) override;
    // World provider: descriptions found in the application's resource context; a world of that
    // name made with the application's services.
    bool IsWorldAvailable(const char* name) override;
    bool IsWorldAvailableByName(const fStringA* name) override;
    World* CreateWorld(const fStringA& name) override;
    void DestroyWorld(World* world) override;
    void FindWorlds(fArray<fStringA>& names, const char* text) override;
    void ListWorlds(fArray<fStringA>& names) override;
    // Game-event sink: posts a "GameEventMessage" to the primary world.
    void OnOSEvent(const OSEvent& event) override;

    // Console command handlers (the application's commands).
    void OnDebugScreen(const Kestro::Shell::ArgumentList& arguments);
    void OnLua(const Kestro::Shell::ArgumentList& arguments);
    void OnSuppressTrace(const Kestro::Shell::ArgumentList& arguments);
    void OnRenderVersion(const Kestro::Shell::ArgumentList& arguments);
    void OnRenderFPS(const Kestro::Shell::ArgumentList& arguments);
    void OnLogLevel(const Kestro::Shell::ArgumentList& arguments);
    void OnCrash(const Kestro::Shell::ArgumentList& arguments);
    void OnCrashPure(const Kestro::Shell::ArgumentList& arguments);
    void OnCrashInvalidParam(const Kestro::Shell::ArgumentList& arguments);
    void OnCrashAbort(const Kestro::Shell::ArgumentList& arguments);
    void OnLargeFPSDisplay(const Kestro::Shell::ArgumentList& arguments);
    void OnDumpHeap(const Kestro::Shell::ArgumentList& arguments);
    void OnExportResourceSymbols(const Kestro::Shell::ArgumentList& arguments);
    void OnNetworkSimulation(const Kestro::Shell::ArgumentList& arguments);
    void OnEditPoints(const Kestro::Shell::ArgumentList& arguments);
    void OnMainSceneScale(const Kestro::Shell::ArgumentList& arguments);
    void OnDumpTracing(const Kestro::Shell::ArgumentList& arguments);
    void OnNoCommand(const Kestro::Shell::ArgumentList& arguments) {}
    uint64_t CommandCount() const { return m_commands.Count(); }

    // The script manager's link set, which the game-speed step keeps linked to the current debug
    // message channel; null while no script manager runs.
    void SetScriptLinkSet(fLinkSet* linkSet) { m_scriptLinkSet = linkSet; }

    // Frame state, for the shell's tests and the game's self-checks.
    uint32_t QuitState() const { return m_quitState; }
    uint32_t FrameCounter() const { return m_frameCounter; }
    bool IsRunning() const { return m_running; }
    bool IsStarted() const { return m_started; }
    // Any thread: the render start-up found its content missing or damaged (and said which).
    bool RenderContentFault() const { return m_renderContentFault.load(std::memory_order_acquire); }
    float Step() const { return m_step; }
    float RunTime() const { return m_clock.runTime; }
    float CountedRunTime() const { return m_clock.countedRunTime; }
    bool RenderTasksOnRenderThread() const { return m_renderOnRenderThread.load(); }
    uint32_t WorkerCount() const { return m_workers; }
    bool HasRenderThread() const { return m_renderThread != nullptr; }
    uint32_t QuitStatesSeen() const { return m_quitStatesSeen; }
    bool ContentContinueRequested() const { return m_contentContinueRequest != 0; }
    // Chunks the shared container node pools gave back at the run loop's quiet points.
    uint64_t TrimmedNodeChunks() const { return m_trimmedNodeChunks; }

protected:
    // Start-up steps, on the run loop task.
    void Init();
    void Start();
    void Shutdown();
    void Frame();
    void DispatchFrame();
    void PreFrameUpdate();
    void PostFrameUpdate();
    void AdvanceQuitSequence();
    void RenderSetupRT();
    // The render thread's resource pass: one pass within the upload budget.
    void UploadResources();
    void RenderRT(FrameGates& gates);
    void RenderCleanupRT();
    void PresentFrame();
    void StopAll();
    void ReleaseDevice();
    void StartInput();
    // The main window's display face; null without a main window.
    DisplayWindow* GetDisplayWindow();
    void FinishInputStart();
    // The interface kit's start-up pieces (the value pool, the kit allocator on its own heap and
    // the kit's memory on it) and their release, both in the content steps on the render thread.
    void StartInterfaceKit();
    // The movie system goes at its last use, after the value pool and before the kit's memory.
    void StopInterfaceKit(bool lastMovieSystemUse);
    // The interface movie system over the start-up content (its first use).
    void CreateInterfaceMovieSystem();
    void RegisterCommands();
    void AddTranslationFiles(const fArray<fStringA>& names);
    void ReleaseShellServices();
    // Stops the content packs and waits (a bounded number of steps) until they and the streams
    // are idle.
    void StopContentPacks();
    // Unregisters, shuts down and deletes the online services hub.
    void StopOnlineServices();

    BaseGameServices m_services;
    PlayerManager* m_playerManager = nullptr;
    SaveSystem* m_saveSystem = nullptr;
    Resource::ArchiveSource* m_contentHolder = nullptr;
    ResourceContext* m_resourceContext = nullptr;
    Resource::ContentFolderManager* m_contentStreamFront = nullptr;
    Resource::OverlayStack* m_startupOverlays = nullptr;
    fMovie* m_movieManager = nullptr;
    // Kept for the whole run; initialised at the content start-up, destroyed with the game.
    InterfaceKitAllocator* m_interfaceAllocator = nullptr;
    Kestro::Shell::ShellServices m_shell;
    LanguageId m_languageId = kLanguageIdUnknown;
    LocaleId m_localeId = kLocaleIdUnknown;
    BaseGameSettings m_settings;
    fArray<fStringA> m_arguments;
    fStringA m_applicationName;
    ExecutableVersion m_version;
    fConfigManager m_configManager;
    AppStateBroadcaster m_appState;
    WorldManager* m_worldManager = nullptr;
    // The world loads' resource services; outlives the world manager.
    ResourceWorldLoadServices* m_worldLoadServices = nullptr;
    // The worlds' script host over the main script state; lives while the script manager runs.
    LuaWorldScriptHost* m_worldScriptHost = nullptr;
    // Given to every world (stand-ins until the renderer and the user interface exist).
    RecordingWorldRenderSystem m_worldRenderSystem;
    ShellSaveOwner m_worldSaveOwner;
    PauseManager* m_pauseManager = nullptr;
    FrameListenerHub* m_frameListenerHub = nullptr;
    MainScriptHost* m_scriptHost = nullptr;
    DisplayController m_display;
    BaseGameMainWindow* m_mainWindow = nullptr;
    ShellSystems* m_systems = nullptr;
    Resource::TranslationTable* m_localisation = nullptr;
    NamedDatabaseManager* m_namedDatabases = nullptr;
    FrameListenerRegistry m_preFrameListeners{FrameListenerRegistry::PreFrame};
    FrameListenerRegistry m_postFrameListeners{FrameListenerRegistry::PostFrame};
    OnlineServices* m_onlineServices = nullptr;
    Resource::StreamManager* m_streamManager = nullptr;
    Resource::ContentPackManager* m_contentPacks = nullptr;
    // Owned; only when the graphics device offers no movie face.
    f3dMovieDevice* m_movieDevice = nullptr;
    FMVDescResolver* m_movieDescriptions = nullptr;
    UIStringBindingRegistry m_uiRouter;
    EventRouter m_renderNameRouter;
    RenderSystem* m_renderSystem = nullptr;
    RenderModelLayer* m_modelLayer = nullptr;  // made with the render system, gone after it
    fArray<Kestro::Shell::ArgumentKind*> m_argumentKinds;
    fArray<Kestro::Shell::CommandHandle> m_commands;
    uint32_t m_worldScratchCount = 0;
    const LanguagePackEntry* m_language = nullptr;
    bool m_subtitles = true;
    bool m_secondLanguageFlag = false;
    bool m_systemsInitialised = false;
    bool m_scriptManagerStarted = false;
    bool m_networkStarted = false;
    // Present while KESTRO_REMOTE_FILES serves files; its manager is the network manager.
    RemoteFileService* m_remoteFiles = nullptr;
    bool m_databaseLayerStarted = false;
    bool m_inputStarted = false;
    bool m_renderVersionDisplay = true;
    bool m_frameRateDisplay = true;
    float m_mainSceneScale = 1.0f;
    bool m_ownsShellServices = false;
    fStringA m_effectsArchive;
    fStringA m_thirdText;
    TaskCounter* m_inputRefresh = nullptr;
    DisplayWindow* m_displayWindow = nullptr;
    bool m_tookResourceSystem = false;
    // The main window's size and monitor as the display settings last heard them (-1, -2: not yet).
    int32_t m_seenWindowWidth = -1;
    int32_t m_seenWindowHeight = -1;
    int32_t m_seenWindowMonitor = -2;
    // The main window's focus and activation as the last frame saw them (none before the first).
    bool m_seenWindowFocus = false;
    bool m_seenWindowActive = false;
    // The main window is made visible.
    bool m_seenWindowVisible = true;
    SymbolHandle m_physicsDefaultMaterial;
    // The tree render manager's life and the content's LOD profiles (from InitialiseSystems).
    class ShellTrees* m_trees = nullptr;
    // The named databases' view of the application.
    class DatabaseFace final : public DatabaseApplication
    {
    public:
        explicit DatabaseFace(BaseGame* game) : m_game(game) {}
        Kestro::Shell::ShellServices GetShellServices() override;
        ResourceProvider* GetResourceContext() override;
        void AddContentListener(Resource::ContentListener* listener) override;
        void RemoveContentListener(Resource::ContentListener* listener) override;

    private:
        BaseGame* m_game;
    };
    DatabaseFace m_databaseFace{this};
    // The application as the owner of the engine-wide scripting-interface set.
    class ScriptOwnerFace final : public ScriptAPIOwner
    {
    public:
        explicit ScriptOwnerFace(BaseGame* game) : m_game(game) {}
        // The sets follow no content of the application yet: the listener is only counted.
        void AddContentListener(ScriptAPIs*) override { ++listeners; }
        void RemoveContentListener(ScriptAPIs*) override { --listeners; }
        ResourceSet* GetResourceSet() override { return m_game->m_resourceContext; }
        const Kestro::Shell::ShellServices& ConsoleServices() override { return m_game->m_shell; }
        const char* Name() override { return m_game->m_applicationName.CStr() ? m_game->m_applicationName.CStr() : ""; }
        fConfigManager* GetConfigManager() override { return &m_game->m_configManager; }
        ScriptApplicationView* GetApplicationView() override { return &m_game->m_scriptApplication; }

        int32_t listeners = 0;

    private:
        BaseGame* m_game;
    };
    ScriptOwnerFace m_scriptOwner{this};
    // The application as the game and world script classes see it.
    class ScriptApplicationFace final : public ScriptApplicationView
    {
    public:
        explicit ScriptApplicationFace(BaseGame* game) : m_game(game) {}
        void RequestQuit(bool, const char*) override { m_game->RequestQuit(); }
        uint32_t CommandLineArgumentCount() override { return uint32_t(m_game->m_arguments.Count()); }
        const char* CommandLineArgument(uint32_t index) override
        {
            return index < m_game->m_arguments.Count() ? m_game->m_arguments[index].CStr() : nullptr;
        }
        bool IsBuildMachine() override;
        const char* VersionString() override { return m_game->m_version.text.CStr(); }
        float SmoothedFrameTime() override { return m_game->m_smoothedFrameTime; }
        const char* GameName() override { return m_game->m_applicationName.CStr(); }
        bool IsMultiplayerSupported() override { return false; }
        PLMListenerRegistry* GetPLMListenerRegistry() override { return &m_game->m_plmListeners; }
        WorldManager* GetWorldManager() override { return m_game->m_worldManager; }
        WorldProvider* GetWorldDescriptionProvider() override { return m_game; }
        NamedDatabaseManager* GetNamedDatabases() override { return m_game->m_namedDatabases; }
        Resource::ContentFolderManager* GetContentManager() override { return m_game->m_contentStreamFront; }
        void RequestContentLoad() override { m_game->RequestContentContinue(); }
        PlayerManager* GetPlayerManager() override { return m_game->m_playerManager; }
        SaveSystem* GetSaveSystem() override { return m_game->m_saveSystem; }
        PauseManager* GetPauseManager() override { return m_game->GetPauseManager(); }
        ScriptInterfaceView* GetInterfaceView() override;
        uint32_t DateLanguage() override;
        uint32_t DateRegion() override;

    private:
        BaseGame* m_game;
    };
    ScriptApplicationFace m_scriptApplication{this};
    PLMEventRegistry m_plmListeners;
    int32_t m_plmDeferral = 0;
    // The application as the save system's application: the player manager's sign-ins and
    // sign-outs as users, its active player as the current player, the configuration, and the
    // saved-games folder. The forwarders to the player manager exist while a listener is added.
    // Its platform notification is the storage-changed event (kind 3): the saved-games folder
    // gained or lost an entry, so the save lists read before are stale.
    class SaveFace final : public SaveSystemApplication
    {
    public:
        explicit SaveFace(BaseGame* game) : m_game(game) {}
        ~SaveFace();
        SaveFace(const SaveFace&) = delete;
        SaveFace& operator=(const SaveFace&) = delete;
        void AddPlayerListener(SavePlayerListener* listener) override;
        void RemovePlayerListener(SavePlayerListener* listener) override;
        void AddPlatformListener(SavePlatformListener* listener) override;
        void RemovePlatformListener(SavePlatformListener* listener) override;
        SaveUser* GetCurrentPlayer() override;
        fConfigManager* GetConfigManager() override { return &m_game->m_configManager; }
        fStringA GetUserDataFolder() override;
        uint64_t PlatformListenerCount() const { return m_platform.Count(); }
        // Every listener hears the event; one may remove itself while it is told.
        void RaisePlatformEvent(int32_t kind);
        // Looks at the saved-games folder once a second while a listener is there.
        void StorageStep(float step);

    private:
        BaseGame* m_game;
        SavePlayerListeners* m_players = nullptr;
        fArray<SavePlatformListener*> m_platform;
        float m_sinceLook = 0.0f;
        bool m_looked = false;
        int64_t m_folderTime = 0;  // the folder's last write time at the last look, 0 when missing
    };
    SaveFace m_saveFace{this};
    // The console's "&toggle&ui&rendering": the render manager's, which the render system stand-in
    // takes as a step.
    class UIRenderingToggle final : public Kestro::Shell::ConsoleCommandHandler
    {
    public:
        explicit UIRenderingToggle(BaseGame* game) : m_game(game) {}
        bool HandleCommand(const fStringA& name, const fArray<fStringA>& arguments, fArray<fStringA>& output) override;

        bool uiRendering = true;
        bool registered = false;

    private:
        BaseGame* m_game;
    };
    UIRenderingToggle m_uiRenderingToggle{this};
    // Each world's own context for the engine-wide script set: its services by type id, and its
    // resource context as the scripts' resource service (whose id is fixed, outside the world's
    // table). Records that script classes keep per context (timers, receivers) are thus the
    // world's: they never pass to the next world the set serves. Lives from the world's first
    // script use until the world is destroyed.
    class WorldScriptContext final : public ScriptContext, public ScriptResourceService
    {
    public:
        explicit WorldScriptContext(World* w) : world(w) {}
        void* FindService(uint32_t typeId) override
        {
            if (typeId == ScriptResourceService::kTypeId)
                return static_cast<ScriptResourceService*>(this);
            return world->GetServiceTable().Get(typeId);
        }
        ResourceSet* GetResourceSet() override { return world->GetResourceContext(); }

        World* const world;
    };
    // The world's context, made on first use; null for no world.
    ScriptContext* ScriptContextOf(World* world);
    fHashMap<const World*, WorldScriptContext*> m_worldScriptContexts;
    // The world the set serves from its activation until its deactivation.
    World* m_activeScriptWorld = nullptr;
    // While a world's script scope is open the set serves that world, as a world's "Activate" runs
    // before the world becomes the active one. What the set had comes back when no world's script
    // runs any more.
    class ScriptWorldContext final : public CurrentWorldListener
    {
    public:
        explicit ScriptWorldContext(BaseGame* game) : m_game(game) {}
        void OnCurrentWorldChanged(const WorldServiceTable* world) override;

    private:
        BaseGame* m_game;
        ScriptContext* m_saved = nullptr;
        // The saved context was the active world's: a deactivation in between leaves none.
        bool m_savedActive = false;
        bool m_following = false;
    };
    ScriptWorldContext m_scriptWorldContext{this};
    LogicalControl m_altF4;
    // Withdraws the console command that BeginRun registered.
    void RemoveUIRenderingCommand();
    ApplicationCrashSection* m_crashSection = nullptr;
    // The program's log file, open for the span of the run loop when a crash report can copy it.
    ProgramLogFile* m_logFile = nullptr;

private:
    static void RunLoopTask(void* game);
    static void RenderThreadMain(Thread* thread);
    static void CheckRenderThread(void* game);
    static void OnMainWindowClose(void* game);
    // Gives the shared container node pools' free chunks back; only where no task runs.
    void TrimAtQuietPoint();
    // The frame's hand-offs with the render thread: the next render task follows within
    // microseconds (the thread is woken early and looks for it before it sleeps), and a wait for
    // the end of the frame's render task `task` (0 set-up, 1 render, 2 clean-up) that looks for
    // it before the frame's fiber parks.
    void ExpectRenderTask();
    void WaitForRenderTask(TaskCounter& counter, uint32_t task);

    Thread* m_renderThread = nullptr;
    uint32_t m_workers = 0;
    std::atomic<bool> m_renderOnRenderThread{true};
    std::atomic<bool> m_renderContentFault{false};
    bool m_renderInline = false;
    TaskSpinHistory m_renderWaitSpins[3];

    uint8_t m_running = 0;
    uint8_t m_started = 0;
    uint8_t m_realtime = 0;
    uint8_t m_hostedWindow = 0;
    uint8_t m_deviceFlagA = 0;  // device-creation flags, copied from the settings
    uint8_t m_deviceFlagB = 0;
    uint32_t m_quitState = 0;
    uint32_t m_quitStatesSeen = 0;  // bit n: quit state n was reached
    std::atomic<bool> m_windowCloseRequested{false};

    uint32_t m_frameCounter = 0;
    int64_t m_frameStartNs = 0;
    float m_rawFrameTime = 0.0f;
    float m_step = 0.0f;
    float m_previousStep = -1.0f;
    // The game speed's time scale as the frame's speed requests left it: the render set-up gives
    // it to the scene renderer's frame, so the render side's effects follow the park's clock.
    float m_renderTimeScale = 1.0f;
    int64_t m_stepNs = 0;
    int64_t m_previousStepNs = 0;
    BaseGameFrameMath::FrameClock m_clock;
    float m_smoothedFrameTime = 0.0f;
    static constexpr int64_t kUploadBudgetUs = 500;
    int64_t m_uploadBudgetUs = 0;
    bool m_uploadPassDone = false;

    uint8_t m_stateBit0 = 0;
    uint8_t m_stateBit1 = 1;
    uint8_t m_stateBit2 = 1;

    uint8_t m_contentContinueRequest = 0;
    uint8_t m_flagA = 0;  // nothing in the engine sets it
    uint8_t m_flagB = 0;  // nothing in the engine sets it
    uint32_t m_startValue = 0;
    // Shared by every world: the entity id counter (starts at 1) and the component registries.
    std::atomic<uint64_t> m_entityIdCounter{1};
    ComponentRegistries* m_registries = nullptr;
    ApplicationInterface* m_interface = nullptr;
    FrameHandlerMap m_beginFrameHandlers;
    FrameHandlerMap m_endFrameHandlers;
    fLinkSet* m_scriptLinkSet = nullptr;
    fLinkTarget* m_linkedDebugTarget = nullptr;
    uint64_t m_trimmedNodeChunks = 0;
};

// The render parameter name table (case-insensitive), shared by the applications of the process:
// made by the first start-up content, gone with the last unload; null outside them.
SymbolTable* RenderParameterSymbols();
