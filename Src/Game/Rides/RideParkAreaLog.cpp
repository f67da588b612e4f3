// The rides' park log line.
#include "Src/Game/Rides/RideParkAreaLog.h"

#include "Src/Game/Guests/AttractionOpenState.h"
#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestDestinationComponentManager.h"
#include "Src/Game/Guests/GuestOnRideReactions.h"
#include "Src/Game/Rides/FlatRideComponentManager.h"
#include "Src/Game/Rides/GuestOnNavSplineComponentManager.h"
#include "Src/Game/Rides/RideEINComponentManager.h"
#include "Src/Game/Rides/RideStationComponentManager.h"
#include "Src/Game/Rides/StationGuestListComponentManager.h"
#include "Src/Game/Rides/StationNavigationComponentManager.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/strings/fStringW.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Game::Rides
{
// Builds the rides' log text by formatting the line so far into a longer one, piece after piece.
// WriteParkLine collects the flat rides, writes each one's name, open state and gates, then passes
// the same line to WriteStation, which adds what the linked managers hold under the ride's id. In
// WriteStation a part whose manager is not linked is left out. The walkers' distances and the
// tail's own line come after the last ride. RideNameUtf8 turns a ride's name into UTF-8 for these
// formats in two ICU calls, one to measure and one to convert.
fStringA RideNameUtf8(const fStringW& name)
{
    const int32_t units = int32_t(name.Length());
    if (units == 0)
        return fStringA();
    // With no destination and a capacity of 0 the first call only measures: ICU puts the needed
    // byte count in bytes and reports a buffer overflow, which is the expected outcome here.
    UErrorCode err = U_ZERO_ERROR;
    int32_t bytes = 0;
    u_strToUTF8(nullptr, 0, &bytes, reinterpret_cast<const UChar*>(name.CStr()), units, &err);
    if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err))
        return fStringA();
    // One byte more than measured, so that ICU has room for the terminating zero. The zero is not
    // counted in bytes, which is the length handed to FromChars.
    std::vector<char> text(size_t(bytes) + 1);
    // ICU functions return at once when the error code already holds a failure, so the overflow of
    // the measuring call has to be cleared before converting.
    err = U_ZERO_ERROR;
    u_strToUTF8(text.data(), bytes + 1, &bytes, reinterpret_cast<const UChar*>(name.CStr()), units, &err);
    return U_FAILURE(err) ? fStringA() : fStringA::FromChars(text.data(), uint64_t(bytes));
}

namespace
{
// Any value outside the three named states reads "none".
const char* OpenStateText(int32_t state)
{
    switch (state)
    {
    case Game::Guests::kOpenStateClosed: return "closed";
    case Game::Guests::kOpenStateTesting: return "testing";
    case Game::Guests::kOpenStateOpen: return "open";
    default: return "none";
    }
}
} // namespace

void RideParkAreaLog::WriteParkLine(const GameWorld& world, fStringA& line) const
{
    // Stays empty without a flat ride manager, so the loop below never runs then and may use
    // m_flatRides without testing it.
    std::vector<FlatRideTokenRef> rides;
    if (m_flatRides)
        m_flatRides->CollectRides(rides);
    // Assigns the line rather than appending to it: whatever the caller had in it is gone.
    line = String::Format("rides: flat rides %u", unsigned(rides.size()));
    const Game::Guests::AttractionOpenStateComponentManager* states = m_flatRides ? m_flatRides->OpenStates() : nullptr;
    for (const FlatRideTokenRef& t : rides)
    {
        const EntityID ride = t->rideEntity;
        const Game::Guests::AttractionOpenState* s = states ? states->Find(ride) : nullptr;
        // The ride's own id serves as the station id here, so this finds the gates of a station
        // whose entity is the ride itself.
        const bool entrance = m_stations && m_stations->HasEntranceGate(ride);
        const bool exit = m_stations && m_stations->HasExitGate(ride);
        const char* gates = entrance && exit ? "both" : entrance ? "entrance" : exit ? "exit" : "none";
        // A ride without an open-state row is written with state 0 and with zero entrances and
        // exits.
        line = String::Format("%s; \"%s\" %s, connected entrances %d, placed exits %d, gates %s, %s", line.CStr(),
                              RideNameUtf8(m_flatRides->DisplayName(ride)).CStr(), OpenStateText(s ? s->state.load() : 0),
                              s ? int(s->entranceCount.load()) : 0, s ? int(s->exitCount.load()) : 0, gates,
                              t->supportBase != kNoEntity ? "base" : "no base");
        WriteStation(ride, line);
    }
    // Walkers are reported only when at least one flat ride was collected.
    if (m_walkers && m_transforms && !rides.empty())
    {
        // A walker walks its station's routes: within its station's reach, wherever the station
        // stands in the park.
        float farthest = 0.0f;
        const std::vector<std::pair<EntityID, EntityID>> walkers = m_walkers->WalkersAndStations();
        for (const auto& [guest, station] : walkers)
        {
            // A walker without a station, or one whose guest has no transform slot, cannot be
            // measured and is left out of the distance.
            if (station == kNoEntity || m_transforms->FindSlot(guest) == kNoTransform)
                continue;
            const fVector3 a = m_transforms->GetWorldTransform(guest).position;
            const fVector3 b = m_transforms->GetWorldTransform(station).position;
            const float dx = a.X() - b.X(), dy = a.Y() - b.Y(), dz = a.Z() - b.Z();
            // Straight-line distance in all three axes: offsets of 3, 0 and 4 m give 5.0 m. Only
            // the largest one is kept.
            farthest = std::max(farthest, std::sqrt(dx * dx + dy * dy + dz * dz));
        }
        // The count takes in the walkers skipped above, and the distance reads 0.0 when none could
        // be measured.
        line = String::Format("%s; walking at stations %u, farthest %.1f m from their station", line.CStr(),
                              unsigned(walkers.size()), double(farthest));
    }
    if (m_tail)
    {
        // The tail gets a string of its own, since a WriteParkLine may assign its line anew, as
        // this one does, and would wipe the rides' text.
        fStringA tail;
        m_tail->WriteParkLine(world, tail);
        if (tail.Length() != 0)
            line = String::Format("%s; %s", line.CStr(), tail.CStr());
    }
}

