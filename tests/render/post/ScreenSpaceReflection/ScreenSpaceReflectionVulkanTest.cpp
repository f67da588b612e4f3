// The screen-space reflections on the Vulkan driver (lavapipe in CI) with the validation layers
// on, over a 64 x 48 fixture of a glossy floor meeting a wall: the half-size march equals a CPU
// model of the traversal (hits on the wall take its colour, faded by facing and border), rough
// pixels give nothing, and rays that leave the screen take the environment cube weighted by gloss.
// The default build only (sanitizer builds leave the driver out).
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/scene/fRenderView.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dTexture.h"
#include "render/post/ScreenSpaceReflection/fRenderScreenSpaceReflectionNode.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/device/VulkanDeviceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRO_SSR_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTRO_SSR_SANITIZED 1
#endif
#endif

#if KESTRO_HAVE_VULKAN && !defined(KESTRO_SSR_SANITIZED)
namespace
{
constexpr uint32_t kSsrW = 64, kSsrH = 48;
constexpr uint8_t kSsrRgba32f = 1, kSsrRgba8 = 35, kSsrR32f = 16, kSsrR32G32f = 11, kSsrR11G11B10f = 21;
constexpr uint16_t kSsrFixtureFlags = kf3dTexture_RenderTarget | kf3dTexture_ShaderResource | kf3dTexture_UnorderedAccess;
// The floor lies 1 below the camera, the wall 12 ahead; the rightmost columns are rough.
constexpr float kSsrFloorY = -1.0f, kSsrWallZ = 12.0f;
constexpr uint32_t kSsrRoughFrom = 56;

float SsrHalfToFloat(uint16_t h)
{
    const uint32_t e = (h >> 10) & 31, m = h & 1023;
    const float v = e == 0 ? std::ldexp(float(m), -24) : std::ldexp(float(m | 1024), int(e) - 25);
    return (h & 0x8000) ? -v : v;
}

// One unsigned small float of `mantissa` bits (5 exponent bits).
float SsrSmallFloat(uint32_t bits, uint32_t mantissa)
{
    const uint32_t e = bits >> mantissa, m = bits & ((1u << mantissa) - 1);
    return e == 0 ? std::ldexp(float(m), -14 - int(mantissa)) : std::ldexp(float(m | (1u << mantissa)), int(e) - 15 - int(mantissa));
}

struct SsrVec4
{
    float v[4];
};

SsrVec4 SsrApply(const float m[4][4], SsrVec4 x)
{
    SsrVec4 r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = m[i][0] * x.v[0] + m[i][1] * x.v[1] + m[i][2] * x.v[2] + m[i][3] * x.v[3];
    return r;
}

float SsrDot4(const SsrVec4& a, const SsrVec4& b) { return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2] + a.v[3] * b.v[3]; }

SsrVec4 SsrNormalise(SsrVec4 a)
{
    const float l = std::sqrt(SsrDot4(a, a));
    for (float& c : a.v)
        c /= l;
    return a;
}

// The fixture's targets as the passes read them.
struct SsrScene
{
    std::vector<float> depth;      // linear, kSsrW x kSsrH
    std::vector<uint8_t> normal;   // RGBA8: normal x 0.5 + 0.5, roughness
    std::vector<float> colour;     // RGBA32F
    std::vector<std::vector<float>> hiz;  // per mip, (min, max) pairs
    uint32_t hizW = 0, hizH = 0, hizMips = 0;

    float Depth(int x, int y) const
    {
        return x < 0 || y < 0 || x >= int(kSsrW) || y >= int(kSsrH) ? 0.0f : depth[size_t(y) * kSsrW + x];
    }
    SsrVec4 Normal(int x, int y) const
    {
        const uint8_t* n = &normal[(size_t(y) * kSsrW + x) * 4];
        SsrVec4 r = {{2.0f * (float(n[0]) / 255.0f) - 1.0f, 2.0f * (float(n[1]) / 255.0f) - 1.0f, 2.0f * (float(n[2]) / 255.0f) - 1.0f, 0.0f}};
        return SsrNormalise(r);
    }
    float Roughness(int x, int y) const { return float(normal[(size_t(y) * kSsrW + x) * 4 + 3]) / 255.0f; }
};

