// The world's local lights in the draws' constants: the binder gives a view the nearest lights that
// are on, camera-relative, in the global effect's pool, where every lit scene program's constants
// take them; on the Vulkan driver the shared lighting function adds a light's colour near it,
// turned by the face and falling to nothing at its radius, and a switched-off light adds nothing.
// A pixel stage that reads a culling view's tile lists adds its own tile's lights instead.
#include "render/views/system/SceneLocalLightBinder.h"

#include "render/core/material/fRenderLighting.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/views/system/ForwardPlusLightBuffers.h"
#include "render/views/system/SceneLightInterfaces.h"
#include "tests/render/device/EffectTestSupport.h"
#include "tests/support/TestPaths.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{
using namespace EffectTest;

LocalLightRecord SceneLocalTestLight(const float camera[3], float dx, float dy, float radius, bool on,
                                     const float colour[3])
{
    LocalLightRecord r{};
    r.position[0] = camera[0] + dx, r.position[1] = camera[1] + dy, r.position[2] = camera[2];
    r.kind = on ? 1u : 1u | LocalLightRecord::kSwitchedOff;
    r.radius = radius;
    r.inverseRadiusSquared = radius > 0.0f ? 1.0f / (radius * radius) : 0.0f;
    std::copy(colour, colour + 3, r.colour);
    r.spotBias = 1.0f;
    return r;
}

const float* SceneLocalPoolValue(f3dxEffect* e, const char* name, uint32_t element)
{
    const f3dxEffectParam* p = e->FindParameter(name, true);
    const auto* base = p ? static_cast<const uint8_t*>(e->ValueAddress(p->location)) : nullptr;
    return base ? reinterpret_cast<const float*>(base + 16 * element) : nullptr;
}

int32_t SceneLocalPoolCount(f3dxEffect* e)
{
    const float* v = SceneLocalPoolValue(e, "gNumLocalLights", 0);
    int32_t n = -1;
    if (v)
        std::memcpy(&n, v, 4);
    return n;
}

using SceneLocalLightBinding = EffectPoolFixture;
} // namespace

TEST_F(SceneLocalLightBinding, TheNearestLightsThatAreOnReachTheDrawsCameraRelative)
{
    const std::vector<f3dxEffect*> effects = Load(EffectWriter::WriteEffectFile({}, EffectWriter::GlobalIncludeEffect(false), false));
    ASSERT_EQ(effects.size(), 1u);
    f3dxEffect* global = effects[0];
    const float camera[3] = {100.0f, 5.0f, -40.0f}, warm[3] = {1.0f, 0.8f, 0.5f};
    // Ten lights on 1 to 10 m from the camera, farthest first, and nearer than all of them one
    // switched off and one without a radius: the arrays hold eight, the eight nearest that shine.
    std::vector<LocalLightRecord> lights;
    for (int d = 10; d >= 1; --d)
        lights.push_back(SceneLocalTestLight(camera, float(d), 0.5f, 2.0f + float(d), true, warm));
    lights.push_back(SceneLocalTestLight(camera, 0.5f, 0.0f, 4.0f, false, warm));
    lights.push_back(SceneLocalTestLight(camera, 0.25f, 0.0f, 0.0f, true, warm));
    ForwardPlusLightList list(device);
    list.OnLocalLights(lights.data(), uint32_t(lights.size()));
    SceneLocalLightBinder binder(&list);

    binder.BindLights(global, camera);
    ASSERT_EQ(SceneLocalPoolCount(global), int32_t(f3dxFormat::kSceneLocalLights));
    EXPECT_EQ(binder.LastBound(), f3dxFormat::kSceneLocalLights);
    std::vector<float> offsets;
    for (uint32_t i = 0; i < f3dxFormat::kSceneLocalLights; ++i)
    {
        const float* at = SceneLocalPoolValue(global, "gLocalLightPositionRadius", i);
        const float* colour = SceneLocalPoolValue(global, "gLocalLightColour", i);
        ASSERT_TRUE(at && colour);
        offsets.push_back(at[0]);
        EXPECT_FLOAT_EQ(at[1], 0.5f) << i;
        EXPECT_FLOAT_EQ(at[2], 0.0f) << i;
        EXPECT_FLOAT_EQ(at[3], 2.0f + at[0]) << "the radius, " << i;
        EXPECT_FLOAT_EQ(colour[0], warm[0]) << i;
        EXPECT_FLOAT_EQ(colour[2], warm[2]) << i;
        EXPECT_FLOAT_EQ(colour[3], 1.0f / (at[3] * at[3])) << "the inverse squared radius, " << i;
    }
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(offsets, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));

    // A view that ends clears the count for the draws of views without the binder.
    binder.ClearLights(global);
    EXPECT_EQ(SceneLocalPoolCount(global), 0);
    // Once every light is off, nothing is bound.
    for (LocalLightRecord& l : lights)
        l.kind |= LocalLightRecord::kSwitchedOff;
    list.OnLocalLights(lights.data(), uint32_t(lights.size()));
    binder.BindLights(global, camera);
    EXPECT_EQ(SceneLocalPoolCount(global), 0);
    EXPECT_EQ(binder.LastBound(), 0u);
}

