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
    if (!m_crowd)
        return;
    const CrowdSimulation& crowd = *m_crowd;
    const CrowdCounters& c = crowd.Counters();
    uint64_t segments = 0;
    for (uint64_t i = 0; i < crowd.GetSegments().Count(); ++i)
        segments += crowd.GetSegments().At(i) ? 1 : 0;
    char text[320];
    std::snprintf(text, sizeof(text),
                  "crowd: goal groups %zu (%" PRIu64 " handed out to %u consumers), segments %" PRIu64
                  ", particles %zu on the grid and %zu off it, arrivals %" PRIu64 ", orphans %" PRIu64,
                  crowd.GoalGroups().size(), c.handedOut.load(std::memory_order_relaxed), crowd.ConsumerCount(), segments,
                  crowd.GridParticles().size() + crowd.NewParticles().size(), crowd.OffGridParticles().size(),
                  c.arrivals.load(std::memory_order_relaxed), c.orphans.load(std::memory_order_relaxed));
    line = fStringA(text);
}
} // namespace Game::Crowd
