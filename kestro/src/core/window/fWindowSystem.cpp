// Window-system globals, monitor snapshots, the window procedure and the clipboard. The lock
// guards the window list and map and the callback list; monitor snapshots are published with
// one atomic pointer and retired sets are freed only at shutdown.
#include "kestro/src/core/window/fWindowSystem.h"

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/startup/RunLoop.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/core/window/fWindow.h"
#include "kestro/src/core/window/fWindowCursorSystem.h"
#include "kestro/src/platform/PlatformWindow.h"
#include "kestro/src/platform/PlatformWindowHeadless.h"
#include "kestro/src/platform/WindowConstants.h"

#include <unicode/ustring.h>

#include <atomic>
#include <climits>
#include <new>

namespace
{
// Owns the process-wide window state and routes platform messages to windows. Init creates the
// globals, starts a back end and publishes the first monitor set; Shutdown destroys the windows,
// stops the back end and frees the globals. WindowProc finds the window by its handle, updates its
// description, raises its events, then offers the message to the callbacks before default
// handling. Monitor queries read an atomic snapshot without the lock. Many entry points give a
// neutral answer while the globals are null, but AddWindow, RemoveWindow and RegisterWindowClass
// need a completed Init.
struct WindowSystemGlobals
{
    fCriticalSection lock;
    fArray<fWindow*> windows;  // creation order; the first is the main window
    fHashMap<void*, fWindow*> map;
    fArray<fWindowMessageCallback> callbacks;
    std::atomic<fMonitorSet*> monitors{nullptr};
    bool classRegistered = false;
    const void* bigIcon = nullptr;
    const void* smallIcon = nullptr;
    PlatformWindowBackend* backend = nullptr;
};

WindowSystemGlobals* g_ws = nullptr;
std::atomic<int32_t> g_uses{0};
// Stands in when no set is published, so Monitors can return a reference and its callers need no
// null test.
const fMonitorSet g_noMonitors;

fMonitorSet* NewMonitorSet()
{
    void* mem = MemAllocAligned(16, sizeof(fMonitorSet));
    return mem ? new (mem) fMonitorSet : nullptr;
}

void FreeMonitorSets(fMonitorSet* set)
{
    while (set)
    {
        // The link has to be read before the set that holds it is freed.
        fMonitorSet* older = set->retired;
        set->~fMonitorSet();
        MemFree(set);
        set = older;
    }
}

// Reads every monitor the back end reports, with its display modes. Null when out of memory.
fMonitorSet* ReadMonitors(PlatformWindowBackend* backend)
{
    fMonitorSet* set = NewMonitorSet();
    if (!set)
        return nullptr;
    constexpr uint32_t kMaxMonitors = 64;
    PlatformMonitor found[kMaxMonitors];
    uint32_t n = backend->EnumerateMonitors(found, kMaxMonitors);
    // Keeps the loop inside the array if the back end returns a larger count.
    if (n > kMaxMonitors)
        n = kMaxMonitors;
    for (uint32_t i = 0; i < n; ++i)
    {
        const PlatformMonitor& m = found[i];
        // The count is raised at the end of the loop body, so here it is still the index this
        // monitor is about to get.
        if (m.flags & fWin::kMonitorInfoPrimary)
            set->primary = int32_t(set->count);
        set->handles.PushBack(m.id);
        // The values go in as left, right, top, bottom, not in the left, top, right, bottom order
        // used for PlatformRect.
        set->rects.PushBack(fMonitorRect{m.area.left, m.area.right, m.area.top, m.area.bottom});
        fArray<fDisplayMode>& modes = set->modes.EmplaceBack();
        uint32_t w, h;
        // Modes are numbered from 0, and the first index the back end rejects ends the list.
        for (uint32_t mode = 0; backend->GetDisplayMode(m.device, mode, &w, &h); ++mode)
            modes.PushBack(fDisplayMode{w, h});
        ++set->count;
    }
    return set;
}

void PublishMonitors(fMonitorSet* set)
{
    // A failed read leaves the current set in place.
    if (!set)
        return;
    fScopedLock lock(g_ws->lock);
    // The replaced set is chained, not freed, because readers hold references to it without a
    // lock. After sets A, B and C, C.retired is B and B.retired is A, and Shutdown frees the chain
    // starting from C.
    set->retired = g_ws->monitors.load(std::memory_order_relaxed);
    // The release store pairs with the acquire load in Monitors, so a reader that sees the pointer
    // also sees the filled set.
    g_ws->monitors.store(set, std::memory_order_release);
}

struct TextCollector
{
    fStringA text;
    // The user pointer carries the collector through a plain function pointer, which cannot
    // capture anything itself.
    static void Sink(void* user, const char* utf8, size_t length)
    {
        static_cast<TextCollector*>(user)->text = fStringA::FromChars(utf8, length);
    }
};
}  // namespace

