// The directional shadow node of one light in one main view: fits the light's cascades to the
// view's culling camera at frame set-up, builds each cascade's caster culling volume from its
// culling camera cut by the view's depth slice, and draws each cascade's casters (the shadow
// pass) into its tile of one depth atlas, which it publishes with the block before execution. In
// mode 1 the cascades draw the reflective shadow pass, which also writes three reflective maps of
// the atlas's size (depth, normal, albedo) for the light propagation volumes. The block is
// emptied at the end of render, so every frame starts from an empty block. The static casters'
// depth (renderers with a static caster revision: the world's surfaces), and in mode 1 their
// reflective maps, are kept per cascade in images of the atlas's size and copied into the tiles
// while nothing they read changed; the other casters draw over them every frame. Depth writes
// keep the nearest depth whatever the draw order; the maps' texels are the last passing
// fragment's, so a cascade that draws every caster draws the static casters' renderers first,
// as the kept images with the others drawn over them do, and both give the same maps.
#pragma once

#include "render/core/scene/fRenderNode.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/scene/fRenderView.h"
#include "render/cull/frCullVolume.h"
#include "render/post/Shadows/ShadowCasterCache.h"
#include "render/post/Shadows/fRenderDirectionalShadowFit.h"
#include "render/views/system/RenderWideNodes.h"

#include <atomic>
#include <cstdint>
#include <memory>

class f3dRasterizerState;
class fRenderPassNode;

class fRenderDirectionalShadowNode final : public fRenderTargetNode, public DirectionalShadowNodeControl
{
public:
    static constexpr uint32_t kCascades = 4;
    static constexpr uint16_t kVolumeRoom = 32;
    // The atlas's format: 24-bit depth (D24unX8_In32) with depth-stencil usage, read by the
    // shadow collection.
    static constexpr uint8_t kAtlasFormat = 89;
    static constexpr uint16_t kAtlasFlags = 0x0101;
    // View flag bit of cascade 0's view (cascade i takes bit 5 + i).
    static constexpr uint32_t kCascadeViewFlagShift = 5;
    // Mode 1's reflective maps: R32f depth, R8G8B8A8sn normal, R8G8B8A8un_sRGB albedo, render
    // targets read as textures.
    static constexpr uint32_t kReflectiveMaps = 3;
    static constexpr uint8_t kReflectiveFormats[kReflectiveMaps] = {16, 36, 37};
    static constexpr uint16_t kReflectiveFlags = 0x0106;

    explicit fRenderDirectionalShadowNode(const DirectionalShadowSetup& setup);
    ~fRenderDirectionalShadowNode() override;

    // Settings count as changed (and the atlas, the cascades' views and their rasteriser states
    // are remade) when the quality, the resolution or a cascade's DepthBias or SlopeBias differs;
    // distances and the other fields take effect at the next fit.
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
    // The depth atlas (no texture without a device) and cascade i's view (null without a
    // pipeline or shadow pass).
    fRenderTexture& Atlas() { return m_atlas; }
    // Mode 1's reflective map i (no texture in mode 0 or without a device).
    fRenderTexture& ReflectiveMap(uint32_t i) { return m_reflective[i < kReflectiveMaps ? i : 0]; }
    // The kept static-caster depth (made once the pipeline has a static-caster renderer), mode 1's
    // kept reflective maps, and the tiles' validity.
    fRenderTexture& CasterCache() { return m_casterCache; }
    fRenderTexture& CasterCacheMap(uint32_t i) { return m_cacheReflective[i < kReflectiveMaps ? i : 0]; }
    const ShadowCasterCache& CasterCacheState() const { return m_cache; }
    // Whether this frame's cascades keep the static casters apart (set at frame set-up).
    bool KeepsStaticCasters() const { return m_keepStatic; }
    fRenderView* CascadeView(uint32_t i) const;
    // Cascade i's tile of the atlas, in texels.
    void Tile(uint32_t i, uint32_t& x, uint32_t& y, uint32_t& size) const;

    // Read by the park log from another thread: the last fit's cascade ends and volume planes.
    std::atomic<uint64_t> fits{0};
    // Of the fits, those whose cascades kept the static casters apart.
    std::atomic<uint64_t> keptFits{0};
    std::atomic<uint64_t> rebuilds{0};
    std::atomic<uint32_t> lastCascades{0};
    std::atomic<float> lastEnds[kCascades] = {};
    std::atomic<uint32_t> lastPlanes[kCascades] = {};

private:
    struct CascadeEntry;
    class CasterCacheNode;
    friend class CasterCacheNode;
    void BuildCascades();
    // The summed revision of the pipeline's static-caster renderers; false without any.
    bool StaticCasterRevision(uint64_t& revision) const;
    bool MakeCasterCache();
    // Copies cascade i's tile of the atlas (and in mode 1 of the maps) one way or the other.
    void CopyTiles(uint32_t i, f3dContext* dc, bool intoCache);
    // Cascade i's view is about to draw: decides whether its static casters are drawn again.
    void RestoreStaticCasters(uint32_t i, fRenderContext* context);
    void CopyStaticCasters(uint32_t i, fRenderContext* context);
    void DestroyCascades();
    // The atlas and its maps, or with `kept` their kept copies, as the node's targets.
    void BindTargets(fRenderTargetNode& node, bool kept);

    DirectionalShadowSetup m_setup;
    DirectionalShadowSettings m_settings;
    uint32_t m_cascadeCount = 0;
    uint32_t m_fitted = 0;
    uint8_t m_isFitted = 0;
    DirectionalShadowFit::Cascade m_fit[kCascades];
    frCullVolumeStorage<kVolumeRoom, kVolumeRoom> m_volumes[kCascades];
    int32_t m_depthBiasUnits[kCascades] = {};
    float m_slopeBias[kCascades] = {};
    // The null colour target every cascade binds beside the atlas depth.
    fRenderTexture m_nullColour;
    fRenderTexture m_atlas;
    fRenderTexture m_casterCache;
    fRenderTexture m_cacheReflective[kReflectiveMaps];
    ShadowCasterCache m_cache;
    bool m_keepStatic = false;
    fRenderTexture m_reflective[kReflectiveMaps];
    std::unique_ptr<fColourTargetBinder> m_nullBinder;
    std::unique_ptr<fDepthTargetBinder> m_atlasBinder;
    std::unique_ptr<fDepthTargetBinder> m_cacheBinder;
    std::unique_ptr<fTargetBinder> m_cacheReflectiveBinders[kReflectiveMaps];
    // Mode 1: map 0 in colour slot 0, maps 1 and 2 in slots 1 and 2.
    std::unique_ptr<fTargetBinder> m_reflectiveBinders[kReflectiveMaps];
    std::unique_ptr<CascadeEntry> m_entries[kCascades];
};
