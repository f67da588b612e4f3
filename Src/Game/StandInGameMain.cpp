// Stand-in game main: the task system started the way the run loop of the shell starts it, and
// frames of a small task graph on it (global work, a render-queue task, a channel hand-over).
#include "StandInGameMain.h"

#include "application/BaseGameMainWindow.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/startup/CommandLine.h"
#include "kestro/src/core/startup/RunLoop.h"
#include "kestro/src/core/startup/TaskThreadPlan.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/tasks/fTaskBufferedChannel.h"
#include "kestro/src/core/tasks/fTaskMutex.h"
#include "kestro/src/core/threads/Thread.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The game's own channel, first in the program's channel order.
KESTRO_LOG_CHANNEL(g_logGame, "Game");

namespace
{
// Set by the signal handler and by the window's quit callback, and read by the run loop between
// frames, so a frame under way is finished first.
std::atomic<bool> g_quitRequested{false};

constexpr uint32_t kWorldTasks = 32;

// Lives on the stack of Run and is shared by pointer with the tasks. Each world task writes its
// own slot of results, which needs no lock, while total is shared and changes under totalLock.
struct FrameState
{
    uint32_t frames = 0;
    uint32_t frameLimit = 0;  // 0: until a quit request
    uint64_t results[kWorldTasks] = {};
    fTaskMutex totalLock;
    uint64_t total = 0;
    std::atomic<uint32_t> renderSetups{0};
    bool renderOnRenderThread = true;
    std::atomic<uint32_t> faults{0};
};

struct WorldTask
{
    FrameState* state;
    uint32_t index;
};

// Sums 0 to 1000 + index, so each task has its own known result: index 0 gives 500500 and index 31
// gives 531996. The sum is built in a local so that the lock is held for a single addition.
void RunWorldFrameTask(void* p)
{
    auto* task = static_cast<WorldTask*>(p);
    uint64_t sum = 0;
    for (uint32_t i = 0; i <= 1000 + task->index; ++i)
        sum += i;
    task->state->results[task->index] = sum;
    task->state->totalLock.Lock();
    task->state->total += sum;
    task->state->totalLock.Unlock();
}

void RenderSetupTask(void* p)
{
    auto* state = static_cast<FrameState*>(p);
    // Only noted here. Run decides at the end whether it is a fault, because without a render
    // thread this task is expected to run elsewhere.
    if (!TaskScheduler::IsAffinityThread(kTaskAffinityRender))
        state->renderOnRenderThread = false;
    state->renderSetups.fetch_add(1);
}

// Records, task data, counters and the channel all live on this stack, so all three counters must
// be waited for before returning.
void RunFrame(FrameState& state)
{
    WorldTask worldTasks[kWorldTasks];
    TaskRecord records[kWorldTasks];
    for (uint32_t i = 0; i < kWorldTasks; ++i)
    {
        worldTasks[i] = {&state, i};
        records[i].function = &RunWorldFrameTask;
        records[i].userData = &worldTasks[i];
        records[i].name = "World::RunFrameTasks_StandIn";
    }
    // Cleared before the batch is scheduled, since its tasks may start adding at once.
    state.total = 0;
    TaskCounter worldCounter;
    TaskScheduler::ScheduleBatch(records, kWorldTasks, &worldCounter);

    TaskRecord render;
    render.function = &RenderSetupTask;
    render.userData = &state;
    render.name = "BaseGame::RenderSetupRT";
    render.flags = kTaskAffinityRender;
    TaskCounter renderCounter;
    TaskScheduler::Schedule(&render, &renderCounter);

    // Hand the frame's results to consumer tasks over a channel, as the per-frame passes do.
    uint64_t buffer[16];
    // The buffer holds 16 of the 32 results, so the consumers are scheduled before the first Send
    // and drain it meanwhile.
    fTaskBufferedChannel<uint64_t> channel(buffer, 16);
    std::atomic<uint64_t> consumed{0};
    struct Consumer
    {
        fTaskBufferedChannel<uint64_t>* channel;
        std::atomic<uint64_t>* consumed;
    } consumer{&channel, &consumed};
    const uint32_t consumers = TaskScheduler::ThreadCount();
    TaskRecord consumerRecords[64];
    // Capped by the size of consumerRecords: 80 threads would still give 64 consumers.
    const uint32_t n = consumers < 64 ? consumers : 64;
    for (uint32_t i = 0; i < n; ++i)
    {
        consumerRecords[i] = TaskRecord{};
        consumerRecords[i].userData = &consumer;
        consumerRecords[i].name = "BaseGame::ConsumeFrameResults";
        consumerRecords[i].function = [](void* p) {
            auto* c = static_cast<Consumer*>(p);
            uint64_t v = 0;
            // The loop ends when Receive returns false after the channel is closed. Which consumer
            // gets which value varies, so only the sum is compared.
            while (c->channel->Receive(&v))
                c->consumed->fetch_add(v);
        };
    }
    TaskCounter consumerCounter;
    TaskScheduler::ScheduleBatch(consumerRecords, n, &consumerCounter);

    // The slots may be read only after this wait; earlier they could still hold the previous
    // frame's values.
    TaskScheduler::WaitForCounter(&worldCounter);
    uint64_t expected = 0;
    for (uint32_t i = 0; i < kWorldTasks; ++i)
    {
        channel.Send(state.results[i]);
        expected += state.results[i];
    }
    // Must come before the wait on the consumers, whose loops end only once the channel is closed.
    channel.Close();
    TaskScheduler::WaitForCounter(&consumerCounter);
    TaskScheduler::WaitForCounter(&renderCounter);
    // The consumed sum checks that the channel delivered each value once, and total checks the
    // additions made under the mutex. Both should equal 16517456 in every frame.
    if (consumed.load() != expected || state.total != expected)
    {
        fLogError(g_logGame, "Game", "frame %u: task graph results differ", state.frames);
        state.faults.fetch_add(1);
    }
    ++state.frames;
}

void RequestQuitFromWindow(void*)
{
    g_quitRequested.store(true);
}

void BaseGameRunLoopTask(void* p)
{
    auto* state = static_cast<FrameState*>(p);
    if (!TaskScheduler::IsAffinityThread(kTaskAffinityMain))
    {
        fLogError(g_logGame, "Game", "the run loop task ran off the game thread");
        state->faults.fetch_add(1);
    }
    // The main window is made on the window thread, which serves posted calls while the game runs;
    // closing it asks the game to quit.
    BaseGameMainWindow mainWindow;
    // A window failure counts as a fault, but the frames below still run.
    if (!mainWindow.Init(true))
    {
        fLogError(g_logGame, "Game", "the window system did not start");
        state->faults.fetch_add(1);
    }
    else
    {
        mainWindow.SetQuitRequest(&RequestQuitFromWindow, nullptr);
        mainWindow.CreateMainWindow();
    }
    while (!g_quitRequested.load() && (state->frameLimit == 0 || state->frames < state->frameLimit))
        RunFrame(*state);
    mainWindow.Shutdown();
    // Lets RunAffinityThread return in Run, which then carries on with the shutdown.
    TaskScheduler::StopAffinityThread(kTaskAffinityMain);
}

void RenderThreadMain(Thread*)
{
    TaskScheduler::RunAffinityThread(kTaskAffinityRender);
}

// Does nothing but store the flag, because a signal handler may not log or take locks.
void OnQuitSignal(int)
{
    g_quitRequested.store(true);
}

// The workers started must be the plan's, and the plan must keep to "-singlethreaded" (no
// workers) and "-maxworkers N" (at most N).
bool WorkerCountHonoursTheOptions(const TaskThreadPlan& plan)
{
    const uint32_t workers = TaskScheduler::WorkerCount();
    // Starting from the actual count means that without options the limit always passes. With 6
    // workers, "-maxworkers 4" lowers it to 4 and the check fails, while "-maxworkers 8" leaves it
    // at 6.
    uint32_t limit = workers;
    if (CommandLine::Find("-singlethreaded") >= 0)
        limit = 0;
    const int32_t at = CommandLine::Find("-maxworkers");
    // The sign is tested before the cast, and an option that is the last entry, with no number
    // after it, is ignored.
    if (at >= 0 && static_cast<uint32_t>(at) + 1 < CommandLine::Count())
    {
        const uint32_t asked = static_cast<uint32_t>(strtoul(CommandLine::Entries()[at + 1], nullptr, 10));
        limit = asked < limit ? asked : limit;
    }
    if (workers == plan.workers && workers <= limit)
        return true;
    fLogError(g_logGame, "Game", "%u task workers started for a plan of %u and a limit of %u", workers, plan.workers, limit);
    return false;
}
}

