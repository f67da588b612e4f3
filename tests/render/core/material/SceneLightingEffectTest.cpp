// The scene lighting's constants in the effects the build writes: the global effect declares the
// lighting binder's parameters in the pool, so every effect that names them shares their values;
// a program that shades with the sun (the terrain's) fills the sun's 48 bytes and the local lights
// behind its block on both stages, which share the one constant slot, then the froxel volume's
// distances and screen record; its pixel stage samples the volume, a pool texture.
#include "tools/effect_writer/EffectFileWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const EffectWriter::Parameter* FindLightingParameter(const EffectWriter::Effect& e, const std::string& name)
{
    for (const EffectWriter::Parameter& p : e.parameters)
        if (p.name == name)
            return &p;
    return nullptr;
}

// The bytes a stage's constant program writes, its end op's padding included.
uint32_t WrittenBytes(const EffectWriter::Stage& s)
{
    uint32_t bytes = 0;
    for (uint32_t word : s.constants)
    {
        const uint32_t op = word & 0xFF, argument = (word >> 8) & 0xFF;
        bytes += op == f3dxFormat::kFillCopy16 ? 16 : op == f3dxFormat::kFillNarrow ? argument / 4 : argument;
    }
    return bytes;
}
} // namespace

TEST(SceneLightingEffects, TheGlobalEffectSharesTheLightsAndTheTerrainProgramTakesTheSunOnBothStages)
{
    const EffectWriter::Effect global = EffectWriter::GlobalIncludeEffect(false);
    struct Shape
    {
        const char* name;
        uint8_t count, elementSize;
    };
    for (const Shape& s : {Shape{"gDirectionalLightDir", 3, 16}, Shape{"gDirectionalLightDiffuse", 3, 16},
                           Shape{"gAmbientColour", 1, 12}, Shape{"gNumDirectionalLights", 1, 4},
                           Shape{"gHasDirectionalLights", 1, 4}, Shape{"gNumLocalLights", 1, 4},
                           Shape{"gLocalLightPositionRadius", uint8_t(f3dxFormat::kSceneLocalLights), 16},
                           Shape{"gLocalLightColour", uint8_t(f3dxFormat::kSceneLocalLights), 16},
                           Shape{"gVolumeAtmosphericsMaxDistance", 1, 4}, Shape{"gVolumeAtmosphericsDistanceOffset", 1, 4},
                           Shape{"gVolumeAtmosphericsDistanceScale", 1, 4}, Shape{"gVolumeAtmosphericsScreen", 1, 16},
                           // The light propagation volume's nine, which its binder writes.
                           Shape{"gLightPropagationVolumeEnabled", 1, 4}, Shape{"gLightPropagationVolumeIntensityScale", 1, 4},
                           Shape{"gLightPropagationVolumeLastCascadeEndDistance", 1, 4},
                           Shape{"gLightPropagationVolumeTransformScales", 4, 16},
                           Shape{"gLightPropagationVolumeTransformOffsets", 4, 16},
                           Shape{"gLightPropagationVolumeCascadeParams", 4, 16},
                           Shape{"gLightPropagationVolumeColourAndCoverageTexture", 1, 8},
                           Shape{"gLightPropagationVolumeNegativeFacesTexture", 1, 8},
                           Shape{"gLightPropagationVolumePositiveFacesTexture", 1, 8},
                           // The culling node's list globals and the camera the lists are read from.
                           Shape{"gLocalLightOrigin", 1, 16}, Shape{"g_forwardPlusScreenToTileScalers", 1, 8},
                           Shape{"g_forwardPlusTileDimensionX", 1, 4}, Shape{"g_forwardPlusPointLightEnable", 1, 4},
                           Shape{"g_forwardPlusLightCullingData", 1, 8}, Shape{"g_forwardPlusLightExtraData", 1, 8},
                           Shape{"g_forwardPlusTileData", 1, 8}, Shape{"g_forwardPlusLightIndexData", 1, 8}})
    {
        const EffectWriter::Parameter* p = FindLightingParameter(global, s.name);
        ASSERT_NE(p, nullptr) << s.name;
        EXPECT_EQ(f3dxFormat::BankOf(p->location), f3dxFormat::kBankPool) << s.name;
        EXPECT_EQ(p->count, s.count) << s.name;
        EXPECT_EQ(p->elementSize, s.elementSize) << s.name;
    }

    const std::vector<EffectWriter::Effect> programs = EffectWriter::MainPassEffects();
    ASSERT_FALSE(programs.empty());
    ASSERT_EQ(programs[0].name, "Terrain");
    const EffectWriter::Effect& terrain = programs[0];
    const EffectWriter::Parameter* sun = FindLightingParameter(terrain, "gDirectionalLightDir");
    ASSERT_NE(sun, nullptr);
    EXPECT_EQ(f3dxFormat::BankOf(sun->location), f3dxFormat::kBankPool);
    ASSERT_FALSE(terrain.techniques.empty());
    for (const EffectWriter::Technique& t : terrain.techniques)
    {
        // The light propagation volume's switch selects last: variant 2i + 1 is variant 2i's
        // reading form, drawn by the third shader, its block 208 bytes longer (the intensity
        // scale and last end distance, then three float4[4]) and the three volumes bound at
        // their slots; the plain form binds none of them.
        ASSERT_FALSE(t.selectors.empty());
        EXPECT_EQ(t.selectors.back().name, "gLightPropagationVolumeEnabled") << t.name;
        EXPECT_EQ(t.selectors.back().location, FindLightingParameter(terrain, "gLightPropagationVolumeEnabled")->location);
        ASSERT_EQ(t.variants.size() % 2, 0u);
        for (size_t i = 1; i < t.variants.size(); i += 2)
        {
            const EffectWriter::Variant& off = t.variants[i - 1];
            const EffectWriter::Variant& on = t.variants[i];
            ASSERT_EQ(on.built, off.built);
            if (!on.built)
                continue;
            EXPECT_EQ(off.pixel.shader, 1u) << t.name;
            EXPECT_EQ(on.pixel.shader, 2u) << t.name;
            EXPECT_EQ(on.vertex.shader, off.vertex.shader) << t.name;
            EXPECT_EQ(on.pixel.constantBytes, off.pixel.constantBytes + 208u) << t.name;
            EXPECT_EQ(on.vertex.constants, on.pixel.constants) << t.name;
            EXPECT_EQ(WrittenBytes(on.pixel), off.pixel.constantBytes + 208u) << t.name;
            EXPECT_EQ(on.pixel.constants[on.pixel.constants.size() - 2],
                      f3dxFormat::FillOp(f3dxFormat::kFillCopy16, 16,
                                         uint16_t(FindLightingParameter(terrain, "gLightPropagationVolumeCascadeParams")->location + 48)))
                << t.name;
            uint32_t volumes = 0;
            for (const EffectWriter::PairBind& pair : on.pixel.pairs)
                if (pair.name.rfind("gLightPropagationVolume", 0) == 0)
                    volumes |= 1u << (pair.textureSlot - EffectWriter::kSceneLightPropagationSlot);
            EXPECT_EQ(volumes, 7u) << t.name;
            for (const EffectWriter::PairBind& pair : off.pixel.pairs)
                EXPECT_NE(pair.name.rfind("gLightPropagationVolume", 0), 0u) << t.name;
        }
        for (size_t i = 0; i < t.variants.size(); i += 2)
        {
            const EffectWriter::Variant& v = t.variants[i];
            // The pass-write block is 192 bytes; the sun's constants follow it on both stages
            // (48 bytes and the local light count, padded to 64), then the local lights' two
            // arrays, the froxel volume's two vectors, the lights' origin and the tile addressing.
            const uint32_t bytes = 192 + 64 + 32 * f3dxFormat::kSceneLocalLights + 32 + 32;
            EXPECT_EQ(v.vertex.constantBytes, bytes) << t.name;
            EXPECT_EQ(v.pixel.constantBytes, bytes) << t.name;
            EXPECT_EQ(v.vertex.constants, v.pixel.constants) << t.name;
            EXPECT_EQ(WrittenBytes(v.pixel), bytes) << t.name;
            const uint32_t lightingOps = 6 + 2 * f3dxFormat::kSceneLocalLights + 5 + 4 + 1;
            const uint32_t firstSunOp = v.pixel.constants[v.pixel.constants.size() - lightingOps];
            EXPECT_EQ(firstSunOp, f3dxFormat::FillOp(f3dxFormat::kFillCopy16, 16, sun->location)) << t.name;
            const uint32_t screenOp = v.pixel.constants[v.pixel.constants.size() - 6];
            EXPECT_EQ(screenOp, f3dxFormat::FillOp(f3dxFormat::kFillCopy16, 16,
                                                   FindLightingParameter(terrain, "gVolumeAtmosphericsScreen")->location))
                << t.name;
            const uint32_t enableOp = v.pixel.constants[v.pixel.constants.size() - 2];
            EXPECT_EQ(enableOp, f3dxFormat::FillOp(f3dxFormat::kFillCopy, 4,
                                                   FindLightingParameter(terrain, "g_forwardPlusPointLightEnable")->location))
                << t.name;
            // The four lists at their slots, each optional (a view without culling draws too).
            uint32_t lists = 0;
            for (const EffectWriter::BufferBind& b : v.pixel.buffers)
                if (b.name.rfind("g_forwardPlus", 0) == 0 && b.flags == f3dxFormat::kBufferOptional &&
                    b.location == FindLightingParameter(terrain, b.name.c_str())->location)
                    lists |= 1u << (b.slot - EffectWriter::kSceneLocalLightTileSlot);
            EXPECT_EQ(lists, v.built ? 15u : 0u) << t.name;
            uint32_t aerialPairs = 0;
            for (const EffectWriter::PairBind& pair : v.pixel.pairs)
                if (pair.name == "gVolumeAtmosphericsTexture")
                    aerialPairs += pair.textureSlot == EffectWriter::kSceneAerialSlot ? 1 : 100;
            EXPECT_EQ(aerialPairs, v.built ? 1u : 0u) << t.name << ": the froxel volume at its slot";
        }
    }
    const EffectWriter::Parameter* volume = FindLightingParameter(terrain, "gVolumeAtmosphericsTexture");
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(f3dxFormat::BankOf(volume->location), f3dxFormat::kBankPool) << "one volume for every material";
}
