// The HAL's viewport arithmetic: a kit viewport clipped against its buffer and its scissor, the
// device viewport of a clipped rectangle, and the orthographic matrix that maps a viewport's
// pixels to clip space. Pure functions; the HAL calls them on the render thread.
#pragma once

#include <cstdint>

class f3dContext;

namespace uikit
{
struct Viewport;
}

namespace movies
{
struct ClipRect
{
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const ClipRect& o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
};

// Viewport flags the clipping reads.
constexpr uint32_t kViewportScissor = 1u << 2;
constexpr uint32_t kViewportOrientationMask = 0x30;

// The viewport inside its buffer and, when bit 2 is set, inside its scissor; false with the zero
// rectangle when nothing of it is left. A viewport turned a quarter (orientation 16 or 48) swaps
// its width and height when asked.
bool ClipViewport(const uikit::Viewport& viewport, bool useOrientation, ClipRect& out);

// The context's viewport becomes the rectangle (a width or height of 0 or 1 becomes 1), depth 0.
void SetDeviceViewport(f3dContext& context, const ClipRect& rect);

// A 2D matrix, rows {a, b, tx} and {c, d, ty}: x scale 2 / (right - left), y scale
// -2 / (bottom - top), the translations putting the point (x, y) at the clip space's top left.
void OrthographicMatrix(const ClipRect& viewport, float x, float y, float out[2][3]);
}  // namespace movies
