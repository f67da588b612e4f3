// The froxel volume of aerial perspective: its slices per quality, the constant block, the
// published distance values, quality 0 declaring nothing, and on the Vulkan driver (lavapipe in
// CI, validation layers on; not in sanitizer builds) its transmittance against a CPU integration
// and its colour without and with lights.
#include "kestro/src/core/kestromath/fHalfFloat.h"
#include "kestro/src/core/symbols/SymbolTable.h"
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

#include <gtest/gtest.h>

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
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRO_FROXELS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTRO_FROXELS_SANITIZED 1
#endif
#endif

#if KESTRO_HAVE_VULKAN && !defined(KESTRO_FROXELS_SANITIZED)
using VolumeAtmosphericsVulkan = EffectVulkanFixture;

// Every height of the view lies far below the planet radius, so the air's densities are 1 and
// the transmittance up to slice k is exp(-(beta_R + beta_Mext) x MaxDistance ((k + 1) / N)^3);
// without lights the colour is 0, with the sun it is not.
TEST_F(VolumeAtmosphericsVulkan, TransmittanceMatchesTheIntegralAndLightsGiveColour)
{
    if (!device)
        return;
    ScenePipeline scene(SceneTestSettings(device));
    fRenderTargetPool pool(device);
    std::vector<float> ones(16 * 4 * 4, 1.0f);
    for (uint32_t i = 3; i < ones.size(); i += 4)
        ones[i] = 0.5f;
    for (const char* name : {"Atmospherics_RTLut0", "Atmospherics_RTLut1"})
    {
        const SymbolHandle n = pool.DeclareTarget(name, 16, 4, 1, kf3dTexture_ShaderResource | kf3dTexture_RenderTarget, 1, 0, 1);
        pool.LockTarget(n).persistent = 1;
        f3dView* v = pool.GetRenderTargetView(pool.GetHandle(n).slot, 0);
        ASSERT_NE(v, nullptr);
        f3dLockedRect r = v->Lock(1);
        ASSERT_NE(r.data, nullptr);
        for (uint32_t y = 0; y < 4; ++y)
            std::memcpy(static_cast<uint8_t*>(r.data) + y * r.rowPitch, &ones[y * 64], 256);
        v->Unlock();
    }
    frCamera camera;
    SunFlareTestCamera(camera, 16.0f / 9.0f);
    camera.DirtyFlags |= frCamera::DirtyAll;
    camera.UpdateViewProjection();
    fRenderAtmosphericsNode root(1);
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
                    const float got = fHalfToFloat(texel[3]);
                    if (std::fabs(got - lum) > 2e-3f + 2e-3f * lum && ++wrong <= 5)
                        ADD_FAILURE() << "froxel " << x << "," << y << "," << z << ": " << got << " want " << lum;
                    for (uint32_t c = 0; c < 3; ++c)
                        colour += std::fabs(fHalfToFloat(texel[c]));
                }
        s->Unlock();
        EXPECT_EQ(wrong, 0u);
        if (lit)
            EXPECT_GT(colour, 0.0);
        else
            EXPECT_EQ(colour, 0.0) << "no lights, no colour";
    }
}
#endif
