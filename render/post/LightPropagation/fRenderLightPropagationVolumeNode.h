// A view's light propagation volume node: each frame it filters the first feeding light's
// reflective maps into a reflective shadow map (a quarter of the shadow resolution), lists the
// map's texels as surfels in the cells of the volume's cascades, injects their reflected light,
// blends it over time into the persistent volume, smooths each cascade with its neighbours and
// propagates it one cell. It owns the volume and the binder the view's render views apply.
// Render thread only; the counters are read between frames.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "render/core/scene/fRenderBuiltInNode.h"
#include "render/post/LightPropagation/fRenderLightPropagationVolume.h"
#include "render/views/system/RenderWideNodes.h"

#include <atomic>
#include <cstdint>
#include <memory>

class f3dBuffer;
class f3dComputeState;
class f3dTexture;
class f3dUnorderedAccessView;
class GpuShader;

class fRenderLightPropagationVolumeNode final : public fRenderBuiltInNode, public LightPropagationVolumeControl
{
public:
    enum Shader : uint32_t
    {
        kShadowMapCopy,
        kShadowMapDownsample,
        kShadowMapDownsampleWithPrevious,
        kClearListHeads,
        kBuildLists,
        kInjectResolve,
        kInjectAdditive,
        kCopyToCascade,
        kBlendReprojected,
        kBlend,
        kSmoothBoth,
        kSmoothFiner,
        kSmoothCoarser,
        kPropagate,
        kShaderCount
    };
    // The reflective shadow map's three maps: depth, normal, albedo.
    enum Map : uint32_t { kDepth, kNormal, kAlbedo, kMapCount };
    static constexpr uint8_t kMapFormats[kMapCount] = {16, 36, 35};  // R32f, R8G8B8A8sn, R8G8B8A8un

    explicit fRenderLightPropagationVolumeNode(fRenderPipeline* pipeline);
    ~fRenderLightPropagationVolumeNode() override;

    void SetVolume(const LightPropagationVolumeSettings* settings, fRenderViewContext* cameraSet,
                   const LightPropagationVolumeParameters* parameters, f3dTexture* defaultTexture) override;
    void AddSourceLight(fRenderDirectionalLight* light) override;
    void RemoveSourceLight(fRenderDirectionalLight* light) override;
    void SetAtmosphericsTable(fRenderNode* table) override { m_table = table; }
    fShaderParameterBinder* Binder() const override { return m_binder.get(); }

    bool IsEnabled() const override { return fRenderBuiltInNode::IsEnabled() && !m_sources.IsEmpty(); }
    void OnFrameSetup() override;
    void Execute(fRenderContext* context) override;
    void DumpParameters() override {}

    // Sizes the reflective shadow map for the sources' blocks (A, B = 0 when none has one).
    void PrepareShadowMapTargets();
    uint32_t AtlasSize() const { return m_atlasSize; }
    uint32_t CascadeSize() const { return m_cascadeSize; }
    const fRenderLightPropagationVolume* Volume() const { return m_volume.get(); }
    fRenderLightPropagationVolume* Volume() { return m_volume.get(); }
    uint32_t SourceCount() const { return uint32_t(m_sources.Count()); }
    bool HasShader(Shader s) const { return m_shaders[s] != nullptr; }

    // Frames that injected light, and cascades propagated (written by the render work).
    std::atomic<uint64_t> injections{0};
    std::atomic<uint64_t> propagations{0};

private:
    struct ShadowMap
    {
        f3dTexture* texture = nullptr;
        f3dUnorderedAccessView* uav = nullptr;
    };
    void ReleaseShadowMapTargets();
    void ReleaseVolumeResources();
    void Dispatch(f3dComputeState* state, Shader shader, uint32_t x, uint32_t y, uint32_t z);
    void ShadowMapPasses(f3dComputeState* state, const fRenderShadowCascades& block, uint32_t cascades, uint32_t tile);
    void InjectCascade(f3dComputeState* state, uint32_t k, const fRenderShadowCascades& block, uint32_t cascades,
                       uint32_t tile, const float direction[3]);
    void PropagateCascade(f3dComputeState* state, uint32_t k);
    const fRenderShadowCascades* SourceBlock() const;

    GpuShader* m_shaders[kShaderCount] = {};
    fRenderViewContext* m_cameraSet = nullptr;
    fRenderNode* m_table = nullptr;
    fArray<fRenderDirectionalLight*> m_sources;
    std::unique_ptr<fRenderLightPropagationVolume> m_volume;
    std::unique_ptr<fRenderLightPropagationVolumeBinder> m_binder;
    f3dTexture* m_white = nullptr;

    f3dBuffer* m_globals = nullptr;
    f3dBuffer* m_shadowMapConstants[4] = {};
    f3dBuffer* m_lightConstants = nullptr;
    // One block per volume cascade, so every cascade's passes keep their own in one recording.
    f3dBuffer* m_lightToVolume[fRenderLightPropagationVolume::kMaxCascades] = {};
    f3dBuffer* m_volumeConstants[fRenderLightPropagationVolume::kMaxCascades] = {};

    ShadowMap m_atlas[kMapCount];
    ShadowMap m_scratch[kMapCount];
    f3dBuffer* m_links = nullptr;
    f3dUnorderedAccessView* m_linksView = nullptr;
    uint32_t m_atlasSize = 0, m_cascadeSize = 0;

    f3dBuffer* m_listHeads = nullptr;
    f3dUnorderedAccessView* m_listHeadsView = nullptr;
    std::unique_ptr<LightPropagationVolumeTextures> m_injection;
    std::unique_ptr<LightPropagationVolumeTextures> m_single[2];
    uint32_t m_free = 0;
};
