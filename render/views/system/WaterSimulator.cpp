// The ocean simulator's initial spectrum, its per-frame spectrum and the release queue.
#include "render/views/system/WaterSimulator.h"

#include "render/device/f3dBuffer.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/views/system/WaterSimulatorShaders.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr float kOceanPi = 3.14159265358979f;

// The Box-Muller transform: two uniform draws give one normally distributed value. With u1 held at
// 1e-6 or more, the result cannot exceed about 5.26 in size.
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

// A dimension of 0 or less becomes 512. The spectrum has to come first, because BuildGpu uploads
// the arrays it fills.
WaterSimulator::WaterSimulator(const WaterSimulatorParameters& parameters)
    : m_parameters(parameters), m_dimension(parameters.dimension > 0 ? parameters.dimension : 512)
{
    InitialSpectrum();
    BuildGpu();
}

WaterSimulator::~WaterSimulator() { ReleaseGpu(); }

// The constants of one radix-8 pass. 512 is 8 * 8 * 8, so three passes transform one direction
// (stride 512) and three the other (stride 1). Within each group the phase divisor falls by 8 from
// pass to pass. A pass number above 5 gets the last pass.
WaterSimulator::FFTPass WaterSimulator::FFTPassOf(uint32_t pass)
{
    constexpr float kTwoPi = 6.28318530718f;
    // One thread per group of eight values over three 512 x 512 fields: 98304.
    const uint32_t threads = 3 * 512 * 512 / 8;
    const FFTPass passes[6] = {{threads, 32768, 32768, 512, -kTwoPi / 262144.0f}, {threads, 32768, 4096, 512, -kTwoPi / 32768.0f},
                               {threads, 32768, 512, 512, -kTwoPi / 4096.0f},     {threads, 64, 64, 1, -kTwoPi / 512.0f},
                               {threads, 64, 8, 1, -kTwoPi / 64.0f},              {threads, 64, 1, 1, -kTwoPi / 8.0f}};
    return passes[pass < 6 ? pass : 5];
}

