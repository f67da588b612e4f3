// The Vulkan back end on the machine's driver (Mesa's lavapipe in CI), with the validation layers
// on: any error they report fails the test.
#include "kestro/src/platform/gpu/GpuVulkan.h"
#include "support/VulkanDriverSanitizers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#if KESTRO_HAVE_VULKAN
namespace
{
GpuPlatform* OpenVulkan()
{
    setenv("KESTRO_VULKAN_VALIDATION", "1", 0);
    PinVulkanDriverLibraries();
    const char* error = nullptr;
    GpuPlatform* p = GpuVulkan::Open(&error);
    if (!p)
        std::fprintf(stderr, "no Vulkan: %s\n", error ? error : "?");
    return p;
}

GpuTexture2DDesc Target(uint32_t samples, uint32_t usage)
{
    GpuTexture2DDesc d = {};
    d.width = 4;
    d.height = 4;
    d.mipLevels = 1;
    d.arraySize = 1;
    d.format = kGpuFormat_R8G8B8A8_UNORM;
    d.sampleCount = samples;
    d.usage = usage;
    d.bindFlags = usage == kGpuUsage_STAGING ? 0 : kGpuBind_RenderTarget | kGpuBind_ShaderResource;
    return d;
}

// The first adapter's device at feature level 11_0 with its immediate context.
struct VulkanDeviceOnly
{
    GpuFactory* factory = nullptr;
    GpuAdapter* adapter = nullptr;
    GpuDevice* device = nullptr;
    GpuContext* context = nullptr;
    uint32_t level = 0;
    bool Make(GpuPlatform* platform)
    {
        const uint32_t wanted = kGpuFeatureLevel_11_0;
        return platform->CreateFactory(&factory) == kGpuOk && factory->EnumAdapters(0, &adapter) == kGpuOk &&
               platform->CreateDevice(adapter, &wanted, 1, &device, &level, &context) == kGpuOk;
    }
    ~VulkanDeviceOnly()
    {
        for (GpuObject* o : std::initializer_list<GpuObject*>{context, device, adapter, factory})
            if (o)
                o->Release();
    }
};
} // namespace

TEST(GpuVulkan, ClearResolveCopyAndMapReadBackOnTheDriver)
{
    GpuPlatform* platform = OpenVulkan();
    if (!platform)
        GTEST_SKIP() << "no Vulkan driver on this machine";
    ASSERT_STREQ(platform->Name(), "vulkan");
    EXPECT_TRUE(GpuVulkan::ValidationOn());
    VulkanDeviceOnly made;
    ASSERT_TRUE(made.Make(platform));
    EXPECT_EQ(made.level, kGpuFeatureLevel_11_0);
    GpuDevice* device = made.device;
    GpuContext* context = made.context;

    uint32_t quality = 0;
    ASSERT_EQ(device->CheckMultisampleQualityLevels(kGpuFormat_R8G8B8A8_UNORM, 4, &quality), kGpuOk);
    const uint32_t samples = quality ? 4 : 1;
    GpuTexture2D *ms = nullptr, *single = nullptr, *staging = nullptr;
    GpuTexture2DDesc d = Target(samples, kGpuUsage_DEFAULT);
    ASSERT_EQ(device->CreateTexture2D(&d, nullptr, &ms), kGpuOk);
    d = Target(1, kGpuUsage_DEFAULT);
    ASSERT_EQ(device->CreateTexture2D(&d, nullptr, &single), kGpuOk);
    d = Target(1, kGpuUsage_STAGING);
    ASSERT_EQ(device->CreateTexture2D(&d, nullptr, &staging), kGpuOk);

    const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    context->ClearRenderTarget(ms, colour);
    if (samples > 1)
        context->ResolveSubresource(single, 0, ms, 0, kGpuFormat_R8G8B8A8_UNORM);
    else
        context->CopyResource(single, ms);
    context->CopyResource(staging, single);
    GpuMappedSubresource m;
    ASSERT_EQ(context->Map(staging, 0, kGpuMap_READ, 0, &m), kGpuOk);
    const uint8_t expected[4] = {255, 128, 64, 255};
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            for (uint32_t c = 0; c < 4; ++c)
                EXPECT_NEAR(static_cast<uint8_t*>(m.data)[y * m.rowPitch + x * 4 + c], expected[c], 1) << x << "," << y;
    context->Unmap(staging, 0);

    // Texture data goes up through an upload and comes back exactly.
    uint8_t texels[64];
    for (int i = 0; i < 64; ++i)
        texels[i] = uint8_t(i * 3);
    context->UpdateSubresource(single, 0, texels, 16, 0);
    context->CopyResource(staging, single);
    ASSERT_EQ(context->Map(staging, 0, kGpuMap_READ, 0, &m), kGpuOk);
    for (uint32_t y = 0; y < 4; ++y)
        EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(m.data) + y * m.rowPitch, texels + y * 16, 16), 0) << y;

    // An event query completes once its work ran.
    GpuQueryDesc qd = {kGpuQuery_EVENT, 0};
    GpuQuery* q = nullptr;
    ASSERT_EQ(device->CreateQuery(&qd, &q), kGpuOk);
    context->End(q);
    EXPECT_EQ(context->GetData(q, nullptr, 0, 0), kGpuOk);

    for (GpuObject* o : std::initializer_list<GpuObject*>{q, staging, single, ms})
        o->Release();
    EXPECT_EQ(GpuVulkan::ValidationErrors(), 0u);
}

