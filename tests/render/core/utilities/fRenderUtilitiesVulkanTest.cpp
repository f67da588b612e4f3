// The pass object on the Vulkan driver (lavapipe in CI) with the validation layers on, against CPU
// references: the full-screen triangle, the channel-mix rectangle, mip generation, and the compute
// passes (downsample, blur, combine, depth resolve). Small targets and few cases; the default
// build only (sanitizer builds use the recording back end).
#include "render/core/utilities/fRenderUtilities.h"

#include "render/core/utilities/fRenderCameraView.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dStateDescs.h"
#include "tests/render/device/EffectTestSupport.h"
#include "tests/render/device/VulkanDeviceFixture.h"

#include "render/device/f3dContext.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

// Sanitizer builds leave the driver out of these cases.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRO_UTILITIES_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// __has_feature is tested in an #if of its own, because a compiler that lacks it cannot parse the
// call even behind a failed defined() check on the same line.
#define KESTRO_UTILITIES_SANITIZED 1
#endif
#endif

#if KESTRO_HAVE_VULKAN && !defined(KESTRO_UTILITIES_SANITIZED)
namespace
{
constexpr uint8_t kVulkanRgba8 = 59;

// Adds the pass object and its pool to the Vulkan device fixture. When the base SetUp leaves
// device null, SetUp and TearDown skip their own work, so the members stay null and nothing is
// released.
class RenderUtilitiesVulkan : public EffectVulkanFixture
{
protected:
    void SetUp() override
    {
        EffectVulkanFixture::SetUp();
        if (!device)
            return;
        pool = new f3dxEffectPool(device);
        utilities = new fRenderUtilities(device, pool);
        context = device->ImmediateContext();
    }
    void TearDown() override
    {
        if (device)
        {
            // Unbinding comes first so that the context lets go of whatever a test left bound;
            // then the pass object goes, and after it the pool it was given.
            context->UnbindAll();
            delete utilities;
            pool->Release();
        }
        EffectVulkanFixture::TearDown();
    }
    // A texture of w x h texels from `texel(x, y)`, all `levels` levels given (the rest zero).
    template <typename Texel>
    f3dTexture* MakeTexture(uint32_t w, uint32_t h, uint32_t levels, uint16_t flags, Texel texel)
    {
        // The init entries point into these vectors, so they are sized up front and live until
        // CreateTexture2D has returned.
        std::vector<std::vector<uint8_t>> data(levels);
        std::vector<f3dTextureInitData> init(levels);
        for (uint32_t m = 0; m < levels; ++m)
        {
            // A side never drops below one texel: 16 by 8 goes 8 by 4, 4 by 2, 2 by 1, and a fifth
            // level would be 1 by 1.
            const uint32_t mw = std::max(1u, w >> m), mh = std::max(1u, h >> m);
            data[m].assign(mw * mh * 4, 0);
            if (m == 0)
                for (uint32_t y = 0; y < h; ++y)
                    for (uint32_t x = 0; x < w; ++x)
                        texel(x, y, &data[0][(y * w + x) * 4]);
            init[m] = {data[m].data(), mw * 4, mw * mh * 4};
        }
        return device->CreateTexture2D(kVulkanRgba8, uint16_t(w), uint16_t(h), uint8_t(levels), flags, 0, 1, init.data());
    }
    // Returns tightly packed rows at 4 bytes a texel, dropping any padding in the locked rows, so
    // the view must have a four-byte format. A failed lock is recorded as a test failure and gives
    // zeros.
    std::vector<uint8_t> ReadBack(f3dView* view)
    {
        std::vector<uint8_t> out(size_t(view->Width()) * view->Height() * 4);
        f3dLockedRect r = view->Lock(0);
        EXPECT_NE(r.data, nullptr);
        if (!r.data)
            return out;
        for (uint32_t y = 0; y < view->Height(); ++y)
            std::memcpy(&out[y * view->Width() * 4], static_cast<uint8_t*>(r.data) + y * r.rowPitch, view->Width() * 4u);
        view->Unlock();
        return out;
    }
    void SetTexture(fRenderUtilities::Parameter p, f3dTexture* t)
    {
        void* objects[1] = {t};
        utilities->GetEffect()->SetResources(utilities->GetParameter(p), objects, t ? 1 : 0);
    }
    // Unbinds everything the case bound and releases its target and source.
    void Finish(f3dView* target, f3dTexture* source)
    {
        context->SetRenderTarget(0, nullptr);
        SetTexture(fRenderUtilities::kSrcTexture, nullptr);
        context->UnbindAll();
        target->Release();
        source->Release();
    }
    void SetVector(fRenderUtilities::Parameter p, float x, float y, float z, float w)
    {
        const float v[4] = {x, y, z, w};
        utilities->GetEffect()->SetRawValue(utilities->GetParameter(p), v);
    }

