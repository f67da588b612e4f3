// The message logging console commands of one world's messaging manager. Message logging is a
// build option that is off, so each command only reports that logging is not available.
#pragma once

#include "kestro/src/core/world/DebugConsoleHost.h"

namespace Messaging
{
class Manager;

class LoggingCommands
{
public:
    LoggingCommands(Kestro::Shell::DebugConsoleHost* game, Manager* owner);
    virtual ~LoggingCommands();
    LoggingCommands(const LoggingCommands&) = delete;
    LoggingCommands& operator=(const LoggingCommands&) = delete;

    using Function = void (*)(LoggingCommands* owner, const char* argument);
    static void ReportEnableFailed(LoggingCommands* owner, const char* argument);
    static void ReportDisableFailed(LoggingCommands* owner, const char* argument);

    uint32_t HandleCount() const;

private:
    struct HandleNode
    {
        HandleNode* next;
        HandleNode* prev;
        Kestro::Shell::CommandBase* handle;
    };

    void AddCommand(Function function, const char* name, const char* help);

    Kestro::Shell::CommandGroup* m_group = nullptr;
    Kestro::Shell::ConsoleOutputWriter* m_output = nullptr;
    Manager* m_owner;
    HandleNode m_handles;  // circular list sentinel
};
} // namespace Messaging
