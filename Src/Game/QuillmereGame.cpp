// The game's application class: a built-in main script and a checked frame task graph.
#include "QuillmereGame.h"

#include "Src/Game/GameLog.h"

#include "application/MainScriptHost.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/startup/CommandLine.h"
#include "kestro/src/core/startup/MessageTypeRegistry.h"
#include "kestro/src/core/startup/MessageTypeTable.h"
#include "kestro/src/core/startup/TaskThreadPlan.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/tasks/fTaskBufferedChannel.h"
#include "kestro/src/core/tasks/fTaskMutex.h"

#include <csignal>
#include <cstdlib>
#include <cstring>


namespace
{
// Runs the application with a stand-alone script host and a small task graph whose results are
// checked after each world frame. Faults found during start-up, in frames and in CheckRun all go
// through Fault, which logs them and raises one atomic counter. The script host counts its calls
// in a struct owned by the game, so CheckRun can still read them after the host is destroyed.
// CheckRun therefore belongs after shutdown, when the quit states and script calls are complete.
constexpr uint32_t kWorldTasks = 32;

// A signal handler receives only the signal number, so the game is reached through this pointer;
// it is null outside the game's lifetime.
QuillmereGame* g_signalledGame = nullptr;

// Ctrl+C or a termination request quits like the window's close: the game thread sees it at
// its next frame.
void OnQuitSignal(int)
{
    if (g_signalledGame)
        g_signalledGame->OnWindowClose();
}

// "Game.GameScript" until script content exists: counts its entry points; PrepareToShutdown
// yields once and finishes on its second call.
class BuiltInGameScript final : public MainScriptHost
{
public:
    // Construction counts as the script's init and destruction as its shutdown, so CheckRun can
    // tell that exactly one host was made and deleted.
    explicit BuiltInGameScript(QuillmereGame::ScriptCalls* calls) : m_calls(calls) { ++m_calls->init; }
    ~BuiltInGameScript() override { ++m_calls->shutdown; }
    void Advance(float) override { ++m_calls->advance; }
    void CallPrepareToShutdown() override
    {
        // Calls after the script is prepared are not counted, which keeps the total at the 2 that
        // CheckRun expects.
        if (m_prepared)
            return;
        ++m_calls->prepareToShutdown;
        // The first call raises the count to 1 and leaves the script unprepared; the second raises
        // it to 2 and prepares it.
        m_prepared = m_calls->prepareToShutdown >= 2;
    }
    bool IsShutdownPrepared() const override { return m_prepared; }

private:
    QuillmereGame::ScriptCalls* m_calls;
    bool m_prepared = false;
};

// Each task writes its own results slot, so the slots need no lock; the total is shared by all
// tasks and is changed only under totalLock.
struct GraphState
{
    uint64_t results[kWorldTasks] = {};
    fTaskMutex totalLock;
    uint64_t total = 0;
};

struct WorldTask
{
    GraphState* state;
    uint32_t index;
};

void RunWorldTask(void* p)
{
    auto* task = static_cast<WorldTask*>(p);
    uint64_t sum = 0;
    // The upper bound is inclusive and differs per task: task 0 sums 0 to 1000 and gets 500500,
    // task 1 goes to 1001 and gets 501501. A result in the wrong slot thus has a different value.
    for (uint32_t i = 0; i <= 1000 + task->index; ++i)
        sum += i;
    task->state->results[task->index] = sum;
    task->state->totalLock.Lock();
    task->state->total += sum;
    task->state->totalLock.Unlock();
}

// The frame's results go to consumer tasks over a channel, as the per-frame passes do; true
// when every path agrees.
bool RunCheckedGraph()
{
    GraphState state;
    WorldTask tasks[kWorldTasks];
    TaskRecord records[kWorldTasks];
    for (uint32_t i = 0; i < kWorldTasks; ++i)
    {
        tasks[i] = {&state, i};
        records[i].function = &RunWorldTask;
        records[i].userData = &tasks[i];
        records[i].name = "World::RunFrameTasks";
    }
    TaskCounter worldCounter;
    // The scheduled records point at tasks and state on this stack frame, so the function must not
    // return before worldCounter has been waited for.
    TaskScheduler::ScheduleBatch(records, kWorldTasks, &worldCounter);

    // The channel holds 16 values while 32 are sent, so consumers have to drain it during the
    // sending; they are scheduled before the first Send for that reason.
    uint64_t buffer[16];
    fTaskBufferedChannel<uint64_t> channel(buffer, 16);
    std::atomic<uint64_t> consumed{0};
    struct Consumer
    {
        fTaskBufferedChannel<uint64_t>* channel;
        std::atomic<uint64_t>* consumed;
    } consumer{&channel, &consumed};
    const uint32_t threads = TaskScheduler::ThreadCount();
    // The cap matches the size of consumerRecords; with 80 threads only 64 consumers are made.
    const uint32_t n = threads < 64 ? threads : 64;
    TaskRecord consumerRecords[64];
    for (uint32_t i = 0; i < n; ++i)
    {
        consumerRecords[i] = TaskRecord{};
        consumerRecords[i].userData = &consumer;
        consumerRecords[i].name = "Game::ConsumeFrameResults";
        consumerRecords[i].function = [](void* p) {
            auto* c = static_cast<Consumer*>(p);
            uint64_t v = 0;
            // Receive returns false once the channel is closed and drained, which is what ends
            // each consumer.
            while (c->channel->Receive(&v))
                c->consumed->fetch_add(v);
        };
    }
    TaskCounter consumerCounter;
    TaskScheduler::ScheduleBatch(consumerRecords, n, &consumerCounter);
    // The results may be read only after this wait, since until then tasks are still writing them.
    TaskScheduler::WaitForCounter(&worldCounter);
    uint64_t expected = 0;
    for (uint32_t i = 0; i < kWorldTasks; ++i)
    {
        channel.Send(state.results[i]);
        expected += state.results[i];
    }
    // Closing comes after the last Send and before the wait; without it the consumers would keep
    // waiting for values and their counter would not finish.
    channel.Close();
    TaskScheduler::WaitForCounter(&consumerCounter);
    // Two independent sums are compared with the slots: the one that went through the channel and
    // the one built under the mutex.
    return consumed.load() == expected && state.total == expected;
}
} // namespace

