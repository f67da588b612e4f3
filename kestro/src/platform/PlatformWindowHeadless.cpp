// Headless window back end. The back end's mutex guards its records only; it is never held
// while the window procedure runs, so a procedure may call back into the back end.
#include "kestro/src/platform/PlatformWindowHeadless.h"

#include "kestro/src/platform/ThreadMessageQueue.h"
#include "kestro/src/platform/WindowConstants.h"

#include <cstdio>
#include <cstring>

namespace
{
// Simulates a window system in memory: windows, monitors, cursor, focus and clipboard are plain
// records, and calls that change them produce the messages a real desktop would. Start ties the
// instance to the calling thread and a window procedure, and must come before messages can flow.
// Methods change records and collect messages under m_mutex, then deliver them after unlocking.
// SetWindowPos delivers through Send, which calls the procedure directly on the window thread;
// focus and cursor changes go through Inject, which posts to that thread's queue, from where
// DispatchMessage reaches the procedure.
PlatformWindowHeadless* g_started = nullptr;

// Handles are ids, not addresses, and must not be dereferenced. Id 0 maps to the null handle, so
// window ids start at 1.
PlatformWindowHandle HandleOf(uint64_t id) { return reinterpret_cast<PlatformWindowHandle>(uintptr_t(id)); }
uint64_t IdOf(PlatformWindowHandle h) { return uint64_t(reinterpret_cast<uintptr_t>(h)); }

// Right and bottom are exclusive: a rectangle from 0 to 1920 holds x = 1919 but not 1920.
bool Contains(const PlatformRect& r, int32_t x, int32_t y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Index 0 gives \\.\DISPLAY1. EnumerateMonitors and GetDisplayMode both build names here, which is
// how a device string finds its monitor again.
void MonitorDevice(uint32_t index, char* out, size_t size)
{
    snprintf(out, size, "\\\\.\\DISPLAY%u", index + 1);
}

using Pending = std::vector<std::tuple<PlatformWindowHandle, uint32_t, uint64_t, int64_t>>;
}  // namespace

PlatformWindowHeadless::PlatformWindowHeadless()
{
    Reset();
}

// Window and cursor records, the procedure and the window thread id are left alone, so existing
// handles still resolve. Focus and cursor state go back without any message being sent.
void PlatformWindowHeadless::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    VirtualMonitor m;
    m.area = {0, 0, 1920, 1080};
    m.primary = true;
    m.modes = {{320, 240}, {640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 800}, {1366, 768}, {1600, 900}, {1920, 1080}};
    m_monitors.assign(1, m);
    m_focus = m_underCursor = nullptr;
    m_cursorCount = 0;
    m_cursor = kArrowCursor;
    m_cursorX = m_cursorY = 0;
    m_clipped = false;
    m_clipboardAvailable = true;
    m_hasClipboardText = false;
    m_clipboard.clear();
    m_failNext = false;
    m_styleCallHook = nullptr;
    m_boxes.clear();
    m_defaultProcessed.clear();
}

bool PlatformWindowHeadless::Start(PlatformWindowProc proc)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An armed start failure is used up here and changes nothing else, so the next attempt can
    // succeed.
    if (m_failNextStart)
    {
        m_failNextStart = false;
        return false;
    }
    m_proc = proc;
    m_windowThreadId = fThreadMessages::CurrentThreadId();
    fThreadMessages::EnsureQueue();
    g_started = this;
    fThreadMessages::SetDispatchHandler(&PlatformWindowHeadless::DispatchMessage);
    return true;
}

void PlatformWindowHeadless::Stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    fThreadMessages::SetDispatchHandler(nullptr);
    if (g_started == this)
        g_started = nullptr;
    m_proc = nullptr;
    // Marked dead rather than erased: ids are positions in this list, so a handle from before the
    // stop fails in Find instead of naming a later window.
    for (WindowRecord& w : m_windows)
        w.alive = false;
    m_focus = m_underCursor = nullptr;
    m_clipped = false;
}

void PlatformWindowHeadless::DispatchMessage(const fThreadMessage& message)
{
    PlatformWindowHeadless* self = g_started;
    if (!self || !message.window)
        return;
    PlatformWindowProc proc;
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        proc = self->m_proc;
        const WindowRecord* w = self->Find(message.window);
        if (!proc || !w)
            return;  // the window is gone: its queued messages are dropped, as they were
    }
    proc(message.window, message.message, message.wParam, message.lParam);
}