    f3dxEffectPool* pool = nullptr;
    fRenderUtilities* utilities = nullptr;
    f3dContext* context = nullptr;
};

// Red and green tell the position: one texel of offset changes them by 4 or 5, well above the
// tolerance of 1. The largest values used, 4 * 63 = 252 and 5 * 47 = 235, still fit a byte.
void CoordinateTexel(uint32_t x, uint32_t y, uint8_t* t)
{
    t[0] = uint8_t(4 * x);
    t[1] = uint8_t(5 * y);
    t[2] = 128;
    t[3] = 255;
}
} // namespace

// The counts equal those of the recording device test, so both places change together when a
// technique or compute shader is added.
TEST_F(RenderUtilitiesVulkan, TheBuiltInImageLoadsAndFillsItsComputeSlots)
{
    ASSERT_NE(utilities->GetEffect(), nullptr);
    EXPECT_EQ(utilities->GetEffect()->Definition()->TechniqueCount(), 11u);
    EXPECT_EQ(utilities->CountComputeShaders(), 52u);
}

TEST_F(RenderUtilitiesVulkan, FullScreenTriangleShadesEveryPixelOnceAtItsCentre)
{
    // Additive blending onto black: a pixel shaded twice would come out doubled; the linear
    // sampler at exact texel centres returns the texel, so any offset in u, v would blend.
    f3dTexture* source = MakeTexture(64, 48, 1, 0, CoordinateTexel);
    f3dView* target = device->CreateRenderTarget(kVulkanRgba8, 64, 48, 0x6);
    ASSERT_TRUE(source && target);
    context->SetRenderTarget(0, target);
    // The target starts at zero in all four channels because the draw adds to it. Blue is 128 in
    // every source texel, so a pixel shaded twice reaches 255 wherever it lies, and a pixel left
    // out stays 0.
    context->Clear(0x1, 0x00000000u, 0.0f, 0);
    SetTexture(fRenderUtilities::kSrcTexture, source);
    SetVector(fRenderUtilities::kDotR, 1, 0, 0, 0);
    SetVector(fRenderUtilities::kDotG, 0, 1, 0, 0);
    SetVector(fRenderUtilities::kDotB, 0, 0, 1, 0);
    SetVector(fRenderUtilities::kDotA, 0, 0, 0, 1);
    const int32_t mip = 0;
    utilities->GetEffect()->SetRawValue(utilities->GetParameter(fRenderUtilities::kSrcMipLevel), &mip);
    pool->SetTechnique(fRenderUtilities::kTechTextureAdditive);
    ASSERT_TRUE(utilities->GetEffect()->Apply());
    utilities->DrawFullScreen();
    const std::vector<uint8_t> pixels = ReadBack(target);
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x)
        {
            uint8_t want[4];
            CoordinateTexel(x, y, want);
            for (int c = 0; c < 4; ++c)
                if (std::abs(int(pixels[(y * 64 + x) * 4 + c]) - int(want[c])) > 1)
                    ++wrong;
        }
    EXPECT_EQ(wrong, 0u);
    Finish(target, source);
}

TEST_F(RenderUtilitiesVulkan, TextureRectMixesChannels)
{
    f3dTexture* source = MakeTexture(16, 8, 1, 0, CoordinateTexel);
    f3dView* target = device->CreateRenderTarget(kVulkanRgba8, 16, 8, 0x6);
    ASSERT_TRUE(source && target);
    context->SetRenderTarget(0, target);
    context->Clear(0x1, 0x00000000u, 0.0f, 0);
    // red <- blue, green <- red, blue <- half green + half alpha, alpha <- 1 - red.
    utilities->DrawTextureRect({-1, -1, 0, 0}, {1, 1, 0, 0}, {0, 0, 0, 0}, {1, 1, 0, 0}, source, {0, 0, 1, 0},
                               {1, 0, 0, 0}, {0, 0.5f, 0, 0.5f}, {-1, 0, 0, 1});
    const std::vector<uint8_t> pixels = ReadBack(target);
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x)
        {
            uint8_t t[4];
            CoordinateTexel(x, y, t);
            const float r = t[0] / 255.0f, g = t[1] / 255.0f, b = t[2] / 255.0f, a = t[3] / 255.0f;
            // Source alpha is 255 everywhere, so a - r is the 1 - red of the draw. At x = 10, y =
            // 3 the bytes 40, 15, 128, 255 should become 128, 40, 135, 215.
            const float want[4] = {b, r, 0.5f * g + 0.5f * a, a - r};
            // Half green plus half alpha can land on half a step, for example 132.5 at y = 2, so
            // 1.5 allows for rounding either way plus one step.
            for (int c = 0; c < 4; ++c)
                if (std::fabs(pixels[(y * 16 + x) * 4 + c] - want[c] * 255.0f) > 1.5f)
                    ++wrong;
        }
    EXPECT_EQ(wrong, 0u);
    Finish(target, source);
}

