// The environment capture's BRDF table on the Vulkan driver (lavapipe in CI, validation on)
// against a CPU integration of the same GGX split-sum terms, and the capture cube pool on the
// recording back end. The default build only for the driver's part (sanitizer builds leave it out).
#include "render/atmosphere/EnvironmentCapture/fRenderEnvironmentPrefilter.h"

#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "tests/render/device/DeviceTestSupport.h"
#include "tests/render/device/VulkanDeviceFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <malloc.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Set by GCC's sanitizer macros here or by Clang's feature test below. Either one removes the
// Vulkan tests and their reference functions, and the recording test of the cube pool at the end
// is what still runs.
#define KESTRO_ENVIRONMENT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTRO_ENVIRONMENT_SANITIZED 1
#endif
#endif


#if KESTRO_HAVE_VULKAN && !defined(KESTRO_ENVIRONMENT_SANITIZED)
namespace
{
// Kept separate from the engine's own conversion, so a fault there can't hide in both sides of a
// comparison.
float HalfToFloat(uint16_t h)
{
    // One sign bit, five exponent bits, ten mantissa bits. Exponent 0 holds subnormals in steps of
    // 2^-24, and 31 holds infinity or NaN. Otherwise the implicit bit 0x400 is added: 0x3C00 has
    // exponent 15 and mantissa 0, so it gives 1024 * 2^-10 = 1.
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
    // Columns run over the cosine between normal and view, rows over roughness, both at texel
    // centres. The cosine therefore goes from 0.5/128 to 127.5/128 and never reaches 0 or 1.
    const double nv = (x + 0.5) / 128.0, r = (y + 0.5) / 32.0, alpha = r * r, a2 = alpha * alpha;
    // The normal is +z and the view lies in the xz plane, which is enough because the lobe is
    // symmetric about the normal.
    const double v[3] = {std::sqrt(1.0 - nv * nv), 0.0, nv};
    a = b = 0.0;
    for (uint32_t i = 0; i < 1024; ++i)
    {
        // Reverses the 32 bits of i and reads them as a fraction, which spreads the samples evenly
        // over [0, 1): i = 1 gives 0.5, 2 gives 0.25 and 3 gives 0.75.
        uint32_t bits = i;
        bits = (bits << 16) | (bits >> 16);
        bits = ((bits & 0x55555555u) << 1) | ((bits & 0xAAAAAAAAu) >> 1);
        bits = ((bits & 0x33333333u) << 2) | ((bits & 0xCCCCCCCCu) >> 2);
        bits = ((bits & 0x0F0F0F0Fu) << 4) | ((bits & 0xF0F0F0F0u) >> 4);
        bits = ((bits & 0x00FF00FFu) << 8) | ((bits & 0xFF00FF00u) >> 8);
        const double xi2 = double(bits) * std::ldexp(1.0, -32);
        const double phi = double(i) * 2.0 * M_PI / 1024.0;
        // Turns the fraction into the cosine of a GGX-distributed half vector. At 0 the half
        // vector is the normal itself; a small a2 keeps the cosine close to 1 for nearly all
        // samples.
        const double c = std::sqrt((1.0 - xi2) / (1.0 + (a2 - 1.0) * xi2)), s = std::sqrt(1.0 - c * c);
        const double h[3] = {s * std::cos(phi), s * std::sin(phi), c};
        const double vh = v[0] * h[0] + v[1] * h[1] + v[2] * h[2];
        // The z component of the view reflected about the half vector, 2(v.h)h - v, which is the
        // light's cosine with the normal.
        const double nl = std::min(1.0, std::max(0.0, 2.0 * vh * h[2] - nv));
        if (nl > 0.0)
        {
            // Schlick's Fresnel weight. Each sample above the horizon adds exactly 1 in total,
            // split between a and b, so after the division a + b is the share of samples above the
            // horizon.
            const double fc = std::pow(1.0 - std::min(1.0, std::max(0.0, vh)), 5.0);
            a += 1.0 - fc;
            b += fc;
        }
    }
    a /= 1024.0;
    b /= 1024.0;
}

// A direction's colour in the known cube: linear in the direction.
void KnownColour(const double d[3], double out[3])
{
    for (int k = 0; k < 3; ++k)
        out[k] = 0.5 + 0.5 * d[k];
}

// The direction through texel (x, y) of a face s texels across, as the prefilter's rows give it.
void FaceDirection(uint32_t face, uint32_t x, uint32_t y, uint32_t s, double d[3])
{
    // Taking the rows from the prefilter itself ties source, destination and reference to one face
    // orientation, so these tests don't check that orientation on its own.
    float rows[3][3];
    fRenderEnvironmentPrefilter::FaceRows(face, rows);
    // Maps texel centres to the face plane from -1 to 1, with y flipped so that row 0 is at the
    // top. For s = 4, texel (0, 0) gives a = -0.75 and b = 0.75; for s = 1 both are 0 and the
    // direction is the face's axis.
    const double a = 2.0 * (x + 0.5) / s - 1.0, b = 1.0 - 2.0 * (y + 0.5) / s;
    double l = 0.0;
    for (int k = 0; k < 3; ++k)
    {
        d[k] = a * rows[0][k] + b * rows[1][k] + rows[2][k];
        l += d[k] * d[k];
    }
    for (int k = 0; k < 3; ++k)
        d[k] /= std::sqrt(l);
}

// The GGX filter of roughness m / 7 at N over the known colour itself (what the box-filtered
// mips of a colour linear in the direction approximate closely).
void ReferencePrefilter(const double n[3], uint32_t m, double out[3])
{
    // The helper axis is Y, or X when the normal is almost parallel to Y, because the cross
    // product would then shrink to zero and its normalisation would break down.
    const double u[3] = {std::fabs(n[1]) < 0.9999 ? 0.0 : 1.0, std::fabs(n[1]) < 0.9999 ? 1.0 : 0.0, 0.0};
    auto cross = [](const double* a, const double* b, double* c) {
        c[0] = a[1] * b[2] - a[2] * b[1], c[1] = a[2] * b[0] - a[0] * b[2], c[2] = a[0] * b[1] - a[1] * b[0];
    };
    double t[3], b[3];
    cross(u, n, t);
    const double tl = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    for (double& v : t)
        v /= tl;
    cross(n, t, b);
    // Mip m stands for roughness m / 7, so mip 3 has r = 0.4286, alpha = 0.1837 and a2 = 0.0337.
    const double r = m / 7.0, alpha = r * r, a2 = alpha * alpha;
    // The tiny starting weight keeps the final division defined even if no sample lies above the
    // horizon.
    double colour[3] = {1e-9, 1e-9, 1e-9}, weight = 1e-9;
    // Counts from 1 to 16, so the angle runs up to a full turn and the bit-reversed fraction is
    // never 0; i = 16 gives 1/32.
    for (uint32_t i = 1; i <= 16; ++i)
    {
        uint32_t bits = i;
        bits = (bits << 16) | (bits >> 16);
        bits = ((bits & 0x55555555u) << 1) | ((bits & 0xAAAAAAAAu) >> 1);
        bits = ((bits & 0x33333333u) << 2) | ((bits & 0xCCCCCCCCu) >> 2);
        bits = ((bits & 0x0F0F0F0Fu) << 4) | ((bits & 0xF0F0F0F0u) >> 4);
        bits = ((bits & 0x00FF00FFu) << 8) | ((bits & 0xFF00FF00u) >> 8);
        const double xi1 = i / 16.0, xi2 = double(bits) * std::ldexp(1.0, -32), phi = 2.0 * M_PI * xi1;
        const double c = std::sqrt((1.0 - xi2) / (1.0 + (a2 - 1.0) * xi2)), s = std::sqrt(1.0 - c * c);
        double h[3], l[3];
        for (int k = 0; k < 3; ++k)
            h[k] = t[k] * s * std::cos(phi) + b[k] * s * std::sin(phi) + n[k] * c;
        const double nh = n[0] * h[0] + n[1] * h[1] + n[2] * h[2];
        // The view is taken to equal the normal, so the light direction is the normal reflected
        // about the half vector.
        for (int k = 0; k < 3; ++k)
            l[k] = 2.0 * nh * h[k] - n[k];
        const double nl = std::min(1.0, std::max(0.0, n[0] * l[0] + n[1] * l[1] + n[2] * l[2]));
        if (nl > 0.0)
        {
            double g[3];
            KnownColour(l, g);
            // Samples are weighted by their cosine with the normal, and dividing by the summed
            // weight makes a constant colour come out unchanged.
            for (int k = 0; k < 3; ++k)
                colour[k] += g[k] * nl;
            weight += nl;
        }
    }
    for (int k = 0; k < 3; ++k)
        out[k] = colour[k] / weight;
}
} // namespace