uint32_t PlatformWindowHeadless::EnumerateMonitors(PlatformMonitor* out, uint32_t capacity)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (uint32_t i = 0; i < m_monitors.size() && i < capacity; ++i)
    {
        out[i] = PlatformMonitor{};
        out[i].area = m_monitors[i].area;
        out[i].flags = m_monitors[i].primary ? fWin::kMonitorInfoPrimary : 0;
        out[i].id = 0x10000 + i;
        MonitorDevice(i, out[i].device, sizeof(out[i].device));
    }
    // The full count, even when fewer were written: with 3 monitors and capacity 1, one entry is
    // filled and 3 is returned.
    return uint32_t(m_monitors.size());
}

bool PlatformWindowHeadless::GetDisplayMode(const char* device, uint32_t n, uint32_t* width, uint32_t* height)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (uint32_t i = 0; i < m_monitors.size(); ++i)
    {
        char name[32];
        MonitorDevice(i, name, sizeof(name));
        if (std::strcmp(name, device) != 0)
            continue;
        if (n >= m_monitors[i].modes.size())
            return false;
        *width = m_monitors[i].modes[n].first;
        *height = m_monitors[i].modes[n].second;
        return true;
    }
    return false;
}

// The caller holds m_mutex. Id 1 is element 0; null, unknown and destroyed windows give null. The
// pointer is good only while the lock is held, since CreateWindow may grow the list and move its
// records.
PlatformWindowHeadless::WindowRecord* PlatformWindowHeadless::Find(PlatformWindowHandle window)
{
    const uint64_t id = IdOf(window);
    if (id == 0 || id > m_windows.size() || !m_windows[id - 1].alive)
        return nullptr;
    return &m_windows[id - 1];
}

const PlatformWindowHeadless::WindowRecord* PlatformWindowHeadless::Find(PlatformWindowHandle window) const
{
    return const_cast<PlatformWindowHeadless*>(this)->Find(window);
}

// Takes the hook out under the lock and runs it without, so it may call the back end. It is
// cleared before the call, so a hook that itself calls SetStyle is not run again, and it can arm a
// new one.
void PlatformWindowHeadless::RunStyleCallHook()
{
    void (*hook)(void*) = nullptr;
    void* user = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        hook = m_styleCallHook;
        user = m_styleCallHookUser;
        m_styleCallHook = nullptr;
    }
    if (hook)
        hook(user);
}

// The caller holds m_mutex. Reading uses up the failure, so one FailNextWindowCall fails one call
// of CreateWindow, SetStyle or SetWindowPos.
bool PlatformWindowHeadless::TakeFailure()
{
    const bool fail = m_failNext;
    m_failNext = false;
    return fail;
}

PlatformWindowHandle PlatformWindowHeadless::CreateWindow(const PlatformWindowParams& params)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (TakeFailure())
        return nullptr;
    if (params.parent && !Find(params.parent))
        return nullptr;
    WindowRecord w;
    // Destroyed windows still count: after three creations, live or not, the next id is 4.
    w.id = m_windows.size() + 1;
    w.title = params.title ? params.title : "";
    w.style = params.style;
    // The system places a window asked for at the default position near the primary's corner.
    const int32_t x = params.x == fWin::kCwUseDefault ? 26 : params.x;
    // Tests x, not y: when x asks for the default position, the given y is ignored.
    const int32_t y = params.x == fWin::kCwUseDefault ? 26 : params.y;
    w.outer = {x, y, x + params.width, y + params.height};
    w.parent = params.parent;
    w.alive = true;
    w.createdOnWindowThread = fThreadMessages::CurrentThreadId() == m_windowThreadId;
    w.bigIconWidth = params.bigIcon ? params.bigIcon->width : 0;
    w.smallIconWidth = params.smallIcon ? params.smallIcon->width : 0;
    m_windows.push_back(w);
    return HandleOf(w.id);
}