TEST_F(RenderUtilitiesVulkan, GenerateMipsEqualsTheBoxChain)
{
    const uint32_t w = 16, h = 8, levels = 4;
    // The square in green makes the slope change from texel to texel, so averaging the wrong block
    // gives a different value. Alpha does not wrap below zero: its least value is 255 - 7 * 20 =
    // 115.
    auto texel = [](uint32_t x, uint32_t y, uint8_t* t) {
        t[0] = uint8_t((x * 29 + y * 7) & 0xFF);
        t[1] = uint8_t((x * x + 3 * y) & 0xFF);
        t[2] = uint8_t(x * 16);
        t[3] = uint8_t(255 - y * 20);
    };
    f3dTexture* texture = MakeTexture(w, h, levels, 0, texel);
    ASSERT_NE(texture, nullptr);
    // The lower levels were uploaded as zeros, so the averages read back from them must have been
    // written by this call.
    utilities->GenerateMips(texture);
    EXPECT_EQ(context->Target(0), nullptr);
    EXPECT_EQ(context->DepthTarget(), nullptr);

    std::vector<float> level(w * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            uint8_t t[4];
            texel(x, y, t);
            for (int c = 0; c < 4; ++c)
                level[(y * w + x) * 4 + c] = t[c];
        }
    uint32_t lw = w, lh = h;
    for (uint32_t m = 1; m < levels; ++m)
    {
        const uint32_t nw = lw / 2, nh = lh / 2;
        std::vector<float> next(nw * nh * 4);
        for (uint32_t y = 0; y < nh; ++y)
            for (uint32_t x = 0; x < nw; ++x)
                for (int c = 0; c < 4; ++c)
                {
                    // Each level is built from the stored (8-bit) level above it.
                    auto at = [&](uint32_t xx, uint32_t yy) { return level[(yy * lw + xx) * 4 + c]; };
                    next[(y * nw + x) * 4 + c] =
                        std::round((at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) / 4.0f);
                }
        f3dView* view = texture->GetRenderTargetView(0, uint8_t(m));
        ASSERT_NE(view, nullptr);
        const std::vector<uint8_t> got = ReadBack(view);
        view->Release();
        for (size_t i = 0; i < next.size(); ++i)
            EXPECT_NEAR(got[i], next[i], 1.5) << "level " << m << " byte " << i;
        // The next round averages the bytes read back, not the computed floats, so a rounding
        // difference in one level is not carried into the reference for the one below. The swap
        // first gives level its new, smaller size.
        next.swap(level);
        for (size_t i = 0; i < level.size(); ++i)
            level[i] = got[i];
        lw = nw;
        lh = nh;
    }
    context->UnbindAll();
    texture->Release();
}

