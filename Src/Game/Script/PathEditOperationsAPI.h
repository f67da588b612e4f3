// api.patheditoperations of a world's game script set: the path tools' edit operations (deleting
// parts and ends, leading segments, joins of ends, junctions and ride platforms), each designed in
// a copy of the given change list and handed back in a result table; the edit context read back
// from a path system. Script thread only.
#pragma once

#include "script/host/binding/LuaAPI.h"

namespace Game::PathsLib
{
class PathSystemComponentManager;
}

namespace Game::LuaScript::API
{
class PathEditOperations final : public Kestro::LuaScript::LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    void Initialise(ScriptContext* context) override;

    // Looked up on first use: the set gets its world before the world makes its managers.
    PathsLib::PathSystemComponentManager* PathSystems();

private:
    bool m_resolved = false;
    PathsLib::PathSystemComponentManager* m_systems = nullptr;
};
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::PathEditOperations, "Game::LuaScript::API::PathEditOperations", nullptr);
