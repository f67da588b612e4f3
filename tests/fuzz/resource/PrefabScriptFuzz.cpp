// Loads arbitrary bytes as an archive set, as fuzz_archive_reader does, and runs the readers of its
// data that need a script state: each SpecDef's defaults made into a parameter table, and one
// entity from each prefab in a world whose state requires the prefab's definition module from the
// archive and flattens the table its GetRoot gives. One state serves the process: an input's
// modules must leave it when their archive unloads, and the target aborts when one does not.
#include "FuzzArchiveLoad.h"
#include "FuzzEngineTypes.h"

#include "data/spec/SpecScriptValues.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/ScriptModules.h"
#include "script/vm/LuaAux.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Kestro::Lua;

namespace
{
FuzzInputFile* g_archive;  // the ".ovl"; the ".ovs" and ".ovd" are links to it
LuaStateHolder* g_scripts;
int g_loadedBefore = 0;  // modules in the state's loaded table before any input

// A module runs under an instruction bound: a definition that loops is the module's fault, not a
// reader's, and would otherwise stop the run as a hang.
constexpr int kHookEvery = 1000;
constexpr int kHookLimit = 1000;  // 1,000,000 instructions per input
int g_hookCalls = 0;

void CountHook(lua_State* L, lua_Debug*)
{
    if (++g_hookCalls < kHookLimit)
        return;
    // From here on every instruction raises the error, so a module that catches it with pcall
    // meets it again at its next instruction outside the protected call.
    lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
    luaL_error(L, "instruction limit");
}

int LoadedModuleCount(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    int count = 0;
    lua_pushnil(L);
    while (lua_next(L, -2))
    {
        ++count;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return count;
}

bool IsType(const ResourceTypeDesc* type, const char* name) { return type && !std::strcmp(type->Name().CStr(), name); }

// Precompiled chunks run as the machine finds them, without a check of their code (the chunk
// reader has its own target): a module given as one is not run here.
bool HasPrecompiledModule(ResourcePackedArchive* archive)
{
    for (uint32_t e = 0; e < archive->EntryCount(); ++e)
        if (IsType(archive->EntryType(e), "LuaModule"))
            if (ScriptModules::IsPrecompiled(static_cast<ScriptModuleRecord*>(archive->Entry(e)->Data())))
                return true;
    return false;
}

void ReadWithScripts(ResourceArchiveHandle* handle)
{
    auto* archive = static_cast<ResourcePackedArchive*>(handle->Archive());
    lua_State* L = g_scripts->State();
    static SpecValueTypeSet types;
    // A parameter table that gives no field takes every default the specification holds.
    for (uint32_t e = 0; e < archive->EntryCount(); ++e)
    {
        const ResourceTypeDesc* type = archive->EntryType(e);
        const void* data = archive->Entry(e)->Data();
        if (data && (IsType(type, "SpecDef") || IsType(type, "ComponentSpec")))
            NormaliseTableForSpec(types, SpecScript::NewTable(L), *static_cast<const ComponentSpec*>(data), nullptr);
    }
    if (HasPrecompiledModule(archive))
        return;
    g_hookCalls = 0;
    lua_sethook(L, CountHook, LUA_MASKCOUNT, kHookEvery);
    FuzzPrefabBuild::BuildAll(handle, g_scripts);
    lua_sethook(L, nullptr, 0, 0);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzArchive::Start();
    FuzzRegisterEngineTypes();
    SymbolTable::CreateGlobal();
    LuaManagerSettings settings;
    Kestro::LuaManager::Start(0x1000000, settings);
    g_scripts = Kestro::LuaManager::MainStateHolder();
    lua_State* L = g_scripts->State();
    // Fuzzed modules reach no native library and no file of the machine.
    static const char kSandbox[] = "package.loadlib = nil package.cpath = '' package.path = ''";
    if (luaL_loadstring(L, kSandbox) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK)
        std::abort();
    g_loadedBefore = LoadedModuleCount(L);
    g_archive = FuzzArchive::OpenArchiveSetInput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_archive->Write(data, size);
    FuzzArchive::LoadAndUnload(FuzzArchive::kArchiveSetInputPath, &ReadWithScripts);
    lua_State* L = g_scripts->State();
    // The values of the modules that unloaded go, as at the end of the program's frame, and the
    // state's loaded table (weak) drops what no one holds, as the frames' collection would.
    ScriptModules::ReleaseUnloaded(L);
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    if (LoadedModuleCount(L) != g_loadedBefore || lua_gettop(L) != 0)
    {
        std::fprintf(stderr, "fuzz input left a module or value in the script state\n");
        std::abort();
    }
    return 0;
}
