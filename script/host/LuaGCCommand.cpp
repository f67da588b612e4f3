// "luagc view|step X|pause X" and "&Print&Lua&Coroutine&Callstacks".
#include "script/host/LuaGCCommand.h"

#include "script/host/LuaScript.h"
#include "script/host/LuaStateHolder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Kestro::Lua;

// Ties two commands to one script state: a console command that reads or changes the collector's
// settings, and a shell command that prints coroutine call stacks. The holder's reference is taken
// before either is registered and dropped only after both are removed, so a command never runs
// with a released holder. Console and shell are each optional, and without one its command is not
// registered.
LuaGCCommand::LuaGCCommand(const Kestro::Shell::ShellServices& services, LuaStateHolder* holder)
    : m_console(services.console), m_shell(services.shell), m_holder(holder)
{
    m_holder->AddRef();
    if (m_console)
        m_console->AddCommandHandler(this, "luagc", "Adjusts/views lua garbage collection settings.", 1, 2);
    if (m_shell)
    {
        m_shell->BeginRegistration();
        m_shell->RegisterCommand(m_coroutineCommand,
                                 new Kestro::Shell::FunctionCommand("&Print&Lua&Coroutine&Callstacks",
                                                                    "Outputs callstacks for all active lua coroutines.\n",
                                                                    this, &LuaGCCommand::PrintCoroutineCallStacks));
        m_shell->EndRegistration();
    }
}

LuaGCCommand::~LuaGCCommand()
{
    // Both commands carry a pointer to this object, so they go before the holder is released.
    if (m_console)
        m_console->RemoveCommandHandler(this);
    m_coroutineCommand.Reset(nullptr);
    m_holder->Release();
}

// A plain function with the object passed as owner; the console gets only the notice, not the
// stacks.
void LuaGCCommand::PrintCoroutineCallStacks(void* owner, const Kestro::Shell::ArgumentList&)
{
    if (Kestro::Shell::ConsoleOutput* console = static_cast<LuaGCCommand*>(owner)->m_console)
        console->Text().Write("Printing Lua coroutine callstacks to debug output.\n");
    LuaScript::AppendCoroutineCallStacks(nullptr);
}

// False leaves the line to other handlers; a wrong subcommand still returns true, with a usage
// line as its answer.
bool LuaGCCommand::HandleCommand(const fStringA& name, const fArray<fStringA>& arguments, fArray<fStringA>& output)
{
    if (std::strcmp(name.CStr() ? name.CStr() : "", "luagc") != 0)
        return false;
    lua_State* L = m_holder->State();
    const char* what = arguments.Count() > 0 && arguments[0].CStr() ? arguments[0].CStr() : "";
    // A missing or non-numeric argument counts as 0, so a bare "pause" sets the pause to 0.
    const int value = arguments.Count() > 1 && arguments[1].CStr() ? std::atoi(arguments[1].CStr()) : 0;
    char line[160];
    if (std::strcmp(what, "view") == 0)
    {
        // Lua reports these settings only as the old value returned by a set, so 100 is written
        // just to read each one, and the calls below put them back.
        const int stepMul = lua_gc(L, LUA_GCSETSTEPMUL, 100);
        const int pause = lua_gc(L, LUA_GCSETPAUSE, 100);
        lua_gc(L, LUA_GCSETSTEPMUL, stepMul < 40 ? 40 : stepMul);
        lua_gc(L, LUA_GCSETPAUSE, pause);
        std::snprintf(line, sizeof line, "Lua GC settings: step multiplier %i, pause %i.", stepMul, pause);
    }
    else if (std::strcmp(what, "step") == 0)
    {
        // The multiplier has a floor of 40, the same one LuaManager::Start applies: "step 10" sets
        // 40.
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
    output.PushBack(fStringA(line));
    return true;
}
