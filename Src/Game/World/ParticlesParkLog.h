// The particle system's park log line: the particle effects whose contents are loaded and the
// particle block pool's blocks in use.
#pragma once

#include "Src/Game/World/ParkAreaLog.h"

namespace Game
{
class ParticlesParkLog final : public ParkAreaLog
{
public:
    // "particles: effects loaded N; block pool on|off, blocks in use B".
    void WriteParkLine(const GameWorld& world, fStringA& line) const override;
};
} // namespace Game