bool fWindowSystem::Init()
{
    if (g_ws)
        return true;
    void* mem = MemAllocAligned(16, sizeof(WindowSystemGlobals));
    if (!mem)
        return false;
    g_ws = new (mem) WindowSystemGlobals;
    bool started = false;
    fMonitorSet* monitors = nullptr;
    RunOnWindowThreadOrHere([&] {
        PlatformWindowBackend* backend = PlatformWindow::Get();
        started = backend->Start(&fWindowSystem::WindowProc);
        PlatformWindowBackend* headless = PlatformWindow::Headless();
        // If the chosen back end does not start, the headless one is installed in its place, so
        // later calls to PlatformWindow::Get reach the one that runs. There is no second try when
        // headless was already the choice.
        if (!started && backend != headless)
        {
            backend = headless;
            PlatformWindow::Set(backend);
            started = backend->Start(&fWindowSystem::WindowProc);
        }
        g_ws->backend = backend;
        if (started)
            monitors = ReadMonitors(backend);
    });
    if (!started)
    {
        g_ws->~WindowSystemGlobals();
        MemFree(g_ws);
        g_ws = nullptr;
        return false;
    }
    // If the monitors could not be read, an empty set is tried; if that fails as well, nothing is
    // published and Monitors answers with g_noMonitors.
    PublishMonitors(monitors ? monitors : NewMonitorSet());
    return true;
}

void fWindowSystem::Shutdown()
{
    if (!g_ws)
        return;
    // Each round takes the first window afresh, so destroying it must also take it out of the list
    // or the loop would not end. The lock covers only the read, because event-list locks come
    // before this one in the lock order.
    for (;;)
    {
        fWindow* window = nullptr;
        {
            fScopedLock lock(g_ws->lock);
            if (g_ws->windows.IsEmpty())
                break;
            window = g_ws->windows[0];
        }
        fWindow::Destroy(window);
        fWindow::Free(window);
    }
    PlatformWindowBackend* backend = g_ws->backend;
    // The back end stops while the globals still exist, since a message delivered until then runs
    // through WindowProc, which reads them.
    RunOnWindowThreadOrHere([backend] { backend->Stop(); });
    g_ws->lock.Lock();
    g_ws->classRegistered = false;
    FreeMonitorSets(g_ws->monitors.exchange(nullptr));
    // The lock lives inside the globals, so it is released through this local copy before they are
    // destroyed.
    WindowSystemGlobals* ws = g_ws;
    g_ws = nullptr;
    ws->lock.Unlock();
    ws->~WindowSystemGlobals();
    MemFree(ws);
}

bool fWindowSystem::IsInitialised()
{
    return g_ws != nullptr;
}

bool fWindowSystem::AcquireUse()
{
    // fetch_add returns the count before the change, so only the step from 0 to 1 runs Init.
    if (g_uses.fetch_add(1) == 0)
        return Init();
    return true;
}

void fWindowSystem::ReleaseUse()
{
    // An old count of 1 means that this was the last use.
    if (g_uses.fetch_sub(1) == 1)
        Shutdown();
}

