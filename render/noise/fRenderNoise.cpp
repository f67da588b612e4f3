// The noise generators. Lattice indices wrap into [0, period), so each noise repeats with its
// period times its scale (or cell size) on every axis.
#include "render/noise/fRenderNoise.h"

#include "kestro/src/core/kestromath/fMathApprox.h"

#include <cmath>

namespace
{
// The float just below 1, 1 - 2^-24. NextUniform caps its result here so that it stays in [0, 1).
constexpr float kLargestBelowOne = 0.99999994f;
constexpr float kNoisePi = 3.1415927f;
constexpr float kNoiseTwoPi = 6.2831855f;
constexpr float kNoiseHalfPi = 1.5707964f;

// 0 at 0, 0.5 at 0.5 and 1 at 1. The first and second derivatives vanish at both ends, so
// neighbouring cells join without a visible crease.
float Noise3Fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

// Maps a signed lattice index into [0, period); period must not be 0. The remainder takes the sign
// of i, so a negative one is moved up by a period: with period 8, -1 gives 7 and -8 gives 0.
uint32_t WrapLattice(int64_t i, uint32_t period)
{
    const int64_t r = i % int64_t(period);
    return uint32_t(r < 0 ? r + period : r);
}

// Polynomial arcsine for s from 0 to 0.5. ArcCosine folds larger arguments into that range before
// it calls this.
float CephesArcSine(float s)
{
    const float z = s * s;
    return s + s * z * ((((0.0421632f * z + 0.024181312f) * z + 0.045470025f) * z + 0.074953005f) * z + 0.16666752f);
}

// Returns the sine and hands the cosine back through the reference. The call fills c, so c may
// only be read after it.
float SinCosOf(float angle, float& cosine)
{
    fVector1 c;
    const float s = fSinCos(c, fVector1(angle)).X();
    cosine = c.X();
    return s;
}
} // namespace

// Advances state and returns a float in [0, 1). A nonzero state never becomes 0, so x - 1 starts
// at 0 and the result can be exactly 0.
float fRenderNoise::NextUniform(uint32_t& state)
{
    const uint32_t x = fGradientNoise2D::NextXorShift32(state);
    // The largest x - 1, 4294967294, rounds to 2^32 as a float and scales to 1.0, which the cap on
    // the next line brings back below 1.
    const float u = float(x - 1u) * 2.3283064e-10f;
    return u < kLargestBelowOne ? u : kLargestBelowOne;
}

// z must lie in [-1, 1]; beyond that the square root below gets a negative argument and the result
// is NaN.
float fRenderNoise::ArcCosine(float z)
{
    const float a = std::fabs(z);
    if (a <= 0.5f)
        return kNoiseHalfPi - (z < 0.0f ? -CephesArcSine(a) : CephesArcSine(a));
    // Uses acos(a) = 2 asin(sqrt((1 - a) / 2)), whose root is below 0.5 for a above 0.5. Negative
    // z mirrors as pi - acos(a): for z = -1, a is 1, twice is 0 and the result is pi.
    const float twice = 2.0f * CephesArcSine(std::sqrt((1.0f - a) * 0.5f));
    return z < 0.0f ? kNoisePi - twice : twice;
}

// Equal steps of z cut equal areas from a sphere, so a uniform height and a uniform angle around
// the axis give uniform directions. It takes two draws, angle first; swapping them would change
// the gradients a seed produces.
fRenderNoise::Vector3 fRenderNoise::RandomUnitVector(uint32_t& state)
{
    const float phi = NextUniform(state) * kNoiseTwoPi - kNoisePi;
    const float z = 2.0f * NextUniform(state) - 1.0f;
    const float theta = ArcCosine(z);
    float cosPhi, cosTheta;
    const float sinPhi = SinCosOf(phi, cosPhi);
    const float sinTheta = SinCosOf(theta, cosTheta);
    return {sinPhi * sinTheta, cosPhi * sinTheta, cosTheta};
}

// Copies the pointer array but takes over the octaves it points to: they must come from new, and
// the caller must not delete them. The caller's array itself stays the caller's.
fRenderNoise2D::fRenderNoise2D(fGradientNoise2D** octaves, uint32_t count)
    : m_octaves(new fGradientNoise2D*[count ? count : 1]), m_count(count)
{
    for (uint32_t i = 0; i < count; ++i)
        m_octaves[i] = octaves[i];
}

