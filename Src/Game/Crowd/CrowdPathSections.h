// What the crowd keeps of the path network: the sub-cells each part covers (with their heights and
// segments), the pending path sections that the geometry updates queue, and the segments created
// for them. Invariant: a part's cells hold one use of their segments from the section that laid
// them until the section that takes them away.
#pragma once

#include "Src/Game/Crowd/SimpleNavGraph.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Game::Crowd
{
struct PartCellSample
{
    uint32_t offset = 0;  ///< added to firstSample: the index in the segment's height samples
    float height = 0.0f;  ///< world height [m]
};

struct PartCell
{
    uint32_t subCell = 0;  ///< padded
    uint64_t cell = 0;
    std::vector<PartCellSample> samples;
    uint32_t firstSample = 0;
    uint64_t segment = ~uint64_t(0);
};

struct PartCellList
{
    PathsLib::PathPartRef part;
    std::vector<PartCell> cells;
};

struct PendingPathSection
{
    uint64_t token = 0;
    uint8_t prepared = 0;
};

struct PendingSectionPart
{
    PathsLib::PathPartRef part;
    uint8_t added = 0;
};

struct NewSegmentEntry
{
    uint64_t cell = 0;
    uint64_t segment = 0;
    float position[3] = {0.0f, 0.0f, 0.0f};
};

// Counts for the park log and tests.
struct CrowdPathCounters
{
    uint64_t sectionsCompleted = 0;
    uint64_t segmentsCreated = 0;
    uint64_t segmentsRemoved = 0;
};
} // namespace Game::Crowd
