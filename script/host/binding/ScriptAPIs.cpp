// Scripting-interface sets: the global `api`, the per-world tables and their wrapper chunks.
#include "script/host/binding/ScriptAPIs.h"

#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"

#include <cstring>

using namespace Kestro::Lua;
using Kestro::LuaScript::LuaAPI;

namespace
{
// The wrapper chunks: each binds the object as `self`, caches what it hands out, refuses
// assignment at the assigning script's line and hides its metatable.
static const char kApiWrapper[] = R"CHUNK(local tableName = ...
local self = api[tableName]
local wrapper = { }
local meta = { }
setmetatable(wrapper, meta)
meta.__index = function(table, key)
					local value = rawget(wrapper, key)
					if not value then
						local method = self[key]
                       if type(method) == "function" then
						    value = function(...) return method(self, ...) end
						else
							value = method
						end
						rawset(wrapper, key, value)
					end
					return value
				end
meta.__newindex = function() error("Scripts may NOT modify the API, by design.", 2) end
meta.__metatable = "Scripts may NOT modify API metatables, by design."
api[tableName] = wrapper
)CHUNK";
// Differs from the chunk above in its calling form: the function drops its first argument, so
// scripts write t.Name:Method(a), which becomes method(self, a), where the `api` form is
// api.Name.Method(a). The first read of a key stores the result in the wrapper, so later changes
// in the bound object do not show; nil and false are looked up again at each read.
static const char kWorldWrapper[] = R"CHUNK(local tableName, apiTable = ...
local wrapper = { }
local self = apiTable[tableName]
local meta = { }
setmetatable(wrapper, meta)
meta.__index = function(table, key)
					local value = rawget(wrapper, key)
					if not value then
						local method = self[key]
                       if type(method) == "function" then
						    value = function(_wrapper,...)
								return method(self, ...)
							end
						else
							value = method
						end
						rawset(wrapper, key, value)
					end
					return value
				end
meta.__newindex = function() error("Scripts may NOT modify the API, by design.", 2) end
meta.__metatable = "Scripts may NOT modify API metatables, by design."
apiTable[tableName] = wrapper
)CHUNK";
} // namespace

// Scripts may still hold the userdata that Bind recorded. Emptying each slot first makes such a
// box stand for no object instead of pointing at a module, and only then is the reference taken by
// Bind given back.
ScriptAPIs::~ScriptAPIs()
{
    for (uint64_t i = 0; i < m_boxes.Count(); ++i)
    {
        frLuaValueImpl* box = m_boxes[i];
        lua_State* L = box->State();
        box->Push(L);
        if (lua_type(L, -1) == LUA_TUSERDATA)
            *static_cast<void**>(lua_touserdata(L, -1)) = nullptr;
        lua_pop(L, 1);
        box->Release();
    }
}

void ScriptAPIs::ForwardLast()
{
    for (auto& entry : m_names)
        entry.Value()->Connect();
}

// A null owner is accepted: the set counts as attached but listens to nothing.
void ScriptAPIs::Attach(ScriptAPIOwner* owner)
{
    m_owner = owner;
    if (owner)
        owner->AddContentListener(this);
    m_attached = true;
}

void ScriptAPIs::Detach()
{
    if (m_owner)
        m_owner->RemoveContentListener(this);
    m_attached = false;
}

void ScriptAPIs::Advance(int64_t rawStep, int64_t scaledStep)
{
    for (auto& entry : m_names)
        entry.Value()->Advance(rawStep, scaledStep);
}

// Each module is initialised again on a change of context, with null as well when the context
// goes; setting the same context again does nothing.
void ScriptAPIs::SetContext(ScriptContext* context)
{
    if (context == m_context)
        return;
    m_context = context;
    for (auto& entry : m_names)
        entry.Value()->Initialise(context);
}

void ScriptAPIs::NotifyWorldDestroyed(const void* world, uint32_t worldTypeId)
{
    if (!world)
        return;
    // Only the world that the current context supplies under this type id takes the context away.
    // That happens first, so the modules have been initialised with null before they hear of the
    // world; they are told of any other world too.
    if (m_context && m_context->FindService(worldTypeId) == world)
        SetContext(nullptr);
    for (auto& entry : m_names)
        entry.Value()->OnWorldDestroyed(world);
}

void ScriptAPIs::AddModule(const char* name, LuaAPI* object)
{
    // A name used twice keeps the later object.
    m_names.FindOrAdd(fStringA(name)) = object;
}

LuaAPI* ScriptAPIs::FindModule(const char* name) const
{
    LuaAPI** found = m_names.FindValue(fStringA(name));
    return found ? *found : nullptr;
}

