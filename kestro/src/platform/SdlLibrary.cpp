// Opens SDL2 by the soname of the headers' major version, so a newer ABI on the machine is never
// taken for the one this code was compiled against.
#include "kestro/src/platform/SdlLibrary.h"

#include "kestro/src/platform/PlatformSharedLibrary.h"

namespace
{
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
