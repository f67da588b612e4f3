// Device creation with a swap chain, display-mode changes, resizes, presents and the error list
// on the recording back end.
#include "render/device/f3dContext.h"
#include "render/device/f3dQuery.h"
#include "render/device/f3dBuffer.h"
#include "kestro/src/platform/CrashSignals.h"
#include "render/device/f3dTexture.h"

#include "DeviceTestSupport.h"

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <string>

namespace
{
// The window size that ClientSize reports. Tests change these two values to make the window look
// resized or minimised without a real window. They outlive a test, so SetUp puts them back to 640
// by 480.
uint32_t g_clientWidth = 640, g_clientHeight = 480;
// The fixture installs this as the device's client size query. It ignores the window argument,
// which is why the address of a plain int can pass for a window.
bool ClientSize(void*, uint32_t* width, uint32_t* height)
{
    *width = g_clientWidth;
    *height = g_clientHeight;
    return true;
}
// Its address is the window in the settings; the value is never read here.
int g_window = 0;

// Picks the full-screen and target-resize calls out of the log and keeps their order, so a test
// can compare the exact sequence without naming the other calls a mode change makes.
std::vector<std::string> SwapChainCalls(const GpuRecordingPlatform& p)
{
    std::vector<std::string> out;
    // A search from position 0 backwards can match only at the start, so each rfind is a prefix
    // test.
    for (const std::string& d : p.Details())
        if (d.rfind("SetFullscreenState", 0) == 0 || d.rfind("ResizeTarget", 0) == 0)
            out.push_back(d);
    return out;
}
} // namespace

// Gives each test a windowed device with a swap chain on its own recording platform. The platform
// is a member, so it is destroyed after TearDown has released the device and the adapter list that
// use it.
class f3dDisplay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Objects that an earlier test left waiting are destroyed before this test makes its own
        // device.
        f3dObject::DrainDeferred();
        g_clientWidth = 640, g_clientHeight = 480;
        f3dDevice::SetClientSizeQuery(&ClientSize);
        adapters = new f3dAdapterList(&platform);
        settings.window = &g_window;
        settings.windowed = 1;
        settings.format = 35;
        // The size equals what ClientSize reports, so a fresh device has no resize pending.
        settings.width = 640;
        settings.height = 480;
        device = f3dDevice::CreateDeviceAndSwapChain(adapters, 0, settings, nullptr);
        ASSERT_NE(device, nullptr);
        // The log now starts empty, so tests see what they cause themselves and not the calls of
        // the creation.
        platform.ClearLog();
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when an ASSERT in SetUp failed, so the device can still be
        // null here.
        if (device)
            device->Release();
        adapters->Release();
        // The owner thread and the size query are static settings that outlast the fixture, so
        // both are reset for the next test.
        f3dObject::SetOwnerThread(-1);
        f3dDevice::SetClientSizeQuery(nullptr);
    }
    // Builds the log line expected when the target is resized to a listed mode. The size comes
    // from the adapter's own mode list, so the tests don't repeat the platform's numbers.
    std::string Resize(uint32_t output, uint32_t mode) const
    {
        const GpuModeDesc& m = adapters->Adapter(0).outputs[output].modes[mode];
        return "ResizeTarget " + std::to_string(m.width) + " " + std::to_string(m.height);
    }
    // Copies the windowed settings and changes what selects a full-screen mode. Width and height
    // stay 640 by 480: the expected ResizeTarget calls take their size from the mode index, not
    // from these fields.
    f3dDisplaySettings FullScreen(uint32_t output, uint32_t mode) const
    {
        f3dDisplaySettings s = settings;
        s.windowed = 0;
        s.outputIndex = output;
        s.modeIndex = mode;
        return s;
    }

    GpuRecordingPlatform platform;
    f3dAdapterList* adapters = nullptr;
    f3dDevice* device = nullptr;
    f3dDisplaySettings settings;
};

