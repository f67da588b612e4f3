/*
 * Takes a render view through one frame: the camera is copied, draws are collected, targets are
 * bound and cleared, buckets are drawn, and then everything is unbound and resolved.
 * fRenderView::Prepare stores each renderer's bucket mask for the calling thread slot and their
 * union in rendererMask; fRenderPassNode::Execute reads both, so it has to run after that Prepare
 * and on the same slot. Finish pairs with Prepare, popping the allocator mark and removing the
 * depth bias set there. Contexts and views enter the pipeline's registries on construction and
 * leave them on destruction.
 */
#include "render/core/scene/fRenderView.h"

#include "render/core/material/fRenderDrawList.h"

#include "kestro/src/core/memory/fMemory.h"
#include "render/core/scene/fFrameStackAllocator.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/scene/fRenderer.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dContext.h"
#include "render/views/ThreadSlot.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// A negative index becomes slot 0, so the result can index the per-slot masks, allocators and
// sorted lists; such a caller shares slot 0's state.
uint32_t ViewCallerSlot()
{
    const int64_t s = ThreadSlot::GetIndex();
    return s < 0 ? 0u : uint32_t(s);
}
}  // namespace

fRenderViewContext::fRenderViewContext(fRenderRegistry<fRenderViewContext>* registry) : m_registry(registry)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Until the first BeginFrame sets these to zero they are NaN, so a value read too early
    // spreads through any arithmetic done with it.
    frameValue[0] = frameValue[1] = frameValue[2] = frameValue[3] = nan;
    registry->entries.PushBack(this);
    m_bit = registry->TakeBit();
    // TakeBit returns 0 once all 32 bits are taken, and __builtin_ctz is undefined for 0, hence
    // the test. Bit 0x8 gives index 3; no bit gives -1.
    m_bitIndex = m_bit ? int32_t(__builtin_ctz(m_bit)) : -1;
}

fRenderViewContext::~fRenderViewContext()
{
    m_registry->RemoveFirst(this);
    // For a context that got no bit this is an AND with all ones, so the bits of the others stay
    // set.
    m_registry->mask &= ~m_bit;
    m_bit = 0;
    m_bitIndex = -1;
}

void fRenderViewContext::BeginFrame()
{
    usedThisFrame = false;
    frameValue[0] = frameValue[1] = frameValue[2] = frameValue[3] = 0.0f;
}

void fRenderViewContext::SetCamera(const frCamera& camera)
{
    cameras[0].Assign(camera);
    cameras[1].Assign(camera);
    // The planes, points and box are copied out of this frustum below, so a stale one has to be
    // rebuilt first.
    if (cameras[0].DirtyFlags & frCamera::DirtyFrustum)
        cameras[0].UpdateFrustum();
    const frCullVolume& from = cameras[0].Frustum;
    // The context's arrays hold 12 planes and 18 points; a frustum needs at most 6 and 8.
    const uint16_t planes = from.planeCount < kMaxPlanes ? from.planeCount : uint16_t(kMaxPlanes);
    const uint16_t points = from.pointCount < kMaxPoints ? from.pointCount : uint16_t(kMaxPoints);
    for (uint16_t i = 0; i < planes; ++i)
        cullVolume.planes[i] = from.planes[i];
    for (uint16_t i = 0; i < points; ++i)
        cullVolume.points[i] = from.points[i];
    cullVolume.planeCount = planes;
    cullVolume.pointCount = points;
    cullVolume.flags = from.flags;
    cullVolume.boxMinimum = from.boxMinimum;
    cullVolume.boxMaximum = from.boxMaximum;
    cullVolume.origin = from.origin;
    cameras[2].Assign(camera);
    // The last row holds the translation, as vectors multiply from the left; ConstantInputs reads
    // its position from the same row.
    position = cameras[0].Transform.row[3];
}

// Compacts the list in place, with kept as the write index trailing i. Every occurrence goes and
// the others keep their order, which is the order Prepare applies them in: removing A from A, B,
// A, C writes B and C to the front, leaves kept at 2 and erases the last two entries.
void fRenderTargetNode::RemoveTarget(fTargetBinder* binder)
{
    uint64_t kept = 0;
    for (uint64_t i = 0; i < extraTargets.Count(); ++i)
        if (extraTargets[i] != binder)
            extraTargets[kept++] = extraTargets[i];
    if (kept != extraTargets.Count())
        extraTargets.Erase(extraTargets.Data() + kept, extraTargets.Data() + extraTargets.Count());
}

