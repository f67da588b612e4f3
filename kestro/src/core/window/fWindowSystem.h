// The window system: the engine's windows, the monitors with their display modes, the window
// procedure that turns back-end messages into window events, the message callbacks, and the
// clipboard. The monitor lists are published as immutable snapshots: readers use them without
// the lock, and a snapshot stays valid until the window system shuts down.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/strings/fStringW.h"

#include <cstdint>

class fWindow;
class fCriticalSection;
struct fWindowDesc;

struct fMonitorRect
{
    int32_t left;
    int32_t right;
    int32_t top;
    int32_t bottom;
};

struct fDisplayMode
{
    uint32_t width;
    uint32_t height;
};

// One reading of the monitors; every list has `count` entries.
struct fMonitorSet
{
    uint32_t count = 0;
    int32_t primary = -1;
    fArray<fMonitorRect> rects;
    fArray<uint64_t> handles;
    fArray<fArray<fDisplayMode>> modes;
    fMonitorSet* retired = nullptr;  // older sets, kept for readers that may still hold them
};

// (result, window handle, message, wParam, lParam) -> handled.
using fWindowMessageCallback = bool (*)(int64_t* result, void* window, uint32_t message, uint64_t wParam,
                                        int64_t lParam);

class fWindowSystem
{
public:
    static constexpr const char* kClassName = "OrvaneAppWinClass";

    // Start and stop; the callers keep the use count (AcquireUse/ReleaseUse do it for them).
    static bool Init();
    static void Shutdown();
    static bool IsInitialised();
    // Takes a use and runs Init at the first; gives one back and runs Shutdown at the last.
    static bool AcquireUse();
    static void ReleaseUse();

    static void AddMessageCallback(fWindowMessageCallback callback);
    static void RemoveMessageCallback(fWindowMessageCallback callback);
    static fWindow* FindWindow(void* handle);
    static void* GetMainWindowHandle();
    static fWindow* GetMainWindow();
    static uint32_t WindowCount();

    // Clipboard text; false only when the clipboard cannot be opened (an empty clipboard gives
    // true and an empty string).
    static bool GetClipboardText(fStringW& out);
    static bool GetClipboardTextUtf8(fStringA& out);
    static bool SetClipboardText(const fStringW& text);
    static bool SetClipboardTextUtf8(const char* text);

    // Reads the monitors again: count, primary, rectangles, handles and display modes.
    static void RereadMonitors();
    // The current monitor snapshot (an empty one while the system is down).
    static const fMonitorSet& Monitors();
    static uint32_t MonitorCount() { return Monitors().count; }
    static int32_t PrimaryMonitor() { return Monitors().primary; }

    // The window procedure the back end calls for every message.
    static int64_t WindowProc(void* handle, uint32_t message, uint64_t wParam, int64_t lParam);

    static fCriticalSection* Lock();

    // True while the cursor is over the client area of an engine window (set-cursor messages with
    // the client hit test enter, other hit tests and mouse-leave messages leave). The headless
    // back end has no real cursor to leave the game: there it is always inside.
    static bool IsCursorInsideGameWindow();

private:
    friend class fWindow;
    static bool RegisterWindowClass(const fWindowDesc& desc);
    static void AddWindow(fWindow* window);
    static void RemoveWindow(fWindow* window);
};
