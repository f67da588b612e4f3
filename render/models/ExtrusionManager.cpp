// The extrusion manager: registries, the shared transform buffer, the per-frame level and view
// choice, record generation and submission.
#include "render/models/ExtrusionManager.h"

#include "kestro/src/core/tasks/TaskScheduler.h"
#include "render/core/material/fMaterialBinders.h"
#include "render/cull/frCullVolume.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dxEffect.h"
#include "render/models/frAtlasModelRenderer.h"

#include <algorithm>
#include <cstring>

namespace
{
// The search in FillInstanceBuffers takes the first row whose limit exceeds the squared distance,
// so rows must ascend. A squared distance of exactly 2500 is not below the first limit and falls
// to the second row.
const ExtrusionLodLevel g_extrusionDefaultLevels[] = {
    {0, 1, 1, 2500.0f},    // 50 units
    {1, 2, 2, 40000.0f},   // 200 units
    {2, 4, 4, 160000.0f},  // 400 units
};

void ExtrusionTransformTask(void* manager)
{
    static_cast<ExtrusionManager*>(manager)->FillTransformBuffers();
}

void ExtrusionInstanceTask(void* manager)
{
    static_cast<ExtrusionManager*>(manager)->FillInstanceBuffers();
}

// The record and counter belong to the manager and must stay untouched until the counter is waited
// on, which EndFrame does before the next frame reuses them. Without a scheduler the body runs
// here, so the work is done on return.
void ExtrusionRunTask(TaskRecord& record, TaskCounter& counter, void (*body)(void*), void* manager, const char* name)
{
    record = TaskRecord{};
    record.function = body;
    record.userData = manager;
    record.name = name;
    if (TaskScheduler::Get())
        TaskScheduler::Schedule(&record, &counter);
    else
        body(manager);
}

// The 4x4 rows (R.x, U.x, F.x, P.x), (R.y, ...), (R.z, ...), (0, 0, 0, 1) of the global
// transform, which stays the identity.
class ExtrusionGlobalTransformBinder final : public fMaterialParameterBinder
{
public:
    // An effect that is null or lacks the parameter is left alone, the same condition under which
    // Supports answers false.
    void Apply(f3dxEffect* effect) override
    {
        static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        if (const f3dxEffectParam* p = effect ? effect->FindParameter(ExtrusionManager::kGlobalTransformParameter, false) : nullptr)
            effect->SetMatrix(p, kIdentity);
    }
    bool Supports(f3dxEffect* effect) override
    {
        return effect && effect->FindParameter(ExtrusionManager::kGlobalTransformParameter, false);
    }
};

// Without a scheduler there is nothing to wait for, because ExtrusionRunTask ran the body inline.
void ExtrusionWait(TaskCounter& counter)
{
    if (TaskScheduler::Get())
        TaskScheduler::WaitForCounter(&counter);
}
} // namespace

ExtrusionManager::ExtrusionManager(const ExtrusionManagerDesc& desc)
    : m_desc(desc), m_instanceBinder(new ExtrusionGlobalTransformBinder)
{
    if (m_desc.lodLevels.IsEmpty())
        for (const ExtrusionLodLevel& level : g_extrusionDefaultLevels)
            m_desc.lodLevels.PushBack(level);
    // Registration comes last: from here the render thread's collection can call ProcessPending on
    // this manager. The dead flag is still clear, so a count of zero before the first reference
    // does not get it destroyed.
    GlobalList().RegisterGlobal(this);
}

ExtrusionManager::~ExtrusionManager()
{
    // The fill tasks read the live lists and write the mapping, so they must end before the buffer
    // is unlocked and the objects are destroyed.
    WaitForFills();
    if (m_mappedTransforms)
        m_transformBuffer->Unlock();
    // Waiting repeats the passes until no registry has work, since one object's destructor can
    // mark others dead. The registries' own destructors delete no objects.
    ProcessPending(true);
    delete m_bindings;
    if (m_transformBuffer)
        m_transformBuffer->Release();
    m_instanceBinder->Release();
}

