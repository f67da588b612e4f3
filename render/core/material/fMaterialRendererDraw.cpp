// The material renderer's collection and drawing of draw items: keys, the radix sort, runs and
// the depth-sorted records of transparent buckets.
#include "render/core/material/fMaterial.h"
#include "render/core/material/fMaterialBinders.h"
#include "render/core/material/fRenderDrawList.h"
#include "render/core/scene/fFrameStackAllocator.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/core/scene/fRenderer.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"
#include "render/views/ThreadSlot.h"

#include <new>

namespace
{
uint32_t DrawCallerSlot()
{
    // Callers without a slot of their own get a negative index and use slot 0.
    const int64_t s = ThreadSlot::GetIndex();
    return s < 0 ? 0u : uint32_t(s);
}

fMaterialPass* PassOf(fRenderDrawItem* item, uint32_t passId)
{
    return item->material && passId < fMaterial::kMaxPasses ? item->material->passes[passId] : nullptr;
}

fRenderPassBinder* BinderOf(fRenderDrawItem* item, uint32_t passId)
{
    return item->binder ? item->binder->Get(passId) : nullptr;
}

bool ApplyTechnique(f3dxEffect* effect, int32_t technique)
{
    // The technique is set on the effect's pool, not on the effect, so the choice must come
    // directly before Apply.
    effect->Definition()->Pool()->SetTechnique(technique);
    return effect->Apply();
}
} // namespace

// Prepares one pass of a view: ordinary items go into a sorted list that DrawBucket later walks
// through m_cursor, and items of depth-sorted buckets go into per-thread record lists. The
// returned mask has the bit of each bucket that received something.
uint32_t fMaterialRenderer::CollectDraws(fRenderView* view, fRenderPass* pass, fRenderContext* context)
{
    m_currentPass = pass->Id();
    const uint32_t bit = pass->Bit();
    // Cleared before the early return, so that DrawBucket cannot walk the list of an earlier pass.
    m_cursor = nullptr;
    ViewRecord* record = FindRecord(view);
    // Numbering comes first, because the counts below and the sort keys depend on it.
    pass->Number();
    const uint64_t M = pass->NumberedItems(), P = pass->MaxItemsPerBucket();
    const uint64_t D = uint64_t(pass->NumberedBuckets()) * M * P;
    if (!record || record->count == 0 || D == 0)
        return 0;
    fRenderDrawList::SortState<fRenderDrawItem> sort;
    // Keys stay below D, so the sort needs just the bits of D.
    sort.Begin(fRenderDrawList::BitLength(D));
    const uint32_t slot = DrawCallerSlot();
    fFrameStackAllocator* frame = m_pipeline ? m_pipeline->FrameAllocator(slot) : nullptr;
    uint32_t mask = 0;
    for (uint32_t i = 0; i < record->count; ++i)
    {
        const ViewRecord::Entry& entry = record->entries[i];
        if (!(entry.passMask & bit))
            continue;
        auto* item = static_cast<fRenderDrawItem*>(entry.item);
        fMaterialPass* mp = PassOf(item, m_currentPass);
        fRenderPassBinder* pb = BinderOf(item, m_currentPass);
        if (!mp || !pb || !mp->bucket)
            continue;
        fRenderPassBucket* bucket = mp->bucket;
        // Packs bucket, pass binder and material pass into one number, the most significant first.
        // With M = 10 and P = 4, bucket 2, binder 5 and pass index 3 give 2 * 40 + 5 * 4 + 3 =
        // 103. Sorting thus puts items with equal state next to each other.
        item->key = uint64_t(bucket->Number()) * (M * P) + uint64_t(pb->Index()) * P + mp->BucketIndex();
        item->bucketNumber = bucket->Number();
        if (!bucket->DepthSorted())
        {
            sort.Append(item);
            mask |= bucket->Bit();
            continue;
        }
        // Out of frame memory: the item is left out of this frame's transparent list.
        void* block = frame ? frame->Allocate(sizeof(fRenderDepthSortedRecord)) : nullptr;
        if (!block)
            continue;
        // The renderer and callback travel with the record, so that DrawDepthSortedRun can tell
        // which neighbouring records belong together.
        auto* r = new (block) fRenderDepthSortedRecord{nullptr, 0, {this, &fMaterialRenderer::DrawDepthSortedRun}, item};
        r->key = fRenderDrawItem::ComputeDepthKey(view->camera, item->position, item->radius, 0.0f);
        *bucket->sortedTail[slot] = r;
        // The tail now points at the new record's next field, so the following append links itself
        // there. Each slot has its own tail.
        bucket->sortedTail[slot] = reinterpret_cast<void**>(&r->next);
        mask |= bucket->Bit();
    }
    m_cursor = fRenderDrawList::RadixSort(sort);
    return mask;
}

