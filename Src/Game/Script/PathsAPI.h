// api.paths of a world's game script set: the primary path system, change lists on a path system,
// the terrain binding, the join part lookups and the load's completion; and the script types of
// path parts ("Game::PathsLib::IPathPart", sixteen read-only queries) and path change lists
// ("Game::PathsLib::PathChangeList", their edits, checks and undo hand-over). Every box holds one
// reference of its object, dropped when the box is collected. Script thread only.
#pragma once

#include "Src/Game/Paths/PathChangeList.h"
#include "script/host/binding/LuaAPI.h"

namespace Game::PathsLib
{
class PathSystemComponentManager;
class PathJoinPartComponentManager;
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
    Entity::EntityManagerImpl* Entities();

private:
    void Resolve();
    bool m_resolved = false;
    PathsLib::PathSystemComponentManager* m_systems = nullptr;
    PathsLib::PathJoinPartComponentManager* m_joins = nullptr;
    Entity::EntityManagerImpl* m_entities = nullptr;
};

namespace PathsScript
{
// The integer rule of the path methods: integers as they are, integral floats and numeric strings
// converted, anything else (and an absent argument) 0.
int64_t IntegerArgument(const ::LuaScript::ArgumentContext& ctx, int i);
// The part's box, or nil.
void PushPart(Kestro::Lua::lua_State* L, PathsLib::IPathPart* part);
// __gc of the part and change-list boxes: each drops its box's reference.
int CollectPart(Kestro::Lua::lua_State* L);
int CollectChangeList(Kestro::Lua::lua_State* L);
} // namespace PathsScript
} // namespace Game::LuaScript::API

KESTRO_LUA_CLASS(Game::LuaScript::API::Paths, "Game::LuaScript::API::Paths", nullptr);
KESTRO_LUA_CLASS(Game::PathsLib::IPathPart, "Game::PathsLib::IPathPart", &Game::LuaScript::API::PathsScript::CollectPart);
KESTRO_LUA_CLASS(Game::PathsLib::PathChangeList, "Game::PathsLib::PathChangeList",
                 &Game::LuaScript::API::PathsScript::CollectChangeList);
