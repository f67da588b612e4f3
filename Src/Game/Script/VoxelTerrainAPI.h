// The voxelterrain field of a world's game script set: ray casts, sphere sweeps, coarse tests,
// point and sphere classification, bounds, voxel coordinates and gradients of the world's voxel
// terrains, the primary terrain, terrain bodies in physics worlds and the token of the last
// terrain load from a save. Classifications reach scripts with the sign flipped (Outside 1,
// Inside -1). The class keeps no state of its own. Script thread only.
#pragma once

#include "script/host/binding/LuaAPI.h"

namespace Game::Terrain
{
class VoxelTerrainComponentManager;
class VoxelTerrainSerialisationComponentManager;
}

namespace Kestro::LuaScript::API
{
class VoxelTerrain final : public LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    void Initialise(ScriptContext* context) override;

    // The world's "VoxelTerrain" and "VoxelTerrainSerialisation" managers; null without a world or
    // when the name holds a stand-in. Looked up on first use: the set gets its world before the
    // world makes its managers.
    ::Game::Terrain::VoxelTerrainComponentManager* Terrains();
    ::Game::Terrain::VoxelTerrainSerialisationComponentManager* Serialisation();

private:
    void Resolve();
    bool m_resolved = false;
    ::Game::Terrain::VoxelTerrainComponentManager* m_terrains = nullptr;
    ::Game::Terrain::VoxelTerrainSerialisationComponentManager* m_serialisation = nullptr;
};
} // namespace Kestro::LuaScript::API

KESTRO_LUA_CLASS(Kestro::LuaScript::API::VoxelTerrain, "Kestro::LuaScript::API::VoxelTerrain", nullptr);