namespace
{
constexpr uint8_t kComputeRgba32f = 1, kComputeRg32f = 11, kComputeR32f = 16, kComputeDepth32f = 86, kComputeDepth16 = 91;

// Four float channels a texel, for the CPU references.
struct ComputeImage
{
    uint32_t w = 0, h = 0;
    std::vector<float> v;
    ComputeImage(uint32_t width, uint32_t height) : w(width), h(height), v(size_t(width) * height * 4, 0.0f) {}
    float* At(uint32_t x, uint32_t y) { return &v[(size_t(y) * w + x) * 4]; }
    const float* At(uint32_t x, uint32_t y) const { return &v[(size_t(y) * w + x) * 4]; }
    const float* Clamped(int x, int y) const
    {
        x = std::clamp(x, 0, int(w) - 1);
        y = std::clamp(y, 0, int(h) - 1);
        return &v[(size_t(y) * w + uint32_t(x)) * 4];
    }
    // The bilinear sample at normalised (u, v), edges clamped.
    void Sample(float u, float vv, float* out) const
    {
        // Texel centres lie at half positions, hence the - 0.5. With w = 4 and u = 0.5625, tx is
        // 1.75, so texel 1 weighs 0.25 and texel 2 weighs 0.75. The floor matters at the edge: tx
        // = -0.25 must give -1, clamped to texel 0, with a positive fraction of 0.75.
        const float tx = u * float(w) - 0.5f, ty = vv * float(h) - 0.5f;
        const int x0 = int(std::floor(tx)), y0 = int(std::floor(ty));
        const float fx = tx - float(x0), fy = ty - float(y0);
        for (int c = 0; c < 4; ++c)
            out[c] = (1 - fx) * (1 - fy) * Clamped(x0, y0)[c] + fx * (1 - fy) * Clamped(x0 + 1, y0)[c] +
                     (1 - fx) * fy * Clamped(x0, y0 + 1)[c] + fx * fy * Clamped(x0 + 1, y0 + 1)[c];
    }
};

// Fills the image with multiples of 1/16 from 0 to 31/16, which floats hold exactly. That range
// runs past both ends of the 0.25 to 1.5 ramp used for downsampling, and seed shifts the pattern
// so that the sources differ.
ComputeImage PatternImage(uint32_t w, uint32_t h, uint32_t seed)
{
    ComputeImage image(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t c = 0; c < 4; ++c)
                image.At(x, y)[c] = float((x * 7 + y * 13 + c * 5 + seed * 11) % 32) / 16.0f;
    return image;
}

// The distances 0.5 and 100 appear again as literals in the linear depth reference, so both places
// have to change together.
struct FixedComputeCamera final : fRenderCameraView
{
    float GetNearDistance() const override { return 0.5f; }
    float GetFarDistance() const override { return 100.0f; }
};

// Adds a compute state and a list of owned objects. TearDown releases the state, unbinds the
// context, then releases the list from the back, so a view added after its texture goes before it.
class RenderUtilitiesCompute : public RenderUtilitiesVulkan
{
protected:
    void SetUp() override
    {
        RenderUtilitiesVulkan::SetUp();
        if (!device)
            return;
        state = device->CreateComputeState(context);
        ASSERT_NE(state, nullptr);
    }
    void TearDown() override
    {
        if (device)
        {
            if (state)
            {
                state->Flush();
                state->Release();
            }
            context->UnbindAll();
            for (auto it = owned.rbegin(); it != owned.rend(); ++it)
                (*it)->Release();
        }
        RenderUtilitiesVulkan::TearDown();
    }
    // Takes over the caller's reference until TearDown. A null object is recorded as a failure but
    // still returned, because an ASSERT cannot leave a function that returns a value; callers have
    // to check the result.
    template <typename T>
    T* Own(T* object)
    {
        EXPECT_NE(object, nullptr);
        if (object)
            owned.push_back(object);
        return object;
    }
    // A sampled four-channel float texture holding the image; its level-0 view.
    f3dView* Upload(const ComputeImage& image)
    {
        const f3dTextureInitData init = {image.v.data(), image.w * 16, image.w * image.h * 16};
        f3dTexture* t = Own(device->CreateTexture2D(kComputeRgba32f, uint16_t(image.w), uint16_t(image.h), 1, 0, 0, 1, &init));
        return t ? Own(t->GetRenderTargetView(0, 0)) : nullptr;
    }
    struct Storage
    {
        f3dTexture* texture = nullptr;
        f3dUnorderedAccessView* uav = nullptr;
    };
    Storage MakeStorage(uint32_t w, uint32_t h, uint8_t format)
    {
        Storage s;
        s.texture = Own(device->CreateTexture2D(format, uint16_t(w), uint16_t(h), 1, kf3dTexture_UnorderedAccess, 0, 1, nullptr));
        if (s.texture)
            s.uav = Own(f3dTexture::CreateUnorderedAccessView(device, s.texture, 0, format));
        return s;
    }
    // The first `channels` float channels of a storage texture (the rest zero).
    ComputeImage Read(f3dTexture* texture, uint32_t channels)
    {
        // channels must match the texture's format, since a texel is taken to be channels * 4
        // bytes wide: 16 for kComputeRgba32f, 8 for kComputeRg32f, 4 for kComputeR32f.
        ComputeImage out(texture->Width(), texture->Height());
        f3dView* view = texture->GetRenderTargetView(0, 0);
        f3dLockedRect r = view->Lock(0);
        EXPECT_NE(r.data, nullptr);
        if (r.data)
        {
            for (uint32_t y = 0; y < out.h; ++y)
                for (uint32_t x = 0; x < out.w; ++x)
                    std::memcpy(out.At(x, y), static_cast<uint8_t*>(r.data) + y * r.rowPitch + x * channels * 4, channels * 4);
            view->Unlock();
        }
        view->Release();
        return out;
    }
    // Texels whose first `channels` channels differ from the reference by more than tol x (1 + |want|).
    static uint32_t Mismatches(const ComputeImage& got, const ComputeImage& want, uint32_t channels, float tol,
                               const char* what)
    {
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < want.h; ++y)
            for (uint32_t x = 0; x < want.w; ++x)
                for (uint32_t c = 0; c < channels; ++c)
                {
                    const float g = got.At(x, y)[c], w = want.At(x, y)[c];
                    // The condition is written as "not within" so that a NaN, which fails the
                    // comparison, counts as wrong. With want = 3 and tol = 1e-5 the allowed
                    // difference is 4e-5.
                    if (!(std::fabs(g - w) <= tol * (1.0f + std::fabs(w))))
                    {
                        if (wrong++ < 4)
                            ADD_FAILURE() << what << " texel " << x << "," << y << " channel " << c << ": " << g
                                          << " want " << w;
                    }
                }
        return wrong;
    }

