// The screen-space shadow collection of one main view: once a frame it fills the view's
// collected-shadows texture (RGBA8 at the view's size) from the view's linear depth and its
// directional lights' cascade atlases. R is the ambient occlusion times light 0's shadow, G and B
// the shadows of lights 1 and 2, A is one; the materials find a light's channel through the mask
// the node writes into the light's block for this view before the frame executes (cleared again at
// its end). Every texel is given its base value whenever no light pass replaces it, so a texture
// the view has just made never reaches the materials uninitialised. Frame thread only.
#pragma once

#include "render/core/scene/fRenderBuiltInNode.h"
#include "render/views/system/RenderWideNodes.h"

#include <atomic>
#include <cstdint>

class f3dUnorderedAccessView;
class fRenderDirectionalLight;
class fRenderShadowCascades;
class frCamera;

// The passes' first constant block, 208 bytes as the shaders read it.
struct ShadowCollectionGlobals
{
    float lightingPos[4];    // camera-relative ray of pixel (0, 0) with unit forward component
    float lightingPosDU[4];  // its change a pixel in x
    float lightingPosDV[4];  // and in y
    float outputMetrics[4];  // 1/W, 1/H, W, H
    float aoMetrics[4];
    float cloudShadowMetrics[4];
    uint32_t aoMode;  // 0 none, 1 the output's size, 2 another size
    uint32_t aoDepthQuality;
    uint32_t compositeClouds;
    uint32_t compositeSkyOcclusion;
    float fadeMask[4];
    float fadeWeight[4];
    float depthMetrics[4];
    float cameraPosition[4];
    float skyOcclusionRescaleInfo[4];
    float skyOcclusionTexelSpanRcp[2];
    float skyOcclusionAmbientMin;
    float skyOcclusionHeightBias;
};
static_assert(sizeof(ShadowCollectionGlobals) == 208);

// One light's block, 624 bytes: per cascade slot the box rows, half sizes and fade band, and the
// atlas rows, all for camera-relative points.
struct ShadowCollectionLightConstants
{
    float boxX[4][4], boxY[4][4], boxZ[4][4];
    float halfSizes[4][4];
    float crossfadeScales[4][4];
    float crossfadeOffsets[4][4];
    float u[4][4], v[4][4], depth[4][4];
    float shadowMapMetrics[4];
    float channelMask[4];
    uint32_t lastCascadeIndex;
    uint32_t clearEnabled;
    uint32_t padding[2];
};
static_assert(sizeof(ShadowCollectionLightConstants) == 624);

class fRenderShadowCollectionNode final : public fRenderBuiltInNode, public ShadowCollectionControl
{
public:
    static constexpr uint32_t kCollectedLights = 3, kMaskedLights = 4;
    enum Parameter : uint32_t
    {
        kCloudOffsetMin,
        kCloudOffsetMax,
        kCloudSamples,
        kCloudStrength,
        kCloudMaxDepth,
        kCloudDensity,
        kFadeMask0,
        kFadeMask1,
        kFadeWeight0,
        kFadeWeight1,
        kParameterCount,
    };

    fRenderShadowCollectionNode(fRenderPipeline* pipeline, fRenderTargetPool* pool, fRenderViewContext* cameraSet);
    ~fRenderShadowCollectionNode() override;

    void SetView(fRenderTargetPool* pool, fRenderViewContext* cameraSet, const SymbolHandle& linearDepth,
                 const SymbolHandle& hizLinearDepth) override;
    // 0 no light passes, 1 one linear comparison, 2 the 3 x 3 filter, 3 and more the 5 x 5 one.
    void SetFilterQuality(uint32_t quality) override { m_filterQuality = quality; }
    void AddLight(fRenderDirectionalLight* light) override;
    void RemoveLight(fRenderDirectionalLight* light) override;
    void SetOutput(fRenderTexture* output) override;
    // The occlusion the composite folds into R: its texture and quality level (0 or a null
    // texture: none).
    void SetAmbientOcclusion(fRenderTexture* texture, uint32_t level);
    // A source asked at each run for the occlusion it made in the frame (in place of the above).
    void SetOcclusionSource(const AmbientOcclusionControl* source) override { m_aoSource = source; }

    // Channel masks and fade values into the lights' blocks for this view.
    void PrepareResources() override;
    void Execute(fRenderContext* context) override;
    void OnEndRender() override;

    uint32_t FilterQuality() const { return m_filterQuality; }
    uint32_t LightCount() const { return uint32_t(m_lights.Count()); }

    // The blocks the passes read for the camera (`camera` at the view's render camera) and the
    // output's size; the light block from light i's cascades for this view.
    ShadowCollectionGlobals MakeGlobals(const frCamera& camera, uint32_t width, uint32_t height) const;
    static ShadowCollectionLightConstants MakeLightConstants(const fRenderShadowCascades& block, uint32_t lightIndex,
                                                             const float cameraPosition[3], bool clear);
    // Light i's channel mask (i >= 3 names A, which holds one).
    static void ChannelMask(uint32_t lightIndex, float out[4]);

    // Read by the park log from another thread: frames with light passes, and base values
    // written (by the base pass, or by the first light pass that computes the upsampled occlusion).
    std::atomic<uint64_t> lightPassFrames{0};
    std::atomic<uint64_t> composites{0};

private:
    fRenderShadowCascades* Block(fRenderDirectionalLight* light) const;
    void ReleaseOutput();

    fRenderViewContext* m_cameraSet;
    SymbolHandle m_linearDepth, m_hizLinearDepth;
    fArray<fRenderDirectionalLight*> m_lights;
    fRenderTexture* m_output = nullptr;
    f3dUnorderedAccessView* m_outputView = nullptr;
    const AmbientOcclusionControl* m_aoSource = nullptr;
    fRenderTexture* m_ao = nullptr;
    uint32_t m_aoLevel = 0;
    uint32_t m_filterQuality = 1;
    float m_fadeMask[2] = {1.0f, 1.0f};
    float m_fadeWeight[2] = {0.0f, 0.0f};
    GpuShader* m_composite[3] = {};
    GpuShader* m_filters[3] = {};
    // The light passes that compute the upsampled occlusion's base themselves (by filter quality).
    GpuShader* m_filtersOverUpsampled[3] = {};
    f3dBuffer* m_globals = nullptr;
    f3dBuffer* m_lightConstants[kCollectedLights] = {};
};
