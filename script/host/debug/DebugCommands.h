// Console and shell commands whose work is a script function. The script holds a handle of the
// command, which lives from registration until it is unregistered; a command unregistered by its
// own function is destroyed when that call returns.
#pragma once

#include "kestro/src/core/debug/ShellServices.h"
#include "script/host/LuaRef.h"
#include "script/host/debug/ScriptDebugObjects.h"

namespace Kestro::LuaScript::Helpers
{
class DebugConsoleCommand final : public ScriptDebugObject, public Kestro::Shell::ConsoleCommandHandler
{
public:
    DebugConsoleCommand(Kestro::Shell::ConsoleOutput* console, const LuaRef& function);
    // Unregisters from the console, then releases the function.
    ~DebugConsoleCommand() override;

    void Register(const char* name, const char* help);
    // function(name, {arguments as strings}): success is a first result that is neither nil
    // nor false; string results from the second on are the output lines.
    bool Execute(const fStringA& commandName, const fArray<fStringA>& arguments, fArray<fStringA>& output);
    bool HandleCommand(const fStringA& name, const fArray<fStringA>& arguments, fArray<fStringA>& output) override
    {
        return Execute(name, arguments, output);
    }

private:
    Kestro::Shell::ConsoleOutput* m_console;
    LuaRef m_function;
};

class DebugShellCommand final : public ScriptDebugObject
{
public:
    DebugShellCommand(Kestro::Shell::ShellService* shell, Kestro::Shell::ConsoleTextOutput* output, const LuaRef& function);
    // Releases the registration (the last release removes the command from the shell), then the function.
    ~DebugShellCommand() override;

    void Register(const char* name, const char* help);
    // function({typed arguments}); its string results go to the console text.
    void Execute(const Kestro::Shell::ArgumentList& arguments);

private:
    static void Run(void* owner, const Kestro::Shell::ArgumentList& arguments);

    Kestro::Shell::ShellService* m_shell;
    Kestro::Shell::ConsoleTextOutput* m_output;
    LuaRef m_function;
    Kestro::Shell::CommandHandle m_registration;
};
} // namespace Kestro::LuaScript::Helpers
