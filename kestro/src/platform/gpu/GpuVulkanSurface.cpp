// The Vulkan surface of an SDL window, made from the window system's own handles (the window need
// not have been created for Vulkan). Kept apart: the X11 headers define names the back end uses.
#if KESTRO_HAVE_VULKAN
#define VK_USE_PLATFORM_XLIB_KHR 1
#include "kestro/src/platform/SdlLibrary.h"

#include <SDL_syswm.h>
#include <vulkan/vulkan.h>

VkSurfaceKHR KestroCreateVulkanSurface(VkInstance instance, void* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !fSdl().SDL_GetWindowWMInfo(static_cast<SDL_Window*>(window), &info))
        return VK_NULL_HANDLE;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11)
    {
        auto create = reinterpret_cast<PFN_vkCreateXlibSurfaceKHR>(vkGetInstanceProcAddr(instance, "vkCreateXlibSurfaceKHR"));
        if (!create)
            return VK_NULL_HANDLE;
        VkXlibSurfaceCreateInfoKHR ci = {VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR};
        ci.dpy = info.info.x11.display;
        ci.window = info.info.x11.window;
        VkSurfaceKHR surface = VK_NULL_HANDLE;
        return create(instance, &ci, nullptr, &surface) == VK_SUCCESS ? surface : VK_NULL_HANDLE;
    }
#endif
    return VK_NULL_HANDLE;
}
#endif
