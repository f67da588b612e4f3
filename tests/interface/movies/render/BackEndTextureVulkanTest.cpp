// The interface's back end on the Vulkan driver (lavapipe, validation layers on): back-end
// textures' upload, rectangle updates with palette expansion and the CPU copy read back as the CPU
// model of the texture says, the HAL's fills and each selectable technique of the interface
// effect drawn into a small target read back against their closed forms, and a mask clipping
// through a temporary target's stencil. The one source of the program that loads the driver (its sanitizer rules).
#include "BackEndTextureTestSupport.h"
#include "interface/movies/render/BackEndTextureManager.h"
#include "interface/movies/render/RenderHALDevice.h"
#include "interface/movies/render/ShaderSelector.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dxEffect.h"
#include "render/device/VulkanDeviceFixture.h"
#include "render/device/f3dxEffectPool.h"
#include "support/VulkanDriverSanitizers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

extern const unsigned char kInterfaceMoviesEffectImage[];
extern const size_t kInterfaceMoviesEffectImageSize;

#if KESTRO_HAVE_VULKAN
namespace
{
using BackEndTextureVulkan = VulkanDeviceFixture;

TEST_F(BackEndTextureVulkan, UploadsAndUpdatesReadBackAsTheirCpuModel)
{
    movies::CheckUpdatesReadBack(device);
}

TEST_F(BackEndTextureVulkan, TextRunsOnAGlyphPageKeepTheRunsBeforeThem)
{
    movies::CheckTextRunsKeepEarlierRuns(device);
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
    f3dTexture* alpha = device->CreateTexture2D(96, 2, 2, 1, kf3dTexture_Immutable, 0, 1, &coverageInit);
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
        ASSERT_TRUE(layer && layer->DepthStencil() && layer->DepthStencil()->View());
        hal.BeginScene(screen, nullptr, 0.0f, 0.0f);
        ASSERT_TRUE(hal.Ready());
        ASSERT_TRUE(hal.PushRenderTarget(movies::ClipRect{0, 0, 16, 16}, layer));
        const uint8_t white[4] = {255, 255, 255, 255}, red[4] = {255, 0, 0, 255};
        const movies::ClipRect square{4, 4, 12, 12};
        hal.PushMaskBeginSubmit(square);
        hal.DrawSolidRectangle(square, white);
        hal.EndMaskSubmit();
        hal.DrawSolidRectangle(movies::ClipRect{0, 0, 16, 16}, red);
        hal.PopMask();
        movies::BackEndTexture* colour = layer->Texture();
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

// A target that keeps coverage only (one alpha channel) receives what is drawn into it as its
// alpha, composited over what it holds: a black quad of alpha 1/2 leaves 128 where it was drawn
// once and 128 + 128 x (1 - 1/2) where twice (its red channel would hold the black's 0). The
// alpha write stops with the pop.
TEST_F(BackEndTextureVulkan, ACoverageTargetKeepsTheAlphaOfWhatIsDrawnIntoIt)
{
    f3dxEffectPool* pool = new f3dxEffectPool(device);
    f3dTexture* screen = device->CreateTexture2D(35, 16, 16, 1, kf3dTexture_RenderTarget, 0, 1, nullptr);
    f3dTexture* coverage = device->CreateTexture2D(96, 16, 16, 1, kf3dTexture_RenderTarget, 0, 1, nullptr);
    ASSERT_TRUE(screen && coverage);
    {
        movies::RenderHALDevice hal(device, pool, nullptr, nullptr);
        hal.BeginScene(screen, nullptr, 0.0f, 0.0f);
        ASSERT_TRUE(hal.Ready());
        ASSERT_TRUE(hal.PushRenderTarget(movies::ClipRect{0, 0, 16, 16}, coverage));
        EXPECT_EQ(hal.FillFlags(), movies::RenderHALDevice::kFillFlagAlphaWrite);
        const auto quad = [](float x0, float x1) {
            movies::RenderHALDevice::Quad q = {};
            q.fill = movies::RenderHALDevice::kFillSolid;
            const float xs[4] = {x0, x1, x1, x0}, ys[4] = {0, 0, 16, 16};
            for (int i = 0; i < 4; ++i)
                q.corners[i] = {xs[i], ys[i], 0.0f, 0.0f, {0.0f, 0.0f, 0.0f, 128.0f / 255.0f}};
            return q;
        };
        const movies::RenderHALDevice::Quad quads[3] = {quad(0, 8), quad(8, 16), quad(8, 16)};
        hal.DrawQuads(quads, 1);
        hal.DrawQuads(quads + 1, 1);
        hal.DrawQuads(quads + 2, 1);
        EXPECT_EQ(hal.Selector().SwitchValue(movies::ShaderSelector::kSwitchAlphaWrite), 1u);
        movies::RenderHALStats stats;
        hal.GetStats(stats, false);
        EXPECT_EQ(stats.alphaWriteDraws, 3u);
        EXPECT_EQ(stats.factorsOffDraws, 3u) << "single meshes of a fill that does not force the factors";
        ASSERT_TRUE(hal.PopRenderTarget());
        EXPECT_EQ(hal.FillFlags(), 0u);
        hal.EndScene();
    }
    const std::vector<uint8_t> pixels = movies::ReadBack(coverage, 1);
    ASSERT_EQ(pixels.size(), 16u * 16u);
    for (int y = 0; y < 16; y += 5)
    {
        EXPECT_NEAR(int(pixels[size_t(y * 16 + 3)]), 128, 1) << y;
        EXPECT_NEAR(int(pixels[size_t(y * 16 + 12)]), 192, 1) << y;
    }
    screen->Release();
    coverage->Release();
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

// A complex mesh of 30 instances (groups of 24 and 6, instanced): each instance's transform, read
// from its rows by its index, puts the 2 x 2 shape at its own place of a 24 x 20 target; the gaps
// between stay the cleared black.
TEST_F(BackEndTextureVulkan, InstancesOfAComplexMeshStandWhereTheirTransformsPutThem)
{
    f3dxEffectPool* pool = new f3dxEffectPool(device);
    f3dTexture* target = device->CreateTexture2D(35, 24, 20, 1, kf3dTexture_RenderTarget, 0, 1, nullptr);
    ASSERT_NE(target, nullptr);
    {
        movies::RenderHALDevice hal(device, pool, nullptr, nullptr);
        movies::RenderHALDevice::Quad shape{};
        const float xs[4] = {0, 2, 2, 0}, ys[4] = {0, 0, 2, 2};
        for (int c = 0; c < 4; ++c)
            shape.corners[c] = {xs[c], ys[c], 0.0f, 0.0f, {1.0f, 0.5f, 0.0f, 1.0f}};
        float transforms[30][2][3];
        for (int i = 0; i < 30; ++i)
        {
            const float place[2][3] = {{1, 0, float(i % 6) * 4 + 1}, {0, 1, float(i / 6) * 4 + 1}};
            std::memcpy(transforms[i], place, sizeof place);
        }
        hal.BeginScene(target, nullptr, 0.0f, 0.0f);
        ASSERT_TRUE(hal.Ready());
        const uint8_t black[4] = {0, 0, 0, 255};
        hal.ClearSolidRectangle(movies::ClipRect{0, 0, 24, 20}, black);
        movies::RenderHALStats stats;
        hal.GetStats(stats, true);
        hal.DrawComplexMesh(&shape, 1, transforms, 30);
        hal.GetStats(stats, true);
        EXPECT_EQ(stats.drawCalls, 2u);
        EXPECT_EQ(stats.meshes, 30u);
        hal.EndScene();
    }
    const std::vector<uint8_t> pixels = movies::ReadBack(target, 4);
    ASSERT_EQ(pixels.size(), 24u * 20u * 4u);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x)
        {
            const bool inside = x % 4 >= 1 && x % 4 < 3 && y % 4 >= 1 && y % 4 < 3;
            const uint8_t* p = &pixels[size_t(y * 24 + x) * 4];
            ASSERT_EQ(int(p[0]), inside ? 255 : 0) << x << "," << y;
            ASSERT_NEAR(int(p[1]), inside ? 128 : 0, 1) << x << "," << y;
        }
    target->Release();
    pool->Release();
}

// Each selectable technique draws a 4 x 4 quad with blending off (the fill's own result is what
// lands) against its closed form: constant textures (an RGBA texture A, a red B, a coverage of
// 128, planes Y, U, V), a vertex colour, factors (an edge factor of 128 in red, a weight of 64 in
// blue), the solid colour 0xFF336699; batched and instanced variants and the premultiplying
// and alpha-writing switches too. Drawn through the shader selector as the HAL draws: fill, primitive, rows, the
// layout table's format and layout, the shader, the constants.
TEST_F(BackEndTextureVulkan, EachSelectableTechniqueDrawsItsClosedForm)
{
    using movies::ShaderSelector;
    f3dxEffectPool* pool = new f3dxEffectPool(device);
    ASSERT_GT(kInterfaceMoviesEffectImageSize, 0u);
    fMemoryStream stream(kInterfaceMoviesEffectImage, kInterfaceMoviesEffectImageSize);
    fArray<f3dxEffect*> effects;
    pool->Load(stream, effects, false);
    ASSERT_EQ(effects.Count(), 1u);
    f3dxEffect* effect = effects[0];
    const auto solid = [&](uint32_t format, std::vector<uint8_t> texel) {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 4; ++i)
            bytes.insert(bytes.end(), texel.begin(), texel.end());
        const f3dTextureInitData init = {bytes.data(), uint32_t(2 * texel.size()), uint32_t(bytes.size())};
        return device->CreateTexture2D(format, 2, 2, 1, kf3dTexture_Immutable, 0, 1, &init);
    };
    const uint8_t a[4] = {51, 102, 153, 204}, vc[4] = {204, 153, 102, 255}, yuvBytes[3] = {150, 100, 180};
    f3dTexture* textures[6] = {solid(35, {a[0], a[1], a[2], a[3]}), solid(35, {255, 0, 0, 255}), solid(96, {128}),
                               solid(95, {yuvBytes[0]}), solid(95, {yuvBytes[1]}), solid(95, {yuvBytes[2]})};
    f3dTexture* target = device->CreateTexture2D(35, 4, 4, 1, kf3dTexture_RenderTarget, 0, 1, nullptr);
    f3dSamplerDesc point = {};
    point.addressU = point.addressV = point.addressW = 2;
    point.maxAnisotropy = 1;
    f3dSamplerState* sampler = device->GetSamplerState(point);
    for (f3dTexture* t : textures)
        ASSERT_NE(t, nullptr);
    ASSERT_TRUE(target && sampler && effect);
    const ShaderSelector::Binding texA{textures[0], sampler}, texB{textures[1], sampler}, coverage{textures[2], sampler};
    const ShaderSelector::Binding planes[3] = {{textures[3], sampler}, {textures[4], sampler}, {textures[5], sampler}};

    // The closed forms, in [0, 1].
    using Colour = std::array<float, 4>;
    const auto unit = [](const uint8_t* b) { return Colour{b[0] / 255.0f, b[1] / 255.0f, b[2] / 255.0f, b[3] / 255.0f}; };
    const Colour A = unit(a), V = unit(vc), B = {1, 0, 0, 1};
    const float edge = 128 / 255.0f, weight = 64 / 255.0f;
    const auto times = [](Colour x, Colour y) { return Colour{x[0] * y[0], x[1] * y[1], x[2] * y[2], x[3] * y[3]}; };
    const auto edged = [&](Colour x) { return Colour{x[0], x[1], x[2], x[3] * edge}; };
    const auto mixed = [&](Colour x, Colour y) {
        Colour m;
        for (int i = 0; i < 4; ++i)
            m[i] = x[i] + (y[i] - x[i]) * weight;
        return m;
    };
    const Colour yuv = [&] {
        const float c = 1.164f * (yuvBytes[0] - 16.0f) / 255.0f, d = yuvBytes[1] / 255.0f - 0.5f, e = yuvBytes[2] / 255.0f - 0.5f;
        return Colour{std::clamp(c + 1.596f * e, 0.0f, 1.0f), std::clamp(c - 0.391f * d - 0.813f * e, 0.0f, 1.0f),
                      std::clamp(c + 2.018f * d, 0.0f, 1.0f), 1.0f};
    }();
    struct Case
    {
        const char* technique;
        uint32_t fillType, format, meshKind, flags;
        const ShaderSelector::Binding* first;
        uint32_t planes;
        const ShaderSelector::Binding* second;
        Colour expected;
    };
    const uint32_t yuvFormat = ShaderSelector::kFormatYUV, alpha = ShaderSelector::kFormatAlpha;
    const Case cases[] = {
        {"NoneNoTex", 0, 0, 0, 0, nullptr, 0, nullptr, {0, 0, 0, 0}},
        {"MaskNoTex", 1, 0, 0, 0, nullptr, 0, nullptr, {1, 1, 1, 1}},
        {"SolidColorNoTex", 2, 0, 0, 0, nullptr, 0, nullptr, {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1}},
        {"VertexColorNoTex", 3, 0, 0, 0, nullptr, 0, nullptr, V},
        {"VertexColorNoTex, batched", 3, 0, 1, 0, nullptr, 0, nullptr, V},
        {"VertexColorNoTex, instanced", 3, 0, 2, 0, nullptr, 0, nullptr, V},
        {"VertexColorEdgeAANoTex", 4, 0, 0, 0, nullptr, 0, nullptr, edged(V)},
        {"VertexColorEdgeAANoTex, premultiplied", 4, 0, 0, 1, nullptr, 0, nullptr,
         {V[0] * edge, V[1] * edge, V[2] * edge, edge}},
        {"TextureYUV", 5, yuvFormat, 0, 0, planes, 3, nullptr, yuv},
        {"TextureRGBA", 5, 0, 0, 0, &texA, 1, nullptr, A},
        {"TextureEdgeAARGBA", 6, 0, 0, 0, &texA, 1, nullptr, edged(A)},
        {"TextureVertexColorRGBA", 7, 0, 0, 0, &texA, 1, nullptr, times(A, V)},
        {"TextureVertexColorEdgeAARGBA", 8, 0, 0, 0, &texA, 1, nullptr, edged(times(A, V))},
        {"Texture2RGBA", 9, 0, 0, 0, &texA, 1, &texB, mixed(A, B)},
        {"Texture2EdgeAARGBA", 10, 0, 0, 0, &texA, 1, &texB, edged(mixed(A, B))},
        {"UVTextureYUV", 11, yuvFormat, 0, 0, planes, 3, nullptr, yuv},
        {"UVTextureRGBA", 11, 0, 0, 0, &texA, 1, nullptr, A},
        {"UVTextureAlphaVertexColorAlphaTex", 12, alpha, 0, 0, &coverage, 1, nullptr, {V[0], V[1], V[2], V[3] * 128 / 255.0f}},
        {"UVTextureAlphaVertexColorAlphaTex, batched", 12, alpha, 1, 0, &coverage, 1, nullptr,
         {V[0], V[1], V[2], V[3] * 128 / 255.0f}},
        {"UVTextureAlphaVertexColorRGBA", 12, 0, 0, 0, &texA, 1, nullptr, times(A, V)},
        // Alpha write: the result's alpha in every channel, after the premultiplication.
        {"TextureEdgeAARGBA, alpha write", 6, 0, 0, 4, &texA, 1, nullptr, {A[3] * edge, A[3] * edge, A[3] * edge, A[3] * edge}},
        {"UVTextureAlphaVertexColorAlphaTex, alpha write premultiplied, batched", 12, alpha, 1, 5, &coverage, 1, nullptr,
         {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 128 / 255.0f}},
        // The factors switch off (flag 0x100, sent to the effect after the selector's switches):
        // an edge factor of 1, a weight of 0.
        {"VertexColorEdgeAANoTex, factors off", 4, 0, 0, 0x100, nullptr, 0, nullptr, V},
        {"Texture2EdgeAARGBA, factors off", 10, 0, 0, 0x100, &texA, 1, &texB, A},
    };
    f3dContext* c = device->ImmediateContext();
    f3dView* view = target->GetRenderTargetView(0, 0);
    ASSERT_NE(view, nullptr);
    {
        ShaderSelector s;
        s.Bind(effect);
        for (const Case& k : cases)
        {
            SCOPED_TRACE(k.technique);
            c->SetRenderTarget(0, view);
            const f3dViewportDesc viewport = {0, 0, 4, 4, 0.0f, 0.0f};
            c->SetViewport(&viewport);
            c->SetBlendState(nullptr);
            c->SetDepthStencilState(nullptr);
            c->SetRasterizerState(nullptr);
            c->Clear(0x1, 0u, 0.0f, 0);
            s.BeginScene();
            ASSERT_TRUE(s.SetFill(k.fillType, 0xFF336699u, k.format, c, k.first, k.planes, k.second, 1));
            ASSERT_TRUE(s.SetPrimitive(k.flags & 0xFFu, k.meshKind, k.meshKind == ShaderSelector::kMeshBatch, k.fillType));
            const std::string name = ShaderSelector::kTechniqueNames[s.CurrentTechnique()];
            EXPECT_EQ(name, std::string(k.technique).substr(0, name.size()));
            // The pixels of the 4 x 4 target to clip space; identity colour transform; each
            // texture's matrix maps the quad's pixels to [0, 1].
            const float rows[10][4] = {{0.5f, 0, 0, -1}, {0, -0.5f, 0, 1}, {0, 0, 1, 0.5f}, {0, 0, 0, 1}, {1, 1, 1, 1},
                                       {0, 0, 0, 0},     {0.25f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0.25f, 0, 0, 0}, {0, 0.25f, 0, 0}};
            s.SetRows(rows, 10);
            const movies::KitVertexFormat* formats[3] = {};
            ASSERT_TRUE(s.Layouts().MapVertexFormats(k.fillType, formats));
            const movies::KitVertexFormat& format = *formats[k.meshKind];
            f3dInputLayout* layout = s.Layouts().SelectInputLayout(device, k.fillType, k.meshKind, format);
            ASSERT_NE(layout, nullptr);
            ASSERT_TRUE(s.ApplyShader(pool));
            if (k.flags & 0x100u)
            {
                const int32_t off = 0;
                effect->SetRawValue(effect->FindParameter("c_factors", false), &off);
                ASSERT_TRUE(effect->Apply());
            }
            ASSERT_TRUE(s.UploadConstants(c));
            auto* out = static_cast<uint8_t*>(c->AllocateTransientVertices(layout, 4));
            ASSERT_NE(out, nullptr);
            const float corners[4][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
            for (const auto& corner : corners)
            {
                for (uint32_t e = 0; e < format.count; ++e)
                {
                    uint8_t* field = out + format.elements[e].offset;
                    const float uv[2] = {corner[0] / 4, corner[1] / 4};
                    const uint8_t bgra[4] = {vc[2], vc[1], vc[0], vc[3]}, factors[4] = {128, 0, 64, 0};
                    switch ((format.elements[e].attribute >> 8) & 0xF)
                    {
                    case movies::VertexLayoutTable::kUsagePosition:
                        std::memcpy(field, corner, 8);
                        break;
                    case movies::VertexLayoutTable::kUsageColour:
                        std::memcpy(field, bgra, 4);
                        break;
                    case movies::VertexLayoutTable::kUsageFactors:
                        std::memcpy(field, factors, 4);
                        break;
                    default:
                        std::memcpy(field, uv, 8);
                        break;
                    }
                }
                out += format.size;
            }
            c->EndTransientVertices();
            c->Draw(6, 1);
            s.EndScene(c);
            c->SetRenderTarget(0, nullptr);
            const std::vector<uint8_t> pixels = movies::ReadBack(target, 4);
            ASSERT_EQ(pixels.size(), 4u * 4u * 4u);
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_NEAR(int(pixels[size_t(1 * 4 + 2) * 4 + size_t(ch)]), int(std::lround(k.expected[size_t(ch)] * 255.0f)), 2)
                    << "channel " << ch;
        }
    }
    view->Release();
    effect->Release();
    sampler->Release();
    for (f3dTexture* t : textures)
        t->Release();
    target->Release();
    pool->Release();
}
}  // namespace
#endif
