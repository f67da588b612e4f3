/*
 * Tests how the lighting binder turns a lighting state into effect constants, and checks the phase
 * arithmetic of temporal shadow patterns. A fixture loads a synthetic effect that declares the
 * lighting parameters, and builds a binder and a bind context on it. Each lighting test fills the
 * binder's state with lights, shadows, a shadow box or fog, binds, and reads the values back from
 * the effect's memory. The state refers to objects owned by the test, so it is cleared before they
 * go away.
 */
#include "MaterialTestSupport.h"

#include "render/core/material/fRenderLighting.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/device/f3dTexture.h"

#include <gtest/gtest.h>

namespace
{
// The lighting constants as an effect of the writer: arrays sized as the shaders declare them.
EffectWriter::Effect LightingEffect(uint32_t lights = 3)
{
    using namespace f3dxFormat;
    // One row of the table: count is the number of array elements and bytes the size of one
    // element, so a parameter takes count * bytes.
    struct P
    {
        const char* name;
        uint32_t type, rows, columns, count, bytes;
    };
    // The shadow plane arrays hold four cascades for each light, hence 4 * lights. Counts are
    // stored in eight bits below, so lights must stay at 63 or less.
    const P params[] = {
        {"gAmbientColour", kTypeVector, 1, 4, 1, 16},  {"gEnvmapTexture", kTypeTexture, 1, 1, 1, 8},
        {"gHasDirectionalLights", kTypeInt, 1, 1, 1, 4}, {"gNumDirectionalLights", kTypeInt, 1, 1, 1, 4},
        {"gDirectionalLightDir", kTypeVector, 1, 4, lights, 16}, {"gDirectionalLightDiffuse", kTypeVector, 1, 4, lights, 16},
        {"gDirectionalLightSpecular", kTypeVector, 1, 4, lights, 16}, {"gDirectionalLightIndexMap", kTypeVector, 1, 4, 1, 16},
        {"gNumDirectionalShadows", kTypeInt, 1, 1, 1, 4}, {"gDirectionalShadowUs", kTypeVector, 1, 4, 4 * lights, 16},
        {"gDirectionalShadowVs", kTypeVector, 1, 4, 4 * lights, 16}, {"gDirectionalShadowDepths", kTypeVector, 1, 4, 4 * lights, 16},
        {"gDirectionalShadowEndDistances", kTypeVector, 1, 4, lights, 16}, {"gDirectionalShadowFadeData", kTypeVector, 1, 4, lights, 16},
        {"gDirectionalShadowMapSizes", kTypeVector, 1, 4, lights, 16}, {"gDirectionalShadowLastFrustumDist", kTypeVector, 1, 4, 1, 16},
        {"gDirectionalShadowMapTexture", kTypeTexture, 1, 1, lights, 8}, {"gDirectionalShadowDeferredMasks", kTypeVector, 1, 4, lights, 16},
        {"gDirectionalShadowDeferredFadeData", kTypeVector, 1, 4, lights, 16},
        {"gHasSpotLights", kTypeInt, 1, 1, 1, 4}, {"gNumSpotLights", kTypeInt, 1, 1, 1, 4}, {"gSpotLightPos", kTypeVector, 1, 4, 4, 16},
        {"gShadowBoxTransform", kTypeMatrix, 4, 4, 1, 64}, {"gShadowBoxData", kTypeVector, 1, 4, 1, 16},
        {"gShadowBoxMapSize", kTypeVector, 1, 4, 1, 16}, {"gShadowBoxEnabled", kTypeInt, 1, 1, 1, 4},
        {"gShadowBoxMapTexture", kTypeTexture, 1, 1, 1, 8},
        {"gFogEnabled", kTypeInt, 1, 1, 1, 4}, {"gDistanceFogData0", kTypeVector, 1, 3, 1, 16}, {"gDistanceFogColour", kTypeVector, 1, 3, 1, 16},
        {"gGroundFogColour", kTypeVector, 1, 3, 1, 16}, {"gGroundFogData0", kTypeVector, 1, 3, 1, 16},
    };
    EffectWriter::Effect e;
    e.name = "LightingConstants";
    e.sourcePath = "Shaders\\LightingConstants.fx";
    uint32_t offset = 0;
    for (const P& p : params)
    {
        // Textures align to 8 bytes and everything else to 16. The ambient colour takes 0 to 15,
        // the environment texture 16 to 23, and the next integer moves up from 24 to 32.
        const uint32_t align = p.type == kTypeTexture ? 8 : 16;
        offset = (offset + align - 1) & ~(align - 1);
        EffectWriter::Parameter q{p.name, Location(kBankInstance, offset), uint8_t(p.count), uint8_t(p.bytes),
                                  uint16_t(FlagsOf(p.type, p.rows, p.columns) | kFlagUsed), {}};
        // A texture array needs one resource slot per element, 8 bytes apart; the shadow map array
        // gets three with the default light count.
        if (p.type == kTypeTexture)
            for (uint32_t i = 0; i < p.count; ++i)
                e.resourceSlots.push_back({uint16_t(Location(kBankInstance, offset + 8 * i)), uint16_t(kKindTexture)});
        e.parameters.push_back(q);
        offset += p.count * p.bytes;
    }
    // Rounded up to a multiple of 16, so the block ends on a whole vector.
    e.instanceSize = (offset + 15) & ~15u;
    return e;
}
} // namespace