ExtrusionOwnerList& ExtrusionManager::GlobalList()
{
    return ExtrusionOwnerList::Global(ExtrusionOwnerList::kExtrusionManagers);
}

const ExtrusionLodLevel* ExtrusionManager::DefaultLevels(uint32_t* count)
{
    *count = uint32_t(std::size(g_extrusionDefaultLevels));
    return g_extrusionDefaultLevels;
}

// The manager's lock covers both the search and the creation, so two threads asking for the same
// mesh and mode cannot both miss and add two entries. The returned reference is taken before the
// lock is released.
ExtrusionRef<ExtrusionMeshEntry> ExtrusionManager::AcquireMeshEntry(const void* meshResource, uint8_t pointMode)
{
    fScopedLock hold(m_lock);
    auto matches = [&](ExtrusionObject* object) {
        auto* entry = static_cast<ExtrusionMeshEntry*>(object);
        // An entry whose count has fallen to zero is passed over even if its state is not yet
        // dead, and a new one is made instead.
        return entry->RefCount() > 0 && entry->State() == ExtrusionObject::kLive &&
               entry->MeshResource() == meshResource && entry->PointMode() == pointMode;
    };
    {
        fScopedLock registry(m_entries.Lock());
        // Pending entries are searched too, because an entry created since the last processing is
        // not in the live list yet.
        for (const fArray<ExtrusionObject*>* list : {&m_entries.PendingAdds(), &m_entries.Live()})
            for (ExtrusionObject* object : *list)
                if (matches(object))
                    return ExtrusionRef<ExtrusionMeshEntry>(static_cast<ExtrusionMeshEntry*>(object));
    }
    auto* entry = new ExtrusionMeshEntry(m_entries, *this, meshResource);
    entry->SetPointMode(pointMode);
    m_entries.Add(entry);
    return ExtrusionRef<ExtrusionMeshEntry>(entry);
}

ExtrusionRef<ExtrusionMeshInstances> ExtrusionManager::CreateMeshInstances()
{
    auto* piece = new ExtrusionMeshInstances(m_instances, *this);
    // The piece stays pending, unseen by the frame's fills, until a later ProcessPending moves it
    // to the live list.
    m_instances.Add(piece);
    return ExtrusionRef<ExtrusionMeshInstances>(piece);
}

ExtrusionRef<ExtrusionInstanceBlock> ExtrusionManager::CreateInstanceBlock(ExtrusionTransformBlock* transformBlock,
                                                                           uint64_t runCount, uint64_t sampleCount)
{
    auto* block = new ExtrusionInstanceBlock(m_blocks, transformBlock, runCount, sampleCount);
    m_blocks.Add(block);
    return ExtrusionRef<ExtrusionInstanceBlock>(block);
}

ExtrusionRef<ExtrusionTransformBlock> ExtrusionManager::CreateTransformBlock(const ExtrusionTransform* transforms,
                                                                             uint64_t count)
{
    auto* block = new ExtrusionTransformBlock(m_transforms, *this, transforms, count);
    m_transforms.Add(block);
    // Makes the next Update repack the buffer; until then the new block has no place in it.
    MarkTransformsDirty();
    return ExtrusionRef<ExtrusionTransformBlock>(block);
}

ExtrusionRef<ExtrusionInstanceBlock> ExtrusionManager::CreateFilledBlock(ExtrusionTransformBlock* transformBlock,
                                                                         const ExtrusionSample* samples,
                                                                         const uint64_t* runLengths, uint64_t runCount)
{
    uint64_t total = 0;
    // The sum sizes the block before any sample is written. Run lengths {2, 3} give 5: run 0 takes
    // samples 0 and 1, run 1 takes samples 2 to 4.
    for (uint64_t i = 0; i < runCount; ++i)
        total += runLengths[i];
    ExtrusionRef<ExtrusionInstanceBlock> block = CreateInstanceBlock(transformBlock, runCount, total);
    uint64_t next = 0;
    // A block that does not report the requested run capacity is returned without runs.
    for (uint64_t i = 0; i < runCount && block->RunCapacity() == runCount; ++i)
    {
        block->BeginRun();
        for (uint64_t k = 0; k < runLengths[i]; ++k)
            block->AppendSample(samples[next++]);
    }
    return block;
}