TEST_F(f3dDisplay, TheBackBufferIsColourTargetZeroAtTheSettingsSize)
{
    ASSERT_NE(device->BackBufferView(), nullptr);
    EXPECT_EQ(device->ImmediateContext()->Target(0), device->BackBufferView());
    EXPECT_EQ(device->BackBufferView()->Width(), 640);
    ASSERT_NE(device->BackBuffer()->Resource(), nullptr);
    GpuTexture2DDesc desc;
    // The size is read from the platform texture as well, so the wrapper and the resource behind
    // it are both checked.
    device->BackBuffer()->Resource()->texture->GetDesc(&desc);
    EXPECT_EQ(desc.width, 640u);
    EXPECT_EQ(desc.height, 480u);
    EXPECT_NE(device->ComputeContext(), nullptr);
}

TEST_F(f3dDisplay, ModeSwitchesMakeOnlyTheCallsTheyNeed)
{
    EXPECT_TRUE(device->ApplyDisplayMode(&settings));  // windowed to windowed
    EXPECT_TRUE(SwapChainCalls(platform).empty());

    const f3dDisplaySettings first = FullScreen(0, 2), second = FullScreen(0, 5);
    platform.ClearLog();
    // On the way in, the target is resized both before and after the switch to full screen, so the
    // same ResizeTarget line is expected twice.
    ASSERT_TRUE(device->ApplyDisplayMode(&first));  // windowed to full screen
    EXPECT_EQ(SwapChainCalls(platform),
              (std::vector<std::string>{"SetFullscreenState 0 0", Resize(0, 2), "SetFullscreenState 1 1", Resize(0, 2)}));
    platform.ClearLog();
    ASSERT_TRUE(device->ApplyDisplayMode(&first));  // the same mode: nothing
    EXPECT_TRUE(SwapChainCalls(platform).empty());
    platform.ClearLog();
    // The device is already full screen on output 0, so the state isn't touched and one resize is
    // enough.
    ASSERT_TRUE(device->ApplyDisplayMode(&second));  // another mode, same output
    EXPECT_EQ(SwapChainCalls(platform), std::vector<std::string>{Resize(0, 5)});
    platform.ClearLog();
    // On the way out the full-screen state is dropped first and a single resize follows.
    ASSERT_TRUE(device->ApplyDisplayMode(&settings));  // back to a window
    EXPECT_EQ(SwapChainCalls(platform), (std::vector<std::string>{"SetFullscreenState 0 0", Resize(0, 0)}));
}

TEST_F(f3dDisplay, AModeChangeInProgressAnswersFalseAndApplyingNullRetries)
{
    // The last argument limits the failure to one call, so the retry below gets through.
    platform.FailCall("ResizeTarget", GpuResult(0x087A0008), 0, 1);
    const f3dDisplaySettings other = FullScreen(1, 0);
    EXPECT_FALSE(device->ApplyDisplayMode(&other));
    // The refused settings are kept as the request while the current ones stay windowed. Code that
    // needs the mode really in force must read CurrentSettings.
    EXPECT_EQ(device->RequestedSettings().windowed, 0);
    EXPECT_EQ(device->CurrentSettings().windowed, 1);
    // Null brings no new settings: the device tries the kept request again, and the current
    // settings then match it.
    EXPECT_TRUE(device->ApplyDisplayMode(nullptr));
    EXPECT_EQ(device->CurrentSettings().outputIndex, 1u);
    EXPECT_EQ(device->CurrentSettings().windowed, 0);
}

