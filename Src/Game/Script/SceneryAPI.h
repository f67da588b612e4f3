// api.scenery of a world's game script set: stacking a grid object on the grid props below it,
// the ray search for the prop it may stand on, the two surface snaps, the vertical grid setting and
// the alignment and surface placement constants. Script thread only; the binding takes no lock.
#pragma once

#include "script/host/binding/LuaAPI.h"

class GameEditorServices;

namespace Game::LuaScript::API
{
class Scenery final : public Kestro::LuaScript::LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    void Initialise(ScriptContext* context) override { LuaAPI::Initialise(context); }

    // The world's editor services; null without a world.
    GameEditorServices* Services();
};
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::Scenery, "Game::LuaScript::API::Scenery", nullptr);
