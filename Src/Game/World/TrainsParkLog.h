// The trains' park log line, the tracked rides' view of the park: every track's sections by kind
// and by state, their rails, whether every rail end is joined, the circuit's length, what the
// rails gave the renderer (frames, instance records, end caps) and the segments' tube supports,
// physics hulls and spatial entries.
#pragma once

#include "Src/Game/World/ParkAreaLog.h"

class GameRailRenderSide;
class GameTrackWorld;

namespace Game::TrackLib
{
class RailComponentManager;
class TrackComponentManager;
} // namespace Game::TrackLib

class TrainsParkLog final : public ParkAreaLog
{
public:
    TrainsParkLog(const Game::TrackLib::TrackComponentManager* track, const Game::TrackLib::RailComponentManager* rails,
                  const GameTrackWorld* world, const GameRailRenderSide* render)
        : m_track(track), m_rails(rails), m_world(world), m_render(render)
    {
    }
    void WriteParkLine(const GameWorld& world, fStringA& line) const override;

private:
    const Game::TrackLib::TrackComponentManager* m_track;
    const Game::TrackLib::RailComponentManager* m_rails;
    const GameTrackWorld* m_world;
    const GameRailRenderSide* m_render;
};
