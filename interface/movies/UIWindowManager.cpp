// The window manager: registration, stacking, drags with snapping and docking, resizes, shading
// and the screen size.
#include "interface/movies/UIWindowManager.h"

#include "interface/movies/InterfaceMovieManager.h"
#include "interface/movies/InterfaceRenderManager.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/UIMovie.h"
#include "interface/movies/UIScriptBridge.h"
#include "kestro/src/platform/PlatformWindow.h"

#include <cmath>
#include <new>

namespace movies
{
// Keeps the registered windows in two containers: m_windows owns the records by id, and m_stack
// lists the same pointers from the top down. An operation takes m_lock, looks the record up
// through Find, changes it and tells the script object through CallWindow. A drag or resize runs
// as begin, moves, end: begin stores base values, a move adds its offsets to them and leaves the
// outcome in currentA and currentB, and end commits those to the rectangle. A new screen size
// waits in the pending fields until ApplyScreenSize.
struct UIWindowManager::Window
{
    uint64_t id = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t minWidth = 0, minHeight = 0, maxWidth = 2147483647, maxHeight = 2147483647;
    bool snappable = false;
    int32_t titleHeight = 0;
    // The state found by the latest drag move. It outlives the drag, so the next DragBegin can
    // tell that the floating size has to be restored.
    int32_t dock = kFloating;
    // The size from before docking, written by DragMove when the window docks and read back by
    // DragBegin.
    int32_t savedWidth = 0, savedHeight = 0;
    // True between a begin and its end. Meanwhile SetSizeLocked shifts x so that the cursor keeps
    // its relative place across the width.
    bool anchored = false;
    int32_t baseA = 0, baseB = 0;        // the origin at drag begin, or the size at resize begin
    int32_t currentA = 0, currentB = 0;  // the dragged position, or the size being resized to
    bool shaded = false;
    // Has a meaning only while shaded is true.
    int32_t unshadedHeight = 0;
    int32_t depth = 0;
    uikit::Value object;
    UIMovie* movie = nullptr;

