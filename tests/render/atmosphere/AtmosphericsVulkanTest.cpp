// The view's sky on the Vulkan driver (lavapipe in CI) with the validation layers on, against the
// CPU models of AtmosphericsModel.h: the two lights' transmittance tables built on alternate
// frames and blurred, the sky image at and below the horizon (with and without the planet mirror,
// with no lights, from the ground looking up), and the composite, which covers the view's colour
// with the sky before the scene draws. Small images; the default build only (sanitizer builds
// leave the driver out).
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/atmosphere/fRenderAtmosphericsCompositeNode.h"
#include "render/atmosphere/fRenderAtmosphericsEnvironmentNode.h"
#include "render/atmosphere/fRenderAtmosphericsLutNode.h"
#include "render/atmosphere/fRenderAtmosphericsNode.h"
#include "render/core/material/fRenderLighting.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffectPool.h"
#include "render/views/frCamera.h"
#include "render/views/system/CubeMapPassNode.h"
#include "tests/render/atmosphere/AtmosphericsModel.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/device/VulkanDeviceFixture.h"
#include "tests/render/post/SunFlareTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRO_ATMOSPHERICS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTRO_ATMOSPHERICS_SANITIZED 1
#endif
#endif

#if KESTRO_HAVE_VULKAN && !defined(KESTRO_ATMOSPHERICS_SANITIZED)
namespace
{
using P = fRenderAtmosphericsParameters;
using Sky = fRenderAtmosphericsCompositeNode;
using SkyImage = fRenderAtmosphericsEnvironmentNode;
constexpr uint32_t kRgba32f = 1;
constexpr uint32_t kTargetFlags = kf3dTexture_RenderTarget | kf3dTexture_ShaderResource | kf3dTexture_UnorderedAccess;

using AtmosphericsTestQuery = TestDirectionalLights;

class AtmosphericsVulkan : public VulkanDeviceFixture
{
protected:
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        VulkanDeviceFixture::SetUp();
        if (!device)
            return;
        // The pipeline's pool loads the packed effect that draws the tables.
        effects = new f3dxEffectPool(device);
        scene = std::make_unique<ScenePipeline>(SceneTestSettings(device, effects));
        pool = std::make_unique<fRenderTargetPool>(device);
        context = scene->pipeline.GetRenderContext();
        root = std::make_unique<fRenderAtmosphericsNode>(0);
        root->SetLightQuery(&query);
        // Level ground under the camera, looking along +z.
        camera.Transform = fMatrix44::Identity();
        camera.FOVY = 1.5707964f;
        camera.AspectRatio = 1.0f;
    }
    void TearDown() override
    {
        node.reset();
        environment.reset();
        colourBinder.reset();
        colour.reset();
        pool.reset();
        scene.reset();
        root.reset();
        if (effects)
            effects->Release();
        VulkanDeviceFixture::TearDown();
        SymbolTable::ReleaseGlobal();
    }
    f3dView* View(const SymbolHandle& n) { return pool->GetRenderTargetView(pool->GetHandle(n).slot, 0); }
    // A w x h view whose colour holds `image` (what an earlier frame left); its sky image node
    // watches `binders` when given, and the composite's cube is `cube`'s texture.
    void MakeView(uint32_t w, uint32_t h, const PostImage& image, const fArray<fShaderParameterBinder*>* binders = nullptr,
                  const fTextureParameterBinder* cube = nullptr)
    {
        colour = std::make_unique<fRenderTexture>(device, kRgba32f, w, h, kTargetFlags, 1);
        colourBinder = std::make_unique<fColourTargetBinder>(colour.get());
        WriteFloats(colour->GetRenderTargetView(0), image.v.data(), w, h, 4);
        PostSkyOptions options;
        options.watchEnvironment = binders != nullptr;
        environment = std::make_unique<SkyImage>(&scene->pipeline, options);
        environment->SetView(w, h, pool.get(), &camera, root.get(), binders);
        node = std::make_unique<Sky>(&scene->pipeline, options.discs);
        node->SetView(w, h, &camera, root.get(), environment.get(), cube, colourBinder.get());
    }
    static void WriteFloats(f3dView* v, const float* data, uint32_t w, uint32_t h, uint32_t channels)
    {
        ASSERT_NE(v, nullptr);
        f3dLockedRect r = v->Lock(1);
        ASSERT_NE(r.data, nullptr);
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(r.data) + y * r.rowPitch, data + size_t(y) * w * channels, w * channels * 4);
        v->Unlock();
    }
    // A target read back as floats: bytes (unorm), half floats or floats by the texel's size.
    PostImage Read(const SymbolHandle& n) { return Read(View(n)); }
    // One light's layer of the world's table.
    PostImage ReadTable(uint32_t layer) { return Read(root->TableLayer(layer)); }
    PostImage Read(f3dView* v)
    {
        PostImage out(v ? v->Width() : 0, v ? v->Height() : 0);
        f3dLockedRect r = v ? v->Lock(0) : f3dLockedRect{};
        EXPECT_NE(r.data, nullptr);
        if (!r.data)
            return out;
        const uint32_t texel = out.w ? r.rowPitch / out.w : 0;
        for (uint32_t y = 0; y < out.h; ++y)
            for (uint32_t x = 0; x < out.w; ++x)
            {
                const uint8_t* at = static_cast<const uint8_t*>(r.data) + y * r.rowPitch;
                for (uint32_t c = 0; c < 4; ++c)
                {
                    float& o = out.At(x, y)[c];
                    if (texel >= 16)
                        std::memcpy(&o, at + x * 16 + c * 4, 4);
                    else if (texel >= 8)
                    {
                        _Float16 half;
                        std::memcpy(&half, at + x * 8 + c * 2, 2);
                        o = float(half);
                    }
                    else
                        o = float(at[x * 4 + c]) / 255.0f;
                }
            }
        v->Unlock();
        return out;
    }
    // One frame: the world's table first, as the world's node runs before its views.
    void Run()
    {
        root->Table()->OnBeginRender();
        root->Table()->Execute(context);
        environment->OnBeginRender();
        environment->PrepareResources();
        environment->Prepare(context);
        environment->Execute(context);
        environment->Finish(context);
        node->PrepareResources();
        node->Prepare(context);
        node->Execute(context);
        node->Finish(context);
    }
    AtmosphericsPassConstants Constants(uint32_t tableLight) const
    {
        AtmosphericsFrame f = node->Frame();
        f.tableLight = tableLight;
        AtmosphericsPassConstants k;
        BuildAtmosphericsConstants(root->Parameters(), root->Lights(), f, &k);
        return k;
    }
    // The sky image's texels off its model for the current tables and constants (within 3%),
    // the first five reported.
    uint32_t SkyTexelsOffModel()
    {
        const PostImage tables[2] = {ReadTable(0), ReadTable(1)};
        const PostImage sky = Read(environment->TargetName(SkyImage::kSky));
        const AtmosphericsPassConstants k = Constants(0);
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < sky.h; ++y)
            for (uint32_t x = 0; x < sky.w; ++x)
            {
                float d[3], want[4];
                AtmosphericsModel::Direction(k, (x + 0.5f) / sky.w, (y + 0.5f) / sky.h, d);
                AtmosphericsModel::Sky(k, tables, d, want);
                for (uint32_t ch = 0; ch < 4; ++ch)
                {
                    const float g = sky.At(x, y)[ch];
                    if (!(std::fabs(g - want[ch]) <= 2e-5f + 0.03f * std::fabs(want[ch])) && ++wrong <= 5)
                        ADD_FAILURE() << "texel " << x << "," << y << " channel " << ch << ": " << g << " want " << want[ch];
                }
            }
        return wrong;
    }
    void SetFloat(uint32_t index, float v) { static_cast<fRenderParameterFloat*>(root->Parameters().FindParameter(index))->SetValue(v); }
    void SetBool(uint32_t index, bool v) { static_cast<fRenderParameterBool*>(root->Parameters().FindParameter(index))->SetValue(v); }

    std::unique_ptr<ScenePipeline> scene;
    f3dxEffectPool* effects = nullptr;
    std::unique_ptr<fRenderTargetPool> pool;
    std::unique_ptr<fRenderTexture> colour;
    std::unique_ptr<fColourTargetBinder> colourBinder;
    std::unique_ptr<fRenderAtmosphericsNode> root;
    std::unique_ptr<SkyImage> environment;
    std::unique_ptr<Sky> node;
    AtmosphericsTestQuery query;
    frCamera camera;
    fRenderContext* context = nullptr;
};
} // namespace

