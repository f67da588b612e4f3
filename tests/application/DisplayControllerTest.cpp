// Display modes on the virtual graphics layer: adapter and output clamping, pending modes,
// full screen in the background, leaving full screen, and the window's own changes.
#include "UserConfigFixture.h"

#include "application/DisplayController.h"
#include "application/GraphicsDevice.h"
#include "application/fConfigManager.h"
#include "kestro/src/platform/gpu/GpuRecording.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace
{
class FakeWindow final : public DisplayWindow
{
public:
    void* Handle() override { return this; }
    bool IsForegroundOrFocus() override { return focused; }
    void MinimiseWithoutActivating() override
    {
        ++minimised;
        isMinimised = true;
    }
    bool IsShown() override { return true; }
    bool GetRect(int32_t& l, int32_t& t, int32_t& r, int32_t& b) override
    {
        l = t = r = b = isMinimised ? -32000 : 10;
        return true;
    }
    int32_t MonitorId() override { return 0; }
    bool Apply(int32_t w, int32_t h, int32_t m, int32_t monitor, bool) override
    {
        width = w;
        height = h;
        mode = m;
        this->monitor = monitor;
        isMinimised = false;
        ++applied;
        return true;
    }
    bool focused = true;
    bool isMinimised = false;
    int minimised = 0, applied = 0;
    int32_t width = 0, height = 0, mode = -1, monitor = -1;
};

class DisplayControllerTest : public UserConfigTest
{
protected:
    void SetUp() override
    {
        SetUpFolders("DisplayTest",
                     "<Graphics default=\"1\"><Display><ScreenWidth>1024</ScreenWidth><ScreenHeight>768</ScreenHeight></Display></Graphics>");
        config.Load();
        display = new DisplayController(&config, &layer);
    }
    void TearDown() override
    {
        delete display;
        UserConfigTest::TearDown();
    }
    void Start()
    {
        ASSERT_EQ(display->CreateAdapterList(), DisplayController::kNoError);
        ASSERT_TRUE(display->CreateDevice(&window));
    }
    // One frame's render set-up after a device frame that began.
    void Frame()
    {
        display->SetDeviceFrameBegan(true);
        display->ApplyPendingDisplayMode(&window, false, false);
    }

    fConfigManager config;
    f3dGraphicsDeviceLayer layer;
    DisplayController* display = nullptr;
    FakeWindow window;
};
}  // namespace

TEST_F(DisplayControllerTest, AdapterAndOutputIndicesClampToTheListedOnes)
{
    layer.adapters = f3dGraphicsDeviceLayer::DefaultAdapters();
    GraphicsAdapter second = layer.adapters[0];
    second.name = "Second";
    layer.adapters.PushBack(second);
    display->Settings().adapter = 5;
    display->Settings().output = 7;
    Start();
    EXPECT_EQ(display->Settings().adapter, 1u);
    EXPECT_EQ(display->Settings().output, 1u);
    EXPECT_EQ(display->CurrentMode().adapter, 1u);
    EXPECT_EQ(display->BackBufferWidth(), 1280u);
    EXPECT_FLOAT_EQ(DisplayController::ProcessAspectRatio(), 1280.0f / 720.0f);
    EXPECT_NE(display->EffectPool(), nullptr);
}

// A size that a malformed setting read as 0 ("abc") takes the default size.
TEST_F(DisplayControllerTest, AZeroWindowSizeFromAMalformedSettingTakesTheDefaultSize)
{
    layer.adapters = f3dGraphicsDeviceLayer::DefaultAdapters();
    display->Settings().width = 0;
    display->Settings().height = 0;
    Start();
    EXPECT_EQ(display->Settings().width, 1280u);
    EXPECT_EQ(display->Settings().height, 720u);
    EXPECT_EQ(display->BackBufferWidth(), 1280u);
}

