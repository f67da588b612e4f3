// The tube supports' part of the park log: what the supports built, failed and are made of, and
// how many of their feet stand where the solver put them over the terrain.
#pragma once

#include "Src/Game/World/ParkAreaLog.h"

namespace Game::Supports
{
class TubeSupportComponentManager;

class TubeSupportParkLog final : public ParkAreaLog
{
public:
    explicit TubeSupportParkLog(const TubeSupportComponentManager* supports) : m_supports(supports) {}
    // "supports built B, failed F, segments S, models M, brace nodes N, braces R, feet on the
    // ground G of T; support extrusion entries E, blocks K, pieces P" (what the support sets'
    // extrusion managers hold of their meshes); empty without the manager.
    void WriteParkLine(const GameWorld& world, fStringA& line) const override;

private:
    const TubeSupportComponentManager* m_supports;
};
} // namespace Game::Supports
