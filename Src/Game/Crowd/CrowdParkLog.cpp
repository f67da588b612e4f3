// The crowd's park log line.
#include "Src/Game/Crowd/CrowdParkLog.h"

#include "Src/Game/Crowd/CrowdLocomotionComponentManager.h"
#include "Src/Game/Crowd/CrowdMotionGraphLocomotionComponentManager.h"
#include "Src/Game/Crowd/CrowdSimulation.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cinttypes>
#include <cstdio>
#include <set>

namespace Game::Crowd
{
// Formats the crowd's current figures as a single text line. The world argument goes unused:
// everything is read through the pointers this object holds, so both entry points give the same
// text. The crowd half is assigned to the string and the locomotion half is then appended, an
// order that matters because the assignment drops whatever the string held. Without a crowd the
// string stays as it was, and without a locomotion manager the line ends after the crowd half.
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
    // The table can hold empty slots, so Count() is only the upper bound of the index and the
    // non-null entries are what gets counted.
    for (uint64_t i = 0; i < crowd.GetSegments().Count(); ++i)
        segments += crowd.GetSegments().At(i) ? 1 : 0;
    // The ground the path network laid: walkable interior sub-cells and cells with two levels, and
    // the parts that lay it. Segments near the world's main camera walk their particles in detail.
    uint64_t walkable = 0, twoLevel = 0, nearCamera = 0;
    std::set<uint32_t> cells;
    for (uint64_t i = 0; i < crowd.GetSegments().Count(); ++i)
        if (const GridSegment* s = crowd.GetSegments().At(i))
        {
            nearCamera += s->detailLevel == 0 ? 1 : 0;
            // Rows and columns start at 1 to leave out the padding ring around the segment's own
            // sub-cells.
            for (int32_t row = 1; row <= kSubCellsPerSide; ++row)
                for (int32_t col = 1; col <= kSubCellsPerSide; ++col)
                    walkable += s->coverage[GridSegment::Sub(col, row)] >= 1 ? 1 : 0;
            // Segments stacked on one cell each add their walkable sub-cells above, but the cell
            // itself is judged once: with two segments on it, the second insert fails and twoLevel
            // grows by 1, not 2.
            if (!cells.insert(s->cell).second)
                continue;
            twoLevel += crowd.GetGrid().SegmentsOf(s->cell).size() >= 2 ? 1 : 0;
        }
    uint32_t nodes = 0;
    uint64_t keys = 0;
    // Only the two counts leave the callback, so the graph reference is not used after the read
    // ends.
    crowd.ReadNavGraph([&](const SimpleNavGraph& g) {
        nodes = g.NodeCount();
        keys = g.KeyPartCount();
    });
    char text[512];
    // The arguments must keep the order and width of the format's fields. Text beyond 511
    // characters is cut off, leaving room for the terminator.
    std::snprintf(text, sizeof(text),
                  "crowd: goal groups %zu (%" PRIu64 " handed out to %u consumers), segments %" PRIu64
                  ", particles %zu on the grid and %zu off it, arrivals %" PRIu64 ", orphans %" PRIu64
                  ", pending sections %" PRIu64 ", walkable sub-cells %" PRIu64 ", two-level cells %" PRIu64
                  ", route graph %u nodes and %" PRIu64 " key parts, segments near the camera %" PRIu64
                  ", parts laid %zu",
                  crowd.GoalGroups().size(), c.handedOut.load(std::memory_order_relaxed), crowd.ConsumerCount(), segments,
                  crowd.GridParticles().size() + crowd.NewParticles().size(), crowd.OffGridParticles().size(),
                  c.arrivals.load(std::memory_order_relaxed), c.orphans.load(std::memory_order_relaxed),
                  crowd.PendingSectionCount(), walkable, twoLevel, nodes, keys, nearCamera, crowd.PartCells().size());
    line = fStringA(text);
    AppendLocomotion(line);
}

void CrowdParkLog::AppendLocomotion(fStringA& line) const
{
    const CrowdLocomotionComponentManager* loco = m_locomotion.locomotion;
    if (!loco)
        return;
    // A formation is off the table when its particle's size and radius are not those of its
    // member count (groups of seven and more keep what they had, so they are not counted).
    uint64_t withMembers = 0, offTable = 0;
    for (uint32_t row = 0; row < loco->GroupCount(); ++row)
    {
        const uint32_t n = loco->MemberCount(row);
        // Empty groups still show in the printed group total, but not among those with members or
        // off the table.
        if (n == 0)
            continue;
        ++withMembers;
        float size = 0.0f, radius = 0.0f;
        // Stays null when none of the three maps holds the group, which then cannot count as off
        // the table.
        const CrowdParticleRecord* p = nullptr;
        if (m_crowd)
            for (const auto* map : {&m_crowd->GridParticles(), &m_crowd->NewParticles(), &m_crowd->OffGridParticles()})
            {
                auto it = map->find(loco->GroupAt(row));
                if (it != map->end())
                    p = &it->second;
            }
        if (p && CrowdGroupParticleSize(n, size, radius) && (p->splatWeight != size || p->radius != radius))
            ++offTable;
    }
    const CrowdAnimationCounts& a = loco->AnimationCounts();
    const CrowdMotionGraphLocomotionComponentManager* mg = m_locomotion.motionGraph;
    char text[512];
    // A missing motion-graph manager or station-walker callback prints as 0; calling an empty
    // std::function would throw.
    std::snprintf(text, sizeof(text),
                  "; locomotion: groups %u (%" PRIu64 " with members, %" PRIu64 " paused), members %" PRIu64
                  ", formations off the table %" PRIu64 ", animation calls stand %" PRIu64 " slow %" PRIu64
                  " style %" PRIu64 " look %" PRIu64 " items %" PRIu64 " turns %" PRIu64
                  ", characters %" PRIu64 " on %u particles, station walkers %" PRIu64,
                  loco->GroupCount(), withMembers, loco->HeldGroupCount(), loco->MemberTotal(), offTable, a.stand,
                  a.slowWalk, a.walkStyle, a.look, a.itemWalk, a.turns, mg ? mg->CharacterCount() : 0,
                  mg ? mg->RowCount() : 0u, m_locomotion.stationWalkers ? m_locomotion.stationWalkers() : 0);
    line.AppendCString(text);
}
} // namespace Game::Crowd
