// BaseGame's stop and shutdown: the scripts and the end of the run, content on the render thread,
// the systems, the device on the render thread, the services, then the process-wide facilities in
// the reverse of their start. Also the input start that Init makes.
#include "application/BaseGame.h"
#include "application/ShellCallLog.h"
#include "render/views/system/RenderSystem.h"
#include "interface/input/TouchRouter.h"
#include "application/BaseGameLog.h"
#include "application/BaseGameMainWindow.h"
#include "application/Crc32Table.h"
#include "application/FrameListenerHub.h"
#include "application/MainDisplayWindow.h"
#include "application/MainScriptHost.h"
#include "application/PlatformSession.h"
#include "application/ShellSystems.h"
#include "application/TelemetryMessage.h"
#include "kestro/src/core/input/InputDeviceManager.h"
#include "kestro/src/core/input/Win32InputDeviceManager.h"
#include "kestro/src/core/resource/ResourceLoader.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/vm/LuaCollector.h"
#include "script/vm/LuaState.h"

#include "kestro/src/core/streaming/ContentPackManager.h"
#include "kestro/src/core/streaming/StreamManager.h"
#include "kestro/src/core/streaming/StreamingResourceTypes.h"
#include "kestro/src/platform/PlatformSync.h"

#include <new>

namespace
{
constexpr int kContentStopSteps = 2000;
}

DisplayWindow* BaseGame::GetDisplayWindow()
{
    if (!m_displayWindow && m_mainWindow && m_mainWindow->Window())
        m_displayWindow = new (std::nothrow) MainDisplayWindow(m_mainWindow->Window());
    return m_displayWindow;
}

void BaseGame::StartInput()
{
    m_inputStarted = InputDeviceManager::Create();
    if (!m_inputStarted)
    {
        fLogBaseGameWarn("the input devices could not start");
        return;
    }
    // The devices are found on a worker; the start-up content waits for them.
    static TaskRecord s_refresh;
    s_refresh = TaskRecord{};
    s_refresh.function = [](void*) {
        if (auto* manager = static_cast<Win32InputDeviceManager*>(InputDeviceManager::Get()))
            manager->EnumerateDevices();
    };
    s_refresh.name = "RefreshInputDevices";
    m_inputRefresh = new (std::nothrow) TaskCounter();
    TaskScheduler::Schedule(&s_refresh, m_inputRefresh);
}

void BaseGame::Stop()
{
    RemoveUIRenderingCommand();
    // The main script's Shutdown runs here, while the scripts' interfaces still exist.
    delete m_scriptHost;
    m_scriptHost = nullptr;
    if (ScriptAPIs* apis = m_services.scriptAPIs)
    {
        // The global `api` goes before the set that built it.
        if (Kestro::LuaManager::IsStarted())
            apis->DetachFromState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
        apis->Detach();
        if (m_worldManager)
            m_worldManager->SetScriptAPIs(nullptr);
        delete apis;
        m_services.scriptAPIs = nullptr;
    }
    if (Kestro::LuaManager::IsStarted())
    {
        Kestro::Lua::lua_State* L = Kestro::LuaManager::MainStateHolder()->State();
        for (int i = 0; i < 2; ++i)
            Kestro::Lua::luaC_fullgc(L, 0);
    }
    ShellCallLog::Record("UserInterface.Stop");
    StopUserInterface();
    TelemetryGameStopped();
    ShellCallLog::Record("Render.Stop");
    if (m_renderSystem)
        m_renderSystem->DetachInterface();
}

void BaseGame::StopContentPacks()
{
    if (!m_contentPacks)
        return;
    m_contentPacks->RequestStop();
    for (int step = 0; step < kContentStopSteps; ++step)
    {
        const int32_t state = m_contentPacks->GetState();
        const bool stopped = state == Resource::ContentPackManager::kStopped || state == Resource::ContentPackManager::kCreated;
        if (stopped && (!m_streamManager || m_streamManager->IsIdle()))
            return;
        if (ResourceManager* resources = ResourceManager::Get())
            resources->Flush();
        if (m_streamManager)
            m_streamManager->Update();
        m_contentPacks->Update();
        fPlatformSleepMs(1);
    }
    fLogBaseGameWarn("the content packs did not stop in time");
}

void BaseGame::StopAll()
{
    DoSerialRenderTask([](void* p) { static_cast<BaseGame*>(p)->PresentFrame(); }, this);
    StopContentPacks();
    Stop();
    if (ResourceManager* resources = ResourceManager::Get())
    {
        resources->Flush();
        resources->Lock();
        resources->Loader()->ProcessCompletedRequests();
        resources->Unlock();
        resources->Flush();
    }
    DoSerialRenderTask([](void* p) { static_cast<BaseGame*>(p)->UnloadContent(); }, this);
    ShutdownSystems();
}

void BaseGame::ReleaseDevice()
{
    m_display.ReleaseDevice();
    GraphicsDeviceLayer::ReleaseDeferred();
    delete m_displayWindow;
    m_displayWindow = nullptr;
}

void BaseGame::Shutdown()
{
    if (m_started)
        StopAll();
    else if (m_systemsInitialised)
        // Without a device nothing ran, but the systems started: they stop all the same.
        ShutdownSystems();
    DoSerialRenderTask([](void* p) { static_cast<BaseGame*>(p)->ReleaseDevice(); }, this);
    DestroyServices();
    delete m_services.touchRouter;
    m_services.touchRouter = nullptr;
    // The session user lasts as long as the players that show it.
    PlatformSession::End();
    // The systems' containers have just gone.
    TrimAtQuietPoint();
    if (m_frameListenerHub)
        m_appState.Remove(m_frameListenerHub);
    if (m_mainWindow)
    {
        m_mainWindow->Shutdown();
        delete m_mainWindow;
        m_mainWindow = nullptr;
    }
    if (m_tookResourceSystem)
    {
        Resource::StaticPartNameReleaseUse();
        Resource::StreamLODWeightsType::Unregister();
        ResourceSystemReleaseUse();
        m_tookResourceSystem = false;
    }
    // The uses start-up took.
    SymbolTable::ReleaseGlobal();
    Crc32Table::ReleaseUse();
}
