// SDL2 window back end. SDL's video calls stay on the window thread: calls from other threads
// read a mirror of the window and cursor state that the window thread keeps current, and their
// changes are queued and carried out when the window thread next pumps.
#pragma once

#include "kestro/src/platform/PlatformWindow.h"
#include "kestro/src/platform/RuntimeAllocator.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Cursor;

class PlatformWindowSdl final : public PlatformWindowBackend
{
public:
    const char* Name() const override { return "sdl"; }
    bool Start(PlatformWindowProc proc) override;
    void Stop() override;
    uint32_t EnumerateMonitors(PlatformMonitor* out, uint32_t capacity) override;
    bool GetDisplayMode(const char* device, uint32_t n, uint32_t* width, uint32_t* height) override;
    PlatformWindowHandle CreateWindow(const PlatformWindowParams& params) override;
    bool DestroyWindow(PlatformWindowHandle window) override;
    bool FindWindow(const char* title) override;
    int64_t DefaultProc(PlatformWindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) override;
    bool SetStyle(PlatformWindowHandle window, uint32_t style) override;
    bool SetWindowPos(PlatformWindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height,
                      uint32_t flags) override;
    bool SetTitle(PlatformWindowHandle window, const char* title) override;
    PlatformWindowHandle GetParent(PlatformWindowHandle) override { return nullptr; }
    bool AdjustWindowRect(PlatformRect*, uint32_t) override { return true; }  // SDL sizes the client area
    PlatformWindowHandle GetForegroundWindow() override;
    PlatformWindowHandle GetFocus() override { return GetForegroundWindow(); }
    bool MinimiseWindow(PlatformWindowHandle window) override;
    bool GetWindowRect(PlatformWindowHandle window, PlatformRect* rect) override;
    int32_t ShowCursor(bool show) override;
    uint64_t ArrowCursor() override;
    void SetCursor(uint64_t cursor) override;
    bool GetCursorPos(int32_t* x, int32_t* y) override;
    bool SetCursorPos(int32_t x, int32_t y) override;
    PlatformWindowHandle WindowFromPoint(int32_t x, int32_t y) override;
    bool ClientToScreen(PlatformWindowHandle window, int32_t* x, int32_t* y) override;
    bool ClipCursor(const PlatformRect* rect) override;
    uint64_t CreateCursor(const PlatformCursorImage& image) override;
    void DestroyCursor(uint64_t cursor) override;
    bool GetClipboardText(PlatformWindowHandle owner, PlatformTextSink sink, void* user) override;
    bool SetClipboardText(PlatformWindowHandle owner, const char* utf8) override;
    void ShowMessageBox(const char* title, const char* text, uint32_t flags) override;

private:
    struct Mirror
    {
        SDL_Window* window;
        RuntimeString title;
        PlatformRect client;  // desktop coordinates
        bool minimised = false;
    };

    bool OnWindowThread() const;
    // Runs at once on the window thread, else at its next pump.
    void RunOrQueue(std::function<void()> op);
    Mirror* FindLocked(PlatformWindowHandle window);
    void RefreshMirrorLocked(Mirror& m);
    static void Poll();
    static bool Lookup(void* user, uint32_t sdlWindowId, struct SdlWindowInfo* out);

    mutable std::recursive_mutex m_mutex;
    PlatformWindowProc m_proc = nullptr;
    uint32_t m_windowThreadId = 0;
    RuntimeVector<Mirror> m_windows;
    std::vector<std::function<void()>> m_pending;
    PlatformWindowHandle m_focus = nullptr;
    int32_t m_cursorCount = 0;
    int32_t m_cursorX = 0;
    int32_t m_cursorY = 0;
    SDL_Cursor* m_arrow = nullptr;
    // Colour cursors: the handle is the slot's address, valid at once; SDL makes the cursor on the
    // window thread, in order with the SetCursor calls queued after it.
    struct CursorSlot
    {
        RuntimeVector<uint32_t> pixels;
        uint32_t width = 0;
        uint32_t height = 0;
        int32_t hotX = 0;
        int32_t hotY = 0;
        SDL_Cursor* cursor = nullptr;
    };
    RuntimeVector<CursorSlot*> m_cursors;
    void FreeCursorSlot(CursorSlot* slot);
};
