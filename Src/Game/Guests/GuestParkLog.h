// The guests' line of the park log: guests and groups, the groups by behaviour and endeavour, the
// park's mean needs, the thoughts stored so far and, with the name manager, how many guests hold
// a valid name, the sizes of the name lists and the first guest's name token.
#pragma once

#include "Src/Game/World/ParkAreaLog.h"

namespace Game::Guests
{
class GuestBrainComponentManager;
class GuestNameComponentManager;

class GuestParkLog final : public ParkAreaLog
{
public:
    // No line without a brain.
    explicit GuestParkLog(const GuestBrainComponentManager* brain, const GuestNameComponentManager* names = nullptr)
        : m_brain(brain), m_names(names)
    {
    }
    void WriteParkLine(const GameWorld& world, fStringA& line) const override;
    // The same line without a world (tests and tools).
    void WriteLine(fStringA& line) const;

private:
    const GuestBrainComponentManager* m_brain;
    const GuestNameComponentManager* m_names;
};
} // namespace Game::Guests