// A full list drops the record, so the result needs checking. Prepare reads the records without
// consuming them: one added once is applied at each Prepare until clearCount is lowered.
bool fRenderTargetNode::AddClear(const fRenderClearRecord& record)
{
    if (clearCount == kMaxClears)
        return false;
    clears[clearCount++] = record;
    return true;
}

void fRenderTargetNode::Prepare(fRenderContext* context)
{
    colourTarget->Apply(context);
    depthTarget->Apply(context);
    for (fTargetBinder* b : extraTargets)
        b->Apply(context);
    for (fShaderParameterBinder* b : shaderBinders)
        b->Apply(context);
    f3dContext* dc = context->DeviceContext();
    // Only the clears need the device context. They come after the binders because they act on the
    // targets bound at that moment.
    if (!dc)
        return;
    for (uint64_t i = 0; i < clearCount; ++i)
    {
        const fRenderClearRecord& c = clears[i];
        if (c.useFloatColour)
            dc->ClearFloat(c.flags, c.colourFloat, c.depth, c.stencil);
        else
            dc->Clear(c.flags, c.colour, c.depth, c.stencil);
    }
}

void fRenderTargetNode::Finish(fRenderContext* context)
{
    // The test happens before the decrement, so the unsigned index runs 2, 1, 0 for three binders
    // and the body is never entered for an empty list.
    for (uint64_t i = shaderBinders.Count(); i-- > 0;)
        shaderBinders[i]->Clear(context);
    for (uint64_t i = extraTargets.Count(); i-- > 0;)
        extraTargets[i]->Clear(context);
    colourTarget->Clear(context);
    depthTarget->Clear(context);
    // Resolving waits until the targets are unbound above, so the source is no longer bound as an
    // output when it is read.
    if (resolveColour && colourTarget)
        resolveColour->Resolve(context, colourTarget);
    if (resolveDepth && depthTarget)
        resolveDepth->Resolve(context, depthTarget);
}

void fRenderTargetNode::PrepareResources()
{
    colourTarget->Prepare();
    depthTarget->Prepare();
    if (resolveColour)
        resolveColour->Prepare();
    if (resolveDepth)
        resolveDepth->Prepare();
    for (fTargetBinder* b : extraTargets)
        b->Prepare();
    for (fShaderParameterBinder* b : shaderBinders)
        b->Prepare();
}

fRenderView::fRenderView(fRenderPipeline* pipeline, uint32_t rendererCount, fRenderViewContext* context,
                         fRenderPass* pass)
    : m_pipeline(pipeline), m_context(context), m_pass(pass), m_rendererCount(rendererCount)
{
    // Null marks a free slot: fMaterialRenderer::OnViewAdded stores its record only where it finds
    // null. The one extra entry keeps the allocation from being empty when rendererCount is 0.
    m_rendererRecords = static_cast<void**>(MemAllocAligned(16, sizeof(void*) * (rendererCount + 1)));
    std::memset(m_rendererRecords, 0, sizeof(void*) * (rendererCount + 1));
    context->passBits |= pass->Bit();
    fRenderRegistry<fRenderView>* views = pipeline->GetViewRegistry();
    views->entries.PushBack(this);
    m_bit = views->TakeBit();
    // Renderers hear of the view last, because OnViewAdded may already write into the record array
    // and use the view's bit.
    fRendererTable* renderers = pipeline->GetRendererTable();
    for (uint32_t i = 0; i < renderers->count; ++i)
        if (fRenderer* r = renderers->slots[i])
            r->OnViewAdded(this);
}

fRenderView::~fRenderView()
{
    // Renderers are told first, while the record array still exists, since OnViewRemoved looks up
    // and clears its slot there. The records belong to the renderers; only the array is freed
    // below.
    fRendererTable* renderers = m_pipeline->GetRendererTable();
    for (uint32_t i = 0; i < renderers->count; ++i)
        if (fRenderer* r = renderers->slots[i])
            r->OnViewRemoved(this);
    fRenderRegistry<fRenderView>* views = m_pipeline->GetViewRegistry();
    views->RemoveFirst(this);
    views->mask &= ~m_bit;
    m_context->passBits &= ~m_pass->Bit();
    MemFree(m_rendererRecords);
}

// BeginFrame sets the flag back to false, so it tells whether a view of this context has begun
// rendering since then.
void fRenderView::OnBeginRender() { m_context->usedThisFrame = true; }

