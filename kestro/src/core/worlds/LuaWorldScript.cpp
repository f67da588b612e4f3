// World scripts as module tables of the main script state, and the world script host.
#include "kestro/src/core/worlds/LuaWorldScript.h"

#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/world/WorldLog.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaScript.h"
#include "script/host/ScriptModules.h"
#include "script/host/LuaStateHolder.h"

#include <new>

using namespace Kestro::Lua;

namespace
{
// Runs functions of a script module's table on the main script state, and switches the world and
// resource context those calls see. Create keeps the table; HasFunction and Call look a function
// up through PushFunction, as ResumeCoroutine does when it holds no suspended coroutine. Modules
// resolve through the holder's symbol source, so the host's context must be set before
// CreateWorldScript.
const char* ErrorText(lua_State* L)
{
    return lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object is not a string)";
}
} // namespace

// The stack height is restored on failure and success alike, so nothing piles up on the shared
// state. A missing tryrequire fails inside lua_pcall like a script error.
LuaWorldScript* LuaWorldScript::Create(LuaStateHolder* holder, const char* module)
{
    if (!holder || !module)
        return nullptr;
    lua_State* L = holder->State();
    const int top = lua_gettop(L);
    lua_getglobal(L, "tryrequire");
    lua_pushstring(L, module);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK)
    {
        fLogWorldError("world script %s: %s", module, ErrorText(L));
        lua_settop(L, top);
        return nullptr;
    }
    if (lua_type(L, -1) != LUA_TTABLE)
    {
        fLogWorldError("world script %s: the module gives no table", module);
        lua_settop(L, top);
        return nullptr;
    }
    LuaRef table;
    LuaRef::Pop(table, L);
    lua_settop(L, top);
    return new (std::nothrow) LuaWorldScript(holder, module, static_cast<LuaRef&&>(table));
}

LuaWorldScript::LuaWorldScript(LuaStateHolder* holder, const char* module, LuaRef&& table)
    : m_holder(holder), m_module(module), m_table(static_cast<LuaRef&&>(table))
{
    m_holder->AddRef();
}

LuaWorldScript::~LuaWorldScript()
{
    // Both references go before the holder's: members are destroyed after this body, by when the
    // state they point into may be gone.
    m_coroutine.Release();
    m_table.Release();
    m_holder->Release();
}

// The lookup runs inside a small C function so that an error from __index lands in lua_pcall. That
// function gets the table at 1 and the name on top. An error and a non-function both leave one
// value, hence the single pop.
bool LuaWorldScript::PushFunction(const char* name)
{
    lua_State* L = m_holder->State();
    lua_pushcfunction(L, [](lua_State* S) -> int {
        lua_gettable(S, 1);
        return 1;
    });
    m_table.Push(L);
    lua_pushstring(L, name);
    if (lua_pcall(L, 2, 1, 0) != LUA_OK || lua_type(L, -1) != LUA_TFUNCTION)
    {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

bool LuaWorldScript::HasFunction(const char* name)
{
    if (!PushFunction(name))
        return false;
    lua_pop(m_holder->State(), 1);
    return true;
}

void LuaWorldScript::Call(const char* name)
{
    lua_State* L = m_holder->State();
    const int top = lua_gettop(L);
    if (!PushFunction(name))
        return;
    m_table.Push(L);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK)
        fLogWorldError("world script %s: %s: %s", m_module.CStr(), name, ErrorText(L));
    lua_settop(L, top);
}

// True means the coroutine yielded and wants another call; false means it ended, failed or could
// not start. The name counts only when no coroutine is held, and after false the next call starts
// afresh.
bool LuaWorldScript::ResumeCoroutine(const char* name)
{
    lua_State* L = m_holder->State();
    if (!m_coroutine.Impl() || m_coroutine.IsNil())
    {
        if (!PushFunction(name))
            return false;
        LuaRef function;
        LuaRef::Pop(function, L);
        LuaScript::NewCoroutine(m_coroutine, L, function);
    }
    m_coroutine.Push(L);
    lua_State* co = lua_tothread(L, -1);
    lua_pop(L, 1);
    if (!co)
    {
        m_coroutine.Release();
        return false;
    }
    // The table goes along on each resume: the function's argument the first time, what its yield
    // returns afterwards.
    m_table.Push(L);
    lua_xmove(L, co, 1);
    const int status = lua_resume(co, L, 1);
    if (status == LUA_YIELD)
    {
        // Yielded values are dropped, so the next resume passes the table alone.
        lua_settop(co, 0);
        return true;
    }
    if (status != LUA_OK)
        fLogWorldError("world script %s: %s: %s", m_module.CStr(), name, ErrorText(co));
    m_coroutine.Release();
    return false;
}

bool LuaWorldScript::GetTable(LuaRef& out)
{
    out = m_table;
    return true;
}

LuaWorldScriptHost::LuaWorldScriptHost(LuaStateHolder* holder)
    : m_holder(holder), m_defaultSource(holder ? holder->SymbolSource() : nullptr)
{
    if (m_holder)
        m_holder->AddRef();
}

LuaWorldScriptHost::~LuaWorldScriptHost()
{
    if (m_holder)
        m_holder->Release();
}

void LuaWorldScriptHost::SetCurrentWorld(const WorldServiceTable* world)
{
    if (world == m_world)
        return;
    // Stored before the loop, so a listener asking for the current world gets the new one.
    m_world = world;
    for (uint64_t i = 0; i < m_listeners.Count(); ++i)
        m_listeners[i]->OnCurrentWorldChanged(world);
}

void LuaWorldScriptHost::AddListener(CurrentWorldListener* listener)
{
    m_listeners.PushBack(listener);
}

void LuaWorldScriptHost::RemoveListener(CurrentWorldListener* listener)
{
    // Only the first match goes: a listener added twice still hears each change once.
    for (uint64_t i = 0; i < m_listeners.Count(); ++i)
        if (m_listeners[i] == listener)
        {
            m_listeners.Erase(i);
            return;
        }
}

void LuaWorldScriptHost::SetCurrentResourceContext(ResourceContext* context)
{
    m_context = context;
    if (m_holder)
        m_holder->SetSymbolSource(context ? static_cast<ResourceProvider*>(context) : m_defaultSource);
}

void LuaWorldScriptHost::AddRef()
{
    if (m_holder)
        m_holder->AddRef();
}

void LuaWorldScriptHost::Release()
{
    if (m_holder)
        m_holder->Release();
}

WorldScript* LuaWorldScriptHost::CreateWorldScript(const char* module)
{
    return LuaWorldScript::Create(m_holder, module);
}

int32_t LuaWorldScriptHost::CompletedCollectionCycles()
{
    return int32_t(Kestro::LuaManager::CompletedCycles());
}

void LuaWorldScriptHost::CollectionStep()
{
    Kestro::LuaManager::CollectStep();
}

void LuaWorldScriptHost::FinishCollections()
{
    // An unloading world's archives have gone: their modules' values go before the collections.
    if (m_holder)
        ScriptModules::ReleaseUnloaded(m_holder->State());
    // Two passes, since Lua runs an object's finalizer in one cycle and frees its memory in a
    // later one.
    Kestro::LuaManager::FullCollections(2);
}