TEST_F(f3dDisplay, ResizesFollowTheWindowButNotWhileItIsMinimised)
{
    EXPECT_FALSE(device->NeedsResize());
    // A width of zero is enough, though the height is still 480. The size differs from the back
    // buffer's, yet no resize is asked for.
    g_clientWidth = 0;  // minimised
    EXPECT_FALSE(device->NeedsResize());
    g_clientWidth = 800, g_clientHeight = 600;
    ASSERT_TRUE(device->NeedsResize());
    // ResizeBuffers takes no size: it uses what the client size query reports, here 800 by 600.
    ASSERT_TRUE(device->ResizeBuffers());
    EXPECT_EQ(device->BackBufferView()->Width(), 800);
    EXPECT_EQ(device->BackBuffer()->Height(), 600);
    GpuTexture2DDesc desc;
    device->BackBuffer()->Resource()->texture->GetDesc(&desc);
    EXPECT_EQ(desc.width, 800u);
    EXPECT_FALSE(device->NeedsResize());

    // A failed resize leaves the back buffer without a resource until the next good one.
    g_clientWidth = 1024;
    // With no count given the failure hits one call, so the second ResizeBuffers succeeds. After
    // the failure BackBuffer() still returns an object and its Resource() is null, so the resource
    // is what has to be tested.
    platform.FailCall("ResizeBuffers", kGpuFail);
    EXPECT_FALSE(device->ResizeBuffers());
    EXPECT_EQ(device->BackBuffer()->Resource(), nullptr);
    EXPECT_TRUE(device->ResizeBuffers());
    EXPECT_NE(device->BackBuffer()->Resource(), nullptr);
}

TEST_F(f3dDisplay, PresentIntervalsFollowVsyncAndTheSyncByte)
{
    struct Case
    {
        uint8_t vsync, interval;
        // The log line expected for the two settings before it.
        const char* sent;
    };
    // With vsync on, an interval of 0 is sent as 1 and an interval of 2 as it is. With vsync off
    // the interval is ignored, so 3 is sent as 0.
    const Case cases[] = {{1, 0, "Present 1 0"}, {1, 2, "Present 2 0"}, {0, 3, "Present 0 0"}};
    for (const Case& c : cases)
    {
        f3dDisplaySettings s = settings;
        s.vsync = c.vsync;
        s.syncInterval = c.interval;
        // The mode itself doesn't change here, but the new vsync and interval still have to take
        // effect.
        ASSERT_TRUE(device->ApplyDisplayMode(&s));
        platform.ClearLog();
        device->Present();
        EXPECT_EQ(platform.Details().back(), c.sent);
    }
}

TEST_F(f3dDisplay, TheFirstFailureSetsTheOverflowMarkerAndLaterOnesChangeNothing)
{
    // With a capacity of 0 there is no room for even one failure, so the first one already turns
    // entry 0 into the marker.
    EXPECT_EQ(device->ErrorCapacity(), 0u);
    platform.FailCall("Present", kGpuDeviceRemoved, 0, 2);
    device->Present();
    device->Present();
    EXPECT_EQ(device->ErrorListEntry(0).kind, 1u);
    EXPECT_EQ(device->ErrorListEntry(0).result, kGpuDeviceRemoved);
    EXPECT_EQ(device->ErrorCount(), 1u);  // the marker counts; later failures change nothing
    // Two presents fail and each records its own failure and the removal reason: 2 * 2 = 4. This
    // counter goes on after the list is full, while ErrorCount stays at 1.
    EXPECT_EQ(device->RecordedFailures(), 4u);  // each with the removal reason
}

TEST_F(f3dDisplay, EventQueriesComeFromTheDeviceAndAFailureIsRecorded)
{
    GpuQuery* query = device->CreateEventQuery();
    ASSERT_NE(query, nullptr);
    // The caller gets a platform query of its own and has to release it.
    query->Release();
    platform.FailCall("CreateQuery", kGpuFail);
    EXPECT_EQ(device->CreateEventQuery(), nullptr);
    EXPECT_EQ(device->ErrorListEntry(0).kind, 1u);
    EXPECT_EQ(device->ErrorListEntry(0).result, kGpuFail);
}

