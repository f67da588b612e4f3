// Freeform queues: occupancy, group places, discomfort discs, the queue end and busyness.
#include "Src/Game/Facilities/FreeformQueueComponentManager.h"

#include "Src/Game/Crowd/GroundTransforms.h"
#include "Src/Game/Crowd/Messages/CrowdMessages.h"
#include "Src/Game/Guests/GuestMessages.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Game::Attractions
{
namespace
{
// Keeps each facility's waiting groups in a grid of places and walks their guests there.
// AddGroupToQueue takes places and pairs guests with them, Advance does the walking,
// TakeFrontGroup hands over the oldest group and moves the rest forward, and ClearQueue sends the
// groups away when the facility goes or becomes unreachable. Group records sit in one map shared
// by the queues, while each queue lists its group ids in arrival order, so both must change
// together. World places are not stored but worked out from the grid's origin and a group's first
// place. The member component checks ids against that same map, so a group must be queued before
// its guests get the component.
fVector3 Axis(const fQuaternion& q, float x, float y, float z) { return Crowd::QuatRotate(q, fVector3(x, y, z)); }

fVector3 Offset(const fVector3& p, const fVector3& axis, float amount)
{
    return fVector3(p.X() + axis.X() * amount, p.Y() + axis.Y() * amount, p.Z() + axis.Z() * amount);
}
} // namespace

FreeformQueueComponentManager::FreeformQueueComponentManager()
    : ComponentManagerBase(fStringA("FreeformQueue")),
      m_accessibility([this](const Messaging::MessageBatch& b) { OnAccessibilityMessages(b); })
{
}

FreeformQueueComponentManager::~FreeformQueueComponentManager() = default;

void FreeformQueueComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    m_messaging = GetMessagingManager();
    if (set)
        m_transforms = static_cast<TransformManager*>(FindComponentManagerByName(*set, "Transform"));
}

void FreeformQueueComponentManager::SetServices(Messaging::Manager* messaging, TransformManager* transforms,
                                                FreeformQueueEntities* entities)
{
    m_messaging = messaging;
    m_transforms = transforms;
    m_entities = entities;
}

// Uses the messaging manager as it is now, so Init or SetServices has to come first.
void FreeformQueueComponentManager::Start() { m_accessibility.Connect(m_messaging); }

void FreeformQueueComponentManager::Stop() { m_accessibility.Disconnect(); }

bool FreeformQueueComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        const auto* spec = static_cast<const FreeformQueueSpec*>(batch[i].spec);
        FreeformQueue& q = m_queues[batch[i].entity];
        q = FreeformQueue{};
        // Without a spec the grid keeps zero rows, and Fits then refuses every group.
        if (spec)
        {
            q.rows = spec->rows;
            q.lanes = spec->lanes;
            q.queueEndEntity = spec->queueEndEntity;
            q.placementEntity = spec->placementEntity;
        }
        PlaceGrid(q);
    }
    return true;
}

void FreeformQueueComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (uint64_t i = 0; i < entities.Count(); ++i)
    {
        // Must come before the erase: it finds the groups to send away through the queue's own
        // list.
        ClearQueue(entities[i]);
        m_queues.erase(entities[i]);
    }
}

