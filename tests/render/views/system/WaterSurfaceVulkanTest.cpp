// The water surface's patch mesh on the Vulkan driver (lavapipe in CI), with the validation layers
// watching: a small surface whose tiles take three levels of detail from a camera at one corner,
// drawn from above with the built-in water material through the renderer's own vertex and
// instance buffers into a float target. The material's shading, over the ocean's noise alone and
// with a small gradient map, equals a CPU model of it pixel for pixel.
// Every pixel of the area takes the water's colour (no tile missing, no piece misplaced, no crack
// between levels) and every pixel outside keeps the clear. A renderer made without a device, or
// drawn before any view, draws nothing.
#include "tests/render/models/ModelVulkanFixture.h"

#if KESTRO_HAVE_VULKAN
#include "render/device/f3dContext.h"
#include "render/device/f3dTexture.h"
#include "render/views/system/WaterNoise.h"
#include "render/views/system/WaterSimulatorShaders.h"
#include "render/views/system/fRenderWaterNode.h"
#include "render/views/system/frWaterSurfaceRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr uint8_t kWaterTestR32f = 16;
constexpr float kWaterScale = 0.25f;  // world x and z to clip x and y
constexpr float kWaterRed = 0.75f, kWaterClear = 0.25f;

// The ocean's noise texture as the water node makes it (one reference for the caller).
f3dTexture* WaterTestNoise(f3dDevice* device, std::vector<float>* texels)
{
    WaterNoiseTexels(texels);
    const f3dTextureInitData init = {texels->data(), kWaterNoiseSide * 16, kWaterNoiseSide * kWaterNoiseSide * 16};
    return device->CreateTexture2D(1, kWaterNoiseSide, kWaterNoiseSide, 1, kf3dTexture_ShaderResource, 0, 1, &init);
}

// The built-in material with the view from above (clip = (x, z) scaled, depth 0.5), the colour and
// the level at 0, and the noise bound (its octaves at zero scale); null, reported, when the build
// has no such effect.
f3dxEffect* WaterTestEffect(f3dxEffectPool* pool, f3dTexture* noise)
{
    f3dxEffect* effect = LoadWaterSurfaceEffect(pool);
    if (!effect)
    {
        ADD_FAILURE() << "no built-in water material";
        return nullptr;
    }
    // Written as the block holds it: the columns are the matrix's rows.
    const float viewProj[16] = {kWaterScale, 0, 0, 0, 0, 0, 0, 0, 0, kWaterScale, 0, 0, 0, 0, 0.5f, 1};
    // The sky as the water: the flat sea's colour whatever its reflection.
    const float colour[4] = {kWaterRed, 0, 0, 1}, level[4] = {0, 0, 0, 0};
    const struct
    {
        const char* name;
        const float* value;
    } values[] = {{"g_viewProjTransform", viewProj}, {"g_waterColour", colour}, {"g_skyColour", colour}, {"g_waterLevel", level}};
    for (const auto& v : values)
        if (!effect->SetRawValue(effect->FindParameter(v.name, false), v.value))
            ADD_FAILURE() << "the material has no parameter " << v.name;
    void* const objects[1] = {noise};
    if (!effect->SetResources(effect->FindParameter("gSeaNormalMapTexture1", false), objects, 1))
        ADD_FAILURE() << "the material has no noise texture";
    return effect;
}

class WaterSurfaceVulkan : public AtlasVulkanFixture
{
};
} // namespace

