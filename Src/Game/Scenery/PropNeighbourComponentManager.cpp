// Prop neighbours: records from the specification and the transform changes, the probe half and
// the dirty half of the frame task, and symmetric neighbour lists.
#include "Src/Game/Scenery/PropNeighbourComponentManager.h"

#include "Src/Game/Scenery/AutoMergeWallComponentManager.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/entity/TransformMessages.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "scripting/game/PlacementMaths.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>

namespace Game::SceneryLib
{
namespace M = Game::PlacementLib::Maths;

namespace
{
// Each record holds a prop's oriented box; the bit taken here marks the entities whose transform
// changes matter. OnTransformChanges copies a new pose into the record and queues the entity in
// m_pending. StartProbes drains that queue: it unlinks the prop from its old neighbours, collects
// new ones through OnProbeHit and mirrors them into the other props' lists. Props whose lists may
// have changed pass through MarkDirty into m_dirty, which ProcessDirty hands to the walls. m_lists
// is indexed by table row, so the row callbacks must keep it in step with m_rows.
const uint64_t g_propNeighbourBit = TransformManager::TakeSubsetFlagBit();

// Rotating the three unit vectors gives the world directions of the box's local x, y and z axes,
// the form the overlap test and the bounds sums need.
fRotation AxesOf(const fQuaternion& q)
{
    fRotation r;
    r.R = M::Rotate(q, M::V3(1, 0, 0));
    r.U = M::Rotate(q, M::V3(0, 1, 0));
    r.F = M::Rotate(q, M::V3(0, 0, 1));
    return r;
}
} // namespace

uint64_t PropNeighbourComponentManager::SubsetBit() { return g_propNeighbourBit; }

PropNeighbourComponentManager::PropNeighbourComponentManager() : ComponentManagerBase(fStringA(kName))
{
    m_rows.SetRowListener(this);
}

PropNeighbourComponentManager::~PropNeighbourComponentManager()
{
    Stop();
    // Members are destroyed in reverse order, so m_lists goes before m_rows; detaching first keeps
    // a late row callback from reaching a destroyed list.
    m_rows.SetRowListener(nullptr);
}

void PropNeighbourComponentManager::SetServices(PropTransformFlags* transforms, Messaging::Manager* messaging,
                                                PropProbeWorld* physics, AutoMergeWallComponentManager* walls)
{
    m_transforms = transforms;
    m_messaging = messaging;
    m_physics = physics;
    m_walls = walls;
}

// Needs SetServices first. Without a messaging manager or a registered message type it leaves
// m_started false, so a later call can try again.
void PropNeighbourComponentManager::Start()
{
    if (m_started || !m_messaging)
        return;
    const MessageTypeInfo* type = m_messaging->FindType(TransformSubsetMessage::kCode);
    if (!type)
        return;
    m_receiver = Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) {
        for (Messaging::Message* m : batch)
        {
            // The receiver is added only to the queue of this message type, which is what the cast
            // relies on.
            auto* message = static_cast<TransformSubsetMessage*>(m);
            if (message->subset != 5 || !message->data)
                continue;
            // The batch is held while it is read.
            message->data->AddRef();
            OnTransformChanges(*message->data);
            TransformBroadphaseData::Release(message->data);
        }
    });
    m_messaging->GetQueue(type->typeIndex).AddReceiver(&m_receiver, Messaging::ReceiverKind::Any);
    m_started = true;
}

// The receiver captures this, so it has to leave the queue before the manager dies. m_messaging
// must still be the manager that Start registered with.
void PropNeighbourComponentManager::Stop()
{
    if (!m_started)
        return;
    const MessageTypeInfo* type = m_messaging->FindType(TransformSubsetMessage::kCode);
    if (type)
        m_messaging->GetQueue(type->typeIndex).RemoveReceiver(&m_receiver);
    m_receiver->Release();
    m_receiver = nullptr;
    m_started = false;
}

void PropNeighbourComponentManager::RowAdded(uint32_t row)
{
    if (m_lists.size() <= row)
        m_lists.resize(row + 1);
    // A reused row may still have a list slot from an earlier prop, so it starts empty.
    m_lists[row].clear();
}

