// One frame: pacing, the step, the quit timers and sequence, and the frame's work as tasks tied
// together by the frame gates (world work on the workers, render tasks on the render thread).
#include "application/BaseGame.h"
#include "application/ShellCallLog.h"
#include "render/models/RenderObjectFrame.h"
#include "render/views/system/RenderSystem.h"
#include "application/ShellSystems.h"
#include "application/BaseGameFrameMath.h"
#include "application/BaseGameGlobals.h"
#include "application/BaseGameMainWindow.h"
#include "application/EngineCore.h"
#include "application/GraphicsDevice.h"
#include "application/ApplicationInterface.h"
#include "interface/input/TouchRouter.h"
#include "application/MainScriptHost.h"
#include "application/PlatformClientLibrary.h"
#include "application/players/PlayerManager.h"
#include "application/world/FrameGates.h"
#include "application/ShellTrees.h"
#include "network/fNetManager.h"
#include "kestro/src/core/containers/fSharedNodePool.h"
#include "kestro/src/core/content/ContentFolderManager.h"
#include "kestro/src/core/content/OverlayManager.h"
#include "kestro/src/core/input/InputDeviceManager.h"
#include "kestro/src/core/movie/fMovie.h"
#include "kestro/src/core/streaming/ContentPackManager.h"
#include "kestro/src/core/streaming/StreamManager.h"
#include "kestro/src/core/entity/PauseManager.h"
#include "kestro/src/core/resource/ResourceLoader.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/resource/ResourceScheduler.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/time/fTime.h"
#include "kestro/src/core/window/fWindow.h"
#include "kestro/src/platform/PlatformSync.h"
#include "kestro/src/platform/PlatformWindow.h"

#include <algorithm>
#include <cstring>
#include "script/host/LuaManager.h"
#include "script/host/binding/ScriptAPIs.h"


namespace
{
constexpr uint32_t kGameSpeedPauseLevel = 0x20000000u;

struct GatedCall
{
    BaseGame* game;
    FrameGates* gates;
};

void Open(FrameGates& gates, uint32_t index)
{
    TaskScheduler::DecrementCounter(&gates.gate[index]);
}

void WaitGate(FrameGates& gates, uint32_t index)
{
    TaskScheduler::WaitForCounter(&gates.gate[index]);
}

// How long the frame's two sides look for each other's hand-off at a render task before they
// sleep: the render thread for its next task, the frame's fiber for the end of a render task.
// Longer than an empty frame's hand-offs, far shorter than a frame.
constexpr uint32_t kRenderHandOffSpinNs = 20000;

// The record must outlive its task: every caller waits on the counter before returning.
void ScheduleTask(TaskRecord& record, TaskFunction body, void* data, const char* name, uint32_t flags,
                  TaskCounter& counter)
{
    record.function = body;
    record.userData = data;
    record.name = name;
    record.flags = flags;
    TaskScheduler::Schedule(&record, &counter);
}
} // namespace