bool PlatformWindowHeadless::DestroyWindow(PlatformWindowHandle window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    WindowRecord* w = Find(window);
    if (!w)
        return false;
    // The record stays, keeping later ids in step with their positions. Focus and cursor
    // references are dropped silently; no message tells the procedure.
    w->alive = false;
    if (m_focus == window)
        m_focus = nullptr;
    if (m_underCursor == window)
        m_underCursor = nullptr;
    return true;
}

bool PlatformWindowHeadless::FindWindow(const char* title)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const WindowRecord& w : m_windows)
        if (w.alive && w.title == title)
            return true;
    return false;
}

int64_t PlatformWindowHeadless::DefaultProc(PlatformWindowHandle window, uint32_t message, uint64_t, int64_t)
{
    {
        // The lock ends with this block, before the close case, because DestroyWindow takes the
        // same mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_defaultProcessed.push_back(message);
    }
    // The default answer to a close request is to destroy the window.
    if (message == fWin::kWmClose)
        DestroyWindow(window);
    return 0;
}

bool PlatformWindowHeadless::SetStyle(PlatformWindowHandle window, uint32_t style)
{
    // Runs before the lock and the lookup, so if the hook destroys this window the call returns
    // false.
    RunStyleCallHook();
    std::lock_guard<std::mutex> lock(m_mutex);
    WindowRecord* w = Find(window);
    // Find comes first, so a bad handle does not spend an armed failure.
    if (!w || TakeFailure())
        return false;
    w->style = style;
    return true;
}

// The caller holds m_mutex. Growing an empty rectangle gives the frame as offsets, negative at
// left and top; subtracting them shrinks the outer rectangle. With a frame 3 wide at the left, an
// outer left of 100 gives 100 - (-3) = 103. It calls AdjustRect because AdjustWindowRect would
// lock the mutex again through the hook.
PlatformRect PlatformWindowHeadless::ClientRectLocked(const WindowRecord& w) const
{
    PlatformRect insets{0, 0, 0, 0};
    AdjustRect(&insets, w.style);
    return {w.outer.left - insets.left, w.outer.top - insets.top, w.outer.right - insets.right,
            w.outer.bottom - insets.bottom};
}

bool PlatformWindowHeadless::SetWindowPos(PlatformWindowHandle window, int32_t x, int32_t y, int32_t width,
                                          int32_t height, uint32_t flags)
{
    Pending pending;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        WindowRecord* w = Find(window);
        if (!w || TakeFailure())
            return false;
        // Taken before the record changes, and with the style now in force, so an earlier SetStyle
        // does not by itself cause a move or size message here.
        const PlatformRect oldClient = ClientRectLocked(*w);
        const bool wasVisible = (w->style & fWin::kWsVisible) != 0;
        w->outer = {x, y, x + width, y + height};
        w->minimised = false;
        if (flags & fWin::kSwpShowWindow)
            w->style |= fWin::kWsVisible;
        // Tested after the show flag, so hiding wins when both are given.
        if (flags & fWin::kSwpHideWindow)
            w->style &= ~fWin::kWsVisible;
        const bool visible = (w->style & fWin::kWsVisible) != 0;
        const PlatformRect client = ClientRectLocked(*w);
        // Messages come from comparing old with new state: moving a 640 by 480 window from x = 0
        // to x = 10 queues only the move, and repeating a call with the same values queues
        // nothing.
        if (visible != wasVisible)
            pending.emplace_back(window, fWin::kWmShowWindow, visible ? 1 : 0, 0);
        if (client.left != oldClient.left || client.top != oldClient.top)
            pending.emplace_back(window, fWin::kWmMove, 0, fWin::MakeLParam(client.left, client.top));
        if (client.right - client.left != oldClient.right - oldClient.left ||
            client.bottom - client.top != oldClient.bottom - oldClient.top)
            pending.emplace_back(window, fWin::kWmSize, fWin::kSizeRestored,
                                 fWin::MakeLParam(client.right - client.left, client.bottom - client.top));
    }
    // The record pointer must not be used from here on: the lock is gone and the procedure may
    // create windows. The order is show, move, size.
    for (auto& [h, m, wp, lp] : pending)
        Send(h, m, wp, lp);
    return true;
}

bool PlatformWindowHeadless::SetTitle(PlatformWindowHandle window, const char* title)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    WindowRecord* w = Find(window);
    if (!w)
        return false;
    w->title = title ? title : "";
    return true;
}