void PropNeighbourComponentManager::RowMoved(uint32_t from, uint32_t to)
{
    if (m_lists.size() <= std::max(from, to))
        m_lists.resize(std::max(from, to) + 1);
    // The swap moves the list without copying its entities; the clear then drops whatever the
    // target row held before.
    m_lists[to].swap(m_lists[from]);
    m_lists[from].clear();
}

void PropNeighbourComponentManager::RowRemoved(uint32_t oldLastRow)
{
    if (oldLastRow < m_lists.size())
        m_lists[oldLastRow].clear();
}

PropNeighbourRecord* PropNeighbourComponentManager::RecordAt(int32_t row) const
{
    return m_rows.At(row);
}

const PropNeighbourRecord* PropNeighbourComponentManager::GetRecord(EntityID entity) const
{
    return RecordAt(m_rows.FindRow(entity));
}

// Null means no component, an empty list no neighbours. The pointer goes into m_lists, so adding a
// component can invalidate it when the vector grows.
const std::vector<EntityID>* PropNeighbourComponentManager::GetNeighbours(EntityID entity) const
{
    const int32_t row = m_rows.FindRow(entity);
    return row < 0 ? nullptr : &m_lists[uint32_t(row)];
}

// Stops at the first request that has no specification or gets no row; requests handled before it
// keep their components.
bool PropNeighbourComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    for (const auto& request : batch)
    {
        const auto* spec = static_cast<const PropNeighbourSpec*>(request.spec);
        PropNeighbourRecord* added = spec ? m_rows.Add(request.entity) : nullptr;
        if (!added)
        {
            if (error)
                *error = String::Format("Entity %" PRIu64 " has a PropNeighbour already or no specification", uint64_t(request.entity));
            return false;
        }
        PropNeighbourRecord& r = *added;
        // A placeholder pose: the record is not queued here, and is first probed after
        // OnTransformChanges has delivered a real transform.
        r.rotation = fQuaternion::Identity();
        r.position = M::V3(0, 0, 0);
        r.halfExtents = M::V3(spec->halfExtents[0], spec->halfExtents[1], spec->halfExtents[2]);
        r.gridAlignmentStyle = spec->gridAlignmentStyle;
        r.notifiesNeighbourChanges = spec->notifiesNeighbourChanges;
        r.queuedDirty = 0;
        r.queuedForProbe = 0;
        if (m_transforms)
            m_transforms->AddSubsetFlags(request.entity, g_propNeighbourBit);
    }
    return true;
}

void PropNeighbourComponentManager::RemoveFrom(std::vector<EntityID>& list, EntityID entity)
{
    list.erase(std::remove(list.begin(), list.end(), entity), list.end());
}

void PropNeighbourComponentManager::RemoveFromQueue(fArray<EntityID>& queue, EntityID entity)
{
    for (uint64_t i = 0; i < queue.Count(); ++i)
        if (queue[i] == entity)
        {
            // The last entry fills the gap, so order is not kept: removing B from A, B, C, D
            // leaves A, D, C. One match is enough because the queued flags keep an entity from
            // being queued twice.
            queue[i] = queue[queue.Count() - 1];
            queue.Erase(queue.Count() - 1);
            return;
        }
}

void PropNeighbourComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
    {
        const int32_t row = m_rows.FindRow(e);
        if (row < 0)
            continue;
        // Lists are symmetric, so the prop's own list names every list that mentions it. Each of
        // those neighbours is unlinked and marked dirty so that its wall is updated without this
        // prop.
        const std::vector<EntityID> neighbours = m_lists[uint32_t(row)];
        for (EntityID n : neighbours)
        {
            const int32_t nrow = m_rows.FindRow(n);
            if (nrow < 0)
                continue;
            RemoveFrom(m_lists[uint32_t(nrow)], e);
            MarkDirty(n);
        }
        if (m_transforms)
            m_transforms->ClearSubsetFlags(e, g_propNeighbourBit);
        m_lists[uint32_t(row)].clear();
        m_rows.Remove(e);
        RemoveFromQueue(m_dirty, e);
        RemoveFromQueue(m_pending, e);
    }
}

