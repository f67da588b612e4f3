// A set of scripting-interface objects known by short names, published to scripts behind wrapper
// tables: the engine-wide set as the global `api`, a world's set in a table of that world. The set
// keeps every box it bound and empties it when destroyed, so a script that kept a wrapper or a
// method meets the missing-object error instead of a freed object.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/strings/fStringA.h"
#include "script/host/binding/LuaAPI.h"

#include <cstdint>

class ScriptAPIOwner;
class ScriptContext;

struct ScriptAPINameLess
{
    bool operator()(const fStringA& a, const fStringA& b) const { return fStringA::Less(a, b); }
};

class ScriptAPIs
{
public:
    ScriptAPIs() = default;
    ScriptAPIs(const ScriptAPIs&) = delete;
    ScriptAPIs& operator=(const ScriptAPIs&) = delete;

    // Connect of every object.
    virtual void ForwardLast();
    virtual ~ScriptAPIs();
    // Joins the owner's content listeners; derived sets fill the name map here.
    virtual void Attach(ScriptAPIOwner* owner);
    virtual void Detach();
    virtual void Advance(int64_t rawStep, int64_t scaledStep);
    virtual ScriptContext* GetContext() const { return m_context; }
    // Initialises every object, in name order, when the context changes.
    virtual void SetContext(ScriptContext* context);
    virtual ScriptAPIOwner* GetOwner() const { return m_owner; }

    // The global `api` (registered and bound once, by the first set), then WrapModules.
    void AttachToState(LuaStateHandle stateHandle);
    // Withdraws `api` when this set built it.
    void DetachFromState(LuaStateHandle stateHandle);
    void WrapModules(LuaStateHandle stateHandle);
    void UnregisterModules(LuaStateHandle stateHandle);
    void AttachToTable(LuaStateHandle stateHandle, const LuaRef& table);
    void WrapModulesInTable(LuaStateHandle stateHandle, const LuaRef& table);

    bool IsAttached() const { return m_attached; }
    // Adds an object under its name; the derived set owns the object.
    void AddModule(const char* name, Kestro::LuaScript::LuaAPI* object);
    Kestro::LuaScript::LuaAPI* FindModule(const char* name) const;
    // OnWorldDestroyed of every object; a context that still answers for the world is dropped
    // first, so no object works on it afterwards.
    void NotifyWorldDestroyed(const void* world, uint32_t worldTypeId);

private:
    // BindModule, keeping the box it stored.
    void Bind(Kestro::Lua::lua_State* L, const LuaRef& table, const fStringA& name, Kestro::LuaScript::LuaAPI* object);
    void Wrap(LuaStateHolder* holder, const LuaRef* table);

    ScriptAPIOwner* m_owner = nullptr;
    ScriptContext* m_context = nullptr;
    fTreeMap<fStringA, Kestro::LuaScript::LuaAPI*, ScriptAPINameLess> m_names;
    fArray<Kestro::LuaScript::LuaAPI*> m_wrapped;
    bool m_attached = false;
    // Records of the boxes this set bound (one reference each).
    fArray<frLuaValueImpl*> m_boxes;
};
