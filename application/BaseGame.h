// The engine's application object: its run loop and threads, start-up, frames with their gates
// and quit sequence, the worlds and the application state. One exists per run; everything but
// the render tasks runs on the fiber of the task "BaseGame::RunLoop" on the game thread.
#pragma once

#include "application/AppStateBroadcaster.h"
#include "application/BaseGameSettings.h"
#include "application/DisplayController.h"
#include "application/ExecutableVersion.h"
#include "application/FrameListenerHub.h"
#include "application/fConfigManager.h"
#include "application/players/PlayerUIStringProvider.h"
#include "application/world/WorldManager.h"
#include "data/database/NamedDatabaseManager.h"
#include "kestro/src/core/content/LanguagePackMap.h"
#include "kestro/src/core/debug/ShellServices.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/tasks/TaskTypes.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class ApplicationCrashSection;
class BaseGameMainWindow;
class f3dMovieDevice;
class FMVDescResolver;
class fMovie;
class GraphicsDevice;
class MainScriptHost;
class PauseManager;
class PlayerManager;
class ResourceContext;
class ShellSystems;
class Thread;
class TranslationTableHolder;
struct FrameGates;

namespace Resource
{
class ArchiveSource;
class ContentPackManager;
class StreamManager;
class ContentFolderManager;
class OverlayStack;
class TranslationTable;
}  // namespace Resource

namespace Kestro::Shell
{
class ArgumentKind;
}

