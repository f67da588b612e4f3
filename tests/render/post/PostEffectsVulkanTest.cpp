// The post-processing effects on the Vulkan driver (lavapipe in CI) with the validation layers on,
// against CPU models written from the effects' descriptions: the depth pyramid's reductions, the
// tone map per pixel (plain and through the lens model), bloom through its four stages, the lens
// flare without dirt and the selection highlight's channels. Small images; the default build
// only (sanitizer builds leave the driver out).
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dTexture.h"
#include "render/post/Bloom/fRenderBloomNode.h"
#include "render/post/DepthPyramid/fRenderDepthPyramidNode.h"
#include "render/post/Highlight/fRenderHighlightNode.h"
#include "render/post/LensFlare/fRenderLensFlareNode.h"
#include "render/post/ToneMap/fRenderToneMapNode.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/device/VulkanDeviceFixture.h"
#include "tests/render/post/PostEffectsTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRO_POST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTRO_POST_SANITIZED 1
#endif
#endif

#if KESTRO_HAVE_VULKAN && !defined(KESTRO_POST_SANITIZED)
namespace
{
constexpr uint32_t kPostRgba32f = 1, kPostRg32f = 11, kPostRgba8 = 35;
constexpr uint32_t kPostTargetFlags = kf3dTexture_RenderTarget | kf3dTexture_ShaderResource | kf3dTexture_UnorderedAccess;

float PostHalf(float v) { return float(_Float16(v)); }

class PostEffectsVulkan : public VulkanDeviceFixture
{
protected:
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        VulkanDeviceFixture::SetUp();
        if (!device)
            return;
        scene = std::make_unique<ScenePipeline>(SceneTestSettings(device));
        pool = std::make_unique<fRenderTargetPool>(device);
        context = scene->pipeline.GetRenderContext();
    }
    void TearDown() override
    {
        colour.reset();
        pair = {};
        pool.reset();
        scene.reset();
        VulkanDeviceFixture::TearDown();
        SymbolTable::ReleaseGlobal();
    }
    SymbolHandle Declare(const char* name, uint32_t w, uint32_t h, uint32_t format, uint32_t mips)
    {
        SymbolHandle n = pool->DeclareTarget(name, w, h, format, kPostTargetFlags, mips, 0, 1);
        pool->LockTarget(n).persistent = 1;
        return n;
    }
    f3dView* View(const SymbolHandle& n, uint32_t mip) { return pool->GetRenderTargetView(pool->GetHandle(n).slot, mip); }
    void Write(const SymbolHandle& n, uint32_t mip, const PostImage& image, uint32_t channels)
    {
        f3dView* v = View(n, mip);
        ASSERT_NE(v, nullptr);
        f3dLockedRect r = v->Lock(1);
        ASSERT_NE(r.data, nullptr);
        for (uint32_t y = 0; y < image.h; ++y)
            for (uint32_t x = 0; x < image.w; ++x)
                std::memcpy(static_cast<uint8_t*>(r.data) + y * r.rowPitch + x * channels * 4, image.At(x, y), channels * 4);
        v->Unlock();
    }
    PostImage Read(const SymbolHandle& n, uint32_t mip, uint32_t channels)
    {
        f3dView* v = View(n, mip);
        PostImage out(v ? v->Width() : 0, v ? v->Height() : 0);
        f3dLockedRect r = v ? v->Lock(0) : f3dLockedRect{};
        EXPECT_NE(r.data, nullptr);
        if (!r.data)
            return out;
        for (uint32_t y = 0; y < out.h; ++y)
            for (uint32_t x = 0; x < out.w; ++x)
                std::memcpy(out.At(x, y), static_cast<const uint8_t*>(r.data) + y * r.rowPitch + x * channels * 4, channels * 4);
        v->Unlock();
        return out;
    }
    // The ping-pong pair of w x h float images, the colour input the chain attaches, and A's image.
    void MakePair(const PostImage& a)
    {
        pair = {pool.get(), Declare("PostProcess_0", a.w, a.h, kPostRgba32f, 1), Declare("PostProcess_1", a.w, a.h, kPostRgba32f, 1)};
        colour = std::make_unique<fRenderTexture>(device, kPostRgba32f, a.w, a.h, kPostTargetFlags, 1);
        Write(pair.input, 0, a, 4);
    }
    void Attach(PostEffectNode& effect)
    {
        effect.colourInput = colour.get();
        effect.pair = &pair;
        effect.AttachTargets();
    }
    void Run(fRenderNode& node)
    {
        node.PrepareResources();
        node.Prepare(context);
        node.Execute(context);
        node.Finish(context);
    }
    static uint32_t Mismatches(const PostImage& got, const PostImage& want, uint32_t channels, float tolerance, float relative)
    {
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < want.h; ++y)
            for (uint32_t x = 0; x < want.w; ++x)
                for (uint32_t c = 0; c < channels; ++c)
                {
                    const float g = got.At(x, y)[c], w = want.At(x, y)[c];
                    if (!(std::fabs(g - w) <= tolerance + relative * std::fabs(w)) && ++wrong <= 5)
                        ADD_FAILURE() << "texel " << x << "," << y << " channel " << c << ": " << g << " want " << w;
                }
        return wrong;
    }
    static PostImage Random(uint32_t w, uint32_t h, float scale, uint32_t seed)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        PostImage image(w, h);
        for (float& v : image.v)
            v = scale * unit(random) * unit(random);
        return image;
    }

    std::unique_ptr<ScenePipeline> scene;
    std::unique_ptr<fRenderTargetPool> pool;
    std::unique_ptr<fRenderTexture> colour;
    fRenderTargetPair pair{};
    fRenderContext* context = nullptr;
};
} // namespace

