// The froxel volume of aerial perspective: its slices per quality, the constant block, the
// published distance values, quality 0 declaring nothing, and on the Vulkan driver (lavapipe in
// CI, validation layers on; not in sanitizer builds) its transmittance against a CPU integration
// and its colour without lights and with one against a CPU model of the single scattering.
#include "kestro/src/core/kestromath/fHalfFloat.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/atmosphere/AtmosphericsPassConstants.h"
#include "render/atmosphere/fRenderAtmosphericsLutNode.h"
#include "render/atmosphere/fRenderAtmosphericsNode.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dSurface.h"
#include "render/device/f3dTexture.h"
#include "render/post/Clouds/fRenderCloudsNode.h"
#include "render/post/VolumeAtmospherics/fRenderVolumeAtmosphericsNode.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/device/DeviceTestSupport.h"
#include "tests/render/device/EffectTestSupport.h"
#include "tests/render/device/VulkanDeviceFixture.h"
#include "tests/render/post/SunFlareTestSupport.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
class VolumeAtmospherics : public RecordingDeviceFixture
{
protected:
    void SetUp() override
    {
        RecordingDeviceFixture::SetUp();
        SymbolTable::CreateGlobal();
        scene = std::make_unique<ScenePipeline>(SceneTestSettings(device));
        pool = std::make_unique<fRenderTargetPool>(device);
        SunFlareTestCamera(camera, 16.0f / 9.0f);
        camera.DirtyFlags |= frCamera::DirtyAll;
        camera.UpdateViewProjection();
    }
    void TearDown() override
    {
        pool.reset();
        scene.reset();
        SymbolTable::ReleaseGlobal();
        RecordingDeviceFixture::TearDown();
    }
    std::unique_ptr<ScenePipeline> scene;
    std::unique_ptr<fRenderTargetPool> pool;
    frCamera camera;
};
}  // namespace

// Quality 1 to 3 declare 16 x 16 x 16, 32, 64 texels; quality 0 declares nothing and never runs.
TEST_F(VolumeAtmospherics, QualityChoosesTheSlicesAndZeroDeclaresNothing)
{
    fRenderVolumeAtmosphericsNode node(&scene->pipeline);
    const uint32_t slices[4] = {0, 16, 32, 64};
    for (int32_t q : {1, 2, 3, 0})
    {
        SCOPED_TRACE(q);
        node.SetView(1920, 1080, q, pool.get(), &camera, nullptr, nullptr, nullptr);
        EXPECT_EQ(node.Slices(), slices[q]);
        const SymbolHandle name("VolumeAtmospherics_Output");
        ASSERT_EQ(pool->HasTarget(name), q != 0);
        if (q)
        {
            const fRenderTargetDesc& d = pool->GetHandle(name).desc;
            EXPECT_EQ(d.width, 16u);
            EXPECT_EQ(d.height, 16u);
            EXPECT_EQ(d.depth, slices[q]);
            EXPECT_EQ(d.format, 38u);
        }
    }
    // Without the clouds' constants the pass does not run.
    node.SetView(1920, 1080, 1, pool.get(), &camera, nullptr, nullptr, nullptr);
    node.Execute(scene->pipeline.GetRenderContext());
    EXPECT_EQ(node.framesRun.load(), 0u);
}

