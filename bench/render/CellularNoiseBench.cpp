// The clouds' cellular noise volume (32 x 32 x 32 texels, four tiling octaves of 8, 4, 3 and 2
// cells) a row at a time, whose points are gathered once per cell run of a row, against
// evaluating every texel on its own. Both fill the same volume from the same octaves, built
// before the timing; the volumes are compared byte for byte outside it.
#include "common/PairedRatio.h"

#include "render/noise/fRenderNoise.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t kNoiseBenchSide = 32;
constexpr uint32_t kNoiseBenchCells[4] = {8, 4, 3, 2};

struct NoiseBenchOctaves
{
    std::unique_ptr<fRenderCellularNoise> octave[4];
    NoiseBenchOctaves()
    {
        for (uint32_t k = 0; k < 4; ++k)
        {
            const float cell = 1.0f / float(kNoiseBenchCells[k]);
            const uint32_t n = kNoiseBenchCells[k];
            octave[k] = std::make_unique<fRenderCellularNoise>(0, n, n, n, n, cell, cell, cell);
        }
    }
};

float NoiseBenchCentre(uint32_t i) { return (float(i) + 0.5f) / float(kNoiseBenchSide); }

void NoiseBenchByRows(const NoiseBenchOctaves& o, std::vector<float>& out)
{
    constexpr uint32_t S = kNoiseBenchSide;
    float xs[S], rows[4][S];
    for (uint32_t x = 0; x < S; ++x)
        xs[x] = NoiseBenchCentre(x);
    for (uint32_t z = 0, i = 0; z < S; ++z)
        for (uint32_t y = 0; y < S; ++y)
        {
            for (uint32_t k = 0; k < 4; ++k)
                o.octave[k]->EvaluateRow(xs, S, NoiseBenchCentre(y), NoiseBenchCentre(z), rows[k]);
            for (uint32_t x = 0; x < S; ++x, ++i)
            {
                float sum = 0.0f;
                for (uint32_t k = 0; k < 4; ++k)
                    sum += rows[k][x];
                out[i] = sum;
            }
        }
}

void NoiseBenchByPoints(const NoiseBenchOctaves& o, std::vector<float>& out)
{
    constexpr uint32_t S = kNoiseBenchSide;
    for (uint32_t z = 0, i = 0; z < S; ++z)
        for (uint32_t y = 0; y < S; ++y)
            for (uint32_t x = 0; x < S; ++x, ++i)
            {
                float sum = 0.0f;
                for (uint32_t k = 0; k < 4; ++k)
                    sum += o.octave[k]->Evaluate(NoiseBenchCentre(x), NoiseBenchCentre(y), NoiseBenchCentre(z));
                out[i] = sum;
            }
}
}  // namespace

KESTRO_BENCH_GROUP(CellularNoise)
{
    const NoiseBenchOctaves octaves;
    const size_t texels = size_t(kNoiseBenchSide) * kNoiseBenchSide * kNoiseBenchSide;
    std::vector<float> rows(texels), points(texels);
    const bool ran = Bench::Pair(
        "cellular noise volume by rows vs texel by texel, 32^3 of 4 octaves", 0,
        [&] { return Bench::Time([&] { NoiseBenchByRows(octaves, rows); }); },
        [&] { return Bench::Time([&] { NoiseBenchByPoints(octaves, points); }); });
    if (ran)
        Bench::Check(std::memcmp(rows.data(), points.data(), texels * sizeof(float)) == 0,
                     "cellular noise: the row and texel volumes differ");
}
