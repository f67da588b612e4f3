// The "Light" component: its colour packing (linear and from gamma space), shadow-caster
// registration by complexity, and its lights and updates as the world's lighting receives them
// through the apply step and the 'fplu' messages.
#include "render/views/system/LightComponentManager.h"

#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/material/fRenderLighting.h"
#include "render/views/RenderComponentTable.h"
#include "render/views/ShadowCasterRegistry.h"
#include "render/views/system/SceneLightingSystem.h"
#include "tests/render/views/SceneGraphTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
// Gives one light whose figures are easy to trace: green 0.5 falls on a byte rounding tie, radius
// 4 gives an inverse square of 1/16, and intensity 2 shows whether the colour was scaled. Kind 0
// ends up as a directional light and kinds 1 and 2 as local ones, 2 being the spot light.
LightSpec LightTestSpec(int32_t kind, int32_t complexity = 0)
{
    LightSpec s{};
    s.red = 1.0f;
    s.green = 0.5f;
    s.blue = 0.0f;
    s.intensity = 2.0f;
    s.linearColour = 1;
    s.complexity = complexity;
    s.extra = 7.0f;
    s.radius = 4.0f;
    s.coneAngle = 60.0f;
    s.kind = kind;
    return s;
}

class LightComponent : public ::testing::Test
{
protected:
    // The order follows what each step hands on: the table is attached before the backend takes
    // it, the lighting sits in its backend slot before Init receives the backend, and the manager
    // comes last because AttachRender needs both table and backend.
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        table.Attach(&world.messaging, &world.transforms);
        backend.AttachToWorld(&world.messaging, &table, nullptr);
        backend.Start();
        lighting = new SceneLightingSystem();
        backend.SetSubSystem(SceneGraphBackend::kLighting, lighting);
        lighting->Init(&backend, nullptr);
        lights = std::make_unique<LightComponentManager>();
        lights->AttachRender(&table, &backend);
    }
    // The manager goes first, while the table and backend it was attached to still exist. The
    // lighting is not deleted here; its backend slot is set to null instead, and the global symbol
    // table is released last.
    void TearDown() override
    {
        lights.reset();
        backend.SetSubSystem(SceneGraphBackend::kLighting, nullptr);
        SymbolTable::ReleaseGlobal();
    }
    // The batch stores the address of the spec, so the spec must live until the call returns. A
    // failed ASSERT leaves only this helper; the calling test carries on with the failure
    // recorded.
    void Add(EntityID e, const LightSpec& spec)
    {
        world.AddTransform(e, 0, float(e), 2.0f, 3.0f);
        Entity::NativeAddBatch batch;
        batch.PushBack({e, &spec});
        ASSERT_TRUE(lights->AddComponentsToEntities(batch, nullptr));
    }
    // The effect comes in two stages: the shadow registration is gone as soon as this returns,
    // while the tests look for the light's absence from the lighting only after the next Apply.
    void Remove(EntityID e)
    {
        fLiteArray<EntityID> list;
        list.PushBack(e);
        lights->RemoveComponentFromEntities(list);
    }
    // The world's frame step: the apply step, then the updates.
    void Apply() { backend.ApplyLifetimeDataAndUpdateMessages(); }
    // The lighting is searched by render handle, so the entity is first translated by the manager.
    // The result is null until an Apply has delivered the light, and again after its removal has
    // been applied.
    const LocalLightRecord* Local(EntityID e) const { return lighting->FindLocalLight(lights->FindHandle(e)); }
    fRenderDirectionalLight* Directional(EntityID e) const { return lighting->FindDirectionalLight(lights->FindHandle(e)); }
    // Two kinds carry an integer payload and the others a float, including the unknown kind 17
    // used below; the argument that does not fit the kind is ignored.
    void Post(EntityID e, int32_t kind, float real, int32_t integer = 0)
    {
        ForwardPlusLightUpdate* u = lights->CreateUpdate(e, kind);
        ASSERT_NE(u, nullptr);
        if (kind == ForwardPlusLightUpdate::kLocalKind || kind == ForwardPlusLightUpdate::kDirectionalComplexity)
            u->value.integer = integer;
        else
            u->value.real = real;
        lights->Post(u);
    }

    // Members are destroyed in reverse order, so the backend goes before the table and the world
    // whose addresses it was given.
    SceneGraphTestWorld world;
    RenderComponentTable table;
    SceneGraphBackend backend;
    SceneLightingSystem* lighting = nullptr;
    std::unique_ptr<LightComponentManager> lights;
};
}  // namespace

