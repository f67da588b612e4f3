// The light propagation volume's globals: the disabled state written into an effect that holds
// some of them, the missing ones skipped.
#include "render/device/f3dTexture.h"
#include "render/views/system/LightPropagationVolumeParameters.h"

#include "tests/render/device/EffectTestSupport.h"

#include <cstring>

using namespace EffectTest;
using LightPropagationVolumeParametersTest = EffectPoolFixture;

TEST_F(LightPropagationVolumeParametersTest, DisabledStateTurnsTheVolumesOffAndSetsTheDefaultTextures)
{
    using namespace EffectWriter;
    Effect e = TestEffect();
    const uint32_t on = 1;
    // The switch (on in the file) after the effect's pool word, and the effect's texture renamed
    // to one of the volume textures; the other seven globals are missing.
    e.parameters.push_back({"gLightPropagationVolumeEnabled", Location(kBankPool, 16), 1, 4,
                            uint16_t(FlagsOf(kTypeBool, 1, 1) | kFlagUsed), Bytes(on)});
    for (Parameter& p : e.parameters)
        if (p.name == "t_image")
            p.name = "gLightPropagationVolumeNegativeFacesTexture";
    bool ok = false;
    std::vector<f3dxEffect*> effects = Load(TestFile(false, e), &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(effects.size(), 1u);
    f3dxEffect* effect = effects[0];

    const LightPropagationVolumeParameters parameters(effect);
    const f3dxEffectParam* enabled = parameters.Parameter(LightPropagationVolumeParameters::kEnabled);
    const f3dxEffectParam* negative = parameters.Parameter(LightPropagationVolumeParameters::kNegativeFacesTexture);
    ASSERT_TRUE(enabled && negative);
    EXPECT_EQ(parameters.Parameter(LightPropagationVolumeParameters::kIntensityScale), nullptr);
    EXPECT_EQ(parameters.Parameter(LightPropagationVolumeParameters::kPositiveFacesTexture), nullptr);

    const uint8_t texels[16] = {};
    f3dTextureInitData init = {texels, 8, 16};
    f3dTexture* texture = device->CreateTexture2D(35, 2, 2, 1, 0, 0, 1, &init);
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