// The shell lists only adapters with outputs; its index into that list is not the device layer's.
TEST_F(DisplayControllerTest, TheDeviceIsMadeOnTheChosenAdapterWhenAnAdapterWithoutOutputsComesFirst)
{
    const fArray<GraphicsAdapter> defaults = f3dGraphicsDeviceLayer::DefaultAdapters();
    GraphicsAdapter headless = defaults[0];
    headless.name = "No outputs";
    headless.outputs.Clear();
    GraphicsAdapter chosen;
    chosen.name = "Chosen";
    GraphicsOutput output;
    output.monitorId = 0;
    for (uint32_t width : {1024u, 800u})
    {
        GraphicsResolution r;
        r.width = width;
        r.height = width * 3 / 4;
        r.refreshRates.PushBack({60, 1});
        output.resolutions.PushBack(r);
    }
    chosen.outputs.PushBack(output);
    layer.adapters.PushBack(headless);
    layer.adapters.PushBack(defaults[0]);
    layer.adapters.PushBack(chosen);
    display->Settings().adapter = 1;
    Start();
    ASSERT_EQ(display->Modes().AdapterCount(), 2u);
    EXPECT_EQ(display->Modes().Adapter(1)->description, fStringA("Chosen"));
    f3dDevice* device3d = display->Device()->Device3d();
    EXPECT_EQ(device3d->Caps().adapterIndex, 2u);

    // Full screen picks its mode from the same adapter's outputs.
    DisplaySettings full = display->Settings();
    full.windowMode = 1;
    full.width = 800;
    full.height = 600;
    display->SetDisplaySettings(full);
    Frame();
    EXPECT_EQ(display->PendingMode(), nullptr);
    EXPECT_EQ(device3d->CurrentSettings().windowed, 0);
    EXPECT_EQ(device3d->CurrentSettings().modeIndex, 1u);
}

TEST_F(DisplayControllerTest, AdapterListFailuresGiveTheirSystemErrorCodes)
{
    struct Case
    {
        uint32_t featureLevel;
        bool outputs;
        uint32_t code;
    } cases[] = {{0xA100, true, 1}, {0xB000, false, 2}, {0xB100, true, DisplayController::kNoError}};
    for (const Case& c : cases)
    {
        f3dGraphicsDeviceLayer local;
        local.adapters = f3dGraphicsDeviceLayer::DefaultAdapters();
        local.adapters[0].featureLevel = c.featureLevel;
        if (!c.outputs)
            local.adapters[0].outputs.Clear();
        DisplayController controller(nullptr, &local);
        EXPECT_EQ(controller.CreateAdapterList(), c.code) << c.featureLevel;
    }
}

TEST_F(DisplayControllerTest, TheSameModeSetsNothingPendingAndANewOneAppliesAtTheNextFrame)
{
    // Listeners hear each new back buffer's size, once each however often they were added, and
    // nothing after their removal.
    struct Listener final : movies::DisplayChangeListener
    {
        std::vector<std::pair<uint32_t, uint32_t>> heard;
        void OnDisplayResized(uint32_t w, uint32_t h) override { heard.emplace_back(w, h); }
    } kept, removed;
    display->AddChangeListener(&kept);
    display->AddChangeListener(&kept);
    display->AddChangeListener(&removed);
    Start();
    display->RemoveChangeListener(&removed);
    DisplaySettings same = display->Settings();
    display->SetDisplaySettings(same);
    EXPECT_EQ(display->PendingMode(), nullptr);

    DisplaySettings bigger = same;
    bigger.width = 1920;
    bigger.height = 1080;
    display->SetDisplaySettings(bigger);
    ASSERT_NE(display->PendingMode(), nullptr);
    // Nothing is applied while the last device frame did not begin, nor during a quit.
    display->ApplyPendingDisplayMode(&window, false, false);
    display->SetDeviceFrameBegan(true);
    display->ApplyPendingDisplayMode(&window, true, false);
    EXPECT_NE(display->PendingMode(), nullptr);
    Frame();
    EXPECT_EQ(display->PendingMode(), nullptr);
    EXPECT_EQ(display->BackBufferWidth(), 1920u);
    EXPECT_EQ(window.width, 1920);
    using Sizes = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(kept.heard, (Sizes{{1280, 720}, {1920, 1080}}));
    EXPECT_EQ(removed.heard, (Sizes{{1280, 720}}));
}

