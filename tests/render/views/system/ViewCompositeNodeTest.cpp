// The compositor's drawing order and pixel-snapped rectangles.
#include "render/views/system/ViewCompositeNode.h"

#include <gtest/gtest.h>

namespace
{
// A view with fixed answers. It has no output texture, which planning the draws does not need.
class CompositeTestView final : public CompositedView
{
public:
    CompositeTestView(int32_t priority, fRenderVec4 min, fRenderVec4 max) : priority(priority), min(min), max(max) {}
    int32_t GetPriority() const override { return priority; }
    fRenderTexture* GetOutputTexture() const override { return nullptr; }
    fRenderVec4 GetViewportMin() const override { return min; }
    fRenderVec4 GetViewportMax() const override { return max; }
    int32_t priority;
    fRenderVec4 min, max;
};
}  // namespace

TEST(ViewCompositor, DrawsViewsInAscendingPriority)
{
    // Added as 5, -2, 0, so neither the order of adding nor its reverse gives the expected result;
    // the negative priority comes first.
    CompositeTestView high(5, {-1, -1}, {1, 1}), low(-2, {-1, -1}, {0, 1}), mid(0, {0, 0}, {1, 1});
    ViewCompositeNode node;
    node.AddView(&high);
    node.AddView(&low);
    node.AddView(&mid);
    fArray<ViewCompositeNode::Draw> draws;
    node.PlanDraws(1280, 720, draws);
    ASSERT_EQ(draws.Count(), 3u);
    EXPECT_EQ(draws[0].view, &low);
    EXPECT_EQ(draws[1].view, &mid);
    EXPECT_EQ(draws[2].view, &high);
}

TEST(ViewCompositor, RectanglesSnapToWholePixels)
{
    struct Case
    {
        fRenderVec4 min, max;
        uint32_t w, h;
        // An edge v becomes pixel (v * 0.5 + 0.5) * size, is rounded, and goes back as 2 * pixel /
        // size - 1. For -0.5 on 6 pixels that is 1.5, then 2, then -1/3.
        float x0, y0, x1, y1;  // expected device corners
    };
    const Case cases[] = {
        // The whole target.
        {{-1, -1}, {1, 1}, 1280, 720, -1, -1, 1, 1},
        // Left half: pixels 0 to 640.
        {{-1, -1}, {0, 1}, 1280, 720, -1, -1, 0, 1},
        // 0.3 of 3 pixels is 1.95 -> 2; 0.5 of 3 is 2.25 -> 2 (x: (0.5*0.3+0.5)*3 = 1.95).
        {{0.3f, 0.5f}, {1, 1}, 3, 3, 2.0f * 2 / 3 - 1, 1.0f - 2.0f * 1 / 3, 1, 1},
        // Halves round to even: x = -0.5 on 2 pixels is 0.5 -> 0; on 6 pixels 1.5 -> 2.
        {{-0.5f, -1}, {1, 1}, 2, 2, -1, -1, 1, 1},
        {{-0.5f, -1}, {1, 1}, 6, 2, 2.0f * 2 / 6 - 1, -1, 1, 1},
    };
    for (const Case& c : cases)
    {
        CompositeTestView view(0, c.min, c.max);
        // A new node for each case, so exactly one view is planned and draws[0] is the case's own.
        ViewCompositeNode node;
        node.AddView(&view);
        fArray<ViewCompositeNode::Draw> draws;
        node.PlanDraws(c.w, c.h, draws);
        ASSERT_EQ(draws.Count(), 1u);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " min " << c.min.x << "," << c.min.y);
        EXPECT_FLOAT_EQ(draws[0].p0.x, c.x0);
        EXPECT_FLOAT_EQ(draws[0].p0.y, c.y0);
        EXPECT_FLOAT_EQ(draws[0].p1.x, c.x1);
        EXPECT_FLOAT_EQ(draws[0].p1.y, c.y1);
    }
}

TEST(ViewCompositor, RemovedAndAbsentViewsAreNotDrawn)
{
    CompositeTestView a(1, {-1, -1}, {1, 1}), b(2, {-1, -1}, {1, 1});
    ViewCompositeNode node;
    fArray<ViewCompositeNode::Draw> draws;
    node.PlanDraws(64, 64, draws);
    EXPECT_EQ(draws.Count(), 0u);

    node.AddView(&a);
    node.AddView(&b);
    // The view is added a second time, yet the single removal below must leave no trace of it.
    node.AddView(&a);
    node.RemoveView(&a);
    node.PlanDraws(64, 64, draws);
    ASSERT_EQ(draws.Count(), 1u);
    EXPECT_EQ(draws[0].view, &b);
    // A target of no pixels gives no draws.
    node.PlanDraws(0, 64, draws);
    // The array still held b's draw from the call before, so a count of 0 also shows that planning
    // empties it when there is nothing to draw.
    EXPECT_EQ(draws.Count(), 0u);
}

TEST(ViewCompositor, FrameWithoutTargetDrawsNothing)
{
    CompositeTestView a(1, {-1, -1}, {1, 1});
    ViewCompositeNode node;
    node.AddView(&a);
    // With null inputs the node flags itself as released and has no target, which is why Execute
    // can be handed a null argument below even though a view is present.
    node.SetInputs(nullptr, nullptr);
    EXPECT_NE(node.Flags() & fRenderNode::kReleased, 0u);
    node.Execute(nullptr);  // no target: nothing is touched
    EXPECT_EQ(node.Target(), nullptr);
}
