// Bounding volumes and the subset visibility pass. A subset's culling volumes are inclusive: a
// volume is visible for the subset when it meets any of them in the batch; a subset without a
// message in the batch culls nothing.
#include "render/views/BoundingVolumeComponentManager.h"

#include "kestro/src/core/debug/DebugInspectOutput.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/entity/TransformMessages.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "render/cull/CullOctreeConvexWalk.inl"
#include "render/views/SceneGraphMessages.h"
#include "render/views/ShadowCasterRegistry.h"

#include <cmath>
#include <cstring>
#include <type_traits>


// Keeps one row per entity in parallel arrays and turns each batch of culling messages into culled
// bits per row. Transform broadphase messages carry row numbers, stored in the transform manager
// when a volume is added, and UpdateWorldBounds turns a row's sphere into an octree item whose
// userId is that same row. RunVisibilityPass sets a bit for each subset that has a message,
// ApplyMessage clears it for the rows its volumes meet, and the difference from the last pass is
// posted by handle. Rows move when another is removed, so RemoveRow renumbers the moved one, while
// handles stay fixed.
BoundingVolumeComponentManager::BoundingVolumeComponentManager()
    : ComponentManagerBase(fStringA("BoundingVolume")), m_octree(new CullOctree())
{
    RegisterMessageHandler(kMsg_TransformBroadphaseMessage,
                           Messaging::MakeReceiver([this](const Messaging::MessageBatch& b) { OnTransformBroadphase(b); }),
                           Messaging::ReceiverKind::Any);
    // The batch's message pointers are read in place as CullingMessage pointers, so the Message
    // base must sit at the start of CullingMessage.
    RegisterMessageHandler(kMsg_CullingMessage, Messaging::MakeReceiver([this](const Messaging::MessageBatch& b) {
                               RunVisibilityPass(reinterpret_cast<CullingMessage* const*>(b.begin()), b.Count());
                           }),
                           Messaging::ReceiverKind::Any);
}

BoundingVolumeComponentManager::~BoundingVolumeComponentManager() { Shutdown(); }

void BoundingVolumeComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    Bind(set ? static_cast<TransformManager*>(set->FindManager(fStringA("Transform"))) : nullptr, GetMessagingManager());
}

void BoundingVolumeComponentManager::Bind(TransformManager* transforms, Messaging::Manager* messaging)
{
    m_transforms = transforms;
    m_messaging = messaging;
}

// A null octree marks the manager as shut down, which makes the destructor's second call return at
// once. Items go back to the octree before it is deleted.
void BoundingVolumeComponentManager::Shutdown()
{
    if (!m_octree)
        return;
    for (CullOctree::Item* item : m_rowItem)
        if (item)
        {
            m_octree->Remove(item);
            m_octree->FreeItem(item);
        }
    m_rowItem.Clear();
    delete m_octree;
    m_octree = nullptr;
}

bool BoundingVolumeComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& request : batch)
    {
        const auto* spec = static_cast<const BoundingVolumeSpec*>(request.spec);
        // A negative radius becomes NaN, which UpdateWorldBounds takes as "no bounds yet". Zero is
        // kept and gives a box of no size.
        const float radius = spec->radius < 0.0f ? std::nanf("") : spec->radius;
        AddEntity(request.entity, spec->centre, radius);
    }
    return true;
}

void BoundingVolumeComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
        RemoveEntity(e);
}

// The inspector has no check boxes: a volume offers its sphere display as an entry.
void BoundingVolumeComponentManager::DebugInspect(EntityID entity, uint32_t page, DebugInspectOutput* output)
{
    if (!output || page != 0)
        return;
    if (HasVolume(entity))
        output->AddEntry(fStringA("  Show Bounding Sphere"));
    else
        output->AddLine(fStringA("  No Bounding volume"));
}

