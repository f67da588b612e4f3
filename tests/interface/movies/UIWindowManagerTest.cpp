// The window manager against a plain model of its rectangle rules over random drags, resizes,
// shades, stacking and screen sizes (positions, sizes, dock states, depths and every call into the
// window objects), the edge cases one by one, and a window movie's bridge on a real movie.
#include "interface/movies/InterfaceMoviesFixture.h"

#include "interface/movies/UIWindowManager.h"
#include "interface/movies/UIWindowManagerBridge.h"

#include "core/tasks/TaskTestSupport.h"
#include "kestro/src/core/tasks/TaskScheduler.h"

#include <cmath>
#include <random>
#include <set>

namespace
{
using movies::UIWindowManager;

// Records the calls into window objects and answers the cursor the test sets.
class RecordingWindows final : public UIWindowManager
{
public:
    // The base gets a null pointer here; window calls and cursor reads go through the two
    // overrides below instead.
    RecordingWindows() : UIWindowManager(nullptr) {}
    // One line per call, "id method arg arg", in call order. The model writes the same format, so
    // comparing the two lists checks methods, arguments and order together.
    std::vector<std::string> calls;
    bool cursorReadable = true;
    int32_t cursorX = 0;

protected:
    // The list has no lock of its own. The parallel test depends on the manager making these calls
    // while it holds its lock.
    void CallWindow(uint64_t id, const uikit::Value&, movies::UIMovie*, const char* method, const int32_t* args,
                    uint32_t count) override
    {
        std::string line = std::to_string(id) + " " + method;
        for (uint32_t i = 0; i < count; ++i)
            line += " " + std::to_string(args[i]);
        calls.push_back(line);
    }
    // The position is written even when the answer is false, so a manager that ignored the result
    // would use a cursor the model does not.
    bool CursorClientX(int32_t* x) override
    {
        *x = cursorX;
        return cursorReadable;
    }
};

// The rules written out plainly, one window record each, the stack a list of ids from the top.
struct Model
{
    // The model fills this record by position when a window is registered, so the order of the
    // first nine fields matters. There is one maximum because maxW limits the height as well.
    struct W
    {
        int64_t x, y, w, h, minW, minH, maxW, title;
        bool snap;
        // 0 is docked left, 3 docked at the bottom and 4 floating.
        int dock = 4;
        // baseA and baseB hold what a gesture started from, and curA and curB what it has reached:
        // x and y during a drag, width and height during a resize. savedW and savedH keep the
        // floating size while docked, and unshadedH the height to restore after a shade.
        int64_t savedW = 0, savedH = 0, baseA = 0, baseB = 0, curA = 0, curB = 0, unshadedH = 0;
        bool anchored = false, shaded = false;
    };
    // Ordered by id, which sets the order of the doSetLocation calls after a screen change; the
    // manager's calls are compared in that order.
    std::map<uint64_t, W> windows;
    // The front element is the top window. A window's depth is 10 plus its index here.
    std::vector<uint64_t> stack;
    int64_t sw = 0, sh = 0, pendingW = 0, pendingH = 0;
    bool pending = false;
    std::vector<std::string> calls;
    bool cursorReadable = true;
    int64_t cursorX = 0;

