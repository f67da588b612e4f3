// The window cursor service on the headless back end: the main window's client area maps to view
// coordinates and back, and the focus follows the first claimant with a listener.
#include "core/window/WindowTestFixture.h"
#include "interface/input/CursorService.h"

namespace
{
struct Claim final : CursorListener
{
    bool OnCursorNotification() override { return true; }
};

class WindowCursor : public WindowSystemFixture
{
};
} // namespace

TEST_F(WindowCursor, TheMainWindowsClientAreaIsTheViewSquare)
{
    WindowCursorService service;
    float u = -1.0f, v = -1.0f;
    EXPECT_FALSE(service.GetPositionUV(u, v)) << "no window, no position";
    fWindow* window = CreateWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(fWindowSystem::GetMainWindow(), window);
    int32_t originX = 0, originY = 0;
    ASSERT_TRUE(headless->ClientToScreen(window->handle, &originX, &originY));
    headless->MoveCursor(originX + 160, originY + 360);
    Pump();
    ASSERT_TRUE(service.GetPositionUV(u, v));
    EXPECT_EQ(u, 0.25f);
    EXPECT_EQ(v, 0.75f);
    service.SetPositionUV(0.5f, 0.5f);
    int32_t x = 0, y = 0;
    ASSERT_TRUE(headless->GetCursorPos(&x, &y));
    EXPECT_EQ(x, originX + 320);
    EXPECT_EQ(y, originY + 240);
    // Numbers no pixel can hold stay finite.
    service.SetPositionUV(1.0e30f, -1.0e30f);
    ASSERT_TRUE(service.GetPositionUV(u, v));
    EXPECT_TRUE(u > 1.0f && v < 0.0f);
    // Headless, the cursor never leaves the game.
    EXPECT_TRUE(fWindowSystem::IsCursorInsideGameWindow());
    fWindow::Destroy(window);
    Pump();
    fWindow::Free(window);
}

TEST(CursorServiceFocus, TheFirstClaimantWithAListenerHoldsTheFocus)
{
    WindowCursorService service;
    Claim interface, scripts;
    EXPECT_FALSE(service.HasFocus(1));
    service.AddListener(1, &scripts);
    service.AddListener(0, &interface);
    EXPECT_TRUE(service.HasFocus(1));
    EXPECT_FALSE(service.HasFocus(0));
    service.AddListener(9, &interface);
    service.RemoveListener(1);
    EXPECT_EQ(service.Listener(1), nullptr);
    EXPECT_FALSE(service.HasFocus(1));
    service.RetainFocus(1);
    service.RetainFocus(0);
    service.RelinquishFocus(1);
    EXPECT_EQ(service.FocusRetainCount(), 1);
}
