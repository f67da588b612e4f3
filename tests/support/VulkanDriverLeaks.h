// Leaks that the Vulkan driver (Mesa's lavapipe, with its LLVM) and the validation layer keep
// until exit; none are the engine's. The libraries are pinned so that the leak report can still
// name them after the loader unloads them. Included by exactly one source of each test executable
// that loads the driver.
#pragma once

#if KESTRO_ASAN
#include <dlfcn.h>

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libLLVM\nleak:libvulkan_lvp\nleak:libVkLayer_khronos_validation\n";
}

namespace
{
const bool g_vulkanLibrariesPinned = [] {
    for (const char* name : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"})
        dlopen(name, RTLD_NOW | RTLD_NODELETE);
    return true;
}();
} // namespace
#endif
