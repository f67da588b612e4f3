// What the sanitizers report inside the Vulkan driver (Mesa's lavapipe, with its LLVM), the
// validation layer and the X11 client libraries a window surface uses: leaks they keep until exit,
// and races and lock orders between their own threads; none are the engine's. The libraries are pinned
// (PinVulkanDriverLibraries) so that a report can still name them after the loader unloads them.
// Included by exactly one source of each test executable that loads the driver.
#pragma once

#include "tests/support/VulkanDriverPin.h"

#if KESTRO_ASAN || KESTRO_TSAN
#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/core/threads/ThreadContext.h"

#include <dlfcn.h>
#endif

// Pinned on the first use rather than by a static initialiser: loading the driver (LLVM with it)
// costs a sanitizer process most of a second, and most cases of these programs never open it. What
// the libraries' static initialisers build goes to the bootstrap heap, as when the engine loads a
// driver.
void PinVulkanDriverLibraries()
{
#if KESTRO_ASAN || KESTRO_TSAN
    static const bool pinned = [] {
        fPushHeap(fMemorySystem::Instance().BootstrapHeap());
        for (const char* name : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"})
            dlopen(name, RTLD_NOW | RTLD_NODELETE);
        fPopHeap();
        return true;
    }();
    (void)pinned;
#endif
}

#if KESTRO_ASAN
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libLLVM\nleak:libvulkan_lvp\nleak:libVkLayer_khronos_validation\n";
}
#endif

#if KESTRO_TSAN
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libvulkan_lvp.so\nrace:libvulkan_lvp.so\nmutex:libvulkan_lvp.so\n"
           "deadlock:libvulkan_lvp.so\nrace:libLLVM\nthread:libvulkan_lvp.so\n"
           "called_from_lib:libVkLayer_khronos_validation.so\nrace:libVkLayer_khronos_validation.so\n"
           "mutex:libVkLayer_khronos_validation.so\ndeadlock:libVkLayer_khronos_validation.so\n"
           "deadlock:libX11.so\ndeadlock:libxcb.so\nrace:libX11.so\nrace:libxcb.so\nmutex:libxcb.so\n";
}
#endif