    f3dComputeState* state = nullptr;
    std::vector<f3dObject*> owned;
};
} // namespace

TEST_F(RenderUtilitiesCompute, DownsampleWritesEachLevelAsTheBoxAverageWithAndWithoutTheRamp)
{
    struct Case
    {
        uint32_t w, h, outputs, colour, ramp;
    };
    // Odd sizes clamp at the edge; colour shaders exist for one and two levels only.
    const Case cases[] = {{9, 7, 1, 0, 0}, {16, 8, 2, 0, 1}, {24, 16, 3, 0, 0}, {32, 16, 4, 0, 1}, {16, 16, 1, 1, 1}, {20, 12, 2, 1, 0}};
    const float low = 0.25f, high = 1.5f;
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " outputs " << k.outputs << " colour " << k.colour
                                        << " ramp " << k.ramp);
        const ComputeImage source = PatternImage(k.w, k.h, k.outputs);
        f3dView* input = Upload(source);
        const uint32_t channels = k.colour ? 4 : 1;
        Storage out[4];
        f3dUnorderedAccessView* uavs[4] = {};
        for (uint32_t m = 0; m < k.outputs; ++m)
        {
            // Level m is the source divided by 2, 4, 8 or 16 and rounded up: 9 by 7 gives 5 by 4.
            // The entries of uavs past k.outputs stay null, which tells the pass how many levels
            // to write.
            const uint32_t span = 2u << m;
            out[m] = MakeStorage((k.w + span - 1) / span, (k.h + span - 1) / span, k.colour ? kComputeRgba32f : kComputeR32f);
            uavs[m] = out[m].uav;
        }
        ASSERT_TRUE(input && uavs[k.outputs - 1]);
        utilities->DispatchCompute(utilities->GetDownsampleSet(), state, input, uavs[0], uavs[1], uavs[2], uavs[3], low,
                                   high, 0.0f, k.colour, k.ramp);
        state->Flush();
        // Reads one source texel with the edge clamp and applies the ramp before any averaging.
        // Averaging first would give other results, since the ramp is not linear.
        auto ramped = [&](int x, int y, float* v) {
            const float* t = source.Clamped(x, y);
            for (uint32_t c = 0; c < 4; ++c)
                v[c] = c < channels ? t[c] : 0.0f;
            if (!k.ramp)
                return;
            // Brightness is the value itself for one channel and the largest of red, green and
            // blue for colour; alpha takes no part in it but is scaled below. At 0.875 the factor
            // is (0.875 - 0.25) / 1.25 = 0.5.
            const float l = channels == 1 ? v[0] : std::max(v[0], std::max(v[1], v[2]));
            const float f = std::clamp((l - low) / (high - low), 0.0f, 1.0f);
            // The cap at high comes after the scaling: 1.9375 has factor 1 and ends at 1.5.
            for (uint32_t c = 0; c < 4; ++c)
                v[c] = std::min(v[c] * f, high);
        };
        for (uint32_t m = 0; m < k.outputs; ++m)
        {
            // Every level is averaged straight from the source, as a block of edge by edge texels
            // of equal weight. In the 9 wide case texel 4 of level 0 covers columns 8 and 9, and 9
            // is clamped to 8.
            const uint32_t edge = 2u << m;
            ComputeImage want(out[m].texture->Width(), out[m].texture->Height());
            for (uint32_t y = 0; y < want.h; ++y)
                for (uint32_t x = 0; x < want.w; ++x)
                    for (uint32_t sy = 0; sy < edge; ++sy)
                        for (uint32_t sx = 0; sx < edge; ++sx)
                        {
                            float v[4];
                            ramped(int(x * edge + sx), int(y * edge + sy), v);
                            for (uint32_t c = 0; c < 4; ++c)
                                want.At(x, y)[c] += v[c] / float(edge * edge);
                        }
            EXPECT_EQ(Mismatches(Read(out[m].texture, channels), want, channels, 1e-5f, "level"), 0u) << "level " << m;
        }
    }
}