uint32_t StandInGame::Run()
{
    const char* headless = getenv("KESTRO_HEADLESS");
    FrameState state;
    if (!CommandLine::IsInteractive() || (headless && strcmp(headless, "1") == 0))
        state.frameLimit = kHeadlessFrames;
    signal(SIGINT, &OnQuitSignal);
    signal(SIGTERM, &OnQuitSignal);

    const TaskThreadPlan plan = ComputeTaskThreadPlan(CountUsableProcessors());
    TaskScheduler::Init(plan.workers);
    if (!WorkerCountHonoursTheOptions(plan))
        state.faults.fetch_add(1);
    Thread renderThread;
    bool renderStarted = false;
    if (plan.renderThread && Thread::Create(&renderThread, &RenderThreadMain, nullptr, 0))
    {
        renderThread.name = "Render";
        renderThread.Resume();
        renderStarted = true;
    }
    // Without a render thread Render tasks run on the game thread instead of waiting forever.
    if (!renderStarted)
        TaskScheduler::SetAffinityMask(0);

    TaskRecord runLoop;
    runLoop.function = &BaseGameRunLoopTask;
    runLoop.userData = &state;
    runLoop.name = "BaseGame::RunLoop";
    runLoop.flags = 0x50000000u;
    // No counter is passed because nothing waits on this task; its end shows when the call below
    // returns.
    TaskScheduler::Schedule(&runLoop, nullptr);
    TaskScheduler::RunAffinityThread(kTaskAffinityMain);
    if (renderStarted)
    {
        // Stopped only after the run loop has ended, so no frame is left waiting for a render
        // task.
        TaskScheduler::StopAffinityThread(kTaskAffinityRender);
        renderThread.StopAndJoin();
    }
    TaskScheduler::Shutdown();
    // Read after the render thread is joined and the scheduler shut down, when no task can still
    // change it.
    if (!state.renderOnRenderThread && renderStarted)
    {
        fLogError(g_logGame, "Game", "a render task ran off the render thread");
        state.faults.fetch_add(1);
    }
    m_faults = state.faults.load();
    return state.frames;
}