class RenderLightingTest : public MaterialFixture
{
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        effect = Load(EffectWriter::WriteEffectFile({}, LightingEffect(), false))[0];
        ASSERT_NE(effect, nullptr);
        binder = new fRenderLightingBinder(&scene->pipeline, scene->main.get(), effect);
        // The camera position is 10, 20, -5. With no component at zero, a missing or wrongly
        // signed shift to camera-relative space shows up in the results.
        ctx = fRenderLightingBindContext{effect, 0, nullptr, {10.0f, 20.0f, -5.0f}, 0, false};
    }
    void TearDown() override
    {
        // Released before the base fixture tears down the scene and pipeline it was built on.
        binder->Release();
        MaterialFixture::TearDown();
    }
    // Elements are 16 bytes apart, so element selects a vector of an array or a row of a matrix.
    // The name must exist in the effect, since the lookup result is used unchecked.
    const float* F(const char* name, uint32_t element = 0)
    {
        return static_cast<const float*>(effect->ValueAddress(effect->FindParameter(name, true)->location)) + 4 * element;
    }
    // Reads the raw bits as integers. This also suits gDirectionalLightIndexMap, which is declared
    // as a vector but filled with integers.
    int32_t I(const char* name, uint32_t component = 0)
    {
        return reinterpret_cast<const int32_t*>(effect->ValueAddress(effect->FindParameter(name, true)->location))[component];
    }
    void* T(const char* name, uint32_t i = 0) { return effect->GetParameterElement(effect->FindParameter(name, true), i); }

    f3dxEffect* effect = nullptr;
    fRenderLightingBinder* binder = nullptr;
    fRenderLightingBindContext ctx;
};

