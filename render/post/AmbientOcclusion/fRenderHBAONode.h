// Horizon-based ambient occlusion of one main view: five compute passes a frame turn the view's
// linear depth into one 8-bit occlusion factor a pixel (1 unoccluded) in "HBAO_Output", published
// through gSsaoTexture (always a valid texture: the default white one while no output exists) and
// gSsaoTextureAvailable (1 only in frames that made it). The node declares its own targets in the
// view's pool whenever the input size or the quality level changes. Frame thread only.
#pragma once

#include "render/core/scene/fRenderBuiltInNode.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/views/frCamera.h"
#include "render/views/system/RenderWideNodes.h"

#include <atomic>
#include <cstdint>

class f3dTexture;

// The passes' constant block, 96 bytes as the shaders read it.
struct HBAOConstants
{
    int32_t fullResClamped[2];
    float invFullResolution[2];
    int32_t quarterResClamped[2];
    float invQuarterResolution[2];
    float uvToViewA[2];
    float uvToViewB[2];
    float radiusToScreen;
    float negInvR2;
    float nDotVBias;
    float aoMultiplier;
    float powExponent;
    float blurSharpness;
    float radiusPixelScaler;
    float strength;
    uint32_t qualityLevel;
    float padding[3];
};
static_assert(sizeof(HBAOConstants) == 96);

class fRenderHBAONode final : public fRenderBuiltInNode, public AmbientOcclusionControl
{
public:
    enum Target : uint32_t
    {
        kJitter0 = 0,
        kNormal = 8,
        kLinearDepthInput = 9,
        kHizInput = 10,
        kDepthArray = 11,
        kAOArray = 12,
        kAOZ0 = 13,
        kAOZ1 = 14,
        kOutput = 15,
        kTargetCount = 16,
    };
    static constexpr uint32_t kJitterTextures = 8, kJitterTableSize = 1024;

    fRenderHBAONode(fRenderPipeline* pipeline, fRenderTargetPool* pool, fRenderViewContext* cameraSet);
    ~fRenderHBAONode() override;

    void SetView(fRenderTargetPool* pool, fRenderViewContext* cameraSet) override;
    void SetSettings(const AmbientOcclusionSettings& values) override { settings = values; }
    int32_t QualityLevel() const override { return settings.qualityLevel; }
    // An empty linear-depth name releases the targets; otherwise the size is taken from it.
    void SetDepthInputs(const SymbolHandle& linearDepth, const SymbolHandle& hizLinearDepth) override;
    void UpdateSizeFromInput() override;
    // The size from the quality level; re-declares every target (and refills the jitter) only
    // when it changed. Also the pre-execution step of every frame.
    void DeclareTargets();
    void ReleaseTargets();
    void AddShaderGlobals(fRenderView* view) override;
    void RemoveShaderGlobals(fRenderView* view) override;
    fRenderTexture* FrameOcclusion() const override { return m_available.value ? m_textureBinder.texture : nullptr; }

    void PrepareResources() override;
    void Prepare(fRenderContext* context) override;
    void Execute(fRenderContext* context) override;
    void Finish(fRenderContext* context) override;

    // The constants the passes read for a camera (its projection's [1][1] is taken).
    HBAOConstants MakeConstants(const frCamera& camera) const;
    // Entry i of the jitter's table of uniform values in (0, 1).
    static float JitterTable(uint32_t i);
    // Texel t (row by row) of jitter texture `texture`: cos, sin, j1, j2 as stored (16-bit
    // signed-normalised integers).
    static void JitterTexel(uint32_t texture, uint32_t texel, int16_t out[4]);

    uint32_t InputWidth() const { return m_inputWidth; }
    uint32_t InputHeight() const { return m_inputHeight; }
    uint32_t AOWidth() const { return m_aoWidth; }
    uint32_t AOHeight() const { return m_aoHeight; }
    bool Available() const { return m_available.value != 0; }
    const SymbolHandle& TargetName(uint32_t i) const { return m_targets[i]; }
    // The texture materials read now (the default or the output's).
    fRenderTexture* PublishedTexture() const { return m_textureBinder.texture; }

    AmbientOcclusionSettings settings;
    // Read by the park log from another thread: target declarations and the size worked at
    // (0 x 0 without targets); the base's framesRun counts the frames whose passes ran.
    std::atomic<uint64_t> declarations{0};
    std::atomic<uint32_t> shownSize[2] = {};

private:
    void RunPasses(fRenderContext* context, const frCamera& camera, f3dView* linearDepth);
    f3dTexture* TargetTexture(uint32_t i) const;
    // A view of every layer of an array target, remade when the pool gives it another texture.
    f3dUnorderedAccessView* ArrayUav(uint32_t which, f3dTexture* texture);
    void ReleaseArrayUavs();
    void FillJitter();

    fRenderViewContext* m_cameraSet;
    SymbolHandle m_targets[kTargetCount];
    uint32_t m_inputWidth = 0, m_inputHeight = 0, m_aoWidth = 0, m_aoHeight = 0, m_quarterWidth = 0, m_quarterHeight = 0;
    frCamera m_camera;
    GpuShader* m_shaders[6] = {};
    f3dBuffer* m_constants = nullptr;
    fBoolParameterBinder m_available{"gSsaoTextureAvailable", 0};
    fTextureParameterBinder m_textureBinder{"gSsaoTexture", nullptr};
    fRenderTexture m_default;
    fRenderTexture m_output;
    f3dTexture* m_arrayTextures[2] = {};
    f3dUnorderedAccessView* m_arrayUavs[2] = {};
};