void fMaterialRenderer::DrawBucket(fRenderView*, fRenderPass*, fRenderPassBucket* bucket, fRenderContext* context)
{
    // The cursor only moves forward, so buckets must be drawn in rising number. With items in
    // buckets 0, 0 and 2, a call for bucket 1 draws nothing and leaves the cursor on bucket 2.
    while (m_cursor && m_cursor->bucketNumber < bucket->Number())
        m_cursor = m_cursor->next;
    if (!m_cursor || m_cursor->bucketNumber != bucket->Number())
        return;
    fRenderDrawItem* first = m_cursor;
    while (m_cursor && m_cursor->bucketNumber == first->bucketNumber)
        m_cursor = m_cursor->next;
    DrawRun(first, context, false);
}

// Draws a linked run, changing state only where neighbouring items differ. With wholeList set it
// goes to the end of the list, whatever the bucket numbers.
void fMaterialRenderer::DrawRun(fRenderDrawItem* first, fRenderContext* context, bool wholeList)
{
    if (context)
        context->Reset();
    bool effectApplied = false;
    fRenderPassBinder* previousBinder = nullptr;
    fMaterialPass* previousPass = nullptr;
    for (fRenderDrawItem* item = first; item; item = item->next)
    {
        if (!wholeList && item->bucketNumber != first->bucketNumber)
            break;
        fMaterialPass* mp = PassOf(item, m_currentPass);
        fRenderPassBinder* pb = BinderOf(item, m_currentPass);
        // A pass without its effect (its copy could not be made) draws nothing.
        if (!mp || !pb || !mp->effect)
            continue;
        if (pb != previousBinder)
        {
            pb->Bind(context);
            effectApplied = false;
            previousBinder = pb;
        }
        if (mp != previousPass)
        {
            // The binder writes its parameters into the effect, so the effect must be applied
            // afterwards for them to count. That is why effectApplied is cleared.
            if (mp->drawBinder && mp->drawParameters)
                mp->drawBinder->Apply(mp->effect, mp->drawParameters);
            effectApplied = false;
            previousPass = mp;
        }
        const uint32_t r = item->PreDraw(context, 0);
        if (r == fRenderDrawItem::kSkip)
            continue;
        if (r == fRenderDrawItem::kDrawApplyAgain || !effectApplied)
        {
            ++effectApplications;
            // If applying fails, the item is not drawn and gets no PostDraw, and the next item
            // tries again.
            effectApplied = ApplyTechnique(mp->effect, 0);
            if (!effectApplied)
                continue;
        }
        item->Bind(context);
        item->Draw(context);
        ++draws;
        if (mp->techniqueCount > 1)
        {
            // Technique 0 has been drawn above, so a count of 3 adds two more draws of the same
            // bound item. The last technique then remains selected, and clearing effectApplied
            // makes the next item go back to technique 0.
            for (uint32_t t = 1; t < mp->techniqueCount; ++t)
            {
                ++effectApplications;
                if (ApplyTechnique(mp->effect, int32_t(t)))
                {
                    item->Draw(context);
                    ++draws;
                }
            }
            effectApplied = false;
        }
        item->PostDraw(context);
    }
}

// Gathers the leading records that share this renderer and callback, draws them as one run in
// depth order, and returns the first record that does not belong, or null at the end.
fRenderDepthSortedRecord* fMaterialRenderer::DrawDepthSortedRun(fRenderer* renderer, fRenderDepthSortedRecord* first,
                                                                fRenderContext* context, fRenderRunHandler* handler)
{
    fRenderDepthSortedRecord* r = first;
    fRenderDrawItem* head = nullptr;
    fRenderDrawItem** tail = &head;
    for (; r && r->handler.renderer == renderer && r->handler.callback == handler->callback; r = r->next)
    {
        // Items are relinked through their own next pointers. These are free here, because
        // CollectDraws did not append such items to its sorted list.
        auto* item = static_cast<fRenderDrawItem*>(r->item);
        *tail = item;
        tail = &item->next;
    }
    *tail = nullptr;
    if (head)
        static_cast<fMaterialRenderer*>(renderer)->DrawRun(head, context, true);
    return r;
}

// Ends the slot's list, which the appends leave open at its tail, and returns its records sorted
// by their depth key. The bucket's head pointer is not updated, so the order exists only in the
// returned list.
fRenderDepthSortedRecord* fRenderSortThreadList(fRenderPassBucket* bucket, uint32_t slot)
{
    *bucket->sortedTail[slot] = nullptr;
    fRenderDrawList::SortState<fRenderDepthSortedRecord> sort;
    sort.Begin(12);
    for (auto* r = static_cast<fRenderDepthSortedRecord*>(bucket->sortedHead[slot]); r;)
    {
        // The next pointer is read first, since appending may relink the record.
        fRenderDepthSortedRecord* next = r->next;
        sort.Append(r);
        r = next;
    }
    return fRenderDrawList::RadixSort(sort);
}