    void Call(uint64_t id, const char* m, std::vector<int64_t> args)
    {
        std::string line = std::to_string(id) + " " + m;
        for (int64_t a : args)
            line += " " + std::to_string(a);
        calls.push_back(line);
    }
    // The id must already be in the stack, since erasing the end iterator is undefined.
    void Front(uint64_t id)
    {
        stack.erase(std::find(stack.begin(), stack.end(), id));
        stack.insert(stack.begin(), id);
    }
    // Gives the x that keeps the cursor at the same fraction of the width after a change of width.
    // With the cursor at 500, x at 5 and a width going from 1000 to 100, the offset 495 scales to
    // 49.5, is floored to 49, and x becomes 451. Without a readable cursor or a positive old width
    // x stays, which also avoids dividing by zero.
    int64_t Anchored(const W& w, int64_t oldW, int64_t newW) const
    {
        if (!cursorReadable || oldW <= 0)
            return w.x;
        return cursorX - int64_t(std::floor(float(cursorX - w.x) / float(oldW) * float(newW)));
    }
    // Index 0 is the left edge, 1 right, 2 top and 3 bottom; Snap returns the same numbers.
    static int64_t Edge(int64_t x, int64_t y, int64_t w, int64_t h, int i)
    {
        return i == 0 ? x : i == 1 ? x + w : i == 2 ? y : y + h;
    }
    // The first edge of M (left, right, top, bottom) within 9 of the other's opposite edge,
    // overlapping on the other axis.
    int Snap(int64_t mx, int64_t my, int64_t mw, int64_t mh, const W& o) const
    {
        // A left edge is measured against the other's right edge and a top against a bottom, so
        // windows snap side by side, not flush along the same edge.
        const int opposite[4] = {1, 0, 3, 2};
        for (int i = 0; i < 4; ++i)
        {
            const int64_t gap = Edge(mx, my, mw, mh, i) - Edge(o.x, o.y, o.w, o.h, opposite[i]);
            // Touching counts as overlapping, so windows that only share a corner can still snap.
            const bool overlap = i < 2 ? my <= o.y + o.h && my + mh >= o.y : mx <= o.x + o.w && mx + mw >= o.x;
            if (std::llabs(gap) < 10 && overlap)
                return i;
        }
        return -1;
    }
    void SetSize(uint64_t id, W& w, int64_t nw, int64_t nh)
    {
        if (w.anchored)
        {
            w.x = Anchored(w, w.w, nw);
            Call(id, "doSetLocation", {w.x, w.y});
        }
        w.w = nw, w.h = nh;
        Call(id, "doSetSize", {nw, nh});
    }
    // dx and dy count from the start of the drag, not from the last move, so a clamped or snapped
    // move leaves no error behind in the next one.
    void DragMove(uint64_t id, int64_t dx, int64_t dy)
    {
        W& w = windows[id];
        // The upper limit is applied last, so a window wider than the screen ends at a negative x.
        int64_t X = std::min(std::max<int64_t>(w.baseA + dx, 0), sw - w.w);
        // Only the title bar has to stay above the screen's bottom; the body may hang below it.
        int64_t Y = std::min(std::max<int64_t>(w.baseB + dy, 0), sh - w.title);
        w.curA = X, w.curB = Y;
        // The bottom is tested before the left, so a window dragged into that corner docks at the
        // bottom. A window that is not snappable stays floating.
        const int state = !w.snap ? 4 : Y + w.h >= sh ? 3 : X <= 0 ? 0 : 4;
        const bool changed = state != w.dock;
        w.dock = state;
        if (state == 4)
        {
            // w.w still holds the floating size here, because docking during a drag does not
            // change it until the drag ends. The new baseA counts from the next move on; X for
            // this one has been worked out already.
            if (changed)
            {
                Call(id, "doResize", {w.w, w.h});
                w.baseA = Anchored(w, sw, w.w);
            }
            // Each window is tested against the place before any snapping, so one snap cannot pull
            // the window into range of another. There is no early exit: for each axis the match
            // lowest in the stack wins, and x and y may come from different windows.
            const int64_t mx = X, my = Y;
            for (uint64_t other : stack)
            {
                const W& o = windows[other];
                switch (Snap(mx, my, w.w, w.h, o))
                {
                case 0: X = o.x + o.w; break;
                case 1: X = o.x - w.w; break;
                case 2: Y = o.y + o.h; break;
                case 3: Y = o.y - w.h; break;
                default: break;
                }
            }
            // Stores the snapped place, because the end of the drag commits curA and curB as the
            // window's position.
            w.curA = X, w.curB = Y;
            Call(id, "doUpdateDrag", {X, Y});
            return;
        }
        const bool left = state == 0;
        // A docked window keeps a margin of 5 along its long side: on the left it sits at 0, 5
        // with size 200 by sh - 10, at the bottom at 5, sh - 200 with size sw - 10 by 200. curA
        // and curB are set on every docked move, while the calls go out only when the state
        // changes.
        w.curA = left ? 0 : 5;
        w.curB = left ? 5 : sh - 200;
        if (!changed)
            return;
        // Going straight from one dock to the other saves the floating size again, not a docked
        // one, since w.w and w.h are untouched during the drag.
        w.savedW = w.w, w.savedH = w.h;
        Call(id, "doResize", {left ? 200 : sw - 10, left ? sh - 10 : 200});
        Call(id, "doUpdateDrag", {w.curA, w.curB});
    }
    void ResizeMove(uint64_t id, int64_t dw, int64_t dh)
    {
        W& w = windows[id];
        // The maximum is applied after the minimum, so it would win if the two crossed.
        int64_t W2 = std::min(std::max(w.baseA + dw, w.minW), w.maxW);
        int64_t H2 = std::min(std::max(w.baseB + dh, w.minH), w.maxW);
        // Keeps the limited size from before snapping. The snapped size goes out in doResize, but
        // the end of the resize applies curA and curB.
        w.curA = W2, w.curB = H2;
        // Unlike a drag, the first window with any match ends the search, even when the match is
        // on the left or top edge, which a resize does not move and which changes nothing.
        for (uint64_t other : stack)
        {
            const int edge = Snap(w.x, w.y, W2, H2, windows[other]);
            if (edge < 0)
                continue;
            if (edge == 1)
                W2 = windows[other].x - w.x;
            if (edge == 3)
                H2 = windows[other].y - w.y;
            break;
        }
        Call(id, "doResize", {W2, H2});
    }
};
}  // namespace

