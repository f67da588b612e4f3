// The main script's host and the script instances of worlds.
#include "script/host/binding/LuaScriptHost.h"

#include "script/host/LuaManager.h"
#include "script/host/LuaScript.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/binding/LuaAPI.h"
#include "script/vm/LuaAux.h"

using namespace Kestro::Lua;

namespace
{
LuaStateHolder* MainHolder()
{
    return Kestro::LuaManager::MainStateHolder();
}
} // namespace

LuaScriptInstance::LuaScriptInstance(const char* moduleName) : m_moduleName(moduleName ? moduleName : "")
{
    Load();
}

LuaScriptInstance::~LuaScriptInstance()
{
    Unload();
}

bool LuaScriptInstance::IsFunction(const LuaRef& ref)
{
    return ref.Type() == LUA_TFUNCTION;
}

// The field is referenced before both stack slots are popped, so the result outlives them and the
// stack ends level.
LuaRef LuaScriptInstance::LookUp(const char* name) const
{
    if (m_instance.Type() != LUA_TTABLE)
        return LuaRef();
    lua_State* L = m_instance.State();
    m_instance.Push(L);
    lua_getfield(L, -1, name);
    LuaRef value(LuaRef::FromStack(L, -1));
    lua_pop(L, 2);
    return value;
}

void LuaScriptInstance::Load()
{
    LuaStateHandle holder(MainHolder());
    lua_State* L = holder->State();
    if (m_moduleName.Length() != 0)
        m_module = LuaScript::Require(holder.Get(), m_moduleName.CStr());
    if (m_module.Type() == LUA_TTABLE)
    {
        const int top = lua_gettop(L);
        m_module.Push(L);
        lua_getfield(L, -1, "new");
        // Moves `new` below the module, which becomes its one argument, as in module:new().
        lua_insert(L, -2);
        LuaScript::CallOrResume(L, 1, LUA_MULTRET);
        // The last result becomes the instance: for `return a, b` that is b. With no result the
        // top has not moved and m_instance stays as it was.
        if (lua_gettop(L) > top)
            m_instance = LuaRef(LuaRef::FromStack(L, -1));
        lua_settop(L, top);
    }
    if (m_instance.Type() == LUA_TTABLE)
    {
        // Both are read before Init runs, so a Shutdown that Init itself stores in the instance is
        // not the one Unload calls.
        m_init = LookUp("Init");
        m_shutdown = LookUp("Shutdown");
    }
    if (IsFunction(m_init))
    {
        m_init.Push(L);
        m_instance.Push(L);
        LuaScript::CallOrResume(L, 1, 0);
    }
}

bool LuaScriptInstance::HasFunction(const char* name) const
{
    return IsFunction(LookUp(name));
}

void LuaScriptInstance::Unload()
{
    if (IsFunction(m_shutdown))
    {
        lua_State* L = m_shutdown.State();
        m_shutdown.Push(L);
        m_instance.Push(L);
        LuaScript::CallOrResume(L, 1, 0);
    }
    // Shutdown takes m_instance as self, so the releases come after it. With the name empty, a
    // later Load skips the require.
    m_moduleName = fStringA();
    m_module.Release();
    m_instance.Release();
    m_init.Release();
    m_shutdown.Release();
}

LuaScriptHost::LuaScriptHost(const char* moduleName) : LuaScriptInstance(moduleName)
{
    // After Init, so entries that Init stored in the instance count.
    if (m_instance.Type() == LUA_TTABLE)
    {
        m_advance = LookUp("Advance");
        m_prepareToShutdown = LookUp("PrepareToShutdown");
    }
    // Without a PrepareToShutdown function there is nothing to wait for, and the host counts as
    // prepared from the start.
    m_done = !IsFunction(m_prepareToShutdown);
}

// Runs before the base destructor, so these references are already gone when Unload calls
// Shutdown.
LuaScriptHost::~LuaScriptHost()
{
    m_shutdownCoroutine.Release();
    m_prepareToShutdown.Release();
    m_advance.Release();
}

void LuaScriptHost::Advance(float dt)
{
    if (!IsFunction(m_advance))
        return;
    lua_State* L = m_advance.State();
    m_advance.Push(L);
    m_instance.Push(L);
    lua_pushnumber(L, dt);
    LuaScript::CallOrResume(L, 2, 0);
}

// Runs one step per call and keeps the coroutine between calls. A body that yields twice needs
// three: the first two leave LUA_YIELD, the third sets m_done.
void LuaScriptHost::CallPrepareToShutdown()
{
    if (m_done || !IsFunction(m_prepareToShutdown))
        return;
    lua_State* L = m_prepareToShutdown.State();
    if (m_shutdownCoroutine.Type() != LUA_TTHREAD)
    {
        LuaRef body = m_prepareToShutdown;
        LuaScript::NewCoroutine(m_shutdownCoroutine, L, body);
    }
    const int top = lua_gettop(L);
    m_shutdownCoroutine.Push(L);
    lua_State* co = lua_tothread(L, -1);
    // The body's self on the first call; on later calls, the value that the pending yield returns.
    m_instance.Push(L);
    LuaScript::CallMultRet(L, 1);
    lua_settop(L, top);
    // Any other status, an error included, ends the preparation. The member still references the
    // thread here, so co is valid after the stack was cut.
    if (lua_status(co) == LUA_YIELD)
        return;
    m_shutdownCoroutine.Release();
    m_done = true;
}
