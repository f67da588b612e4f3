// The tree renderer's frame: hand-over of the forests' change flags, per-view prepare (kit views
// from the view's camera, each forest culled and uploaded) and per-pass draws.
#include "render/trees/renderer/frSpeedTreeRenderer.h"

#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPass.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/core/scene/fRenderView.h"
#include "render/device/f3dDevice.h"
#include "render/trees/graphics/CForestRI.h"
#include "render/trees/graphics/CStateBlockf3d.h"
#include "render/trees/graphics/CVisibleInstancesRI.h"
#include "render/trees/graphics/TreeGraphicsDevice.h"
#include "render/trees/graphics/frSpeedTreeDeviceGraphics.h"
#include "render/trees/kit/KitMessages.h"
#include "render/trees/manager/frSpeedTreeManager.h"

#include <mutex>
#include <string>
#include <vector>

namespace
{
// Draws the forests' trees view by view. FrameSetup spreads each forest's changed and moved flags
// over the views, CollectDraws derives a view's cameras and has the cullers fill its visible
// instances, and DrawBucket draws those and adds up the statistics. The stages share one ViewData
// per view, kept in a ring headed by m_views, and DrawBucket does nothing for a view until
// CollectDraws has marked it prepared. EndRender publishes the finished frame's counts under this
// lock, so LastFrame does not see a frame half counted.
std::mutex g_treeRendererFrameLock;
frSpeedTreeRenderer::FrameCounts g_treeRendererFrame;
} // namespace

frSpeedTreeRenderer::FrameCounts frSpeedTreeRenderer::LastFrame()
{
    std::lock_guard<std::mutex> hold(g_treeRendererFrameLock);
    // The returned copy is made before the guard unlocks.
    return g_treeRendererFrame;
}

frSpeedTreeRenderer::frSpeedTreeRenderer(fRenderPipeline* pipeline, f3dDevice* device, frSpeedTreeManager* trees,
                                         CForestRI* forest)
    : fRenderer(pipeline), m_device(device), m_trees(trees), m_forest(forest)
{
    // The head points at itself when the list is empty, so linking and unlinking need no null
    // checks. This must precede AnnounceExisting, as any view added there is linked in through the
    // head.
    m_views.next = m_views.previous = &m_views;
    // The scene renderer's device and the creating thread's context until a frame hands others.
    if (m_device)
        TreeGraphicsDevice::Set(m_device, m_device->ImmediateContext());
    AnnounceExisting();
}

frSpeedTreeRenderer::~frSpeedTreeRenderer()
{
    AnnounceRemoval();
    // DestroyViewData unlinks the node it frees, so the head's next moves on each time until the
    // ring is empty.
    while (m_views.next != &m_views)
        DestroyViewData(m_views.next);
}

// Asked anew at each use because the process's manager may appear or go while the renderer lives;
// callers have to handle null.
frSpeedTreeManager* frSpeedTreeRenderer::Trees() const { return m_trees ? m_trees : frSpeedTreeManager::Get(); }

CForestRI* frSpeedTreeRenderer::Forest() const
{
    if (m_forest)
        return m_forest;
    frSpeedTreeDeviceGraphics* graphics = frSpeedTreeDeviceGraphics::Current();
    return graphics ? graphics->Forest() : nullptr;
}

frSpeedTreeRenderer::ViewData* frSpeedTreeRenderer::FindViewData(fRenderView* view) const
{
    if (!view)
        return nullptr;
    // The view's slot for this renderer gives the record without a search. The slot may be empty
    // or hold another renderer's record, hence the check of the owner; the list walk below finds
    // views that were not entered in a slot.
    if (m_slot >= 0 && uint32_t(m_slot) < view->RendererCount())
        if (auto* d = static_cast<ViewData*>(view->RendererRecords()[m_slot]); d && d->renderer == this)
            return d;
    for (ViewData* d = m_views.next; d != &m_views; d = d->next)
        if (d->view == view)
            return d;
    return nullptr;
}

uint32_t frSpeedTreeRenderer::ViewDataCount() const
{
    uint32_t n = 0;
    for (const ViewData* d = m_views.next; d != &m_views; d = d->next)
        ++n;
    return n;
}