class EnvironmentPrefilterVulkan : public VulkanDeviceFixture
{
};

// Computes the table on the device, reads back every texel and compares both channels with
// ReferenceBrdf.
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
    // The second call must succeed without new work, which is why the dispatch count stays at 1.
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
            // A texel is two half floats, scale then bias, in 4 bytes. Rows are found through
            // rowPitch, which may be larger than 128 * 4.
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
    // Column 127 is a cosine of about 0.996 and row 0 a roughness of about 0.016: a nearly smooth
    // surface seen head on, where the scale is close to 1 and the bias close to 0.
    ReferenceBrdf(127, 0, a, b);
    EXPECT_GT(a, 0.9);
    EXPECT_LT(b, 0.1);
}

TEST_F(EnvironmentPrefilterVulkan, APrefilteredFaceOfAKnownCubeMatchesTheGgxIntegration)
{
    if (!device)
        GTEST_SKIP();
    constexpr uint8_t kRgba32f = 1;
    constexpr uint32_t kEdge = 256;
    // A mip count of 0 asks for the full chain, while the destination gets just the four levels
    // that are checked.
    f3dTexture* source = device->CreateTextureCube(kRgba32f, kEdge, 0, kf3dTexture_RenderTarget | kf3dTexture_ShaderResource);
    f3dTexture* destination = device->CreateTextureCube(kRgba32f, kEdge, 4, kf3dTexture_ShaderResource | kf3dTexture_UnorderedAccess);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(destination, nullptr);
    // Every mip of the source holds the known colour at its texels' directions.
    for (uint32_t face = 0; face < 6; ++face)
        for (uint32_t mip = 0; mip < source->MipCount(); ++mip)
        {
            const uint32_t s = std::max(1u, kEdge >> mip);
            // The view obtained from the texture is the caller's to release, after unlocking it.
            f3dView* v = source->GetRenderTargetView(uint16_t(face), uint8_t(mip));
            const f3dLockedRect r = v->Lock(1);
            ASSERT_NE(r.data, nullptr) << face << " " << mip;
            for (uint32_t y = 0; y < s; ++y)
                for (uint32_t x = 0; x < s; ++x)
                {
                    double d[3], g[3];
                    FaceDirection(face, x, y, s, d);
                    KnownColour(d, g);
                    const float texel[4] = {float(g[0]), float(g[1]), float(g[2]), 1.0f};
                    std::memcpy(static_cast<uint8_t*>(r.data) + size_t(y) * r.rowPitch + size_t(x) * 16, texel, 16);
                }
            v->Unlock();
            v->Release();
        }
    fRenderEnvironmentPrefilter prefilter(device);
    const uint32_t face = 2;
    prefilter.Prefilter(source, destination, face, nullptr);
    // Nothing asked for the BRDF table here, so Prefilter must have computed it along the way. Its
    // four dispatches are one for each destination mip.
    EXPECT_TRUE(prefilter.BrdfComputed());
    EXPECT_EQ(prefilter.PrefilterDispatches(), 4u);
    for (uint32_t mip = 0; mip < 4; ++mip)
    {
        const uint32_t s = kEdge >> mip;
        f3dView* v = destination->GetRenderTargetView(uint16_t(face), uint8_t(mip));
        const f3dLockedRect r = v->Lock(0);
        ASSERT_NE(r.data, nullptr) << mip;
        double worst = 0.0;
        // Every third texel in each direction is enough for a smooth result and leaves about a
        // ninth of the double-precision work.
        for (uint32_t y = 0; y < s; y += 3)
            for (uint32_t x = 0; x < s; x += 3)
            {
                double n[3], want[3];
                FaceDirection(face, x, y, s, n);
                // Mip 0 is roughness 0, where the lobe shrinks to the normal and the colour is
                // expected unfiltered.
                if (mip == 0)
                    KnownColour(n, want);
                else
                    ReferencePrefilter(n, mip, want);
                float got[4];
                std::memcpy(got, static_cast<const uint8_t*>(r.data) + size_t(y) * r.rowPitch + size_t(x) * 16, 16);
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::fabs(got[k] - want[k]));
            }
        // The limit is wider for the rough mips because the reference evaluates the exact colour
        // where the device reads texels. Only red, green and blue count.
        EXPECT_LT(worst, mip == 0 ? 2e-3 : 0.03) << "mip " << mip;
        v->Unlock();
        v->Release();
    }
    source->Release();
    destination->Release();
}