TEST_F(WaterSurfaceVulkan, EveryPixelOfTheAreaTakesTheWaterAndNothingOutside)
{
    std::vector<float> noiseTexels;
    f3dTexture* noise = WaterTestNoise(device, &noiseTexels);
    ASSERT_NE(noise, nullptr);
    f3dxEffect* effect = WaterTestEffect(effects, noise);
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
    noise->Release();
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

namespace
{
// A side x side RGBA texture sampled bilinearly with wrapping.
void WaterSample(const float* texels, uint32_t side, float u, float v, float out[4])
{
    const float x = u * float(side) - 0.5f, y = v * float(side) - 0.5f;
    const float fx = std::floor(x), fy = std::floor(y);
    const float ax = x - fx, ay = y - fy;
    const int64_t n = side;
    auto wrap = [n](float i) { return uint32_t(((int64_t(i) % n) + n) % n); };
    const uint32_t ix0 = wrap(fx), ix1 = wrap(fx + 1), iy0 = wrap(fy), iy1 = wrap(fy + 1);
    for (uint32_t c = 0; c < 4; ++c)
    {
        auto at = [&](uint32_t tx, uint32_t ty) { return texels[(ty * side + tx) * 4 + c]; };
        out[c] = (at(ix0, iy0) * (1 - ax) + at(ix1, iy0) * ax) * (1 - ay) + (at(ix0, iy1) * (1 - ax) + at(ix1, iy1) * ax) * ay;
    }
}

// The material's pixel stage on the CPU.
struct WaterShadingModel
{
    const float* texels;  // the gradient map, side x side RGBA
    uint32_t side;
    const float* noise;  // the noise, kWaterNoiseSide squared RGBA
    float water[3], sky[3], camera[3], scroll[4], tiling, normalScale[2], simEnd, simBlend, foamOn, foamScale;
    float octaves[4], slopeScales[4], start[4], end[4], blend[4], movement[4][2];

    void Shade(float wx, float wz, bool maps, float out[3]) const
    {
        const float e[3] = {camera[0] - wx, camera[1], camera[2] - wz};
        const float d = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
        float sx = 0, sz = 0, foam = 0;
        for (int k = 0; k < 4; ++k)
        {
            float g[4];
            WaterSample(noise, kWaterNoiseSide, wx * tiling * octaves[k] + movement[k][0], wz * tiling * octaves[k] + movement[k][1], g);
            const float w = std::clamp((d - start[k]) / blend[k], 0.0f, 1.0f) * std::clamp((end[k] - d) / blend[k], 0.0f, 1.0f);
            sx += g[0] * slopeScales[k] * w, sz += g[1] * slopeScales[k] * w;
        }
        sx *= normalScale[1], sz *= normalScale[1];
        if (maps)
        {
            float g[4];
            WaterSample(texels, side, wx * tiling * scroll[0] + scroll[2], wz * tiling * scroll[1] + scroll[3], g);
            const float near = 1.0f - std::clamp((d - simEnd) / simBlend, 0.0f, 1.0f);
            sx += g[0] * normalScale[0] * near, sz += g[1] * normalScale[0] * near;
            foam = std::clamp(g[3] * near * foamScale, 0.0f, 1.0f) * foamOn;
        }
        const float l = std::sqrt(sx * sx + 1 + sz * sz);
        const float n[3] = {sx / l, 1 / l, sz / l};
        const float c = 1 - std::clamp((n[0] * e[0] + n[1] * e[1] + n[2] * e[2]) / d, 0.0f, 1.0f);
        const float f = 0.02f + 0.98f * c * c * c * c * c;
        for (int k = 0; k < 3; ++k)
        {
            const float w = water[k] + (sky[k] - water[k]) * f;
            out[k] = w + (1 - w) * foam;
        }
    }
};
}  // namespace

TEST_F(WaterSurfaceVulkan, TheShadingOfTheFlatSeaAndOfTheGradientMapEqualsItsCpuModel)
{
    std::vector<float> noiseTexels;
    f3dTexture* noise = WaterTestNoise(device, &noiseTexels);
    ASSERT_NE(noise, nullptr);
    f3dxEffect* effect = WaterTestEffect(effects, noise);
    ASSERT_NE(effect, nullptr);
    // A 4 x 4 gradient map: slopes in x and z and a folding amount, varying from texel to texel.
    constexpr uint32_t kSide = 4;
    std::vector<float> texels(kSide * kSide * 4);
    for (uint32_t i = 0; i < kSide * kSide; ++i)
    {
        texels[i * 4 + 0] = 0.6f * std::sin(float(i) * 1.7f);
        texels[i * 4 + 1] = 0.5f * std::cos(float(i) * 2.3f);
        texels[i * 4 + 2] = 0.0f;
        texels[i * 4 + 3] = float(i % 5) / 4.0f;
    }
    const f3dTextureInitData init = {texels.data(), kSide * 16, kSide * kSide * 16};
    f3dTexture* gradient = device->CreateTexture2D(1, kSide, kSide, 1, kf3dTexture_ShaderResource, 0, 1, &init);
    ASSERT_NE(gradient, nullptr);

    // The noise's octaves fade in and out across the distances the camera sees (1.5 to 3.3).
    const WaterShadingModel model = {texels.data(),        kSide,
                                     noiseTexels.data(),   {0.05f, 0.16f, 0.24f},
                                     {0.45f, 0.6f, 0.75f}, {0.7f, 1.5f, -0.4f},
                                     {1.0f, 1.0f, 0.1f, 0.3f}, 0.2f,
                                     {1.5f, 0.7f},         1.0f,
                                     2.0f,                 1.0f,
                                     0.8f,                 {0.7f, 1.9f, 3.1f, 0.4f},
                                     {0.3f, 0.2f, 0.1f, 0.4f}, {0.0f, 1.8f, 0.0f, 1.0f},
                                     {100.0f, 100.0f, 2.4f, 100.0f}, {1.0f, 1.0f, 0.5f, 2.0f},
                                     {{0.1f, 0.2f}, {0.3f, -0.1f}, {-0.2f, 0.05f}, {0.0f, 0.4f}}};
    const float water[4] = {model.water[0], model.water[1], model.water[2], 1}, sky[4] = {model.sky[0], model.sky[1], model.sky[2], 1};
    const float camera[4] = {model.camera[0], model.camera[1], model.camera[2], 1};
    const float scroll[8] = {model.scroll[0], model.scroll[1], model.scroll[2], model.scroll[3], 1, 1, 0, 0};
    const float tiling[4] = {model.tiling, 0, 0, 0}, normalScale[4] = {model.normalScale[0], model.normalScale[1], 1, 0.3f};
    const struct
    {
        const char* name;
        const void* value;
    } values[] = {{"g_waterColour", water},        {"g_skyColour", sky},          {"g_cameraPosition", camera},
                  {"gSeaUVScaleOffsets", scroll},  {"gSeaTilingRate", tiling},    {"gNormalMapScale", normalScale},
                  {"gSimEndDist", &model.simEnd},  {"gSimBlendWidth", &model.simBlend}, {"gEnableSeaFoam", &model.foamOn},
                  {"gSeaFoamOpacityScale", &model.foamScale}, {"gPerlinOctaves", model.octaves},
                  {"gPerlinGradientScales", model.slopeScales}, {"gPerlinStartDist", model.start},
                  {"gPerlinEndDist", model.end}, {"gPerlinBlendWidth", model.blend},
                  {"g_perlinMovement", &model.movement[0][0]}};
    for (const auto& v : values)
        ASSERT_TRUE(effect->SetRawValue(effect->FindParameter(v.name, false), v.value)) << v.name;
    // The two arrays whole (a raw value is one row).
    ASSERT_TRUE(effect->SetRawBytes(effect->FindParameter("gSeaUVScaleOffsets", false), 0, scroll, sizeof scroll));
    ASSERT_TRUE(effect->SetRawBytes(effect->FindParameter("g_perlinMovement", false), 0, model.movement, sizeof model.movement));
    void* const objects[1] = {gradient};
    ASSERT_TRUE(effect->SetResources(effect->FindParameter("gSeaNormalMapTexture0", false), objects, 1));
    // A displacement map of zeros: the maps variant's vertex stage reads one, and leaves the flat
    // sea where it is.
    const std::vector<float> still(kSide * kSide * 4, 0.0f);
    const f3dTextureInitData stillInit = {still.data(), kSide * 16, kSide * kSide * 16};
    f3dTexture* displacement = device->CreateTexture2D(1, kSide, kSide, 1, kf3dTexture_ShaderResource, 0, 1, &stillInit);
    ASSERT_NE(displacement, nullptr);
    void* const displacements[1] = {displacement};
    ASSERT_TRUE(effect->SetResources(effect->FindParameter("gSeaNormalMapTexture2", false), displacements, 1));

    // One level, 3 x 3 tiles of 1 from the origin less half the area: with one level a tile at P
    // covers [P, P + 1], so the area is [-1, 2] squared.
    WaterSurfaceMeshSettings settings;
    settings.position[0] = 0.0f;
    settings.patchSize = 1.0f;
    settings.areaSizeX = 2.0f;
    settings.areaSizeZ = 2.0f;
    settings.lodCount = 1;
    frWaterSurfaceRenderer renderer(device, settings);
    renderer.PrepareView(model.camera);
    constexpr uint32_t kTarget = 64;  // 8 pixels a world unit
    f3dContext* context = device->ImmediateContext();
    f3dView* target = device->CreateRenderTarget(1, kTarget, kTarget, 0x6);
    ASSERT_NE(target, nullptr);
    for (const int32_t maps : {0, 1})
    {
        ASSERT_TRUE(effect->SetRawValue(effect->FindParameter("g_drawsMaps", false), &maps));
        context->SetRenderTarget(0, target);
        const float cleared[4] = {-1, -1, -1, -1};
        context->ClearFloat(0x1, cleared, 0.0f, 0);
        effects->SetTechnique(0);
        ASSERT_TRUE(effect->Apply());
        ASSERT_GT(renderer.Draw(context), 0u);
        context->SetRenderTarget(0, nullptr);
        f3dLockedRect r = target->Lock(0);
        ASSERT_NE(r.data, nullptr);
        uint32_t checked = 0, wrong = 0;
        float worst = 0.0f;
        for (uint32_t y = 0; y < kTarget; ++y)
            for (uint32_t x = 0; x < kTarget; ++x)
            {
                const float wx = ((float(x) + 0.5f) / float(kTarget) * 2.0f - 1.0f) / kWaterScale;
                const float wz = (1.0f - (float(y) + 0.5f) / float(kTarget) * 2.0f) / kWaterScale;
                if (std::fabs(wx - 0.5f) > 1.4f || std::fabs(wz - 0.5f) > 1.4f)
                    continue;
                float drawn[4], expected[3];
                std::memcpy(drawn, static_cast<const uint8_t*>(r.data) + y * r.rowPitch + x * 16, 16);
                model.Shade(wx, wz, maps != 0, expected);
                ++checked;
                for (int k = 0; k < 3; ++k)
                {
                    worst = std::max(worst, std::fabs(drawn[k] - expected[k]));
                    wrong += std::fabs(drawn[k] - expected[k]) > 4e-3f ? 1 : 0;
                }
            }
        target->Unlock();
        EXPECT_GT(checked, 400u);
        EXPECT_EQ(wrong, 0u) << "variant " << maps << ", worst difference " << worst;
    }
    target->Release();
    context->UnbindAll();
    displacement->Release();
    gradient->Release();
    effect->Release();
    noise->Release();
}

// A surface's globals go whole into an effect that has them: both scroll layers of the
// two-vector array, not its first vector alone.
TEST_F(WaterSurfaceVulkan, TheGlobalsWriteEveryElementOfAnArray)
{
    f3dxEffect* material = LoadWaterSurfaceEffect(effects);
    ASSERT_NE(material, nullptr);
    const f3dxEffectParam* offsets = material->FindParameter("gSeaUVScaleOffsets", false);
    ASSERT_NE(offsets, nullptr);
    ASSERT_EQ(offsets->count, 2);
    fRenderWaterSurface surface(nullptr, 0, nullptr, nullptr);
    surface.scroll[0] = {0.125f, 0.25f, 0.0f, 1.0f, 4.0f};
    surface.scroll[1] = {0.5f, 0.75f, 0.0f, 1.0f, 2.0f};
    surface.WriteGlobals(material);
    const float expected[2][4] = {{0.25f, 0.25f, 0.125f, 0.25f}, {0.5f, 0.5f, 0.5f, 0.75f}};
    for (uint32_t i = 0; i < 2; ++i)
    {
        const auto* written = static_cast<const float*>(material->ValueAddress(offsets->location));
        ASSERT_NE(written, nullptr);
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_EQ(written[4 * i + k], expected[i][k]) << "layer " << i << " component " << k;
    }
    material->Release();
}

namespace
{
// The material's values for the displacement cases: the given camera, colours, simulated distance
// and map placement, and the gradient and displacement maps bound (the noise's octaves stay at
// zero scale, so the normal is the flat sea's wherever the gradient map is zero).
void WaterDisplacementValues(f3dxEffect* effect, const float camera[3], const float water[3], const float sky[3],
                             float simEnd, float simBlend, float tiling, const float scroll[4], float scale,
                             f3dTexture* gradient, f3dTexture* displacement)
{
    const float cameraValue[4] = {camera[0], camera[1], camera[2], 1};
    const float waterValue[4] = {water[0], water[1], water[2], 1}, skyValue[4] = {sky[0], sky[1], sky[2], 1};
    const float layers[8] = {scroll[0], scroll[1], scroll[2], scroll[3], 1, 1, 0, 0};
    const float tilingValue[4] = {tiling, 0, 0, 0}, normalScale[4] = {1, 1, scale, 0};
    const int32_t maps = 1;
    const struct
    {
        const char* name;
        const void* value;
    } values[] = {{"g_cameraPosition", cameraValue}, {"g_waterColour", waterValue}, {"g_skyColour", skyValue},
                  {"gSimEndDist", &simEnd},          {"gSimBlendWidth", &simBlend}, {"gSeaTilingRate", tilingValue},
                  {"gNormalMapScale", normalScale},  {"g_drawsMaps", &maps}};
    for (const auto& v : values)
        EXPECT_TRUE(effect->SetRawValue(effect->FindParameter(v.name, false), v.value)) << v.name;
    EXPECT_TRUE(effect->SetRawBytes(effect->FindParameter("gSeaUVScaleOffsets", false), 0, layers, sizeof layers));
    void* const g[1] = {gradient};
    void* const d[1] = {displacement};
    EXPECT_TRUE(effect->SetResources(effect->FindParameter("gSeaNormalMapTexture0", false), g, 1));
    EXPECT_TRUE(effect->SetResources(effect->FindParameter("gSeaNormalMapTexture2", false), d, 1));
}

// A 4 x 4 RGBA float texture on the device.
f3dTexture* WaterTestMap(f3dDevice* device, const std::vector<float>& texels)
{
    const f3dTextureInitData init = {texels.data(), 4 * 16, 4 * 4 * 16};
    return device->CreateTexture2D(1, 4, 4, 1, kf3dTexture_ShaderResource, 0, 1, &init);
}
}  // namespace

// The maps variant moves every vertex by the displacement map read where the flat sea lies,
// fading past the simulated distance. Seen from above, a height-only map leaves the tiles where
// they are and changes what each pixel's eye ray meets: its Fresnel term, over a black sea under a
// white sky, equals a CPU model of the displaced triangles pixel for pixel, and differs from the
// flat sea's.
TEST_F(WaterSurfaceVulkan, TheSimulatedSeaMovesItsVerticesByTheDisplacementMapAsItsCpuModel)
{
    std::vector<float> noiseTexels;
    f3dTexture* noise = WaterTestNoise(device, &noiseTexels);
    ASSERT_NE(noise, nullptr);
    f3dxEffect* effect = WaterTestEffect(effects, noise);
    ASSERT_NE(effect, nullptr);
    std::vector<float> heights(4 * 4 * 4, 0.0f), zero(4 * 4 * 4, 0.0f);
    for (uint32_t i = 0; i < 16; ++i)
        heights[i * 4 + 2] = 0.3f * std::sin(float(i) * 1.3f + 0.4f), heights[i * 4 + 3] = 1.0f;
    f3dTexture* displacement = WaterTestMap(device, heights);
    f3dTexture* gradient = WaterTestMap(device, zero);
    ASSERT_TRUE(displacement && gradient);
    // The camera low over the near edge, so that the Fresnel term follows the height closely; the
    // displacement is whole within 2 of it and gone past 3.5, which the area crosses.
    const float camera[3] = {0.5f, 0.6f, -1.6f}, black[3] = {0, 0, 0}, white[3] = {1, 1, 1};
    const float scroll[4] = {1.0f, 1.0f, 0.1f, 0.2f};
    constexpr float kTiling = 0.3f, kScale = 0.8f, kSimEnd = 2.0f, kSimBlend = 1.5f;
    WaterDisplacementValues(effect, camera, black, white, kSimEnd, kSimBlend, kTiling, scroll, kScale, gradient, displacement);

    // 3 x 3 tiles of 1 on one level: tile (ix, iz) covers [P, P + 1] at P = (ix - 1, iz - 1) with the
    // corner cell's two triangles, split from (P.x, P.z + 1) to (P.x + 1, P.z).
    WaterSurfaceMeshSettings settings;
    settings.position[0] = 0.0f;
    settings.patchSize = 1.0f;
    settings.areaSizeX = 2.0f;
    settings.areaSizeZ = 2.0f;
    settings.lodCount = 1;
    frWaterSurfaceRenderer renderer(device, settings);
    renderer.PrepareView(camera);
    // A vertex's height: the map's height at its uv, scaled, by the simulated sea's weight there.
    auto vertexHeight = [&](float x, float z) {
        float m[4];
        WaterSample(heights.data(), 4, x * kTiling * scroll[0] + scroll[2], z * kTiling * scroll[1] + scroll[3], m);
        const float d = std::sqrt((camera[0] - x) * (camera[0] - x) + camera[1] * camera[1] + (camera[2] - z) * (camera[2] - z));
        return m[2] * kScale * (1.0f - std::clamp((d - kSimEnd) / kSimBlend, 0.0f, 1.0f));
    };
    auto fresnel = [&](float wx, float wy, float wz) {
        const float e[3] = {camera[0] - wx, camera[1] - wy, camera[2] - wz};
        const float c = 1 - std::clamp(e[1] / std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]), 0.0f, 1.0f);
        return 0.02f + 0.98f * c * c * c * c * c;
    };

    constexpr uint32_t kTarget = 64;  // 8 pixels a world unit
    f3dContext* context = device->ImmediateContext();
    f3dView* target = device->CreateRenderTarget(1, kTarget, kTarget, 0x6);
    ASSERT_NE(target, nullptr);
    context->SetRenderTarget(0, target);
    const float cleared[4] = {-1, -1, -1, -1};
    context->ClearFloat(0x1, cleared, 0.0f, 0);
    effects->SetTechnique(0);
    ASSERT_TRUE(effect->Apply());
    ASSERT_GT(renderer.Draw(context), 0u);
    context->SetRenderTarget(0, nullptr);
    f3dLockedRect r = target->Lock(0);
    ASSERT_NE(r.data, nullptr);
    uint32_t checked = 0, wrong = 0, moved = 0;
    float worst = 0.0f;
    for (uint32_t y = 0; y < kTarget; ++y)
        for (uint32_t x = 0; x < kTarget; ++x)
        {
            const float wx = ((float(x) + 0.5f) / float(kTarget) * 2.0f - 1.0f) / kWaterScale;
            const float wz = (1.0f - (float(y) + 0.5f) / float(kTarget) * 2.0f) / kWaterScale;
            if (std::fabs(wx - 0.5f) > 1.45f || std::fabs(wz - 0.5f) > 1.45f)
                continue;
            // The triangle under the pixel and its heights, interpolated as the rasteriser does.
            const float px = std::floor(wx), pz = std::floor(wz), u = wx - px, v = wz - pz;
            const float h00 = vertexHeight(px, pz), h10 = vertexHeight(px + 1, pz), h01 = vertexHeight(px, pz + 1);
            const float height = u + v <= 1.0f ? h00 + u * (h10 - h00) + v * (h01 - h00)
                                               : vertexHeight(px + 1, pz + 1) * (u + v - 1.0f) + h01 * (1.0f - u) + h10 * (1.0f - v);
            float drawn;
            std::memcpy(&drawn, static_cast<const uint8_t*>(r.data) + y * r.rowPitch + x * 16, 4);
            const float expected = fresnel(wx, height, wz);
            ++checked;
            worst = std::max(worst, std::fabs(drawn - expected));
            wrong += std::fabs(drawn - expected) > 4e-3f ? 1 : 0;
            moved += std::fabs(drawn - fresnel(wx, 0.0f, wz)) > 2e-2f ? 1 : 0;
        }
    target->Unlock();
    EXPECT_GT(checked, 500u);
    EXPECT_EQ(wrong, 0u) << "worst difference " << worst;
    EXPECT_GT(moved, checked / 4) << "the displacement changes what the pixels see";
    target->Release();
    context->UnbindAll();
    displacement->Release();
    gradient->Release();
    effect->Release();
    noise->Release();
}

