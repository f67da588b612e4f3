// The interface HAL's shader selector: every fill type, texture kind and mesh kind against the
// technique and switch table, the colour rows of the constant block, the HAL's rows padded to four,
// and what an unchanged fill sends again, on the built-in effect loaded on the recording device.
#include "interface/movies/render/ShaderSelector.h"

#include "render/device/DeviceTestSupport.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"
#include "kestro/src/core/files/fMemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>

extern const unsigned char kInterfaceMoviesEffectImage[];
extern const size_t kInterfaceMoviesEffectImageSize;

namespace movies
{
namespace
{
// The texture formats SetFill tells apart: RGBA (any other format), alpha only, planar YUV.
constexpr uint32_t kRGBA = 0, kAlpha = ShaderSelector::kFormatAlpha, kYUV = ShaderSelector::kFormatYUV;

struct Expected
{
    int32_t technique;  // -1: SetFill or SetPrimitive refuses
    bool factorsForced;
};

// The technique of (fill type, texture format), as the fill table gives it.
Expected TableFor(uint32_t type, uint32_t format)
{
    const bool rgba = format == kRGBA, alpha = format == kAlpha, yuv = format == kYUV;
    switch (type)
    {
    case 0:
    case 1:
    case 2:
    case 3:
        return {int32_t(type), false};
    case 4:
        return {4, true};
    case 5:
        return {rgba ? 7 : yuv ? 5 : -1, false};
    case 6:
        return {rgba ? 8 : -1, true};
    case 7:
        return {rgba ? 9 : -1, false};
    case 8:
        return {rgba ? 10 : -1, true};
    case 9:
        return {rgba ? 11 : -1, true};
    case 10:
        return {rgba ? 12 : -1, true};
    case 11:
        return {rgba ? 15 : yuv ? 13 : -1, false};
    case 12:
        return {rgba ? 17 : alpha ? 16 : -1, false};
    default:
        return {-1, false};
    }
}
}  // namespace

TEST(ShaderSelectorTable, EveryFillTextureAndMeshKindSelectsItsTechniqueAndSwitches)
{
    for (uint32_t type = 0; type <= 13; ++type)
        for (uint32_t format : {kRGBA, kAlpha, kYUV})
            for (uint32_t kind = 0; kind <= 2; ++kind)
                for (uint32_t flags : {0u, 1u, 4u, 5u})
                {
                    SCOPED_TRACE(::testing::Message() << "type " << type << " format " << format << " kind " << kind << " flags "
                                                      << flags);
                    ShaderSelector s;
                    s.BeginScene();
                    // A known state to see that a refusal changes nothing.
                    ASSERT_TRUE(s.SetFill(3, 0, 0));
                    ASSERT_TRUE(s.SetPrimitive(0, 0, false, 3));
                    const Expected e = TableFor(type, format);
                    const bool usesFactors = kind == ShaderSelector::kMeshBatch;
                    const bool ok = s.SetFill(type, 0xFF000000u, format) && s.SetPrimitive(flags, kind, usesFactors, type);
                    EXPECT_EQ(ok, e.technique >= 0);
                    if (!ok)
                    {
                        EXPECT_EQ(s.CurrentTechnique(), 3u);
                        EXPECT_EQ(s.SwitchValue(ShaderSelector::kSwitchFactors), 0u);
                        continue;
                    }
                    EXPECT_EQ(s.CurrentTechnique(), uint32_t(e.technique)) << ShaderSelector::kTechniqueNames[e.technique];
                    EXPECT_EQ(s.SwitchValue(ShaderSelector::kSwitchBatched), kind != 0 ? 1u : 0u);
                    EXPECT_EQ(s.SwitchValue(ShaderSelector::kSwitchInstanced), kind == 2 ? 1u : 0u);
                    EXPECT_EQ(s.SwitchValue(ShaderSelector::kSwitchFactors), (usesFactors || e.factorsForced) ? 1u : 0u);
                    EXPECT_EQ(s.SwitchValue(ShaderSelector::kSwitchMultiply), flags & 1u);
                    EXPECT_EQ(s.SwitchValue(ShaderSelector::kSwitchAlphaWrite), (flags >> 2) & 1u);
                    EXPECT_EQ(s.SwitchValue(ShaderSelector::kSwitchInstanceStream), 0u);
                }
}

// A remapper that draws every fill as one solid colour (a profiler's view): a vertex-colour or
// texture fill selects the solid technique, binding no texture, and the colour row is the
// remapper's; a remapped type past 12 is refused.
TEST(ShaderSelectorTable, TheFillRemapperReplacesTypesAndSolidColours)
{
    struct Remap final : ShaderSelector::FillRemapper
    {
        uint32_t RemapFillType(uint32_t fillType) const override { return fillType == 1 ? 13 : 2; }
        uint32_t RemapColour(uint32_t) const override { return 0xFFFF0000u; }
        void RemapColourTransform(uikit::ColourTransform&) const override {}
    } remap;
    ShaderSelector s;
    s.SetFillRemapper(&remap);
    s.BeginScene();
    for (const uint32_t fillType : {3u, 5u, 9u})
    {
        ASSERT_TRUE(s.SetFill(fillType, 0xFF204080u, 0, nullptr, nullptr, 0));
        ASSERT_TRUE(s.SetPrimitive(0, ShaderSelector::kMeshSingle, false, fillType)) << fillType;
        EXPECT_EQ(s.CurrentTechnique(), 2u) << fillType;
        EXPECT_EQ(s.CurrentTextureKind(), ShaderSelector::kTextureNone);
        EXPECT_EQ(s.TextureBinds(), 0u);
        float colour[4];
        std::memcpy(colour, s.PixelConstants().Data(), sizeof colour);
        EXPECT_FLOAT_EQ(colour[0], 1.0f);
        EXPECT_FLOAT_EQ(colour[1] + colour[2], 0.0f);
    }
    EXPECT_FALSE(s.SetPrimitive(0, ShaderSelector::kMeshSingle, false, 1)) << "remapped past 12";
    s.SetFillRemapper(nullptr);
    ASSERT_TRUE(s.SetFill(3, 0, 0) && s.SetPrimitive(0, ShaderSelector::kMeshSingle, false, 3));
    EXPECT_EQ(s.CurrentTechnique(), 3u) << "without a remapper the type stands";
}

TEST(ShaderSelectorTable, TheColourRowsAndTheHalsRowsFillTheConstantBlock)
{
    ShaderSelector s;
    s.BeginScene();
    const float scale[4] = {2.0f, 2.0f, 1.0f, 1.0f};
    s.SetScaleConstant(scale);
    ASSERT_TRUE(s.SetSolidFill(0xFF204080u));
    EXPECT_EQ(s.CurrentTechnique(), 2u);
    EXPECT_EQ(s.SwitchValue(ShaderSelector::kSwitchBatched), 1u) << "a solid fill draws as a batch";
    EXPECT_EQ(s.SwitchValue(ShaderSelector::kSwitchFactors), 1u);
    for (const fArray<uint8_t>* staged : {&s.VertexConstants(), &s.PixelConstants()})
    {
        ASSERT_GE(staged->Count(), 80u);
        float rows[3][4];
        std::memcpy(rows, staged->Data(), sizeof rows);
        const float colour[4] = {0x20 / 255.0f, 0x40 / 255.0f, 0x80 / 255.0f, 1.0f};
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_FLOAT_EQ(rows[0][c], colour[c]);
            EXPECT_EQ(rows[1][c], 0.0f) << "the extra constant";
            EXPECT_EQ(rows[2][c], scale[c]);
        }
    }
    EXPECT_TRUE(s.VertexConstantsChanged() && s.PixelConstantsChanged());
    s.ConstantsSent();
    // The same colour again rewrites nothing.
    ASSERT_TRUE(s.SetSolidFill(0xFF204080u));
    EXPECT_FALSE(s.VertexConstantsChanged() || s.PixelConstantsChanged());
    // Five rows go to rows 4 to 8; rows 9 to 11 are zeros.
    uint8_t rows[5 * 16];
    for (size_t i = 0; i < sizeof rows; ++i)
        rows[i] = uint8_t(i + 1);
    std::vector<uint8_t> dirty(16 * 16, 0xAB);
    s.SetRows(dirty.data(), 12);
    s.SetRows(rows, 5);
    const fArray<uint8_t>& v = s.VertexConstants();
    ASSERT_GE(v.Count(), 16u * 13u);
    EXPECT_EQ(std::memcmp(v.Data() + 4 * 16, rows, sizeof rows), 0);
    for (uint32_t i = 9 * 16; i < 12 * 16; ++i)
        ASSERT_EQ(v[i], 0u) << "padding byte " << i;
    // Both stages' blocks carry them: the device layer gives a slot one buffer for both stages.
    const fArray<uint8_t>& p = s.PixelConstants();
    ASSERT_GE(p.Count(), 16u * 13u);
    EXPECT_EQ(std::memcmp(p.Data() + 4 * 16, rows, sizeof rows), 0);
    EXPECT_TRUE(s.VertexConstantsChanged() && s.PixelConstantsChanged());
}

