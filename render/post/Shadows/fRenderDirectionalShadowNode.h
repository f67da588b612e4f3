// The directional shadow node of one light in one main view: fits the light's cascades to the
// view's culling camera at frame set-up, builds each cascade's caster culling volume from its
// culling camera cut by the view's depth slice, publishes the block before execution and empties
// it at the end of render, so that every frame starts from an empty block.
// The depth atlas and the cascades' caster draws are not made yet: the block carries no shadow
// map, and the lighting binder then treats the light as unshadowed.
#pragma once

#include "render/core/scene/fRenderNode.h"
#include "render/cull/frCullVolume.h"
#include "render/post/Shadows/fRenderDirectionalShadowFit.h"
#include "render/views/system/RenderWideNodes.h"

#include <atomic>
#include <cstdint>

class fRenderDirectionalShadowNode final : public fRenderNode, public DirectionalShadowNodeControl
{
public:
    static constexpr uint32_t kCascades = 4;
    static constexpr uint16_t kVolumeRoom = 32;

    explicit fRenderDirectionalShadowNode(const DirectionalShadowSetup& setup);
    ~fRenderDirectionalShadowNode() override;

    // Settings count as changed (and the cascades' targets and rasteriser states are remade) when
    // the quality, the resolution or a cascade's DepthBias or SlopeBias differs; distances and the
    // other fields take effect at the next fit.
    void ApplySettings(const DirectionalShadowSettings& settings) override;

    void OnFrameSetup() override;
    void PrepareResources() override;
    void OnEndRender() override;

    const DirectionalShadowSettings& Settings() const { return m_settings; }
    uint32_t CascadeCount() const { return m_cascadeCount; }
    // Cascade i's rasteriser biases: the integer depth bias and the slope-scaled bias.
    int32_t DepthBiasUnits(uint32_t i) const { return i < kCascades ? m_depthBiasUnits[i] : 0; }
    float SlopeBias(uint32_t i) const { return i < kCascades ? m_slopeBias[i] : 0.0f; }
    const DirectionalShadowFit::Cascade& Cascade(uint32_t i) const { return m_fit[i]; }
    const frCullVolume& CullingVolume(uint32_t i) const { return m_volumes[i]; }

    // Read by the park log from another thread: the last fit's cascade ends and volume planes.
    std::atomic<uint64_t> fits{0};
    std::atomic<uint64_t> rebuilds{0};
    std::atomic<uint32_t> lastCascades{0};
    std::atomic<float> lastEnds[kCascades] = {};
    std::atomic<uint32_t> lastPlanes[kCascades] = {};

private:
    void BuildCascades();

    DirectionalShadowSetup m_setup;
    DirectionalShadowSettings m_settings;
    uint32_t m_cascadeCount = 0;
    uint32_t m_fitted = 0;
    uint8_t m_isFitted = 0;
    DirectionalShadowFit::Cascade m_fit[kCascades];
    frCullVolumeStorage<kVolumeRoom, kVolumeRoom> m_volumes[kCascades];
    int32_t m_depthBiasUnits[kCascades] = {};
    float m_slopeBias[kCascades] = {};
};