void ExtrusionManager::ProcessPending(bool wait)
{
    fScopedLock hold(m_lock);
    // The order matters for a single pass: an object marked dead by a destructor in an earlier
    // registry is destroyed in the same pass if its registry comes later, otherwise at the next
    // one.
    ExtrusionRegistry* all[] = {&m_instances, &m_entries, &m_blocks, &m_transforms};
    ExtrusionRegistry::ProcessAll(all, 4, wait);
}

void ExtrusionManager::Update()
{
    if (IsDead())
        return;
    // Must precede the buffer preparation, so that blocks created since the last frame are live
    // when the fill walks them.
    ProcessPending(false);
    if (TransformsDirty())
        PrepareTransformBuffer();
    if (m_desc.materials)
        for (ExtrusionObject* object : m_entries.Live())
        {
            auto* entry = static_cast<ExtrusionMeshEntry*>(object);
            // A null answer leaves the entry without materials, so the lookup is repeated at each
            // Update until it succeeds; SubmitDraws skips the entry meanwhile.
            if (!entry->Materials() && entry->MeshResource())
                entry->SetMaterials(m_desc.materials->Materials(
                    entry->MeshResource(), m_materialContext.load(std::memory_order_acquire), m_instanceBinder));
        }
}

void ExtrusionManager::ForgetMaterials()
{
    // Entries still pending have looked nothing up yet.
    if (IsDead())
        return;
    for (ExtrusionObject* object : m_entries.Live())
        static_cast<ExtrusionMeshEntry*>(object)->SetMaterials(nullptr);
}

void ExtrusionManager::PrepareTransformBuffer()
{
    // Cleared first so that each early return below leaves no mapping behind for EndFrame to
    // unlock.
    m_mappedTransforms = nullptr;
    m_mappedCount = 0;
    const uint64_t count = m_transformCount.load(std::memory_order_acquire);
    // The device takes a 32-bit element count, so a larger total is treated like an empty one: the
    // buffer goes and the binding is cleared.
    if (count == 0 || count > UINT32_MAX)
    {
        if (m_transformBuffer)
            m_transformBuffer->Release();
        m_transformBuffer = nullptr;
        if (m_bindings)
            m_bindings->Set(0, nullptr, kTransformParameter);
        return;
    }
    // The buffer is replaced only when too small. With 100 elements, a count of 80 reuses it and
    // 120 makes a new one of 120, which must then be bound again.
    if (!m_transformBuffer || m_transformBuffer->ElementCount() < count)
    {
        if (m_transformBuffer)
            m_transformBuffer->Release();
        m_transformBuffer = m_desc.device ? m_desc.device->CreateBuffer(0, uint32_t(count),
                                                                       kf3dBuffer_Structured | kf3dBuffer_CpuWrite,
                                                                       uint16_t(ExtrusionTransformBlock::kStride), nullptr)
                                          : nullptr;
        if (!m_bindings)
            m_bindings = new frAtlasShaderBindings(m_desc.parameters);
        m_bindings->Set(0, m_transformBuffer, kTransformParameter);
    }
    if (!m_transformBuffer)
        return;
    m_mappedTransforms = static_cast<ExtrusionTransform*>(m_transformBuffer->Lock(m_transformBuffer->ElementCount()));
    if (!m_mappedTransforms)
        return;
    // The mapped size is the buffer's, which can exceed the current count; it bounds the copies.
    // It is set before the task starts because the task reads it.
    m_mappedCount = m_transformBuffer->ElementCount();
    ++m_transformFills;
    ExtrusionRunTask(m_transformTask, m_transformCounter, &ExtrusionTransformTask, this,
                     "ExtrusionManager::FillTransformBuffersTask");
}

