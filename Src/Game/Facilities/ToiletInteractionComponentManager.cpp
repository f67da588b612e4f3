// Toilet visits: taking groups from the queue, the walk in, the timed leave and the walk out.
#include "Src/Game/Facilities/ToiletInteractionComponentManager.h"

#include "Src/Game/Crowd/GroundTransforms.h"
#include "Src/Game/Facilities/FreeformQueueComponentManager.h"
#include "Src/Game/Guests/GuestMessages.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"

#include <algorithm>
#include <cmath>

namespace Game::Attractions
{
namespace
{
// Takes groups from a toilet's queue, walks them inside, holds them for the visit time and walks
// them out from the door. Advance moves the running visits first and then lets each toilet take a
// group, so a group taken in one frame starts walking in the next. Visits are keyed by group and
// name their toilet by entity, so a toilet's visits must end before its record goes. The toilet's
// guestsInside and full tie both sides together: TakeGroup raises them, and a finished exit or
// EjectAll lowers them. Guest offsets are kept in the target's own frame and turned into world
// places here.
fTransformQ OffsetTarget(const fTransformQ& target, const float offset[2])
{
    const fVector3 r = Crowd::QuatRotate(target.orientation, fVector3(offset[0], 0.0f, offset[1]));
    return fTransformQ{target.orientation, fVector3(target.position.X() + r.X(), target.position.Y() + r.Y(),
                                                    target.position.Z() + r.Z())};
}
} // namespace

ToiletInteractionComponentManager::ToiletInteractionComponentManager()
    : ComponentManagerBase(fStringA("ToiletInteraction")),
      m_accessibility([this](const Messaging::MessageBatch& b) { OnAccessibilityMessages(b); })
{
}

ToiletInteractionComponentManager::~ToiletInteractionComponentManager() = default;

void ToiletInteractionComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    m_messaging = GetMessagingManager();
    if (set)
    {
        m_transforms = static_cast<TransformManager*>(FindComponentManagerByName(*set, "Transform"));
        m_queues = dynamic_cast<FreeformQueueComponentManager*>(FindComponentManagerByName(*set, "FreeformQueue"));
    }
}

void ToiletInteractionComponentManager::SetServices(Messaging::Manager* messaging, TransformManager* transforms,
                                                    FreeformQueueComponentManager* queues, ToiletGuestSide* guestSide)
{
    // Replaces all four services, nulls included. Start connects with whatever m_messaging holds
    // at that moment, so this has to come before it.
    m_messaging = messaging;
    m_transforms = transforms;
    m_queues = queues;
    m_guestSide = guestSide;
}

void ToiletInteractionComponentManager::Start() { m_accessibility.Connect(m_messaging); }

void ToiletInteractionComponentManager::Stop() { m_accessibility.Disconnect(); }

bool ToiletInteractionComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        const auto* spec = static_cast<const ToiletInteractionSpec*>(batch[i].spec);
        ToiletRecord& t = m_toilets[batch[i].entity];
        t = ToiletRecord{};
        if (spec)
        {
            t.visitTime = spec->visitTime;
            t.capacity = spec->capacity;
            t.insideEntity = spec->insideEntity;
            t.doorEntity = spec->exitDoorEntity;
            t.outsideEntity = spec->exitTargetEntity;
        }
        // The places are cached here and read again only when the toilet becomes accessible, so
        // moving one of its entities in between has no effect.
        ReadTransforms(t);
    }
    return true;
}

void ToiletInteractionComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (uint64_t i = 0; i < entities.Count(); ++i)
    {
        // The visits must go before the record: Advance looks up each visit's toilet with at(),
        // which throws for a missing one, and EjectAll itself needs the record.
        EjectAll(entities[i]);
        m_toilets.erase(entities[i]);
    }
}

