// Window cursor states. The focus events arrive under a window event-list lock and take the
// cursor lock inside it, and window messages arrive under the window-system lock; so nothing
// here takes an event-list lock or the window-system lock while it holds the cursor lock.
#include "kestro/src/core/window/fWindowCursorSystem.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/window/fWindow.h"
#include "kestro/src/core/window/fWindowSystem.h"
#include "kestro/src/platform/PlatformWindow.h"
#include "kestro/src/platform/WindowConstants.h"

#include <atomic>
#include <new>

namespace
{
// Keeps one cursor state per window handle and makes the platform cursor follow it. Focus events
// and window messages update the state's focused and inside flags; `applied` remembers that the
// cursor has been set, so Update acts once per change. The states share the system's m_lock, and
// code that also needs a window's event-list locks takes those first. AcquireUse and ReleaseUse
// count users of one shared system, which Create publishes through this pointer before it hooks
// the window messages.
std::atomic<fWindowCursorSystem*> g_cursorSystem{nullptr};

// Holds the event-list locks of the three lists a cursor state listens to, in list order.
class WindowEventLocks
{
public:
    // A null window is accepted and locks nothing. The fixed order keeps two threads that lock the
    // same window from deadlocking; the destructor unlocks in reverse.
    explicit WindowEventLocks(fWindow* window) : m_window(window)
    {
        if (m_window)
            for (fWindowEvent e : kEvents)
                m_window->Events(e).Lock().Lock();
    }
    ~WindowEventLocks()
    {
        if (m_window)
            for (uint32_t i = 3; i-- > 0;)
                m_window->Events(kEvents[i]).Lock().Unlock();
    }

private:
    static constexpr fWindowEvent kEvents[3] = {fWindowEvent::FocusLost, fWindowEvent::FocusGained,
                                                fWindowEvent::Destroyed};
    fWindow* m_window;
};

// Moves the display count one step at a time until it is exactly `target` (0 shows, -1 hides).
void ForceDisplayCount(PlatformWindowBackend* backend, int32_t target)
{
    if (target >= 0)
    {
        // ShowCursor reports the count only after changing it, so the count is first pushed past
        // the target and then brought back. From -3 it climbs to 1 and one step down gives 0; from
        // 4 it goes to 5 and then down to 0.
        while (backend->ShowCursor(true) < 1)
        {
        }
        while (backend->ShowCursor(false) > 0)
        {
        }
    }
    else
    {
        // The same from the other side: from 0 it drops to -2, and one step up lands on -1.
        while (backend->ShowCursor(false) >= -1)
        {
        }
        while (backend->ShowCursor(true) < -1)
        {
        }
    }
}
}  // namespace

bool fWindowCursor::Apply()
{
    PlatformWindowBackend* backend = PlatformWindow::Get();
    if (!IsEffective())
    {
        // A state that is not effective must not leave the cursor hidden, so the count returns to
        // 0; false tells the caller that the cursor was not handled.
        ForceDisplayCount(backend, 0);
        return false;
    }
    ForceDisplayCount(backend, mode == fWindowCursorMode_Hidden ? -1 : 0);
    if (mode == fWindowCursorMode_Custom)
        backend->SetCursor(customCursor);
    else if (mode == fWindowCursorMode_Arrow)
        backend->SetCursor(backend->ArrowCursor());
    return true;
}

void fWindowCursor::Update()
{
    // Clearing the flag here makes the next effective moment set the cursor again. The callers in
    // this file hold the cursor lock.
    if (!IsEffective())
        applied = 0;
    else if (!applied)
    {
        Apply();
        applied = 1;
    }
}

void fWindowCursor::FocusGainedListener::OnWindowEvent(const fWindowEventArgs&)
{
    fScopedLock hold(*owner->lock);
    owner->focused = 1;
    // Focus has just been set, so `inside` decides. If the pointer is elsewhere, the cursor is set
    // later, when a set-cursor message marks the window as inside.
    if (!owner->inside)
        owner->applied = 0;
    else if (!owner->applied)
    {
        owner->Apply();
        owner->applied = 1;
    }
}

void fWindowCursor::FocusLostListener::OnWindowEvent(const fWindowEventArgs&)
{
    fScopedLock hold(*owner->lock);
    // `inside` is kept, so regaining focus with the pointer still over the window applies the
    // cursor at once.
    owner->focused = 0;
    owner->applied = 0;
}

void fWindowCursor::DestroyedListener::OnWindowEvent(const fWindowEventArgs& args)
{
    // Only this list's lock is held here; the window's other lists are detached when it goes,
    // so the state just forgets the window.
    args.window->Events(fWindowEvent::Destroyed).Unsubscribe(this);
    fScopedLock hold(*owner->lock);
    // Written under the cursor lock because Destroy reads it there; once it is null, Destroy takes
    // no event-list locks for this state.
    owner->window = nullptr;
}

