// The water surfaces' draws in a main view's translucent range.
#include "render/views/system/WaterSurfaceDrawNode.h"

#include "render/core/scene/fRenderConstants.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"
#include "render/views/SceneGraphBackend.h"
#include "render/views/ThreadSlot.h"
#include "render/views/system/RenderSceneFrames.h"
#include "render/views/system/WaterSimulatorShaders.h"
#include "render/views/system/fRenderWaterNode.h"

namespace
{
// Each value is an index into both kWaterMaterialNames and m_parameters. A new parameter goes at
// the same position in the enum and the name table, and kParameters grows with them.
enum WaterMaterialParameter : uint32_t
{
    kViewProjection,
    kWaterColourParameter,
    kSkyColourParameter,
    kLevel,
    kCamera,
    kUVScaleOffsets,
    kTilingRate,
    kNormalMapScale,
    kSimEndDist,
    kSimBlendWidth,
    kEnableSeaFoam,
    kFoamOpacityScale,
    kDrawsMaps,
    kPerlinOctaves,
    kPerlinGradientScales,
    kPerlinStartDist,
    kPerlinEndDist,
    kPerlinBlendWidth,
    kPerlinMovement,
};
const char* const kWaterMaterialNames[] = {
    "g_viewProjTransform", "g_waterColour",  "g_skyColour",     "g_waterLevel",   "g_cameraPosition",
    "gSeaUVScaleOffsets",  "gSeaTilingRate", "gNormalMapScale", "gSimEndDist",    "gSimBlendWidth",
    "gEnableSeaFoam",      "gSeaFoamOpacityScale", "g_drawsMaps",   "gPerlinOctaves", "gPerlinGradientScales",
    "gPerlinStartDist",    "gPerlinEndDist", "gPerlinBlendWidth", "g_perlinMovement",
};
}  // namespace

WaterSurfaceDrawNode::WaterSurfaceDrawNode(const RenderSceneFrames* frames, const fRenderView* view, f3dxEffectPool* pool)
    : m_frames(frames), m_view(view), m_pool(pool)
{
    // Compares only the counts. Two names in swapped order would still compile and send each value
    // to the other's parameter.
    static_assert(sizeof(kWaterMaterialNames) / sizeof(kWaterMaterialNames[0]) == kParameters, "one name per parameter");
    m_material = LoadWaterSurfaceEffect(pool);
    if (!m_material)
        return;
    bool all = true;
    // The lookup stands left of the &&, so every name is still looked up after a miss, while all
    // stays false from the first miss on.
    for (uint32_t i = 0; i < kParameters; ++i)
        all = (m_parameters[i] = m_material->FindParameter(kWaterMaterialNames[i], false)) != nullptr && all;
    m_gradient = m_material->FindParameter("gSeaNormalMapTexture0", false);
    m_noise = m_material->FindParameter("gSeaNormalMapTexture1", false);
    m_displacement = m_material->FindParameter("gSeaNormalMapTexture2", false);
    // All or nothing: ApplySurface passes these pointers on without testing them, so one missing
    // parameter gives up the whole material and the node draws nothing.
    if (!all || !m_gradient || !m_noise || !m_displacement)
    {
        m_material->Release();
        m_material = nullptr;
    }
}

WaterSurfaceDrawNode::~WaterSurfaceDrawNode()
{
    // Gives back the one reference LoadWaterSurfaceEffect handed to the constructor.
    if (m_material)
        m_material->Release();
}

