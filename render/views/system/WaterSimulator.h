// The open-sea simulator of a water surface (the FFT ocean after Tessendorf): a Phillips-spectrum
// wave field h0(k) with Gaussian amplitudes and the dispersion omega(k) computed once at
// construction, advanced to the surface's time every update. h0 and omega never change after
// construction; time, time scale, choppy scale and grid length are read at every update.
// Render thread only; destruction goes through WaterSimulatorReleaseQueue.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "render/views/system/WaterSimulatorShaders.h"

#include <cstdint>

class f3dBuffer;
class f3dContext;
class f3dTexture;
class f3dDevice;
class f3dUnorderedAccessView;
class f3dView;
class f3dxEffectPool;
class GpuShader;

struct WaterSimulatorParameters
{
    int32_t dimension = 512;
    float patchLength = 2000.0f;
    float timeScale = 0.8f;
    float waveAmplitude = 0.35f;
    float windDirection[4] = {0.8f, 0.6f, 0.0f, 0.0f};
    float windSpeed = 600.0f;
    float windDependency = 0.07f;
    float choppyScale = 1.3f;
    f3dDevice* device = nullptr;
    f3dContext* deviceContext = nullptr;
    float time = 0.0f;
    f3dxEffectPool* effectPool = nullptr;
    // Whether an update runs the device passes (the software driver pays for every one, so a
    // surface asks for them only while something draws with its maps).
    bool runOnDevice = true;
};

struct WaterComplex
{
    float re;
    float im;
};

class WaterSimulator
{
public:
    static constexpr float kGravity = 981.0f;

    explicit WaterSimulator(const WaterSimulatorParameters& parameters);
    ~WaterSimulator();
    WaterSimulator(const WaterSimulator&) = delete;
    WaterSimulator& operator=(const WaterSimulator&) = delete;

    // The surface writes its settings here before every update.
    WaterSimulatorParameters& Parameters() { return m_parameters; }
    const WaterSimulatorParameters& Parameters() const { return m_parameters; }
    // The spectrum pass and the 2D FFT on the device (N = 512 only), at the scaled time.
    void Update();
    // The FFT's result: three N x N slices of complex values (height, x and y displacement), each
    // slice the 2D transform of its spectrum in row-major order; null without the GPU passes.
    f3dBuffer* Dxyz() const { return m_dxyz; }
    f3dBuffer* Ht() const { return m_ht; }
    // N x N, R16G16B16A16f: the displacement (x, y scaled by the choppy scale, height) and the
    // gradient with the folding amount. Only mip 0 of each is written.
    f3dTexture* DisplacementMap() const { return m_maps[0]; }
    f3dTexture* GradientMap() const { return m_maps[1]; }
    bool GpuReady() const { return m_gpuReady; }
    uint64_t GpuUpdates() const { return m_gpuUpdates; }
    // The FFT's six passes: {thread count, output stride, input stride, p stride, phase base}.
    struct FFTPass
    {
        uint32_t threadCount;
        uint32_t outputStride;
        uint32_t inputStride;
        uint32_t pStride;
        float phaseBase;
    };
    static FFTPass FFTPassOf(uint32_t pass);

    // (N + 4) x (N + 1) entries, rows of N + 4 of which N + 1 are used.
    const fArray<WaterComplex>& H0() const { return m_h0; }
    const fArray<float>& Omega() const { return m_omega; }
    int32_t Dimension() const { return m_dimension; }
    uint64_t Updates() const { return m_updates; }
    float LastTime() const { return m_lastTime; }

    // The spectrum at time t (the spectrum pass on the CPU): three N x N slices, height and the
    // two choppy displacements, as the FFT reads them.
    void SpectrumAt(float time, fArray<WaterComplex>& out) const;

    // The node's own 15-bit generator (the C library's rand() of old, 0 .. 32767), seeded 0 at
    // every construction so that the wave field repeats from run to run.
    struct Random
    {
        uint32_t state = 0;
        int32_t Next()
        {
            state = state * 214013u + 2531011u;
            return int32_t((state >> 16) & 0x7FFFu);
        }
    };
    static float Phillips(float kx, float ky, const float wind[2], float amplitude, float speed, float dependency);

private:
    void InitialSpectrum();
    void BuildGpu();
    void ReleaseGpu();

    WaterSimulatorParameters m_parameters;
    f3dDevice* m_device = nullptr;
    static constexpr uint32_t kMaxMips = 8;
    GpuShader* m_shaders[uint32_t(WaterShader::kCount)] = {};
    f3dTexture* m_maps[2] = {};
    f3dUnorderedAccessView* m_mapViews[2] = {};
    // The gradient map's chain: mip m written from a view of mip m - 1, with its size's constants.
    f3dView* m_gradientMipSources[kMaxMips] = {};
    f3dUnorderedAccessView* m_gradientMipTargets[kMaxMips] = {};
    f3dBuffer* m_gradientMipConstants[kMaxMips] = {};
    uint32_t m_gradientMips = 0;
    f3dBuffer* m_packConstants = nullptr;
    f3dBuffer* m_h0Buffer = nullptr;
    f3dBuffer* m_omegaBuffer = nullptr;
    f3dBuffer* m_ht = nullptr;
    f3dBuffer* m_temp = nullptr;
    f3dBuffer* m_dxyz = nullptr;
    f3dUnorderedAccessView* m_htView = nullptr;
    f3dUnorderedAccessView* m_tempView = nullptr;
    f3dUnorderedAccessView* m_dxyzView = nullptr;
    f3dBuffer* m_immutable = nullptr;
    f3dBuffer* m_perFrame = nullptr;
    f3dBuffer* m_passConstants[6] = {};
    bool m_gpuReady = false;
    uint64_t m_gpuUpdates = 0;
    int32_t m_dimension;
    fArray<WaterComplex> m_h0;
    fArray<float> m_omega;
    uint64_t m_updates = 0;
    float m_lastTime = 0.0f;
};

// Simulators released by their surfaces wait five frames for the frames in flight that still read
// their maps. 16 entries; releases beyond them wait in an overflow list aged the same way, so no
// simulator is destroyed early or leaked. Pushed and aged on the render thread, never at once.
class WaterSimulatorReleaseQueue
{
public:
    static constexpr uint32_t kEntries = 16;
    static constexpr int32_t kFrames = 5;

    ~WaterSimulatorReleaseQueue();
    void Push(WaterSimulator* simulator);
    // Once per frame after the frame was submitted: a simulator whose count reaches 0 is destroyed.
    void Age();
    uint32_t Waiting() const;
    uint64_t Destroyed() const { return m_destroyed; }

private:
    struct Entry
    {
        WaterSimulator* simulator = nullptr;
        int32_t framesLeft = 0;
    };
    Entry m_entries[kEntries];
    fArray<Entry> m_overflow;
    uint64_t m_destroyed = 0;
};
