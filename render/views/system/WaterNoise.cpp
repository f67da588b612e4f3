// Tileable gradient noise over a periodic lattice with the quintic fade.
#include "render/views/system/WaterNoise.h"

#include "render/views/system/WaterSimulator.h"

#include <cmath>

namespace
{
// Rises from 0 to 1 with zero first and second derivatives at both ends, so neighbouring cells
// join smoothly.
float Fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }
// The exact derivative of Fade, 30 t^2 (t - 1)^2; at t = 0.5 Fade is 0.5 and the slope 1.875. The
// two must be changed together.
float FadeSlope(float t) { return 30.0f * t * t * (t * (t - 2.0f) + 1.0f); }
}  // namespace

void WaterNoiseTexels(std::vector<float>* out)
{
    constexpr uint32_t C = kWaterNoiseCells, S = kWaterNoiseSide;
    // One unit gradient per lattice corner, the lattice wrapping at C.
    float gradients[C * C][2];
    WaterSimulator::Random random;
    for (auto& g : gradients)
    {
        // Dividing by 32768 keeps a 15-bit draw below 1, so the angle stays below a full turn.
        const float angle = float(random.Next()) / 32768.0f * 6.28318531f;
        g[0] = std::cos(angle), g[1] = std::sin(angle);
    }
    out->assign(size_t(S) * S * 4, 0.0f);
    for (uint32_t y = 0; y < S; ++y)
        for (uint32_t x = 0; x < S; ++x)
        {
            // The texel's centre in lattice units.
            const float px = (float(x) + 0.5f) * float(C) / float(S), py = (float(y) + 0.5f) * float(C) / float(S);
            // Truncation is a floor here as the centres are positive: texel 0 lies at 0.0625 and
            // texel 63 at 7.9375, in cell 7.
            const uint32_t cx = uint32_t(px), cy = uint32_t(py);
            const float fx = px - float(cx), fy = py - float(cy);
            float n[2][2], nx[2][2], ny[2][2];
            for (uint32_t j = 0; j < 2; ++j)
                for (uint32_t i = 0; i < 2; ++i)
                {
                    // The modulo makes cell 7 use corner 0 as its far side, which is what closes
                    // the tile.
                    const float* g = gradients[((cy + j) % C) * C + (cx + i) % C];
                    const float dx = fx - float(i), dy = fy - float(j);
                    // The corner's gradient dotted with the offset from that corner, so the noise
                    // is 0 at every lattice corner.
                    n[j][i] = g[0] * dx + g[1] * dy;
                    nx[j][i] = g[0], ny[j][i] = g[1];
                }
            const float u = Fade(fx), v = Fade(fy), du = FadeSlope(fx), dv = FadeSlope(fy);
            const float a = n[0][0], b = n[0][1], c = n[1][0], d = n[1][1];
            const float h = a + u * (b - a) + v * (c - a) + u * v * (a - b - c + d);
            // The product rule: the blended corner gradients, plus the slope of the fade times the
            // change in the corner values across the cell.
            const float hx = nx[0][0] + u * (nx[0][1] - nx[0][0]) + v * (nx[1][0] - nx[0][0]) +
                             u * v * (nx[0][0] - nx[0][1] - nx[1][0] + nx[1][1]) + du * ((b - a) + v * (a - b - c + d));
            const float hy = ny[0][0] + u * (ny[0][1] - ny[0][0]) + v * (ny[1][0] - ny[0][0]) +
                             u * v * (ny[0][0] - ny[0][1] - ny[1][0] + ny[1][1]) + dv * ((c - a) + u * (a - b - c + d));
            float* t = out->data() + (size_t(y) * S + x) * 4;
            t[0] = hx, t[1] = hy, t[2] = h, t[3] = 0.0f;
        }
}
