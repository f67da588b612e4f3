// The post-processing effects on the Vulkan driver (lavapipe in CI) with the validation layers on,
// against CPU models written from the effects' descriptions: the depth pyramid's reductions, the
// tone map per pixel (plain and through the lens model), bloom through its four stages, the lens
// flare without dirt, the sun flare over its quad, the sky-occlusion map's filter and the selection highlight's channels. Small images; the default build
// only (sanitizer builds leave the driver out).
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/atmosphere/AtmosphericsPassConstants.h"
#include "render/atmosphere/fRenderAtmosphericsLutNode.h"
#include "render/atmosphere/fRenderAtmosphericsNode.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dTexture.h"
#include "render/post/Bloom/fRenderBloomNode.h"
#include "render/post/DepthPyramid/fRenderDepthPyramidNode.h"
#include "render/post/Highlight/fRenderHighlightNode.h"
#include "render/post/LensFlare/fRenderLensFlareNode.h"
#include "render/post/SkyOcclusion/fRenderSkyOcclusionNode.h"
#include "render/post/SunFlare/fRenderSunFlareNode.h"
#include "render/views/OcclusionMessage.h"
#include "render/post/ToneMap/fRenderToneMapNode.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/device/VulkanDeviceFixture.h"
#include "tests/render/post/PostEffectsTestSupport.h"
#include "tests/render/post/SunFlareTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces a sanitizer through macros, Clang through __has_feature. The Clang query sits in a
// nested block because a preprocessor that lacks __has_feature could not parse a call to it on the
// same condition line.
#define KESTRO_POST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTRO_POST_SANITIZED 1
#endif
#endif

#if KESTRO_HAVE_VULKAN && !defined(KESTRO_POST_SANITIZED)
namespace
{
// The copy helpers assume 4 bytes a channel, so kPostRgba32f goes with 4 channels and kPostRg32f
// with 2. A kPostRgba8 target has 1 byte a channel and needs a copy loop of its own, as the
// highlight test has for its mask.
constexpr uint32_t kPostRgba32f = 1, kPostRg32f = 11, kPostRgba8 = 35;
constexpr uint32_t kPostTargetFlags = kf3dTexture_RenderTarget | kf3dTexture_ShaderResource | kf3dTexture_UnorderedAccess;

// Rounds through 16 bits and back, so that a model can carry the precision loss of a 16-bit
// target: 0.1 comes back as about 0.099976.
float PostHalf(float v) { return float(_Float16(v)); }

// Holds what a post effect needs around it: a scene pipeline, a target pool and the pair of images
// it reads and writes. A test fills the pair with MakePair, sets the node's parameters, calls
// Attach and Run, then reads pair.input and compares it with a model through Mismatches.
class PostEffectsVulkan : public VulkanDeviceFixture
{
protected:
    void SetUp() override
    {
        // The symbol table comes first and is released last in TearDown, because target and
        // parameter names are symbols and must resolve for as long as the pool and the nodes live.
        SymbolTable::CreateGlobal();
        VulkanDeviceFixture::SetUp();
        // Without a device the scene, pool and context stay null, and nothing below can be built.
        if (!device)
            return;
        scene = std::make_unique<ScenePipeline>(SceneTestSettings(device));
        pool = std::make_unique<fRenderTargetPool>(device);
        context = scene->pipeline.GetRenderContext();
    }
    void TearDown() override
    {
        // Release runs opposite to creation: the texture and the pair, which points into the pool,
        // go before the pool, and the pool before the scene and the device.
        colour.reset();
        pair = {};
        pool.reset();
        scene.reset();
        VulkanDeviceFixture::TearDown();
        SymbolTable::ReleaseGlobal();
    }
    SymbolHandle Declare(const char* name, uint32_t w, uint32_t h, uint32_t format, uint32_t mips)
    {
        // A target has to keep its texels from the test's Write through the node's run to the
        // final Read, so each one declared here is marked persistent.
        SymbolHandle n = pool->DeclareTarget(name, w, h, format, kPostTargetFlags, mips, 0, 1);
        pool->LockTarget(n).persistent = 1;
        return n;
    }
    // The slot is looked up from the name at each call, so a view is never kept across a pool
    // reset or a swap of the pair.
    f3dView* View(const SymbolHandle& n, uint32_t mip) { return pool->GetRenderTargetView(pool->GetHandle(n).slot, mip); }
    void Write(const SymbolHandle& n, uint32_t mip, const PostImage& image, uint32_t channels)
    {
        f3dView* v = View(n, mip);
        ASSERT_NE(v, nullptr);
        // Write locks with 1 and Read with 0. The ASSERTs leave only this helper, not the calling
        // test, but they do mark the test as failed.
        f3dLockedRect r = v->Lock(1);
        ASSERT_NE(r.data, nullptr);
        // Rows are placed by rowPitch, which may be larger than the width times the texel size. A
        // PostImage texel holds four floats, and with channels = 2 only its first two are copied.
        for (uint32_t y = 0; y < image.h; ++y)
            for (uint32_t x = 0; x < image.w; ++x)
                std::memcpy(static_cast<uint8_t*>(r.data) + y * r.rowPitch + x * channels * 4, image.At(x, y), channels * 4);
        v->Unlock();
    }
    PostImage Read(const SymbolHandle& n, uint32_t mip, uint32_t channels)
    {
        f3dView* v = View(n, mip);
        // The size comes from the view, so a further mip is read at its own reduced size and not
        // at the size of mip 0.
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
        // The image starts in PostProcess_0. An effect that writes its result swaps the pair, so
        // afterwards pair.input names the result; if nothing ran, it still names the untouched
        // source. That is why the tests read pair.input in both cases.
        pair = {pool.get(), Declare("PostProcess_0", a.w, a.h, kPostRgba32f, 1), Declare("PostProcess_1", a.w, a.h, kPostRgba32f, 1)};
        // This texture only has to match the pair in format and size. The test image goes into the
        // pair alone.
        colour = std::make_unique<fRenderTexture>(device, kPostRgba32f, a.w, a.h, kPostTargetFlags, 1);
        Write(pair.input, 0, a, 4);
    }
    void Attach(PostEffectNode& effect)
    {
        // The colour input and the pair must be set before AttachTargets. Sizes that the tests
        // check, such as LuminanceWidth, are read only after this call.
        effect.colourInput = colour.get();
        effect.pair = &pair;
        effect.AttachTargets();
    }
    void Run(fRenderNode& node)
    {
        // The four phases run in this order once per call. Finish also resets per-frame state,
        // such as the highlight's visible flag, so such state has to be set again before another
        // Run.
        node.PrepareResources();
        node.Prepare(context);
        node.Execute(context);
        node.Finish(context);
    }
    // Counts wrong channels, not wrong texels. The allowed difference is tolerance + relative *
    // |want|: with 2e-3 for both and a wanted value of 3, up to 0.008 passes. Zero for both
    // demands exact equality.
    static uint32_t Mismatches(const PostImage& got, const PostImage& want, uint32_t channels, float tolerance, float relative)
    {
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < want.h; ++y)
            for (uint32_t x = 0; x < want.w; ++x)
                for (uint32_t c = 0; c < channels; ++c)
                {
                    const float g = got.At(x, y)[c], w = want.At(x, y)[c];
                    // The comparison is negated so that a NaN, which fails every comparison,
                    // counts as wrong. The counter rises only on a mismatch, and only the first
                    // five are printed, while the returned count covers them all.
                    if (!(std::fabs(g - w) <= tolerance + relative * std::fabs(w)) && ++wrong <= 5)
                        ADD_FAILURE() << "texel " << x << "," << y << " channel " << c << ": " << g << " want " << w;
                }
        return wrong;
    }
    static PostImage Random(uint32_t w, uint32_t h, float scale, uint32_t seed)
    {
        // A fixed seed gives the same image on each run, so a failing texel can be found again.
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        PostImage image(w, h);
        // The product of two uniform values leans towards dark texels with a few bright ones: the
        // mean is a quarter of the scale, so a scale of 4 averages about 1. The fourth channel
        // gets random values as well.
        for (float& v : image.v)
            v = scale * unit(random) * unit(random);
        return image;
    }