struct SsrMarchTexel
{
    float r, g, b, w;
    // A step reached past the ray's end at infinity (1 / w at or below 0).
    bool pastInfinity = false;
};

// The march of half-size texel (tx, ty) on the CPU in floats, from start pixel P0 (the projection
// of the pixel's own position, which the shader floors: the test tries both neighbours when it
// lands within rounding of a pixel edge).
SsrMarchTexel SsrModelMarch(const SsrScene& s, const ScreenSpaceReflectionGeneral& G, const ScreenSpaceReflectionMarch& C, int tx, int ty,
                      float p0x, float p0y)
{
    const float u = (float(tx) + 0.5f) * G.ssrSizeRcp[0], v = (float(ty) + 0.5f) * G.ssrSizeRcp[1];
    const int px = int(std::floor(u * G.viewSize[0])), py = int(std::floor(v * G.viewSize[1]));
    const float gloss = 1.0f - s.Roughness(px, py);
    if (gloss <= 0.0f)
        return {0, 0, 0, 0, false};
    const float d = s.Depth(px, py);
    const SsrVec4 N = s.Normal(px, py);
    const SsrVec4 Nv = SsrApply(G.view, N);
    SsrVec4 c = SsrApply(G.screenUVToView, {{u, v, 1.0f, 1.0f}});
    const float cw = std::max(c.v[3], 1e-9f);
    float ray[3] = {c.v[0] / cw, c.v[1] / cw, c.v[2] / cw};
    const float P[3] = {d * (ray[0] / ray[2]), d * (ray[1] / ray[2]), d};
    const SsrVec4 V = SsrNormalise({{P[0], P[1], P[2], 0.0f}});
    const float vn = SsrDot4(V, Nv);
    const SsrVec4 R = SsrNormalise({{V.v[0] - 2 * vn * Nv.v[0], V.v[1] - 2 * vn * Nv.v[1], V.v[2] - 2 * vn * Nv.v[2], V.v[3] - 2 * vn * Nv.v[3]}});
    float len = (G.zinfo[2] - P[2]) / R.v[2];
    len = len < 0.0f ? C.maxDistance : std::min(len, C.maxDistance);
    const float E[3] = {P[0] + len * R.v[0], P[1] + len * R.v[1], P[2] + len * R.v[2]};
    const SsrVec4 h1 = SsrApply(G.viewToTexture, {{E[0], E[1], E[2], 1.0f}});
    const SsrVec4 h0 = SsrApply(G.viewToTexture, {{P[0], P[1], P[2], 1.0f}});
    const float k0 = 1.0f / h0.v[3], k1 = 1.0f / h1.v[3];
    float P1[2] = {std::floor(h1.v[0] * k1), std::floor(h1.v[1] * k1)};
    if ((P1[0] - p0x) * (P1[0] - p0x) + (P1[1] - p0y) * (P1[1] - p0y) < 1e-9f)
        P1[0] += 0.1f, P1[1] += 0.1f;
    const float start[4] = {p0x, p0y, P[2] * k0, k0};
    const float end[4] = {P1[0], P1[1], E[2] * k1, k1};
    float delta[4], inc[4], state[4];
    for (int i = 0; i < 4; ++i)
        delta[i] = end[i] - start[i];
    float n = std::max(std::fabs(delta[0]), std::fabs(delta[1])) / C.stride;
    for (int i = 0; i < 4; ++i)
        inc[i] = delta[i] * (1.0f / n), state[i] = start[i];
    auto stepsTo = [&](float at, float step, float edge) {
        const float k = step != 0.0f ? (edge - at) / step : -1.0f;
        return k < 0.0f ? float(C.maxPixels) : k;
    };
    const float clip = std::min(std::min(stepsTo(state[0], inc[0], 0.0f), stepsTo(state[0], inc[0], G.viewSize[0])),
                                std::min(stepsTo(state[1], inc[1], 0.0f), stepsTo(state[1], inc[1], G.viewSize[1])));
    n = std::max(0.0f, std::min(n, clip));
    int level = 0;
    const int maxLevel = int(C.maxMips) - 1;
    float progress = 0.0f, scale = 1.0f;
    bool lastHit = false, pastInfinity = false;
    int pixel[2] = {int(std::floor(state[0])), int(std::floor(state[1]))};
    for (uint32_t i = 0; level >= 0 && (level > 0 || progress < n) && i < C.maxPixels; ++i)
    {
        float next[4];
        for (int k = 0; k < 4; ++k)
            next[k] = state[k] + inc[k] * scale;
        pastInfinity = pastInfinity || next[3] <= 0.0f;
        const float zA = state[2] / state[3], zB = next[2] / next[3];
        const float rayMin = std::min(zA, zB), rayMax = std::max(zA, zB);
        pixel[0] = int(std::floor(next[0])), pixel[1] = int(std::floor(next[1]));
        float zmin, zmax;
        if (level == 0)
        {
            zmin = std::max(s.Depth(pixel[0], pixel[1]), 0.0f);
            zmax = zmin + C.zthickness;
        }
        else
        {
            const int mip = level - 1, mw = int(std::max(s.hizW >> mip, 1u)), mh = int(std::max(s.hizH >> mip, 1u));
            const int x = pixel[0] >> level, y = pixel[1] >> level;
            const bool inside = mip < int(s.hizMips) && pixel[0] >= 0 && pixel[1] >= 0 && x < mw && y < mh;
            const float lo = inside ? s.hiz[mip][(size_t(y) * mw + x) * 2] : 0.0f, hi = inside ? s.hiz[mip][(size_t(y) * mw + x) * 2 + 1] : 0.0f;
            zmin = std::max(lo, 0.0f);
            zmax = std::max(hi, 0.0f) + C.zthickness;
        }
        const bool abortLevel = zmin == 0.0f || next[3] <= 0.0f;
        const bool hit = !abortLevel && rayMax >= zmin && zmax >= rayMin;
        const float levelScale = std::exp2(float(level));
        if (hit || abortLevel)
            --level;
        else
        {
            for (int k = 0; k < 4; ++k)
                state[k] = next[k];
            progress += levelScale;
            level = std::min(level + 1, maxLevel);
        }
        scale = levelScale;
        lastHit = hit;
    }
    if (!(lastHit && level < 0))
        return {0, 0, 0, 0, pastInfinity};
    const SsrVec4 Nh = SsrApply(G.view, s.Normal(pixel[0], pixel[1]));
    const float facing = std::clamp(SsrDot4(R, Nh) + 1.0f, 0.0f, 1.0f);
    const float ex = float(pixel[0]) / G.viewSize[0] * 2.0f - 1.0f, ey = (1.0f - float(pixel[1]) / G.viewSize[1]) * 2.0f - 1.0f;
    const float fade = std::clamp((std::sqrt(ex * ex + ey * ey) - C.screenFade) / (1.0f - C.screenFade), 0.0f, 1.0f);
    const float w = (1.0f - facing) * (1.0f - fade);
    // The view colour is the linear gradient (u, v, 0.25), which the filtered copies keep.
    const float cu = float(pixel[0]) * G.viewSizeRcp[0], cv = float(pixel[1]) * G.viewSizeRcp[1];
    return {cu * w * gloss, cv * w * gloss, 0.25f * w * gloss, w, pastInfinity};
}

