// What the guests' save block holds, gathered from the guest managers in one pass over the marked
// guests: each group once, in ascending id order, its members in slot order. The cost is linear
// in the marked guests and their groups, whatever the size of the group table.
#pragma once

#include "Src/Game/Guests/GuestSerialisation.h"

#include <vector>

struct fTransformQ;

namespace Game::Guests
{
class GuestBrainComponentManager;
class GuestDataComponentManager;
class GuestDestinationComponentManager;
class GuestNameComponentManager;
class GuestQueueingComponentManager;
struct GuestGroupRecord;

// The managers a save reads; any but the brain may be missing, and its values then stay at the
// record's defaults.
struct GuestSaveSources
{
    const GuestBrainComponentManager* brain = nullptr;
    const GuestDataComponentManager* data = nullptr;
    const GuestNameComponentManager* names = nullptr;
    const GuestQueueingComponentManager* queueing = nullptr;
    // Tells the walking groups whose target is a shop, and where it stands; without it no group is
    // saved with its shop's place.
    const GuestDestinationComponentManager* destinations = nullptr;
    // The guest's world transform into out; false (out untouched) for an entity without one.
    bool (*worldTransform)(void* context, EntityID guest, fTransformQ& out) = nullptr;
    void* transformContext = nullptr;
    // A riding guest's train and place in it; false for one not seated (walking to its place or
    // out of the station).
    bool (*riderSeat)(void* context, EntityID guest, EntityID& train, uint32_t& place) = nullptr;
    void* seatContext = nullptr;
};

// One group's saved values (its members' count given) and one member's record from the managers
// (all but its needs and queue state), as a save writes them.
GuestSaveGroupRecord SavedGroupRecord(const GuestGroupRecord& group, uint32_t members);
void FillSavedGuest(const GuestSaveSources& sources, const GuestGroupRecord& group, EntityID guest, GuestSaveRecord& out);

// The groups with a member among the marked guests (allocated groups with members only), with all
// of their members, marked or not; the seated members of a riding group keep their seats.
void GatherGuestSave(const GuestSaveSources& sources, const std::vector<EntityID>& marked, GuestSaveData& out);
} // namespace Game::Guests