TEST_F(RenderLightingTest, LightCountsOrderAndLimits)
{
    // A marker value: with no lights and no minimum, the bind must set the counts to zero but
    // leave the arrays untouched.
    const float seven[4] = {7, 7, 7, 7};
    effect->SetRawBytes(effect->FindParameter("gDirectionalLightDir", true), 0, seven, 16);
    binder->BindLighting(ctx);
    EXPECT_EQ(I("gHasDirectionalLights"), 0);
    EXPECT_EQ(I("gNumDirectionalLights"), 0);
    EXPECT_EQ(F("gDirectionalLightDir")[0], 7.0f);  // no array written
    EXPECT_EQ(I("gNumDirectionalShadows"), 0);

    auto* first = new fRenderDirectionalLight;
    auto* second = new fRenderDirectionalLight;
    // Specular is the colour scaled by its fourth component, so 0.5 * 0.5 gives the 0.25 expected
    // below.
    first->colour[0] = 0.5f, first->colour[3] = 0.5f;
    // Direction x tells the lights apart after sorting: 1 for the second, 0 for the first.
    second->direction[0] = 1.0f, second->direction[1] = 0.0f;
    fRenderShadowCascades shadows;
    fRenderTexture map(GetSolidColourTexture(0xFF000000u));
    shadows.shadowMaps[0] = &map;
    shadows.quality = 5;  // eight cascades: the last of the block's four stands for them
    for (uint32_t c = 0; c < 4; ++c)
    {
        // End distances are 10, 20, 30 and 40, so element 2 reads 30 and the last frustum distance
        // is 40.
        shadows.cascades[c].endDistance = 10.0f * float(c + 1);
        const float u[4] = {1, 2, 3, 4}, v[4] = {0, 1, 0, 0.5f}, d[4] = {0.25f, 0, 1, -1};
        std::memcpy(shadows.cascades[c].u, u, 16), std::memcpy(shadows.cascades[c].v, v, 16), std::memcpy(shadows.cascades[c].depth, d, 16);
    }
    // Only the second light casts a shadow, and only for view slot 0, so it has to move ahead of
    // the first when that slot is bound.
    second->shadows[0] = &shadows;
    binder->State()->AddDirectionalLight(first);
    binder->State()->AddDirectionalLight(second);
    // One more than the two lights added, which forces one padding entry.
    ctx.minimumDirectionalLights = 3;
    binder->BindLighting(ctx);
    EXPECT_EQ(I("gNumDirectionalLights"), 3);
    EXPECT_EQ(F("gDirectionalLightDir", 0)[0], 1.0f);  // the shadow caster first
    // The map leads from a bound position to the light's place in the list: position 0 holds light
    // 1 and position 1 holds light 0. The padding entry maps to 0.
    EXPECT_EQ(I("gDirectionalLightIndexMap", 0), 1);
    EXPECT_EQ(I("gDirectionalLightIndexMap", 1), 0);
    EXPECT_EQ(I("gDirectionalLightIndexMap", 2), 0);
    EXPECT_FLOAT_EQ(F("gDirectionalLightSpecular", 1)[0], 0.25f);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(F("gDirectionalLightDiffuse", 2)[k], 0.0f);  // padding up to the minimum
    EXPECT_EQ(I("gNumDirectionalShadows"), 1);
    EXPECT_EQ(T("gDirectionalShadowMapTexture"), map.Texture());
    EXPECT_FLOAT_EQ(F("gDirectionalShadowLastFrustumDist")[0], 40.0f);
    EXPECT_FLOAT_EQ(F("gDirectionalShadowEndDistances")[2], 30.0f);
    // A camera-relative point gets the world point's value.
    const float world[3] = {3.0f, -2.0f, 8.0f};
    // Element 1 is the second cascade of the leading light. Its offset has to absorb the camera: 4
    // + 1*10 + 2*20 + 3*(-5) = 39. The relative point is -7, -22, 13, and -7 - 44 + 39 + 39 = 27,
    // the same as 3 - 4 + 24 + 4 in world space.
    const float* row = F("gDirectionalShadowUs", 1);
    const float relative = row[0] * (world[0] - 10) + row[1] * (world[1] - 20) + row[2] * (world[2] + 5) + row[3];
    EXPECT_FLOAT_EQ(relative, 1 * world[0] + 2 * world[1] + 3 * world[2] + 4);

    // Drawn without a view (no view slot), no light takes view slot 0's shadow block.
    binder->Bind(nullptr);
    EXPECT_EQ(I("gNumDirectionalShadows"), 0);
    EXPECT_EQ(F("gDirectionalLightDir", 0)[0], 0.0f) << "list order: the first light leads";

    // A minimum above the arrays' capacity writes no more than they hold.
    ctx.minimumDirectionalLights = 10;
    binder->BindLighting(ctx);
    EXPECT_EQ(I("gNumDirectionalLights"), 3);
    // The state holds plain pointers to the lights, so it is emptied before they are deleted.
    binder->State()->Clear();
    delete first;
    delete second;
}