bool fWindowCursorSystem::Create(fWindowCursorSystem** holder)
{
    void* mem = MemAllocAligned(16, sizeof(fWindowCursorSystem));
    if (!mem)
        return false;
    auto* system = new (mem) fWindowCursorSystem;
    system->m_arrow = PlatformWindow::Get()->ArrowCursor();
    if (holder)
        *holder = system;
    // Published before the callback is added, so the first message already finds the system. The
    // release store pairs with the acquire load in Get, which makes the finished object visible to
    // other threads.
    g_cursorSystem.store(system, std::memory_order_release);
    fWindowSystem::AddMessageCallback(&fWindowCursorSystem::OnWindowMessage);
    return true;
}

fWindowCursorSystem* fWindowCursorSystem::Get()
{
    return g_cursorSystem.load(std::memory_order_acquire);
}

namespace
{
std::atomic<int32_t> g_cursorUses{0};
fWindowCursorSystem* g_sharedCursorSystem = nullptr;
}

bool fWindowCursorSystem::AcquireUse()
{
    // fetch_add returns the old count, so 0 marks the first user, who creates the system.
    // ReleaseUse likewise sees 1 for the last user and destroys it.
    if (g_cursorUses.fetch_add(1, std::memory_order_acq_rel) == 0)
        return Create(&g_sharedCursorSystem);
    return true;
}

void fWindowCursorSystem::ReleaseUse()
{
    if (g_cursorUses.fetch_sub(1, std::memory_order_acq_rel) == 1)
        Destroy(&g_sharedCursorSystem);
}

void fWindowCursorSystem::Unsubscribe(fWindowCursor* state)
{
    // Goes by each listener's own source list and not by state->window, which DestroyedListener
    // may already have set to null.
    if (fWindowEventList* list = state->onFocusGained.Source())
        list->Unsubscribe(&state->onFocusGained);
    if (fWindowEventList* list = state->onFocusLost.Source())
        list->Unsubscribe(&state->onFocusLost);
    if (fWindowEventList* list = state->onDestroyed.Source())
        list->Unsubscribe(&state->onDestroyed);
}

void fWindowCursorSystem::FreeState(fWindowCursor* state)
{
    // The listeners are members of the state, so they must have left their lists before this runs.
    state->~fWindowCursor();
    MemFree(state);
}

void fWindowCursorSystem::Destroy(fWindowCursorSystem** holder)
{
    // Without a usable holder, the globally published system is the one destroyed.
    fWindowCursorSystem* system = holder && *holder ? *holder : Get();
    if (!system)
        return;
    // Take every state out of the map first; then leave each window's lists under that
    // window's locks, which waits out any focus event still running for the state.
    fArray<fWindowCursor*> states;
    {
        fScopedLock hold(system->m_lock);
        for (auto* n = system->m_states.Begin(); n; n = system->m_states.Next(n))
            states.PushBack(n->value);
        system->m_states.Clear();
        system->m_underCursor.Clear();
    }
    for (fWindowCursor* state : states)
    {
        fWindow* window;
        {
            fScopedLock hold(system->m_lock);
            window = state->window;
        }
        // Taken with the cursor lock released: focus events hold a list lock while they wait for
        // the cursor lock, so the opposite order could deadlock.
        WindowEventLocks locks(window);
        Unsubscribe(state);
        FreeState(state);
    }
    fWindowSystem::RemoveMessageCallback(&fWindowCursorSystem::OnWindowMessage);
    fWindowCursorSystem* expected = system;
    // Clears the global pointer only if it still names this system, so a different one published
    // since then stays.
    g_cursorSystem.compare_exchange_strong(expected, nullptr);
    if (holder)
        *holder = nullptr;
    system->~fWindowCursorSystem();
    MemFree(system);
}

