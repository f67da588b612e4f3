// The trains' park log line.
#include "Src/Game/World/TrainsParkLog.h"

#include "Src/Game/Rides/StationGuestListComponentManager.h"
#include "Src/Game/Track/RailComponentManager.h"
#include "Src/Game/Track/RailCurve.h"
#include "Src/Game/Track/TrackComponentManager.h"
#include "Src/Game/Track/TrackHolderImpl.h"
#include "Src/Game/World/GameRailRenderSide.h"
#include "Src/Game/World/GameTrackWorld.h"
#include "Src/Game/World/GameTrainWorld.h"
#include "Src/Game/Trains/TrainDebug.h"

#include <cinttypes>

// Replaces the line with a summary of the track, then appends one group of fields for each train
// and the state of a save's load token. The first part walks every section of every holder and
// follows each to its rail, meshes and caps; the second prints the runs the train world reports.
// The track, rail, render and segment sources may each be null, which leaves their counts at zero,
// whereas without a train world the line ends after the track summary.
void TrainsParkLog::WriteParkLine(const GameWorld&, fStringA& line) const
{
    using namespace Game::TrackLib;
    // Indexed by the section's save kind, and printed in the order spline, station, special.
    uint64_t kinds[3] = {0, 0, 0};
    // Committed, previewed (added, replacing, looking real), being removed, any other state.
    uint64_t committed = 0, previewed = 0, removing = 0, other = 0;
    uint64_t rails = 0, frames = 0, records = 0, caps = 0;
    float length = 0.0f;
    if (m_track)
        m_track->ForEachHolder([&](const TrackHolder& h) {
            // Holders of another type have no section list to walk here and are passed over.
            const auto* holder = dynamic_cast<const TrackHolderImpl*>(&h);
            if (!holder)
                return;
            // In each holder's list order, so the length sums alike in every run.
            holder->ForEachSection([&](const TrackSectionBase& s) {
                const uint32_t kind = uint32_t(s.GetSaveKind());
                // The bound protects the array. A kind of 3 or more is missing from the section
                // total, though its state and its rail are still counted below.
                if (kind < 3)
                    ++kinds[kind];
                // Compares the whole flags value and not single bits, so a combination of states
                // lands in the default case and is counted as other.
                switch (s.GetStateFlags())
                {
                case kSectionCommitted: ++committed; break;
                case kSectionPreviewAdd:
                case kSectionPreviewReplace:
                case kSectionPreviewLooksReal: ++previewed; break;
                case kSectionBeingRemoved: ++removing; break;
                default: ++other; break;
                }
                const EntityID rail = s.RailSectionEntity();
                // A section may have no rail entity, or one the rail manager holds no record for.
                const RailRecord* record = m_rails && rail != kNoEntity ? m_rails->FindRail(rail) : nullptr;
                // Leaves only this section's callback; the walk goes on with the next one.
                if (!record)
                    return;
                ++rails;
                // A rail whose curve is not there still counts as a rail but adds no length.
                if (record->curve)
                    length += record->curve->GetLength();
                // Reaching this point means a record was found, so the rail manager cannot be
                // null.
                if (const ExtrusionClientPiece* meshes = m_rails->MeshInstances(rail))
                {
                    records += meshes->Samples(0) + meshes->Samples(1);
                    // Transforms are counted only for a piece that has blocks.
                    frames += meshes->blocks.empty() ? 0 : meshes->Transforms();
                }
                if (m_render)
                    caps += m_render->CapCount(rail);
            });
        });
    const uint64_t free = m_rails ? m_rails->EndRegistry().Size() : 0;
    const GameTrackWorld::SegmentEntityCounts segments = m_world ? m_world->CountSegmentEntities() : GameTrackWorld::SegmentEntityCounts();
    // The sum of the three printed kinds, so the figures in the brackets always add up to it.
    const uint64_t sections = kinds[0] + kinds[1] + kinds[2];
    // Assigns where the later fields append, so whatever the line held before is lost; this must
    // stay the first write.
    line = String::Format("trains: sections %" PRIu64 " (spline %" PRIu64 ", station %" PRIu64 ", special %" PRIu64
                          "; committed %" PRIu64 ", previewed %" PRIu64 ", being removed %" PRIu64 ", other %" PRIu64
                          "), rails %" PRIu64 ", %s, circuit %.1f m; render frames %" PRIu64 ", records %" PRIu64
                          ", caps %" PRIu64 "; supports %" PRIu64 ", hulls %" PRIu64 ", spatial entries %" PRIu64,
                          sections, kinds[0], kinds[1], kinds[2], committed, previewed, removing, other, rails,
                          free == 0 ? "every end joined" : "ends free", double(length), frames, records, caps,
                          segments.supports, segments.hulls, segments.spatial);
    // Two levels are tested: the pointer to the train world's holder, and the train world in it.
    if (!m_trains || !*m_trains)
        return;
    const std::vector<GameTrainWorld::TrainRun> runs = (*m_trains)->TrainRuns();
    line.Append(String::Format("; trains %zu", runs.size()));
    // Trains by their place in entity order: their ids are new ones after a load.
    uint32_t index = 0;
    for (const GameTrainWorld::TrainRun& run : runs)
    {
        // Kept in a named local because the format call below uses its character buffer.
        const fStringA flags = TrackedRides::TrackFlagsText(run.leadFlags);
        // The index is raised before it is printed, so trains are numbered from 1.
        line.Append(String::Format("; %strain %u %s, speed %.2f m/s, flags %s, stops %u (%.3f m short of the "
                               "station's end), laps %u, last lap %.3f s, laps %.3f-%.3f s, top speed %.2f m/s",
                               run.testTrain ? "test " : "", ++index, TrackedRides::GetStateName(run.state), double(run.speed),
                               flags.Length() != 0 ? flags.CStr() : "none ", run.stops, double(run.shortOfStationEnd),
                               run.laps, double(run.lastLap),
                               double(run.shortestLap), double(run.longestLap), double(run.topSpeed)));
        line.Append(String::Format(", car motion rows %u, lift hills %u, inversions %u, airtime %u, drops %u, largest drop "
                                   "%.2f m, riders %" PRIu64 ", jobs %" PRIu64 " open %" PRIu64 " close",
                                   run.motionRows, run.liftHills, run.inversions, run.airtime, run.drops, double(run.largestDrop),
                                   run.riders, run.openJobs, run.closeJobs));
        // A negative state means there is no station to describe, and the whole group of station
        // fields is left out.
        if (run.stationState >= 0)
            line.Append(String::Format(", station %s, places %u, seats %u, gates %s, boarded from its queue %" PRIu64
                                       ", groups finished %" PRIu64 ", fares taken %" PRIu64,
                                       Game::Rides::StationStateName(run.stationState), run.stationPlaces, run.seats,
                                       run.entrance && run.exit ? "both" : run.entrance ? "entrance" : run.exit ? "exit" : "none",
                                       run.boardedFromQueue, run.finishedGroups, run.faresTaken));
        // Printed for every train, with or without station fields. With no stops the mean is given
        // as 0.0, which avoids a division by zero.
        line.Append(String::Format(", station stops left %u (mean %.1f s)", run.stationStops,
                                   run.stationStops ? run.stationTime / run.stationStops : 0.0));
        // Zero reacting riders is still printed; only a negative count leaves the field out.
        if (run.reactingRiders >= 0)
            line.Append(String::Format(", reacting riders %d (Excited %d), reaction posts %" PRIu64, run.reactingRiders,
                                       run.reactingExcited, run.reactionPosts));
        // Where it stood in the world at its last stop, beside its station's place.
        if (run.placed)
            line.Append(String::Format(", stopped at (%.1f, %.1f, %.1f) by its station at (%.1f, %.1f, %.1f)",
                                       double(run.placeAtStop.X()), double(run.placeAtStop.Y()), double(run.placeAtStop.Z()),
                                       double(run.stationPlace.X()), double(run.stationPlace.Y()), double(run.stationPlace.Z())));
    }
    // A save's trains come back under their load token, which completes once every one exists.
    if (const int load = (*m_trains)->LoadTokenState(); load >= 0)
        line.Append(load ? "; the save's trains: load token complete" : "; the save's trains: load token pending");
}