// Displaced in x, z and height, tiles on three levels still meet vertex for vertex: for a camera
// moving over the surface, every pixel inside the area (less the largest sideways move) takes the
// water, and the edges moved.
TEST_F(WaterSurfaceVulkan, DisplacedTilesOfDifferentLevelsStillMeetForAMovingCamera)
{
    std::vector<float> noiseTexels;
    f3dTexture* noise = WaterTestNoise(device, &noiseTexels);
    ASSERT_NE(noise, nullptr);
    f3dxEffect* effect = WaterTestEffect(effects, noise);
    ASSERT_NE(effect, nullptr);
    constexpr float kMove = 0.25f;
    std::vector<float> map(4 * 4 * 4), zero(4 * 4 * 4, 0.0f);
    for (uint32_t i = 0; i < 16; ++i)
    {
        map[i * 4 + 0] = kMove * std::sin(float(i) * 2.1f);
        map[i * 4 + 1] = kMove * std::cos(float(i) * 1.7f);
        map[i * 4 + 2] = 0.3f * std::sin(float(i) * 0.9f);
        map[i * 4 + 3] = 1.0f;
    }
    f3dTexture* displacement = WaterTestMap(device, map);
    f3dTexture* gradient = WaterTestMap(device, zero);
    ASSERT_TRUE(displacement && gradient);
    // 7 x 7 tiles of 1 around the origin in three levels, as in the flat case.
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

    const uint32_t side = 256;  // 32 pixels a world unit
    f3dView* target = device->CreateRenderTarget(kWaterTestR32f, side, side, 0x6);
    ASSERT_NE(target, nullptr);
    f3dContext* context = device->ImmediateContext();
    const float red[3] = {kWaterRed, 0, 0}, scroll[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    const float cameras[3][3] = {{-3.0f, 0.5f, -3.0f}, {0.4f, 0.8f, 0.9f}, {3.2f, 0.5f, -1.1f}};
    const float lo = -3.0f - 0.375f, hi = lo + 7.0f, margin = kMove + 1.5f / 32.0f;
    for (const auto& camera : cameras)
    {
        renderer.PrepareView(camera);
        bool levelSeen[3] = {};
        for (uint32_t iz = 0; iz <= renderer.TilesZ(); ++iz)
            for (uint32_t ix = 0; ix <= renderer.TilesX(); ++ix)
                levelSeen[renderer.VertexLod(ix, iz)] = true;
        EXPECT_TRUE(levelSeen[0] && levelSeen[1] && levelSeen[2]) << "the camera at " << camera[0] << ", " << camera[2];
        WaterDisplacementValues(effect, camera, red, red, 100.0f, 1.0f, 0.6f, scroll, 1.0f, gradient, displacement);
        context->SetRenderTarget(0, target);
        const float cleared[4] = {kWaterClear, 0, 0, 0};
        context->ClearFloat(0x1, cleared, 0.0f, 0);
        effects->SetTechnique(0);
        ASSERT_TRUE(effect->Apply());
        ASSERT_GT(renderer.Draw(context), 0u);
        context->SetRenderTarget(0, nullptr);
        f3dLockedRect r = target->Lock(0);
        ASSERT_NE(r.data, nullptr);
        uint32_t holes = 0, outside = 0;
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
            {
                const float wx = ((float(x) + 0.5f) / float(side) * 2.0f - 1.0f) / kWaterScale;
                const float wz = (1.0f - (float(y) + 0.5f) / float(side) * 2.0f) / kWaterScale;
                float value;
                std::memcpy(&value, static_cast<const uint8_t*>(r.data) + y * r.rowPitch + x * 4, 4);
                const bool drawn = std::fabs(value - kWaterRed) < 1e-4f;
                if (wx > lo + margin && wx < hi - margin && wz > lo + margin && wz < hi - margin)
                    holes += drawn ? 0 : 1;
                else if (wx < lo || wx > hi || wz < lo || wz > hi)
                    outside += drawn ? 1 : 0;
            }
        target->Unlock();
        EXPECT_EQ(holes, 0u) << "cracks between tiles, camera at " << camera[0] << ", " << camera[2];
        EXPECT_GT(outside, 0u) << "the edges moved";
    }
    target->Release();
    context->UnbindAll();
    displacement->Release();
    gradient->Release();
    effect->Release();
    noise->Release();
}
#endif
