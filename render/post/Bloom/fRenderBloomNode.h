// Bloom, the chain's first effect: the bright parts extracted by a luminance ramp while halving
// the image up to four levels, each level blurred, summed with per-level weights at half size
// and added to the image. The level count L is bounded by four, whatever "DownSamples" holds.
#pragma once

#include "render/views/system/PostProcessChain.h"

class f3dBuffer;

class fRenderBloomNode final : public PostEffectNode
{
public:
    static constexpr uint32_t kMaxLevels = 4;
    enum Parameter : uint32_t
    {
        kDownSamples, kRampThreshold, kRampClamp, kRampScale, kBlendStrength, kBlendWeights,
    };
    enum Target : uint32_t { kDownsample, kBlur, kComposite };

    fRenderBloomNode(fRenderPipeline* pipeline, fRenderTargetPool* pool, const void* view);
    ~fRenderBloomNode() override;

    void RegisterParameters() override;
    void DumpParameters() override { DescribeTweaks("Bloom"); }
    bool HasTweakEntry(uint32_t slot) const override { return slot != kDownSamples; }
    void AttachTargets() override;
    void DetachTargets() override;
    void ResizeTargets() override;
    void PrepareResources() override;
    void Execute(fRenderContext* context) override;
    void Finish(fRenderContext* context) override;

    // The level count for an input of w x h (0 below 2 x 2 pixels).
    static uint32_t LevelCount(uint32_t w, uint32_t h, uint32_t downSamples);
    // Level 0's size: half the input rounded up to a multiple of 2^levels.
    static uint32_t PaddedSize(uint32_t size, uint32_t levels);

    uint32_t Levels() const { return m_levels; }
    uint32_t PaddedWidth() const { return m_paddedWidth; }
    uint32_t PaddedHeight() const { return m_paddedHeight; }
    const float* Weights() const { return m_weights; }
    // The dispatches of the last Execute's downsample pass (source mip, first and last mip
    // written; -1 for the pair's image).
    struct Downsample
    {
        int32_t source;
        uint32_t first, last;
    };
    uint32_t downsampleCount = 0;
    Downsample downsamples[kMaxLevels] = {};
    // The composite shader variant the last Execute used (levels summed).
    uint32_t compositeLevels = 0;

private:
    void DeclareLevels();
    void ComputeWeights();

    const void* m_view;
    float m_weights[kMaxLevels] = {};
    uint32_t m_levels = 0;
    uint32_t m_paddedWidth = 0, m_paddedHeight = 0;
    GpuShader* m_composite[kMaxLevels] = {};
    GpuShader* m_downsample[2] = {};
    GpuShader* m_blur = nullptr;
    f3dBuffer* m_constants = nullptr;
    f3dBuffer* m_weightBuffer = nullptr;
    f3dBuffer* m_rampConstants = nullptr;
};