TEST_F(RenderUtilitiesCompute, BlurAppliesTheBinomialKernelAndBlendsTheSecondSource)
{
    struct Case
    {
        uint32_t srcW, srcH, dstW, dstH, kernel, mode;
        float weight;
    };
    const Case cases[] = {{12, 10, 12, 10, 0, 0, 1.0f}, {12, 10, 12, 10, 1, 0, 1.0f}, {6, 5, 12, 10, 1, 1, 1.0f},
                          {6, 5, 12, 10, 0, 2, 0.5f},   {12, 10, 12, 10, 1, 3, 0.25f}};
    // Binomial rows that sum to 16 and 256. The kernel is their product over both axes, so the
    // weights are divided by norm twice.
    const float five[5] = {1, 4, 6, 4, 1}, nine[9] = {1, 8, 28, 56, 70, 56, 28, 8, 1};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.srcW << "x" << k.srcH << " to " << k.dstW << "x" << k.dstH << " kernel "
                                        << k.kernel << " mode " << k.mode);
        const ComputeImage source = PatternImage(k.srcW, k.srcH, 1), second = PatternImage(k.dstW, k.dstH, 2);
        f3dView* source0 = Upload(source);
        f3dView* source1 = k.mode ? Upload(second) : nullptr;
        const uint32_t w = k.mode ? k.dstW : k.srcW, h = k.mode ? k.dstH : k.srcH;
        Storage target = MakeStorage(w, h, kComputeRgba32f);
        ASSERT_TRUE(source0 && target.uav);
        utilities->DispatchComputeScaled(utilities->GetBlurSet(), state, source0, source1, target.uav, k.srcW, k.srcH, k.dstW,
                                         k.dstH, k.weight, k.kernel, k.mode);
        state->shaderResources.Set(2, nullptr);
        state->Flush();
        const int taps = k.kernel ? 9 : 5;
        const float* weights = k.kernel ? nine : five;
        const float norm = k.kernel ? 256.0f : 16.0f;
        // Output texels per source texel, rounded up: 12 over 6 gives 2, so output columns 6 and 7
        // both take source column 3. Equal sizes give 1.
        const uint32_t mx = (k.dstW + k.srcW - 1) / k.srcW, my = (k.dstH + k.srcH - 1) / k.srcH;
        ComputeImage want(w, h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                const int px = int(k.mode ? x / mx : x), py = int(k.mode ? y / my : y);
                float blur[4] = {};
                for (int ty = 0; ty < taps; ++ty)
                    for (int tx = 0; tx < taps; ++tx)
                        for (int c = 0; c < 4; ++c)
                            blur[c] += weights[tx] * weights[ty] / (norm * norm) *
                                       source.Clamped(px + tx - taps / 2, py + ty - taps / 2)[c];
                for (int c = 0; c < 4; ++c)
                {
                    const float s = k.mode ? second.At(x, y)[c] : 0.0f;
                    // Mode 1 adds the second source to the blur, 2 adds it to the weighted blur,
                    // and 3 moves from the second source towards the blur. With blur 1, second 0.4
                    // and weight 0.25, mode 3 gives 0.4 + 0.6 * 0.25 = 0.55.
                    want.At(x, y)[c] = k.mode == 0   ? blur[c]
                                       : k.mode == 1 ? blur[c] + s
                                       : k.mode == 2 ? blur[c] * k.weight + s
                                                     : s + (blur[c] - s) * k.weight;
                }
            }
        EXPECT_EQ(Mismatches(Read(target.texture, 4), want, 4, 1e-5f, "blur"), 0u);
    }
}

