// Layout checks of compiled specification data read in place from archives: ComponentSpec and
// SpecDef records with their field data (nested arrays and structs included) and EnumNamer name
// lists. Registered as the types' data layouts by the application's type tables.
#pragma once

#include "kestro/src/core/resource/ResourceDataCheck.h"

#include <cstdint>

namespace SpecDataCheck
{
// Nested structs and arrays deeper than this are refused: a record that names itself would never end.
constexpr uint32_t kMaxStructDepth = 16;

bool CheckComponentSpecData(const ResourceDataCheck& check, const void* data);
bool CheckNameListData(const ResourceDataCheck& check, const void* data);
// One field's compiled data of the kind, at depth nested structs.
bool CheckFieldData(const ResourceDataCheck& check, int32_t kind, const void* const* slot, uint32_t depth);

// A field list as specifications and public property blocks hold it: count kinds, names (none
// null) and compiled field data, each field checked at depth.
template <typename Kind>
bool CheckFieldList(const ResourceDataCheck& check, const Kind* const* kindsSlot, const char* const* const* namesSlot,
                    const void* const* const* fieldDataSlot, uint64_t count, uint32_t depth)
{
    const Kind* kinds = nullptr;
    const void* const* fieldData = nullptr;
    if (!check.Array(kindsSlot, count, kinds) || !check.TextList(namesSlot, count, false) ||
        !check.Array(fieldDataSlot, count, fieldData))
        return false;
    for (uint64_t i = 0; i < count; ++i)
    {
        const int64_t kind = int64_t(kinds[i]);
        if (kind < 0 || kind > INT32_MAX || !CheckFieldData(check, int32_t(kind), &fieldData[i], depth))
            return false;
    }
    return true;
}
} // namespace SpecDataCheck
