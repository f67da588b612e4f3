// The two conversions between interface data values and script values that every interface
// script class uses. Arrays reach scripts as tables keyed by the strings "1", "2", ...; script
// tables come back as objects whose members are named by the keys' text.
// A script table that holds itself somewhere below, or nests deeper than kMaxScriptNesting,
// converts with null values at the cycle and past the limit, so no table can exhaust the stack.
// Main script state, game thread.
#pragma once

#include "interface/movies/UIDataValue.h"

#include <cstdint>

namespace Kestro::Lua
{
struct lua_State;
}

namespace Kestro::UserInterface
{
constexpr uint32_t kMaxScriptNesting = UIDataValue::kMaxNesting;

// Argument index (from 0) of a movie event's data array; null when absent or not an array.
inline UIDataValue* EventArgument(const UIDataValueRef& data, uint32_t index)
{
    return data && data->GetKind() == UIDataValue::kArray && index < data->Count() ? data->At(index) : nullptr;
}

// Pushes exactly one value: nil for an empty handle, null and kit values.
void PushScriptValue(Kestro::Lua::lua_State* L, const UIDataValue* value);
// The value at the index (none: a null value); empty only when the value pool is out of blocks.
UIDataValueRef FromScriptValue(Kestro::Lua::lua_State* L, int index);
}  // namespace Kestro::UserInterface
