// Goal group records and their per-segment field layers.
#include "Src/Game/Crowd/CrowdGoalGroup.h"

#include "Src/Game/Crowd/CrowdParticleRecord.h"

#include <algorithm>

namespace Game::Crowd
{
// Owns two tables of per-segment layers that are always added, replaced and deleted together,
// since either may be the front one after a swap.
CrowdGoalGroup::CrowdGoalGroup() : frontLayers(&m_tables[0]), backLayers(&m_tables[1])
{
}

CrowdGoalGroup::~CrowdGoalGroup()
{
    for (auto& table : m_tables)
        for (GoalGroupSegmentField* f : table)
            delete f;
}

void CrowdGoalGroup::AddSegmentLayers(uint64_t segmentIndex)
{
    for (auto& table : m_tables)
    {
        // Gaps are filled with null, so segments that were not added have no layer.
        if (table.size() <= segmentIndex)
            table.resize(segmentIndex + 1, nullptr);
        delete table[segmentIndex];
        table[segmentIndex] = new GoalGroupSegmentField();
    }
}

void CrowdGoalGroup::RemoveSegmentLayers(uint64_t segmentIndex)
{
    for (auto& table : m_tables)
        if (segmentIndex < table.size())
        {
            delete table[segmentIndex];
            table[segmentIndex] = nullptr;
        }
}

void CrowdGoalGroup::RemoveParticle(const CrowdParticleRecord* record)
{
    // Drops the pointer only, keeping the others' order; the record is not deleted, and an absent
    // one changes nothing.
    particles.erase(std::remove(particles.begin(), particles.end(), record), particles.end());
}
} // namespace Game::Crowd
