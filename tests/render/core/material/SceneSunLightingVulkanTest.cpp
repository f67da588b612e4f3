// The scene's sun reaches a scene shader on the Vulkan driver (lavapipe in CI, validation layers
// on): the lighting binder writes the directional light into the global effect's pool constants,
// a scene effect whose constants take them (the effect writer's AddSceneLighting) fills them from
// the same pool, and the shared lighting function leaves a face turned to the sun
// its full colour and a face turned away the sky's share; without a light the colour stays.
#include "render/core/material/fRenderLighting.h"
#include "render/device/f3dTexture.h"
#include "tests/render/device/EffectTestSupport.h"
#include "tests/support/TestPaths.h"

#include <memory>

#if KESTRO_HAVE_VULKAN && defined(KESTRO_TEST_TEXQUAD_VS) && defined(KESTRO_TEST_SUNQUAD_PS)
namespace
{
using namespace EffectTest;

using SceneSunLightingVulkan = EffectVulkanFixture;
} // namespace

TEST_F(SceneSunLightingVulkan, SunlitFacesTakeTheirColourAndShadedOnesTheSkysShare)
{
    SceneLitEffects effects(device, KESTRO_TEST_TEXQUAD_VS, KESTRO_TEST_SUNQUAD_PS);
    ASSERT_TRUE(effects.global && effects.effect) << effects.error;
    f3dxEffect* global = effects.global;
    f3dxEffect* effect = effects.effect;

    auto* binder = new fRenderLightingBinder(nullptr, nullptr, global);
    EXPECT_EQ(binder->Constants()->dirCapacity, 3u);
    auto* sun = new fRenderDirectionalLight();
    const float down[4] = {0, -1, 0, 0}, colour[4] = {1.5f, 1.4f, 1.3f, 1};
    std::memcpy(sun->direction, down, sizeof down);
    std::memcpy(sun->colour, colour, sizeof colour);

    f3dContext* context = device->ImmediateContext();
    auto quad = std::make_unique<TexturedQuad>(device);
    f3dView* target = device->CreateRenderTarget(35, 8, 2, 0x6);
    ASSERT_TRUE(quad->layout && quad->vertices && target);
    // Each half's colour: (left, right) as drawn with the light set (or not).
    auto draw = [&](bool lit, uint8_t left[3], uint8_t right[3]) {
        binder->State()->Clear();
        if (lit)
            binder->State()->AddDirectionalLight(sun);
        binder->BindLighting({global, 0, nullptr, {0, 0, 0}, 0, false});
        ASSERT_TRUE(quad->Draw(context, target, effect));
        f3dLockedRect r = target->Lock(0);
        ASSERT_NE(r.data, nullptr);
        std::memcpy(left, static_cast<uint8_t*>(r.data) + r.rowPitch + 4, 3);
        std::memcpy(right, static_cast<uint8_t*>(r.data) + r.rowPitch + 6 * 4, 3);
        target->Unlock();
    };
    const float albedo[3] = {0.8f, 0.6f, 0.4f};
    uint8_t left[3], right[3];
    draw(true, left, right);
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_NEAR(left[c], albedo[c] * 255.0f, 1.5) << "the sunlit face, channel " << c;
        EXPECT_NEAR(right[c], albedo[c] * 0.35f * 255.0f, 1.5) << "the shaded face, channel " << c;
    }
    draw(false, left, right);
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_NEAR(left[c], albedo[c] * 255.0f, 1.5) << "no light, channel " << c;
        EXPECT_NEAR(right[c], albedo[c] * 255.0f, 1.5) << "no light, channel " << c;
    }

    binder->State()->Clear();
    context->UnbindAll();
    binder->Release();
    sun->Release();
    quad.reset();
    target->Release();
}
#endif