void WaterSimulator::BuildGpu()
{
    // The plan is made for 512 x 512 only.
    f3dDevice* device = m_parameters.device;
    // Without a device, compute support or the right size the simulator still has its spectrum on
    // the CPU; Update then only counts.
    if (!device || m_dimension != 512 || device->Caps().computeLevel == 0)
        return;
    m_device = device;
    for (uint32_t i = 0; i < uint32_t(WaterShader::kCount); ++i)
    {
        const WaterShaderCode code = GetWaterShaderCode(WaterShader(i));
        // A shader that is missing or fails to build does not end the loop; the check of all
        // shaders below keeps the device path off.
        if (!code.code || !f3dDevice::CheckResult(device->PlatformDevice()->CreateComputeShader(code.code, code.size, &m_shaders[i]),
                                                  device->PlatformDevice()))
            GpuSafeRelease(m_shaders[i]);
    }
    const uint32_t n = uint32_t(m_dimension);
    // Three fields of n * n complex values, two floats each: 1572864 floats for 512.
    const uint32_t fields = 3 * n * n * 2;  // floats
    const uint16_t readOnly = kf3dBuffer_Structured | kf3dBuffer_Immutable;
    const uint16_t readWrite = kf3dBuffer_Structured | kf3dBuffer_UnorderedAccess;
    // The buffer's elements are single floats, so each complex value counts twice.
    m_h0Buffer = device->CreateBuffer(0, uint32_t(m_h0.Count() * 2), readOnly, 4, m_h0.Data());
    m_omegaBuffer = device->CreateBuffer(0, uint32_t(m_omega.Count()), readOnly, 4, m_omega.Data());
    // Zeroed by one memset call: a filling loop of 1.5 million stores compiles to the same memset in
    // a plain build, but under ThreadSanitizer every store of the loop is an instrumented call.
    const std::unique_ptr<float[]> zeroBlock(new float[fields]);
    std::memset(zeroBlock.get(), 0, sizeof(float) * fields);
    const float* zero = zeroBlock.get();
    m_ht = device->CreateBuffer(0, fields, readWrite, 4, zero);
    m_temp = device->CreateBuffer(0, fields, readWrite, 4, zero);
    m_dxyz = device->CreateBuffer(0, fields, readWrite, 4, zero);
    m_htView = m_ht ? f3dBuffer::CreateUnorderedAccessView(device, m_ht, 0, int32_t(fields)) : nullptr;
    m_tempView = m_temp ? f3dBuffer::CreateUnorderedAccessView(device, m_temp, 0, int32_t(fields)) : nullptr;
    m_dxyzView = m_dxyz ? f3dBuffer::CreateUnorderedAccessView(device, m_dxyz, 0, int32_t(fields)) : nullptr;
    // The spectrum's rows are n + 4 wide while the output's are n; n * n and 2 * n * n are where
    // the second and third output fields start.
    const uint32_t immutable[8] = {n, n + 4, n, n, n * n, 2 * n * n, 0, 0};
    m_immutable = device->CreateBuffer(0, 8, kf3dBuffer_Constant | kf3dBuffer_CpuWrite, 4, nullptr);
    if (m_immutable)
        m_immutable->Update(immutable, 8, 4);
    m_perFrame = device->CreateBuffer(0, 4, kf3dBuffer_Constant | kf3dBuffer_CpuWrite, 4, nullptr);
    for (uint32_t p = 0; p < 6; ++p)
    {
        const FFTPass pass = FFTPassOf(p);
        uint32_t words[8] = {pass.threadCount, pass.outputStride, pass.inputStride, pass.pStride, 0, 0, 0, 0};
        // The phase is a float in an array of integers, so its bits are copied; a plain assignment
        // would convert the value and lose the fraction.
        std::memcpy(&words[4], &pass.phaseBase, 4);
        m_passConstants[p] = device->CreateBuffer(0, 8, kf3dBuffer_Constant | kf3dBuffer_CpuWrite, 4, nullptr);
        if (m_passConstants[p])
            m_passConstants[p]->Update(words, 8, 4);
    }
    // The maps: m mips, m the halvings of N until it is not above 4 (7 for 512).
    uint8_t mips = 0;
    for (uint32_t e = n; e > 4; e >>= 1)
        ++mips;
    const uint16_t mapFlags = kf3dTexture_RenderTarget | kf3dTexture_ShaderResource | kf3dTexture_UnorderedAccess;
    for (uint32_t k = 0; k < 2; ++k)
    {
        m_maps[k] = device->CreateTexture2D(38, uint16_t(n), uint16_t(n), mips, mapFlags, 0, 1, nullptr);
        m_mapViews[k] = m_maps[k] ? f3dTexture::CreateUnorderedAccessView(device, m_maps[k], 0, 38) : nullptr;
    }
    // The gradient's chain below mip 0, each mip from a view of the one above it.
    m_gradientMips = m_maps[1] ? std::min<uint32_t>(m_maps[1]->MipCount(), kMaxMips) : 0;
    bool mipsReady = m_gradientMips > 0;
    for (uint32_t m = 1; m < m_gradientMips; ++m)
    {
        // The render target view is taken for its shader resource view, which Update reads as the
        // source of the mip below.
        m_gradientMipSources[m] = m_maps[1]->GetRenderTargetView(0, uint8_t(m - 1));
        m_gradientMipTargets[m] = f3dTexture::CreateUnorderedAccessView(device, m_maps[1], uint8_t(m), 38);
        const uint32_t size[4] = {std::max(1u, n >> m), std::max(1u, n >> m), 0, 0};
        m_gradientMipConstants[m] = device->CreateBuffer(0, 4, kf3dBuffer_Constant | kf3dBuffer_CpuWrite, 4, nullptr);
        if (m_gradientMipConstants[m])
            m_gradientMipConstants[m]->Update(size, 4, 4);
        mipsReady = mipsReady && m_gradientMipSources[m] && m_gradientMipSources[m]->ShaderResourceView() &&
                    m_gradientMipTargets[m] && m_gradientMipConstants[m];
    }
    m_packConstants = device->CreateBuffer(0, 8, kf3dBuffer_Constant | kf3dBuffer_CpuWrite, 4, nullptr);
    // All or nothing: Update dereferences these objects without testing them, so one failed
    // creation must keep m_gpuReady false. Anything created here has to join this check.
    bool ready = mipsReady && m_h0Buffer && m_omegaBuffer && m_htView && m_tempView && m_dxyzView && m_immutable && m_perFrame &&
                 m_mapViews[0] && m_mapViews[1] && m_packConstants;
    for (GpuShader* shader : m_shaders)
        ready = ready && shader;
    for (f3dBuffer* b : m_passConstants)
        ready = ready && b;
    m_gpuReady = ready;
}

