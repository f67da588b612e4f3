// Window creation, re-application of a description, destruction and events.
#include "kestro/src/core/window/fWindow.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/startup/RunLoop.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/core/window/fWindowSystem.h"
#include "kestro/src/platform/PlatformWindow.h"
#include "kestro/src/platform/WindowConstants.h"

#include <new>

namespace
{
// Drives windows through the platform back end and keeps each window's description in step with
// it. Create validates first, then makes the native window and the object, and registers the
// object with fWindowSystem once both exist. Apply pushes style, placement and title, and stores
// the new description last, under the lock that GetDesc and IsVisible also take. Destroy removes
// the native window and the listeners but leaves the memory, which Free releases.
PlatformRect OuterRect(const fWindowDesc& desc, uint32_t style)
{
    PlatformRect outer{0, 0, desc.width, desc.height};
    // If the frame cannot be worked out, the client size serves as the outer size, so creation can
    // still go on.
    if (!PlatformWindow::Get()->AdjustWindowRect(&outer, style))
        outer = {0, 0, desc.width, desc.height};
    return outer;
}
}  // namespace

fWindow* fWindow::Create(const fWindowDesc& desc, int32_t* result)
{
    // Gives the later writes to *result a target when the caller passed null.
    int32_t dummy;
    if (!result)
        result = &dummy;
    // One monitor set for the whole call: the index is checked against the set it is read from.
    const fMonitorSet& monitors = fWindowSystem::Monitors();
    const int32_t valid = desc.Validate(monitors);
    if (valid != kWindowResultOk)
    {
        *result = valid;
        return nullptr;
    }
    fWindowSystem::RegisterWindowClass(desc);
    PlatformWindowBackend* backend = PlatformWindow::Get();
    // The title is what identifies a running instance, so this check comes before a window with
    // that title is created here.
    if (desc.singleInstance && backend->FindWindow(desc.title.CStr()))
    {
        *result = kWindowResultAlreadyRunning;
        return nullptr;
    }

    const uint32_t style = desc.GetStyle();
    const PlatformRect outer = OuterRect(desc, style);
    const fMonitorRect& mon = monitors.rects[uint32_t(desc.monitor)];
    PlatformWindowParams params;
    params.title = desc.title.CStr();
    params.style = style;
    params.parent = desc.parent;
    params.bigIcon = static_cast<const PlatformWindowIcon*>(desc.bigIcon);
    params.smallIcon = static_cast<const PlatformWindowIcon*>(desc.smallIcon);
    // The adjusted rectangle may start at negative coordinates, so the size is a difference: {-8,
    // -31, 1288, 728} gives 1296 by 759.
    params.width = outer.right - outer.left;
    params.height = outer.bottom - outer.top;
    // The default marker must reach the back end unchanged; adding the monitor's origin would turn
    // it into an ordinary coordinate.
    if (desc.x == fWin::kCwUseDefault)
    {
        params.x = fWin::kCwUseDefault;
        params.y = desc.y;
    }
    else
    {
        params.x = mon.left + desc.x;
        params.y = mon.top + desc.y;
    }
    // Borderless full screen covers the monitor exactly and overrides the position and size worked
    // out above, including a default position.
    if (desc.mode == fWindowMode_BorderlessFullScreen)
    {
        params.x = mon.left;
        params.y = mon.top;
        params.width = mon.right - mon.left;
        params.height = mon.bottom - mon.top;
    }
    void* handle = backend->CreateWindow(params);
    if (!handle)
    {
        *result = kWindowResultSystemCallFailed;
        return nullptr;
    }
    void* mem = MemAllocAligned(16, sizeof(fWindow));
    if (!mem)
    {
        // No fWindow owns the handle yet, so it has to be released here or it would leak.
        backend->DestroyWindow(handle);
        *result = kWindowResultSystemCallFailed;
        return nullptr;
    }
    auto* window = new (mem) fWindow;
    window->desc = desc;
    window->handle = handle;
    // Registered last, so that a lookup by handle finds an object whose description and handle are
    // already set.
    fWindowSystem::AddWindow(window);
    *result = kWindowResultOk;
    return window;
}

