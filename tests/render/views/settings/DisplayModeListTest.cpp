// The display mode list over the device layer's adapters: which adapters qualify, monitor names
// made unique, sorted modes and rates, the nearest mode and rate, and the display configuration.
#include "render/views/settings/DisplayModeList.h"

#include "kestro/src/platform/gpu/GpuRecording.h"
#include "render/device/f3dAdapterList.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The rate is the fraction n/d, so 60000/1001 stands for about 59.94 Hz. A scanline value of 2 is
// what the build test expects to come out as an interlaced mode; the default of 1 comes out as
// progressive.
GpuModeDesc ModeOf(uint32_t w, uint32_t h, uint32_t n, uint32_t d, uint32_t scanline = 1)
{
    return GpuModeDesc{w, h, {n, d}, kGpuFormat_R8G8B8A8_UNORM, scanline, 0};
}

// The device name counts from one while the monitor id counts from zero, so monitor 0 gets
// \\.\DISPLAY1. The friendly name is passed in separately, which lets several outputs share one.
GpuRecordingOutputConfig OutputOf(const char* name, int64_t monitor, std::vector<GpuModeDesc> modes)
{
    GpuRecordingOutputConfig o;
    o.deviceName = std::string("\\\\.\\DISPLAY") + std::to_string(monitor + 1);
    o.friendlyName = name;
    o.monitor = monitor;
    o.modes = std::move(modes);
    return o;
}

// Builds the list over a recording inventory; the adapter list goes with the call.
DisplayModeList::BuildResult BuildOver(const GpuRecordingConfig& config, DisplayModeList& list)
{
    // The platform lives on this stack frame and the adapter list points at it, so the list has to
    // be released and the deferred objects drained before the function returns. The tests read the
    // mode list after that, so what Build stores must not depend on the adapter list still
    // existing.
    GpuRecordingPlatform platform(config);
    f3dAdapterList* adapters = new f3dAdapterList(&platform);
    const DisplayModeList::BuildResult r = list.Build(*adapters);
    adapters->Release();
    f3dObject::DrainDeferred();
    f3dObject::SetOwnerThread(-1);
    return r;
}

// The adapter at feature level 10_0 comes first on purpose: it does not qualify, so the main
// adapter is entry 0 in the built list but index 1 on the device, and a mix-up of the two indices
// shows.
GpuRecordingConfig TwoAdapterInventory()
{
    GpuRecordingConfig config;
    GpuRecordingAdapterConfig old;
    old.description = "Old Adapter";
    old.featureLevel = kGpuFeatureLevel_10_0;
    old.outputs.push_back(OutputOf("Old Monitor", 7, {ModeOf(800, 600, 60, 1)}));
    GpuRecordingAdapterConfig a;
    a.description = "Main Adapter";
    // The position in this list is the mode index that the tests expect back. Entry 4 is the
    // interlaced twin of entry 0, and entry 6 repeats entry 1 exactly, so it should vanish from
    // the result.
    a.outputs.push_back(OutputOf("Panel", 0,
                                 {ModeOf(1920, 1080, 60, 1), ModeOf(1280, 720, 60, 1), ModeOf(1280, 720, 30, 1),
                                  ModeOf(1920, 1080, 60000, 1001), ModeOf(1920, 1080, 60, 1, 2),
                                  ModeOf(1600, 900, 75, 1), ModeOf(1280, 720, 60, 1)}));
    a.outputs.push_back(OutputOf("Panel", 1, {ModeOf(1024, 768, 60, 1)}));
    a.outputs.push_back(OutputOf("Projector", 2, {ModeOf(1024, 768, 60, 1)}));
    a.outputs.push_back(OutputOf("Panel", 3, {ModeOf(1024, 768, 60, 1)}));
    config.adapters = {old, a};
    return config;
}
}  // namespace

