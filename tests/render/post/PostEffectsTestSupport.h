// Float images and the samplers the post-processing effects' CPU models read them with (bilinear
// at normalised coordinates, edges clamped or wrapped), for the effect tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

struct PostImage
{
    uint32_t w = 0, h = 0;
    std::vector<float> v;  // four channels a texel
    PostImage() = default;
    PostImage(uint32_t width, uint32_t height) : w(width), h(height), v(size_t(width) * height * 4, 0.0f) {}
    float* At(uint32_t x, uint32_t y) { return &v[(size_t(y) * w + x) * 4]; }
    const float* At(uint32_t x, uint32_t y) const { return &v[(size_t(y) * w + x) * 4]; }
    const float* Texel(int x, int y, bool wrap) const
    {
        if (wrap)
        {
            x = ((x % int(w)) + int(w)) % int(w);
            y = ((y % int(h)) + int(h)) % int(h);
        }
        else
        {
            x = std::clamp(x, 0, int(w) - 1);
            y = std::clamp(y, 0, int(h) - 1);
        }
        return &v[(size_t(y) * w + uint32_t(x)) * 4];
    }
    void Sample(float u, float vv, float* out, bool wrap = false) const
    {
        const float tx = u * float(w) - 0.5f, ty = vv * float(h) - 0.5f;
        const int x0 = int(std::floor(tx)), y0 = int(std::floor(ty));
        const float fx = tx - float(x0), fy = ty - float(y0);
        for (int c = 0; c < 4; ++c)
            out[c] = (1 - fx) * (1 - fy) * Texel(x0, y0, wrap)[c] + fx * (1 - fy) * Texel(x0 + 1, y0, wrap)[c] +
                     (1 - fx) * fy * Texel(x0, y0 + 1, wrap)[c] + fx * fy * Texel(x0 + 1, y0 + 1, wrap)[c];
    }
};
