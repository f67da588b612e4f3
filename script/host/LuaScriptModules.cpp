// The module functions of every state (require, tryrequire, moduleexists, module,
// loadresource), the searchers over package.preload and module resources, and the engine-side
// require calls. Modules are held in _LOADED under their ASCII-lower-cased names.
#include "script/host/LuaScript.h"

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/resource/ResourceArchive.h"
#include "kestro/src/core/resource/ResourceProvider.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/strings/fStringA.h"
#include "script/host/LuaRef.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/ScriptModules.h"
#include "script/vm/LuaAux.h"

#include <cstring>
#include <strings.h>

using namespace Kestro::Lua;

namespace
{
// Finds, compiles and runs script modules that come from package.preload or from the holder's
// resource provider. FindLoader asks the searchers in turn; require, moduleexists and loadresource
// build on it and differ in what they do with the loader. LoadModuleFromResource compiles a
// resource chunk and wraps it in ResourceChunkLoader, which runs it once require calls the loader.
// These functions share a stack layout: the name in slot 1, the loaded table or a filler in slot
// 2, the loader in slot 3. RegisterGlobals installs them after the package library is open.
void LowerAscii(const char* in, size_t n, fStringA& out)
{
    out = fStringA();
    out.AppendChars(in, n);
    char* p = out.MutableText();
    for (size_t i = 0; p && i < n; ++i)
        if (p[i] >= 'A' && p[i] <= 'Z')
            p[i] = static_cast<char>(p[i] - 'A' + 'a');
}

// Raises a script error unless argument 1 is a string or a number; a number is converted to a
// string in its stack slot. n may be null when the length is not wanted.
const char* CheckName(lua_State* L, size_t* n)
{
    return luaL_checklstring(L, 1, n);
}

// With the name at index 1 and exactly one value above it: on success the loader is in slot 3
// and the stack holds 3 values; on failure the searchers' message is on the top.
bool FindLoader(lua_State* L)
{
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "searchers");
    // Raw access below is only defined on a table; a script may have stored anything here.
    if (!lua_istable(L, -1))
        luaL_error(L, "'package.searchers' must be a table");
    // Dropping the package table puts the searchers in slot 3 and the message in slot 4, which the
    // fixed indices below depend on.
    lua_remove(L, -2);
    const int searchers = lua_gettop(L);
    // Gives the first concatenation a left operand; each refusal text is then joined onto it.
    lua_pushstring(L, "");
    const lua_Integer count = static_cast<lua_Integer>(lua_rawlen(L, searchers));
    for (lua_Integer i = 1; i <= count; ++i)
    {
        lua_rawgeti(L, searchers, i);
        lua_pushvalue(L, 1);
        lua_call(L, 1, 1);
        const int t = lua_type(L, -1);
        // A table counts as a loader too; RequireFunction then takes it as the module itself
        // instead of calling it.
        if (t == LUA_TFUNCTION || t == LUA_TTABLE)
        {
            // Overwrites the searchers table, then the cut to 3 drops the collected message as
            // well.
            lua_replace(L, 3);
            lua_settop(L, 3);
            return true;
        }
        // Other results, such as nil from a searcher with nothing to say, add nothing to the
        // message.
        if (t == LUA_TSTRING || t == LUA_TNUMBER)
            lua_concat(L, 2);
        else
            lua_pop(L, 1);
    }
    lua_remove(L, searchers);
    return false;
}

void PushLoaded(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
}
} // namespace