TEST(DisplayModeListBuild, CapableAdaptersAreListedWithUniqueMonitorNamesSortedModesAndRates)
{
    DisplayModeList list;
    ASSERT_EQ(BuildOver(TwoAdapterInventory(), list), DisplayModeList::kBuilt);
    ASSERT_EQ(list.AdapterCount(), 1u);
    const DisplayAdapter& a = *list.Adapter(0);
    EXPECT_STREQ(a.description.CStr(), "Main Adapter");
    EXPECT_EQ(a.index, 1u);
    EXPECT_EQ(list.DeviceAdapterIndex(0), 1u);
    ASSERT_EQ(a.outputs.Count(), 4u);
    // The suffix counts earlier outputs with the same name, not the output's position: the output
    // at index 3 is the third "Panel" and becomes "Panel (2)". The first one keeps its plain name.
    const char* kNames[] = {"Panel", "Panel (1)", "Projector", "Panel (2)"};
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_STREQ(a.outputs[i].name.CStr(), kNames[i]);
        EXPECT_EQ(a.outputs[i].outputIndex, i);
        EXPECT_EQ(a.outputs[i].monitorId, int64_t(i));
    }

    // By height, then width, then interlaced; duplicates of a rate are kept once.
    const DisplayOutput& o = a.outputs[0];
    struct Want
    {
        uint32_t w, h;
        uint8_t interlaced;
        // Positions in the device's unsorted mode list, ordered by rising rate. For 1280x720 that
        // is 2 (30 Hz) then 1 (60 Hz), and for 1920x1080 it is 3 (59.94 Hz) then 0 (60 Hz).
        std::vector<uint32_t> modeIndices;
    } want[] = {{1280, 720, 0, {2, 1}}, {1600, 900, 0, {5}}, {1920, 1080, 0, {3, 0}}, {1920, 1080, 1, {4}}};
    ASSERT_EQ(o.modes.Count(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(o.modes[i].format, DisplayMode::kFormatRgba8);
        EXPECT_EQ(o.modes[i].width, want[i].w) << i;
        EXPECT_EQ(o.modes[i].height, want[i].h) << i;
        EXPECT_EQ(o.modes[i].interlaced, want[i].interlaced) << i;
        // The rate count is asserted before the inner loop, because that loop indexes refreshRates
        // by the expected length.
        ASSERT_EQ(o.modes[i].refreshRates.Count(), want[i].modeIndices.size()) << i;
        for (uint32_t r = 0; r < want[i].modeIndices.size(); ++r)
            EXPECT_EQ(o.modes[i].refreshRates[r].modeIndex, want[i].modeIndices[r]) << i << "/" << r;
    }
}

TEST(DisplayModeListBuild, ResultsTellNoCapableAdapterFromNoOutput)
{
    DisplayModeList list;
    GpuRecordingConfig config = TwoAdapterInventory();
    // Removes the main adapter, leaving the old one, which has a monitor but too low a feature
    // level. The same list object is reused for the three builds here.
    config.adapters.pop_back();
    EXPECT_EQ(BuildOver(config, list), DisplayModeList::kNoCapableAdapter);
    EXPECT_EQ(list.AdapterCount(), 0u);
    // With its output gone, the same unqualified adapter now gives kNoOutput instead. An inventory
    // with no adapters gives that result too, so kNoCapableAdapter tells the caller that some
    // output was found.
    config.adapters[0].outputs.clear();
    EXPECT_EQ(BuildOver(config, list), DisplayModeList::kNoOutput);
    EXPECT_EQ(BuildOver(GpuRecordingConfig{}, list), DisplayModeList::kNoOutput);
}

TEST(DisplayModeListBuild, TheNearestSmallerModeAndTheFastestSlowerRateAreChosen)
{
    DisplayModeList list;
    ASSERT_EQ(BuildOver(TwoAdapterInventory(), list), DisplayModeList::kBuilt);
    struct Case
    {
        // The wanted value is an index into the sorted modes: 0 is 1280x720, 1 is 1600x900, 2 is
        // 1920x1080 and 3 its interlaced twin. An oversized request lands on 2, so the progressive
        // mode is preferred over the twin.
        uint32_t w, h;
        uint64_t want;
    } modes[] = {
        {1600, 900, 1},   // exact
        {4000, 3000, 2},  // larger than all: the largest smaller in both
        {1700, 1000, 1},  // between
        {1920, 1000, 1},  // 1920 wide is not smaller than 1920
        {640, 480, 0},    // smaller than all
    };
    for (const Case& c : modes)
        EXPECT_EQ(list.FindResolutionIndex(0, 0, c.w, c.h), c.want) << c.w << "x" << c.h;

    struct RateCase
    {
        // Mode 2 has the rates 59.94 Hz at index 0 and 60 Hz at index 1. A request for 120 takes
        // the faster one, while 59 and 10 are below both and fall back to index 0.
        uint32_t n, d;
        uint64_t want;
    } rates[] = {{60, 1, 1}, {60000, 1001, 0}, {120, 1, 1}, {59, 1, 0}, {10, 1, 0}};
    for (const RateCase& c : rates)
        EXPECT_EQ(list.FindRefreshRateIndex(0, 0, 2, c.n, c.d), c.want) << c.n << "/" << c.d;
    // An adapter or mode index out of range also gives 0, so a caller can't tell a failed lookup
    // from a match on the first entry.
    EXPECT_EQ(list.FindResolutionIndex(3, 0, 1600, 900), 0u);
    EXPECT_EQ(list.FindRefreshRateIndex(0, 0, 99, 60, 1), 0u);
}