// Each channel is clamped and rounded to a byte before anything else, so the result carries that
// rounding: 0.5 becomes 127.5, then 128, and 2 * 128 / 255 = 1.003922 instead of 1.
TEST(LightColour, PacksToBytesThenLinearOrFromGammaTimesTheIntensity)
{
    struct Case
    {
        float r, g, b, intensity;
        uint8_t linear;
        float expected[3];
    };
    // The gamma path rounds a second time: (128 / 255)^2.2 * 255 is about 55.98, which becomes 56,
    // so green is 56 / 255 = 0.2196 before the intensity.
    const float gammaGreen = std::nearbyint(255.0f * std::pow(128.0f / 255.0f, 2.2f)) / 255.0f;
    const Case cases[] = {
        // 127.5 goes to the even byte 128.
        {1.0f, 0.5f, 0.0f, 2.0f, 1, {2.0f, 2.0f * 128.0f / 255.0f, 0.0f}},
        {1.0f, 0.5f, 0.0f, 2.0f, 0, {2.0f, 2.0f * gammaGreen, 0.0f}},
        // Outside 0..1 saturates.
        {1.5f, -0.25f, 0.25f, 1.0f, 1, {1.0f, 0.0f, 64.0f / 255.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.linear));
        LightSpec s{};
        s.red = c.r, s.green = c.g, s.blue = c.b, s.intensity = c.intensity, s.linearColour = c.linear;
        float out[4];
        LightPackColour(s, out);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-6f) << i;
        // The intensity scales only the three colour channels; the fourth stays 1 even when the
        // intensity is 2.
        EXPECT_EQ(out[3], 1.0f);
    }
    EXPECT_NEAR(2.0f * 128.0f / 255.0f, 1.003922f, 1e-6f);
}

// Light 2 stays registered through the steps below, so the counts there are its one entry plus
// light 1's when that has a complexity above zero.
TEST_F(LightComponent, ComplexityRegistersDirectionalShadowCasters)
{
    ShadowCasterRegistry& shadows = table.Shadows();
    Add(1, LightTestSpec(0, 0));
    EXPECT_EQ(shadows.LightCount(), 0u);
    Add(2, LightTestSpec(0, 1));
    Add(3, LightTestSpec(1, 1));  // a local light is not registered when added
    EXPECT_EQ(shadows.LightCount(), 1u);
    Apply();
    ASSERT_NE(Directional(1), nullptr);

    // From 0 to 3 registers light 1 beside light 2, from 3 to 5 must not register it twice, and 0
    // takes it out again: 2, 2, 1.
    const int32_t steps[] = {3, 5, 0};
    const uint64_t registered[] = {2, 2, 1};
    for (int i = 0; i < 3; ++i)
    {
        lights->SetComplexity(1, steps[i]);
        EXPECT_EQ(shadows.LightCount(), registered[i]) << steps[i];
        EXPECT_EQ(*lights->FindComplexity(1), steps[i]);
        // Exactly one message per round holds only because the Apply before the loop and the one
        // ending each round empty the queue.
        ASSERT_EQ(world.Posted(ForwardPlusLightUpdate::kCode).Count(), 1u);
        const auto* u = static_cast<const ForwardPlusLightUpdate*>(world.Posted(ForwardPlusLightUpdate::kCode)[0]);
        EXPECT_EQ(u->kind, ForwardPlusLightUpdate::kDirectionalComplexity);
        EXPECT_EQ(u->value.integer, steps[i]);
        Apply();
    }
    lights->SetComplexity(1, 0);  // unchanged: nothing sent
    lights->SetComplexity(99, 3);  // no light
    EXPECT_EQ(world.Posted(ForwardPlusLightUpdate::kCode).Count(), 0u);

    // Light 1 is back at complexity 0, so light 2 held the last registration. One directional
    // light remains after the Apply, as light 3 is local and not counted there.
    Remove(2);
    EXPECT_EQ(shadows.LightCount(), 0u);
    Apply();
    EXPECT_EQ(lighting->DirectionalLightCount(), 1u);
    EXPECT_EQ(lights->FindHandle(2), kNoRenderTransform);
}

TEST_F(LightComponent, LightsReachTheLightingWithTheirPayload)
{
    LightSpec spot = LightTestSpec(2);
    spot.linearColour = 0;
    Add(1, LightTestSpec(0, 0));
    Add(2, spot);
    // An update posted in the frame a light is added reaches it.
    lights->SetEnabled(2, false);
    Apply();
    fRenderDirectionalLight* sun = Directional(1);
    ASSERT_NE(sun, nullptr);
    EXPECT_FLOAT_EQ(sun->colour[0], 2.0f);
    EXPECT_FLOAT_EQ(sun->colour[1], 2.0f * 128.0f / 255.0f);
    EXPECT_EQ(sun->colour[3], 1.0f);
    const LocalLightRecord* r = Local(2);
    ASSERT_NE(r, nullptr);
    // Switching off adds a flag beside the kind and leaves the kind itself intact, which is why
    // enabling the light again gives plain 2.
    EXPECT_EQ(r->kind, 2u | LocalLightRecord::kSwitchedOff);
    EXPECT_EQ(r->radius, 4.0f);
    EXPECT_FLOAT_EQ(r->inverseRadiusSquared, 1.0f / 16.0f);
    // The factors use the cosine of half the cone: cos 30 degrees = 0.8660, so the scale is about
    // 7.464 and the bias about -6.464. Applied to a cosine they give 0 at the cone's edge and 1 on
    // its axis.
    const float d = std::cos(60.0f * 0.017453292f / 2.0f);
    EXPECT_FLOAT_EQ(r->spotScale, 1.0f / (1.0f - d));
    EXPECT_FLOAT_EQ(r->spotBias, -d / (1.0f - d));
    EXPECT_FLOAT_EQ(r->colour[1], 2.0f * std::nearbyint(255.0f * std::pow(128.0f / 255.0f, 2.2f)) / 255.0f);
    EXPECT_EQ(lighting->PublishedLitLocalLights(), 0u);
    lights->SetEnabledByHandle(kNoRenderTransform, true);  // nothing
    EXPECT_EQ(world.Posted(ForwardPlusLightUpdate::kCode).Count(), 0u);
    lights->SetEnabled(2, true);
    Apply();
    EXPECT_EQ(Local(2)->kind, 2u);
    EXPECT_EQ(lighting->PublishedLitLocalLights(), 1u);
    EXPECT_EQ(lighting->PublishedLocalLights(), 1u);
    EXPECT_EQ(lighting->PublishedDirectionalLights(), 1u);

    Remove(2);
    Remove(1);
    Apply();
    EXPECT_EQ(lighting->LocalLightCount(), 0u);
    EXPECT_EQ(lighting->DirectionalLightCount(), 0u);
    EXPECT_EQ(lighting->PublishedLitLocalLights(), 0u);
}

