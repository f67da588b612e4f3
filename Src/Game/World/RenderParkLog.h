// The render side's park log line: the world's render objects and handles, the records of each
// render kind, its bounding volumes, how many of them the render subset (2) sees after the last
// visibility pass, and which placed pieces it sees and culls.
#pragma once

#include "Src/Game/World/ParkAreaLog.h"

class BoundingVolumeComponentManager;

namespace Game
{
class RenderParkLog final : public ParkAreaLog
{
public:
    // Not owned; outlives the registration (null: no volumes).
    explicit RenderParkLog(const BoundingVolumeComponentManager* volumes) : m_volumes(volumes) {}
    // "render: objects N (handles H), render side R, by kind <name> N, ...; bounding volumes B,
    // visible for subset 2 from ParkViewpoint V; pieces seen <ids>, culled <ids>; occlusion tiles
    // sent T, model set models M".
    void WriteParkLine(const GameWorld& world, fStringA& line) const override;

private:
    // The terrain's render fields: occlusion tiles sent, models of the loaded model sets.
    static void AppendTerrainRenderFields(const GameWorld& world, fStringA& line);

    const BoundingVolumeComponentManager* m_volumes;
};
} // namespace Game