// Views go before the buffers and textures they look at. Those pointers are tested and then
// nulled, so a partly built set can be released too. Clearing m_gpuReady stops Update from using
// what is gone.
void WaterSimulator::ReleaseGpu()
{
    for (GpuShader*& shader : m_shaders)
        GpuSafeRelease(shader);
    for (f3dUnorderedAccessView** v : {&m_htView, &m_tempView, &m_dxyzView})
        if (*v)
            (*v)->Release(), *v = nullptr;
    for (f3dBuffer** b : {&m_h0Buffer, &m_omegaBuffer, &m_ht, &m_temp, &m_dxyz, &m_immutable, &m_perFrame})
        if (*b)
            (*b)->Release(), *b = nullptr;
    for (f3dBuffer*& b : m_passConstants)
        if (b)
            b->Release(), b = nullptr;
    for (uint32_t k = 0; k < 2; ++k)
    {
        if (m_mapViews[k])
            m_mapViews[k]->Release(), m_mapViews[k] = nullptr;
        if (m_maps[k])
            m_maps[k]->Release(), m_maps[k] = nullptr;
    }
    if (m_packConstants)
        m_packConstants->Release(), m_packConstants = nullptr;
    for (uint32_t m = 0; m < kMaxMips; ++m)
    {
        if (m_gradientMipSources[m])
            m_gradientMipSources[m]->Release(), m_gradientMipSources[m] = nullptr;
        if (m_gradientMipTargets[m])
            m_gradientMipTargets[m]->Release(), m_gradientMipTargets[m] = nullptr;
        if (m_gradientMipConstants[m])
            m_gradientMipConstants[m]->Release(), m_gradientMipConstants[m] = nullptr;
    }
    m_gradientMips = 0;
    m_gpuReady = false;
}

// The Phillips spectrum: the wave energy at wave vector (kx, ky) for a wind direction of unit
// length. It is 0 for waves running at right angles to the wind.
float WaterSimulator::Phillips(float kx, float ky, const float wind[2], float amplitude, float speed, float dependency)
{
    // The largest wave a steady wind of this speed raises; the first exponential fades out waves
    // much longer than it.
    const float l = speed * speed / kGravity;
    const float k2 = kx * kx + ky * ky;
    // The zero wave vector has no direction and would divide by zero below.
    if (k2 == 0.0f)
        return 0.0f;
    const float c = kx * wind[0] + ky * wind[1];
    // The wave vector is not normalised, so the third factor of k2 cancels its length in c * c and
    // leaves the usual 1 / k^4.
    float p = amplitude * std::exp(-1.0f / (l * l * k2)) / (k2 * k2 * k2) * c * c;
    // A negative c means the wave runs against the wind; a dependency of 0 removes such waves and
    // 1 keeps them whole.
    if (c < 0.0f)
        p *= dependency;
    // Waves much shorter than a thousandth of l are damped away.
    const float damp = l / 1000.0f;
    return p * std::exp(-k2 * damp * damp);
}

