// The scenery's park log line: the placement parts (pieces, the entities made for them, groups and
// their members, path props with a join part, parts still pending), the auto-merging walls and
// which show their no-join variant, and every part as the placement part manager describes it.
#pragma once

#include "Src/Game/World/ParkAreaLog.h"

namespace Game::PathsLib
{
class PathJoinPartRegistry;
}

namespace Game::SceneryLib
{
class AutoMergeWallComponentManager;
}

namespace Game::PlacementLib
{
class PlacementPartManager;

class SceneryParkLog final : public ParkAreaLog
{
public:
    // None is owned; the joins and walls may be null; all outlive the registration.
    SceneryParkLog(const PlacementPartManager* parts, const PathsLib::PathJoinPartRegistry* joins,
                   const SceneryLib::AutoMergeWallComponentManager* walls)
        : m_parts(parts), m_joins(joins), m_walls(walls)
    {
    }
    // "scenery: placement parts N (pieces ...), ...; walls N, N showing the no-join variant; placed parts: ...".
    void WriteParkLine(const GameWorld& world, fStringA& line) const override;

private:
    const PlacementPartManager* m_parts;
    const PathsLib::PathJoinPartRegistry* m_joins;
    const SceneryLib::AutoMergeWallComponentManager* m_walls;
};
} // namespace Game::PlacementLib