// A dynamic buffer's discard maps never hand out the copy that commands recorded since the last
// submission may read, and a buffer written once per submission cycles through two copies
// rather than walking its whole ring (each copy it touches stays resident).
TEST(GpuVulkan, DiscardMapsOfADynamicBufferReuseItsFirstCopiesAfterEachSubmission)
{
    GpuPlatform* platform = OpenVulkan();
    if (!platform)
        GTEST_SKIP() << "no Vulkan driver on this machine";
    VulkanDeviceOnly made;
    ASSERT_TRUE(made.Make(platform));
    GpuContext* context = made.context;
    GpuTexture2D* target = nullptr;
    GpuTexture2DDesc td = Target(1, kGpuUsage_DEFAULT);
    ASSERT_EQ(made.device->CreateTexture2D(&td, nullptr, &target), kGpuOk);
    const GpuBufferDesc bd = {256, kGpuUsage_DYNAMIC, kGpuBind_ConstantBuffer, kGpuCpuAccess_Write, 0, 0};
    GpuBuffer* constants = nullptr;
    ASSERT_EQ(made.device->CreateBuffer(&bd, nullptr, &constants), kGpuOk);
    const float colour[4] = {0, 0, 0, 1};
    auto discard = [&]() -> void* {
        GpuMappedSubresource m = {};
        EXPECT_EQ(context->Map(constants, 0, kGpuMap_WRITE_DISCARD, 0, &m), kGpuOk);
        if (m.data)
            std::memset(m.data, 0x5a, bd.byteWidth);
        context->Unmap(constants, 0);
        return m.data;
    };

    std::vector<void*> copies;
    for (int submission = 0; submission < 16; ++submission)
    {
        context->ClearRenderTarget(target, colour);
        void* at = discard();
        ASSERT_NE(at, nullptr);
        if (std::find(copies.begin(), copies.end(), at) == copies.end())
            copies.push_back(at);
        context->Flush();
    }
    EXPECT_EQ(copies.size(), 2u);

    // Within one submission every map takes a copy of its own, the one current at its start
    // (recorded commands may read it) included.
    context->ClearRenderTarget(target, colour);
    void* current = discard();
    context->Flush();
    context->ClearRenderTarget(target, colour);
    std::vector<void*> taken{current};
    for (int map = 0; map < 6; ++map)
    {
        void* at = discard();
        EXPECT_EQ(std::find(taken.begin(), taken.end(), at), taken.end()) << map;
        taken.push_back(at);
    }
    context->Flush();
    for (GpuObject* o : std::initializer_list<GpuObject*>{constants, target})
        o->Release();
    EXPECT_EQ(GpuVulkan::ValidationErrors(), 0u);
}
#endif

#if KESTRO_HAVE_VULKAN
namespace
{
// In a process of its own (the back end opens once per process) whose Vulkan loader finds no
// explicit layers: validation asked for cannot be had.
[[noreturn]] void OpenWithValidationButNoLayers()
{
    setenv("VK_LAYER_PATH", "/nonexistent-kestro-layers", 1);
    setenv("KESTRO_VULKAN_VALIDATION", "1", 1);
    const char* error = nullptr;
    GpuPlatform* platform = GpuVulkan::Open(&error);
    std::fprintf(stderr, "%s\n", error ? error : "opened");
    std::fflush(stderr);
    // No exit handlers: the leak checker would count the death test's own regex state as leaked.
    std::_Exit(platform ? 0 : 3);
}
} // namespace

TEST(GpuVulkanValidationDeathTest, AMissingValidationLayerIsAClearErrorNotARunWithoutIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(OpenWithValidationButNoLayers(), ::testing::ExitedWithCode(3),
                "KESTRO_VULKAN_VALIDATION=1: the validation layer VK_LAYER_KHRONOS_validation is not installed");
}
#endif

#if KESTRO_HAVE_VULKAN
#include "kestro/src/platform/SdlLibrary.h"
#include "support/XwdScreenshot.h"