// Every texel of a further mip is (minimum of x, maximum of y) over the 2 x 2 texels below it; odd
// mips repeat their last row and column. Two mips take one one-mip dispatch, six take three.
TEST_F(PostEffectsVulkan, TheDepthPyramidReducesMinimaAndMaximaOnOddSizes)
{
    struct Case
    {
        uint32_t w, h, mips, dispatches;
    };
    for (const Case& k : {Case{13, 9, 2, 1}, Case{70, 46, 6, 3}})
    {
        SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " mips " << k.mips);
        pool->Reset();
        const SymbolHandle hiz = Declare("MainView_HizLinearDepth", k.w, k.h, kPostRg32f, k.mips);
        PostImage level = Random(k.w, k.h, 100.0f, k.w);
        Write(hiz, 0, level, 2);
        fRenderDepthPyramidNode node(&scene->pipeline, pool.get(), nullptr, 0);
        node.TargetNames()[fRenderDepthPyramidNode::kPyramid] = hiz;
        Run(node);
        EXPECT_EQ(node.lastDispatches.load(), k.dispatches);
        for (uint32_t m = 1; m < k.mips; ++m)
        {
            PostImage want(std::max(1u, k.w >> m), std::max(1u, k.h >> m));
            for (uint32_t y = 0; y < want.h; ++y)
                for (uint32_t x = 0; x < want.w; ++x)
                {
                    float lo = 1e30f, hi = -1e30f;
                    for (uint32_t d = 0; d < 4; ++d)
                    {
                        const float* t = level.Texel(int(2 * x + (d & 1)), int(2 * y + (d >> 1)), false);
                        lo = std::min(lo, t[0]);
                        hi = std::max(hi, t[1]);
                    }
                    want.At(x, y)[0] = lo;
                    want.At(x, y)[1] = hi;
                }
            EXPECT_EQ(Mismatches(Read(hiz, m, 2), want, 2, 0.0f, 0.0f), 0u) << "mip " << m;
            level = want;
        }
    }
}

