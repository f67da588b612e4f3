// The paths' park log line: the path systems, the primary system's committed parts by kind and
// their validity, the join shapes, and what the commits set off (payloads, painted and elevated
// parts, supports, surfaces, the render groups' extruded edges).
#pragma once

#include "Src/Game/World/ParkAreaLog.h"

namespace Game::PathsLib
{
class PathJoinPartComponentManager;
class PathSystemComponentManager;

class PathsParkLog final : public ParkAreaLog
{
public:
    // Neither is owned; both outlive the registration.
    PathsParkLog(const PathSystemComponentManager* systems, const PathJoinPartComponentManager* joins)
        : m_systems(systems), m_joins(joins)
    {
    }
    // "paths: systems N, primary set|none, revision R, parts N; join shapes N on N entities; ...".
    void WriteParkLine(const GameWorld& world, fStringA& line) const override;

private:
    const PathSystemComponentManager* m_systems;
    const PathJoinPartComponentManager* m_joins;
};
} // namespace Game::PathsLib
