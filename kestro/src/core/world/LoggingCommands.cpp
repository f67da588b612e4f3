// Message logging console commands.
#include "kestro/src/core/world/LoggingCommands.h"

namespace Messaging
{
namespace
{
constexpr const char* kEnableFailed =
    "Failed to enable logging, is MESSAGING_ENABLE_LOGGING set to true in this build?";
constexpr const char* kDisableFailed =
    "Failed to disable logging, is MESSAGING_ENABLE_LOGGING set to true in this build?";
} // namespace

LoggingCommands::LoggingCommands(const Kestro::Shell::ShellServices& services, Manager* owner)
    : m_shell(services.shell), m_console(services.console), m_owner(owner)
{
    // Without a shell nothing is registered and HandleCount() stays 0. AddCommand uses m_shell
    // unchecked, so this return must come before the first call to it.
    if (!m_shell)
        return;
    m_shell->BeginRegistration();
    AddCommand(&ReportEnableFailed, "&Enable&Logging&For&Message&Type [{string}]",
               "Enable logging for messages of specified ClassID");
    AddCommand(&ReportDisableFailed, "&Disable&Logging&For&Message&Type [{string}]",
               "Disable logging for messages of specified ClassID");
    AddCommand(&ReportDisableFailed, "&List&Logged&Message&Types [{string}]", "List message types currently logging");
    AddCommand(&ReportDisableFailed, "&Disable&Logging&For&All&Message&Types [{string}]",
               "Disable logging for all added message types");
    m_shell->EndRegistration();
}

LoggingCommands::~LoggingCommands() = default;

// Passes this as the command's owner pointer, which the report functions cast back to
// LoggingCommands, so the object must stay at its address while its commands are registered.
void LoggingCommands::AddCommand(Kestro::Shell::FunctionCommand::Function function, const char* definition,
                                 const char* help)
{
    Kestro::Shell::CommandHandle handle;
    m_shell->RegisterCommand(handle, new Kestro::Shell::FunctionCommand(definition, help, this, function));
    // The handle has to outlive this call: a local one would be released on return and take its
    // command out of the shell.
    m_handles.PushBack(std::move(handle));
}

// The argument list is ignored, so the answer is the same with or without a type name. With a null
// console the command does nothing.
void LoggingCommands::ReportEnableFailed(void* owner, const Kestro::Shell::ArgumentList&)
{
    if (Kestro::Shell::ConsoleOutput* console = static_cast<LoggingCommands*>(owner)->m_console)
        console->Text().Write(kEnableFailed).Write("\n");
}

void LoggingCommands::ReportDisableFailed(void* owner, const Kestro::Shell::ArgumentList&)
{
    if (Kestro::Shell::ConsoleOutput* console = static_cast<LoggingCommands*>(owner)->m_console)
        console->Text().Write(kDisableFailed).Write("\n");
}
} // namespace Messaging
