// The water surface's patch mesh on the Vulkan driver (lavapipe in CI), with the validation layers
// watching: a small surface whose tiles take three levels of detail from a camera at one corner,
// drawn from above with the built-in water material through the renderer's own vertex and
// instance buffers into a float target.
// Every pixel of the area takes the water's colour (no tile missing, no piece misplaced, no crack
// between levels) and every pixel outside keeps the clear. A renderer made without a device, or
// drawn before any view, draws nothing.
#include "tests/render/models/ModelVulkanFixture.h"

#if KESTRO_HAVE_VULKAN
#include "render/device/f3dContext.h"
#include "render/views/system/WaterSimulatorShaders.h"
#include "render/views/system/frWaterSurfaceRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr uint8_t kWaterTestR32f = 16;
constexpr float kWaterScale = 0.25f;  // world x and z to clip x and y
constexpr float kWaterRed = 0.75f, kWaterClear = 0.25f;

// The built-in material with the view from above (clip = (x, z) scaled, depth 0.5), the colour and
// the level at 0; null, reported, when the build has no such effect.
f3dxEffect* WaterTestEffect(f3dxEffectPool* pool)
{
    f3dxEffect* effect = LoadWaterSurfaceEffect(pool);
    if (!effect)
    {
        ADD_FAILURE() << "no built-in water material";
        return nullptr;
    }
    // Written as the block holds it: the columns are the matrix's rows.
    const float viewProj[16] = {kWaterScale, 0, 0, 0, 0, 0, 0, 0, 0, kWaterScale, 0, 0, 0, 0, 0.5f, 1};
    const float colour[4] = {kWaterRed, 0, 0, 1}, level[4] = {0, 0, 0, 0};
    const struct
    {
        const char* name;
        const float* value;
    } values[] = {{"g_viewProjTransform", viewProj}, {"g_waterColour", colour}, {"g_waterLevel", level}};
    for (const auto& v : values)
        if (!effect->SetRawValue(effect->FindParameter(v.name, false), v.value))
            ADD_FAILURE() << "the material has no parameter " << v.name;
    return effect;
}

class WaterSurfaceVulkan : public AtlasVulkanFixture
{
};
} // namespace

TEST_F(WaterSurfaceVulkan, EveryPixelOfTheAreaTakesTheWaterAndNothingOutside)
{
    f3dxEffect* effect = WaterTestEffect(effects);
    ASSERT_NE(effect, nullptr);
    // 7 x 7 tiles of 1 around the origin in three levels (4, 2 and 1 cells a side).
    WaterSurfaceMeshSettings settings;
    settings.position[0] = 0.0f;
    settings.patchSize = 1.0f;
    settings.areaSizeX = 6.0f;
    settings.areaSizeZ = 6.0f;
    settings.lodCount = 3;
    const float distances[3] = {2.5f, 5.0f, 100.0f};
    std::memcpy(settings.lodDistances, distances, sizeof distances);
    frWaterSurfaceRenderer renderer(device, settings);
    ASSERT_TRUE(renderer.HasDeviceBuffers());
    ASSERT_EQ(renderer.TilesX(), 7u);

    f3dContext* context = device->ImmediateContext();
    EXPECT_EQ(renderer.Draw(context), 0u) << "no view prepared yet";
    const float camera[3] = {-3.0f, 0.5f, -3.0f};
    renderer.PrepareView(camera);
    bool levelSeen[3] = {};
    for (uint32_t iz = 0; iz <= renderer.TilesZ(); ++iz)
        for (uint32_t ix = 0; ix <= renderer.TilesX(); ++ix)
            levelSeen[renderer.VertexLod(ix, iz)] = true;
    ASSERT_TRUE(levelSeen[0] && levelSeen[1] && levelSeen[2]) << "the camera puts tiles on every level";

    const uint32_t side = 256;  // 32 pixels a world unit
    f3dView* target = device->CreateRenderTarget(kWaterTestR32f, side, side, 0x6);
    ASSERT_NE(target, nullptr);
    context->SetRenderTarget(0, target);
    const float cleared[4] = {kWaterClear, 0, 0, 0};
    context->ClearFloat(0x1, cleared, 0.0f, 0);
    effects->SetTechnique(0);
    ASSERT_TRUE(effect->Apply());
    EXPECT_EQ(renderer.Draw(context), uint32_t(renderer.Draws().Count()));
    context->SetRenderTarget(0, nullptr);

    // Tile (ix, iz) covers [o + i - g, o + i + 1 - g] with o = -3 and g = (1 - 1/4) / 2.
    const float lo = -3.0f - 0.375f, hi = lo + 7.0f, margin = 1.5f / 32.0f;
    f3dLockedRect r = target->Lock(0);
    ASSERT_NE(r.data, nullptr);
    uint32_t wrongInside = 0, wrongOutside = 0, inside = 0;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
        {
            // The pixel centre in world x and z: row 0 holds clip y = 1.
            const float wx = ((float(x) + 0.5f) / float(side) * 2.0f - 1.0f) / kWaterScale;
            const float wz = (1.0f - (float(y) + 0.5f) / float(side) * 2.0f) / kWaterScale;
            float red;
            std::memcpy(&red, static_cast<const uint8_t*>(r.data) + y * r.rowPitch + x * 4, 4);
            const bool in = wx > lo + margin && wx < hi - margin && wz > lo + margin && wz < hi - margin;
            const bool out = wx < lo - margin || wx > hi + margin || wz < lo - margin || wz > hi + margin;
            if (in)
                ++inside, wrongInside += std::fabs(red - kWaterRed) > 1e-4f ? 1 : 0;
            else if (out)
                wrongOutside += std::fabs(red - kWaterClear) > 1e-4f ? 1 : 0;
        }
    target->Unlock();
    EXPECT_GT(inside, 200u * 200u);
    EXPECT_EQ(wrongInside, 0u) << "pixels of the area left uncovered";
    EXPECT_EQ(wrongOutside, 0u) << "pixels outside the area drawn";
    target->Release();
    context->UnbindAll();
    effect->Release();
}

TEST_F(WaterSurfaceVulkan, ARebuildRemakesTheBuffersAndAPositionChangeDoesNot)
{
    WaterSurfaceMeshSettings settings;
    frWaterSurfaceRenderer renderer(device, settings);
    ASSERT_TRUE(renderer.HasDeviceBuffers());
    const float camera[3] = {100.0f, 0.0f, 0.0f};
    renderer.PrepareView(camera);
    EXPECT_EQ(renderer.Instances().Count(), 4u * renderer.InstanceCount());
    const float moved[4] = {5.0f, 1.0f, 5.0f, 0.0f};
    renderer.SetPosition(moved);
    renderer.SetSettings(renderer.Settings());
    EXPECT_EQ(renderer.MeshBuilds(), 1u);
    settings.areaSizeX = 8.0f;
    renderer.SetSettings(settings);
    EXPECT_EQ(renderer.MeshBuilds(), 2u);
    ASSERT_TRUE(renderer.HasDeviceBuffers());
    EXPECT_EQ(renderer.Draw(device->ImmediateContext()), 0u) << "the rebuilt mesh waits for a view";

    frWaterSurfaceRenderer offline(nullptr, settings);
    offline.PrepareView(camera);
    EXPECT_FALSE(offline.HasDeviceBuffers());
    EXPECT_EQ(offline.Draw(device->ImmediateContext()), 0u);
}
#endif
