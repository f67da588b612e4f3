// The trees' park log line: base trees by name with their instances, forests with theirs, the
// LOD profiles, the wind and the render side's rows of the world's trees.
#pragma once

#include "Src/Game/World/ParkAreaLog.h"

class SpatialDatabase;
class SpeedTreeComponentManager;

namespace Game
{
class TreesParkLog final : public ParkAreaLog
{
public:
    explicit TreesParkLog(const SpeedTreeComponentManager* trees = nullptr, const SpatialDatabase* spatial = nullptr)
        : m_trees(trees), m_spatial(spatial)
    {
    }
    // "trees: base trees N (name instances, ...); forests F (name instances, ...); instances I;
    // profiles P (default from content|built in); wind time T s (world time W s), strength S;
    // rows R; spatial entries E of the world's N trees"
    void WriteParkLine(const GameWorld& world, fStringA& line) const override;

private:
    const SpeedTreeComponentManager* m_trees;
    const SpatialDatabase* m_spatial;
};
} // namespace Game
