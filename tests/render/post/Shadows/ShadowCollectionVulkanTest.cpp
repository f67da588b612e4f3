// The screen-space shadow collection on the Vulkan driver (lavapipe in CI) with the validation
// layers on: over a random linear-depth fixture and random cascade atlases, every collected texel
// equals a CPU model of the collection (cascade choice, the three comparison filters, the last
// cascade's fade and the 5 x 5 cross-fade, the occlusion composite at the output's size and
// upsampled, the fade parameters, a second light's channel), and with no light pass (filter
// quality 0) every texel still gets its base value rather than what the texture held. The default
// build only (sanitizer builds leave the driver out).
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/material/fRenderLighting.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/scene/fRenderView.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dTexture.h"
#include "render/post/Shadows/fRenderShadowCollectionNode.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/device/VulkanDeviceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRO_SHADOW_COLLECTION_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The feature test sits in its own nested #if because a preprocessor without __has_feature would
// fail to parse the call, even behind a defined() check on the same line.
#define KESTRO_SHADOW_COLLECTION_SANITIZED 1
#endif
#endif

#if KESTRO_HAVE_VULKAN && !defined(KESTRO_SHADOW_COLLECTION_SANITIZED)
namespace
{
// The atlas holds two 64 x 64 tiles side by side, one per cascade. Width and height differ in both
// sizes, so swapped axes change the result.
constexpr uint32_t kW = 96, kH = 64, kAtlasW = 128, kAtlasH = 64;
constexpr uint8_t kShadowR32f = 16, kShadowRgba8 = 35;
constexpr uint16_t kCollectedFlags = 130;
constexpr uint16_t kShadowFixtureFlags = kf3dTexture_RenderTarget | kf3dTexture_ShaderResource | kf3dTexture_UnorderedAccess;

// A row-major CPU copy of a single-channel texture. At clamps coordinates to the edge, so filter
// taps may run past the border, but the image must not be empty: the clamp's upper bound would
// then be -1, below its lower bound.
struct Image
{
    uint32_t w = 0, h = 0;
    std::vector<float> v;
    float At(int x, int y) const { return v[size_t(std::clamp(y, 0, int(h) - 1)) * w + size_t(std::clamp(x, 0, int(w) - 1))]; }
};

// Rows are copied one at a time because the locked surface has its own row pitch, which need not
// equal w * 4. A failed ASSERT returns from this helper alone, so the caller carries on.
void WriteR32(fRenderTexture& t, const Image& image)
{
    f3dView* view = t.Texture()->GetRenderTargetView(0, 0);
    ASSERT_NE(view, nullptr);
    f3dLockedRect r = view->Lock(1);
    ASSERT_NE(r.data, nullptr);
    for (uint32_t y = 0; y < image.h; ++y)
        std::memcpy(static_cast<uint8_t*>(r.data) + y * r.rowPitch, &image.v[size_t(y) * image.w], image.w * 4);
    view->Unlock();
    view->Release();
}

// Checks with EXPECT because gtest's ASSERT macros need a void function. If the view or its lock
// fails, the result is all zeros and the test continues to its comparison.
std::vector<uint32_t> ReadRgba8(fRenderTexture& t)
{
    std::vector<uint32_t> out(size_t(kW) * kH);
    f3dView* view = t.Texture()->GetRenderTargetView(0, 0);
    f3dLockedRect r = view ? view->Lock(0) : f3dLockedRect{};
    EXPECT_NE(r.data, nullptr);
    if (r.data)
    {
        for (uint32_t y = 0; y < kH; ++y)
            std::memcpy(&out[size_t(y) * kW], static_cast<const uint8_t*>(r.data) + y * r.rowPitch, kW * 4);
        view->Unlock();
    }
    if (view)
        view->Release();
    return out;
}

void FillRgba8(fRenderTexture& t, uint32_t value)
{
    f3dView* view = t.Texture()->GetRenderTargetView(0, 0);
    ASSERT_NE(view, nullptr);
    f3dLockedRect r = view->Lock(1);
    ASSERT_NE(r.data, nullptr);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x)
            std::memcpy(static_cast<uint8_t*>(r.data) + y * r.rowPitch + x * 4, &value, 4);
    view->Unlock();
    view->Release();
}

