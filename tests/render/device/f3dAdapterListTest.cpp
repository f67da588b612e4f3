/*
 * Builds adapter lists over a recording platform with made-up adapters and checks what the list
 * keeps of them: descriptions, outputs, modes, format rows and the capabilities worked out from
 * the feature level. All probing happens in the list's constructor, so a platform has to be
 * configured, or told to fail, before the list is made. Making a list also claims f3dObject's
 * owner thread, which is shared state; the tests therefore release their lists and then set the
 * owner back to -1. Where Vulkan is built in, a last test compares the list with a real driver's
 * answers.
 */
#include "render/device/f3dAdapterList.h"

#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/platform/gpu/GpuRecording.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// The refresh rate is a fraction, so 60 Hz is 60 over 1.
GpuModeDesc Mode(uint32_t w, uint32_t h, uint32_t hz) { return GpuModeDesc{w, h, {hz, 1}, kGpuFormat_R8G8B8A8_UNORM, 0, 0}; }

// Three adapters besides the one that fails its probe: one at 11_0 with two outputs, one without
// outputs, one at 10_0 without compute; the sample counts have a gap at 3.
GpuRecordingConfig ThreeAdapters()
{
    GpuRecordingConfig c;
    GpuRecordingAdapterConfig first;
    // Longer than the list's description can hold, to exercise the cut at 511 characters.
    first.description = std::string(600, 'd');
    GpuRecordingOutputConfig o1;
    o1.deviceName = "\\\\.\\DISPLAY1";
    o1.friendlyName = "A monitor whose friendly name runs past thirty-one bytes";
    o1.modes = {Mode(640, 480, 60), Mode(1920, 1080, 60), Mode(1280, 720, 30)};
    GpuRecordingOutputConfig o2;
    // No friendly name is set on this output, so its monitor name has to come from the device
    // name.
    o2.deviceName = "\\\\.\\DISPLAY2";
    o2.monitor = 7;
    o2.modes = {Mode(800, 600, 75)};
    first.outputs = {o1, o2};
    // Bit n of the last value stands for n samples: 1, 2 and 4 are set, 3 is not.
    first.formats[kGpuFormat_R8G8B8A8_UNORM] = {true, 0x1234, (1u << 1) | (1u << 2) | (1u << 4)};
    first.formats[kGpuFormat_BC7_UNORM] = {false, 0, 0};

    GpuRecordingAdapterConfig failing;
    failing.description = "probe fails";
    failing.failProbe = true;
    // It has an output like the others, so only the failed probe can be why it is missing from the
    // list.
    failing.outputs = {o2};

    GpuRecordingAdapterConfig headless;
    headless.description = "no outputs";

    GpuRecordingAdapterConfig old;
    old.description = "ten";
    old.featureLevel = kGpuFeatureLevel_10_0;
    old.computeOn10x = false;
    old.outputs = {o2};
    // The failing adapter sits second, so the ones behind it move up: the headless adapter becomes
    // index 1 in the list and the 10_0 one index 2.
    c.adapters = {first, failing, headless, old};
    return c;
}
} // namespace