void WaterSimulator::InitialSpectrum()
{
    const int32_t n = m_dimension;
    const float length = m_parameters.patchLength;
    float wind[2] = {m_parameters.windDirection[0], m_parameters.windDirection[1]};
    const float w = std::sqrt(wind[0] * wind[0] + wind[1] * wind[1]);
    // A zero wind is left as it is. Then c is 0 for every wave vector and the whole spectrum comes
    // out as 0.
    if (w > 0.0f)
        wind[0] /= w, wind[1] /= w;
    const float amplitude = m_parameters.waveAmplitude * 1e-7f;
    // Indices run from 0 to n inclusive, so that SpectrumAt finds a mirror for index 0. Rows have
    // three further columns that stay zero: for 512 that is 516 * 513 = 264708 values.
    const uint64_t count = uint64_t(n + 4) * uint64_t(n + 1);
    m_h0.Resize(count);
    m_omega.Resize(count);
    for (uint64_t i = 0; i < count; ++i)
        m_h0[i] = {0.0f, 0.0f}, m_omega[i] = 0.0f;
    Random random;
    // The generator is drawn from in this order, twice per value, even where the spectrum is 0.
    // Changing the loops or skipping draws gives a different sea from the same parameters.
    for (int32_t i = 0; i <= n; ++i)
        for (int32_t j = 0; j <= n; ++j)
        {
            // Index n / 2 is wave number 0: with n = 512, j = 256 gives 0, j = 257 gives 2 pi /
            // length and j = 0 gives -256 times that.
            const float kx = float(j - n / 2) * 2.0f * kOceanPi / length;
            const float ky = float(i - n / 2) * 2.0f * kOceanPi / length;
            const float p = Phillips(kx, ky, wind, amplitude, m_parameters.windSpeed, m_parameters.windDependency);
            // The factor is 1 / sqrt(2), which splits the energy evenly between the real and
            // imaginary parts.
            const float s = std::sqrt(p) * 0.7071068f;
            const uint64_t at = uint64_t(i) * uint64_t(n + 4) + uint64_t(j);
            const float re = OceanGauss(random) * s;
            const float im = OceanGauss(random) * s;
            m_h0[at] = {re, im};
            // The deep water relation: the angular frequency is the square root of gravity times
            // the wave number, so long waves swing more slowly.
            m_omega[at] = std::sqrt(kGravity * std::sqrt(kx * kx + ky * ky));
        }
}

// The spectrum at a time, computed on the CPU. The output holds three n * n fields one after
// another: the height, then the x and y displacements. The time is used as given, whereas Update
// multiplies its own by timeScale.
void WaterSimulator::SpectrumAt(float time, fArray<WaterComplex>& out) const
{
    const int32_t n = m_dimension;
    const uint64_t n2 = uint64_t(n) * uint64_t(n);
    out.Resize(3 * n2);
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
        {
            const uint64_t in = uint64_t(y) * uint64_t(n + 4) + uint64_t(x);
            // The mirror holds the opposite wave vector: with n = 512, x = 100 stands for -156 and
            // n - x = 412 for 156.
            const uint64_t mirror = uint64_t(n - y) * uint64_t(n + 4) + uint64_t(n - x);
            const uint64_t o = uint64_t(y) * uint64_t(n) + uint64_t(x);
            const WaterComplex a = m_h0[in], b = m_h0[mirror];
            const float s = std::sin(m_omega[in] * time), c = std::cos(m_omega[in] * time);
            // The wave turned forward by omega * time plus the conjugate of its mirror turned
            // backward, which makes the transformed height real. One omega serves both, as it
            // depends only on the wave vector's length. At time 0 this is {a.re + b.re, a.im -
            // b.im}.
            const WaterComplex ht = {(a.re + b.re) * c - (a.im + b.im) * s, (a.re - b.re) * s + (a.im - b.im) * c};
            float kx = float(x - n / 2), ky = float(y - n / 2);
            // Only the direction is needed from here on, so the factor 2 pi / length is left out.
            // The centre has no direction and gets zero displacement.
            const float k2 = kx * kx + ky * ky;
            if (k2 > 1e-12f)
            {
                const float r = 1.0f / std::sqrt(k2);
                kx *= r, ky *= r;
            }
            else
                kx = ky = 0.0f;
            out[o] = ht;
            // The height times -i and the x part of the direction: -i * (re + i * im) is im - i *
            // re.
            out[o + n2] = {kx * ht.im, -kx * ht.re};
            out[o + 2 * n2] = {ky * ht.im, -ky * ht.re};
        }
}

