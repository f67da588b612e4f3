// The profile views' colours.
#include "interface/kit/KitHALProfiler.h"

namespace uikit
{
// Eight hues far apart, half opaque, so neighbouring batches never look alike.
const uint32_t HALProfiler::kBatchPalette[kBatchColours] = {
    0x80FF0000u, 0x8000FF00u, 0x800000FFu, 0x80FFFF00u, 0x80FF00FFu, 0x8000FFFFu, 0x80FF8000u, 0x808000FFu,
};

uint32_t HALProfiler::RemapColour(uint32_t colour) const
{
    switch (m_mode)
    {
    case kOverdraw:
        return kOverdrawColour;
    case kBatches:
        return kBatchPalette[m_batch % kBatchColours];
    case kOff:
        break;
    }
    return colour;
}

void HALProfiler::RemapColourTransform(ColourTransform& transform) const
{
    if (m_mode != kOff)
        transform = ColourTransform();
}
}  // namespace uikit
