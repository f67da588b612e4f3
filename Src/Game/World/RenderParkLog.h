// The render side's park log line: the world's render objects and handles, its bounding volumes
// and how many of them the render subset (2) sees after the last visibility pass.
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
    // "render: objects N (handles H), bounding volumes N, visible for subset 2 V".
    void WriteParkLine(const GameWorld& world, fStringA& line) const override;

private:
    // The terrain's render fields: occlusion tiles sent, models of the loaded model sets.
    static void AppendTerrainRenderFields(const GameWorld& world, fStringA& line);

    const BoundingVolumeComponentManager* m_volumes;
};
} // namespace Game