// Each frame rebuilds one light's table and the lights alternate: after the first frame layer 0
// holds light 0's transmittance (blurred along the angle, the edges' taps clamped) and layer 1 is
// still clear; after the second layer 1 holds light 1's, integrated with the second scale
// heights. The last column (u = 1, below the horizon) still integrates to the top of the
// atmosphere, through the planet: dark.
TEST_F(AtmosphericsVulkan, TheTablesHoldEachLightsBlurredTransmittanceOnAlternateFrames)
{
    query.Add(-0.5f, -0.7f, 0.2f, 1.5f, 1.4f, 1.3f);
    query.Add(0.3f, 0.4f, 0.5f, 0.2f, 0.2f, 0.3f);
    SetFloat(P::kRayleighScaleHeight1, 3000.0f);
    SetFloat(P::kMieScaleHeight1, 600.0f);
    MakeView(8, 8, PostImage(8, 8));
    ASSERT_EQ(root->Table()->NextLayer(), 0u);
    Run();
    EXPECT_TRUE(root->Table()->Drawing()) << "the packed effect's table technique draws the tables";
    const PostImage first0 = ReadTable(0), first1 = ReadTable(1);
    Run();
    const PostImage second1 = ReadTable(1);
    EXPECT_EQ(node->LayersBuilt(0), 1u);
    EXPECT_EQ(node->LayersBuilt(1), 1u);
    EXPECT_EQ(root->Table()->NextLayer(), 0u);

    const AtmosphericsPassConstants k = Constants(0);
    for (const auto& [got, light] : {std::pair{&first0, 0u}, std::pair{&second1, 1u}})
    {
        SCOPED_TRACE(light);
        const PostImage want = AtmosphericsModel::Table(k, light);
        ASSERT_EQ(got->w, want.w);
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < want.h; ++y)
            for (uint32_t x = 0; x < want.w; ++x)
                for (uint32_t c = 0; c < 4; ++c)
                    if (std::fabs(got->At(x, y)[c] - want.At(x, y)[c]) > 1.5f / 255.0f && ++wrong <= 5)
                        ADD_FAILURE() << "texel " << x << "," << y << " channel " << c << ": " << got->At(x, y)[c]
                                      << " want " << want.At(x, y)[c];
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(got->At(127, 0)[3], 1.0f) << "below the horizon the ray through the planet comes out dark, not undefined";
    }
    // Layer 1 waits for the second frame: after the first it holds no light's table.
    const PostImage light1 = AtmosphericsModel::Table(k, 1);
    float apart = 0.0f;
    for (size_t i = 0; i < light1.v.size(); ++i)
        apart = std::max(apart, std::fabs(first1.v[i] - light1.v[i]));
    EXPECT_GT(apart, 0.1f) << "layer 1 after the first frame";
    // The two sets differ: the second light's thinner air lets more light through.
    EXPECT_GT(second1.At(64, 0)[2], first0.At(64, 0)[2]);
}

