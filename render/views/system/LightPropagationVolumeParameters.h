// The handles of the light propagation volume's globals in the renderer's global parameter effect.
// The render system makes one at start-up and writes the disabled state, so every effect starts
// with "gLightPropagationVolumeEnabled" 0 and default volume textures until a view's volume binder
// writes its own; a volume's binder writes them back to that state when it clears. A name the
// effect lacks gives a null handle whose writes are skipped. Writes go to the calling thread's
// slot of the effect.
#pragma once

#include <cstdint>

class f3dTexture;
class f3dxEffect;
struct f3dxEffectParam;

class LightPropagationVolumeParameters
{
public:
    enum Handle : uint32_t
    {
        kEnabled,
        kIntensityScale,
        kLastCascadeEndDistance,
        kTransformScales,
        kTransformOffsets,
        kCascadeParams,
        kColourAndCoverageTexture,
        kNegativeFacesTexture,
        kPositiveFacesTexture,
        kHandleCount
    };
    static const char* const kNames[kHandleCount];

    explicit LightPropagationVolumeParameters(f3dxEffect* effect);

    // Enabled 0 and the three volume textures the default one (null leaves them as they are).
    void SetDisabled(f3dTexture* defaultTexture) const;

    f3dxEffect* Effect() const { return m_effect; }
    const f3dxEffectParam* Parameter(Handle handle) const { return m_handles[handle]; }

private:
    f3dxEffect* m_effect;
    const f3dxEffectParam* m_handles[kHandleCount] = {};
};