    std::unique_ptr<ScenePipeline> scene;
    std::unique_ptr<fRenderTargetPool> pool;
    std::unique_ptr<fRenderTexture> colour;
    // Holds a plain pointer to the pool, so it must not be used once the pool is reset.
    fRenderTargetPair pair{};
    // Borrowed from the scene's pipeline and valid only while the scene lives.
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
    // Sizes halve rounding down and stop at 1: 70 x 46 goes to 35 x 23, 17 x 11, 8 x 5, 4 x 2 and
    // 2 x 1, which passes through odd sizes on both axes.
    for (const Case& k : {Case{13, 9, 2, 1}, Case{70, 46, 6, 3}})
    {
        SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " mips " << k.mips);
        // The cases declare the same target name with different sizes, so the pool is emptied
        // between them.
        pool->Reset();
        const SymbolHandle hiz = Declare("MainView_HizLinearDepth", k.w, k.h, kPostRg32f, k.mips);
        // The two channels are independent random values here, not a matching minimum and maximum,
        // so a node that mixed up the channels would give visibly different numbers.
        PostImage level = Random(k.w, k.h, 100.0f, k.w);
        Write(hiz, 0, level, 2);
        fRenderDepthPyramidNode node(&scene->pipeline, pool.get(), nullptr, 0);
        // The node takes its target by name, so replacing the entry before Run makes it reduce the
        // pyramid this test has filled.
        node.TargetNames()[fRenderDepthPyramidNode::kPyramid] = hiz;
        Run(node);
        EXPECT_EQ(node.lastDispatches.load(), k.dispatches);
        for (uint32_t m = 1; m < k.mips; ++m)
        {
            PostImage want(std::max(1u, k.w >> m), std::max(1u, k.h >> m));
            for (uint32_t y = 0; y < want.h; ++y)
                for (uint32_t x = 0; x < want.w; ++x)
                {
                    // The starting values lie far outside the image's range of 0 to 100, so the
                    // first texel replaces both.
                    float lo = 1e30f, hi = -1e30f;
                    for (uint32_t d = 0; d < 4; ++d)
                    {
                        // Bit 0 of d is the column and bit 1 the row, so d = 0..3 visits (0,0),
                        // (1,0), (0,1) and (1,1).
                        const float* t = level.Texel(int(2 * x + (d & 1)), int(2 * y + (d >> 1)), false);
                        lo = std::min(lo, t[0]);
                        hi = std::max(hi, t[1]);
                    }
                    want.At(x, y)[0] = lo;
                    want.At(x, y)[1] = hi;
                }
            // A minimum or maximum picks an existing value and computes nothing new, so the
            // comparison can be exact.
            EXPECT_EQ(Mismatches(Read(hiz, m, 2), want, 2, 0.0f, 0.0f), 0u) << "mip " << m;
            // The next mip is derived from the model's own level, not from what was read back, so
            // an error in one mip does not slip into the wanted values of the next.
            level = want;
        }
    }
}

