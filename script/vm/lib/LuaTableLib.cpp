// Table library: list operations over tables whose element access may go through "__index",
// "__newindex" and "__len". The sort never reads or writes outside 1..n, whatever the order function.
#include <climits>

#include "script/vm/LuaAux.h"
#include "script/vm/LuaObject.h"
#include "script/vm/LuaState.h"
#include "script/vm/LuaVm.h"
#include "script/vm/lib/LuaLib.h"

namespace Kestro::Lua {

namespace {
using Getter = int (*)(lua_State*, int, lua_Integer);
using Setter = void (*)(lua_State*, int, lua_Integer);

struct Access {
  Getter get = nullptr;
  Setter set = nullptr;
};

bool HasRawMetafield(lua_State* L, const char* field) {
  lua_pushstring(L, field);
  bool present = lua_rawget(L, -2) != LUA_TNIL;
  lua_pop(L, 1);
  return present;
}

// Metamethod accessors where the metatable names them, raw access (on a table) otherwise.
Access Accessors(lua_State* L, int arg, bool wantGet, bool wantSet) {
  Access a;
  if (lua_getmetatable(L, arg)) {
    if (wantGet && HasRawMetafield(L, "__index")) a.get = lua_geti;
    if (wantSet && HasRawMetafield(L, "__newindex")) a.set = lua_seti;
    lua_pop(L, 1);
  }
  if ((wantGet && a.get == nullptr) || (wantSet && a.set == nullptr)) luaL_checktype(L, arg, LUA_TTABLE);
  if (wantGet && a.get == nullptr) a.get = lua_rawgeti;
  if (wantSet && a.set == nullptr) a.set = lua_rawseti;
  return a;
}

int tconcat(lua_State* L) {
  size_t lsep;
  const char* sep = luaL_optlstring(L, 2, "", &lsep);
  Access ta = Accessors(L, 1, true, false);
  lua_Integer i = luaL_optinteger(L, 3, 1);
  lua_Integer last = lua_isnoneornil(L, 4) ? luaL_len(L, 1) : luaL_checkinteger(L, 4);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (; i <= last; i++) {
    ta.get(L, 1, i);
    if (!lua_isstring(L, -1))
      luaL_error(L, "invalid value (%s) at index %d in table for 'concat'", luaL_typename(L, -1),
                 static_cast<int>(i));
    luaL_addvalue(&b);
    if (i != last) luaL_addlstring(&b, sep, lsep);
    if (i == LLONG_MAX) break;
  }
  luaL_pushresult(&b);
  return 1;
}

int maxn(lua_State* L) {
  lua_Number max = 0;
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_pushnil(L);
  while (lua_next(L, 1)) {
    lua_pop(L, 1);
    if (lua_type(L, -1) == LUA_TNUMBER) {
      lua_Number v = lua_tonumber(L, -1);
      if (v > max) max = v;
    }
  }
  lua_pushnumber(L, max);
  return 1;
}

int tinsert(lua_State* L) {
  Access ta = Accessors(L, 1, true, true);
  lua_Integer e = luaL_len(L, 1) + 1;
  lua_Integer pos;
  switch (lua_gettop(L)) {
    case 2:
      pos = e;
      break;
    case 3: {
      pos = luaL_checkinteger(L, 2);
      luaL_argcheck(L, 1 <= pos && pos <= e, 2, "position out of bounds");
      for (lua_Integer i = e; i > pos; i--) {
        ta.get(L, 1, i - 1);
        ta.set(L, 1, i);
      }
      break;
    }
    default:
      return luaL_error(L, "wrong number of arguments to 'insert'");
  }
  ta.set(L, 1, pos);
  return 0;
}

int tremove(lua_State* L) {
  Access ta = Accessors(L, 1, true, true);
  lua_Integer size = luaL_len(L, 1);
  lua_Integer pos = luaL_optinteger(L, 2, size);
  if (pos != size)
    luaL_argcheck(L, 1 <= pos && pos <= size + 1, 1, "position out of bounds");
  ta.get(L, 1, pos);
  for (; pos < size; pos++) {
    ta.get(L, 1, pos + 1);
    ta.set(L, 1, pos);
  }
  lua_pushnil(L);
  ta.set(L, 1, pos);
  return 1;
}

int tmove(lua_State* L) {
  lua_Integer f = luaL_checkinteger(L, 2);
  lua_Integer e = luaL_checkinteger(L, 3);
  lua_Integer t = luaL_checkinteger(L, 4);
  int tt = !lua_isnoneornil(L, 5) ? 5 : 1;
  if (e >= f) {
    Access src = Accessors(L, 1, true, false);
    Access dst = Accessors(L, tt, false, true);
    luaL_argcheck(L, f > 0 || e < LLONG_MAX + f, 3, "too many elements to move");
    lua_Integer n = e - f + 1;
    luaL_argcheck(L, t <= LLONG_MAX - n + 1, 4, "destination wrap around");
    if (t <= f) {
      for (lua_Integer i = 0; i < n; i++) {
        src.get(L, 1, f + i);
        dst.set(L, tt, t + i);
      }
    } else {
      for (lua_Integer i = n - 1; i >= 0; i--) {
        src.get(L, 1, f + i);
        dst.set(L, tt, t + i);
      }
    }
  }
  lua_pushvalue(L, tt);
  return 1;
}

int tpack(lua_State* L) {
  int n = lua_gettop(L);
  lua_createtable(L, n, 1);
  lua_insert(L, 1);
  for (int i = n; i >= 1; i--) lua_rawseti(L, 1, i);
  lua_pushinteger(L, n);
  lua_setfield(L, 1, "n");
  return 1;
}

int tunpack(lua_State* L) {
  Access ta = Accessors(L, 1, true, false);
  lua_Integer i = luaL_optinteger(L, 2, 1);
  lua_Integer e = lua_isnoneornil(L, 3) ? luaL_len(L, 1) : luaL_checkinteger(L, 3);
  if (i > e) return 0;
  lua_Unsigned n = static_cast<lua_Unsigned>(e) - static_cast<lua_Unsigned>(i);
  if (n >= static_cast<lua_Unsigned>(INT_MAX) || !lua_checkstack(L, static_cast<int>(++n)))
    return luaL_error(L, "too many results to unpack");
  for (; i < e; i++) ta.get(L, 1, i);
  ta.get(L, 1, e);
  return static_cast<int>(n);
}

// Quicksort over t[lo..up] with the median of three as pivot; the stack holds t at 1 and
// the optional order function at 2.
struct Sorter {
  lua_State* L;
  Access ta;

