// api.gameterrain of a world's game script set: the terrain's ground queries (the vertical ground
// search for now) and the result constants of the ground tests and unembedding. The world's
// "VoxelTerrain" manager is looked up on first use. Script thread only; the queries take no lock.
#pragma once

#include "script/host/binding/LuaAPI.h"

namespace Game::Terrain
{
class VoxelTerrainComponentManager;
}

namespace Game::LuaScript::API
{
class Terrain final : public Kestro::LuaScript::LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    void Initialise(ScriptContext* context) override;

    // Null without a world or without its "VoxelTerrain" manager.
    Game::Terrain::VoxelTerrainComponentManager* VoxelTerrains();

private:
    bool m_resolved = false;
    Game::Terrain::VoxelTerrainComponentManager* m_terrains = nullptr;
};
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::Terrain, "Game::LuaScript::API::Terrain", nullptr);
