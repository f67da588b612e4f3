// api.gameterrain of a world's game script set: the vertical ground search, terrain strokes built
// as change lists of brush operations on an entity's terrain editor and handed to an undo change
// list, the auto-painting settings every auto-paint stroke copies, and the result constants of the
// ground tests and unembedding. The world's "VoxelTerrain" and "TerrainEditor" managers are looked up on first use.
// Script thread only; the binding takes no lock.
#pragma once

#include "Src/Game/TerrainEditor/TerrainBrushOperation.h"
#include "script/host/binding/LuaAPI.h"

namespace Game::Terrain
{
class TerrainEditorComponentManager;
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
    // Null without a world or without its "TerrainEditor" manager.
    Game::Terrain::TerrainEditorComponentManager* TerrainEditors();

    // Defaults when the object is built and after ResetAutoPainting.
    Game::Terrain::AutoPaintSettings autoPaint;

private:
    bool m_resolved = false;
    Game::Terrain::VoxelTerrainComponentManager* m_terrains = nullptr;
    bool m_editorsResolved = false;
    Game::Terrain::TerrainEditorComponentManager* m_editors = nullptr;
};
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::Terrain, "Game::LuaScript::API::Terrain", nullptr);
