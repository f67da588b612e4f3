// Window cursors on the headless back end: the display count follows the mode only while the
// cursor is in a focused window's client area; clipping needs the window in front.
#include "WindowTestFixture.h"

#include "kestro/src/core/window/fWindowCursorSystem.h"

#include <atomic>
#include <thread>

namespace
{
class CursorFixture : public WindowSystemFixture
{
protected:
    void SetUp() override
    {
        WindowSystemFixture::SetUp();
        ASSERT_TRUE(fWindowCursorSystem::Create(&cursors));
        window = CreateWindow();  // client area (107, 130) - (747, 610)
        ASSERT_NE(window, nullptr);
        fWindowDesc other = MainDesc();
        other.title = fStringA("Other");
        other.x = 900;
        otherWindow = CreateWindow(other);  // client area (907, 130) - (1547, 610)
        ASSERT_NE(otherWindow, nullptr);
    }
    void TearDown() override
    {
        fWindowCursorSystem::Destroy(&cursors);
        WindowSystemFixture::TearDown();
    }
    void MoveTo(int32_t x, int32_t y)
    {
        headless->MoveCursor(x, y);
        Pump();
    }
    void Focus(fWindow* w)
    {
        headless->SetFocusWindow(w ? w->handle : nullptr);
        Pump();
    }
    int32_t Count() const { return headless->CursorDisplayCount(); }

    fWindowCursorSystem* cursors = nullptr;
    fWindow* window = nullptr;
    fWindow* otherWindow = nullptr;
};
}

TEST_F(CursorFixture, AHiddenCursorHidesOnlyInsideTheFocusedClientAreaAndShowsOnTheFrameOrOutside)
{
    MoveTo(1000, 300);  // over the other window
    Focus(window);
    cursors->SetWindowCursor(window, fWindowCursorMode_Hidden, 0);
    Pump();
    EXPECT_EQ(Count(), 0);

    MoveTo(200, 300);
    EXPECT_EQ(Count(), -1);
    MoveTo(300, 110);  // caption
    EXPECT_EQ(Count(), 0);
    MoveTo(250, 250);
    EXPECT_EQ(Count(), -1);
    MoveTo(1800, 1000);  // over no window
    EXPECT_EQ(Count(), 0);
    MoveTo(1000, 300);
    EXPECT_EQ(Count(), 0);
}

TEST_F(CursorFixture, LosingTheFocusLeavesTheCursorAndRegainingItAppliesTheModeAgain)
{
    Focus(window);
    MoveTo(200, 300);
    cursors->SetWindowCursor(window, fWindowCursorMode_Hidden, 0);
    Pump();
    ASSERT_EQ(Count(), -1);
    Focus(nullptr);
    EXPECT_EQ(Count(), -1);
    // Somebody else shows the cursor meanwhile; the regained focus hides it again.
    PlatformWindow::Get()->ShowCursor(true);
    PlatformWindow::Get()->ShowCursor(true);
    Focus(window);
    EXPECT_EQ(Count(), -1);
}

TEST_F(CursorFixture, HidingTwiceKeepsTheDisplayCountAtMinusOneHoweverOftenItIsApplied)
{
    Focus(window);
    MoveTo(200, 300);
    cursors->SetWindowCursor(window, fWindowCursorMode_Hidden, 0);
    cursors->SetWindowCursor(window, fWindowCursorMode_Hidden, 0);
    Pump();
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_TRUE(cursors->ApplyForWindow(window->handle));
        MoveTo(200 + i, 300);
    }
    EXPECT_EQ(Count(), -1);
}

TEST_F(CursorFixture, ArrowAndCustomModesSetTheirCursorWhenEffective)
{
    Focus(window);
    MoveTo(200, 300);
    cursors->SetWindowCursor(window, fWindowCursorMode_Custom, 0xC0FFEE);
    Pump();
    EXPECT_EQ(headless->CurrentCursor(), 0xC0FFEEu);
    EXPECT_EQ(Count(), 0);
    cursors->SetWindowCursor(window, fWindowCursorMode_Arrow, 0xC0FFEE);
    Pump();
    EXPECT_EQ(headless->CurrentCursor(), PlatformWindowHeadless::kArrowCursor);
}