TEST_F(EnvironmentPrefilterVulkan, ARenderedFaceFillsEveryMipOfItsCubeFaceWithBoxAverages)
{
    if (!device)
        GTEST_SKIP();
    constexpr uint8_t kRgba32f = 1;
    fRenderTexture face(device, kRgba32f, 16, 16, kf3dTexture_RenderTarget | kf3dTexture_ShaderResource, 1);
    ASSERT_NE(face.Texture(), nullptr);
    std::vector<float> texels(16 * 16 * 4);
    // Steps of 37 modulo 101 give neighbouring channels, columns and rows different values, so
    // swapped axes or channels would show: the first four floats are 0, 0.37, 0.74 and 0.10.
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = float((i * 37) % 101) / 100.0f;
    f3dView* v = face.GetRenderTargetView(0);
    f3dLockedRect r = v->Lock(1);
    ASSERT_NE(r.data, nullptr);
    for (uint32_t y = 0; y < 16; ++y)
        std::memcpy(static_cast<uint8_t*>(r.data) + size_t(y) * r.rowPitch, &texels[size_t(y) * 64], 64 * sizeof(float));
    v->Unlock();
    f3dTexture* cube = device->CreateTextureCube(kRgba32f, 16, 0, kf3dTexture_ShaderResource | kf3dTexture_UnorderedAccess);
    ASSERT_NE(cube, nullptr);
    ASSERT_EQ(cube->MipCount(), 5u);
    fRenderEnvironmentPrefilter unit(device);
    unit.CopyFace(face.Texture(), cube, 4, nullptr);
    EXPECT_EQ(unit.CopyDispatches(), 5u);
    for (uint32_t mip = 0; mip < 5; ++mip)
    {
        // s * span is 16 at each level, so the blocks cover the face exactly.
        const uint32_t s = 16 >> mip, span = 1u << mip;
        f3dView* m = cube->GetRenderTargetView(4, uint8_t(mip));
        const f3dLockedRect got = m->Lock(0);
        ASSERT_NE(got.data, nullptr) << mip;
        for (uint32_t y = 0; y < s; ++y)
            for (uint32_t x = 0; x < s; ++x)
                for (uint32_t c = 0; c < 4; ++c)
                {
                    // The expected value is averaged straight from the original texels, not from
                    // the previous mip. At mip 2, texel (1, 0) is the mean of columns 4 to 7 and
                    // rows 0 to 3.
                    double want = 0.0;
                    for (uint32_t j = 0; j < span; ++j)
                        for (uint32_t i = 0; i < span; ++i)
                            want += texels[((y * span + j) * 16 + x * span + i) * 4 + c];
                    want /= span * span;
                    float value;
                    std::memcpy(&value, static_cast<const uint8_t*>(got.data) + size_t(y) * got.rowPitch + (x * 4 + c) * 4, 4);
                    ASSERT_NEAR(value, want, 1e-5) << mip << " " << x << "," << y << " " << c;
                }
        m->Unlock();
        m->Release();
    }
    cube->Release();
}

