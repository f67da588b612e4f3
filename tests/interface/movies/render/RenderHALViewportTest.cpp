// The HAL's viewport arithmetic: clipping against the buffer and the scissor, quarter-turned
// viewports, the device viewport of a clipped rectangle and the orthographic matrix.
#include "interface/movies/render/RenderHALViewport.h"

#include "interface/kit/KitMovie.h"
#include "render/device/DeviceTestSupport.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"

#include <gtest/gtest.h>

namespace movies
{
TEST(RenderHALViewport, ClipsAgainstTheBufferAndTheScissor)
{
    // The rectangles use two layouts: `rect` and `scissor` hold left, top, width and height, while
    // `out` holds two corners. So {4, 8, 20, 10} is expected back as {4, 8, 24, 18}, from 4 + 20
    // and 8 + 10.
    struct Case
    {
        const char* what;
        int32_t buffer[2], rect[4], scissor[4];
        uint32_t flags;
        bool orientation;
        bool expected;
        ClipRect out;
    };
    // Contact with the buffer's edge still counts as a hit: left 64 in a 64-wide buffer returns
    // true with a zero-width result, while left 70 is rejected. Flags 16 and 48 swap the extents,
    // 100 by 50 becoming 50 by 100, but only when `orientation` is true; 32 leaves them as they
    // are.
    const Case cases[] = {
        {"inside", {64, 64}, {4, 8, 20, 10}, {}, 0, false, true, {4, 8, 24, 18}},
        {"left of the buffer", {64, 64}, {-10, 0, 100, 20}, {}, 0, false, true, {0, 0, 64, 20}},
        {"right of the buffer", {64, 64}, {70, 0, 10, 10}, {}, 0, false, false, {}},
        {"above the buffer", {64, 64}, {0, -30, 10, 20}, {}, 0, false, false, {}},
        {"touching the buffer's right edge", {64, 64}, {64, 0, 10, 10}, {}, 0, false, true, {64, 0, 64, 10}},
        {"scissor inside", {64, 64}, {0, 0, 64, 64}, {10, 12, 20, 8}, kViewportScissor, false, true, {10, 12, 30, 20}},
        {"scissor apart", {64, 64}, {0, 0, 30, 30}, {40, 40, 10, 10}, kViewportScissor, false, false, {}},
        {"scissor ignored without its flag", {64, 64}, {0, 0, 30, 30}, {40, 40, 10, 10}, 0, false, true, {0, 0, 30, 30}},
        {"turned a quarter", {200, 200}, {0, 0, 100, 50}, {}, 16, true, true, {0, 0, 50, 100}},
        {"turned three quarters", {200, 200}, {0, 0, 100, 50}, {}, 48, true, true, {0, 0, 50, 100}},
        {"turned, orientation not used", {200, 200}, {0, 0, 100, 50}, {}, 16, false, true, {0, 0, 100, 50}},
        {"turned half", {200, 200}, {0, 0, 100, 50}, {}, 32, true, true, {0, 0, 100, 50}},
    };
    for (const Case& c : cases)
    {
        uikit::Viewport v;
        v.bufferWidth = c.buffer[0], v.bufferHeight = c.buffer[1];
        v.left = c.rect[0], v.top = c.rect[1], v.width = c.rect[2], v.height = c.rect[3];
        v.scissorLeft = c.scissor[0], v.scissorTop = c.scissor[1], v.scissorWidth = c.scissor[2], v.scissorHeight = c.scissor[3];
        v.flags = c.flags;
        // Starts from values that no row expects, so a rejected viewport must also reset its
        // output to match the row's empty braces; leaving it untouched would fail.
        ClipRect out{1, 2, 3, 4};
        EXPECT_EQ(ClipViewport(v, c.orientation, out), c.expected) << c.what;
        EXPECT_TRUE(out == c.out) << c.what << ": " << out.x1 << "," << out.y1 << " - " << out.x2 << "," << out.y2;
    }
}

TEST(RenderHALViewport, TheOrthographicMatrixPutsTheViewportsCornersOnClipSpacesCorners)
{
    const ClipRect viewport{0, 0, 200, 100};
    float m[2][3];
    OrthographicMatrix(viewport, 10.0f, 20.0f, m);
    // Applies the 2x3 matrix to a point, with the third column as the translation.
    const auto apply = [&](float px, float py, float& cx, float& cy) {
        cx = m[0][0] * px + m[0][1] * py + m[0][2];
        cy = m[1][0] * px + m[1][1] * py + m[1][2];
    };
    float cx = 0, cy = 0;
    apply(10.0f, 20.0f, cx, cy);
    EXPECT_FLOAT_EQ(cx, -1.0f);
    EXPECT_FLOAT_EQ(cy, 1.0f);
    // The opposite corner is the offset plus the viewport's size, 10 + 200 and 20 + 100. Y runs
    // from 1 down to -1 because pixel rows grow downwards while clip space points up.
    apply(210.0f, 120.0f, cx, cy);
    EXPECT_FLOAT_EQ(cx, 1.0f);
    EXPECT_FLOAT_EQ(cy, -1.0f);
}

class RenderHALViewportDeviceTest : public RecordingDeviceFixture
{
};

TEST_F(RenderHALViewportDeviceTest, AnEmptyRectangleStillSetsAOnePixelViewport)
{
    f3dContext& c = *device->ImmediateContext();
    // Such a rectangle can come out of clipping, which accepts a viewport that merely touches the
    // buffer's edge.
    SetDeviceViewport(c, ClipRect{0, 0, 0, 0});
    EXPECT_EQ(c.Viewport().width, 1u);
    EXPECT_EQ(c.Viewport().height, 1u);
    EXPECT_EQ(c.Viewport().maxZ, 0.0f);
}
}  // namespace movies