    // Edges are numbered 0 left, 1 right, 2 top, 3 bottom, the same order as the arrays handed to
    // SnapEdge.
    int32_t Edge(int32_t i) const { return i == 0 ? x : i == 1 ? x + width : i == 2 ? y : y + height; }
};

namespace
{
// Sums are formed in 64 bits and saturated here, because script offsets can lie near the 32-bit
// limits: 2147483647 + 10 gives 2147483647 instead of overflowing.
int32_t Clamp64(int64_t v)
{
    return v > 2147483647 ? 2147483647 : v < -2147483647 - 1 ? int32_t(-2147483647 - 1) : int32_t(v);
}

int32_t Max(int32_t a, int32_t b)
{
    return a > b ? a : b;
}

int32_t Min(int32_t a, int32_t b)
{
    return a < b ? a : b;
}
}  // namespace

UIWindowManager::UIWindowManager(InterfaceMovieManager* manager) : m_manager(manager) {}

UIWindowManager::~UIWindowManager()
{
    // m_stack holds the same pointers, so deleting through the map alone frees each record once.
    for (auto& entry : m_windows)
        delete entry.Value();
    m_windows.Clear();
    m_stack.Clear();
}

uint64_t UIWindowManager::HandleId(const uikit::Value& handle)
{
    uikit::Value id;
    if (!handle.GetMember("id", &id))
        return 0;
    switch (id.Type())
    {
    case uikit::kValueInt:
        return uint64_t(int64_t(id.GetInt()));
    case uikit::kValueUInt:
        return id.GetUInt();
    case uikit::kValueNumber:
    {
        const double n = id.GetNumber();
        // NaN fails the comparisons and gives 0. The upper bound lies a little below 2^64, beyond
        // which the conversion would be undefined.
        return n >= 0.0 && n < 1.8e19 ? uint64_t(n) : 0;
    }
    default:
        return 0;
    }
}

UIWindowManager::Desc UIWindowManager::ReadDesc(const uikit::Value& window, const uikit::Value& options)
{
    Desc d;
    const auto read = [](const uikit::Value& object, const char* name, int32_t& out) {
        uikit::Value v;
        if (!object.GetMember(name, &v))
            return;
        const uint32_t type = v.Type();
        // A missing member leaves the default in place, while a present one that is not a number
        // gives 0.
        out = type == uikit::kValueInt || type == uikit::kValueUInt || type == uikit::kValueNumber ? UIScriptBridge::IntOf(v) : 0;
    };
    read(window, "x", d.x);
    read(window, "y", d.y);
    read(window, "width", d.width);
    read(window, "height", d.height);
    read(options, "minWidth", d.minWidth);
    read(options, "minHeight", d.minHeight);
    read(options, "maxWidth", d.maxWidth);
    // There is no height maximum of its own: "maxWidth" limits both.
    d.maxHeight = d.maxWidth;
    read(options, "titleHeight", d.titleHeight);
    uikit::Value snappable;
    d.snappable = options.GetMember("snappable", &snappable) && snappable.Type() == uikit::kValueBoolean && snappable.GetBoolean();
    return d;
}

bool UIWindowManager::Register(const uikit::Value& window, const uikit::Value& options, UIMovie* movie, uikit::Value* handle)
{
    MovieInstance* instance = movie ? movie->Instance() : nullptr;
    // The handle is created before the window, so a failure here leaves nothing registered.
    if (!instance || !instance->CreateObjectValue(handle, nullptr, nullptr, 0))
        return false;
    const uint64_t id = Register(ReadDesc(window, options), window, movie);
    uikit::Value number;
    // A double holds whole numbers exactly up to 2^53, so HandleId gets the same id back up to
    // there.
    number.SetNumber(double(id));
    instance->SetMember(*handle, "id", number);
    return true;
}

uint64_t UIWindowManager::Register(const Desc& desc, const uikit::Value& window, UIMovie* movie)
{
    fScopedLock lock(m_lock);
    Window* w = new (std::nothrow) Window;
    // The id is used up even when the allocation failed. The caller then holds an id that Find
    // does not know, and later calls with it do nothing.
    const uint64_t id = m_nextId++;
    if (!w)
        return id;
    w->id = id;
    w->x = desc.x, w->y = desc.y, w->width = desc.width, w->height = desc.height;
    w->minWidth = desc.minWidth, w->minHeight = desc.minHeight;
    w->maxWidth = desc.maxWidth, w->maxHeight = desc.maxHeight;
    w->titleHeight = desc.titleHeight;
    w->snappable = desc.snappable;
    w->object = window;
    w->movie = movie;
    m_windows.FindOrAdd(id) = w;
    // A new window goes on top and pushes the rest one deeper: the first window gets depth 10, and
    // when a second arrives, that one gets 10 and the first 11.
    m_stack.Insert(uint64_t(0), w);
    Restack();
    return id;
}

// Call this with m_lock held and use the pointer only under that lock, since Unregister deletes
// the record.
UIWindowManager::Window* UIWindowManager::Find(UIMovie* caller, uint64_t id) const
{
    Window* const* found = m_windows.FindValue(id);
    if (!found || (caller && (*found)->movie != caller))
        return nullptr;
    return *found;
}

void UIWindowManager::CallWindow(uint64_t, const uikit::Value& window, UIMovie* movie, const char* method, const int32_t* args,
                                 uint32_t count)
{
    MovieInstance* instance = movie ? movie->Instance() : nullptr;
    if (!instance)
        return;
    uikit::Value values[4], result;
    // The array has room for four arguments; further ones are dropped here and left out of the
    // count passed on.
    for (uint32_t i = 0; i < count && i < 4; ++i)
        values[i].SetInt(args[i]);
    instance->InvokeMethod(window, method, &result, values, count < 4 ? count : 4);
}

void UIWindowManager::Call(Window& w, const char* method, const int32_t* args, uint32_t count)
{
    CallWindow(w.id, w.object, w.movie, method, args, count);
}

void UIWindowManager::Call2(Window& w, const char* method, int32_t a, int32_t b)
{
    const int32_t args[2] = {a, b};
    Call(w, method, args, 2);
}

bool UIWindowManager::CursorClientX(int32_t* x)
{
    void* window = m_manager ? m_manager->GetPlatformWindow() : nullptr;
    PlatformWindowBackend* backend = PlatformWindow::Get();
    int32_t cx = 0, cy = 0, originX = 0, originY = 0;
    // The client point 0, 0 becomes the client area's origin on screen. With the cursor at 500 on
    // screen and the origin at 120, the result is 380.
    if (!window || !backend || !backend->GetCursorPos(&cx, &cy) || !backend->ClientToScreen(window, &originX, &originY))
        return false;
    *x = cx - originX;
    return true;
}

// Finds the x that keeps the cursor at the same fraction of the width. With x 100, width 400 and
// the cursor at 300, the cursor is halfway across; at a new width of 200 it must have 100 pixels
// to its left, so x becomes 200. When the cursor cannot be read, x stays as it is.
int32_t UIWindowManager::CursorAnchoredX(const Window& w, int32_t oldWidth, int32_t newWidth)
{
    int32_t c = 0;
    // A window of no width has no fraction to keep.
    if (oldWidth <= 0 || !CursorClientX(&c))
        return w.x;
    const float moved = std::floor(float(c - w.x) / float(oldWidth) * float(newWidth));
    // The negated range also refuses NaN. The integer conversion below is defined only for values
    // that fit.
    if (!(moved > -2.0e9f && moved < 2.0e9f))
        return w.x;
    return Clamp64(int64_t(c) - int64_t(moved));
}

void UIWindowManager::Restack()
{
    InterfaceRenderManager* renderer = m_manager ? m_manager->RenderManager() : nullptr;
    for (uint64_t i = 0; i < m_stack.Count(); ++i)
    {
        Window& w = *m_stack[i];
        w.depth = kFirstDepth + int32_t(i);
        if (!w.movie)
            continue;
        w.movie->SetDepth(w.depth);
        MovieInstance* instance = w.movie->Instance();
        // Only an instance whose priority really changes is marked, so windows that keep their
        // place cause no resort.
        if (instance && instance->Priority() != w.depth)
        {
            instance->SetPriority(w.depth);
            if (renderer)
                renderer->MarkForResort(instance);
        }
    }
}

void UIWindowManager::ToFront(Window& w)
{
    // The record must leave its old place before it is inserted again, or the stack would list it
    // twice.
    for (uint64_t i = 0; i < m_stack.Count(); ++i)
        if (m_stack[i] == &w)
        {
            m_stack.Erase(i);
            break;
        }
    m_stack.Insert(uint64_t(0), &w);
    Restack();
}

void UIWindowManager::Unregister(UIMovie* caller, uint64_t id)
{
    fScopedLock lock(m_lock);
    Window* w = Find(caller, id);
    if (!w)
        return;
    // Both containers have to drop the pointer before the delete. The windows below keep their
    // depths until the next Restack, which leaves a gap in the numbers but the same order.
    for (uint64_t i = 0; i < m_stack.Count(); ++i)
        if (m_stack[i] == w)
        {
            m_stack.Erase(i);
            break;
        }
    m_windows.EraseKey(id);
    delete w;
}

void UIWindowManager::Reposition(UIMovie* caller, uint64_t id, int32_t x, int32_t y)
{
    fScopedLock lock(m_lock);
    if (Window* w = Find(caller, id))
    {
        w->x = x, w->y = y;
        Call2(*w, "doSetLocation", x, y);
    }
}

void UIWindowManager::SetSizeLocked(Window& w, int32_t width, int32_t height)
{
    if (w.anchored)
    {
        // This has to come before w.width is overwritten, because the cursor's fraction is
        // measured against the old width.
        w.x = CursorAnchoredX(w, w.width, width);
        Call2(w, "doSetLocation", w.x, w.y);
    }
    w.width = width, w.height = height;
    Call2(w, "doSetSize", width, height);
}

void UIWindowManager::SetSize(UIMovie* caller, uint64_t id, int32_t width, int32_t height)
{
    fScopedLock lock(m_lock);
    if (Window* w = Find(caller, id))
        SetSizeLocked(*w, width, height);
}

void UIWindowManager::Reframe(UIMovie* caller, uint64_t id, int32_t x, int32_t y, int32_t width, int32_t height)
{
    fScopedLock lock(m_lock);
    if (Window* w = Find(caller, id))
    {
        w->x = x, w->y = y, w->width = width, w->height = height;
        Call2(*w, "doSetLocation", x, y);
        Call2(*w, "doSetSize", width, height);
    }
}

// Compares each edge of the rectangle with the facing edge of the other window, left with right
// and top with bottom. A left edge at 305 against a right edge at 300 has a gap of 5 and can snap;
// a gap of exactly 10 does not. The order is left, right, top, bottom, and the first match is
// returned.
int32_t UIWindowManager::SnapEdge(const int32_t m[4], const Window& o)
{
    static constexpr int32_t kOpposite[4] = {1, 0, 3, 2};
    for (int32_t i = 0; i < 4; ++i)
    {
        const int64_t gap = int64_t(m[i]) - int64_t(o.Edge(kOpposite[i]));
        if (!(gap < kSnapDistance && gap > -kSnapDistance))
            continue;
        // Close edges count only if the rectangles also meet along the other axis; sharing a
        // single coordinate is enough.
        const bool overlaps = i < 2 ? m[2] <= o.Edge(3) && m[3] >= o.Edge(2) : m[0] <= o.Edge(1) && m[1] >= o.Edge(0);
        if (overlaps)
            return i;
    }
    return -1;
}

void UIWindowManager::DragBegin(UIMovie* caller, uint64_t id)
{
    fScopedLock lock(m_lock);
    Window* w = Find(caller, id);
    if (!w)
        return;
    ToFront(*w);
    // DragMove adds its offsets to this origin, so they are totals since the drag began and not
    // steps from the previous move.
    w->baseA = w->currentA = w->x;
    w->baseB = w->currentB = w->y;
    w->anchored = true;
    // Only the record gets its floating size back here. The dock state stays, so the first move
    // away from the edge sees a change and sends doResize.
    if (w->dock != kFloating)
        w->width = w->savedWidth, w->height = w->savedHeight;
}

void UIWindowManager::DragMove(UIMovie* caller, uint64_t id, int32_t dx, int32_t dy)
{
    fScopedLock lock(m_lock);
    Window* w = Find(caller, id);
    if (!w)
        return;
    int32_t X = Max(Clamp64(int64_t(w->baseA) + dx), 0);
    int32_t Y = Max(Clamp64(int64_t(w->baseB) + dy), 0);
    // The upper limit is applied last and wins: a window 1200 wide on a screen 1000 wide gets X
    // -200. Vertically only the title bar has to fit, so with a screen height of 800 and a title
    // of 20, Y can reach 780.
    X = Min(X, Clamp64(int64_t(m_screenWidth) - w->width));
    Y = Min(Y, Clamp64(int64_t(m_screenHeight) - w->titleHeight));
    w->currentA = X, w->currentB = Y;
    int32_t state = kFloating;
    // The bottom is tested first, so a window in the lower left corner docks at the bottom. On a
    // screen 800 high, a window 300 high docks there from Y 500 on.
    if (w->snappable)
        state = int64_t(Y) + w->height >= m_screenHeight ? kDockedBottom : X <= 0 ? kDockedLeft : kFloating;
    const bool changed = state != w->dock;
    const int32_t old = w->dock;
    w->dock = state;
    if (state == kFloating)
    {
        if (changed && old != kFloating)
        {
            Call2(*w, "doResize", w->width, w->height);
            // Later moves add their offsets to this new base. X was computed before it and is not
            // changed by it in this move.
            w->baseA = CursorAnchoredX(*w, m_screenWidth, w->width);
        }
        // The moving rectangle is not recomputed between windows: a later window may override an
        // earlier one's snap.
        const int32_t m[4] = {X, Clamp64(int64_t(X) + w->width), Y, Clamp64(int64_t(Y) + w->height)};
        // One window can set X and another Y. The snapped position is not written to the base, so
        // the next move starts again from the unsnapped one and can pull free.
        for (Window* o : m_stack)
        {
            switch (SnapEdge(m, *o))
            {
            case 0:
                X = Clamp64(int64_t(o->x) + o->width);
                break;
            case 1:
                X = Clamp64(int64_t(o->x) - w->width);
                break;
            case 2:
                Y = Clamp64(int64_t(o->y) + o->height);
                break;
            case 3:
                Y = Clamp64(int64_t(o->y) - w->height);
                break;
            default:
                break;
            }
        }
        w->currentA = X, w->currentB = Y;
        Call2(*w, "doUpdateDrag", X, Y);
        return;
    }
    int32_t width, height;
    if (state == kDockedLeft)
    {
        // On a screen of 1920 by 1080 the left dock lies at 0, 5 with a size of 200 by 1070, and
        // the bottom dock at 5, 880 with a size of 1910 by 200.
        w->currentA = 0, w->currentB = kDockMargin;
        width = kDockWidth, height = m_screenHeight - 2 * kDockMargin;
    }
    else
    {
        w->currentA = kDockMargin, w->currentB = m_screenHeight - kDockHeight;
        width = m_screenWidth - 2 * kDockMargin, height = kDockHeight;
    }
    // The docked position is stored on each docked move because DragEnd reads it, but the script
    // hears of it only when the state changes.
    if (!changed)
        return;
    w->savedWidth = w->width, w->savedHeight = w->height;
    Call2(*w, "doResize", width, height);
    Call2(*w, "doUpdateDrag", w->currentA, w->currentB);
}

void UIWindowManager::DragEnd(UIMovie* caller, uint64_t id)
{
    fScopedLock lock(m_lock);
    Window* w = Find(caller, id);
    if (!w)
        return;
    // Cleared first, so that SetSizeLocked takes the dock size without shifting x towards the
    // cursor. The final position comes from currentA and currentB.
    w->anchored = false;
    if (w->dock == kDockedLeft)
        SetSizeLocked(*w, kDockWidth, m_screenHeight - 2 * kDockMargin);
    else if (w->dock == kDockedBottom)
        SetSizeLocked(*w, m_screenWidth - 2 * kDockMargin, kDockHeight);
    w->x = w->currentA, w->y = w->currentB;
    Call2(*w, "doSetLocation", w->x, w->y);
}

void UIWindowManager::ResizeBegin(UIMovie* caller, uint64_t id)
{
    fScopedLock lock(m_lock);
    Window* w = Find(caller, id);
    if (!w)
        return;
    ToFront(*w);
    w->baseA = w->currentA = w->width;
    w->baseB = w->currentB = w->height;
    w->anchored = true;
}

void UIWindowManager::ResizeMove(UIMovie* caller, uint64_t id, int32_t dw, int32_t dh)
{
    fScopedLock lock(m_lock);
    Window* w = Find(caller, id);
    if (!w)
        return;
    // The maximum is applied after the minimum and wins when they conflict: a minimum of 300 with
    // a maximum of 200 gives 200.
    int32_t W = Min(Max(Clamp64(int64_t(w->baseA) + dw), w->minWidth), w->maxWidth);
    int32_t H = Min(Max(Clamp64(int64_t(w->baseB) + dh), w->minHeight), w->maxHeight);
    w->currentA = W, w->currentB = H;
    const int32_t m[4] = {w->x, Clamp64(int64_t(w->x) + W), w->y, Clamp64(int64_t(w->y) + H)};
    for (Window* o : m_stack)
    {
        const int32_t edge = SnapEdge(m, *o);
        if (edge < 0)
            continue;
        // The origin stays fixed here, so only the right and bottom edges can alter the size: with
        // x 100 and a window starting at 400, W becomes 300. A match on the left or top edge
        // changes nothing but still ends the search.
        if (edge == 1)
            W = Clamp64(int64_t(o->x) - w->x);
        else if (edge == 3)
            H = Clamp64(int64_t(o->y) - w->y);
        break;
    }
    Call2(*w, "doResize", W, H);
}

void UIWindowManager::ResizeEnd(UIMovie* caller, uint64_t id)
{
    fScopedLock lock(m_lock);
    Window* w = Find(caller, id);
    if (!w)
        return;
    // With the flag cleared, the final size is set without moving x.
    w->anchored = false;
    SetSizeLocked(*w, w->currentA, w->currentB);
}

void UIWindowManager::ToggleShade(UIMovie* caller, uint64_t id)
{
    fScopedLock lock(m_lock);
    Window* w = Find(caller, id);
    if (!w)
        return;
    if (!w->shaded)
    {
        // The full height has to be kept before it is replaced: a window 300 high with a title of
        // 20 shrinks to 20 and later returns to 300.
        w->unshadedHeight = w->height;
        w->height = w->titleHeight;
        Call(*w, "doShade", nullptr, 0);
        w->shaded = true;
        return;
    }
    w->height = w->unshadedHeight;
    Call(*w, "doUnshade", &w->height, 1);
    // Unshading also raises the window, while shading leaves the stack as it is.
    ToFront(*w);
    w->shaded = false;
}

void UIWindowManager::BringToFront(UIMovie* caller, uint64_t id)
{
    fScopedLock lock(m_lock);
    if (Window* w = Find(caller, id))
        ToFront(*w);
}

void UIWindowManager::SetScreenSize(int32_t width, int32_t height)
{
    fScopedLock lock(m_lock);
    if (width == m_screenWidth && height == m_screenHeight)
        return;
    // Only stored here, since moving windows calls into their movies, and that has to wait until
    // no advance task runs.
    m_pendingWidth = width, m_pendingHeight = height;
    m_pendingChanged = true;
}

void UIWindowManager::ApplyScreenSize()
{
    fScopedLock lock(m_lock);
    if (!m_pendingChanged)
        return;
    m_screenWidth = m_pendingWidth, m_screenHeight = m_pendingHeight;
    for (auto& entry : m_windows)
    {
        Window& w = *entry.Value();
        // On a screen 1920 wide, a window at x 1700 with a width of 400 moves to 1520. Sizes are
        // left alone, also for docked windows.
        const int32_t x = Min(w.x, Clamp64(int64_t(m_screenWidth) - w.width));
        const int32_t y = Min(w.y, Clamp64(int64_t(m_screenHeight) - w.height));
        if (x == w.x && y == w.y)
            continue;
        w.x = x, w.y = y;
        Call2(w, "doSetLocation", x, y);
    }
    m_pendingChanged = false;
}

uint32_t UIWindowManager::WindowCount()
{
    fScopedLock lock(m_lock);
    return uint32_t(m_windows.Size());
}

bool UIWindowManager::GetState(uint64_t id, State* out)
{
    fScopedLock lock(m_lock);
    // A null caller lifts the ownership check, so the state of any movie's window can be read.
    const Window* w = Find(nullptr, id);
    if (!w)
        return false;
    out->x = w->x, out->y = w->y, out->width = w->width, out->height = w->height;
    out->dock = w->dock, out->anchored = w->anchored, out->shaded = w->shaded, out->depth = w->depth;
    return true;
}

fArray<uint64_t> UIWindowManager::Stacking()
{
    fScopedLock lock(m_lock);
    fArray<uint64_t> ids;
    for (const Window* w : m_stack)
        ids.PushBack(w->id);
    return ids;
}

int32_t UIWindowManager::ScreenWidth()
{
    fScopedLock lock(m_lock);
    return m_screenWidth;
}

int32_t UIWindowManager::ScreenHeight()
{
    fScopedLock lock(m_lock);
    return m_screenHeight;
}
}  // namespace movies