// The block byte for byte, and the published values following their parameters.
TEST_F(VolumeAtmospherics, ConstantsAndPublishedDistances)
{
    fRenderVolumeAtmosphericsNode node(&scene->pipeline);
    node.SetView(640, 360, 1, pool.get(), &camera, nullptr, nullptr, nullptr);
    const VolumeAtmosphericsData k = node.BuildConstants();
    uint8_t bytes[160];
    std::memcpy(bytes, &k, sizeof bytes);
    auto at = [&](uint32_t offset) {
        float v;
        std::memcpy(&v, bytes + offset, 4);
        return v;
    };
    EXPECT_EQ(at(0), 640.0f);
    EXPECT_EQ(at(4), 360.0f);
    EXPECT_EQ(at(16), 1.0f / 16.0f);
    EXPECT_EQ(at(24), 1.0f / 16.0f);
    EXPECT_EQ(at(28), 15000.0f);
    EXPECT_EQ(at(32 + 4 * 1), camera.ViewProjection.row[0].f[1]) << "row by row";
    fMatrix44 inverse;
    fMatrix44::Inverse(inverse, camera.ViewProjection);
    EXPECT_EQ(at(96 + 4 * 1), inverse.row[1].f[0]) << "transposed";
    EXPECT_EQ(at(96 + 4 * 14), inverse.row[2].f[3]);

    EXPECT_EQ(node.PublishedValue(fRenderVolumeAtmosphericsNode::kMaxDistance), 15000.0f);
    node.FindParameter(fRenderVolumeAtmosphericsNode::kDistanceScale)->CopyFrom(fRenderParameterFloat("x", 2.5f, 0, 5, true));
    EXPECT_EQ(node.PublishedValue(fRenderVolumeAtmosphericsNode::kDistanceScale), 2.5f);

    // The view's material list takes the three values under their published names, a change
    // reaching the binder a material reads, then the screen record (all 0 until the volume holds
    // a frame, so materials leave their colours alone) and the volume.
    fShaderParameterBinder* binders[VolumeAtmosphericsControl::kViewBinders] = {};
    ASSERT_EQ(node.ViewBinders(binders), 5u);
    EXPECT_STREQ(static_cast<fFloat4ParameterBinder*>(binders[3])->Name(), "gVolumeAtmosphericsScreen");
    EXPECT_EQ(static_cast<fFloat4ParameterBinder*>(binders[3])->value.w, 0.0f);
    EXPECT_STREQ(static_cast<fParameterBinderBase*>(binders[4])->Name(), "gVolumeAtmosphericsTexture");
    const char* const names[3] = {"gVolumeAtmosphericsMaxDistance", "gVolumeAtmosphericsDistanceOffset",
                                  "gVolumeAtmosphericsDistanceScale"};
    const float values[3] = {15000.0f, 0.0f, 2.5f};
    for (uint32_t i = 0; i < 3; ++i)
    {
        auto* binder = static_cast<fFloatParameterBinder*>(binders[i]);
        EXPECT_STREQ(binder->Name(), names[i]);
        EXPECT_EQ(binder->value, values[i]) << names[i];
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRO_FROXELS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTRO_FROXELS_SANITIZED 1
#endif
#endif

#if KESTRO_HAVE_VULKAN && !defined(KESTRO_FROXELS_SANITIZED) && defined(KESTRO_TEST_TEXQUAD_VS) && \
    defined(KESTRO_TEST_AERIALQUAD_PS)
namespace
{
// The volume's value at texture coordinates (u, v) and slice coordinate w (texel k's centre at
// k + 0.5), filtered linearly and clamped as the scene's sampler is.
std::array<float, 4> SampleVolume(const std::vector<float>& volume, float u, float v, float w)
{
    const float at[3] = {u * 16.0f - 0.5f, v * 16.0f - 0.5f, w - 0.5f};
    int32_t lo[3];
    float f[3];
    for (uint32_t a = 0; a < 3; ++a)
    {
        const float c = std::clamp(at[a], 0.0f, 15.0f);
        lo[a] = std::min(int32_t(c), 14);
        f[a] = c - float(lo[a]);
    }
    std::array<float, 4> out{};
    for (uint32_t corner = 0; corner < 8; ++corner)
    {
        float weight = 1.0f;
        uint32_t i[3];
        for (uint32_t a = 0; a < 3; ++a)
        {
            const bool high = (corner >> a) & 1;
            i[a] = uint32_t(lo[a] + (high ? 1 : 0));
            weight *= high ? f[a] : 1.0f - f[a];
        }
        for (uint32_t c = 0; c < 4; ++c)
            out[c] += weight * volume[4 * (i[0] + 16 * (i[1] + 16 * i[2])) + c];
    }
    return out;
}

// A scene effect that samples the froxel volume (SceneLighting.glsl's SceneAerial, the effect
// writer's AddSceneAerialTexture) puts the air the pass filled over its colour: colour x
// transmittance + scattered light at its screen tile and distance, and half that air at half the
// end of slice 0; before the volume holds a frame the colour stays as it is.
void ExpectScenePixelsSeeTheAir(const fRenderVolumeAtmosphericsNode& node, f3dTexture* texture, const std::vector<float>& volume)
{
    f3dDevice* device = texture ? texture->Device() : nullptr;
    ASSERT_NE(device, nullptr);
    EffectTest::SceneLitEffects effects(device, KESTRO_TEST_TEXQUAD_VS, KESTRO_TEST_AERIALQUAD_PS, true);
    ASSERT_TRUE(effects.global && effects.effect) << effects.error;
    f3dxEffect* global = effects.global;
    const char* const names[3] = {"gVolumeAtmosphericsMaxDistance", "gVolumeAtmosphericsDistanceOffset",
                                  "gVolumeAtmosphericsDistanceScale"};
    for (uint32_t p = 0; p < 3; ++p)
    {
        const float value = node.PublishedValue(p);
        ASSERT_TRUE(global->SetRawValue(global->FindParameter(names[p], true), &value)) << names[p];
    }
    void* const objects[1] = {texture};
    ASSERT_TRUE(global->SetResources(global->FindParameter("gVolumeAtmosphericsTexture", true), objects, 1));
    f3dContext* context = device->ImmediateContext();
    auto quad = std::make_unique<EffectTest::TexturedQuad>(device);
    f3dView* target = device->CreateRenderTarget(fRenderVolumeAtmosphericsNode::kFormat, 64, 36, 0x6);
    ASSERT_TRUE(quad->layout && quad->vertices && target);
    const float albedo[3] = {0.8f, 0.6f, 0.4f};
    const uint32_t pixels[4][2] = {{3, 5}, {20, 30}, {40, 8}, {61, 33}};
    for (bool filled : {false, true})
    {
        SCOPED_TRACE(filled);
        const fBinderFloat4 screen = filled ? node.PublishedScreen() : fBinderFloat4{};
        if (filled)
        {
            EXPECT_EQ(screen.x, 1.0f / 64.0f);
            EXPECT_EQ(screen.y, 1.0f / 36.0f);
            EXPECT_EQ(screen.z, 16.0f);
            EXPECT_EQ(screen.w, 1.0f);
        }
        ASSERT_TRUE(global->SetRawValue(global->FindParameter("gVolumeAtmosphericsScreen", true), &screen));
        ASSERT_TRUE(quad->Draw(context, target, effects.effect));
        f3dLockedRect r = target->Lock(0);
        ASSERT_NE(r.data, nullptr);
        for (const auto& px : pixels)
        {
            uint16_t texel[4];
            std::memcpy(texel, static_cast<const uint8_t*>(r.data) + size_t(px[1]) * r.rowPitch + 8 * px[0], 8);
            const bool near = px[0] < 32;
            std::array<float, 4> air = SampleVolume(volume, (float(px[0]) + 0.5f) / 64.0f, (float(px[1]) + 0.5f) / 36.0f,
                                                    near ? 0.5f : 10.5f);
            if (near)
                air = {air[0] * 0.5f, air[1] * 0.5f, air[2] * 0.5f, 0.5f + air[3] * 0.5f};
            for (uint32_t c = 0; c < 3; ++c)
            {
                const float want = filled ? albedo[c] * air[3] + air[c] : albedo[c];
                EXPECT_NEAR(fHalfToFloat(texel[c]), want, 4e-3f + 4e-3f * want)
                    << "pixel " << px[0] << "," << px[1] << " channel " << c;
            }
        }
        target->Unlock();
    }
    context->UnbindAll();
    quad.reset();
    target->Release();
}
// The colour a froxel of tile (x, y) holds up to slice z with one light in a table that passes
// it whole and air of density 1: the light's single scattering towards the camera summed over
// slices 0 to z, each slice's scattering seen through the transmittance up to its far end.
std::array<float, 3> FroxelColour(const SharedCloudData& k, const VolumeAtmosphericsData& c, uint32_t x, uint32_t y, uint32_t z)
{
    const float ndc[2] = {2.0f * (float(x) + 0.5f) / 16.0f - 1.0f, 2.0f * (1.0f - (float(y) + 0.5f) / 16.0f) - 1.0f};
    // A row vector times the matrix that holds a column per row.
    auto times = [&](float depth, float out[4]) {
        const float v[4] = {ndc[0], ndc[1], depth, 1.0f};
        for (uint32_t col = 0; col < 4; ++col)
        {
            out[col] = 0.0f;
            for (uint32_t r = 0; r < 4; ++r)
                out[col] += v[r] * c.viewProjInv[4 * col + r];
        }
    };
    float A[4], B[4];
    times(1.0f, A);
    times(0.0f, B);
    float d[3], length = 0.0f;
    for (uint32_t a = 0; a < 3; ++a)
    {
        d[a] = B[a] / B[3] - A[a] / A[3];
        length += d[a] * d[a];
    }
    float mu = 0.0f;
    for (uint32_t a = 0; a < 3; ++a)
        mu -= d[a] / std::sqrt(length) * k.lightDirection0[a];
    const float pR = 0.0596830f * (1.0f + mu * mu);
    const float q = 1.0f - k.phaseSchlickK1[0] * mu;
    const float pM = k.phaseSchlickK2[0] / (q * q);
    std::array<float, 3> colour{};
    for (uint32_t j = 0; j <= z; ++j)
    {
        const float s0 = c.maxDistance * std::pow(float(j) / 16.0f, 3.0f), s1 = c.maxDistance * std::pow(float(j + 1) / 16.0f, 3.0f);
        for (uint32_t a = 0; a < 3; ++a)
            colour[a] += std::exp(-(k.betaRayleigh[a] + k.betaMieExt) * s1) * (s1 - s0) *
                         (pR * k.betaRayleigh[a] + pM * k.betaMie[a]) * k.lightColour0[a];
    }
    return colour;
}
}  // namespace

using VolumeAtmosphericsVulkan = EffectVulkanFixture;

// Every height of the view lies far below the planet radius, so the air's densities are 1 and
// the transmittance up to slice k is exp(-(beta_R + beta_Mext) x MaxDistance ((k + 1) / N)^3);
// without lights the colour is 0, with the sun it is each slice's single scattering summed from
// the camera.
TEST_F(VolumeAtmosphericsVulkan, TransmittanceMatchesTheIntegralAndLightsGiveColour)
{
    if (!device)
        return;
    ScenePipeline scene(SceneTestSettings(device));
    fRenderTargetPool pool(device);
    frCamera camera;
    SunFlareTestCamera(camera, 16.0f / 9.0f);
    camera.DirtyFlags |= frCamera::DirtyAll;
    camera.UpdateViewProjection();
    fRenderAtmosphericsNode root(1);
    // The world's table: all light passes, alpha one half, in both layers.
    std::vector<uint8_t> ones(kAtmosphericsTableWidth * kAtmosphericsTableHeight * 4, 255);
    for (size_t i = 3; i < ones.size(); i += 4)
        ones[i] = 128;
    const uint8_t* layers[2] = {ones.data(), ones.data()};
    ASSERT_TRUE(root.Table()->CreateTargets(device, layers));
    for (bool lit : {false, true})
    {
        SCOPED_TRACE(lit);
        TestDirectionalLights lights;
        if (lit)
            lights.Add(0.0f, -0.5f, 1.0f, 2.0f, 2.0f, 2.0f);
        fRenderCloudsNode clouds(&scene.pipeline, &pool, &camera, &lights, &root);
        clouds.Skip(nullptr);
        fRenderVolumeAtmosphericsNode node(&scene.pipeline);
        node.SetView(64, 36, 1, &pool, &camera, &lights, &root, &clouds);
        node.Execute(scene.pipeline.GetRenderContext());
        ASSERT_EQ(node.framesRun.load(), 1u);
        f3dSurface* s = pool.GetSurface(pool.GetHandle(node.OutputName()).slot);
        ASSERT_NE(s, nullptr);
        const f3dLockedRect r = s->Lock();
        ASSERT_NE(r.data, nullptr);
        const SharedCloudData k = clouds.BuildSharedConstants();
        const VolumeAtmosphericsData constants = node.BuildConstants();
        std::vector<float> volume(16 * 16 * 16 * 4);
        double colour = 0.0;
        uint32_t wrong = 0;
        for (uint32_t z = 0; z < 16; ++z)
            for (uint32_t y = 0; y < 16; ++y)
                for (uint32_t x = 0; x < 16; ++x)
                {
                    uint16_t texel[4];
                    std::memcpy(texel, static_cast<const uint8_t*>(r.data) + size_t(z) * r.depthPitch + size_t(y) * r.rowPitch + 8 * x, 8);
                    const float d = 15000.0f * std::pow(float(z + 1) / 16.0f, 3.0f);
                    float lum = 0.0f;
                    const float w[3] = {0.2125f, 0.7154f, 0.0721f};
                    for (uint32_t c = 0; c < 3; ++c)
                        lum += w[c] * std::exp(-(k.betaRayleigh[c] * d + k.betaMieExt * d));
                    for (uint32_t c = 0; c < 4; ++c)
                        volume[4 * (x + 16 * (y + 16 * z)) + c] = fHalfToFloat(texel[c]);
                    const float got = fHalfToFloat(texel[3]);
                    if (std::fabs(got - lum) > 2e-3f + 2e-3f * lum && ++wrong <= 5)
                        ADD_FAILURE() << "froxel " << x << "," << y << "," << z << ": " << got << " want " << lum;
                    for (uint32_t c = 0; c < 3; ++c)
                        colour += std::fabs(fHalfToFloat(texel[c]));
                    if (!lit)
                        continue;
                    const std::array<float, 3> want = FroxelColour(k, constants, x, y, z);
                    for (uint32_t c = 0; c < 3; ++c)
                        if (std::fabs(fHalfToFloat(texel[c]) - want[c]) > 1e-6f + 4e-3f * want[c] && ++wrong <= 5)
                            ADD_FAILURE() << "froxel " << x << "," << y << "," << z << " channel " << c << ": "
                                          << fHalfToFloat(texel[c]) << " want " << want[c];
                }
        s->Unlock();
        EXPECT_EQ(wrong, 0u);
        if (lit)
            EXPECT_GT(colour, 0.0);
        else
            EXPECT_EQ(colour, 0.0) << "no lights, no colour";
        if (lit)
            ExpectScenePixelsSeeTheAir(node, pool.GetHandle(node.OutputName()).GetTexture(), volume);
    }
}
#endif
