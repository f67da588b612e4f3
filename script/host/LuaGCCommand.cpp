// "luagc view|step X|pause X" and "&Print&Lua&Coroutine&Callstacks".
#include "script/host/LuaGCCommand.h"

#include "script/host/LuaScript.h"
#include "script/host/LuaStateHolder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Kestro::Lua;

LuaGCCommand::LuaGCCommand(LuaConsoleServices* console, LuaStateHolder* holder) : m_console(console), m_holder(holder)
{
    m_holder->AddRef();
    m_console->AddCommandHandler(this, "luagc", "Adjusts/views lua garbage collection settings.", 1, 2);
    m_coroutineCommand = m_console->AddFunctionCommand(
        "&Print&Lua&Coroutine&Callstacks", "Outputs callstacks for all active lua coroutines.\n",
        &LuaGCCommand::PrintCoroutineCallStacks);
}

LuaGCCommand::~LuaGCCommand()
{
    m_console->RemoveCommandHandler(this);
    if (m_coroutineCommand)
        m_console->ReleaseFunctionCommand(m_coroutineCommand);
    m_holder->Release();
}

void LuaGCCommand::PrintCoroutineCallStacks(LuaConsoleOutput& out)
{
    out.Write("Printing Lua coroutine callstacks to debug output.\n");
    LuaScript::AppendCoroutineCallStacks(nullptr);
}

bool LuaGCCommand::HandleCommand(const char* command, const char* const* args, int argCount, LuaConsoleOutput& out)
{
    if (std::strcmp(command, "luagc") != 0)
        return false;
    lua_State* L = m_holder->State();
    const char* what = argCount > 0 ? args[0] : "";
    const int value = argCount > 1 ? std::atoi(args[1]) : 0;
    char line[160];
    if (std::strcmp(what, "view") == 0)
    {
        const int stepMul = lua_gc(L, LUA_GCSETSTEPMUL, 100);
        const int pause = lua_gc(L, LUA_GCSETPAUSE, 100);
        lua_gc(L, LUA_GCSETSTEPMUL, stepMul < 40 ? 40 : stepMul);
        lua_gc(L, LUA_GCSETPAUSE, pause);
        std::snprintf(line, sizeof line, "Lua GC settings: step multiplier %i, pause %i.", stepMul, pause);
    }
    else if (std::strcmp(what, "step") == 0)
    {
        const int previous = lua_gc(L, LUA_GCSETSTEPMUL, value < 40 ? 40 : value);
        std::snprintf(line, sizeof line, "Lua GC step multiplier changed from %i to %i.", previous, value);
    }
    else if (std::strcmp(what, "pause") == 0)
    {
        const int previous = lua_gc(L, LUA_GCSETPAUSE, value);
        std::snprintf(line, sizeof line, "Lua GC pause changed from %i to %i.", previous, value);
    }
    else
    {
        std::snprintf(line, sizeof line, "Invalid command: use luagc [step X\\pause X\\view].");
    }
    out.Write(line);
    return true;
}