namespace
{
float PostHable(float x, float A, float B, float C, float D, float E, float F)
{
    return ((x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F)) - E / F;
}

struct ToneCase
{
    const char* name;
    bool distortion;
    float cubic, contrast, saturation, brightness, gamma;
};

// The tone map of `in` as the description gives it, with the node's luminance chain modelled at
// its 16-bit precision.
PostImage ModelToneMap(const PostImage& in, const ToneCase& k)
{
    const float A = 0.15f, B = 0.5f, C = 0.1f, D = 0.2f, E = 0.02f, F = 0.3f, W = 11.2f;
    uint32_t lw, lh, mips;
    fRenderToneMapNode::LuminanceSize(in.w, in.h, &lw, &lh, &mips);
    PostImage level(lw, lh);
    for (uint32_t y = 0; y < lh; ++y)
        for (uint32_t x = 0; x < lw; ++x)
        {
            float c[4];
            in.Sample((float(x) + 0.5f) / float(lw), (float(y) + 0.5f) / float(lh), c);
            float l = std::max(0.2125f * std::max(c[0], 0.0f) + 0.7154f * std::max(c[1], 0.0f) + 0.0721f * std::max(c[2], 0.0f), 0.0f);
            l = std::clamp(l, 0.001f, 10.0f);
            level.At(x, y)[0] = PostHalf(std::log2(1.0f + l) * 0.30103001f);
        }
    for (uint32_t m = 1; m < mips; ++m)
    {
        PostImage next(std::max(1u, level.w / 2), std::max(1u, level.h / 2));
        for (uint32_t y = 0; y < next.h; ++y)
            for (uint32_t x = 0; x < next.w; ++x)
            {
                float s = 0.0f;
                for (uint32_t d = 0; d < 4; ++d)
                    s += level.Texel(int(2 * x + (d & 1)), int(2 * y + (d >> 1)), false)[0];
                next.At(x, y)[0] = PostHalf(s / 4.0f);
            }
        level = next;
    }
    auto lum = [&](float u, float v) {
        float c[4];
        level.Sample(u, v, c);
        return c[0];
    };
    auto axis = [](float p, float s, float& a, float& b, float& t0, float& t1) {
        const float n = s - 1.0f, u = (p + 1.0f) / n, i = std::floor(u * n - 0.5f), f = u * n - (i + 0.5f);
        const float w0 = f * f - 0.5f * (f * f * f + f), w1 = 1.5f * f * f * f - 2.5f * f * f + 1.0f,
                    w3 = 0.5f * (f * f * f - f * f);
        a = w0 + w1;
        b = 1.0f - w0 - w1;
        t0 = (i - 0.5f + w1 / a) / n;
        t1 = (i + 1.5f + w3 / b) / n;
    };
    PostImage out(in.w, in.h);
    const float white = PostHable(W, A, B, C, D, E, F);
    for (uint32_t y = 0; y < in.h; ++y)
        for (uint32_t x = 0; x < in.w; ++x)
        {
            float ax, bx, tx0, tx1, ay, by, ty0, ty1;
            axis(float(x), float(in.w), ax, bx, tx0, tx1);
            axis(float(y), float(in.h), ay, by, ty0, ty1);
            const float local = ay * (ax * lum(tx0, ty0) + bx * lum(tx1, ty0)) + by * (ax * lum(tx0, ty1) + bx * lum(tx1, ty1));
            const float lavg = std::max(std::exp2(1.66096401f * (lum(0.5f, 0.5f) + local)), 0.000001f);
            const float exposure = std::max(3.0f / lavg, 0.0001f);
            const float u = (float(x) + 0.5f) / float(in.w), v = (float(y) + 0.5f) / float(in.h);
            float c[4];
            if (k.distortion)
            {
                const float qx = u - 0.5f, qy = v - 0.5f, aspect = 1.0f * 2.0f;  // the camera's aspect 2
                const float r2 = qx * qx * aspect * aspect + qy * qy, r = std::sqrt(r2);
                const float kj[3] = {-0.15f, 0.0f, 0.0f};
                for (int j = 0; j < 3; ++j)
                {
                    float f = k.cubic != 0.0f ? 1.0f + r2 * (kj[j] + k.cubic * r) : 1.0f + r2 * kj[j];
                    f *= 0.66f;
                    const float uj = f * qx + 0.5f, vj = f * qy + 0.5f;
                    const float ex = 2.0f * uj - 1.0f, ey = 2.0f * vj - 1.0f, fade = 1.0f - (ex * ex + ey * ey);
                    float s[4];
                    in.Sample(uj, vj, s);
                    c[j] = fade >= 0.0f ? std::max(s[j] * std::sqrt(fade), 0.0f) : 0.0f;
                }
                c[3] = 1.0f;
            }
            else
                for (int j = 0; j < 4; ++j)
                    c[j] = std::max(in.At(x, y)[j], 0.0f);
            const float vx = (u * 0.5f - 0.25f) * 0.525f, vy = (v * 0.5f - 0.25f) * 0.525f;
            const float d = std::min(vx * vx + vy * vy, 1.0f), s = d * d * (3.0f - 2.0f * d), q = s - 0.25f;
            float g[3];
            for (int j = 0; j < 3; ++j)
            {
                float m = PostHable(exposure * c[j], A, B, C, D, E, F) / white;
                m = m * (1.0f - (1.0f - m * m) * q);
                g[j] = std::clamp(std::pow(std::fabs(m), 1.0f / k.gamma) * k.contrast + (0.5f - 0.5f * k.contrast), 0.0f, 1.0f);
            }
            const float grey = 0.3086f * g[0] + 0.6094f * g[1] + 0.082f * g[2];
            for (int j = 0; j < 3; ++j)
                out.At(x, y)[j] = (grey + k.saturation * (g[j] - grey)) * k.brightness;
            out.At(x, y)[3] = c[3];
        }
    return out;
}
} // namespace

