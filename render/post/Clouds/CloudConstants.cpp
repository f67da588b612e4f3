// The cloud images' sizes and the automaton's blend weight.
#include "render/post/Clouds/CloudConstants.h"

#include <algorithm>

CloudImageSize CloudImageSize::For(uint32_t level, uint32_t width, uint32_t height)
{
    CloudImageSize s;
    const uint32_t levelSize = level * 128;
    s.full[0] = levelSize & ~1u;
    // The height follows the view's aspect in 32-bit floats, even like the width.
    const float aspect = height ? float(width) / float(height) : 1.0f;
    const float h = aspect > 0.0f ? (1.0f / aspect) * float(s.full[0]) : 0.0f;
    s.full[1] = uint32_t(h) & ~1u;
    s.marched[0] = (s.full[0] + 1) >> 1;
    s.marched[1] = (s.full[1] + 1) >> 1;
    return s;
}

float CloudBlendWeight(uint32_t stepCounter) { return std::clamp(float((stepCounter + 1) % 4) / 4.0f, 0.0f, 1.0f); }
