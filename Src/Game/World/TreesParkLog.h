// The trees' park log line: base trees by name with their instances, forests with theirs, the
// LOD profiles, the wind and the render side's rows of the world's trees.
#pragma once

#include "Src/Game/World/ParkAreaLog.h"

class SpeedTreeComponentManager;

namespace Game
{
class TreesParkLog final : public ParkAreaLog
{
public:
    explicit TreesParkLog(const SpeedTreeComponentManager* trees = nullptr) : m_trees(trees) {}
    // "trees: base trees N (name instances, ...); forests F (name instances, ...); instances I;
    // profiles P (default from content|built in); wind time T s, strength S; rows R"
    void WriteParkLine(const GameWorld& world, fStringA& line) const override;

private:
    const SpeedTreeComponentManager* m_trees;
};
} // namespace Game