class ShaderSelectorEffect : public RecordingDeviceFixture
{
protected:
    void SetUp() override
    {
        RecordingDeviceFixture::SetUp();
        pool = new f3dxEffectPool(device);
        ASSERT_GT(kInterfaceMoviesEffectImageSize, 0u) << "the built-in effect (glslc at build time)";
        fMemoryStream stream(kInterfaceMoviesEffectImage, kInterfaceMoviesEffectImageSize);
        fArray<f3dxEffect*> effects;
        pool->Load(stream, effects, false);
        ASSERT_EQ(effects.Count(), 1u);
        effect = effects[0];
    }
    void TearDown() override
    {
        if (effect)
            effect->Release();
        if (pool)
            pool->Release();
        f3dObject::DrainDeferred();
        RecordingDeviceFixture::TearDown();
    }
    f3dxEffectPool* pool = nullptr;
    f3dxEffect* effect = nullptr;
};

// The built-in effect holds the 20 techniques and the six switches; an unchanged fill sends no
// switch the second time, while the technique is applied again.
TEST_F(ShaderSelectorEffect, FindsTheEffectsTechniquesAndSendsOnlyChangedSwitches)
{
    ShaderSelector s;
    s.Bind(effect);
    for (uint32_t t = 0; t < ShaderSelector::kTechniqueCount; ++t)
        EXPECT_EQ(s.TechniqueIndex(t), int32_t(t)) << ShaderSelector::kTechniqueNames[t];
    for (uint32_t sw = 0; sw < ShaderSelector::kSwitchCount; ++sw)
        EXPECT_NE(effect->FindParameter(ShaderSelector::kSwitchNames[sw], false), nullptr) << ShaderSelector::kSwitchNames[sw];
    s.BeginScene();
    ASSERT_TRUE(s.SetFill(3, 0, 0) && s.SetPrimitive(1, ShaderSelector::kMeshBatch, true, 3));
    EXPECT_TRUE(s.ApplyShader(pool));
    EXPECT_EQ(s.SwitchWrites(), 6u) << "the scene's first draw sends every switch";
    EXPECT_EQ(s.TechniqueApplies(), 1u);
    ASSERT_TRUE(s.SetFill(3, 0, 0) && s.SetPrimitive(1, ShaderSelector::kMeshBatch, true, 3));
    EXPECT_TRUE(s.ApplyShader(pool));
    EXPECT_EQ(s.SwitchWrites(), 6u) << "nothing changed";
    EXPECT_EQ(s.TechniqueApplies(), 2u) << "applied again after SetPrimitive";
    s.SetInstanceStream(true);
    EXPECT_TRUE(s.ApplyShader(pool));
    EXPECT_EQ(s.SwitchWrites(), 12u) << "a changed switch sends them all";
    // The values the effect holds are the switches'.
    for (uint32_t sw = 0; sw < ShaderSelector::kSwitchCount; ++sw)
    {
        const f3dxEffectParam* param = effect->FindParameter(ShaderSelector::kSwitchNames[sw], false);
        const auto* value = param ? static_cast<const int32_t*>(effect->ValueAddress(param->location)) : nullptr;
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*value, int32_t(s.SwitchValue(ShaderSelector::Switch(sw)))) << ShaderSelector::kSwitchNames[sw];
    }
    s.Bind(nullptr);
    EXPECT_FALSE(s.ApplyShader(pool));
}
}  // namespace movies

