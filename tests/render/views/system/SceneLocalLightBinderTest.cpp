// The world's local lights in the draws' constants: the binder gives a view the nearest lights that
// are on, camera-relative, in the global effect's pool, where every lit scene program's constants
// take them; on the Vulkan driver the shared lighting function adds a light's colour near it,
// turned by the face and falling to nothing at its radius, and a switched-off light adds nothing.
#include "render/views/system/SceneLocalLightBinder.h"

#include "render/core/material/fRenderLighting.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/views/system/SceneLightInterfaces.h"
#include "tests/render/device/EffectTestSupport.h"
#include "tests/support/TestPaths.h"

#include <algorithm>
#include <cmath>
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
