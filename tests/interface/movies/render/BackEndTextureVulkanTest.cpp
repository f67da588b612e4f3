// The interface's back end on the Vulkan driver (lavapipe, validation layers on): back-end
// textures' upload, rectangle updates with palette expansion and the CPU copy read back as the CPU
// model of the texture says, the HAL's fills drawn into a small target read back against
// their closed forms, and a mask clipping through a temporary target's stencil. The one source of the program that loads the driver (its sanitizer rules).
#include "BackEndTextureTestSupport.h"
#include "interface/movies/render/BackEndTextureManager.h"
#include "interface/movies/render/RenderHALDevice.h"
#include "render/device/VulkanDeviceFixture.h"
#include "render/device/f3dxEffectPool.h"
#include "support/VulkanDriverSanitizers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#if KESTRO_HAVE_VULKAN
namespace
{
using BackEndTextureVulkan = VulkanDeviceFixture;

TEST_F(BackEndTextureVulkan, UploadsAndUpdatesReadBackAsTheirCpuModel)
{
    movies::CheckUpdatesReadBack(device);
}

// Four quadrants of a 16 x 16 target cleared to opaque black: a solid red, an RGBA texture of green
// tinted white, a blue carried by an alpha texture of coverage 128, and a white solid at alpha 128
// blended over the black (normal blending: source alpha, inverse source alpha).
TEST_F(BackEndTextureVulkan, TheHalsFillsDrawTheirClosedForms)
{
    f3dxEffectPool* pool = new f3dxEffectPool(device);
    f3dTexture* target = device->CreateTexture2D(35, 16, 16, 1, kf3dTexture_RenderTarget, 0, 1, nullptr);
    const std::vector<uint8_t> green = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    const std::vector<uint8_t> coverage = {128, 128, 128, 128};
    const f3dTextureInitData greenInit = {green.data(), 8, 16}, coverageInit = {coverage.data(), 2, 4};
    f3dTexture* rgba = device->CreateTexture2D(35, 2, 2, 1, kf3dTexture_Immutable, 0, 1, &greenInit);
    f3dTexture* alpha = device->CreateTexture2D(95, 2, 2, 1, kf3dTexture_Immutable, 0, 1, &coverageInit);
    ASSERT_TRUE(target && rgba && alpha);
    {
        movies::RenderHALDevice hal(device, pool, nullptr, nullptr);
        hal.BeginScene(target, nullptr, 0.0f, 0.0f);
        ASSERT_TRUE(hal.Ready());
        const uint8_t black[4] = {0, 0, 0, 255}, red[4] = {255, 0, 0, 255}, white[4] = {255, 255, 255, 255},
                      blue[4] = {0, 0, 255, 255}, halfWhite[4] = {255, 255, 255, 128};
        hal.ClearSolidRectangle(movies::ClipRect{0, 0, 16, 16}, black);
        hal.DrawSolidRectangle(movies::ClipRect{0, 0, 8, 8}, red);
        hal.DrawTexturedRectangle(movies::ClipRect{8, 0, 16, 8}, rgba, movies::RenderHALDevice::kFillTexture, white);
        hal.DrawTexturedRectangle(movies::ClipRect{0, 8, 8, 16}, alpha, movies::RenderHALDevice::kFillAlphaTexture, blue);
        hal.DrawSolidRectangle(movies::ClipRect{8, 8, 16, 16}, halfWhite);
        hal.EndScene();
    }
    const std::vector<uint8_t> pixels = movies::ReadBack(target, 4);
    ASSERT_EQ(pixels.size(), 16u * 16u * 4u);
    struct Expected
    {
        int x, y;
        int rgb[3];
    };
    for (const Expected& e : {Expected{3, 3, {255, 0, 0}}, Expected{12, 3, {0, 255, 0}}, Expected{3, 12, {0, 0, 128}},
                              Expected{12, 12, {128, 128, 128}}})
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(int(pixels[size_t(e.y * 16 + e.x) * 4 + size_t(c)]), e.rgb[c], 2)
                << "pixel " << e.x << "," << e.y << " channel " << c;
    target->Release();
    rgba->Release();
    alpha->Release();
    pool->Release();
}

// An RGBA texture alone ("TextureRGBA") leaves the colour unread, where the tinted fill multiplies
// by it: green under a red colour stays green alone and goes black tinted.
TEST_F(BackEndTextureVulkan, AnUntintedTextureFillIgnoresTheColour)
{
    f3dxEffectPool* pool = new f3dxEffectPool(device);
    f3dTexture* target = device->CreateTexture2D(35, 8, 4, 1, kf3dTexture_RenderTarget, 0, 1, nullptr);
    const std::vector<uint8_t> green = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    const f3dTextureInitData greenInit = {green.data(), 8, 16};
    f3dTexture* rgba = device->CreateTexture2D(35, 2, 2, 1, kf3dTexture_Immutable, 0, 1, &greenInit);
    ASSERT_TRUE(target && rgba);
    {
        movies::RenderHALDevice hal(device, pool, nullptr, nullptr);
        hal.BeginScene(target, nullptr, 0.0f, 0.0f);
        ASSERT_TRUE(hal.Ready());
        const uint8_t white[4] = {255, 255, 255, 255}, red[4] = {255, 0, 0, 255};
        hal.ClearSolidRectangle(movies::ClipRect{0, 0, 8, 4}, white);
        hal.DrawTexturedRectangle(movies::ClipRect{0, 0, 4, 4}, rgba, movies::RenderHALDevice::kFillTextureOnly, red);
        hal.DrawTexturedRectangle(movies::ClipRect{4, 0, 8, 4}, rgba, movies::RenderHALDevice::kFillTexture, red);
        hal.EndScene();
    }
    const std::vector<uint8_t> pixels = movies::ReadBack(target, 4);
    ASSERT_EQ(pixels.size(), 8u * 4u * 4u);
    const int expected[2][3] = {{0, 255, 0}, {0, 0, 0}};
    for (int half = 0; half < 2; ++half)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(int(pixels[size_t(2 * 8 + 2 + 4 * half) * 4 + size_t(c)]), expected[half][c], 2)
                << "half " << half << " channel " << c;
    target->Release();
    rgba->Release();
    pool->Release();
}

// A mask clips through the stencil of a temporary target with depth: the mask's square is drawn
// into the stencil only, then a red over the whole target shows inside the square alone, the
// rest staying the transparent black the push cleared it to.
TEST_F(BackEndTextureVulkan, AMaskClipsAShapeThroughTheStencilOfATemporaryTarget)
{
    f3dxEffectPool* pool = new f3dxEffectPool(device);
    f3dTexture* screen = device->CreateTexture2D(35, 16, 16, 1, kf3dTexture_RenderTarget, 0, 1, nullptr);
    ASSERT_NE(screen, nullptr);
    std::vector<uint8_t> pixels;
    {
        movies::BackEndTextureManager textures(device, nullptr);
        movies::RenderHALDevice hal(device, pool, &textures, nullptr);
        movies::RenderHALDevice::TempTarget* layer = hal.CreateTempRenderTarget(16, 16, true);
        ASSERT_TRUE(layer && layer->depth && layer->depth->View());
        hal.BeginScene(screen, nullptr, 0.0f, 0.0f);
        ASSERT_TRUE(hal.Ready());
        ASSERT_TRUE(hal.PushTempRenderTarget(movies::ClipRect{0, 0, 16, 16}, layer));
        const uint8_t white[4] = {255, 255, 255, 255}, red[4] = {255, 0, 0, 255};
        const movies::ClipRect square{4, 4, 12, 12};
        hal.PushMaskBeginSubmit(square);
        hal.DrawSolidRectangle(square, white);
        hal.EndMaskSubmit();
        hal.DrawSolidRectangle(movies::ClipRect{0, 0, 16, 16}, red);
        hal.PopMask();
        movies::BackEndTexture* colour = layer->colour;
        colour->AddRef();
        ASSERT_TRUE(hal.PopRenderTarget());
        hal.EndScene();
        pixels = movies::ReadBack(colour->Plane(0), 4);
        colour->Release();
    }
    ASSERT_EQ(pixels.size(), 16u * 16u * 4u);
    const auto at = [&](int x, int y, int c) { return int(pixels[size_t(y * 16 + x) * 4 + size_t(c)]); };
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            const bool inside = x >= 4 && x < 12 && y >= 4 && y < 12;
            ASSERT_EQ(at(x, y, 0), inside ? 255 : 0) << x << "," << y;
            ASSERT_EQ(at(x, y, 1), 0) << x << "," << y;
            ASSERT_EQ(at(x, y, 3), inside ? 255 : 0) << x << "," << y;
        }
    screen->Release();
    pool->Release();
}

