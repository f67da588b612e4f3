// The debug console's services: the shell that keeps typed commands and argument kinds, the
// console with its plain text commands and its text output, and the debug screen list. The
// application installs inert ones; owners register and release exactly as with working ones.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/debug/ShellCommand.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

namespace Kestro::Shell
{
class ArgumentKind;

class ShellService
{
public:
    virtual ~ShellService() = default;
    // A command the shell kept is being destroyed.
    virtual void ForgetCommand(CommandBase* command) = 0;
    virtual void RegisterKind(ArgumentKind* kind) = 0;
    virtual void UnregisterKind(ArgumentKind* kind) = 0;
    // Takes over `command` (count 0 when handed over): a shell that keeps it holds a reference
    // and gives `out` the registration; one that does not frees it and leaves `out` empty.
    virtual void RegisterCommand(CommandHandle& out, CommandBase* command) = 0;
    virtual void BeginRegistration() = 0;
    virtual void EndRegistration() = 0;
};

// The text the console shows; commands and parsers write their answers and errors here.
class ConsoleTextOutput
{
public:
    virtual ConsoleTextOutput& Write(const char* text) = 0;
    ConsoleTextOutput& Write(const fStringA& text) { return Write(text.CStr() ? text.CStr() : ""); }

protected:
    ~ConsoleTextOutput() = default;
};

// A plain text command of the console: given the words of its line.
class ConsoleCommandHandler
{
public:
    virtual bool HandleCommand(const fStringA& name, const fArray<fStringA>& arguments, fArray<fStringA>& output) = 0;
    virtual ~ConsoleCommandHandler() = default;
};

class ConsoleOutput
{
public:
    virtual ~ConsoleOutput() = default;
    virtual bool AddCommandHandler(ConsoleCommandHandler* handler, const char* name, const char* help,
                                   uint32_t minimumWords, uint32_t maximumWords) = 0;
    virtual void RemoveCommandHandler(ConsoleCommandHandler* handler) = 0;
    virtual ConsoleTextOutput& Text() = 0;
};

class DebugScreenService
{
public:
    using Visitor = void (*)(void* user, const char* screenName);
    virtual ~DebugScreenService() = default;
    virtual void EnumerateScreens(Visitor visit, void* user) = 0;
};

// The services an owner of commands is given.
struct ShellServices
{
    ShellService* shell = nullptr;
    ConsoleOutput* console = nullptr;
    DebugScreenService* screens = nullptr;
};

// What the program installs: accepts every registration, keeps nothing, shows nothing.
class InertShell final : public ShellService
{
public:
    void ForgetCommand(CommandBase*) override {}
    void RegisterKind(ArgumentKind*) override {}
    void UnregisterKind(ArgumentKind*) override {}
    // Frees the command at once; the handle stays empty.
    void RegisterCommand(CommandHandle& out, CommandBase* command) override;
    void BeginRegistration() override {}
    void EndRegistration() override {}
};

class InertConsole final : public ConsoleOutput, private ConsoleTextOutput
{
public:
    bool AddCommandHandler(ConsoleCommandHandler*, const char*, const char*, uint32_t, uint32_t) override { return true; }
    void RemoveCommandHandler(ConsoleCommandHandler*) override {}
    ConsoleTextOutput& Text() override { return *this; }

private:
    ConsoleTextOutput& Write(const char*) override { return *this; }
};

class InertDebugScreens final : public DebugScreenService
{
public:
    void EnumerateScreens(Visitor, void*) override {}
};
} // namespace Kestro::Shell