  // a (at index ia) before b (at index ib)?
  bool Before(int ia, int ib) {
    if (lua_isnil(L, 2)) return lua_compare(L, ia, ib, LUA_OPLT) != 0;
    lua_pushvalue(L, 2);
    lua_pushvalue(L, ia - 1);
    lua_pushvalue(L, ib - 2);
    lua_call(L, 2, 1);
    bool r = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return r;
  }
  // Pops the top value into t[i] and the one below it into t[j].
  void Set2(lua_Integer i, lua_Integer j) {
    ta.set(L, 1, i);
    ta.set(L, 1, j);
  }

  void Sort(lua_Integer lo, lua_Integer up) {
    while (lo < up) {
      ta.get(L, 1, lo);
      ta.get(L, 1, up);
      if (Before(-1, -2))
        Set2(lo, up);
      else
        lua_pop(L, 2);
      if (up - lo == 1) break;
      lua_Integer p = lo + (up - lo) / 2;
      ta.get(L, 1, p);
      ta.get(L, 1, lo);
      if (Before(-2, -1)) {
        Set2(p, lo);
      } else {
        lua_pop(L, 1);
        ta.get(L, 1, up);
        if (Before(-1, -2))
          Set2(p, up);
        else
          lua_pop(L, 2);
      }
      if (up - lo == 2) break;
      ta.get(L, 1, p);
      lua_pushvalue(L, -1);
      ta.get(L, 1, up - 1);
      Set2(p, up - 1);
      // Pivot P is now on the stack top and at t[up-1].
      lua_Integer i = lo, j = up - 1;
      for (;;) {
        while (ta.get(L, 1, ++i), Before(-1, -2)) {
          if (i >= up) luaL_error(L, "invalid order function for sorting");
          lua_pop(L, 1);
        }
        while (ta.get(L, 1, --j), Before(-3, -1)) {
          if (j <= lo) luaL_error(L, "invalid order function for sorting");
          lua_pop(L, 1);
        }
        if (j < i) {
          lua_pop(L, 1);
          Set2(up - 1, i);
          break;
        }
        Set2(i, j);
      }
      if (i - lo < up - i) {
        Sort(lo, i - 1);
        lo = i + 1;
      } else {
        Sort(i + 1, up);
        up = i - 1;
      }
    }
  }
};

// The same quicksort run straight on a table's array part, for a raw table whose elements 1..n
// all lie there and are all numbers or all strings, with no order function: less-than on two
// numbers or two strings neither raises nor runs any code, so nothing can reach the table while
// it is sorted, and every comparison and swap is the one the general sorter makes.
struct ArraySorter {
  lua_State* L;
  TValue* a;  // a[0] is t[1]

