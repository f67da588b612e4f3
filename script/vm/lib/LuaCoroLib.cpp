// Coroutine library: the script-level face of the machine's coroutines. A resumed thread's
// values always move through the resumer's stack, checked for room before each move.
#include "script/vm/LuaAux.h"
#include "script/vm/lib/LuaLib.h"

namespace Kestro::Lua {

namespace {
lua_State* getco(lua_State* L) {
  lua_State* co = lua_tothread(L, 1);
  luaL_argcheck(L, co != nullptr, 1, "thread expected");
  return co;
}

// Resumes co with narg values from L's top; returns the result count or -1 with the error on L.
int auxresume(lua_State* L, lua_State* co, int narg) {
  if (!lua_checkstack(co, narg)) {
    lua_pushliteral(L, "too many arguments to resume");
    return -1;
  }
  if (lua_status(co) == LUA_OK && lua_gettop(co) == 0) {
    lua_pushliteral(L, "cannot resume dead coroutine");
    return -1;
  }
  lua_xmove(L, co, narg);
  int status = lua_resume(co, L, narg);
  if (status == LUA_OK || status == LUA_YIELD) {
    int nres = lua_gettop(co);
    if (!lua_checkstack(L, nres + 1)) {
      lua_pop(co, nres);
      lua_pushliteral(L, "too many results to resume");
      return -1;
    }
    lua_xmove(co, L, nres);
    return nres;
  }
  lua_xmove(co, L, 1);
  return -1;
}

int luaB_coresume(lua_State* L) {
  lua_State* co = getco(L);
  int r = auxresume(L, co, lua_gettop(L) - 1);
  if (r < 0) {
    lua_pushboolean(L, 0);
    lua_insert(L, -2);
    return 2;
  }
  lua_pushboolean(L, 1);
  lua_insert(L, -(r + 1));
  return r + 1;
}

int luaB_auxwrap(lua_State* L) {
  lua_State* co = lua_tothread(L, lua_upvalueindex(1));
  int r = auxresume(L, co, lua_gettop(L));
  if (r < 0) {
    int t = lua_type(L, -1);
    if (t == LUA_TSTRING || t == LUA_TNUMBER) {
      luaL_where(L, 1);
      lua_insert(L, -2);
      lua_concat(L, 2);
    }
    return lua_error(L);
  }
  return r;
}

int luaB_cocreate(lua_State* L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  lua_State* NL = lua_newthread(L);
  lua_pushvalue(L, 1);
  lua_xmove(L, NL, 1);
  return 1;
}

int luaB_cowrap(lua_State* L) {
  luaB_cocreate(L);
  lua_pushcclosure(L, luaB_auxwrap, 1);
  return 1;
}

int luaB_yield(lua_State* L) { return lua_yield(L, lua_gettop(L)); }

int luaB_costatus(lua_State* L) {
  lua_State* co = getco(L);
  if (L == co) {
    lua_pushliteral(L, "running");
    return 1;
  }
  switch (lua_status(co)) {
    case LUA_YIELD:
      lua_pushliteral(L, "suspended");
      break;
    case LUA_OK: {
      lua_Debug ar;
      if (lua_getstack(co, 0, &ar) > 0)
        lua_pushliteral(L, "normal");
      else if (lua_gettop(co) == 0)
        lua_pushliteral(L, "dead");
      else
        lua_pushliteral(L, "suspended");
      break;
    }
    default:
      lua_pushliteral(L, "dead");
      break;
  }
  return 1;
}

int luaB_yieldable(lua_State* L) {
  lua_pushboolean(L, lua_isyieldable(L));
  return 1;
}

int luaB_corunning(lua_State* L) {
  int ismain = lua_pushthread(L);
  lua_pushboolean(L, ismain);
  return 2;
}

const luaL_Reg co_funcs[] = {{"create", luaB_cocreate},   {"resume", luaB_coresume},
                             {"running", luaB_corunning}, {"status", luaB_costatus},
                             {"wrap", luaB_cowrap},       {"yield", luaB_yield},
                             {"isyieldable", luaB_yieldable}, {nullptr, nullptr}};
}  // namespace

lua_CFunction luaL_coroutinecreate() { return luaB_cocreate; }

int luaopen_coroutine(lua_State* L) {
  luaL_newlib(L, co_funcs);
  return 1;
}

}  // namespace Kestro::Lua