class BaseGame : public WorldListener,
                 public WorldFactory,
                 public OSEventListener,
                 public LanguageSource,
                 public DatabaseApplication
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

    // Operations of the main table.
    WorldManager* GetWorldManager() const { return m_worldManager; }
    void Quit() { RequestQuit(); }
    const fArray<fStringA>& GetArguments() const { return m_arguments; }
    virtual void* GetGameServices() = 0;
    FrameListenerHub* GetFrameListenerHub() const { return m_frameListenerHub; }
    PauseManager* GetPauseManager() const { return m_pauseManager; }
    const fStringA& EffectsArchive() const { return m_effectsArchive; }
    const fStringA& GetApplicationName() const { return m_applicationName; }
    const ExecutableVersion& GetVersionInfo() const { return m_version; }
    float GetSmoothedFrameTime() const { return m_smoothedFrameTime; }
    AppStateBroadcaster& GetAppStateBroadcaster() { return m_appState; }
    fConfigManager& GetConfigManager() { return m_configManager; }
    GraphicsDevice* GetDevice() const { return m_display.Device(); }
    BaseGameSettings& Settings() { return m_settings; }
    MainScriptHost* GetScriptHost() const { return m_scriptHost; }
    PlayerManager* GetPlayerManager() const { return m_playerManager; }
    DisplayController& Display() { return m_display; }
    ShellSystems* Systems() const { return m_systems; }
    const Kestro::Shell::ShellServices& ShellServices() const { return m_shell; }
    ResourceContext* GameContext() const { return m_resourceContext; }
    Resource::ArchiveSource* GetContentManagerHolder() const { return m_contentHolder; }
    Resource::ContentFolderManager* GetContentStreamFront() const { return m_contentStreamFront; }
    Resource::OverlayStack* GetStartupOverlays() const { return m_startupOverlays; }
    Resource::TranslationTable* GetLocalisation() const { return m_localisation; }
    fMovie* GetMovieManager() const { return m_movieManager; }
    Resource::StreamManager* GetContentManager() const { return m_streamManager; }
    Resource::ContentPackManager* GetAssetPackageManager() const { return m_contentPacks; }
    UIEventRouter* GetUIEventRouter() { return &m_uiRouter; }
    const LanguagePackEntry* GetLanguage() const { return m_language; }
    bool SubtitlesOn() const { return m_subtitles; }
    bool SecondLanguageFlag() const { return m_secondLanguageFlag; }
    bool RenderVersionDisplay() const { return m_renderVersionDisplay; }
    bool SmoothedFrameRateDisplay() const { return m_frameRateDisplay; }
    float MainSceneScale() const { return m_mainSceneScale; }
    bool IsNetworkStarted() const { return m_networkStarted; }
    NamedDatabaseManager* GetNamedDatabases() const { return m_namedDatabases; }
    LanguageId GetLanguageId() const override { return m_languageId; }
    // The named databases' view of the application.
    Kestro::Shell::ShellServices GetShellServices() override { return m_shell; }
    ResourceProvider* GetResourceContext() override;
    void AddContentListener(Resource::ContentListener* listener) override;
    void RemoveContentListener(Resource::ContentListener* listener) override;
    LocaleId GetLocaleId() const override { return m_localeId; }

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
    // The content stream front (into its member) and the start-up overlays' archives for the game.
    virtual Resource::ContentFolderManager* CreateContentStreamFront();
    virtual void OnStartupArchives(Resource::OverlayStack*) {}
    // The systems without code of their own yet, and the debug console's services (inert).
    virtual ShellSystems* CreateShellSystems();
    virtual Kestro::Shell::ShellServices CreateShellServices();
    virtual void UpdateGameSpeed(float step, int64_t* stepNs);
    virtual float GetFixedFrameRate() { return 0.0f; }
    virtual bool CountsTowardRunTime();
    virtual MainScriptHost* CreateScriptHost(const fStringA& moduleName);
    virtual PauseManager* CreatePauseManager();
    virtual void RunWorldFrame(FrameGates& gates);
    virtual bool CreateMainWindow();

    void SetAppStateBit0() { m_stateBit0 = 1; }
    void ClearAppStateBit0() { m_stateBit0 = 0; }
    void SetAppStateBit1(bool value) { m_stateBit1 = value ? 1 : 0; }
    void SetAppStateBit2(bool value) { m_stateBit2 = value ? 1 : 0; }
    void PublishAppState() { m_appState.Publish(m_stateBit0, m_stateBit1, m_stateBit2); }
    void NotifyFrameListeners();
    void SetStatisticsForced(bool value) { m_statisticsForced = value ? 1 : 0; }
    void SetQuitCountdown(bool value, float seconds);

    // The window's close: a quit when none runs; the close is always handled.
    bool OnWindowClose();

    // World-activation listener.
    void OnWorldActivated(World* world) override;
    void OnWorldInactive(World* world) override;
    // World provider: creates a world of that name with the application's services.
    World* CreateWorld(const fStringA& name) override;
    void DestroyWorld(World* world) override;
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

    // Frame state, for the shell's tests and the game's self-checks.
    uint32_t QuitState() const { return m_quitState; }
    uint32_t FrameCounter() const { return m_frameCounter; }
    bool IsRunning() const { return m_running; }
    bool IsStarted() const { return m_started; }
    float Step() const { return m_step; }
    float RunTime() const { return m_runTime; }
    float CountedRunTime() const { return m_countedRunTime; }
    bool RenderTasksOnRenderThread() const { return m_renderOnRenderThread.load(); }
    uint32_t WorkerCount() const { return m_workers; }
    bool HasRenderThread() const { return m_renderThread != nullptr; }
    uint32_t QuitStatesSeen() const { return m_quitStatesSeen; }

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
    void RenderRT(FrameGates& gates);
    void RenderCleanupRT() {}
    void PresentFrame();
    void StopAll();
    void ReleaseDevice();
    void StartInput();
    // The main window's display face; null without a main window.
    DisplayWindow* GetDisplayWindow();
    void FinishInputStart();
    void RegisterCommands();
    void AddTranslationFiles(const fArray<fStringA>& names);
    void ReleaseShellServices();
    // Stops the content packs and waits (a bounded number of steps) until they and the streams
    // are idle.
    void StopContentPacks();

    BaseGameSettings m_settings;
    fArray<fStringA> m_arguments;
    fStringA m_applicationName;
    ExecutableVersion m_version;
    fConfigManager m_configManager;
    AppStateBroadcaster m_appState;
    WorldManager* m_worldManager = nullptr;
    PauseManager* m_pauseManager = nullptr;
    FrameListenerHub* m_frameListenerHub = nullptr;
    MainScriptHost* m_scriptHost = nullptr;
    DisplayController m_display;
    BaseGameMainWindow* m_mainWindow = nullptr;
    ShellSystems* m_systems = nullptr;
    PlayerManager* m_playerManager = nullptr;
    Resource::ArchiveSource* m_contentHolder = nullptr;
    ResourceContext* m_resourceContext = nullptr;
    Resource::ContentFolderManager* m_contentStreamFront = nullptr;
    Resource::OverlayStack* m_startupOverlays = nullptr;
    Resource::TranslationTable* m_localisation = nullptr;
    NamedDatabaseManager* m_namedDatabases = nullptr;
    Resource::StreamManager* m_streamManager = nullptr;
    Resource::ContentPackManager* m_contentPacks = nullptr;
    fMovie* m_movieManager = nullptr;
    f3dMovieDevice* m_movieDevice = nullptr;
    FMVDescResolver* m_movieDescriptions = nullptr;
    UIStringBindingRegistry m_uiRouter;
    Kestro::Shell::ShellServices m_shell;
    fArray<Kestro::Shell::ArgumentKind*> m_argumentKinds;
    fArray<Kestro::Shell::CommandHandle> m_commands;
    uint32_t m_worldScratchCount = 0;
    const LanguagePackEntry* m_language = nullptr;
    LanguageId m_languageId = kLanguageIdUnknown;
    LocaleId m_localeId = kLocaleIdUnknown;
    bool m_subtitles = true;
    bool m_secondLanguageFlag = false;
    bool m_systemsInitialised = false;
    bool m_scriptManagerStarted = false;
    bool m_networkStarted = false;
    bool m_databaseLayerStarted = false;
    bool m_inputStarted = false;
    bool m_renderVersionDisplay = true;
    bool m_frameRateDisplay = true;
    float m_mainSceneScale = 1.0f;
    bool m_ownsShellServices = false;
    fStringA m_effectsArchive;
    TaskCounter* m_inputRefresh = nullptr;
    DisplayWindow* m_displayWindow = nullptr;
    bool m_tookResourceSystem = false;
    // The main window's size and monitor as the display settings last heard them (-1, -2: not yet).
    int32_t m_seenWindowWidth = -1;
    int32_t m_seenWindowHeight = -1;
    int32_t m_seenWindowMonitor = -2;
    SymbolHandle m_physicsDefaultMaterial;
    ApplicationCrashSection* m_crashSection = nullptr;

