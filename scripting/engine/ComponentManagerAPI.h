// api.componentmanager: component-manager and feature names and ids of the world's registries,
// the features a manager provides or requires (declared only while the world runs that manager's
// Configure step) and manual feature activation. Script thread only.
#pragma once

#include "script/host/binding/LuaAPI.h"

struct ComponentRegistries;
class ComponentManagerSet;

namespace Kestro::LuaScript::API
{
class ComponentManager : public LuaAPI
{
public:
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    // The world's registries and manager set; both null without a context.
    void Initialise(ScriptContext* context) override;

    ComponentRegistries* Registries() const { return m_registries; }
    ComponentManagerSet* Managers() const { return m_managers; }

private:
    ComponentRegistries* m_registries = nullptr;
    ComponentManagerSet* m_managers = nullptr;
};
} // namespace Kestro::LuaScript::API

KESTRO_LUA_CLASS(Kestro::LuaScript::API::ComponentManager, "Kestro::LuaScript::API::ComponentManager", nullptr);
