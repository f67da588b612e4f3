// The windows of the interface: movies whose script window object registers here. The manager
// keeps each window's rectangle, stacks them (the top one at depth 10, drawn over the others),
// lets the user drag them with snapping to the other windows' edges (closer than 10 pixels) and
// docking at the screen's left or bottom edge, resize them within their limits, shade them to
// their title bar, and keeps them on screen when the screen size changes. It answers the
// script's reports by calling the window object's "doSetLocation", "doSetSize", "doResize",
// "doUpdateDrag", "doShade" and "doUnshade". Screen pixels, origin top left, y down.
// Threads: the window movies call in from their advance tasks, which run in parallel, so one
// lock serialises every operation. A movie acts only on its own windows: a call into a window
// object goes into the calling movie, whose lock its task already holds, never into another's.
// ApplyScreenSize runs in the manager's frame work while no advance task does.
#pragma once

#include "interface/kit/KitValue.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstdint>

namespace movies
{
class InterfaceMovieManager;
class UIMovie;

class UIWindowManager
{
public:
    static constexpr int32_t kDockWidth = 200, kDockHeight = 200, kDockMargin = 5;
    static constexpr int32_t kSnapDistance = 10;
    static constexpr int32_t kFirstDepth = 10;
    enum DockState : int32_t
    {
        kDockedLeft = 0,
        kDockedBottom = 3,
        kFloating = 4,
    };

    // What registration reads from the window and options objects.
    struct Desc
    {
        int32_t x = 0, y = 0, width = 0, height = 0;
        int32_t minWidth = 0, minHeight = 0;
        int32_t maxWidth = 2147483647, maxHeight = 2147483647;
        int32_t titleHeight = 0;
        bool snappable = false;
    };
    // A window as the manager holds it (a copy, for the log and tests).
    struct State
    {
        int32_t x = 0, y = 0, width = 0, height = 0;
        int32_t dock = kFloating;
        bool anchored = false, shaded = false;
        int32_t depth = 0;
    };

    explicit UIWindowManager(InterfaceMovieManager* manager);
    virtual ~UIWindowManager();
    UIWindowManager(const UIWindowManager&) = delete;
    UIWindowManager& operator=(const UIWindowManager&) = delete;

    // The window object's "x", "y", "width", "height" and the options' "minWidth", "minHeight",
    // "maxWidth" (which limits the height too), "titleHeight" and "snappable"; the handle is a
    // new object of the movie with the window's "id". False (no window) without a movie instance.
    bool Register(const uikit::Value& window, const uikit::Value& options, UIMovie* movie, uikit::Value* handle);
    // The same from a description; the id of the new window (ids start at 0, never reused).
    uint64_t Register(const Desc& desc, const uikit::Value& window, UIMovie* movie);
    static Desc ReadDesc(const uikit::Value& window, const uikit::Value& options);
    // The handle's "id": integer kinds as they are, a Number truncated, anything else 0.
    static uint64_t HandleId(const uikit::Value& handle);

    // Each does nothing for an id that is not registered or whose window is another movie's
    // (a null caller acts on any window).
    void Unregister(UIMovie* caller, uint64_t id);
    void Reposition(UIMovie* caller, uint64_t id, int32_t x, int32_t y);
    void SetSize(UIMovie* caller, uint64_t id, int32_t width, int32_t height);
    void Reframe(UIMovie* caller, uint64_t id, int32_t x, int32_t y, int32_t width, int32_t height);
    void DragBegin(UIMovie* caller, uint64_t id);
    void DragMove(UIMovie* caller, uint64_t id, int32_t dx, int32_t dy);
    void DragEnd(UIMovie* caller, uint64_t id);
    void ResizeBegin(UIMovie* caller, uint64_t id);
    void ResizeMove(UIMovie* caller, uint64_t id, int32_t dw, int32_t dh);
    void ResizeEnd(UIMovie* caller, uint64_t id);
    void ToggleShade(UIMovie* caller, uint64_t id);
    void BringToFront(UIMovie* caller, uint64_t id);

    // Takes effect at the next ApplyScreenSize; the same size as now changes nothing.
    void SetScreenSize(int32_t width, int32_t height);
    // Moves every window left and up as far as it needs to fit (no lower bound).
    void ApplyScreenSize();

    uint32_t WindowCount();
    bool GetState(uint64_t id, State* out);
    // The ids from the top of the stack down.
    fArray<uint64_t> Stacking();
    int32_t ScreenWidth();
    int32_t ScreenHeight();

protected:
    // A call into the window object: the arguments as script integers, through its movie's
    // instance; the result is dropped.
    virtual void CallWindow(uint64_t id, const uikit::Value& window, UIMovie* movie, const char* method, const int32_t* args,
                            uint32_t count);
    // The cursor's x in the client area of the manager's platform window; false when it cannot
    // be read.
    virtual bool CursorClientX(int32_t* x);

private:
    struct Window;
    Window* Find(UIMovie* caller, uint64_t id) const;
    void Call(Window& w, const char* method, const int32_t* args, uint32_t count);
    void Call2(Window& w, const char* method, int32_t a, int32_t b);
    void Restack();
    void ToFront(Window& w);
    void SetSizeLocked(Window& w, int32_t width, int32_t height);
    int32_t CursorAnchoredX(const Window& w, int32_t oldWidth, int32_t newWidth);
    // The first edge of the rectangle that snaps to the other window, -1 when none.
    static int32_t SnapEdge(const int32_t m[4], const Window& other);

    InterfaceMovieManager* m_manager;
    fTreeMap<uint64_t, Window*> m_windows;
    fArray<Window*> m_stack;  // top first
    uint64_t m_nextId = 0;
    int32_t m_screenWidth = 0, m_screenHeight = 0;
    bool m_pendingChanged = false;
    int32_t m_pendingWidth = 0, m_pendingHeight = 0;
    fCriticalSection m_lock;
};
}  // namespace movies