// The float row is widened to double term by term, so the model adds little rounding of its own to
// the constants it shares with the node.
double Dot4(const float* r, const double* p) { return r[0] * p[0] + r[1] * p[1] + r[2] * p[2] + r[3] * p[3]; }

// The collection on the CPU: the same blocks, the same fixtures, in doubles.
struct CollectionModel
{
    // The tests fill this from the node's own MakeGlobals, so the comparison covers the arithmetic
    // done with the constants rather than how they were derived. The images are borrowed and must
    // outlive the model.
    ShadowCollectionGlobals g;
    const Image* linear;
    const Image* ao;
    uint32_t filter;

    double Composite(int x, int y) const
    {
        if (g.aoMode == 1)
            return ao->At(x, y);
        if (g.aoMode != 2)
            return 1.0;
        // Entries 0 and 1 of the metrics serve as reciprocal sizes, 2 and 3 as sizes. For pixel x
        // = 10 of 96 over a 48 wide occlusion image, ax = 10.5 / 96 * 48 - 0.5 = 4.75, so the taps
        // are texels 4 and 5 with fx = 0.75.
        const double u = (x + 0.5) * g.outputMetrics[0], v = (y + 0.5) * g.outputMetrics[1];
        const double ax = u * g.aoMetrics[2] - 0.5, ay = v * g.aoMetrics[3] - 0.5;
        const int bx = int(std::floor(ax)), by = int(std::floor(ay));
        const double fx = ax - bx, fy = ay - by, d = linear->At(x, y);
        double sum = 0.0, weights = 0.0;
        for (int k = 0; k < 4; ++k)
        {
            const int ox = k & 1, oy = k >> 1;
            // Clamping comes before both lookups, so a tap's occlusion and its depth belong to the
            // same texel. At x = 0, ax is -0.25 and both columns fall on texel 0.
            const int tx = std::clamp(bx + ox, 0, int(ao->w) - 1), ty = std::clamp(by + oy, 0, int(ao->h) - 1);
            const double b = (ox ? fx : 1 - fx) * (oy ? fy : 1 - fy);
            // Finds the full-size depth under the occlusion texel's centre: with half-size
            // occlusion, texel 4 reads depth column int(4.5 * 96 / 48) = 9.
            const double depth = linear->At(int((tx + 0.5) * g.depthMetrics[2] * g.aoMetrics[0]),
                                            int((ty + 0.5) * g.depthMetrics[3] * g.aoMetrics[1]));
            // Taps at the pixel's own depth dominate: equal depth gives 100 * b, a difference of 1
            // gives about 0.99 * b. The 0.01 keeps the division finite when the depths match.
            const double w = b / (std::fabs(d - depth) + 0.01);
            sum += w * ao->At(tx, ty);
            weights += w;
        }
        return weights > 0 ? sum / weights : 1.0;
    }
    // The atlas holds reversed depth: lit at or nearer the light's far side than the stored depth.
    static double Lit(const Image& atlas, int x, int y, double z) { return z >= atlas.At(x, y) ? 1.0 : 0.0; }
    // Projects the position with cascade c's three rows, then averages depth comparisons rather
    // than depths, so the result is the lit fraction of the footprint. It does not check that the
    // position lies inside cascade c; Shadow does that for the cascade it picks.
    double Filter(const ShadowCollectionLightConstants& k, const Image& atlas, uint32_t c, const double* pos) const
    {
        const double u = Dot4(k.u[c], pos), v = Dot4(k.v[c], pos), z = std::clamp(Dot4(k.depth[c], pos), 0.0, 1.0);
        if (filter == 1)
        {
            // Taking off half a texel puts texel centres on whole numbers, which gives the usual 2
            // x 2 bilinear weights: u * kAtlasW = 10.2 becomes 9.7, so texel 9 weighs 0.3 and
            // texel 10 weighs 0.7.
            const double ax = u * kAtlasW - 0.5, ay = v * kAtlasH - 0.5;
            const int tx = int(std::floor(ax)), ty = int(std::floor(ay));
            const double fx = ax - tx, fy = ay - ty;
            const double top = Lit(atlas, tx, ty, z) * (1 - fx) + Lit(atlas, tx + 1, ty, z) * fx;
            const double bottom = Lit(atlas, tx, ty + 1, z) * (1 - fx) + Lit(atlas, tx + 1, ty + 1, z) * fx;
            return top * (1 - fy) + bottom * fy;
        }
        // The wider filters floor the coordinate without the half-texel shift. At ax = 10.25,
        // filter 2 reads texels 9 to 12 with weights 0.75, 1, 1 and 0.25, a box from ax - 1 to ax
        // + 2.
        const double ax = u * kAtlasW, ay = v * kAtlasH;
        const int tx = int(std::floor(ax)), ty = int(std::floor(ay));
        const double fx = ax - tx, fy = ay - ty;
        std::vector<double> wx, wy;
        int first;
        double norm;
        // norm is one over the total weight. The four weights sum to 3 per axis whatever the
        // fraction, hence 1 / 9; the six weights of the other filter sum to 8, hence 1 / 64.
        // Changing a weight means changing norm with it.
        if (filter == 2)
            wx = {1 - fx, 1, 1, fx}, wy = {1 - fy, 1, 1, fy}, first = -1, norm = 1.0 / 9.0;
        else
            wx = {1 - fx, 2 - fx, 2, 2, 1 + fx, fx}, wy = {1 - fy, 2 - fy, 2, 2, 1 + fy, fy}, first = -2, norm = 1.0 / 64.0;
        double s = 0.0;
        for (size_t j = 0; j < wy.size(); ++j)
            for (size_t i = 0; i < wx.size(); ++i)
                s += wx[i] * wy[j] * Lit(atlas, tx + first + int(i), ty + first + int(j), z);
        return std::clamp(s * norm, 0.0, 1.0);
    }
    // Light k's shadow factor at pixel (x, y).
    double Shadow(const ShadowCollectionLightConstants& k, const Image& atlas, int x, int y) const
    {
        // Linear depth scales a per-pixel ray: lightingPos is the ray of pixel (0, 0), and DU and
        // DV are its steps per column and row. The light constants must be expressed in the same
        // space, which is why MakeLightConstants is given the camera position from these globals.
        const double d = linear->At(x, y);
        double pos[4];
        for (int c = 0; c < 3; ++c)
            pos[c] = d * (g.lightingPos[c] + x * g.lightingPosDU[c] + y * g.lightingPosDV[c]);
        pos[3] = 1.0;
        // The first cascade whose box holds the position wins, so cascade order matters where
        // boxes overlap. The bound is inclusive because lastCascadeIndex is an index, not a count.
        for (uint32_t c = 0; c <= k.lastCascadeIndex; ++c)
        {
            const double q[3] = {Dot4(k.boxX[c], pos), Dot4(k.boxY[c], pos), Dot4(k.boxZ[c], pos)};
            if (std::fabs(q[0]) > k.halfSizes[c][0] || std::fabs(q[1]) > k.halfSizes[c][1] || std::fabs(q[2]) > k.halfSizes[c][2])
                continue;
            // t is the largest of the three per-axis ramps, so a single axis is enough to start
            // the fade.
            double s = Filter(k, atlas, c, pos), t = 0.0;
            for (int a = 0; a < 3; ++a)
                t = std::max(t, std::fabs(q[a]) * k.crossfadeScales[c][a] + k.crossfadeOffsets[c][a]);
            t = std::clamp(t, 0.0, 1.0);
            // Filter 3 blends towards the next cascade, or towards lit in the last one; the
            // conditional also keeps c + 1 from reading past the last cascade. The other filters
            // switch cascades abruptly and fade in the last one alone. With s = 0.4 and t = 0.5 in
            // the last cascade, s becomes 0.7.
            if (filter == 3 && t > 0.0)
                s += t * ((c >= k.lastCascadeIndex ? 1.0 : Filter(k, atlas, c + 1, pos)) - s);
            else if (filter != 3 && c >= k.lastCascadeIndex)
                s += t * (1.0 - s);
            // The factor is squared after the fade, so 0.7 ends as 0.49. The cap comes first, so
            // rounding cannot carry the result above 1.
            s = std::min(s, 1.0);
            return s * s;
        }
        // Positions outside all the cascades count as fully lit.
        return 1.0;
    }
};

