// Track location stepping: a move walks the rail's list from the location to its new place,
// telling both owners of every location it passes (the mover first), and crosses at most one rail
// end per call; the objects' Move loops call it until the distance is used up.
#include "Src/Game/Track/TrackLocation.h"

#include "Src/Game/Track/RailCurve.h"
#include "Src/Game/Track/RailRecord.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"

#include <algorithm>

namespace Game::TrackLib
{
namespace
{
// Keeps locations in each rail's doubly linked list, between a head at t = 0 and a tail at t = 1,
// and walks them along it. MoveLocation returns the signed distance covered in the location's own
// facing, so Move can subtract it and carry on over the next rail. Owner callbacks run in the
// middle of a walk and may detach or re-place the location, which is why its rail is checked again
// after them. Guarded locations use a second location as a mark to roll back to, and distance
// scans end by detaching themselves inside a callback.
void LocationUnlink(TrackLocation& l)
{
    // Null links mean the location is in no list, so unlinking twice does no harm.
    if (l.prev)
        l.prev->next = l.next;
    if (l.next)
        l.next->prev = l.prev;
    l.next = l.prev = nullptr;
}

void LocationLinkAfter(TrackLocation& at, TrackLocation& l)
{
    l.prev = &at;
    l.next = at.next;
    at.next->prev = &l;
    at.next = &l;
}

void LocationLinkBefore(TrackLocation& at, TrackLocation& l)
{
    l.next = &at;
    l.prev = at.prev;
    at.prev->next = &l;
    at.prev = &l;
}

// The location's rail left by an end: the joined rail's end takes it on, or it leaves the track.
float LocationLeaveRail(RailRecord& rail, TrackLocation& location, float t0, float length, float end, bool backwards, bool reversed)
{
    location.t = end;
    const float travelled = (end - t0) * length;
    // A forward move facing up the rail, or a backward one facing down it, leaves by the far end.
    const bool towardsEnd = backwards == reversed;
    TrackLocationObject* owner = location.owner;
    if (owner)
        owner->OnLeaveRail(&rail, towardsEnd, backwards);
    RailEnd& railEnd = towardsEnd ? rail.farEnd : rail.nearEnd;
    // OnLeaveRail may have detached or moved the location; then it stays where the owner put it.
    if (railEnd.joined && location.rail == &rail)
    {
        RailEnd& other = *railEnd.joined;
        PlaceAtRailEnd(*other.owner, location, other.endFlag, backwards);
        if (owner)
            owner->OnEnterRail(other.owner, other.endFlag, backwards);
    }
    else if (location.rail == &rail)
        Detach(location);
    return reversed ? -travelled : travelled;
}

// Right is kept and forward is bent to fit: up comes from forward x right, then forward again from
// right x up, both unit length, so it needs no normalising.
fTransform LocationAxleRotation(const fVector3& right, const fVector3& forward, const fVector3& position)
{
    fTransform t;
    t.R = fSafeNormalise(fVector3(fLane::WithW(right, 0.0f)));
    t.U = fSafeNormalise(fVector3(fLane::WithW(fLane::Cross3(forward, t.R), 0.0f)));
    t.F = fVector3(fLane::WithW(fLane::Cross3(t.R, t.U), 0.0f));
    t.P = fVector3(fLane::WithW(position, 1.0f));
    return t;
}
} // namespace

RailRecord::RailRecord(EntityID e) : entity(e)
{
    head.next = &tail;
    tail.prev = &head;
    head.t = 0.0f;
    tail.t = 1.0f;
}

void PlaceAtRailEnd(RailRecord& rail, TrackLocation& location, uint8_t end, bool backwards)
{
    LocationUnlink(location);
    location.rail = &rail;
    if (end == 0)
    {
        location.t = 0.0f;
        LocationLinkAfter(rail.head, location);
    }
    else
    {
        location.t = 1.0f;
        LocationLinkBefore(rail.tail, location);
    }
    // A forward entry faces into the rail: end 1 with backwards false gives reversed 1, towards t
    // = 0. A backward entry faces outwards, so moving backwards still leads inwards.
    location.reversed = uint8_t(backwards != (end != 0));
}

void Detach(TrackLocation& location)
{
    location.rail = nullptr;
    LocationUnlink(location);
    location.t = 0.0f;
    location.reversed = 0;
}

void CopyFrom(TrackLocation& destination, const TrackLocation& source, bool ahead, bool reverse)
{
    // Unlinking the destination would otherwise take the source out of its list too.
    if (&destination == &source)
        return;
    LocationUnlink(destination);
    destination.t = source.t;
    destination.rail = source.rail;
    destination.reversed = uint8_t((source.reversed != 0) != reverse);
    if (!source.rail)
        return;
    TrackLocation& s = const_cast<TrackLocation&>(source);
    // Ahead in the destination's own facing: later in the list unless it faces towards t = 0.
    const bool after = ahead != (destination.reversed != 0);
    if (after)
        LocationLinkAfter(s, destination);
    else
        LocationLinkBefore(s, destination);
}

void InsertSorted(TrackLocation& location)
{
    RailRecord& rail = *location.rail;
    LocationUnlink(location);
    LocationLinkAfter(rail.head, location);
    for (;;)
    {
        TrackLocation* n = location.next;
        if (n == &rail.tail)
            break;
        // Among equal t an unreversed location goes before the others and a reversed one after
        // them, so in its own facing they lie ahead. With 0.2, 0.5, 0.5 listed, a new 0.5 lands
        // after 0.2, or last when reversed.
        if (!(n->t < location.t || (location.reversed && n->t == location.t)))
            break;
        LocationUnlink(location);
        LocationLinkAfter(*n, location);
    }
}

float RailRecord::MoveLocation(RailRecord& rail, TrackLocation& location, float distance)
{
    const bool backwards = distance < 0.0f;
    const bool reversed = location.reversed != 0;
    const float d = reversed ? -distance : distance;
    const float length = rail.curve ? rail.curve->GetLength() : 0.0f;
    const float t0 = location.t;
    // A rail without length cannot be walked: the location leaves it as at an unjoined end.
    if (!(length > 0.0f))
    {
        TrackLocationObject* owner = location.owner;
        if (owner)
            owner->OnLeaveRail(&rail, backwards == reversed, backwards);
        // The zero returned leaves Move's remainder unchanged, so it is the detaching that ends
        // its loop.
        if (location.rail == &rail)
            Detach(location);
        return 0.0f;
    }
    // May lie outside 0 to 1. On a rail of length 20, 20 forward from t = 0.25 gives 1.25: the
    // location leaves at 1, 15 is returned and Move takes the other 5 to the joined rail.
    // Reversed, the target is -0.75 and 5 is returned.
    const float target = t0 + d / length;
    TrackLocationObject* mover = location.owner;
    auto pass = [&](TrackLocation& other) {
        // Read before the callbacks, because the mover's may detach either location and so clear
        // its facing.
        const bool same = location.reversed == other.reversed;
        TrackLocationObject* owner = other.owner;
        if (mover)
            mover->OnPass(owner, backwards, same);
        // Turned into the passed owner's facing: a forward mover facing the opposite way goes
        // backwards as that owner sees it.
        if (owner)
            owner->OnPassedBy(mover, backwards == same, same);
    };
    if (d < 0.0f)
    {
        for (;;)
        {
            TrackLocation* p = location.prev;
            // Strict, so a location exactly at the target is not passed now but by a later move
            // that goes beyond it.
            if (p == &rail.head || !(target < p->t))
                break;
            const float m = p->t;
            location.t = m;
            LocationUnlink(location);
            LocationLinkBefore(*p, location);
            pass(*p);
            if (location.rail != &rail)
            {
                const float travelled = (m - t0) * length;
                return reversed ? -travelled : travelled;
            }
        }
    }
    else
    {
        for (;;)
        {
            TrackLocation* n = location.next;
            if (n == &rail.tail || !(n->t < target))
                break;
            const float m = n->t;
            location.t = m;
            LocationUnlink(location);
            LocationLinkAfter(*n, location);
            pass(*n);
            if (location.rail != &rail)
            {
                const float travelled = (m - t0) * length;
                return reversed ? -travelled : travelled;
            }
        }
    }
    if (target >= 0.0f && target <= 1.0f)
    {
        location.t = target;
        // The argument itself is returned, not a product rounded afresh, so Move's remainder
        // becomes exactly zero.
        return distance;
    }
    return LocationLeaveRail(rail, location, t0, length, target < 0.0f ? 0.0f : 1.0f, backwards, reversed);
}

float RailRecord::MoveLocationToEnd(RailRecord& rail, TrackLocation& location, bool backwards)
{
    // Twice the length puts the target beyond the end from wherever on the rail the location
    // stands, so the walk crosses that end and returns the part covered on this rail.
    const float twice = 2.0f * (rail.curve ? rail.curve->GetLength() : 0.0f);
    return MoveLocation(rail, location, backwards ? -twice : twice);
}

void RailRecord::GetAxleTransforms(const TrackLocation& location, float width, fTransform& a, fTransform& b)
{
    const RailCurve& curve = *location.rail->curve;
    const float t = location.t;
    const fTransform f0 = curve.GetTransform(t);
    // The samples step one hundredth of the way to either end, so they stay within 0 to 1: t = 0.5
    // gives 0.505 and 0.495, t = 1 gives 1 and 0.99.
    const fTransform fp = curve.GetTransform(t + 0.01f * (1.0f - t));
    const fTransform fm = curve.GetTransform(t - 0.01f * t);
    const __m128 half = _mm_set1_ps(0.5f * width);
    auto point = [&](float s) { return fVector3(f0.P.m + _mm_set1_ps(s) * half * f0.R.m); };
    auto chord = [&](float s) {
        const __m128 o = _mm_set1_ps(s) * half;
        return fVector3((fp.P.m + o * fp.R.m) - (fm.P.m + o * fm.R.m));
    };
    const fVector3 negR(f0.R.m * _mm_set1_ps(-1.0f));
    if (!location.reversed)
    {
        a = LocationAxleRotation(f0.R, chord(-1.0f), point(-1.0f));
        b = LocationAxleRotation(f0.R, chord(1.0f), point(1.0f));
    }
    else
    {
        // Right, chords and sides are swapped together, which keeps a on the side opposite the
        // location's own right.
        a = LocationAxleRotation(negR, fVector3(chord(1.0f).m * _mm_set1_ps(-1.0f)), point(1.0f));
        b = LocationAxleRotation(negR, fVector3(chord(-1.0f).m * _mm_set1_ps(-1.0f)), point(-1.0f));
    }
}

TrackLocationObject::TrackLocationObject()
{
    m_location.owner = this;
}

TrackLocationObject::~TrackLocationObject()
{
    Detach(m_location);
}

void TrackLocationObject::Move(float distance)
{
    float remaining = distance;
    while (m_location.rail && remaining != 0.0f)
        remaining -= RailRecord::MoveLocation(*m_location.rail, m_location, remaining);
}

float TrackLocationObject::MoveToRailEnd(bool backwards)
{
    return m_location.rail ? RailRecord::MoveLocationToEnd(*m_location.rail, m_location, backwards) : 0.0f;
}

GuardedTrackLocation::~GuardedTrackLocation()
{
    Detach(m_backup.Location());
    Detach(m_location);
}

void GuardedTrackLocation::Restore()
{
    if (!m_location.rail || m_aborted)
        CopyFrom(m_location, m_backup.Location(), true, false);
    Detach(m_backup.Location());
    m_aborted = false;
}

void GuardedTrackLocation::Move(float distance)
{
    CopyFrom(m_backup.Location(), m_location, true, false);
    TrackLocationObject::Move(distance);
    Restore();
}

float GuardedTrackLocation::MoveToRailEnd(bool backwards)
{
    CopyFrom(m_backup.Location(), m_location, true, false);
    float result = 0.0f;
    if (m_location.rail)
        result = RailRecord::MoveLocationToEnd(*m_location.rail, m_location, backwards);
    Restore();
    return result;
}

// Leaving is entering in reverse, hence !backwards: leaving the far end forwards gives end 1 with
// true, so reversed stays 0. As the mark moves with each end crossed, a refused next rail sends
// the location back to the last end.
void GuardedTrackLocation::OnLeaveRail(RailRecord* rail, bool towardsEnd, bool backwards)
{
    // The backup marks the end being left, facing as the main location does.
    if (!m_aborted)
        PlaceAtRailEnd(*rail, m_backup.Location(), uint8_t(towardsEnd), !backwards);
}

void GuardedTrackLocation::OnEnterRail(RailRecord* rail, uint8_t end, bool backwards)
{
    // A refusal just sets the flag: the walk runs on, later callbacks leave the mark alone, and
    // Restore undoes the move at the end.
    if (m_filter && !m_aborted)
        m_aborted = !m_filter->CanEnterRail(rail, end, backwards);
}

void GuardedTrackLocation::OnPass(TrackLocationObject* other, bool backwards, bool sameDirection)
{
    if (!m_filter || m_aborted || !other || m_filter->CanPass(other, backwards, sameDirection))
        return;
    m_aborted = true;
    // The mark goes on the side the mover came from, and !sameDirection turns the other's facing
    // back into the mover's.
    CopyFrom(m_backup.Location(), other->Location(), backwards, !sameDirection);
}

TrackDistanceScan::TrackDistanceScan(const TrackLocationObject* origin, const TrackLocationObject* target, uint8_t callerByte)
    : m_origin(origin), m_target(target), m_callerByte(callerByte)
{
    if (!origin)
        return;
    // Linked ahead of origin, so origin is not passed at the start but after a full lap.
    CopyFrom(m_location, origin->Location(), true, false);
    m_location.flag = origin->Location().flag;
    // Adds up the part covered on each rail. Origin at 0.25 on a rail of 20 adds 15; a target
    // halfway along a joined rail of 10 adds 5, for a distance of 20.
    while (RailRecord* rail = m_location.rail)
        m_distance += RailRecord::MoveLocation(*rail, m_location, 2.0f * (rail->curve ? rail->curve->GetLength() : 0.0f));
}

void TrackDistanceScan::OnPass(TrackLocationObject* other, bool, bool sameDirection)
{
    // Tested before origin: with the same object for both, a full lap counts as found.
    if (other == m_target)
    {
        m_found = true;
        m_targetSameDirection = sameDirection;
        // The empty rail ends the walk in MoveLocation and the loop in the constructor.
        Detach(m_location);
    }
    else if (other == m_origin)
        Detach(m_location);
}

SavedTrackLocation SavedTrackLocation::FromLocation(const TrackLocation& location, const TrackLocationResolver& resolver)
{
    SavedTrackLocation saved;
    if (!location.rail)
        return saved;
    const EntityID railEntity = location.rail->entity;
    EntityID section = kNoEntity;
    if (!resolver.GetSectionEntity(railEntity, section))
        return saved;
    saved.sectionEntity = section;
    const fStringA full = resolver.GetEntityPath(railEntity);
    const fStringA base = resolver.GetEntityPath(section);
    // Drops the section's path and the separator: lengths 20 and 12 leave the last 7 characters.
    // When the rail is the section's own entity the result is empty, which Resolve reads back as
    // that entity.
    const uint64_t skip = std::min(full.Length(), base.Length() + 1);
    saved.railPath = skip < full.Length() ? fStringA(full.CStr() + skip) : fStringA();
    saved.t = location.t;
    saved.reversed = location.reversed != 0;
    return saved;
}

void SavedTrackLocation::Resolve(const SavedTrackLocation& saved, TrackLocation& location, const TrackLocationResolver& resolver)
{
    // Done first, so a failed lookup below leaves the location off the track.
    Detach(location);
    if (saved.sectionEntity == kNoEntity || !resolver.HasSection(saved.sectionEntity))
        return;
    EntityID entity = saved.railPath.IsEmpty() ? saved.sectionEntity
                                               : resolver.FindEntityByPath(saved.sectionEntity, saved.railPath.CStr());
    if (entity == kNoEntity && !saved.railPath.IsEmpty())
        entity = resolver.FindOnlyRail(saved.sectionEntity);
    RailRecord* rail = entity != kNoEntity ? resolver.FindRail(entity) : nullptr;
    if (!rail)
        return;
    location.rail = rail;
    location.t = saved.t;
    location.reversed = saved.reversed ? 1 : 0;
    InsertSorted(location);
}

void SavedTrackLocation::Write(Serialisation::Writer& writer) const
{
    writer.WriteUInt(kVersion, 32);
    Serialisation::EntityIDTable* ids = writer.GetEntityIDTable();
    writer.WriteUInt(ids && sectionEntity != kNoEntity ? ids->SaveEntityID(sectionEntity) : 0u, 32);
    writer.WriteStringRef(railPath);
    writer.WriteFloat(t);
    writer.WriteUInt(reversed ? 1u : 0u, 1);
}

bool SavedTrackLocation::Read(Serialisation::Reader& reader)
{
    const uint32_t version = reader.ReadUInt(32);
    // Refused before the members are touched; a failure found at the end may leave them partly
    // overwritten.
    if (version < kOldestVersion)
        return false;
    const uint32_t index = reader.ReadUInt(32);
    const Serialisation::LoadedEntityIDs* ids = reader.GetEntityIDs();
    sectionEntity = ids ? ids->LoadEntityID(index) : kNoEntity;
    reader.ReadStringRef(railPath);
    t = reader.ReadFloat();
    reversed = reader.ReadUInt(1) != 0;
    return !reader.HasFailed();
}
} // namespace Game::TrackLib