// What a present showed: every texel of the recording back end's last presented buffer (RGBA
// bytes) the same colour, given as 0xAARRGGBB; the row count is returned in `rows`.
::testing::AssertionResult PresentedAll(const GpuRecordingPlatform& gpu, uint32_t argb, size_t* rows = nullptr)
{
    uint32_t rowBytes = 0;
    const std::vector<uint8_t> frame = gpu.LastPresentedFrame(&rowBytes);
    if (frame.empty() || rowBytes == 0)
        return ::testing::AssertionFailure() << "nothing was presented";
    if (rows)
        *rows = frame.size() / rowBytes;
    const uint8_t want[4] = {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
    for (size_t i = 0; i < frame.size(); ++i)
        if (frame[i] != want[i % 4])
            return ::testing::AssertionFailure() << "byte " << i << " is " << int(frame[i]) << ", not " << int(want[i % 4]);
    return ::testing::AssertionSuccess();
}

// A frame's present shows what it drew, during its device frame or ahead of it (as the movie
// face draws), and the next frame starts from black, after a change of mode too. The recording
// back end does not rasterise, so a fill of the back buffer stands in for the frame's drawing.
TEST_F(DisplayControllerTest, EachPresentShowsWhatItsFrameDrewAndTheNextFrameStartsBlack)
{
    layer.adapters = f3dGraphicsDeviceLayer::DefaultAdapters();
    Start();
    GpuRecordingPlatform* gpu = layer.ConfiguredPlatform();
    ASSERT_NE(gpu, nullptr);
    gpu->KeepPresentedFrames(true);
    GraphicsDevice* device = display->Device();
    f3dDevice* device3d = device->Device3d();
    ASSERT_NE(device3d, nullptr);
    const auto draw = [&](uint32_t argb) {
        f3dContext* context = device3d->ImmediateContext();
        context->SetRenderTarget(0, device3d->BackBufferView());
        context->Clear(0x1, argb, 0.0f, 0);
    };
    constexpr uint32_t kBlack = 0xFF000000u, kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu;

    ASSERT_TRUE(device->BeginFrame());
    device->EndFrame();
    EXPECT_TRUE(PresentedAll(*gpu, kBlack)) << "a frame that drew nothing";

    ASSERT_TRUE(device->BeginFrame());
    draw(kRed);
    device->EndFrame();
    EXPECT_TRUE(PresentedAll(*gpu, kRed)) << "drawn in the device frame";

    draw(kBlue);
    ASSERT_TRUE(device->BeginFrame());
    device->EndFrame();
    EXPECT_TRUE(PresentedAll(*gpu, kBlue)) << "drawn ahead of the device frame";

    ASSERT_TRUE(device->BeginFrame());
    device->EndFrame();
    EXPECT_TRUE(PresentedAll(*gpu, kBlack)) << "the frame after a drawn one";

    DisplaySettings bigger = display->Settings();
    bigger.width = 1920;
    bigger.height = 1080;
    display->SetDisplaySettings(bigger);
    Frame();
    ASSERT_EQ(display->BackBufferWidth(), 1920u);
    device = display->Device();
    ASSERT_TRUE(device->BeginFrame());
    device->EndFrame();
    size_t rows = 0;
    EXPECT_TRUE(PresentedAll(*gpu, kBlack, &rows)) << "the first frame after a change of mode";
    EXPECT_EQ(rows, 1080u);
}

TEST_F(DisplayControllerTest, FullScreenWhileUnfocusedMinimisesAndStaysPendingUntilFocus)
{
    Start();
    window.focused = false;
    DisplaySettings full = display->Settings();
    full.windowMode = 1;
    display->SetDisplaySettings(full);
    Frame();
    EXPECT_EQ(window.minimised, 1);
    EXPECT_NE(display->PendingMode(), nullptr);
    Frame();
    EXPECT_NE(display->PendingMode(), nullptr);
    window.focused = true;
    Frame();
    EXPECT_EQ(display->PendingMode(), nullptr);
    EXPECT_EQ(window.mode, 1);
    EXPECT_EQ(display->CurrentMode().screenMode, 1);
}

TEST_F(DisplayControllerTest, AltTabInFullScreenMinimisesKeepsTheModePendingAndComesBackOnFocus)
{
    Start();
    DisplaySettings full = display->Settings();
    full.windowMode = 1;
    display->SetDisplaySettings(full);
    Frame();
    ASSERT_EQ(display->CurrentMode().screenMode, 1);
    ASSERT_EQ(display->PendingMode(), nullptr);

    // Alt-tab: the window loses the focus and is deactivated; the next render set-up minimises it.
    window.focused = false;
    display->OnFullScreenFocusLost();
    display->OnFullScreenDeactivated();
    Frame();
    EXPECT_EQ(window.minimised, 1);
    ASSERT_NE(display->PendingMode(), nullptr);
    EXPECT_EQ(display->PendingMode()->screenMode, 1);
    // Back again: full screen is applied once more.
    window.focused = true;
    display->OnFullScreenActivated();
    Frame();
    EXPECT_EQ(display->PendingMode(), nullptr);
    EXPECT_EQ(window.mode, 1);
    EXPECT_EQ(window.minimised, 1);

    // Deactivated and activated again before a render set-up: nothing is minimised.
    display->OnFullScreenDeactivated();
    display->OnFullScreenActivated();
    Frame();
    EXPECT_EQ(window.minimised, 1);
    EXPECT_EQ(window.mode, 1);

    // Windowed, losing the focus changes nothing.
    DisplaySettings windowed = display->Settings();
    windowed.windowMode = 0;
    display->SetDisplaySettings(windowed);
    Frame();
    window.focused = false;
    display->OnFullScreenFocusLost();
    display->OnFullScreenDeactivated();
    Frame();
    EXPECT_EQ(display->PendingMode(), nullptr);
    EXPECT_EQ(window.minimised, 1);
}

TEST_F(DisplayControllerTest, LeavingFullScreenTakesTheDefaultPresetSizeAndResizesInFullScreenChangeNothing)
{
    display->Settings().windowMode = 1;
    Start();
    display->OnWindowResized(800, 600);
    EXPECT_EQ(display->Settings().width, 1280) << "a resize in full screen is not stored";

    DisplaySettings windowed = display->Settings();
    windowed.windowMode = 0;
    windowed.width = 1600;
    windowed.height = 900;
    display->SetDisplaySettings(windowed);
    EXPECT_EQ(display->Settings().width, 1024);
    EXPECT_EQ(display->Settings().height, 768);
    display->OnWindowResized(800, 600);
    EXPECT_EQ(display->Settings().width, 800);
    display->OnWindowMonitorChanged(1);
    EXPECT_EQ(display->Settings().output, 1u);
    display->OnWindowMonitorChanged(-1);
    EXPECT_EQ(display->Settings().output, 1u);
}

TEST_F(DisplayControllerTest, AFailedDeviceLeavesNoDeviceAndReleasesTheAdapters)
{
    layer.failDeviceCreation = true;
    ASSERT_EQ(display->CreateAdapterList(), DisplayController::kNoError);
    EXPECT_FALSE(display->CreateDevice(&window));
    EXPECT_EQ(display->Device(), nullptr);
    EXPECT_EQ(display->AdapterList(), nullptr);
}

TEST_F(DisplayControllerTest, TheHostRenderLockHoldsTheRendererUntilReleased)
{
    display->HostLockRender();
    EXPECT_TRUE(display->HostHoldsRender());
    display->HostUnlockRender();
    display->HostUnlockRender();  // a second release does nothing
    EXPECT_FALSE(display->HostHoldsRender());
    EXPECT_TRUE(display->RenderLock().try_lock());
    display->RenderLock().unlock();
}

TEST_F(DisplayControllerTest, AHostWaitingForTheRenderLockDoesNotBlockItsRelease)
{
    // One host thread holds the lock while a second asks for it: the holder's release must not
    // wait for the asker, and the asker then gets the lock.
    display->HostLockRender();
    std::atomic<bool> asked{false}, got{false};
    std::thread second([&] {
        asked = true;
        display->HostLockRender();
        got = true;
        display->HostUnlockRender();
    });
    while (!asked)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    display->HostUnlockRender();
    second.join();
    EXPECT_TRUE(got);
    EXPECT_FALSE(display->HostHoldsRender());
}