void fRenderView::PrepareResources()
{
    fRenderTargetNode::PrepareResources();
    // The constants are built from this copy, so the bias that Prepare later puts on the context's
    // camera does not reach them.
    camera.Assign(m_context->cameras[0]);
}

void fRenderView::DrawViewProjection(float m[4][4])
{
    if (camera.DirtyFlags & frCamera::DirtyViewProjection)
        camera.UpdateViewProjection();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] = camera.ViewProjection.row[i].f[j];
    // The camera's projection is reversed (near 1, far 0); the device context takes depth as near 0
    // and far 1 and reverses it itself. The draws get the camera's depth column turned back (w - z),
    // so the stored depth is reversed once and the passes' greater-or-equal test keeps the nearest.
    for (int i = 0; i < 4; ++i)
        m[i][2] = m[i][3] - m[i][2];
}

// The previous matrix and position come from public fields that this class only reads. They are
// zero until the view's owner fills them, which has to happen before Prepare.
fViewConstantInputs fRenderView::ConstantInputs()
{
    fViewConstantInputs in = {};
    DrawViewProjection(in.viewProjection.m);
    const fMatrix44& view = *camera.GetViewMatrix();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            in.view.m[i][j] = view.row[i].f[j];
            in.previousView.m[i][j] = previousViewMatrix[i][j];
        }
    for (int i = 0; i < 3; ++i)
    {
        in.position[i] = camera.Transform.row[3].f[i];
        in.previousPosition[i] = previousPosition[i];
        for (int j = 0; j < 3; ++j)
            in.basis[i][j] = camera.Transform.row[i].f[j];
    }
    in.fov = camera.FOVY;
    in.nearDistance = camera.ZNear;
    in.farDistance = camera.ZFar;
    return in;
}

void fRenderView::TargetSize(uint32_t* width, uint32_t* height) const
{
    *width = *height = 0;
    if (colourTarget && colourTarget->GetSize(width, height))
        return;
    if (depthTarget && depthTarget->GetSize(width, height))
        return;
    *width = *height = 0;
}

void fRenderView::Prepare(fRenderContext* context)
{
    uint32_t width = 0, height = 0;
    TargetSize(&width, &height);
    context->SetView(this, float(width), float(height), qualityLevel, ConstantInputs());
    const uint32_t slot = ViewCallerSlot();
    // Pushed before any renderer collects, so frame memory taken from this slot's allocator from
    // here on is released by the PopMark in Finish.
    m_pipeline->FrameAllocator(slot)->PushMark();
    // Lists are emptied before collecting, as records may be left over from a node that drew only
    // static casters.
    for (uint32_t i = 0; i < m_pass->BucketCapacity(); ++i)
        if (fRenderPassBucket* b = m_pass->Bucket(i))
            b->ResetSortedList(slot);
    fRendererTable* renderers = m_pipeline->GetRendererTable();
    // Masks of 0b0011 and 0b0100 give 0b0111. Execute skips a bucket outside this union at once,
    // then tests each renderer's own mask.
    uint32_t mask = 0;
    for (uint32_t i = 0; i < renderers->count; ++i)
        if (fRenderer* r = renderers->slots[i])
        {
            r->masks[slot] = r->CollectDraws(this, m_pass, context);
            mask |= r->masks[slot];
        }
    rendererMask = mask;
    // Runs after all collecting, and only for renderers with draws in this view. One without draws
    // keeps needsFrameStart set for a later view that does use it.
    for (uint32_t i = 0; i < renderers->count; ++i)
        if (fRenderer* r = renderers->slots[i])
            if (r->masks[slot] && r->needsFrameStart)
            {
                r->PrepareFrame(context, slot);
                r->needsFrameStart = false;
            }
    // The context's camera may serve several views, so the bias is applied for this view's span
    // only. Both flags are raised because the cached matrices do not include the new bias.
    frCamera& contextCamera = m_context->cameras[0];
    contextCamera.ZBias = nearBias;
    contextCamera.DirtyFlags |= frCamera::DirtyProjection | frCamera::DirtyViewProjection;
    fRenderTargetNode::Prepare(context);
}