uint32_t BoundingVolumeComponentManager::AddEntity(EntityID entity, const float centre[3], float radius)
{
    // A second volume for the same entity is refused and the first one stays; after Shutdown
    // nothing can be added.
    if (m_index.Contains(entity) || !m_octree)
        return kNoHandle;
    uint32_t handle;
    if (!m_free.IsEmpty())
    {
        // The handle freed last is reused first, so a handle identifies a volume only while that
        // volume exists.
        handle = m_free.Back();
        m_free.Erase(m_free.Count() - 1);
    }
    else
    {
        handle = uint32_t(m_handleToRow.Count());
        m_handleToRow.PushBack(-1);
    }
    const uint32_t row = RowCount();
    const uint32_t transform = m_transforms ? m_transforms->GetTransformIndex(entity) : kNoTransform;
    m_index.Insert(entity, handle);
    m_rowEntity.PushBack(entity);
    m_rowHandle.PushBack(handle);
    m_rowTransform.PushBack(transform);
    m_rowItem.PushBack(nullptr);
    if (m_packedBoxes)
        m_rowBox.PushBack(CullOctree::Item{});
    m_rowSphere.PushBack(fVector4(centre[0], centre[1], centre[2], radius));
    // The row starts as visible in every subset, so a first pass that culls it reports a change
    // and one that keeps it reports none.
    m_rowCulled.PushBack(0);
    m_handleToRow[handle] = int32_t(row);
    if (m_transforms)
    {
        const uint32_t slot = m_transforms->SlotOfId(transform);
        if (slot != kNoTransform)
        {
            // The subset value is the row number itself. Broadphase messages bring it back to
            // OnTransformBroadphase, so it must be rewritten whenever the row moves.
            m_transforms->AddToSubset(slot, 0);
            m_transforms->SetSubsetValue(slot, 0, row);
        }
    }
    return handle;
}

void BoundingVolumeComponentManager::RemoveEntity(EntityID entity)
{
    const uint32_t* handle = m_index.Find(entity);
    if (!handle)
        return;
    // The row is read before its table entry is overwritten, and the handle is put on the free
    // list before Erase, because the pointer leads into the map.
    const int32_t row = m_handleToRow[*handle];
    m_handleToRow[*handle] = -1;
    m_free.PushBack(*handle);
    m_index.Erase(entity);
    RemoveRow(uint32_t(row));
}

// Removes a row by moving the last one into its place, which keeps the arrays dense. With rows 0
// to 4, removing row 1 moves row 4 to 1; its handle, octree userId and subset value must then all
// say 1, or later updates and culling results would reach the wrong volume.
void BoundingVolumeComponentManager::RemoveRow(uint32_t row)
{
    const uint32_t slot = m_transforms ? m_transforms->SlotOfId(m_rowTransform[row]) : kNoTransform;
    if (slot != kNoTransform)
    {
        // The all-ones value is no valid row, so the range test in OnTransformBroadphase drops it.
        m_transforms->SetSubsetValue(slot, 0, 0xFFFFFFFFull);
        m_transforms->RemoveFromSubset(slot, 0);
    }
    // A volume that never got world bounds has no item to take out.
    if (CullOctree::Item* item = m_rowItem[row])
    {
        m_octree->Remove(item);
        m_octree->FreeItem(item);
    }
    const uint32_t last = RowCount() - 1;
    if (row != last)
    {
        m_rowEntity[row] = m_rowEntity[last];
        m_rowHandle[row] = m_rowHandle[last];
        m_rowTransform[row] = m_rowTransform[last];
        m_rowItem[row] = m_rowItem[last];
        m_rowSphere[row] = m_rowSphere[last];
        m_rowCulled[row] = m_rowCulled[last];
        if (m_packedBoxes)
            m_rowBox[row] = m_rowBox[last];
        m_handleToRow[m_rowHandle[row]] = int32_t(row);
        if (m_rowItem[row])
            m_rowItem[row]->userId = row;
        const uint32_t movedSlot = m_transforms ? m_transforms->SlotOfId(m_rowTransform[row]) : kNoTransform;
        if (movedSlot != kNoTransform)
            m_transforms->SetSubsetValue(movedSlot, 0, row);
    }
    m_rowEntity.Erase(last);
    m_rowHandle.Erase(last);
    m_rowTransform.Erase(last);
    m_rowItem.Erase(last);
    m_rowSphere.Erase(last);
    m_rowCulled.Erase(last);
    if (m_packedBoxes)
        m_rowBox.Erase(last);
}

void BoundingVolumeComponentManager::SetPackedBoxQueries(bool on)
{
    // Packed boxes are a form of the brute force pass, so both flags change together; turning this
    // off also ends a brute force mode set on its own.
    m_bruteForce = m_packedBoxes = on;
    m_rowBox.Clear();
    if (!on)
        return;
    for (uint32_t r = 0; r < RowCount(); ++r)
    {
        CullOctree::Item box{};
        if (const CullOctree::Item* item = m_rowItem[r])
        {
            box = *item;
            // Here userId only says that the box is filled in. The array index already gives the
            // row, so RemoveRow can copy a box without renumbering it.
            box.userId = 1;
        }
        box.next = nullptr;
        m_rowBox.PushBack(box);
    }
}

