// Extrusion transform and instance blocks, mesh entries, placed pieces and their records.
#include "render/models/ExtrusionInstanceData.h"

#include "kestro/src/core/memory/fMemory.h"
#include "render/models/frModelResources.h"

#include <algorithm>

// Turns placed strips of transform samples into the instance records that are drawn. A client
// copies matrices into a transform block, fills an instance block run by run with samples that
// index it, and adds the block to a piece, which puts one instance per drawn level into a mesh
// entry's lists. Each frame the view masks and base indices must be in place before FillRecords
// runs, and PrepareFill must have sized the arrays. Revision counters on blocks and mesh entries
// let a fill keep the previous records when nothing changed.
ExtrusionTransform ExtrusionTransform::FromTransform(const fTransform& t)
{
    // Each row takes one component of all four vectors: P = (5, 6, 7) lands in elements 3, 7 and
    // 11, where the Position getters read it.
    return ExtrusionTransform{{t.R.X(), t.U.X(), t.F.X(), t.P.X(), t.R.Y(), t.U.Y(), t.F.Y(), t.P.Y(), t.R.Z(),
                               t.U.Z(), t.F.Z(), t.P.Z()}};
}

ExtrusionTransformBlock::ExtrusionTransformBlock(ExtrusionRegistry& registry, ExtrusionContext& context,
                                                 const ExtrusionTransform* transforms, uint64_t count)
    : m_countTarget(context.TransformCount())
{
    SetRegistry(&registry);
    // The elements may start uninitialised because the copy below writes every one of them.
    m_transforms.ResizeUninitialised(count);
    std::copy(transforms, transforms + count, m_transforms.Data());
    m_countTarget.fetch_add(count, std::memory_order_acq_rel);
    MarkLive();
}

ExtrusionTransformBlock::~ExtrusionTransformBlock()
{
    // The array never changes size after construction, so this takes off exactly what the
    // constructor added. The context must still exist here, as its counter is held by reference.
    m_countTarget.fetch_sub(m_transforms.Count(), std::memory_order_acq_rel);
}

ExtrusionInstanceBlock::ExtrusionInstanceBlock(ExtrusionRegistry& registry, ExtrusionTransformBlock* transformBlock,
                                               uint64_t runCapacity, uint64_t sampleCapacity)
{
    SetRegistry(&registry);
    m_transformBlock.Assign(transformBlock);
    // With 8-byte pointers a run takes 16 bytes and a sample 24: 2 runs and 10 samples need 32 +
    // 240 = 272 bytes, with the samples starting at offset 32.
    const uint64_t bytes = runCapacity * sizeof(ExtrusionRun) + sampleCapacity * sizeof(ExtrusionSample);
    m_storage = bytes ? MemAllocAligned(16, bytes) : nullptr;
    // A block that cannot get its memory holds nothing.
    if (m_storage)
    {
        // The capacities are set only here. Without storage they stay zero, so BeginRun returns
        // null and AppendSample returns false.
        m_runs = static_cast<ExtrusionRun*>(m_storage);
        m_samples = reinterpret_cast<ExtrusionSample*>(m_runs + runCapacity);
        m_runCapacity = runCapacity;
        m_sampleCapacity = sampleCapacity;
    }
    MarkLive();
}

ExtrusionInstanceBlock::~ExtrusionInstanceBlock()
{
    // Runs and samples are plain data in one allocation, so no element needs destroying first.
    MemFree(m_storage);
}

ExtrusionRun* ExtrusionInstanceBlock::BeginRun()
{
    if (m_runCount == m_runCapacity)
        return nullptr;
    ++m_revision;
    ExtrusionRun* run = m_runs + m_runCount++;
    // The run starts where the previous one ended. Samples are therefore contiguous within a run,
    // and an earlier run can't grow once a new one has begun.
    run->firstSample = m_samples + m_sampleCount;
    run->sampleCount = 0;
    return run;
}

bool ExtrusionInstanceBlock::AppendSample(const ExtrusionSample& sample)
{
    // A refused sample changes nothing, the revision included, so a kept fill stays valid.
    if (m_runCount == 0 || m_sampleCount == m_sampleCapacity)
        return false;
    ++m_revision;
    m_samples[m_sampleCount++] = sample;
    ++m_runs[m_runCount - 1].sampleCount;
    return true;
}