// Records one step and, when the device path is ready and wanted, runs the chain of spectrum,
// transform, displacement, gradient and mips. Each stage reads what the one before wrote, so their
// order is fixed.
void WaterSimulator::Update()
{
    // The time and the count are kept even when nothing is dispatched; m_gpuUpdates counts only
    // the full runs.
    m_lastTime = m_parameters.time;
    ++m_updates;
    if (!m_gpuReady || !m_parameters.runOnDevice)
        return;
    GpuContext* c = m_device->PlatformContext();
    const uint32_t n = uint32_t(m_dimension);
    const float perFrame[4] = {m_parameters.time * m_parameters.timeScale, m_parameters.choppyScale,
                               float(n) / m_parameters.patchLength, 0.0f};
    m_perFrame->Update(perFrame, 4, 4);
    GpuUnorderedAccessView* noOutput = nullptr;
    GpuShaderResourceView* noInputs[2] = {};

    // The spectrum at the time into Ht.
    GpuBuffer* constants[2] = {m_immutable->Resource()->buffer, m_perFrame->Resource()->buffer};
    GpuShaderResourceView* inputs[2] = {m_h0Buffer->Resource()->view, m_omegaBuffer->Resource()->view};
    GpuUnorderedAccessView* output = m_htView->Platform();
    c->CSSetConstantBuffers(0, 2, constants);
    c->CSSetShaderResources(0, 2, inputs);
    c->CSSetUnorderedAccessViews(0, 1, &output);
    c->CSSetShader(m_shaders[0]);
    // Rounded up to whole groups: 512 gives 32 groups a side.
    c->Dispatch((n + 15) / 16, (n + 15) / 16, 1);
    // The output is unbound before the next stage reads the same buffer, since a resource cannot
    // be bound for writing and reading at once. The later stages do likewise.
    c->CSSetUnorderedAccessViews(0, 1, &noOutput);
    c->CSSetShaderResources(0, 2, noInputs);

    // Six radix-8 passes, ping-ponging Ht -> temp -> Dxyz -> temp -> Dxyz -> temp -> Dxyz.
    f3dBuffer* sources[6] = {m_ht, m_temp, m_dxyz, m_temp, m_dxyz, m_temp};
    f3dUnorderedAccessView* targets[6] = {m_tempView, m_dxyzView, m_tempView, m_dxyzView, m_tempView, m_dxyzView};
    for (uint32_t p = 0; p < 6; ++p)
    {
        GpuBuffer* cb = m_passConstants[p]->Resource()->buffer;
        GpuShaderResourceView* source = sources[p]->Resource()->view;
        GpuUnorderedAccessView* target = targets[p]->Platform();
        c->CSSetConstantBuffers(0, 1, &cb);
        c->CSSetShaderResources(0, 1, &source);
        c->CSSetUnorderedAccessViews(0, 1, &target);
        // The last pass has a shader of its own; the five before it share one.
        c->CSSetShader(m_shaders[p == 5 ? 2 : 1]);
        // 98304 threads in groups of 128 make 768 groups.
        c->Dispatch(FFTPassOf(p).threadCount / 128, 1, 1);
        c->CSSetUnorderedAccessViews(0, 1, &noOutput);
        c->CSSetShaderResources(0, 1, noInputs);
    }

    // The maps: the displacement from the fields, then the gradient from the displacement.
    uint32_t pack[8] = {n, n, n * n, 2 * n * n, 0, 0, 0, 0};
    const float choppy = m_parameters.choppyScale, gridLength = float(n) / m_parameters.patchLength;
    // Float bits copied into integer words, as with the pass constants.
    std::memcpy(&pack[4], &choppy, 4);
    std::memcpy(&pack[5], &gridLength, 4);
    m_packConstants->Update(pack, 8, 4);
    GpuBuffer* packBuffer = m_packConstants->Resource()->buffer;
    c->CSSetConstantBuffers(0, 1, &packBuffer);
    for (uint32_t k = 0; k < 2; ++k)
    {
        f3dTextureResource* displacement = m_maps[0]->Resource();
        // The second turn reads the displacement map the first has just written, so the two cannot
        // be swapped.
        GpuShaderResourceView* input = k == 0 ? m_dxyz->Resource()->view : (displacement ? displacement->view : nullptr);
        GpuUnorderedAccessView* map = m_mapViews[k]->Platform();
        c->CSSetShaderResources(0, 1, &input);
        c->CSSetUnorderedAccessViews(0, 1, &map);
        c->CSSetShader(m_shaders[3 + k]);
        c->Dispatch((n + 15) / 16, (n + 15) / 16, 1);
        c->CSSetUnorderedAccessViews(0, 1, &noOutput);
        c->CSSetShaderResources(0, 1, noInputs);
    }
    // The gradient's mips, each the box average of the one above; the displacement keeps mip 0.
    c->CSSetShader(m_shaders[uint32_t(WaterShader::kMip)]);
    // Mip 0 came from the gradient stage, so the chain starts at 1. Going down in order matters,
    // as each mip reads the one above. For 512, mip 1 is 256 texels wide and takes 32 groups a
    // side, mip 6 is 8 wide and takes one.
    for (uint32_t m = 1; m < m_gradientMips; ++m)
    {
        GpuBuffer* mipBuffer = m_gradientMipConstants[m]->Resource() ? m_gradientMipConstants[m]->Resource()->buffer : nullptr;
        GpuShaderResourceView* source = m_gradientMipSources[m]->ShaderResourceView();
        GpuUnorderedAccessView* target = m_gradientMipTargets[m]->Platform();
        const uint32_t size = std::max(1u, n >> m);
        c->CSSetConstantBuffers(0, 1, &mipBuffer);
        c->CSSetShaderResources(0, 1, &source);
        c->CSSetUnorderedAccessViews(0, 1, &target);
        c->Dispatch((size + 7) / 8, (size + 7) / 8, 1);
        c->CSSetUnorderedAccessViews(0, 1, &noOutput);
        c->CSSetShaderResources(0, 1, noInputs);
    }
    c->CSSetShader(nullptr);
    ++m_gpuUpdates;
}

