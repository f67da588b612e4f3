// The frame hooks of the extrusion managers and surface materials.
#include "render/models/RenderObjectFrame.h"

#include "render/models/ExtrusionManager.h"
#include "render/models/SurfaceMaterial.h"

#include <atomic>

namespace
{
// The list lock is uncontended here (clients create owners during the world's update), and
// holding it keeps a late registration from moving the array under the walk.
template <typename Owner, typename Step>
void RenderObjectEach(ExtrusionOwnerList& list, Step step)
{
    fScopedLock hold(list.Lock());
    for (ExtrusionOwner* owner : list.Owners())
        step(*static_cast<Owner*>(owner));
}

// Written on the frame thread at frame end, read by the program's log on any thread.
std::atomic<uint64_t> g_renderObjectRecords{0};
std::atomic<uint64_t> g_renderObjectSurfaceRanges{0};
// The frame had views, so the entries' records are this frame's (frame thread only).
bool g_renderObjectViewsThisFrame = false;
} // namespace

namespace RenderObjectFrame
{
void FrameSetup()
{
    RenderObjectEach<ExtrusionManager>(ExtrusionManager::GlobalList(), [](ExtrusionManager& m) { m.Update(); });
    RenderObjectEach<SurfaceMaterial>(SurfaceMaterial::GlobalList(), [](SurfaceMaterial& m) {
        if (!m.IsDead())
            m.ProcessPending(false);
    });
}

void ViewsKnown(const ExtrusionViewInfo* views, uint32_t viewCount)
{
    if (viewCount == 0)
        return;
    g_renderObjectViewsThisFrame = true;
    RenderObjectEach<ExtrusionManager>(ExtrusionManager::GlobalList(),
                                       [&](ExtrusionManager& m) { m.ScheduleFillInstanceBuffers(views, viewCount); });
    RenderObjectEach<SurfaceMaterial>(SurfaceMaterial::GlobalList(),
                                      [&](SurfaceMaterial& m) { m.ScheduleCullAndFill(views, viewCount); });
}

void AfterViews()
{
    RenderObjectEach<ExtrusionManager>(ExtrusionManager::GlobalList(), [](ExtrusionManager& m) { m.SubmitDraws(); });
}

void FrameEnd()
{
    // Counted before the managers close their frame.
    RenderObjectTotals totals;
    // An entry keeps its last fill's records through frames without views, which generate none.
    if (g_renderObjectViewsThisFrame)
        RenderObjectEach<ExtrusionManager>(ExtrusionManager::GlobalList(), [&](ExtrusionManager& m) {
            for (ExtrusionObject* entry : m.MeshEntries().Live())
                totals.records += static_cast<ExtrusionMeshEntry*>(entry)->FilledCount();
        });
    g_renderObjectViewsThisFrame = false;
    RenderObjectEach<SurfaceMaterial>(SurfaceMaterial::GlobalList(), [&](SurfaceMaterial& m) {
        for (ExtrusionObject* batch : m.Batches().Live())
            totals.surfaceRanges += static_cast<SurfaceBatch*>(batch)->Ranges().Count();
    });
    g_renderObjectRecords.store(totals.records, std::memory_order_relaxed);
    g_renderObjectSurfaceRanges.store(totals.surfaceRanges, std::memory_order_relaxed);
    RenderObjectEach<ExtrusionManager>(ExtrusionManager::GlobalList(), [](ExtrusionManager& m) { m.EndFrame(); });
    RenderObjectEach<SurfaceMaterial>(SurfaceMaterial::GlobalList(), [](SurfaceMaterial& m) { m.EndFrame(); });
}

RenderObjectTotals LastFrameTotals()
{
    RenderObjectTotals totals;
    totals.records = g_renderObjectRecords.load(std::memory_order_relaxed);
    totals.surfaceRanges = g_renderObjectSurfaceRanges.load(std::memory_order_relaxed);
    return totals;
}

void Cleanup()
{
    ExtrusionManager::GlobalList().CollectDead();
    SurfaceMaterial::GlobalList().CollectDead();
}

void DestroyAll()
{
    ExtrusionManager::GlobalList().DestroyAll();
    SurfaceMaterial::GlobalList().DestroyAll();
}
} // namespace RenderObjectFrame
