// Layout checks of the player data records.
#include "application/players/PlayerDataRecords.h"

#include "kestro/src/core/resource/ResourceDataCheck.h"

namespace PlayerData
{
namespace
{
// Every entry's name slot is a text of the archive (or null).
bool CheckNames(const ResourceDataCheck& check, const NamedId* const* slot, uint32_t count)
{
    const NamedId* entries = nullptr;
    // The loop uses only the pointer that Array hands out after checking the slot together with
    // its count.
    if (!check.Array(slot, count, entries))
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const char* name = nullptr;
        if (!check.Visit() || !check.Text(&entries[i].name, name))
            return false;
    }
    return true;
}
} // namespace

bool CheckNamedIdList(const ResourceDataCheck& check, const void* data)
{
    const auto* list = static_cast<const NamedIdList*>(data);
    // The record itself is checked first; the short circuit keeps its count unread until that has
    // passed.
    return check.Holds(data, sizeof(NamedIdList), alignof(NamedIdList)) && CheckNames(check, &list->entries, list->count);
}

bool CheckContextData(const ResourceDataCheck& check, const void* data)
{
    const auto* record = static_cast<const ContextData*>(data);
    if (!check.Holds(data, sizeof(ContextData), alignof(ContextData)))
        return false;
    const Context* contexts = nullptr;
    if (!check.Array(&record->contexts, record->contextCount, contexts))
        return false;
    for (uint32_t i = 0; i < record->contextCount; ++i)
    {
        const char* name = nullptr;
        // Two levels are checked here: 3 contexts with 4 values each make 3 visits in this loop
        // and 4 in each CheckNames call, 15 in all. The first failure rejects the whole record.
        if (!check.Visit() || !check.Text(&contexts[i].name, name) ||
            !CheckNames(check, &contexts[i].values, contexts[i].valueCount))
            return false;
    }
    // The rich-presence strings form a separate list beside the contexts, so they are checked
    // once, after the loop.
    return CheckNames(check, &record->strings, record->stringCount);
}

bool CheckPropertyData(const ResourceDataCheck& check, const void* data)
{
    const auto* list = static_cast<const PropertyData*>(data);
    if (!check.Holds(data, sizeof(PropertyData), alignof(PropertyData)))
        return false;
    const Property* entries = nullptr;
    if (!check.Array(&list->entries, list->count, entries))
        return false;
    for (uint32_t i = 0; i < list->count; ++i)
    {
        const char* name = nullptr;
        // Only the name is a pointer and needs checking; the id and kind are plain numbers and
        // pass with whatever value they hold.
        if (!check.Visit() || !check.Text(&entries[i].name, name))
            return false;
    }
    return true;
}
} // namespace PlayerData
