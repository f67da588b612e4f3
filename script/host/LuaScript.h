// The script host's operations on states: printing, type names, errors, call stacks, calls and
// coroutines, module functions and the registry keys every state holds. Game thread only.
#pragma once

#include "script/vm/Lua.h"

#include <cstdint>

class fStringA;
class LuaRef;
class LuaStateHolder;
class ResourceProvider;

namespace LuaScript
{
using Kestro::Lua::lua_State;

// Registry keys: light userdata of these statics' addresses, which no script can name.
extern const char kValueMapKey;
extern const char kObjectCacheKey;
extern const char kLoadedKey;

// The global `print`: formats like the standard one and drops the line.
int Print(lua_State* L);
// "none", "nil", "boolean", "number", "string", "table", "cfunction", "function", "thread",
// "vector2", "vector3", "userdata" or "unidentified type".
const char* TypeName(lua_State* L, int index);
// Formats (cut at 1023 characters) and raises the text as a script error.
[[noreturn]] void Error(lua_State* L, const char* format, ...) __attribute__((format(printf, 2, 3)));
LuaRef GetGlobalRef(LuaStateHolder* holder, const char* name);

// State building: the module functions, then the loaded alias, object cache and value map.
void RegisterGlobals(lua_State* L, bool weakLoaded);
void CreateRegistryTables(lua_State* L);

// Call stacks: one "LUA[level]source(line): namewhat name: tail" line per call level.
bool AppendCallStack(lua_State* thread, fStringA& out);
void AppendAllCallStacks(fStringA* out);
// Without an output string the lines go to the debug output.
void AppendCoroutineCallStacks(fStringA* out);
// Each line of the text (split at line feeds, empty pieces skipped) to the debug output.
void WriteLines(const fStringA& text);

// The callee (function or coroutine) and n arguments on the stack are replaced by r results
// (r = -1: all). A plain call is unprotected; a failed coroutine gives nils.
bool CallOrResume(lua_State* L, int n, int r);
int CallMultRet(lua_State* L, int n);
// For callbacks the engine makes outside any script call (frame steps, event queues): the callee
// and its n arguments on the top are called (a coroutine resumed) protected and replaced by
// nothing. An error is logged with `what` and ends only this call; false then. Calls made inside
// a script call stay unprotected (CallOrResume), so their errors reach that script.
bool CallProtected(lua_State* L, int n, const char* what);
// Runs body(L, context) in protected mode; the stack comes back to its height either way. On an
// error its text (or a placeholder for a non-string error value) goes to `message`.
bool RunProtectedCall(lua_State* L, void (*body)(lua_State*, void*), void* context, fStringA& message);
// The same for any callable taking the state.
template <typename Body>
bool RunProtected(lua_State* L, Body& body, fStringA& message)
{
    return RunProtectedCall(
        L, [](lua_State* S, void* context) { (*static_cast<Body*>(context))(S); }, &body, message);
}
// A coroutine whose body is the referenced function; the reference is released.
LuaRef& NewCoroutine(LuaRef& out, lua_State* L, LuaRef& function);

// Module loading.
int RequireFunction(lua_State* L);
int TryRequireFunction(lua_State* L);
int ModuleExists(lua_State* L);
int LoadResource(lua_State* L);
int Module(lua_State* L);
int ResourceSearcher(lua_State* L);
int ResourceChunkLoader(lua_State* L);
bool LoadModuleFromResource(lua_State* L, const char* name);
// Loads (compiles, runs nothing) every module the source holds, so that a damaged one is named
// when the content starts rather than when something first requires it; the modules that did not
// load (each logged once, with its archive and the compiler's message).
uint32_t LoadEveryModule(lua_State* L, ResourceProvider* source);
LuaRef Require(LuaStateHolder* holder, const char* name);
LuaRef TryRequire(LuaStateHolder* holder, const char* name);
// module = tryrequire(name) and, when there is one, instance = module.new(module). Unprotected:
// errors raised by the module or its "new" reach the caller's protected call.
void RequireInstance(LuaStateHolder* holder, const char* name, LuaRef& module, LuaRef& instance);
void RegisterClassTable(lua_State* L, const char* className, const void* typeKey, Kestro::Lua::lua_CFunction collect,
                        Kestro::Lua::lua_CFunction equals);
void RegisterPreload(lua_State* L, const char* className, Kestro::Lua::lua_CFunction loader);
// The chunk name of a module: "@.\" + the name with '.' turned into '\' + ".lua".
void MakeChunkName(const char* moduleName, fStringA& out);
} // namespace LuaScript
