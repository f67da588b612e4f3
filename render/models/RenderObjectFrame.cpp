// The frame hooks of the extrusion managers and surface materials.
#include "render/models/RenderObjectFrame.h"

#include "render/models/ExtrusionManager.h"
#include "render/models/SurfaceMaterial.h"
#include "render/models/frAtlasMainPassMaterial.h"
#include "render/models/frModelResources.h"

#include <atomic>

namespace
{
// The walk is over a copy taken under the list lock and runs without it: a step may wait for a
// task, and while it waits the render thread may run a client's delivery that registers a new
// owner. Only the render clean-up destroys listed owners, never during these steps.
template <typename Owner, typename Step>
void RenderObjectEach(ExtrusionOwnerList& list, Step step)
{
    fArray<Owner*> owners;
    {
        fScopedLock hold(list.Lock());
        for (ExtrusionOwner* owner : list.Owners())
            owners.PushBack(static_cast<Owner*>(owner));
    }
    for (Owner* owner : owners)
        step(*owner);
}

// Published by render start-up (render thread), read by clients making their managers.
std::atomic<ExtrusionDrawSink*> g_renderObjectDraws{nullptr};
std::atomic<const frAtlasPassState* const*> g_renderObjectSubmitContext{nullptr};
std::atomic<const uint32_t*> g_renderObjectViewMasks{nullptr};
std::atomic<f3dDevice*> g_renderObjectDevice{nullptr};
std::atomic<frAtlasEffectParameters*> g_renderObjectParameters{nullptr};

// The clients' managers keep this sink: it hands their draws to the published one, if any.
class RenderObjectForwardingDraws final : public ExtrusionDrawSink
{
public:
    void AddInstances(const void* meshResource, uint32_t lodMesh, const frAtlasMaterial* const* materials,
                      const frAtlasPassState* const* submitContext, const ExtrusionInstanceRecord* records,
                      uint32_t count, const frAtlasShaderBindings* bindings, const uint32_t* masks,
                      uint32_t flags) override
    {
        if (ExtrusionDrawSink* draws = g_renderObjectDraws.load(std::memory_order_acquire))
            draws->AddInstances(meshResource, lodMesh, materials, submitContext, records, count, bindings, masks, flags);
    }
};
RenderObjectForwardingDraws g_renderObjectForwardingDraws;

// Render thread: the published extrusion program, and the one atlas material every mesh material
// of a manager without materials of its own draws with. Its programs follow the published
// program's main passes each frame; they are null while none is published.
frAtlasMainPassMaterial* g_renderObjectExtrusionProgram = nullptr;
const frAtlasModelRenderer* g_renderObjectAtlas = nullptr;
std::atomic<uint64_t> g_renderObjectExtrusionDraws{0};
std::atomic<uint64_t> g_renderObjectExtrusionInstances{0};
frAtlasMaterial g_renderObjectExtrusionMaterial;

void RenderObjectRefreshExtrusionMaterial()
{
    const frAtlasMaterial* m = g_renderObjectExtrusionProgram ? g_renderObjectExtrusionProgram->Material() : nullptr;
    for (uint32_t i = 0; i < frAtlasMaterial::kMaxPasses; ++i)
        g_renderObjectExtrusionMaterial.programs[i] = m ? m->programs[i] : nullptr;
    if (g_renderObjectExtrusionProgram)
        g_renderObjectExtrusionProgram->RefreshAll();
}

// A mesh's materials as the published program's records of them, by name; before a program is
// published (or without a material library), one list of the shared material for every mesh: a
// mesh's material indices are below its material count. Static storage (the engine heap is gone
// before static destructors run); a mesh of more materials than the list holds gets none and
// draws nothing.
class RenderObjectSharedMaterials final : public ExtrusionMaterialSource
{
public:
    static constexpr uint32_t kMaterials = 256;
    RenderObjectSharedMaterials()
    {
        for (const frAtlasMaterial*& m : m_list)
            m = &g_renderObjectExtrusionMaterial;
    }
    const frAtlasMaterial* const* Materials(const void* meshResource, ResourceProvider* context,
                                            fMaterialParameterBinder*) override
    {
        if (!meshResource || frModelLayout::Read<uint16_t>(meshResource, frModelLayout::kModelMaterialCount) > kMaterials)
            return nullptr;
        if (g_renderObjectExtrusionProgram)
            if (const frAtlasMaterial* const* own = g_renderObjectExtrusionProgram->ModelMaterials(meshResource, context))
                return own;
        return m_list;
    }

private:
    const frAtlasMaterial* m_list[kMaterials];
};
RenderObjectSharedMaterials g_renderObjectSharedMaterials;

// A mesh entry some of whose materials draw as the default record: a name its manager's
// resources do not resolve, or no program to resolve it with.
bool RenderObjectOnDefaultMaterial(const ExtrusionMeshEntry& entry)
{
    const frAtlasMaterial* const* list = entry.Materials();
    const void* mesh = entry.MeshResource();
    if (!list || !mesh)
        return false;
    const frAtlasMaterial* fallback = g_renderObjectExtrusionProgram ? g_renderObjectExtrusionProgram->Material() : nullptr;
    const uint32_t n = frModelLayout::Read<uint16_t>(mesh, frModelLayout::kModelMaterialCount);
    for (uint32_t i = 0; i < n; ++i)
        if (list[i] == &g_renderObjectExtrusionMaterial || (fallback && list[i] == fallback))
            return true;
    return false;
}

// Written on the frame thread at frame end, read by the program's log on any thread.
std::atomic<uint64_t> g_renderObjectRecords{0};
std::atomic<uint64_t> g_renderObjectDefaultMaterialMeshes{0};
std::atomic<uint64_t> g_renderObjectSurfaceRanges{0};
std::atomic<uint64_t> g_renderObjectSurfaceDraws{0};
// Running sums over every frame set-up of the process: frames, and the draws of the frame drawn
// before each (surface batches, the models' and the extrusions' atlas draws).
std::atomic<uint64_t> g_renderObjectFramesSummed{0};
std::atomic<uint64_t> g_renderObjectSurfaceDrawsSum{0};
std::atomic<uint64_t> g_renderObjectModelDrawsSum{0};
std::atomic<uint64_t> g_renderObjectExtrusionDrawsSum{0};
// Frame thread: what the surface batches draw through.
SurfaceDrawing g_renderObjectSurfaceDrawing;
// The frame had views, so the entries' records are this frame's (frame thread only).
bool g_renderObjectViewsThisFrame = false;
} // namespace