TEST(f3dDisplayCreation, TheBackBufferTakesTheSettingsBackBufferFlagsAsItsSecondFlagWord)
{
    f3dObject::DrainDeferred();
    GpuRecordingPlatform platform;
    f3dAdapterList* adapters = new f3dAdapterList(&platform);
    f3dDisplaySettings s;
    s.width = 64, s.height = 32, s.format = 35, s.backBufferFlags = 0x0102;
    f3dDevice* device = f3dDevice::CreateDeviceAndSwapChain(adapters, 0, s, nullptr);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->BackBuffer()->Flags(), 6u);
    // The settings' value arrives here whole, while Flags above is a separate word.
    EXPECT_EQ(device->BackBuffer()->SampleCode(), 0x0102u);
    EXPECT_EQ(device->BackBuffer()->ArraySize(), 1u);
    device->Release();
    adapters->Release();
    f3dObject::SetOwnerThread(-1);
}

TEST(f3dDisplayCreation, AFailedCreationReportsThroughTheAdapterList)
{
    f3dObject::DrainDeferred();
    GpuRecordingPlatform platform;
    f3dAdapterList* adapters = new f3dAdapterList(&platform);
    // Both attempts have to fail: creation tries twice, as the CreateDevice count of 2 below
    // shows, and a single failure would leave the second attempt to succeed.
    platform.FailCall("CreateSwapChain", kGpuFail, 0, 2);
    platform.ClearLog();
    f3dDisplaySettings s;
    s.width = 320, s.height = 200, s.format = 35;
    EXPECT_EQ(f3dDevice::CreateDeviceAndSwapChain(adapters, 0, s, nullptr), nullptr);
    // The text is compared exactly, final newline included, and it is left on the adapter list
    // because there is no device to ask.
    EXPECT_STREQ(adapters->ErrorText().CStr(),
                 "Failed to create Direct3D device,context or swap chain for specified adapter\n");
    EXPECT_EQ(platform.CallCount("CreateDevice"), 2u);
    adapters->Release();
    f3dObject::SetOwnerThread(-1);
}

// Makes a device whose platform device faults in its last release, and releases it; with a crash
// handler installed first when asked.
void CrashHandlerSawTheFault(const PlatformCrashInfo& info)
{
    // The report goes out in pieces straight to descriptor 2, the standard error that the death
    // test reads. Formatted output and heap allocation are not async-signal-safe, so a crash
    // handler has to do without them.
    fPlatformCrashWrite(2, "crash report: ");
    fPlatformCrashWrite(2, fPlatformSignalName(info.signal));
    fPlatformCrashWrite(2, " while releasing\n");
}
// Runs in the child process of EXPECT_EXIT, so the installed handler and the fault don't reach the
// other tests.
void ReleaseADeviceThatFaults(bool crashHandler)
{
    if (crashHandler)
        fPlatformInstallCrashSignals(&CrashHandlerSawTheFault);
    GpuRecordingPlatform platform;
    f3dAdapterList* adapters = new f3dAdapterList(&platform);
    f3dDisplaySettings s;
    s.width = 64, s.height = 32, s.format = 35;
    if (f3dDevice* device = f3dDevice::CreateDeviceAndSwapChain(adapters, 0, s, nullptr))
    {
        // Set after the creation, so that the fault comes from the release below.
        platform.faultOnDeviceRelease = true;
        device->Release();
    }
    // Reached when no fault ended the process, or when no device was made. Status 0 is the one end
    // the test refuses, so both cases fail it.
    std::exit(0);
}