TEST_F(RenderLightingTest, FallbackShadowEnvironmentAmbientBoxAndFog)
{
    f3dTexture* fallback = GetSolidColourTexture(0xFF808080u);
    // No light is added in this test, so the one shadow counted below comes from the fallback
    // alone.
    ctx.fallbackShadowWanted = true;
    ctx.fallbackShadow = fallback;
    fRenderShadowBox box{};
    for (int i = 0; i < 4; ++i)
        box.transform[i][i] = 1.0f;
    // An identity transform with a translation of 5 along x, kept in the fourth row before it is
    // transposed.
    box.transform[3][0] = 5.0f;
    box.fadeRange = 100.0f;
    binder->State()->shadowBox = &box;
    fRenderDistanceFog fog{{0.1f, 0.2f, 0.3f, 1}, {1, 2, 3}, -1};
    binder->State()->distanceFog = &fog;
    fRenderGroundFog ground{{0.5f, 0.5f, 0.5f, 1}, 30.0f, {4, 5}};
    binder->State()->groundFog = &ground;
    binder->BindLighting(ctx);
    EXPECT_EQ(I("gNumDirectionalShadows"), 1);
    EXPECT_EQ(T("gDirectionalShadowMapTexture"), fallback);
    // The state names no environment map, so the binder's default is bound, and it must really
    // exist.
    EXPECT_EQ(T("gEnvmapTexture"), binder->Constants()->defaultEnvironment);
    ASSERT_NE(binder->Constants()->defaultEnvironment, nullptr);
    EXPECT_EQ(F("gAmbientColour")[0], 0.0f);
    const float* data = F("gShadowBoxData");
    EXPECT_FLOAT_EQ(data[0], 1.0f / 9.0f);
    EXPECT_FLOAT_EQ(data[1], -10.0f);
    EXPECT_FLOAT_EQ(data[2], 1.0f);
    EXPECT_EQ(I("gShadowBoxEnabled"), 1);
    // Transposed rows; the translation carries the camera position: x' = x + 10 + 5.
    EXPECT_FLOAT_EQ(F("gShadowBoxTransform")[3], 15.0f);
    // The y translation of the box is zero, so only the camera's 20 is left.
    EXPECT_FLOAT_EQ(F("gShadowBoxTransform", 1)[3], 20.0f);
    // The fog's own enable value of -1 arrives unchanged rather than being turned into 1.
    EXPECT_EQ(I("gFogEnabled"), -1);
    EXPECT_FLOAT_EQ(F("gDistanceFogData0")[2], 3.0f);
    EXPECT_FLOAT_EQ(F("gGroundFogData0")[0], 10.0f);
    EXPECT_EQ(I("gHasSpotLights"), 0);
    // After clearing, a second bind must write zeros over the enable flags; otherwise the box and
    // fog of the previous bind would stay switched on.
    binder->State()->Clear();
    binder->BindLighting(ctx);
    EXPECT_EQ(I("gShadowBoxEnabled"), 0);
    EXPECT_EQ(I("gFogEnabled"), 0);
}

TEST(RenderTemporalPattern, PhasesAndCycles)
{
    fRenderTemporalPattern five{5};
    // Pattern 5 repeats after four frames, so frame 4 is back at phase 0 and frame 9 lies in cycle
    // 9 / 4 = 2.
    const uint32_t phases[5] = {0, 1, 2, 3, 0};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(five.GetPhase(i), phases[i]);
    EXPECT_EQ(five.GetCycle(9), 2u);
    EXPECT_EQ(fRenderTemporalPattern{3}.Period(), 2u);
    // A pattern number outside the known ones must still give a usable phase, here 0.
    EXPECT_EQ(fRenderTemporalPattern{99}.GetPhase(7), 0u);
    EXPECT_EQ(fShadowCascadeCount(4), 6u);
}