// The octaves go first, since their pointers are read from the array that is freed last.
fRenderNoise2D::~fRenderNoise2D()
{
    for (uint32_t i = 0; i < m_count; ++i)
    {
        delete m_octaves[i];
        m_octaves[i] = nullptr;
    }
    delete[] m_octaves;
}

// With no octaves the sum is 0. The amplitudes are already applied by Sample, and y is passed as
// its z.
float fRenderNoise2D::Evaluate(float x, float y) const
{
    float sum = 0.0f;
    for (uint32_t i = 0; i < m_count; ++i)
        sum += m_octaves[i]->Sample(x, y);
    return sum;
}

fRenderNoiseOctave3D::fRenderNoiseOctave3D(uint32_t& state, float scale, float amplitude)
    : m_inverseScale{1.0f / scale, 1.0f / scale, 1.0f / scale}, m_amplitude(amplitude)
{
    // Each gradient takes two draws from the caller's state, in index order. Octaves built from
    // the same state therefore depend on the order in which they are constructed.
    for (auto& g : m_gradients)
    {
        const fRenderNoise::Vector3 v = fRenderNoise::RandomUnitVector(state);
        g[0] = v.x;
        g[1] = v.y;
        g[2] = v.z;
    }
}

// Returns the octave's noise already multiplied by its amplitude, and 0 when a scaled coordinate
// is not finite. On a lattice point the fractions and fades are 0, leaving only the near corner
// with a zero offset, so the result is 0.
float fRenderNoiseOctave3D::Evaluate(float x, float y, float z) const
{
    const float q[3] = {x * m_inverseScale[0], y * m_inverseScale[1], z * m_inverseScale[2]};
    uint32_t i0[3], i1[3];
    float f[3], h[3];
    for (int a = 0; a < 3; ++a)
    {
        // Has to come before the casts below, since converting infinity or NaN to an integer is
        // undefined.
        if (!std::isfinite(q[a]))
            return 0.0f;
        const float cell = std::floor(q[a]);
        f[a] = q[a] - cell;
        h[a] = Noise3Fade(f[a]);
        // floor, not truncation, keeps the fraction in place below 0: q = -0.25 gives cell -1 and
        // fraction 0.75, so i0 is kPeriod - 1 and i1 is 0. Wrapping the two corners separately is
        // what joins the last cell to the first.
        i0[a] = WrapLattice(int64_t(cell), kPeriod);
        i1[a] = WrapLattice(int64_t(cell) + 1, kPeriod);
    }
    float corner[8];
    for (uint32_t c = 0; c < 8; ++c)
    {
        // The bits of c choose the far corner per axis, x lowest: c = 5 is far in x and z and near
        // in y.
        const uint32_t bx = c & 1, by = (c >> 1) & 1, bz = c >> 2;
        // x runs fastest, then y, then z. The offsets below use the unwrapped fractions, so a
        // corner that wrapped still lies one cell away.
        const uint32_t index = (bx ? i1[0] : i0[0]) + kPeriod * ((by ? i1[1] : i0[1]) + kPeriod * (bz ? i1[2] : i0[2]));
        const float* g = m_gradients[index];
        corner[c] = g[0] * (f[0] - float(bx)) + g[1] * (f[1] - float(by)) + g[2] * (f[2] - float(bz));
    }
    auto mix = [](float a, float b, float t) { return a * (1.0f - t) + b * t; };
    // Corners differing in bit 0 are paired along x first; the results then blend along y and
    // finally z. The pairing must follow the bit order used to fill corner.
    const float x00 = mix(corner[0], corner[1], h[0]), x10 = mix(corner[2], corner[3], h[0]);
    const float x01 = mix(corner[4], corner[5], h[0]), x11 = mix(corner[6], corner[7], h[0]);
    return mix(mix(x00, x10, h[1]), mix(x01, x11, h[1]), h[2]) * m_amplitude;
}

fRenderNoise3D::fRenderNoise3D(uint32_t seed, float scale, float persistence)
{
    // A zero state would stay 0 in the xorshift, so seed 0 gives the same noise as seed 1.
    uint32_t state = seed ? seed : 1u;
    float amplitude = 1.0f;
    for (auto& octave : m_octaves)
    {
        // The state is passed by reference, so each octave continues the stream where the last one
        // stopped. With scale 8 and persistence 0.5 the first three octaves have scales 8, 4, 2
        // and amplitudes 1, 0.5, 0.25.
        octave = new fRenderNoiseOctave3D(state, scale, amplitude);
        scale *= 0.5f;
        m_totalAmplitude += amplitude;
        amplitude *= persistence;
    }
}

