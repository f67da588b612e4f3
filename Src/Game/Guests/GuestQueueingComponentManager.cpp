// Ride queues: lines of groups, formations, hand-over to the station and abandoning.
#include "Src/Game/Guests/GuestQueueingComponentManager.h"

#include "Src/Game/Crowd/CrowdLocomotionFaces.h"
#include "Src/Game/Crowd/FastRandomState.h"
#include "Src/Game/Rides/Messages/RideMessages.h"
#include "Src/Game/Rides/Messages/StationMessages.h"
#include "kestro/src/core/time/fRandom.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace Game::Guests
{
namespace
{
// Comes to 0.12. UpdateAnimation treats a guest slower than this as standing.
constexpr float kIdleBelowSpeed = 0.2f * 0.6f;
constexpr float kPi = 3.14159265358979f;

// The upper bound is applied last, so it wins if lo is ever greater than hi.
float Clamp(float v, float lo, float hi)
{
    return std::min(std::max(v, lo), hi);
}

// Queue-frame column count: three abreast in a formation, two in the room test.
uint32_t Columns(float width, uint32_t most)
{
    // One pitch of the width is kept back before dividing: a queue four pitches wide gives 3
    // columns, one of 2.5 pitches gives floor(1.5) = 1. A narrower queue still gets one column, so
    // callers can divide by the result.
    const float c = std::floor((width - GuestQueueingComponentManager::kPitch) / GuestQueueingComponentManager::kPitch);
    return uint32_t(Clamp(c, 1.0f, float(most)));
}

// The forward must not be zero or point straight up, or no frame can be built with world up.
// Horizontal supplies such vectors to the callers here, except for a saved guest's forward, which
// is used as stored.
fQuaternion FacingQuaternion(const fVector3& forward)
{
    fRotation rows;
    fRotation::FromForwardAndUp(rows, forward, fVector3(0.0f, 1.0f, 0.0f));
    fQuaternion q;
    fQuaternion::FromRotation(q, rows);
    return q;
}

// v rotated by q (unit): v + 2w(u x v) + 2u x (u x v).
fVector3 Rotate(const fQuaternion& q, const fVector3& v)
{
    const float ux = q.X(), uy = q.Y(), uz = q.Z(), w = q.W();
    const float cx = uy * v.Z() - uz * v.Y(), cy = uz * v.X() - ux * v.Z(), cz = ux * v.Y() - uy * v.X();
    const float dx = uy * cz - uz * cy, dy = uz * cx - ux * cz, dz = ux * cy - uy * cx;
    return fVector3(v.X() + 2.0f * (w * cx + dx), v.Y() + 2.0f * (w * cy + dy), v.Z() + 2.0f * (w * cz + dz));
}

// Negating the vector part gives the inverse only for a unit quaternion, so q must be normalised.
fVector3 InverseRotate(const fQuaternion& q, const fVector3& v)
{
    return Rotate(fQuaternion(-q.X(), -q.Y(), -q.Z(), q.W()), v);
}

// Rotating by the product applies b first and a second. MoveGuest relies on this order to turn a
// guest about the world's vertical axis.
fQuaternion Multiply(const fQuaternion& a, const fQuaternion& b)
{
    return fQuaternion(a.W() * b.X() + a.X() * b.W() + a.Y() * b.Z() - a.Z() * b.Y(),
                       a.W() * b.Y() - a.X() * b.Z() + a.Y() * b.W() + a.Z() * b.X(),
                       a.W() * b.Z() + a.X() * b.Y() - a.Y() * b.X() + a.Z() * b.W(),
                       a.W() * b.W() - a.X() * b.X() - a.Y() * b.Y() - a.Z() * b.Z());
}

// Horizontal unit vector of (x, z), or the fallback.
fVector3 Horizontal(float x, float z, const fVector3& fallback)
{
    // The threshold keeps a vertical or zero vector from being divided by a length near zero.
    const float len = std::sqrt(x * x + z * z);
    return len > 1e-6f ? fVector3(x / len, 0.0f, z / len) : fallback;
}
} // namespace

GuestQueueingComponentManager::GuestQueueingComponentManager() : ComponentManagerBase(fStringA("GuestQueueing")) {}

void GuestQueueingComponentManager::Init(ComponentManagerSet*, World*, ScriptContextProvider*)
{
    // Without a messaging manager, or for a message type it does not know, no handler is
    // registered. The overloads that take a queue ID have the same effect when called directly.
    Messaging::Manager* messaging = GetMessagingManager();
    if (!messaging)
        return;
    if (const MessageTypeInfo* type = messaging->FindType(Rides::RideQueueUpdatedMessage::kCode))
        RegisterMessageHandler(type->typeIndex,
                               Messaging::MakeReceiver([this](const Messaging::MessageBatch& b) { OnRideQueueUpdated(b); }),
                               Messaging::ReceiverKind::Any);
    if (const MessageTypeInfo* type = messaging->FindType(Rides::StationAccessChangedMessage::kCode))
        RegisterMessageHandler(type->typeIndex,
                               Messaging::MakeReceiver([this](const Messaging::MessageBatch& b) { OnStationAccessChanged(b); }),
                               Messaging::ReceiverKind::Any);
}

// Supplies the formation offsets and the choice of idle animation. Each call uses up a draw, so
// adding or removing one shifts the results of those that follow.
float GuestQueueingComponentManager::FormationRandom()
{
    return m_links.formationRandom ? m_links.formationRandom() : FastRandomState::Draw();
}

// Playback speeds have a source of their own, so by default varying them does not disturb the
// draws used for formations.
float GuestQueueingComponentManager::PlaybackRandom()
{
    return m_links.playbackRandom ? m_links.playbackRandom() : fRandomFloat(m_playbackRandom);
}

void GuestQueueingComponentManager::OnQueueDescribed(EntityID queue, bool exists, const fSpline* line, float width)
{
    if (!exists)
    {
        // A queue that has gone is only marked invalid. Its groups stay in the line until the next
        // Advance finds the mark and makes them abandon it.
        auto it = m_queues.find(queue);
        if (it != m_queues.end())
            it->second.valid = 0;
        return;
    }
    GuestQueue& q = m_queues[queue];
    // With a null line the spline from an earlier description stays in use.
    if (line)
        q.line = *line;
    q.width[0] = width;
    q.fullness = 0.0f;
    q.valid = 1;
    // Indexing creates an empty line if there is none. Joining needs this entry beside the queue
    // record, and Advance visits only queues that have one. An existing line keeps its groups.
    m_lines[queue];
}

uint32_t GuestQueueingComponentManager::MostAbreast(EntityID queue) const
{
    auto it = m_lines.find(queue);
    uint32_t most = 0;
    // For an unknown queue the loop runs over an empty temporary. The mixed conditional also
    // copies the vector for a known one; only pointers are copied, not groups.
    for (const QueueGroup* g : it == m_lines.end() ? std::vector<QueueGroup*>() : it->second)
    {
        uint32_t row = 0;
        // Counts the places level with the group's first place, which is its front row: five
        // places in three columns give 3. Places are counted whether or not a guest still holds
        // them.
        for (const fVector4& slot : g->slots)
            row += std::fabs(slot.Z() - g->slots[0].Z()) < 1e-4f ? 1 : 0;
        most = std::max(most, row);
    }
    return most;
}

void GuestQueueingComponentManager::OnStationAccessChanged(EntityID queue, bool accepting)
{
    auto it = m_queues.find(queue);
    // A queue without a record is not created here, so access news has an effect only after the
    // queue has been described or joined.
    if (it != m_queues.end())
        it->second.accepting = accepting ? 1 : 0;
}

void GuestQueueingComponentManager::OnRideQueueUpdated(const Messaging::MessageBatch& batch)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        // The cast depends on Init having registered this handler for this one message type. The
        // station's ID serves as the queue's key throughout.
        const auto& m = *static_cast<const Rides::RideQueueUpdatedMessage*>(batch[i]);
        OnQueueDescribed(m.station, m.hasQueue != 0, &m.queue, m.width);
    }
}

