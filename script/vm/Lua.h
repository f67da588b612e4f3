// Host-facing interface of the script machine: types, status codes and the operations the
// host, the libraries and the tests use. Every operation runs on one OS thread at a time.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace Kestro::Lua {

struct lua_State;
using lua_Number = float;
using lua_Integer = int64_t;
using lua_Unsigned = uint64_t;
using lua_KContext = intptr_t;
using lua_CFunction = int (*)(lua_State* L);
using lua_KFunction = int (*)(lua_State* L, int status, lua_KContext ctx);
using lua_Reader = const char* (*)(lua_State* L, void* ud, size_t* size);
using lua_Alloc = void* (*)(void* ud, void* ptr, size_t osize, size_t nsize);
struct lua_Debug;
using lua_Hook = void (*)(lua_State* L, lua_Debug* ar);

// Host thread-list hooks: the machine reports every coroutine thread it creates and frees.
struct lua_ThreadHooks {
  void (*registerthread)(void* ud, lua_State* L) = nullptr;
  void (*unregisterthread)(void* ud, lua_State* L) = nullptr;
};

constexpr int LUA_OK = 0, LUA_YIELD = 1, LUA_ERRRUN = 2, LUA_ERRSYNTAX = 3, LUA_ERRMEM = 4,
              LUA_ERRGCMM = 5, LUA_ERRERR = 6, LUA_ERRFILE = 7;

constexpr int LUA_TNONE = -1, LUA_TNIL = 0, LUA_TBOOLEAN = 1, LUA_TLIGHTUSERDATA = 2, LUA_TNUMBER = 3,
              LUA_TSTRING = 4, LUA_TTABLE = 5, LUA_TFUNCTION = 6, LUA_TUSERDATA = 7, LUA_TTHREAD = 8,
              LUA_TVECTOR2 = 9, LUA_TVECTOR3 = 10, LUA_NUMTAGS = 11;

constexpr int LUA_MULTRET = -1;
constexpr int LUA_MINSTACK = 20;
constexpr int LUAI_MAXSTACK = 1000000;
constexpr int LUA_REGISTRYINDEX = -LUAI_MAXSTACK - 1000;
constexpr int lua_upvalueindex(int i) { return LUA_REGISTRYINDEX - i; }
constexpr int LUA_RIDX_MAINTHREAD = 1, LUA_RIDX_GLOBALS = 2;
constexpr int LUA_EXTRASPACE = 16;
constexpr int LUA_IDSIZE = 60;

constexpr int LUA_OPADD = 0, LUA_OPSUB = 1, LUA_OPMUL = 2, LUA_OPMOD = 3, LUA_OPPOW = 4, LUA_OPDIV = 5,
              LUA_OPIDIV = 6, LUA_OPBAND = 7, LUA_OPBOR = 8, LUA_OPBXOR = 9, LUA_OPSHL = 10, LUA_OPSHR = 11,
              LUA_OPUNM = 12, LUA_OPBNOT = 13;
constexpr int LUA_OPEQ = 0, LUA_OPLT = 1, LUA_OPLE = 2;

constexpr int LUA_GCSTOP = 0, LUA_GCRESTART = 1, LUA_GCCOLLECT = 2, LUA_GCCOUNT = 3, LUA_GCCOUNTB = 4,
              LUA_GCSTEP = 5, LUA_GCSETPAUSE = 6, LUA_GCSETSTEPMUL = 7, LUA_GCISRUNNING = 9,
              LUA_GCSEQUENCE = 10;
// 1 while no collection cycle is under way: the collector waits in its pause until its debt turns
// positive, and a step before then does no work.
int lua_gcpaused(lua_State* L);

constexpr int LUA_HOOKCALL = 0, LUA_HOOKRET = 1, LUA_HOOKLINE = 2, LUA_HOOKCOUNT = 3, LUA_HOOKTAILCALL = 4;
constexpr int LUA_MASKCALL = 1, LUA_MASKRET = 2, LUA_MASKLINE = 4, LUA_MASKCOUNT = 8;

struct CallInfo;
struct lua_Debug {
  int event = 0;
  const char* name = nullptr;
  const char* namewhat = nullptr;
  const char* what = nullptr;
  const char* source = nullptr;
  int currentline = 0, linedefined = 0, lastlinedefined = 0;
  unsigned char nups = 0, nparams = 0;
  char isvararg = 0, istailcall = 0;
  char short_src[LUA_IDSIZE] = {};
  CallInfo* i_ci = nullptr;
};