// Under the SDL window system (X11) the Vulkan adapters' outputs are SDL's displays, with their
// names and modes smallest first, and a swap chain presents the back buffer to an SDL window, also
// after a resize. Runs only with a display (`xvfb-run` in CI: the test
// gpu_vulkan.sdl_outputs_xvfb); skipped elsewhere. One SDL start for both checks: the window
// system is brought up once per process.
TEST(GpuVulkanSdl, OutputsAndSwapChainsUseTheWindowSystem)
{
    const char* window = std::getenv("KESTRO_WINDOW");
    if (!window || std::strcmp(window, "sdl") != 0 || !std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs KESTRO_WINDOW=sdl and a display";
    if (!fSdlLibrary::Get())
        GTEST_SKIP() << "SDL2 is not installed";
    fSdl().SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    ASSERT_EQ(fSdl().SDL_Init(SDL_INIT_VIDEO), 0) << fSdl().SDL_GetError();
    GpuPlatform* platform = OpenVulkan();
    if (!platform)
    {
        fSdl().SDL_Quit();
        GTEST_SKIP() << "no Vulkan driver";
    }
    GpuFactory* factory = nullptr;
    ASSERT_EQ(platform->CreateFactory(&factory), kGpuOk);
    GpuAdapter* adapter = nullptr;
    ASSERT_EQ(factory->EnumAdapters(0, &adapter), kGpuOk);
    int displays = fSdl().SDL_GetNumVideoDisplays();
    ASSERT_GE(displays, 1);
    for (int i = 0; i <= displays; ++i)
    {
        GpuOutput* output = nullptr;
        GpuResult r = adapter->EnumOutputs(uint32_t(i), &output);
        if (i == displays)
        {
            EXPECT_EQ(r, kGpuNotFound);
            break;
        }
        ASSERT_EQ(r, kGpuOk);
        GpuOutputDesc desc;
        ASSERT_EQ(output->GetDesc(&desc), kGpuOk);
        const char* name = fSdl().SDL_GetDisplayName(i);
        EXPECT_STREQ(desc.friendlyName, name ? name : "");
        EXPECT_EQ(desc.monitor, i);
        uint32_t count = 0;
        ASSERT_EQ(output->GetDisplayModeList(kGpuFormat_R8G8B8A8_UNORM, 0, &count, nullptr), kGpuOk);
        EXPECT_EQ(count, uint32_t(fSdl().SDL_GetNumDisplayModes(i)));
        std::vector<GpuModeDesc> modes(count);
        ASSERT_EQ(output->GetDisplayModeList(kGpuFormat_R8G8B8A8_UNORM, 0, &count, modes.data()), kGpuOk);
        for (uint32_t k = 1; k < count; ++k)
            EXPECT_LE(uint64_t(modes[k - 1].width) * modes[k - 1].height, uint64_t(modes[k].width) * modes[k].height);
        output->Release();
    }

    SDL_Window* sdlWindow = fSdl().SDL_CreateWindow("kestro gpu test", 0, 0, 64, 48, 0);
    ASSERT_NE(sdlWindow, nullptr) << fSdl().SDL_GetError();
    GpuDevice* device = nullptr;
    GpuContext* context = nullptr;
    ASSERT_EQ(platform->CreateDevice(adapter, nullptr, 0, &device, nullptr, &context), kGpuOk);
    GpuSwapChainDesc desc = {sdlWindow, 64, 48, kGpuFormat_R8G8B8A8_UNORM, 2, 1};
    GpuSwapChain* chain = nullptr;
    ASSERT_EQ(device->CreateSwapChain(&desc, &chain), kGpuOk);
    GpuTexture2D* buffer = nullptr;
    ASSERT_EQ(chain->GetBuffer(0, &buffer), kGpuOk);
    for (int frame = 0; frame < 3; ++frame)
    {
        const float colour[4] = {0.25f * float(frame), 0.5f, 1.0f, 1.0f};
        context->ClearRenderTarget(buffer, colour);
        EXPECT_EQ(chain->Present(1, 0), kGpuOk) << frame;
    }
    // What the last frame cleared to is on the display: a screenshot of the window (at the root's
    // top left, no window manager) shows it. A present reaches the X server asynchronously, so
    // the frame is presented again until the screenshot shows it, a few times at most.
    const uint32_t kCleared = 0x8040FF;  // {0.5, 0.25, 1.0}
    bool shown = false;
    std::string error;
    for (int attempt = 0; attempt < 20 && !shown && error.empty(); ++attempt)
    {
        const float colour[4] = {0.5f, 0.25f, 1.0f, 1.0f};
        context->ClearRenderTarget(buffer, colour);
        ASSERT_EQ(chain->Present(1, 0), kGpuOk);
        XwdScreenshot shot;
        if (shot.TakeRoot(&error))
            shown = XwdColourNear(shot.At(8, 8), kCleared, 2) && XwdColourNear(shot.At(60, 44), kCleared, 2);
    }
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_TRUE(shown) << "the window does not show the cleared colour";
    buffer->Release();
    EXPECT_EQ(chain->ResizeBuffers(32, 32), kGpuOk);
    ASSERT_EQ(chain->GetBuffer(0, &buffer), kGpuOk);
    EXPECT_EQ(chain->Present(1, 0), kGpuOk);
    buffer->Release();
    for (GpuObject* o : std::initializer_list<GpuObject*>{chain, context, device, adapter, factory})
        o->Release();
    fSdl().SDL_DestroyWindow(sdlWindow);
    fSdl().SDL_Quit();
    EXPECT_EQ(GpuVulkan::ValidationErrors(), 0u);
}
#endif