TEST(UIWindowManager, RandomDragsResizesShadesAndScreensAgreeWithAPlainModel)
{
    for (uint32_t seed = 1; seed <= 20; ++seed)
    {
        std::mt19937 random(seed);
        // Both bounds are included, so pick(0, 3) has four outcomes.
        const auto pick = [&](int64_t lo, int64_t hi) { return int64_t(std::uniform_int_distribution<int64_t>(lo, hi)(random)); };
        RecordingWindows windows;
        Model model;
        // Drives both sides through the two steps of a screen change: setting a size makes it
        // pending, applying it moves the windows. Setting the current size leaves nothing pending,
        // so no window is touched.
        const auto screen = [&](int64_t w, int64_t h) {
            windows.SetScreenSize(int32_t(w), int32_t(h));
            if (w != model.sw || h != model.sh)
                model.pendingW = w, model.pendingH = h, model.pending = true;
            windows.ApplyScreenSize();
            if (!model.pending)
                return;
            model.sw = model.pendingW, model.sh = model.pendingH;
            for (auto& [id, w] : model.windows)
            {
                // Windows are only pulled back from the right and bottom: at x 500 and width 300 a
                // 640 wide screen gives 340. One larger than the screen gets a negative position,
                // and one already at a negative position stays there. The full height counts here,
                // not the title as in a drag.
                const int64_t x = std::min(w.x, model.sw - w.w), y = std::min(w.y, model.sh - w.h);
                if (x != w.x || y != w.y)
                {
                    w.x = x, w.y = y;
                    model.Call(id, "doSetLocation", {x, y});
                }
            }
            model.pending = false;
        };
        // Set before any window exists, so it records no calls.
        screen(1280, 720);
        const uikit::Value none{};
        for (int i = 0; i < 4; ++i)
        {
            UIWindowManager::Desc d;
            d.x = int32_t(pick(0, 900)), d.y = int32_t(pick(0, 500)), d.width = int32_t(pick(100, 400)), d.height = int32_t(pick(80, 300));
            d.minWidth = int32_t(pick(0, 100)), d.minHeight = int32_t(pick(0, 80));
            // The two maxima are kept equal because the model has a single one for both
            // directions.
            d.maxWidth = d.maxHeight = int32_t(pick(300, 600));
            d.titleHeight = int32_t(pick(0, 30));
            d.snappable = pick(0, 3) != 0;
            // Ids count up from 0 in order of registration and each new window goes on top. The
            // model adds no call here, so the first comparison also shows that registering makes
            // none.
            const uint64_t id = windows.Register(d, none, nullptr);
            ASSERT_EQ(id, uint64_t(i));
            model.windows[id] = Model::W{d.x, d.y, d.width, d.height, d.minWidth, d.minHeight, d.maxWidth, d.titleHeight, d.snappable};
            model.stack.insert(model.stack.begin(), id);
        }
        for (int step = 0; step < 400; ++step)
        {
            const uint64_t id = uint64_t(pick(0, 3));
            Model::W& w = model.windows[id];
            // About one step in ten has no readable cursor, which runs the branch where
            // re-anchoring leaves x alone.
            windows.cursorReadable = model.cursorReadable = pick(0, 9) != 0;
            windows.cursorX = int32_t(model.cursorX = pick(0, 1280));
            // Drags and resizes have two outcomes of ten each and every other action one.
            switch (pick(0, 9))
            {
            case 0:
            case 1:
            {
                // A drag: begin, a few moves, end.
                windows.DragBegin(nullptr, id);
                model.Front(id);
                // A drag starts from the current position. A docked window takes its floating size
                // back at once, without a call; the window object hears of it only if a move
                // undocks it.
                w.baseA = w.curA = w.x, w.baseB = w.curB = w.y, w.anchored = true;
                if (w.dock != 4)
                    w.w = w.savedW, w.h = w.savedH;
                for (int64_t moves = pick(1, 5); moves > 0; --moves)
                {
                    // Moves towards the edges now and then, so windows dock and undock.
                    const int64_t dx = pick(0, 4) == 0 ? -2000 : pick(-300, 300), dy = pick(0, 4) == 0 ? 2000 : pick(-200, 200);
                    windows.DragMove(nullptr, id, int32_t(dx), int32_t(dy));
                    model.DragMove(id, dx, dy);
                }
                windows.DragEnd(nullptr, id);
                // Cleared before the size is set, so taking the docked size does not shift x under
                // the cursor. The position follows from curA and curB, which gives doSetSize
                // before doSetLocation for a docked window.
                w.anchored = false;
                if (w.dock == 0)
                    model.SetSize(id, w, 200, model.sh - 10);
                else if (w.dock == 3)
                    model.SetSize(id, w, model.sw - 10, 200);
                w.x = w.curA, w.y = w.curB;
                model.Call(id, "doSetLocation", {w.x, w.y});
                break;
            }
            case 2:
            case 3:
            {
                windows.ResizeBegin(nullptr, id);
                model.Front(id);
                // The same four fields now hold a size. The model leaves the dock state as it is
                // through a resize.
                w.baseA = w.curA = w.w, w.baseB = w.curB = w.h, w.anchored = true;
                for (int64_t moves = pick(1, 4); moves > 0; --moves)
                {
                    const int64_t dw = pick(-200, 400), dh = pick(-200, 400);
                    windows.ResizeMove(nullptr, id, int32_t(dw), int32_t(dh));
                    model.ResizeMove(id, dw, dh);
                }
                windows.ResizeEnd(nullptr, id);
                w.anchored = false;
                model.SetSize(id, w, w.curA, w.curB);
                break;
            }
            case 4:
                windows.ToggleShade(nullptr, id);
                if (!w.shaded)
                {
                    // A shaded window is as high as its title, and later snaps and screen changes
                    // use that height. Shading leaves the stack alone; unshading also brings the
                    // window to the front.
                    w.unshadedH = w.h, w.h = w.title;
                    model.Call(id, "doShade", {});
                }
                else
                {
                    w.h = w.unshadedH;
                    model.Call(id, "doUnshade", {w.h});
                    model.Front(id);
                }
                w.shaded = !w.shaded;
                break;
            case 5:
                windows.BringToFront(nullptr, id);
                model.Front(id);
                break;
            case 6:
                // Each side has an even chance of its first size, so steps that change one side,
                // both or neither all occur.
                screen(pick(0, 1) ? 1280 : pick(640, 1920), pick(0, 1) ? 720 : pick(480, 1080));
                break;
            case 7:
            {
                const int64_t x = pick(-100, 1300), y = pick(-100, 800);
                // Positions set directly are not limited to the screen: -100 is taken as it is and
                // stays until something else moves the window.
                windows.Reposition(nullptr, id, int32_t(x), int32_t(y));
                w.x = x, w.y = y;
                model.Call(id, "doSetLocation", {x, y});
                break;
            }
            case 8:
            {
                const int64_t nw = pick(50, 500), nh = pick(50, 400);
                // Sizes set directly pass the minimum and maximum by; those bind a resize by hand
                // alone.
                windows.SetSize(nullptr, id, int32_t(nw), int32_t(nh));
                model.SetSize(id, w, nw, nh);
                break;
            }
            default:
            {
                const int64_t x = pick(0, 900), y = pick(0, 500), nw = pick(50, 500), nh = pick(50, 400);
                windows.Reframe(nullptr, id, int32_t(x), int32_t(y), int32_t(nw), int32_t(nh));
                w.x = x, w.y = y, w.w = nw, w.h = nh;
                model.Call(id, "doSetLocation", {x, y});
                model.Call(id, "doSetSize", {nw, nh});
                break;
            }
            }
            // The lists grow over the whole run and are compared after each step, so the step in
            // the message is the first one where the calls differ.
            ASSERT_EQ(windows.calls, model.calls) << "seed " << seed << " step " << step;
            const fArray<uint64_t> stack = windows.Stacking();
            ASSERT_EQ(std::vector<uint64_t>(stack.begin(), stack.end()), model.stack) << "seed " << seed << " step " << step;
            for (const auto& [wid, mw] : model.windows)
            {
                UIWindowManager::State s;
                ASSERT_TRUE(windows.GetState(wid, &s));
                ASSERT_EQ(std::vector<int64_t>({s.x, s.y, s.width, s.height, s.dock, s.shaded}),
                          std::vector<int64_t>({mw.x, mw.y, mw.w, mw.h, mw.dock, mw.shaded}))
                    << "seed " << seed << " step " << step << " window " << wid;
                const auto at = std::find(model.stack.begin(), model.stack.end(), wid) - model.stack.begin();
                ASSERT_EQ(s.depth, 10 + at) << "the top window is at depth 10";
            }
        }
    }
}