// State manipulation
lua_State* lua_newstate(lua_Alloc f, void* ud);
void lua_close(lua_State* L);
lua_State* lua_newthread(lua_State* L);
lua_CFunction lua_atpanic(lua_State* L, lua_CFunction panicf);
lua_Alloc lua_getallocf(lua_State* L, void** ud);
const lua_Number* lua_version(lua_State* L);
void lua_setthreadhooks(lua_State* L, const lua_ThreadHooks& hooks);
// Names the one __gc function that only gives back a block: f(u) frees the block whose address is
// the first pointer in u's memory with the state's memory function (old size 1, new size 0) and
// sets that pointer to null, nothing more. The collector does exactly that inline for a userdata
// whose __gc is f at collection time, without calling it. Null (the default) names none.
void lua_setblockfinalizer(lua_State* L, lua_CFunction f);
// A call of a closure whose body only forwards its arguments to a native function in an upvalue,
// with another upvalue first (`function(...) return f(o, ...) end`), sets the closure's frame up
// and calls f directly instead of dispatching the closure's instructions: stack, frames, saved
// positions, errors and yields are exactly those of the dispatched call. On by default; off
// dispatches every instruction (for tests comparing both).
void lua_setforwardcalls(lua_State* L, int on);
// How many calls of the state's threads ran without dispatch so far.
size_t lua_forwardedcalls(lua_State* L);
// The process-wide counter behind the API stamps (bytes 8-11 before each thread).
uint32_t lua_apistamp(lua_State* L);

// Stack
int lua_absindex(lua_State* L, int idx);
int lua_gettop(lua_State* L);
void lua_settop(lua_State* L, int idx);
void lua_pushvalue(lua_State* L, int idx);
void lua_rotate(lua_State* L, int idx, int n);
void lua_copy(lua_State* L, int fromidx, int toidx);
int lua_checkstack(lua_State* L, int n);
void lua_xmove(lua_State* from, lua_State* to, int n);
inline void lua_pop(lua_State* L, int n) { lua_settop(L, -n - 1); }
inline void lua_insert(lua_State* L, int idx) { lua_rotate(L, idx, 1); }
inline void lua_remove(lua_State* L, int idx) { lua_rotate(L, idx, -1); lua_pop(L, 1); }
inline void lua_replace(lua_State* L, int idx) { lua_copy(L, -1, idx); lua_pop(L, 1); }
inline void* lua_getextraspace(lua_State* L) { return reinterpret_cast<unsigned char*>(L) - LUA_EXTRASPACE; }

// Access
int lua_type(lua_State* L, int idx);
const char* lua_typename(lua_State* L, int tp);
int lua_isinteger(lua_State* L, int idx);
int lua_isnumber(lua_State* L, int idx);
int lua_isstring(lua_State* L, int idx);
lua_Number lua_tonumberx(lua_State* L, int idx, int* isnum);
lua_Integer lua_tointegerx(lua_State* L, int idx, int* isnum);
// The number at idx as an exact integer, with no string conversion: 0 when the value is not a
// number; 1 with *out set for an integer or a float with an exact 64-bit integral value; 2, with
// *out = 0, for any other float.
int lua_tointegernumber(lua_State* L, int idx, lua_Integer* out);
int lua_toboolean(lua_State* L, int idx);
const char* lua_tolstring(lua_State* L, int idx, size_t* len);
size_t lua_rawlen(lua_State* L, int idx);
void* lua_touserdata(lua_State* L, int idx);
// The memory of the full userdata at idx when its own metatable holds key (raw) with a value
// other than nil and false; null otherwise. Runs no metamethod.
void* lua_touserdatakeyed(lua_State* L, int idx, const void* key);
lua_State* lua_tothread(lua_State* L, int idx);
const void* lua_topointer(lua_State* L, int idx);
int lua_tovector(lua_State* L, int idx, float out[3]);  // returns the component count, 0 when not a vector
int lua_tovector2(lua_State* L, int idx, float out[2]);  // 1 and the components for a vector2, else 0
int lua_tovector3(lua_State* L, int idx, float out[3]);  // 1 and the components for a vector3, else 0
int lua_iscfunction(lua_State* L, int idx);
int lua_isuserdata(lua_State* L, int idx);
lua_CFunction lua_tocfunction(lua_State* L, int idx);
size_t lua_stringtonumber(lua_State* L, const char* s);
int lua_rawequal(lua_State* L, int a, int b);
int lua_compare(lua_State* L, int a, int b, int op);
void lua_arith(lua_State* L, int op);