// The sky image against its model, from a camera 250 m up looking along the horizon with a
// quarter turn of field: sun and moon, the planet mirror with its fade, the mirror off, the mirror
// through its grey weights, and no lights. Every texel within 3% (the tables are bytes sampled
// bilinearly); the horizon's rows are bright and sky rays keep a transmittance alpha, ground rays 0.
TEST_F(AtmosphericsVulkan, TheSkyImageMatchesItsModelAboveAndBelowTheHorizon)
{
    query.Add(-0.4f, -0.5f, 0.77f, 1.5f, 1.43f, 1.28f);
    query.Add(0.3f, 0.6f, 0.5f, 0.1f, 0.1f, 0.12f);
    camera.Transform.row[3] = fVector4(0.0f, 250.0f, 0.0f, 1.0f);
    MakeView(8, 8, PostImage(8, 8));
    ASSERT_EQ(environment->SkySide(), 64u) << "clouds off: the cloud-disabled side";
    struct Case
    {
        const char* name;
        bool mirror, coefficients;
        uint32_t lights;
    };
    for (const Case& c : {Case{"mirror", true, false, 2}, Case{"no mirror", false, false, 2}, Case{"grey mirror", true, true, 1},
                          Case{"no lights", false, false, 0}})
    {
        SCOPED_TRACE(c.name);
        SetBool(P::kPlanetReflectionEnabled, c.mirror);
        SetBool(P::kPlanetReflectionUseCoeff, c.coefficients);
        while (query.lights.size() > c.lights)
        {
            query.lights.back()->Release();
            query.lights.pop_back();
        }
        // Two frames build both tables; the second frame's sky reads them.
        Run();
        Run();
        EXPECT_EQ(SkyTexelsOffModel(), 0u);
        const PostImage sky = Read(environment->TargetName(SkyImage::kSky));
        if (c.lights == 0)
        {
            EXPECT_EQ(sky.At(32, 10)[0], 0.0f);
            EXPECT_EQ(sky.At(32, 10)[3], 1.0f) << "no lights: black with alpha 1";
            continue;
        }
        // Just above the horizon the sky is brighter than high up, and blue leads red up there.
        EXPECT_GT(sky.At(32, 30)[2], sky.At(32, 2)[2] * 0.5f);
        EXPECT_GT(sky.At(32, 2)[2], sky.At(32, 2)[0]);
        EXPECT_GT(sky.At(32, 10)[3], 0.0f) << "a sky ray's transmittance";
        EXPECT_EQ(sky.At(32, 40)[3], 0.0f) << "a ground ray has alpha 0";
        if (c.mirror && !c.coefficients)
        {
            EXPECT_EQ(sky.At(32, 63)[0], 0.0f) << "45 degrees down, past the mirror's fade";
        }
    }
}