void BaseGame::Frame()
{
    ++m_frameCounter;
    ++fProcessFrameCounter();

    int64_t minimumNs = static_cast<int64_t>(fMinimumFrameTimeUs()) * 1000;
    const PlatformWindowBackend* windows = PlatformWindow::Get();
    // The quit sequence runs unpaced: its frames only unload and shut down.
    if ((!windows || std::strcmp(windows->Name(), "sdl") != 0) && m_quitState == 0 && PacesHeadlessFrames())
    {
        const DisplaySettings& display = m_display.Settings();
        minimumNs = std::max(minimumNs, BaseGameFrameMath::RefreshPeriodNanoseconds(display.refreshNumerator,
                                                                                    display.refreshDenominator));
    }
    int64_t now = fGetTimeSinceStartNs();
    while (now - m_frameStartNs < minimumNs)
    {
        fPlatformSleepMs(BaseGameFrameMath::PacingSleepMilliseconds(minimumNs, now - m_frameStartNs));
        now = fGetTimeSinceStartNs();
    }
    const int64_t elapsed = now - m_frameStartNs;
    m_frameStartNs = now;
    const float dt = static_cast<float>(static_cast<double>(elapsed) / 1e9);
    const bool quitAfterReached =
        m_clock.AddFrameTime(dt, CountsTowardRunTime(), fFrameStatisticsFlag() != 0, fQuitAfterTime());
    m_rawFrameTime = dt;
    if (m_windowCloseRequested.exchange(false, std::memory_order_acq_rel) && m_quitState == 0)
        RequestQuit();
    if (quitAfterReached)
        RequestQuit();

    const float step = BaseGameFrameMath::Step(dt, m_realtime != 0, GetFixedFrameRate());
    m_previousStep = m_step;
    m_previousStepNs = m_stepNs;
    m_step = step;
    m_stepNs = BaseGameFrameMath::StepNanoseconds(step);

    if (m_clock.AdvanceCountdown(dt))
        RequestQuit();
    // The interface's frame before the worlds': its movies take what the scripts sent them in the
    // last frame.
    ShellCallLog::Record("UserInterface.Update");
    UpdateUserInterface(m_step);
    UpdateGameSpeed(m_step, &m_stepNs);
    m_renderTimeScale = m_pauseManager ? m_pauseManager->GetTimeScale(kGameSpeedPauseLevel, -1) : 1.0f;
    AdvanceQuitSequence();
    const uint64_t destroyedBefore = m_worldManager ? m_worldManager->DestroyedWorldCount() : 0;
    DispatchFrame();
    // A destroyed world has just handed back the nodes of all its containers.
    if (m_worldManager && m_worldManager->DestroyedWorldCount() != destroyedBefore)
        TrimAtQuietPoint();
}

void BaseGame::TrimAtQuietPoint()
{
    // Quiet: every task of the frame has finished, the render thread and the workers wait for
    // the next frame, and the engine's other threads (window, file I/O) take container nodes
    // only while windows and devices are made, which start-up has done.
    m_trimmedNodeChunks += fTrimSharedNodePools();
}