fRenderNoise3D::~fRenderNoise3D()
{
    for (auto& octave : m_octaves)
    {
        delete octave;
        octave = nullptr;
    }
}

// The sum is not divided by m_totalAmplitude, so its range grows with the persistence.
float fRenderNoise3D::Evaluate(float x, float y, float z) const
{
    float sum = 0.0f;
    for (const fRenderNoiseOctave3D* octave : m_octaves)
        sum += octave->Evaluate(x, y, z);
    return sum;
}

// A period of 0 becomes 1, because the wrapping in the searches takes remainders by it.
fRenderCellularNoise::fRenderCellularNoise(uint32_t seedOffset, uint32_t width, uint32_t height, uint32_t depth,
                                           uint32_t period, float cellX, float cellY, float cellZ)
    : m_seedOffset(seedOffset), m_width(width), m_height(height), m_depth(depth), m_period(period ? period : 1),
      m_cellSize{cellX, cellY, cellZ}
{
    // The table grows with the cube of the period: 16 would need 4096 cells and 16384 points. Past
    // the limit it stays empty.
    if (m_period > kTabledPeriodLimit)
        return;
    m_points.resize(size_t(m_period) * m_period * m_period * 4);
    // Fills four points per cell with x fastest, so a cell starts at 4 * (x + period * (y + period
    // * z)); with period 4, cell (1, 2, 3) starts at 228.
    for (uint32_t z = 0, i = 0; z < m_period; ++z)
        for (uint32_t y = 0; y < m_period; ++y)
            for (uint32_t x = 0; x < m_period; ++x, i += 4)
                GeneratePoints(x, y, z, &m_points[i]);
}

// Gives the four points relative to the cell's own corner. The table was filled by GeneratePoints,
// so both paths yield the same points.
void fRenderCellularNoise::FeaturePoints(uint32_t x, uint32_t y, uint32_t z, fRenderNoise::Vector3 out[4]) const
{
    if (const fRenderNoise::Vector3* tabled = TabledPoints(x, y, z))
    {
        for (int i = 0; i < 4; ++i)
            out[i] = tabled[i];
        return;
    }
    GeneratePoints(x, y, z, out);
}

// The points depend only on the wrapped cell, the seed offset and the cell size, so a cell can be
// regenerated at will and come out identical.
void fRenderCellularNoise::GeneratePoints(uint32_t x, uint32_t y, uint32_t z, fRenderNoise::Vector3 out[4]) const
{
    // Eight bits per coordinate: cell (1, 2, 3) packs to 1 + 512 + 196608 = 197121 before the
    // offset is added. Coordinates below 256 keep the packed values distinct.
    const uint32_t key = (x | (y << 8) | (z << 16)) + m_seedOffset;
    // The remainder changes only the key 4294967295, which becomes 0; it and key 0 then both start
    // from state 1.
    uint32_t state = key % 4294967295u;
    if (state == 0)
        state = 1;
    for (int i = 0; i < 4; ++i)
    {
        const float u1 = fRenderNoise::NextUniform(state);
        const float u2 = fRenderNoise::NextUniform(state);
        const float u3 = fRenderNoise::NextUniform(state);
        out[i] = {u1 * m_cellSize[0], u2 * m_cellSize[1], u3 * m_cellSize[2]};
    }
}

// Distance from l to the nearest of one cell's four points. l is relative to the centre cell's
// corner, and offset moves the points to where this cell lies from there.
float fRenderCellularNoise::CellDistance(uint32_t x, uint32_t y, uint32_t z, const fRenderNoise::Vector3& l,
                                         const fRenderNoise::Vector3& offset) const
{
    fRenderNoise::Vector3 drawn[4];
    const fRenderNoise::Vector3* points = CellPoints(x, y, z, drawn);
    float best = INFINITY;
    for (int i = 0; i < 4; ++i)
    {
        const fRenderNoise::Vector3& p = points[i];
        const float dx = l.x - (p.x + offset.x), dy = l.y - (p.y + offset.y), dz = l.z - (p.z + offset.z);
        const float d = dx * dx + dy * dy + dz * dz;
        best = d < best ? d : best;
    }
    return std::sqrt(best);
}