void PropNeighbourComponentManager::OnTransformChanges(const TransformBroadphaseData& data)
{
    for (uint64_t i = 0; i < data.Count(); ++i)
    {
        if ((data.values[i] & g_propNeighbourBit) == 0)
            continue;
        PropNeighbourRecord* r = RecordAt(m_rows.FindRow(data.entities[i]));
        if (!r)
            continue;
        // The pose is refreshed even when the prop is already queued, so three moves before a
        // probe cost one queue entry and the probe uses the last pose.
        r->rotation = data.transforms[i].orientation;
        r->position = data.transforms[i].position;
        if (!r->queuedForProbe)
        {
            r->queuedForProbe = 1;
            m_pending.PushBack(data.entities[i]);
        }
    }
}

void PropNeighbourComponentManager::MarkDirty(EntityID entity)
{
    PropNeighbourRecord* r = RecordAt(m_rows.FindRow(entity));
    // A prop waiting for its probe is skipped because its list is about to be rebuilt; StartProbes
    // marks it dirty when its turn comes.
    if (!r || !r->notifiesNeighbourChanges || r->queuedDirty || r->queuedForProbe)
        return;
    r->queuedDirty = 1;
    m_dirty.PushBack(entity);
}

void PropNeighbourComponentManager::BuildItem(EntityID entity, uint32_t row, PropProbeItem& item) const
{
    const PropNeighbourRecord& r = *RecordAt(int32_t(row));
    item.manager = const_cast<PropNeighbourComponentManager*>(this);
    item.box.centre = r.position;
    item.box.axes = AxesOf(r.rotation);
    const fVector3 e = M::V3(r.halfExtents[0] + kProbeMargin, r.halfExtents[1] + kProbeMargin, r.halfExtents[2] + kProbeMargin);
    item.box.halfExtents = e;
    for (int a = 0; a < 3; ++a)
    {
        // Projects the box onto world axis a. Half extents 2, 0.5, 1 grow by the margin to 2.01,
        // 0.51, 1.01; after a quarter turn about y the reach is 1.01 along x, 0.51 along y and
        // 2.01 along z.
        const float reach = std::fabs(item.box.axes.R[a]) * e[0] + std::fabs(item.box.axes.U[a]) * e[1] +
                            std::fabs(item.box.axes.F[a]) * e[2];
        item.boundsMin[a] = r.position[a] - reach;
        item.boundsMax[a] = r.position[a] + reach;
    }
    item.boundsMin[3] = item.boundsMax[3] = 0.0f;
    item.ignore = m_physics ? m_physics->StaticObjectOf(entity) : nullptr;
    item.listRow = row;
    item.output = nullptr;
}

void PropNeighbourComponentManager::StartProbes()
{
    const uint32_t n = uint32_t(std::min<uint64_t>(m_pending.Count(), kProbesPerFrame));
    m_items.Clear();
    m_items.Reserve(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        const EntityID e = m_pending[i];
        const int32_t row = m_rows.FindRow(e);
        if (row < 0)
            continue;
        // Must be cleared before MarkDirty, which ignores props still queued for a probe.
        RecordAt(row)->queuedForProbe = 0;
        MarkDirty(e);
        // The old links are cut on both sides before any probe runs, so a neighbour the prop has
        // moved away from does not keep it listed. Those neighbours are marked dirty because they
        // may have lost a link.
        const std::vector<EntityID> old = m_lists[uint32_t(row)];
        for (EntityID neighbour : old)
        {
            const int32_t nrow = m_rows.FindRow(neighbour);
            if (nrow < 0)
                continue;
            RemoveFrom(m_lists[uint32_t(nrow)], e);
            MarkDirty(neighbour);
        }
        m_lists[uint32_t(row)].clear();
        PropProbeItem item;
        BuildItem(e, uint32_t(row), item);
        m_items.PushBack(item);
    }
    m_lastProbeCount = uint32_t(m_items.Count());
    // Hits fill m_lists through OnProbeHit before this returns. Without a physics world the lists
    // stay empty and the queue entries are still used up.
    if (m_physicsWorld && m_physics && m_items.Count())
        m_physics->RunProbes(m_physicsWorld, m_items.Data(), uint32_t(m_items.Count()));
    // Mirrors the hits: if A was probed and found C, C gains A and becomes dirty even though C was
    // not probed. If both were in the batch, C may already list A, hence the search before the
    // insert.
    for (const PropProbeItem& item : m_items)
    {
        const EntityID e = m_rows.EntityAt(item.listRow);
        for (EntityID neighbour : m_lists[item.listRow])
        {
            const int32_t nrow = m_rows.FindRow(neighbour);
            if (nrow < 0)
                continue;
            MarkDirty(neighbour);
            std::vector<EntityID>& theirs = m_lists[uint32_t(nrow)];
            if (std::find(theirs.begin(), theirs.end(), e) == theirs.end())
                theirs.push_back(e);
        }
    }
    // Drops the n entries taken, including those without a row. With 300 pending, 128 go now and
    // 172 wait with their queued flag still set.
    m_pending.Erase(m_pending.Data(), m_pending.Data() + n);
    m_items.Clear();
}

