// Opens the platform client where this build made it.
#include "application/PlatformClientLibrary.h"

#include "application/BaseGameLog.h"
#include "kestro/src/platform/PlatformSharedLibrary.h"

#include <atomic>
#include <type_traits>

namespace
{
// Fills one table of client functions, binding each by name from a shared library, and hands it
// out by reference. If the load fails, refusing functions take the slots, so callers need no null
// test before a call. Get loads on first use; IfLoaded never starts a load.
constexpr const char* kPlatformClientPath = KESTRO_PLATFORM_CLIENT_PATH;

std::atomic<bool> g_platformClientLoaded{false};

// A function of the slot's type that refuses: an error status, a null handle, an empty value.
template <class R, class... A>
void SetRefusingClientCall(R (**slot)(A...))
{
    *slot = [](A...) -> R {
        // Chosen by the slot's return type: int32_t gets the error status, void nothing, and
        // others a zero value, such as null for a pointer.
        if constexpr (std::is_same_v<R, int32_t>)
            return OVP_NOT_IMPLEMENTED;
        else if constexpr (!std::is_void_v<R>)
            return R{};
    };
}

fPlatformClientLibrary LoadPlatformClient()
{
    fPlatformClientLibrary api;
    PlatformSharedLibraryLoad load;
    void* handle = load.Open(kPlatformClientPath);
#define KESTRO_PLATFORM_CLIENT_BIND(fn) load.Bind(handle, #fn, &api.fn);
    KESTRO_PLATFORM_CLIENT_FUNCTIONS(KESTRO_PLATFORM_CLIENT_BIND)
#undef KESTRO_PLATFORM_CLIENT_BIND
    if (!load.Ok())
    {
        fLogBaseGameWarn("the platform client does not load (%s): its calls are refused", load.Failure());
#define KESTRO_PLATFORM_CLIENT_REFUSE(fn) SetRefusingClientCall(&api.fn);
        // One failure replaces all the slots, bound ones included, so a partly bound table is
        // never handed out.
        KESTRO_PLATFORM_CLIENT_FUNCTIONS(KESTRO_PLATFORM_CLIENT_REFUSE)
#undef KESTRO_PLATFORM_CLIENT_REFUSE
    }
    // Set after a failed load too, so IfLoaded then returns the refusing table.
    g_platformClientLoaded.store(true, std::memory_order_release);
    return api;
}
}  // namespace

const fPlatformClientLibrary& fPlatformClientLibrary::Get()
{
    static const fPlatformClientLibrary s_loaded = LoadPlatformClient();
    return s_loaded;
}

const fPlatformClientLibrary* fPlatformClientLibrary::IfLoaded()
{
    return g_platformClientLoaded.load(std::memory_order_acquire) ? &Get() : nullptr;
}