fCriticalSection* fWindowSystem::Lock()
{
    return g_ws ? &g_ws->lock : nullptr;
}

bool fWindowSystem::RegisterWindowClass(const fWindowDesc& desc)
{
    fScopedLock lock(g_ws->lock);
    if (!g_ws->classRegistered)
    {
        // Later windows share the class and its icons.
        g_ws->classRegistered = true;
        g_ws->bigIcon = desc.bigIcon;
        g_ws->smallIcon = desc.smallIcon;
    }
    return true;
}

void fWindowSystem::AddWindow(fWindow* window)
{
    fScopedLock lock(g_ws->lock);
    g_ws->windows.PushBack(window);
    // The handle is the key, so it must be set before this call and still be the same in
    // RemoveWindow.
    g_ws->map.Insert(window->handle, window);
}

void fWindowSystem::RemoveWindow(fWindow* window)
{
    fScopedLock lock(g_ws->lock);
    g_ws->map.Erase(window->handle);
    for (uint64_t i = 0; i < g_ws->windows.Count(); ++i)
    {
        if (g_ws->windows[i] == window)
        {
            // The order of the others is kept, so when the first window goes the next oldest
            // becomes the main window.
            g_ws->windows.Erase(i);
            break;
        }
    }
}

void fWindowSystem::AddMessageCallback(fWindowMessageCallback callback)
{
    if (!g_ws)
        return;
    fScopedLock lock(g_ws->lock);
    g_ws->callbacks.PushBack(callback);
}

void fWindowSystem::RemoveMessageCallback(fWindowMessageCallback callback)
{
    if (!g_ws)
        return;
    fScopedLock lock(g_ws->lock);
    // Going backwards, an erase does not shift entries still to be tested: with three callbacks
    // the indices are 2, 1, 0. A callback registered more than once loses all its entries.
    for (uint64_t i = g_ws->callbacks.Count(); i-- > 0;)
        if (g_ws->callbacks[i] == callback)
            g_ws->callbacks.Erase(i);
}

fWindow* fWindowSystem::FindWindow(void* handle)
{
    if (!g_ws)
        return nullptr;
    fScopedLock lock(g_ws->lock);
    fWindow** found = g_ws->map.Find(handle);
    return found ? *found : nullptr;
}

fWindow* fWindowSystem::GetMainWindow()
{
    if (!g_ws)
        return nullptr;
    fScopedLock lock(g_ws->lock);
    return g_ws->windows.IsEmpty() ? nullptr : g_ws->windows[0];
}

uint32_t fWindowSystem::WindowCount()
{
    if (!g_ws)
        return 0;
    fScopedLock lock(g_ws->lock);
    return uint32_t(g_ws->windows.Count());
}

void* fWindowSystem::GetMainWindowHandle()
{
    fWindow* main = GetMainWindow();
    if (!main)
        return nullptr;
    void* handle = main->handle;
    // Climbs to the outermost parent, because the main window may itself be a child window.
    while (void* parent = g_ws->backend->GetParent(handle))
        handle = parent;
    return handle;
}

const fMonitorSet& fWindowSystem::Monitors()
{
    // The reference stays valid until Shutdown, as replaced sets are kept. A caller that needs
    // matching values should take it once and read everything from it.
    fMonitorSet* set = g_ws ? g_ws->monitors.load(std::memory_order_acquire) : nullptr;
    return set ? *set : g_noMonitors;
}

void fWindowSystem::RereadMonitors()
{
    if (!g_ws)
        return;
    // A new snapshot beside the old one: a reader holding the old set keeps a consistent view.
    PublishMonitors(ReadMonitors(g_ws->backend));
}

bool fWindowSystem::GetClipboardTextUtf8(fStringA& out)
{
    if (!g_ws)
        return false;
    bool opened = false;
    TextCollector collector;
    void* owner = GetMainWindowHandle();
    PlatformWindowBackend* backend = g_ws->backend;
    // The lambda writes to locals by reference, so it has to finish before RunOnWindowThreadOrHere
    // returns.
    RunOnWindowThreadOrHere([&] { opened = backend->GetClipboardText(owner, &TextCollector::Sink, &collector); });
    // On failure out keeps its old value; if the clipboard opens but the sink is not called, it
    // becomes empty.
    if (opened)
        out = collector.text;
    return opened;
}

