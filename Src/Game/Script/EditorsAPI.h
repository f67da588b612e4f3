// api.editors of a world's game script set: the class that starts an undoable building edit by
// making an undo operations hierarchy. The editor script types (hierarchy, move object, group
// container, part set, local grid) have files of their own. Script thread only; no lock.
#pragma once

#include "script/host/binding/LuaAPI.h"

class GameEditorServices;

namespace Game::LuaScript::API
{
class Editors final : public Kestro::LuaScript::LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    void Initialise(ScriptContext* context) override;

    // The world's editor services; null without a world.
    GameEditorServices* Services();
};
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::Editors, "Game::LuaScript::API::Editors", nullptr);
