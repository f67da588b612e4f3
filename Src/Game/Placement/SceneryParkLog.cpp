// The scenery's park log line.
#include "Src/Game/Placement/SceneryParkLog.h"

#include "Src/Game/Paths/PathJoinPartRegistry.h"
#include "Src/Game/Placement/PlacementPartManager.h"
#include "Src/Game/Placement/PlacementPartSummary.h"
#include "Src/Game/Scenery/AutoMergeWallComponentManager.h"
#include "Src/Game/Scenery/PlacementPartData.h"
#include "kestro/src/core/strings/fStringA.h"

namespace Game::PlacementLib
{
namespace
{
// Tallies the scenery in one pass over the placement parts and appends the totals, then the
// description of each part, to the caller's line. The struct is the visitor's context: it carries
// the managers to look things up in and the counters to raise. A part leads to its entity through
// its placement id, and the entity leads to its wall record. Without a part manager the line stays
// as it was.
struct SceneryLineCounts
{
    const PlacementPartManager* parts;
    const PathsLib::PathJoinPartRegistry* joins;
    const SceneryLib::AutoMergeWallComponentManager* walls;
    unsigned pieces = 0, groups = 0, members = 0, joinParts = 0, placedPrefabs = 0, wallCount = 0, noJoinWalls = 0;
};

void CountSceneryPart(void* context, PlacementPart& part)
{
    auto& c = *static_cast<SceneryLineCounts*>(context);
    const PlacementPartDataRef data = part.GetCommittedData();
    // A part without data is neither piece nor group, yet PartCount includes it, so the printed
    // total can exceed pieces plus groups.
    if (!data)
        return;
    if (data->IsA(BuildingGroupPartData::kTypeId))
    {
        const auto& g = static_cast<const BuildingGroupPartData&>(*data);
        ++c.groups;
        // A group with 3 grid and 2 non-grid members adds 5 here; the members that are parts
        // themselves are also counted as pieces on their own visit.
        c.members += unsigned(g.gridMembers.Count() + g.nonGridMembers.Count());
        return;
    }
    ++c.pieces;
    const EntityID entity = c.parts->PlacementIDToEntityID(part.GetPlacementID());
    if (entity != 0)
        ++c.placedPrefabs;
    // The wall is looked up only when there is both a wall manager and an entity, as either may be
    // absent.
    if (const SceneryLib::AutoMergeWallRecord* wall = c.walls && entity ? c.walls->Find(entity) : nullptr)
    {
        ++c.wallCount;
        // The condition adds 0 or 1: variant index 0 counts only while a variant entity exists.
        c.noJoinWalls += wall->variantIndex == 0 && wall->variantEntity != 0;
    }
    if (data->IsA(PathPropPartData::kTypeId) && c.joins &&
        c.joins->FindJoinPart(static_cast<const PathPropPartData&>(*data).joinPartKey))
        ++c.joinParts;
}
} // namespace

void SceneryParkLog::WriteParkLine(const GameWorld&, fStringA& line) const
{
    if (!m_parts)
        return;
    SceneryLineCounts c{m_parts, m_joins, m_walls};
    m_parts->ForEachPart(&CountSceneryPart, &c);
    line.Append(String::Format(
        "scenery: placement parts %u (pieces %u with entities %u, groups %u of %u members), prop join parts %u, pending %u; "
        "walls %u, %u showing the no-join variant; placed parts: ",
        unsigned(m_parts->PartCount()), c.pieces, c.placedPrefabs, c.groups, c.members, c.joinParts,
        m_parts->PendingUpdateCount() + m_parts->PendingRemovalCount(), c.wallCount, c.noJoinWalls));
    line.Append(DescribePlacementParts(*m_parts));
}
} // namespace Game::PlacementLib
