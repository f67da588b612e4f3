// The game physics script class: the engine module preloaded and required before the game's own
// empty class table, which inherits the engine table's entries.
#include "Src/Game/Script/PhysicsAPI.h"

#include "script/host/binding/LuaBinding.h"
#include "script/vm/Lua.h"

namespace Game::LuaScript::API
{
void Physics::RegisterModule(LuaStateHandle stateHandle)
{
    Kestro::Lua::lua_State* L = stateHandle->State();
    ::LuaScript::PreloadModule<Kestro::LuaScript::API::Physics>(L);
    ::LuaScript::PreloadModule<Physics>(L);
}

void Physics::BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) { BindAs<Physics>(L, table, name); }
} // namespace Game::LuaScript::API

void LuaScript::ClassInfo<Game::LuaScript::API::Physics>::Register(Kestro::Lua::lua_State* L)
{
    using namespace Kestro::Lua;
    RequireType<Kestro::LuaScript::API::Physics>(L);
    CreateClassTable<Game::LuaScript::API::Physics>(L);
    // {__index = engine table} as the class table's metatable: the engine's entries, none copied.
    lua_createtable(L, 0, 1);
    lua_pushvalue(L, -3);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    // The engine table below goes; the class table stays on the top as the module's value.
    lua_remove(L, -2);
}
