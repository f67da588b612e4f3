// The ocean simulator's GPU passes on the Vulkan driver (lavapipe in CI, validation on): the
// spectrum pass equals the CPU spectrum, and the six radix-8 passes give each slice's 2D
// transform as FFTW computes it, to 1e-4 of the peak. The default build only (sanitizer builds
// leave the driver out).
#include "render/views/system/WaterSimulator.h"

#include "render/device/f3dBuffer.h"
#include "render/device/f3dTexture.h"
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
// Clang reports sanitizers through __has_feature. The call sits in a nested test because a
// preprocessor without that operator could not parse it.
#define KESTRO_OCEAN_SANITIZED 1
#endif
#endif

#if KESTRO_HAVE_VULKAN && !defined(KESTRO_OCEAN_SANITIZED) && __has_include(<fftw3.h>)
#include <fftw3.h>

namespace
{
// Reads the buffer back as 32-bit words and copies their bits into floats of the same count. The
// memcpy keeps the bit patterns; a conversion from integer to float would change the values.
std::vector<float> Floats(f3dDevice* device, f3dBuffer* buffer)
{
    const std::vector<uint32_t> words = ReadBufferWords(device, buffer);
    std::vector<float> out(words.size());
    std::memcpy(out.data(), words.data(), words.size() * 4);
    return out;
}
// Decodes one 16-bit half float. Exponent 0 covers zero and the subnormals, mantissa times 2^-24;
// otherwise the implicit leading bit is added. For 0x3C00 the exponent is 15 and the mantissa 0,
// so 1024 times 2^-10 gives 1.
float OceanHalf(uint16_t h)
{
    const uint32_t exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    const float v = exponent == 0 ? std::ldexp(float(mantissa), -24) : std::ldexp(float(mantissa | 0x400), int(exponent) - 25);
    return (h & 0x8000) ? -v : v;
}

// A map's mip as floats, four a texel.
std::vector<float> ReadMap(f3dTexture* map, uint8_t mip = 0)
{
    // Stays empty when the map is null, has no view or can't be locked; the callers' size
    // assertions turn that into a failure.
    std::vector<float> out;
    f3dView* view = map ? map->GetRenderTargetView(0, mip) : nullptr;
    const f3dLockedRect r = view ? view->Lock(0) : f3dLockedRect{};
    if (r.data)
    {
        for (uint32_t y = 0; y < std::max(1u, uint32_t(map->Height()) >> mip); ++y)
            for (uint32_t x = 0; x < std::max(1u, uint32_t(map->Width()) >> mip) * 4; ++x)
            {
                uint16_t h;
                // Rows are found by the pitch the lock reports, which may exceed the packed width.
                // x counts components, not texels, hence two bytes each.
                std::memcpy(&h, static_cast<const uint8_t*>(r.data) + size_t(y) * r.rowPitch + size_t(x) * 2, 2);
                out.push_back(OceanHalf(h));
            }
        view->Unlock();
    }
    if (view)
        view->Release();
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
    // The CPU spectrum is evaluated at the scaled time, so the comparison holds only if Update
    // applies timeScale to p.time as well.
    sim.SpectrumAt(p.time * p.timeScale, spectrum);
    ASSERT_EQ(spectrum.Count(), 3u * n2);

    const std::vector<float> ht = Floats(device, sim.Ht());
    // Three slices of 512 x 512 complex values, two floats each: 6 x 262144 floats.
    ASSERT_EQ(ht.size(), size_t(6) * n2);
    float peak = 0.0f;
    for (uint64_t i = 0; i < spectrum.Count(); ++i)
        peak = std::max({peak, std::fabs(spectrum[i].re), std::fabs(spectrum[i].im)});
    // With an all-zero spectrum the tolerances below would be 0 and two empty results would pass
    // as equal.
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
    // FFTW_ESTIMATE plans without running trial transforms, and the one plan serves all three
    // slices because each is loaded into the same arrays. FFTW leaves the result unnormalised, so
    // the GPU passes must not divide by n2 either.
    fftw_plan plan = fftw_plan_dft_2d(int(n), int(n), in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    for (uint32_t slice = 0; slice < 3; ++slice)
    {
        for (uint32_t i = 0; i < n2; ++i)
        {
            // The input is the GPU's own spectrum, not the CPU one, so the error measured below
            // belongs to the transform alone.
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

    // The maps from the fields: the displacement with the checkerboard sign (mip 0 only), the
    // gradient and folding from its clamped neighbours, with its mip chain.
    ASSERT_NE(sim.DisplacementMap(), nullptr);
    // Seven levels take 512 down to 512 >> 6 = 8.
    EXPECT_EQ(sim.DisplacementMap()->MipCount(), 7u);
    const std::vector<float> disp = ReadMap(sim.DisplacementMap());
    const std::vector<float> grad = ReadMap(sim.GradientMap());
    ASSERT_EQ(disp.size(), size_t(4) * n2);
    ASSERT_EQ(grad.size(), size_t(4) * n2);
    const float choppy = p.choppyScale, gridLen = float(n) / p.patchLength;
    // Reads a displacement component with the coordinates clamped to the map, so at a border the
    // differences below become one-sided.
    auto d = [&](int x, int y, int c) {
        x = std::clamp(x, 0, int(n) - 1), y = std::clamp(y, 0, int(n) - 1);
        return double(disp[(size_t(y) * n + size_t(x)) * 4 + size_t(c)]);
    };
    double dispPeak = 0.0, dispWorst = 0.0, gradWorst = 0.0;
    // Both strides are odd, so texels of either checkerboard sign are sampled. y reaches both
    // borders, as 73 x 7 = 511; x starts at 0 and ends at 510.
    for (int y = 0; y < int(n); y += 7)
        for (int x = 0; x < int(n); x += 5)
        {
            const size_t a = size_t(y) * n + size_t(x);
            const float s = ((x + y) & 1) ? -1.0f : 1.0f;
            // Slice 1 gives x from its real part, slice 2 gives y from its imaginary part, and
            // slice 0 gives the height from its real part. Only x and y are scaled by the
            // choppiness.
            const double want[3] = {s * dxyz[2 * (a + n2)] * choppy, s * dxyz[2 * (a + 2 * n2) + 1] * choppy, s * dxyz[2 * a]};
            for (int c = 0; c < 3; ++c)
            {
                dispPeak = std::max(dispPeak, std::fabs(want[c]));
                // The added 1e-3 keeps the relative error finite where the expected value is near
                // zero.
                dispWorst = std::max(dispWorst, std::fabs(d(x, y, c) - want[c]) / (std::fabs(want[c]) + 1e-3));
            }
            EXPECT_EQ(d(x, y, 3), 1.0);
            const double gx = -(d(x + 1, y, 2) - d(x - 1, y, 2)), gy = -(d(x, y + 1, 2) - d(x, y - 1, 2));
            const double dxx = (d(x + 1, y, 0) - d(x - 1, y, 0)) * choppy * gridLen, dxy = (d(x + 1, y, 1) - d(x - 1, y, 1)) * choppy * gridLen;
            const double dyx = (d(x, y + 1, 0) - d(x, y - 1, 0)) * choppy * gridLen, dyy = (d(x, y + 1, 1) - d(x, y - 1, 1)) * choppy * gridLen;
            // One minus the determinant of the horizontal displacement's Jacobian, floored at 0. A
            // flat patch has determinant 1 and fold 0; with dxx = dyy = -0.5 and no cross terms it
            // is 0.25, so fold is 0.75.
            const double fold = std::max(1.0 - ((1.0 + dxx) * (1.0 + dyy) - dxy * dyx), 0.0);
            const double got[4] = {grad[a * 4], grad[a * 4 + 1], grad[a * 4 + 2], grad[a * 4 + 3]};
            const double wantGrad[4] = {gx, gy, 0.0, fold};
            for (int c = 0; c < 4; ++c)
                gradWorst = std::max(gradWorst, std::fabs(got[c] - wantGrad[c]) / (std::fabs(wantGrad[c]) + 1e-2));
        }
    EXPECT_GT(dispPeak, 0.1) << "the displacements are large enough to show the comparisons";
    // Half floats: 11 significant bits.
    EXPECT_LT(dispWorst, 2e-3);
    // Looser than the displacement bound: subtracting neighbouring half floats cancels leading
    // bits, which raises the relative error.
    EXPECT_LT(gradWorst, 2e-2);

    // The gradient's mips down to 8 x 8: each texel the average of the 2 x 2 it covers above.
    std::vector<float> above = grad;
    for (uint8_t mip = 1; mip < sim.GradientMap()->MipCount(); ++mip)
    {
        const uint32_t s = n >> mip;
        const std::vector<float> got = ReadMap(sim.GradientMap(), mip);
        ASSERT_EQ(got.size(), size_t(4) * s * s) << int(mip);
        double worst = 0.0;
        for (uint32_t y = 0; y < s; ++y)
            for (uint32_t x = 0; x < s; ++x)
                for (uint32_t c = 0; c < 4; ++c)
                {
                    auto at = [&](uint32_t i, uint32_t j) { return double(above[(size_t(j) * 2 * s + i) * 4 + c]); };
                    const double want = 0.25 * (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1));
                    worst = std::max(worst, std::fabs(got[(size_t(y) * s + x) * 4 + c] - want) / (std::fabs(want) + 1e-2));
                }
        EXPECT_LT(worst, 2e-2) << "mip " << int(mip);
        // The next level is checked against this stored one, so rounding does not build up along
        // the chain.
        above = got;
    }
}
#endif
