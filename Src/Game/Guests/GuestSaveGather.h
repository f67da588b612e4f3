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
    // The guest's world transform into out; false (out untouched) for an entity without one.
    bool (*worldTransform)(void* context, EntityID guest, fTransformQ& out) = nullptr;
    void* transformContext = nullptr;
};

// One group's saved values (its members' count given) and one member's record from the managers
// (all but its needs and queue state), as a save writes them.
GuestSaveGroupRecord SavedGroupRecord(const GuestGroupRecord& group, uint32_t members);
void FillSavedGuest(const GuestSaveSources& sources, const GuestGroupRecord& group, EntityID guest, GuestSaveRecord& out);

// The groups with a member among the marked guests (allocated groups with members only), with all
// of their members, marked or not.
void GatherGuestSave(const GuestSaveSources& sources, const std::vector<EntityID>& marked, GuestSaveData& out);
} // namespace Game::Guests