TEST(UIWindowManager, SnapsWithinNinePixelsDocksOnceAndLimitsTheHeightByTheMaximumWidth)
{
    RecordingWindows windows;
    windows.SetScreenSize(1000, 800);
    windows.ApplyScreenSize();
    const uikit::Value none{};
    UIWindowManager::Desc fixed;
    fixed.x = 500, fixed.y = 100, fixed.width = 100, fixed.height = 100;
    windows.Register(fixed, none, nullptr);
    UIWindowManager::Desc moving;
    moving.x = 300, moving.y = 100, moving.width = 100, moving.height = 100, moving.snappable = true;
    moving.maxWidth = moving.maxHeight = 150;
    // The second registration, so its id is 1 and its calls start with "1 "; the fixed window's
    // start with "0 ".
    const uint64_t id = windows.Register(moving, none, nullptr);
    // Right edge 9 pixels from the other's left edge: it snaps; at 10 it does not.
    for (const auto& [dx, expected] : std::vector<std::pair<int32_t, std::string>>{{91, "1 doUpdateDrag 400 100"}, {90, "1 doUpdateDrag 390 100"}})
    {
        windows.calls.clear();
        windows.DragBegin(nullptr, id);
        // From x 300 a move of 91 puts the right edge at 491, 9 short of 500, and the window snaps
        // to 400. A move of 90 leaves a gap of 10 and the window stays at 390.
        windows.DragMove(nullptr, id, dx, 0);
        EXPECT_EQ(windows.calls, std::vector<std::string>{expected}) << dx;
        windows.DragEnd(nullptr, id);
        // Ending the drag stored the new place, so the window goes back to 300 for the next
        // distance to start alike.
        windows.Reposition(nullptr, id, 300, 100);
    }
    // Down to the screen's bottom: docked there, one "doResize" with the docked size, then one
    // "doUpdateDrag"; a further move that stays docked calls nothing.
    windows.cursorReadable = false;
    windows.calls.clear();
    windows.DragBegin(nullptr, id);
    // From y 100 this takes the window's bottom past 800. The docked size is 1000 - 10 by 200 and
    // the place 5, 800 - 200.
    windows.DragMove(nullptr, id, 0, 650);
    windows.DragMove(nullptr, id, 40, 660);
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"1 doResize 990 200", "1 doUpdateDrag 5 600"}));
    windows.DragEnd(nullptr, id);
    UIWindowManager::State s;
    ASSERT_TRUE(windows.GetState(id, &s));
    EXPECT_EQ(s.dock, UIWindowManager::kDockedBottom);
    // The docked place and size reach the stored state at the end of the drag; during it they are
    // only sent to the window object.
    EXPECT_EQ(std::vector<int32_t>({s.x, s.y, s.width, s.height}), std::vector<int32_t>({5, 600, 990, 200}));
    // Dragged back up it floats at its earlier size again, re-anchored under the cursor.
    windows.cursorReadable = true;
    windows.cursorX = 500;
    windows.calls.clear();
    windows.DragBegin(nullptr, id);
    // From y 600 the window goes to 300, so its bottom is clear of 800, and x 5 is clear of the
    // left edge: it floats. The doResize comes first and the doUpdateDrag after it, hence the
    // check of the front alone.
    windows.DragMove(nullptr, id, 0, -300);
    EXPECT_EQ(windows.calls.front(), "1 doResize 100 100");
    windows.DragEnd(nullptr, id);
    // "maxWidth" limits the height too.
    windows.calls.clear();
    windows.ResizeBegin(nullptr, id);
    // The width 100 + 20 is within limits, while the height 100 + 500 is cut to 150.
    windows.ResizeMove(nullptr, id, 20, 500);
    EXPECT_EQ(windows.calls, std::vector<std::string>{"1 doResize 120 150"});
    // A smaller screen moves only the windows that no longer fit.
    windows.ResizeEnd(nullptr, id);
    // Ending the resize makes calls of its own, so the list is cleared after it.
    windows.calls.clear();
    windows.SetScreenSize(560, 800);
    windows.ApplyScreenSize();
    // The fixed window reaches 600 and moves to 560 - 100 = 460. The other, at x 5 and 120 wide,
    // still fits and gets no call.
    EXPECT_EQ(windows.calls, std::vector<std::string>{"0 doSetLocation 460 100"});
    // Unknown ids do nothing.
    windows.calls.clear();
    windows.DragBegin(nullptr, 99);
    windows.ToggleShade(nullptr, 99);
    windows.Unregister(nullptr, 99);
    EXPECT_TRUE(windows.calls.empty());
    EXPECT_EQ(windows.WindowCount(), 2u);
}