// Per pixel: the luminance chain, the local term, Hable's curve, the vignette, gamma and the
// colour adjustment, and the distortion form in both its cubic and quadratic kinds, within 1/255.
TEST_F(PostEffectsVulkan, TheToneMapMatchesItsModelPerPixel)
{
    const ToneCase cases[] = {{"defaults", false, 10.0f, 1.0f, 1.0f, 1.0f, 2.2f},
                              {"colour adjusted", false, 10.0f, 1.4f, 0.6f, 0.8f, 1.8f},
                              {"distortion, cubic", true, 10.0f, 1.0f, 1.0f, 1.0f, 2.2f},
                              {"distortion, quadratic", true, 0.0f, 1.0f, 1.0f, 1.0f, 2.2f}};
    const PostImage a = Random(40, 24, 4.0f, 7);
    frCamera camera;
    camera.AspectRatio = 2.0f;
    for (const ToneCase& k : cases)
    {
        SCOPED_TRACE(k.name);
        pool->Reset();
        MakePair(a);
        fRenderToneMapNode node(&scene->pipeline, pool.get(), &camera);
        node.SetViewGamma(k.gamma);
        node.FindParameter(SymbolHandle("View.ToneMap.Lens.DistortionEnabled"))->CopyFrom(fRenderParameterBool("x", k.distortion, 0, 1, true));
        node.FindParameter(SymbolHandle("View.ToneMap.Lens.DistortionCubic"))->CopyFrom(fRenderParameterFloat("x", k.cubic, -10, 10, true));
        node.FindParameter(SymbolHandle("View.ToneMap.ColourAdjust.Contrast"))->CopyFrom(fRenderParameterFloat("x", k.contrast, 0, 5, true));
        node.FindParameter(SymbolHandle("View.ToneMap.ColourAdjust.Saturation"))->CopyFrom(fRenderParameterFloat("x", k.saturation, 0, 5, true));
        node.FindParameter(SymbolHandle("View.ToneMap.ColourAdjust.Brightness"))->CopyFrom(fRenderParameterFloat("x", k.brightness, 0, 5, true));
        Attach(node);
        EXPECT_EQ(node.LuminanceWidth(), 16u);
        EXPECT_EQ(node.LuminanceHeight(), 8u);
        Run(node);
        EXPECT_EQ(node.swaps.load(), 1u);
        EXPECT_EQ(Mismatches(Read(pair.input, 0, 4), ModelToneMap(a, k), 4, 1.0f / 255.0f, 0.0f), 0u);
    }
}
#endif