// Rounds to the nearest of 256 levels and puts channel c in bits 8c to 8c + 7, the layout
// ReadRgba8 yields on a little-endian machine. For example, 0.5 gives 127.5, which lround takes to
// 128.
uint32_t Pack(const double* v)
{
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c)
        out |= uint32_t(std::lround(std::clamp(v[c], 0.0, 1.0) * 255.0)) << (8 * c);
    return out;
}

// A light's block: identity orientation (the boxes' axes are the world's), cascade c's tile the
// half c of the atlas, depth along the light's z.
void MakeBlock(fRenderShadowCascades& block, fRenderTexture* atlas, uint32_t quality)
{
    block.Reset();
    block.quality = quality;
    block.mapSize[0] = float(kAtlasW), block.mapSize[1] = float(kAtlasH);
    block.mapSize[2] = 1.0f / kAtlasW, block.mapSize[3] = 1.0f / kAtlasH;
    block.shadowMaps[0] = atlas;
    // Boxes are a centre and half sizes. Cascade 0 spans x -5 to 7, y -4 to 8 and z 0 to 28, and
    // lies wholly inside cascade 1 (z -5 to 85). A position cross-fading out of cascade 0
    // therefore still lands in cascade 1's tile.
    const float centres[2][3] = {{1.0f, 2.0f, 14.0f}, {1.0f, 2.0f, 40.0f}};
    const float outer[2][3] = {{6.0f, 6.0f, 14.0f}, {24.0f, 24.0f, 45.0f}};
    const float inner[2][3] = {{4.5f, 4.5f, 11.0f}, {20.0f, 20.0f, 38.0f}};
    for (uint32_t c = 0; c < 2; ++c)
    {
        fRenderShadowCascade& k = block.cascades[c];
        std::copy(centres[c], centres[c] + 3, k.boxCentre);
        std::copy(outer[c], outer[c] + 3, k.outerBox);
        std::copy(inner[c], inner[c] + 3, k.innerBox);
        // x over [-outer, outer] to the tile's u range, y to v (downwards), z to [0, 1].
        const float su = 0.25f / outer[c][0], sv = 0.5f / outer[c][1], sz = 0.5f / outer[c][2];
        // The tile's centre in u: 0.25 for cascade 0 and 0.75 for cascade 1. For cascade 0, x = -5
        // maps to u = 0.25 - 6 * su = 0 and x = 7 to 0.5, the left half exactly.
        const float u0 = 0.25f + 0.5f * float(c);
        const float u[4] = {su, 0, 0, u0 - su * centres[c][0]};
        const float v[4] = {0, -sv, 0, 0.5f + sv * centres[c][1]};
        const float z[4] = {0, 0, sz, 0.5f - sz * centres[c][2]};
        std::copy(u, u + 4, k.u), std::copy(v, v + 4, k.v), std::copy(z, z + 4, k.depth);
    }
}