private:
    static void RunLoopTask(void* game);
    static void RenderThreadMain(Thread* thread);
    static void CheckRenderThread(void* game);
    static void OnMainWindowClose(void* game);

    Thread* m_renderThread = nullptr;
    uint32_t m_workers = 0;
    std::atomic<bool> m_renderOnRenderThread{true};
    bool m_renderInline = false;

    uint8_t m_running = 0;
    uint8_t m_started = 0;
    uint8_t m_realtime = 0;
    uint8_t m_hostedWindow = 0;
    uint32_t m_quitState = 0;
    uint32_t m_quitStatesSeen = 0;  // bit n: quit state n was reached
    std::atomic<bool> m_windowCloseRequested{false};

    uint32_t m_frameCounter = 0;
    int64_t m_frameStartNs = 0;
    float m_rawFrameTime = 0.0f;
    float m_step = 0.0f;
    float m_previousStep = -1.0f;
    int64_t m_stepNs = 0;
    int64_t m_previousStepNs = 0;
    float m_runTime = 0.0f;
    float m_countedRunTime = 0.0f;
    uint8_t m_statisticsForced = 0;
    uint32_t m_statisticsFrames = 0;
    float m_statisticsTime = 0.0f;
    uint8_t m_quitCountdown = 0;
    float m_quitRemaining = 0.0f;
    float m_smoothedFrameTime = 0.0f;

    uint8_t m_stateBit0 = 0;
    uint8_t m_stateBit1 = 1;
    uint8_t m_stateBit2 = 1;
};