bool fWindowSystem::GetClipboardText(fStringW& out)
{
    fStringA utf8;
    if (!GetClipboardTextUtf8(utf8))
        return false;
    out = fStringW::FromUtf8(utf8.CStr(), utf8.Length());
    return true;
}

bool fWindowSystem::SetClipboardTextUtf8(const char* text)
{
    if (!g_ws)
        return false;
    bool ok = false;
    void* owner = GetMainWindowHandle();
    PlatformWindowBackend* backend = g_ws->backend;
    RunOnWindowThreadOrHere([&] { ok = backend->SetClipboardText(owner, text); });
    return ok;
}

bool fWindowSystem::SetClipboardText(const fStringW& text)
{
    const int32_t units = int32_t(text.Length());
    if (units == 0)
        return SetClipboardTextUtf8("");
    UErrorCode err = U_ZERO_ERROR;
    int32_t bytes = 0;
    // This call only measures: without a destination, ICU stores the byte count and reports an
    // overflow, which is the expected outcome here. A single euro sign is one unit and gives 3
    // bytes.
    u_strToUTF8(nullptr, 0, &bytes, reinterpret_cast<const UChar*>(text.CStr()), units, &err);
    if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err))
        return false;
    char* utf8 = static_cast<char*>(MemAllocAligned(16, size_t(bytes) + 1));
    if (!utf8)
        return false;
    // ICU functions do nothing when the code passed in already holds a failure, so the overflow
    // from measuring must be cleared.
    err = U_ZERO_ERROR;
    // The capacity includes the terminator: 3 bytes of text get a 4 byte buffer.
    u_strToUTF8(utf8, bytes + 1, &bytes, reinterpret_cast<const UChar*>(text.CStr()), units, &err);
    const bool ok = !U_FAILURE(err) && SetClipboardTextUtf8(utf8);
    MemFree(utf8);
    return ok;
}

