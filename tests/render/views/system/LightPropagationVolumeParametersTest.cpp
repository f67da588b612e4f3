// The light propagation volume's globals: the disabled state written into an effect that holds
// some of them, the missing ones skipped; and a volume's binder, whose applied state turns the
// volumes on with the intensity scale and the volume's own textures and whose cleared state is
// the disabled one again.
#include "render/core/scene/fRenderView.h"
#include "render/device/f3dTexture.h"
#include "render/post/LightPropagation/fRenderLightPropagationVolume.h"
#include "render/views/system/LightPropagationVolumeParameters.h"

#include "tests/render/device/EffectTestSupport.h"

#include <cstring>

using namespace EffectTest;
namespace
{
// The test effect with the switch (as `enabled` says) after its pool word, the intensity scale
// after that when asked for, and its texture renamed to one of the volume textures.
EffectWriter::Effect VolumeGlobalsEffect(uint32_t enabled, bool intensity, const char* texture)
{
    using namespace EffectWriter;
    Effect e = TestEffect();
    e.parameters.push_back({"gLightPropagationVolumeEnabled", Location(kBankPool, 16), 1, 4,
                            uint16_t(FlagsOf(kTypeBool, 1, 1) | kFlagUsed), Bytes(enabled)});
    if (intensity)
        e.parameters.push_back({"gLightPropagationVolumeIntensityScale", Location(kBankPool, 20), 1, 4,
                                uint16_t(FlagsOf(kTypeFloat, 1, 1) | kFlagUsed), Bytes(0.0f)});
    for (Parameter& p : e.parameters)
        if (p.name == "t_image")
            p.name = texture;
    return e;
}

class LightPropagationVolumeParametersTest : public EffectPoolFixture
{
protected:
    // The one effect of a file made from VolumeGlobalsEffect; null when it did not load.
    f3dxEffect* LoadGlobals(uint32_t enabled, bool intensity, const char* texture)
    {
        bool ok = false;
        std::vector<f3dxEffect*> effects = Load(TestFile(false, VolumeGlobalsEffect(enabled, intensity, texture)), &ok);
        return ok && effects.size() == 1 ? effects[0] : nullptr;
    }
    f3dTexture* SmallTexture()
    {
        const uint8_t texels[16] = {};
        f3dTextureInitData init = {texels, 8, 16};
        return device->CreateTexture2D(35, 2, 2, 1, 0, 0, 1, &init);
    }
};
}  // namespace

TEST_F(LightPropagationVolumeParametersTest, DisabledStateTurnsTheVolumesOffAndSetsTheDefaultTextures)
{
    // The other seven globals are missing.
    f3dxEffect* effect = LoadGlobals(1, false, "gLightPropagationVolumeNegativeFacesTexture");
    ASSERT_NE(effect, nullptr);

    const LightPropagationVolumeParameters parameters(effect);
    const f3dxEffectParam* enabled = parameters.Parameter(LightPropagationVolumeParameters::kEnabled);
    const f3dxEffectParam* negative = parameters.Parameter(LightPropagationVolumeParameters::kNegativeFacesTexture);
    ASSERT_TRUE(enabled && negative);
    EXPECT_EQ(parameters.Parameter(LightPropagationVolumeParameters::kIntensityScale), nullptr);
    EXPECT_EQ(parameters.Parameter(LightPropagationVolumeParameters::kPositiveFacesTexture), nullptr);

    f3dTexture* texture = SmallTexture();
    ASSERT_NE(texture, nullptr);
    uint32_t value = 7;
    std::memcpy(&value, effect->ValueAddress(enabled->location), 4);
    EXPECT_EQ(value, 1u);
    parameters.SetDisabled(texture);
    std::memcpy(&value, effect->ValueAddress(enabled->location), 4);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(effect->GetParameterElement(negative, 0), texture);

    // Without an effect nothing is looked up or written.
    const LightPropagationVolumeParameters none(nullptr);
    none.SetDisabled(texture);
    EXPECT_EQ(none.Parameter(LightPropagationVolumeParameters::kEnabled), nullptr);
    texture->Release();
}

TEST_F(LightPropagationVolumeParametersTest, AVolumesBinderPublishesTheVolumeAndClearingTurnsItOff)
{
    f3dxEffect* effect = LoadGlobals(0, true, "gLightPropagationVolumePositiveFacesTexture");
    ASSERT_NE(effect, nullptr);
    const LightPropagationVolumeParameters parameters(effect);
    const f3dxEffectParam* enabled = parameters.Parameter(LightPropagationVolumeParameters::kEnabled);
    const f3dxEffectParam* scale = parameters.Parameter(LightPropagationVolumeParameters::kIntensityScale);
    const f3dxEffectParam* positive = parameters.Parameter(LightPropagationVolumeParameters::kPositiveFacesTexture);
    ASSERT_TRUE(enabled && scale && positive);

    LightPropagationVolumeSettings settings;
    settings.intensityFactor = 0.5f;
    fRenderLightPropagationVolume volume(device, settings);
    ASSERT_NE(volume.Textures().TextureAt(LightPropagationVolumeTextures::kPositiveFaces), nullptr);
    fRenderRegistry<fRenderViewContext> registry;
    fRenderViewContext cameras(&registry);
    f3dTexture* fallback = SmallTexture();
    ASSERT_NE(fallback, nullptr);
    fRenderLightPropagationVolumeBinder binder(&parameters, &volume, &cameras, fallback);

    binder.Apply(nullptr);
    uint32_t on = 0;
    float intensity = 0.0f;
    std::memcpy(&on, effect->ValueAddress(enabled->location), 4);
    std::memcpy(&intensity, effect->ValueAddress(scale->location), 4);
    EXPECT_EQ(on, 1u);
    EXPECT_FLOAT_EQ(intensity, 1.5f) << "intensity factor times intensity";
    EXPECT_EQ(effect->GetParameterElement(positive, 0), volume.Textures().TextureAt(LightPropagationVolumeTextures::kPositiveFaces));

    binder.Clear(nullptr);
    std::memcpy(&on, effect->ValueAddress(enabled->location), 4);
    EXPECT_EQ(on, 0u);
    EXPECT_EQ(effect->GetParameterElement(positive, 0), fallback);
    fallback->Release();
}
