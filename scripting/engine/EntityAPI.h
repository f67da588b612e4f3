// api.entity: entities of the world the set serves (creation, destruction, component additions
// and removals through the entity and prefab managers' queues), compiled prefabs and their
// instances, names and paths. Queued work completes later; scripts poll completion tokens.
// Script thread only; the managers take their own locks.
#pragma once

#include "script/host/binding/LuaAPI.h"

struct ComponentRegistries;
class ComponentRegistry;
class EntityNameComponentManager;

namespace Entity
{
class EntityManagerImpl;
}
namespace Prefabs
{
class PrefabManager;
}
namespace Kestro::PrefabRes
{
struct Prefab;
}

namespace Kestro::LuaScript::API
{
class Entity : public LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    // Looks the world's registries, entity manager, prefab manager and "EntityName" manager up;
    // all null without a context.
    void Initialise(ScriptContext* context) override;
    // Empties the boxes of the prefabs compiled in the world: its prefab manager frees them, and
    // an instance request with an emptied box is refused as a script error.
    void OnWorldDestroyed(const void* world) override;
    ~Entity() override;
    // Files a compiled prefab's box (on the stack top) under the world the set serves.
    void KeepPrefabBox(Kestro::Lua::lua_State* L);

    ComponentRegistries* Registries() const { return m_registries; }
    ::Entity::EntityManagerImpl* EntityManager() const { return m_entityManager; }
    Prefabs::PrefabManager* PrefabManager() const { return m_prefabManager; }
    EntityNameComponentManager* EntityNames() const { return m_entityNames; }

private:
    ComponentRegistries* m_registries = nullptr;
    ::Entity::EntityManagerImpl* m_entityManager = nullptr;
    Prefabs::PrefabManager* m_prefabManager = nullptr;
    EntityNameComponentManager* m_entityNames = nullptr;
    // World (light userdata) -> weak-keyed table of the boxes compiled there.
    LuaRef m_prefabBoxes;
};
} // namespace Kestro::LuaScript::API

KESTRO_LUA_CLASS(Kestro::LuaScript::API::Entity, "Kestro::LuaScript::API::Entity", nullptr);
// A compiled prefab as scripts hold it: no methods, no collection handler (the prefab manager owns
// it); DestroyPrefab empties the box.
KESTRO_LUA_CLASS(Kestro::PrefabRes::Prefab, "Kestro::PrefabRes::Prefab", nullptr);