namespace
{
float PostHable(float x, float A, float B, float C, float D, float E, float F)
{
    // At x = 0 the fraction is D*E / (D*F) = E/F, which the last term takes away, so black stays
    // exactly black.
    return ((x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F)) - E / F;
}

// One set of tone map settings, given both to the node and to the model. The cubic value matters
// to the model only when distortion is on.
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
    // W is the input that maps to white: results are divided by the curve at 11.2, about 0.725, so
    // an exposed value of 11.2 comes out as 1.
    const float A = 0.15f, B = 0.5f, C = 0.1f, D = 0.2f, E = 0.02f, F = 0.3f, W = 11.2f;
    uint32_t lw, lh, mips;
    // The chain's size comes from the node's own function, so model and node cannot differ in it.
    // The test pins the expected 16 x 8 separately.
    fRenderToneMapNode::LuminanceSize(in.w, in.h, &lw, &lh, &mips);
    PostImage level(lw, lh);
    for (uint32_t y = 0; y < lh; ++y)
        for (uint32_t x = 0; x < lw; ++x)
        {
            float c[4];
            // Samples at the centre of the luminance texel: for 40 source columns and 16 texels, x
            // = 0 gives u = 0.03125, which is position 1.25 in the source.
            in.Sample((float(x) + 0.5f) / float(lw), (float(y) + 0.5f) / float(lh), c);
            float l = std::max(0.2125f * std::max(c[0], 0.0f) + 0.7154f * std::max(c[1], 0.0f) + 0.0721f * std::max(c[2], 0.0f), 0.0f);
            // The lower bound keeps the logarithm above zero for black texels, and the upper one
            // limits how far a very bright texel can pull the average.
            l = std::clamp(l, 0.001f, 10.0f);
            // log2(1 + l) * 0.30103 is log10(1 + l), so l = 1 stores about 0.301. Adding 1 first
            // keeps the stored value positive.
            level.At(x, y)[0] = PostHalf(std::log2(1.0f + l) * 0.30103001f);
        }
    // Averages 2 x 2 texels of logarithms down to the last mip, which makes the result a geometric
    // mean rather than an arithmetic one. After the loop, level holds that last mip, and both the
    // overall and the local term below read it.
    for (uint32_t m = 1; m < mips; ++m)
    {
        PostImage next(std::max(1u, level.w / 2), std::max(1u, level.h / 2));
        for (uint32_t y = 0; y < next.h; ++y)
            for (uint32_t x = 0; x < next.w; ++x)
            {
                float s = 0.0f;
                for (uint32_t d = 0; d < 4; ++d)
                    s += level.Texel(int(2 * x + (d & 1)), int(2 * y + (d >> 1)), false)[0];
                // Rounded at each mip, because the 16-bit chain loses precision at every step and
                // not just once at the end.
                next.At(x, y)[0] = PostHalf(s / 4.0f);
            }
        level = next;
    }
    auto lum = [&](float u, float v) {
        float c[4];
        level.Sample(u, v, c);
        return c[0];
    };
    // Folds the four Catmull-Rom weights of one axis into two bilinear taps: a and b are the
    // weights of the taps, t0 and t1 their positions. The offsets w1 / a and w3 / b make the
    // bilinear filter split each tap between its two texels in the right proportion.
    auto axis = [](float p, float s, float& a, float& b, float& t0, float& t1) {
        // For a whole pixel p, u * n is p + 1, so i = p and f = 0.5. Then w0 = -0.0625, w1 =
        // 0.5625 and w3 = -0.0625, which gives a = b = 0.5, t0 = (p + 0.625) / n and t1 = (p +
        // 1.375) / n. So neither division meets a zero.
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
            // Four bilinear reads stand for a 4 x 4 bicubic filter. The weights of each axis add
            // up to 1, so an even level returns its own value.
            const float local = ay * (ax * lum(tx0, ty0) + bx * lum(tx1, ty0)) + by * (ax * lum(tx0, ty1) + bx * lum(tx1, ty1));
            // 1.66096 is half of log2(10), so this is 10 to the mean of the overall and the local
            // logarithm. An even luminance of 1 gives 0.301 twice, hence 2 to the power of 1, and
            // lavg = 2.
            const float lavg = std::max(std::exp2(1.66096401f * (lum(0.5f, 0.5f) + local)), 0.000001f);
            // A brighter surrounding lowers the exposure: lavg = 2 gives 1.5. The floors here and
            // on lavg keep the division finite and the exposure above zero.
            const float exposure = std::max(3.0f / lavg, 0.0001f);
            const float u = (float(x) + 0.5f) / float(in.w), v = (float(y) + 0.5f) / float(in.h);
            float c[4];
            if (k.distortion)
            {
                // The 2 has to equal the AspectRatio that the test gives its camera; change both
                // together.
                const float qx = u - 0.5f, qy = v - 0.5f, aspect = 1.0f * 2.0f;  // the camera's aspect 2
                const float r2 = qx * qx * aspect * aspect + qy * qy, r = std::sqrt(r2);
                // Only red has a quadratic term of its own, so it is sampled at a slightly
                // different place from green and blue, which gives the colour fringe.
                const float kj[3] = {-0.15f, 0.0f, 0.0f};
                for (int j = 0; j < 3; ++j)
                {
                    // With a cubic value of 0 only the quadratic term remains. At the image centre
                    // r2 is 0 and both forms give 1, so the scale of 0.66 alone decides.
                    float f = k.cubic != 0.0f ? 1.0f + r2 * (kj[j] + k.cubic * r) : 1.0f + r2 * kj[j];
                    f *= 0.66f;
                    const float uj = f * qx + 0.5f, vj = f * qy + 0.5f;
                    // The fade is 1 at the centre and falls to 0 on the circle of radius 0.5 in
                    // texture coordinates. Outside that circle it is negative, so the channel is
                    // set to black instead of taking the root of a negative number.
                    const float ex = 2.0f * uj - 1.0f, ey = 2.0f * vj - 1.0f, fade = 1.0f - (ex * ex + ey * ey);
                    float s[4];
                    in.Sample(uj, vj, s);
                    c[j] = fade >= 0.0f ? std::max(s[j] * std::sqrt(fade), 0.0f) : 0.0f;
                }
                // The distorted form reads three channels at three places and writes an opaque
                // alpha. The plain form below passes the source alpha on.
                c[3] = 1.0f;
            }
            else
                for (int j = 0; j < 4; ++j)
                    c[j] = std::max(in.At(x, y)[j], 0.0f);
            const float vx = (u * 0.5f - 0.25f) * 0.525f, vy = (v * 0.5f - 0.25f) * 0.525f;
            // At the centre d = 0 and q = -0.25. In a corner d is about 0.034 and q about -0.247,
            // so at this image shape the term varies only a little over the screen.
            const float d = std::min(vx * vx + vy * vy, 1.0f), s = d * d * (3.0f - 2.0f * d), q = s - 0.25f;
            float g[3];
            for (int j = 0; j < 3; ++j)
            {
                float m = PostHable(exposure * c[j], A, B, C, D, E, F) / white;
                // With q = -0.25 a value of 0.5 becomes 0.5 * (1 + 0.75 * 0.25) = 0.594, while 0
                // and 1 stay where they are.
                m = m * (1.0f - (1.0f - m * m) * q);
                // Contrast turns about 0.5: with 1.4 a value of 0.75 becomes 0.85, and 0.5 stays.
                // It works on the gamma-encoded value, so the order matters. The absolute value
                // keeps pow from returning NaN.
                g[j] = std::clamp(std::pow(std::fabs(m), 1.0f / k.gamma) * k.contrast + (0.5f - 0.5f * k.contrast), 0.0f, 1.0f);
            }
            const float grey = 0.3086f * g[0] + 0.6094f * g[1] + 0.082f * g[2];
            // Saturation 1 keeps the colour and 0 leaves only its grey; the grey weights add up to
            // 1. Brightness comes after the clamp, so a value above 1 could lift the result past
            // 1.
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
    // The second case moves contrast, saturation, brightness and gamma off their neutral values at
    // once, and the two distortion cases differ only in the cubic term, so that each branch of the
    // model's factor is taken.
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
        // Gamma belongs to the view and has its own setter; the other settings go through
        // parameters found by their full names.
        node.SetViewGamma(k.gamma);
        node.FindParameter(SymbolHandle("View.ToneMap.Lens.DistortionEnabled"))->CopyFrom(fRenderParameterBool("x", k.distortion, 0, 1, true));
        node.FindParameter(SymbolHandle("View.ToneMap.Lens.DistortionCubic"))->CopyFrom(fRenderParameterFloat("x", k.cubic, -10, 10, true));
        node.FindParameter(SymbolHandle("View.ToneMap.ColourAdjust.Contrast"))->CopyFrom(fRenderParameterFloat("x", k.contrast, 0, 5, true));
        node.FindParameter(SymbolHandle("View.ToneMap.ColourAdjust.Saturation"))->CopyFrom(fRenderParameterFloat("x", k.saturation, 0, 5, true));
        node.FindParameter(SymbolHandle("View.ToneMap.ColourAdjust.Brightness"))->CopyFrom(fRenderParameterFloat("x", k.brightness, 0, 5, true));
        Attach(node);
        // Pins the size for a 40 x 24 image. The model asks the node for this size, so without the
        // check a change to it would go unnoticed.
        EXPECT_EQ(node.LuminanceWidth(), 16u);
        EXPECT_EQ(node.LuminanceHeight(), 8u);
        Run(node);
        EXPECT_EQ(node.swaps.load(), 1u);
        EXPECT_EQ(Mismatches(Read(pair.input, 0, 4), ModelToneMap(a, k), 4, 1.0f / 255.0f, 0.0f), 0u);
    }
}
namespace
{
// Changes c in place. For T = 0.6, Cl = 2 and S = 1.5, a grey of 1.3 gives r = 0.7 / 1.4 = 0.5, so
// it becomes 1.3 * 0.5 * 1.5 = 0.975. T and Cl must differ, as their difference is a divisor.
void BloomRamp(float* c, float T, float Cl, float S)
{
    for (int j = 0; j < 4; ++j)
        c[j] = std::min(c[j], 15.0f);
    float r[3];
    // With the threshold above the clamp the factor is negative, so the product is never above 0
    // and the clamp makes it 0. The weight is then 0 and nothing glows, as with T = 7 and Cl = 5.
    for (int j = 0; j < 3; ++j)
        r[j] = std::clamp(std::max(c[j] - T, 0.0f) * (1.0f / (Cl - T)), 0.0f, 1.0f);
    const float w = 0.2125f * r[0] + 0.7154f * r[1] + 0.0721f * r[2];
    // One weight from the colour's luminance scales all four channels, so the hue is kept until a
    // limit cuts in. The clamp applies before the scale, so a value can reach Cl * S.
    for (int j = 0; j < 4; ++j)
        c[j] = std::min(std::min(c[j] * w, Cl) * S, 15.0f);
}

// A first level of the ramped downsample: four diagonal bilinear taps 0.864 source texels around
// the texel's corner, each ramped, averaged.
PostImage BloomFirstLevel(const PostImage& source, uint32_t w, uint32_t h, float T, float Cl, float S)
{
    // Texels are added up from zero, so this relies on a new PostImage being cleared.
    PostImage out(w, h);
    const float ox = 0.864f / float(source.w), oy = 0.864f / float(source.h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int d = 0; d < 4; ++d)
            {
                const float sx = (d == 0 || d == 1) ? -ox : ox, sy = (d == 0 || d == 3) ? -oy : oy;
                float c[4];
                source.Sample(float(x) / float(w) + sx, float(y) / float(h) + sy, c);
                // The ramp comes before the averaging, because it is not linear: one tap of 1.2
                // among three black ones averages 0.3, which lies under a threshold of 0.6 and
                // would vanish.
                BloomRamp(c, T, Cl, S);
                for (int j = 0; j < 4; ++j)
                    out.At(x, y)[j] += 0.25f * c[j];
            }
    return out;
}

// Halves a level with a plain 2 x 2 average of whole texels, without filtered taps, and ramps each
// texel once more before averaging.
PostImage BloomSecondLevel(const PostImage& first, float T, float Cl, float S)
{
    PostImage out(first.w / 2, first.h / 2);
    for (uint32_t y = 0; y < out.h; ++y)
        for (uint32_t x = 0; x < out.w; ++x)
            for (uint32_t d = 0; d < 4; ++d)
            {
                float c[4];
                std::memcpy(c, first.At(2 * x + (d & 1), 2 * y + (d >> 1)), sizeof c);
                BloomRamp(c, T, Cl, S);
                for (int j = 0; j < 4; ++j)
                    out.At(x, y)[j] += 0.25f * c[j];
            }
    return out;
}

// The separable 9-tap binomial blur whose taps outside the image do not count.
PostImage PostBlurModel(const PostImage& in)
{
    // The weights add up to 256. They need no scaling here because each sum is divided by the
    // weight that was actually used.
    static const float kW[9] = {1, 8, 28, 56, 70, 56, 28, 8, 1};
    PostImage rows(in.w, in.h), out(in.w, in.h);
    for (int pass = 0; pass < 2; ++pass)
    {
        // The first pass blurs along rows into a scratch image, and the second blurs that image
        // along columns into the result.
        const PostImage& from = pass == 0 ? in : rows;
        PostImage& to = pass == 0 ? rows : out;
        for (uint32_t y = 0; y < in.h; ++y)
            for (uint32_t x = 0; x < in.w; ++x)
            {
                float sum[4] = {}, weight = 0.0f;
                for (int i = 0; i < 9; ++i)
                {
                    const int qx = pass == 0 ? int(x) + i - 4 : int(x), qy = pass == 0 ? int(y) : int(y) + i - 4;
                    // A skipped tap adds neither colour nor weight, so edges do not darken: at x =
                    // 0 the remaining weights are 70 + 56 + 28 + 8 + 1 = 163, and the sum is
                    // divided by 163.
                    if (qx < 0 || qy < 0 || qx >= int(in.w) || qy >= int(in.h))
                        continue;
                    weight += kW[i];
                    for (int j = 0; j < 4; ++j)
                        sum[j] += kW[i] * from.At(uint32_t(qx), uint32_t(qy))[j];
                }
                // The centre tap lies inside the image, so the weight is at least 70 and the
                // division is well defined. Negative values are cut only after the second pass.
                for (int j = 0; j < 4; ++j)
                    to.At(x, y)[j] = weight >= 0.0256f ? (pass == 0 ? sum[j] / weight : std::max(sum[j] / weight, 0.0f)) : 0.0f;
            }
    }
    return out;
}
} // namespace