TEST_F(LightComponent, EveryUpdateKindReachesTheLightAsItsTableSays)
{
    Add(1, LightTestSpec(0, 0));
    Add(2, LightTestSpec(2));
    Apply();
    // A copy, not the pointer, because the updates below change the record in place of which the
    // old factors are compared at the end.
    const LocalLightRecord before = *Local(2);

    // Disabling a directional light sends the update, but it keeps shining.
    lights->SetEnabled(1, false);
    EXPECT_EQ(world.Posted(ForwardPlusLightUpdate::kCode).Count(), 1u);
    ForwardPlusLightUpdate* colour = lights->CreateUpdate(1, ForwardPlusLightUpdate::kDirectionalColour);
    ASSERT_NE(colour, nullptr);
    // The fourth value, 9, must be dropped: the light's colour keeps 1 there.
    colour->vector[0] = 0.25f, colour->vector[1] = 0.5f, colour->vector[2] = 0.75f, colour->vector[3] = 9.0f;
    lights->Post(colour);
    // The tube's sequence: kind, length, radius, angle. The length changes nothing.
    Post(2, ForwardPlusLightUpdate::kLocalKind, 0.0f, 3);
    Post(2, ForwardPlusLightUpdate::kTubeLength, 12.0f);
    // The inverse square is derived again from the new radius: 1 / (0.5 * 0.5) = 4.
    Post(2, ForwardPlusLightUpdate::kRadius, 0.5f);
    Post(2, ForwardPlusLightUpdate::kConeAngle, 90.0f);
    Post(2, 17, 1.0f);  // unknown: ignored
    Apply();
    fRenderDirectionalLight* sun = Directional(1);
    EXPECT_EQ(sun->colour[0], 0.25f);
    EXPECT_EQ(sun->colour[2], 0.75f);
    EXPECT_EQ(sun->colour[3], 1.0f);
    EXPECT_EQ(lighting->DirectionalLightCount(), 1u);
    const LocalLightRecord* tube = Local(2);
    EXPECT_EQ(tube->kind, 3u);
    // Scale 0 with bias 1 gives 1 for any cosine, so no cone limits the light.
    EXPECT_EQ(tube->spotScale, 0.0f);
    EXPECT_EQ(tube->spotBias, 1.0f) << "not a spot light: the angle restores nothing";
    EXPECT_EQ(tube->radius, 0.5f);
    EXPECT_EQ(tube->inverseRadiusSquared, 4.0f);

    // Back to a spot light, the next angle gives the factors again.
    Post(2, ForwardPlusLightUpdate::kLocalKind, 0.0f, 2);
    // The angle has to follow the kind, since an angle that arrives while the light is not a spot
    // light leaves the factors alone.
    Post(2, ForwardPlusLightUpdate::kConeAngle, 60.0f);
    Apply();
    EXPECT_FLOAT_EQ(Local(2)->spotScale, before.spotScale);
    EXPECT_FLOAT_EQ(Local(2)->spotBias, before.spotBias);

    // An update for a light removed in the same frame finds nothing.
    Post(2, ForwardPlusLightUpdate::kRadius, 9.0f);
    Remove(2);
    Apply();
    EXPECT_EQ(lighting->LocalLightCount(), 0u);
}

TEST_F(LightComponent, RemovingTheLightLeavesAHandleAnotherComponentHolds)
{
    Add(5, LightTestSpec(1));
    const RenderTransformID h = table.FindHandle(5);
    // The entity already has a handle from the light, so this adds a second holder to it and
    // reports it as not new. Without that holder, removing the light would end the handle, as it
    // does for entity 2 in the complexity test.
    const RenderComponentTable::AddResult other = table.AddEntity(5, world.transforms.GetTransformIndex(5));
    EXPECT_FALSE(other.isNew);
    Apply();
    Remove(5);
    Apply();
    EXPECT_EQ(table.FindHandle(5), h);
    EXPECT_EQ(lighting->FindLocalLight(h), nullptr);
}