void BaseGame::DispatchFrame()
{
    // The render thread's wake passes while the frame gets to its set-up task.
    ExpectRenderTask();
    m_preFrameListeners.Dispatch();
    if (OnlineService4Interface* service = m_onlineServices ? m_onlineServices->Service4() : nullptr)
        service->OnFrameStart();
    PreFrameUpdate();
    if (m_worldManager)
        m_worldManager->Maintain();

    FrameGates gates;
    // Only the worlds that run frame tasks take gates, each once; any other world would leave
    // a completion gate that nothing lowers.
    if (m_worldManager)
        m_worldManager->ForEachFrameWorld([&](World* world) { world->AddFrameGateUsers(gates); });

    GatedCall gated{this, &gates};
    TaskRecord dispatch;
    TaskCounter w;
    ScheduleTask(
        dispatch,
        [](void* p) {
            auto* call = static_cast<GatedCall*>(p);
            call->game->RunWorldFrame(*call->gates);
        },
        &gated, "BaseGame::RunWorldFrame_Dispatch", 0, w);
    if (m_systems)
        m_systems->Step("Animation", "BeginFrame");

    TaskRecord setup;
    TaskCounter s;
    ScheduleTask(setup, [](void* p) { static_cast<BaseGame*>(p)->RenderSetupRT(); }, this, "BaseGame::RenderSetupRT",
                 kTaskAffinityRender, s);
    // The render task follows the set-up's end by the hand-off back and the three gates.
    ExpectRenderTask();
    WaitForRenderTask(s, 0);

    Open(gates, 0);
    Open(gates, 6);
    Open(gates, 4);

    TaskRecord render;
    TaskCounter r;
    ScheduleTask(
        render,
        [](void* p) {
            auto* call = static_cast<GatedCall*>(p);
            call->game->RenderRT(*call->gates);
        },
        &gated, "BaseGame::RenderRT", kTaskAffinityRender, r);
    // And the clean-up follows the render task's end once the worlds are past gate 1.
    ExpectRenderTask();
    if (fNetManager* network = m_services.networkManager)
        network->Update();

    WaitGate(gates, 9);
    if (m_systems)
        m_systems->Step("Animation", "DeferredPass");
    Open(gates, 5);
    if (m_frameListenerHub)
        m_frameListenerHub->FrameStep(m_step);
    SaveStorageStep(m_step);
    if (m_onlineServices)
        m_onlineServices->Update(m_step);
    if (m_contentStreamFront && m_contentStreamFront->ContentLoadedEvent())
    {
        m_contentStreamFront->NotifyContentListeners();
        m_contentStreamFront->ClearContentLoadedEvent();
    }
    WaitGate(gates, 10);
    PostFrameUpdate();
    Open(gates, 2);
    WaitForRenderTask(r, 1);
    Open(gates, 1);
    WaitGate(gates, 8);

    TaskRecord cleanup;
    TaskCounter c;
    ScheduleTask(cleanup, [](void* p) { static_cast<BaseGame*>(p)->RenderCleanupRT(); }, this,
                 "BaseGame::RenderCleanupRT", kTaskAffinityRender, c);
    WaitForRenderTask(c, 2);

    if (ResourceManager* resources = ResourceManager::Get())
    {
        ResourceScheduler* scheduler = resources->Scheduler();
        scheduler->Lock();
        resources->Loader()->ProcessCompletedRequests();
        scheduler->Unlock();
    }
    if (m_contentHolder && m_contentHolder->Manager())
        m_contentHolder->Manager()->Update();

    WaitGate(gates, 11);
    if (m_systems)
    {
        m_systems->Step("Audio", "RunTasks");
        m_systems->Step("Trees", "FrameUpdate");
        if (m_trees)
            m_trees->FrameUpdate();
    }
    if (m_namedDatabases)
        m_namedDatabases->ServiceChecks();
    Open(gates, 3);
    TaskScheduler::WaitForCounter(&w);
    m_postFrameListeners.Dispatch();
}

void BaseGame::ExpectRenderTask()
{
    if (!m_renderInline)
        TaskScheduler::ExpectAffinityWork(kTaskAffinityRender, kRenderHandOffSpinNs);
}

void BaseGame::WaitForRenderTask(TaskCounter& counter, uint32_t task)
{
    if (m_renderInline)
        TaskScheduler::WaitForCounter(&counter);
    else
        TaskScheduler::WaitForCounterSpinning(&counter, kRenderHandOffSpinNs, m_renderWaitSpins[task]);
}

