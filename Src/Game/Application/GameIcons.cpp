// The application icon: a coaster loop (a ring) on a sky-blue tile with a green ground strip.
#include "Src/Game/Application/GameIcons.h"

namespace
{
constexpr uint32_t kLarge = 32;
constexpr uint32_t kSmall = 16;

void Draw(uint32_t* pixels, uint32_t size)
{
    // The centre falls between pixels, 15.5 for size 32 and 7.5 for 16, which keeps the ring
    // symmetric.
    const float c = (float(size) - 1.0f) * 0.5f;
    const float outer = float(size) * 0.40f, inner = float(size) * 0.28f;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x)
        {
            const float dx = float(x) - c, dy = float(y) - c;
            const float d2 = dx * dx + dy * dy;
            uint32_t colour = 0xFF5FA8E0u;  // sky
            // Integer division makes the strip 6 rows at size 32 (rows 26 to 31) and 3 at size 16.
            if (y >= size - size / 5)
                colour = 0xFF3C9A3Cu;  // ground
            // Tested last so the ring covers the ground where they overlap; squared distances
            // avoid a square root.
            if (d2 <= outer * outer && d2 >= inner * inner)
                colour = 0xFFE0402Cu;  // the loop
            pixels[y * size + x] = colour;
        }
}

// The records take the addresses of this object's own arrays, so a copy's records would still
// refer to the source's pixels.
struct Icons
{
    uint32_t large[kLarge * kLarge];
    uint32_t small[kSmall * kSmall];
    PlatformWindowIcon largeIcon{kLarge, kLarge, large};
    PlatformWindowIcon smallIcon{kSmall, kSmall, small};
    Icons()
    {
        Draw(large, kLarge);
        Draw(small, kSmall);
    }
};
} // namespace

namespace GameIcons
{
const PlatformWindowIcon* Load(uint32_t resourceId, bool small)
{
    if (resourceId != kApplicationIcon)
        return nullptr;
    // Both sizes are drawn once, on the first call with the known id.
    static const Icons s_icons;
    return small ? &s_icons.smallIcon : &s_icons.largeIcon;
}
} // namespace GameIcons
