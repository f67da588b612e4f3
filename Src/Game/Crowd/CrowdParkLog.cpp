// The crowd's park log line.
#include "Src/Game/Crowd/CrowdParkLog.h"

#include "Src/Game/Crowd/CrowdSimulation.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cinttypes>
#include <cstdio>
#include <set>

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
    // The ground the path network laid: walkable interior sub-cells and cells with two levels.
    uint64_t walkable = 0, twoLevel = 0;
    std::set<uint32_t> cells;
    for (uint64_t i = 0; i < crowd.GetSegments().Count(); ++i)
        if (const GridSegment* s = crowd.GetSegments().At(i))
        {
            for (int32_t row = 1; row <= kSubCellsPerSide; ++row)
                for (int32_t col = 1; col <= kSubCellsPerSide; ++col)
                    walkable += s->coverage[GridSegment::Sub(col, row)] >= 1 ? 1 : 0;
            if (!cells.insert(s->cell).second)
                continue;
            twoLevel += crowd.GetGrid().SegmentsOf(s->cell).size() >= 2 ? 1 : 0;
        }
    uint32_t nodes = 0;
    uint64_t keys = 0;
    crowd.ReadNavGraph([&](const SimpleNavGraph& g) {
        nodes = g.NodeCount();
        keys = g.KeyPartCount();
    });
    char text[512];
    std::snprintf(text, sizeof(text),
                  "crowd: goal groups %zu (%" PRIu64 " handed out to %u consumers), segments %" PRIu64
                  ", particles %zu on the grid and %zu off it, arrivals %" PRIu64 ", orphans %" PRIu64
                  ", pending sections %" PRIu64 ", walkable sub-cells %" PRIu64 ", two-level cells %" PRIu64
                  ", route graph %u nodes and %" PRIu64 " key parts",
                  crowd.GoalGroups().size(), c.handedOut.load(std::memory_order_relaxed), crowd.ConsumerCount(), segments,
                  crowd.GridParticles().size() + crowd.NewParticles().size(), crowd.OffGridParticles().size(),
                  c.arrivals.load(std::memory_order_relaxed), c.orphans.load(std::memory_order_relaxed),
                  crowd.PendingSectionCount(), walkable, twoLevel, nodes, keys);
    line = fStringA(text);
}
} // namespace Game::Crowd