void ScriptAPIs::Bind(lua_State* L, const LuaRef& table, const fStringA& name, LuaAPI* object)
{
    // BindModule is expected to leave the object's userdata in the table under the name. It is
    // read back and referenced here so that the destructor can empty it, which has to happen
    // before Wrap puts a wrapper table in that place.
    object->BindModule(L, table, name.CStr());
    table.Push(L);
    lua_getfield(L, -1, name.CStr());
    if (lua_type(L, -1) == LUA_TUSERDATA)
    {
        frLuaValueImpl* box = LuaRef::FromStack(L, -1);
        box->AddRef();
        m_boxes.PushBack(box);
    }
    lua_pop(L, 2);
}

// Builds `api` only where the state has none. All modules are registered before the first is
// bound, and the global is set before Wrap, whose chunk looks the modules up through it.
void ScriptAPIs::AttachToState(LuaStateHandle stateHandle)
{
    lua_State* L = stateHandle->State();
    if (lua_getglobal(L, "api") == LUA_TNIL)
    {
        for (auto& entry : m_names)
            entry.Value()->RegisterModule(stateHandle);
        LuaRef table;
        LuaRef::NewTable(table, L);
        table.Push(L);
        // This address marks the table as belonging to this set; DetachFromState compares it
        // before removing anything.
        lua_pushlightuserdata(L, this);
        lua_setfield(L, -2, "owner");
        lua_setglobal(L, "api");
        for (auto& entry : m_names)
            Bind(L, table, entry.Key(), entry.Value());
    }
    lua_pop(L, 1);
    Wrap(stateHandle.Get(), nullptr);
}

void ScriptAPIs::DetachFromState(LuaStateHandle stateHandle)
{
    lua_State* L = stateHandle->State();
    bool owns = false;
    if (lua_getglobal(L, "api") == LUA_TTABLE)
    {
        lua_getfield(L, -1, "owner");
        // An `api` built by another set, or one without the mark, stays in place, and then the
        // modules keep their state handle as well.
        owns = lua_type(L, -1) == LUA_TLIGHTUSERDATA && lua_touserdata(L, -1) == this;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (!owns)
        return;
    lua_pushnil(L);
    lua_setglobal(L, "api");
    UnregisterModules(stateHandle);
}

void ScriptAPIs::WrapModules(LuaStateHandle stateHandle)
{
    Wrap(stateHandle.Get(), nullptr);
}

void ScriptAPIs::WrapModulesInTable(LuaStateHandle stateHandle, const LuaRef& table)
{
    Wrap(stateHandle.Get(), &table);
}

void ScriptAPIs::UnregisterModules(LuaStateHandle stateHandle)
{
    for (auto& entry : m_names)
        entry.Value()->ReleaseStateHandle(stateHandle);
}

// Leaves the raw objects in the table. WrapModulesInTable comes after it, because the chunk takes
// each object from the table by name.
void ScriptAPIs::AttachToTable(LuaStateHandle stateHandle, const LuaRef& table)
{
    lua_State* L = stateHandle->State();
    for (auto& entry : m_names)
    {
        entry.Value()->RegisterModule(stateHandle);
        Bind(L, table, entry.Key(), entry.Value());
    }
}

// Runs the chunk once per module, with the name as argument and, for a world, the table as the
// second. If the chunk does not load, the message is dropped and the modules stay unwrapped.
void ScriptAPIs::Wrap(LuaStateHolder* holder, const LuaRef* table)
{
    lua_State* L = holder->State();
    const char* text = table ? kWorldWrapper : kApiWrapper;
    if (luaL_loadbufferx(L, text, std::strlen(text), table ? "luaapi_perworld" : "api", nullptr) != LUA_OK)
    {
        lua_pop(L, 1);
        return;
    }
    LuaRef chunk;
    LuaRef::Pop(chunk, L);
    for (auto& entry : m_names)
    {
        LuaAPI* object = entry.Value();
        bool wrapped = false;
        // Wrapping twice would put a wrapper round a wrapper, so modules already done are skipped.
        // The record is kept by object, not by table.
        for (uint64_t i = 0; i < m_wrapped.Count() && !wrapped; ++i)
            wrapped = m_wrapped[i] == object;
        if (wrapped)
            continue;
        object->SetOwner(this);
        chunk.Push(L);
        lua_pushstring(L, entry.Key().CStr());
        if (table)
            table->Push(L);
        ::LuaScript::CallOrResume(L, table ? 2 : 1, 0);
        m_wrapped.PushBack(object);
    }
}