namespace LuaScript
{
void MakeChunkName(const char* moduleName, fStringA& out)
{
    out = fStringA("@.\\");
    for (const char* p = moduleName; *p; ++p)
        out.AppendChars(*p == '.' ? "\\" : p, 1);
    out.AppendCString(".lua");
}

// Looks up the lower-cased key but hands the searchers the name as written, since FindLoader reads
// slot 1. The optional second argument silences only the "not found" case; an error raised by a
// loader still reaches the caller.
int RequireFunction(lua_State* L)
{
    size_t n;
    const char* name = CheckName(L, &n);
    fStringA key;
    LowerAscii(name, n, key);
    const bool quiet = lua_toboolean(L, 2);
    lua_settop(L, 1);
    PushLoaded(L);
    if (lua_getfield(L, 2, key.CStr()) != LUA_TNIL)
        return 1;
    lua_pop(L, 1);
    if (!FindLoader(L))
    {
        if (quiet)
            return 0;
        return luaL_error(L, "unable to load module \"%s\":%s", key.CStr(), lua_tostring(L, -1));
    }
    // The mark goes in before the loader runs, so a module that requires itself through a cycle
    // gets true back instead of loading again without end.
    lua_pushboolean(L, 1);
    lua_setfield(L, 2, key.CStr());
    if (lua_type(L, 3) == LUA_TFUNCTION)
    {
        lua_pushvalue(L, 3);
        lua_pushstring(L, key.CStr());
        if (lua_pcall(L, 1, 1, 0) != LUA_OK)
        {
            // A loader that raised leaves no "loaded" mark behind, so the next require retries.
            lua_getfield(L, 2, key.CStr());
            // Only the plain true mark is removed. If the loader had already stored something
            // else, for instance a table through module, that entry stays.
            const bool stillMarked = lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1);
            lua_pop(L, 1);
            if (stillMarked)
            {
                lua_pushnil(L);
                lua_setfield(L, 2, key.CStr());
            }
            // The pops above have left the loader's error object on the top, so it is raised again
            // unchanged.
            return lua_error(L);
        }
    }
    else
    {
        lua_pushvalue(L, 3);
    }
    // A loader's own result replaces the mark. With nil, the entry already in the table is the
    // result: the table that module stored, or otherwise true.
    if (!lua_isnil(L, -1))
    {
        lua_pushvalue(L, -1);
        lua_setfield(L, 2, key.CStr());
        return 1;
    }
    lua_getfield(L, 2, key.CStr());
    return 1;
}

int TryRequireFunction(lua_State* L)
{
    CheckName(L, nullptr);
    lua_settop(L, 1);
    // Upvalue 1 is the require function captured by RegisterGlobals, so a script that later
    // replaces the global does not change this one. The single result requested turns its empty
    // return into nil.
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushboolean(L, 1);
    lua_call(L, 2, 1);
    return 1;
}

int ModuleExists(lua_State* L)
{
    CheckName(L, nullptr);
    lua_settop(L, 1);
    PushLoaded(L);
    lua_pushvalue(L, 1);
    lua_gettable(L, 2);
    if (!lua_isnil(L, -1))
    {
        lua_pushboolean(L, 1);
        return 1;
    }
    // Leaves the name and the loaded table only, the layout FindLoader needs. The loader it finds
    // is not run, though a resource chunk is compiled on the way.
    lua_settop(L, 2);
    lua_pushboolean(L, FindLoader(L));
    return 1;
}