// Builds the scene, camera and random images once per test, keeping a CPU copy beside each input
// texture so that the model and the device read the same values.
class ShadowCollectionVulkan : public VulkanDeviceFixture
{
protected:
    void SetUp() override
    {
        // The symbol table comes first because the names made below need it, and TearDown releases
        // it last.
        SymbolTable::CreateGlobal();
        VulkanDeviceFixture::SetUp();
        // Returning here does not stop gtest from running the test body or TearDown, so the tests
        // check device again.
        if (!device)
            return;
        scene = std::make_unique<ScenePipeline>(SceneTestSettings(device));
        pool = std::make_unique<fRenderTargetPool>(device);
        cameraSet = std::make_unique<fRenderViewContext>(scene->pipeline.GetContextRegistry());
        frCamera& camera = cameraSet->cameras[0];
        // A turn about y with unit-length rows (0.64 + 0.36 = 1). The camera is not aligned with
        // the light boxes, so moving along a pixel row changes both x and z.
        camera.Transform.row[0] = fVector4(0.8f, 0.0f, -0.6f, 0.0f);
        camera.Transform.row[1] = fVector4(0.0f, 1.0f, 0.0f, 0.0f);
        camera.Transform.row[2] = fVector4(0.6f, 0.0f, 0.8f, 0.0f);
        camera.Transform.row[3] = fVector4(-2.0f, 1.5f, -1.0f, 1.0f);
        camera.FOVY = 1.1f, camera.AspectRatio = float(kW) / float(kH), camera.ZNear = 0.5f, camera.ZFar = 500.0f;
        // The camera's fields were written directly, so the flags are raised by hand before the
        // update.
        camera.DirtyFlags = frCamera::DirtyAll;
        camera.UpdateViewProjection();
        linearName = pool->DeclareTarget("MainView_LinearDepth", kW, kH, kShadowR32f, kShadowFixtureFlags, 1, 0, 1);
        // The depth is written once below and read by every case of a test, so the target is
        // marked persistent before the pool creates its textures.
        pool->LockTarget(linearName).persistent = 1;
        pool->RealiseTextures();
        // The fixed seed repeats the fixture on each run. All images draw from this one generator,
        // so an added or reordered draw changes every value after it.
        std::mt19937 random(109);
        // Stored atlas depths stay within 0.15 to 0.85, so positions near the ends of a cascade's
        // range are fully shadowed or fully lit, and those between get mixed results.
        std::uniform_real_distribution<float> depth(1.0f, 70.0f), shade(0.0f, 1.0f), atlasDepth(0.15f, 0.85f);
        // Each run of six starts with a fresh draw and grows by 1 percent per texel. Column 0
        // starts a run, so the lookup of the previous texel stays within the row.
        linear = {kW, kH, std::vector<float>(size_t(kW) * kH)};
        // Runs of equal depth along rows, as surfaces give.
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x)
                linear.v[size_t(y) * kW + x] = x % 6 == 0 ? depth(random) : linear.v[size_t(y) * kW + x - 1] * 1.01f;
        for (Image* a : {&atlas0, &atlas1})
        {
            *a = {kAtlasW, kAtlasH, std::vector<float>(size_t(kAtlasW) * kAtlasH)};
            for (float& t : a->v)
                t = atlasDepth(random);
        }
        // The two occlusion images are drawn independently; the half-size one is not a reduction
        // of the other, so using the wrong one shows up.
        aoFull = {kW, kH, std::vector<float>(size_t(kW) * kH)};
        aoHalf = {kW / 2, kH / 2, std::vector<float>(size_t(kW / 2) * (kH / 2))};
        for (Image* a : {&aoFull, &aoHalf})
            for (float& t : a->v)
                t = shade(random);
        f3dView* view = pool->GetRenderTargetView(pool->GetHandle(linearName).slot, 0);
        ASSERT_NE(view, nullptr);
        f3dLockedRect r = view->Lock(1);
        ASSERT_NE(r.data, nullptr);
        for (uint32_t y = 0; y < kH; ++y)
            std::memcpy(static_cast<uint8_t*>(r.data) + y * r.rowPitch, &linear.v[size_t(y) * kW], kW * 4);
        view->Unlock();
        for (const auto& pair : {std::make_pair(&atlasTexture0, &atlas0), std::make_pair(&atlasTexture1, &atlas1)})
        {
            pair.first->Create(device, kShadowR32f, kAtlasW, kAtlasH, kShadowFixtureFlags, 1);
            WriteR32(*pair.first, *pair.second);
        }
        aoFullTexture.Create(device, kShadowR32f, kW, kH, kShadowFixtureFlags, 1);
        WriteR32(aoFullTexture, aoFull);
        aoHalfTexture.Create(device, kShadowR32f, kW / 2, kH / 2, kShadowFixtureFlags, 1);
        WriteR32(aoHalfTexture, aoHalf);
        output.Create(device, kShadowRgba8, kW, kH, kCollectedFlags, 1);
    }
    void TearDown() override
    {
        output.Release();
        for (fRenderTexture* t : {&atlasTexture0, &atlasTexture1, &aoFullTexture, &aoHalfTexture})
            t->Release();
        // Members are destroyed after TearDown returns, when the symbol table is already gone, so
        // the handle is released explicitly here, as are the objects created with the device.
        linearName.Release();
        pool.reset();
        cameraSet.reset();
        scene.reset();
        VulkanDeviceFixture::TearDown();
        SymbolTable::ReleaseGlobal();
    }

    std::unique_ptr<ScenePipeline> scene;
    std::unique_ptr<fRenderTargetPool> pool;
    std::unique_ptr<fRenderViewContext> cameraSet;
    SymbolHandle linearName;
    Image linear, atlas0, atlas1, aoFull, aoHalf;
    fRenderTexture atlasTexture0, atlasTexture1, aoFullTexture, aoHalfTexture, output;
};