// A sky whose inputs hold is drawn until both lights' tables were built from them, then kept: its
// persistent target still holds the image, which stays the model's. A moved sun, other air (on
// either layer's frame) or a moved camera draws it again, and once the tables caught up the image
// kept is the model's for the new inputs, not one drawn over a table of the old air.
TEST_F(AtmosphericsVulkan, TheSkyImageIsKeptWhileNothingItReadsChanges)
{
    query.Add(-0.4f, -0.5f, 0.77f, 1.5f, 1.43f, 1.28f);
    query.Add(0.3f, 0.6f, 0.5f, 0.1f, 0.1f, 0.12f);
    camera.Transform.row[3] = fVector4(0.0f, 250.0f, 0.0f, 1.0f);
    MakeView(8, 8, PostImage(8, 8));
    for (int i = 0; i < 8; ++i)
        Run();
    EXPECT_EQ(environment->framesDrawn.load(), 8u) << "a kept image counts as the frame's sky";
    const uint64_t kept = environment->framesKept.load();
    EXPECT_GE(kept, 1u);
    EXPECT_LE(kept, 6u) << "the first frames draw while the tables fill";
    EXPECT_EQ(SkyTexelsOffModel(), 0u);
    // The air's scale heights are what the tables read: changed on the frame that builds the other
    // light's layer, the sky's first draw reads the old table of light 0.
    enum Kind { kSun, kAir, kCamera };
    struct Move
    {
        const char* name;
        Kind kind;
        float value;
    };
    for (const Move& m : {Move{"sun", kSun, -0.2f}, Move{"air on one layer's frame", kAir, 5000.0f},
                          Move{"air on the other layer's frame", kAir, 12000.0f}, Move{"camera up", kCamera, 900.0f}})
    {
        SCOPED_TRACE(m.name);
        if (m.kind == kSun)
        {
            float* d = query.lights[0]->direction;
            d[1] = m.value;
            const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (int c = 0; c < 3; ++c)
                d[c] /= n;
        }
        else if (m.kind == kAir)
            SetFloat(P::kRayleighScaleHeight0, m.value);
        else
            camera.Transform.row[3] = fVector4(0.0f, m.value, 0.0f, 1.0f);
        const uint64_t keptBefore = environment->framesKept.load();
        Run();
        EXPECT_EQ(environment->framesKept.load(), keptBefore) << "the frame of the change draws";
        for (int i = 0; i < 7; ++i)
            Run();
        EXPECT_GT(environment->framesKept.load(), keptBefore);
        EXPECT_EQ(SkyTexelsOffModel(), 0u);
        // The next move comes on the other layer's frame.
        Run();
    }
}