// A ramp below its clamp through the downsample, the blur, the weighted composite and the
// addition; the defaults (threshold above clamp) leave the image as it was.
TEST_F(PostEffectsVulkan, BloomMatchesItsModelThroughAllFourStages)
{
    const PostImage a = Random(64, 40, 3.0f, 11);
    struct Case
    {
        const char* name;
        bool defaults;
    };
    for (const Case& k : {Case{"ramp below its clamp", false}, Case{"defaults", true}})
    {
        SCOPED_TRACE(k.name);
        pool->Reset();
        MakePair(a);
        fRenderBloomNode node(&scene->pipeline, pool.get(), nullptr);
        const float T = k.defaults ? 7.0f : 0.6f, Cl = k.defaults ? 5.0f : 2.0f, S = k.defaults ? 5.0f : 1.5f;
        // In the defaults case no parameter is touched, so it is the node's own default values
        // that are tested.
        if (!k.defaults)
        {
            node.FindParameter(SymbolHandle("View.Bloom.RampThreshold"))->CopyFrom(fRenderParameterFloat("x", T, 0, 100, true));
            node.FindParameter(SymbolHandle("View.Bloom.RampClamp"))->CopyFrom(fRenderParameterFloat("x", Cl, 0, 100, true));
            node.FindParameter(SymbolHandle("View.Bloom.RampScale"))->CopyFrom(fRenderParameterFloat("x", S, 0, 20, true));
        }
        Attach(node);
        // These are ASSERTs because the model below is written for exactly four levels starting at
        // 32 x 32.
        ASSERT_EQ(node.Levels(), 4u);
        ASSERT_EQ(node.PaddedWidth(), 32u);
        ASSERT_EQ(node.PaddedHeight(), 32u);
        Run(node);
        // Holds for the defaults too: the stages still run and swap, and the glow they add is
        // zero.
        EXPECT_EQ(node.swaps.load(), 1u);
        PostImage want = a;
        if (!k.defaults)
        {
            PostImage levels[4];
            // The levels are 32, 16, 8 and 4 texels wide, alternating the two kinds of reduction.
            // Each one ramps again, so an even grey of 1.3 becomes 0.975, then about 0.39, then 0
            // in the third level.
            levels[0] = BloomFirstLevel(a, 32, 32, T, Cl, S);
            levels[1] = BloomSecondLevel(levels[0], T, Cl, S);
            levels[2] = BloomFirstLevel(levels[1], 8, 8, T, Cl, S);
            levels[3] = BloomSecondLevel(levels[2], T, Cl, S);
            PostImage blurred[4];
            for (int i = 0; i < 4; ++i)
                blurred[i] = PostBlurModel(levels[i]);
            // The weights are 0.25, 0.15, 0.04375 and about 0.0109, so the small, wide levels add
            // the least. Together they make about 0.455.
            const float weights[4] = {0.25f, 0.6f / 4, 0.7f / 16, 0.7f / 64};
            PostImage composite(32, 20);
            for (uint32_t y = 0; y < composite.h; ++y)
                for (uint32_t x = 0; x < composite.w; ++x)
                {
                    float sum[4] = {};
                    for (int i = 0; i < 4; ++i)
                    {
                        float c[4];
                        blurred[i].Sample((float(x) + 0.5f) / 32.0f, (float(y) + 0.5f) / 32.0f, c);
                        for (int j = 0; j < 4; ++j)
                            sum[j] += weights[i] * c[j];
                    }
                    // A level can hold at most Cl * S = 3, so the weighted sum stays under 1.37
                    // and does not reach the upper limit of 2 with these settings.
                    for (int j = 0; j < 4; ++j)
                        composite.At(x, y)[j] = std::clamp(sum[j], 0.0f, Cl);
                }
            for (uint32_t y = 0; y < a.h; ++y)
                for (uint32_t x = 0; x < a.w; ++x)
                {
                    float c[4];
                    composite.Sample((float(x) + 0.5f) / float(a.w), (float(y) + 0.5f) / float(a.h), c);
                    // The glow is added to the source image in all four channels, alpha included.
                    for (int j = 0; j < 4; ++j)
                        want.At(x, y)[j] += c[j];
                }
        }
        EXPECT_EQ(Mismatches(Read(pair.input, 0, 4), want, 4, 2e-3f, 2e-3f), 0u);
    }
}