void frSpeedTreeRenderer::OnViewAdded(fRenderView* view)
{
    // Adding a view twice keeps the first record, along with the visible instances it already has.
    if (!view || FindViewData(view))
        return;
    auto* d = new ViewData();
    d->renderer = this;
    d->view = view;
    // An occupied slot is left alone; FindViewData then reaches this record through the list.
    if (m_slot >= 0 && uint32_t(m_slot) < view->RendererCount() && !view->RendererRecords()[m_slot])
        view->RendererRecords()[m_slot] = d;
    // Appends at the tail. In an empty ring m_views.previous is the head itself, so the head's
    // next and previous both end up pointing at the new record.
    d->previous = m_views.previous;
    d->next = &m_views;
    m_views.previous->next = d;
    m_views.previous = d;
}

void frSpeedTreeRenderer::OnViewRemoved(fRenderView* view)
{
    if (ViewData* d = FindViewData(view))
        DestroyViewData(d);
}

void frSpeedTreeRenderer::DestroyViewData(ViewData* d)
{
    // The forest may be gone already (the manager goes at shutdown, before or after the render
    // side): the entry's visible instances are freed without it, their streams first.
    for (auto& [forest, entry] : d->forests)
        if (entry.visible)
        {
            entry.visible->ReleaseInstanceStreams();
            delete entry.visible;
            entry.visible = nullptr;
        }
    d->forests.clear();
    // The slot is cleared only if it refers to this record, so an entry of another renderer
    // survives and the view keeps no dangling pointer.
    if (d->view && m_slot >= 0 && uint32_t(m_slot) < d->view->RendererCount() && d->view->RendererRecords()[m_slot] == d)
        d->view->RendererRecords()[m_slot] = nullptr;
    d->previous->next = d->next;
    d->next->previous = d->previous;
    delete d;
}

void frSpeedTreeRenderer::FrameSetup()
{
    // Reset ahead of the null check, so a frame without a manager reports zeros instead of the
    // previous frame's counts.
    m_frame = FrameCounts();
    frSpeedTreeManager* trees = Trees();
    if (!trees)
        return;
    trees->ForEachForest([&](const frSpeedTreeForest& f) {
        auto& forest = const_cast<frSpeedTreeForest&>(f);
        // Taking a flag clears it in the forest, so it is read once here and passed on to all the
        // views in the same walk; reading it per view would leave all but the first with false.
        const bool changed = forest.TakeChanged(), moved = forest.TakeMoved();
        for (ViewData* d = m_views.next; d != &m_views; d = d->next)
        {
            d->prepared = false;
            auto it = d->forests.find(&forest);
            if (it == d->forests.end())
                continue;
            // Or-ing keeps a flag alive for a view that is not culled this frame. If a forest
            // moves in frame 1 and the view is next culled in frame 3, its entry still says moved.
            it->second.changed |= changed;
            it->second.moved |= moved;
        }
    });
}

void frSpeedTreeRenderer::EndRender()
{
    if (CForestRI* forest = Forest())
        forest->EndRender();
    // Counted before the lock is taken, so a reader in LastFrame waits only for the copy.
    m_frame.instanceStreams = CountInstanceStreams();
    std::lock_guard<std::mutex> hold(g_treeRendererFrameLock);
    g_treeRendererFrame = m_frame;
}

uint32_t frSpeedTreeRenderer::CountInstanceStreams() const
{
    uint32_t n = 0;
    for (const ViewData* d = m_views.next; d != &m_views; d = d->next)
        for (const auto& [forest, entry] : d->forests)
            if (entry.visible)
                for (const auto& [tree, record] : entry.visible->PerBaseInstancing())
                    for (const TreeInstancingSet* set : {&record->trees3d, &record->billboards})
                        for (const CInstancingMgrf3d& m : set->managers)
                            for (const CInstancingMgrf3d::Stream& s : m.streams)
                                n += s.geometry.accountedVertexCapacity != 0;
    return n;
}

void frSpeedTreeRenderer::PrepareForest(ViewData& data, frSpeedTreeForest* forest, const frSpeedTreeHandOff& handOff)
{
    frSpeedTreeForestCuller* culler = forest->Culler();
    if (!culler)
        return;
    auto it = data.forests.find(forest);
    if (it == data.forests.end())
    {
        frSpeedTreeViewEntry entry;
        entry.visible = culler->CreateVisibleInstances();
        // No entry is stored when the culler makes nothing, so the forest is asked again at the
        // view's next prepare.
        if (!entry.visible)
            return;
        it = data.forests.emplace(forest, entry).first;
    }
    frSpeedTreeViewEntry& entry = it->second;
    CForestRI* interface = Forest();
    frSpeedTreeCullView cull;
    cull.kit = &data.cullView;
    cull.frame = interface ? interface->FrameCounter() : 0;
    fRenderViewContext* context = data.view ? data.view->Context() : nullptr;
    cull.viewBit = context ? context->Bit() : 0;
    // A view without a context, or one not used this frame, still reaches the culler, but marked
    // as disabled.
    cull.enabled = context && context->usedThisFrame;
    cull.handOff = handOff;
    culler->CullView(entry, cull);
    // Cleared after the cull, which may read them to decide what to rebuild; FrameSetup sets them
    // again.
    entry.changed = entry.moved = false;
}

