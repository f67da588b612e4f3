// Choice of the window back end: SDL2 when asked for, its library loads and a display opens,
// headless otherwise.
#include "kestro/src/platform/PlatformWindow.h"

#include "kestro/src/platform/DebugOutput.h"
#include "kestro/src/platform/PlatformWindowHeadless.h"
#include "kestro/src/platform/PlatformWindowSdl.h"
#include "kestro/src/platform/SdlLibrary.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace
{
std::mutex g_windowBackendMutex;
std::atomic<PlatformWindowBackend*> g_windowBackend{nullptr};

// Asks SDL whether a display opens, without keeping its video system up.
bool SdlDisplayAvailable()
{
    if (!fSdlStartSubsystems(SDL_INIT_VIDEO))
        return false;
    const bool displays = fSdl().SDL_GetNumVideoDisplays() > 0;
    fSdlStopSubsystems(SDL_INIT_VIDEO);
    return displays;
}

PlatformWindowBackend* Choose()
{
    const char* wanted = getenv("KESTRO_WINDOW");
    if (wanted && strcmp(wanted, "sdl") == 0)
    {
        const char* missing = nullptr;
        if (!fSdlLibrary::Get(&missing))
        {
            char line[320];
            snprintf(line, sizeof(line), "window: SDL2 does not load (%s); using the headless window back end", missing);
            fPlatformDebugOutputLine(line);
            return PlatformWindow::Headless();
        }
        // Never destroyed, like the headless back end: its lists live on engine heaps.
        alignas(PlatformWindowSdl) static unsigned char s_storage[sizeof(PlatformWindowSdl)];
        static PlatformWindowSdl* s_sdl = new (s_storage) PlatformWindowSdl;
        if (SdlDisplayAvailable())
            return s_sdl;
        fPlatformDebugOutputLine("window: SDL2 opens no display here; using the headless window back end");
    }
    return PlatformWindow::Headless();
}
}  // namespace

namespace PlatformWindow
{
PlatformWindowBackend* Get()
{
    if (PlatformWindowBackend* b = g_windowBackend.load(std::memory_order_acquire))
        return b;
    std::lock_guard<std::mutex> lock(g_windowBackendMutex);
    if (!g_windowBackend.load())
        g_windowBackend.store(Choose(), std::memory_order_release);
    return g_windowBackend.load();
}

PlatformWindowBackend* Set(PlatformWindowBackend* backend)
{
    std::lock_guard<std::mutex> lock(g_windowBackendMutex);
    return g_windowBackend.exchange(backend);
}

PlatformWindowHeadless* Headless()
{
    // Never destroyed: what it holds was allocated on engine heaps that are gone by exit time.
    alignas(PlatformWindowHeadless) static unsigned char s_storage[sizeof(PlatformWindowHeadless)];
    static PlatformWindowHeadless* s_headless = new (s_storage) PlatformWindowHeadless;
    return s_headless;
}
}  // namespace PlatformWindow
