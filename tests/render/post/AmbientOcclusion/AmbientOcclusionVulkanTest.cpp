// The horizon-based ambient occlusion on the Vulkan driver (lavapipe in CI) with the validation
// layers on: over a small depth fixture of a receding floor with raised blocks, the node's output
// equals a CPU model of its five passes (normals and layered depth, per-layer occlusion, the
// reintegration, the depth-aware blur and the final curve) within 2/255, at full size from the
// view's depth, at half size from the depth pyramid and at a size the 4 x 4 pattern does not
// divide. The default build only (sanitizer builds leave the driver out).
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/scene/fRenderView.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dTexture.h"
#include "render/post/AmbientOcclusion/fRenderHBAONode.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/device/VulkanDeviceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRO_HBAO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang answers through __has_feature. The question sits in a nested #if because a preprocessor
// without that macro could not parse the call in the outer condition.
#define KESTRO_HBAO_SANITIZED 1
#endif
#endif

#if KESTRO_HAVE_VULKAN && !defined(KESTRO_HBAO_SANITIZED)
namespace
{
// The first holds one float a texel and the second two, which is the channel count WriteTarget is
// given for each.
constexpr uint8_t kR32f = 16, kR32G32f = 11;
constexpr uint16_t kFixtureFlags = kf3dTexture_RenderTarget | kf3dTexture_ShaderResource | kf3dTexture_UnorderedAccess;

// What is left of a value after an 8-bit target: 0.5 becomes 127.5, rounds to the even 128 and
// reads back as 0.50196.
double Unorm8(double v) { return std::nearbyint(std::clamp(v, 0.0, 1.0) * 255.0) / 255.0; }

// A value as a 16-bit float holds it (round to nearest even; the fixture stays in the normal range).
double Half(double v)
{
    if (v == 0.0)
        return 0.0;
    // frexp gives v = m * 2^e with m in [0.5, 1), so the 11 significant bits of a half float are
    // 2^(e - 11) apart. For 0.3, e is -1 and the spacing 1/4096: 1228.8 rounds to 1229, which
    // reads back as 0.300049.
    int e = 0;
    std::frexp(v, &e);
    const double ulp = std::ldexp(1.0, e - 11);
    return std::nearbyint(v / ulp) * ulp;
}

struct Vec3
{
    double x, y, z;
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
};
double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The node's passes on the CPU in doubles, storing what each target's format keeps.
struct HbaoModel
{
    // Has to be set before Run, together with depthAt: Run takes its sizes from here and checks
    // neither.
    HBAOConstants c;
    int w, h, qw, qh;
    // Row by row, w * h values. The caller picks the source, so the same model serves full and
    // half size.
    std::vector<double> depthAt;  // the depth each AO pixel reads
    std::vector<Vec3> normal;
    // depthArray and aoArray hold 16 layers of qw * qh. The pairs ao0/z0 and ao1/z1 are the input
    // and output of the first blur. output stays in doubles, and the test rounds it to 8 bits when
    // comparing.
    std::vector<double> depthArray, aoArray, ao0, z0, ao1, z1, output;

    Vec3 View(double u, double v, double z) const
    {
        // A and B turn a screen place into the x and y of its ray at depth 1, and multiplying by z
        // moves along that ray. z is therefore depth along the view axis, not distance from the
        // eye.
        return {(u * c.uvToViewA[0] + c.uvToViewB[0]) * z, (v * c.uvToViewA[1] + c.uvToViewB[1]) * z, z};
    }
    // No clamping here: callers pass coordinates already held inside the image.
    double D(int x, int y) const { return depthAt[size_t(y) * w + x]; }
    size_t Layer(int x, int y, int s) const { return (size_t(s) * qh + y) * qw + x; }

