// The engine's application object: its run loop and threads, start-up, frames with their gates
// and quit sequence, the worlds and the application state. One exists per run; everything but
// the render tasks runs on the fiber of the task "BaseGame::RunLoop" on the game thread.
#pragma once

#include "application/AppStateBroadcaster.h"
#include "application/BaseGameSettings.h"
#include "application/ExecutableVersion.h"
#include "application/FrameListenerHub.h"
#include "application/fConfigManager.h"
#include "application/world/WorldManager.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/tasks/TaskTypes.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class ApplicationCrashSection;
class BaseGameMainWindow;
class GraphicsDevice;
class MainScriptHost;
class PauseManager;
class Thread;
struct FrameGates;

class BaseGame : public WorldListener, public WorldFactory, public OSEventListener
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
    const fStringA& GetApplicationName() const { return m_applicationName; }
    const ExecutableVersion& GetVersionInfo() const { return m_version; }
    float GetSmoothedFrameTime() const { return m_smoothedFrameTime; }
    AppStateBroadcaster& GetAppStateBroadcaster() { return m_appState; }
    fConfigManager& GetConfigManager() { return m_configManager; }
    GraphicsDevice* GetDevice() const { return m_device; }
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
    bool m_deviceFrameBegan = false;
    std::recursive_mutex m_renderLock;

    uint8_t m_stateBit0 = 0;
    uint8_t m_stateBit1 = 1;
    uint8_t m_stateBit2 = 1;
};
