// Debug information: lines, variable and function names, runtime error messages and hook dispatch.
#pragma once
#include "script/vm/LuaState.h"

namespace Kestro::Lua {

// Gives the interpreter its error raisers, position lookups and hook dispatch. The raisers end in
// luaG_errormsg, which throws after running any message handler, so control never comes back to
// their callers.
int luaG_currentpc(CallInfo* ci);
int luaG_currentline(CallInfo* ci);
[[noreturn]] void luaG_typeerror(lua_State* L, const TValue* o, const char* opname);
[[noreturn]] void luaG_concaterror(lua_State* L, const TValue* p1, const TValue* p2);
[[noreturn]] void luaG_opinterror(lua_State* L, const TValue* p1, const TValue* p2, const char* msg);
[[noreturn]] void luaG_tointerror(lua_State* L, const TValue* p1, const TValue* p2);
[[noreturn]] void luaG_ordererror(lua_State* L, const TValue* p1, const TValue* p2);
[[noreturn]] void luaG_runerror(lua_State* L, const char* fmt, ...);
// Pushes the prefixed message and raises nothing; a null src shows as "?".
const char* luaG_addinfo(lua_State* L, const char* msg, TString* src, int line);
[[noreturn]] void luaG_errormsg(lua_State* L);
void luaG_traceexec(lua_State* L);

}  // namespace Kestro::Lua