void GuestQueueingComponentManager::OnStationAccessChanged(const Messaging::MessageBatch& batch)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        const auto& m = *static_cast<const Rides::StationAccessChangedMessage*>(batch[i]);
        OnStationAccessChanged(m.station, m.access != 0);
    }
}

bool GuestQueueingComponentManager::CanGroupJoinQueue(EntityID queue, uint32_t groupSize) const
{
    auto q = m_queues.find(queue);
    auto line = m_lines.find(queue);
    // Both records must exist: a queue whose line Advance has dropped takes no group until it is
    // described again.
    if (q == m_queues.end() || line == m_lines.end())
        return false;
    return HasRoomFor(q->second, line->second, groupSize);
}

bool GuestQueueingComponentManager::HasRoomFor(const GuestQueue& q, const std::vector<QueueGroup*>& line,
                                               uint32_t count) const
{
    if (!q.valid || !q.accepting)
        return false;
    // An empty line takes a group of any size, even one deeper than the line is long.
    if (line.empty())
        return true;
    const uint32_t columns = Columns(q.width[0], 2);
    // The integer division counts whole rows only: 5 guests in 2 columns need 2 half pitches, and
    // a single guest in 2 columns needs 0.
    const float needed = float(count / columns) * kHalfPitch;
    const float length = q.Length() > 0.0f ? q.Length() : 1.0f;
    const QueueGroup& last = *line.back();
    // Positions are fractions of the line, 0 at its start and 1 at the station, so depths are
    // divided by the length. With length 20, last target 0.1 and halfDepth 0.8, a need of 0.8
    // leaves 0.1 - 0.08 = 0.02 and fits; a need of 1.4 gives -0.01 and does not.
    return last.target - (last.halfDepth + needed) / length >= 0.0f;
}