#if KESTRO_HAVE_VULKAN && defined(KESTRO_TEST_TEXQUAD_VS) && defined(KESTRO_TEST_LAMPQUAD_PS)
namespace
{
using SceneLocalLightingVulkan = EffectVulkanFixture;

// What the lighting function gives the upward face at camera-relative x: the sky's share of the
// albedo (the sun lights the face from below) and the lamp's colour times its falloff and turn.
double SceneLocalExpected(double albedo, double colour, double x, double lampX, double lampY, double radius)
{
    const double dx = lampX - x, dy = lampY, d2 = dx * dx + dy * dy;
    const double falloff = std::clamp(1.0 - d2 / (radius * radius), 0.0, 1.0);
    const double facing = std::max(dy / std::sqrt(d2), 0.0);
    return std::min(albedo * (0.35 + colour * falloff * falloff * facing), 1.0) * 255.0;
}
} // namespace

TEST_F(SceneLocalLightingVulkan, ALampLightsTheFacesWithinItsRadiusAndASwitchedOffOneNone)
{
    SceneLitEffects effects(device, KESTRO_TEST_TEXQUAD_VS, KESTRO_TEST_LAMPQUAD_PS);
    ASSERT_TRUE(effects.global && effects.effect) << effects.error;
    f3dxEffect* global = effects.global;

    // The sun shines upwards, so the face keeps the sky's share; the lamps give the rest.
    auto* lighting = new fRenderLightingBinder(nullptr, nullptr, global);
    auto* sun = new fRenderDirectionalLight();
    const float up[4] = {0, 1, 0, 0}, white[4] = {1, 1, 1, 1};
    std::memcpy(sun->direction, up, sizeof up);
    std::memcpy(sun->colour, white, sizeof white);
    lighting->State()->AddDirectionalLight(sun);
    const float camera[3] = {100.0f, 5.0f, -40.0f}, lampColour[3] = {1.0f, 0.6f, 0.2f};
    const double albedo[3] = {0.5, 0.4, 0.3};
    const LocalLightRecord lamps[2] = {SceneLocalTestLight(camera, 1.5f, 1.0f, 2.0f, true, lampColour),
                                       SceneLocalTestLight(camera, 6.5f, 1.0f, 2.0f, false, lampColour)};
    ForwardPlusLightList list(device);
    list.OnLocalLights(lamps, 2);
    SceneLocalLightBinder binder(&list);

    f3dContext* context = device->ImmediateContext();
    auto quad = std::make_unique<TexturedQuad>(device);
    f3dView* target = device->CreateRenderTarget(35, 8, 2, 0x6);
    ASSERT_TRUE(quad->layout && quad->vertices && target);
    lighting->BindLighting({global, 0, nullptr, {0, 0, 0}, 0, false});
    binder.BindLights(global, camera);
    ASSERT_TRUE(quad->Draw(context, target, effects.effect));
    f3dLockedRect r = target->Lock(0);
    ASSERT_NE(r.data, nullptr);
    // Texel x covers camera-relative x + 0.5: under the lamp, beside it, past its radius, and
    // under the switched-off one.
    for (uint32_t column : {1u, 2u, 3u, 6u})
        for (int c = 0; c < 3; ++c)
        {
            const uint8_t texel = static_cast<uint8_t*>(r.data)[r.rowPitch + 4 * column + c];
            EXPECT_NEAR(texel, SceneLocalExpected(albedo[c], lampColour[c], column + 0.5, 1.5, 1.0, 2.0), 1.5)
                << "column " << column << ", channel " << c;
        }
    target->Unlock();

    lighting->State()->Clear();
    context->UnbindAll();
    lighting->Release();
    sun->Release();
    quad.reset();
    target->Release();
}
#endif

