// The ocean simulator's initial spectrum, its per-frame spectrum and the release queue.
#include "render/views/system/WaterSimulator.h"

#include <cmath>

namespace
{
constexpr float kOceanPi = 3.14159265358979f;

float OceanGauss(WaterSimulator::Random& random)
{
    // Both draws are made every time; u1 is kept above 0 for the logarithm.
    float u1 = float(random.Next()) / 32767.0f;
    const float u2 = float(random.Next()) / 32767.0f;
    if (u1 < 1e-6f)
        u1 = 1e-6f;
    return std::sqrt(-2.0f * std::log(u1)) * std::cos(2.0f * kOceanPi * u2);
}
}  // namespace

WaterSimulator::WaterSimulator(const WaterSimulatorParameters& parameters)
    : m_parameters(parameters), m_dimension(parameters.dimension > 0 ? parameters.dimension : 512)
{
    InitialSpectrum();
}

WaterSimulator::~WaterSimulator() = default;

float WaterSimulator::Phillips(float kx, float ky, const float wind[2], float amplitude, float speed, float dependency)
{
    const float l = speed * speed / kGravity;
    const float k2 = kx * kx + ky * ky;
    if (k2 == 0.0f)
        return 0.0f;
    const float c = kx * wind[0] + ky * wind[1];
    float p = amplitude * std::exp(-1.0f / (l * l * k2)) / (k2 * k2 * k2) * c * c;
    if (c < 0.0f)
        p *= dependency;
    const float damp = l / 1000.0f;
    return p * std::exp(-k2 * damp * damp);
}

void WaterSimulator::InitialSpectrum()
{
    const int32_t n = m_dimension;
    const float length = m_parameters.patchLength;
    float wind[2] = {m_parameters.windDirection[0], m_parameters.windDirection[1]};
    const float w = std::sqrt(wind[0] * wind[0] + wind[1] * wind[1]);
    if (w > 0.0f)
        wind[0] /= w, wind[1] /= w;
    const float amplitude = m_parameters.waveAmplitude * 1e-7f;
    const uint64_t count = uint64_t(n + 4) * uint64_t(n + 1);
    m_h0.Resize(count);
    m_omega.Resize(count);
    for (uint64_t i = 0; i < count; ++i)
        m_h0[i] = {0.0f, 0.0f}, m_omega[i] = 0.0f;
    Random random;
    for (int32_t i = 0; i <= n; ++i)
        for (int32_t j = 0; j <= n; ++j)
        {
            const float kx = float(j - n / 2) * 2.0f * kOceanPi / length;
            const float ky = float(i - n / 2) * 2.0f * kOceanPi / length;
            const float p = Phillips(kx, ky, wind, amplitude, m_parameters.windSpeed, m_parameters.windDependency);
            const float s = std::sqrt(p) * 0.7071068f;
            const uint64_t at = uint64_t(i) * uint64_t(n + 4) + uint64_t(j);
            const float re = OceanGauss(random) * s;
            const float im = OceanGauss(random) * s;
            m_h0[at] = {re, im};
            m_omega[at] = std::sqrt(kGravity * std::sqrt(kx * kx + ky * ky));
        }
}

void WaterSimulator::SpectrumAt(float time, fArray<WaterComplex>& out) const
{
    const int32_t n = m_dimension;
    const uint64_t n2 = uint64_t(n) * uint64_t(n);
    out.Resize(3 * n2);
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
        {
            const uint64_t in = uint64_t(y) * uint64_t(n + 4) + uint64_t(x);
            const uint64_t mirror = uint64_t(n - y) * uint64_t(n + 4) + uint64_t(n - x);
            const uint64_t o = uint64_t(y) * uint64_t(n) + uint64_t(x);
            const WaterComplex a = m_h0[in], b = m_h0[mirror];
            const float s = std::sin(m_omega[in] * time), c = std::cos(m_omega[in] * time);
            const WaterComplex ht = {(a.re + b.re) * c - (a.im + b.im) * s, (a.re - b.re) * s + (a.im - b.im) * c};
            float kx = float(x - n / 2), ky = float(y - n / 2);
            const float k2 = kx * kx + ky * ky;
            if (k2 > 1e-12f)
            {
                const float r = 1.0f / std::sqrt(k2);
                kx *= r, ky *= r;
            }
            else
                kx = ky = 0.0f;
            out[o] = ht;
            out[o + n2] = {kx * ht.im, -kx * ht.re};
            out[o + 2 * n2] = {ky * ht.im, -ky * ht.re};
        }
}

void WaterSimulator::Update()
{
    m_lastTime = m_parameters.time;
    ++m_updates;
}

WaterSimulatorReleaseQueue::~WaterSimulatorReleaseQueue()
{
    for (Entry& e : m_entries)
        delete e.simulator;
    for (Entry& e : m_overflow)
        delete e.simulator;
}

void WaterSimulatorReleaseQueue::Push(WaterSimulator* simulator)
{
    if (!simulator)
        return;
    for (Entry& e : m_entries)
        if (e.framesLeft == 0)
        {
            e = {simulator, kFrames};
            return;
        }
    m_overflow.PushBack({simulator, kFrames});
}

void WaterSimulatorReleaseQueue::Age()
{
    for (Entry& e : m_entries)
        if (e.framesLeft > 0 && --e.framesLeft == 0)
        {
            delete e.simulator;
            e.simulator = nullptr;
            ++m_destroyed;
        }
    for (uint64_t i = 0; i < m_overflow.Count();)
    {
        Entry& e = m_overflow[i];
        if (--e.framesLeft > 0)
        {
            ++i;
            continue;
        }
        delete e.simulator;
        ++m_destroyed;
        m_overflow.Erase(m_overflow.Data() + i, m_overflow.Data() + i + 1);
    }
}

uint32_t WaterSimulatorReleaseQueue::Waiting() const
{
    uint32_t n = uint32_t(m_overflow.Count());
    for (const Entry& e : m_entries)
        n += e.framesLeft > 0 ? 1u : 0u;
    return n;
}
