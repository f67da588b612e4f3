// BaseGame's run loop: the task threads, the run loop task, start-up and the serial render task.
#include "application/ApplicationCrashSection.h"
#include "application/BaseGame.h"
#include "application/BaseGameFrameMath.h"
#include "application/BaseGameGlobals.h"
#include "application/BaseGameLog.h"
#include "application/BaseGameMainWindow.h"
#include "application/BaseGameStartSettings.h"
#include "application/CrashHandler.h"
#include "application/Crc32Table.h"
#include "application/EngineCore.h"
#include "application/EngineStartDesc.h"
#include "application/GraphicsDevice.h"
#include "interface/input/TouchRouter.h"
#include "application/MainScriptHost.h"
#include "application/ProgramLogFile.h"
#include "application/TelemetryMessage.h"
#include "application/UserDataFolders.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/startup/CommandLine.h"
#include "kestro/src/core/startup/MessageTypeRegistry.h"
#include "kestro/src/core/startup/TaskThreadPlan.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/threads/Thread.h"
#include "kestro/src/core/time/fTime.h"
#include "kestro/src/core/window/fWindowSystem.h"
#include "kestro/src/core/streaming/StreamingResourceTypes.h"
#include "kestro/src/core/utilities/SystemError.h"


namespace
{
// Runs the whole game as one task on the calling thread, between bringing the task threads up and
// taking them down. RunLoop applies the options, plans the threads and schedules RunLoopTask,
// which calls Init, then Frame while m_running holds, then Shutdown. Graphics work goes through
// DoSerialRenderTask, which either hands it to the render thread and waits or calls it in place.
// The choice rests on m_renderInline, which is settled before RunLoopTask is scheduled.
struct SerialCall
{
    void (*call)(void*);
    void* object;
};

void RunSerialCall(void* p)
{
    auto* serial = static_cast<SerialCall*>(p);
    serial->call(serial->object);
}
} // namespace

void BaseGame::RunLoop()
{
    // Set up ahead of the option parsing, so that the warning about a refused option comes after
    // the log is opened.
    if (CrashHandler::IsInstalled())
    {
        m_crashSection = new ApplicationCrashSection(m_applicationName.CStr(), m_version.text);
        CrashHandler::AddSection(m_crashSection);
        // The log file the section copies: every log line of the run from here on.
        m_logFile = new (std::nothrow) ProgramLogFile();
        if (m_logFile && m_logFile->Open(GetUserDataFolder(UserDataFolders::kCache), m_applicationName.CStr()))
        {
            m_crashSection->SetLogFile(m_logFile->TakeWriter(), m_logFile->Path());
            fLogBaseGameInfo("log file %s", m_logFile->Path().CStr());
        }
        else
            fLogBaseGameWarn("no log file could be made in the user's cache folder");
    }
    // An option the parser refuses is left out of the run, and said so in one line.
    fStringA optionError;
    if (!ParseCommandLine(m_settings, m_arguments, &optionError))
    {
        fStringA line;
        // Folds the error into one line: an inner line break becomes a space and a final one is
        // dropped, so "a\nb\n" is logged as "a b".
        for (uint64_t i = 0; i < optionError.Length(); ++i)
        {
            const char c = optionError[i];
            if (c != '\n')
                line.AppendChars(&c, 1);
            else if (i + 1 < optionError.Length())
                line.AppendCString(" ");
        }
        fLogBaseGameWarn("command line option ignored: %s", line.CStr() ? line.CStr() : "an option could not be handled");
    }

    // Worked out only after the options are parsed, since -maxworkers and -singlethreaded both
    // feed the plan.
    const TaskThreadPlan plan = ComputeTaskThreadPlan(CachedUsableProcessors(), m_settings.workerLimit,
                                                      m_settings.singleThreaded != 0);
    TaskScheduler::Init(plan.workers);
    m_workers = TaskScheduler::WorkerCount();
    if (plan.renderThread)
    {
        m_renderThread = new Thread();
        if (Thread::Create(m_renderThread, &RenderThreadMain, this, 0))
        {
            m_renderThread->name = "Render";
            m_renderThread->Resume();
        }
        else
        {
            // A thread that can't be created is no failure of the run: the null pointer selects
            // the same inline path as a plan without a render thread.
            delete m_renderThread;
            m_renderThread = nullptr;
        }
    }
    // Without a render thread the Render queue folds onto the Main queue, and serial render
    // tasks run inline on the game thread.
    m_renderInline = m_renderThread == nullptr;
    if (m_renderInline)
        TaskScheduler::SetAffinityMask(0);

    TaskRecord runLoop;
    runLoop.function = &RunLoopTask;
    runLoop.userData = this;
    runLoop.name = "BaseGame::RunLoop";
    runLoop.flags = kTaskAffinityMain;
    // Queued before this thread starts to serve the Main queue. RunAffinityThread keeps the thread
    // until RunLoopTask stops that queue, so the teardown below starts after the game's own
    // Shutdown.
    TaskScheduler::Schedule(&runLoop, nullptr);
    TaskScheduler::RunAffinityThread(kTaskAffinityMain);

    // The render thread has to outlive the game task, whose Shutdown still sends it the device
    // release. Stopping its queue lets RenderThreadMain return, which the join waits for.
    if (m_renderThread)
    {
        TaskScheduler::StopAffinityThread(kTaskAffinityRender);
        m_renderThread->StopAndJoin();
        delete m_renderThread;
        m_renderThread = nullptr;
    }
    TaskScheduler::Shutdown();
    delete m_logFile;
    m_logFile = nullptr;
    if (m_crashSection)
    {
        // Taken off the handler before the delete, so that the handler isn't left with a pointer
        // to a freed section.
        CrashHandler::RemoveSection(m_crashSection);
        delete m_crashSection;
        m_crashSection = nullptr;
    }
}