namespace
{
// The highlight as the description gives it, over the region's groups; mask in [0, 1] per channel.
PostImage ModelHighlight(const PostImage& in, const PostImage& mask, const fRenderHighlightNode::Region& r,
                         const uint32_t behaviour[4], const float edge[4][4], const float fill[4][4])
{
    // Starts as a copy, so pixels outside the dispatched groups keep their value, alpha included.
    PostImage out = in;
    // Outside the mask everything reads as 0, so an object that touches the border has an outline
    // there as well.
    auto m = [&](int x, int y, int c) {
        return x < 0 || y < 0 || x >= int(mask.w) || y >= int(mask.h) ? 0.0f : mask.At(uint32_t(x), uint32_t(y))[c];
    };
    for (uint32_t gy = 0; gy < r.groupsY * 16; ++gy)
        for (uint32_t gx = 0; gx < r.groupsX * 16; ++gx)
        {
            const int px = int(r.x0 + gx), py = int(r.y0 + gy);
            // Groups are 16 pixels wide and can reach past the image, so the excess pixels are
            // skipped.
            if (px >= int(in.w) || py >= int(in.h))
                continue;
            float S[4] = {};
            // The last column and row get no highlight: S stays 0, and so does the blend weight
            // below.
            if (!(px > int(in.w) - 2 || py > int(in.h) - 2))
                for (int c = 0; c < 4; ++c)
                {
                    float b[9], k = 1.0f;
                    for (int i = 0; i < 9; ++i)
                    {
                        const float n = m(px + i % 3 - 1, py + i / 3 - 1, c);
                        // Visible (1) and hidden (about 0.5) both count as covered, so no outline
                        // appears where an object passes from visible to hidden.
                        b[i] = n >= 0.01f ? 1.0f : 0.0f;
                        // A hidden neighbour halves the outline's strength. The mask stores
                        // 128/255 = 0.50196, which lies within 0.01 of 0.5. The centre texel does
                        // not take part.
                        if (i != 4 && std::fabs(n - 0.5f) < 0.01f)
                            k = 0.5f;
                    }
                    // Sobel differences over the 3 x 3 covered flags. A straight border gives 4,
                    // which the limit on g cuts to 1.
                    const float gxs = (b[2] + 2 * b[5] + b[8]) - (b[0] + 2 * b[3] + b[6]);
                    const float gys = (b[6] + 2 * b[7] + b[8]) - (b[0] + 2 * b[1] + b[2]);
                    const float g = std::min(std::sqrt(gxs * gxs + gys * gys), 1.0f), centre = m(px, py, c);
                    float e, f;
                    if (behaviour[c] == 1)
                    {
                        // Occlusion only: the full strength of a visible outline, 1, maps to 0,
                        // and the halved strength of a hidden one, 0.5, maps to 1. The fill
                        // follows the same rule, so a centre of 1 gives 0 and one of 0.5 gives
                        // about 1.
                        e = 1.0f - std::fabs(2.0f * (g * k) - 1.0f);
                        f = std::max(0.0f, 1.0f - std::fabs(2.0f * centre - 1.0f));
                    }
                    else
                        e = g * k, f = centre;
                    // Within a channel the outline replaces the fill, while the channels add to
                    // one another.
                    for (int j = 0; j < 4; ++j)
                        S[j] += e > 0.01f ? e * edge[c][j] : f * fill[c][j];
                }
            // Overlapping channels can add up to an alpha of 2, so the blend weight is limited to
            // 1.
            const float a = std::clamp(S[3], 0.0f, 1.0f);
            float* o = out.At(uint32_t(px), uint32_t(py));
            for (int j = 0; j < 3; ++j)
                o[j] = in.At(uint32_t(px), uint32_t(py))[j] + a * (S[j] - in.At(uint32_t(px), uint32_t(py))[j]);
            // Alpha becomes 1 for every pixel the groups visit inside the image, even where no
            // highlight shows. The test compares only the three colour channels.
            o[3] = 1.0f;
        }
    return out;
}
} // namespace