// Bodies arrive by touching the item's world bounds, which are looser than a turned box, so the
// exact box test is repeated here. Concurrent items write to different lists because each has its
// own row.
void PropNeighbourComponentManager::OnProbeHit(PropProbeItem& item, const ProbeBody& body)
{
    // The null check matters: a body without an object must not match an item that has nothing to
    // ignore.
    if (body.object && body.object == item.ignore)
        return;
    if (body.flags & 0x06u)
        return;
    fOBB other;
    other.centre = body.transform.position;
    other.axes = AxesOf(body.transform.orientation);
    other.halfExtents = M::Scale(body.size, 0.5f);
    if (!fOBB::IntersectsOBB(item.box, other, nullptr) || !HasComponent(body.entity))
        return;
    std::vector<EntityID>& list = item.output ? *static_cast<std::vector<EntityID>*>(item.output) : m_lists[item.listRow];
    if (std::find(list.begin(), list.end(), body.entity) == list.end())
        list.push_back(body.entity);
}

// Uses the given extents without the probe margin and sets no object to ignore, so a prop already
// standing there can be reported. Entries already in out stay and are not added twice; without a
// physics world out is unchanged.
void PropNeighbourComponentManager::ProbeAt(const fQuaternion& rotation, const fVector3& position,
                                            const fVector3& halfExtents, std::vector<EntityID>& out)
{
    if (!m_physicsWorld || !m_physics)
        return;
    PropProbeItem item;
    item.manager = this;
    item.box.centre = position;
    item.box.axes = AxesOf(rotation);
    item.box.halfExtents = halfExtents;
    for (int a = 0; a < 3; ++a)
    {
        const float reach = std::fabs(item.box.axes.R[a]) * halfExtents[0] + std::fabs(item.box.axes.U[a]) * halfExtents[1] +
                            std::fabs(item.box.axes.F[a]) * halfExtents[2];
        item.boundsMin[a] = position[a] - reach;
        item.boundsMax[a] = position[a] + reach;
    }
    item.output = &out;
    m_physics->RunProbe(m_physicsWorld, item);
}

void PropNeighbourComponentManager::ProcessDirty()
{
    const uint32_t n = uint32_t(std::min<uint64_t>(m_dirty.Count(), kDirtyPerFrame));
    for (uint32_t i = 0; i < n; ++i)
    {
        const EntityID e = m_dirty[i];
        const int32_t row = m_rows.FindRow(e);
        if (row < 0)
            continue;
        PropNeighbourRecord* r = RecordAt(row);
        // A prop moved again since it was marked has an outdated list, so its wall update is left
        // out. Clearing queuedDirty below lets StartProbes queue it afresh once it is probed.
        if (!r->queuedForProbe && m_walls)
            m_walls->UpdateWall(e, m_lists[uint32_t(row)]);
        r->queuedDirty = 0;
    }
    // Entries beyond the frame's limit stay at the front for the next call: of 300, 256 are
    // handled and 44 remain.
    m_dirty.Erase(m_dirty.Data(), m_dirty.Data() + n);
}
} // namespace Game::SceneryLib