uint32_t BoundingVolumeComponentManager::FindHandle(EntityID entity) const
{
    const uint32_t* h = m_index.Find(entity);
    return h ? *h : kNoHandle;
}

void BoundingVolumeComponentManager::SetSphere(EntityID entity, const float centre[3], float radius)
{
    const uint32_t* h = m_index.Find(entity);
    if (!h)
        return;
    const uint32_t row = uint32_t(m_handleToRow[*h]);
    m_rowSphere[row] = fVector4(centre[0], centre[1], centre[2], radius);
    // Without a transform slot the sphere's centre is taken as a world position.
    fTransformQ world{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
    const uint32_t slot = m_transforms ? m_transforms->SlotOfId(m_rowTransform[row]) : kNoTransform;
    if (slot != kNoTransform)
        world = m_transforms->GetWorldTransformByIndex(slot);
    UpdateWorldBounds(row, world);
}

// Turns the row's sphere into a world box and puts it in the octree, inserting on the first call
// and updating afterwards. A NaN radius returns early and leaves an item that already exists as it
// was.
void BoundingVolumeComponentManager::UpdateWorldBounds(uint32_t row, const fTransformQ& world)
{
    const fVector4& s = m_rowSphere[row];
    if (std::isnan(s.f[3]) || !m_octree)
        return;
    const fVector4 c = frRotatePoint(world.orientation, s.f[0], s.f[1], s.f[2]);
    const float r = s.f[3];
    CullOctree::Item* item = m_rowItem[row];
    const bool fresh = item == nullptr;
    if (fresh)
        item = m_octree->AllocateItem();
    // Only the centre is rotated, since a sphere's extent is the same in all directions. With
    // centre (1, 0, 0), radius 2, no rotation and position (10, 0, 0), the box runs from 9 to 13
    // on x.
    for (int a = 0; a < 3; ++a)
    {
        const float centre = c.f[a] + world.position.f[a];
        item->minimum[a] = centre - r;
        item->maximum[a] = centre + r;
    }
    item->minimum[3] = item->maximum[3] = 0.0f;
    if (fresh)
    {
        // The row number is set before the item goes in, because octree queries report a hit
        // through userId alone. Later updates leave it unchanged.
        item->userId = row;
        m_rowItem[row] = m_octree->Insert(item);
    }
    else
        m_rowItem[row] = m_octree->Update(item);
    if (m_packedBoxes)
    {
        CullOctree::Item& box = m_rowBox[row];
        box = *item;
        box.userId = 1;
        box.next = nullptr;
    }
}

void BoundingVolumeComponentManager::OnTransformBroadphase(const Messaging::MessageBatch& batch)
{
    for (Messaging::Message* m : batch)
    {
        TransformBroadphaseData* data = static_cast<TransformBroadphaseMessage*>(m)->data;
        if (!data)
            continue;
        // The extra reference holds the data for the length of the loop. The full value is
        // compared with the row count before it is narrowed to 32 bits.
        data->AddRef();
        for (uint64_t i = 0; i < data->Count(); ++i)
            if (data->values[i] < RowCount())
                UpdateWorldBounds(uint32_t(data->values[i]), data->transforms[i]);
        TransformBroadphaseData::Release(data);
    }
}

// Clears one subset's culled bit on each row that the query meets. Clearing a bit twice changes
// nothing, so volumes may overlap and come in any order. A row without an octree item is never met
// and keeps its bit.
template <typename Query>
void BoundingVolumeComponentManager::ClearMet(Query& q, uint8_t keep)
{
    uint8_t* bits = m_passBits.Data();
    if (m_bruteForce)
    {
        // A row another volume of the subset already keeps needs no test.
        const uint8_t culled = uint8_t(~keep);
        // The packed path reads one contiguous array instead of following a pointer per row; a
        // zero userId skips rows without bounds.
        if (m_packedBoxes)
        {
            const CullOctree::Item* boxes = m_rowBox.Data();
            for (uint32_t r = 0; r < RowCount(); ++r)
                if ((bits[r] & culled) && boxes[r].userId && CullOctree::Meets(q, boxes[r]))
                    bits[r] &= keep;
            return;
        }
        for (uint32_t r = 0; r < RowCount(); ++r)
            if ((bits[r] & culled) && m_rowItem[r] && CullOctree::Meets(q, *m_rowItem[r]))
                bits[r] &= keep;
        return;
    }
    if constexpr (std::is_same_v<Query, CullOctree::ConvexQuery>)
    {
        m_octree->VisitMeeting(*q.volume, [bits, keep](CullOctree::Item& it) { bits[it.userId] &= keep; });
        return;
    }
    else
    {
        for (CullOctree::Item* it = m_octree->First(q); it; it = m_octree->Next(q))
            bits[it->userId] &= keep;
    }
}

// Runs a message's volumes as world-space queries. A volume whose transform has no slot is
// skipped, yet its message still counts for the subset: if all its volumes are skipped, it keeps
// no row visible.
void BoundingVolumeComponentManager::ApplyMessage(const CullingMessage& msg)
{
    // The mask has a single zero at the subset's bit: subset 2 gives 0xFB. For subsets 8 to 31 the
    // narrowing drops that bit, so the mask is 0xFF and the message changes nothing.
    const uint8_t keep = uint8_t(~(1u << (msg.subset & 31u)));
    auto worldOf = [&](uint32_t transformIndex, fTransformQ& out) {
        const uint32_t slot = m_transforms ? m_transforms->SlotOfId(transformIndex) : kNoTransform;
        if (slot == kNoTransform)
            return false;
        out = m_transforms->GetWorldTransformByIndex(slot);
        return true;
    };
    fTransformQ w;
    for (const CullingSphere& s : msg.spheres)
    {
        if (!worldOf(s.transformIndex, w))
            continue;
        CullOctree::SphereQuery q = CullOctree::SphereQuery::Make(w.position.f[0], w.position.f[1], w.position.f[2], s.radius);
        ClearMet(q, keep);
    }
    // The frusta (in world space) and convex volumes all keep for the same subset: the octree
    // walks them together, a group at a time.
    frFrustumVolume worlds[CullOctree::kUnionVolumes];
    // The group holds pointers, so the transformed frusta must stay in worlds until flush has run.
    // Convex volumes are pointed to inside the message, which is why framed counts apart from
    // grouped and can never exceed it.
    const frCullVolume* group[CullOctree::kUnionVolumes];
    uint32_t grouped = 0, framed = 0;
    auto flush = [&] {
        if (grouped == 0)
            return;
        if (m_packedBoxes)
        {
            // One pass over the packed boxes, each tested against the group's volumes until one
            // meets it, as the octree's walk of the group tests an item.
            uint8_t* bits = m_passBits.Data();
            const uint8_t culled = uint8_t(~keep);
            const CullOctree::Item* boxes = m_rowBox.Data();
            for (uint32_t r = 0; r < RowCount(); ++r)
            {
                if (!(bits[r] & culled) || !boxes[r].userId)
                    continue;
                // The first volume that meets the box settles the row; TestBox returning -1 means
                // this volume does not.
                for (uint32_t k = 0; k < grouped; ++k)
                    if (group[k]->TestBox(boxes[r].minimum, boxes[r].maximum) != -1)
                    {
                        bits[r] &= keep;
                        break;
                    }
            }
        }
        else if (m_bruteForce)
            for (uint32_t k = 0; k < grouped; ++k)
            {
                CullOctree::ConvexQuery q{group[k], {}};
                ClearMet(q, keep);
            }
        else
        {
            uint8_t* bits = m_passBits.Data();
            m_octree->VisitMeetingAny(group, grouped, [bits, keep](CullOctree::Item& it) { bits[it.userId] &= keep; });
        }
        grouped = framed = 0;
    };
    for (const CullingFrustumEntry& f : msg.frusta)
    {
        if (!worldOf(f.transformIndex, w))
            continue;
        // The group is flushed before an entry is added to a full one, so neither array is written
        // past its end.
        if (grouped == CullOctree::kUnionVolumes)
            flush();
        f.frustum.Transform(worlds[framed], frMatrixOfTransform(w));
        group[grouped++] = &worlds[framed++];
    }
    for (const frConvexVolume& v : msg.convexVolumes)
    {
        // A convex volume without planes or points is skipped and keeps nothing visible.
        if (v.planeCount == 0 || v.pointCount == 0)
            continue;
        if (grouped == CullOctree::kUnionVolumes)
            flush();
        group[grouped++] = &v;
    }
    // Runs the last, partly filled group, which would otherwise be lost.
    flush();
    for (const CullingBoxEntry& b : msg.boxes)
    {
        if (!worldOf(b.transformIndex, w))
            continue;
        const fMatrix44 m = frMatrixOfTransform(w);
        CullOctree::BoxQuery q;
        const float c[3] = {0.5f * (b.minimum[0] + b.maximum[0]), 0.5f * (b.minimum[1] + b.maximum[1]),
                            0.5f * (b.minimum[2] + b.maximum[2])};
        const float h[3] = {0.5f * (b.maximum[0] - b.minimum[0]), 0.5f * (b.maximum[1] - b.minimum[1]),
                            0.5f * (b.maximum[2] - b.minimum[2])};
        // Builds the axis-aligned box around the turned one: the centre moves as a point and the
        // half sizes add up through the absolute matrix entries. A box from -1 to 1 turned 45
        // degrees about y reaches about 1.41 on x and z, so rows near its corners can be kept
        // though the turned box misses them.
        for (int a = 0; a < 3; ++a)
        {
            const float wc = c[0] * m.row[0].f[a] + c[1] * m.row[1].f[a] + c[2] * m.row[2].f[a] + m.row[3].f[a];
            const float wh = h[0] * std::fabs(m.row[0].f[a]) + h[1] * std::fabs(m.row[1].f[a]) + h[2] * std::fabs(m.row[2].f[a]);
            q.minimum[a] = wc - wh;
            q.maximum[a] = wc + wh;
        }
        ClearMet(q, keep);
    }
}

// Computes all culled bits first, then compares them with the last pass row by row. With messages
// for subsets 0 and 2, rows start at 0x05; one met only by subset 2 ends at 0x01. If it held 0x04
// before, it is reported as culled for 0 and visible for 2.
void BoundingVolumeComponentManager::RunVisibilityPass(CullingMessage* const* messages, uint64_t count)
{
    // The buffers flip on every pass, even when there are no rows to write.
    if (m_transforms)
        m_transforms->FlipVisibilityBuffers();
    const uint32_t rows = RowCount();
    if (rows == 0 || !m_octree)
        return;
    // A subset without a message has no bit here, so its rows come out visible, and those culled
    // before are reported as visible again.
    uint8_t all = 0;
    for (uint64_t i = 0; i < count; ++i)
        all |= uint8_t(1u << (messages[i]->subset & 31u));
    // The buffer only grows and may be longer than the row count. Its contents need no set-up
    // because the memset below fills the part in use.
    if (m_passBits.Count() < rows)
        m_passBits.ResizeUninitialised(rows);
    std::memset(m_passBits.Data(), all, rows);
    for (uint64_t i = 0; i < count; ++i)
        ApplyMessage(*messages[i]);
    VisibilityRecord* records[kSubsetCount] = {};
    // Raw pointers held in locals: the byte stores below then cannot make the compiler reload
    // them for every row.
    const uint8_t* bits = m_passBits.Data();
    uint8_t* culled = m_rowCulled.Data();
    const uint32_t* rowTransform = m_rowTransform.Data();
    uint8_t* visibility = m_transforms ? m_transforms->VisibilityBytes() : nullptr;
    const uint32_t* slots = m_transforms ? m_transforms->SlotTable() : nullptr;
    const uint32_t slotIds = m_transforms ? m_transforms->SlotTableCount() : 0;
    for (uint32_t r = 0; r < rows; ++r)
    {
        const uint8_t now = bits[r];
        const uint8_t old = culled[r];
        // The current bytes were just cleared: writing a zero too keeps the loop free of a branch
        // on the (unpredictable) visible state.
        const uint32_t id = rowTransform[r];
        // The bound covers the case without a transform manager too: the table size is then 0, no
        // slot is found and the null visibility pointer is never used.
        const uint32_t slot = id < slotIds ? slots[id] : kNoTransform;
        if (slot != kNoTransform)
            visibility[slot] = now;
        if (now == old)
            continue;
        for (uint32_t s = 0; s < kSubsetCount; ++s)
        {
            const uint8_t bit = uint8_t(1u << s);
            if ((now ^ old) & bit)
            {
                // Records are made on the first change in a subset, so an unchanged subset posts
                // no message. They list handles because a row number may belong to another volume
                // by the time they are read.
                if (!records[s])
                    records[s] = VisibilityRecord::Create();
                (now & bit ? records[s]->becameCulled : records[s]->becameVisible).PushBack(m_rowHandle[r]);
            }
        }
        culled[r] = now;
    }
    for (uint32_t s = 0; s < kSubsetCount; ++s)
        if (records[s])
        {
            if (VisibilityMessage* m = VisibilityMessage::Create(m_messaging, s, records[s]))
                m_messaging->Post(m);
            // Gives up this pass's own reference, whether or not a message could be created.
            VisibilityRecord::Release(records[s]);
        }
}