// Distance to the nearest feature point, capped at 1, in the units of x, y and z rather than in
// cells. A coordinate that is not finite once divided by the cell size, as with a size of 0,
// returns 1.
float fRenderCellularNoise::Evaluate(float x, float y, float z) const
{
    const float p[3] = {x, y, z};
    int64_t c[3];
    fRenderNoise::Vector3 l;
    float* lv = &l.x;
    for (int a = 0; a < 3; ++a)
    {
        const float g = p[a] / m_cellSize[a];
        if (!std::isfinite(g))
            return 1.0f;
        // The cast and fmod both round toward zero and so must be kept together: with size 1,
        // -1.25 gives cell -1 and local -0.25, a position inside the box of neighbour -1.
        c[a] = int64_t(g);
        lv[a] = std::fmod(p[a], m_cellSize[a]);
    }
    // Negative neighbours wrap as period - |k|, the rest as k mod period.
    auto wrap = [this](int64_t k) { return k < 0 ? uint32_t(int64_t(m_period) + k) : uint32_t(k % m_period); };
    uint32_t cells[3][3];
    for (int a = 0; a < 3; ++a)
        for (int d = -1; d <= 1; ++d)
            cells[a][d + 1] = wrap(c[a] + d);
    // The nearest of the 27 cells' points by squared distance, one root at the end: the root is
    // monotonic and correctly rounded, so the least root is the root of the least square, and the
    // value is the one a root per cell gives. The own cell goes first; a neighbour whose box lies
    // farther than the best so far is passed over. Its bound is taken short by a slack far above
    // the rounding of a point's distance, so a cell passed over holds no point the search would
    // have kept: the least square, and so the value, is the full search's bit for bit.
    float gapSquared[3][3];
    for (int a = 0; a < 3; ++a)
    {
        const float size = m_cellSize[a];
        const float slack = std::fabs(size) * 1e-4f;
        for (int d = -1; d <= 1; ++d)
        {
            // Distance along this axis from the point to each neighbour's box. With size 1 and
            // local 0.25 the gaps are 0.25, 0 and 0.75, less a slack of 0.0001 where they are not
            // 0. lo and hi are sorted because a negative size reverses the box.
            const float from = float(d) * size, to = from + size;
            const float lo = from < to ? from : to, hi = from < to ? to : from;
            float gap = lv[a] < lo ? lo - lv[a] : lv[a] > hi ? lv[a] - hi : 0.0f;
            gap = gap > slack ? gap - slack : 0.0f;
            gapSquared[a][d + 1] = gap * gap;
        }
    }
    float bestSquared = INFINITY;
    auto searchCell = [&](int dx, int dy, int dz) {
        const float bound = gapSquared[0][dx + 1] + gapSquared[1][dy + 1] + gapSquared[2][dz + 1];
        // With a best square of 0.04, a neighbour 0.2499 away has bound 0.0625 and is skipped.
        // Until a point is found the best is infinite, so the own cell is searched in full.
        if (bound * 0.999f > bestSquared)
            return;
        const fRenderNoise::Vector3 offset = {float(dx) * m_cellSize[0], float(dy) * m_cellSize[1],
                                              float(dz) * m_cellSize[2]};
        const uint32_t cx = cells[0][dx + 1], cy = cells[1][dy + 1], cz = cells[2][dz + 1];
        fRenderNoise::Vector3 drawn[4];
        const fRenderNoise::Vector3* points = CellPoints(cx, cy, cz, drawn);
        for (int i = 0; i < 4; ++i)
        {
            const fRenderNoise::Vector3& q = points[i];
            const float ex = l.x - (q.x + offset.x), ey = l.y - (q.y + offset.y), ez = l.z - (q.z + offset.z);
            const float d = ex * ex + ey * ey + ez * ez;
            bestSquared = d < bestSquared ? d : bestSquared;
        }
    };
    searchCell(0, 0, 0);
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (dx != 0 || dy != 0 || dz != 0)
                    searchCell(dx, dy, dz);
    const float nearest = std::sqrt(bestSquared);
    return nearest < 1.0f ? nearest : 1.0f;
}

