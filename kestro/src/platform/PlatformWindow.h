// The window back end: windows, monitors and display modes, cursor, focus, clipboard and
// message boxes, behind one interface. Window calls that need the owning thread run on the
// window thread; the back end hands every window message to the procedure given to Start.
#pragma once

#include <cstddef>
#include <cstdint>

using PlatformWindowHandle = void*;
// Returns the message's result.
using PlatformWindowProc = int64_t (*)(PlatformWindowHandle window, uint32_t message, uint64_t wParam,
                                       int64_t lParam);
// Receives clipboard text as UTF-8.
using PlatformTextSink = void (*)(void* user, const char* utf8, size_t length);

// Rectangles in the original window system's order: left, top, right, bottom.
struct PlatformRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct PlatformMonitor
{
    PlatformRect area;  // the whole monitor in desktop coordinates
    uint32_t flags = 0;  // fWin::kMonitorInfoPrimary
    uint64_t id = 0;
    char device[32] = {};
};

// A window icon: 32-bit 0xAARRGGBB pixels, rows top to bottom. The caller keeps the pixels.
struct PlatformWindowIcon
{
    uint32_t width = 0;
    uint32_t height = 0;
    const uint32_t* pixels = nullptr;
};

// A colour cursor: 32-bit 0xAARRGGBB pixels, rows top to bottom, and the hot spot in pixels.
// The caller keeps the pixels; the back end copies what it needs.
struct PlatformCursorImage
{
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t hotX = 0;
    int32_t hotY = 0;
    const uint32_t* pixels = nullptr;
};

struct PlatformWindowParams
{
    const char* title = "";
    uint32_t style = 0;
    int32_t x = 0;  // outer rectangle in desktop coordinates; x may be fWin::kCwUseDefault
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    PlatformWindowHandle parent = nullptr;
    // The window's large (title, task switcher) and small icons; null keeps the system's.
    const PlatformWindowIcon* bigIcon = nullptr;
    const PlatformWindowIcon* smallIcon = nullptr;
};

class PlatformWindowBackend
{
public:
    virtual ~PlatformWindowBackend() = default;
    virtual const char* Name() const = 0;

    // On the window thread. Start registers the procedure that receives every message.
    virtual bool Start(PlatformWindowProc proc) = 0;
    virtual void Stop() = 0;

    // Writes up to `capacity` monitors in enumeration order and returns how many there are.
    virtual uint32_t EnumerateMonitors(PlatformMonitor* out, uint32_t capacity) = 0;
    // The n-th display mode of a monitor's device, repeats included; false past the last.
    virtual bool GetDisplayMode(const char* device, uint32_t n, uint32_t* width, uint32_t* height) = 0;

    // Window thread only.
    virtual PlatformWindowHandle CreateWindow(const PlatformWindowParams& params) = 0;
    virtual bool DestroyWindow(PlatformWindowHandle window) = 0;
    // True when a live window of the engine's class has this title.
    virtual bool FindWindow(const char* title) = 0;
    // Default processing of a message no callback handled.
    virtual int64_t DefaultProc(PlatformWindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) = 0;

    // Any thread.
    virtual bool SetStyle(PlatformWindowHandle window, uint32_t style) = 0;
    virtual bool SetWindowPos(PlatformWindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height,
                              uint32_t flags) = 0;
    virtual bool SetTitle(PlatformWindowHandle window, const char* title) = 0;
    virtual PlatformWindowHandle GetParent(PlatformWindowHandle window) = 0;
    // Grows a client rectangle to the outer rectangle of a window of the style; false on failure.
    virtual bool AdjustWindowRect(PlatformRect* rect, uint32_t style) = 0;
    virtual PlatformWindowHandle GetForegroundWindow() = 0;
    virtual PlatformWindowHandle GetFocus() = 0;
    // Minimises without activating; the next SetWindowPos restores the window.
    virtual bool MinimiseWindow(PlatformWindowHandle window) = 0;
    // The outer rectangle; a minimised window reports kMinimisedEdge on all four edges.
    virtual bool GetWindowRect(PlatformWindowHandle window, PlatformRect* rect) = 0;
    static constexpr int32_t kMinimisedEdge = -32000;

    // Cursor. ShowCursor moves the display count by one and returns the new count; the cursor
    // shows while the count is at least 0.
    virtual int32_t ShowCursor(bool show) = 0;
    virtual uint64_t ArrowCursor() = 0;
    virtual void SetCursor(uint64_t cursor) = 0;
    virtual bool GetCursorPos(int32_t* x, int32_t* y) = 0;
    // Moves the cursor; the cursor messages follow as for a real move.
    virtual bool SetCursorPos(int32_t x, int32_t y) = 0;
    virtual PlatformWindowHandle WindowFromPoint(int32_t x, int32_t y) = 0;
    virtual bool ClientToScreen(PlatformWindowHandle window, int32_t* x, int32_t* y) = 0;
    // A null rectangle releases the clip.
    virtual bool ClipCursor(const PlatformRect* rect) = 0;
    // A cursor made from an image, usable with SetCursor until DestroyCursor (or Stop); 0 when
    // the image is empty or the cursor cannot be made. Any thread.
    virtual uint64_t CreateCursor(const PlatformCursorImage& image) = 0;
    virtual void DestroyCursor(uint64_t cursor) = 0;

    // Clipboard as UTF-8. GetClipboardText is false only when the clipboard cannot be opened;
    // the sink is not called when it holds no text.
    virtual bool GetClipboardText(PlatformWindowHandle owner, PlatformTextSink sink, void* user) = 0;
    virtual bool SetClipboardText(PlatformWindowHandle owner, const char* utf8) = 0;

    virtual void ShowMessageBox(const char* title, const char* text, uint32_t flags) = 0;
};

class PlatformWindowHeadless;

namespace PlatformWindow
{
// The back end of the process, chosen on first use: KESTRO_WINDOW=sdl asks for SDL2 (which
// falls back to headless when its library does not load or no display can be opened); anything
// else gives headless.
PlatformWindowBackend* Get();
// Replaces the chosen back end (tests); returns the previous one.
PlatformWindowBackend* Set(PlatformWindowBackend* backend);
// The process's headless back end (the default, and the fallback when another fails to start).
PlatformWindowHeadless* Headless();
}  // namespace PlatformWindow