namespace movies
{
namespace
{
class ShaderSelectorUpload : public RecordingDeviceFixture
{
};

// Changed constants go up once per stage, an unchanged block not at all; a failed map is
// recorded with the device and that stage's constants go up at the next draw.
TEST_F(ShaderSelectorUpload, ChangedStagesUploadOnceAndAFailedMapIsRecordedAndRetried)
{
    f3dContext* context = device->ImmediateContext();
    ShaderSelector s;
    ASSERT_TRUE(s.SetFill(ShaderSelector::kFillSolidColour, 0xFF204080u, 0));
    ASSERT_TRUE(s.SetPrimitive(0, ShaderSelector::kMeshSingle, false, ShaderSelector::kFillSolidColour));
    platform.ClearLog();
    EXPECT_TRUE(s.UploadConstants(context));
    EXPECT_EQ(s.ConstantUploads(), 2u);
    EXPECT_EQ(platform.CallCount("Map"), 2u);
    EXPECT_NE(context->ConstantBuffer(0, 1), nullptr);
    EXPECT_NE(context->ConstantBuffer(1, 1), nullptr);
    EXPECT_FALSE(s.VertexConstantsChanged() || s.PixelConstantsChanged());
    EXPECT_TRUE(s.UploadConstants(context));
    EXPECT_EQ(platform.CallCount("Map"), 2u) << "nothing changed, nothing mapped";

    const float rows[4] = {1, 2, 3, 4};
    s.SetRows(rows, 1);
    const uint32_t errors = device->ErrorCount();
    platform.FailCall("Map", kGpuFail);
    EXPECT_FALSE(s.UploadConstants(context));
    EXPECT_EQ(device->ErrorCount(), errors + 1);
    EXPECT_TRUE(s.VertexConstantsChanged()) << "the failed stage is sent again";
    EXPECT_FALSE(s.PixelConstantsChanged()) << "the other stage went through";
    EXPECT_TRUE(s.UploadConstants(context));
    EXPECT_FALSE(s.VertexConstantsChanged());
    EXPECT_EQ(s.ConstantUploads(), 4u);
}
}  // namespace
}  // namespace movies

