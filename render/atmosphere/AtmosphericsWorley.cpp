// The worley noise volume's texels.
#include "render/atmosphere/AtmosphericsWorley.h"

#include "kestro/src/core/kestromath/fHalfFloat.h"
#include "render/noise/fRenderNoise.h"

#include <algorithm>
#include <cfloat>

namespace
{
// Seed 0, the grid repeating every `cells` cells over one unit.
fRenderCellularNoise AtmosphericsCellular(uint32_t cells)
{
    // The cell size is the reciprocal of the count, so the cells fill one unit exactly and the
    // noise meets itself at the volume's opposite faces.
    const float size = 1.0f / float(cells);
    return fRenderCellularNoise(0, cells, cells, cells, cells, size, size, size);
}
}  // namespace

void AtmosphericsWorleyRaw(std::vector<float>* out)
{
    constexpr uint32_t S = kAtmosphericsWorleySide;
    const fRenderCellularNoise n14 = AtmosphericsCellular(14), n11 = AtmosphericsCellular(11), n6 = AtmosphericsCellular(6),
                               n5 = AtmosphericsCellular(5);
    // 32 * 32 * 32 texels of two floats make 65536 values.
    out->assign(size_t(S) * S * S * 2, 0.0f);
    float xs[S], a14[S], a11[S], a6[S], a5[S];
    // Samples sit at texel centres: x = 0 gives 0.015625 and x = 31 gives 0.984375, leaving equal
    // half-texel margins on both sides of the seam.
    for (uint32_t x = 0; x < S; ++x)
        xs[x] = (float(x) + 0.5f) / float(S);
    // One pointer advances by two floats per texel through all three loops, so the loop order
    // alone sets the memory layout.
    float* v = out->data();
    for (uint32_t z = 0; z < S; ++z)
        for (uint32_t y = 0; y < S; ++y)
        {
            const float py = (float(y) + 0.5f) / float(S), pz = (float(z) + 0.5f) / float(S);
            // The four noises are evaluated a whole row at a time, with y and z fixed, and mixed
            // afterwards.
            n14.EvaluateRow(xs, S, py, pz, a14);
            n11.EvaluateRow(xs, S, py, pz, a11);
            n6.EvaluateRow(xs, S, py, pz, a6);
            n5.EvaluateRow(xs, S, py, pz, a5);
            for (uint32_t x = 0; x < S; ++x, v += 2)
            {
                v[0] = std::max(0.0f, 0.5f * a14[x] + 0.5f * a11[x]);
                v[1] = std::max(0.0f, 0.5f * a6[x] + 0.5f * a5[x]);
            }
        }
}

void AtmosphericsWorleyTexels(const std::vector<float>& raw, std::vector<uint32_t>* out)
{
    float lo[2] = {FLT_MAX, FLT_MAX}, hi[2] = {FLT_MIN, FLT_MIN};
    // The bounds must cover the whole volume before any texel is converted, hence two passes. The
    // i + 1 test keeps an unpaired last float from being read as a pair.
    for (size_t i = 0; i + 1 < raw.size(); i += 2)
        for (uint32_t c = 0; c < 2; ++c)
        {
            lo[c] = std::min(lo[c], raw[i + c]);
            hi[c] = std::max(hi[c], raw[i + c]);
        }
    out->resize(raw.size() / 2);
    for (size_t i = 0; i < out->size(); ++i)
    {
        uint16_t h[2];
        for (uint32_t c = 0; c < 2; ++c)
        {
            const float spread = hi[c] - lo[c];
            // With bounds 0.1 and 0.5 a raw 0.2 gives t = 0.25 and is stored as 0.75. The spread
            // test avoids a division by zero when the bounds are equal.
            const float t = spread > 0.0f ? std::clamp((raw[2 * i + c] - lo[c]) / spread, 0.0f, 1.0f) : 1.0f;
            h[c] = fFloatToHalf(1.0f - t);
        }
        (*out)[i] = uint32_t(h[0]) | (uint32_t(h[1]) << 16);
    }
}