    void Run()
    {
        // The constants hold the last valid index of each dimension, hence the + 1.
        w = c.fullResClamped[0] + 1, h = c.fullResClamped[1] + 1, qw = c.quarterResClamped[0] + 1, qh = c.quarterResClamped[1] + 1;
        normal.assign(size_t(w) * h, {});
        depthArray.assign(size_t(qw) * qh * 16, 0.0);
        aoArray = depthArray;
        const double iu = c.invFullResolution[0], iv = c.invFullResolution[1];
        // Splits the depth into 16 layers, each taking one pixel of every 4 x 4 block: pixel (6,
        // 9) goes to texel (1, 2) of layer 1 * 4 + 2 = 6. The loop covers whole blocks, so with w
        // = 62 and qw = 16 columns 62 and 63 repeat the depth of column 61. Such padding texels
        // get no normal.
        for (int qy = 0; qy < 4 * qh; ++qy)
            for (int qx = 0; qx < 4 * qw; ++qx)
            {
                const int x = std::min(qx, w - 1), y = std::min(qy, h - 1);
                depthArray[Layer(qx >> 2, qy >> 2, (qy & 3) * 4 + (qx & 3))] = D(x, y);
                if (x != qx || y != qy)
                    continue;
                // No half texel is added: a pixel's screen place is its corner, the same in all
                // passes. The ground fixture below computes its depths by this rule too.
                const double u = x * iu, v = y * iv;
                const Vec3 P = View(u, v, D(x, y));
                // At the border the depth is clamped but the screen place still moves one texel
                // out, so the missing neighbour is the border's own depth seen further along.
                const Vec3 L = View(u - iu, v, D(std::max(x - 1, 0), y)), R = View(u + iu, v, D(std::min(x + 1, w - 1), y));
                const Vec3 Dn = View(u, v + iv, D(x, std::min(y + 1, h - 1))), U = View(u, v - iv, D(x, std::max(y - 1, 0)));
                // The shorter of the two differences is taken on each axis. At a depth step the
                // normal then follows the surface the pixel lies on instead of bridging the gap to
                // the other one.
                const Vec3 dX = Dot(R - P, R - P) < Dot(P - L, P - L) ? R - P : P - L;
                const Vec3 dY = Dot(Dn - P, Dn - P) < Dot(P - U, P - U) ? Dn - P : P - U;
                // The order of the cross product matters, since dX runs right and dY down the
                // image. On ground, dX = (1, 0, 0) and dY = (0, 0, -1), towards the viewer, give
                // (0, 1, 0), pointing up.
                Vec3 n = {dX.y * dY.z - dX.z * dY.y, dX.z * dY.x - dX.x * dY.z, dX.x * dY.y - dX.y * dY.x};
                const double len = std::sqrt(Dot(n, n));
                n = {n.x / len, n.y / len, n.z / len};
                // The occlusion pass reads normals back from 8 bits, so the model has to lose the
                // same precision: a component of 0 comes back as 2 * 128/255 - 1 = 0.0039.
                normal[size_t(y) * w + x] = {2.0 * Unorm8(n.x * 0.5 + 0.5) - 1.0, 2.0 * Unorm8(n.y * 0.5 + 0.5) - 1.0,
                                             2.0 * Unorm8(n.z * 0.5 + 0.5) - 1.0};
            }
        // Each layer is shaded on its own with a single jitter, so neighbouring pixels of a 4 x 4
        // block use different ones. The blur later averages over these differences.
        for (int s = 0; s < 16; ++s)
        {
            int16_t j[4];
            fRenderHBAONode::JitterTexel(0, uint32_t(s), j);
            // Signed 16-bit decoding: -32768 / 32767 lies just below -1, hence the max. The first
            // two values rotate the sample directions, the third shifts the samples along them.
            const double cs = std::max(j[0] / 32767.0, -1.0), sn = std::max(j[1] / 32767.0, -1.0), j1 = std::max(j[2] / 32767.0, -1.0);
            for (int y = 0; y < qh; ++y)
                for (int x = 0; x < qw; ++x)
                {
                    const double zc = depthArray[Layer(x, y, s)];
                    // Positions use the layer texel's own place, without the layer's offset inside
                    // the 4 x 4 block. Samples below do the same, so the differences within a
                    // layer stay consistent.
                    const Vec3 P = View(x * double(c.invQuarterResolution[0]), y * double(c.invQuarterResolution[1]), zc);
                    // The normal, unlike the position, comes from the full-size pixel this texel
                    // was taken from. The clamp covers padding texels: x = 15 in layer 3 asks for
                    // column 63, which is 61 when w = 62.
                    const Vec3 N = normal[size_t(std::min(4 * y + (s >> 2), h - 1)) * w + std::min(4 * x + (s & 3), w - 1)];
                    // A fifth of the projected radius, in layer texels. Dividing by depth gives
                    // near surfaces longer steps. For a projected radius of 20 the step is 4, and
                    // j1 = 0.5 puts the four samples at 3, 7, 11 and 15.
                    const double step = 0.2 * (c.radiusToScreen / zc * c.radiusPixelScaler);
                    const double t0 = 1.0 + j1 * step;
                    double sum = 0.0;
                    for (int k = 0; k < 8; ++k)
                    {
                        // Eight directions an eighth of a turn apart, all turned by the layer's
                        // rotation.
                        const double a = 0.78539816 * k, dx = cs * std::cos(a) - sn * std::sin(a), dy = cs * std::sin(a) + sn * std::cos(a);
                        for (int i = 0; i < 4; ++i)
                        {
                            const double t = t0 + i * step;
                            // Samples snap to whole texels without filtering, and those beyond the
                            // layer stop at its edge.
                            const int sx = std::clamp(x + int(std::nearbyint(dx * t)), 0, qw - 1);
                            const int sy = std::clamp(y + int(std::nearbyint(dy * t)), 0, qh - 1);
                            const Vec3 V = View(sx * double(c.invQuarterResolution[0]), sy * double(c.invQuarterResolution[1]),
                                                depthArray[Layer(sx, sy, s)]) - P;
                            const double v2 = Dot(V, V);
                            // A clamped sample can land on the centre texel itself, where V is
                            // zero. It then counts as cosine 0 instead of dividing zero by zero.
                            const double cosine = v2 > 0.0 ? Dot(N, V) / std::sqrt(v2) : 0.0;
                            // The bias drops shallow angles, and the second factor fades with
                            // squared distance. With a bias of 0.1, a cosine of 0.5 leaves 0.4;
                            // halfway to the distance where the fade reaches 0 the factor is 0.75,
                            // so the sample adds 0.3.
                            sum += std::clamp(cosine - c.nDotVBias, 0.0, 1.0) * std::clamp(v2 * c.negInvR2 + 1.0, 0.0, 1.0);
                        }
                    }
                    // The 32 samples are weighted by 1/16, so with a multiplier of 1 an average
                    // sample of 0.25 already halves the light: 1 - 8 / 16 = 0.5.
                    aoArray[Layer(x, y, s)] = Unorm8(1.0 - sum * c.aoMultiplier * 0.0625);
                }
        }
        ao0.assign(size_t(w) * h, 0.0), z0 = ao0, ao1 = ao0, z1 = ao0, output = ao0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                // The reintegration, using the same layer formula as the split above; if the two
                // differed, pixels would be shuffled within their blocks.
                const size_t t = Layer(x >> 2, y >> 2, (y & 3) * 4 + (x & 3));
                ao0[size_t(y) * w + x] = Half(aoArray[t]), z0[size_t(y) * w + x] = Half(depthArray[t]);
            }
        // Across first, then down. The first pass hands its depth on, because the second needs it
        // for its weights.
        Blur(ao0, z0, 1, 0, ao1, z1, false);
        // Only there to fill the parameter: the final pass writes no depth.
        std::vector<double> unused(output.size());
        Blur(ao1, z1, 0, 1, output, unused, true);
    }

