// The crowd's line of the park log: goal groups (and how many went to the consumers at the last
// hand-out), segments, particles on and off the grid, arrivals and orphans so far. How many frames
// handed groups out is left out: a main part waits for the consumers, so that count depends on the
// machine. With the locomotion managers the line goes on with their groups, members, paused
// groups, formations whose particle size is not their member count's, animation calls by kind,
// motion-graph characters and the guests walking station routes.
#pragma once

#include "Src/Game/World/ParkAreaLog.h"

#include <cstdint>
#include <functional>

namespace Game::Crowd
{
class CrowdSimulation;
class CrowdLocomotionComponentManager;
class CrowdMotionGraphLocomotionComponentManager;

struct CrowdLocomotionLogSources
{
    const CrowdLocomotionComponentManager* locomotion = nullptr;
    const CrowdMotionGraphLocomotionComponentManager* motionGraph = nullptr;
    // Guests on station routes (none without).
    std::function<uint64_t()> stationWalkers;
};

class CrowdParkLog final : public ParkAreaLog
{
public:
    // No line without a crowd.
    explicit CrowdParkLog(const CrowdSimulation* crowd, CrowdLocomotionLogSources locomotion = {})
        : m_crowd(crowd), m_locomotion(std::move(locomotion))
    {
    }
    void WriteParkLine(const GameWorld& world, fStringA& line) const override;
    // The same line without a world (tests and tools).
    void WriteLine(fStringA& line) const;

private:
    void AppendLocomotion(fStringA& line) const;

    const CrowdSimulation* m_crowd;
    CrowdLocomotionLogSources m_locomotion;
};
} // namespace Game::Crowd