TEST(DisplayModeListBuild, TheDisplayConfigTakesTheModeInFullScreenAndTheWindowOtherwise)
{
    DisplayModeList list;
    ASSERT_EQ(BuildOver(TwoAdapterInventory(), list), DisplayModeList::kBuilt);
    int window = 0;
    DisplaySelection full;
    // Mode 2 with rate 0 is 1920x1080 at 60000/1001, which is device mode 3. The 800x600 window
    // size passed below is ignored in full screen.
    full.mode = 2, full.rate = 0, full.screenMode = 1;
    DisplayConfig c = list.MakeDisplayConfig(&window, 800, 600, full);
    EXPECT_EQ(c.window, &window);
    EXPECT_EQ(c.windowed, 0);
    EXPECT_EQ(c.adapterIndex, 1u);
    EXPECT_EQ(c.width, 1920u);
    EXPECT_EQ(c.height, 1080u);
    EXPECT_EQ(c.modeIndex, 3u);
    EXPECT_EQ(c.refreshNumerator, 60000u);

    DisplaySelection outOfRange;
    // Each of these indices is past its end and is treated as 0 instead of failing. Screen mode 2
    // still counts as windowed, so the size comes from the window arguments while the mode index
    // comes from the fallback mode.
    outOfRange.adapter = 5, outOfRange.output = 9, outOfRange.mode = 40, outOfRange.rate = 7;
    outOfRange.screenMode = 2;
    c = list.MakeDisplayConfig(&window, 800, 600, outOfRange);
    EXPECT_EQ(c.windowed, 1);
    EXPECT_EQ(c.outputIndex, 0u);
    EXPECT_EQ(c.width, 800u);
    EXPECT_EQ(c.height, 600u);
    EXPECT_EQ(c.modeIndex, 2u);  // mode 0 (1280x720), its slowest rate
}

#if KESTRO_HAVE_VULKAN
#include "kestro/src/platform/gpu/GpuVulkan.h"
#include "tests/support/VulkanDriverPin.h"

#include <cstdlib>

// The driver's adapters qualify and every listed mode has a rate whose record is the driver's.
TEST(DisplayModeListBuild, VulkanAdaptersListTheirOutputsModes)
{
    // The last argument of 0 keeps a value already set in the environment, so validation can still
    // be switched off from outside.
    setenv("KESTRO_VULKAN_VALIDATION", "1", 0);
    PinVulkanDriverLibraries();
    const char* error = nullptr;
    GpuPlatform* platform = GpuVulkan::Open(&error);
    if (!platform)
        GTEST_SKIP() << (error ? error : "no Vulkan driver");
    auto* adapters = new f3dAdapterList(platform);
    DisplayModeList list;
    ASSERT_EQ(list.Build(*adapters), DisplayModeList::kBuilt);
    ASSERT_GE(list.AdapterCount(), 1u);
    const DisplayOutput* o = list.Output(0, 0);
    ASSERT_NE(o, nullptr);
    ASSERT_GE(o->modes.Count(), 1u);
    // This reference points into the adapter list, which is why the release waits until after the
    // checks.
    const fArray<GpuModeDesc>& records = adapters->Adapter(list.DeviceAdapterIndex(0)).outputs[o->outputIndex].modes;
    for (const DisplayMode& m : o->modes)
        for (const DisplayRefreshRate& r : m.refreshRates)
        {
            ASSERT_LT(r.modeIndex, records.Count());
            EXPECT_EQ(records[r.modeIndex].width, m.width);
            EXPECT_EQ(records[r.modeIndex].height, m.height);
        }
    const DisplayMode& last = o->modes[o->modes.Count() - 1];
    // The last mode is the greatest in sort order, so looking up its own size has to find the end
    // of the list.
    EXPECT_EQ(list.FindResolutionIndex(0, 0, last.width, last.height), o->modes.Count() - 1);
    adapters->Release();
    f3dObject::SetOwnerThread(-1);
    // Read after the adapter list is released, so errors raised during that teardown count as
    // well.
    EXPECT_EQ(GpuVulkan::ValidationErrors(), 0u);
}
#endif