ExtrusionMeshEntry::ExtrusionMeshEntry(ExtrusionRegistry& registry, ExtrusionContext& context,
                                       const void* meshResource)
    : m_context(context), m_meshResource(meshResource), m_submitContext(context.SubmitContext())
{
    SetRegistry(&registry);
    const uint16_t levels = meshResource ? frModelLayout::Read<uint16_t>(meshResource, frModelLayout::kModelLodCount) : 0;
    // The number of lists is fixed from here on, which keeps the lodMesh index stored in each
    // instance valid.
    m_lists.Resize(levels);
    MarkLive();
}

ExtrusionMeshEntry::~ExtrusionMeshEntry()
{
    // The mesh entry owns its instances; pieces hold only plain pointers to them.
    for (ExtrusionLodList& list : m_lists)
        for (ExtrusionLodInstance* lodInstance : list.lodInstances)
            delete lodInstance;
}

float ExtrusionMeshEntry::BoundingRadius() const
{
    return m_meshResource ? frModelLayout::Read<float>(m_meshResource, frModelLayout::kModelRadius) : 0.0f;
}

ExtrusionLodInstance* ExtrusionMeshEntry::AddLodInstance(ExtrusionInstanceBlock* block, int32_t lodIndex,
                                                         int32_t pointStride, int32_t segmentStride, int32_t lodMesh,
                                                         bool countSize)
{
    if (m_lists.IsEmpty())
        return nullptr;
    auto* lodInstance = new ExtrusionLodInstance;
    lodInstance->block.Assign(block);
    lodInstance->lodIndex = lodIndex;
    // Clamped so that it always names an existing list: with 3 lists, 7 becomes 2 and a negative
    // value 0.
    lodInstance->lodMesh = std::clamp(lodMesh, 0, int32_t(m_lists.Count()) - 1);
    lodInstance->pointStride = pointStride;
    lodInstance->segmentStride = segmentStride;
    // Enough for the block at one level: a point run gives at most one record per sample, a
    // segment run one fewer than its samples. Levels of the same piece share this room, so the
    // others count zero.
    lodInstance->size = countSize ? block->SampleCapacity() + block->RunCapacity() : 0;
    m_recordCapacity += lodInstance->size;
    m_lists[uint64_t(lodInstance->lodMesh)].lodInstances.PushBack(lodInstance);
    ++m_structureRevision;
    return lodInstance;
}

void ExtrusionMeshEntry::RemoveLodInstance(ExtrusionLodInstance* lodInstance)
{
    // The stored lodMesh is the clamped one, so it finds the list the instance was put in. The
    // delete comes last because the steps before it read the instance.
    m_lists[uint64_t(lodInstance->lodMesh)].lodInstances.RemoveAll(lodInstance);
    m_recordCapacity -= lodInstance->size;
    // A later instance may be allocated at the freed address; the new revision keeps InputsStood
    // from taking it for the old one.
    ++m_structureRevision;
    delete lodInstance;
}

void ExtrusionMeshEntry::PrepareFill()
{
    m_filledCount = 0;
    // The arrays grow but never shrink. Growth changes the capacity that InputsStood compares, so
    // the next fill writes the records anew.
    if (m_records.Count() < m_recordCapacity)
    {
        m_records.Resize(m_recordCapacity);
        m_masks.Resize(m_recordCapacity);
    }
}

namespace
{
uint64_t ExtrusionBaseIndex(const ExtrusionInstanceBlock& block)
{
    return block.TransformBlock() ? block.TransformBlock()->BaseIndex() : 0;
}

ExtrusionInstanceRecord ExtrusionPointRecord(const ExtrusionSample& s, uint64_t base)
{
    // The full index: transforms past 65,535 in the manager's buffer are as reachable as the first.
    const uint32_t index = uint32_t(base + s.transformIndex);
    // Points carry paramA negated, 0.5 as -0.5. Negating zero would give -0.0, which compares
    // equal to zero, so zero becomes -1.0001 and stays below it.
    const float a = s.paramA == 0.0f ? -1.0001f : -s.paramA;
    return ExtrusionInstanceRecord{index, index, 0.0f, 0.0f, a, s.paramB, a, s.paramB, {1.0f, 1.0f, 1.0f, 1.0f}};
}

ExtrusionInstanceRecord ExtrusionSegmentRecord(const ExtrusionSample& first, const ExtrusionSample& last,
                                               uint64_t base)
{
    // The two ends keep their own values, unnegated. With base 100, samples on transforms 3 and 5
    // give indices 103 and 105.
    return ExtrusionInstanceRecord{uint32_t(base + first.transformIndex),
                                   uint32_t(base + last.transformIndex),
                                   first.v,
                                   last.v,
                                   first.paramA,
                                   first.paramB,
                                   last.paramA,
                                   last.paramB,
                                   {1.0f, 1.0f, 1.0f, 1.0f}};
}
} // namespace

