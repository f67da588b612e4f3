// The engine physics script class: registration, binding and the managers its Initialise caches.
#include "scripting/engine/PhysicsAPI.h"

#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "script/host/binding/ScriptContext.h"
#include "scripting/engine/EngineScriptServices.h"

namespace Kestro::LuaScript::API
{
void Physics::RegisterModule(LuaStateHandle stateHandle) { ::LuaScript::PreloadModule<Physics>(stateHandle->State()); }

void Physics::BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) { BindAs<Physics>(L, table, name); }

// Both pointers are assigned on every call, so a context without a ComponentManagerSet clears what
// an earlier context left behind instead of keeping managers of a world that may be gone.
void Physics::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    const ComponentManagerSet* managers = EngineScript::FindService<ComponentManagerSet>(context);
    // This manager is looked up by its string name, the skeleton manager by a finder of its own;
    // without a set neither search runs.
    m_physicsWorld = managers ? FindComponentManagerByName(*managers, "PhysicsWorld") : nullptr;
    m_physicsSkeleton = managers ? FindComponentManager_PhysicsSkeleton(*managers) : nullptr;
}
} // namespace Kestro::LuaScript::API

void LuaScript::ClassInfo<Kestro::LuaScript::API::Physics>::Register(Kestro::Lua::lua_State* L)
{
    // Methods for scripts would be set on this table after it is created.
    CreateClassTable<Kestro::LuaScript::API::Physics>(L);
}
