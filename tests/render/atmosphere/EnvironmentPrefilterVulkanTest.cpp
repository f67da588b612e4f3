// The environment capture's BRDF table on the Vulkan driver (lavapipe in CI, validation on)
// against a CPU integration of the same GGX split-sum terms, and the capture cube pool on the
// recording back end. The default build only for the driver's part (sanitizer builds leave it out).
#include "render/atmosphere/EnvironmentCapture/fRenderEnvironmentPrefilter.h"

#include "render/device/f3dTexture.h"
#include "tests/render/device/DeviceTestSupport.h"
#include "tests/render/device/VulkanDeviceFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRO_ENVIRONMENT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTRO_ENVIRONMENT_SANITIZED 1
#endif
#endif


#if KESTRO_HAVE_VULKAN && !defined(KESTRO_ENVIRONMENT_SANITIZED)
namespace
{
float HalfToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h >> 15) << 31, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    float v;
    if (exponent == 0)
        v = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        v = mantissa ? NAN : INFINITY;
    else
        v = std::ldexp(float(mantissa | 0x400), int(exponent) - 25);
    return sign ? -v : v;
}

// The table's terms at texel (x, y), integrated in double.
void ReferenceBrdf(uint32_t x, uint32_t y, double& a, double& b)
{
    const double nv = (x + 0.5) / 128.0, r = (y + 0.5) / 32.0, alpha = r * r, a2 = alpha * alpha;
    const double v[3] = {std::sqrt(1.0 - nv * nv), 0.0, nv};
    a = b = 0.0;
    for (uint32_t i = 0; i < 1024; ++i)
    {
        uint32_t bits = i;
        bits = (bits << 16) | (bits >> 16);
        bits = ((bits & 0x55555555u) << 1) | ((bits & 0xAAAAAAAAu) >> 1);
        bits = ((bits & 0x33333333u) << 2) | ((bits & 0xCCCCCCCCu) >> 2);
        bits = ((bits & 0x0F0F0F0Fu) << 4) | ((bits & 0xF0F0F0F0u) >> 4);
        bits = ((bits & 0x00FF00FFu) << 8) | ((bits & 0xFF00FF00u) >> 8);
        const double xi2 = double(bits) * std::ldexp(1.0, -32);
        const double phi = double(i) * 2.0 * M_PI / 1024.0;
        const double c = std::sqrt((1.0 - xi2) / (1.0 + (a2 - 1.0) * xi2)), s = std::sqrt(1.0 - c * c);
        const double h[3] = {s * std::cos(phi), s * std::sin(phi), c};
        const double vh = v[0] * h[0] + v[1] * h[1] + v[2] * h[2];
        const double nl = std::min(1.0, std::max(0.0, 2.0 * vh * h[2] - nv));
        if (nl > 0.0)
        {
            const double fc = std::pow(1.0 - std::min(1.0, std::max(0.0, vh)), 5.0);
            a += 1.0 - fc;
            b += fc;
        }
    }
    a /= 1024.0;
    b /= 1024.0;
}
} // namespace

class EnvironmentPrefilterVulkan : public VulkanDeviceFixture
{
};

TEST_F(EnvironmentPrefilterVulkan, TheBrdfTableMatchesACpuIntegrationOfTheGgxTermsAndIsComputedOnce)
{
    if (!device)
        GTEST_SKIP();
    fRenderEnvironmentPrefilter prefilter(device);
    f3dTexture* table = prefilter.BrdfTexture().Texture();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->Width(), 128u);
    EXPECT_EQ(table->Height(), 32u);
    EXPECT_EQ(table->Format(), 43u);
    EXPECT_FALSE(prefilter.BrdfComputed());
    ASSERT_TRUE(prefilter.ComputeBrdfTable(nullptr));
    EXPECT_TRUE(prefilter.ComputeBrdfTable(nullptr));
    EXPECT_EQ(prefilter.BrdfDispatches(), 1u);

    f3dView* view = table->GetRenderTargetView(0, 0);
    const f3dLockedRect r = view->Lock(0);
    ASSERT_NE(r.data, nullptr);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 128; ++x)
        {
            uint16_t h[2];
            std::memcpy(h, static_cast<const uint8_t*>(r.data) + size_t(y) * r.rowPitch + x * 4, 4);
            double a, b;
            ReferenceBrdf(x, y, a, b);
            // Half floats keep 11 significant bits; the sums' float rounding is far below that.
            ASSERT_NEAR(HalfToFloat(h[0]), a, 2e-3 * a + 1e-4) << x << "," << y;
            ASSERT_NEAR(HalfToFloat(h[1]), b, 2e-3 * b + 1e-4) << x << "," << y;
        }
    view->Unlock();
    view->Release();
    // Scale and bias together stay at most 1, the sharpest grazing corner near 0 for both.
    double a, b;
    ReferenceBrdf(127, 0, a, b);
    EXPECT_GT(a, 0.9);
    EXPECT_LT(b, 0.1);
}
#endif

class EnvironmentCubePoolRecording : public RecordingDeviceFixture
{
};

TEST_F(EnvironmentCubePoolRecording, CubesAreReusedAndEveryOneComesBack)
{
    EnvironmentCubePool pool(device, 256);
    EXPECT_EQ(pool.MipCount(), 9u);
    f3dTexture* a = pool.Acquire();
    f3dTexture* b = pool.Acquire();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->Format(), 21u);
    EXPECT_EQ(a->MipCount(), 9u);
    EXPECT_EQ(pool.InUseCount(), 2u);
    pool.Release(a);
    pool.Release(a);  // no longer in use: ignored
    pool.Release(nullptr);
    EXPECT_EQ(pool.FreeCount(), 1u);
    // The last free cube is taken before any is made.
    EXPECT_EQ(pool.Acquire(), a);
    pool.Release(b);
    pool.Release(a);
    EXPECT_EQ(pool.FreeCount(), 2u);
    EXPECT_EQ(pool.InUseCount(), 0u);
}
