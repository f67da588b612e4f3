// BaseGame's whole run in a child process: start-up, frames with fake worlds being loaded,
// switched, unloaded and aborted, the quit sequence with the main script's two-frame
// PrepareToShutdown, and the stop; with and without worker and render threads.
#include "application/BaseGame.h"
#include "application/Crc32Table.h"
#include "application/EngineCore.h"
#include "application/EngineStartDesc.h"
#include "application/MainScriptHost.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/startup/CommandLine.h"
#include "kestro/src/core/startup/RunLoop.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/platform/PlatformWindow.h"
#include "kestro/src/platform/PlatformWindowHeadless.h"
#include "tests/application/ScenarioApplication.h"
#include "world/FakeWorld.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <pthread.h>
#include <unistd.h>

namespace
{
struct ScriptCalls
{
    uint32_t init = 0;
    uint32_t advance = 0;
    uint32_t prepare = 0;
    uint32_t shutdown = 0;
    uint32_t prepareWhileWorldsLeft = 0;
};

class YieldingScript final : public MainScriptHost
{
public:
    YieldingScript(ScriptCalls* calls, WorldManager* worlds) : m_calls(calls), m_worlds(worlds) { ++m_calls->init; }
    ~YieldingScript() override { ++m_calls->shutdown; }
    void Advance(float) override { ++m_calls->advance; }
    void CallPrepareToShutdown() override
    {
        // As the script host: a finished PrepareToShutdown is not run again.
        if (IsShutdownPrepared())
            return;
        ++m_calls->prepare;
        if (m_worlds && !m_worlds->IsEmpty())
            ++m_calls->prepareWhileWorldsLeft;
    }
    bool IsShutdownPrepared() const override { return m_calls->prepare >= 2; }

private:
    ScriptCalls* m_calls;
    WorldManager* m_worlds;
};

// A listener of the shell's frame registries: counts the starts and ends of frames.
struct FrameEdgeCounter final : OnlineServicesLifecycle
{
    void OnPreFrame() override { ++starts; }
    void OnPostFrame() override { ++ends; }
    uint32_t starts = 0;
    uint32_t ends = 0;
};

// Drives the worlds from the game-speed step: loads, switches, unloads and an aborted load,
// over and over, then quits at frame kQuitFrame.
class WorldsGame final : public BaseGame
{
public:
    static constexpr uint32_t kQuitFrame = 200;
    // The first frames wait for the display's refresh, as an interactive run's do; the rest go as
    // fast as the machine allows, as a run that ends by itself does (a paced run of all 200 spent
    // its 3.3 s asleep).
    static constexpr uint32_t kPacedFrames = 20;

    explicit WorldsGame(const fArray<fStringA>& arguments) : BaseGame(arguments) { factory.mapEntries = 2048; }

    void* GetGameServices() override { return nullptr; }
    MainScriptHost* CreateScriptHost(const fStringA&) override { return new YieldingScript(&script, GetWorldManager()); }
    World* CreateWorld(const fStringA& name) override { return factory.CreateWorld(name); }
    void DestroyWorld(World* world) override
    {
        worldFrames += static_cast<FakeWorld*>(world)->frames.load();
        factory.DestroyWorld(world);
    }

    bool PacesHeadlessFrames() override { return FrameCounter() < kPacedFrames; }
    void UpdateGameSpeed(float step, int64_t* stepNs) override
    {
        if (QuitState() == 0)
            Drive();
        if (FrameCounter() == kQuitFrame)
            RequestQuit();
        // A close while the quit sequence runs asks for no second quit and keeps the window.
        if (FrameCounter() == kQuitFrame + 1)
            closeHandled = OnWindowClose();
        BaseGame::UpdateGameSpeed(step, stepNs);
    }
    // Runs as a serial render task: a nested one runs at once, on the same thread.
    void PostStartHook() override
    {
        const pthread_t outer = pthread_self();
        struct Nested
        {
            pthread_t thread;
            bool ran = false;
        } nested;
        DoSerialRenderTask(
            [](void* p) {
                static_cast<Nested*>(p)->thread = pthread_self();
                static_cast<Nested*>(p)->ran = true;
            },
            &nested);
        nestedRenderTaskInline = nested.ran && pthread_equal(nested.thread, outer);
    }
    void RequestQuit() override
    {
        ++quitRequests;
        BaseGame::RequestQuit();
    }

