// SDL2 window back end: events are translated by fTranslateSdlEvent and handed to the window
// procedure from the window thread's pump; queued operations run there first.
#include "kestro/src/platform/PlatformWindowSdl.h"

#include "kestro/src/platform/DebugOutput.h"

#include "kestro/src/platform/SdlEventTranslation.h"
#include "kestro/src/platform/SdlLibrary.h"
#include "kestro/src/platform/ThreadMessageQueue.h"
#include "kestro/src/platform/WindowConstants.h"

#include <cstdio>
#include <new>
#include <cstring>

namespace
{
// Poll takes no argument, so it finds its instance here. Start sets it and Stop clears it, so one
// back end can be polled at a time.
PlatformWindowSdl* g_sdl = nullptr;

SDL_Window* AsSdl(PlatformWindowHandle h) { return static_cast<SDL_Window*>(h); }

// Reads back the name EnumerateMonitors writes: "sdl:2" gives 2. Text of another form gives -1,
// which GetDisplayMode refuses.
int DisplayOfDevice(const char* device)
{
    int index = -1;
    return sscanf(device, "sdl:%d", &index) == 1 ? index : -1;
}

// Right and bottom edges lie outside: a rectangle from 0 to 100 holds x = 99 but not x = 100, so
// windows side by side share no pixel.
bool SdlRectContains(const PlatformRect& r, int32_t x, int32_t y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}
}  // namespace

bool PlatformWindowSdl::OnWindowThread() const
{
    return m_windowThreadId == fThreadMessages::CurrentThreadId();
}

bool PlatformWindowSdl::Start(PlatformWindowProc proc)
{
    if (!fSdlLibrary::Get())
        return false;
    // With "0", SDL leaves a fullscreen window up when it loses the focus instead of minimising
    // it.
    fSdl().SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (!fSdlStartSubsystems(SDL_INIT_VIDEO))
    {
        // The window system then starts headless: say why.
        char line[320];
        snprintf(line, sizeof line, "window: SDL2's video does not start (%s); using the headless window back end",
                 fSdl().SDL_GetError());
        fPlatformDebugOutputLine(line);
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_proc = proc;
    // The thread that calls Start becomes the window thread; RunOrQueue compares against this id
    // to decide whether an operation may run at once.
    m_windowThreadId = fThreadMessages::CurrentThreadId();
    m_arrow = fSdl().SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    g_sdl = this;
    fThreadMessages::EnsureQueue();
    // Registered last, because Poll relies on g_sdl and m_proc, which are set above.
    fThreadMessages::SetEventSource(&PlatformWindowSdl::Poll);
    return true;
}

void PlatformWindowSdl::Stop()
{
    // Unhooked before the teardown, so that the queue stops calling Poll while windows and cursors
    // go away.
    fThreadMessages::SetEventSource(nullptr);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (Mirror& m : m_windows)
        fSdl().SDL_DestroyWindow(m.window);
    m_windows.clear();
    m_pending.clear();
    for (CursorSlot* slot : m_cursors)
        FreeCursorSlot(slot);
    m_cursors.clear();
    if (m_arrow)
        fSdl().SDL_FreeCursor(m_arrow);
    m_arrow = nullptr;
    m_proc = nullptr;
    g_sdl = nullptr;
    // Comes last: the windows and cursors freed above belong to SDL's video subsystem.
    fSdlStopSubsystems(SDL_INIT_VIDEO);
}

// On the window thread the operation runs before this returns; from another thread it waits for
// the next Poll, so a caller's true then means accepted, not done. Callers often hold m_mutex
// already, which is why it is recursive. Queued lambdas must capture by value whatever may be gone
// by then.
void PlatformWindowSdl::RunOrQueue(std::function<void()> op)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (OnWindowThread())
        op();
    else
        m_pending.push_back(std::move(op));
}

