// Choice of the process's GPU back end by KESTRO_GRAPHICS. Asked for and not available is an
// error the caller reports; there is no silent fall-back to another back end.
#include "kestro/src/platform/gpu/GpuPlatform.h"

#include "kestro/src/platform/gpu/GpuRecording.h"
#if KESTRO_HAVE_VULKAN
#include "kestro/src/platform/gpu/GpuVulkan.h"
#endif

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace
{
// Picks the process's graphics back end on first use and keeps it in shared atomics, and builds
// and hands out the single back buffer of a swap chain. Get reads the platform pointer without
// locking and runs the choice only while neither a pointer nor the chosen flag is set. Set fills
// both directly, so calling it before the first Get skips the environment variable.
std::atomic<GpuPlatform*> g_gpuPlatform{nullptr};
const char* g_gpuChoiceError = nullptr;
std::atomic<bool> g_gpuChosen{false};
std::atomic<void (*)()> g_gpuDriverEnter{nullptr};
std::atomic<void (*)()> g_gpuDriverLeave{nullptr};

GpuPlatform* ChooseGpuPlatform(const char** error)
{
    const char* name = std::getenv("KESTRO_GRAPHICS");
    if (!name || !*name || std::strcmp(name, "recording") == 0)
    {
        // Holds no memory between uses: the default inventory is made per factory, nothing logged.
        static GpuRecordingPlatform recording(GpuRecordingConfig{});
        recording.defaultInventory = true;
        recording.SetLogging(false);
        return &recording;
    }
    if (std::strcmp(name, "vulkan") == 0)
    {
#if KESTRO_HAVE_VULKAN
        return GpuVulkan::Open(error);
#else
        *error = "KESTRO_GRAPHICS=vulkan: the Vulkan back end is not part of this build";
#endif
    }
    else
        *error = "KESTRO_GRAPHICS names an unknown graphics back end (use recording or vulkan)";
    return nullptr;
}
} // namespace

GpuPlatform* GpuPlatform::Get(const char** error)
{
    GpuPlatform* p = g_gpuPlatform.load(std::memory_order_acquire);
    // A failed choice sets the flag too, so later calls repeat the stored error instead of trying
    // again.
    if (!p && !g_gpuChosen.load(std::memory_order_acquire))
    {
        static std::atomic<bool> choosing{false};
        // Spins while another thread chooses; ChooseGpuPlatform must therefore not call Get, or it
        // would wait on itself forever.
        while (choosing.exchange(true, std::memory_order_acquire))
        {
        }
        if (!g_gpuChosen.load(std::memory_order_relaxed))
        {
            p = ChooseGpuPlatform(&g_gpuChoiceError);
            GpuPlatform* expected = nullptr;
            // Stores only over null, so a platform that Set installed during the choice wins; the
            // reload below returns that one.
            g_gpuPlatform.compare_exchange_strong(expected, p, std::memory_order_acq_rel);
            g_gpuChosen.store(true, std::memory_order_release);
        }
        choosing.store(false, std::memory_order_release);
        p = g_gpuPlatform.load(std::memory_order_acquire);
    }
    if (!p && error)
        *error = g_gpuChoiceError;
    return p;
}

GpuPlatform* GpuPlatform::Set(GpuPlatform* platform)
{
    g_gpuChosen.store(true, std::memory_order_release);
    return g_gpuPlatform.exchange(platform, std::memory_order_acq_rel);
}

void GpuPlatform::SetDriverScope(void (*enter)(), void (*leave)())
{
    g_gpuDriverEnter.store(enter, std::memory_order_release);
    g_gpuDriverLeave.store(leave, std::memory_order_release);
}

void GpuPlatform::EnterDriverScope()
{
    // One load serves both the test and the call, so a concurrent SetDriverScope cannot turn f
    // null in between.
    if (auto f = g_gpuDriverEnter.load(std::memory_order_acquire))
        f();
}

void GpuPlatform::LeaveDriverScope()
{
    if (auto f = g_gpuDriverLeave.load(std::memory_order_acquire))
        f();
}

GpuResult GpuMakeSwapChainBuffer(GpuDevice* device, const GpuSwapChainDesc& desc, GpuTexture2D** buffer)
{
    // One mip, one slice, one sample; bufferCount and windowed play no part.
    GpuTexture2DDesc t = {desc.width, desc.height, 1, 1, desc.format, 1, 0, kGpuUsage_DEFAULT,
                          kGpuBind_RenderTarget | kGpuBind_ShaderResource, 0, 0};
    // The old reference goes first and *buffer becomes null, so a failed creation does not bring
    // the old buffer back.
    GpuSafeRelease(*buffer);
    return device->CreateTexture2D(&t, nullptr, buffer);
}

GpuResult GpuGetSwapChainBuffer(GpuTexture2D* buffer, uint32_t index, GpuTexture2D** out)
{
    *out = nullptr;
    // Only index 0 exists: with bufferCount 2, index 1 still gets kGpuInvalidArg and a null *out.
    if (index != 0 || !buffer)
        return kGpuInvalidArg;
    buffer->AddRef();
    *out = buffer;
    return kGpuOk;
}
