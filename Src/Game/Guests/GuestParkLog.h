// The guests' line of the park log: guests and groups, the groups by behaviour and endeavour, the
// park's mean needs and the thoughts stored so far.
#pragma once

#include "Src/Game/World/ParkAreaLog.h"

namespace Game::Guests
{
class GuestBrainComponentManager;

class GuestParkLog final : public ParkAreaLog
{
public:
    // No line without a brain.
    explicit GuestParkLog(const GuestBrainComponentManager* brain) : m_brain(brain) {}
    void WriteParkLine(const GameWorld& world, fStringA& line) const override;
    // The same line without a world (tests and tools).
    void WriteLine(fStringA& line) const;

private:
    const GuestBrainComponentManager* m_brain;
};
} // namespace Game::Guests