// Callback for fTranslateSdlEvent, called while Poll holds m_mutex. It refuses a window without a
// mirror, such as one destroyed while its events were still waiting in SDL.
bool PlatformWindowSdl::Lookup(void* user, uint32_t sdlWindowId, SdlWindowInfo* out)
{
    auto* self = static_cast<PlatformWindowSdl*>(user);
    SDL_Window* w = fSdl().SDL_GetWindowFromID(sdlWindowId);
    if (!w || !self->FindLocked(w))
        return false;
    out->handle = w;
    fSdl().SDL_GetWindowSize(w, &out->width, &out->height);
    // Buttons and modifiers are read as they stand at the lookup; they do not come from the event
    // itself.
    out->buttons = fSdl().SDL_GetMouseState(nullptr, nullptr);
    out->keyMods = uint32_t(fSdl().SDL_GetModState());
    return true;
}

void PlatformWindowSdl::Poll()
{
    PlatformWindowSdl* self = g_sdl;
    if (!self)
        return;
    std::vector<std::function<void()>> ops;
    {
        std::lock_guard<std::recursive_mutex> lock(self->m_mutex);
        // The whole batch is taken and run under one lock, so other threads' calls wait until it
        // is done. They run before the events are read, so the events below meet windows already
        // changed.
        ops.swap(self->m_pending);
        for (auto& op : ops)
            op();
    }
    SDL_Event event;
    while (fSdl().SDL_PollEvent(&event))
    {
        // The observer sees the raw event, even one that translates to no message, and is called
        // without the lock.
        if (SdlEventObserver observer = fGetSdlEventObserver())
            observer(event);
        fThreadMessage messages[kSdlMaxMessagesPerEvent];
        uint32_t n;
        // Handles are copied because the procedure may create or destroy windows, which would
        // change m_windows during the delivery loop.
        std::vector<PlatformWindowHandle> all;
        {
            std::lock_guard<std::recursive_mutex> lock(self->m_mutex);
            n = fTranslateSdlEvent(event, &PlatformWindowSdl::Lookup, self, messages);
            for (Mirror& m : self->m_windows)
            {
                // The refresh on each event keeps the mirrors current, so GetWindowRect,
                // WindowFromPoint and ClientToScreen can answer on other threads without asking
                // SDL.
                self->RefreshMirrorLocked(m);
                all.push_back(m.window);
                // SDL's own report settles the flag that MinimiseWindow and SetWindowPos set ahead
                // of the real change.
                if (event.type == SDL_WINDOWEVENT && fSdl().SDL_GetWindowID(m.window) == event.window.windowID)
                {
                    if (event.window.event == SDL_WINDOWEVENT_MINIMIZED)
                        m.minimised = true;
                    else if (event.window.event == SDL_WINDOWEVENT_RESTORED ||
                             event.window.event == SDL_WINDOWEVENT_MAXIMIZED)
                        m.minimised = false;
                }
            }
            // Motion events carry window coordinates, while GetCursorPos reports screen
            // coordinates, hence the global query.
            if (event.type == SDL_MOUSEMOTION)
                fSdl().SDL_GetGlobalMouseState(&self->m_cursorX, &self->m_cursorY);
            // Focus is updated before delivery, so a handler that calls GetForegroundWindow sees
            // the new state. A loss counts only for the window that holds the focus: if B's gain
            // comes before A's loss, B keeps it.
            for (uint32_t i = 0; i < n; ++i)
            {
                if (messages[i].message == fWin::kWmSetFocus)
                    self->m_focus = messages[i].window;
                else if (messages[i].message == fWin::kWmKillFocus && self->m_focus == messages[i].window)
                    self->m_focus = nullptr;
            }
        }
        // The procedure runs without the back end's lock: it may call back in.
        PlatformWindowProc proc = self->m_proc;
        for (uint32_t i = 0; i < n && proc; ++i)
        {
            // A message without a window goes to each window that existed when the event was
            // translated.
            if (messages[i].window)
                proc(messages[i].window, messages[i].message, messages[i].wParam, messages[i].lParam);
            else
                for (PlatformWindowHandle h : all)
                    proc(h, messages[i].message, messages[i].wParam, messages[i].lParam);
        }
    }
}