QuillmereGame::QuillmereGame(const fArray<fStringA>& arguments) : BaseGame(arguments)
{
    const char* headless = getenv("KESTRO_HEADLESS");
    if (!CommandLine::IsInteractive() || (headless && strcmp(headless, "1") == 0))
        m_settings.quitAfter = kHeadlessQuitAfter;
    // The pointer is set before the handlers are installed, and the destructor restores the
    // default handlers before clearing it, so a handler does not run ahead of its target.
    g_signalledGame = this;
    signal(SIGINT, &OnQuitSignal);
    signal(SIGTERM, &OnQuitSignal);
}

QuillmereGame::~QuillmereGame()
{
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    g_signalledGame = nullptr;
}

void QuillmereGame::Fault(const char* what)
{
    fLogError(g_logGame, "Game", "%s", what);
    m_faults.fetch_add(1);
}

void QuillmereGame::InitialiseSystems()
{
    if (!TaskScheduler::IsAffinityThread(kTaskAffinityMain))
        Fault("the run loop task ran off the game thread");
    // The count alone would not show a shifted table, so the terrain update message is also
    // expected to hold the last index, one below the count.
    if (MessageTypeRegistry::Global().Count() != kMessageTypeCount ||
        fMessageTypeRecord(kMsg_VoxelTerrainUpdateMessage)->typeIndex != kMessageTypeCount - 1)
        Fault("message types are not numbered in table order");
    BaseGame::InitialiseSystems();
}

void QuillmereGame::PostStartHook()
{
    // With no language chosen the name stays empty, and CheckRun treats that as a fault only if
    // the start-up content exists.
    if (GetLanguage())
        m_languageName = GetLanguage()->name;
}

MainScriptHost* QuillmereGame::CreateScriptHost(const fStringA& moduleName)
{
    if (strcmp(moduleName.CStr(), "Game.GameScript") != 0)
    {
        fLogError(g_logGame, "Game", "no script module named %s", moduleName.CStr());
        return nullptr;
    }
    return new BuiltInGameScript(&m_script);
}

void QuillmereGame::RunWorldFrame(FrameGates& gates)
{
    BaseGame::RunWorldFrame(gates);
    ++m_worldFrames;
    if (!RunCheckedGraph())
        Fault("a frame's task graph results differ");
}

void QuillmereGame::CheckRun()
{
    // "-singlethreaded" allows no workers and "-maxworkers N" at most N.
    uint32_t limit = WorkerCount();
    // The limit starts at the actual worker count, so it matters only when an option lowers it: 7
    // workers with a limit of 4 give 7 > 4 and a fault, while a limit of 16 changes nothing.
    if (m_settings.singleThreaded)
        limit = 0;
    if (m_settings.workerLimit < limit)
        limit = m_settings.workerLimit;
    const TaskThreadPlan plan = ComputeTaskThreadPlan(CachedUsableProcessors(), m_settings.workerLimit,
                                                      m_settings.singleThreaded != 0);
    if (WorkerCount() != plan.workers || WorkerCount() > limit)
        Fault("the task workers started ignore the options");
    if (!RenderTasksOnRenderThread())
        Fault("a render task ran off the render thread");
    // RunWorldFrame counts its own calls, so a frame that skipped it leaves this count behind the
    // frame counter. A run of zero frames also fails.
    if (m_worldFrames != FrameCounter() || FrameCounter() == 0)
        Fault("frames ran without their world frame work");
    if (m_script.init != 1 || m_script.advance != FrameCounter() || m_script.prepareToShutdown != 2 ||
        m_script.shutdown != 1)
        Fault("the main script's entry points were not all called");
    // With the project's content root present the start-up folder gives the language.
    if (fFileIO::FileExists(fStringA("win64\\ovldata\\gamemain\\main.ovl")) && m_languageName != "English_UK")
        Fault("the start-up content gave no language");
    // The mask has bits 1, 2, 3, 5 and 6 set, which is 0x6E. Other states may have been seen too,
    // as only these bits are compared.
    constexpr uint32_t kQuitStates = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 5) | (1u << 6);
    if ((QuitStatesSeen() & kQuitStates) != kQuitStates)
        Fault("the quit sequence skipped a state");
}