// Channels add; the occlusion-only behaviour on a fully visible object shows nothing; an object at
// the screen's edge leaves rows and columns 0, 1 and the last as they were.
TEST_F(PostEffectsVulkan, TheHighlightMatchesItsModelOverItsRegion)
{
    const uint32_t W = 48, H = 40;
    const PostImage a = Random(W, H, 1.0f, 5);
    // Channel 0: a square from the left edge, visible, hidden (0.5) on its right part; channel 1:
    // a visible square overlapping it.
    PostImage mask(W, H);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x)
        {
            if (x < 20 && y >= 4 && y < 30)
                mask.At(x, y)[0] = x < 14 ? 1.0f : 128.0f / 255.0f;
            if (x >= 10 && x < 30 && y >= 10 && y < 25)
                mask.At(x, y)[1] = 1.0f;
        }
    struct Case
    {
        const char* name;
        uint32_t behaviour0, behaviour1;
        float fillAlpha;
    };
    // The cases change the behaviour of both channels or the fill's alpha. With a fill alpha of 0
    // only outlines show.
    const Case cases[] = {{"defaults", 0, 0, 0.0f}, {"filled", 0, 0, 0.6f}, {"occlusion only", 1, 1, 0.0f}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        pool->Reset();
        MakePair(a);
        const SymbolHandle maskName = Declare("Highlight_Mask", W, H, kPostRgba8, 1);
        {
            f3dView* v = View(maskName, 0);
            f3dLockedRect r = v->Lock(1);
            ASSERT_NE(r.data, nullptr);
            for (uint32_t y = 0; y < H; ++y)
                for (uint32_t x = 0; x < W; ++x)
                    for (uint32_t c = 0; c < 4; ++c)
                        static_cast<uint8_t*>(r.data)[y * r.rowPitch + x * 4 + c] = uint8_t(std::lround(mask.At(x, y)[c] * 255.0f));
            v->Unlock();
        }
        fRenderHighlightNode node(&scene->pipeline, pool.get());
        // The node reads its mask through the first target name, so this must be set before it
        // attaches and runs.
        node.TargetNames()[0] = maskName;
        uint32_t behaviour[4] = {k.behaviour0, k.behaviour1, 0, 0};
        // The edge colours are never passed to the node, so this table has to agree with the
        // node's own defaults for the two channels in use. Channels 2 and 3 have an empty mask and
        // add nothing.
        float edge[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 0, 1, 1}};
        float fill[4][4] = {{1, 0, 0, k.fillAlpha}, {0, 1, 0, k.fillAlpha}, {0, 0, 1, 0}, {1, 0, 1, 0}};
        for (uint32_t c = 0; c < 2; ++c)
        {
            // Parameters are addressed by index here: the behaviours start at 0 and the fill
            // colours at 8, one per channel.
            node.FindParameter(c)->CopyFrom(fRenderParameterUInt("x", behaviour[c], 0, 1, false));
            const fRenderParameterVec4 f = {fill[c][0], fill[c][1], fill[c][2], fill[c][3]};
            node.FindParameter(8 + c)->CopyFrom(fRenderParameterVector4("x", f, {}, {10, 10, 10, 10}, true));
        }
        Attach(node);
        // The objects reach past the left edge of the screen.
        const float lo[2] = {-1.2f, -0.6f}, hi[2] = {0.3f, 0.9f};
        // Must come before each Run, since Finish clears the visible flag.
        node.SetHighlightBounds(lo, hi, true);
        const fRenderHighlightNode::Region region = fRenderHighlightNode::DispatchRegion(lo, hi, W, H);
        // The bounds start left of the screen, yet the region begins at column 2, which is why
        // columns 0 and 1 are checked as unchanged below.
        EXPECT_EQ(region.x0, 2u);
        Run(node);
        EXPECT_EQ(node.swaps.load(), 1u);
        EXPECT_FALSE(node.Visible()) << "Finish clears the flag";
        PostImage mask01 = mask;
        // The model gets the values as the 8-bit mask stores them, so rounding in the mask cannot
        // appear as an error of the node.
        for (float& v : mask01.v)
            v = std::round(v * 255.0f) / 255.0f;
        const PostImage want = ModelHighlight(a, mask01, region, behaviour, edge, fill);
        const PostImage got = Read(pair.input, 0, 4);
        EXPECT_EQ(Mismatches(got, want, 3, 1e-5f, 1e-5f), 0u);
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x : {0u, 1u, W - 1})
            {
                for (uint32_t c = 0; c < 3; ++c)
                    ASSERT_EQ(got.At(x, y)[c], a.At(x, y)[c]) << "column " << x << " row " << y;
            }
        if (k.behaviour0 != 1)
            continue;
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x)
            {
                // Looks only at the visible channel 1 object away from channel 0. The excluded box
                // is channel 0's square grown by one pixel, since its outline reaches one pixel
                // past the square and its hidden part does show in this case.
                if (mask.At(x, y)[1] == 0.0f || (x < 21 && y >= 3 && y < 31))
                    continue;
                for (uint32_t c = 0; c < 3; ++c)
                    ASSERT_EQ(got.At(x, y)[c], a.At(x, y)[c]) << "the visible channel 1 object at " << x << "," << y;
            }
    }
}

// Without a dirt texture the flare and the dirt glow are zero: the image passes unchanged.
TEST_F(PostEffectsVulkan, TheLensFlareChangesNothingWithoutADirtTexture)
{
    const PostImage a = Random(64, 36, 6.0f, 3);
    MakePair(a);
    fRenderLensFlareNode node(&scene->pipeline, pool.get());
    Attach(node);
    // The flare image is an eighth of the source, rounded up: 64 / 8 = 8 and 36 / 8 = 4.5, which
    // gives 5.
    EXPECT_EQ(node.FlareWidth(), 8u);
    EXPECT_EQ(node.FlareHeight(), 5u);
    Run(node);
    // No swap means that the final pass did not run at all, so pair.input still names the source
    // image.
    EXPECT_EQ(node.swaps.load(), 0u);
    EXPECT_EQ(Mismatches(Read(pair.input, 0, 4), a, 4, 0.0f, 0.0f), 0u);
}

// With a dirt image: no ghosts, halo or dirt strength adds nothing; the defaults add light.
TEST_F(PostEffectsVulkan, TheLensFlareAddsNothingWithoutGhostsHaloOrDirt)
{
    const PostImage a = Random(64, 36, 6.0f, 3);
    std::vector<uint32_t> white(16 * 16, 0xFFFFFFFFu);
    // 16 texels of 4 bytes make a row of 64 bytes, and 16 rows make 1024.
    const f3dTextureInitData init = {white.data(), 64, 1024};
    f3dTexture* dirtTexture = device->CreateTexture2D(kPostRgba8, 16, 16, 1, kf3dTexture_ShaderResource, 0, 1, &init);
    ASSERT_NE(dirtTexture, nullptr);
    fRenderTexture dirt(dirtTexture);
    // The test drops its own reference here and goes on using the texture through dirt, which must
    // therefore hold a reference of its own.
    dirtTexture->Release();
    for (bool quiet : {true, false})
    {
        SCOPED_TRACE(quiet ? "count, halo and dirt 0" : "defaults");
        pool->Reset();
        MakePair(a);
        fRenderLensFlareNode node(&scene->pipeline, pool.get());
        node.SetTexture("LensFlare_Dirt", &dirt);
        if (quiet)
        {
            node.FindParameter(fRenderLensFlareNode::kGhostCount)->CopyFrom(fRenderParameterUInt("x", 0, 0, 20, true));
            node.FindParameter(fRenderLensFlareNode::kHaloStrength)->CopyFrom(fRenderParameterFloat("x", 0, 0, 2, true));
            node.FindParameter(fRenderLensFlareNode::kDirtStrength)->CopyFrom(fRenderParameterFloat("x", 0, 0, 1, true));
        }
        Attach(node);
        Run(node);
        // With a dirt texture present the pass runs and swaps in both cases. In the quiet one it
        // runs and adds exactly zero.
        EXPECT_EQ(node.swaps.load(), 1u);
        const PostImage got = Read(pair.input, 0, 4);
        float added = 0.0f;
        for (size_t i = 0; i < a.v.size(); ++i)
            added += got.v[i] - a.v[i];
        // There is no per-pixel model for the defaults, only the requirement that light was added
        // in total.
        if (quiet)
            EXPECT_EQ(Mismatches(got, a, 4, 0.0f, 0.0f), 0u);
        else
            EXPECT_GT(added, 0.01f);
    }
}

