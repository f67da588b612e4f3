// Engine calls into scripts: one operation calls a function or resumes a coroutine, and the
// making of coroutines whose body is always a script function.
#include "script/host/LuaRef.h"
#include "script/host/LuaScript.h"

#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/strings/fStringA.h"
#include "script/vm/LuaAux.h"
#include "script/vm/lib/LuaLib.h"

#include <cstring>

using namespace Kestro::Lua;

// Callback errors go to the script host's own channel.
KESTRO_LOG_CHANNEL_EXTERN(g_logLuaManager);

namespace LuaScript
{
bool CallOrResume(lua_State* L, int n, int r)
{
    const int callee = lua_absindex(L, -(n + 1));
    if (lua_type(L, callee) != LUA_TTHREAD)
    {
        lua_callk(L, n, r, 0, nullptr);
        return true;
    }
    lua_State* co = lua_tothread(L, callee);
    int status;
    // Both stacks grow before values move; a stack that cannot grow counts as a failed resume.
    if (co != L && lua_checkstack(co, n))
    {
        lua_xmove(L, co, n);
        status = lua_resume(co, L, n);
    }
    else
    {
        lua_pop(L, n);
        status = LUA_ERRRUN;
    }
    lua_pop(L, 1);
    int available = (status == LUA_OK || status == LUA_YIELD) ? lua_gettop(co) : 0;
    int take = (r < 0 || available < r) ? available : r;
    if (available > take)
        lua_pop(co, available - take);
    if (!lua_checkstack(L, r < 0 ? take : r))
    {
        lua_pop(co, take);
        take = 0;
        if (r >= 0)
            luaL_checkstack(L, r, "too many results to resume");
    }
    lua_xmove(co, L, take);
    for (int i = take; i < r; ++i)
        lua_pushnil(L);
    return true;
}

int CallMultRet(lua_State* L, int n)
{
    const int before = lua_gettop(L);
    CallOrResume(L, n, LUA_MULTRET);
    return lua_gettop(L) - before + n + 1;
}

bool RunProtectedCall(lua_State* L, void (*body)(lua_State*, void*), void* context, fStringA& message)
{
    struct Call
    {
        void (*body)(lua_State*, void*);
        void* context;
    } call{body, context};
    const int top = lua_gettop(L);
    lua_pushcfunction(L, [](lua_State* S) -> int {
        Call* c = static_cast<Call*>(lua_touserdata(S, 1));
        lua_settop(S, 0);
        c->body(S, c->context);
        return 0;
    });
    lua_pushlightuserdata(L, &call);
    const bool ok = lua_pcall(L, 1, 0, 0) == LUA_OK;
    if (!ok)
        message = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object is not a string)";
    lua_settop(L, top);
    return ok;
}

bool CallProtected(lua_State* L, int n, const char* what)
{
    const int base = lua_gettop(L) - n - 1;
    // The callee and its arguments move above a small trampoline, so that a coroutine callee is
    // resumed exactly as an unprotected call would resume it.
    lua_pushcfunction(L, [](lua_State* S) -> int {
        CallOrResume(S, lua_gettop(S) - 1, 0);
        return 0;
    });
    lua_insert(L, base + 1);
    if (lua_pcall(L, n + 1, 0, 0) == LUA_OK)
        return true;
    const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object is not a string)";
    fLogError(g_logLuaManager, "LuaManager", "%s: %s", what ? what : "callback", text);
    lua_settop(L, base);
    return false;
}

LuaRef& NewCoroutine(LuaRef& out, lua_State* L, LuaRef& function)
{
    // The library's own function: scripts may have replaced the table's field with anything.
    lua_pushcfunction(L, luaL_coroutinecreate());

    function.Push(L);
    if (lua_iscfunction(L, -1))
    {
        // A C body is wrapped in a script function so coroutine rules for script bodies hold.
        static const char kWrapper[] = "local cfunc = ...; return function(...) return cfunc(...) end";
        static_assert(sizeof kWrapper - 1 == 61);
        luaL_loadbufferx(L, kWrapper, sizeof kWrapper - 1, kWrapper, nullptr);
        lua_insert(L, -2);
        lua_call(L, 1, 1);
    }
    lua_call(L, 1, 1);
    LuaRef::Pop(out, L);
    function.Release();
    return out;
}
} // namespace LuaScript