// Returns the number of displays found even when it exceeds capacity: with three displays and room
// for two, two entries are filled and 3 is returned. A caller must not read past its own capacity.
uint32_t PlatformWindowSdl::EnumerateMonitors(PlatformMonitor* out, uint32_t capacity)
{
    const int count = fSdl().SDL_GetNumVideoDisplays();
    uint32_t written = 0;
    for (int i = 0; i < count; ++i)
    {
        SDL_Rect r;
        // A display without bounds is skipped and not counted, but names keep SDL's index: if
        // display 1 fails, out[1] is "sdl:2".
        if (fSdl().SDL_GetDisplayBounds(i, &r) != 0)
            continue;
        if (written < capacity)
        {
            PlatformMonitor& m = out[written];
            m = PlatformMonitor{};
            m.area = {r.x, r.y, r.x + r.w, r.y + r.h};
            m.flags = i == 0 ? fWin::kMonitorInfoPrimary : 0;  // SDL lists the primary display first
            // Ids start at 1, so no monitor has id 0.
            m.id = uint64_t(i) + 1;
            snprintf(m.device, sizeof(m.device), "sdl:%d", i);
        }
        ++written;
    }
    return written;
}

// Modes count from 0, and the first n past the last mode gives false, so a caller can step n
// upwards until the call fails. The outputs are written only on success.
bool PlatformWindowSdl::GetDisplayMode(const char* device, uint32_t n, uint32_t* width, uint32_t* height)
{
    const int display = DisplayOfDevice(device);
    SDL_DisplayMode mode;
    if (display < 0 || int(n) >= fSdl().SDL_GetNumDisplayModes(display) || fSdl().SDL_GetDisplayMode(display, int(n), &mode) != 0)
        return false;
    *width = uint32_t(mode.w);
    *height = uint32_t(mode.h);
    return true;
}

// The caller must hold m_mutex and drop the pointer before m_windows changes, since creating or
// destroying a window can move the mirrors.
PlatformWindowSdl::Mirror* PlatformWindowSdl::FindLocked(PlatformWindowHandle window)
{
    for (Mirror& m : m_windows)
        if (m.window == window)
            return &m;
    return nullptr;
}

// SDL gives position and size without the frame, so this is the client area in screen coordinates:
// a window at 100, 50 of 800 by 600 becomes 100, 50, 900, 650.
void PlatformWindowSdl::RefreshMirrorLocked(Mirror& m)
{
    int x, y, w, h;
    fSdl().SDL_GetWindowPosition(m.window, &x, &y);
    fSdl().SDL_GetWindowSize(m.window, &w, &h);
    m.client = {x, y, x + w, y + h};
}

PlatformWindowHandle PlatformWindowSdl::CreateWindow(const PlatformWindowParams& params)
{
    uint32_t flags = 0;
    if (!(params.style & fWin::kWsVisible))
        flags |= SDL_WINDOW_HIDDEN;
    // The whole mask is compared, so a style with only some of the caption bits counts as
    // borderless; SetStyle applies the same test.
    if ((params.style & fWin::kWsCaption) != fWin::kWsCaption)
        flags |= SDL_WINDOW_BORDERLESS;
    if (params.style & fWin::kWsThickFrame)
        flags |= SDL_WINDOW_RESIZABLE;
    // The default marker in x decides for both axes; y is then ignored.
    const int x = params.x == fWin::kCwUseDefault ? int(SDL_WINDOWPOS_UNDEFINED) : params.x;
    const int y = params.x == fWin::kCwUseDefault ? int(SDL_WINDOWPOS_UNDEFINED) : params.y;
    SDL_Window* w = fSdl().SDL_CreateWindow(params.title, x, y, params.width, params.height, flags);
    if (!w)
        return nullptr;
    // SDL keeps one icon per window; the large one serves both.
    const PlatformWindowIcon* icon = params.bigIcon ? params.bigIcon : params.smallIcon;
    if (icon && icon->pixels)
    {
        // The surface borrows the caller's pixels without changing them, hence the const_cast. A
        // row is four bytes per pixel, so a 32 pixel wide icon has a pitch of 128. SDL keeps its
        // own copy of the icon, so the surface can go right after.
        SDL_Surface* surface = fSdl().SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(icon->pixels), int(icon->width),
                                                                  int(icon->height), 32, int(icon->width * 4),
                                                                  SDL_PIXELFORMAT_ARGB8888);
        if (surface)
        {
            fSdl().SDL_SetWindowIcon(w, surface);
            fSdl().SDL_FreeSurface(surface);
        }
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_windows.push_back(Mirror{w, params.title ? params.title : "", {}});
    RefreshMirrorLocked(m_windows.back());
    return w;
}