void BaseGame::PreFrameUpdate()
{
    // The transport learns that a frame has begun.
    if (fNetManager* network = m_services.networkManager; network && network->Transport())
        network->WakeTransport();
    // The window's own size and monitor changes reach the display settings on the game side.
    if (m_mainWindow && m_mainWindow->Window())
    {
        const int32_t width = m_mainWindow->Width(), height = m_mainWindow->Height();
        if (width != m_seenWindowWidth || height != m_seenWindowHeight)
        {
            if (m_seenWindowWidth >= 0)
                m_display.OnWindowResized(width, height);
            m_seenWindowWidth = width;
            m_seenWindowHeight = height;
        }
        const int32_t monitor = m_mainWindow->MonitorIndex();
        if (monitor != m_seenWindowMonitor)
        {
            if (m_seenWindowMonitor != -2)
                m_display.OnWindowMonitorChanged(monitor);
            m_seenWindowMonitor = monitor;
        }
        const bool focused = m_mainWindow->HasFocus(), active = m_mainWindow->IsActive();
        if (m_seenWindowFocus && !focused)
            m_display.OnFullScreenFocusLost();
        if (m_seenWindowActive && !active)
            m_display.OnFullScreenDeactivated();
        if (!m_seenWindowActive && active)
            m_display.OnFullScreenActivated();
        // The window's activation is the process's: life-cycle listeners hear of each change.
        if (m_seenWindowActive && !active)
            m_plmListeners.SendDeactivated();
        if (!m_seenWindowActive && active)
            m_plmListeners.SendActivated();
        m_seenWindowFocus = focused;
        m_seenWindowActive = active;
        // Shown and hidden likewise: the window's visibility is the process's.
        const bool visible = fWindow::IsVisible(m_mainWindow->Window());
        if (m_seenWindowVisible && !visible)
            m_plmListeners.SendInvisible();
        if (!m_seenWindowVisible && visible)
            m_plmListeners.SendVisible();
        m_seenWindowVisible = visible;
    }
    if (InputDeviceManager* input = InputDeviceManager::Get())
        input->FrameUpdate(m_step);
    // The desktop device layer reports no touches: the router's slots stay empty, its handlers
    // installed all the same.
    if (m_services.touchRouter)
        m_services.touchRouter->Update(false, nullptr, 0);
    // After the devices and the touches: logical controls, timed effects and the pointer.
    if (m_interface)
        m_interface->Input().FrameStep(m_step);
    if (m_movieManager)
        m_movieManager->FrameStep();
    // The platform client's transfers; nothing happens while it is not started, and it starts
    // only once its library is loaded.
    if (const fPlatformClientLibrary* client = fPlatformClientLibrary::IfLoaded())
    {
        uint32_t runningTransfers = 0;
        client->ovp_do_io(&runningTransfers, [](const ovp_io_event*, void*) {}, nullptr);
    }
    m_smoothedFrameTime = BaseGameFrameMath::SmoothFrameTime(m_smoothedFrameTime, m_step);
    if (m_playerManager)
        m_playerManager->Update(m_step, m_smoothedFrameTime);
}

void BaseGame::PostFrameUpdate()
{
    if (Kestro::LuaManager::IsStarted())
        Kestro::LuaManager::GCTimeSlice();
    const float scale = m_pauseManager ? m_pauseManager->GetTimeScale(kGameSpeedPauseLevel, -1) : 1.0f;
    if (ScriptAPIs* apis = m_services.scriptAPIs)
        apis->Advance(m_stepNs, BaseGameFrameMath::ScaledStepNanoseconds(m_stepNs, scale));
    if (m_scriptHost)
        m_scriptHost->Advance(m_step * scale);
}

void BaseGame::RunWorldFrame(FrameGates&)
{
    if (m_worldManager)
        m_worldManager->RunFrameTasks(m_step);
}

void BaseGame::RenderSetupRT()
{
    CheckRenderThread(this);
    m_display.ApplyPendingDisplayMode(GetDisplayWindow(), m_quitState != 0, false);
    GraphicsDeviceLayer::ReleaseDeferred();
    // The content objects are single-threaded: here the frame's fiber waits for this task and
    // the worlds' tasks that use content wait on gates opened after it.
    if (m_streamManager)
        m_streamManager->Update();
    if (m_contentPacks)
        m_contentPacks->Update();
    m_uploadBudgetUs = kUploadBudgetUs;
    m_uploadPassDone = false;
    UploadResources();
    if (m_worldManager)
    {
        m_worldManager->ForEachFrameWorld([](World* world) { world->RenderLoadStep(); });
        m_worldManager->RunRenderPhase();
    }
    // The scene renderer's frame begins (its listeners, renderers and the present of the last
    // image); the occlusion pass is still the stand-in's.
    ShellCallLog::Record("Render.BeginFrame");
    if (m_renderSystem)
    {
        std::lock_guard<std::recursive_mutex> lock(m_display.RenderLock());
        m_renderSystem->BeginFrame(m_previousStep > 0.0f ? m_previousStep : 0.0f, m_renderTimeScale, false);
    }
    if (m_systems)
        m_systems->Step("Occlusion", "FrameSetUp");
    if (m_contentStreamFront)
    {
        // Asked to go on, the front keeps loading its main content while it is not ready.
        if (m_contentContinueRequest && !m_contentStreamFront->HasContentLoaded())
            m_contentStreamFront->RequestMainContent(false);
        m_contentStreamFront->Update();
    }
}

