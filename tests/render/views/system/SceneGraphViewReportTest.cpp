// The view system's debug screen: registered while the system lives, one tab per view, each tab
// the view's target pool report.
#include "kestro/src/core/debug/DebugValuePage.h"
#include "render/views/system/SceneGraphViewSystem.h"
#include "tests/render/views/system/RenderComponentWorldFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
class SceneGraphViewReport : public RenderComponentWorldFixture
{
protected:
    // The registered screen of the view systems, or null.
    static DebugContainerScreen* ViewScreen()
    {
        DebugContainerScreen* found = nullptr;
        DebugScreen::ForEach([&](DebugScreen* screen) {
            // The first match wins, and later screens are passed over because ForEach still visits
            // them. A screen with this name but another type leaves the result null, so the search
            // goes on.
            if (!found && screen->GetName() == fStringA("SceneGraphViewSystem"))
                found = dynamic_cast<DebugContainerScreen*>(screen);
        });
        return found;
    }
};
} // namespace

TEST_F(SceneGraphViewReport, EachViewsTabIsItsTargetPoolsReport)
{
    StartWorld();
    views->CreateCameraView(900, SmallViewPayload());
    ASSERT_EQ(views->Views().Count(), 1u);
    // The target pool is reached through MainView, hence the cast from the listed view type.
    const auto* view = dynamic_cast<const MainView*>(views->Views()[0]);
    ASSERT_NE(view, nullptr);

    DebugContainerScreen* screen = ViewScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->Container()->Count(), 1u);
    DebugTabValue* value = screen->Container()->At(0);
    ASSERT_EQ(value->GetTabCount(), 1u);
    EXPECT_EQ(value->GetTabName(0), fStringA("View 0"));
    DebugTextPage page;
    value->DrawTab(0, page);
    DebugTextPage expected;
    // The expected text comes straight from the view's pool, on a page of its own, so the tab has
    // to match the report in full.
    view->TargetPool().PrintReport(expected);
    EXPECT_EQ(page.Text(), expected.Text());
    // Two empty pages would compare equal too, and the first line is read next, so an empty page
    // ends the test here.
    ASSERT_FALSE(page.Lines().IsEmpty());
    EXPECT_EQ(page.Lines()[0], expected.Lines()[0]);
    EXPECT_NE(std::strstr(page.Text().CStr(), "Texture Info: "), nullptr) << page.Text().CStr();
    // Past the views: nothing.
    DebugTextPage none;
    // With one view, index 1 is the first one past the end.
    views->PrintTargetReport(1, none);
    EXPECT_TRUE(none.Lines().IsEmpty());

    // Emptying the slot ends the view system, so the fixture's pointer is cleared along with it.
    backend->SetSubSystem(SceneGraphBackend::kViews, nullptr);
    views = nullptr;
    EXPECT_EQ(ViewScreen(), nullptr) << "the screen goes with its system";
}
