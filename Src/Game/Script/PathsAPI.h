// api.paths of a world's game script set: the primary path system, the path edit context, picking
// parts under a ray, building loose segments, junctions and plaza fills, change lists and the
// join part links, path resources and the load's completion. Script thread only.
#pragma once

#include "Src/Game/Script/PathScriptBinding.h"
#include "kestro/src/core/strings/fStringA.h"

class SpatialDatabase;

namespace Game::PathsLib
{
class PathSystemComponentManager;
class PathJoinPartComponentManager;
class PathSystem;
} // namespace Game::PathsLib

namespace Entity
{
class EntityManagerImpl;
}

namespace Game::LuaScript::API
{
class Paths final : public Kestro::LuaScript::LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    void Initialise(ScriptContext* context) override;

    // Looked up on first use: the set gets its world before the world makes its managers.
    PathsLib::PathSystemComponentManager* PathSystems();
    PathsLib::PathJoinPartComponentManager* JoinParts();
    SpatialDatabase* Spatial();
    Entity::EntityManagerImpl* Entities();
    // The path system of the primary path system entity, or null.
    PathsLib::PathSystem* PrimarySystem();

    // The names GetPathSoundsFromChangeList hands out (placing, then removing).
    const fStringA& FirstSoundName() const { return m_firstSound; }
    const fStringA& SecondSoundName() const { return m_secondSound; }

private:
    void Resolve();
    bool m_resolved = false;
    PathsLib::PathSystemComponentManager* m_systems = nullptr;
    PathsLib::PathJoinPartComponentManager* m_joins = nullptr;
    SpatialDatabase* m_spatial = nullptr;
    Entity::EntityManagerImpl* m_entities = nullptr;
    fStringA m_firstSound;
    fStringA m_secondSound;
};
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::Paths, "Game::LuaScript::API::Paths", nullptr);
