// The guests' line of the park log: guests and groups, the groups by behaviour and endeavour, the
// park's mean needs, the thoughts stored so far; then their bodies: guests with all five visual
// parts and those still waiting for visuals, crowd particles (live ones and the guests riding
// them), arrivals reported to the brain, lost groups and guests left at the exit; and, with the
// facilities, the groups queued at, served by and inside them and the items sold, and the costumed
// characters that came in and how far they walked; with the
// name manager, how many guests hold a valid name, the sizes of the name lists and the first
// guest's name token; with the queues, each queue's guests and fullness, the guests standing in
// queues and the groups the stations took from their fronts; with the reactions, the riders and
// those reacting by mood.
#pragma once

#include "Src/Game/World/ParkAreaLog.h"

#include <cstdint>
#include <functional>

namespace Game::Guests
{
class GuestBrainComponentManager;
class GuestNameComponentManager;
class GuestInCrowdComponentManager;
class GuestLostComponentManager;
class GuestVisualComponentManager;
class GuestVisualCreatorComponentManager;
class CrowdParticleGuests;
class GuestQueueingComponentManager;
class GuestOnRideReactionsComponentManager;

// The groups at the facilities: joined a freeform queue, served at a shop, inside a toilet now,
// left a toilet and sent away (a queue cleared, a service ended or a toilet emptied before its
// end) so far, and waiting now (in a queue or at a counter, not yet served). Every group that
// joined a queue is served, at or out of a toilet, sent away or waiting.
struct FacilityGroupCounts
{
    uint64_t queued = 0, served = 0, atToilet = 0, leftToilet = 0, sentAway = 0, waiting = 0;
    // Groups that bought where they stood at a shop without a queue.
    uint64_t servedInPlace = 0;
};

// The managers the bodies' part of the line reads; each may be null.
struct GuestBodyLogSources
{
    const GuestVisualComponentManager* visuals = nullptr;
    const GuestVisualCreatorComponentManager* creator = nullptr;
    const GuestInCrowdComponentManager* inCrowd = nullptr;
    const GuestLostComponentManager* lost = nullptr;
    const CrowdParticleGuests* particles = nullptr;
    // Guests the brain removed at the exit.
    const uint64_t* leftAtExit = nullptr;
    // The ride queues (each queue's guests and fullness) and the riders by mood.
    const GuestQueueingComponentManager* queueing = nullptr;
    const GuestOnRideReactionsComponentManager* reactions = nullptr;
    // The facilities' counts. Empty: the line has no shops part.
    std::function<void(FacilityGroupCounts& counts)> facilities;
    // How many times each costumed character came in. Empty: the line has no characters part.
    std::function<uint64_t(const char* character)> charactersSpawned;
    // Metres each character has walked since. Empty: the part gives the counts alone.
    std::function<double(const char* character)> charactersWalked;
};

class GuestParkLog final : public ParkAreaLog
{
public:
    // No line without a brain.
    explicit GuestParkLog(const GuestBrainComponentManager* brain, const GuestNameComponentManager* names = nullptr,
                          const GuestBodyLogSources& bodies = {})
        : m_brain(brain), m_names(names), m_bodies(bodies)
    {
    }
    void WriteParkLine(const GameWorld& world, fStringA& line) const override;
    // The same line without a world (tests and tools).
    void WriteLine(fStringA& line) const;

private:
    const GuestBrainComponentManager* m_brain;
    const GuestNameComponentManager* m_names;
    GuestBodyLogSources m_bodies;
};
} // namespace Game::Guests