uint64_t ExtrusionGenerateRecords(const ExtrusionLodInstance& lodInstance, bool pointMode,
                                  ExtrusionInstanceRecord* records, uint32_t* masks, uint64_t room)
{
    const ExtrusionInstanceBlock& block = *lodInstance.block;
    const uint64_t base = ExtrusionBaseIndex(block);
    const uint32_t mask = lodInstance.visibleMask;
    // A stride below one would never advance.
    const uint64_t pointStride = uint64_t(std::max(lodInstance.pointStride, 1));
    const uint64_t segmentStride = uint64_t(std::max(lodInstance.segmentStride, 1));
    uint64_t n = 0;
    auto emit = [&](const ExtrusionInstanceRecord& record) {
        // Once the room is used up further records are dropped, so neither array is written past
        // its end.
        if (n == room)
            return;
        records[n] = record;
        masks[n] = mask;
        ++n;
    };
    for (uint64_t r = 0; r < block.RunCount(); ++r)
    {
        const ExtrusionRun& run = block.Runs()[r];
        const ExtrusionSample* samples = run.firstSample;
        if (pointMode)
        {
            // Eight samples at stride 3 give points 0, 3 and 6; the last sample gets no point of
            // its own unless the stride lands on it.
            for (uint64_t k = 0; k < run.sampleCount; k += pointStride)
                emit(ExtrusionPointRecord(samples[k], base));
            continue;
        }
        // An empty run must leave here: sampleCount - 1 below is unsigned and would wrap to a huge
        // index.
        if (run.sampleCount == 0)
            continue;
        uint64_t prev = 0;
        for (uint64_t k = segmentStride; k < run.sampleCount; k += segmentStride)
        {
            emit(ExtrusionSegmentRecord(samples[prev], samples[k], base));
            prev = k;
        }
        // Closes the strip at its true end whatever the stride: 8 samples at stride 3 give 0-3,
        // 3-6 and then 6-7, while 7 samples end at 3-6. A single sample gives no segment.
        if (prev != run.sampleCount - 1)
            emit(ExtrusionSegmentRecord(samples[prev], samples[run.sampleCount - 1], base));
    }
    return n;
}

bool ExtrusionMeshEntry::InputsStood() const
{
    if (!m_keptValid || m_keptStructureRevision != m_structureRevision ||
        m_keptCapacity != std::min(m_records.Count(), m_masks.Count()))
        return false;
    // The structure revision stood, so the lists hold the same instances in the same order.
    const FillInput* kept = m_keptInputs.Data();
    const FillInput* const end = kept + m_keptInputs.Count();
    for (const ExtrusionLodList& list : m_lists)
        for (const ExtrusionLodInstance* lodInstance : list.lodInstances)
        {
            // Kept instance pointers are only compared, never followed.
            if (kept == end || kept->lodInstance != lodInstance || kept->mask != lodInstance->visibleMask)
                return false;
            // A hidden instance gives no records, whatever its block holds.
            if (kept->mask != 0 && (kept->blockRevision != lodInstance->block->Revision() ||
                                    kept->baseIndex != ExtrusionBaseIndex(*lodInstance->block)))
                return false;
            ++kept;
        }
    return kept == end;
}

void ExtrusionMeshEntry::KeepInputs()
{
    m_keptInputs.Clear();
    for (const ExtrusionLodList& list : m_lists)
        for (const ExtrusionLodInstance* lodInstance : list.lodInstances)
        {
            // Only a seen instance's block is read, as by the fill.
            const bool seen = lodInstance->visibleMask != 0;
            // The zeros stored for a hidden instance are never compared: if it is seen later, its
            // mask already differs.
            m_keptInputs.PushBack(FillInput{lodInstance, seen ? lodInstance->block->Revision() : 0,
                                            seen ? ExtrusionBaseIndex(*lodInstance->block) : 0,
                                            lodInstance->visibleMask});
        }
    m_keptStructureRevision = m_structureRevision;
    m_keptCapacity = std::min(m_records.Count(), m_masks.Count());
    m_keptFilledCount = m_filledCount;
    m_keptValid = true;
}

