// The "luagc" console command and the coroutine call-stack command: registered on creation,
// removed on destruction.
#pragma once

#include "script/host/LuaConsoleServices.h"

class LuaStateHolder;

class LuaGCCommand final : public LuaTextCommandHandler
{
public:
    LuaGCCommand(LuaConsoleServices* console, LuaStateHolder* holder);
    ~LuaGCCommand();
    LuaGCCommand(const LuaGCCommand&) = delete;
    LuaGCCommand& operator=(const LuaGCCommand&) = delete;

    bool HandleCommand(const char* command, const char* const* args, int argCount, LuaConsoleOutput& out) override;

private:
    static void PrintCoroutineCallStacks(LuaConsoleOutput& out);

    LuaConsoleServices* m_console;
    LuaStateHolder* m_holder;
    void* m_coroutineCommand = nullptr;
};