// Packs the live blocks back to back in list order: blocks of 3 and 5 transforms get base indices
// 0 and 3. Removal from the live list moves its last object into the gap, so each fill sets all
// the bases anew.
void ExtrusionManager::FillTransformBuffers()
{
    uint64_t offset = 0;
    for (ExtrusionObject* object : m_transforms.Live())
    {
        auto* block = static_cast<ExtrusionTransformBlock*>(object);
        block->SetBaseIndex(offset);
        // Never past the mapping, whatever the count said when it was made.
        const uint64_t n = offset < m_mappedCount ? std::min(block->Count(), m_mappedCount - offset) : 0;
        if (n)
            std::memcpy(m_mappedTransforms + offset, block->Transforms(), n * ExtrusionTransformBlock::kStride);
        // Advances by the full count even when the copy was cut short, so later blocks keep
        // consistent bases and copy nothing once past the mapping.
        offset += block->Count();
    }
}

void ExtrusionManager::ScheduleFillInstanceBuffers(const ExtrusionViewInfo* views, uint32_t viewCount)
{
    // Runs on the calling thread before the task is scheduled, so each entry is prepared before
    // FillRecords can reach it.
    for (ExtrusionObject* object : m_entries.Live())
        static_cast<ExtrusionMeshEntry*>(object)->PrepareFill();
    // Views past the limit are dropped. Only the volume pointers are kept, so the volumes must
    // outlive the instance fill.
    m_viewCount = std::min(viewCount, kMaxViews);
    for (uint32_t i = 0; i < m_viewCount; ++i)
    {
        m_viewVolumes[i] = views[i].volume;
        m_viewBits[i] = views[i].bit;
    }
    // The first view's position alone decides the levels, so a piece has the same level in each
    // view of the frame.
    if (m_viewCount)
        std::copy(views[0].position, views[0].position + 3, m_camera);
    m_filledThisFrame = true;
    ExtrusionRunTask(m_instanceTask, m_instanceCounter, &ExtrusionInstanceTask, this,
                     "ExtrusionManager::FillInstanceBuffersTask");
}

void ExtrusionManager::FillInstanceBuffers()
{
    // The records read the blocks' BaseIndex.
    ExtrusionWait(m_transformCounter);
    const fArray<ExtrusionLodLevel>& levels = m_desc.lodLevels;
    for (ExtrusionObject* object : m_instances.Live())
    {
        auto* piece = static_cast<ExtrusionMeshInstances*>(object);
        uint32_t mask = 0;
        int32_t level = 0;
        // Nine bits give 0 to 511, within the table's 512 masks. Class 0 is never visible.
        const uint32_t visibilityClass = piece->visibilityClass & 0x1FF;
        // Bit 0 must be set and bit 1 clear: flags of 1 or 5 pass, 2 and 3 do not.
        if ((piece->flags & 3) == 1 && visibilityClass != 0 && m_desc.viewMaskTable)
            mask = frCullVolume::ComputeViewMask(m_desc.viewMaskTable, visibilityClass, piece->boundsMin.f,
                                                 piece->boundsMax.f, m_viewVolumes, m_viewBits, m_viewCount);
        if (mask)
        {
            float d2 = 0.0f;
            for (int axis = 0; axis < 3; ++axis)
            {
                // Measured from the centre of the bounds, not the nearest face: bounds 0 to 10
                // with the camera at 35 give -30 on this axis, adding 900.
                const float d = (piece->boundsMin.f[axis] + piece->boundsMax.f[axis]) * 0.5f - m_camera[axis];
                d2 += d * d;
            }
            // The last level is the fallback, so a piece beyond the final limit is still drawn.
            // With the default table 170000 gives level 2. The constructor ensures the list is not
            // empty.
            level = int32_t(levels.Count()) - 1;
            for (uint64_t i = 0; i < levels.Count(); ++i)
                if (levels[i].maxDistanceSquared > d2)
                {
                    level = int32_t(i);
                    break;
                }
        }
        // Instances of the other levels are written as zero, so a piece that changes level leaves
        // no mask from an earlier frame.
        for (const ExtrusionMeshInstances::Entry& entry : piece->Entries())
            entry.lodInstance->visibleMask = entry.lodInstance->lodIndex == level ? mask : 0;
    }
    // A separate pass, because several pieces can share one entry and all of them need their masks
    // first.
    for (ExtrusionObject* object : m_entries.Live())
        static_cast<ExtrusionMeshEntry*>(object)->FillRecords();
}