void BaseGame::UploadResources()
{
    ResourceManager* resources = ResourceManager::Get();
    if (!resources)
        return;
    const int64_t deadline = fGetTimeSinceStartNs() + m_uploadBudgetUs * 1000;
    // One pass per frame.
    ResourceScheduler* scheduler = resources->Scheduler();
    scheduler->Lock();
    resources->Loader()->ProcessCompletedRequests();
    scheduler->Unlock();
    scheduler->Lock();
    resources->Loader()->ProcessUnloadRequests();
    resources->Loader()->RunStages();
    scheduler->Unlock();
    m_uploadPassDone = true;
    const int64_t left = deadline - fGetTimeSinceStartNs();
    m_uploadBudgetUs = left > 0 ? left / 1000 : 0;
}

void BaseGame::RenderRT(FrameGates& gates)
{
    CheckRenderThread(this);
    WaitGate(gates, 12);
    // With the render system its movie node steps the player inside the frame.
    if (m_movieManager && !m_renderSystem)
    {
        m_movieManager->OfferFrame();
        m_movieManager->RenderStep();
    }
    PresentFrame();
}

void BaseGame::RenderCleanupRT()
{
    if (m_systems)
    {
        m_systems->Step("Extrusion", "EndFrame");
        m_systems->Step("Extrusion", "CleanupRegistries");
    }
    // The render objects' frame ended inside the scene renderer's frame (its frame end waits for
    // their tasks), so no fill runs here while dead owners go.
    RenderObjectFrame::Cleanup();
}

void BaseGame::PresentFrame()
{
    m_display.SetDeviceFrameBegan(false);
    GraphicsDevice* device = m_display.Device();
    if (m_previousStep < 0.0f || !device)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_display.RenderLock());
    const bool began = device->BeginFrame();
    m_display.SetDeviceFrameBegan(began);
    if (!began)
        return;
    if (m_systems)
        m_systems->Step("InterfaceKit", "BeforeRender");
    BeginUserInterfaceRender();
    ShellCallLog::Record("Render.RenderFrame");
    if (m_renderSystem)
    {
        m_renderSystem->RenderFrame();
        OnSceneFrameDrawn(*device);
    }
    if (m_systems)
        m_systems->Step("InterfaceKit", "AfterRender");
    EndUserInterfaceRender();
    device->EndFrame();
    if (m_renderSystem && m_renderSystem->UpdateOutputTargets())
        if (const GraphicsBackBuffer* back = device->BackBuffer())
            if (back->height)
                DisplayController::ProcessAspectRatio() = float(back->width) / float(back->height);
}

void BaseGame::AdvanceQuitSequence()
{
    m_quitStatesSeen |= 1u << m_quitState;
    switch (m_quitState)
    {
    case 1:
        m_quitState = 2;
        break;
    case 2:
        if (m_worldManager)
            m_worldManager->SetQuitting();
        m_quitState = 3;
        break;
    case 3:
        if (!m_worldManager || m_worldManager->IsEmpty())
        {
            if (m_scriptHost)
                m_scriptHost->CallPrepareToShutdown();
            if (!m_scriptHost || m_scriptHost->IsShutdownPrepared())
            {
                ShellCallLog::Record("UserInterface.CloseAllMovies");
                CloseUserInterfaceMovies();
                if (m_contentPacks)
                    m_contentPacks->RequestStop();
                const int32_t packs = m_contentPacks ? m_contentPacks->GetState() : Resource::ContentPackManager::kCreated;
                if (packs == Resource::ContentPackManager::kCreated || packs == Resource::ContentPackManager::kStopped)
                    m_quitState = 5;
            }
        }
        break;
    case 5:
        if (!m_streamManager || m_streamManager->IsIdle())
        {
            m_running = 0;
            m_quitState = 6;
        }
        break;
    default:
        break;
    }
    m_quitStatesSeen |= 1u << m_quitState;
}