// Window movies call in from advance tasks that run side by side: the manager's one lock keeps
// its windows, its stack and its calls whole.
TEST(UIWindowManager, ParallelAdvanceTasksDragResizeAndRestackTheirWindowsWhole)
{
    constexpr int kWindows = 8, kSteps = 200;
    RecordingWindows windows;
    windows.SetScreenSize(1280, 720);
    windows.ApplyScreenSize();
    // The input of one task. Each task changes only its own window, but all of them share the
    // manager, its stack and the list of calls.
    struct Work
    {
        RecordingWindows* windows;
        uint64_t id;
        // Each task seeds its own generator, so the tasks share no random state and each one's
        // actions are the same on every run, however they interleave.
        uint32_t seed;
    } work[kWindows];
    const uikit::Value none{};
    for (int i = 0; i < kWindows; ++i)
    {
        UIWindowManager::Desc d;
        d.x = 100 * i, d.y = 50 * i, d.width = 200, d.height = 150, d.snappable = i % 2 == 0, d.titleHeight = 20;
        // All windows are registered before the tasks start, so the stack's membership is fixed
        // while they run and only its order changes.
        work[i] = Work{&windows, windows.Register(d, none, nullptr), uint32_t(i + 1)};
    }
    // Captures nothing, so it converts to the plain function pointer a task record takes; its
    // state comes in through userData.
    const auto advance = [](void* p) {
        Work& w = *static_cast<Work*>(p);
        std::mt19937 random(w.seed);
        for (int step = 0; step < kSteps; ++step)
        {
            const int32_t a = int32_t(random() % 600) - 300, b = int32_t(random() % 400) - 200;
            switch (random() % 5)
            {
            case 0:
                // Begin, move and end are three separate calls, so other tasks can restack or move
                // their windows between them. No other task touches this window's gesture.
                w.windows->DragBegin(nullptr, w.id);
                w.windows->DragMove(nullptr, w.id, a, b);
                w.windows->DragEnd(nullptr, w.id);
                break;
            case 1:
                w.windows->ResizeBegin(nullptr, w.id);
                w.windows->ResizeMove(nullptr, w.id, a, b);
                w.windows->ResizeEnd(nullptr, w.id);
                break;
            case 2:
                w.windows->ToggleShade(nullptr, w.id);
                break;
            case 3:
                w.windows->BringToFront(nullptr, w.id);
                break;
            default:
                w.windows->Reposition(nullptr, w.id, a + 300, b + 200);
                break;
            }
        }
    };
    RunAsMainTask(4, false, [&] {
        TaskRecord records[kWindows];
        for (int i = 0; i < kWindows; ++i)
        {
            records[i].function = advance;
            records[i].userData = &work[i];
            records[i].name = "InterfaceMovieAdvanceTask";
        }
        TaskCounter counter;
        TaskScheduler::ScheduleBatch(records, kWindows, &counter);
        // The records and the counter live on this stack frame, so the wait has to finish before
        // the lambda returns.
        TaskScheduler::WaitForCounter(&counter);
    });
    // The final order depends on how the tasks interleaved, so the checks cover what must hold for
    // any order: consecutive depths, no gesture left open and each window present once.
    const fArray<uint64_t> stack = windows.Stacking();
    ASSERT_EQ(stack.Count(), uint64_t(kWindows));
    std::set<int32_t> depths;
    for (uint64_t i = 0; i < stack.Count(); ++i)
    {
        UIWindowManager::State s;
        ASSERT_TRUE(windows.GetState(stack[i], &s));
        EXPECT_EQ(s.depth, 10 + int32_t(i));
        EXPECT_FALSE(s.anchored) << "every begin met its end";
        depths.insert(s.depth);
    }
    EXPECT_EQ(depths.size(), size_t(kWindows)) << "each window once in the stack";
    EXPECT_FALSE(windows.calls.empty());
    // stoul reads the id at the start of the line and stops at the space. A line damaged by two
    // writers at once would likely fail here.
    for (const std::string& call : windows.calls)
        ASSERT_LT(std::stoul(call), static_cast<unsigned long>(kWindows)) << "a call into a registered window: " << call;
}

