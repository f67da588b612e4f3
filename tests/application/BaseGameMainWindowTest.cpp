// The main window through the process start path: RunLoop's first thread pumps as the window
// thread while the game thread starts the engine core, makes the main window there, sees its
// messages through the shell's listeners and takes it down again. Each scenario runs in a child
// process of its own, since the last platform core use shuts the memory system down.
#include "application/BaseGameMainWindow.h"
#include "application/EngineCore.h"
#include "application/EngineStartDesc.h"
#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/startup/CommandLine.h"
#include "kestro/src/core/startup/RunLoop.h"
#include "kestro/src/core/window/fWindow.h"
#include "kestro/src/core/window/fWindowCursorSystem.h"
#include "kestro/src/core/window/fWindowSystem.h"
#include "kestro/src/platform/PlatformWindow.h"
#include "kestro/src/platform/PlatformWindowHeadless.h"
#include "kestro/src/platform/WindowConstants.h"
#include "tests/application/ScenarioApplication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
PlatformWindowHeadless* Headless()
{
    return PlatformWindow::Headless();
}

// Injected messages and posted calls share the window thread's queue: once a posted call has
// run, every message injected before it has been handled.
void WaitForWindowThread()
{
    bool ran = false;
    CallOnWindowThread(fMakeDelegate([] {}), &ran);
    CHILD_CHECK(ran, 99);
}

size_t DefaultProcessedCloses()
{
    const std::vector<uint32_t> seen = Headless()->DefaultProcessed();
    return size_t(std::count(seen.begin(), seen.end(), fWin::kWmClose));
}

std::atomic<int> g_quitRequests{0};

void CountQuitRequest(void* user)
{
    static_cast<std::atomic<int>*>(user)->fetch_add(1);
}

void MainWindowLivesFromStartToShutdown()
{
    EngineCore::Start();
    {
        BaseGameMainWindow main;
        CHILD_CHECK(main.Init(true), 1);
        CHILD_CHECK(fWindowSystem::IsInitialised() && fWindowCursorSystem::Get() != nullptr, 2);
        const fWindowDesc& desc = main.Desc();
        CHILD_CHECK(strcmp(desc.title.CStr(), "OrvaneApp") == 0, 3);
        CHILD_CHECK(desc.width == 640 && desc.height == 480 && desc.mode == fWindowMode_Windowed, 4);
        CHILD_CHECK(desc.visible == 1 && desc.singleInstance == 0, 5);
        CHILD_CHECK(desc.monitor == fWindowSystem::PrimaryMonitor() && desc.monitor >= 0, 6);

        main.SetQuitRequest(&CountQuitRequest, &g_quitRequests);
        fWindow* window = main.CreateMainWindow();
        CHILD_CHECK(window != nullptr && fWindowSystem::GetMainWindow() == window, 10);
        CHILD_CHECK(fWindow::GetDesc(window).width == 640 && fWindow::GetDesc(window).height == 480, 11);
        PlatformWindowHeadless::WindowRecord record;
        CHILD_CHECK(Headless()->GetWindowRecord(window->handle, &record), 12);
        CHILD_CHECK(!IsWindowThread() && record.createdOnWindowThread, 13);
        CHILD_CHECK(record.title == "OrvaneApp", 14);
        PlatformRect client{0, 0, 640, 480};
        Headless()->AdjustWindowRect(&client, record.style);
        CHILD_CHECK(record.outer.right - record.outer.left == client.right - client.left, 15);
        CHILD_CHECK(record.outer.bottom - record.outer.top == client.bottom - client.top, 16);
        CHILD_CHECK(main.Width() == 640 && main.Height() == 480, 17);

        // Move, size and focus reach the shell's listeners.
        Headless()->Inject(window->handle, fWin::kWmMove, 0, fWin::MakeLParam(300, 200));
        Headless()->Inject(window->handle, fWin::kWmSize, fWin::kSizeRestored, fWin::MakeLParam(800, 600));
        Headless()->SetFocusWindow(window->handle);
        WaitForWindowThread();
        CHILD_CHECK(main.Width() == 800 && main.Height() == 600, 20);
        CHILD_CHECK(main.MonitorIndex() == 0 && fWindow::GetDesc(window).x == 300 && fWindow::GetDesc(window).y == 200, 21);
        CHILD_CHECK(main.HasFocus() && main.IsActive(), 22);
        Headless()->SetFocusWindow(nullptr);
        WaitForWindowThread();
        CHILD_CHECK(!main.HasFocus() && !main.IsActive(), 23);

        // A close asks for a quit once and is cancelled: the window and its state stay as they were.
        const size_t closesBefore = DefaultProcessedCloses();
        for (int i = 0; i < 2; ++i)
        {
            Headless()->Inject(window->handle, fWin::kWmClose, 0, 0);
            WaitForWindowThread();
        }
        CHILD_CHECK(main.CloseRequests() == 2 && g_quitRequests.load() == 1 && main.QuitRequested(), 30);
        CHILD_CHECK(DefaultProcessedCloses() == closesBefore, 31);
        CHILD_CHECK(fWindowSystem::FindWindow(window->handle) == window, 32);
        CHILD_CHECK(Headless()->GetWindowRecord(window->handle, &record) && record.alive, 33);
        CHILD_CHECK(fWindow::GetDesc(window).width == 800 && fWindow::GetDesc(window).height == 600, 34);

        void* handle = window->handle;
        main.Shutdown();
        CHILD_CHECK(main.Window() == nullptr && fWindowSystem::FindWindow(handle) == nullptr, 40);
        CHILD_CHECK(!Headless()->GetWindowRecord(handle, &record), 41);  // only live windows have records
        CHILD_CHECK(!fWindowSystem::IsInitialised() && fWindowCursorSystem::Get() == nullptr, 42);
        main.Shutdown();
    }
    fHeap* heap = EngineCore::MainHeap();
    EngineCore::Shutdown();
    // The window system and its back end keep nothing on the engine heap past the shutdown.
    CHILD_CHECK(heap != nullptr && heap->CurrentBytes() == 0, 43);
}