#if KESTRO_HAVE_VULKAN && defined(KESTRO_TEST_TEXQUAD_VS) && defined(KESTRO_TEST_TILEQUAD_PS)
namespace
{
using SceneTileLightingVulkan = EffectVulkanFixture;

// A local light as the lists and the CPU model below see it, camera-relative.
struct TileTestLight
{
    float at[3];
    float radius;
    float colour[3];
    bool on;
    float axis[3] = {0, 0, 0};
    float angle = 0.0f;  // a spot's full cone angle, 0 for a point
};

// What a pixel's light gives the upward face at camera-relative `p`: the colour times the falloff,
// the face's turn to the light and (for a spot) the cone.
double TileTestShade(const TileTestLight& l, const double p[3], int c, bool cones)
{
    const double d[3] = {l.at[0] - p[0], l.at[1] - p[1], l.at[2] - p[2]};
    const double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double falloff = std::clamp(1.0 - d2 / (double(l.radius) * l.radius), 0.0, 1.0);
    const double len = std::sqrt(d2);
    const double facing = std::max(d[1] / len, 0.0);
    double cone = 1.0;
    if (cones && l.angle > 0.0f)
    {
        const double half = std::cos(double(l.angle) / 2.0);
        const double cosToAxis = -(d[0] * l.axis[0] + d[1] * l.axis[1] + d[2] * l.axis[2]) / len;
        cone = std::clamp((cosToAxis - half) / (1.0 - half), 0.0, 1.0);
    }
    return l.colour[c] * falloff * falloff * facing * cone;
}
} // namespace