int32_t fWindow::Apply(fWindow* window, const fWindowDesc& desc)
{
    // One monitor set for the whole call, as in Create.
    const fMonitorSet& monitors = fWindowSystem::Monitors();
    const int32_t valid = desc.Validate(monitors);
    if (valid != kWindowResultOk)
        return valid;
    PlatformWindowBackend* backend = PlatformWindow::Get();
    const uint32_t style = desc.GetStyle();
    if (!backend->SetStyle(window->handle, style))
        return kWindowResultSystemCallFailed;

    const fMonitorRect mon = monitors.rects[uint32_t(desc.monitor)];
    fWindowDesc applied = desc;
    int32_t x, y, width, height;
    if (desc.mode == fWindowMode_Windowed)
    {
        const PlatformRect outer = OuterRect(desc, style);
        width = outer.right - outer.left;
        height = outer.bottom - outer.top;
        // A default x places the window at the monitor's origin, and y is then ignored as well.
        x = mon.left + (desc.x == fWin::kCwUseDefault ? 0 : desc.x);
        y = mon.top + (desc.x == fWin::kCwUseDefault ? 0 : desc.y);
    }
    else
    {
        x = mon.left;
        y = mon.top;
        width = mon.right - mon.left;
        height = mon.bottom - mon.top;
        // The stored position is relative to the monitor. On a monitor spanning 1920 to 4480 the
        // window goes to x 1920 with width 2560, while the description records x 0 and width 2560.
        // Other full-screen modes keep the requested values in the description.
        if (desc.mode == fWindowMode_BorderlessFullScreen)
        {
            applied.width = width;
            applied.height = height;
            applied.x = 0;
            applied.y = 0;
        }
    }
    // A windowed description that is not visible passes neither show nor hide, which leaves the
    // window's present visibility alone.
    uint32_t flags;
    if (desc.visible)
        flags = fWin::kSwpShowWindow | fWin::kSwpNoZOrder;
    else if (desc.mode == fWindowMode_Windowed)
        flags = fWin::kSwpNoActivate | fWin::kSwpNoZOrder;
    else
        flags = fWin::kSwpHideWindow | fWin::kSwpNoActivate | fWin::kSwpNoZOrder;
    if (!backend->SetWindowPos(window->handle, x, y, width, height, flags))
        return kWindowResultSystemCallFailed;
    if (!backend->SetTitle(window->handle, desc.title.CStr()))
        return kWindowResultSystemCallFailed;
    {
        // The window procedure updates the description on the window thread meanwhile.
        fScopedLock lock(*fWindowSystem::Lock());
        // Reached after the three back-end calls have succeeded, so an earlier return leaves the
        // old description in place.
        window->desc = applied;
    }
    return kWindowResultOk;
}

fWindowDesc fWindow::GetDesc(const fWindow* window)
{
    fCriticalSection* lock = fWindowSystem::Lock();
    if (!lock)
        return window->desc;
    fScopedLock hold(*lock);
    // The copy is made before the lock is released, so it cannot mix old and new fields.
    return window->desc;
}

bool fWindow::IsVisible(const fWindow* window)
{
    fCriticalSection* lock = fWindowSystem::Lock();
    if (!lock)
        return window->desc.visible != 0;
    fScopedLock hold(*lock);
    return window->desc.visible != 0;
}

void fWindow::DestroyOnWindowThread(fWindow* window)
{
    // Leaves the window system first; the Destroyed listeners then still see a valid handle,
    // because the native window goes last.
    fWindowSystem::RemoveWindow(window);
    RaiseEvent(window, fWindowEvent::Destroyed);
    PlatformWindow::Get()->DestroyWindow(window->handle);
}

void fWindow::Destroy(fWindow* window)
{
    if (!window)
        return;
    auto call = fMakeDelegate([window] { DestroyOnWindowThread(window); });
    // The delegate lives on this stack and captures the window, so Wait must finish before either
    // goes away.
    WindowThreadCallHandle handle = RunOnWindowThread(&call);
    // Without a window thread to post to, the caller's thread is the only one left to do it.
    if (!handle.Wait())
        DestroyOnWindowThread(window);
    for (uint32_t i = uint32_t(fWindowEvent::Count); i-- > 0;)
        window->events[i].Destroy();
    window->desc.title = fStringA();
}

void fWindow::Free(fWindow* window)
{
    if (!window)
        return;
    // The object was built by placement new in MemAllocAligned memory, so it needs an explicit
    // destructor call and MemFree, not delete.
    window->~fWindow();
    MemFree(window);
}

bool fWindow::HasFocus(const fWindow* window)
{
    PlatformWindowBackend* backend = PlatformWindow::Get();
    // Without the handle test, a window with no handle would match a null foreground or focus
    // window.
    return window->handle && (backend->GetForegroundWindow() == window->handle || backend->GetFocus() == window->handle);
}

void fWindow::RaiseEvent(fWindow* window, fWindowEvent kind, int32_t a, int32_t b, void* extra)
{
    fWindowEventArgs args;
    args.window = window;
    args.kind = kind;
    args.a = a;
    args.b = b;
    // The type behind extra depends on the event: an int32_t monitor index for Moved, a uint8_t
    // flag for CloseRequested. Listeners get the cancel pointer itself, so the flag must outlive
    // Raise.
    if (kind == fWindowEvent::Moved)
        args.monitor = extra ? *static_cast<int32_t*>(extra) : -1;
    if (kind == fWindowEvent::CloseRequested)
        args.cancel = static_cast<uint8_t*>(extra);
    window->Events(kind).Raise(args);
}