    // One direction of the blur, seven taps along (ax, ay). Input and output must be different
    // vectors, since later pixels still read the unblurred neighbours.
    void Blur(const std::vector<double>& a, const std::vector<double>& z, int ax, int ay, std::vector<double>& out,
              std::vector<double>& outZ, bool final) const
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const double zc = z[size_t(y) * w + x];
                double sum = 0.0, weights = 0.0;
                for (int r = -3; r <= 3; ++r)
                {
                    const int tx = x + r * ax, ty = y + r * ay;
                    const bool inside = tx >= 0 && ty >= 0 && tx < w && ty < h;
                    // A tap outside the image reads 0 for occlusion and depth, yet still takes
                    // part in both sums. Its weight is small because the depth difference is the
                    // whole of zc: with blurSharpness * zc = 4 it is below 2^-16.
                    const double ar = inside ? a[size_t(ty) * w + tx] : 0.0, zr = inside ? z[size_t(ty) * w + tx] : 0.0;
                    const double dz = c.blurSharpness * (zr - zc);
                    // On equal depth the weight falls to 2^-2 = 1/4 at r = 3, and a scaled depth
                    // difference of 1 halves it again. The centre counts exactly 1, so the
                    // division below never meets a zero sum.
                    const double wr = r == 0 ? 1.0 : std::exp2(-r * r * (2.0 / 9.0) - dz * dz);
                    sum += wr * ar, weights += wr;
                }
                const double result = sum / weights;
                if (!final)
                {
                    out[size_t(y) * w + x] = Half(result), outZ[size_t(y) * w + x] = zc;
                    continue;
                }
                // The final curve: smoothstep, power, then a blend towards white by strength. A
                // blurred 0.5 stays 0.5, a power of 2 makes it 0.25, and a strength of 0.5 gives 1
                // - 0.75 * 0.5 = 0.625.
                double k = std::clamp(result, 0.0, 1.0);
                k = k * k * (3.0 - 2.0 * k);
                // Keeps 0 at 0 whatever the exponent; pow(0, 0) would be 1.
                k = k > 0.0 ? std::pow(k, double(c.powExponent)) : 0.0;
                out[size_t(y) * w + x] = 1.0 - (1.0 - k) * c.strength;
            }
    }
};