TEST_F(RenderUtilitiesCompute, CombineSamplesEachInputAtTheOutputTexelAndSumsThem)
{
    // Inputs of the output's size, half of it and twice it: the linear sampler's weights are exact.
    const uint32_t w = 8, h = 6;
    // On one axis the half-size input mixes two texels 0.25 to 0.75 and the double-size one 0.5 to
    // 0.5: output column 0 falls at 16 / 16 - 0.5 = 0.5 in the 16 wide image.
    const uint32_t sizes[5][2] = {{8, 6}, {4, 3}, {8, 6}, {16, 12}, {8, 6}};
    std::vector<ComputeImage> images;
    f3dView* inputs[5] = {};
    for (uint32_t i = 0; i < 5; ++i)
    {
        images.push_back(PatternImage(sizes[i][0], sizes[i][1], i + 3));
        inputs[i] = Upload(images.back());
        ASSERT_NE(inputs[i], nullptr);
    }
    fCombineShaderSet* set = utilities->GetCombineSet();
    struct Case
    {
        uint32_t slot, inputs;
    };
    // Slots 0 and 1 both read one input: 0 takes a single sample, 1 the mean of four. Slots 2 to 5
    // sum as many inputs as their number.
    const Case cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "slot " << k.slot);
        Storage target = MakeStorage(w, h, kComputeRgba32f);
        ASSERT_NE(target.uav, nullptr);
        if (k.inputs <= 2)
            utilities->DispatchComputeWithShader(set, state, set->shaders[k.slot], inputs[0], k.inputs > 1 ? inputs[1] : nullptr,
                                                 target.uav, w, h);
        else
        {
            // The pass empties resource slots 2 to 4: callers of the wider sums bind them themselves.
            state->Platform()->CSSetShader(set->shaders[k.slot]);
            state->samplers.Set(0, set->linearClampSampler->Platform());
            state->unorderedAccess.Set(0, target.uav->Platform());
            for (uint32_t i = 0; i < k.inputs; ++i)
                state->SetShaderResource(i, inputs[i]);
            state->Flush();
            state->Dispatch((w + 7) / 8, (h + 7) / 8, 1);
            // Clearing the five inputs and the output, then flushing, leaves target free to be
            // read back and gives the next case empty slots.
            for (uint32_t i = 0; i < 5; ++i)
                state->shaderResources.Set(i, nullptr);
            state->unorderedAccess.Set(0, nullptr);
        }
        state->Flush();
        ComputeImage want(w, h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                const float u = (float(x) + 0.5f) / float(w), v = (float(y) + 0.5f) / float(h);
                float* out = want.At(x, y);
                float s[4];
                if (k.slot == 1)
                {
                    // Four samples, each half an output texel away on both axes. On an input of
                    // the output's size they fall midway between texels, so together they weigh
                    // 1/4, 1/2, 1/4 along an axis.
                    const float hu = 0.5f / float(w), hv = 0.5f / float(h);
                    for (const float du : {-hu, hu})
                        for (const float dv : {-hv, hv})
                        {
                            images[0].Sample(u + du, v + dv, s);
                            for (int c = 0; c < 4; ++c)
                                out[c] += 0.25f * s[c];
                        }
                }
                else
                    for (uint32_t i = 0; i < k.inputs; ++i)
                    {
                        images[i].Sample(u, v, s);
                        for (int c = 0; c < 4; ++c)
                            out[c] += s[c];
                    }
            }
        // The tolerance is a hundred times that of the blur, because here the sampler's own
        // filtering does the weighting and not shader arithmetic.
        EXPECT_EQ(Mismatches(Read(target.texture, 4), want, 4, 1e-3f, "combine"), 0u);
    }
}