void WaterSurfaceDrawNode::Execute(fRenderContext* context)
{
    // Cleared ahead of the early returns, so a frame in which the node draws nothing reports 0 and
    // not the count of an earlier frame.
    lastSurfaces.store(0, std::memory_order_relaxed);
    f3dContext* dc = context ? context->DeviceContext() : nullptr;
    if (!m_material || !m_frames || !dc || context->View() != m_view)
        return;
    const SceneViewInfo* info = nullptr;
    // Stops at the first entry for this node's view; it supplies both the camera position and the
    // draw lists.
    for (uint32_t i = 0; i < m_frames->ViewCount() && !info; ++i)
        if (m_frames->Views()[i].renderView == m_view)
            info = &m_frames->Views()[i];
    if (!info || !info->drawLists)
        return;
    // The context holds the view's world-to-clip matrix transposed; the material's block takes the
    // row-vector matrix as it lies (its columns are the matrix's rows).
    const fRenderMatrix viewProjection = context->ViewProjectionT().Transposed();
    const float camera[4] = {info->position[0], info->position[1], info->position[2], 1.0f};
    // These four values are the same for every surface of the view, so they are set once before
    // the loop; ApplySurface adds what differs per surface.
    m_material->SetRawValue(m_parameters[kViewProjection], &viewProjection.m[0][0]);
    m_material->SetRawValue(m_parameters[kWaterColourParameter], kWaterColour);
    m_material->SetRawValue(m_parameters[kSkyColourParameter], kSkyColour);
    m_material->SetRawValue(m_parameters[kCamera], camera);
    f3dxEffectPool* pool = m_pool;
    const int64_t slot = ThreadSlot::GetIndex();
    // The technique belongs to the calling thread's pool slot and outlives this node, so it is
    // remembered here and put back after the loop. Without a valid slot index the value put back
    // is 0.
    const int32_t technique = slot >= 0 && pool ? pool->Slot(uint32_t(slot)).technique : 0;
    if (pool)
        pool->SetTechnique(0);
    uint64_t issued = 0;
    uint32_t surfaces = 0;
    // Holds the items WaterSurfaceRenderHandler::OnViews appended for this view.
    for (const SceneDrawListEntry& entry : info->drawLists->passes[fRenderWaterNode::kSurfacePass])
    {
        const auto* item = static_cast<const WaterDrawItem*>(entry.item);
        const fRenderWaterSurface* surface = item ? item->surface : nullptr;
        const frWaterSurfaceRenderer* renderer = surface ? surface->Renderer() : nullptr;
        if (!renderer || !renderer->HasDeviceBuffers())
            continue;
        // All surfaces share one material, so the order is fixed: write this surface's values,
        // Apply them, then draw. Drawing several surfaces after a single Apply would give them all
        // the same values.
        ApplySurface(*surface);
        if (!m_material->Apply())
            continue;
        // The number of draws issued; a surface that issued none isn't counted. Three surfaces
        // returning 2, 0 and 1 add 3 to draws and make lastSurfaces 2.
        const uint32_t n = renderer->Draw(dc);
        issued += n;
        surfaces += n ? 1 : 0;
    }
    if (pool)
        pool->SetTechnique(technique);
    // Relaxed order is enough because these are plain counters that publish no other data.
    draws.fetch_add(issued, std::memory_order_relaxed);
    lastSurfaces.store(surfaces, std::memory_order_relaxed);
    if (surfaces)
        framesDrawn.fetch_add(1, std::memory_order_relaxed);
}

bool WaterSurfaceDrawNode::ApplySurface(const fRenderWaterSurface& surface)
{
    const WaterSurfaceGlobals& g = surface.Globals();
    const WaterSimulator* simulator = surface.Simulator();
    // Maps that the device has written, and kept current because the surface draws with them.
    const bool maps = surface.drawsMaps && simulator && simulator->GpuUpdates() > 0 && simulator->GradientMap() &&
                      simulator->DisplacementMap();
    // Only the height, component 1 of the position, goes into the level; the other three
    // components are zero.
    const float level[4] = {surface.Position()[1], 0.0f, 0.0f, 0.0f};
    // A four-byte integer and not a bool, because the parameter is filled from raw memory through
    // a pointer.
    const int32_t drawsMaps = maps ? 1 : 0;
    m_material->SetRawValue(m_parameters[kLevel], level);
    // The arrays passed through SetRawBytes carry an explicit byte size, so the whole array is
    // copied from offset 0.
    m_material->SetRawBytes(m_parameters[kUVScaleOffsets], 0, g.seaUVScaleOffsets, sizeof(g.seaUVScaleOffsets));
    m_material->SetRawValue(m_parameters[kTilingRate], g.seaTilingRate);
    m_material->SetRawValue(m_parameters[kNormalMapScale], g.normalMapScale);
    m_material->SetRawValue(m_parameters[kSimEndDist], &g.simEndDist);
    m_material->SetRawValue(m_parameters[kSimBlendWidth], &g.simBlendWidth);
    m_material->SetRawValue(m_parameters[kEnableSeaFoam], &g.enableSeaFoam);
    m_material->SetRawValue(m_parameters[kFoamOpacityScale], &g.seaFoamOpacityScale);
    m_material->SetRawValue(m_parameters[kDrawsMaps], &drawsMaps);
    m_material->SetRawValue(m_parameters[kPerlinOctaves], g.perlinOctaves);
    m_material->SetRawValue(m_parameters[kPerlinGradientScales], g.perlinGradientScales);
    m_material->SetRawValue(m_parameters[kPerlinStartDist], g.perlinStartDist);
    m_material->SetRawValue(m_parameters[kPerlinEndDist], g.perlinEndDist);
    m_material->SetRawValue(m_parameters[kPerlinBlendWidth], g.perlinBlendWidth);
    m_material->SetRawBytes(m_parameters[kPerlinMovement], 0, &g.perlinMovement[0][0], sizeof(g.perlinMovement));
    void* const noise[1] = {surface.Noise()};
    // A surface without a noise texture passes a count of 0, so the null in the array isn't
    // counted as a resource.
    m_material->SetResources(m_noise, noise, surface.Noise() ? 1 : 0);
    void* const gradient[1] = {maps ? simulator->GradientMap() : nullptr};
    // Called without maps too, with a count of 0: the material is shared, and skipping the call
    // would leave the preceding surface's gradient map set. The displacement map below follows the
    // same rule.
    m_material->SetResources(m_gradient, gradient, maps ? 1 : 0);
    void* const displacement[1] = {maps ? simulator->DisplacementMap() : nullptr};
    m_material->SetResources(m_displacement, displacement, maps ? 1 : 0);
    return maps;
}