class ScreenSpaceReflectionVulkan : public VulkanDeviceFixture
{
protected:
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        VulkanDeviceFixture::SetUp();
        if (!device)
            return;
        scene = std::make_unique<ScenePipeline>(SceneTestSettings(device));
        cameraSet = std::make_unique<fRenderViewContext>(scene->pipeline.GetContextRegistry());
    }
    void TearDown() override
    {
        cameraSet.reset();
        scene.reset();
        VulkanDeviceFixture::TearDown();
        SymbolTable::ReleaseGlobal();
    }

    std::unique_ptr<ScenePipeline> scene;
    std::unique_ptr<fRenderViewContext> cameraSet;
};

void SsrWriteBytes(f3dView* view, const void* texels, uint32_t rowBytes, uint32_t rows)
{
    ASSERT_NE(view, nullptr);
    f3dLockedRect r = view->Lock(1);
    ASSERT_NE(r.data, nullptr);
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(static_cast<uint8_t*>(r.data) + y * r.rowPitch, static_cast<const uint8_t*>(texels) + size_t(y) * rowBytes, rowBytes);
    view->Unlock();
}

std::vector<uint8_t> SsrReadBytes(f3dView* view, uint32_t rowBytes, uint32_t rows)
{
    std::vector<uint8_t> out(size_t(rowBytes) * rows);
    f3dLockedRect r = view ? view->Lock(0) : f3dLockedRect{};
    if (!r.data)
        return {};
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(&out[size_t(y) * rowBytes], static_cast<const uint8_t*>(r.data) + y * r.rowPitch, rowBytes);
    view->Unlock();
    return out;
}
}  // namespace