TEST_F(RenderUtilitiesCompute, DepthResolvesTakeTheNearestSampleWithLinearDepthAndHiZ)
{
    // A plane drawn at clip depth 0.6 + 0.2 x + 0.1 y, depth test off and writes on; the context's
    // viewport stores 1 minus clip depth. Each sample holds the plane at its own position, so the
    // four-sample resolve is the least of four.
    const uint32_t w = 8, h = 6;
    // A vertex is a position and two zeros, 20 bytes. The corners lie on the plane, for example
    // 0.6 + 0.2 * 2 - 0.1 = 0.9, and the triangle just covers the clip square, where depth runs
    // from 0.3 to 0.9, so nothing is clipped by depth.
    const float vertices[3][5] = {{0.0f, 3.0f, 0.9f, 0, 0}, {2.0f, -1.0f, 0.9f, 0, 0}, {-2.0f, -1.0f, 0.1f, 0, 0}};
    f3dBuffer* triangle = Own(device->CreateBuffer(0, 3, kf3dBuffer_Vertex | kf3dBuffer_Immutable, 20, vertices));
    f3dDepthStencilDesc writeDesc = kf3dDefaultDepthStencilDesc;
    // Vulkan writes depth only while the depth test is enabled, so depthEnable has to be 1
    // together with depthWrite.
    writeDesc.depthEnable = 1;
    writeDesc.depthWrite = 1;
    writeDesc.depthFunc = 7;
    f3dDepthStencilState* write = Own(device->GetDepthStencilState(writeDesc));
    ASSERT_TRUE(triangle && write);
    // Sample positions inside a pixel, measured from its top left corner: the standard four-sample
    // pattern of Vulkan, and the centre for a single sample. The reference holds only on a driver
    // that uses these positions.
    const float standard4[4][2] = {{0.375f, 0.125f}, {0.875f, 0.375f}, {0.125f, 0.625f}, {0.625f, 0.875f}};
    const float centre[1][2] = {{0.5f, 0.5f}};
    const FixedComputeCamera camera;
    struct Case
    {
        uint8_t format;
        uint16_t sampleCode;
        bool hiZ;
    };
    const Case cases[] = {{kComputeDepth32f, 0, false}, {kComputeDepth32f, 3, false}, {kComputeDepth32f, 0, true},
                          {kComputeDepth32f, 3, true},  {kComputeDepth16, 0, true}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << int(k.format) << " sample code " << k.sampleCode
                                        << (k.hiZ ? " with hi-Z" : ""));
        f3dTexture* depth = Own(device->CreateTexture2D(k.format, w, h, 1, kf3dTexture_DepthStencil | kf3dTexture_ShaderResource,
                                                        k.sampleCode, 1, nullptr));
        // The colour target gets the same sample code as the depth target, since targets bound
        // together need equal sample counts.
        f3dTexture* colour = Own(device->CreateTexture2D(kVulkanRgba8, w, h, 1, kf3dTexture_RenderTarget, k.sampleCode, 1, nullptr));
        ASSERT_TRUE(depth && colour);
        f3dView* depthView = Own(depth->GetRenderTargetView(0, 0));
        f3dView* colourView = Own(colour->GetRenderTargetView(0, 0));
        context->SetRenderTarget(0, colourView);
        context->SetDepthStencil(depthView);
        pool->SetTechnique(fRenderUtilities::kTechClear);
        ASSERT_TRUE(utilities->GetEffect()->Apply());
        // This has to follow Apply, so that the technique's own depth state cannot replace it.
        context->SetDepthStencilState(write);
        context->SetVertexBuffer(0, triangle, 0, utilities->GetVertexLayout());
        context->Draw(5, 1);
        context->SetVertexBuffer(0, nullptr, 0, nullptr);
        context->SetRenderTarget(0, nullptr);
        // The depth texture has to be off the context before the compute pass reads it as a
        // resource.
        context->SetDepthStencil(nullptr);

        Storage native = MakeStorage(w, h, kComputeR32f), linear, hiZ;
        if (k.hiZ)
        {
            linear = MakeStorage(w, h, kComputeR32f);
            hiZ = MakeStorage(w / 2, h / 2, kComputeRg32f);
            utilities->ResolveDepthAndHiZ(utilities->GetDepthResolveSet(), depthView, native.uav, linear.uav, hiZ.uav, camera);
        }
        else
            utilities->ResolveDepth(utilities->GetDepthResolveSet(), depthView, native.uav);

        const auto& positions = k.sampleCode ? standard4 : reinterpret_cast<const float(&)[4][2]>(centre);
        const uint32_t samples = k.sampleCode ? 4 : 1;
        ComputeImage wantNative(w, h), wantLinear(w, h), wantHiZ(w / 2, h / 2);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                // The resolve keeps the least stored depth of the samples and does not average
                // them. Clip y points up while rows run down, hence the flipped sign in cy. Pixel
                // (0, 0) with one sample has cx = -0.875 and cy = 0.8333, so z = 1 - 0.5083 =
                // 0.4917.
                float z = 1.0f;
                for (uint32_t s = 0; s < samples; ++s)
                {
                    const float cx = 2.0f * (float(x) + positions[s][0]) / float(w) - 1.0f;
                    const float cy = 1.0f - 2.0f * (float(y) + positions[s][1]) / float(h);
                    z = std::min(z, 1.0f - (0.6f + 0.2f * cx + 0.1f * cy));
                }
                wantNative.At(x, y)[0] = z;
                // Turns stored depth back into view distance: 1 gives the near 0.5, 0 gives the
                // far 100, and 0.4917 from pixel (0, 0) gives about 1.012.
                wantLinear.At(x, y)[0] = 1.0f / (z * (1.0f / 0.5f - 1.0f / 100.0f) + 1.0f / 100.0f);
            }
        for (uint32_t y = 0; y < h / 2; ++y)
            for (uint32_t x = 0; x < w / 2; ++x)
            {
                // The pyramid's first level holds the block's nearest and farthest view distances.
                float lo = 1e30f, hi = 0.0f;
                for (uint32_t q = 0; q < 4; ++q)
                {
                    // The low bit of q picks the column and the high bit the row, so q = 2 is the
                    // lower left texel of the block.
                    const float z = wantLinear.At(2 * x + (q & 1), 2 * y + (q >> 1))[0];
                    lo = std::min(lo, z);
                    hi = std::max(hi, z);
                }
                wantHiZ.At(x, y)[0] = lo;
                wantHiZ.At(x, y)[1] = hi;
            }
        EXPECT_EQ(Mismatches(Read(native.texture, 1), wantNative, 1, 1e-4f, "native"), 0u);
        if (k.hiZ)
        {
            // The reciprocal enlarges small depth errors, by about 23 near a stored depth of 0.14,
            // so the distances get a wider tolerance than the native depth.
            EXPECT_EQ(Mismatches(Read(linear.texture, 1), wantLinear, 1, 2e-3f, "linear"), 0u);
            EXPECT_EQ(Mismatches(Read(hiZ.texture, 2), wantHiZ, 2, 2e-3f, "hi-Z"), 0u);
        }
    }
}
#endif
