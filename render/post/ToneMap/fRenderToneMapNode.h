// Tone mapping, the chain's last colour stage: the frame's log-luminance chain gives a global
// and a smooth local exposure, Hable's filmic curve normalised at the white point maps the
// exposed colour, then vignette, optional lens distortion, gamma and colour adjustment.
#pragma once

#include "render/core/scene/fRenderTexture.h"
#include "render/views/system/PostProcessChain.h"

class f3dBuffer;


class fRenderToneMapNode final : public PostEffectNode
{
public:
    static constexpr uint32_t kConstantBytes = 160;
    enum Parameter : uint32_t
    {
        kIsEnabled, kShoulderStrength, kLinearStrength, kLinearAngle, kToeStrength, kToeNumerator, kToeDenominator,
        kLinearWhite, kPostProcessLuminanceFactor, kBrightness, kContrast, kSaturation, kVignetteStrength,
        kVignetteAlpha, kLuminanceKey, kLuminanceMin, kLuminanceMax, kLuminanceWeights, kDistortionEnabled,
        kDistortionCoeff, kDistortionCubic, kDistortionAspect, kDistortionScale, kParameterCount,
    };

    fRenderToneMapNode(fRenderPipeline* pipeline, fRenderTargetPool* pool, const frCamera* camera);
    ~fRenderToneMapNode() override;

    void RegisterParameters() override;
    void DumpParameters() override { DescribeTweaks("ToneMap"); }
    bool HasTweakEntry(uint32_t slot) const override { return slot != kIsEnabled; }
    bool IsEnabled() const override { return PostEffectNode::IsEnabled() && m_active != 0; }
    void AttachTargets() override;
    void DetachTargets() override;
    void ResizeTargets() override;
    void Prepare(fRenderContext* context) override;
    void Execute(fRenderContext* context) override;
    void Finish(fRenderContext* context) override;

    // The view's gamma (it replaces values that are not positive) and the key's published value.
    void SetViewGamma(float gamma) override { m_gamma = gamma; }
    float Gamma() const { return m_gamma; }
    void SetKeyOutput(fFloatParameterBinder* binder) override { m_keyOutput = binder; }

    // The log-luminance chain for a w x h input: level-0 size and mip count.
    static void LuminanceSize(uint32_t w, uint32_t h, uint32_t* lw, uint32_t* lh, uint32_t* mips);
    // Hable's curve with the node's parameters.
    static float Curve(float x, float a, float b, float c, float d, float e, float f);
    // The constant block as this frame's parameters, input and camera give it.
    void BuildConstants(uint8_t bytes[kConstantBytes]) const;

    uint32_t LuminanceWidth() const { return m_lumWidth; }
    uint32_t LuminanceHeight() const { return m_lumHeight; }
    uint32_t TopMip() const { return m_topMip; }
    // Mip-reduction dispatches of the last Execute.
    uint32_t reductions = 0;

private:
    void Declare();

    const frCamera* m_camera;
    GpuShader* m_luminance = nullptr;
    GpuShader* m_toneMap = nullptr;
    GpuShader* m_distortion = nullptr;
    f3dBuffer* m_constants = nullptr;
    fFloatParameterBinder* m_keyOutput = nullptr;
    float m_gamma = 2.2f;
    uint8_t m_active = 1;
    uint32_t m_topMip = 0;
    uint32_t m_lumWidth = 0, m_lumHeight = 0;
};
