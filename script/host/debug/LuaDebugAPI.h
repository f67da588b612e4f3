// api.debug: text output, assertions, drawing, timers, reports and logs are shapes that accept
// anything and do nothing; screens built by scripts, script commands, graph tokens, function
// queries and minimal tweakables work. Builders and commands live in this object's registry,
// so script handles to destroyed ones are refused and what scripts leave dies with the object.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"
#include "script/host/binding/LuaAPI.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/host/debug/ScriptDebugObjects.h"

#include <cstdint>

namespace Kestro::Shell
{
class ConsoleOutput;
class ShellService;
} // namespace Kestro::Shell

namespace Kestro::LuaScript::Helpers
{
class DebugScreenBuilder;
class DebugConsoleCommand;
class DebugShellCommand;
} // namespace Kestro::LuaScript::Helpers

namespace Kestro::LuaScript::API
{
class Debug final : public LuaAPI
{
public:
    Debug();
    ~Debug() override;

    // Keeps the application's console services and adds the application's log folder.
    void SetOwner(ScriptAPIs* owner) override;
    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;

    ScriptDebugObjects& Objects() { return m_objects; }
    const fArray<fStringA>& LogFolders() const { return m_logFolders; }
    Kestro::Shell::ConsoleOutput* Console() const { return m_console; }
    Kestro::Shell::ShellService* Shell() const { return m_shell; }

    // 32-bit ARGB of a colour name (letter case ignored) or "#rrggbbaa" text.
    static uint32_t ParseColour(const char* text);

    // A counted token handed out by CreateGraph.
    class GraphToken
    {
    public:
        void AddRef() { ++m_refCount; }
        void Release()
        {
            if (--m_refCount == 0)
                delete this;
        }
        static uint64_t LiveCount();
        GraphToken();
        ~GraphToken();

    private:
        int32_t m_refCount = 0;
    };

private:
    Kestro::Shell::ConsoleOutput* m_console = nullptr;
    Kestro::Shell::ShellService* m_shell = nullptr;
    fArray<fStringA> m_logFolders;
    ScriptDebugObjects m_objects;
};
} // namespace Kestro::LuaScript::API

// Records behind page and value handles; the handle's box owns its record.
struct DebugPageRecord
{
    void* builder;
    uint64_t page;
};
struct DebugValueRecord
{
    void* builder;
    uint64_t page;
    uint32_t position;
};

// The collect handlers of the handle classes: free the record, release the token.
int DebugPageRecordCollect(Kestro::Lua::lua_State* L);
int DebugValueRecordCollect(Kestro::Lua::lua_State* L);
int GraphTokenCollect(Kestro::Lua::lua_State* L);

KESTRO_LUA_CLASS(Kestro::LuaScript::API::Debug, "Kestro::LuaScript::API::Debug", nullptr);
KESTRO_LUA_CLASS(Kestro::LuaScript::Helpers::DebugScreenBuilder, "Kestro::LuaScript::Helpers::DebugScreenBuilder", nullptr);
KESTRO_LUA_CLASS(DebugPageRecord, "Kestro::LuaScript::Helpers::DebugScreenBuilder::PageHandle", &DebugPageRecordCollect);
KESTRO_LUA_CLASS(DebugValueRecord, "Kestro::LuaScript::Helpers::DebugScreenBuilder::ValueHandle", &DebugValueRecordCollect);
KESTRO_LUA_CLASS(Kestro::LuaScript::Helpers::DebugConsoleCommand, "Kestro::LuaScript::Helpers::DebugConsoleCommand", nullptr);
KESTRO_LUA_CLASS(Kestro::LuaScript::Helpers::DebugShellCommand, "Kestro::LuaScript::Helpers::DebugShellCommand", nullptr);
KESTRO_LUA_CLASS(Kestro::LuaScript::API::Debug::GraphToken, "Kestro::LuaScript::API::Debug::GraphToken", &GraphTokenCollect);

// The set that carries the debug interface under the name "debug"; the engine-wide set derives
// from it.
class DebugScriptAPIs : public ScriptAPIs
{
public:
    void Attach(ScriptAPIOwner* owner) override;
    Kestro::LuaScript::API::Debug& DebugInterface() { return m_debug; }

private:
    Kestro::LuaScript::API::Debug m_debug;
};
