// Looks up the volume's globals once and writes their disabled state.
#include "render/views/system/LightPropagationVolumeParameters.h"

#include "render/device/f3dxEffect.h"

// The order must match the Handle enum: the constructor looks up kNames[i] and stores the result
// in m_handles[i], so a name out of place would send writes for one global to another.
const char* const LightPropagationVolumeParameters::kNames[kHandleCount] = {
    "gLightPropagationVolumeEnabled",
    "gLightPropagationVolumeIntensityScale",
    "gLightPropagationVolumeLastCascadeEndDistance",
    "gLightPropagationVolumeTransformScales",
    "gLightPropagationVolumeTransformOffsets",
    "gLightPropagationVolumeCascadeParams",
    "gLightPropagationVolumeColourAndCoverageTexture",
    "gLightPropagationVolumeNegativeFacesTexture",
    "gLightPropagationVolumePositiveFacesTexture",
};

LightPropagationVolumeParameters::LightPropagationVolumeParameters(f3dxEffect* effect) : m_effect(effect)
{
    // Without an effect every handle keeps its null initial value, and SetDisabled returns at
    // once.
    if (!effect)
        return;
    for (uint32_t i = 0; i < kHandleCount; ++i)
        m_handles[i] = effect->FindParameter(kNames[i], true);
}

void LightPropagationVolumeParameters::SetDisabled(f3dTexture* defaultTexture) const
{
    if (!m_effect)
        return;
    const uint32_t disabled = 0;
    if (m_handles[kEnabled])
        m_effect->SetRawValue(m_handles[kEnabled], &disabled);
    if (!defaultTexture)
        return;
    void* texture = defaultTexture;
    // Only the textures are replaced. The scales, offsets and cascade values keep their last
    // contents, since the zero written to the enabled flag turns the volume off.
    for (Handle h : {kColourAndCoverageTexture, kNegativeFacesTexture, kPositiveFacesTexture})
        if (m_handles[h])
            m_effect->SetResources(m_handles[h], &texture, 1);
}