TEST(f3dDisplayCreation, AFaultWhileReleasingTheDeviceEndsTheProcessAsACrash)
{
    // The device's shutdown guards the release of the platform device: a fault there is reported
    // and ends the process as the handler before it would (killed by the signal, or a sanitizer's
    // report and exit): a non-zero end, never a clean exit. A crash handler that is installed
    // sees the fault itself and writes its report.
    const auto crashed = [](int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); };
    // The text is looked for in the child's standard error. Without a handler the device's own
    // guard has to report the fault.
    EXPECT_EXIT(ReleaseADeviceThatFaults(false), crashed, "access violation while releasing the device");
    // The three pieces written by CrashHandlerSawTheFault join into this one line, with the
    // signal's name in the middle.
    EXPECT_EXIT(ReleaseADeviceThatFaults(true), crashed, "crash report: SIGSEGV while releasing");
}

// Objects whose holders outlive the device are released by its shutdown, every list emptied, and
// the shutdown line says so; an object of each kind is held here.
TEST(f3dDisplayCreation, ShutdownEmptiesEveryObjectListAndStateMap)
{
    f3dObject::DrainDeferred();
    GpuRecordingPlatform platform;
    f3dAdapterList* adapters = new f3dAdapterList(&platform);
    f3dDevice* device = f3dDevice::Create(adapters, 0);
    ASSERT_NE(device, nullptr);
    // The returned pointers are dropped on purpose here and below: nobody gives these references
    // back, so the objects are still listed when the device goes.
    device->CreateBuffer(16, 4, 0, 0, nullptr);
    device->CreateTexture2D(35, 8, 8, 1, kf3dTexture_RenderTarget | kf3dTexture_Recycle, 0, 1, nullptr)
        ->GetRenderTargetView(0, 0)
        ->Realise();
    device->CreateRenderTarget(35, 8, 8, kf3dTexture_RenderTarget);
    // The constructor puts the query on the device's list, so the shutdown can find it although no
    // pointer is kept.
    new f3dQuery(device, 1);
    auto chunk = MakeShaderChunk(ShaderChunkSpec{});
    ASSERT_NE(device->GetShader(chunk.data(), chunk.size()), nullptr);
    const f3dVertexElementDesc position[1] = {{6, "POSITION", 0}};
    ASSERT_NE(device->GetInputLayout(position, 1, 1), nullptr);
    // The description differs from the default, so the lookup can't simply return a state that the
    // device holds for itself.
    f3dBlendDesc blend = kf3dDefaultBlendDesc;
    blend.writeMask[0] = 3;
    device->GetBlendState(blend);
    f3dDepthStencilDesc depth = kf3dDefaultDepthStencilDesc;
    depth.depthEnable = 0;
    device->GetDepthStencilState(depth);
    f3dRasterizerDesc raster = kf3dDefaultRasterizerDesc;
    raster.cullMode = 1;
    device->GetRasterizerState(raster);
    device->GetSamplerState(f3dSamplerDesc{});
    // A context that was taken and given back stays on the spare list, which makes the count of 1
    // below.
    device->ReturnSpareContext(device->TakeSpareContext());
    EXPECT_EQ(device->ShaderCount(), 1u);
    EXPECT_EQ(device->InputLayoutCount(), 1u);
    // A lower bound, because the device has blend states of its own. The sampler count is exact,
    // as the one requested above is the only one.
    EXPECT_GE(device->BlendStateCount(), 2u);
    EXPECT_EQ(device->SamplerStateCount(), 1u);
    const f3dDevice::ListCounts held = device->CountListed();
    EXPECT_EQ(std::vector<uint32_t>({held.buffers, held.textures, held.views, held.queries, held.declarations,
                                     held.spareContexts}),
              std::vector<uint32_t>({1, 1, 1, 1, 1, 1}));

    ::testing::internal::CaptureStderr();
    // The shutdown line is written during this call, so the capture has to be running already. The
    // objects still held don't keep the device alive.
    device->Release();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("device released with every object list empty"), std::string::npos) << log;
    // The counts are static because the device is gone by now and can't be asked.
    EXPECT_EQ(f3dDevice::LastShutdownCounts().Total(), 0u);
    adapters->Release();
    f3dObject::SetOwnerThread(-1);
}