namespace
{
// Two windows; "dispose" of the first when the test says so.
const char kWindowMovie[] = "uimovie 1\n"
                            "stage 400 300\n"
                            "rate 30\n"
                            "frames 1\n"
                            "sprite panel 10 20 1\nshape back 0 0 100 50 202020\nendsprite\n"
                            "sprite other 200 20 1\nshape back 0 0 100 50 202020\nendsprite\n"
                            "script\n"
                            "core = {managers = {WindowManagerFactory = {instance = {}}, CommunicationManagerFactory = {instance = {}}}}\n"
                            "function core.managers.CommunicationManagerFactory.instance.getCommunicationManagerObject() end\n"
                            "function core.managers.WindowManagerFactory.instance.getWindowManagerObject() end\n"
                            "function _root.panel:doSetLocation(x, y) self.x = x self.y = y end\n"
                            "_root.panel.width = 100 _root.panel.height = 50\n"
                            "_root.other.width = 100 _root.other.height = 50\n"
                            "function _root:onEnterFrame(f)\n"
                            "  if not self.handle then\n"
                            "    ExternalInterface.call('connect')\n"
                            "    local factory = core.managers.WindowManagerFactory.instance\n"
                            "    self.handle = factory.getWindowManagerObject(_root.panel, {titleHeight = 12, snappable = true})\n"
                            "    self.second = factory.getWindowManagerObject(_root.other, {})\n"
                            "  end\n"
                            "  if self.dispose and self.second then self.second:dispose() self.second = false end\n"
                            "  if self.move and self.handle then self.handle:reposition(30, 40) self.move = false end\n"
                            "end\n"
                            "endscript\n";

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class UIWindowBridgeTest : public InterfaceMoviesTest
{
};
}  // namespace