TEST_F(ScreenSpaceReflectionVulkan, TheMarchMatchesItsCpuModelAndTheResolveFillsFromTheCube)
{
    if (!device)
        return;
    frCamera& camera = cameraSet->cameras[0];
    camera.FOVY = 1.0f, camera.AspectRatio = float(kSsrW) / float(kSsrH), camera.ZNear = 0.5f, camera.ZFar = 500.0f;
    camera.DirtyFlags = frCamera::DirtyAll;
    camera.UpdateViewProjection();

    fRenderTargetPool pool(device);
    const uint32_t hw = kSsrW / 2, hh = kSsrH / 2;
    const uint32_t hizMips = 5, hizW = 32, hizH = 32;  // the view's padded pyramid of a 64 x 48 view
    SymbolHandle colourName = pool.DeclareTarget("ViewColour", kSsrW, kSsrH, kSsrRgba32f, kSsrFixtureFlags, 1, 0, 1);
    SymbolHandle normalName = pool.DeclareTarget("ViewNormal", kSsrW, kSsrH, kSsrRgba8, kSsrFixtureFlags, 1, 0, 1);
    SymbolHandle linearName = pool.DeclareTarget("MainView_LinearDepth", kSsrW, kSsrH, kSsrR32f, kSsrFixtureFlags, 1, 0, 1);
    SymbolHandle hizName = pool.DeclareTarget("MainView_HizLinearDepth", hizW, hizH, kSsrR32G32f, kSsrFixtureFlags, hizMips, 0, 1);
    SymbolHandle outputName = pool.DeclareTarget("Reflection", kSsrW, kSsrH, kSsrR11G11B10f, 130, 1, 0, 1);
    for (const SymbolHandle* n : {&colourName, &normalName, &linearName, &hizName, &outputName})
        pool.LockTarget(*n).persistent = 1;
    pool.RealiseTextures();

    fRenderScreenSpaceReflectionNode node(&scene->pipeline, &pool, cameraSet.get());
    // No jitter: the model's start is the pixel's own.
    static_cast<fRenderParameterFloat*>(node.FindParameter(SymbolHandle("View.ScreenSpaceReflection.JitterScale")))->SetValue(0.0f);
    static_cast<fRenderParameterUInt*>(node.FindParameter(SymbolHandle("View.ScreenSpaceReflection.MaxPixels")))->SetValue(256);

    fRenderTexture colour(pool.GetHandle(colourName).GetTexture());
    fRenderTexture cube;
    fTextureParameterBinder environment("c_envmapSpecularTexture", &cube);
    ScreenSpaceReflectionInputs in;
    in.pool = &pool, in.cameraSet = cameraSet.get(), in.colour = &colour, in.normal = normalName, in.linearDepth = linearName;
    in.hizLinearDepth = hizName, in.output = outputName, in.environment = &environment;
    node.Attach(in);
    ASSERT_TRUE(node.Attached());
    EXPECT_EQ(node.Mips(), 5u);
    EXPECT_EQ(node.MippedWidth(), 64u);
    EXPECT_EQ(node.MippedHeight(), 64u);
    const ScreenSpaceReflectionGeneral G = node.MakeGeneralConstants(camera);

    // The fixture: each pixel's ray meets the floor or the wall, whichever is nearer.
    SsrScene s;
    s.depth.resize(size_t(kSsrW) * kSsrH), s.normal.resize(size_t(kSsrW) * kSsrH * 4), s.colour.resize(size_t(kSsrW) * kSsrH * 4);
    uint32_t floorPixels = 0;
    for (uint32_t y = 0; y < kSsrH; ++y)
        for (uint32_t x = 0; x < kSsrW; ++x)
        {
            const SsrVec4 c = SsrApply(G.screenUVToView, {{(float(x) + 0.5f) / kSsrW, (float(y) + 0.5f) / kSsrH, 1.0f, 1.0f}});
            const float dy = c.v[1] / c.v[2];
            const float floorZ = dy < 0.0f ? kSsrFloorY / dy : 1e30f;
            const bool floor = floorZ < kSsrWallZ;
            const size_t i = size_t(y) * kSsrW + x;
            s.depth[i] = floor ? floorZ : kSsrWallZ;
            const uint8_t rough = x >= kSsrRoughFrom ? 255 : floor ? 128 : 64;
            const uint8_t n[4] = {128, uint8_t(floor ? 255 : 128), uint8_t(floor ? 128 : 0), rough};
            std::memcpy(&s.normal[i * 4], n, 4);
            s.colour[i * 4] = (float(x) + 0.5f) / kSsrW, s.colour[i * 4 + 1] = (float(y) + 0.5f) / kSsrH, s.colour[i * 4 + 2] = 0.25f,
            s.colour[i * 4 + 3] = 1.0f;
            floorPixels += floor ? 1u : 0u;
        }
    ASSERT_GT(floorPixels, kSsrW * kSsrH / 4);
    // The pyramid: mip 0 the 2 x 2 (minimum, maximum) of the view's depth (clamped into the
    // view), each further mip the 2 x 2 of the one above.
    s.hizW = hizW, s.hizH = hizH, s.hizMips = hizMips;
    s.hiz.resize(hizMips);
    for (uint32_t mip = 0; mip < hizMips; ++mip)
    {
        const uint32_t mw = hizW >> mip, mh = hizH >> mip;
        s.hiz[mip].resize(size_t(mw) * mh * 2);
        for (uint32_t y = 0; y < mh; ++y)
            for (uint32_t x = 0; x < mw; ++x)
            {
                float lo = 1e30f, hi = 0.0f;
                for (uint32_t k = 0; k < 4; ++k)
                {
                    const uint32_t sx = 2 * x + (k & 1), sy = 2 * y + (k >> 1);
                    float a, b;
                    if (mip == 0)
                        a = b = s.depth[size_t(std::min(sy, kSsrH - 1)) * kSsrW + std::min(sx, kSsrW - 1)];
                    else
                    {
                        const uint32_t pw = hizW >> (mip - 1);
                        a = s.hiz[mip - 1][(size_t(sy) * pw + sx) * 2], b = s.hiz[mip - 1][(size_t(sy) * pw + sx) * 2 + 1];
                    }
                    lo = std::min(lo, a), hi = std::max(hi, b);
                }
                s.hiz[mip][(size_t(y) * mw + x) * 2] = lo, s.hiz[mip][(size_t(y) * mw + x) * 2 + 1] = hi;
            }
        SsrWriteBytes(pool.GetRenderTargetView(pool.GetHandle(hizName).slot, mip), s.hiz[mip].data(), mw * 8, mh);
    }
    SsrWriteBytes(pool.GetRenderTargetView(pool.GetHandle(colourName).slot, 0), s.colour.data(), kSsrW * 16, kSsrH);
    SsrWriteBytes(pool.GetRenderTargetView(pool.GetHandle(normalName).slot, 0), s.normal.data(), kSsrW * 4, kSsrH);
    SsrWriteBytes(pool.GetRenderTargetView(pool.GetHandle(linearName).slot, 0), s.depth.data(), kSsrW * 4, kSsrH);

    // The environment: each cube face its own colour; the wall's rays come back along -z (face 5).
    f3dTexture* cubeTexture = device->CreateTextureCube(kSsrRgba32f, 4, 1, kf3dTexture_RenderTarget | kf3dTexture_ShaderResource);
    ASSERT_NE(cubeTexture, nullptr);
    for (uint32_t face = 0; face < 6; ++face)
    {
        std::vector<float> texels(4 * 4 * 4);
        for (uint32_t i = 0; i < 16; ++i)
            texels[4 * i] = 0.1f * float(face + 1), texels[4 * i + 1] = 0.5f, texels[4 * i + 2] = 0.8f - 0.1f * float(face),
                        texels[4 * i + 3] = 1.0f;
        SsrWriteBytes(cubeTexture->GetRenderTargetView(uint16_t(face), 0), texels.data(), 64, 4);
    }
    cube.Wrap(cubeTexture);
    cubeTexture->Release();
    fRenderContext* context = scene->pipeline.GetRenderContext();
    node.Prepare(context);
    node.Execute(context);
    node.Finish(context);
    EXPECT_EQ(node.framesRun.load(), 1u);

    const ScreenSpaceReflectionMarch C = node.MakeMarchConstants();
    EXPECT_EQ(C.maxPixels, kSsrH) << "MaxPixels above the view's smaller side is clamped to it";
    const SymbolHandle& marchName = node.TargetName(fRenderScreenSpaceReflectionNode::kMarch);
    const std::vector<uint8_t> march = SsrReadBytes(pool.GetRenderTargetView(pool.GetHandle(marchName).slot, 0), hw * 8, hh);
    ASSERT_EQ(march.size(), size_t(hw) * hh * 8);
    // Each half-size texel against the model (NaN matches nothing).
    auto checkMarch = [&](const std::vector<uint8_t>& march, const ScreenSpaceReflectionMarch& C) {
        uint32_t wrong = 0, wrongBeforeEnd = 0, hits = 0, rough = 0, infinite = 0;
        std::ostringstream mismatches;
        for (uint32_t ty = 0; ty < hh; ++ty)
            for (uint32_t tx = 0; tx < hw; ++tx)
            {
                uint16_t half[4];
                std::memcpy(half, &march[(size_t(ty) * hw + tx) * 8], 8);
                const float got[4] = {SsrHalfToFloat(half[0]), SsrHalfToFloat(half[1]), SsrHalfToFloat(half[2]), SsrHalfToFloat(half[3])};
                if (2 * tx + 1 >= kSsrRoughFrom)
                {
                    rough += got[0] == 0.0f && got[1] == 0.0f && got[2] == 0.0f && got[3] == 0.0f ? 1u : 0u;
                    continue;
                }
                // The start pixel: its projection is a pixel corner, which rounding may floor either way.
                const float u = (float(tx) + 0.5f) * G.ssrSizeRcp[0], v = (float(ty) + 0.5f) * G.ssrSizeRcp[1];
                const float px = std::floor(u * kSsrW), py = std::floor(v * kSsrH);
                bool matched = false;
                SsrMarchTexel best = {};
                for (int k = 0; k < 4 && !matched; ++k)
                {
                    const SsrMarchTexel m = SsrModelMarch(s, G, C, int(tx), int(ty), px - float(k & 1), py - float(k >> 1));
                    matched = std::fabs(m.r - got[0]) < 0.02f && std::fabs(m.g - got[1]) < 0.02f && std::fabs(m.b - got[2]) < 0.02f &&
                              std::fabs(m.w - got[3]) < 0.01f;
                    if (k == 0)
                        best = m;
                }
                hits += got[3] > 0.05f ? 1u : 0u;
                infinite += best.pastInfinity ? 1u : 0u;
                wrongBeforeEnd += !matched && !best.pastInfinity ? 1u : 0u;
                if (!matched && ++wrong <= 3)
                    mismatches << " (" << tx << "," << ty << " got " << got[0] << " " << got[1] << " " << got[2] << " " << got[3]
                               << " model " << best.r << " " << best.g << " " << best.b << " " << best.w << ")";
            }
        // Every ray that stays short of its end matches. Where the doubled steps reach the end, the
        // depth z / w is the quotient of two small values and a hit may move a pixel by rounding.
        EXPECT_EQ(wrongBeforeEnd, 0u) << mismatches.str();
        EXPECT_LE(wrong, hw * hh / 50) << mismatches.str();
        EXPECT_GT(hw * hh - infinite, hw * hh / 2);
        EXPECT_GT(hits, hw * hh / 8) << "the floor's rays reach the wall";
        EXPECT_EQ(rough, (hw - kSsrRoughFrom / 2) * hh) << "a rough pixel reflects nothing";
    };
    checkMarch(march, C);

    const std::vector<uint8_t> output = SsrReadBytes(pool.GetRenderTargetView(pool.GetHandle(outputName).slot, 0), kSsrW * 4, kSsrH);
    ASSERT_EQ(output.size(), size_t(kSsrW) * kSsrH * 4);
    auto texel = [&](uint32_t x, uint32_t y) {
        uint32_t bits;
        std::memcpy(&bits, &output[(size_t(y) * kSsrW + x) * 4], 4);
        return std::array<float, 3>{SsrSmallFloat(bits & 0x7FF, 6), SsrSmallFloat((bits >> 11) & 0x7FF, 6), SsrSmallFloat(bits >> 22, 5)};
    };
    // Rough pixels get no reflection and no environment.
    for (uint32_t y = 0; y < kSsrH; y += 5)
        for (uint32_t x = kSsrRoughFrom; x < kSsrW; ++x)
        {
            const auto t = texel(x, y);
            EXPECT_EQ(t[0] + t[1] + t[2], 0.0f) << x << "," << y;
        }
    // The wall's rays come back towards the camera and leave the screen: the resolve shows the
    // -z face times the gloss (1 - 64/255).
    const float gloss = 1.0f - 64.0f / 255.0f;
    for (uint32_t y = 2; y < 18; y += 3)
        for (uint32_t x = 4; x < kSsrRoughFrom - 4; x += 7)
        {
            const auto t = texel(x, y);
            EXPECT_NEAR(t[0], 0.6f * gloss, 0.02f) << x << "," << y;
            EXPECT_NEAR(t[1], 0.5f * gloss, 0.02f) << x << "," << y;
            EXPECT_NEAR(t[2], 0.3f * gloss, 0.02f) << x << "," << y;
        }
    // StrideZCutoff and StartMip reach the constants, and no pass reads them: the image stays.
    static_cast<fRenderParameterFloat*>(node.FindParameter(SymbolHandle("View.ScreenSpaceReflection.StrideZCutoff")))->SetValue(5.0f);
    static_cast<fRenderParameterUInt*>(node.FindParameter(SymbolHandle("View.ScreenSpaceReflection.StartMip")))->SetValue(4);
    EXPECT_EQ(node.MakeMarchConstants().strideZCutoffRcp, 0.2f);
    EXPECT_EQ(node.MakeMarchConstants().startMip, 4u);
    node.Prepare(context);
    node.Execute(context);
    node.Finish(context);
    EXPECT_EQ(SsrReadBytes(pool.GetRenderTargetView(pool.GetHandle(marchName).slot, 0), hw * 8, hh), march);
    EXPECT_EQ(SsrReadBytes(pool.GetRenderTargetView(pool.GetHandle(outputName).slot, 0), kSsrW * 4, kSsrH), output);
    // ScreenFade 1 leaves no fade band and divides by nothing.
    static_cast<fRenderParameterFloat*>(node.FindParameter(SymbolHandle("View.ScreenSpaceReflection.ScreenFade")))->SetValue(1.0f);
    node.Prepare(context);
    node.Execute(context);
    node.Finish(context);
    {
        SCOPED_TRACE("ScreenFade 1");
        checkMarch(SsrReadBytes(pool.GetRenderTargetView(pool.GetHandle(marchName).slot, 0), hw * 8, hh), node.MakeMarchConstants());
    }
    node.Detach();
    EXPECT_FALSE(pool.HasTarget(marchName));
    EXPECT_FALSE(pool.HasTarget(SymbolHandle("ScreenSpaceReflection_ViewColour_Mipped")));
    for (SymbolHandle* n : {&colourName, &normalName, &linearName, &hizName, &outputName})
        n->Release();
}

