// The pass object on the Vulkan driver (lavapipe in CI) with the validation layers on, against CPU
// references: the full-screen triangle, the channel-mix rectangle and mip generation. Small
// targets and few cases; the default build only (sanitizer builds use the recording back end).
#include "render/core/utilities/fRenderUtilities.h"

#include "tests/render/device/EffectTestSupport.h"
#include "tests/render/device/VulkanDeviceFixture.h"

#include "render/device/f3dContext.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

// Sanitizer builds leave the driver out of these cases.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRO_UTILITIES_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTRO_UTILITIES_SANITIZED 1
#endif
#endif

#if KESTRO_HAVE_VULKAN && !defined(KESTRO_UTILITIES_SANITIZED)
namespace
{
constexpr uint8_t kVulkanRgba8 = 59;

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
        std::vector<std::vector<uint8_t>> data(levels);
        std::vector<f3dTextureInitData> init(levels);
        for (uint32_t m = 0; m < levels; ++m)
        {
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

void CoordinateTexel(uint32_t x, uint32_t y, uint8_t* t)
{
    t[0] = uint8_t(4 * x);
    t[1] = uint8_t(5 * y);
    t[2] = 128;
    t[3] = 255;
}
} // namespace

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
            const float want[4] = {b, r, 0.5f * g + 0.5f * a, a - r};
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
    auto texel = [](uint32_t x, uint32_t y, uint8_t* t) {
        t[0] = uint8_t((x * 29 + y * 7) & 0xFF);
        t[1] = uint8_t((x * x + 3 * y) & 0xFF);
        t[2] = uint8_t(x * 16);
        t[3] = uint8_t(255 - y * 20);
    };
    f3dTexture* texture = MakeTexture(w, h, levels, 0, texel);
    ASSERT_NE(texture, nullptr);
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
        next.swap(level);
        for (size_t i = 0; i < level.size(); ++i)
            level[i] = got[i];
        lw = nw;
        lh = nh;
    }
    context->UnbindAll();
    texture->Release();
}
#endif
