// The guests' park log line.
#include "Src/Game/Guests/GuestParkLog.h"

#include "Src/Game/Facilities/CostumedCharacters.h"

#include "Src/Game/Guests/CrowdParticleGuests.h"
#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestInCrowdComponentManager.h"
#include "Src/Game/Guests/GuestLostComponentManager.h"
#include "Src/Game/Guests/GuestVisualComponentManager.h"
#include "Src/Game/Guests/GuestVisualCreatorComponentManager.h"
#include "Src/Game/Guests/GuestNameComponentManager.h"
#include "Src/Game/Guests/GuestOnRideReactions.h"
#include "Src/Game/Guests/GuestQueueingComponentManager.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdio>
#include <string>

namespace Game::Guests
{
// The world argument is not read: what is written depends on the managers given to the constructor
// and on nothing else, which is why WriteLine can do the work without a world.
void GuestParkLog::WriteParkLine(const GameWorld&, fStringA& line) const
{
    WriteLine(line);
}

void GuestParkLog::WriteLine(fStringA& line) const
{
    // The caller's line keeps its old text here; it is not cleared.
    if (!m_brain)
        return;
    const GuestBrainComponentManager& brain = *m_brain;
    // Both tallies are indexed directly by the group's enum value and must start at zero, since
    // the loop only adds to them.
    uint64_t behaviours[kBehaviourCount] = {}, endeavours[kEndeavourCount] = {};
    uint64_t validNames = 0, members = 0;
    GuestNameID firstName = kNoGuestName;
    // The loop walks table places, not live groups, so it also meets free places and groups
    // without a guest. Both are skipped before anything is counted.
    for (uint32_t id = 0; id < brain.GroupTableSize(); ++id)
    {
        const GuestGroupRecord* g = brain.Group(id);
        if (!g->allocated || g->first == kNoSlot)
            continue;
        // A value outside the table is left out instead of writing past the array. The printed
        // behaviour counts can therefore add up to less than the number of groups.
        if (g->behaviour < kBehaviourCount)
            ++behaviours[g->behaviour];
        if (g->endeavour < kEndeavourCount)
            ++endeavours[g->endeavour];
        // Without names there is no reason to walk the guests; members then stays 0 and the names
        // clause at the end is not written.
        if (!m_names)
            continue;
        for (EntityID guest : brain.GetGroupGuests(id))
        {
            const GuestNameID name = m_names->NameOf(guest);
            // The increment doubles as a first-time test: the first guest of the lowest numbered
            // group that lists any guest supplies the name shown at the end of the line.
            if (members++ == 0)
                firstName = name;
            validNames += m_names->IsValidName(name);
        }
    }
    std::string text = "guests: guests " + std::to_string(brain.GuestCount()) + ", groups " +
                       std::to_string(brain.GroupCount()) + " (";
    // Shared scratch space for the formatted pieces. snprintf cuts a longer piece off at 191
    // characters, so a new format with more fields needs this size checked again.
    char part[192];
    for (uint32_t b = 0; b < kBehaviourCount; ++b)
    {
        std::snprintf(part, sizeof(part), "%s%s %llu", b ? ", " : "", GroupBehaviourName(b),
                      static_cast<unsigned long long>(behaviours[b]));
        text += part;
    }
    text += "; ";
    bool first = true;
    for (uint32_t e = 0; e < kEndeavourCount; ++e)
    {
        // This filter affects the printing only. Groups with another endeavour were tallied above
        // but do not show, so these numbers need not add up to the group count either.
        if (e != kEndeavourIdle && e != kEndeavourWander && e != kEndeavourGuestDestination && e != kEndeavourLeavePark)
            continue;  // the decisions reach only these
        std::snprintf(part, sizeof(part), "%s%s %llu", first ? "" : ", ", GroupEndeavourName(e),
                      static_cast<unsigned long long>(endeavours[e]));
        text += part;
        first = false;
    }
    // The needs as they stand in the line's frame, not as the last five-second average took them:
    // a park saved with the line and loaded again reads the same.
    float needs[6];
    brain.MeanNeeds(needs);
    std::snprintf(part, sizeof(part), "), mean needs %.2f %.2f %.2f %.2f %.2f %.2f", double(needs[0]), double(needs[1]),
                  double(needs[2]), double(needs[3]), double(needs[4]), double(needs[5]));
    text += part;
    text += ", thoughts stored " + std::to_string(brain.Thoughts().StoredCount());
    const GuestBodyLogSources& b = m_bodies;
    // The clause below appears as soon as one of its five managers is set, and each source that is
    // null prints as 0. A zero there can mean an absent manager as well as an empty one.
    auto n = [](uint64_t v) { return std::to_string(v); };
    // Without the body managers (a brain alone) the line ends here.
    if (b.visuals || b.creator || b.inCrowd || b.lost || b.particles)
        text += "; with visuals " + n(b.visuals ? b.visuals->CompleteCount() : 0) + " of " +
                n(b.visuals ? b.visuals->Count() : 0) + " (waiting " + n(b.creator ? b.creator->PendingCount() : 0) +
                "), particles " + n(b.inCrowd ? b.inCrowd->ParticleCount() : 0) + " (live " +
                n(b.inCrowd ? b.inCrowd->LiveParticleCount() : 0) + ", riding " +
                n(b.particles ? b.particles->RidingGuestCount() : 0) + "), arrivals " +
                n(b.inCrowd ? b.inCrowd->GetCounters().arrivals : 0) + ", lost groups " +
                n(b.inCrowd ? b.inCrowd->GetCounters().lost : 0) + " (found " + n(b.lost ? b.lost->FoundPosts() : 0) +
                "), left at the exit " + n(b.leftAtExit ? *b.leftAtExit : 0);
    if (const GuestQueueingComponentManager* queueing = b.queueing)
    {
        text += "; queues " + n(queueing->Queues().size()) + " (";
        bool firstQueue = true;
        for (const auto& [queue, q] : queueing->Queues())
        {
            // The casts match each argument to its format letter, as a variadic call does not
            // convert them. One queue might read "12: guests 4, fullness 0.25, width 2.00, abreast
            // 2, boarded 3".
            std::snprintf(part, sizeof(part), "%s%llu: guests %d, fullness %.2f, width %.2f, abreast %u, boarded %llu",
                          firstQueue ? "" : "; ", static_cast<unsigned long long>(queue), int(q.guestCount),
                          double(q.fullness), double(q.width[0]), queueing->MostAbreast(queue),
                          static_cast<unsigned long long>(q.handedOver));
            text += part;
            firstQueue = false;
        }
        text += "), queued guests " + n(queueing->QueuedGuestCount()) + ", boarded from the fronts " +
                n(queueing->HandedOverGroups());
    }
    if (const GuestOnRideReactionsComponentManager* reactions = b.reactions)
    {
        uint64_t moods[kOnRideMoodCount];
        reactions->CountMoods(moods);
        // Indexed by mood value, so the order must follow the mood enumeration. A larger mood
        // count would leave null entries here, which the string building below cannot take.
        static const char* const kMoodNames[kOnRideMoodCount] = {"Neutral", "Excited", "Bored", "Intense", "Sick"};
        text += ", riders " + n(reactions->RiderCount()) + " (";
        for (uint32_t m = 0; m < kOnRideMoodCount; ++m)
            text += std::string(m ? ", " : "") + kMoodNames[m] + " " + n(moods[m]);
        // These three figures come from the brain, yet they show only when the reactions manager
        // is set.
        text += "), finished rides charged " + n(brain.VisitsCharged()) + " for " + n(brain.VisitFares()) +
                ", turned away from rides " + n(brain.RideTurnAways());
    }
    if (b.facilities)
    {
        // The counts start at zero from their member defaults, so a callback may fill only those
        // it knows.
        FacilityGroupCounts c;
        b.facilities(c);
        text += "; shops: groups queued " + n(c.queued) + ", served " + n(c.served) + ", served in place " +
                n(c.servedInPlace) + ", at the toilet " + n(c.atToilet) +
                ", items sold " + n(brain.ItemsSold()) + " for " + n(brain.SalesTotal()) + ", left the toilet " +
                n(c.leftToilet) + ", sent away " + n(c.sentAway) + ", waiting " + n(c.waiting) + ", by price (";
        bool firstItem = true;
        // Each pair prints as the price and then how many were sold at it: 12 items at a price of
        // 300 read "300 12".
        for (const auto& [price, count] : brain.ItemsSoldByPrice())
        {
            text += (firstItem ? "" : ", ") + n(price) + " " + n(count);
            firstItem = false;
        }
        text += ")";
    }
    // After a load: the groups made again with the shop they were at or walking to, and how many
    // of them have reached a shop since.
    if (brain.LoadedShopGroups() != 0)
        text += "; loaded groups with shops " + n(brain.LoadedShopGroups()) + " (back at their shops " +
                n(brain.LoadedBackAtTheirShops()) + ", at other shops " + n(brain.LoadedAtOtherShops()) + ")";
    if (b.charactersSpawned)
    {
        text += "; characters";
        // The first name follows a plain space; every later one follows a comma.
        const char* separator = " ";
        for (const char* c : Game::Staff::kCostumedCharacters)
        {
            text += std::string(separator) + c + " " + n(b.charactersSpawned(c));
            separator = ", ";
            // Tested inside the spawned branch, so a walked callback on its own prints nothing.
            if (b.charactersWalked)
            {
                std::snprintf(part, sizeof(part), " (walked %.1f m)", b.charactersWalked(c));
                text += part;
            }
        }
    }
    if (m_names)
    {
        // Inside this block n is the name manager and hides the number formatter of the same name,
        // hence the direct std::to_string calls.
        const GuestNameComponentManager& n = *m_names;
        text += ", names valid " + std::to_string(validNames) + " of " + std::to_string(members) + " (lists " +
                std::to_string(n.surnames) + " " + std::to_string(n.forenames[0]) + " " + std::to_string(n.forenames[1]) +
                " " + std::to_string(n.nicknames) + " " + std::to_string(n.uniques[0]) + " " +
                std::to_string(n.uniques[1]) + "), first " + (members ? n.FormatName(firstName).CStr() : "none");
    }
    // The only write to the caller's line; it replaces the former text in one go.
    line = fStringA(text.c_str());
}
} // namespace Game::Guests
