// A view's volumetric clouds (chain slot 4, "View.Clouds"): a box above the scene whose cells an
// automaton fills (fRenderCloudSimulator), fed by drifting ellipsoids (fRenderCloudEllipsoidSet).
// The node keeps the four constant blocks current every frame, also while switched off, since
// other nodes (the volume atmospherics) read SharedCloudData. Render thread only.
#pragma once

#include "kestro/src/core/kestromath/fRotation.h"
#include "render/atmosphere/fRenderAtmosphericsNode.h"
#include "render/post/Clouds/CloudConstants.h"
#include "render/post/Clouds/fRenderCloudEllipsoidSet.h"
#include "render/post/Clouds/fRenderCloudSimulator.h"
#include "render/views/system/PostProcessChain.h"

#include <atomic>
#include <memory>

class f3dBuffer;
class f3dComputeState;
class f3dSamplerState;
class f3dUnorderedAccessView;

class fRenderCloudsNode final : public PostEffectNode
{
public:
    enum Parameter : uint32_t
    {
        kAltitude, kLowerDensity, kUpperDensity, kMinDensityScale, kMaxDensityScale, kWindSpeed, kTemporalBlendFactor,
        kAmbientStrength, kMinAmbientScale, kMaxAmbientScale, kLightSampleCount, kNoiseTiling, kNoiseStrength,
        kNoiseCubeCount, kNoiseResolution, kResolution, kSize, kEllipsoidCount, kEllipsoidMinRadius, kEllipsoidMaxRadius,
        kEllipsoidMinGrowSpeed, kEllipsoidMaxGrowSpeed, kEllipsoidInnerSize, kEllipsoidOuterSize, kParameterCount
    };
    static constexpr uint32_t kTargetCount = 11;
    static constexpr uint32_t kSliceCount = 32;
    static constexpr uint32_t kMaxLightSamples = 32;

    // lights: the world's light query (sun and moon); atmospherics: the world's root node (null:
    // its fields read as 0).
    fRenderCloudsNode(fRenderPipeline* pipeline, fRenderTargetPool* pool, const frCamera* camera,
                      const SceneLightQuery* lights, fRenderAtmosphericsNode* atmospherics);
    ~fRenderCloudsNode() override;

    void RegisterParameters() override;
    void OnParameterChanged(fRenderParameter& parameter) override;
    bool HasTweakEntry(uint32_t slot) const override { return slot != kResolution; }
    void DumpParameters() override { DescribeTweaks("Clouds"); }
    void AttachTargets() override;
    void DetachTargets() override;
    void ResizeTargets() override;
    void Prepare(fRenderContext* context) override;
    void Execute(fRenderContext* context) override;
    // Switched off, the node still keeps SharedCloudData current.
    void Skip(fRenderContext*) override { WriteSharedConstants(); }

    // The blocks as this frame writes them.
    SharedCloudData BuildSharedConstants() const;
    CommonCloudData BuildCommonConstants() const;
    CloudMatrixBuffer BuildMatrices() const;
    CloudTemporalState BuildTemporalState() const;

