// Per-window cursor modes (arrow, hidden, custom) made effective while the cursor is over the
// window's client area and the window has the focus; outside that the cursor is kept visible.
// Lock order: a window's event-list lock, then the window-system lock, then the cursor lock.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/core/window/fWindowEventList.h"

#include <cstdint>

class fWindow;
class fWindowCursorSystem;

enum fWindowCursorMode : int32_t
{
    fWindowCursorMode_Arrow = 0,
    fWindowCursorMode_Hidden = 1,
    fWindowCursorMode_Custom = 2,
};

struct fCursorRect
{
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// The cursor state of one window.
class fWindowCursor
{
public:
    fWindow* window = nullptr;  // null once the window has gone
    int32_t mode = fWindowCursorMode_Arrow;
    uint32_t flags = 0;
    uint64_t customCursor = 0;
    fCriticalSection* lock = nullptr;
    uint8_t focused = 0;
    uint8_t inside = 0;
    uint8_t applied = 0;

    bool IsEffective() const { return inside && focused; }
    // Pushes the state to the back end; false (after making the cursor visible) when the state
    // is not effective.
    bool Apply();
    void Update();

    // The three subscriptions on the window's event lists.
    class FocusGainedListener final : public fWindowEventListener
    {
    public:
        void OnWindowEvent(const fWindowEventArgs& args) override;
        fWindowCursor* owner = nullptr;
    };
    class FocusLostListener final : public fWindowEventListener
    {
    public:
        void OnWindowEvent(const fWindowEventArgs& args) override;
        fWindowCursor* owner = nullptr;
    };
    class DestroyedListener final : public fWindowEventListener
    {
    public:
        void OnWindowEvent(const fWindowEventArgs& args) override;
        fWindowCursor* owner = nullptr;
    };
    FocusGainedListener onFocusGained;
    FocusLostListener onFocusLost;
    DestroyedListener onDestroyed;
};

class fWindowCursorSystem
{
public:
    // Creates the system, stores it in *holder and in the process-wide pointer, and hooks it
    // into the window system's message callbacks.
    static bool Create(fWindowCursorSystem** holder);
    static void Destroy(fWindowCursorSystem** holder);
    static fWindowCursorSystem* Get();
    // Shared users (the shell, the input layer): takes a use and creates the system at the first;
    // gives one back and destroys it at the last.
    static bool AcquireUse();
    static void ReleaseUse();

    // Replaces the window's cursor state; a mode other than 0, 1 and 2 removes it.
    void SetWindowCursor(fWindow* window, int32_t mode, uint64_t customCursor);
    // Clips the cursor to a rectangle of the window's client area (screen coordinates when no
    // window is given); a null rectangle releases the clip. Always true.
    bool ClipCursor(fWindow* window, const fCursorRect* rect);
    bool ApplyForWindow(void* handle);
    bool HasState(void* handle);
    // True while the cursor is over the client area of at least one window.
    bool IsCursorOverAnyWindow();
    uint64_t ArrowCursor() const { return m_arrow; }

    static bool OnWindowMessage(int64_t* result, void* window, uint32_t message, uint64_t wParam, int64_t lParam);

private:
    fWindowCursorSystem() = default;
    ~fWindowCursorSystem() = default;
    // Takes the state out of its window's lists; the window's event locks are held by the caller.
    static void Unsubscribe(fWindowCursor* state);
    static void FreeState(fWindowCursor* state);

    fHashMap<void*, fWindowCursor*> m_states;
    fTreeSet<void*> m_underCursor;
    fCriticalSection m_lock;
    uint64_t m_arrow = 0;
};