// From the ground (altitude 0) straight up: the zenith's texel follows the model, whose ray
// meets the cloud layer's spheres at 5500 and 9500 m (32 steps of 125 m).
TEST_F(AtmosphericsVulkan, TheZenithFromTheGroundMatchesItsModel)
{
    query.Add(0.0f, -0.8f, 0.6f, 1.0f, 1.0f, 1.0f);
    // Looking up, the screen's up towards -z.
    camera.Transform.row[1] = fVector4(0.0f, 0.0f, -1.0f, 0.0f);
    camera.Transform.row[2] = fVector4(0.0f, 1.0f, 0.0f, 0.0f);
    camera.Transform.row[3] = fVector4(0.0f, -750.0f, 0.0f, 1.0f);
    MakeView(8, 8, PostImage(8, 8));
    Run();
    Run();
    const AtmosphericsPassConstants k = Constants(0);
    EXPECT_FLOAT_EQ(k.camera[1], 0.0f);
    const float up[3] = {0, 1, 0};
    const float Rp = k.radii[0];
    EXPECT_NEAR(-Rp + std::sqrt(Rp * Rp - k.rayCloud[0]), 5500.0f, 1.0f);
    EXPECT_NEAR(-Rp + std::sqrt(Rp * Rp - k.rayCloud[1]), 9500.0f, 1.0f);
    const PostImage tables[2] = {ReadTable(0), ReadTable(1)};
    const PostImage sky = Read(environment->TargetName(SkyImage::kSky));
    float want[4], d[3];
    AtmosphericsModel::Direction(k, 32.5f / 64.0f, 32.5f / 64.0f, d);
    EXPECT_NEAR(d[1], 1.0f, 1e-3f);
    AtmosphericsModel::Sky(k, tables, d, want);
    for (uint32_t c = 0; c < 4; ++c)
        EXPECT_NEAR(sky.At(32, 32)[c], want[c], 2e-5f + 0.03f * std::fabs(want[c])) << c;
    AtmosphericsModel::Sky(k, tables, up, want);
    EXPECT_GT(want[2], want[0]) << "the zenith is blue";
}

// The composite covers the whole view's colour (what an earlier frame left there, however bright
// or dark) with the upsampled sky, its brightness curve, the sun's disc and both grains (a 4 x 4
// grain image's at a strong amount): the scene's passes draw over it afterwards.
TEST_F(AtmosphericsVulkan, TheCompositeCoversTheViewWithTheSky)
{
    // The sun straight ahead, a little up: its disc falls on the view's centre.
    query.Add(0.0f, -0.1f, -1.0f, 1.5f, 1.4f, 1.3f);
    const uint32_t w = 48, h = 32;
    PostImage image(w, h);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.001f, 2.0f);
    for (float& v : image.v)
        v = unit(random);
    for (uint32_t x = 0; x < w; ++x)
        std::fill(image.At(x, 25), image.At(x, 25) + 4, 0.0f);
    camera.AspectRatio = 1.5f;
    camera.FOVY = 0.5f;
    MakeView(w, h, image);
    PostImage grain(4, 4);
    for (float& v : grain.v)
        v = unit(random) * 0.5f;
    const f3dTextureInitData grainInit = {grain.v.data(), 64, 256};
    f3dTexture* grainTexture = device->CreateTexture2D(kRgba32f, 4, 4, 1, kf3dTexture_ShaderResource, 0, 1, &grainInit);
    ASSERT_NE(grainTexture, nullptr);
    fRenderTexture grainImage(grainTexture);
    grainTexture->Release();
    node->SetTexture("Atmospherics_Grain", &grainImage);
    SetFloat(fRenderAtmosphericsParameters::kCompositeGrainTextureAmount, 0.5f);
    SetFloat(fRenderAtmosphericsParameters::kCompositeGrainTextureUVScale, 3.0f);
    SetFloat(fRenderAtmosphericsParameters::kCompositeGrainProceduralAmount, 0.05f);
    Run();
    Run();
    const AtmosphericsPassConstants k = Constants(0);
    EXPECT_EQ(k.grain[1], 0.5f);
    const PostImage tables[2] = {ReadTable(0), ReadTable(1)};
    const PostImage blurred = Read(environment->TargetName(SkyImage::kSkyBlurred));
    const PostImage out = Read(colour->GetRenderTargetView(0));
    EXPECT_EQ(node->framesRun.load(), 2u);
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            const float* got = out.At(x, y);
            float want[3];
            AtmosphericsModel::Composite(k, blurred, tables, (x + 0.5f) / w, (y + 0.5f) / h, want);
            AtmosphericsModel::Grain(k, &grain, x, y, w, h, want);
            for (uint32_t c = 0; c < 3; ++c)
                if (!(std::fabs(got[c] - want[c]) <= 1e-4f + 0.01f * std::fabs(want[c])) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << got[c] << " want " << want[c];
            if (got[3] != 1.0f && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " alpha " << got[3];
        }
    EXPECT_EQ(wrong, 0u);
    // The sun's disc at the centre outshines the sky beside it.
    float sunUv[2];
    {
        // Where the direction towards the sun meets the screen.
        const float d[3] = {0.0f, 0.1f, 1.0f};
        const float tx = std::tan(0.25f) * 1.5f, ty = std::tan(0.25f);
        sunUv[0] = 0.5f + 0.5f * d[0] / tx;
        sunUv[1] = 0.5f - 0.5f * d[1] / ty;
    }
    const uint32_t sx = uint32_t(sunUv[0] * w), sy = uint32_t(sunUv[1] * h);
    const float centre = out.At(sx, sy)[0];
    const float beside = out.At(sx, sy + 6 < 20 ? sy + 6 : sy - 6)[0];
    EXPECT_GT(centre, 4.0f * beside) << sx << "," << sy;
}