    FakeWorldFactory factory;
    ScriptCalls script;
    uint64_t worldFrames = 0;
    uint32_t quitRequests = 0;
    bool closeHandled = false;
    bool nestedRenderTaskInline = false;
    uint32_t switches = 0;
    bool aborted = false;
    bool onlineServicesListening = false;

private:
    void Drive()
    {
        // The online services hub listens to both frame registries while the systems run.
        if (GetOnlineServices() && GetPreFrameRegistry()->NodeCount() == 2 && GetPostFrameRegistry()->NodeCount() == 2)
            onlineServicesListening = true;
        WorldManager& worlds = *GetWorldManager();
        if (m_cancelAt && FrameCounter() >= m_cancelAt)
        {
            aborted = worlds.CancelLoad("Aborted");
            factory.loadSteps = 2;
            m_cancelAt = 0;
        }
        if (!worlds.IsIdle())
            return;
        const char* names[2] = {"A", "B"};
        World* next = worlds.FindWorld(names[m_turn & 1]);
        World* other = worlds.FindWorld(names[(m_turn + 1) & 1]);
        if (!next)
        {
            worlds.LoadWorld(names[m_turn & 1]);
            return;
        }
        if (next->State() == kWorldInactive && worlds.GetActiveWorld() != next)
        {
            worlds.ActivateWorld(next, true);
            ++switches;
            return;
        }
        if (other && other->State() == kWorldInactive)
        {
            worlds.UnloadWorld(other);
            return;
        }
        if (!m_aborted && FrameCounter() > 100)
        {
            factory.loadSteps = 50;
            worlds.LoadWorld("Aborted");
            m_aborted = true;
            m_cancelAt = FrameCounter() + 3;
            return;
        }
        ++m_turn;
    }

    uint32_t m_turn = 0;
    bool m_aborted = false;
    uint32_t m_cancelAt = 0;
};

const char* g_extraArgument = nullptr;
const char* g_extraValue = nullptr;

void RunWorldsGame()
{
    EngineCore::Start();
    {
        fArray<fStringA> arguments;
        if (g_extraArgument)
            arguments.PushBack(fStringA(g_extraArgument));
        if (g_extraValue)
            arguments.PushBack(fStringA(g_extraValue));
        WorldsGame* game = new WorldsGame(arguments);
        FrameEdgeCounter edges;
        FrameListenerNode startNode;
        FrameListenerNode endNode;
        startNode.listener = &edges;
        endNode.listener = &edges;
        game->GetPreFrameRegistry()->LinkAtEnd(PreFrameListenerTypeId(), &startNode);
        game->GetPostFrameRegistry()->LinkAtEnd(PostFrameListenerTypeId(), &endNode);
        game->RunLoop();
        CHILD_CHECK(edges.starts == game->FrameCounter() && edges.ends == game->FrameCounter(), 24);
        CHILD_CHECK(game->onlineServicesListening, 25);
        // The hub is gone and unregistered; only the test's listeners are left.
        CHILD_CHECK(!game->GetOnlineServices() && game->GetPreFrameRegistry()->NodeCount() == 1 &&
                        game->GetPostFrameRegistry()->NodeCount() == 1,
                    26);
        startNode.Unlink();
        endNode.Unlink();
        CHILD_CHECK(game->FrameCounter() >= WorldsGame::kQuitFrame, 10);
        CHILD_CHECK(game->QuitState() == 6 && !game->IsRunning(), 11);
        constexpr uint32_t kStates = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 5) | (1u << 6);
        CHILD_CHECK((game->QuitStatesSeen() & kStates) == kStates, 12);
        CHILD_CHECK(game->script.init == 1 && game->script.shutdown == 1, 13);
        CHILD_CHECK(game->script.advance == game->FrameCounter(), 14);
        CHILD_CHECK(game->script.prepare == 2 && game->script.prepareWhileWorldsLeft == 0, 15);
        CHILD_CHECK(game->factory.created >= 4 && game->factory.created == game->factory.destroyed, 16);
        CHILD_CHECK(game->switches >= 3 && game->worldFrames > 100 && game->aborted, 17);
        CHILD_CHECK(game->RenderTasksOnRenderThread(), 18);
        CHILD_CHECK(TaskScheduler::Get() == nullptr, 19);
        CHILD_CHECK(game->quitRequests == 1 && game->closeHandled, 20);
        CHILD_CHECK(game->nestedRenderTaskInline, 23);
        // Destroyed worlds gave their map nodes back, and the run loop returned the free chunks.
        CHILD_CHECK(game->TrimmedNodeChunks() > 0, 21);
        // Start-up's uses are given back.
        CHILD_CHECK(Crc32Table::UseCount() == 0 && ResourceSystemUseCount() == 0, 22);
        delete game;
    }
    EngineCore::Shutdown();
}

void RunScenario(const char* argument, const char* value)
{
    g_extraArgument = argument;
    g_extraValue = value;
    CommandLine::SetInteractive(false);
    fEngineStartDesc().mainScriptModule = "Game.GameScript";
    RunScenarioProgram(&RunWorldsGame, "BaseGameRunLoopTest", 128u << 20);
}
} // namespace

using Plan = std::pair<const char*, const char*>;

std::string PlanName(const ::testing::TestParamInfo<Plan>& info)
{
    static const char* const kNames[] = {"Default", "SingleThreaded", "NoWorkers"};
    return kNames[info.index];
}

class BaseGameRunLoop : public ::testing::TestWithParam<std::pair<const char*, const char*>>
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(BaseGameRunLoop, TwoHundredFramesOfChangingWorldsNeverHangAndTheQuitEndsWithEveryWorldGone)
{
    EXPECT_EXIT(RunScenario(GetParam().first, GetParam().second), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(ThreadPlans, BaseGameRunLoop,
                         ::testing::Values(std::make_pair(nullptr, nullptr),
                                           std::make_pair("-singlethreaded", nullptr),
                                           std::make_pair("-maxworkers", "0")),
                         &PlanName);
