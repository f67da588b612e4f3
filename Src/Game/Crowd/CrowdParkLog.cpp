// The crowd's park log line.
#include "Src/Game/Crowd/CrowdParkLog.h"

#include "Src/Game/Crowd/CrowdSimulation.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cinttypes>
#include <cstdio>

namespace Game::Crowd
{
void CrowdParkLog::WriteParkLine(const GameWorld&, fStringA& line) const
{
    WriteLine(line);
}

void CrowdParkLog::WriteLine(fStringA& line) const
{
    const CrowdCounters& c = m_crowd.Counters();
    uint64_t segments = 0;
    for (uint64_t i = 0; i < m_crowd.GetSegments().Count(); ++i)
        segments += m_crowd.GetSegments().At(i) ? 1 : 0;
    char text[320];
    std::snprintf(text, sizeof(text),
                  "crowd: goal groups %zu (%" PRIu64 " handed out to %u consumers in %" PRIu64 " frames), segments %" PRIu64
                  ", particles %zu on the grid and %zu off it, arrivals %" PRIu64 ", orphans %" PRIu64,
                  m_crowd.GoalGroups().size(), c.handedOut.load(std::memory_order_relaxed), m_crowd.ConsumerCount(),
                  c.handOutFrames.load(std::memory_order_relaxed), segments,
                  m_crowd.GridParticles().size() + m_crowd.NewParticles().size(), m_crowd.OffGridParticles().size(),
                  c.arrivals.load(std::memory_order_relaxed), c.orphans.load(std::memory_order_relaxed));
    line = fStringA(text);
}
} // namespace Game::Crowd