// The sun flare against its model: a colour image whose bright open sky covers part of the sun
// quad, a white flare image, a black blob, a white table and a white sun. Looking at the sun with
// everything bright and open, coverage 1 gives strength 2 at the quad's centre; with the sun quad
// across the left edge only its on-screen pixels are counted; behind geometry the flare adds
// nothing though both passes run; facing at the threshold runs no pass and leaves the pair.
TEST_F(PostEffectsVulkan, TheSunFlareMatchesItsModelOverItsQuad)
{
    constexpr uint32_t W = 64, H = 36;
    const std::vector<uint32_t> white(16 * 16, 0xFFFFFFFFu), black(16 * 16, 0xFF000000u);
    // Uses EXPECT because an ASSERT returns without a value and cannot stand in a lambda that
    // returns the texture.
    auto image = [&](const std::vector<uint32_t>& texels) {
        const f3dTextureInitData init = {texels.data(), 64, 1024};
        f3dTexture* t = device->CreateTexture2D(kPostRgba8, 16, 16, 1, kf3dTexture_ShaderResource, 0, 1, &init);
        EXPECT_NE(t, nullptr);
        auto r = std::make_unique<fRenderTexture>(t);
        if (t)
            t->Release();
        return r;
    };
    const std::unique_ptr<fRenderTexture> flare = image(white), blob = image(black);
    struct Case
    {
        const char* name;
        float angle;      // the sun's angle to the left of the view axis, degrees
        float threshold;  // DotThreshold
        float depth;      // the scene's depth everywhere (0: open sky)
        bool brightLeft;  // only columns x < 4 are bright, else every pixel
    };
    const Case cases[] = {{"facing the sun", 0.0f, 0.45f, 0.0f, false},
                          {"sun quad across the left edge", 58.0f, 0.45f, 0.0f, true},
                          {"sun behind geometry", 0.0f, 0.45f, 0.5f, false},
                          {"facing at the threshold", 90.0f, 0.0f, 0.0f, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        pool->Reset();
        PostImage a(W, H);
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x)
            {
                float* t = a.At(x, y);
                // 40 lies above the brightness limit of 25 / 0.99, about 25.25, and 1 lies below
                // it, so the bright columns alone decide how much of the sun quad counts as open.
                const float v = !c.brightLeft || x < 4 ? 40.0f : 1.0f;
                t[0] = t[1] = t[2] = v;
                t[3] = 0.5f;
            }
        MakePair(a);
        // The depth image has four float channels, hence 16 bytes a texel in the pitches below.
        std::vector<float> depthTexels(size_t(W) * H * 4, c.depth);
        const f3dTextureInitData depthInit = {depthTexels.data(), W * 16, W * H * 16};
        f3dTexture* depthTexture = device->CreateTexture2D(kPostRgba32f, W, H, 1, kf3dTexture_ShaderResource, 0, 1, &depthInit);
        ASSERT_NE(depthTexture, nullptr);
        fRenderTexture depth(depthTexture);
        depthTexture->Release();

        frCamera camera;
        SunFlareTestCamera(camera, float(W) / float(H));
        TestDirectionalLights lights;
        const float r = c.angle * 3.14159265f / 180.0f;
        // An angle of 0 gives the direction (0, 0, -1). At 90 degrees the z part is practically 0,
        // which is what meets the threshold of 0 in the last case.
        lights.Add(std::sin(r), 0.0f, -std::cos(r));
        fRenderAtmosphericsNode root(0);
        // The world's table passes all of the sun's light.
        const std::vector<uint8_t> ones(kAtmosphericsTableWidth * kAtmosphericsTableHeight * 4, 255);
        const uint8_t* layers[2] = {ones.data(), ones.data()};
        ASSERT_TRUE(root.Table()->CreateTargets(device, layers));
        // The node keeps using the camera, the lights and the table's owner, so they are declared
        // before it and destroyed after it.
        fRenderSunFlareNode node(&scene->pipeline, pool.get(), &camera, &lights, &root);
        node.FindParameter(fRenderSunFlareNode::kDotThreshold)->CopyFrom(fRenderParameterFloat("x", c.threshold, -1, 1, true));
        node.FindParameter(fRenderSunFlareNode::kSunSize)->CopyFrom(fRenderParameterFloat("x", 0.5f, 0, 1, true));
        node.SetTexture("SunFlare_Flare", flare.get());
        node.SetTexture("SunFlare_Blob", blob.get());
        node.depthInput = &depth;
        Attach(node);
        Run(node);
        const SunFlareView v = node.LastView();
        const PostImage got = Read(pair.input, 0, 4);
        if (!v.visible)
        {
            EXPECT_EQ(node.swaps.load(), 0u);
            EXPECT_EQ(Mismatches(got, a, 4, 0.0f, 0.0f), 0u);
            continue;
        }
        ASSERT_EQ(node.swaps.load(), 1u);

        // The model: the sun quad's counts over its clamped, inclusive rectangle within the image.
        uint8_t bytes[fRenderSunFlareNode::kConstantBytes];
        node.BuildConstants(v, v.sun, bytes);
        // The constants hold two floats for the quad's first coordinate, two for its step per
        // pixel, then the rectangle as four integers. The sun's rectangle is copied out now
        // because the same buffer is filled again for the flare.
        uint32_t sunRect[4];
        std::memcpy(sunRect, bytes + 16, sizeof sunRect);
        uint32_t counted = 0, bright = 0;
        // The rectangle's last row and column belong to it, hence <=, and they are limited to the
        // image because the quad can reach past it.
        for (uint32_t y = sunRect[1]; y <= std::min(sunRect[3], H - 1); ++y)
            for (uint32_t x = sunRect[0]; x <= std::min(sunRect[2], W - 1); ++x)
            {
                ++counted;
                // A pixel counts as open sun only if its depth is that of the sky and its colour
                // is above the limit.
                bright += c.depth <= 1e-9f && a.At(x, y)[0] >= 25.0f / 0.99f ? 1u : 0u;
            }
        const float coverage = float(bright) / float(std::max(counted, 1u));
        // Coverage enters squared: a fully open sun straight ahead gives 1 * 1 * 2 = 2, a half
        // covered one 0.5.
        const float strength = coverage * coverage * v.facing * 2.0f;
        node.BuildConstants(v, v.flare, bytes);
        float texMin[2], texel[2];
        uint32_t flareMin[2];
        std::memcpy(texMin, bytes, 8);
        std::memcpy(texel, bytes + 8, 8);
        std::memcpy(flareMin, bytes + 16, 8);
        uint32_t groups[2];
        node.PassGroups(v.flare, groups);
        PostImage want = a;
        // The pass writes whole groups of 8 x 8 pixels, so the model covers them all and stops at
        // the image's border.
        for (uint32_t y = flareMin[1]; y < std::min(flareMin[1] + groups[1] * 8, H); ++y)
            for (uint32_t x = flareMin[0]; x < std::min(flareMin[0] + groups[0] * 8, W); ++x)
            {
                const float qx = (float(x - flareMin[0]) + 0.5f) * texel[0] + texMin[0] - 0.5f;
                const float qy = (float(y - flareMin[1]) + 0.5f) * texel[1] + texMin[1] - 0.5f;
                // The fade is 1 at the quad's centre and 0 in its corners, about 0.707 away. The
                // maximum must come before squaring, or points farther out would turn positive
                // again.
                float fade = std::max(1.0f - 1.41421354f * std::sqrt(qx * qx + qy * qy), 0.0f);
                fade *= fade;
                for (uint32_t k = 0; k < 3; ++k)
                    want.At(x, y)[k] += strength * fade;
            }
        EXPECT_EQ(Mismatches(got, want, 4, 1e-4f, 1e-5f), 0u);
        // With depth 0.5 no pixel counts as open, so the strength is 0 and the image has to match
        // exactly although the passes ran.
        if (c.depth > 0.0f)
            EXPECT_EQ(Mismatches(got, a, 4, 0.0f, 0.0f), 0u) << "a hidden sun adds nothing";
        else if (!c.brightLeft)
        {
            // The centre pixel's addition over its fade is the flare's strength.
            const float qx = (float(W / 2 - flareMin[0]) + 0.5f) * texel[0] + texMin[0] - 0.5f;
            const float qy = (float(H / 2 - flareMin[1]) + 0.5f) * texel[1] + texMin[1] - 0.5f;
            // The pixel at W / 2, H / 2 lies half a pixel off the middle, so its fade is slightly
            // under 1 and has to be divided out to get the strength.
            const float fade = std::pow(1.0f - 1.41421354f * std::sqrt(qx * qx + qy * qy), 2.0f);
            EXPECT_NEAR((got.At(W / 2, H / 2)[0] - a.At(W / 2, H / 2)[0]) / fade, 2.0f, 1e-3f) << "strength 2 at the centre";
        }
        else
        {
            EXPECT_GT(counted, 0u);
            // The right side is the area of the whole quad in pixels, so a smaller count shows
            // that the part beyond the left edge was left out.
            EXPECT_LT(counted, uint32_t(std::ceil(v.sun.size[0] * W)) * uint32_t(std::ceil(v.sun.size[1] * H)))
                << "only the on-screen part is counted";
            EXPECT_GT(coverage, 0.0f);
        }
    }
}

