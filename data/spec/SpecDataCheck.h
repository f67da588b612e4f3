// Layout checks of compiled specification data read in place from archives: ComponentSpec and
// SpecDef records with their field data (nested arrays and structs included) and EnumNamer name
// lists. Registered as the types' data layouts by the application's type tables.
#pragma once

#include "kestro/src/core/resource/ResourceDataCheck.h"

namespace SpecDataCheck
{
// Nested structs and arrays deeper than this are refused: a record that names itself would never end.
constexpr uint32_t kMaxStructDepth = 16;

bool CheckComponentSpecData(const ResourceDataCheck& check, const void* data);
bool CheckNameListData(const ResourceDataCheck& check, const void* data);
// One field's compiled data of the kind, at depth nested structs.
bool CheckFieldData(const ResourceDataCheck& check, int32_t kind, const void* const* slot, uint32_t depth);
} // namespace SpecDataCheck