class AmbientOcclusionVulkan : public VulkanDeviceFixture
{
protected:
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        VulkanDeviceFixture::SetUp();
        // Without a device the scene is not built. Returning here does not stop gtest from running
        // the test body, so each test checks the device again.
        if (!device)
            return;
        scene = std::make_unique<ScenePipeline>(SceneTestSettings(device));
        cameraSet = std::make_unique<fRenderViewContext>(scene->pipeline.GetContextRegistry());
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the view context was made from the pipeline's registry, and the
        // pipeline uses the device that the base class takes down. Leaving this to the members'
        // destructors would be too late.
        cameraSet.reset();
        scene.reset();
        VulkanDeviceFixture::TearDown();
        SymbolTable::ReleaseGlobal();
    }

    // A floor receding towards the top of the view with two raised blocks standing on it: the
    // creases at the blocks' feet are occluded, the open floor is not.
    static float FloorDepth(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
    {
        const float v = (float(y) + 0.5f) / float(h), u = (float(x) + 0.5f) / float(w);
        // Depth runs from 40 at the top (at = 0) to about 2.1 at the bottom. The 0.05 keeps the
        // top row finite.
        auto floor = [](float at) { return 2.0f / (at * 0.9f + 0.05f); };
        // A block's front face stands at the floor's depth at its foot.
        if (u > 0.2f && u < 0.45f && v > 0.35f && v < 0.7f)
            return floor(0.7f);
        // The second block's face is slightly turned: its depth grows from about 3.67 at the left
        // edge to nearly 3.80 at the right.
        if (u > 0.6f && u < 0.85f && v > 0.2f && v < 0.55f)
            return floor(0.55f) + 0.5f * (u - 0.6f);
        return floor(v);
    }

    std::unique_ptr<ScenePipeline> scene;
    std::unique_ptr<fRenderViewContext> cameraSet;
};