// Writes count values to out. Points are gathered again only when x enters another cell, so rows
// whose neighbouring xs share cells gain most.
void fRenderCellularNoise::EvaluateRow(const float* xs, uint32_t count, float y, float z, float* out) const
{
    // Evaluate's search, with its per-axis parts split: y's and z's are the row's, x's the
    // point's. The cells are searched in Evaluate's order and each point's distance is formed term
    // for term as there (a gathered coordinate is the point's plus its cell's offset, the sum
    // Evaluate forms), so the least square, and the value, are Evaluate's bit for bit.
    struct Axis
    {
        int64_t cell = 0;
        float local = 0.0f;
        uint32_t cells[3] = {};
        float gapSquared[3] = {};
    };
    auto wrap = [this](int64_t k) { return k < 0 ? uint32_t(int64_t(m_period) + k) : uint32_t(k % m_period); };
    // Does one axis of Evaluate's setup, and returns false before touching axis if the coordinate
    // gives no finite cell. Changes to slack, rounding or wrapping must be made in both places to
    // keep the results equal.
    auto place = [&](int a, float p, Axis& axis) {
        const float g = p / m_cellSize[a];
        if (!std::isfinite(g))
            return false;
        axis.cell = int64_t(g);
        axis.local = std::fmod(p, m_cellSize[a]);
        const float size = m_cellSize[a];
        const float slack = std::fabs(size) * 1e-4f;
        for (int d = -1; d <= 1; ++d)
        {
            axis.cells[d + 1] = wrap(axis.cell + d);
            const float from = float(d) * size, to = from + size;
            const float lo = from < to ? from : to, hi = from < to ? to : from;
            float gap = axis.local < lo ? lo - axis.local : axis.local > hi ? axis.local - hi : 0.0f;
            gap = gap > slack ? gap - slack : 0.0f;
            axis.gapSquared[d + 1] = gap * gap;
        }
        return true;
    };
    Axis ax, ay, az;
    if (!place(1, y, ay) || !place(2, z, az))
    {
        for (uint32_t i = 0; i < count; ++i)
            out[i] = 1.0f;
        return;
    }
    // The search order: the own cell first, then the rest with x fastest.
    struct Neighbour
    {
        int8_t d[3];
    };
    Neighbour order[27];
    order[0] = {{0, 0, 0}};
    // n starts at 1 to leave the own cell in slot 0, and the 26 neighbours fill the rest.
    for (int dz = -1, n = 1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (dx != 0 || dy != 0 || dz != 0)
                    order[n++] = {{int8_t(dx), int8_t(dy), int8_t(dz)}};
    // The points of the cells in search order, each coordinate plus its cell's offset.
    float gathered[27][3][4];
    // Needed because 0 is a valid cell and cannot mark an empty gather.
    bool haveCell = false;
    int64_t gatheredCell = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!place(0, xs[i], ax))
        {
            out[i] = 1.0f;
            continue;
        }
        // y and z are fixed for the row, so the x cell alone decides which points are gathered.
        // With size 1, xs of 0.1, 0.4 and 1.2 gather twice.
        if (!haveCell || ax.cell != gatheredCell)
        {
            haveCell = true;
            gatheredCell = ax.cell;
            // All 27 cells are gathered without the distance test, since a cell too far for this x
            // may be needed by a later x in the same cell.
            for (int n = 0; n < 27; ++n)
            {
                const int dx = order[n].d[0], dy = order[n].d[1], dz = order[n].d[2];
                const float offset[3] = {float(dx) * m_cellSize[0], float(dy) * m_cellSize[1], float(dz) * m_cellSize[2]};
                const uint32_t cx = ax.cells[dx + 1], cy = ay.cells[dy + 1], cz = az.cells[dz + 1];
                fRenderNoise::Vector3 drawn[4];
                const fRenderNoise::Vector3* points = CellPoints(cx, cy, cz, drawn);
                for (int k = 0; k < 4; ++k)
                {
                    gathered[n][0][k] = points[k].x + offset[0];
                    gathered[n][1][k] = points[k].y + offset[1];
                    gathered[n][2][k] = points[k].z + offset[2];
                }
            }
        }
        // The best restarts for each x, while the gathered points carry over.
        float bestSquared = INFINITY;
        for (int n = 0; n < 27; ++n)
        {
            const int dx = order[n].d[0], dy = order[n].d[1], dz = order[n].d[2];
            const float bound = ax.gapSquared[dx + 1] + ay.gapSquared[dy + 1] + az.gapSquared[dz + 1];
            if (bound * 0.999f > bestSquared)
                continue;
            for (int k = 0; k < 4; ++k)
            {
                const float ex = ax.local - gathered[n][0][k], ey = ay.local - gathered[n][1][k],
                            ez = az.local - gathered[n][2][k];
                const float d = ex * ex + ey * ey + ez * ez;
                bestSquared = d < bestSquared ? d : bestSquared;
            }
        }
        const float nearest = std::sqrt(bestSquared);
        out[i] = nearest < 1.0f ? nearest : 1.0f;
    }
}
