// The message logging console commands of one world's messaging manager. Message logging is a
// build option that is off, so each command only reports that logging is not available.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/debug/ShellServices.h"

namespace Messaging
{
class Manager;

class LoggingCommands
{
public:
    // Registers the commands with the services' shell; they answer through its console.
    LoggingCommands(const Kestro::Shell::ShellServices& services, Manager* owner);
    virtual ~LoggingCommands();
    LoggingCommands(const LoggingCommands&) = delete;
    LoggingCommands& operator=(const LoggingCommands&) = delete;

    static void ReportEnableFailed(void* owner, const Kestro::Shell::ArgumentList& arguments);
    static void ReportDisableFailed(void* owner, const Kestro::Shell::ArgumentList& arguments);

    uint64_t HandleCount() const { return m_handles.Count(); }

private:
    void AddCommand(Kestro::Shell::FunctionCommand::Function function, const char* definition, const char* help);

    Kestro::Shell::ShellService* m_shell;
    Kestro::Shell::ConsoleOutput* m_console;
    Manager* m_owner;
    // Released at destruction, which removes the commands from the shell.
    fArray<Kestro::Shell::CommandHandle> m_handles;
};
} // namespace Messaging