void ExtrusionManager::SubmitDraws()
{
    // The records are written by the task, so nothing of the entries may be read before this wait.
    ExtrusionWait(m_instanceCounter);
    // Without a fill this frame the entries may still hold an earlier frame's records, which must
    // not be drawn again.
    if (IsDead() || !m_desc.draws || !m_filledThisFrame)
        return;
    for (ExtrusionObject* object : m_entries.Live())
    {
        auto* entry = static_cast<ExtrusionMeshEntry*>(object);
        // Without its materials an entry has nothing to draw with.
        if (entry->FilledCount() == 0 || entry->Records().IsEmpty() || !entry->Materials())
            continue;
        // The list's index is the level mesh to draw. Records and masks run in parallel, so one
        // offset serves both: a list with first record 4 and count 2 uses elements 4 and 5 of
        // each.
        const fArray<ExtrusionLodList>& lists = entry->LodLists();
        for (uint64_t j = 0; j < lists.Count(); ++j)
            if (lists[j].recordCount)
                m_desc.draws->AddInstances(entry->MeshResource(), uint32_t(j), entry->Materials(), m_desc.submitContext,
                                           entry->Records().Data() + lists[j].firstRecord,
                                           uint32_t(lists[j].recordCount), m_bindings,
                                           entry->Masks().Data() + lists[j].firstRecord, kDrawFlags);
    }
}

void ExtrusionManager::WaitForFills()
{
    ExtrusionWait(m_transformCounter);
    ExtrusionWait(m_instanceCounter);
}

void ExtrusionManager::EndFrame()
{
    // The transform task may still be writing into the mapping, so the unlock has to follow the
    // wait.
    WaitForFills();
    if (m_transformBuffer && m_mappedTransforms)
        m_transformBuffer->Unlock();
    m_mappedTransforms = nullptr;
    m_mappedCount = 0;
    m_filledThisFrame = false;
    // Clears any mark set since Update as well, which is why clients must not create transform
    // blocks between the two.
    m_transformsDirty.store(0, std::memory_order_release);
}

void ExtrusionClientPiece::Add(ExtrusionMeshEntry* entry, const ExtrusionRef<ExtrusionInstanceBlock>& block,
                               uint8_t pointMode, int32_t part)
{
    if (!block)
        return;
    // The block is kept below even when this is skipped, so the mode comes from the caller and not
    // from the entry.
    if (entry && piece)
        piece->Add(entry, block.Get());
    blocks.push_back({block, pointMode, part});
}

uint64_t ExtrusionClientPiece::Samples(uint8_t pointMode) const
{
    uint64_t n = 0;
    for (const Block& b : blocks)
        n += b.pointMode == pointMode ? b.block->SampleCount() : 0;
    return n;
}

// Each reference in the list is followed without a check, so clients must not store empty ones.
uint64_t ExtrusionClientPiece::Transforms() const
{
    uint64_t n = 0;
    for (const ExtrusionRef<ExtrusionTransformBlock>& t : transforms)
        n += t->Count();
    return n;
}

void ExtrusionClientPiece::Clear()
{
    // The piece leaves its mesh entries while the blocks are still referenced here. Each released
    // reference also counted the manager, so the last one may mark the manager dead.
    ExtrusionMeshInstances::Clear(piece);
    blocks.clear();
    transforms.clear();
}
