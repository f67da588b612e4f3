// What the messaging module needs of the application's debug console: command groups per owner,
// counted command objects, and the console's output writer. The application shell implements it.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

namespace Kestro::Shell
{
// A console command. The name marks the letters of its short alias with '&' and declares its
// arguments in braces ("[{string}]": one optional string). Plain (single-thread) count: the
// console uses commands on one thread; the last release deletes the command.
class CommandBase
{
public:
    CommandBase(const char* name, const char* help) : m_name(name), m_help(help) {}
    virtual ~CommandBase() = default;
    // argument: the parsed optional argument, null when it was not given.
    virtual void Execute(const char* argument) = 0;

    const fStringA& Name() const { return m_name; }
    const fStringA& Help() const { return m_help; }
    void AddRef() { ++m_refCount; }
    void Release()
    {
        if (--m_refCount == 0)
            delete this;
    }
    int32_t RefCount() const { return m_refCount; }

private:
    fStringA m_name;
    fStringA m_help;
    int32_t m_refCount = 1;
};

class ConsoleOutputWriter
{
public:
    virtual void Write(const char* text) = 0;

protected:
    ~ConsoleOutputWriter() = default;
};

class CommandGroup
{
public:
    virtual void BeginRegistration() = 0;
    // Registers the command and answers its handle with one reference for the caller.
    virtual CommandBase* Register(CommandBase* command) = 0;
    virtual void EndRegistration() = 0;

protected:
    ~CommandGroup() = default;
};

class DebugConsoleHost
{
public:
    virtual CommandGroup* OpenCommandGroup(const void* owner) = 0;
    virtual ConsoleOutputWriter* GetOutputWriter() = 0;

protected:
    ~DebugConsoleHost() = default;
};
} // namespace Kestro::Shell