// The software driver compiles a shader again at each dispatch, and keeps every copy while the
// pipeline lives, when one of its conditions reads only constant-buffer values: a capture cycle's
// prefilter faces then grew the C heap by megabytes a face. Warmed up (pipelines made), further
// faces leave it where it was.
TEST_F(EnvironmentPrefilterVulkan, RepeatedPrefilteredFacesKeepTheCHeapFlat)
{
    if (!device)
        GTEST_SKIP();
    EnvironmentCubePool pool(device, 32);
    // The cubes are never filled, as only the memory used by the dispatches matters here.
    f3dTexture* source = pool.Acquire();
    f3dTexture* destination = pool.Acquire();
    ASSERT_NE(source, nullptr);
    ASSERT_NE(destination, nullptr);
    fRenderEnvironmentPrefilter prefilter(device);
    auto faces = [&](uint32_t count) {
        for (uint32_t f = 0; f < count; ++f)
        {
            prefilter.Prefilter(source, destination, f % 6, nullptr);
            // Flushing after each face hands its work to the driver, so that faces don't pile up
            // in one batch.
            device->PlatformContext()->Flush();
        }
    };
    // One pass over all six faces makes the pipelines and other lasting allocations before the
    // first reading.
    faces(6);
    // uordblks counts bytes allocated and not yet freed, so temporary memory that was given back
    // doesn't show.
    const size_t before = mallinfo2().uordblks;
    faces(12);
    const size_t after = mallinfo2().uordblks;
    // A 32-texel cube has six mips, so 6 + 12 faces make 108 dispatches; this proves that the
    // measured faces really ran.
    EXPECT_EQ(prefilter.PrefilterDispatches(), 18u * 6u);
    // The slack of 256 KiB is about 21 KiB a face, which allows for small bookkeeping but not for
    // a kept shader copy.
    EXPECT_LT(after, before + 256 * 1024) << "the C heap grew by " << (after - before) << " bytes over 12 faces";
    pool.Release(source);
    pool.Release(destination);
}
#endif

// Lies outside the conditional block above, so it also runs in builds without Vulkan and under the
// sanitizers.
class EnvironmentCubePoolRecording : public RecordingDeviceFixture
{
};

TEST_F(EnvironmentCubePoolRecording, CubesAreReusedAndEveryOneComesBack)
{
    EnvironmentCubePool pool(device, 256);
    // 256 halves eight times down to 1, which makes nine levels.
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
    // Neither the repeated release nor the null one may add an entry. A cube listed twice could be
    // handed to two users at once.
    EXPECT_EQ(pool.FreeCount(), 1u);
    // The last free cube is taken before any is made.
    EXPECT_EQ(pool.Acquire(), a);
    // With a acquired again both cubes are in use, so these two releases must bring the pool back
    // to two free and none in use.
    pool.Release(b);
    pool.Release(a);
    EXPECT_EQ(pool.FreeCount(), 2u);
    EXPECT_EQ(pool.InUseCount(), 0u);
}
