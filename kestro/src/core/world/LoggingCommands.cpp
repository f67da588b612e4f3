// Message logging console commands.
#include "kestro/src/core/world/LoggingCommands.h"

#include "kestro/src/core/memory/fMemory.h"

namespace Messaging
{
namespace
{
class LoggingCommand final : public Kestro::Shell::CommandBase
{
public:
    LoggingCommand(const char* name, const char* help, LoggingCommands* owner, LoggingCommands::Function function)
        : CommandBase(name, help), m_owner(owner), m_function(function)
    {
    }
    void Execute(const char* argument) override { m_function(m_owner, argument); }

private:
    LoggingCommands* m_owner;
    LoggingCommands::Function m_function;
};

constexpr const char* kEnableFailed =
    "Failed to enable logging, is MESSAGING_ENABLE_LOGGING set to true in this build?";
constexpr const char* kDisableFailed =
    "Failed to disable logging, is MESSAGING_ENABLE_LOGGING set to true in this build?";
} // namespace

LoggingCommands::LoggingCommands(Kestro::Shell::DebugConsoleHost* game, Manager* owner) : m_owner(owner)
{
    m_handles.next = m_handles.prev = &m_handles;
    m_handles.handle = nullptr;
    m_group = game->OpenCommandGroup(owner);
    m_output = game->GetOutputWriter();
    if (!m_group)
        return;
    m_group->BeginRegistration();
    AddCommand(&ReportEnableFailed, "&Enable&Logging&For&Message&Type [{string}]",
               "Enable logging for messages of specified ClassID");
    AddCommand(&ReportDisableFailed, "&Disable&Logging&For&Message&Type [{string}]",
               "Disable logging for messages of specified ClassID");
    AddCommand(&ReportDisableFailed, "&List&Logged&Message&Types [{string}]", "List message types currently logging");
    AddCommand(&ReportDisableFailed, "&Disable&Logging&For&All&Message&Types [{string}]",
               "Disable logging for all added message types");
    m_group->EndRegistration();
}

LoggingCommands::~LoggingCommands()
{
    for (HandleNode* n = m_handles.next; n != &m_handles;)
    {
        HandleNode* next = n->next;
        n->handle->Release();
        MemFree(n);
        n = next;
    }
    m_handles.next = m_handles.prev = &m_handles;
}

void LoggingCommands::AddCommand(Function function, const char* name, const char* help)
{
    auto* command = new LoggingCommand(name, help, this, function);
    Kestro::Shell::CommandBase* handle = m_group->Register(command);
    command->Release();
    if (!handle)
        return;
    auto* node = static_cast<HandleNode*>(MemAllocAligned(16, sizeof(HandleNode)));
    if (!node)
    {
        handle->Release();
        return;
    }
    node->handle = handle;
    node->next = &m_handles;
    node->prev = m_handles.prev;
    m_handles.prev->next = node;
    m_handles.prev = node;
}

uint32_t LoggingCommands::HandleCount() const
{
    uint32_t n = 0;
    for (const HandleNode* p = m_handles.next; p != &m_handles; p = p->next)
        ++n;
    return n;
}

void LoggingCommands::ReportEnableFailed(LoggingCommands* owner, const char* argument)
{
    if (owner->m_output)
    {
        owner->m_output->Write(kEnableFailed);
        owner->m_output->Write("\n");
    }
}

void LoggingCommands::ReportDisableFailed(LoggingCommands* owner, const char* argument)
{
    if (owner->m_output)
    {
        owner->m_output->Write(kDisableFailed);
        owner->m_output->Write("\n");
    }
}
} // namespace Messaging
