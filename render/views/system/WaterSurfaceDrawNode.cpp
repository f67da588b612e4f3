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

WaterSurfaceDrawNode::WaterSurfaceDrawNode(const RenderSceneFrames* frames, const fRenderView* view, f3dxEffectPool* pool)
    : m_frames(frames), m_view(view), m_pool(pool)
{
    m_material = LoadWaterSurfaceEffect(pool);
    if (!m_material)
        return;
    m_viewProjection = m_material->FindParameter("g_viewProjTransform", false);
    m_colour = m_material->FindParameter("g_waterColour", false);
    m_level = m_material->FindParameter("g_waterLevel", false);
    if (!m_viewProjection || !m_colour || !m_level)
    {
        m_material->Release();
        m_material = nullptr;
    }
}

WaterSurfaceDrawNode::~WaterSurfaceDrawNode()
{
    if (m_material)
        m_material->Release();
}

void WaterSurfaceDrawNode::Execute(fRenderContext* context)
{
    lastSurfaces.store(0, std::memory_order_relaxed);
    f3dContext* dc = context ? context->DeviceContext() : nullptr;
    if (!m_material || !m_frames || !dc || context->View() != m_view)
        return;
    const SceneViewDrawLists* lists = nullptr;
    for (uint32_t i = 0; i < m_frames->ViewCount() && !lists; ++i)
        if (m_frames->Views()[i].renderView == m_view)
            lists = m_frames->Views()[i].drawLists;
    if (!lists)
        return;
    // The context holds the view's world-to-clip matrix transposed; the material's block takes the
    // row-vector matrix as it lies (its columns are the matrix's rows).
    const fRenderMatrix viewProjection = context->ViewProjectionT().Transposed();
    m_material->SetRawValue(m_viewProjection, &viewProjection.m[0][0]);
    m_material->SetRawValue(m_colour, kWaterColour);
    f3dxEffectPool* pool = m_pool;
    const int64_t slot = ThreadSlot::GetIndex();
    const int32_t technique = slot >= 0 && pool ? pool->Slot(uint32_t(slot)).technique : 0;
    if (pool)
        pool->SetTechnique(0);
    uint64_t issued = 0;
    uint32_t surfaces = 0;
    for (const SceneDrawListEntry& entry : lists->passes[fRenderWaterNode::kSurfacePass])
    {
        const auto* item = static_cast<const WaterDrawItem*>(entry.item);
        const frWaterSurfaceRenderer* renderer = item && item->surface ? item->surface->Renderer() : nullptr;
        if (!renderer || !renderer->HasDeviceBuffers())
            continue;
        const float level[4] = {item->surface->Position()[1], 0.0f, 0.0f, 0.0f};
        m_material->SetRawValue(m_level, level);
        if (!m_material->Apply())
            continue;
        const uint32_t n = renderer->Draw(dc);
        issued += n;
        surfaces += n ? 1 : 0;
    }
    if (pool)
        pool->SetTechnique(technique);
    draws.fetch_add(issued, std::memory_order_relaxed);
    lastSurfaces.store(surfaces, std::memory_order_relaxed);
    if (surfaces)
        framesDrawn.fetch_add(1, std::memory_order_relaxed);
}
