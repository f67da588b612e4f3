// The particle renderer's draw lists and draws: keys over the view's draw items, the radix sort,
// runs of instanced quads and the depth-sorted records of transparent buckets. Render thread (the
// view's preparation and its pass nodes), after the render issue task has made the items.
#include "render/particles/renderer/frParticleRenderer.h"

#include "render/core/material/fMaterial.h"
#include "render/core/material/fMaterialBinders.h"
#include "render/core/scene/fFrameStackAllocator.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/core/scene/fRenderView.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"
#include "render/particles/ParticleDrawRecord.h"
#include "render/particles/ParticleEffectDef.h"
#include "render/particles/ParticleInstanceInterface.h"
#include "render/views/ThreadSlot.h"

#include <new>

namespace
{
constexpr uint32_t kParticleTriangleList = 4;
// The depth-sort point sits this far in front of the nearest particle.
constexpr float kParticleDepthBias = 0.1f;

// A thread without a slot of its own (negative index) works in slot 0. The result picks both the
// frame allocator and the bucket's sorted tail, so a record's memory and its list belong to the
// same slot.
uint32_t ParticleDrawSlot()
{
    const int64_t s = ThreadSlot::GetIndex();
    return s < 0 ? 0u : uint32_t(s);
}

// The material pass an entry of the record draws with in the layer: its slot's material's.
fMaterialPass* ParticleEntryPass(const ParticleInstanceInterface& instance, const ParticleDrawEntry& entry, uint32_t layer)
{
    const fMaterial* m = entry.materialSlot < 3 ? instance.SlotMaterial(entry.materialSlot) : nullptr;
    // A slot or layer out of range gives no pass, and neither does a pass lacking an effect or a
    // bucket. Callers rely on this: they use mp->effect and mp->bucket unchecked once the pointer
    // is non-null.
    fMaterialPass* mp = m && layer < fMaterial::kMaxPasses ? m->passes[layer] : nullptr;
    return mp && mp->effect && mp->bucket ? mp : nullptr;
}

// The item's technique: the first entry's material pass in the layer.
fMaterialPass* ParticleItemPass(ParticleInstanceInterface* instance, const ParticleDrawItem& item, uint32_t layer)
{
    const ParticleDrawRecord& record = instance->DrawRecords()[item.drawRecord];
    // Entries without a usable pass are skipped, so the first usable one decides the bucket and
    // key of the whole item. Later entries may use other passes; DrawRun looks those up again per
    // entry but draws them within this item's run.
    for (uint32_t e = 0; e < record.entryCount; ++e)
        if (fMaterialPass* mp = ParticleEntryPass(*instance, record.entries[e], layer))
            return mp;
    return nullptr;
}

// Rows of the instance's world matrix (row vectors): its rotation, then its position.
fRenderMatrix ParticleInstanceWorld(const ParticleInstanceInterface& instance)
{
    const fQuaternion q = instance.Rotation();
    const fVector4 p = instance.Position();
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    fRenderMatrix m = fRenderMatrix::Identity();
    // Expects a unit quaternion and applies no scale. A quarter turn about z (z = w = 0.7071)
    // gives row 0 = (0, 1, 0) and row 1 = (-1, 0, 0), so local x points along world y.
    m.m[0][0] = 1 - 2 * (y * y + z * z), m.m[0][1] = 2 * (x * y + w * z), m.m[0][2] = 2 * (x * z - w * y);
    m.m[1][0] = 2 * (x * y - w * z), m.m[1][1] = 1 - 2 * (x * x + z * z), m.m[1][2] = 2 * (y * z + w * x);
    m.m[2][0] = 2 * (x * z + w * y), m.m[2][1] = 2 * (y * z - w * x), m.m[2][2] = 1 - 2 * (x * x + y * y);
    m.m[3][0] = p[0], m.m[3][1] = p[1], m.m[3][2] = p[2];
    return m;
}

// The technique is selected on the pool behind the effect's definition, so it has to be set before
// Apply. The result tells DrawRun whether it may draw with the effect.
bool ParticleApplyTechnique(f3dxEffect* effect)
{
    effect->Definition()->Pool()->SetTechnique(0);
    return effect->Apply();
}
} // namespace