// The entry of a bound method in one call. *object receives what index 1 holds for the binding
// layer: the first word of a full userdata's payload, a light userdata's value, else null. When
// more than one value is on the stack, the nils at its top are then removed, down to index 1 at
// most. Returns the count of values left above index 1 (-1 when index 1 was removed too).
int lua_methodentry(lua_State* L, void** object);
// lua_methodentry for a method of the classes whose class tables carry 'key', with the type test
// in the same call: *keyed is 1 when index 1 holds a full userdata whose metatable maps key (raw)
// to a value other than nil and false, else 0. A class table remembers the key it was last found
// to map to true until a store reaches it, so the usual test is one compare.
int lua_methodentrykeyed(lua_State* L, const void* key, void** object, int* keyed);
// The mark p in the metatable of the value at idx (a raw lookup), pushing nothing: 0 when the
// value has no metatable, 1 when the metatable maps p to nil or false, 2 otherwise. *payload
// receives the payload address of a full userdata, else null.
int lua_metamarkp(lua_State* L, int idx, const void* p, void** payload);

// Raw copies of stack values for host records that keep the value alive by other means (a
// registry entry): the copy is only pushed back while that holds.
struct lua_RawValue {
  alignas(8) unsigned char bytes[24];
};
// A raw value's bytes are moved as eight, four and four (at 0, 8 and 16), the widths the machine
// writes them in: a wider load across two of those stores could not take them from the store
// buffer. lua_copyrawvalue copies one that way.
inline void lua_copyrawvalue(lua_RawValue* to, const lua_RawValue* from) {
  __builtin_memcpy(to->bytes, from->bytes, 8);
  __builtin_memcpy(to->bytes + 8, from->bytes + 8, 4);
  __builtin_memcpy(to->bytes + 16, from->bytes + 16, 4);
}
void lua_getrawvalue(lua_State* L, int idx, lua_RawValue* out);
void lua_pushrawvalue(lua_State* L, const lua_RawValue* v);
int lua_rawvaluecollectable(const lua_RawValue* v);
void lua_setrawvaluenil(lua_RawValue* v);
// Raw access to a table held as a raw value, with a light userdata as the value, pushing nothing:
// lua_rawvaluegetp is lua_rawget's lookup (the pointer, or null when the entry is missing or not a
// light userdata); lua_rawvaluesetp is lua_rawset of the pointer (nil when p is null).
void* lua_rawvaluegetp(lua_State* L, const lua_RawValue* table, const lua_RawValue* key);
void lua_rawvaluesetp(lua_State* L, const lua_RawValue* table, const lua_RawValue* key, void* p);
// lua_rawvaluesetp of a non-null p under a key that lua_rawvaluegetp has just found missing (no
// other table change since): the entry is added without a second lookup.
void lua_rawvalueaddp(lua_State* L, const lua_RawValue* table, const lua_RawValue* key, void* p);
// The light userdata under a collectable key, or when there is none, make(context) stored under
// the key in the same probe (nothing stored when make gives null). make must not run the machine.
void* lua_rawvaluegetoraddp(lua_State* L, const lua_RawValue* table, const lua_RawValue* key,
                            void* (*make)(void* context), void* context);

// Push
void lua_pushnil(lua_State* L);
void lua_pushnumber(lua_State* L, lua_Number n);
void lua_pushinteger(lua_State* L, lua_Integer n);
void lua_pushboolean(lua_State* L, int b);
const char* lua_pushlstring(lua_State* L, const char* s, size_t len);
const char* lua_pushstring(lua_State* L, const char* s);
const char* lua_pushfstring(lua_State* L, const char* fmt, ...);
const char* lua_pushvfstring(lua_State* L, const char* fmt, va_list argp);
void lua_pushcclosure(lua_State* L, lua_CFunction fn, int n);
inline void lua_pushcfunction(lua_State* L, lua_CFunction f) { lua_pushcclosure(L, f, 0); }
void lua_pushlightuserdata(lua_State* L, void* p);
int lua_pushthread(lua_State* L);
void lua_pushvector2(lua_State* L, float x, float y);
void lua_pushvector3(lua_State* L, float x, float y, float z);

