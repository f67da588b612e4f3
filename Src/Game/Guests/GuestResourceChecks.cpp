// The guests' resource layout checks: each walks exactly the slots its reader follows, with the
// counts the reader uses.
#include "Src/Game/Guests/GuestResourceChecks.h"

#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestEntranceExit.h"
#include "Src/Game/Guests/GuestOnRideReactions.h"
#include "Src/Game/Guests/GuestThoughts.h"
#include "kestro/src/core/resource/ResourceDataCheck.h"

#include <algorithm>

namespace Game::Guests
{
namespace
{
template <typename T>
const T* GuestRecordIn(const ResourceDataCheck& check, const void* data)
{
    return check.Holds(data, sizeof(T), alignof(T)) ? static_cast<const T*>(data) : nullptr;
}

// A list its reader also takes null: null (and no pointer written there later), or count
// elements held whole.
template <typename T>
bool GuestListOrNull(const ResourceDataCheck& check, const T* const* slot, uint64_t count)
{
    const T* list = nullptr;
    return *slot ? check.Array(slot, count, list) : !check.IsRewritten(slot);
}
} // namespace

bool CheckGuestAISettingsData(const ResourceDataCheck& check, const void* data)
{
    const GuestAISettings* s = GuestRecordIn<GuestAISettings>(check, data);
    if (!s)
        return false;
    // The destination choice reads as many repeat-visit factors as the memory it keeps (at most
    // a group's history); a null list reads as factors of 1.
    return GuestListOrNull(check, &s->repeatVisitFactorsRides, std::min<uint32_t>(s->repeatVisitMemoryRides, kGroupHistory)) &&
           GuestListOrNull(check, &s->repeatVisitFactorsOther, std::min<uint32_t>(s->repeatVisitMemoryOther, kGroupHistory));
}

bool CheckGuestThoughtData(const ResourceDataCheck& check, const void* data)
{
    const GuestThoughtData* d = GuestRecordIn<GuestThoughtData>(check, data);
    const GuestThoughtDefinition* definitions = nullptr;
    if (!d || !check.Array(&d->definitions, d->definitionCount, definitions))
        return false;
    const char* text = nullptr;
    for (uint32_t i = 0; i < d->definitionCount; ++i)
        if (!check.Visit() || !check.Text(&definitions[i].name, text))
            return false;
    return true;
}

bool CheckGuestDemographicSettingsData(const ResourceDataCheck& check, const void* data)
{
    const GuestDemographicSettings* s = GuestRecordIn<GuestDemographicSettings>(check, data);
    // The spawner indexes the ranges by group type: a list is every group type's.
    return s && GuestListOrNull(check, &s->groupTypes, kGroupTypeCount);
}

bool CheckGuestOnRideAnimSettingsData(const ResourceDataCheck& check, const void* data)
{
    const GuestOnRideAnimSettings* s = GuestRecordIn<GuestOnRideAnimSettings>(check, data);
    const GuestOnRideAnimSetRecord* sets = nullptr;
    if (!s || !check.Array(&s->sets, s->setCount, sets))
        return false;
    const char* text = nullptr;
    for (uint32_t i = 0; i < s->setCount; ++i)
    {
        if (!check.Visit() || !check.Text(&sets[i].name, text))
            return false;
        for (const char* const& prefix : sets[i].prefixes)
            if (!check.Text(&prefix, text))
                return false;
    }
    return true;
}
} // namespace Game::Guests
