// Script module archives made by the project's writer, and a started script manager whose main
// state finds its modules in them.
#pragma once

#include "../../core/resource/archive/ArchiveTestSupport.h"

#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/vm/LuaAux.h"
#include "tools/kestro_archive/ArchiveDescriptionFile.h"

#include <string>
#include <vector>

using Kestro::Lua::lua_State;

// One script module for a test archive. The name serves both as the archive entry's name and as
// the name in the module's record.
struct Module
{
    std::string name;
    std::string chunk;
    bool requireOnLoad = false;
    int truncateBy = 0;  // contents shorter than the record says
};

// Makes a JSON string literal. A quote or backslash gets a backslash in front and is then added by
// the last line of the loop, while a newline and other control bytes are written whole and skip
// it.
inline std::string Quote(const std::string& s)
{
    std::string out = "\"";
    for (char c : s)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n')
        {
            out += "\\n";
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x20)
        {
            static const char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[(c >> 4) & 15];
            out += kHex[c & 15];
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// Builds the description text in three lists that run in step: each module adds its entry, a block
// with its record and a group with its contents, tied together by the entry name.
inline std::string Describe(const std::vector<Module>& modules)
{
    std::string entries, blocks, groups;
    for (const Module& m : modules)
    {
        const std::string desc = "{\"name\": " + Quote(m.name) + ", \"chunk\": " + Quote(m.chunk) +
                                 ", \"requireOnLoad\": " + (m.requireOnLoad ? "true" : "false") + "}";
        entries += std::string(entries.empty() ? "" : ",") + "{\"name\": " + Quote(m.name) + "}";
        blocks += std::string(blocks.empty() ? "" : ",") + "{\"entry\": " + Quote(m.name) +
                  ", \"data\": [{\"luaModuleRecord\": " + desc + "}]}";
        std::string contents = "[{\"luaModuleContents\": " + desc + "}]";
        if (m.truncateBy)
        {
            // The contents without the last bytes: only the record is complete.
            const std::string cut = m.chunk.substr(0, m.chunk.size() - m.truncateBy);
            // The record still states the full length. With "return {1, 2, 3}" and truncateBy 4,
            // it promises 16 bytes of chunk while only 12 follow the eight zero bytes.
            contents = "[{\"u32\": [0, 0]}, " + Quote(cut) + "]";
        }
        groups += std::string(groups.empty() ? "" : ",") + "{\"entry\": " + Quote(m.name) +
                  ", \"chunks\": [{\"parameter\": 0, \"data\": " + contents + "}]}";
    }
    return "{\"types\": [{\"category\": \"VELK\", \"name\": \"LuaModule\", \"extension\": \"lua\", \"version\": 6}],"
           "\"entries\": [" + entries + "], \"parts\": [{\"name\": \"main\", \"blocks\": [" + blocks +
           "], \"groups\": [" + groups + "]}]}";
}

class ScriptModulesTest : public ArchiveTest
{
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        LuaManagerSettings settings;
        Kestro::LuaManager::Start(0x1000000, settings);
        holder = Kestro::LuaManager::MainStateHolder();
        L = holder->State();
    }
    void TearDown() override
    {
        // The archive goes while the script manager still runs, and the base class is torn down
        // last. A test that unloads the archive itself must set handle to null, or it would be
        // unloaded twice.
        if (handle)
            Unload(handle);
        Kestro::LuaManager::Shutdown();
        ArchiveTest::TearDown();
    }
    void LoadModules(const std::vector<Module>& modules)
    {
        ArchiveWriter::ArchiveDesc desc;
        std::string error;
        ASSERT_TRUE(ArchiveWriter::ParseDescription(Describe(modules), "", desc, &error)) << error;
        Write("modules", desc);
        handle = Load("modules");
        ASSERT_NE(handle, nullptr);
        // The state can find modules by name only after this, so scripts that require them must
        // run later.
        holder->SetSymbolSource(handle);
    }
    std::string Run(const char* code)
    {
        // A syntax error and a runtime error both leave one error value on the stack, which is
        // popped after copying. A value that is no string or number is reported as "?".
        if (Kestro::Lua::luaL_loadstring(L, code) || Kestro::Lua::lua_pcall(L, 0, 0, 0))
        {
            std::string e = Kestro::Lua::lua_tostring(L, -1) ? Kestro::Lua::lua_tostring(L, -1) : "?";
            Kestro::Lua::lua_pop(L, 1);
            return e;
        }
        return "";
    }

    LuaStateHolder* holder = nullptr;
    lua_State* L = nullptr;
    ResourceArchiveHandle* handle = nullptr;
};