bool GuestQueueingComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    // Rows without a spec are passed over and the batch still succeeds.
    for (const auto& row : batch)
        if (row.spec)
            AddGuest(row.entity, *static_cast<const Spec*>(row.spec));
    return true;
}

// Target and limit of line[i] from the group ahead of it (or the queue's end); whether a stopped
// group may start again.
void GuestQueueingComponentManager::PlaceLineEnd(const GuestQueue& q, std::vector<QueueGroup*>& line, size_t i,
                                                 bool& mayMove) const
{
    // A line without length counts as 1 long, which keeps the divisions below defined.
    const float length = q.Length() > 0.0f ? q.Length() : 1.0f;
    QueueGroup& g = *line[i];
    if (i == 0)
    {
        // Nothing stands ahead of the front group, so target and limit coincide; Advance requires
        // that equality before boarding. With length 20 and halfDepth plus clearance of 1, both
        // are 0.95.
        g.target = g.limit = 1.0f - (g.halfDepth + kEndClearance) / length;
        mayMove = true;
        return;
    }
    const QueueGroup& prev = *line[i - 1];
    const float spacing = prev.halfDepth + g.halfDepth;
    // The target is where the group rests once everyone ahead has closed up. The limit is how far
    // it may go now, behind where the group ahead really stands, and never past the target. The
    // group ahead must already be placed, so a whole line is worked from front to back.
    g.target = prev.target - spacing / length;
    g.limit = std::min(prev.position - spacing / length, g.target);
    // A stopped group waits until the gap exceeds the spacing by kFollowGap. Without this margin
    // it would start and stop at every small step of the group ahead.
    mayMove = spacing + kFollowGap < (prev.position - g.position) * length;
}