// The lanes are centred on the placement entity.
void FreeformQueueComponentManager::PlaceGrid(FreeformQueue& q)
{
    fTransformQ placement{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
    if (m_transforms && q.placementEntity != kNoEntity)
        placement = m_transforms->GetWorldTransform(q.placementEntity);
    q.orientation = placement.orientation;
    // Half the width between the first and last lane. Four lanes give 0.45 * 3 * 0.5 = 0.675, so
    // the lanes lie at -0.675, -0.225, 0.225 and 0.675 along the placement's X axis.
    const float half = q.lanes > 0 ? kLaneSpacing * float(q.lanes - 1) * 0.5f : 0.0f;
    // Queued guests follow a moved origin without further work, since Advance works out their
    // places from it at each step.
    q.origin = Offset(placement.position, Axis(q.orientation, 1.0f, 0.0f, 0.0f), -half);
}

// Row and lane are floats so that points between places can be asked for too, such as the centre
// of a group's block or the middle of a row with an even number of lanes.
fTransformQ FreeformQueueComponentManager::PlaceTransform(const FreeformQueue& q, float row, float lane)
{
    fVector3 p = Offset(q.origin, Axis(q.orientation, 0.0f, 0.0f, 1.0f), -kRowSpacing * row);
    p = Offset(p, Axis(q.orientation, 1.0f, 0.0f, 0.0f), kLaneSpacing * lane);
    return fTransformQ{q.orientation, p};
}

// Counts k places on from the first one, wrapping to lane 0 of the next row. With 4 lanes and a
// start at (1, 0), guest 5 stands at (2, 1). As groups are placed, only one larger than a whole
// row wraps, and it starts at lane 0.
void FreeformQueueComponentManager::PlaceOfGuest(const FreeformQueue& q, uint8_t row, uint8_t lane, uint32_t k,
                                                 uint8_t& outRow, uint8_t& outLane)
{
    uint32_t r = row, l = lane;
    for (uint32_t i = 0; i < k; ++i)
        if (float(++l) >= float(q.lanes) - 0.5f)
        {
            l = 0;
            ++r;
        }
    outRow = uint8_t(r);
    outLane = uint8_t(l);
}

bool FreeformQueueComponentManager::HasFreeformQueue(EntityID facility) const
{
    return !m_queues.empty() && m_queues.count(facility) != 0;
}

// Must agree with the way AddGroupToQueue lays groups out: either the whole group goes into the
// row being filled, or it starts on an untouched row.
bool FreeformQueueComponentManager::Fits(const FreeformQueue& q, uint32_t n)
{
    if (q.rowsUsed >= q.rows)
        return false;
    if (uint32_t(q.lanes) >= q.currentRowUsed + n)
        return true;
    // A partly filled row is lost to a group that skips it. With 3 rows of 4 lanes, one row full
    // and 3 places taken in the next, a single fresh row is left: a group of 4 fits, a group of 6
    // does not.
    const int32_t freshRows = int32_t(q.rows) - int32_t(q.rowsUsed) - (q.currentRowUsed != 0 ? 1 : 0);
    return int64_t(q.lanes) * freshRows >= int64_t(n);
}

bool FreeformQueueComponentManager::CanAcceptGroup(EntityID facility, uint32_t groupSize) const
{
    auto it = m_queues.find(facility);
    return it != m_queues.end() && Fits(it->second, groupSize);
}

bool FreeformQueueComponentManager::AddGroupToQueue(EntityID facility, uint32_t groupId, const EntityID* guests,
                                                    uint32_t n, int32_t requestToken)
{
    auto it = m_queues.find(facility);
    // The size limit protects the fixed arrays below and in QueuedGroup. A group id already known
    // is refused, as a second entry would overwrite the record the first queue still points to.
    if (it == m_queues.end() || n == 0 || n > kMaxGroupSize || m_groups.count(groupId) || !Fits(it->second, n))
        return false;
    FreeformQueue& q = it->second;
    // The places left over in the row stay empty, because a group that could stand in one row is
    // not split to fill a gap.
    if (q.currentRowUsed != 0 && uint32_t(q.lanes - q.currentRowUsed) < n)
    {
        ++q.rowsUsed;
        q.currentRowUsed = 0;
    }
    QueuedGroup& g = m_groups[groupId];
    g = QueuedGroup{};
    g.queue = facility;
    g.groupId = groupId;
    // Taken after the possible step to a new row and before the counters move past this group, so
    // that it is the group's own first place.
    g.row = q.rowsUsed;
    g.lane = q.currentRowUsed;
    g.count = uint8_t(n);
    q.groups.push_back(groupId);
    ++m_groupsQueued;

    // Counts the places up to the end of the group and splits them into full rows and a rest. With
    // 4 lanes, 2 full rows, 1 place taken and 3 guests, the total is 12: 3 full rows and no rest.
    // The lane count is not zero here, since Fits refuses any guest in a grid without lanes.
    const uint32_t total = n + q.currentRowUsed + uint32_t(q.rowsUsed) * q.lanes;
    q.rowsUsed = uint8_t(total / q.lanes);
    q.currentRowUsed = uint8_t(total - uint32_t(q.rowsUsed) * q.lanes);

    // Guests and places are paired along the axis across their way so that paths do not cross.
    fVector3 from[kMaxGroupSize], to[kMaxGroupSize];
    for (uint32_t k = 0; k < n; ++k)
    {
        fTransformQ t{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
        m_mover.GuestTransform(guests[k], t);
        from[k] = t.position;
        uint8_t r, l;
        PlaceOfGuest(q, g.row, g.lane, k, r, l);
        to[k] = PlaceTransform(q, r, l).position;
    }
    // Entry k names the guest who gets place k. Storing guests in that order lets Advance find a
    // guest's place from its index alone.
    uint32_t placeToGuest[kMaxGroupSize];
    Guests::GuestMover::AssignPlaces(from, to, n, placeToGuest);
    for (uint32_t k = 0; k < n; ++k)
    {
        g.guests[k] = guests[placeToGuest[k]];
        m_mover.FillPlaceRecord(g.guests[k], g.places[k]);
    }

    // The disc's radius counts places, not metres.
    const float rowSpan = float((n + q.lanes - 1) / q.lanes) - 1.0f;
    const float laneSpan = float(std::min<uint32_t>(n, q.lanes)) - 1.0f;
    // Half the diagonal of the block plus a margin. Six guests in 4 lanes span 1 row step and 3
    // lane steps, so the radius is 0.5 * sqrt(1 + 9) + 0.05, about 1.63, and the centre lies half
    // a row and one and a half lanes from the first place.
    const float radius = 0.5f * std::sqrt(rowSpan * rowSpan + laneSpan * laneSpan) + kDiscomfortMargin;
    const fTransformQ at = PlaceTransform(q, float(g.row) + rowSpan * 0.5f, float(g.lane) + laneSpan * 0.5f);
    if (m_entities)
        g.discomfortEntity = m_entities->CreateDiscomfort(at, radius, kDiscomfortAmount, requestToken);
    MoveQueueEnd(q);
    return true;
}

uint32_t FreeformQueueComponentManager::GetFrontGroupSize(EntityID facility) const
{
    auto it = m_queues.find(facility);
    if (it == m_queues.end() || it->second.groups.empty())
        return 0;
    return m_groups.at(it->second.groups.front()).count;
}

// On false, `out` is left untouched. On success the group is no longer known here, and the caller
// holds the only copy of its guest list, in place order.
bool FreeformQueueComponentManager::TakeFrontGroup(EntityID facility, FrontGroup& out)
{
    auto it = m_queues.find(facility);
    if (it == m_queues.end() || it->second.groups.empty())
        return false;
    FreeformQueue& q = it->second;
    auto front = m_groups.find(q.groups.front());
    out = FrontGroup{};
    out.groupId = front->second.groupId;
    out.count = front->second.count;
    std::copy(front->second.guests, front->second.guests + front->second.count, out.guests);
    q.groups.erase(q.groups.begin());
    if (q.groups.empty())
    {
        // An empty queue starts again at the first place, whatever row the last group stood in.
        q.rowsUsed = 0;
        q.currentRowUsed = 0;
    }
    else
    {
        // Copied before the loop, which sets this very row to 0. Rows in front of the new front
        // group are free: if it starts at row 2, everyone moves up 2 rows and each disc 0.6 along
        // the grid's Z. If it shared row 0 with the group taken, the shift is 0 and the freed
        // places there stay empty. Lanes do not change.
        const uint8_t r0 = m_groups.at(q.groups.front()).row;
        const fVector3 forward = Axis(q.orientation, 0.0f, 0.0f, 1.0f);
        for (uint32_t id : q.groups)
        {
            QueuedGroup& g = m_groups.at(id);
            g.row = uint8_t(g.row - r0);
            if (g.discomfortEntity != kNoEntity && m_transforms)
            {
                const fTransformQ before = m_transforms->GetWorldTransform(g.discomfortEntity);
                MoveEntity(g.discomfortEntity, Offset(before.position, forward, kRowSpacing * float(r0)));
            }
        }
        // The fill position moves up by the same number of rows as the groups, so the next group
        // still lands directly behind them.
        q.rowsUsed = uint8_t(q.rowsUsed - r0);
    }
    if (m_entities && front->second.discomfortEntity != kNoEntity)
        m_entities->DestroyEntity(front->second.discomfortEntity);
    // Last use of the record: the guest list and the disc's id were read through this iterator
    // above.
    m_groups.erase(front);
    MoveQueueEnd(q);
    return true;
}

bool FreeformQueueComponentManager::IsGroupInQueue(uint32_t groupId, fStringA* error) const
{
    if (m_groups.count(groupId))
        return true;
    if (error)
    {
        char text[128];
        std::snprintf(text, sizeof(text),
                      "Guest in group %i has had its component added directly; use AddGroupToQueue instead.",
                      int32_t(groupId));
        *error = fStringA(text);
    }
    return false;
}

// Leaves the queue itself in place and usable, so a facility that becomes reachable again can take
// groups at once.
void FreeformQueueComponentManager::ClearQueue(EntityID facility)
{
    auto it = m_queues.find(facility);
    if (it == m_queues.end())
        return;
    FreeformQueue& q = it->second;
    for (uint32_t id : q.groups)
    {
        auto g = m_groups.find(id);
        if (m_messaging)
            Guests::GroupExitedShopMessage::Post(*m_messaging, int32_t(id), facility);
        if (m_entities && g->second.discomfortEntity != kNoEntity)
            m_entities->DestroyEntity(g->second.discomfortEntity);
        m_groups.erase(g);
        ++m_groupsSentAway;
    }
    q.groups.clear();
    q.rowsUsed = 0;
    q.currentRowUsed = 0;
    MoveQueueEnd(q);
}

// The marker stands in the middle of the row behind the last full row.
void FreeformQueueComponentManager::MoveQueueEnd(FreeformQueue& q)
{
    if (q.queueEndEntity == kNoEntity || !m_transforms)
        return;
    // With 4 lanes this is 1.5, halfway between the second and third lane.
    const float middle = q.lanes > 0 ? float(q.lanes - 1) * 0.5f : 0.0f;
    MoveEntity(q.queueEndEntity, PlaceTransform(q, float(q.rowsUsed) + 1.0f, middle).position);
}

// Sets the entity's world position (its local orientation kept) and announces the move.
void FreeformQueueComponentManager::MoveEntity(EntityID entity, const fVector3& world)
{
    // Read before the position is set, because the message carries both the old and the new
    // transform. Callers have already checked m_transforms.
    const fTransformQ before = m_transforms->GetWorldTransform(entity);
    const EntityID parent = m_transforms->GetParentEntity(entity);
    fVector3 local = world;
    if (parent != kNoEntity)
    {
        // The transform manager takes a position relative to the parent, so the world position is
        // brought into the parent's space. The orientation passed along does not matter, as only
        // the position is used.
        const fTransformQ inverse = Crowd::Inverse(m_transforms->GetWorldTransform(parent));
        local = Crowd::Compose(inverse, fTransformQ{fQuaternion::Identity(), world}).position;
    }
    m_transforms->SetLocalPosition(entity, local);
    if (m_messaging)
        Crowd::CrowdFeatureMessage::Post(*m_messaging, Crowd::CrowdFeatureMessage::kMovedCode, entity, before,
                                         fTransformQ{before.orientation, world});
}

void FreeformQueueComponentManager::Advance(float dt)
{
    if (dt <= 0.0f)
        return;
    for (auto& [facility, q] : m_queues)
    {
        for (uint32_t id : q.groups)
        {
            const QueuedGroup& g = m_groups.at(id);
            for (uint32_t k = 0; k < g.count; ++k)
            {
                uint8_t r, l;
                PlaceOfGuest(q, g.row, g.lane, k, r, l);
                m_mover.MoveTowards(g.places[k], PlaceTransform(q, r, l), dt, true, 1.0f);
            }
        }
        // Busy means that a group of six would be refused. At 0.1 a second the value needs ten
        // seconds to go from 0 to 1, so a short spell without room barely shows.
        if (!Fits(q, kBusyGroupSize))
            q.busyness = std::min(1.0f, q.busyness + kBusynessRate * dt);
        else
            q.busyness = std::max(0.0f, q.busyness - kBusynessRate * dt);
    }
}

void FreeformQueueComponentManager::OnAccessibilityMessages(const Messaging::MessageBatch& batch)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        const auto* m = static_cast<const Guests::GuestDestinationBecameAccessibleMessage*>(batch[i]);
        auto it = m_queues.find(m->destination);
        if (it == m_queues.end())
            continue;
        // True also arrives when the doorway has only moved, so the grid is placed anew while its
        // groups stay queued. False empties the queue.
        if (m->accessible)
            PlaceGrid(it->second);
        else
            ClearQueue(m->destination);
    }
}

