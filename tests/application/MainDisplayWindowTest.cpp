// Display modes on a real engine window, headless and over SDL2's dummy video driver: full
// screen asked for in the background minimises the window and stays pending until it has focus.
#include "application/DisplayController.h"
#include "application/MainDisplayWindow.h"
#include "core/window/WindowTestFixture.h"
#include "kestro/src/platform/PlatformWindowSdl.h"
#include "kestro/src/platform/SdlLibrary.h"

#include <cstdlib>

namespace
{
// Runs one display-mode scenario on a real window for each of two window backends, chosen by the
// bool parameter: true is SDL, false is headless. SetUp installs the backend, starts the window
// system, creates a window, wraps it and gives the wrapper to a display controller; TearDown
// undoes this in reverse. A test then alternates focus changes with frames: the focus helper feeds
// the backend, the frame helper applies the pending mode, and both drain the message queue so
// checks see settled state.
class MainDisplayWindowTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // Set before the window system starts, because SDL reads the variable when its video part
        // initialises; the 1 overrides a value already in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        RegisterWindowThread();
        if (GetParam())
            previous = PlatformWindow::Set(&sdl);
        else
        {
            previous = PlatformWindow::Set(PlatformWindow::Headless());
            PlatformWindow::Headless()->Reset();
        }
        ASSERT_TRUE(fWindowSystem::Init());
        fWindowDesc d;
        d.title = fStringA("OrvaneApp");
        d.width = 1280;
        d.height = 720;
        d.monitor = fWindowSystem::PrimaryMonitor();
        int32_t result = 0;
        window = fWindow::Create(d, &result);
        // A failed assertion leaves only SetUp; TearDown still runs, so the pointers start null
        // and the window is tested there before use.
        ASSERT_NE(window, nullptr);
        face = new MainDisplayWindow(window);
        display = new DisplayController(nullptr, &layer);
        ASSERT_EQ(display->CreateAdapterList(), DisplayController::kNoError);
        ASSERT_TRUE(display->CreateDevice(face));
    }
    void TearDown() override
    {
        // The controller was given the wrapper, and the wrapper the window, so they go in that
        // order.
        delete display;
        delete face;
        if (window)
        {
            fWindow::Destroy(window);
            fWindow::Free(window);
        }
        fWindowSystem::Shutdown();
        fThreadMessages::DestroyQueue();
        // The backend may be this fixture's own member, so the global pointer must leave it before
        // the fixture is destroyed.
        PlatformWindow::Set(previous);
    }
    // Headless focus restores a minimised window at its next placement, as a click on it would.
    void Focus(bool on)
    {
        if (!GetParam())
            PlatformWindow::Headless()->SetFocusWindow(on ? window->handle : nullptr);
        else
        {
            SDL_Event e{};
            e.type = SDL_WINDOWEVENT;
            e.window.windowID = fSdl().SDL_GetWindowID(static_cast<SDL_Window*>(window->handle));
            e.window.event = on ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
            fSdl().SDL_PushEvent(&e);
            // The user brings the window back from the task bar.
            if (on)
            {
                e.window.event = SDL_WINDOWEVENT_RESTORED;
                fSdl().SDL_PushEvent(&e);
            }
        }
        // Drained to the end, so the new focus state is in force on return.
        while (PumpWindowMessagesOnce())
        {
        }
    }
    void Frame()
    {
        display->SetDeviceFrameBegan(true);
        display->ApplyPendingDisplayMode(face, false, false);
        while (PumpWindowMessagesOnce())
        {
        }
    }

    PlatformWindowSdl sdl;
    PlatformWindowBackend* previous = nullptr;
    f3dGraphicsDeviceLayer layer;
    fWindow* window = nullptr;
    MainDisplayWindow* face = nullptr;
    DisplayController* display = nullptr;
};
}  // namespace

TEST_P(MainDisplayWindowTest, FullScreenInTheBackgroundMinimisesAndWaitsForFocus)
{
    // Focus goes first, so the request below is made from the background.
    Focus(false);
    DisplaySettings full = display->Settings();
    full.windowMode = 1;
    display->SetDisplaySettings(full);
    Frame();
    ASSERT_NE(display->PendingMode(), nullptr);
    int32_t l = 0, t = 0, r = 0, b = 0;
    ASSERT_TRUE(face->GetRect(l, t, r, b));
    EXPECT_EQ(l, PlatformWindowBackend::kMinimisedEdge);
    // A second unfocused frame must neither apply the request nor drop it.
    Frame();
    EXPECT_NE(display->PendingMode(), nullptr);

    Focus(true);
    EXPECT_TRUE(face->IsForegroundOrFocus());
    Frame();
    EXPECT_EQ(display->PendingMode(), nullptr);
    EXPECT_EQ(display->CurrentMode().screenMode, 1);
    ASSERT_TRUE(face->GetRect(l, t, r, b));
    EXPECT_NE(l, PlatformWindowBackend::kMinimisedEdge);
}

// The last argument names the instances, false as Headless and true as Sdl.
INSTANTIATE_TEST_SUITE_P(Backends, MainDisplayWindowTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Sdl" : "Headless"; });