PlatformWindowHandle PlatformWindowHeadless::GetParent(PlatformWindowHandle window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const WindowRecord* w = Find(window);
    return w ? w->parent : nullptr;
}

bool PlatformWindowHeadless::AdjustWindowRect(PlatformRect* rect, uint32_t style)
{
    RunStyleCallHook();
    return AdjustRect(rect, style);
}

// Takes no lock, so ClientRectLocked can call it with m_mutex held. Caption frame and sizing
// border add up, and the caption height goes to the top only. A child style leaves the rectangle
// as it is.
bool PlatformWindowHeadless::AdjustRect(PlatformRect* rect, uint32_t style)
{
    if (style & fWin::kWsChild)
        return true;
    int32_t side = 0, top = 0;
    // The caption style must be present in full; a style with only part of its bits gets no
    // caption frame.
    if ((style & fWin::kWsCaption) == fWin::kWsCaption)
    {
        side = kBorder;
        top = kBorder + kCaptionHeight;
    }
    if (style & fWin::kWsThickFrame)
    {
        side += kSizingBorder;
        top += kSizingBorder;
    }
    rect->left -= side;
    rect->right += side;
    rect->top -= top;
    rect->bottom += side;
    return true;
}

PlatformWindowHandle PlatformWindowHeadless::GetForegroundWindow()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_focus;
}

PlatformWindowHandle PlatformWindowHeadless::GetFocus()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_focus;
}

bool PlatformWindowHeadless::MinimiseWindow(PlatformWindowHandle window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    WindowRecord* w = Find(window);
    if (!w)
        return false;
    w->minimised = true;
    ++w->minimiseCount;
    return true;
}

bool PlatformWindowHeadless::GetWindowRect(PlatformWindowHandle window, PlatformRect* rect)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const WindowRecord* w = Find(window);
    if (!w || !rect)
        return false;
    *rect = w->minimised ? PlatformRect{kMinimisedEdge, kMinimisedEdge, kMinimisedEdge, kMinimisedEdge} : w->outer;
    return true;
}

int32_t PlatformWindowHeadless::ShowCursor(bool show)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cursorCount += show ? 1 : -1;
    return m_cursorCount;
}

// Handles are kFirstCustomCursor plus the position in m_cursors, so the first cursor gets
// kFirstCustomCursor itself.
uint64_t PlatformWindowHeadless::CreateCursor(const PlatformCursorImage& image)
{
    if (image.width == 0 || image.height == 0 || !image.pixels)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    CursorRecord r;
    r.width = image.width;
    r.height = image.height;
    r.hotX = image.hotX;
    r.hotY = image.hotY;
    // Widened before multiplying: 65536 by 65536 pixels would wrap to 0 in 32 bits.
    r.pixels.assign(image.pixels, image.pixels + uint64_t(image.width) * image.height);
    r.alive = true;
    m_cursors.push_back(std::move(r));
    return kFirstCustomCursor + m_cursors.size() - 1;
}

void PlatformWindowHeadless::DestroyCursor(uint64_t cursor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (cursor >= kFirstCustomCursor && cursor - kFirstCustomCursor < m_cursors.size())
    {
        CursorRecord& r = m_cursors[cursor - kFirstCustomCursor];
        r.alive = false;
        // Assigning an empty vector drops the pixels, while the slot stays so that later handles
        // keep their positions. Destroying twice changes nothing more.
        r.pixels = RuntimeVector<uint32_t>();
    }
}

// Destroyed cursors are found too, with alive false and no pixels. A null out only asks whether
// the record exists.
bool PlatformWindowHeadless::GetCursorRecord(uint64_t cursor, CursorRecord* out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (cursor < kFirstCustomCursor || cursor - kFirstCustomCursor >= m_cursors.size())
        return false;
    if (out)
        *out = m_cursors[cursor - kFirstCustomCursor];
    return true;
}

uint32_t PlatformWindowHeadless::LiveCursorCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    uint32_t n = 0;
    for (const CursorRecord& r : m_cursors)
        n += r.alive ? 1 : 0;
    return n;
}

void PlatformWindowHeadless::SetCursor(uint64_t cursor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cursor = cursor;
}

