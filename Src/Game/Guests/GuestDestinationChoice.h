// The choice of a destination for a deciding group: accessible destinations near its first
// member, scored by urgent needs, the wish to shop, thrill against the group's tolerances, price
// against value, recent visits and queue fullness, divided by a distance cost, dropped when the
// crowd has no route to them, and drawn with probability proportional to the score among those
// that beat the current target's (sticky) score. Candidate thoughts go to the collector.
#pragma once

#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestDestinationComponentManager.h"

#include <functional>

namespace Game::Guests
{
// What the choice asks of the queues and the crowd; empty links answer as absent subsystems.
struct DestinationChoiceLinks
{
    const GuestAISettings* settings = nullptr;
    const GuestDestinationComponentManager* destinations = nullptr;
    // A ride queue's record: false without one.
    std::function<bool(EntityID ride, float& fullness, uint32_t& guests, float& length)> rideQueue;
    // A facility's freeform queue busyness: false without one.
    std::function<bool(EntityID facility, float& busyness)> freeformQueue;
    // The crowd's route answer (0 no start part, 1 no route, 2 a route).
    std::function<uint32_t(EntityID goal, const fVector3& from)> route;
    // A uniform draw in [0, 1).
    std::function<float()> random;
};

// The chosen destination (0 for none) and its record.
EntityID ChooseDestination(const DestinationChoiceLinks& links, const GuestGroupRecord& group, const fVector3& from,
                           GuestThoughtCollector* collector, const GuestDestinationRecord** chosenRecord);
} // namespace Game::Guests
