// The guests' save block and its deferred recreation.
#include "Src/Game/Guests/GuestSerialisation.h"

#include "Src/Game/Guests/GuestDestinationComponentManager.h"
#include "data/serialisation/SaveEntityIDs.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/log/fLog.h"

#include <algorithm>
#include <cstdio>

// Turns a park's guests into a save block and back, with loading split into stages. Save gathers
// records from the world and writes each group followed by its members; Stage tries a block on a
// scratch copy, and Load keeps the records in m_pending. CompleteLoad later allocates the groups,
// queues their guests, restores queues or train seats, and empties m_pending. WriteGuestSave and
// ReadGuestSave must stay mirror images, because fields are told apart by position alone. The
// component manager keeps its own locked set of marked guests.
KESTRO_LOG_CHANNEL(g_logGuestSave, "Guests");

namespace Game::Guests
{
namespace
{
// The high half goes first, so 5 is written as 0 and then 5; ReadCount joins the halves in that
// order.
void WriteCount(Serialisation::Writer& w, uint64_t n)
{
    w.WriteUInt(uint32_t(n >> 32), 32);
    w.WriteUInt(uint32_t(n), 32);
}

uint64_t ReadCount(Serialisation::Reader& r)
{
    // Read in a statement of its own because C++ leaves open which operand of | is evaluated
    // first; in one expression the low half could be taken from the stream before the high one.
    const uint64_t high = r.ReadUInt(32);
    return (high << 32) | r.ReadUInt(32);
}

void WriteSeed(Serialisation::Writer& w, uint64_t seed)
{
    // The high half goes out signed, so ReadSeed has to fetch it with ReadInt. The record's
    // default seed of all ones is written as -1 and 0xFFFFFFFF and comes back as all ones.
    w.WriteInt(int32_t(uint32_t(seed >> 32)));
    w.WriteUInt(uint32_t(seed), 32);
}

uint64_t ReadSeed(Serialisation::Reader& r)
{
    const uint64_t high = uint32_t(r.ReadInt());
    return (high << 32) | r.ReadUInt(32);
}

// Reads an unsigned value that must be at most max; false (and the reader failed) past it.
bool ReadSmall(Serialisation::Reader& r, uint32_t max, uint8_t& out)
{
    const uint32_t v = r.ReadUInt(8);
    if (r.HasFailed())
        return false;
    // Range errors also mark the reader failed, so a caller that checks just HasFailed sees the
    // refusal. On either failure out keeps its old value.
    if (v > max)
    {
        r.Fail();
        return false;
    }
    out = uint8_t(v);
    return true;
}
} // namespace

// Computes the third column of the rotation matrix, which holds for unit quaternions. Identity (0,
// 0, 0, 1) gives (0, 0, 1); a quarter turn about Y, with y and w near 0.7071, gives (1, 0, 0).
void QueueForward(const fQuaternion& q, float out[3])
{
    const float x = q.X(), y = q.Y(), z = q.Z(), w = q.W();
    out[0] = 2.0f * (x * z + w * y);
    out[1] = 2.0f * (y * z - w * x);
    out[2] = 2.0f * (z * z + w * w) - 1.0f;
}

void ApplySavedBehaviour(GuestSaveGroupRecord& group, uint8_t behaviour, uint32_t groupId,
                         const std::vector<EntityID>& members, const GuestQueueingComponentManager* queueing,
                         GuestSaveRecord* records)
{
    // Behaviours other than 0, 3 and 4 collapse to Idle here, since ReadGuestSave refuses a block
    // holding any other value.
    group.behaviour = behaviour == kSavedBehaviourQueueing || behaviour == kSavedBehaviourOnRide ? behaviour
                                                                                                 : kSavedBehaviourIdle;
    if (group.behaviour != kSavedBehaviourQueueing)
        return;
    const GuestQueueingComponentManager::QueueGroup* queued = queueing ? queueing->FindGroup(groupId) : nullptr;
    // A missing manager is treated like a group it does not know. Target and endeavour are cleared
    // with the behaviour, so the loaded group does not walk towards a queue it has left.
    if (!queued)
    {
        group.behaviour = kSavedBehaviourIdle;
        group.endeavour = 0;
        group.target = 0;
        return;
    }
    // The braces fill the saved state by position, so this order must follow the declaration order
    // of QueueGroupSavedState.
    group.queue = {queued->position, queued->limit, queued->target, queued->speed};
    for (size_t i = 0; i < members.size(); ++i)
    {
        QueuedGuestSavedState& s = records[i].queue;
        s = QueuedGuestSavedState{};
        // A null result is expected here: each field below then falls back to the member's own
        // transform, its index as slot and speed 0. For this the caller must have filled
        // records[i].transform, and records must hold at least members.size() entries.
        const GuestQueueingComponentManager::QueuedGuest* g = queueing->FindGuest(members[i]);
        const fQuaternion& facing = g ? g->targetOrientation : records[i].transform.orientation;
        const fVector3& at = g ? g->targetPosition : records[i].transform.position;
        s.slot = g ? g->slot : uint64_t(i);
        s.speed = g ? g->speed : 0.0f;
        for (int k = 0; k < 3; ++k)
            s.targetPosition[k] = at[k];
        QueueForward(facing, s.targetForward);
    }
}

EntityID FindShopAtSavedPlace(const GuestDestinationComponentManager* destinations, const float place[3])
{
    return destinations ? destinations->FindDestinationAt(fVector3(place[0], place[1], place[2], 0.0f),
                                                          kDestinationFreeformOrShop, kShopPlaceTolerance)
                        : 0;
}

void WriteGuestSave(Serialisation::Writer& w, const GuestSaveData& data, uint32_t version)
{
    // Both totals lead the block so that the reader can check member counts against them.
    // data.guests is one flat array, and next walks it across groups: with member counts 2 and 3,
    // the first group takes guests 0 and 1 and the second 2 to 4.
    WriteCount(w, data.groups.size());
    WriteCount(w, data.guests.size());
    size_t next = 0;
    for (const GuestSaveGroupRecord& g : data.groups)
    {
        w.WriteUInt(g.memberCount, 8);
        w.WriteUInt(g.cashInHand, 32);
        w.WriteUInt(g.cashInReserve, 32);
        w.WriteFloat(g.timeInPark);
        w.WriteFloat(g.stayFactor);
        w.WriteFloat(g.spendingFactor);
        w.WriteUInt(g.behaviour, 8);
        w.WriteUInt(g.endeavour, 8);
        Serialisation::EntityIDTable* ids = w.GetEntityIDTable();
        // Entities are stored as indices from the writer's id table. Without a table, or without a
        // target, 0 is written, which stands for no target.
        const uint32_t target = ids && g.target ? ids->SaveEntityID(g.target) : 0;
        w.WriteUInt(target, 32);
        const bool queueing = g.behaviour == kSavedBehaviourQueueing;
        const bool riding = g.behaviour == kSavedBehaviourOnRide && version > kGuestSaveVersionWithoutSeats;
        // A walking group's target may be a shop the park's script makes anew: its place follows.
        if (g.behaviour == kSavedBehaviourIdle && target != 0 && version >= kGuestSaveVersion)
        {
            w.WriteUInt(g.shopPlaced ? 1 : 0, 8);
            if (g.shopPlaced)
                for (float v : g.shopPlace)
                    w.WriteFloat(v);
        }
        if (queueing)
        {
            w.WriteFloat(g.queue.position);
            w.WriteFloat(g.queue.limit);
            w.WriteFloat(g.queue.target);
            w.WriteFloat(g.queue.speed);
        }
        for (uint32_t m = 0; m < g.memberCount && next < data.guests.size(); ++m, ++next)
        {
            const GuestSaveRecord& s = data.guests[next];
            for (uint8_t v : {s.gender, s.age, s.ethnicity, s.groupType, s.groupPos})
                w.WriteUInt(v, 32);
            WriteSeed(w, s.visualsSeed);
            WriteSeed(w, s.nameSeed);
            w.WriteUInt(s.voiceActor, 32);
            w.WriteTransformQ(s.transform);
            for (float v : s.rideTolerances)
                w.WriteFloat(v);
            for (float v : s.needs)
                w.WriteFloat(v);
            if (queueing)
            {
                WriteCount(w, s.queue.slot);
                w.WriteFloat(s.queue.speed);
                for (float v : s.queue.targetPosition)
                    w.WriteFloat(v);
                for (float v : s.queue.targetForward)
                    w.WriteFloat(v);
            }
            if (riding)
            {
                // A seat without its train in the save cannot be found again: the rider boards.
                const uint32_t train = ids && s.seat.seated && s.seat.train ? ids->SaveEntityID(s.seat.train) : 0;
                // The flag follows the saved train index, not s.seat.seated. A flag of 1 therefore
                // comes with a nonzero train, which ReadGuestSave insists on.
                w.WriteUInt(train ? 1 : 0, 8);
                if (train)
                {
                    w.WriteUInt(train, 32);
                    w.WriteUInt(s.seat.place, 32);
                }
            }
        }
    }
}

bool ReadGuestSave(Serialisation::Reader& r, GuestSaveData& out, uint32_t version)
{
    // Clearing first means that records from an earlier read cannot mix with this block's.
    out = GuestSaveData{};
    const uint64_t groupCount = ReadCount(r);
    const uint64_t guestCount = ReadCount(r);
    if (r.HasFailed())
        return false;
    // The arrays grow as records read whole, never from the saved counts: a damaged count would
    // ask for up to 2^64 records, and a count past the bytes left fails at the first read past
    // the end.
    auto fail = [&] {
        // Each refusal inside the loops goes through here, so a caller sees a failed reader and
        // empty data together and cannot pick up half a block.
        r.Fail();
        out = GuestSaveData{};
        return false;
    };
    for (uint64_t group = 0; group < groupCount; ++group)
    {
        if (!r.HasMore())
            return fail();
        // The reference taken next stays valid for the whole pass, because groups grows again at
        // the start of the following one. The guest reference below relies on the same pattern.
        out.groups.emplace_back();
        GuestSaveGroupRecord& g = out.groups.back();
        // A group of 0 members is refused as well as one above the limit of 6, so CompleteLoad
        // does not allocate an empty group.
        if (!ReadSmall(r, GuestSaveLimits::kMaxMembers, g.memberCount) || g.memberCount == 0)
            return fail();
        g.cashInHand = r.ReadUInt(32);
        g.cashInReserve = r.ReadUInt(32);
        g.timeInPark = r.ReadFloat();
        g.stayFactor = r.ReadFloat();
        g.spendingFactor = r.ReadFloat();
        // The limit of 255 lets the byte through; the comparisons after it narrow it to 0, 3 or 4.
        if (!ReadSmall(r, 255, g.behaviour) ||
            (g.behaviour != kSavedBehaviourIdle && g.behaviour != kSavedBehaviourQueueing &&
             g.behaviour != kSavedBehaviourOnRide) ||
            !ReadSmall(r, GuestSaveLimits::kMaxEndeavour, g.endeavour))
            return fail();
        // The raw index is kept beside the mapped entity because the shop branch below has to test
        // what the writer tested. The mapped id belongs to this run and may differ.
        const uint32_t target = r.ReadUInt(32);
        const Serialisation::LoadedEntityIDs* ids = r.GetEntityIDs();
        g.target = ids ? ids->LoadEntityID(target) : EntityID(target);
        const bool queueing = g.behaviour == kSavedBehaviourQueueing;
        const bool riding = g.behaviour == kSavedBehaviourOnRide && version > kGuestSaveVersionWithoutSeats;
        if (g.behaviour == kSavedBehaviourIdle && target != 0 && version >= kGuestSaveVersion)
        {
            if (!ReadSmall(r, 1, g.shopPlaced))
                return fail();
            if (g.shopPlaced)
                for (float& v : g.shopPlace)
                    v = r.ReadFloat();
        }
        if (queueing)
        {
            g.queue.position = r.ReadFloat();
            g.queue.limit = r.ReadFloat();
            g.queue.target = r.ReadFloat();
            g.queue.speed = r.ReadFloat();
        }
        // The subtraction cannot wrap, since this same check has kept out.guests within guestCount
        // for the earlier groups. With guestCount 5 and two groups of 3, the second finds 3 > 2
        // and the block is refused.
        if (r.HasFailed() || g.memberCount > guestCount - out.guests.size())
            return fail();
        for (uint32_t m = 0; m < g.memberCount; ++m)
        {
            out.guests.emplace_back();
            GuestSaveRecord& s = out.guests.back();
            if (!ReadSmall(r, GuestSaveLimits::kMaxGender, s.gender) || !ReadSmall(r, GuestSaveLimits::kMaxAge, s.age) ||
                !ReadSmall(r, GuestSaveLimits::kMaxEthnicity, s.ethnicity) ||
                !ReadSmall(r, GuestSaveLimits::kMaxGroupType, s.groupType) ||
                !ReadSmall(r, GuestSaveLimits::kMaxGroupPos, s.groupPos))
                return fail();
            s.visualsSeed = ReadSeed(r);
            s.nameSeed = ReadSeed(r);
            if (!ReadSmall(r, GuestSaveLimits::kMaxVoiceActor, s.voiceActor))
                return fail();
            r.ReadTransformQ(s.transform);
            for (float& v : s.rideTolerances)
                v = r.ReadFloat();
            for (float& v : s.needs)
                v = r.ReadFloat();
            if (queueing)
            {
                s.queue.slot = ReadCount(r);
                s.queue.speed = r.ReadFloat();
                for (float& v : s.queue.targetPosition)
                    v = r.ReadFloat();
                for (float& v : s.queue.targetForward)
                    v = r.ReadFloat();
            }
            if (riding)
            {
                if (!ReadSmall(r, 1, s.seat.seated))
                    return fail();
                if (s.seat.seated)
                {
                    const uint32_t train = r.ReadUInt(32);
                    s.seat.place = r.ReadUInt(32);
                    // A seated rider must name a train, and the place is bounded before anything
                    // uses it as an index. Place 1023 passes and 1024 is refused.
                    if (train == 0 || s.seat.place > GuestSaveLimits::kMaxSeatPlace)
                        return fail();
                    s.seat.train = ids ? ids->LoadEntityID(train) : EntityID(train);
                }
            }
            // Seeds, the transform and floats are read without checks of their own, so a failure
            // among them is caught here before the next guest is added.
            if (r.HasFailed())
                return fail();
        }
    }
    // The writer's member counts add up to its guest count.
    if (out.guests.size() != guestCount)
        return fail();
    return true;
}

std::string DescribeSavedGuests(const GuestSaveData& data)
{
    uint64_t groups[3] = {}, guests[3] = {}, shopTargets = 0;
    for (const GuestSaveGroupRecord& g : data.groups)
    {
        // Maps saved behaviours 0, 3 and 4 to array positions 0, 1 and 2. Guests are summed from
        // the groups' member counts, while the total printed beside them is the size of the guest
        // array.
        const int kind = g.behaviour == kSavedBehaviourQueueing ? 1 : g.behaviour == kSavedBehaviourOnRide ? 2 : 0;
        ++groups[kind];
        guests[kind] += g.memberCount;
        shopTargets += g.shopPlaced != 0;
    }
    char text[192];
    std::snprintf(text, sizeof(text),
                  "groups %zu (walking %llu, queueing %llu, riding %llu), guests %zu (walking %llu, queueing %llu, riding %llu)",
                  data.groups.size(), static_cast<unsigned long long>(groups[0]), static_cast<unsigned long long>(groups[1]),
                  static_cast<unsigned long long>(groups[2]), data.guests.size(), static_cast<unsigned long long>(guests[0]),
                  static_cast<unsigned long long>(guests[1]), static_cast<unsigned long long>(guests[2]));
    // The seated riders' places in the order of the save, so that two saves show whether their
    // riders sit where they sat.
    std::string out = text;
    out += ", shop targets " + std::to_string(shopTargets);
    std::string places;
    uint64_t seated = 0;
    for (const GuestSaveRecord& g : data.guests)
        if (g.seat.seated)
        {
            ++seated;
            places += " " + std::to_string(g.seat.place);
        }
    out += ", seated " + std::to_string(seated) + " (places" + (seated ? places : std::string(" none")) + ")";
    return out;
}

void GuestSerialisationClient::Save(Serialisation::Writer& writer)
{
    GuestSaveData data;
    m_world.Gather(data);
    WriteGuestSave(writer, data);
    // The sizing pass writes the same records; the line goes with the block written.
    if (!dynamic_cast<Serialisation::SizeCountingWriter*>(&writer))
        fLogInfo(g_logGuestSave, "Guests", "GuestSerialisation: saved %s", DescribeSavedGuests(data).c_str());
}

bool GuestSerialisationClient::Stage(Serialisation::Reader& reader, uint32_t savedVersion)
{
    // The trial read goes into a local, so m_pending is left as it was whether or not the block is
    // accepted.
    GuestSaveData scratch;
    return ReadGuestSave(reader, scratch, savedVersion) && !reader.HasFailed();
}

void GuestSerialisationClient::Load(Serialisation::Reader& reader, uint32_t savedVersion)
{
    // Records still pending from an earlier Load are replaced, even when this read fails.
    if (!ReadGuestSave(reader, m_pending, savedVersion))
        m_pending = GuestSaveData{};
}

int64_t GuestSerialisationClient::CompleteLoad()
{
    // A refused block, a block without guests and a second call all end here, since m_pending is
    // emptied at the end of a completed run.
    if (m_pending.guests.empty())
        return -1;
    // One token covers all creation and queueing requests of this load, which lets the caller
    // follow them as a single job.
    const uint64_t token = m_world.NewToken();
    size_t next = 0;
    uint64_t shopTargets = 0, shopsFound = 0;
    for (GuestSaveGroupRecord& g : m_pending.groups)
    {
        // The saved target names an entity of the saving run; the shop standing at the saved
        // place is the one the group was at or walking to.
        if (g.shopPlaced)
        {
            ++shopTargets;
            g.target = m_world.FindShopAt(g.shopPlace);
            if (g.target != 0)
                ++shopsFound;
            else
            {
                g.shopPlaced = 0;
                g.endeavour = 0;  // Idle: nothing left to walk to
            }
        }
        // The new id comes before the members, because each creation request names the group it
        // belongs to.
        const uint32_t id = m_world.AllocateGroup(g);
        std::vector<EntityID> members;
        for (uint32_t m = 0; m < g.memberCount && next < m_pending.guests.size(); ++m, ++next)
        {
            const GuestSaveRecord& s = m_pending.guests[next];
            const EntityID guest = m_world.QueueCreateGuest(s, id, token);
            members.push_back(guest);
            if (g.behaviour == kSavedBehaviourQueueing)
                m_world.QueueAddQueueing(guest, id, g.target, g.queue, s.queue, token);
        }
        if (g.behaviour != kSavedBehaviourOnRide)
            continue;
        std::vector<RiderSeatSavedState> seats;
        bool anySeated = false;
        // next already stands past this group, so its records start members.size() earlier. With
        // next at 5 and 3 members, the seats come from records 2 to 4, in step with members.
        for (size_t m = next - members.size(); m < next; ++m)
        {
            seats.push_back(m_pending.guests[m].seat);
            anySeated |= seats.back().seated != 0;
        }
        // Boarding is the fallback for two cases: nobody was seated, as with every rider of a
        // version 8 block, or the station turned the seating down. SeatAgain is not called in the
        // first case.
        if (!anySeated || !m_world.SeatAgain(g.target, id, members, seats))
            m_world.BoardAgain(g.target, id, members);
    }
    fLogInfo(g_logGuestSave, "Guests",
             "GuestSerialisation: loaded groups %zu, guests %zu; shop targets %llu (found at their places %llu, none "
             "there %llu)",
             m_pending.groups.size(), m_pending.guests.size(), static_cast<unsigned long long>(shopTargets),
             static_cast<unsigned long long>(shopsFound), static_cast<unsigned long long>(shopTargets - shopsFound));
    // Emptied after the log line, which still reads the counts, and before returning, so that
    // another call cannot create the same guests twice.
    m_pending = GuestSaveData{};
    return int64_t(token);
}

bool GuestSerialisationComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Marking a guest twice changes nothing, since m_guests is a set; erasing an unmarked one
    // below is equally harmless.
    for (const auto& row : batch)
        m_guests.insert(row.entity);
    return true;
}

void GuestSerialisationComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (EntityID guest : entities)
        m_guests.erase(guest);
}

bool GuestSerialisationComponentManager::Carries(EntityID guest) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_guests.count(guest) != 0;
}

std::vector<EntityID> GuestSerialisationComponentManager::Guests() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Copies under the lock so that callers can walk the result without holding it. The sort is
    // needed because an unordered_set gives no fixed order.
    std::vector<EntityID> out(m_guests.begin(), m_guests.end());
    std::sort(out.begin(), out.end());
    return out;
}
} // namespace Game::Guests