// Fills a target's first view with tightly packed floats. The pool must have realised its textures
// before. A failed ASSERT here leaves only this helper, not the calling test.
void WriteTarget(fRenderTargetPool& pool, const SymbolHandle& name, uint32_t w, uint32_t h, uint32_t channels,
                 const std::vector<float>& texels)
{
    f3dView* view = pool.GetRenderTargetView(pool.GetHandle(name).slot, 0);
    ASSERT_NE(view, nullptr);
    f3dLockedRect r = view->Lock(1);
    ASSERT_NE(r.data, nullptr);
    // Copied row by row, since the locked rows may be further apart than the packed ones.
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(static_cast<uint8_t*>(r.data) + y * r.rowPitch, &texels[size_t(y) * w * channels], w * channels * 4);
    view->Unlock();
}
}  // namespace

TEST_F(AmbientOcclusionVulkan, OutputEqualsTheCpuModelOfItsPasses)
{
    if (!device)
        return;
    struct Case
    {
        uint32_t w, h;
        int32_t quality;
        float bias;
    };
    // Full size from the view's depth, half size from the pyramid's first level, and a size the
    // 4 x 4 pattern does not divide (layer texels past the edge).
    const Case cases[] = {{64, 48, 3, 0.0f}, {64, 48, 2, 0.1f}, {62, 46, 3, 0.0f}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.w << " x " << k.h << " quality " << k.quality);
        fRenderTargetPool pool(device);
        frCamera& camera = cameraSet->cameras[0];
        camera.FOVY = 1.0f, camera.AspectRatio = float(k.w) / float(k.h), camera.ZNear = 0.5f, camera.ZFar = 500.0f;
        // The fields above are written directly, so the flags are raised by hand before the
        // matrices are rebuilt.
        camera.DirtyFlags = frCamera::DirtyAll;
        camera.UpdateViewProjection();
        const uint32_t hw = (k.w + 1) / 2, hh = (k.h + 1) / 2;
        SymbolHandle linearName = pool.DeclareTarget("MainView_LinearDepth", k.w, k.h, kR32f, kFixtureFlags, 1, 0, 1);
        SymbolHandle hizName = pool.DeclareTarget("MainView_HizLinearDepth", hw, hh, kR32G32f, kFixtureFlags, 1, 0, 1);
        for (const SymbolHandle* n : {&linearName, &hizName})
            pool.LockTarget(*n).persistent = 1;
        pool.RealiseTextures();
        std::vector<float> linear(size_t(k.w) * k.h), hiz(size_t(hw) * hh * 2);
        for (uint32_t y = 0; y < k.h; ++y)
            for (uint32_t x = 0; x < k.w; ++x)
                linear[size_t(y) * k.w + x] = FloorDepth(x, y, k.w, k.h);
        for (uint32_t y = 0; y < hh; ++y)
            for (uint32_t x = 0; x < hw; ++x)
            {
                // Each pyramid texel keeps the nearest and the farthest of its 2 x 2 depths. The
                // clamps matter for an odd width or height only, which none of the cases has.
                float lo = 1e30f, hi = 0.0f;
                for (uint32_t i = 0; i < 4; ++i)
                {
                    const float d = linear[size_t(std::min(2 * y + (i >> 1), k.h - 1)) * k.w + std::min(2 * x + (i & 1), k.w - 1)];
                    lo = std::min(lo, d), hi = std::max(hi, d);
                }
                hiz[(size_t(y) * hw + x) * 2] = lo, hiz[(size_t(y) * hw + x) * 2 + 1] = hi;
            }
        WriteTarget(pool, linearName, k.w, k.h, 1, linear);
        WriteTarget(pool, hizName, hw, hh, 2, hiz);

        fRenderHBAONode node(&scene->pipeline, &pool, cameraSet.get());
        node.settings.qualityLevel = k.quality;
        node.settings.nDotVBias = k.bias;
        // A radius that reaches across the fixture's creases at its few pixels.
        node.settings.radius = 4.0f;
        // The sizes are asserted right after this call, so the quality level has to be set before
        // it.
        node.SetDepthInputs(linearName, hizName);
        const uint32_t shift = k.quality == 2 ? 1 : 0;
        ASSERT_EQ(node.AOWidth(), k.w >> shift);
        ASSERT_EQ(node.AOHeight(), k.h >> shift);
        fRenderContext* context = scene->pipeline.GetRenderContext();
        node.PrepareResources();
        node.Prepare(context);
        node.Execute(context);
        node.Finish(context);
        ASSERT_TRUE(node.Available());
        ASSERT_NE(node.FrameOcclusion(), nullptr);

        HbaoModel model;
        // The model shares the node's own constants, so this test would not notice wrong ones. The
        // flat ground test checks them against the camera's projection.
        model.c = node.MakeConstants(camera);
        const uint32_t aw = node.AOWidth(), ah = node.AOHeight();
        model.depthAt.resize(size_t(aw) * ah);
        for (uint32_t y = 0; y < ah; ++y)
            for (uint32_t x = 0; x < aw; ++x)
            {
                const float* range = &hiz[(size_t(y) * hw + x) * 2];
                // At half size the depth is the middle of the pyramid's range: 3 and 5 give 4.
                model.depthAt[size_t(y) * aw + x] = shift ? range[0] + 0.5f * (range[1] - range[0]) : linear[size_t(y) * k.w + x];
            }
        model.Run();

        f3dTexture* out = node.FrameOcclusion()->Texture();
        f3dView* view = out->GetRenderTargetView(0, 0);
        ASSERT_NE(view, nullptr);
        f3dLockedRect r = view->Lock(0);
        ASSERT_NE(r.data, nullptr);
        // Whole-number division sets the allowance for wrong texels: 6 at 64 x 48, 1 at 32 x 24
        // and 5 at 62 x 46.
        uint32_t wrong = 0, occluded = 0, open = 0;
        for (uint32_t y = 0; y < ah; ++y)
            for (uint32_t x = 0; x < aw; ++x)
            {
                const int got = static_cast<const uint8_t*>(r.data)[y * r.rowPitch + x];
                const double want = model.output[size_t(y) * aw + x];
                // Both sides are compared as 8-bit levels, with two levels of leeway.
                wrong += std::abs(got - int(std::nearbyint(want * 255.0))) > 2 ? 1u : 0u;
                occluded += want < 0.9 ? 1u : 0u;
                open += want > 0.97 ? 1u : 0u;
            }
        view->Unlock();
        view->Release();
        // A sample whose rounding lands on a half texel may fall either side: a few texels.
        EXPECT_LE(wrong, aw * ah / 500) << "occluded " << occluded << " open " << open << " least "
                                        << *std::min_element(model.output.begin(), model.output.end());
        // The fixture shows both: creases darkened, open floor left alone.
        EXPECT_GT(occluded, aw * ah / 50);
        EXPECT_GT(open, aw * ah / 4);
        // With the targets gone, readers of the published texture get white, which means
        // unoccluded.
        node.ReleaseTargets();
        EXPECT_EQ(node.PublishedTexture()->Texture(), scene->pipeline.GlobalState()->WhiteTexture());
        for (SymbolHandle* n : {&linearName, &hizName})
            n->Release();
    }
}

