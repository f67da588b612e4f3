// Headless window back end: one virtual monitor with fixed display modes (tests may replace the
// monitors), windows as records, a virtual cursor, focus and clipboard, and messages that tests
// inject. Injected and posted messages travel through the window thread's queue; messages a
// window call causes on the window thread itself are delivered at once, as the original did.
#pragma once

#include "kestro/src/platform/PlatformWindow.h"
#include "kestro/src/platform/RuntimeAllocator.h"

#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

struct fThreadMessage;

class PlatformWindowHeadless final : public PlatformWindowBackend
{
public:
    struct VirtualMonitor
    {
        PlatformRect area;
        bool primary = false;
        RuntimeVector<std::pair<uint32_t, uint32_t>> modes;
    };
    struct CapturedMessageBox
    {
        RuntimeString title;
        RuntimeString text;
        uint32_t flags;
    };
    struct WindowRecord
    {
        uint64_t id = 0;
        RuntimeString title;
        uint32_t style = 0;
        PlatformRect outer;
        PlatformWindowHandle parent = nullptr;
        bool alive = false;
        bool createdOnWindowThread = false;  // the thread that started the back end
        bool minimised = false;
        uint32_t minimiseCount = 0;
        // The icons' sizes as given at creation (0: none).
        uint32_t bigIconWidth = 0;
        uint32_t smallIconWidth = 0;
    };

    // Outer frame of a window with a caption, and the extra border of a sizing frame.
    static constexpr int32_t kCaptionHeight = 23;
    static constexpr int32_t kBorder = 3;
    static constexpr int32_t kSizingBorder = 4;

    PlatformWindowHeadless();

    const char* Name() const override { return "headless"; }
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
    PlatformWindowHandle GetParent(PlatformWindowHandle window) override;
    bool AdjustWindowRect(PlatformRect* rect, uint32_t style) override;
    PlatformWindowHandle GetForegroundWindow() override;
    PlatformWindowHandle GetFocus() override;
    bool MinimiseWindow(PlatformWindowHandle window) override;
    bool GetWindowRect(PlatformWindowHandle window, PlatformRect* rect) override;
    int32_t ShowCursor(bool show) override;
    uint64_t ArrowCursor() override { return kArrowCursor; }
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

    // Test controls. Reset restores the start state (one 1920 by 1080 monitor, no focus, cursor
    // and clipboard untouched, no captures); window records and their handles stay.
    void Reset();
    // Inject posts a message to the window thread's queue.
    bool Inject(PlatformWindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
    // Replaces the monitors; the caller then injects kWmDisplayChange to tell the windows.
    void SetMonitors(const std::vector<VirtualMonitor>& monitors);
    // Gives one window the focus (null for none): the old one is deactivated and loses the
    // focus, the new one is activated and gains it; the messages are posted.
    void SetFocusWindow(PlatformWindowHandle window);
    // Moves the cursor as the user would: WM_SETCURSOR with the hit test and WM_MOUSEMOVE for the
    // window under it, WM_MOUSELEAVE for the window it left; the messages are posted.
    void MoveCursor(int32_t x, int32_t y);
    void SetClipboardAvailable(bool available);
    // A failing window call: the next SetWindowPos, SetStyle or CreateWindow fails.
    void FailNextWindowCall();
    // The next Start fails: the window system cannot start.
    void FailNextStart() { m_failNextStart = true; }
    // Runs `hook` once, at the start of the next SetStyle or AdjustWindowRect and outside the back
    // end's lock: lets a test change the monitors in the middle of a window operation.
    void RunInNextStyleCall(void (*hook)(void* user), void* user);

    int32_t CursorDisplayCount() const;
    uint64_t CurrentCursor() const;
    bool CursorClip(PlatformRect* rect) const;
    bool GetWindowRecord(PlatformWindowHandle window, WindowRecord* out) const;
    std::vector<CapturedMessageBox> MessageBoxes() const;
    // Messages that reached the default processing, oldest first.
    std::vector<uint32_t> DefaultProcessed() const;

    static constexpr uint64_t kArrowCursor = 0x7F00;

    // A cursor made by CreateCursor, as recorded.
    struct CursorRecord
    {
        uint32_t width = 0;
        uint32_t height = 0;
        int32_t hotX = 0;
        int32_t hotY = 0;
        RuntimeVector<uint32_t> pixels;
        bool alive = false;
    };
    // False for a handle CreateCursor never gave.
    bool GetCursorRecord(uint64_t cursor, CursorRecord* out) const;
    uint32_t LiveCursorCount() const;
    static constexpr uint64_t kFirstCustomCursor = 0x10000;

private:
    WindowRecord* Find(PlatformWindowHandle window);
    const WindowRecord* Find(PlatformWindowHandle window) const;
    // Delivers at once on the window thread (outside the back end's lock), else posts.
    void Send(PlatformWindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
    bool TakeFailure();
    void RunStyleCallHook();
    static bool AdjustRect(PlatformRect* rect, uint32_t style);
    PlatformWindowHandle WindowFromPointLocked(int32_t x, int32_t y, uint32_t* hitTest) const;
    PlatformRect ClientRectLocked(const WindowRecord& w) const;
    void QueueCursorMessagesLocked(int32_t x, int32_t y,
                                   std::vector<std::tuple<PlatformWindowHandle, uint32_t, uint64_t, int64_t>>& out);

    static void DispatchMessage(const fThreadMessage& message);

    mutable std::mutex m_mutex;
    PlatformWindowProc m_proc = nullptr;
    uint32_t m_windowThreadId = 0;
    RuntimeVector<VirtualMonitor> m_monitors;
    RuntimeVector<WindowRecord> m_windows;  // index = id - 1; records stay after destruction
    PlatformWindowHandle m_focus = nullptr;
    PlatformWindowHandle m_underCursor = nullptr;
    int32_t m_cursorCount = 0;
    uint64_t m_cursor = kArrowCursor;
    int32_t m_cursorX = 0;
    int32_t m_cursorY = 0;
    bool m_clipped = false;
    PlatformRect m_clip;
    RuntimeVector<CursorRecord> m_cursors;  // index = handle - kFirstCustomCursor
    bool m_clipboardAvailable = true;
    bool m_hasClipboardText = false;
    RuntimeString m_clipboard;
    bool m_failNext = false;
    bool m_failNextStart = false;
    void (*m_styleCallHook)(void*) = nullptr;
    void* m_styleCallHookUser = nullptr;
    RuntimeVector<CapturedMessageBox> m_boxes;
    RuntimeVector<uint32_t> m_defaultProcessed;
};