TEST(f3dAdapterList, ProbesAdaptersAndLeavesOutThoseWithoutAProbeDevice)
{
    GpuRecordingPlatform platform(ThreeAdapters());
    auto* list = new f3dAdapterList(&platform);
    EXPECT_EQ(f3dObject::OwnerThread(), fGetUniqueThreadNumber());
    ASSERT_EQ(list->AdapterCount(), 3u);

    f3dAdapterInfo info;
    ASSERT_TRUE(list->GetAdapterInfo(0, &info));
    // The 600 characters are cut to 511 and the text is still terminated.
    EXPECT_EQ(std::strlen(info.description), 511u);
    ASSERT_TRUE(list->GetAdapterInfo(1, &info));
    EXPECT_STREQ(info.description, "no outputs");
    ASSERT_TRUE(list->GetAdapterInfo(2, &info));
    EXPECT_STREQ(info.description, "ten");

    const f3dAdapterEntry& a = list->Adapter(0);
    EXPECT_EQ(a.featureLevel, kGpuFeatureLevel_11_0);
    ASSERT_EQ(a.outputs.Count(), 2u);
    ASSERT_EQ(a.outputs[0].modes.Count(), 3u);
    // Modes stay in the order the platform gave them; 1920 before 1280 shows that they are not
    // sorted by size.
    EXPECT_EQ(a.outputs[0].modes[0].width, 640u);
    EXPECT_EQ(a.outputs[0].modes[1].width, 1920u);
    EXPECT_EQ(a.outputs[0].modes[2].refreshRate.numerator, 30u);
    EXPECT_EQ(list->Adapter(1).outputs.Count(), 0u);
    EXPECT_EQ(list->Adapter(2).featureLevel, kGpuFeatureLevel_10_0);

    // Support bits as the device reports them; 1, 2 and 4 samples stop at the gap at 3.
    const int32_t rgba8 = 35;  // "R8G8B8A8un_In32"
    EXPECT_EQ(a.formats[rgba8].support, 0x1234u);
    EXPECT_EQ(a.formats[rgba8].maxSamples, 2u);
    // A format the device does not know, and one without a platform form at all.
    EXPECT_EQ(a.formats[127].support, 0u);
    EXPECT_EQ(a.formats[127].maxSamples, 0u);
    EXPECT_EQ(a.formats[22].support, 0u);

    f3dMonitorName name;
    list->GetMonitorName(0, 0, &name);
    EXPECT_EQ(std::string(name.name), std::string("A monitor whose friendly name runs past thirty-one bytes").substr(0, 31));
    list->GetMonitorName(0, 1, &name);
    // The second output falls back to its device name, and its monitor handle is passed through.
    EXPECT_STREQ(name.name, "\\\\.\\DISPLAY2");
    EXPECT_EQ(name.monitor, 7);
    list->Release();
    f3dObject::SetOwnerThread(-1);
}

TEST(f3dAdapterList, CapabilitiesFollowTheFeatureLevel)
{
    GpuRecordingPlatform platform(ThreeAdapters());
    auto* list = new f3dAdapterList(&platform);
    f3dDeviceCaps c11, c10;
    ASSERT_TRUE(list->GetAdapterCaps(0, &c11));
    // Index 2 is the 10_0 adapter, as the one that failed its probe takes no index.
    ASSERT_TRUE(list->GetAdapterCaps(2, &c10));
    EXPECT_EQ(c11.maxTextureWidth, 16384u);
    EXPECT_EQ(c11.vertexShaderModel, 0x500u);
    EXPECT_EQ(c11.computeLevel, 2u);
    EXPECT_EQ(c11.featureLevel, kGpuFeatureLevel_11_0);
    EXPECT_EQ(c11.capabilityMaskA, 0x7FFFFFFFFEull);
    EXPECT_EQ(c11.slotCountsA[1], 64u);
    EXPECT_EQ(c11.slotCountsA[2], 0u);
    EXPECT_EQ(c11.maxAnisotropy, 16u);
    EXPECT_EQ(c10.adapterIndex, 2u);
    EXPECT_EQ(c10.maxTextureWidth, 8192u);
    EXPECT_EQ(c10.maxVolumeExtent, 2048u);
    EXPECT_EQ(c10.pixelShaderModel, 0x400u);
    EXPECT_EQ(c10.computeLevel, 0u);  // the adapter's compute flag
    list->Release();

    // These rows call f3dFillDeviceCaps without a list, which reaches levels the made-up adapters
    // do not have. The compute flag is set in each row, so the level alone decides: 9_x gives 0
    // even so, and 10_1 gives 1. 11_1 is not a known level and gets zero limits.
    struct Row
    {
        uint32_t level, texture, primitives, computeFlag, computeLevel, known;
    };
    const Row rows[] = {
        {kGpuFeatureLevel_9_1, 2048, 0xFFFF, 1, 0, 1},     {kGpuFeatureLevel_9_3, 4096, 0xFFFFF, 1, 0, 1},
        {kGpuFeatureLevel_10_1, 8192, 0xFFFFFFFF, 1, 1, 1}, {kGpuFeatureLevel_11_1, 0, 0, 1, 0, 0},
    };
    for (const Row& r : rows)
    {
        f3dDeviceCaps c;
        f3dFillDeviceCaps(0, r.level, uint8_t(r.computeFlag), &c);
        EXPECT_EQ(c.maxTextureWidth, r.texture) << std::hex << r.level;
        EXPECT_EQ(c.maxPrimitiveCount, r.primitives) << std::hex << r.level;
        EXPECT_EQ(c.computeLevel, r.computeLevel) << std::hex << r.level;
        EXPECT_EQ(c.knownLevel, r.known) << std::hex << r.level;
    }
    f3dObject::SetOwnerThread(-1);
}