// The mipped colour's mip count and padding, and the reflection size, over view sizes: small
// views have fewer mips; resizing keeps the declared mip count.
TEST_F(ScreenSpaceReflectionVulkan, TargetsFollowTheViewSize)
{
    if (!device)
        return;
    struct Case
    {
        uint32_t w, h, mips, mippedW, mippedH;
    };
    const Case cases[] = {{64, 48, 5, 64, 64}, {1280, 720, 5, 1280, 736}, {20, 12, 4, 32, 16}, {3, 40, 2, 4, 40}, {1, 1, 1, 2, 2}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.w << " x " << k.h);
        EXPECT_EQ(fRenderScreenSpaceReflectionNode::MipCount(k.w, k.h), k.mips);
        fRenderTargetPool pool(device);
        SymbolHandle linearName = pool.DeclareTarget("MainView_LinearDepth", k.w, k.h, kSsrR32f, kSsrFixtureFlags, 1, 0, 1);
        fRenderScreenSpaceReflectionNode node(&scene->pipeline, &pool, cameraSet.get());
        ScreenSpaceReflectionInputs in;
        in.pool = &pool, in.cameraSet = cameraSet.get(), in.linearDepth = linearName;
        node.Attach(in);
        const fRenderTargetHandle& mipped = pool.GetHandle(node.TargetName(fRenderScreenSpaceReflectionNode::kMippedColour));
        EXPECT_EQ(mipped.desc.width, k.mippedW);
        EXPECT_EQ(mipped.desc.height, k.mippedH);
        EXPECT_EQ(mipped.desc.mips, k.mips);
        const fRenderTargetHandle& march = pool.GetHandle(node.TargetName(fRenderScreenSpaceReflectionNode::kMarch));
        EXPECT_EQ(march.desc.width, std::max(k.w >> 1, 1u));
        EXPECT_EQ(march.desc.height, std::max(k.h >> 1, 1u));
        EXPECT_EQ(node.MakeMarchConstants().maxMips, k.mips);
        EXPECT_EQ(node.MakeMarchConstants().startMip, 0u);
        // A larger view: the padding follows, the declared mips stay.
        pool.ResizeTarget(linearName, 4 * k.w + 8, 4 * k.h + 8, 0);
        node.Resize();
        const fRenderTargetHandle& grown = pool.GetHandle(node.TargetName(fRenderScreenSpaceReflectionNode::kMippedColour));
        EXPECT_EQ(grown.desc.mips, k.mips);
        EXPECT_EQ(grown.desc.width % (1u << node.Mips()), 0u);
        EXPECT_GE(grown.desc.width, 4 * k.w + 8);
        node.Detach();
        linearName.Release();
    }
}
#endif