// The sky-occlusion map after every tile of the map arrived, 8 a frame: each tile was filtered
// again when the last tile of its 10 x 10 window came, so the whole map is the filter of the
// complete intermediate map (0 past its edges): 0.3 x the texel one step down and right of the
// window's origin plus 0.175 x its four diagonal neighbours.
TEST_F(PostEffectsVulkan, TheSkyOcclusionMapIsItsFilteredTiles)
{
    constexpr uint32_t M = fRenderSkyOcclusionNode::kMapSize;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 4.0f);
    std::vector<float> intermediate(size_t(M) * M * 2, 0.0f);
    OcclusionTilePool tiles;
    fRenderSkyOcclusionNode node(&scene->pipeline, pool.get());
    // This node works on its own targets and takes no pair, so it is attached directly and
    // detached at the end of the test.
    node.AttachTargets();
    ASSERT_TRUE(node.Created());
    for (int32_t tz = 0; tz < 16; ++tz)
        for (int32_t tx = 0; tx < 16; ++tx)
        {
            OcclusionTile* tile = tiles.Take(tx, tz);
            ASSERT_NE(tile, nullptr);
            for (uint32_t j = 0; j < 64; ++j)
            {
                // The values are rounded to 16 bits before use, so the tile and the model's map
                // hold exactly the same numbers.
                const _Float16 h[2] = {_Float16(unit(random)), _Float16(unit(random))};
                uint16_t bits[2];
                std::memcpy(bits, h, sizeof bits);
                // The first value goes into the low 16 bits and the second into the high ones.
                tile->data[j] = uint32_t(bits[0]) | (uint32_t(bits[1]) << 16);
                // j runs along the tile's rows: in tile (2, 1), j = 10 is column 16 + 2 = 18 and
                // row 8 + 1 = 9 of the map. The factor 2 is for the two values per texel.
                const size_t at = (size_t(tz * 8 + int32_t(j / 8)) * M + size_t(tx * 8 + int32_t(j % 8))) * 2;
                intermediate[at] = float(h[0]);
                intermediate[at + 1] = float(h[1]);
            }
            node.QueueTiles(&tile, 1);
            // The tile is dropped here but consumed only in a later frame, so the queue must hold
            // a reference of its own.
            tile->Release();
        }
    // 256 tiles at 8 a frame take exactly 32 frames, which both counters below confirm.
    for (uint32_t frame = 0; frame < 32; ++frame)
        Run(node);
    EXPECT_EQ(node.tilesConsumed.load(), 256u);
    EXPECT_EQ(node.framesRun.load(), 32u);

    auto s = [&](int32_t x, int32_t y, uint32_t c) {
        // The filter reaches only right and down, by up to 2 texels, so no test for negative
        // coordinates is needed.
        return x < int32_t(M) && y < int32_t(M) ? intermediate[(size_t(y) * M + size_t(x)) * 2 + c] : 0.0f;
    };
    f3dView* map = View(node.TargetName(fRenderSkyOcclusionNode::kMap), 0);
    ASSERT_NE(map, nullptr);
    f3dLockedRect r = map->Lock(0);
    ASSERT_NE(r.data, nullptr);
    uint32_t wrong = 0;
    for (int32_t y = 0; y < int32_t(M); ++y)
        for (int32_t x = 0; x < int32_t(M); ++x)
        {
            _Float16 got[2];
            // The map holds two 16-bit values a texel, so it is read here directly; Read copies 4
            // bytes per channel.
            std::memcpy(got, static_cast<const uint8_t*>(r.data) + size_t(y) * r.rowPitch + size_t(x) * 4, 4);
            for (uint32_t c = 0; c < 2; ++c)
            {
                // The weights add up to 1, so the inside of an even map keeps its value. In the
                // last corner only s(x, y) lies in the map, which leaves 0.175 of it.
                const float want = 0.3f * s(x + 1, y + 1, c) +
                                   0.175f * (s(x, y, c) + s(x + 2, y, c) + s(x, y + 2, c) + s(x + 2, y + 2, c));
                // The margin is 0.002 up to a wanted value of 1 and grows with it above that,
                // since the steps between 16-bit values grow too: they are about 0.002 between 2
                // and 4.
                if (std::fabs(float(got[c]) - want) > 2e-3f * std::max(want, 1.0f) && ++wrong <= 5)
                    ADD_FAILURE() << "texel " << x << "," << y << " channel " << c << ": " << float(got[c]) << " want " << want;
            }
        }
    map->Unlock();
    EXPECT_EQ(wrong, 0u);
    node.DetachTargets();
}

#endif
