// The track's park log line.
#include "Src/Game/Track/TrackParkAreaLog.h"

#include "Src/Game/Track/RailComponentManager.h"
#include "Src/Game/Track/TrackComponentManager.h"
#include "Src/Game/Track/TrackSectionComponentManager.h"

#include <cinttypes>

namespace Game::TrackLib
{
void TrackParkAreaLog::WriteParkLine(const GameWorld&, fStringA& line) const
{
    line = String::Format("track: tracks %" PRIu64 " (pending %" PRIu64 "), sections %" PRIu64 ", rails %" PRIu64
                          ", free rail ends %" PRIu64,
                          m_track ? m_track->TrackCount() : 0, m_track ? m_track->PendingCount() : 0,
                          m_sections ? m_sections->SectionCount() : 0, m_rails ? m_rails->RailCount() : 0,
                          m_rails ? m_rails->EndRegistry().Size() : 0);
}
} // namespace Game::TrackLib
