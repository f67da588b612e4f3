// SDL2's entry points, loaded with dlopen when an SDL back end is first chosen. Linking SDL would
// load its whole dependency closure (about fifty shared objects: X11, Wayland, PulseAudio, D-Bus)
// into every process, though headless back ends are the default.
#pragma once

#include "kestro/src/platform/SdlHeaders.h"

struct SDL_SysWMinfo;

// The SDL calls of the window, input, audio and Vulkan back ends (and of their tests), by name.
#define KESTRO_SDL_FUNCTIONS(X)                                                                              \
    X(SDL_ClearQueuedAudio) X(SDL_CloseAudioDevice) X(SDL_CreateColorCursor)                                 \
    X(SDL_CreateRGBSurfaceWithFormatFrom) X(SDL_CreateSystemCursor) X(SDL_CreateWindow) X(SDL_DestroyWindow) \
    X(SDL_FreeCursor) X(SDL_FreeSurface) X(SDL_GameControllerClose) X(SDL_GameControllerGetAttached)         \
    X(SDL_GameControllerGetAxis) X(SDL_GameControllerGetButton) X(SDL_GameControllerGetJoystick)             \
    X(SDL_GameControllerOpen) X(SDL_GameControllerRumble) X(SDL_GetClipboardText) X(SDL_GetDefaultAudioInfo) \
    X(SDL_GetDisplayBounds) X(SDL_GetDisplayMode) X(SDL_GetDisplayName) X(SDL_GetError)                      \
    X(SDL_GetGlobalMouseState) X(SDL_GetKeyboardFocus) X(SDL_GetModState) X(SDL_GetMouseState)               \
    X(SDL_GetNumDisplayModes) X(SDL_GetNumVideoDisplays) X(SDL_GetWindowFlags) X(SDL_GetWindowFromID)        \
    X(SDL_GetWindowID) X(SDL_GetWindowPosition) X(SDL_GetWindowSize) X(SDL_HasClipboardText)                 \
    X(SDL_HideWindow) X(SDL_Init) X(SDL_InitSubSystem) X(SDL_IsGameController) X(SDL_JoystickAttachVirtual)  \
    X(SDL_JoystickClose) X(SDL_JoystickDetachVirtual) X(SDL_JoystickGetDeviceInstanceID)                     \
    X(SDL_JoystickGetDeviceProduct) X(SDL_JoystickGetDeviceVendor) X(SDL_JoystickInstanceID)                 \
    X(SDL_JoystickNameForIndex) X(SDL_JoystickOpen) X(SDL_JoystickSetVirtualAxis)                            \
    X(SDL_JoystickSetVirtualButton) X(SDL_JoystickUpdate) X(SDL_MinimizeWindow) X(SDL_NumJoysticks)          \
    X(SDL_OpenAudioDevice) X(SDL_PauseAudioDevice) X(SDL_PollEvent) X(SDL_PushEvent) X(SDL_QueueAudio)       \
    X(SDL_Quit) X(SDL_QuitSubSystem) X(SDL_RestoreWindow) X(SDL_SetClipboardText) X(SDL_SetCursor)           \
    X(SDL_SetHint) X(SDL_SetWindowBordered) X(SDL_SetWindowIcon) X(SDL_SetWindowMouseRect)                   \
    X(SDL_SetWindowPosition) X(SDL_SetWindowResizable) X(SDL_SetWindowSize) X(SDL_SetWindowTitle)            \
    X(SDL_ShowCursor) X(SDL_ShowSimpleMessageBox) X(SDL_ShowWindow) X(SDL_WarpMouseGlobal) X(SDL_WasInit)    \
    X(SDL_free)

// The functions, from the library of the major version these headers declare. Loaded once per
// process and never unloaded.
struct fSdlLibrary
{
    // The loaded table, or null when the library or one of the functions is missing (the first
    // reason in *failure). Thread-safe; the first call loads.
    static const fSdlLibrary* Get(const char** failure = nullptr);

#define KESTRO_SDL_SLOT(fn) decltype(&::fn) fn = nullptr;
    KESTRO_SDL_FUNCTIONS(KESTRO_SDL_SLOT)
#undef KESTRO_SDL_SLOT
    // Declared by SDL_syswm.h, which brings the X11 headers' macros: only the surface code
    // includes it.
    SDL_bool (*SDL_GetWindowWMInfo)(SDL_Window* window, SDL_SysWMinfo* info) = nullptr;
};

// The loaded table, for code that runs only once Get() has succeeded: the SDL back ends, which
// are chosen only then, and what they call.
inline const fSdlLibrary& fSdl()
{
    return *fSdlLibrary::Get();
}

// SDL's subsystem start and stop are not thread-safe (their use counts are plain integers, and a
// stop destroys locks another thread's event pump may be waiting on). Every back end starts and
// stops its subsystems through these, one at a time; the stop that leaves nothing running also
// lets SDL release what it keeps beside its subsystems (its D-Bus connection). Callers still keep
// stops of subsystems the event pump reads (video, joysticks) on the window thread.
bool fSdlStartSubsystems(uint32_t flags);
void fSdlStopSubsystems(uint32_t flags);