namespace movies
{
namespace
{
class ShaderSelectorBindings : public RecordingDeviceFixture
{
};

// A fill's planes go to slots 0 to n-1 and a two-texture fill's second texture after them; a
// plane already bound at its slot is not bound again, unless the context let go of it since; a
// refused fill binds nothing, and the scene's end clears slots 0 to 3 and the cache's entries.
TEST_F(ShaderSelectorBindings, PlanesBindOnceAtTheirSlotsAndTheScenesEndClearsThem)
{
    f3dContext* context = device->ImmediateContext();
    ASSERT_NE(context, nullptr);
    f3dTexture* textures[5] = {};
    for (f3dTexture*& t : textures)
    {
        t = device->CreateTexture2D(35, 4, 4, 1, 0, 0, 1, nullptr);
        ASSERT_NE(t, nullptr);
    }
    f3dSamplerDesc desc = {};
    desc.addressU = desc.addressV = desc.addressW = 2;
    desc.maxAnisotropy = 1;
    f3dSamplerState* sampler = device->GetSamplerState(desc);
    ASSERT_NE(sampler, nullptr);
    const ShaderSelector::Binding a{textures[0], sampler}, b{textures[1], sampler};
    const ShaderSelector::Binding yuv[3] = {{textures[2], sampler}, {textures[3], sampler}, {textures[4], sampler}};
    const auto slot = [&](uint32_t i) { return context->Slots().textures[1][i]; };
    ShaderSelector s;
    struct Step
    {
        const char* what;
        uint32_t fillType, format;
        const ShaderSelector::Binding *first, *second;
        uint32_t firstPlanes;
        bool accepted;
        uint32_t binds;                  // planes bound since the last step
        const f3dTexture* slots[3];      // slots 0 to 2 after it
    };
    const Step steps[] = {
        {"one texture", 5, kRGBA, &a, nullptr, 1, true, 1, {textures[0], nullptr, nullptr}},
        {"the same again", 5, kRGBA, &a, nullptr, 1, true, 0, {textures[0], nullptr, nullptr}},
        {"three planes", 5, kYUV, yuv, nullptr, 3, true, 3, {textures[2], textures[3], textures[4]}},
        {"a planar texture the type refuses", 6, kYUV, &a, nullptr, 1, false, 0, {textures[2], textures[3], textures[4]}},
        {"two textures", 9, kRGBA, &a, &b, 1, true, 2, {textures[0], textures[1], textures[4]}},
        {"a second texture of a one-texture type", 7, kRGBA, &b, &a, 1, true, 1, {textures[1], textures[1], textures[4]}},
    };
    uint32_t binds = 0;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(s.SetFill(step.fillType, 0, step.format, context, step.first, step.firstPlanes, step.second, 1), step.accepted);
        EXPECT_EQ(s.TextureBinds() - binds, step.binds);
        binds = s.TextureBinds();
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(slot(i), step.slots[i]) << "slot " << i;
    }
    // The context let go of slot 0's texture (its last release forgets it there): bound anew.
    context->SetTexture(1, 0, nullptr);
    EXPECT_TRUE(s.SetFill(5, 0, kRGBA, context, &b, 1));
    EXPECT_EQ(s.TextureBinds() - binds, 1u);
    EXPECT_EQ(slot(0), textures[1]);
    s.EndScene(context);
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(slot(i), nullptr) << "slot " << i;
        EXPECT_EQ(context->Slots().samplers[1][i], nullptr) << "sampler " << i;
        EXPECT_EQ(s.BoundAt(i).texture, nullptr) << "cache entry " << i;
    }
    binds = s.TextureBinds();
    EXPECT_TRUE(s.SetFill(5, 0, kRGBA, context, &b, 1));
    EXPECT_EQ(s.TextureBinds() - binds, 1u) << "the next scene binds again";
    s.EndScene(context);
    sampler->Release();
    for (f3dTexture* t : textures)
        t->Release();
}
}  // namespace
}  // namespace movies
