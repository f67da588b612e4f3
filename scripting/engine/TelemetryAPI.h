// api.telemetry: Send turns its arguments into one platform telemetry event: a text event, or a
// map event from key/value pairs or a table, nested tables as nested maps. A table already open
// on the current nesting path is refused, so a table that holds itself sends nothing. The class
// keeps no state; game thread only.
#pragma once

#include "script/host/binding/LuaAPI.h"

namespace Kestro::LuaScript::API
{
class Telemetry : public LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
};
} // namespace Kestro::LuaScript::API

KESTRO_LUA_CLASS(Kestro::LuaScript::API::Telemetry, "Kestro::LuaScript::API::Telemetry", nullptr);
