// The world script's Load coroutine and the script class of the loader object.
#include "kestro/src/core/worlds/WorldScriptLoader.h"

#include "kestro/src/core/world/WorldLog.h"
#include "kestro/src/core/worlds/World.h"
#include "kestro/src/core/worlds/WorldLoader.h"
#include "script/host/LuaScript.h"
#include "script/host/LuaStateHolder.h"
#include "script/vm/LuaAux.h"

using namespace Kestro::Lua;

namespace
{
// Marks the class table; its address is the type key no script can name.
const char kLoaderTypeKey = 0;
} // namespace

// A null holder is accepted: nothing is registered and Start then never makes a coroutine.
// Otherwise one reference is taken here and given back at the end of the destructor.
WorldScriptLoader::WorldScriptLoader(WorldLoader* loader, LuaStateHolder* holder) : m_loader(loader), m_holder(holder)
{
    if (m_holder)
    {
        m_holder->AddRef();
        RegisterPreload(m_holder->State());
    }
}

WorldScriptLoader::~WorldScriptLoader()
{
    // Lua's collector owns the userdata block, so a script that kept it can use it after this
    // object is gone. Nulling the stored pointer makes GetWorldName raise an argument error from
    // then on.
    if (m_object.Impl())
    {
        lua_State* L = m_object.State();
        m_object.Push(L);
        if (auto** slot = static_cast<WorldLoader**>(lua_touserdata(L, -1)))
            *slot = nullptr;
        lua_pop(L, 1);
    }
    // Member destructors run after this body, hence after m_holder->Release(), so the Lua
    // references are dropped by hand while the holder's reference is still held.
    m_object.Release();
    m_coroutine.Release();
    m_scriptTable.Release();
    if (m_holder)
        m_holder->Release();
}

void WorldScriptLoader::Start(const LuaRef& scriptTable, const char* name)
{
    // Dropped before the checks, so each early return leaves HasCoroutine false.
    m_coroutine.Release();
    if (!m_holder || scriptTable.Type() != LUA_TTABLE)
        return;
    lua_State* L = m_holder->State();
    // An indexed read (a class may serve the function through __index), protected because a
    // metamethod may raise.
    lua_pushcfunction(L, [](lua_State* S) -> int {
        lua_gettable(S, 1);
        return 1;
    });
    scriptTable.Push(L);
    lua_pushstring(L, name);
    // Either failure leaves exactly one value, the error object or a result that is no function,
    // so one pop balances the stack.
    if (lua_pcall(L, 2, 1, 0) != LUA_OK || lua_type(L, -1) != LUA_TFUNCTION)
    {
        lua_pop(L, 1);
        return;
    }
    LuaRef function;
    LuaRef::Pop(function, L);
    m_scriptTable = scriptTable;
    LuaScript::NewCoroutine(m_coroutine, L, function);
}

void WorldScriptLoader::Resume()
{
    // A coroutine exists only after Start found a holder, so m_holder needs no check of its own
    // below.
    if (!HasCoroutine() || !m_loader || !m_loader->world)
        return;
    World& world = *m_loader->world;
    WorldScriptScope scope(world.CreateParams().scriptHost, &world.GetServiceTable(), world.GetResourceContext());
    lua_State* L = m_holder->State();
    m_coroutine.Push(L);
    lua_State* co = lua_tothread(L, -1);
    // Popping the thread does not expose it to collection: m_coroutine still refers to it.
    lua_pop(L, 1);
    if (!co)
    {
        m_coroutine.Release();
        return;
    }
    m_scriptTable.Push(L);
    PushLoaderObject(L);
    // On the first resume these two values are the arguments of Load; on later ones they are what
    // the script's yield returns.
    lua_xmove(L, co, 2);
    const int status = lua_resume(co, L, 2);
    // A normal return and an error both end the coroutine; only the error is logged.
    if (status != LUA_YIELD)
    {
        if (status != LUA_OK)
            fLogWorldError("world %s: Load: %s", world.Name().CStr(),
                           lua_type(co, -1) == LUA_TSTRING ? lua_tostring(co, -1) : "(error object is not a string)");
        m_coroutine.Release();
        return;
    }
    // Values the script passed to yield are discarded, so the next resume finds just its own two
    // arguments.
    lua_settop(co, 0);
}

void WorldScriptLoader::PushLoaderObject(lua_State* L)
{
    // Made once and reused, so the script gets the same userdata at each resume.
    if (!m_object.Impl())
    {
        auto** slot = static_cast<WorldLoader**>(lua_newuserdata(L, sizeof(WorldLoader*)));
        *slot = m_loader;
        PushClass(L);
        lua_setmetatable(L, -2);
        LuaRef::Pop(m_object, L);
    }
    m_object.Push(L);
}

void WorldScriptLoader::RegisterPreload(lua_State* L)
{
    LuaScript::RegisterPreload(L, kClassName, &Open);
}

void WorldScriptLoader::PushClass(lua_State* L)
{
    lua_getglobal(L, "require");
    lua_pushstring(L, kClassName);
    // Both outcomes leave one table on the stack, which lua_setmetatable in PushLoaderObject
    // needs.
    if (lua_pcall(L, 1, 1, 0) != LUA_OK || lua_type(L, -1) != LUA_TTABLE)
    {
        // Without its class the object still works as a plain userdata; GetWorldName is missing.
        lua_pop(L, 1);
        RegisterPreload(L);
        lua_newtable(L);
    }
}

int WorldScriptLoader::Open(lua_State* L)
{
    LuaScript::RegisterClassTable(L, kClassName, &kLoaderTypeKey, nullptr, nullptr);
    lua_pushcfunction(L, &GetWorldName);
    lua_setfield(L, -2, "GetWorldName");
    return 1;
}

int WorldScriptLoader::GetWorldName(lua_State* L)
{
    // Only a live loader object answers: anything else, or an object whose load has ended.
    WorldLoader* loader = nullptr;
    if (lua_type(L, 1) == LUA_TUSERDATA && lua_getmetatable(L, 1))
    {
        // The key is looked up raw, so no metamethod runs. The block is read as a loader pointer
        // only after this test, because another library's userdata may hold something else.
        const bool ours = lua_rawgetp(L, -1, &kLoaderTypeKey) == LUA_TBOOLEAN;
        lua_pop(L, 2);
        if (ours)
            loader = *static_cast<WorldLoader**>(lua_touserdata(L, 1));
    }
    if (!loader || !loader->world)
        return luaL_argerror(L, 1, "expected a live Kestro::WorldLoaderLua");
    lua_pushstring(L, loader->world->Name().CStr());
    return 1;
}
