// Conversions between the entity system's data and script tables: entity id arrays, the options
// of a feature declaration, and the lists and masks that entity messages carry. Every function
// given a LuaRef to a table takes it over and releases it before it returns. Game thread only.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/entity/ComponentEntityList.h"
#include "kestro/src/core/entity/EntityID.h"
#include "script/host/LuaRef.h"

#include <cstdint>

class fStringA;

namespace EntityIDArray
{
// Fills the array from table[1..n]. On failure the array keeps n entries, those before the
// failing index filled, and `error` (when given) says why.
bool ReadFromLua(fLiteArray<EntityID>& array, LuaRef table, fStringA* error);
// table[1..count] = the ids; table[count + 1] = nil so a longer list held before ends here.
void WriteToLua(const fLiteArray<EntityID>& array, LuaRef table);
} // namespace EntityIDArray

namespace FeatureOptions
{
// Each given place is set to 0, then read from its option when the options value is not nil.
// The last two results are the negations of their options (so 0 when the option is absent).
bool ReadFromLua(int32_t* multipleImplementations, int32_t* activatedManually, int32_t* notRequiredBeforeAdd,
                 int32_t* untested, LuaRef options, fStringA& error);
} // namespace FeatureOptions

namespace EntitiesPerComponent
{
// table[component id] = array of the component's entities, for every non-empty list.
void WriteToLua(const fArray<ComponentEntityList>& lists, LuaRef table);
} // namespace EntitiesPerComponent

namespace ComponentsPerEntity
{
// table[entity] = array of the entity's component ids; entities with equal masks share a table.
void WriteToLua(const EntityComponentMask* records, uint64_t count, LuaRef table);
} // namespace ComponentsPerEntity