// The pointer holds until the queue's component is removed; other queues coming or going do not
// disturb it.
const FreeformQueue* FreeformQueueComponentManager::FindQueue(EntityID facility) const
{
    auto it = m_queues.find(facility);
    return it == m_queues.end() ? nullptr : &it->second;
}

// The pointer holds only until the group is taken or sent away.
const QueuedGroup* FreeformQueueComponentManager::FindGroup(uint32_t groupId) const
{
    auto it = m_groups.find(groupId);
    return it == m_groups.end() ? nullptr : &it->second;
}

FreeformQueueMemberComponentManager::FreeformQueueMemberComponentManager()
    : ComponentManagerBase(fStringA("FreeformQueueMember"))
{
}

void FreeformQueueMemberComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    if (set)
        m_queues = dynamic_cast<const FreeformQueueComponentManager*>(FindComponentManagerByName(*set, "FreeformQueue"));
}

bool FreeformQueueMemberComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        // A missing spec is read as group 0, which passes only if a group with that id is queued.
        const uint32_t group = batch[i].spec ? *static_cast<const uint32_t*>(batch[i].spec) : 0;
        // Without a queue manager every guest is refused, and `error` is then not filled in.
        if (!m_queues || !m_queues->IsGroupInQueue(group, error))
            return false;
    }
    return true;
}
} // namespace Game::Attractions