// Appends to the line WriteParkLine has begun for this ride. Each part is looked up on its own, so
// a ride that has no station record can still show its ratings or reaction counts.
void RideParkAreaLog::WriteStation(EntityID ride, fStringA& line) const
{
    StationRecord s;
    if (m_guestList && m_guestList->GetStation(ride, s))
    {
        line = String::Format("%s, station %s, places %u, reserved %llu, seated %llu", line.CStr(),
                              StationStateName(s.state), unsigned(s.places.size()),
                              static_cast<unsigned long long>(s.reservedCount),
                              static_cast<unsigned long long>(s.seatedCount));
        // The accesses it posted last, oldest first.
        line = String::Format("%s, accesses", line.CStr());
        // Without this word an empty trail would leave a bare "accesses" in the line.
        if (s.accessTrail.empty())
            line = String::Format("%s none", line.CStr());
        for (uint8_t access : s.accessTrail)
            line = String::Format("%s %u", line.CStr(), unsigned(access));
    }
    if (m_navigation)
        line = String::Format("%s, routes %u in %u out", line.CStr(), m_navigation->RouteCount(ride, kEntranceRoute),
                              m_navigation->RouteCount(ride, kExitRoute));
    // The pointer is declared in the condition, so both an unlinked manager and a ride without a
    // destination record end up as null and skip the part.
    if (const Game::Guests::GuestDestinationRecord* d = m_destinations ? m_destinations->FindDestination(ride) : nullptr)
        line = String::Format("%s, ratings %.2f %.2f %.2f", line.CStr(), double(d->excitement), double(d->intensity),
                              double(d->nausea));
    RideRatingRow r;
    if (m_ratings && m_ratings->GetRow(ride, r))
        line = String::Format("%s, factors %.2f %.2f %.2f, reset %u times", line.CStr(), double(r.factors[0]),
                              double(r.factors[1]), double(r.factors[2]), unsigned(r.resets));
    // What its riders' reactions counted ('grsc'): riders now, the Excited among them, and the
    // changes posted so far.
    if (const Game::Guests::RideReactionStats* stats = m_stats ? m_stats->FindRow(ride) : nullptr)
        line = String::Format("%s, reacting riders %d (Excited %d), reaction posts %llu", line.CStr(),
                              stats->counts[Game::Guests::RideReactionStats::kRiders],
                              stats->counts[Game::Guests::RideReactionStats::kExcited],
                              static_cast<unsigned long long>(m_stats->PostCount(ride)));
    // The groups its riders' script reported finished, each visit applied and paid, and the fares
    // those visits took.
    if (m_guestList)
        line = String::Format("%s, groups finished %llu", line.CStr(),
                              static_cast<unsigned long long>(m_guestList->FinishedGroups(ride)));
    // Written for each ride once a brain is linked, whether or not the ride has a station record.
    if (m_brain)
        line = String::Format("%s, fares taken %llu", line.CStr(), static_cast<unsigned long long>(m_brain->FaresTaken(ride)));
}
} // namespace Game::Rides
