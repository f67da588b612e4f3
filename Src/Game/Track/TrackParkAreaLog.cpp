// The track's park log line.
#include "Src/Game/Track/TrackParkAreaLog.h"

#include "Src/Game/Track/RailComponentManager.h"
#include "Src/Game/Track/TrackComponentManager.h"
#include "Src/Game/Track/TrackSectionComponentManager.h"
#include "Src/Game/World/ExtrusionParkLog.h"

#include <cinttypes>

namespace Game::TrackLib
{
void TrackParkAreaLog::WriteParkLine(const GameWorld&, fStringA& line) const
{
    // Replaces whatever the line held. Each of the three managers may be null, and its counts then
    // print as 0; the arguments must keep the order of the five number places.
    line = String::Format("track: tracks %" PRIu64 " (pending %" PRIu64 "), sections %" PRIu64 ", rails %" PRIu64
                          ", free rail ends %" PRIu64,
                          m_track ? m_track->TrackCount() : 0, m_track ? m_track->PendingCount() : 0,
                          m_sections ? m_sections->SectionCount() : 0, m_rails ? m_rails->RailCount() : 0,
                          m_rails ? m_rails->EndRegistry().Size() : 0);
    // What the tracks' extrusion managers hold: their parts' meshes and the rails' pieces.
    ExtrusionParkCounts extrusions;
    // One counter set gathers the managers of all track meshes, so the text gives totals, not a
    // figure per track. Without a track manager it stays as constructed.
    if (m_track)
        m_track->ForEachTrackMesh([&](const TrackMesh& mesh) { extrusions.Add(mesh.Extrusion().Get()); });
    line.Append("; ");
    line.Append(extrusions.Text());
}
} // namespace Game::TrackLib
