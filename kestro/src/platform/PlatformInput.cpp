// Choice of the input back end, following the window back end's switch.
#include "kestro/src/platform/PlatformInput.h"

#include "kestro/src/platform/PlatformInputHeadless.h"

#include <atomic>
#include <mutex>
#include <new>

PlatformInputBackend* fChooseSdlInputBackend();

namespace
{
std::mutex g_inputBackendMutex;
std::atomic<PlatformInputBackend*> g_inputBackend{nullptr};
}  // namespace

namespace PlatformInput
{
PlatformInputBackend* Get()
{
    if (PlatformInputBackend* b = g_inputBackend.load(std::memory_order_acquire))
        return b;
    std::lock_guard<std::mutex> lock(g_inputBackendMutex);
    if (!g_inputBackend.load())
    {
        PlatformInputBackend* sdl = fChooseSdlInputBackend();
        g_inputBackend.store(sdl ? sdl : Headless(), std::memory_order_release);
    }
    return g_inputBackend.load();
}

PlatformInputBackend* Set(PlatformInputBackend* backend)
{
    std::lock_guard<std::mutex> lock(g_inputBackendMutex);
    return g_inputBackend.exchange(backend);
}

PlatformInputHeadless* Headless()
{
    // Never destroyed, like the window back ends: its lists live on engine heaps.
    alignas(PlatformInputHeadless) static unsigned char s_storage[sizeof(PlatformInputHeadless)];
    static PlatformInputHeadless* s_headless = new (s_storage) PlatformInputHeadless;
    return s_headless;
}
}  // namespace PlatformInput