void AnotherUserKeepsTheSystemsUp()
{
    EngineCore::Start();
    CHILD_CHECK(fWindowSystem::AcquireUse(), 50);
    {
        BaseGameMainWindow main;
        CHILD_CHECK(main.Init(false), 51);
        CHILD_CHECK(main.Desc().x == INT32_MIN, 52);
        CHILD_CHECK(main.CreateMainWindow() != nullptr, 53);
    }
    // The shell's window went with it; the window system stays for its other user.
    CHILD_CHECK(fWindowSystem::IsInitialised() && fWindowSystem::WindowCount() == 0, 54);
    fWindowSystem::ReleaseUse();
    CHILD_CHECK(!fWindowSystem::IsInitialised(), 55);
    EngineCore::Shutdown();
}

void NoMainWindowIsAFatalSystemError()
{
    EngineCore::Start();
    BaseGameMainWindow main;
    CHILD_CHECK(main.Init(true), 60);
    // No monitor is marked primary, so the description names none and creation fails.
    CHILD_CHECK(main.Desc().monitor == -1, 61);
    main.CreateMainWindow();
    _exit(62);
}

void NoWindowSystemIsAFatalSystemError()
{
    EngineCore::Start();
    PlatformWindow::Headless()->FailNextStart();
    BaseGameMainWindow main;
    main.Init(true);
    _exit(63);
}

void RunScenario(ScenarioApplication::Body body)
{
    RunScenarioProgram(body, "BaseGameMainWindowTest", 64u << 20);
}
void RunWithoutAPrimaryMonitor()
{
    CommandLine::SetInteractive(false);
    // The report's text goes to standard output; the death test reads standard error.
    dup2(2, 1);
    PlatformWindowHeadless::VirtualMonitor only;
    only.area = {0, 0, 1920, 1080};
    only.modes = {{1920, 1080}};
    PlatformWindow::Headless()->SetMonitors({only});
    RunScenario(&NoMainWindowIsAFatalSystemError);
}
} // namespace

class MainWindowScenario : public ::testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    // A system error ends the child before it can remove its folder.
    void TearDown() override { RemoveScenarioFolders(); }
};

TEST_F(MainWindowScenario, TheMainWindowIsMade640By480OnTheWindowThreadAndItsMessagesReachTheShell)
{
    EXPECT_EXIT(RunScenario(&MainWindowLivesFromStartToShutdown), ::testing::ExitedWithCode(0), "");
}

TEST_F(MainWindowScenario, TheShellGivesBackOnlyItsOwnUseOfTheWindowSystem)
{
    EXPECT_EXIT(RunScenario(&AnotherUserKeepsTheSystemsUp), ::testing::ExitedWithCode(0), "");
}

TEST_F(MainWindowScenario, AMainWindowThatCannotBeMadeEndsTheProgramWithTheSystemError)
{
    EXPECT_EXIT(RunWithoutAPrimaryMonitor(), ::testing::ExitedWithCode(1), "Encountered");
}

TEST_F(MainWindowScenario, AWindowSystemThatCannotStartEndsTheProgramWithTheSystemError)
{
    EXPECT_EXIT(
        {
            CommandLine::SetInteractive(false);
            dup2(2, 1);
            RunScenario(&NoWindowSystemIsAFatalSystemError);
        },
        ::testing::ExitedWithCode(1), "the window system could not start");
}