TEST_F(AmbientOcclusionVulkan, QualityLevelSizesTheTargetsAndSwitchesRedeclare)
{
    if (!device)
        return;
    struct Case
    {
        uint32_t w, h;
        int32_t quality;
        // For levels 1 to 3 the size is w >> (3 - level), rounded down: 30 at level 1 gives 7, and
        // 3 gives 0. One zero dimension is enough for nothing to be declared.
        uint32_t aoW, aoH;
    };
    // Too small for the level in one dimension, levels past 3 and 0: nothing declared, the
    // default texture published and no occlusion made.
    const Case cases[] = {{40, 30, 1, 10, 7}, {40, 30, 2, 20, 15}, {3, 30, 1, 0, 7}, {40, 1, 2, 20, 0}, {40, 30, 4, 0, 0}, {40, 30, 0, 0, 0}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.w << " x " << k.h << " quality " << k.quality);
        fRenderTargetPool pool(device);
        SymbolHandle linearName = pool.DeclareTarget("MainView_LinearDepth", k.w, k.h, kR32f, kFixtureFlags, 1, 0, 1);
        fRenderHBAONode node(&scene->pipeline, &pool, cameraSet.get());
        node.settings.qualityLevel = k.quality;
        // No pyramid is handed over. This test only looks at declarations, and its one Execute
        // runs at level 0.
        node.SetDepthInputs(linearName, SymbolHandle());
        EXPECT_EQ(node.AOWidth(), k.aoW);
        EXPECT_EQ(node.AOHeight(), k.aoH);
        const bool made = k.aoW != 0 && k.aoH != 0;
        EXPECT_EQ(pool.HasTarget(SymbolHandle("HBAO_Output")), made);
        EXPECT_EQ(pool.HasTarget(SymbolHandle("HBAO_MSAAJitter_7")), made);
        EXPECT_EQ(node.PublishedTexture()->Texture() == scene->pipeline.GlobalState()->WhiteTexture(), !made);
        const uint64_t declared = node.declarations.load();
        // The same level again re-declares nothing; another one re-declares everything.
        node.PrepareResources();
        EXPECT_EQ(node.declarations.load(), declared);
        // A changed level takes effect at the next PrepareResources. The counter steps by one even
        // where the earlier level had declared nothing.
        node.settings.qualityLevel = 3;
        node.PrepareResources();
        EXPECT_EQ(node.declarations.load(), declared + 1);
        EXPECT_EQ(node.AOWidth(), k.w);
        EXPECT_EQ(pool.GetHandle(SymbolHandle("HBAO_Output")).desc.width, k.w);
        // Level 0 drops the targets again, and an Execute after that must leave no occlusion
        // available.
        node.settings.qualityLevel = 0;
        node.PrepareResources();
        node.Execute(scene->pipeline.GetRenderContext());
        EXPECT_FALSE(node.Available());
        EXPECT_FALSE(pool.HasTarget(SymbolHandle("HBAO_Output")));
        EXPECT_FALSE(pool.HasTarget(SymbolHandle("HBAO_DepthQuarterResArray")));
        linearName.Release();
    }
}
TEST_F(AmbientOcclusionVulkan, FlatGroundSeenObliquelyIsReconstructedFlatAndLeftOpen)
{
    if (!device)
        return;
    // Ground at y = -3 in view space, seen 64 x 48 through the engine's own projection: the depth
    // of each pixel's ray, z = 3 / (-y at depth 1), fills the upper rows with far ground.
    const uint32_t w = 64, h = 48;
    frCamera& camera = cameraSet->cameras[0];
    camera.FOVY = 1.2f, camera.AspectRatio = float(w) / float(h), camera.ZNear = 0.5f, camera.ZFar = 500.0f;
    camera.DirtyFlags = frCamera::DirtyAll;
    camera.UpdateViewProjection();
    fRenderTargetPool pool(device);
    SymbolHandle linearName = pool.DeclareTarget("MainView_LinearDepth", w, h, kR32f, kFixtureFlags, 1, 0, 1);
    // Declared but not filled: at full size the node reads the linear depth alone.
    SymbolHandle hizName = pool.DeclareTarget("MainView_HizLinearDepth", w / 2, h / 2, kR32G32f, kFixtureFlags, 1, 0, 1);
    for (const SymbolHandle* n : {&linearName, &hizName})
        pool.LockTarget(*n).persistent = 1;
    pool.RealiseTextures();
    fRenderHBAONode node(&scene->pipeline, &pool, cameraSet.get());
    node.settings.qualityLevel = 3;
    node.SetDepthInputs(linearName, hizName);
    ASSERT_EQ(node.AOWidth(), w);
    HbaoModel model;
    model.c = node.MakeConstants(camera);

    // A view position put through the projection comes back from its screen place and depth.
    const fMatrix44& m = *camera.GetProjectionMatrix();
    for (const Vec3 q : {Vec3{1.5, -3.0, 4.0}, Vec3{-2.0, -3.0, 9.0}, Vec3{0.4, 1.0, 2.5}})
    {
        double clip[4];
        // Row vector times matrix, so the translation row is added last.
        for (int j = 0; j < 4; ++j)
            clip[j] = q.x * m.row[0].f[j] + q.y * m.row[1].f[j] + q.z * m.row[2].f[j] + m.row[3].f[j];
        // v runs down while clip y runs up, hence the flipped sign: y / w = 1 is the top row, v =
        // 0.
        const double u = 0.5 * (clip[0] / clip[3] + 1.0), v = 0.5 * (1.0 - clip[1] / clip[3]);
        const Vec3 back = model.View(u, v, q.z);
        // View multiplies by depth, so the allowed error grows with it: 0.0009 at z = 9.
        EXPECT_NEAR(back.x, q.x, 1e-4 * q.z);
        EXPECT_NEAR(back.y, q.y, 1e-4 * q.z);
    }

    std::vector<float> linear(size_t(w) * h);
    // Half of the vertical field of view of 1.2 set above; the two must change together.
    const double t = std::tan(0.6);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            // Ground below the horizon, a far backdrop above it.
            const double down = (2.0 * double(y) / h - 1.0) * t;
            // Row 36 of 48 looks down by 0.5 * tan(0.6) = 0.342, so its depth is 3 / 0.342 = 8.77.
            // The limit is where the ground itself reaches 400, so it meets the backdrop without a
            // jump and the horizon row, where down is 0, is not divided.
            linear[size_t(y) * w + x] = down > 3.0 / 400.0 ? float(3.0 / down) : 400.0f;
        }
    WriteTarget(pool, linearName, w, h, 1, linear);
    fRenderContext* context = scene->pipeline.GetRenderContext();
    node.PrepareResources();
    node.Prepare(context);
    node.Execute(context);
    node.Finish(context);
    ASSERT_TRUE(node.Available());
    model.depthAt.assign(linear.begin(), linear.end());
    model.Run();

    // Every ground pixel's normal is the ground's, (0, 1, 0) in view space up to its 8 bits (the
    // last row's neighbour below repeats its own depth one texel further: tilted by design).
    uint32_t tilted = 0;
    // Starts two rows below the horizon, because the first ground row borders on the backdrop.
    for (uint32_t y = h / 2 + 2; y < h - 1; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            const Vec3& n = model.normal[size_t(y) * w + x];
            // An upright normal is stored as 255 in y; 0.98 accepts two levels less.
            tilted += std::fabs(n.y) < 0.98 ? 1u : 0u;
        }
    EXPECT_EQ(tilted, 0u);
    f3dView* view = node.FrameOcclusion()->Texture()->GetRenderTargetView(0, 0);
    ASSERT_NE(view, nullptr);
    f3dLockedRect r = view->Lock(0);
    ASSERT_NE(r.data, nullptr);
    uint32_t wrong = 0, darkened = 0, ground = 0;
    // The last row is included this time: 22 rows of 64 make 1408 pixels, which allows 14 wrong
    // and 28 darkened ones.
    for (uint32_t y = h / 2 + 2; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            const int got = static_cast<const uint8_t*>(r.data)[y * r.rowPitch + x];
            const double want = model.output[size_t(y) * w + x];
            wrong += std::abs(got - int(std::nearbyint(want * 255.0))) > 2 ? 1u : 0u;
            darkened += got < 245 ? 1u : 0u;
            ++ground;
        }
    view->Unlock();
    view->Release();
    EXPECT_LE(wrong, ground / 100);
    // Open flat ground is unoccluded, also towards the image's sides.
    EXPECT_LE(darkened, ground / 50) << "of " << ground;
    node.ReleaseTargets();
    for (SymbolHandle* n : {&linearName, &hizName})
        n->Release();
}

#endif
