// The light propagation volume's binder on an effect that holds some of its globals: applying
// turns the volumes on with the intensity scale and the volume's own textures, clearing writes
// the disabled state with the default texture again; the globals the effect lacks are skipped.
#include "render/core/scene/fRenderView.h"
#include "render/device/f3dTexture.h"
#include "render/post/LightPropagation/fRenderLightPropagationVolume.h"
#include "render/views/system/LightPropagationVolumeParameters.h"

#include "tests/render/device/EffectTestSupport.h"

#include <cstring>

using namespace EffectTest;
using LightPropagationVolumeBinderTest = EffectPoolFixture;

// The effect is built by hand with two scalar globals and one texture global and then loaded. The
// binder's writes are read back from the effect's own storage, first after Apply and then after
// Clear, so the second half depends on the state the first half left.
TEST_F(LightPropagationVolumeBinderTest, ApplyPublishesTheVolumeAndClearTurnsItOff)
{
    using namespace EffectWriter;
    Effect e = TestEffect();
    const uint32_t off = 0;
    // The two scalars take neighbouring 4-byte places in the pool, at 16 and 20, and both start at
    // zero. The 1 and the 1.5 read after Apply must therefore come from the binder.
    e.parameters.push_back({"gLightPropagationVolumeEnabled", Location(kBankPool, 16), 1, 4,
                            uint16_t(FlagsOf(kTypeBool, 1, 1) | kFlagUsed), Bytes(off)});
    e.parameters.push_back({"gLightPropagationVolumeIntensityScale", Location(kBankPool, 20), 1, 4,
                            uint16_t(FlagsOf(kTypeFloat, 1, 1) | kFlagUsed), Bytes(0.0f)});
    // The test effect's existing texture parameter is renamed in place, which gives the binder a
    // real texture slot to fill.
    for (Parameter& p : e.parameters)
        if (p.name == "t_image")
            p.name = "gLightPropagationVolumePositiveFacesTexture";
    bool ok = false;
    std::vector<f3dxEffect*> effects = Load(TestFile(false, e), &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(effects.size(), 1u);
    f3dxEffect* effect = effects[0];
    const LightPropagationVolumeParameters parameters(effect);
    const f3dxEffectParam* enabled = parameters.Parameter(LightPropagationVolumeParameters::kEnabled);
    const f3dxEffectParam* scale = parameters.Parameter(LightPropagationVolumeParameters::kIntensityScale);
    const f3dxEffectParam* positive = parameters.Parameter(LightPropagationVolumeParameters::kPositiveFacesTexture);
    // The three pointers are dereferenced below for their locations, so a failed lookup must stop
    // the test here.
    ASSERT_TRUE(enabled && scale && positive);

    LightPropagationVolumeSettings settings;
    // With a factor of 0.5 the published scale is 1.5, which is 0.5 times an intensity of 3.
    settings.intensityFactor = 0.5f;
    fRenderLightPropagationVolume volume(device, settings);
    // Without this check, a missing volume texture and an unset effect slot would compare equal as
    // two nulls.
    ASSERT_NE(volume.Textures().TextureAt(LightPropagationVolumeTextures::kPositiveFaces), nullptr);
    fRenderRegistry<fRenderViewContext> registry;
    fRenderViewContext cameras(&registry);
    const uint8_t texels[16] = {};
    f3dTextureInitData init = {texels, 8, 16};
    f3dTexture* fallback = device->CreateTexture2D(35, 2, 2, 1, 0, 0, 1, &init);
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