namespace RenderObjectFrame
{
void SetHandles(const RenderObjectHandles& handles)
{
    g_renderObjectSubmitContext.store(handles.submitContext, std::memory_order_release);
    g_renderObjectViewMasks.store(handles.viewMaskTable, std::memory_order_release);
    g_renderObjectDevice.store(handles.device, std::memory_order_release);
    g_renderObjectParameters.store(handles.parameters, std::memory_order_release);
    g_renderObjectDraws.store(handles.draws, std::memory_order_release);
    // The entries' material lists belong to the program that made them (or are the shared list
    // made before one was published): another program, or none, and every entry looks its
    // materials up again at the next frame set-up, so none keeps lists its program took along.
    // Content unloading may have released the managers' list already: it is not made again here.
    ExtrusionOwnerList* managers = ExtrusionOwnerList::FindGlobal(ExtrusionOwnerList::kExtrusionManagers);
    if (managers && g_renderObjectExtrusionProgram != handles.extrusionMaterial)
        RenderObjectEach<ExtrusionManager>(*managers, [](ExtrusionManager& m) { m.ForgetMaterials(); });
    g_renderObjectExtrusionProgram = handles.extrusionMaterial;
    g_renderObjectAtlas = handles.atlas;
    RenderObjectRefreshExtrusionMaterial();
}

ExtrusionManagerDesc ClientExtrusionDesc(ExtrusionMaterialSource* materials, const ExtrusionLodLevel* levels,
                                         uint32_t levelCount)
{
    ExtrusionManagerDesc desc;
    desc.materials = materials ? materials : &g_renderObjectSharedMaterials;
    desc.submitContext = g_renderObjectSubmitContext.load(std::memory_order_acquire);
    desc.draws = &g_renderObjectForwardingDraws;
    desc.viewMaskTable = g_renderObjectViewMasks.load(std::memory_order_acquire);
    desc.device = g_renderObjectDevice.load(std::memory_order_acquire);
    desc.parameters = g_renderObjectParameters.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < levelCount; ++i)
        desc.lodLevels.PushBack(levels[i]);
    return desc;
}

SurfaceMaterialDesc ClientSurfaceDesc()
{
    SurfaceMaterialDesc desc;
    desc.device = g_renderObjectDevice.load(std::memory_order_acquire);
    desc.viewMaskTable = g_renderObjectViewMasks.load(std::memory_order_acquire);
    return desc;
}

void SetSurfaceDrawing(const SurfaceDrawing& drawing) { g_renderObjectSurfaceDrawing = drawing; }

