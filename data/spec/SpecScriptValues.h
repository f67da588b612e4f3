// Reading and writing the script values of specification tables. A null reference and a reference
// holding nil both count as absent; writing an absent value stores nil.
#pragma once

#include "kestro/src/core/strings/fStringA.h"
#include "script/host/LuaRef.h"

#include <cstdint>

namespace SpecScript
{
bool IsAbsent(const LuaRef& value);
bool IsTable(const LuaRef& value);
// The value's truth as the script sees it (only nil and false are false).
bool ToBool(const LuaRef& value);
// table[key] and table[i]; absent when the value is not a table.
LuaRef GetField(const LuaRef& table, const char* key);
LuaRef GetIndex(const LuaRef& table, int64_t i);
void SetField(const LuaRef& table, const char* key, const LuaRef& value);
void SetIndex(const LuaRef& table, int64_t i, const LuaRef& value);
LuaRef NewTable(Kestro::Lua::lua_State* L);
// The script type name of the value's type tag ("nil" for an absent value).
const char* TypeName(const LuaRef& value);
// The number read as a 32-bit float is a whole number; *out is then its 64-bit integer, 0 when
// it has none (infinite or too large). False for non-numbers and fractions.
bool ToIntegral(const LuaRef& value, int64_t* out);
// Strings as they are, numbers converted; false (and empty) for any other value.
bool ToText(const LuaRef& value, fStringA* out);
// What the script's tostring makes of the value; "nil" for an absent one.
fStringA DisplayText(const LuaRef& value);
} // namespace SpecScript