// Works on the view's items in place: key, passId, layer and next are overwritten for each pass. A
// pass therefore has to be drawn before the same view is collected for another one.
uint32_t frParticleRenderer::CollectDraws(fRenderView* view, fRenderPass* pass, fRenderContext*)
{
    ParticleViewList* list = FindViewList(view);
    if (!list)
        return 0;
    // Cleared ahead of the early returns, so that a pass that collects nothing leaves DrawBucket
    // no run from an earlier collection.
    list->sorted = list->cursor = nullptr;
    if (!pass || list->drawItems.Count() == 0)
        return 0;
    pass->Number();
    // A pass without layer binders still keys its items: their binder digit is 0.
    const uint64_t M = pass->NumberedItems() ? pass->NumberedItems() : 1, P = pass->MaxItemsPerBucket();
    // D is the size of the key range: buckets × binders × items per bucket. It is 0 when the pass
    // has no numbered buckets or no items in them, and then there is nothing to key.
    const uint64_t D = uint64_t(pass->NumberedBuckets()) * M * P;
    if (D == 0)
        return 0;
    const uint32_t layer = pass->Id();
    const fRenderPassBinderTable* binders = m_pipeline ? m_pipeline->LightBindings() : nullptr;
    fRenderDrawList::SortState<ParticleDrawItem> sort;
    sort.Begin(fRenderDrawList::BitLength(D));
    const uint32_t slot = ParticleDrawSlot();
    fFrameStackAllocator* frame = m_pipeline ? m_pipeline->FrameAllocator(slot) : nullptr;
    m_sortedDraw = {this, &frParticleRenderer::DrawSortedRun};
    uint32_t mask = 0;
    for (ParticleDrawItem& item : list->drawItems)
    {
        const ParticleEffectDef* effect = item.instance->Effect();
        fMaterialPass* mp = effect && effect->texture ? ParticleItemPass(item.instance, item, layer) : nullptr;
        if (!mp)
            continue;
        fRenderPassBinder* pb = binders ? binders->Get(layer) : nullptr;
        fRenderPassBucket* bucket = mp->bucket;
        // Mixed-radix key, each digit staying below its own count. With M = 2 and P = 8, bucket 3,
        // binder 1 and index 5 give 3 * 16 + 1 * 8 + 5 = 61. Sorting by it groups items by bucket,
        // then binder, then material pass, which keeps state changes in DrawRun few.
        item.key = uint64_t(bucket->Number()) * (M * P) + uint64_t(pb ? pb->Index() : 0) * P + mp->BucketIndex();
        item.passId = bucket->Number();
        item.layer = layer;
        item.next = nullptr;
        if (!bucket->DepthSorted())
        {
            sort.Append(&item);
            mask |= bucket->Bit();
            continue;
        }
        // Out of frame memory: the item is left out of this frame's transparent list.
        void* block = frame ? frame->Allocate(sizeof(fRenderDepthSortedRecord)) : nullptr;
        if (!block)
            continue;
        // The record points at the item inside drawItems, so that array must not be resized or
        // refilled until the sorted lists have been drawn.
        auto* r = new (block) fRenderDepthSortedRecord{nullptr, 0, m_sortedDraw, &item};
        // This is the point the item's render job wrote, so the jobs have to be finished by now;
        // before that it is still the seeded bounds centre.
        const float nearest[3] = {item.nearest.x, item.nearest.y, item.nearest.z};
        r->key = fRenderDrawItem::ComputeDepthKey(view->camera, nearest, kParticleDepthBias, 0.0f);
        *bucket->sortedTail[slot] = r;
        // The tail holds the address of the last record's next link, so appending takes no walk.
        // Records are only chained here, in item order; their depth order comes later, from the
        // key.
        bucket->sortedTail[slot] = reinterpret_cast<void**>(&r->next);
        mask |= bucket->Bit();
    }
    list->sorted = list->cursor = fRenderDrawList::RadixSort(sort);
    return mask;
}

void frParticleRenderer::DrawBucket(fRenderView* view, fRenderPass*, fRenderPassBucket* bucket, fRenderContext* context)
{
    ParticleViewList* list = FindViewList(view);
    if (!list || !bucket)
        return;
    // The cursor only moves forward, so buckets have to be drawn in ascending number. With items
    // in buckets 1, 1, 4, a call for 2 stops at the 4 and draws nothing, and the call for 4 still
    // finds its run.
    while (list->cursor && list->cursor->passId < bucket->Number())
        list->cursor = list->cursor->next;
    if (!list->cursor || list->cursor->passId != bucket->Number())
        return;
    ParticleDrawItem* first = list->cursor;
    while (list->cursor && list->cursor->passId == first->passId)
        list->cursor = list->cursor->next;
    DrawRun(first, context, false);
}

fRenderDepthSortedRecord* frParticleRenderer::DrawSortedRun(fRenderer* renderer, fRenderDepthSortedRecord* first,
                                                            fRenderContext* context, fRenderRunHandler* handler)
{
    fRenderDepthSortedRecord* r = first;
    ParticleDrawItem* head = nullptr;
    ParticleDrawItem** tail = &head;
    // A run ends at the first record of another renderer or callback. Depth order is kept because
    // only neighbouring records are joined.
    for (; r && r->handler.renderer == renderer && r->handler.callback == handler->callback; r = r->next)
    {
        auto* item = static_cast<ParticleDrawItem*>(r->item);
        *tail = item;
        // Relinks the items through their own next, which is free here: depth-sorted items never
        // enter the radix-sorted list.
        tail = &item->next;
    }
    *tail = nullptr;
    if (head)
        static_cast<frParticleRenderer*>(renderer)->DrawRun(head, context, true);
    return r;
}