// If Init leaves m_running at 0, for example because no device was created, no frame runs but
// Shutdown still does. Stopping the Main queue comes last, as it releases RunLoop to tear down the
// scheduler.
void BaseGame::RunLoopTask(void* p)
{
    auto* game = static_cast<BaseGame*>(p);
    game->Init();
    while (game->m_running)
        game->Frame();
    game->Shutdown();
    TaskScheduler::StopAffinityThread(kTaskAffinityMain);
}

void BaseGame::RenderThreadMain(Thread*)
{
    TaskScheduler::RunAffinityThread(kTaskAffinityRender);
}

// Runs call(object) where graphics work belongs and returns only when it has finished. Callers may
// therefore pass objects from their own stack and read results straight afterwards.
void BaseGame::DoSerialRenderTask(void (*call)(void* object), void* object)
{
    // A call made from the render thread itself must also run in place: queued, it would wait for
    // a task that only the waiting thread could run.
    if (m_renderInline || TaskScheduler::IsAffinityThread(kTaskAffinityRender))
    {
        call(object);
        return;
    }
    // The call, the record and the counter all live on this stack, which holds because the wait
    // below outlasts the task.
    SerialCall serial{call, object};
    TaskRecord record;
    record.function = &RunSerialCall;
    record.userData = &serial;
    record.name = "BaseGame::DoSerialRenderTask";
    record.flags = kTaskAffinityRender;
    TaskCounter done;
    TaskScheduler::Schedule(&record, &done);
    TaskScheduler::WaitForCounter(&done);
}

// Only ever clears the flag: one run on a wrong thread leaves it false whatever later runs find.
// Without a render thread there is nothing to check and the flag stays as it was.
void BaseGame::CheckRenderThread(void* p)
{
    auto* game = static_cast<BaseGame*>(p);
    if (game->m_renderThread && !TaskScheduler::IsAffinityThread(kTaskAffinityRender))
        game->m_renderOnRenderThread.store(false);
}