// Returns the loader without running it or touching the loaded table. On failure it returns nil
// and the searchers' message; an argument that is neither string nor number gives no result.
int LoadResource(lua_State* L)
{
    const int t = lua_type(L, 1);
    if (t != LUA_TSTRING && t != LUA_TNUMBER)
        return 0;
    lua_settop(L, 1);
    // Fills slot 2, where the other callers keep the loaded table, so that the loader lands in
    // slot 3.
    lua_pushnil(L);
    if (FindLoader(L))
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

int Module(lua_State* L)
{
    size_t n;
    const char* name = CheckName(L, &n);
    char lowered[1024];
    // One byte is kept for the terminator, so 1023 characters is the longest name accepted.
    if (n >= sizeof lowered)
        return luaL_error(L, "Module name too long.");
    for (size_t i = 0; i < n; ++i)
        lowered[i] = (name[i] >= 'A' && name[i] <= 'Z') ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    lowered[n] = 0;
    lua_pushlstring(L, lowered, n);
    // The library function reads its arguments from this frame, so the lowered name must replace
    // the original in slot 1, with later arguments left in place.
    lua_replace(L, 1);
    PushLoaded(L);
    // During a require the entry is still the true mark; a fresh table takes its place. An
    // existing table is kept, so repeated calls extend the same module.
    if (lua_getfield(L, -1, lowered) != LUA_TTABLE)
    {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_setfield(L, -2, lowered);
    }
    else
    {
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    // Called on this frame, so the library sees this function's caller as the module's caller.
    lua_CFunction packageModule = lua_tocfunction(L, lua_upvalueindex(1));
    return packageModule(L);
}

// Success and failure both leave one value on the top, the loader or a message, and FindLoader
// tells them apart by type.
int ResourceSearcher(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    LoadModuleFromResource(L, name);
    return 1;
}

// Upvalue 1 is the compiled chunk. A chunk that returns nil gives its first upvalue instead, which
// for a standard main chunk is _ENV, the table its globals went into.
int ResourceChunkLoader(lua_State* L)
{
    lua_settop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    if (!lua_isnil(L, -1))
        return 1;
    lua_pop(L, 1);
    lua_getupvalue(L, lua_upvalueindex(1), 1);
    return 1;
}

// Pushes exactly one value on each path: the loader with true, or a message starting with a
// newline and tab with false, ready to be joined into require's error.
bool LoadModuleFromResource(lua_State* L, const char* name)
{
    LuaStateHolder* holder = LuaStateHolder::FromState(L);
    ResourceProvider* source = holder->SymbolSource();
    if (!source)
    {
        lua_pushstring(L, "\n\tLoad from resource: No symbol source set.");
        return false;
    }
    // The reference stays held until the chunk has been read, so that an archive unloading
    // meanwhile moves it off the record; LoadChunk checks the record under the module lock.
    const ResourceReference ref(ScriptModules::MakeKey(name), source);
    ScriptModuleRecord* module = ref.IsResolved() ? static_cast<ScriptModuleRecord*>(ref.Data()) : nullptr;
    if (!module)
    {
        lua_pushfstring(L, "\n\tLoad from resource: Resource \"%s\" not found.", name);
        return false;
    }
    if (const int status = ScriptModules::LoadChunk(module, L, name); status != LUA_OK)
    {
        // A record that unloaded meanwhile is no fault of the content; a chunk that does not
        // compile, or code the machine refuses, is.
        if (status == LUA_ERRSYNTAX)
        {
            const ResourceEntry* entry = ref.Entry();
            ScriptModules::ReportLoadFailure(name, entry && entry->archive ? entry->archive->Name().CStr() : nullptr,
                                             lua_tostring(L, -1));
        }
        lua_pushfstring(L, "\n\tLoad from resource: Error loading module '%s': %s", name, lua_tostring(L, -1));
        // The formatted text already contains the raw error, so that one is removed to keep to a
        // single pushed value.
        lua_remove(L, -2);
        return false;
    }
    if (lua_type(L, -1) == LUA_TFUNCTION)
        lua_pushcclosure(L, &ResourceChunkLoader, 1);
    return true;
}

// Compiles the modules without running them and returns how many failed. Names are gathered first,
// so no loading happens while the provider is still enumerating.
uint32_t LoadEveryModule(lua_State* L, ResourceProvider* source)
{
    struct ModuleNames final : ResourceEnumerator
    {
        void VisitResource(const char* name, const char* extension, void*, ResourceTypeDesc*) override
        {
            if (name && extension && strcasecmp(extension, "lua") == 0)
                names.PushBack(fStringA(name));
        }
        fArray<fStringA> names;
    } modules;
    if (!L || !source)
        return 0;
    source->EnumerateResources(modules, fStringA());
    uint32_t failed = 0;
    for (const fStringA& name : modules.names)
    {
        const int top = lua_gettop(L);
        if (!LoadModuleFromResource(L, name.CStr()))
            ++failed;
        // Drops the loader or message of each round, so the stack does not grow with the number of
        // modules.
        lua_settop(L, top);
    }
    return failed;
}

// Calls the global function (unprotected) with the name and takes a handle of its result.
static LuaRef CallWithName(LuaStateHolder* holder, const char* function, const char* name)
{
    lua_State* L = holder->State();
    lua_getglobal(L, function);
    lua_pushstring(L, name);
    CallOrResume(L, 1, 1);
    LuaRef ref;
    LuaRef::Pop(ref, L);
    return ref;
}

LuaRef Require(LuaStateHolder* holder, const char* name)
{
    return CallWithName(holder, "require", name);
}

LuaRef TryRequire(LuaStateHolder* holder, const char* name)
{
    return CallWithName(holder, "tryrequire", name);
}

// Calls module.new(module) and stores the result in instance. When the module is not found, module
// becomes nil and instance is left as it was.
void RequireInstance(LuaStateHolder* holder, const char* name, LuaRef& module, LuaRef& instance)
{
    module = TryRequire(holder, name);
    if (module.IsNil())
        return;
    lua_State* L = holder->State();
    module.Push(L);
    lua_getfield(L, -1, "new");
    lua_pushvalue(L, -2);
    lua_call(L, 1, 1);
    LuaRef::Pop(instance, L);
    lua_pop(L, 1);
}

// Leaves the class table on the stack for the caller. Absent handlers are written as nil, which
// clears any left by an earlier registration, and the entry under typeKey marks the table as
// belonging to that type.
void RegisterClassTable(lua_State* L, const char* className, const void* typeKey, lua_CFunction collect,
                        lua_CFunction equals)
{
    lua_getglobal(L, "module");
    lua_pushstring(L, className);
    lua_call(L, 1, 1);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    if (collect)
        lua_pushcfunction(L, collect);
    else
        lua_pushnil(L);
    lua_setfield(L, -2, "__gc");
    if (equals)
        lua_pushcfunction(L, equals);
    else
        lua_pushnil(L);
    lua_setfield(L, -2, "__eq");
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);
    lua_pushboolean(L, 1);
    lua_rawsetp(L, -2, typeKey);
}

// Needs CreateRegistryTables to have run, as it reaches package through kLoadedKey and not through
// the global. className is stored as written, without lower-casing.
void RegisterPreload(lua_State* L, const char* className, lua_CFunction loader)
{
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kLoadedKey);
    lua_getfield(L, -1, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, loader);
    lua_setfield(L, -2, className);
    lua_pop(L, 3);
}

