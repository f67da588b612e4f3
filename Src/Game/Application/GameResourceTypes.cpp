// The game's XML data types, in registration order.
#include "Src/Game/Application/GameResourceTypes.h"

#include "Src/Game/Facilities/ShopInteractionSettings.h"
#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestEntranceExit.h"
#include "Src/Game/Guests/GuestOnRideReactions.h"
#include "Src/Game/Guests/GuestResourceChecks.h"
#include "Src/Game/Guests/GuestThoughts.h"
#include "Src/Game/Park/ParkRatingComponentManager.h"
#include "Src/Game/Supports/SupportSetChecks.h"
#include "Src/Game/Supports/SupportSetRecords.h"
#include "Src/Game/Track/TrackResourceChecks.h"
#include "Src/Game/Track/TrackResourceRecords.h"
#include "Src/Game/Trains/TrainType.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/resource/frXMLTypeDesc.h"

#include <cstring>
#include <new>

namespace GameResourceTypes
{
namespace
{
// Registers the game's XML data types from one table and keeps each type object in the slot with
// its row's index. Register builds the objects and, for types with an entry in kRecordSizes,
// attaches the record size and checking function. Unregister empties the slots in the same order.
// A flag makes a repeated call of either do nothing, and a slot left null still takes and returns
// one registry use, so the two functions must stay symmetrical.
const Row kTable[kCount] = {
    {"GuestAISettings", "guestaisettings", 13},
    {"GuestDemographicSettings", "guestdemographicsettings", 1},
    {"GuestOnRideAnimSettings", "guestonrideanimsettings", 2},
    {"GuestThoughtData", "guestthoughtdata", 2},
    {"CrowdLocomotionManagerSettingsData", "crowdlocomotionmanagersettings", 2},
    {"PathJoinPartResourceData", "pathjoinpartresource", 1},
    {"PathResourceData", "pathresource", 7},
    {"PathTypeData", "pathtype", 1},
    {"PathMaterialData", "pathmaterial", 1},
    {"PathExtrusionData", "pathextrusion", 3},
    {"PathSupportData", "pathsupport", 1},
    {"SupportSet", "supportset", 16},
    {"TrackElement", "trackelement", 1},
    {"TrackMesh", "trackmesh", 13},
    {"TrackSplineSet", "xtrkspl", 1},
    {"TrackedRideTrain", "trackedridetrain", 2},
    {"CrowdFineDetailAudioEvent", "crowdfinedetailaudioevents", 1},
    {"ParkRatingSettings", "parkratingsettings", 2},
    {"ShopInteractionSettings", "shopinteractionsettings", 5},
};

// The record sizes of the types the game reads in place (plain values, no pointers): an archive
// links no datum whose block cannot hold its record.
// The track's, the support sets', the shops' and the guests' records hold pointers: their checks
// walk every slot before an archive links them.
struct RecordSize
{
    // Matched by text against the name in kTable; a misspelt name would leave that type without a
    // layout and raise no error.
    const char* name;
    uint32_t bytes;
    // May be null, as for ParkRatingSettings, whose record is plain values and needs no walk over
    // pointers.
    ResourceDataCheckFn check;
};
// Types of kTable without an entry here, such as PathResourceData, are registered with no data
// layout. The sizes come from sizeof, so they follow changes to the record structs.
const RecordSize kRecordSizes[] = {
    {"GuestAISettings", sizeof(Game::Guests::GuestAISettings), &Game::Guests::CheckGuestAISettingsData},
    {"GuestDemographicSettings", sizeof(Game::Guests::GuestDemographicSettings), &Game::Guests::CheckGuestDemographicSettingsData},
    {"GuestOnRideAnimSettings", sizeof(Game::Guests::GuestOnRideAnimSettings), &Game::Guests::CheckGuestOnRideAnimSettingsData},
    {"GuestThoughtData", sizeof(Game::Guests::GuestThoughtData), &Game::Guests::CheckGuestThoughtData},
    {"ParkRatingSettings", sizeof(Game::Park::ParkRatingSettings), nullptr},
    {"ShopInteractionSettings", sizeof(Game::Attractions::ShopInteractionSettingsRecord),
     &Game::Attractions::CheckShopInteractionSettingsData},
    {"SupportSet", sizeof(Game::Supports::SupportSetRecord), &Game::Supports::CheckSupportSetData},
    {"TrackElement", sizeof(Game::TrackLib::TrackElementRecord), &Game::TrackLib::CheckTrackElementData},
    {"TrackMesh", sizeof(Game::TrackLib::TrackMeshRecord), &Game::TrackLib::CheckTrackMeshData},
    {"TrackSplineSet", sizeof(Game::TrackLib::TrackSplineSetRecord), &Game::TrackLib::CheckTrackSplineSetData},
    {"TrackedRideTrain", sizeof(TrackedRides::TrainTypeRecord), &TrackedRides::CheckTrainTypeData},
};

// Owns the type objects between Register and Unregister; null entries are legal in between.
ResourceTypeDesc* g_slots[kCount] = {};
// Bit i stands for row i of kTable, so the 19 rows fit the 32 bits.
uint32_t g_failing = 0;
bool g_registered = false;
} // namespace

const Row& TableRow(uint32_t index)
{
    // There is no range check here, unlike in Get: the index must be below kCount.
    return kTable[index];
}

void Register()
{
    if (g_registered)
        return;
    g_registered = true;
    for (uint32_t i = 0; i < kCount; ++i)
    {
        const Row& row = kTable[i];
        // A set bit skips the allocation: with a mask of 5, rows 0 and 2 (GuestAISettings and
        // GuestOnRideAnimSettings) stay null and the others are made. The constructor takes the
        // version before the extension, the reverse of the row's order.
        g_slots[i] = (g_failing & (1u << i)) ? nullptr
                                              : new (std::nothrow) frXMLTypeDesc(fStringA("Game"), fStringA(row.name), row.version,
                                                                                 fStringA(row.extension), false);
        // No type object exists to hold this slot's use, so it is taken by hand; Unregister gives
        // it back the same way.
        if (!g_slots[i])
            ResourceTypeRegistryAddUse();
        for (const RecordSize& record : kRecordSizes)
            if (g_slots[i] && std::strcmp(record.name, row.name) == 0)
                g_slots[i]->SetDataLayout(record.bytes, record.check);
    }
    // The mask serves one registration; the next one allocates normally unless it is set again.
    g_failing = 0;
}

void Unregister()
{
    if (!g_registered)
        return;
    g_registered = false;
    for (uint32_t i = 0; i < kCount; ++i)
    {
        ResourceTypeDesc* type = g_slots[i];
        // Emptied before the delete, so Get does not hand out a type that is being destroyed.
        g_slots[i] = nullptr;
        // The type's destruction removes it from the registry and gives its use back.
        if (type)
            delete type;
        else
            ResourceTypeRegistryReleaseUse();
    }
}

ResourceTypeDesc* Get(uint32_t index)
{
    return index < kCount ? g_slots[index] : nullptr;
}

void SetFailingAllocations(uint32_t mask)
{
    g_failing = mask;
}
} // namespace GameResourceTypes