    const CloudImageSize& ImageSize() const { return m_size; }
    uint32_t FramePhase() const { return m_phase; }
    bool SharedConstantsReady() const { return m_sharedReady; }
    // The shuffled sub-pixel offsets of the temporal table, in its entry order.
    const float (*TemporalOffsets() const)[2] { return m_temporalOffsets; }
    f3dBuffer* SharedBuffer() const { return m_shared; }
    const fRenderCloudEllipsoidSet& Ellipsoids() const { return m_ellipsoids; }
    const fRenderCloudSimulator& Simulator() const { return *m_simulator; }
    // The automaton's grid size as the parameter gives it.
    void GridResolution(uint32_t out[3]) const;
    // The validation values the last frame wrote (W_t x H_t; null without a device).
    f3dBuffer* ValidationBuffer() const { return m_validation[m_validationCurrent]; }
    // The noise volume's size and the four octaves' cells per axis as their parameters give them,
    // held to what the build can take (1 to 256 texels, 1 to 9 cells).
    void NoiseSize(uint32_t out[3]) const;
    void NoiseCubeCounts(uint32_t out[4]) const;
    // The automaton's completed steps and the active ellipsoids at the end of the last frame run,
    // for readers off the render thread (the park log).
    std::atomic<uint64_t> publishedSteps{0};
    std::atomic<uint32_t> publishedEllipsoids{0};
    // A held automaton keeps its cells and its blend: no ellipsoid moves and no step runs, so
    // frames differ only by the camera and the temporal reconstruction (image comparisons).
    void HoldAutomaton(bool held) { m_automatonHeld = held; }
    // The reference the temporal reconstruction is measured against: every full-size pixel is
    // marched through its own centre and coloured each frame, straight into the cloud image
    // (slices at full size, no history). Off by default.
    void SetFullSizeMarch(bool on);
    bool FullSizeMarch() const { return m_fullSizeMarch; }
    // Fills "Clouds_RayMarch_Noise" with the four octaves of cellular noise, normalised to 0 to 1;
    // false when the volume is not declared or its lock gives no memory.
    bool BuildNoise();

private:
    enum Target : uint32_t { kRayMarchNoise = 5, kRayMarchData, kColorizeInfo, kTemporalInfo, kTemporalPrevInfo, kCompositeBlur };
    // The rendering stages (fRenderCloudsStages.cpp): their targets and buffers, and the four
    // passes after the simulation step. False when a pass could not run: the image then passes
    // unchanged.
    void DeclareStageTargets();
    void ResizeStageTargets();
    void ReleaseStageBuffers();
    void CreateTemporalBuffers();
    bool RunStages(f3dComputeState* state);

    void UpdateImageSize();
    // The slices' image: the marched quarter, or every full-size pixel in the reference mode.
    void SliceImageSize(uint32_t& w, uint32_t& h) const;
    void BuildTemporalOffsets();
    void WriteSharedConstants();
    CloudEllipsoidSettings EllipsoidSettings() const;
    float FrameTime() const;

    const frCamera* m_camera;
    SceneAtmosphericsLights m_lights;
    fRenderAtmosphericsNode* m_root;
    bool m_skipFirstFrame = true;
    bool m_sharedReady = false;
    bool m_attached = false;
    uint32_t m_phase = 0;
    fMatrix44 m_viewProj = fMatrix44::Identity(), m_viewProjInv = fMatrix44::Identity();
    fMatrix44 m_prevViewProj = fMatrix44::Identity(), m_prevViewProjInv = fMatrix44::Identity();
    CloudImageSize m_size;
    f3dBuffer* m_shared = nullptr;
    f3dBuffer* m_common = nullptr;
    f3dBuffer* m_matrices = nullptr;
    f3dBuffer* m_temporal = nullptr;
    f3dBuffer* m_offsetTable = nullptr;
    float m_temporalOffsets[4][2] = {};
    f3dSamplerState* m_wrapSampler = nullptr;
    // Ray march, colourise, temporal, composite, blur, and the full-size ray march and colourise.
    GpuShader* m_stageShaders[7] = {};
    // Validation values alternate between two buffers: a frame reads the one the last frame wrote.
    f3dBuffer* m_validation[2] = {};
    f3dUnorderedAccessView* m_validationViews[2] = {};
    uint32_t m_validationCurrent = 0;
    f3dBuffer* m_validationOffsets = nullptr;
    f3dUnorderedAccessView* m_validationOffsetView = nullptr;
    f3dBuffer* m_compositeConstants = nullptr;
    bool m_historyFirstUse = true;
    bool m_rebuildNoise = true;
    bool m_automatonHeld = false;
    bool m_fullSizeMarch = false;
    fRenderCloudEllipsoidSet m_ellipsoids;
    std::unique_ptr<fRenderCloudSimulator> m_simulator;
};