// A 40 x 20 view is three 16 x 16 tiles across (the last one cut) and two down. Every light reaches
// every pixel of its neighbours' tiles, yet a pixel adds exactly the lights of its own tile's list:
// a light listed in no tile adds nothing anywhere, a switched-off light and an index past the light
// buffers (a list left from an earlier frame) add nothing in the tile listing them, a spot adds its
// cone. With the lists' switch off the same draw takes the constants' nearest lights instead.
TEST_F(SceneTileLightingVulkan, APixelAddsExactlyTheLightsOfItsTilesList)
{
    SceneLitEffects effects(device, KESTRO_TEST_TEXQUAD_VS, KESTRO_TEST_TILEQUAD_PS, false, nullptr, true);
    ASSERT_TRUE(effects.global && effects.effect) << effects.error;
    f3dxEffect* global = effects.global;

    auto* lighting = new fRenderLightingBinder(nullptr, nullptr, global);
    auto* sun = new fRenderDirectionalLight();
    const float up[4] = {0, 1, 0, 0}, white[4] = {1, 1, 1, 1};
    std::memcpy(sun->direction, up, sizeof up);
    std::memcpy(sun->colour, white, sizeof white);
    lighting->State()->AddDirectionalLight(sun);

    const float camera[3] = {100.0f, 5.0f, -40.0f};
    const float kPi = 3.14159265f;
    const std::vector<TileTestLight> lights = {
        {{8, 1, 8}, 12, {1.0f, 0.6f, 0.2f}, true},
        {{24, 1, 8}, 12, {0.2f, 0.6f, 1.0f}, true},
        {{36, 1, 24}, 12, {1.0f, 1.0f, 1.0f}, false},
        {{20, 1, 16}, 30, {0.5f, 0.5f, 0.5f}, true},
        {{36, 3, 8}, 10, {0.9f, 0.9f, 0.4f}, true, {0, -1, 0}, kPi / 2},
    };
    std::vector<LocalLightRecord> records;
    for (const TileTestLight& l : lights)
    {
        const float world[3] = {camera[0] + l.at[0], camera[1] + l.at[1], camera[2] + l.at[2]};
        const ForwardPlusLightRecord r = l.angle > 0.0f ? ForwardPlusLightRecord::Spot(world, l.axis, l.radius, l.angle, l.colour)
                                                        : ForwardPlusLightRecord::Point(world, l.radius, l.colour);
        LocalLightRecord record{};
        std::memcpy(&record, &r, sizeof record);
        record.kind |= l.on ? 0u : LocalLightRecord::kSwitchedOff;
        records.push_back(record);
    }
    ForwardPlusLightList list(device);
    list.OnLocalLights(records.data(), uint32_t(records.size()));
    ASSERT_NE(list.Buffers(), nullptr);
    list.Buffers()->Update(40, 20);
    SceneLocalLightBinder binder(&list);

    // The lists, as the narrow phase lays them out: tile (x, y) is element 3y + x. Light 3 is in
    // none; tile (2, 1) lists the switched-off light and an index past the buffers.
    const std::vector<std::vector<uint32_t>> tileLists = {{0}, {1}, {4}, {0, 1}, {1}, {2, 99}};
    std::vector<uint32_t> tiles, indices;
    for (const std::vector<uint32_t>& t : tileLists)
    {
        tiles.push_back(uint32_t(indices.size()));
        tiles.push_back(uint32_t(t.size()));
        indices.insert(indices.end(), t.begin(), t.end());
    }
    f3dBuffer* tileBuffer = device->CreateBuffer(0, uint32_t(tiles.size()), kf3dBuffer_Structured | kf3dBuffer_Immutable, 4, tiles.data());
    f3dBuffer* indexBuffer =
        device->CreateBuffer(0, uint32_t(indices.size()), kf3dBuffer_Structured | kf3dBuffer_Immutable, 4, indices.data());
    ASSERT_TRUE(tileBuffer && indexBuffer);
    auto setBuffer = [global](const char* name, f3dBuffer* buffer) {
        const f3dxEffectParam* p = global->FindParameter(name, true);
        ASSERT_NE(p, nullptr) << name;
        void* object = buffer;
        global->SetResources(p, &object, 1);
    };
    auto setValue = [global](const char* name, const void* value) {
        const f3dxEffectParam* p = global->FindParameter(name, true);
        ASSERT_NE(p, nullptr) << name;
        global->SetRawValue(p, value);
    };
    setBuffer("g_forwardPlusLightCullingData", list.Buffers()->CullBuffer());
    setBuffer("g_forwardPlusLightExtraData", list.Buffers()->ExtraBuffer());
    setBuffer("g_forwardPlusTileData", tileBuffer);
    setBuffer("g_forwardPlusLightIndexData", indexBuffer);
    const int32_t columns = 3;
    const float scale[2] = {1.0f / 16.0f, 1.0f / 16.0f};
    setValue("g_forwardPlusTileDimensionX", &columns);
    setValue("g_forwardPlusScreenToTileScalers", scale);

    f3dContext* context = device->ImmediateContext();
    auto quad = std::make_unique<TexturedQuad>(device);
    const uint32_t w = 40, h = 20;
    f3dView* target = device->CreateRenderTarget(35, w, h, 0x6);
    ASSERT_TRUE(quad->layout && quad->vertices && target);
    lighting->BindLighting({global, 0, nullptr, {0, 0, 0}, 0, false});
    binder.BindLights(global, camera);

    const double albedo[3] = {0.5, 0.4, 0.3};
    // Reads the draw and compares every pixel with the model; `pixelLights` gives a pixel's lights.
    auto check = [&](const char* what, const std::function<std::vector<uint32_t>(uint32_t, uint32_t)>& pixelLights, bool cones) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(quad->Draw(context, target, effects.effect));
        f3dLockedRect r = target->Lock(0);
        ASSERT_NE(r.data, nullptr);
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                const double p[3] = {x + 0.5, 0.0, y + 0.5};
                for (int c = 0; c < 3; ++c)
                {
                    double local = 0.0;
                    for (uint32_t l : pixelLights(x, y))
                        local += TileTestShade(lights[l], p, c, cones);
                    const double want = std::min(albedo[c] * 0.35 + albedo[c] * local, 1.0) * 255.0;
                    const uint8_t texel = static_cast<uint8_t*>(r.data)[y * r.rowPitch + 4 * x + c];
                    if (std::fabs(texel - want) > 1.5 && wrong++ < 8)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": " << int(texel) << ", want " << want;
                }
            }
        target->Unlock();
        EXPECT_EQ(wrong, 0u);
    };
    const uint32_t on = 1;
    setValue("g_forwardPlusPointLightEnable", &on);
    check("the tile lists", [&](uint32_t x, uint32_t y) {
        std::vector<uint32_t> listed;
        for (uint32_t l : tileLists[(y / 16) * 3 + x / 16])
            if (l < lights.size() && lights[l].on)
                listed.push_back(l);
        return listed;
    }, true);
    const uint32_t off = 0;
    setValue("g_forwardPlusPointLightEnable", &off);
    check("the constants", [&](uint32_t, uint32_t) { return std::vector<uint32_t>{0, 1, 3, 4}; }, false);

    lighting->State()->Clear();
    context->UnbindAll();
    for (const char* name : {"g_forwardPlusLightCullingData", "g_forwardPlusLightExtraData", "g_forwardPlusTileData", "g_forwardPlusLightIndexData"})
        setBuffer(name, nullptr);
    lighting->Release();
    sun->Release();
    quad.reset();
    target->Release();
    tileBuffer->Release();
    indexBuffer->Release();
}
#endif