void ToiletInteractionComponentManager::ReadTransforms(ToiletRecord& t)
{
    auto read = [this](EntityID e) {
        // An entity that isn't set, or a missing transform manager, puts the place at the world
        // origin without rotation.
        return m_transforms && e != kNoEntity ? m_transforms->GetWorldTransform(e)
                                              : fTransformQ{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
    };
    t.inside = read(t.insideEntity);
    t.door = read(t.doorEntity);
    t.outside = read(t.outsideEntity);
    const float dx = t.outside.position.X() - t.door.position.X(), dy = t.outside.position.Y() - t.door.position.Y(),
                dz = t.outside.position.Z() - t.door.position.Z();
    // The straight distance from door to outside, which Advance turns into walking time: an offset
    // of (3, 0, 4) gives 5.
    t.exitWalkDistance = std::sqrt(dx * dx + dy * dy + dz * dz);
}

void ToiletInteractionComponentManager::Advance(float dt)
{
    // A frame without time does nothing at all, so no group is taken from a queue either.
    if (dt <= 0.0f)
        return;
    for (auto it = m_visits.begin(); it != m_visits.end();)
    {
        ToiletVisit& v = it->second;
        ToiletRecord& t = m_toilets.at(v.toilet);
        // The time runs from the moment the group is taken, so the walk in is part of the visit.
        v.remaining -= dt;
        bool arrived = true;
        // Every guest is moved each frame, even after one is found still walking; the group has
        // arrived only when none is.
        for (ToiletGuest& g : v.guests)
        {
            const fTransformQ target = OffsetTarget(v.entering ? t.inside : t.outside, g.offset);
            if (m_mover.MoveTowards(g.place, target, dt, false, 1.0f) == Guests::kMoverWalking)
                arrived = false;
        }
        if (!arrived)
        {
            ++it;
            continue;
        }
        // A leaving group that has arrived is outside: the guest side hears first, then the
        // message is posted, and only then is the room given back.
        if (!v.entering)
        {
            if (m_guestSide)
                m_guestSide->GroupServed(it->first, v.toilet);
            if (m_messaging)
                Guests::GroupExitedShopMessage::Post(*m_messaging, int32_t(it->first), v.toilet);
            // Any exit reopens the toilet, so TakeGroup below can try the waiting group again in
            // this same frame.
            t.full = false;
            t.guestsInside = uint16_t(t.guestsInside - v.guests.size());
            it = m_visits.erase(it);
            ++m_groupsLeft;
            continue;
        }
        // The group leaves early by its walking time: for a 6 m walk at 1.5 m/s it starts with 4 s
        // remaining. If walking in took longer than that, it starts on arrival. StartLeaving
        // zeroes timeSinceExit, which holds back another group due in the same frame until
        // kLeaveSpacing has passed.
        if (v.remaining <= t.exitWalkDistance / kWalkSpeed && t.timeSinceExit >= kLeaveSpacing)
            StartLeaving(t, it->first, v);
        ++it;
    }
    for (auto& [entity, t] : m_toilets)
    {
        // Stops at FLT_MAX so that the sum can't become infinite. Coming after the visits, it also
        // counts this frame's dt for a group that has just started to leave.
        t.timeSinceExit = t.timeSinceExit >= FLT_MAX - dt ? FLT_MAX : t.timeSinceExit + dt;
        TakeGroup(entity, t);
    }
}

// The leaving group stands at the door in its template's formation and walks out from there.
void ToiletInteractionComponentManager::StartLeaving(ToiletRecord& t, uint32_t group, ToiletVisit& v)
{
    EntityID guests[6] = {};
    float offsets[6][2] = {};
    // The arrays hold six guests, so no more than six are passed on and placed.
    const uint32_t n = uint32_t(std::min<size_t>(v.guests.size(), 6));
    for (uint32_t k = 0; k < n; ++k)
        guests[k] = v.guests[k].guest;
    // Without a guest side the offsets stay zero and all guests stand on the door point itself.
    if (m_guestSide)
        m_guestSide->LeaveOffsets(group, guests, n, offsets);
    for (uint32_t k = 0; k < n; ++k)
    {
        ToiletGuest& g = v.guests[k];
        g.offset[0] = offsets[k][0];
        g.offset[1] = offsets[k][1];
        // Puts the guest at the door at once instead of walking it there; the same offset then
        // serves the outside target.
        m_mover.PlaceGuest(g.place, OffsetTarget(t.door, g.offset));
    }
    // Turns the visit's target from inside to outside. guestsInside isn't lowered yet, so a
    // leaving group holds its room until it has arrived outside.
    v.entering = false;
    t.timeSinceExit = 0.0f;
}

// At most one group a frame. A group is taken when it fits beside the guests inside, or when
// nobody is inside: a group larger than the toilet is served alone rather than blocking the queue.
void ToiletInteractionComponentManager::TakeGroup(EntityID toilet, ToiletRecord& t)
{
    // While full is set the queue isn't even asked; an exit or an ejection clears it.
    if (t.full || !m_queues)
        return;
    const uint32_t n = m_queues->GetFrontGroupSize(toilet);
    if (n == 0)
        return;
    // With capacity 6 and 4 inside, a group of 3 sets full because 6 < 7, while a group of 2 just
    // fits. The size is tested before TakeFrontGroup, so a group that must wait keeps its place.
    if (t.capacity < n + t.guestsInside && t.guestsInside != 0)
    {
        t.full = true;
        return;
    }
    FrontGroup front;
    if (!m_queues->TakeFrontGroup(toilet, front))
        return;
    ToiletVisit& v = m_visits[front.groupId];
    v = ToiletVisit{};
    v.toilet = toilet;
    v.remaining = t.visitTime;
    v.entering = true;
    // The sums give the group's centre, which needs every position first; hence two loops.
    float cx = 0.0f, cy = 0.0f, cz = 0.0f;
    fTransformQ at[6];
    for (int32_t k = 0; k < front.count; ++k)
    {
        at[k] = fTransformQ{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
        m_mover.GuestTransform(front.guests[k], at[k]);
        cx += at[k].position.X();
        cy += at[k].position.Y();
        cz += at[k].position.Z();
    }
    const float count = float(front.count);
    // For a unit quaternion the conjugate is the inverse, so it turns world offsets into the
    // inside target's frame, and OffsetTarget turns them back.
    const fQuaternion toInside = Crowd::QuatConjugate(t.inside.orientation);
    for (int32_t k = 0; k < front.count; ++k)
    {
        ToiletGuest g;
        g.guest = front.guests[k];
        m_mover.FillPlaceRecord(g.guest, g.place);
        // Each guest's place relative to the centre: guests at x = 4 and 6 have their centre at 5
        // and, without rotation, get offsets -1 and 1.
        const fVector3 local = Crowd::QuatRotate(
            toInside, fVector3(at[k].position.X() - cx / count, at[k].position.Y() - cy / count,
                               at[k].position.Z() - cz / count));
        g.offset[0] = local.X();
        // Only the sideways spacing is kept, so the group stands in one line across the inside
        // target.
        g.offset[1] = 0.0f;
        v.guests.push_back(g);
    }
    // The guests count as inside as soon as they are taken, so the next group is measured against
    // those still walking in.
    t.guestsInside = uint16_t(t.guestsInside + front.count);
}

void ToiletInteractionComponentManager::EjectAll(EntityID toilet)
{
    auto t = m_toilets.find(toilet);
    if (t == m_toilets.end())
        return;
    // With nobody inside there can be no visit to end, so the scan over all toilets' visits is
    // skipped.
    if (t->second.guestsInside != 0)
        for (auto it = m_visits.begin(); it != m_visits.end();)
        {
            if (it->second.toilet != toilet)
            {
                ++it;
                continue;
            }
            // The group gets the same message as after a normal exit, but GroupServed isn't
            // called, and it counts in m_groupsEjected instead of m_groupsLeft.
            if (m_messaging)
                Guests::GroupExitedShopMessage::Post(*m_messaging, int32_t(it->first), toilet);
            it = m_visits.erase(it);
            ++m_groupsEjected;
        }
    // All of this toilet's visits are gone by now, so the count is set to zero rather than lowered
    // group by group.
    t->second.guestsInside = 0;
    t->second.full = false;
}

void ToiletInteractionComponentManager::OnAccessibilityMessages(const Messaging::MessageBatch& batch)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        const auto* m = static_cast<const Guests::GuestDestinationBecameAccessibleMessage*>(batch[i]);
        auto it = m_toilets.find(m->destination);
        if (it == m_toilets.end())
            continue;
        // Becoming accessible refreshes the cached places before new groups use them; becoming
        // inaccessible ends the running visits at once, without a walk out.
        if (m->accessible)
            ReadTransforms(it->second);
        else
            EjectAll(m->destination);
    }
}

const ToiletRecord* ToiletInteractionComponentManager::FindToilet(EntityID toilet) const
{
    auto it = m_toilets.find(toilet);
    return it == m_toilets.end() ? nullptr : &it->second;
}

const ToiletVisit* ToiletInteractionComponentManager::FindVisit(uint32_t group) const
{
    auto it = m_visits.find(group);
    // Null once the group has left or been ejected, as its visit is erased then.
    return it == m_visits.end() ? nullptr : &it->second;
}
} // namespace Game::Attractions
