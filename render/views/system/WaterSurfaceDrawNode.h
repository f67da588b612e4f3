// The water surfaces' draws in one main view: after the view's opaque scene passes, every water
// item of the view's translucent draw list is drawn with the water material through its surface's
// patch mesh, with the view's camera, depth-tested against the opaque scene and writing no depth.
// Before its draws each surface's values go into the material: a surface whose simulator maps
// are current (it draws with them) takes the variant that moves the mesh by its displacement map
// and shades it by its gradient map, the others the flat sea's.
// The items are those the water surfaces' render side handed this view in the frame's views, so
// the views the water stays out of (capture and cascade views) draw none. Render thread only.
#pragma once

#include "render/core/scene/fRenderView.h"

#include <atomic>
#include <cstdint>

class RenderSceneFrames;
class fRenderWaterSurface;
class f3dxEffect;
class f3dxEffectPool;
struct f3dxEffectParam;

class WaterSurfaceDrawNode final : public fRenderTargetNode
{
public:
    // The deep water's colour and the sky's it reflects (linear, opaque).
    static constexpr float kWaterColour[4] = {0.05f, 0.16f, 0.24f, 1.0f};
    static constexpr float kSkyColour[4] = {0.45f, 0.6f, 0.75f, 1.0f};

    // Without a pool or the built-in material the node draws nothing.
    WaterSurfaceDrawNode(const RenderSceneFrames* frames, const fRenderView* view, f3dxEffectPool* pool);
    ~WaterSurfaceDrawNode() override;
    WaterSurfaceDrawNode(const WaterSurfaceDrawNode&) = delete;
    WaterSurfaceDrawNode& operator=(const WaterSurfaceDrawNode&) = delete;

    void Execute(fRenderContext* context) override;
    bool HasMaterial() const { return m_material != nullptr; }

    // The instanced draws issued so far, the surfaces drawn in the last frame and the frames that
    // drew any (the park's effects line).
    std::atomic<uint64_t> draws{0};
    std::atomic<uint32_t> lastSurfaces{0};
    std::atomic<uint64_t> framesDrawn{0};

private:
    // The surface's values and its map (when it draws with one) into the material; whether it does.
    bool ApplySurface(const fRenderWaterSurface& surface);

    const RenderSceneFrames* m_frames;
    const fRenderView* m_view;
    f3dxEffectPool* m_pool;
    f3dxEffect* m_material = nullptr;
    // The material's parameters, in the order of kWaterMaterialNames (WaterSurfaceDrawNode.cpp).
    static constexpr uint32_t kParameters = 19;
    f3dxEffectParam* m_parameters[kParameters] = {};
    f3dxEffectParam* m_gradient = nullptr;
    f3dxEffectParam* m_noise = nullptr;
    f3dxEffectParam* m_displacement = nullptr;
};