bool PlatformWindowSdl::DestroyWindow(PlatformWindowHandle window)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (size_t i = 0; i < m_windows.size(); ++i)
    {
        if (m_windows[i].window != window)
            continue;
        fSdl().SDL_DestroyWindow(m_windows[i].window);
        m_windows.erase(m_windows.begin() + long(i));
        // Keeps GetForegroundWindow from returning a handle that no longer exists.
        if (m_focus == window)
            m_focus = nullptr;
        return true;
    }
    return false;
}

bool PlatformWindowSdl::FindWindow(const char* title)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const Mirror& m : m_windows)
        if (m.title == title)
            return true;
    return false;
}

// Closing is the one message with a default action; the window is destroyed at once and no further
// message is sent from here.
int64_t PlatformWindowSdl::DefaultProc(PlatformWindowHandle window, uint32_t message, uint64_t, int64_t)
{
    if (message == fWin::kWmClose)
        DestroyWindow(window);
    return 0;
}

bool PlatformWindowSdl::SetStyle(PlatformWindowHandle window, uint32_t style)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!FindLocked(window))
        return false;
    RunOrQueue([this, window, style] {
        // Checked again because the window may be destroyed between queuing and running; the check
        // above only decides the return value.
        if (!FindLocked(window))
            return;
        fSdl().SDL_SetWindowBordered(AsSdl(window), (style & fWin::kWsCaption) == fWin::kWsCaption ? SDL_TRUE : SDL_FALSE);
        fSdl().SDL_SetWindowResizable(AsSdl(window), (style & fWin::kWsThickFrame) ? SDL_TRUE : SDL_FALSE);
    });
    return true;
}

bool PlatformWindowSdl::SetWindowPos(PlatformWindowHandle window, int32_t x, int32_t y, int32_t width,
                                     int32_t height, uint32_t flags)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!FindLocked(window))
        return false;
    // Cleared at once, so that GetWindowRect stops reporting the minimised rectangle even while
    // the operation is still queued.
    FindLocked(window)->minimised = false;
    RunOrQueue([this, window, x, y, width, height, flags] {
        if (!FindLocked(window))
            return;
        // Restored first, so that the position and size go to a normal window.
        if (fSdl().SDL_GetWindowFlags(AsSdl(window)) & SDL_WINDOW_MINIMIZED)
            fSdl().SDL_RestoreWindow(AsSdl(window));
        fSdl().SDL_SetWindowPosition(AsSdl(window), x, y);
        fSdl().SDL_SetWindowSize(AsSdl(window), width, height);
        if (flags & fWin::kSwpShowWindow)
            fSdl().SDL_ShowWindow(AsSdl(window));
        // Hiding comes after showing, so it wins if both flags are set.
        if (flags & fWin::kSwpHideWindow)
            fSdl().SDL_HideWindow(AsSdl(window));
        // Without this, a GetWindowRect straight after the call would return the old rectangle
        // until the next event refreshed the mirror.
        RefreshMirrorLocked(*FindLocked(window));
    });
    return true;
}

bool PlatformWindowSdl::SetTitle(PlatformWindowHandle window, const char* title)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Mirror* m = FindLocked(window);
    if (!m)
        return false;
    // The mirror changes now, so FindWindow matches the new title before SDL has it. The operation
    // takes its own copy, as the caller's text may be gone when it runs.
    m->title = title ? title : "";
    RuntimeString copy = m->title;
    RunOrQueue([this, window, copy] {
        if (FindLocked(window))
            fSdl().SDL_SetWindowTitle(AsSdl(window), copy.c_str());
    });
    return true;
}