void fRenderView::Finish(fRenderContext* context)
{
    fRenderTargetNode::Finish(context);
    frCamera& contextCamera = m_context->cameras[0];
    contextCamera.ZBias = 0.0f;
    contextCamera.DirtyFlags |= frCamera::DirtyProjection | frCamera::DirtyViewProjection;
    fRendererTable* renderers = m_pipeline->GetRendererTable();
    for (uint32_t i = 0; i < renderers->count; ++i)
        if (fRenderer* r = renderers->slots[i])
            r->FinishView(this, m_pass, context);
    // Popped last, since FinishView may still read what was allocated while collecting. The slot
    // is looked up again, so Finish must run on the slot that Prepare used.
    m_pipeline->FrameAllocator(ViewCallerSlot())->PopMark();
}

void fRenderPassNode::Prepare(fRenderContext* context)
{
    fRenderTargetNode::Prepare(context);
    const fRenderPassBinderTable* lights = m_pipeline ? m_pipeline->LightBindings() : nullptr;
    // Binding is skipped without a pipeline, a table, a pass or a binder for the pass's id.
    if (fRenderPassBinder* binder = lights && m_pass ? lights->Get(m_pass->Id()) : nullptr)
        binder->Bind(context);
}

void fRenderPassNode::Execute(fRenderContext* context)
{
    fRendererTable* renderers = m_pipeline->GetRendererTable();
    // With 8 buckets a lastBucket of 31 becomes 7. With no buckets the subtraction wraps to the
    // largest value, and the capacity test in the loop condition is what stops the loop.
    const uint32_t last = lastBucket < m_pass->BucketCapacity() ? lastBucket : m_pass->BucketCapacity() - 1;
    for (uint32_t i = firstBucket; i <= last && m_pass->BucketCapacity(); ++i)
    {
        fRenderPassBucket* b = m_pass->Bucket(i);
        if (!b || !(b->Bit() & m_view->rendererMask))
            continue;
        if (context)
            context->Reset();
        const uint32_t slot = ViewCallerSlot();
        // The node's rasteriser state (a shadow cascade's bias) as its binders left it: a renderer
        // whose technique sets its own gets it for its own draws only, never the next renderer's.
        f3dContext* dc = context ? context->DeviceContext() : nullptr;
        const f3dRef<f3dRasterizerState> nodeRasterizer(dc ? dc->RasterizerState() : nullptr);
        const auto restoreRasterizer = [dc, &nodeRasterizer]() {
            if (dc && dc->RasterizerState() != nodeRasterizer.Get())
                dc->SetRasterizerState(nodeRasterizer.Get());
        };
        fRenderDepthSortedRecord* sorted = casters == Casters::kStatic ? nullptr : fRenderSortThreadList(b, slot);
        // Given a static renderer A, a moving B and a splitting C, kStaticFirst draws A and C's
        // static part in round 0, then B and C's moving part in round 1. The other modes need a
        // single round.
        const uint32_t rounds = casters == Casters::kStaticFirst ? 2 : 1;
        for (uint32_t round = 0; round < rounds; ++round)
            for (uint32_t r = 0; r < renderers->count; ++r)
                if (fRenderer* renderer = renderers->slots[r])
                    if (renderer->masks[slot] & b->Bit())
                    {
                        const bool isStatic = renderer->staticCasterRevision != nullptr;
                        // For kAll this is false but has no effect: the split branch is not taken
                        // and every renderer draws whole.
                        const bool wantStatic = casters == Casters::kStaticFirst ? round == 0 : casters == Casters::kStatic;
                        // A renderer without a revision counts as moving as a whole, even when
                        // splitsCasters is set.
                        if (isStatic && renderer->splitsCasters && casters != Casters::kAll)
                        {
                            renderer->DrawCasterBucket(m_view, m_pass, b, context, wantStatic);
                            restoreRasterizer();
                            continue;
                        }
                        const bool draws = casters == Casters::kAll || isStatic == wantStatic;
                        if (draws)
                        {
                            renderer->DrawBucket(m_view, m_pass, b, context);
                            restoreRasterizer();
                        }
                    }
        if (casters == Casters::kStatic)
            continue;
        // Transparent records after every renderer's sorted items, back to front across renderers.
        while (sorted)
        {
            // The callback returns the record to go on from. When handlers draw whole runs,
            // records of A, A, B, A take three calls, which keeps the depth order across
            // renderers.
            sorted = sorted->handler.callback(sorted->handler.renderer, sorted, context, &sorted->handler);
            restoreRasterizer();
        }
        // Emptied once drawn, so a later node covering the same bucket does not draw these records
        // again.
        b->ResetSortedList(slot);
    }
}
