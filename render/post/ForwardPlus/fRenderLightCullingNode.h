// Forward-plus light culling of one main view: every frame two compute passes sort the scene's
// local lights into lists for 64 x 64 pixel tiles (broad) and then for the sixteen 16 x 16 tiles
// of each (narrow), testing each light's sphere against the tile's side planes and its Hi-Z depth
// range. The lists are the light buffers' (the scene's, shared by its views); the node holds the
// passes, their constants and the list counter, which is cleared before each pass.
#pragma once

#include "kestro/src/core/symbols/SymbolHandle.h"
#include "render/core/scene/fRenderNode.h"
#include "render/views/system/RenderWideNodes.h"

#include <atomic>
#include <cstdint>

class f3dBuffer;
class f3dDevice;
class f3dUnorderedAccessView;
class frCamera;
class ForwardPlusLightBuffers;
class fShaderParameterBinder;
class GpuShader;
class GpuShaderResourceView;

// The passes' constant block, 144 bytes as the shaders read it.
struct ForwardPlusCullConstants
{
    float pixelDimensions[2];
    float pixelDimensionsRcp[2];
    float uvToLighting[4][4];  // rows: (u, v, z, 1) times it is a camera-relative ray point
    float cameraPosition[3];
    uint32_t lightCount;
    float cameraForward[3];
    uint32_t flags;
    uint32_t broadTiles[2];
    uint32_t narrowTiles[2];
    float unpackZ[2];
    uint32_t padding[2];
};
static_assert(sizeof(ForwardPlusCullConstants) == 144);

class fRenderLightCullingNode final : public fRenderNode, public ForwardPlusNodeControl
{
public:
    static constexpr uint32_t kConeSpheres = 1, kBroadDepthRange = 2, kNarrowDepthRange = 4;
    // A texel of Hi-Z mip 3 covers 16 x 16 pixels, one of mip 5 64 x 64.
    static constexpr uint32_t kNarrowMip = 3, kBroadMip = 5;

    fRenderLightCullingNode(f3dDevice* device, ForwardPlusLightBuffers* buffers);
    ~fRenderLightCullingNode() override;

    // A main view's: the scene's buffers, and its size, render camera and Hi-Z target.
    void SetLightList(ForwardPlusLightList* list) override;
    void SetView(uint32_t width, uint32_t height, fRenderViewContext* cameraSet, fRenderTargetPool* pool,
                 const SymbolHandle& hizLinearDepth) override;
    // The two passes over the view's Hi-Z linear depth; nothing while it is not declared.
    void Execute(fRenderContext* context) override;
    ForwardPlusLightBuffers* Buffers() const { return m_buffers; }
    // The buffers' four list globals, then point-light enable, the narrow grid's width and the
    // pixel-to-tile scale, each added once; the binders stay the node's.
    void AddBindersToView(fRenderView* view) override;
    void RemoveBindersFromView(fRenderView* view) override;
    static constexpr uint32_t kViewBinders = 7;
    // The seven in their order (null where the buffers are missing).
    void ViewBinders(fShaderParameterBinder* out[kViewBinders]) const;

    // Tile counts of a view of `width` x `height` (at least one of each), growing the buffers.
    void SetViewSize(uint32_t width, uint32_t height);
    // Grows the buffers for the view's size and uploads the lights.
    void PrepareResources() override;
    // Both passes over `hiz` (nearest and farthest view depth per texel, mip 0 at half the view's
    // size, `hizMips` mips) for the view's render camera; false when the device has no compute.
    bool Cull(GpuShaderResourceView* hiz, uint32_t hizMips, const frCamera& camera);
    // The one-level form into the same narrow lists: every light against every 16 x 16 tile in
    // one pass (what the two-level culling is measured against). False without compute.
    bool CullOneLevel(GpuShaderResourceView* hiz, uint32_t hizMips, const frCamera& camera);

    // The block the passes read for this view and camera (a missing mip clears its depth flag).
    ForwardPlusCullConstants MakeConstants(const frCamera& camera, uint32_t hizMips) const;

    uint32_t BroadX() const { return m_broad[0]; }
    uint32_t BroadY() const { return m_broad[1]; }
    uint32_t NarrowX() const { return m_narrow[0]; }
    uint32_t NarrowY() const { return m_narrow[1]; }
    // Read by the park log from another thread.
    std::atomic<uint64_t> passesRun{0};
    // Frames whose passes were left out: no light was on, and the lists of the last pass (run with
    // none on, at this tile grid) are already all empty.
    std::atomic<uint64_t> passesSkipped{0};
    std::atomic<uint32_t> lastLights{0};
    std::atomic<uint32_t> lastLitLights{0};
    // Whether a view's lit draws read the lists: its binders are on the view and the passes can
    // fill them (without compute the draws keep the constants' nearest lights).
    std::atomic<bool> listsRead{false};

private:
    bool Ready() const;
    void ClearCounter();

    f3dDevice* m_device;
    ForwardPlusLightBuffers* m_buffers;
    GpuShader* m_broadShader = nullptr;
    GpuShader* m_narrowShader = nullptr;
    GpuShader* m_oneLevelShader = nullptr;
    f3dBuffer* m_constants = nullptr;
    f3dBuffer* m_counter = nullptr;
    f3dBuffer* m_zero = nullptr;
    f3dUnorderedAccessView* m_counterView = nullptr;
    // "g_forwardPlusPointLightEnable" (always on), "g_forwardPlusTileDimensionX" and
    // "g_forwardPlusScreenToTileScalers": made once, their values follow the view's size so that
    // the views listing them never hold a binder that was replaced.
    fShaderParameterBinder* m_valueBinders[3] = {};
    // The binders last added to a view, compared by address alone when they are taken out again:
    // the light buffers that own four of them may be gone by then (the views go at shutdown after
    // the scene's lighting).
    fShaderParameterBinder* m_addedBinders[kViewBinders] = {};
    fRenderViewContext* m_cameraSet = nullptr;
    fRenderTargetPool* m_pool = nullptr;
    SymbolHandle m_hiz;
    uint32_t m_width = 0, m_height = 0;
    // The narrow grid whose lists the last pass left all empty (0 x 0: none), in the tile buffers
    // of that remake.
    uint32_t m_emptyLists[2] = {0, 0};
    uint64_t m_emptyListsBuffers = 0;
    uint32_t m_broad[2] = {1, 1};
    uint32_t m_narrow[2] = {1, 1};
};
