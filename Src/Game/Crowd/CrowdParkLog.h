// The crowd's line of the park log: goal groups (and how many went to the consumers at the last
// hand-out), segments, particles on and off the grid, arrivals and orphans so far. How many frames
// handed groups out is left out: a main part waits for the consumers, so that count depends on the
// machine.
#pragma once

#include "Src/Game/World/ParkAreaLog.h"

namespace Game::Crowd
{
class CrowdSimulation;

class CrowdParkLog final : public ParkAreaLog
{
public:
    // No line without a crowd.
    explicit CrowdParkLog(const CrowdSimulation* crowd) : m_crowd(crowd) {}
    void WriteParkLine(const GameWorld& world, fStringA& line) const override;
    // The same line without a world (tests and tools).
    void WriteLine(fStringA& line) const;

private:
    const CrowdSimulation* m_crowd;
};
} // namespace Game::Crowd