void frParticleRenderer::DrawRun(ParticleDrawItem* first, fRenderContext* context, bool wholeList)
{
    f3dContext* dc = context ? context->DeviceContext() : nullptr;
    if (!first || !m_bufferReady || !m_instanceBuffer)
        return;
    const fRenderView* view = context ? context->View() : nullptr;
    // The world axes stand in for the camera's right and up when there is no view.
    float right[3] = {1, 0, 0}, up[3] = {0, 1, 0};
    if (view)
        for (int i = 0; i < 3; ++i)
            right[i] = view->camera.Transform.row[0].f[i], up[i] = view->camera.Transform.row[1].f[i];
    if (context)
        context->ApplyTransform(fRenderMatrix::Identity());
    // Tracks whether the identity transform is set, so consecutive world-space instances need no
    // new transform, while each change to a local-space instance sets its own matrix.
    bool identity = true;
    if (dc)
    {
        dc->SetVertexBuffer(0, m_instanceBuffer, 0, m_inputLayout);
        dc->SetIndexBuffer(m_quadIndices, 0);
    }
    const fRenderPassBinderTable* binders = m_pipeline ? m_pipeline->LightBindings() : nullptr;
    const ParticleInstanceInterface* instance = nullptr;
    fRenderPassBinder* previousBinder = nullptr;
    fMaterialPass* previousPass = nullptr;
    bool applied = false;
    for (ParticleDrawItem* item = first; item; item = item->next)
    {
        // A depth-sorted run may mix buckets, so wholeList follows the links to their end;
        // otherwise the run stops where the bucket changes.
        if (!wholeList && item->passId != first->passId)
            break;
        if (item->instance != instance)
        {
            instance = item->instance;
            if (instance->LocalSpace())
            {
                if (context)
                    context->ApplyTransform(ParticleInstanceWorld(*instance));
                identity = false;
                // A changed transform, binder or pass parameter reaches the draw only through
                // another Apply, so each such change clears this flag.
                applied = false;
            }
            else if (!identity)
            {
                if (context)
                    context->ApplyTransform(fRenderMatrix::Identity());
                identity = true;
                applied = false;
            }
        }
        if (fRenderPassBinder* pb = binders ? binders->Get(item->layer) : nullptr; pb && pb != previousBinder)
        {
            pb->Bind(context);
            previousBinder = pb;
            applied = false;
        }
        const ParticleDrawRecord& record = item->instance->DrawRecords()[item->drawRecord];
        // Start of the entry's particles in the instance buffer, where the drawn ones lie packed
        // entry after entry. With firstParticle 100 and drawn counts 5, 0, 7, the draws start at
        // 100 and 105.
        uint32_t c = item->firstParticle;
        for (uint32_t e = 0; e < record.entryCount; ++e)
        {
            const uint32_t drawn = item->drawn ? item->drawn[e] : 0;
            if (drawn == 0)
                continue;
            fMaterialPass* mp = ParticleEntryPass(*item->instance, record.entries[e], item->layer);
            if (mp && mp != previousPass)
            {
                if (mp->drawBinder && mp->drawParameters)
                    mp->drawBinder->Apply(mp->effect, mp->drawParameters);
                // An effect without this parameter is left as it is. The camera axes are constant
                // over the run, so setting them when the pass changes is enough.
                if (const f3dxEffectParam* p = mp->effect->FindParameter("gParticleCameraRight", false))
                    mp->effect->SetRawValue(p, right);
                if (const f3dxEffectParam* p = mp->effect->FindParameter("gParticleCameraUp", false))
                    mp->effect->SetRawValue(p, up);
                previousPass = mp;
                applied = false;
            }
            if (mp && !applied)
            {
                ++m_effectApplications;
                applied = ParticleApplyTechnique(mp->effect);
            }
            // An entry whose effect does not apply is not drawn; the next one tries again.
            if (mp && applied)
            {
                if (dc)
                    dc->DrawIndexedInstanced(kParticleTriangleList, 2, drawn, 0, 0, c);
                // The counters advance without a device context too, so they count the draws
                // decided on, not those submitted.
                ++m_draws;
                m_particlesDrawn += drawn;
            }
            // Advances even when the entry was not drawn, since its particles still occupy their
            // place ahead of the next entry's.
            c += drawn;
        }
    }
    if (dc)
    {
        dc->SetVertexBuffer(0, nullptr, 0, nullptr);
        dc->SetIndexBuffer(nullptr, 0);
    }
}