TEST_F(CursorFixture, AnUnknownModeRemovesTheStateAndTheWindowIsNoLongerTouched)
{
    Focus(window);
    MoveTo(200, 300);
    cursors->SetWindowCursor(window, fWindowCursorMode_Hidden, 0);
    Pump();
    ASSERT_EQ(Count(), -1);
    cursors->SetWindowCursor(window, 7, 0);
    EXPECT_FALSE(cursors->HasState(window->handle));
    while (Count() < 3)
        PlatformWindow::Get()->ShowCursor(true);
    MoveTo(210, 310);
    MoveTo(300, 110);
    EXPECT_EQ(Count(), 3);
    EXPECT_FALSE(cursors->ApplyForWindow(window->handle));
}

TEST_F(CursorFixture, ClippingNeedsTheWindowInFrontAndANullRectangleAlwaysReleases)
{
    const fCursorRect rect{10, 20, 110, 220};
    PlatformRect clip;
    EXPECT_TRUE(cursors->ClipCursor(window, &rect));
    EXPECT_FALSE(headless->CursorClip(&clip));

    Focus(window);
    EXPECT_TRUE(cursors->ClipCursor(window, &rect));
    ASSERT_TRUE(headless->CursorClip(&clip));
    EXPECT_EQ(clip.left, 117);
    EXPECT_EQ(clip.top, 150);
    EXPECT_EQ(clip.right, 217);
    EXPECT_EQ(clip.bottom, 350);
    MoveTo(1500, 900);
    int32_t x, y;
    PlatformWindow::Get()->GetCursorPos(&x, &y);
    EXPECT_EQ(x, 216);
    EXPECT_EQ(y, 349);

    Focus(nullptr);
    EXPECT_TRUE(cursors->ClipCursor(window, nullptr));
    EXPECT_FALSE(headless->CursorClip(nullptr));
}

TEST_F(CursorFixture, AStateOutlivesItsWindowAndTheSystemGoesAfterwards)
{
    Focus(window);
    MoveTo(200, 300);
    cursors->SetWindowCursor(window, fWindowCursorMode_Hidden, 0);
    cursors->SetWindowCursor(otherWindow, fWindowCursorMode_Arrow, 0);
    Pump();
    fWindow::Destroy(window);
    fWindow::Free(window);
    window = nullptr;
    MoveTo(1000, 300);
    EXPECT_EQ(Count(), 0);
    fWindowCursorSystem::Destroy(&cursors);
    EXPECT_EQ(cursors, nullptr);
    EXPECT_EQ(fWindowCursorSystem::Get(), nullptr);
    MoveTo(1100, 300);  // the callback is gone
}

TEST_F(CursorFixture, ModeChangesFromTheGameThreadRaceFocusAndCursorMessagesWithoutDeadlock)
{
    std::atomic<bool> done{false};
    std::thread game([&] {
        for (int i = 0; i < 300; ++i)
        {
            cursors->SetWindowCursor(window, i % 3, 0x1000 + i);
            const fCursorRect rect{0, 0, 100 + i, 100 + i};
            cursors->ClipCursor(window, (i % 2) ? &rect : nullptr);
        }
        done = true;
    });
    int step = 0;
    while (!done.load())
    {
        headless->SetFocusWindow((step % 3) ? window->handle : nullptr);
        headless->MoveCursor(150 + step % 50, (step % 4) ? 300 : 110);
        PumpWindowMessagesOnce();
        ++step;
    }
    game.join();
    cursors->ClipCursor(nullptr, nullptr);
    Focus(window);
    MoveTo(200, 300);
    cursors->SetWindowCursor(window, fWindowCursorMode_Hidden, 0);
    Pump();
    EXPECT_EQ(Count(), -1);
}