struct CollectionCase
{
    uint32_t filter;    // the node's filter quality
    uint32_t ao;        // 0 none, 1 the output's size, 2 half size
    uint32_t lights;    // 1 or 2
    float fadeWeight0;  // with Fade.Mask0 0.5
};
}  // namespace

TEST_F(ShadowCollectionVulkan, EveryTexelEqualsTheCpuCollection)
{
    if (!device)
        return;
    // The lights' shadow blocks are indexed by the camera set's bit, so a negative index must stop
    // the test before it is used.
    const int32_t slot = cameraSet->BitIndex();
    ASSERT_GE(slot, 0);
    const CollectionCase cases[] = {
        {1, 0, 1, 0.0f}, {2, 0, 1, 0.0f}, {3, 0, 1, 0.0f}, {3, 1, 2, 0.0f}, {2, 2, 2, 0.4f}, {1, 2, 1, 0.0f},
        // No light passes: the base value still replaces what the texture held.
        {0, 0, 1, 0.0f}, {0, 2, 2, 0.0f},
    };
    for (const CollectionCase& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "filter " << k.filter << " ao " << k.ao << " lights " << k.lights);
        // Fresh blocks for each case, since the node writes its deferred masks and fade into them.
        // Declared before the node, they also outlive it.
        fRenderDirectionalLight light0, light1;
        fRenderShadowCascades block0, block1;
        MakeBlock(block0, &atlasTexture0, 1);
        MakeBlock(block1, &atlasTexture1, 1);
        light0.shadows[slot] = &block0;
        light1.shadows[slot] = &block1;
        fRenderShadowCollectionNode node(&scene->pipeline, nullptr, nullptr);
        node.SetView(pool.get(), cameraSet.get(), linearName, SymbolHandle());
        node.SetFilterQuality(k.filter);
        node.AddLight(&light0);
        if (k.lights > 1)
            node.AddLight(&light1);
        node.SetOutput(&output);
        if (k.ao)
            node.SetAmbientOcclusion(k.ao == 1 ? &aoFullTexture : &aoHalfTexture, 3);
        // The fade parameters must be set before PrepareResources, which copies the weight into
        // the block's deferredFade, as checked below.
        node.FindParameter(SymbolHandle("View.ScreenSpaceShadowCollection.Fade.Mask0"))
            ->CopyFrom(fRenderParameterFloat("x", 0.5f, 0, 1, true));
        node.FindParameter(SymbolHandle("View.ScreenSpaceShadowCollection.Fade.Weight0"))
            ->CopyFrom(fRenderParameterFloat("x", k.fadeWeight0, 0, 1, true));
        // Every channel starts at 77. The model expects 255 in channels without a light, so a
        // channel left unwritten fails the comparison.
        FillRgba8(output, 0x4D4D4D4Du);
        fRenderContext* context = scene->pipeline.GetRenderContext();
        node.PrepareResources();
        EXPECT_EQ(block0.deferredMasks[0], 1.0f);
        EXPECT_EQ(block0.deferredFade[1], k.fadeWeight0);
        if (k.lights > 1)
        {
            EXPECT_EQ(block1.deferredMasks[1], 1.0f);
        }
        node.Execute(context);
        node.OnEndRender();
        // The mask is raised only between PrepareResources and OnEndRender.
        EXPECT_EQ(block0.deferredMasks[0], 0.0f);
        const std::vector<uint32_t> got = ReadRgba8(output);

        // Without occlusion the half-size image is passed too, but Composite does not read it in
        // mode 0.
        CollectionModel model{node.MakeGlobals(cameraSet->cameras[0], kW, kH), &linear, k.ao == 1 ? &aoFull : &aoHalf, k.filter};
        EXPECT_EQ(model.g.aoMode, k.ao);
        const float* camera = model.g.cameraPosition;
        const ShadowCollectionLightConstants l0 = fRenderShadowCollectionNode::MakeLightConstants(block0, 0, camera, false);
        const ShadowCollectionLightConstants l1 = fRenderShadowCollectionNode::MakeLightConstants(block1, 1, camera, false);
        EXPECT_EQ(l0.lastCascadeIndex, 1u);
        uint32_t wrong = 0, shadowed = 0, faded = 0;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x)
            {
                // Channel 0 carries the occlusion times the first light's shadow, channel 1 the
                // second light's shadow alone, and the rest stay at 1.
                double want[4] = {model.Composite(int(x), int(y)), 1.0, 1.0, 1.0};
                if (k.filter)
                {
                    const double s = model.Shadow(l0, atlas0, int(x), int(y));
                    // The fade pulls the product towards the mask value 0.5: a product of 0.9 with
                    // weight 0.4 gives 0.9 - 0.4 * 0.4 = 0.74.
                    want[0] = std::clamp(want[0] * s + (0.5 - want[0] * s) * k.fadeWeight0, 0.0, 1.0);
                    shadowed += s < 0.99 ? 1u : 0u;
                    if (k.lights > 1)
                        want[1] = model.Shadow(l1, atlas1, int(x), int(y));
                    faded += s > 0.01 && s < 0.99 ? 1u : 0u;
                }
                const uint32_t g = got[size_t(y) * kW + x], w = Pack(want);
                // Two levels of 255 are allowed for rounding. The break counts a texel once
                // however many of its channels differ.
                for (int c = 0; c < 4; ++c)
                    if (std::abs(int((g >> (8 * c)) & 255u) - int((w >> (8 * c)) & 255u)) > 2)
                    {
                        ++wrong;
                        break;
                    }
            }
        // A comparison within rounding of the stored depth may fall either side: a few texels.
        EXPECT_LE(wrong, kW * kH / 100) << "shadowed " << shadowed;
        // These guard against an empty pass: over a quarter of the texels must be shadowed and
        // some must be partly lit. With filter 0 the counters stay at zero.
        if (k.filter)
        {
            EXPECT_GT(shadowed, kW * kH / 4);
            EXPECT_GT(faded, 0u);
        }
        node.SetOutput(nullptr);
    }
}
// The first light's pass over the upsampled occlusion computes the base value it multiplies
// rather than reading it: where the light reaches a texel fully (and nothing fades), the texel is
// the base alone and must equal, bit for bit, what the base pass writes when no light pass runs.
// An upsampling or an 8-bit rounding of its own would show here, below the CPU comparison's
// tolerance.
TEST_F(ShadowCollectionVulkan, TheFirstLightPassWritesTheBasePassesOcclusionWhereTheTexelIsLit)
{
    if (!device)
        return;
    const int32_t slot = cameraSet->BitIndex();
    ASSERT_GE(slot, 0);
    // Runs one collection with a single light and the half-size occlusion and returns the texels.
    // The fade parameters keep their defaults, and the globals are optional because the base run
    // needs no model.
    auto collect = [&](uint32_t filter, fRenderShadowCascades& block, ShadowCollectionGlobals* globals) {
        fRenderDirectionalLight light;
        light.shadows[slot] = &block;
        fRenderShadowCollectionNode node(&scene->pipeline, nullptr, nullptr);
        node.SetView(pool.get(), cameraSet.get(), linearName, SymbolHandle());
        node.SetFilterQuality(filter);
        node.AddLight(&light);
        node.SetOutput(&output);
        node.SetAmbientOcclusion(&aoHalfTexture, 3);
        FillRgba8(output, 0x4D4D4D4Du);
        node.PrepareResources();
        node.Execute(scene->pipeline.GetRenderContext());
        node.OnEndRender();
        if (globals)
            *globals = node.MakeGlobals(cameraSet->cameras[0], kW, kH);
        node.SetOutput(nullptr);
        return ReadRgba8(output);
    };
    // Filter quality 0 runs no light pass, so this result is the base value alone, the reference
    // for the three filters below.
    fRenderShadowCascades baseBlock;
    MakeBlock(baseBlock, &atlasTexture0, 1);
    const std::vector<uint32_t> base = collect(0, baseBlock, nullptr);
    for (uint32_t filter : {1u, 2u, 3u})
    {
        SCOPED_TRACE(testing::Message() << "filter " << filter);
        fRenderShadowCascades block;
        MakeBlock(block, &atlasTexture0, 1);
        ShadowCollectionGlobals g{};
        const std::vector<uint32_t> got = collect(filter, block, &g);
        // Any other mode would bypass the upsampling this test is about.
        ASSERT_EQ(g.aoMode, 2u);
        CollectionModel model{g, &linear, &aoHalf, filter};
        const ShadowCollectionLightConstants l0 =
            fRenderShadowCollectionNode::MakeLightConstants(block, 0, model.g.cameraPosition, false);
        uint32_t lit = 0, differ = 0, occluded = 0;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x)
            {
                // The exact comparison leans towards skipping: a lit texel that rounds just below
                // 1 is left out, while a shadowed one does not get in.
                if (model.Shadow(l0, atlas0, int(x), int(y)) < 1.0)
                    continue;
                const size_t i = size_t(y) * kW + x;
                ++lit;
                // Compares the whole texel, so the channels without a light must match as well.
                differ += got[i] != base[i] ? 1u : 0u;
                occluded += (base[i] & 255u) < 250u ? 1u : 0u;
            }
        // More than 768 texels must qualify, and over an eighth of those must be visibly darkened;
        // otherwise equality could come from comparing plain white.
        EXPECT_GT(lit, kW * kH / 8);
        EXPECT_GT(occluded, lit / 8) << "the fixture's occlusion should darken the lit texels";
        EXPECT_EQ(differ, 0u) << "of " << lit << " lit texels";
    }
}
#endif
