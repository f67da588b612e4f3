// The ocean simulator's GPU passes on the Vulkan driver (lavapipe in CI, validation on): the
// spectrum pass equals the CPU spectrum, and the six radix-8 passes give each slice's 2D
// transform as FFTW computes it, to 1e-4 of the peak. The default build only (sanitizer builds
// leave the driver out).
#include "render/views/system/WaterSimulator.h"

#include "render/device/f3dBuffer.h"
#include "tests/render/device/BufferReadback.h"
#include "tests/render/device/VulkanDeviceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRO_OCEAN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTRO_OCEAN_SANITIZED 1
#endif
#endif

#if KESTRO_HAVE_VULKAN && !defined(KESTRO_OCEAN_SANITIZED) && __has_include(<fftw3.h>)
#include <fftw3.h>

namespace
{
std::vector<float> Floats(f3dDevice* device, f3dBuffer* buffer)
{
    const std::vector<uint32_t> words = ReadBufferWords(device, buffer);
    std::vector<float> out(words.size());
    std::memcpy(out.data(), words.data(), words.size() * 4);
    return out;
}
} // namespace

class OceanFFTVulkan : public VulkanDeviceFixture
{
};

TEST_F(OceanFFTVulkan, TheSpectrumAndItsTransformEqualTheCpuSpectrumAndFftw)
{
    if (!device)
        GTEST_SKIP();
    WaterSimulatorParameters p;
    p.device = device;
    p.time = 2.5f;
    WaterSimulator sim(p);
    ASSERT_TRUE(sim.GpuReady());
    sim.Update();
    const uint32_t n = 512, n2 = n * n;
    fArray<WaterComplex> spectrum;
    sim.SpectrumAt(p.time * p.timeScale, spectrum);
    ASSERT_EQ(spectrum.Count(), 3u * n2);

    const std::vector<float> ht = Floats(device, sim.Ht());
    ASSERT_EQ(ht.size(), size_t(6) * n2);
    float peak = 0.0f;
    for (uint64_t i = 0; i < spectrum.Count(); ++i)
        peak = std::max({peak, std::fabs(spectrum[i].re), std::fabs(spectrum[i].im)});
    ASSERT_GT(peak, 0.0f);
    for (uint64_t i = 0; i < spectrum.Count(); ++i)
    {
        ASSERT_NEAR(ht[2 * i], spectrum[i].re, 1e-5f * peak) << i;
        ASSERT_NEAR(ht[2 * i + 1], spectrum[i].im, 1e-5f * peak) << i;
    }

    const std::vector<float> dxyz = Floats(device, sim.Dxyz());
    ASSERT_EQ(dxyz.size(), size_t(6) * n2);
    fftw_complex* in = fftw_alloc_complex(n2);
    fftw_complex* out = fftw_alloc_complex(n2);
    fftw_plan plan = fftw_plan_dft_2d(int(n), int(n), in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    for (uint32_t slice = 0; slice < 3; ++slice)
    {
        for (uint32_t i = 0; i < n2; ++i)
        {
            in[i][0] = ht[2 * (slice * n2 + i)];
            in[i][1] = ht[2 * (slice * n2 + i) + 1];
        }
        fftw_execute(plan);
        double top = 0.0;
        for (uint32_t i = 0; i < n2; ++i)
            top = std::max({top, std::fabs(out[i][0]), std::fabs(out[i][1])});
        ASSERT_GT(top, 0.0) << slice;
        double worst = 0.0;
        for (uint32_t i = 0; i < n2; ++i)
            worst = std::max({worst, std::fabs(dxyz[2 * (slice * n2 + i)] - out[i][0]),
                              std::fabs(dxyz[2 * (slice * n2 + i) + 1] - out[i][1])});
        EXPECT_LT(worst, 1e-4 * top) << "slice " << slice;
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
}
#endif