void RegisterGlobals(lua_State* L, bool weakLoaded)
{
    lua_pushcfunction(L, &Print);
    lua_setglobal(L, "print");

    // The library's module function must be captured before the global is overwritten; Module
    // calls it through upvalue 1.
    lua_getglobal(L, "module");
    lua_pushcclosure(L, &Module, 1);
    lua_setglobal(L, "module");

    // With weak values a module is collected once nothing else refers to it, and the next require
    // loads it again. The true mark is no collectable object and stays.
    if (weakLoaded)
    {
        PushLoaded(L);
        lua_newtable(L);
        lua_pushstring(L, "v");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_pop(L, 1);
    }

    lua_getglobal(L, "package");
    // The new list keeps only the library's first searcher and adds the resource searcher second,
    // so preloaded modules win and the library's other searchers are gone.
    lua_createtable(L, 2, 0);
    lua_getfield(L, -2, "searchers");
    lua_rawgeti(L, -1, 1);
    lua_rawseti(L, -3, 1);
    lua_pop(L, 1);
    lua_pushcfunction(L, &ResourceSearcher);
    lua_rawseti(L, -2, 2);
    lua_setfield(L, -2, "searchers");
    lua_pop(L, 1);

    lua_pushcfunction(L, &RequireFunction);
    lua_setglobal(L, "require");
    lua_getglobal(L, "require");
    lua_pushcclosure(L, &TryRequireFunction, 1);
    lua_setglobal(L, "tryrequire");
    lua_getglobal(L, "require");
    lua_pushcclosure(L, &ModuleExists, 1);
    lua_setglobal(L, "moduleexists");
    lua_pushcfunction(L, &LoadResource);
    lua_setglobal(L, "loadresource");
}
} // namespace LuaScript
