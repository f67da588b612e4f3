// api.physics' engine part until the physics runtime exists: an empty class table, and the
// context world's "PhysicsWorld" and "PhysicsSkeleton" managers cached for the methods to come.
// Game thread only.
#pragma once

#include "script/host/binding/LuaAPI.h"

class ComponentManagerBase;

namespace Kestro::LuaScript::API
{
class Physics : public LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    // Finds both managers in the context's component set; null without them.
    void Initialise(ScriptContext* context) override;

    ComponentManagerBase* PhysicsWorld() const { return m_physicsWorld; }
    ComponentManagerBase* PhysicsSkeleton() const { return m_physicsSkeleton; }

private:
    ComponentManagerBase* m_physicsWorld = nullptr;
    ComponentManagerBase* m_physicsSkeleton = nullptr;
};
} // namespace Kestro::LuaScript::API

KESTRO_LUA_CLASS(Kestro::LuaScript::API::Physics, "Kestro::LuaScript::API::Physics", nullptr);