uint32_t frSpeedTreeRenderer::CollectDraws(fRenderView* view, fRenderPass* pass, fRenderContext* context)
{
    constexpr uint32_t kDrawnKinds = fRenderPass::kMain | fRenderPass::kDepth | fRenderPass::kDepthNormal | fRenderPass::kShadow;
    // The result is the bit of the bucket to draw, and 0 means the trees have nothing to draw in
    // this pass.
    if (!view || !pass || !(pass->Kind() & kDrawnKinds))
        return 0;
    frSpeedTreeManager* trees = Trees();
    if (!trees || !Forest())
        return 0;
    if (context && context->DeviceContext())
        TreeGraphicsDevice::Set(m_device ? m_device : TreeGraphicsDevice::Device(), context->DeviceContext());
    // A view that was not announced gets its record here, at its first pass.
    if (!FindViewData(view))
        OnViewAdded(view);
    ViewData* data = FindViewData(view);
    if (!data)
        return 0;
    uint32_t w = 0, h = 0;
    view->TargetSize(&w, &h);
    // A target size of 0 becomes 1, so the width and height given to the frame constants are not
    // zero.
    data->width = float(w ? w : 1), data->height = float(h ? h : 1);
    // The kit's views from the view's camera, with the draws' depth column (w - z: the device
    // context reverses depth itself, as for every renderer's draws) and the view's depth bias, as
    // the other renderers take it from the view's context camera: a depth pre-pass lies a little
    // behind the main pass, whose test then keeps what the main pass draws over it.
    frCamera camera = view->camera;
    camera.ZBias = view->nearBias;
    // The bias is set on a local copy, leaving the view's camera untouched. The dirty flags make
    // the getters below rebuild the projection with it instead of returning the matrix cached in
    // the copy.
    camera.DirtyFlags |= frCamera::DirtyProjection | frCamera::DirtyViewProjection;
    const fMatrix44& v = *camera.GetViewMatrix();
    const fMatrix44& p = *camera.GetProjectionMatrix();
    float vm[4][4], pm[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            vm[i][j] = v.row[i].f[j], pm[i][j] = p.row[i].f[j];
    // Replaces the z column by w minus z: a point that projected to z = 2, w = 10 now gets z = 8,
    // so its depth goes from 0.2 to 0.8.
    for (int i = 0; i < 4; ++i)
        pm[i][2] = pm[i][3] - pm[i][2];
    const float position[3] = {camera.Transform.row[3].f[0], camera.Transform.row[3].f[1], camera.Transform.row[3].f[2]};
    data->drawView.Set(position, vm, pm, camera.ZNear, camera.ZFar);
    data->cullView.Set(position, vm, pm, camera.ZNear, camera.ZFar);
    data->drawView.SetLodReference(position);
    data->cullView.SetLodReference(position);
    std::vector<frSpeedTreeForest*> forests;
    // Pointers are gathered first and culled afterwards, so the manager's lock is not held during
    // the culls. They stay valid because forests are freed only with the manager.
    trees->ForEachForest([&](const frSpeedTreeForest& f) { forests.push_back(const_cast<frSpeedTreeForest*>(&f)); });
    const frSpeedTreeHandOff handOff = trees->HandOff();
    for (frSpeedTreeForest* f : forests)
        PrepareForest(*data, f, handOff);
    data->prepared = true;
    ++m_counts.prepares;
    // A negative default bucket means bucket 0. DrawBucket picks its index the same way, and the
    // two must agree or the bucket reported here would be skipped there.
    const uint32_t index = pass->defaultBucket >= 0 ? uint32_t(pass->defaultBucket) : 0u;
    fRenderPassBucket* bucket = index < pass->BucketCapacity() ? pass->Bucket(index) : nullptr;
    return bucket ? bucket->Bit() : 0;
}

uint32_t frSpeedTreeRenderer::StepsFor(uint32_t kinds, Step out[4])
{
    // At most three of the four places are used. Depth and depth-normal together give one step,
    // main with depth gives two with depth first, and main with shadow gives only the shadow step.
    uint32_t n = 0;
    if (kinds & (fRenderPass::kDepth | fRenderPass::kDepthNormal))
        out[n++] = {TreeKit::kPassMain, true, false};
    if ((kinds & fRenderPass::kMain) && !(kinds & fRenderPass::kShadow))
        out[n++] = {TreeKit::kPassMain, false, false};
    if (kinds & fRenderPass::kShadow)
        out[n++] = {TreeKit::kPassShadow, false, false};
    return n;
}

void frSpeedTreeRenderer::DrawBucket(fRenderView* view, fRenderPass* pass, fRenderPassBucket* bucket, fRenderContext* context)
{
    ViewData* data = FindViewData(view);
    CForestRI* forest = Forest();
    frSpeedTreeManager* trees = Trees();
    if (!data || !pass || !bucket || !forest || !trees || !data->prepared)
        return;
    const uint32_t index = pass->defaultBucket >= 0 ? uint32_t(pass->defaultBucket) : 0u;
    if (bucket->Index() != index)
        return;
    if (context && context->DeviceContext())
        TreeGraphicsDevice::Set(m_device ? m_device : TreeGraphicsDevice::Device(), context->DeviceContext());
    // A copy taken under the manager's lock, so light direction and wind time belong together even
    // if a wind step runs meanwhile.
    const frSpeedTreeManager::ForestState state = trees->GetForestState();
    forest->UpdateSunHeightLighting(state.lightDirection);
    forest->UpdateFrameConstants(data->drawView, data->width, data->height, state.windTime);
    forest->StartRender();
    Step steps[4];
    const uint32_t count = StepsFor(pass->Kind(), steps);
    frSpeedTreeManager::DrawSwitches& switches = trees->GetDrawSwitches();
    const bool draw3d = switches.trees3d.load(std::memory_order_relaxed);
    const bool drawBillboards = switches.billboards.load(std::memory_order_relaxed);
    // Emptied before drawing, so the statistics added up at the end cover this call alone.
    forest->ClearStatistics();
    for (auto& [f, entry] : data->forests)
    {
        if (!entry.visible)
            continue;
        for (uint32_t s = 0; s < count; ++s)
        {
            // Light colour goes back to white before each step and is uploaded with the forest
            // constants that follow.
            for (float& c : forest->RenderInfo().lightColour)
                c = 1.0f;
            forest->UpdateForestInfoConstants();
            CStateBlockf3d::SetOverrides(steps[s].alphaWrite, steps[s].maximumBlend);
            if (draw3d)
                forest->Draw3DTrees(steps[s].kitPass, *entry.visible);
            if (drawBillboards)
                forest->DrawBillboards(steps[s].kitPass, *entry.visible);
            // The overrides are static state and would otherwise carry over into later draws.
            CStateBlockf3d::SetOverrides(false, false);
            ++m_counts.drawSteps;
        }
    }
    // The frame's counts are the camera views'; an environment capture's views count apart.
    const bool capture = view && (view->Flags() & fRenderNode::kCaptureView);
    const bool main = (pass->Kind() & fRenderPass::kMain) && !(pass->Kind() & fRenderPass::kShadow) && !capture;
    if (capture && (pass->Kind() & fRenderPass::kMain) && !(pass->Kind() & fRenderPass::kShadow))
        ++m_frame.captureViews;
    if (main)
    {
        ++m_frame.views;
        for (const auto& [f, entry] : data->forests)
            if (entry.visible)
                for (const TreeKit::PerBase3DList& list : entry.visible->PerBase3DLists())
                    for (const TreeVisibleEntry& e : list.entries)
                        if (e.lod >= 0)
                            ++m_frame.visible3d[e.lod < 3 ? e.lod : 3];
    }
    // m_counts takes in every pass, shadow and capture included, while m_frame takes only the
    // camera views' main passes.
    for (const auto& [name, stats] : forest->Statistics())
    {
        (name == "Billboards" ? m_counts.billboards : m_counts.trees3d) += stats.instances;
        m_counts.draws += stats.drawCalls;
        m_counts.triangles += stats.triangles;
        if (main)
        {
            if (name == "Billboards")
                m_frame.billboards += stats.instances;
            m_frame.draws += stats.drawCalls;
            m_frame.triangles += stats.triangles;
        }
    }
    std::vector<std::string> messages;
    TreeKit::Messages::Global().Drain(messages);
    // The draw leaves no shaders or streams of its own bound for the renderers after it.
    forest->UnbindDraws();
}