bool PlatformWindowHeadless::GetCursorPos(int32_t* x, int32_t* y)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    *x = m_cursorX;
    *y = m_cursorY;
    return true;
}

bool PlatformWindowHeadless::SetCursorPos(int32_t x, int32_t y)
{
    MoveCursor(x, y);
    return true;
}

PlatformWindowHandle PlatformWindowHeadless::WindowFromPointLocked(int32_t x, int32_t y, uint32_t* hitTest) const
{
    // Walks from the newest record back, so where windows overlap the one created last wins,
    // whichever has the focus.
    for (size_t i = m_windows.size(); i-- > 0;)
    {
        const WindowRecord& w = m_windows[i];
        if (!w.alive || !(w.style & fWin::kWsVisible) || !Contains(w.outer, x, y))
            continue;
        // Any point of the outer rectangle outside the client area counts as caption, borders
        // included.
        if (hitTest)
            *hitTest = Contains(ClientRectLocked(w), x, y) ? fWin::kHtClient : fWin::kHtCaption;
        return HandleOf(w.id);
    }
    if (hitTest)
        *hitTest = fWin::kHtNowhere;
    return nullptr;
}

PlatformWindowHandle PlatformWindowHeadless::WindowFromPoint(int32_t x, int32_t y)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return WindowFromPointLocked(x, y, nullptr);
}

bool PlatformWindowHeadless::ClientToScreen(PlatformWindowHandle window, int32_t* x, int32_t* y)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const WindowRecord* w = Find(window);
    if (!w)
        return false;
    const PlatformRect client = ClientRectLocked(*w);
    *x += client.left;
    *y += client.top;
    return true;
}

bool PlatformWindowHeadless::ClipCursor(const PlatformRect* rect)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The clip takes effect at the next cursor move; the present position is not pulled inside.
    m_clipped = rect != nullptr;
    if (rect)
        m_clip = *rect;
    return true;
}

bool PlatformWindowHeadless::GetClipboardText(PlatformWindowHandle, PlatformTextSink sink, void* user)
{
    // Copied so that the sink runs without the lock and may use the clipboard itself. An empty
    // string that was set still counts as text, and the sink gets length 0.
    std::string text;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_clipboardAvailable)
            return false;
        if (!m_hasClipboardText)
            return true;
        text = m_clipboard;
    }
    sink(user, text.c_str(), text.size());
    return true;
}

bool PlatformWindowHeadless::SetClipboardText(PlatformWindowHandle, const char* utf8)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_clipboardAvailable)
        return false;
    m_clipboard = utf8 ? utf8 : "";
    m_hasClipboardText = true;
    return true;
}

void PlatformWindowHeadless::ShowMessageBox(const char* title, const char* text, uint32_t flags)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_boxes.push_back({title ? title : "", text ? text : "", flags});
    }
    // There is nobody to click the box away: its content goes to standard output.
    printf("%s\n%s\n", title ? title : "", text ? text : "");
    fflush(stdout);
}

// Must be called without m_mutex, which it locks. On the window thread the procedure has run by
// the time this returns; from another thread the message is posted and arrives later. With thread
// id 0 it is dropped.
void PlatformWindowHeadless::Send(PlatformWindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    PlatformWindowProc proc;
    uint32_t thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        proc = m_proc;
        thread = m_windowThreadId;
    }
    if (proc && thread == fThreadMessages::CurrentThreadId())
        proc(window, message, wParam, lParam);
    else if (thread)
        fThreadMessages::PostWindowMessage(thread, window, message, wParam, lParam);
}

// Goes through the queue even on the window thread, so the procedure sees the message only when
// the queue is dispatched. The window is not checked here; DispatchMessage drops messages for dead
// ones.
bool PlatformWindowHeadless::Inject(PlatformWindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    uint32_t thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        thread = m_windowThreadId;
    }
    return thread && fThreadMessages::PostWindowMessage(thread, window, message, wParam, lParam);
}

void PlatformWindowHeadless::SetMonitors(const std::vector<VirtualMonitor>& monitors)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_monitors.assign(monitors.begin(), monitors.end());
}