void ExtrusionMeshEntry::FillRecords()
{
    // Only fills write the records, masks and list ranges, so the last fill's still hold.
    if (InputsStood())
    {
        // PrepareFill has reset the count to zero, so it must be restored even though the records
        // stand.
        m_filledCount = m_keptFilledCount;
        return;
    }
    uint64_t total = 0;
    // One limit for both arrays, as each record is written with its mask at the same index.
    const uint64_t capacity = std::min(m_records.Count(), m_masks.Count());
    for (ExtrusionLodList& list : m_lists)
    {
        // Lists lie back to back: counts of 3, 0 and 2 give first records 0, 3 and 3, and a total
        // of 5.
        list.firstRecord = total;
        list.recordCount = 0;
        for (const ExtrusionLodInstance* lodInstance : list.lodInstances)
        {
            if (lodInstance->visibleMask == 0)
                continue;
            const uint64_t n = ExtrusionGenerateRecords(*lodInstance, m_pointMode != 0, m_records.Data() + total,
                                                        m_masks.Data() + total, capacity - total);
            list.recordCount += n;
            total += n;
        }
    }
    m_filledCount = total;
    ++m_recordFills;
    KeepInputs();
}

ExtrusionMeshInstances::ExtrusionMeshInstances(ExtrusionRegistry& registry, ExtrusionContext& context)
    : m_context(context)
{
    SetRegistry(&registry);
    MarkLive();
}

ExtrusionMeshInstances::~ExtrusionMeshInstances()
{
    RemoveEntries();
}

void ExtrusionMeshInstances::Add(ExtrusionMeshEntry* meshEntry, ExtrusionInstanceBlock* block)
{
    const fArray<ExtrusionLodLevel>& levels = m_context.LodLevels();
    bool first = true;
    for (uint64_t i = 0; i < levels.Count(); ++i)
    {
        const ExtrusionLodLevel& level = levels[i];
        // Skipped levels still use up an index, so lodIndex remains the row in the table. If row 0
        // is negative, row 1 becomes the one that counts the size.
        if (level.lodMesh < 0)
            continue;
        ExtrusionLodInstance* lodInstance = meshEntry->AddLodInstance(block, int32_t(i), level.pointStride,
                                                                      level.segmentStride, level.lodMesh, first);
        // Null means the mesh entry has no lists, so the remaining levels would be refused as
        // well.
        if (!lodInstance)
            break;
        first = false;
        Entry& entry = m_entries.EmplaceBack();
        entry.meshEntry.Assign(meshEntry);
        entry.block.Assign(block);
        entry.lodInstance = lodInstance;
    }
    ComputeBounds();
}

void ExtrusionMeshInstances::RemoveEntries()
{
    // Must precede the clear: the entries' references keep the mesh entries alive, and a mesh
    // entry that dies deletes its instances itself.
    for (Entry& entry : m_entries)
        entry.meshEntry->RemoveLodInstance(entry.lodInstance);
    m_entries.Clear();
}

void ExtrusionMeshInstances::Clear(ExtrusionRef<ExtrusionMeshInstances>& handle)
{
    if (!handle)
        return;
    // The instances leave their lists now, even if someone else still holds a reference to the
    // piece.
    handle->RemoveEntries();
    handle.Reset();
}

void ExtrusionMeshInstances::ComputeBounds()
{
    // Starts inside out, so the first sample sets both corners; a piece without samples keeps this
    // inverted box. Since only Add calls this, samples appended to a block afterwards don't widen
    // the box.
    __m128 lo = _mm_set1_ps(FLT_MAX), hi = _mm_set1_ps(-FLT_MAX);
    for (const Entry& entry : m_entries)
    {
        const float r = entry.meshEntry->BoundingRadius();
        const __m128 radius = _mm_setr_ps(r, r, r, 0.0f);
        const ExtrusionInstanceBlock& block = *entry.block;
        const ExtrusionTransform* transforms = block.TransformBlock() ? block.TransformBlock()->Transforms() : nullptr;
        if (!transforms)
            continue;
        // Only the filled runs: the rest of the run array was never written.
        for (uint64_t run = 0; run < block.RunCount(); ++run)
        {
            const ExtrusionRun& strip = block.Runs()[run];
            for (uint64_t k = 0; k < strip.sampleCount; ++k)
            {
                // The sample's index counts within its own block, so no base index is added here.
                const ExtrusionTransform& t = transforms[strip.firstSample[k].transformIndex];
                const __m128 p = _mm_setr_ps(t.PositionX(), t.PositionY(), t.PositionZ(), 0.0f);
                // Each position is widened by the mesh radius on x, y and z: (1, 2, 3) with radius
                // 0.5 spans (0.5, 1.5, 2.5) to (1.5, 2.5, 3.5).
                lo = _mm_min_ps(lo, _mm_sub_ps(p, radius));
                hi = _mm_max_ps(hi, _mm_add_ps(p, radius));
            }
        }
    }
    boundsMin = fVector4(lo);
    boundsMax = fVector4(hi);
}