// Get / set
int lua_getglobal(lua_State* L, const char* name);
int lua_gettable(lua_State* L, int idx);
int lua_getfield(lua_State* L, int idx, const char* k);
int lua_geti(lua_State* L, int idx, lua_Integer n);
int lua_rawget(lua_State* L, int idx);
int lua_rawgeti(lua_State* L, int idx, lua_Integer n);
int lua_rawgetp(lua_State* L, int idx, const void* p);
// Pushes t[p][q] (both raw) of the table t at idx, nil when t[p] is not a table; its type.
int lua_rawgetp2(lua_State* L, int idx, const void* p, const void* q);
int lua_getuservalue(lua_State* L, int idx);
void lua_createtable(lua_State* L, int narr, int nrec);
inline void lua_newtable(lua_State* L) { lua_createtable(L, 0, 0); }
void* lua_newuserdata(lua_State* L, size_t sz);
// lua_newuserdata, then lua_setmetatable with the value that was on the top (a table or nil),
// which the new userdata replaces.
void* lua_newuserdatamt(lua_State* L, size_t sz);
int lua_getmetatable(lua_State* L, int idx);
void lua_setglobal(lua_State* L, const char* name);
void lua_settable(lua_State* L, int idx);
void lua_setfield(lua_State* L, int idx, const char* k);
void lua_seti(lua_State* L, int idx, lua_Integer n);
void lua_rawset(lua_State* L, int idx);
void lua_rawseti(lua_State* L, int idx, lua_Integer n);
void lua_rawsetp(lua_State* L, int idx, const void* p);
void lua_setuservalue(lua_State* L, int idx);
int lua_setmetatable(lua_State* L, int idx);
int lua_next(lua_State* L, int idx);
void lua_concat(lua_State* L, int n);
void lua_len(lua_State* L, int idx);
const char* lua_getupvalue(lua_State* L, int funcindex, int n);
const char* lua_setupvalue(lua_State* L, int funcindex, int n);
void* lua_upvalueid(lua_State* L, int fidx, int n);
void lua_upvaluejoin(lua_State* L, int fidx1, int n1, int fidx2, int n2);

// Calls, loading, coroutines, collector
void lua_callk(lua_State* L, int nargs, int nresults, lua_KContext ctx, lua_KFunction k);
inline void lua_call(lua_State* L, int n, int r) { lua_callk(L, n, r, 0, nullptr); }
int lua_pcallk(lua_State* L, int nargs, int nresults, int errfunc, lua_KContext ctx, lua_KFunction k);
inline int lua_pcall(lua_State* L, int n, int r, int f) { return lua_pcallk(L, n, r, f, 0, nullptr); }
int lua_load(lua_State* L, lua_Reader reader, void* dt, const char* chunkname, const char* mode);
int lua_resume(lua_State* L, lua_State* from, int narg);
int lua_yieldk(lua_State* L, int nresults, lua_KContext ctx, lua_KFunction k);
inline int lua_yield(lua_State* L, int n) { return lua_yieldk(L, n, 0, nullptr); }
int lua_status(lua_State* L);
int lua_isyieldable(lua_State* L);
int lua_error(lua_State* L);
int lua_gc(lua_State* L, int what, int data);

// Convenience forms of the operations above
inline lua_Number lua_tonumber(lua_State* L, int i) { return lua_tonumberx(L, i, nullptr); }
inline lua_Integer lua_tointeger(lua_State* L, int i) { return lua_tointegerx(L, i, nullptr); }
inline const char* lua_tostring(lua_State* L, int i) { return lua_tolstring(L, i, nullptr); }
inline bool lua_isfunction(lua_State* L, int n) { return lua_type(L, n) == LUA_TFUNCTION; }
inline bool lua_istable(lua_State* L, int n) { return lua_type(L, n) == LUA_TTABLE; }
inline bool lua_islightuserdata(lua_State* L, int n) { return lua_type(L, n) == LUA_TLIGHTUSERDATA; }
inline bool lua_isnil(lua_State* L, int n) { return lua_type(L, n) == LUA_TNIL; }
inline bool lua_isboolean(lua_State* L, int n) { return lua_type(L, n) == LUA_TBOOLEAN; }
inline bool lua_isthread(lua_State* L, int n) { return lua_type(L, n) == LUA_TTHREAD; }
inline bool lua_isnone(lua_State* L, int n) { return lua_type(L, n) == LUA_TNONE; }
inline bool lua_isnoneornil(lua_State* L, int n) { return lua_type(L, n) <= 0; }
inline const char* lua_pushliteral(lua_State* L, const char* s) { return lua_pushstring(L, s); }
inline void lua_pushglobaltable(lua_State* L) { lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS); }
inline void lua_register(lua_State* L, const char* n, lua_CFunction f) { lua_pushcfunction(L, f); lua_setglobal(L, n); }

// Debug interface
int lua_getstack(lua_State* L, int level, lua_Debug* ar);
int lua_getinfo(lua_State* L, const char* what, lua_Debug* ar);
const char* lua_getlocal(lua_State* L, const lua_Debug* ar, int n);
const char* lua_setlocal(lua_State* L, const lua_Debug* ar, int n);
void lua_sethook(lua_State* L, lua_Hook func, int mask, int count);
lua_Hook lua_gethook(lua_State* L);
int lua_gethookmask(lua_State* L);
int lua_gethookcount(lua_State* L);

}  // namespace Kestro::Lua