  bool Before(const TValue* x, const TValue* y) { return luaV_lessthan(L, x, y) != 0; }
  TValue& At(lua_Integer i) { return a[i - 1]; }
  void Swap(lua_Integer i, lua_Integer j) {
    TValue t = At(i);
    At(i) = At(j);
    At(j) = t;
  }

  void Sort(lua_Integer lo, lua_Integer up) {
    while (lo < up) {
      if (Before(&At(up), &At(lo))) Swap(lo, up);
      if (up - lo == 1) break;
      lua_Integer p = lo + (up - lo) / 2;
      if (Before(&At(p), &At(lo)))
        Swap(p, lo);
      else if (Before(&At(up), &At(p)))
        Swap(p, up);
      if (up - lo == 2) break;
      const TValue pivot = At(p);
      Swap(p, up - 1);
      lua_Integer i = lo, j = up - 1;
      for (;;) {
        while (Before(&At(++i), &pivot))
          if (i >= up) luaL_error(L, "invalid order function for sorting");
        while (Before(&pivot, &At(--j)))
          if (j <= lo) luaL_error(L, "invalid order function for sorting");
        if (j < i) break;
        Swap(i, j);
      }
      Swap(up - 1, i);
      if (i - lo < up - i) {
        Sort(lo, i - 1);
        lo = i + 1;
      } else {
        Sort(i + 1, up);
        up = i - 1;
      }
    }
  }
};

// The array of t (argument 1) when the direct sort applies to t[1..n], else null.
TValue* DirectSortArray(lua_State* L, const Access& ta, lua_Integer n) {
  if (ta.get != lua_rawgeti || ta.set != lua_rawseti || !lua_isnoneornil(L, 2)) return nullptr;
  const TValue* o = L->ci->func + 1;
  if (!ttistable(o)) return nullptr;
  Table* h = hvalue(o);
  if (static_cast<lua_Unsigned>(n) > h->sizearray) return nullptr;
  const bool numbers = ttisnumber(&h->array[0]);
  for (lua_Integer i = 0; i < n; ++i)
    if (numbers ? !ttisnumber(&h->array[i]) : !ttisstring(&h->array[i])) return nullptr;
  return h->array;
}

int tsort(lua_State* L) {
  Access ta = Accessors(L, 1, true, true);
  lua_Integer n = luaL_len(L, 1);
  if (n > 1) {
    luaL_argcheck(L, n < INT_MAX, 1, "array too big");
    luaL_checkstack(L, 50, "");  // with the auxiliary 20: room for the recursion's values
    if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_settop(L, 2);
    if (TValue* array = DirectSortArray(L, ta, n)) {
      ArraySorter s{L, array};
      s.Sort(1, static_cast<int>(n));
      return 0;
    }
    Sorter s{L, ta};
    s.Sort(1, static_cast<int>(n));
  }
  return 0;
}

const luaL_Reg tab_funcs[] = {{"concat", tconcat}, {"maxn", maxn},     {"insert", tinsert},
                              {"pack", tpack},     {"unpack", tunpack}, {"remove", tremove},
                              {"move", tmove},     {"sort", tsort},     {nullptr, nullptr}};
}  // namespace

int luaopen_table(lua_State* L) {
  luaL_newlib(L, tab_funcs);
  lua_getfield(L, -1, "unpack");
  lua_setglobal(L, "unpack");
  return 1;
}

}  // namespace Kestro::Lua