TEST_F(UIWindowBridgeTest, AWindowMovieRegistersItsWindowsAndItsUnloadLeavesNone)
{
    ArchiveWriter::MovieDefinitionSpec d = Definition("Panel");
    d.bridges = {2};
    LoadContent({{"Panel", kWindowMovie}}, {d});
    // The first round leaves both windows for the unload to remove; the second has the script
    // dispose one first, so the unload must cope with a list already shortened.
    for (bool dispose : {false, true})
    {
        // A movie opened again loads its resources anew.
        if (dispose)
            ReloadContent({{"Panel", kWindowMovie}}, {d});
        WithInterface([&](movies::InterfaceMovieSystem&, FakeInterface& ui) {
            movies::UIMovie* movie = ui.CreateMovie(SymbolHandle("Panel"));
            ASSERT_NE(movie, nullptr);
            movie->Open();
            // The script registers its windows in its first onEnterFrame, so being loaded is not
            // enough: the movie must also have advanced and its bridges be registered before the
            // windows are counted.
            FramesUntil(ui, [&] { return movie->Loaded() && movie->Advanced() && movie->Bridges().AllRegistered(); });
            movies::UIWindowManager* windows = ui.Windows();
            ASSERT_NE(windows, nullptr);
            EXPECT_EQ(windows->WindowCount(), 2u);
            // Taken before any dispose. The panel was registered first and so lies below the other
            // window, at index 1; its id stays good for the later checks because the other window
            // is the one disposed.
            const fArray<uint64_t> stack = windows->Stacking();
            ASSERT_EQ(stack.Count(), 2u);
            // Each window sets its movie's depth as it is restacked: the lower one last.
            EXPECT_EQ(movie->Depth(), 11);
            EXPECT_EQ(movie->Instance()->Priority(), 11);
            movies::UIWindowManager::State s;
            ASSERT_TRUE(windows->GetState(stack[1], &s));
            // The position is the sprite's place on the stage, and the size is the width and
            // height the script gave the panel.
            EXPECT_EQ(std::vector<int32_t>({s.x, s.y, s.width, s.height}), std::vector<int32_t>({10, 20, 100, 50}));
            {
                // The kit values go before the movie does.
                uikit::Value root, flag;
                ASSERT_TRUE(movie->Instance()->GetVariable("_root", &root));
                flag.SetBoolean(true);
                // Only sets a flag on the root. The script acts on it in its next onEnterFrame,
                // which is why a frame runs before the results are read.
                movie->Instance()->SetMember(root, "move", flag);
                if (dispose)
                    movie->Instance()->SetMember(root, "dispose", flag);
            }
            Frame(ui);
            ASSERT_TRUE(windows->GetState(stack[1], &s));
            // The script's reposition went through its handle to the manager, which stored the new
            // place for the panel.
            EXPECT_EQ(std::vector<int32_t>({s.x, s.y}), std::vector<int32_t>({30, 40}));
            EXPECT_EQ(RootText(*movie, "handle"), "<type 8>");
            EXPECT_EQ(windows->WindowCount(), dispose ? 1u : 2u);
            // The cast is unchecked, so it holds only while this slot contains the window
            // manager's bridge.
            auto* bridge = static_cast<movies::UIWindowManagerBridge*>(movie->Bridges().Bridge(movies::UIScriptBridgeRegistry::kSlotWindowManager));
            ASSERT_NE(bridge, nullptr);
            EXPECT_EQ(bridge->HandleCount(), dispose ? 1u : 2u) << "a disposed handle leaves the bridge's list";
            ui.ReleaseMovie(movie);
            // Releasing a movie only starts its closing, so frames run until none is left closing;
            // the windows are counted after that.
            FramesUntil(ui, [&] { return ui.ClosingCount() == 0; });
            EXPECT_EQ(windows->WindowCount(), 0u) << "the unload unregisters what dispose did not";
        });
    }
}
