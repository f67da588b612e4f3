// The trains' park log line, the tracked rides' view of the park: every track's sections by kind
// and by state, their rails, whether every rail end is joined, the circuit's length, what the
// rails gave the renderer (frames, instance records, end caps) and the segments' tube supports,
// physics hulls and spatial entries; then per train its state, speed, the flags under its lead
// car, its station stops, laps and lap times and its top speed, what its first car's motion
// analysis counted (lift hills, inversions, airtime moments, drops, the largest drop), the riders
// it left its station with, its station jobs and its ride's first station (the guest list's state
// and places, the train's seats, the gates).
#pragma once

#include "Src/Game/World/ParkAreaLog.h"

class GameRailRenderSide;
class GameTrackWorld;
class GameTrainWorld;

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
    // Where the trains' part of the line comes from: the world's slot of its trains' face, which
    // is empty while the trains are not linked.
    void SetTrains(GameTrainWorld* const* trains) { m_trains = trains; }

private:
    const Game::TrackLib::TrackComponentManager* m_track;
    const Game::TrackLib::RailComponentManager* m_rails;
    const GameTrackWorld* m_world;
    const GameRailRenderSide* m_render;
    GameTrainWorld* const* m_trains = nullptr;
};
