// The "luagc" console command and the coroutine call-stack shell command: registered on
// creation, removed on destruction.
#pragma once

#include "kestro/src/core/debug/ShellServices.h"

class LuaStateHolder;

class LuaGCCommand final : public Kestro::Shell::ConsoleCommandHandler
{
public:
    LuaGCCommand(const Kestro::Shell::ShellServices& services, LuaStateHolder* holder);
    ~LuaGCCommand() override;
    LuaGCCommand(const LuaGCCommand&) = delete;
    LuaGCCommand& operator=(const LuaGCCommand&) = delete;

    // "luagc view", "luagc step X", "luagc pause X"; the answer goes to output.
    bool HandleCommand(const fStringA& name, const fArray<fStringA>& arguments, fArray<fStringA>& output) override;

private:
    static void PrintCoroutineCallStacks(void* owner, const Kestro::Shell::ArgumentList& arguments);

    Kestro::Shell::ConsoleOutput* m_console;
    Kestro::Shell::ShellService* m_shell;
    LuaStateHolder* m_holder;
    Kestro::Shell::CommandHandle m_coroutineCommand;
};