int64_t fWindowSystem::WindowProc(void* handle, uint32_t message, uint64_t wParam, int64_t lParam)
{
    WindowSystemGlobals* ws = g_ws;
    if (!ws)
        return 0;
    // The lookup releases the lock again, and the cases below raise events outside their own
    // locked blocks, which keeps event-list locks ahead of this one.
    fWindow* window = FindWindow(handle);
    if (window)
    {
        switch (message)
        {
        case fWin::kWmMove:
        {
            // The position is packed as two signed 16-bit words, since a monitor left of or above
            // the primary has negative coordinates: a low word of 0xFFF6 is x = -10.
            const int32_t x = fWin::SignedLowWord(lParam);
            const int32_t y = fWin::SignedHighWord(lParam);
            const fMonitorSet& monitors = Monitors();
            int32_t index = -1;
            for (uint32_t i = 0; i < monitors.count; ++i)
            {
                const fMonitorRect& r = monitors.rects[i];
                // Right and bottom edges are exclusive, so a shared edge belongs to one monitor.
                // With monitors spanning 0 to 1920 and 1920 to 3840, x = 1920 picks the second and
                // is stored as 0.
                if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
                {
                    index = int32_t(i);
                    break;
                }
            }
            if (index >= 0)
            {
                const fMonitorRect& r = monitors.rects[uint32_t(index)];
                {
                    // fWindow::Apply replaces the description from the game side.
                    fScopedLock lock(ws->lock);
                    window->desc.x = x - r.left;
                    window->desc.y = y - r.top;
                    window->desc.monitor = index;
                }
                fWindow::RaiseEvent(window, fWindowEvent::Moved, x - r.left, y - r.top, &index);
            }
            else
            {
                // No monitor holds the corner: the description keeps its last position, and
                // listeners get screen coordinates with index -1.
                fWindow::RaiseEvent(window, fWindowEvent::Moved, x, y, &index);
            }
            break;
        }
        case fWin::kWmSize:
            // Other size reports, such as minimising, are skipped so that the description keeps
            // the last usable size.
            if (wParam == fWin::kSizeRestored || wParam == fWin::kSizeMaximized)
            {
                const int32_t width = int32_t(fWin::LowWord(uint64_t(lParam)));
                const int32_t height = int32_t(fWin::HighWord(uint64_t(lParam)));
                {
                    fScopedLock lock(ws->lock);
                    window->desc.width = width;
                    window->desc.height = height;
                }
                fWindow::RaiseEvent(window, fWindowEvent::Resized, width, height);
            }
            break;
        case fWin::kWmActivate:
            // Only the low word holds the activation state; the high word tells whether the window
            // is minimised.
            fWindow::RaiseEvent(window, fWin::LowWord(wParam) != fWin::kWaInactive ? fWindowEvent::Activated
                                                                                      : fWindowEvent::Deactivated);
            break;
        case fWin::kWmSetFocus:
            fWindow::RaiseEvent(window, fWindowEvent::FocusGained);
            break;
        case fWin::kWmKillFocus:
            fWindow::RaiseEvent(window, fWindowEvent::FocusLost);
            break;
        case fWin::kWmShowWindow:
            if (lParam == fWin::kSwParentOpening)
                fWindow::RaiseEvent(window, fWindowEvent::OwnerRestored);
            else if (lParam == fWin::kSwParentClosing)
                fWindow::RaiseEvent(window, fWindowEvent::OwnerMinimised);
            else if (lParam == 0)
            {
                // The window itself shown or hidden: its description follows, as for its size.
                fScopedLock lock(ws->lock);
                window->desc.visible = wParam != 0 ? 1 : 0;
            }
            break;
        case fWin::kWmClose:
        case fWin::kWmQuit:
        {
            uint8_t cancel = 0;
            fWindow::RaiseEvent(window, fWindowEvent::CloseRequested, 0, 0, &cancel);
            // Returning here skips the callbacks and the default handling, which would destroy the
            // window on a close message.
            if (cancel)
                return 0;
            break;
        }
        case fWin::kWmDisplayChange:
            // The new snapshot is published before the event, so listeners that call Monitors see
            // the changed layout.
            RereadMonitors();
            fWindow::RaiseEvent(window, fWindowEvent::DisplayChanged);
            break;
        case fWin::kWmGetMinMaxInfo:
        {
            // Lets a window grow past the desktop.
            auto* info = reinterpret_cast<PlatformMinMaxInfo*>(lParam);
            if (info)
            {
                info->maxTrackSize[0] = INT_MAX;
                info->maxTrackSize[1] = INT_MAX;
            }
            break;
        }
        default:
            break;
        }
    }

    // Messages for handles missing from the map arrive here too. A callback that handles the
    // message does not stop the ones after it, and they share one result, so the last to write it
    // decides the return value.
    int64_t result = 0;
    bool handled = false;
    {
        fScopedLock lock(ws->lock);
        // By index: a callback may add or remove callbacks (the lock is recursive).
        for (uint64_t i = 0; i < ws->callbacks.Count(); ++i)
            handled |= ws->callbacks[i](&result, handle, message, wParam, lParam);
    }
    if (handled)
        return result;
    return ws->backend->DefaultProc(handle, message, wParam, lParam);
}

bool fWindowSystem::IsCursorInsideGameWindow()
{
    PlatformWindowBackend* backend = PlatformWindow::Get();
    // Without a real back end there is no cursor to locate, so it counts as inside; with one but
    // no cursor system the answer is false.
    if (!backend || backend == static_cast<PlatformWindowBackend*>(PlatformWindow::Headless()))
        return true;
    fWindowCursorSystem* cursors = fWindowCursorSystem::Get();
    return cursors && cursors->IsCursorOverAnyWindow();
}