void FrameSetup()
{
    // The last frame's views have drawn by now.
    g_renderObjectSurfaceDraws.store(SurfaceBatch::TakeDrawCount(), std::memory_order_relaxed);
    // The worlds' models draw through the same renderer under a tally of their own.
    constexpr auto kExtrusionTally = frAtlasModelRenderer::kTallyDefault;
    g_renderObjectExtrusionDraws.store(g_renderObjectAtlas ? g_renderObjectAtlas->LastFrameDrawCalls(kExtrusionTally) : 0,
                                       std::memory_order_relaxed);
    g_renderObjectExtrusionInstances.store(g_renderObjectAtlas ? g_renderObjectAtlas->LastFrameInstances(kExtrusionTally) : 0,
                                           std::memory_order_relaxed);
    g_renderObjectFramesSummed.fetch_add(1, std::memory_order_relaxed);
    g_renderObjectSurfaceDrawsSum.fetch_add(g_renderObjectSurfaceDraws.load(std::memory_order_relaxed), std::memory_order_relaxed);
    g_renderObjectExtrusionDrawsSum.fetch_add(g_renderObjectExtrusionDraws.load(std::memory_order_relaxed), std::memory_order_relaxed);
    g_renderObjectModelDrawsSum.fetch_add(
        g_renderObjectAtlas ? g_renderObjectAtlas->LastFrameDrawCalls(frAtlasModelRenderer::kTallyModels) : 0,
        std::memory_order_relaxed);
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

void AfterViews(const ExtrusionViewInfo* views, uint32_t viewCount)
{
    RenderObjectRefreshExtrusionMaterial();
    RenderObjectEach<ExtrusionManager>(ExtrusionManager::GlobalList(), [](ExtrusionManager& m) { m.SubmitDraws(); });
    if (viewCount)
        RenderObjectEach<SurfaceMaterial>(SurfaceMaterial::GlobalList(), [&](SurfaceMaterial& m) {
            m.AddToViews(views, viewCount, g_renderObjectSurfaceDrawing);
        });
}

void FrameEnd()
{
    // Each owner's tasks end before its records and ranges are counted; the extrusion managers
    // close their frame only after the count.
    RenderObjectTotals totals;
    RenderObjectEach<SurfaceMaterial>(SurfaceMaterial::GlobalList(), [&](SurfaceMaterial& m) {
        m.EndFrame();
        for (ExtrusionObject* batch : m.Batches().Live())
            totals.surfaceRanges += static_cast<SurfaceBatch*>(batch)->Ranges().Count();
    });
    // An entry keeps its last fill's records through frames without views, which generate none.
    const bool views = g_renderObjectViewsThisFrame;
    g_renderObjectViewsThisFrame = false;
    RenderObjectEach<ExtrusionManager>(ExtrusionManager::GlobalList(), [&](ExtrusionManager& m) {
        m.WaitForFills();
        for (ExtrusionObject* object : m.MeshEntries().Live())
        {
            const auto* entry = static_cast<ExtrusionMeshEntry*>(object);
            if (views)
                totals.records += entry->FilledCount();
            totals.defaultMaterialMeshes += RenderObjectOnDefaultMaterial(*entry) ? 1 : 0;
        }
        m.EndFrame();
    });
    g_renderObjectRecords.store(totals.records, std::memory_order_relaxed);
    g_renderObjectDefaultMaterialMeshes.store(totals.defaultMaterialMeshes, std::memory_order_relaxed);
    g_renderObjectSurfaceRanges.store(totals.surfaceRanges, std::memory_order_relaxed);
}

RenderObjectTotals LastFrameTotals()
{
    RenderObjectTotals totals;
    totals.records = g_renderObjectRecords.load(std::memory_order_relaxed);
    totals.defaultMaterialMeshes = g_renderObjectDefaultMaterialMeshes.load(std::memory_order_relaxed);
    totals.surfaceRanges = g_renderObjectSurfaceRanges.load(std::memory_order_relaxed);
    totals.surfaceDraws = g_renderObjectSurfaceDraws.load(std::memory_order_relaxed);
    totals.extrusionDraws = g_renderObjectExtrusionDraws.load(std::memory_order_relaxed);
    totals.extrusionInstances = g_renderObjectExtrusionInstances.load(std::memory_order_relaxed);
    return totals;
}

RenderObjectDrawSums DrawSums()
{
    RenderObjectDrawSums sums;
    sums.frames = g_renderObjectFramesSummed.load(std::memory_order_relaxed);
    sums.surfaceDraws = g_renderObjectSurfaceDrawsSum.load(std::memory_order_relaxed);
    sums.modelDraws = g_renderObjectModelDrawsSum.load(std::memory_order_relaxed);
    sums.extrusionDraws = g_renderObjectExtrusionDrawsSum.load(std::memory_order_relaxed);
    return sums;
}

void Cleanup()
{
    ExtrusionManager::GlobalList().CollectDead();
    SurfaceMaterial::GlobalList().CollectDead();
    SurfaceBatch::FreeRetiredRenderables();
}

void CreateLists()
{
    ExtrusionManager::GlobalList();
    SurfaceMaterial::GlobalList();
}

void DestroyAll()
{
    ExtrusionOwnerList::ReleaseGlobal(ExtrusionOwnerList::kExtrusionManagers);
    ExtrusionOwnerList::ReleaseGlobal(ExtrusionOwnerList::kSurfaceMaterials);
    SurfaceBatch::FreeRetiredRenderables();
}
} // namespace RenderObjectFrame