PlatformWindowHandle PlatformWindowSdl::GetForegroundWindow()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_focus;
}

bool PlatformWindowSdl::MinimiseWindow(PlatformWindowHandle window)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Mirror* m = FindLocked(window);
    if (!m)
        return false;
    m->minimised = true;
    RunOrQueue([this, window] {
        if (FindLocked(window))
            fSdl().SDL_MinimizeWindow(AsSdl(window));
    });
    return true;
}

// A minimised window reports kMinimisedEdge for all four edges, a rectangle of no size; otherwise
// the result is the mirrored client area, without the frame.
bool PlatformWindowSdl::GetWindowRect(PlatformWindowHandle window, PlatformRect* rect)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const Mirror* m = FindLocked(window);
    if (!m || !rect)
        return false;
    *rect = m->minimised ? PlatformRect{kMinimisedEdge, kMinimisedEdge, kMinimisedEdge, kMinimisedEdge} : m->client;
    return true;
}

// Calls are counted, and the cursor shows while the count is 0 or more: two hides give -2, one
// show gives -1 and still hides it, the next gives 0 and shows it.
int32_t PlatformWindowSdl::ShowCursor(bool show)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_cursorCount += show ? 1 : -1;
    const bool visible = m_cursorCount >= 0;
    RunOrQueue([visible] { fSdl().SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); });
    return m_cursorCount;
}

// This handle is an SDL_Cursor pointer, while CreateCursor hands out CursorSlot pointers;
// SetCursor tells them apart by searching the slots first.
uint64_t PlatformWindowSdl::ArrowCursor()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return uint64_t(reinterpret_cast<uintptr_t>(m_arrow));
}

uint64_t PlatformWindowSdl::CreateCursor(const PlatformCursorImage& image)
{
    if (image.width == 0 || image.height == 0 || !image.pixels)
        return 0;
    auto* slot = new (std::nothrow) CursorSlot;
    if (!slot)
        return 0;
    // Copied because the operation may run after the caller's buffer is gone, and the surface made
    // there borrows these pixels.
    slot->pixels.assign(image.pixels, image.pixels + uint64_t(image.width) * image.height);
    slot->width = image.width;
    slot->height = image.height;
    slot->hotX = image.hotX;
    slot->hotY = image.hotY;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_cursors.push_back(slot);
    RunOrQueue([slot] {
        SDL_Surface* surface = fSdl().SDL_CreateRGBSurfaceWithFormatFrom(slot->pixels.data(), int(slot->width), int(slot->height), 32,
                                                                  int(slot->width * 4), SDL_PIXELFORMAT_ARGB8888);
        // On failure the handle stays valid but has no SDL cursor behind it, so SetCursor with it
        // changes nothing.
        if (!surface)
            return;
        slot->cursor = fSdl().SDL_CreateColorCursor(surface, slot->hotX, slot->hotY);
        fSdl().SDL_FreeSurface(surface);
    });
    return uint64_t(reinterpret_cast<uintptr_t>(slot));
}

void PlatformWindowSdl::FreeCursorSlot(CursorSlot* slot)
{
    if (slot->cursor)
        fSdl().SDL_FreeCursor(slot->cursor);
    delete slot;
}

// The handle is only compared until a slot matches, so the arrow, zero or an already destroyed
// cursor is ignored without being dereferenced.
void PlatformWindowSdl::DestroyCursor(uint64_t cursor)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto* slot = reinterpret_cast<CursorSlot*>(uintptr_t(cursor));
    for (auto it = m_cursors.begin(); it != m_cursors.end(); ++it)
        if (*it == slot)
        {
            // Removed from the list at once, so a later SetCursor no longer finds it.
            m_cursors.erase(it);
            // Freed on the window thread, after any SetCursor queued before it.
            RunOrQueue([this, slot] { FreeCursorSlot(slot); });
            return;
        }
}

