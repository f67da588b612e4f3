// The track's park log line: the tracks the Track manager holds (and how many still wait for
// their sections), the sections, the rails and the rail ends still free, and what the tracks'
// extrusion managers hold (mesh entries, instance blocks, placed pieces).
#pragma once

#include "Src/Game/World/ParkAreaLog.h"

namespace Game::TrackLib
{
class TrackComponentManager;
class TrackSectionComponentManager;
class RailComponentManager;

class TrackParkAreaLog final : public ParkAreaLog
{
public:
    TrackParkAreaLog(const TrackComponentManager* track, const TrackSectionComponentManager* sections,
                     const RailComponentManager* rails)
        : m_track(track), m_sections(sections), m_rails(rails)
    {
    }
    void WriteParkLine(const GameWorld& world, fStringA& line) const override;

private:
    const TrackComponentManager* m_track;
    const TrackSectionComponentManager* m_sections;
    const RailComponentManager* m_rails;
};
} // namespace Game::TrackLib
