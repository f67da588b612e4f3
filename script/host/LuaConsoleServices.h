// The narrow view of the debug console that the script manager registers its commands with.
// The application supplies it (inert when the console is off); tests pass a recording one.
#pragma once

class LuaConsoleOutput
{
public:
    virtual void Write(const char* text) = 0;

protected:
    ~LuaConsoleOutput() = default;
};

class LuaTextCommandHandler
{
public:
    // True when the line was this handler's; the replies go to out.
    virtual bool HandleCommand(const char* command, const char* const* args, int argCount, LuaConsoleOutput& out) = 0;

protected:
    ~LuaTextCommandHandler() = default;
};

class LuaConsoleServices
{
public:
    virtual void AddCommandHandler(LuaTextCommandHandler* handler, const char* name, const char* help, int minWords,
                                   int maxWords) = 0;
    virtual void RemoveCommandHandler(LuaTextCommandHandler* handler) = 0;
    // A shell command that runs `run` with the console output; the handle is held until released.
    virtual void* AddFunctionCommand(const char* name, const char* help, void (*run)(LuaConsoleOutput& out)) = 0;
    virtual void ReleaseFunctionCommand(void* handle) = 0;

protected:
    ~LuaConsoleServices() = default;
};