void PlatformWindowSdl::SetCursor(uint64_t cursor)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto* c = reinterpret_cast<SDL_Cursor*>(uintptr_t(cursor));
    for (CursorSlot* slot : m_cursors)
        if (uint64_t(reinterpret_cast<uintptr_t>(slot)) == cursor)
        {
            // The SDL cursor is read when the operation runs, not here, since its creation may
            // still be queued ahead of this.
            RunOrQueue([slot] {
                if (slot->cursor)
                    fSdl().SDL_SetCursor(slot->cursor);
            });
            return;
        }
    // Besides colour cursors only the arrow is an SDL cursor of this back end; a stale handle
    // (its cursor destroyed) changes nothing.
    if (!c || c != m_arrow)
        return;
    RunOrQueue([c] { fSdl().SDL_SetCursor(c); });
}

bool PlatformWindowSdl::GetCursorPos(int32_t* x, int32_t* y)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    *x = m_cursorX;
    *y = m_cursorY;
    return true;
}

bool PlatformWindowSdl::SetCursorPos(int32_t x, int32_t y)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Stored now, so that GetCursorPos returns the new position before the pointer is actually
    // moved.
    m_cursorX = x;
    m_cursorY = y;
    RunOrQueue([x, y] { fSdl().SDL_WarpMouseGlobal(x, y); });
    return true;
}

PlatformWindowHandle PlatformWindowSdl::WindowFromPoint(int32_t x, int32_t y)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Searched from the back, so the window created later wins where two overlap.
    for (size_t i = m_windows.size(); i-- > 0;)
        if (SdlRectContains(m_windows[i].client, x, y))
            return m_windows[i].window;
    return nullptr;
}

// Adds the mirrored client origin: with the client area at 100, 50, the point 10, 20 becomes 110,
// 70.
bool PlatformWindowSdl::ClientToScreen(PlatformWindowHandle window, int32_t* x, int32_t* y)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Mirror* m = FindLocked(window);
    if (!m)
        return false;
    *x += m->client.left;
    *y += m->client.top;
    return true;
}

bool PlatformWindowSdl::ClipCursor(const PlatformRect* rect)
{
    const bool clip = rect != nullptr;
    const PlatformRect r = clip ? *rect : PlatformRect{};
    RunOrQueue([this, clip, r] {
        for (Mirror& m : m_windows)
        {
            if (!clip)
            {
                fSdl().SDL_SetWindowMouseRect(m.window, nullptr);
                continue;
            }
            // SDL confines per window, in window coordinates.
            SDL_Rect local{r.left - m.client.left, r.top - m.client.top, r.right - r.left, r.bottom - r.top};
            // Only the window with the keyboard focus is confined, whereas a null rectangle
            // releases every window. For a clip from 100 to 500 and a client area starting at 80,
            // the local rectangle starts at 20 and is 400 wide.
            if (fSdl().SDL_GetKeyboardFocus() == m.window)
                fSdl().SDL_SetWindowMouseRect(m.window, &local);
        }
    });
    return true;
}

bool PlatformWindowSdl::GetClipboardText(PlatformWindowHandle, PlatformTextSink sink, void* user)
{
    // An empty clipboard is a success without a call to the sink; false means SDL gave no text
    // although it reported some.
    if (!fSdl().SDL_HasClipboardText())
        return true;
    char* text = fSdl().SDL_GetClipboardText();
    if (!text)
        return false;
    // The text is freed right after this call, so the sink must copy what it wants to keep.
    sink(user, text, std::strlen(text));
    fSdl().SDL_free(text);
    return true;
}

bool PlatformWindowSdl::SetClipboardText(PlatformWindowHandle, const char* utf8)
{
    return fSdl().SDL_SetClipboardText(utf8 ? utf8 : "") == 0;
}

void PlatformWindowSdl::ShowMessageBox(const char* title, const char* text, uint32_t)
{
    // Blocks until the user dismisses the box. The flags are ignored, so each box has the warning
    // look, and it has no parent window.
    fSdl().SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title, text, nullptr);
}