void fWindowCursorSystem::SetWindowCursor(fWindow* window, int32_t mode, uint64_t customCursor)
{
    if (!window)
        return;
    PlatformWindowBackend* backend = PlatformWindow::Get();
    // Read before the cursor lock: these take the window-system lock.
    const bool focused = fWindow::HasFocus(window);
    int32_t x = 0, y = 0;
    const bool havePos = backend->GetCursorPos(&x, &y);
    const bool inside = havePos && backend->WindowFromPoint(x, y) == window->handle;

    WindowEventLocks locks(window);
    fScopedLock hold(m_lock);
    // The old state goes before the mode is looked at, and it leaves its lists before its memory
    // is freed.
    if (fWindowCursor** existing = m_states.Find(window->handle))
    {
        fWindowCursor* old = *existing;
        Unsubscribe(old);
        FreeState(old);
        m_states.Erase(window->handle);
    }
    // A mode outside the range from Arrow to Custom therefore just removes the window's state.
    if (mode < fWindowCursorMode_Arrow || mode > fWindowCursorMode_Custom)
        return;
    void* mem = MemAllocAligned(16, sizeof(fWindowCursor));
    if (!mem)
        return;
    auto* state = new (mem) fWindowCursor;
    state->window = window;
    state->mode = mode;
    state->customCursor = mode == fWindowCursorMode_Custom ? customCursor : 0;
    state->lock = &m_lock;
    state->focused = focused ? 1 : 0;
    state->onFocusGained.owner = state;
    state->onFocusLost.owner = state;
    state->onDestroyed.owner = state;
    // Inserted before subscribing, so a failed insert can free the state without detaching
    // listeners.
    if (!m_states.Insert(window->handle, state).node)
    {
        FreeState(state);
        return;
    }
    window->Events(fWindowEvent::FocusGained).Subscribe(&state->onFocusGained);
    window->Events(fWindowEvent::FocusLost).Subscribe(&state->onFocusLost);
    window->Events(fWindowEvent::Destroyed).Subscribe(&state->onDestroyed);
    state->inside = inside ? 1 : 0;
    // Sets the cursor now if the state is already effective, since no focus event need follow.
    state->Update();
    // Moving the cursor onto itself makes the system send the cursor messages again.
    if (havePos)
        backend->SetCursorPos(x, y);
}

bool fWindowCursorSystem::HasState(void* handle)
{
    fScopedLock hold(m_lock);
    return m_states.Contains(handle);
}

bool fWindowCursorSystem::ClipCursor(fWindow* window, const fCursorRect* rect)
{
    PlatformWindowBackend* backend = PlatformWindow::Get();
    if (!rect)
    {
        // A null rectangle lifts the clipping, whichever window was passed.
        backend->ClipCursor(nullptr);
        return true;
    }
    PlatformRect clip{rect->left, rect->top, rect->right, rect->bottom};
    if (window)
    {
        // With a window the rectangle is in client coordinates: {0, 0, 800, 600} with the client
        // origin at (100, 50) becomes {100, 50, 900, 650}. Without one it is taken as screen
        // coordinates.
        backend->ClientToScreen(window->handle, &clip.left, &clip.top);
        backend->ClientToScreen(window->handle, &clip.right, &clip.bottom);
        // An unfocused window does not confine the cursor; the call still returns true.
        if (!fWindow::HasFocus(window))
            return true;
    }
    backend->ClipCursor(&clip);
    return true;
}

bool fWindowCursorSystem::ApplyForWindow(void* handle)
{
    fScopedLock hold(m_lock);
    fWindowCursor** state = m_states.Find(handle);
    // False both when the window has no state and when its state is not effective, so default
    // processing goes ahead.
    return state && (*state)->Apply();
}

bool fWindowCursorSystem::OnWindowMessage(int64_t* result, void* window, uint32_t message, uint64_t, int64_t lParam)
{
    fWindowCursorSystem* system = Get();
    if (!system)
        return false;
    // The low word of lParam is the hit-test code, so this branch handles the pointer over the
    // client area.
    if (message == fWin::kWmSetCursor && fWin::LowWord(uint64_t(lParam)) == fWin::kHtClient)
    {
        {
            fScopedLock hold(system->m_lock);
            // Recorded even for windows without a cursor state, since IsCursorOverAnyWindow counts
            // those too.
            system->m_underCursor.Insert(window);
            if (fWindowCursor** state = system->m_states.Find(window))
            {
                (*state)->inside = 1;
                (*state)->Update();
            }
        }
        // Called after the block above has released the lock, because ApplyForWindow takes it
        // itself. It sets the cursor again on each such message, even when Update had nothing to
        // do.
        if (system->ApplyForWindow(window))
        {
            // Handled: the default processing would put the class cursor back.
            *result = 0;
            return true;
        }
        return false;
    }
    // The pointer is over the frame or has left the window. Once the state is not effective,
    // ApplyForWindow brings back a hidden cursor, and returning false lets default processing
    // choose the frame's cursor.
    if (message == fWin::kWmSetCursor || message == fWin::kWmMouseLeave)
    {
        {
            fScopedLock hold(system->m_lock);
            system->m_underCursor.EraseKey(window);
            if (fWindowCursor** state = system->m_states.Find(window))
            {
                (*state)->inside = 0;
                (*state)->applied = 0;
            }
        }
        system->ApplyForWindow(window);
        return false;
    }
    // Moves set the cursor again without changing the flags, and the message still goes on to
    // other handling.
    if (message == fWin::kWmMouseMove)
        system->ApplyForWindow(window);
    return false;
}

bool fWindowCursorSystem::IsCursorOverAnyWindow()
{
    fScopedLock lock(m_lock);
    // Holds the handles whose latest message put the pointer over their client area; leaving it
    // erases the handle.
    return m_underCursor.Size() != 0;
}