// Blend modes 1 (normal), 3 (multiply), 8 (add) and 9 (subtract) over an opaque destination, each
// in a quadrant, against their closed forms for a straight-alpha source of alpha 1/2; popping the
// last mode draws normally again.
TEST_F(BackEndTextureVulkan, BlendModesFollowTheirClosedForms)
{
    f3dxEffectPool* pool = new f3dxEffectPool(device);
    f3dTexture* target = device->CreateTexture2D(35, 16, 16, 1, kf3dTexture_RenderTarget, 0, 1, nullptr);
    ASSERT_NE(target, nullptr);
    const float d[3] = {0.5f, 0.25f, 0.75f}, s[3] = {0.4f, 0.6f, 0.2f}, a = 128.0f / 255.0f;
    const auto byte = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    {
        movies::RenderHALDevice hal(device, pool, nullptr, nullptr);
        hal.BeginScene(target, nullptr, 0.0f, 0.0f);
        ASSERT_TRUE(hal.Ready());
        const uint8_t destination[4] = {byte(d[0]), byte(d[1]), byte(d[2]), 255};
        const uint8_t source[4] = {byte(s[0]), byte(s[1]), byte(s[2]), 128};
        hal.ClearSolidRectangle(movies::ClipRect{0, 0, 16, 16}, destination);
        const uint32_t modes[4] = {1, 3, 8, 9};
        for (uint32_t q = 0; q < 4; ++q)
        {
            hal.PushBlendMode(modes[q]);
            const int32_t x = int32_t(q % 2) * 8, y = int32_t(q / 2) * 8;
            hal.DrawSolidRectangle(movies::ClipRect{x, y, x + 8, y + 8}, source);
            hal.PopBlendMode();
        }
        EXPECT_EQ(hal.BlendModeDepth(), 0u);
        hal.EndScene();
    }
    const std::vector<uint8_t> pixels = movies::ReadBack(target, 4);
    ASSERT_EQ(pixels.size(), 16u * 16u * 4u);
    for (uint32_t q = 0; q < 4; ++q)
        for (int c = 0; c < 3; ++c)
        {
            const float expected[4] = {s[c] * a + d[c] * (1.0f - a), s[c] * d[c] + d[c] * (1.0f - a), s[c] * a + d[c],
                                       d[c] - s[c] * a};
            const size_t x = (q % 2) * 8 + 3, y = (q / 2) * 8 + 3;
            EXPECT_NEAR(int(pixels[(y * 16 + x) * 4 + size_t(c)]), int(byte(expected[q])), 2) << "mode quadrant " << q << " channel " << c;
        }
    target->Release();
    pool->Release();
}
}  // namespace
#endif