WaterSimulatorReleaseQueue::~WaterSimulatorReleaseQueue()
{
    // Whatever still waits is destroyed at once, whatever its frames left. Free slots hold null,
    // which delete ignores.
    for (Entry& e : m_entries)
        delete e.simulator;
    for (Entry& e : m_overflow)
        delete e.simulator;
}

// The queue owns the simulator from here on, so it must be pushed only once. The fixed slots are
// used first, and the overflow list grows only while they are all taken.
void WaterSimulatorReleaseQueue::Push(WaterSimulator* simulator)
{
    if (!simulator)
        return;
    // framesLeft of 0 is the mark of a free slot.
    for (Entry& e : m_entries)
        if (e.framesLeft == 0)
        {
            e = {simulator, kFrames};
            return;
        }
    m_overflow.PushBack({simulator, kFrames});
}

// One call is one frame for every entry, so a simulator is destroyed in the kFrames-th call after
// its push.
void WaterSimulatorReleaseQueue::Age()
{
    for (Entry& e : m_entries)
        if (e.framesLeft > 0 && --e.framesLeft == 0)
        {
            delete e.simulator;
            // Without this the destructor, which deletes every slot's pointer, would free the
            // simulator a second time.
            e.simulator = nullptr;
            ++m_destroyed;
        }
    // The index moves on only when an entry stays: erasing brings the next one to position i, and
    // stepping on would let it miss a frame.
    for (uint64_t i = 0; i < m_overflow.Count();)
    {
        Entry& e = m_overflow[i];
        if (--e.framesLeft > 0)
        {
            ++i;
            continue;
        }
        // The deletion comes before the erase, after which e no longer refers to this entry.
        delete e.simulator;
        ++m_destroyed;
        m_overflow.Erase(m_overflow.Data() + i, m_overflow.Data() + i + 1);
    }
}

uint32_t WaterSimulatorReleaseQueue::Waiting() const
{
    // Overflow entries all count, because Age removes them as soon as they reach 0; the fixed
    // slots have to be tested.
    uint32_t n = uint32_t(m_overflow.Count());
    for (const Entry& e : m_entries)
        n += e.framesLeft > 0 ? 1u : 0u;
    return n;
}
