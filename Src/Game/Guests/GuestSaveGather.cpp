// The guests' save gathered from the brain, data, name and queueing managers.
#include "Src/Game/Guests/GuestSaveGather.h"

#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestDataComponentManager.h"
#include "Src/Game/Guests/GuestDestinationComponentManager.h"
#include "Src/Game/Guests/GuestNameComponentManager.h"

#include <algorithm>
#include <cstring>

namespace Game::Guests
{
// Turns a list of marked guests into save records, grouped by guest group. GatherGuestSave first
// reduces the guests to a sorted list of distinct group ids, then appends the records of every
// member of each group, marked or not. SavedGroupRecord and FillSavedGuest copy the plain values,
// while needs, behaviour, shop place and ride seats are added in the gathering loop. Group records
// carry only a member count, so the guest records must stay in the same order as the groups.
GuestSaveGroupRecord SavedGroupRecord(const GuestGroupRecord& g, uint32_t members)
{
    GuestSaveGroupRecord r;
    r.memberCount = uint8_t(members);
    r.cashInHand = g.cashInHand;
    r.cashInReserve = g.cashInReserve;
    r.timeInPark = g.timeInPark;
    r.stayFactor = g.stayFactor;
    r.spendingFactor = g.spendingFactor;
    r.endeavour = g.endeavour;
    r.target = g.target;
    return r;
}

void FillSavedGuest(const GuestSaveSources& sources, const GuestGroupRecord& g, EntityID guest, GuestSaveRecord& s)
{
    if (const GuestDataSpec* d = sources.data ? sources.data->Find(guest) : nullptr)
    {
        s.gender = d->gender;
        s.age = d->age;
        s.ethnicity = d->ethnicity;
        s.groupType = d->groupType;
        s.groupPos = d->groupPos;
        s.visualsSeed = d->visualsSeed;
        s.voiceActor = d->voiceActor;
    }
    if (sources.names)
    {
        const GuestNameID name = sources.names->NameOf(guest);
        // An invalid name is saved as all ones; without a name manager the record keeps its
        // default seed.
        s.nameSeed = sources.names->IsValidName(name) ? uint64_t(name) : ~0ull;
    }
    if (sources.worldTransform)
        sources.worldTransform(sources.transformContext, guest, s.transform);
    // Tolerances are kept per group, so every member's record receives the same four values.
    s.rideTolerances[0] = g.minIntensity;
    s.rideTolerances[1] = g.maxIntensity;
    s.rideTolerances[2] = g.comfortableNausea;
    s.rideTolerances[3] = g.tolerableNausea;
}

void GatherGuestSave(const GuestSaveSources& sources, const std::vector<EntityID>& marked, GuestSaveData& out)
{
    // Clearing comes before the brain test, so a missing brain yields an empty save rather than
    // stale records.
    out = GuestSaveData{};
    const GuestBrainComponentManager* brain = sources.brain;
    if (!brain)
        return;
    // Each marked guest names its group through its slot; a group met again is dropped by the
    // sort, so the groups cost one look-up per marked guest.
    std::vector<uint32_t> groups;
    groups.reserve(marked.size());
    for (EntityID guest : marked)
    {
        const uint32_t id = brain->GroupOfGuest(guest);
        const GuestGroupRecord* g = brain->Group(id);
        if (g && g->allocated && g->first != kNoSlot)
            groups.push_back(id);
    }
    // std::unique drops only adjacent repeats, hence the sort: ids 7, 3, 7 become 3, 7, 7 and then
    // 3, 7.
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    out.groups.reserve(groups.size());
    out.guests.reserve(marked.size());
    std::vector<EntityID> members;
    for (uint32_t id : groups)
    {
        const GuestGroupRecord& g = *brain->Group(id);
        members.clear();
        // The end slot is exclusive: first 10 and end 13 give slots 10, 11 and 12.
        for (uint32_t slot = g.first; slot < g.end; ++slot)
            members.push_back(brain->SlotGuest(slot));
        GuestSaveGroupRecord r = SavedGroupRecord(g, uint32_t(members.size()));
        // Kept as an index because unmarked members can push the vector past its reserved size and
        // move its storage.
        const size_t first = out.guests.size();
        for (uint32_t k = 0; k < members.size(); ++k)
        {
            const EntityID guest = members[k];
            GuestSaveRecord& s = out.guests.emplace_back();
            FillSavedGuest(sources, g, guest, s);
            std::memcpy(s.needs, brain->SlotNeeds(g.first + k), sizeof(s.needs));
        }
        // Runs once the group's guest records exist, and before the tests of r.behaviour below.
        ApplySavedBehaviour(r, g.behaviour, id, members, sources.queueing, out.guests.data() + first);
        const GuestDestinationComponentManager* places = sources.destinations;
        const GuestDestinationRecord* shop =
            places && r.behaviour == kSavedBehaviourIdle && r.target ? places->FindDestination(r.target) : nullptr;
        if (fVector3 at; shop && shop->kind == kDestinationFreeformOrShop && places->WorldPosition(r.target, at))
        {
            r.shopPlaced = 1;
            for (int k = 0; k < 3; ++k)
                r.shopPlace[k] = at[k];
        }
        if (r.behaviour == kSavedBehaviourOnRide && sources.riderSeat)
            for (size_t i = 0; i < members.size(); ++i)
            {
                // The callback writes straight into the record, so a refusal resets the whole seat
                // to its defaults.
                RiderSeatSavedState& seat = out.guests[first + i].seat;
                if (sources.riderSeat(sources.seatContext, members[i], seat.train, seat.place))
                    seat.seated = 1;
                else
                    seat = RiderSeatSavedState{};
            }
        out.groups.push_back(r);
    }
}
} // namespace Game::Guests
