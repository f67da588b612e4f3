// The engine's application object: its run loop and threads, start-up, frames with their gates
// and quit sequence, the worlds and the application state. One exists per run; everything but
// the render tasks runs on the fiber of the task "BaseGame::RunLoop" on the game thread.
#pragma once

#include "application/AppStateBroadcaster.h"
#include "application/BaseGameServices.h"
#include "application/BaseGameFrameMath.h"
#include "application/BaseGameSettings.h"
#include "application/ExecutableVersion.h"
#include "application/FrameListenerHub.h"
#include "application/WorldProvider.h"
#include "application/WorldServices.h"
#include "application/fConfigManager.h"
#include "application/world/WorldManager.h"
#include "kestro/src/core/content/LanguagePackMap.h"
#include "kestro/src/core/debug/ShellServices.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/tasks/TaskTypes.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class ApplicationCrashSection;
class BaseGameMainWindow;
class FrameHookHandler;
class GraphicsDevice;
class MainScriptHost;
class PauseManager;
class PauseRequestInterface;
class PlayerManager;
class ResourceContext;
class Thread;
class fLinkSet;
class fLinkTarget;
class fMovie;
class fWindow;
struct FrameGates;

namespace Resource
{
class ArchiveSource;
class ContentFolderManager;
class OverlayStack;
}  // namespace Resource

class BaseGame : public WorldListener, public WorldProvider, public OSEventListener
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
    InputManager* GetInputManager() const { return m_services.inputManager; }
    PlayerManager* GetPlayerManager() const { return m_playerManager; }
    RenderManager* GetRenderManager() const { return m_services.renderManager; }
    GraphicsDevice* GetDevice() const { return m_device; }
    fWindow* GetMainWindow() const;
    Resource::ContentFolderManager* GetContentStreamFront() const { return m_contentStreamFront; }
    void RequestContentContinue() { m_contentContinueRequest = 1; }
    UserInterface* GetUserInterface() const { return m_services.userInterface; }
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
    NetworkManager* GetNetworkManager() const { return m_services.networkManager; }
    LocaleId GetLocaleId() const { return m_localeId; }
    LanguageId GetLanguageId() const { return m_languageId; }
    const ExecutableVersion& GetVersionInfo() const { return m_version; }
    float GetSmoothedFrameTime() const { return m_smoothedFrameTime; }
    AppStateBroadcaster& GetAppStateBroadcaster() { return m_appState; }
    StartupRegistryInterface* GetStartupRegistryInterface() const { return m_services.startupRegistryInterface; }
    Kestro::Shell::DebugScreenService* GetDebugScreenService() const { return m_shell.screens; }
    ScriptAPIs* GetScriptAPIs() const { return m_services.scriptAPIs; }
    void* GetAudioSystem() const { return m_services.audioSystem; }
    AssetPackageManager* GetAssetPackageManager() const { return m_services.assetPackageManager; }
    void* GetAuxiliaryObject() const { return m_services.auxiliaryObject; }
    DatabaseCommandsInterface* GetDatabaseCommandsInterface() const { return m_services.databaseCommandsInterface; }
    fConfigManager& GetConfigManager() { return m_configManager; }
    const Kestro::Shell::ShellServices& ShellServices() const { return m_shell; }
    Resource::OverlayStack* GetStartupOverlays() const { return m_startupOverlays; }
    fMovie* GetMovieManager() const { return m_movieManager; }
    BaseGameSettings& Settings() { return m_settings; }
    MainScriptHost* GetScriptHost() const { return m_scriptHost; }

    virtual void RequestQuit();
    virtual void InitialiseSystems();
    virtual void LoadStartupContent() {}
    virtual void BeginRun();
    virtual void PostStartHook() {}
    virtual void Stop();
    virtual void ShutdownSystems();
    virtual void UnloadContent() {}
    virtual void DestroyServices() {}
    virtual void UpdateGameSpeed(float step, int64_t* stepNs);
    virtual float GetFixedFrameRate() { return 0.0f; }
    virtual bool CountsTowardRunTime();
    virtual MainScriptHost* CreateScriptHost(const fStringA& moduleName);
    virtual void BeginFrameHooks();
    virtual void EndFrameHooks();
    // The record a new world is made with (BaseGameWorlds.cpp).
    virtual void FillWorldServices(WorldServices& services, const fStringA& worldName);
    // The engine-wide scripting-interface set; the engine has none of its own to make.
    virtual ScriptAPIs* CreateScriptAPIs() { return nullptr; }
    virtual PauseManager* CreatePauseManager();
    virtual void OnOverlaysReady(void* /*archiveSet*/) {}
    virtual void AdjustRenderStart(void* /*renderStart*/) {}
    virtual void RunWorldFrame(FrameGates& gates);
    virtual bool CreateMainWindow();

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

    // The script manager's link set, which the game-speed step keeps linked to the current debug
    // message channel; null while no script manager runs.
    void SetScriptLinkSet(fLinkSet* linkSet) { m_scriptLinkSet = linkSet; }

    // Frame state, for the shell's tests and the game's self-checks.
    uint32_t QuitState() const { return m_quitState; }
    uint32_t FrameCounter() const { return m_frameCounter; }
    bool IsRunning() const { return m_running; }
    bool IsStarted() const { return m_started; }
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
    void RenderCleanupRT() {}
    void PresentFrame();

    BaseGameServices m_services;
    PlayerManager* m_playerManager = nullptr;
    Resource::ArchiveSource* m_contentHolder = nullptr;
    ResourceContext* m_resourceContext = nullptr;
    Resource::ContentFolderManager* m_contentStreamFront = nullptr;
    Resource::OverlayStack* m_startupOverlays = nullptr;
    fMovie* m_movieManager = nullptr;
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
    PauseManager* m_pauseManager = nullptr;
    FrameListenerHub* m_frameListenerHub = nullptr;
    MainScriptHost* m_scriptHost = nullptr;
    GraphicsDevice* m_device = nullptr;
    BaseGameMainWindow* m_mainWindow = nullptr;
    ApplicationCrashSection* m_crashSection = nullptr;

private:
    static void RunLoopTask(void* game);
    static void RenderThreadMain(Thread* thread);
    static void CheckRenderThread(void* game);
    static void OnMainWindowClose(void* game);
    // Gives the shared container node pools' free chunks back; only where no task runs.
    void TrimAtQuietPoint();

    Thread* m_renderThread = nullptr;
    uint32_t m_workers = 0;
    std::atomic<bool> m_renderOnRenderThread{true};
    bool m_renderInline = false;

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
    int64_t m_stepNs = 0;
    int64_t m_previousStepNs = 0;
    BaseGameFrameMath::FrameClock m_clock;
    float m_smoothedFrameTime = 0.0f;
    bool m_deviceFrameBegan = false;
    static constexpr int64_t kUploadBudgetUs = 500;
    int64_t m_uploadBudgetUs = 0;
    bool m_uploadPassDone = false;
    std::recursive_mutex m_renderLock;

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
    FrameHandlerMap m_beginFrameHandlers;
    FrameHandlerMap m_endFrameHandlers;
    fLinkSet* m_scriptLinkSet = nullptr;
    fLinkTarget* m_linkedDebugTarget = nullptr;
    uint64_t m_trimmedNodeChunks = 0;
};