TEST(f3dAdapterList, FailedEnumerationsLeaveWhatWasListed)
{
    GpuRecordingPlatform empty(GpuRecordingConfig{});
    // A platform without adapters still gives a usable, empty list that must be released like any
    // other.
    auto* none = new f3dAdapterList(&empty);
    EXPECT_EQ(none->AdapterCount(), 0u);
    none->Release();

    // The mode query fails after one output's modes were read.
    GpuRecordingConfig c = GpuRecordingConfig::Default();
    // Only the second output's query fails. The adapter stays listed with the first output's six
    // modes, and the second output is kept with none.
    c.adapters[0].outputs[1].failModeList = true;
    GpuRecordingPlatform platform(c);
    auto* list = new f3dAdapterList(&platform);
    ASSERT_EQ(list->AdapterCount(), 1u);
    EXPECT_EQ(list->Adapter(0).outputs[0].modes.Count(), 6u);
    EXPECT_EQ(list->Adapter(0).outputs[1].modes.Count(), 0u);
    list->Release();

    GpuRecordingPlatform noFactory;
    // Set before the list is made, because the constructor is what asks for the factory. The
    // refusal shows as a count of zero.
    noFactory.FailCall("CreateFactory", kGpuFail);
    auto* refused = new f3dAdapterList(&noFactory);
    EXPECT_EQ(refused->AdapterCount(), 0u);
    refused->Release();
    f3dObject::SetOwnerThread(-1);
}

#if KESTRO_HAVE_VULKAN
#include "kestro/src/platform/gpu/GpuVulkan.h"
#include "render/device/f3dDevice.h"
#include "tests/support/VulkanDriverPin.h"

#include <cstdlib>

// On the Vulkan back end the list holds the driver's adapters at 11_0 with compute, and each
// format row is what the driver's device answers.
TEST(f3dAdapterList, VulkanAdaptersCarryTheDriversFormatRows)
{
    // Has to be set before the platform opens. The final 0 leaves a value already in the
    // environment as it is.
    setenv("KESTRO_VULKAN_VALIDATION", "1", 0);
    PinVulkanDriverLibraries();
    const char* error = nullptr;
    GpuPlatform* platform = GpuVulkan::Open(&error);
    if (!platform)
        GTEST_SKIP() << (error ? error : "no Vulkan driver");
    auto* list = new f3dAdapterList(platform);
    ASSERT_GE(list->AdapterCount(), 1u);
    const f3dAdapterEntry& a = list->Adapter(0);
    EXPECT_EQ(a.featureLevel, kGpuFeatureLevel_11_0);
    EXPECT_EQ(a.compute, 1);
    f3dDeviceCaps caps;
    list->GetAdapterCaps(0, &caps);
    EXPECT_EQ(caps.computeLevel, 2u);
    f3dDevice* device = f3dDevice::Create(list, 0);
    ASSERT_NE(device, nullptr);
    for (int32_t f = 0; f < kf3dFormatCount; ++f)
    {
        // Starts at zero because the query's result is not looked at: a format the driver refuses
        // without writing an answer then compares as no support.
        uint32_t support = 0;
        device->PlatformDevice()->CheckFormatSupport(f3dGetViewFormat(f), &support);
        EXPECT_EQ(a.formats[f].support, support) << f3dGetFormatName(f);
    }
    EXPECT_NE(a.formats[35].support & kGpuFormatSupport_RenderTarget, 0u);  // "R8G8B8A8un_In32"
    EXPECT_GE(a.formats[35].maxSamples, 1u);
    // The device goes before the list it was created from. Validation errors are counted last, so
    // those raised while closing are included.
    device->Release();
    list->Release();
    f3dObject::SetOwnerThread(-1);
    EXPECT_EQ(GpuVulkan::ValidationErrors(), 0u);
}
#endif