// First stage of RunLoopTask, on the game thread. It leaves m_running and m_started saying whether
// the device was created; Shutdown reads m_started to choose between the full stop and stopping
// just the systems.
void BaseGame::Init()
{
    m_frameListenerHub = new FrameListenerHub();
    m_appState.Add(m_frameListenerHub);
    PublishAppState();
    Crc32Table::AddUse();

    const StartSettingValues start = ReadStartSettings(m_settings);
    if (start.buildMachine)
    {
        fFrameStatisticsFlag() = 1;
        CommandLine::SetInteractive(false);
    }
    if (start.quitAfterOn)
        fQuitAfterTime() = start.quitAfter;
    m_hostedWindow = start.hostedWindow;
    m_deviceFlagA = start.deviceFlagA;
    m_deviceFlagB = start.deviceFlagB;
    m_realtime = start.realtime;
    if (start.reducedTextureMips)
        fTextureLoaderReducedMips() = 1;
    m_localeId = start.localeId;
    m_languageId = start.languageId;
    fMinimumFrameTimeUs() = start.minimumFrameTimeUs;

    // The order matters: the preset comes from the loaded configuration, and the size is checked
    // once the preset has been applied. CreateMainWindow later takes its width, height and mode
    // from the result.
    m_configManager.Load();
    m_configManager.ApplyCurrentPreset(&m_display.Configurable());
    m_display.KeepUsableSize();
    ResourceSystemAddUse();
    // Tells Shutdown that the resource system's use was taken and has to be given back.
    m_tookResourceSystem = true;
    Resource::StaticPartNameAddUse();
    if (ResourceManager* resources = ResourceManager::Get())
    {
        // Loads complete under the task-system scheduler's lock (the frame takes it).
        resources->InstallTaskSystemScheduler();
        resources->stageTimeBudget = 0.01f;
    }
    // The sockets layer needs no start here.
    fWinsockAvailable() = true;
    MessageTypeRegistry::Global().NumberTypes();
    Resource::StreamLODWeightsType::Register();
    m_services.touchRouter = new (std::nothrow) TouchRouter();
    SymbolTable::CreateGlobal();
    m_frameListenerHub->RegisterListener(this);

    // The window layer comes up before the adapter list, so that the graphics back end lists the
    // window system's displays and modes; the main window holds its own use from then on.
    // A failed start is left to the main window to report.
    const bool heldWindowSystem = fWindowSystem::AcquireUse();
    // A failed acquire is paired with its release at once; heldWindowSystem then keeps the release
    // after the main window from running a second time.
    if (!heldWindowSystem)
        fWindowSystem::ReleaseUse();
    uint32_t adapterError = DisplayController::kNoError;
    // DoSerialRenderTask takes a plain function pointer, so the lambda can't capture; this struct
    // carries the game and the place for the error instead.
    struct AdapterCall
    {
        BaseGame* game;
        uint32_t* error;
    } adapters{this, &adapterError};
    DoSerialRenderTask(
        [](void* p) {
            auto* call = static_cast<AdapterCall*>(p);
            *call->error = call->game->m_display.CreateAdapterList();
        },
        &adapters);
    if (adapterError == DisplayController::kNoGraphicsBackEnd)
        SystemError::EndAfterLoggedFailure();
    if (adapterError != DisplayController::kNoError)
        SystemError::Report(adapterError);

    CreateMainWindow();
    if (heldWindowSystem)
        fWindowSystem::ReleaseUse();
    StartInput();
    if (!m_hostedWindow)
    {
        // The host of a hosted window keeps its own keys.
        const InputControlId altF4[2] = {0x2000038u, 0x200003Eu};
        m_altF4.AddBinding(altF4, 2);
    }
    InitialiseSystems();

    m_frameCounter = 0;
    // Set ahead of CreateDevice, which runs next on the render thread.
    m_display.SetDeviceStartFlags(m_deviceFlagA, m_deviceFlagB);
    DoSerialRenderTask(
        [](void* p) {
            auto* game = static_cast<BaseGame*>(p);
            game->m_running = game->m_display.CreateDevice(game->GetDisplayWindow()) ? 1 : 0;
        },
        this);
    // Keeps the outcome of the start, because m_running drops to 0 when the game quits and could
    // no longer tell Shutdown that content was loaded.
    m_started = m_running;
    if (m_running)
        Start();
    // The start-up content waited for the device search already; a start without it waits here.
    if (m_inputRefresh)
    {
        // The device search signals this counter from a worker, so it can be deleted only after
        // the wait.
        TaskScheduler::WaitForCounter(m_inputRefresh);
        delete m_inputRefresh;
        m_inputRefresh = nullptr;
    }
}

// Fills the window description from the display settings, so the configuration must be loaded by
// now. Returns false if either the window object or the window itself can't be made.
bool BaseGame::CreateMainWindow()
{
    m_mainWindow = new BaseGameMainWindow();
    if (!m_mainWindow->Init(true))
        return false;
    fWindowDesc& desc = m_mainWindow->Desc();
    const DisplaySettings& display = m_display.Settings();
    desc.title = m_applicationName;
    desc.width = int32_t(display.width);
    desc.height = int32_t(display.height);
    desc.mode = display.windowMode;
    const DisplayOutput* output = m_display.Modes().Output(display.adapter, display.output);
    // Falls back to monitor 0 when the chosen output isn't in the mode list or has a negative
    // monitor id.
    desc.monitor = output && output->monitorId >= 0 ? int32_t(output->monitorId) : 0;
    const bool windowed = display.windowMode == fWindowMode_Windowed;
    desc.resizable = windowed ? 1 : 0;
    desc.caption = windowed ? 1 : 0;
    // Called after the defaults are filled in, so its changes to the description win over them.
    AdjustMainWindowDesc(desc);
    m_mainWindow->SetQuitRequest(&OnMainWindowClose, this);
    return m_mainWindow->CreateMainWindow() != nullptr;
}

// Runs only with a device. Loading and the post-start hook go to the render thread, with BeginRun
// between them on the game thread; each step finishes before the next begins.
void BaseGame::Start()
{
    DoSerialRenderTask([](void* p) { static_cast<BaseGame*>(p)->LoadStartupContent(); }, this);
    BeginRun();
    DoSerialRenderTask([](void* p) { static_cast<BaseGame*>(p)->PostStartHook(); }, this);
    // Taken last, so that loading time isn't counted as part of the first frame.
    m_frameStartNs = fGetTimeSinceStartNs();
}