// Under a depth pre-pass the composite shades only the open sky: where the view's depth still
// holds the cleared far plane it draws the sky, and a pixel a surface covered keeps what the
// view's colour held (the scene's passes draw it), whatever the covering depth.
TEST_F(AtmosphericsVulkan, TheCompositeDrawsTheSkyOnlyWhereThePrePassLeftTheFarPlane)
{
    query.Add(0.0f, -0.1f, -1.0f, 1.5f, 1.4f, 1.3f);
    const uint32_t w = 16, h = 8;
    PostImage image(w, h);
    for (float& v : image.v)
        v = 0.25f;
    MakeView(w, h, image);
    // No grain: the sky is the model's alone.
    SetFloat(fRenderAtmosphericsParameters::kCompositeGrainTextureAmount, 0.0f);
    SetFloat(fRenderAtmosphericsParameters::kCompositeGrainProceduralAmount, 0.0f);
    constexpr uint8_t kDepth32f = 86;
    f3dTexture* depth = device->CreateTexture2D(kDepth32f, w, h, 1, kf3dTexture_DepthStencil, 0, 1, nullptr);
    ASSERT_NE(depth, nullptr);
    f3dView* depthView = depth->GetRenderTargetView(0, 0);
    ASSERT_NE(depthView, nullptr);
    // One frame over the view's colour, reset to `image`, with its depth cleared to `cleared`.
    auto frame = [&](float cleared) {
        WriteFloats(colour->GetRenderTargetView(0), image.v.data(), w, h, 4);
        root->Table()->OnBeginRender();
        root->Table()->Execute(context);
        environment->OnBeginRender();
        environment->PrepareResources();
        environment->Prepare(context);
        environment->Execute(context);
        environment->Finish(context);
        f3dContext* dc = context->DeviceContext() ? context->DeviceContext() : f3dContext::GetCurrent();
        ASSERT_NE(dc, nullptr);
        dc->SetRenderTarget(0, colour->GetRenderTargetView(0));
        dc->SetDepthStencil(depthView);
        dc->ClearFloat(0x300, nullptr, cleared, 0);
        node->PrepareResources();
        node->Prepare(context);
        node->Execute(context);
        node->Finish(context);
        dc->SetRenderTarget(0, nullptr);
        dc->SetDepthStencil(nullptr);
    };
    for (const float covering : {0.0f, 0.5f, 0.999f})
    {
        SCOPED_TRACE(covering);
        frame(covering);
        const PostImage out = Read(colour->GetRenderTargetView(0));
        uint32_t drawn = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                drawn += std::memcmp(out.At(x, y), image.At(x, y), 4 * sizeof(float)) != 0 ? 1u : 0u;
        EXPECT_EQ(drawn, 0u) << "the sky was drawn over a covered pixel";
    }
    frame(1.0f);
    const AtmosphericsPassConstants k = Constants(0);
    const PostImage tables[2] = {ReadTable(0), ReadTable(1)};
    const PostImage blurred = Read(environment->TargetName(SkyImage::kSkyBlurred));
    const PostImage out = Read(colour->GetRenderTargetView(0));
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            const float* got = out.At(x, y);
            float want[3];
            AtmosphericsModel::Composite(k, blurred, tables, (x + 0.5f) / w, (y + 0.5f) / h, want);
            AtmosphericsModel::Grain(k, nullptr, x, y, w, h, want);
            for (uint32_t c = 0; c < 3; ++c)
                if (!(std::fabs(got[c] - want[c]) <= 1e-4f + 0.01f * std::fabs(want[c])) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << got[c] << " want " << want[c];
            if (got[3] != 1.0f && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " alpha " << got[3];
        }
    EXPECT_EQ(wrong, 0u);
    depthView->Release();
    depth->Release();
}

// A watching view whose binders' environment entry holds a cube draws no sky image: its
// composite covers the view with the cube along each pixel's direction; once the entry holds
// nothing the sky image is drawn and composited again.
TEST_F(AtmosphericsVulkan, AWatchingViewDrawsItsCubeWhileTheEnvironmentEntryHoldsOne)
{
    query.Add(0.0f, -0.5f, 0.8660254f, 1.0f, 1.0f, 1.0f);
    f3dTexture* cubeTexture = device->CreateTextureCube(kRgba32f, 4, 1, kf3dTexture_RenderTarget | kf3dTexture_ShaderResource);
    ASSERT_NE(cubeTexture, nullptr);
    // Each face its own colour: +z (ahead) is (0.25, 0.5, 0.75).
    for (uint32_t face = 0; face < 6; ++face)
    {
        std::vector<float> texels(4 * 4 * 4);
        for (uint32_t i = 0; i < 16; ++i)
            texels[4 * i] = 0.25f * float(face == 4) + 0.1f * float(face), texels[4 * i + 1] = 0.5f, texels[4 * i + 2] = 0.75f,
            texels[4 * i + 3] = 1.0f;
        WriteFloats(cubeTexture->GetRenderTargetView(uint16_t(face), 0), texels.data(), 4, 4, 4);
    }
    fRenderTexture cube(cubeTexture);
    cubeTexture->Release();
    fTextureParameterBinder entry("c_envmapDiffuseTexture", &cube);
    fArray<fShaderParameterBinder*> binders;
    binders.PushBack(&entry);
    const uint32_t w = 8, h = 8;
    PostImage image(w, h);
    for (float& v : image.v)
        v = 0.6f;
    camera.FOVY = 0.5f;
    MakeView(w, h, image, &binders, &entry);
    Run();
    EXPECT_FALSE(environment->Active());
    EXPECT_EQ(environment->framesDrawn.load(), 0u) << "no sky image while the entry holds the cube";
    EXPECT_EQ(node->cubeFrames.load(), 1u);
    const PostImage out = Read(colour->GetRenderTargetView(0));
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < w * h; ++i)
    {
        const float* got = &out.v[4 * i];
        const float want[3] = {0.65f, 0.5f, 0.75f};
        for (uint32_t c = 0; c < 3; ++c)
            if (!(std::fabs(got[c] - want[c]) <= 1e-3f) && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << i << " channel " << c << ": " << got[c] << " want " << want[c];
    }
    EXPECT_EQ(wrong, 0u);

    entry.texture = nullptr;
    Run();
    EXPECT_TRUE(environment->Active());
    EXPECT_TRUE(environment->EnvironmentMissing());
    EXPECT_EQ(environment->framesDrawn.load(), 1u);
    EXPECT_EQ(node->cubeFrames.load(), 1u) << "the sky image is composited again";
    EXPECT_EQ(node->framesRun.load(), 2u);
}

// An environment capture's face as its capture view sets it up (a square quarter turn of view from
// the capture point, the sky image following the face's size, watching the view's environment
// entry, no discs): the sky's capture, whose entry holds nothing, draws the sky image and covers
// the face with it. The image follows the sky model and the face the composite's, looking along
// the horizon (the ground's rays below it) and straight up.
TEST_F(AtmosphericsVulkan, ACaptureFaceHoldsTheSkyOfTheModel)
{
    query.Add(-0.4f, -0.5f, 0.77f, 1.5f, 1.43f, 1.28f);
    const float at[4] = {0.0f, 250.0f, 0.0f, 1.0f};
    for (int32_t face : {0, 2})
    {
        SCOPED_TRACE(face);
        camera = CubeMapPassNode::FaceCamera(at, face, 1.0f, 100.0f);
        fTextureParameterBinder entry("c_envmapDiffuseTexture", nullptr);
        fArray<fShaderParameterBinder*> binders;
        binders.PushBack(&entry);
        const uint32_t side = 16;
        colour = std::make_unique<fRenderTexture>(device, kRgba32f, side, side, kTargetFlags, 1);
        colourBinder = std::make_unique<fColourTargetBinder>(colour.get());
        PostSkyOptions options;
        options.watchEnvironment = true;
        options.discs = false;
        options.followView = true;
        options.divisor = 4;
        environment = std::make_unique<SkyImage>(&scene->pipeline, options);
        environment->SetView(side, side, pool.get(), &camera, root.get(), &binders);
        node = std::make_unique<Sky>(&scene->pipeline, options.discs);
        node->SetView(side, side, &camera, root.get(), environment.get(), &entry, colourBinder.get());
        Run();
        Run();
        EXPECT_TRUE(environment->Active());
        EXPECT_TRUE(environment->EnvironmentMissing()) << "the sky's capture has no environment";
        EXPECT_EQ(node->cubeFrames.load(), 0u);
        const PostImage tables[2] = {ReadTable(0), ReadTable(1)};
        const PostImage image = Read(environment->TargetName(SkyImage::kSky));
        const PostImage blurred = Read(environment->TargetName(SkyImage::kSkyBlurred));
        const PostImage out = Read(colour->GetRenderTargetView(0));
        const AtmosphericsPassConstants k = Constants(0);
        EXPECT_EQ(k.composite[2], 0.0f) << "no discs in a capture";
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < image.h; ++y)
            for (uint32_t x = 0; x < image.w; ++x)
            {
                float d[3], want[4];
                AtmosphericsModel::Direction(k, (x + 0.5f) / image.w, (y + 0.5f) / image.h, d);
                AtmosphericsModel::Sky(k, tables, d, want);
                for (uint32_t c = 0; c < 4; ++c)
                    if (!(std::fabs(image.At(x, y)[c] - want[c]) <= 2e-5f + 0.03f * std::fabs(want[c])) && ++wrong <= 5)
                        ADD_FAILURE() << "sky texel " << x << "," << y << " channel " << c << ": " << image.At(x, y)[c]
                                      << " want " << want[c];
            }
        uint32_t blueSky = 0;
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
            {
                const float* got = out.At(x, y);
                float want[3];
                AtmosphericsModel::Composite(k, blurred, tables, (x + 0.5f) / side, (y + 0.5f) / side, want);
                AtmosphericsModel::Grain(k, nullptr, x, y, side, side, want);
                for (uint32_t c = 0; c < 3; ++c)
                    if (!(std::fabs(got[c] - want[c]) <= 1e-4f + 0.01f * std::fabs(want[c])) && ++wrong <= 5)
                        ADD_FAILURE() << "face texel " << x << "," << y << " channel " << c << ": " << got[c] << " want " << want[c];
                float d[3];
                AtmosphericsModel::Direction(k, (x + 0.5f) / side, (y + 0.5f) / side, d);
                blueSky += d[1] > 0.05f && got[2] > got[0] ? 1 : 0;
            }
        EXPECT_EQ(wrong, 0u);
        EXPECT_GE(blueSky, face == 2 ? side * side : side * side / 3) << "the open sky is blue";
        node.reset();
        environment.reset();
    }
}

// The clouds' noise volume uploads on the driver: a 32-texel cube of half-float pairs.
TEST_F(AtmosphericsVulkan, TheNoiseVolumeIsMadeOnTheDriver)
{
    f3dTexture* volume = root->NoiseVolume(device);
    ASSERT_NE(volume, nullptr);
    EXPECT_NE(volume->Resource(), nullptr);
    EXPECT_EQ(volume->Depth(), 32u);
}
#endif
