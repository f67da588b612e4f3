// Lens flare: ghosts, a halo and a dirt glow made from a half-size bright pass of the image at
// 1/8, 1/4 or 1/2 of the view per axis (levels 1 to 3), blurred and added to the image. The
// ghost loop runs at most kMaxGhosts times whatever "Ghosts.Count" holds.
#pragma once

#include "render/views/system/PostProcessChain.h"

class f3dBuffer;
class f3dSamplerState;

class fRenderLensFlareNode final : public PostEffectNode
{
public:
    static constexpr uint32_t kConstantBytes = 64;
    static constexpr uint32_t kMaxGhosts = 20;
    enum Parameter : uint32_t
    {
        kRampThreshold, kRampClamp, kRampScale, kGhostCount, kGhostDispersal, kGhostWeightPower, kGhostDistortion,
        kGhostStrength, kHaloWidth, kHaloPower, kHaloStrength, kDirtDistanceFactor, kDirtPower, kDirtStrength,
        kParameterCount,
    };
    enum Target : uint32_t { kOutput, kDownsample, kFlareIntermediate, kDirtIntermediate };

    fRenderLensFlareNode(fRenderPipeline* pipeline, fRenderTargetPool* pool);
    ~fRenderLensFlareNode() override;

    void RegisterParameters() override;
    void DumpParameters() override { DescribeTweaks("LensFlare"); }
    void AttachTargets() override;
    void DetachTargets() override;
    void ResizeTargets() override;
    void Prepare(fRenderContext* context) override;
    void Execute(fRenderContext* context) override;
    void Finish(fRenderContext* context) override;

    // The small targets' size at a level: the input over 2 << (3 - level), at least 1.
    static void FlareSize(uint32_t w, uint32_t h, uint32_t level, uint32_t* fw, uint32_t* fh);
    void BuildConstants(uint8_t bytes[kConstantBytes]) const;
    uint32_t FlareWidth() const { return m_flareWidth; }
    uint32_t FlareHeight() const { return m_flareHeight; }

private:
    void Size();

    GpuShader* m_flare = nullptr;
    GpuShader* m_dirt = nullptr;
    GpuShader* m_bright = nullptr;
    GpuShader* m_blurAdd = nullptr;
    f3dBuffer* m_constants = nullptr;
    f3dBuffer* m_rampConstants = nullptr;
    f3dSamplerState* m_linearWrap = nullptr;
    uint32_t m_flareWidth = 0, m_flareHeight = 0;
};