void PlatformWindowHeadless::SetFocusWindow(PlatformWindowHandle window)
{
    PlatformWindowHandle old;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        old = m_focus;
        m_focus = Find(window) ? window : nullptr;
        if (old == m_focus)
            return;
    }
    // The losing window is told before the gaining one, and each focus message names the other
    // window in wParam. This runs after the lock is released, since Inject takes it.
    if (old)
    {
        Inject(old, fWin::kWmActivate, fWin::kWaInactive, 0);
        Inject(old, fWin::kWmKillFocus, uint64_t(reinterpret_cast<uintptr_t>(window)), 0);
    }
    if (window)
    {
        Inject(window, fWin::kWmActivate, fWin::kWaActive, 0);
        Inject(window, fWin::kWmSetFocus, uint64_t(reinterpret_cast<uintptr_t>(old)), 0);
    }
}

void PlatformWindowHeadless::QueueCursorMessagesLocked(int32_t x, int32_t y, Pending& out)
{
    if (m_clipped)
    {
        // Right and bottom are exclusive, so with a clip from 0 to 800 an x of 900 becomes 799.
        x = x < m_clip.left ? m_clip.left : (x >= m_clip.right ? m_clip.right - 1 : x);
        y = y < m_clip.top ? m_clip.top : (y >= m_clip.bottom ? m_clip.bottom - 1 : y);
    }
    m_cursorX = x;
    m_cursorY = y;
    uint32_t hit = fWin::kHtNowhere;
    PlatformWindowHandle under = WindowFromPointLocked(x, y, &hit);
    // Leaving is queued before anything for the new window; moving within one window queues no
    // leave.
    if (m_underCursor && m_underCursor != under)
        out.emplace_back(m_underCursor, fWin::kWmMouseLeave, 0, 0);
    m_underCursor = under;
    if (!under)
        return;
    // The low half of lParam is the hit-test code and the high half the mouse message that caused
    // it.
    out.emplace_back(under, fWin::kWmSetCursor, uint64_t(reinterpret_cast<uintptr_t>(under)),
                     int64_t(hit | (fWin::kWmMouseMove << 16)));
    // Over the frame only the cursor message is queued. For a client area starting at x = 103, a
    // cursor at 150 reports 47.
    if (hit == fWin::kHtClient)
    {
        const PlatformRect client = ClientRectLocked(*Find(under));
        out.emplace_back(under, fWin::kWmMouseMove, 0, fWin::MakeLParam(x - client.left, y - client.top));
    }
}

void PlatformWindowHeadless::MoveCursor(int32_t x, int32_t y)
{
    // Filled under the lock and posted after it, because Inject locks the same mutex.
    Pending pending;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QueueCursorMessagesLocked(x, y, pending);
    }
    for (auto& [h, m, wp, lp] : pending)
        Inject(h, m, wp, lp);
}

void PlatformWindowHeadless::SetClipboardAvailable(bool available)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clipboardAvailable = available;
}

// Replaces a hook not yet run; a null hook disarms it. What user points to must last until the
// hook runs in SetStyle or AdjustWindowRect.
void PlatformWindowHeadless::RunInNextStyleCall(void (*hook)(void*), void* user)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_styleCallHook = hook;
    m_styleCallHookUser = user;
}

// A flag, not a count: calling this twice before a window call still fails just one.
void PlatformWindowHeadless::FailNextWindowCall()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failNext = true;
}

int32_t PlatformWindowHeadless::CursorDisplayCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cursorCount;
}

uint64_t PlatformWindowHeadless::CurrentCursor() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cursor;
}

bool PlatformWindowHeadless::CursorClip(PlatformRect* rect) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_clipped && rect)
        *rect = m_clip;
    return m_clipped;
}

// Gives a copy, and for live windows only, so counters such as minimiseCount must be read before
// the window is destroyed.
bool PlatformWindowHeadless::GetWindowRecord(PlatformWindowHandle window, WindowRecord* out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const WindowRecord* w = Find(window);
    if (!w)
        return false;
    *out = *w;
    return true;
}

std::vector<PlatformWindowHeadless::CapturedMessageBox> PlatformWindowHeadless::MessageBoxes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A copy, so the caller can read it without the lock while more boxes are recorded.
    return {m_boxes.begin(), m_boxes.end()};
}

std::vector<uint32_t> PlatformWindowHeadless::DefaultProcessed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_defaultProcessed.begin(), m_defaultProcessed.end()};
}
