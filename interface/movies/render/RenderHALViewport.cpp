// Viewport clipping and the HAL's projection.
#include "interface/movies/render/RenderHALViewport.h"

#include "interface/kit/KitMovie.h"
#include "render/device/f3dContext.h"

#include <algorithm>

namespace movies
{
bool ClipViewport(const uikit::Viewport& v, bool useOrientation, ClipRect& out)
{
    const uint32_t orientation = v.flags & kViewportOrientationMask;
    const bool turned = useOrientation && (orientation == 16 || orientation == 48);
    const int32_t width = turned ? v.height : v.width, height = turned ? v.width : v.height;
    // Edges come from the unclipped size, so a negative origin trims the rectangle: left -10 and
    // width 100 end up as 0 to 90.
    const int32_t right = v.left + width, bottom = v.top + height;
    out = ClipRect();
    // Only a viewport wholly past an edge fails here; one that just touches it returns true with
    // an empty side, such as left equal to bufferWidth.
    if (bottom < 0 || v.bufferHeight < v.top || v.bufferWidth < v.left || right < 0)
        return false;
    ClipRect r{std::max(v.left, 0), std::max(v.top, 0), std::min(right, v.bufferWidth), std::min(bottom, v.bufferHeight)};
    if (v.flags & kViewportScissor)
    {
        const int32_t sRight = v.scissorLeft + v.scissorWidth, sBottom = v.scissorTop + v.scissorHeight;
        if (r.y2 < v.scissorTop || sBottom < r.y1 || sRight < r.x1 || r.x2 < v.scissorLeft)
            return false;
        r = {std::max(r.x1, v.scissorLeft), std::max(r.y1, v.scissorTop), std::min(r.x2, sRight), std::min(r.y2, sBottom)};
    }
    out = r;
    return true;
}

void SetDeviceViewport(f3dContext& context, const ClipRect& rect)
{
    // Zero and negative extents become 1, as a negative one would turn into a huge unsigned size.
    const auto side = [](int32_t extent) { return extent <= 1 ? 1u : uint32_t(extent); };
    const f3dViewportDesc viewport = {uint32_t(std::max(rect.x1, 0)), uint32_t(std::max(rect.y1, 0)), side(rect.x2 - rect.x1),
                                      side(rect.y2 - rect.y1), 0.0f, 0.0f};
    context.SetViewport(&viewport);
}

void OrthographicMatrix(const ClipRect& v, float x, float y, float out[2][3])
{
    // Only the rectangle's size counts here, and neither side may be zero. For 200 by 100 with x =
    // y = 0, sx is 0.01 and sy is -0.02, so pixel (200, 100) maps to (1, -1).
    const float sx = 2.0f / float(v.x2 - v.x1), sy = -2.0f / float(v.y2 - v.y1);
    out[0][0] = sx, out[0][1] = 0.0f, out[0][2] = -1.0f - x * sx;
    out[1][0] = 0.0f, out[1][1] = sy, out[1][2] = 1.0f - y * sy;
}
}  // namespace movies