void GuestQueueingComponentManager::AddGuest(EntityID guest, const Spec& spec)
{
    GuestQueueingWorld* w = m_links.world;
    GuestQueue& q = m_queues[spec.queue];
    std::vector<EntityID> members;
    if (w)
        w->GroupMembers(uint32_t(spec.groupId), members);
    if (std::find(members.begin(), members.end(), guest) == members.end())
        members.push_back(guest);  // the brain always lists it; keeps the centroid defined
    const size_t n = members.size();

    fTransformQ first{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
    // The first member's orientation later serves as the frame for the whole group when a place is
    // chosen.
    if (w)
        w->WorldTransform(members[0], first);
    float sum[3] = {0.0f, 0.0f, 0.0f};
    fVector3 joining(0.0f, 0.0f, 0.0f);
    std::set<uint64_t> taken;
    for (EntityID m : members)
    {
        fTransformQ t{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
        if (w)
            w->WorldTransform(m, t);
        sum[0] += t.position.X();
        sum[1] += t.position.Y();
        sum[2] += t.position.Z();
        if (m == guest)
            joining = t.position;
        // Collects the places held by members who are already queueing. The joining guest's own
        // old record is ignored, so it does not block itself.
        auto rec = m_guests.find(m);
        if (rec != m_guests.end() && m != guest)
            taken.insert(rec->second.slot);
    }
    const fVector3 centroid(sum[0] / float(n), sum[1] / float(n), sum[2] / float(n));

    // Paired with the decrement in RemoveComponentFromEntities.
    ++q.guestCount;
    std::vector<QueueGroup*>& line = m_lines[spec.queue];
    // This map owns the group, while the line holds bare pointers to it. The separate allocation
    // keeps those pointers valid when the map grows.
    std::unique_ptr<QueueGroup>& slotOfGroup = m_groups[uint32_t(spec.groupId)];
    // The first guest to arrive builds the formation for the whole group's size. Later members
    // find it made and only take a place in it.
    if (!slotOfGroup)
    {
        slotOfGroup = std::make_unique<QueueGroup>();
        QueueGroup& g = *slotOfGroup;
        g.id = uint32_t(spec.groupId);
        const uint32_t columns = Columns(q.width[0], 3);
        g.queue = spec.queue;
        // Half the depth of all rows, with a partly filled row counted in full: 7 guests in 3
        // columns make 3 rows, so three half pitches.
        g.halfDepth = std::ceil(float(n) / float(columns)) * kHalfPitch;
        // A saved group resumes its position, limit, target and speed; the code below then leaves
        // its place in the line alone.
        if (spec.group)
        {
            g.position = spec.group->position;
            g.limit = spec.group->limit;
            g.target = spec.group->target;
            g.speed = spec.group->speed;
        }
        // Half the width left over beside the columns, that is, how far the formation may shift to
        // either side.
        const float slack = (q.width[0] - kPitch * float(columns)) * 0.5f;
        float v = 0.0f;
        if (q.Length() > 0.0f)
        {
            const fVector4 t0 = q.line.GetTangent(fVector1(0.0f));
            const fVector4 p0 = q.line.GetPosition(fVector1(0.0f));
            const fVector3 forward = Horizontal(t0.X(), t0.Z(), fVector3(0.0f, 0.0f, 1.0f));
            // Lateral axis of the start frame: up x forward.
            v = (centroid.X() - p0.X()) * forward.Z() - (centroid.Z() - p0.Z()) * forward.X();
        }
        // A queue no wider than its columns has no slack: the group keeps to the middle.
        const float s = slack > 0.0f ? (Clamp(v / slack, -1.0f, 1.0f) + 1.0f) * 0.5f : 0.5f;
        // The range is slack wide wherever s puts it: slack 0.6 and s 0.5 give -0.3 to 0.3.
        const float low = -slack * s, high = slack * (1.0f - s);
        for (size_t i = 0; i < n; ++i)
        {
            const size_t row = i / columns, column = i % columns;
            // Offsets run from the group's centre, forward positive. Three rows have a halfDepth
            // of 1.5 pitches and stand at 1, 0 and -1 pitches.
            const float longitudinal = g.halfDepth - float(row) * kPitch - kHalfPitch;
            float lateral;
            if (column == 0)
            {
                // Only the first column draws, once per row; the others follow at one pitch each,
                // so guests in a row keep an even distance. In the front row the columns are
                // centred first: three of them start at -1 pitch, plus the random shift.
                const float r = FormationRandom();
                if (row == 0)
                    lateral = (kHalfPitch - kHalfPitch * float(columns)) + low + r * (high - low);
                else
                    lateral = Clamp(g.slots[0].X() - kHalfPitch + r * kPitch, low, high);
            }
            else
                lateral = g.slots[i - 1].X() + kPitch;
            g.slots.push_back(fVector4(lateral, 0.0f, longitudinal, 0.0f));
        }
        line.push_back(&g);
    }
    QueueGroup& group = *slotOfGroup;
    group.members.push_back(guest);
    // The line can be empty although the group exists, because Advance may drop a line whose
    // groups are still waiting for removal. The last index would then wrap around.
    if (!spec.group && !line.empty())
    {
        bool mayMove = false;
        PlaceLineEnd(q, line, line.size() - 1, mayMove);
    }

    QueuedGuest& g = m_guests[guest];
    // Clears whatever an earlier stay in a queue left in the record.
    g = QueuedGuest{};
    g.group = spec.groupId;
    if (w)
    {
        g.visuals = w->Visuals(guest);
        w->GuestAttributes(guest, g.gender, g.age);
        fTransformQ t{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
        w->WorldTransform(guest, t);
        g.orientation = t.orientation;
        g.position = t.position;
    }
    if (m_links.animation)
        g.instance = m_links.animation->AnimationInstance(g.visuals);
    if (w && m_links.animation)
    {
        // By their use in UpdateAnimation, entries 0 and 1 are the idles, 2 the walk and 3 the
        // shuffle. A joining guest starts with the walk.
        SymbolHandle names[4];
        w->LocomotionNames(g.gender, g.age, names);
        m_links.animation->SetBaseAnimation(g.instance, names[2], 1.0f, false, 0.3f, 1);
    }
    // From here on Advance writes world transforms for the guest, so it must not stay attached to
    // a parent.
    if (w)
        w->ClearParentKeepingWorld(guest);

    // A saved slot outside the formation (a damaged save) counts as no saved state.
    if (spec.guest && spec.guest->slot < group.slots.size())
    {
        // Position and orientation were read from the world above; only the place, speed and
        // targets come from the save. The return skips the search for a free place.
        g.slot = spec.guest->slot;
        g.speed = spec.guest->speed;
        const float* f = spec.guest->targetForward;
        g.targetOrientation = FacingQuaternion(fVector3(f[0], f[1], f[2]));
        const float* p = spec.guest->targetPosition;
        g.targetPosition = fVector3(p[0], p[1], p[2]);
        return;
    }
    std::vector<uint64_t> free;
    for (uint64_t i = 0; i < group.slots.size(); ++i)
        if (!taken.count(i))
            free.push_back(i);
    if (free.empty())
        g.slot = group.slots.size() - 1;  // a full formation: the guest shares its last place
    else
    {
        // The guest's offset from the group's centre, turned into the first member's frame so that
        // it can be compared with the places, which are also relative to the centre.
        const fVector3 o = InverseRotate(first.orientation,
                                         fVector3(joining.X() - centroid.X(), joining.Y() - centroid.Y(),
                                                  joining.Z() - centroid.Z()));
        // Squared distance is enough to find the nearest, so no root is taken.
        auto d = [&](uint64_t x) {
            const fVector4& s = group.slots[x];
            const float dx = s.X() - o.X(), dy = s.Y() - o.Y(), dz = s.Z() - o.Z();
            return dx * dx + dy * dy + dz * dz;
        };
        uint64_t best = free[0];
        for (size_t i = 1; i < free.size(); ++i)
        {
            // A guest ahead of the centre prefers places in the front half, one behind it those in
            // the rear. A best place in the wrong half gives way to the next candidate whatever
            // the distance; otherwise the nearer one wins. With o.Z at 1 and the best place at
            // -0.5, the next free place replaces it at once.
            const uint64_t c = free[i];
            const float bestZ = group.slots[best].Z();
            if (o.Z() > 0.0f ? (bestZ <= 0.0f || d(c) < d(best)) : (bestZ > 0.0f || d(c) < d(best)))
                best = c;
        }
        g.slot = best;
    }
    // Sets the first targets now; Advance works them out again in every step while the queue is
    // open.
    if (q.Length() > 0.0f && !line.empty())
        PlaceGuest(g, group, q, line.back()->position);
}

void GuestQueueingComponentManager::PlaceGuest(QueuedGuest& g, const QueueGroup& group, const GuestQueue& q, float p)
{
    const float length = q.Length();
    // Keeps the former target if there is no line to stand on. The negated test also catches a
    // length that is not a number.
    if (!(length > 0.0f) || group.slots.empty())
        return;
    const fVector4& slot = group.slots[std::min<uint64_t>(g.slot, group.slots.size() - 1)];
    // Turns the place's forward offset into a fraction of the line: length 20, p 0.5 and an offset
    // of 1 give 0.55. The clamp gathers rows that would lie beyond an end at that end.
    const float u = Clamp(p + slot.Z() / length, 0.0f, 1.0f);
    const fVector4 t = q.line.GetTangent(fVector1(u));
    const fVector3 forward = Horizontal(t.X(), t.Z(), fVector3(1.0f, 0.0f, 0.0f));
    const fVector4 at = q.line.GetPosition(fVector1(u));
    // Moves sideways along up x forward, the axis used for the formation. Facing +Z, a lateral
    // offset of 0.5 adds 0.5 to X. The height is the line's own.
    g.targetPosition = fVector3(at.X() + slot.X() * forward.Z(), at.Y(), at.Z() - slot.X() * forward.X());
    g.targetOrientation = FacingQuaternion(forward);
}

void GuestQueueingComponentManager::MoveGuest(QueuedGuest& g, float dt)
{
    const float dx = g.targetPosition.X() - g.position.X(), dz = g.targetPosition.Z() - g.position.Z();
    const float d = std::sqrt(dx * dx + dz * dz);
    // The speed that would reach the target in this very step, measured on the ground alone. dt
    // must be positive, which Advance checks.
    const float needed = d / dt;
    // Within reach, the guest lands exactly on its target, height and facing included, so no error
    // builds up.
    if (needed <= kCatchUpSpeed)
    {
        g.speed = needed;
        g.orientation = g.targetOrientation;
        g.position = g.targetPosition;
        return;
    }
    g.speed = kCatchUpSpeed;
    const fVector3 dir = Horizontal(dx, dz, fVector3(1.0f, 0.0f, 0.0f));
    // Far from its place a guest turns gradually towards its direction of travel; closer in it
    // faces that way at once. Either way it moves straight at the target, whatever its facing.
    if (d >= 0.9f)
    {
        const fVector3 f = Rotate(g.orientation, fVector3(0.0f, 0.0f, 1.0f));
        const fVector3 fh = Horizontal(f.X(), f.Z(), fVector3(0.0f, 0.0f, 1.0f));
        // Rounding can push the dot product slightly past 1, for which acos has no result.
        float angle = std::acos(Clamp(fh.X() * dir.X() + fh.Z() * dir.Z(), -1.0f, 1.0f));
        // At most half a turn per second: a step of 0.1 allows about 0.314 radians, or 18 degrees.
        angle = std::min(angle, kPi * dt);
        // Positive turns towards the right axis (up x forward).
        const float rightSide = dir.X() * fh.Z() - dir.Z() * fh.X();
        if (rightSide < 0.0f)
            angle = -angle;
        const fQuaternion yaw(0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f));
        fQuaternion q = Multiply(yaw, g.orientation);
        // Repeated products drift away from unit length, which Rotate depends on.
        const float len = std::sqrt(q.X() * q.X() + q.Y() * q.Y() + q.Z() * q.Z() + q.W() * q.W());
        g.orientation = len > 0.0f ? fQuaternion(q.X() / len, q.Y() / len, q.Z() / len, q.W() / len)
                                   : fQuaternion::Identity();
    }
    else
        g.orientation = FacingQuaternion(dir);
    // Height closes by the same share of its gap as the ground distance does. If the needed speed
    // is twice kCatchUpSpeed, the guest covers half of both in this step.
    g.position = fVector3(g.position.X() + g.speed * dir.X() * dt,
                          g.position.Y() + (g.targetPosition.Y() - g.position.Y()) * kCatchUpSpeed / needed,
                          g.position.Z() + g.speed * dir.Z() * dt);
}

void GuestQueueingComponentManager::UpdateAnimation(QueuedGuest& g, const QueueGroup* group)
{
    Crowd::CrowdAnimationFace* a = m_links.animation;
    if (!a || !m_links.world)
        return;
    SymbolHandle names[4];
    m_links.world->LocomotionNames(g.gender, g.age, names);
    if (g.speed < kIdleBelowSpeed)
    {
        const bool idle = !g.animation.IsNull() && (g.animation == names[0] || g.animation == names[1]);
        // An idle runs through at least one loop before another is drawn, so a standing guest does
        // not restart its animation in every step.
        if (idle && a->CompletedLoopCount(g.instance) == 0)
            return;
        // About three idles in ten are the second one.
        const SymbolHandle& name = FormationRandom() < 0.3f ? names[1] : names[0];
        g.animation = name;
        a->SetBaseAnimation(g.instance, name, 0.9f + PlaybackRandom() * 0.2f, false, 0.3f, 1);
        return;
    }
    // State 1 is set by Advance when a group closes a short gap. Without a group the guest walks.
    const bool shuffle = group && group->state == 1;
    const SymbolHandle& name = shuffle ? names[3] : names[2];
    const float ratio = shuffle ? Clamp(g.speed / kShuffleSpeed, 0.6f, 1.4f) : Clamp(g.speed / kWalkSpeed, 0.175f, 2.0f);
    // Up to a tenth slower or faster at random, so guests in step with each other do not look
    // identical.
    const float playback = ratio * (0.9f + PlaybackRandom() * 0.2f);
    if (!g.animation.IsNull() && g.animation == name)
    {
        // The same animation only gets a new rate; setting it again would start it anew in every
        // step.
        a->SetBakedPlaybackRate(a->BakedAnimationInstance(g.visuals), playback);
        return;
    }
    g.animation = name;
    a->SetBaseAnimation(g.instance, name, playback, false, 0.3f, 1);
}

void GuestQueueingComponentManager::Abandon(EntityID queue, GuestQueue& q, std::vector<QueueGroup*>& line)
{
    fTransformQ exit{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
    if (q.Length() > 0.0f)
    {
        const fVector4 t = q.line.GetTangent(fVector1(0.0f));
        // The reversed start tangent points out of the queue, so the guests are put
        // kAbandonDistance before its start, facing away.
        const fVector3 dir = Horizontal(-t.X(), -t.Z(), fVector3(1.0f, 0.0f, 0.0f));
        const fVector4 p = q.line.GetPosition(fVector1(0.0f));
        exit.orientation = FacingQuaternion(dir);
        exit.position = fVector3(p.X() + kAbandonDistance * dir.X(), p.Y(), p.Z() + kAbandonDistance * dir.Z());
    }
    for (QueueGroup* group : line)
    {
        // A group's removals are queued once; it stays in the line until they are processed.
        if (group->leaving)
            continue;
        group->leaving = true;
        if (m_links.world)
            m_links.world->PostGroupAbandonedQueue(group->id, queue);
        for (EntityID m : group->members)
        {
            auto it = m_guests.find(m);
            if (it != m_guests.end())
            {
                // Zero speed makes UpdateAnimation choose an idle instead of carrying on the walk.
                it->second.speed = 0.0f;
                UpdateAnimation(it->second, group);
                it->second.orientation = exit.orientation;
                it->second.position = exit.position;
            }
            if (m_links.world)
            {
                m_links.world->SetTransform(m, exit);
                m_links.world->QueueRemoveComponent(m);
            }
        }
    }
}

void GuestQueueingComponentManager::Advance(float dt)
{
    // MoveGuest divides by dt, so a zero, negative or undefined step must end here.
    if (!(dt > 0.0f))
        return;
    std::vector<EntityID> erase;
    for (auto& [queue, line] : m_lines)
    {
        GuestQueue& q = m_queues[queue];
        const float length = q.Length() > 0.0f ? q.Length() : 1.0f;
        if (!line.empty() && q.valid && q.accepting)
        {
            // Boarding is tried before anyone moves, using the positions of the last step.
            // BoardGroup comes last in the condition because it acts on the station: it is asked
            // only when the group has arrived and nothing ahead holds it back. If it refuses, the
            // group tries again in the next step.
            QueueGroup& front = *line[0];
            if (!front.leaving && front.position >= front.target - kArrivedDistance / length &&
                front.target == front.limit && m_links.world &&
                m_links.world->BoardGroup(queue, front.id, front.members))
            {
                // Taken once: the group walks on until its removals are processed.
                front.leaving = true;
                ++m_handedOver;
                ++q.handedOver;
                for (EntityID m : front.members)
                    m_links.world->QueueRemoveComponent(m);
            }
            // From front to back, so each group is limited by where the one ahead stands after its
            // move in this step.
            for (size_t i = 0; i < line.size(); ++i)
            {
                QueueGroup& g = *line[i];
                bool mayMove = false;
                PlaceLineEnd(q, line, i, mayMove);
                // At its limit a group stops and takes state 0. A stopped group restarts only with
                // a wide enough gap or at the very start of the line, where it has just joined; a
                // moving one simply goes on.
                if (g.limit <= g.position)
                {
                    g.speed = 0.0f;
                    g.state = 0;
                }
                else if (g.state != 0 || mayMove || std::fabs(g.position) < 0.001f)
                {
                    // A follower with little way left shuffles, state 1; otherwise the group
                    // walks, state 2. The front group walks even over short distances.
                    if ((g.target - g.position) * length <= kShuffleDistance && i > 0)
                    {
                        g.speed = kShuffleSpeed;
                        g.state = 1;
                    }
                    else
                    {
                        g.speed = kWalkSpeed;
                        g.state = 2;
                    }
                }
                // Speed becomes a fraction of the line: speed 1, step 0.1 and length 20 add 0.005.
                // The bounds keep the group between the start and its target.
                g.position = std::max(0.0f, std::min(g.target, g.position + g.speed * dt / length));
                for (EntityID m : g.members)
                {
                    auto it = m_guests.find(m);
                    if (it == m_guests.end())
                        continue;
                    QueuedGuest& guest = it->second;
                    // The order matters: PlaceGuest sets the target that MoveGuest heads for, and
                    // MoveGuest sets the speed that picks the animation.
                    PlaceGuest(guest, g, q, g.position);
                    MoveGuest(guest, dt);
                    if (m_links.world)
                        m_links.world->SetTransform(m, fTransformQ{guest.orientation, guest.position});
                    UpdateAnimation(guest, &g);
                }
            }
        }
        else if (!line.empty())
        {
            Abandon(queue, q, line);
            // The line is only noted here, because erasing it now would invalidate the loop over
            // m_lines.
            if (q.Length() == 0.0f)
                erase.push_back(queue);
        }
        // Fullness creeps towards 0 while a group of kRoomTestGroup would fit and towards 1 while
        // it would not, so a brief gap does not make it jump. A closed queue counts as having no
        // room.
        if (HasRoomFor(q, line, kRoomTestGroup))
            q.fullness = std::max(0.0f, q.fullness - kFullnessRate * dt);
        else
            q.fullness = std::min(1.0f, q.fullness + kFullnessRate * dt);
    }
    for (EntityID queue : erase)
    {
        // Groups still listed keep their record until their last member leaves.
        m_lines.erase(queue);
    }
}

void GuestQueueingComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID guest : entities)
    {
        auto rec = m_guests.find(guest);
        if (rec == m_guests.end())
            continue;
        // Copied first, since erasing the guest ends the life of its record.
        const uint32_t id = uint32_t(rec->second.group);
        m_guests.erase(rec);
        auto it = m_groups.find(id);
        if (it == m_groups.end())
            continue;
        QueueGroup& group = *it->second;
        auto q = m_queues.find(group.queue);
        if (q != m_queues.end())
            --q->second.guestCount;
        group.members.erase(std::remove(group.members.begin(), group.members.end(), guest), group.members.end());
        // While any member remains, the group keeps its formation and its position in the line.
        if (!group.members.empty())
            continue;
        auto line = m_lines.find(group.queue);
        // The bare pointer must leave the line before the group is destroyed below, or Advance
        // would follow a dead one. The groups behind move up by one index and close the gap in
        // later steps.
        if (line != m_lines.end())
            line->second.erase(std::remove(line->second.begin(), line->second.end(), &group), line->second.end());
        m_groups.erase(it);
    }
}

// Null for an unknown queue. As with the other lookups below, the pointer refers to the manager's
// own record and must not be kept beyond its removal.
const GuestQueueingComponentManager::GuestQueue* GuestQueueingComponentManager::FindQueue(EntityID queue) const
{
    auto it = m_queues.find(queue);
    return it == m_queues.end() ? nullptr : &it->second;
}

const GuestQueueingComponentManager::QueueGroup* GuestQueueingComponentManager::FindGroup(uint32_t group) const
{
    auto it = m_groups.find(group);
    return it == m_groups.end() ? nullptr : it->second.get();
}

const GuestQueueingComponentManager::QueuedGuest* GuestQueueingComponentManager::FindGuest(EntityID guest) const
{
    auto it = m_guests.find(guest);
    return it == m_guests.end() ? nullptr : &it->second;
}

// Null means the queue has no line at all, while an open queue without groups gives an empty one.
const std::vector<GuestQueueingComponentManager::QueueGroup*>* GuestQueueingComponentManager::FindLine(
    EntityID queue) const
{
    auto it = m_lines.find(queue);
    return it == m_lines.end() ? nullptr : &it->second;
}
} // namespace Game::Guests
