// Opens SDL2 by the soname of the headers' major version, so a newer ABI on the machine is never
// taken for the one this code was compiled against.
#include "kestro/src/platform/SdlLibrary.h"

#include "kestro/src/platform/PlatformSharedLibrary.h"

#include <mutex>

namespace
{
std::mutex g_subsystems;

using fSdlLoadResult = PlatformLoadedLibrary<fSdlLibrary>;

fSdlLoadResult LoadSdl()
{
    fSdlLoadResult r;
    // SDL2 keeps soname 0 through all of 2.x.
    static_assert(SDL_MAJOR_VERSION == 2, "the loader names SDL2's library");
    void* handle = r.load.Open("libSDL2-2.0.so.0");
    fSdlLibrary& a = r.api;
#define KESTRO_SDL_BIND(fn) r.load.Bind(handle, #fn, &a.fn);
    KESTRO_SDL_FUNCTIONS(KESTRO_SDL_BIND)
    KESTRO_SDL_BIND(SDL_GetWindowWMInfo)
#undef KESTRO_SDL_BIND
    return r;
}
}  // namespace

const fSdlLibrary* fSdlLibrary::Get(const char** failure)
{
    static const fSdlLoadResult s_loaded = LoadSdl();
    return s_loaded.Table(failure);
}

bool fSdlStartSubsystems(uint32_t flags)
{
    std::lock_guard<std::mutex> lock(g_subsystems);
    return fSdl().SDL_InitSubSystem(flags) == 0;
}

void fSdlStopSubsystems(uint32_t flags)
{
    std::lock_guard<std::mutex> lock(g_subsystems);
    fSdl().SDL_QuitSubSystem(flags);
    if (fSdl().SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
        fSdl().SDL_Quit();
}
