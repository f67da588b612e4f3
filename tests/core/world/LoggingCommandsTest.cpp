// Message logging console commands: registration with the console and their replies.
#include "core/world/MessagingTestSupport.h"
#include "kestro/src/core/world/LoggingCommands.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class FakeConsole final : public Kestro::Shell::DebugConsoleHost,
                          public Kestro::Shell::CommandGroup,
                          public Kestro::Shell::ConsoleOutputWriter
{
public:
    Kestro::Shell::CommandGroup* OpenCommandGroup(const void* owner) override
    {
        groupOwner = owner;
        return this;
    }
    Kestro::Shell::ConsoleOutputWriter* GetOutputWriter() override { return this; }
    void BeginRegistration() override { ++brackets; }
    Kestro::Shell::CommandBase* Register(Kestro::Shell::CommandBase* command) override
    {
        command->AddRef();  // the console's own reference
        command->AddRef();  // the handle's reference for the caller
        commands.push_back(command);
        return command;
    }
    void EndRegistration() override { ++brackets; }
    void Write(const char* text) override { output += text; }

    void Run(size_t i, const char* argument)
    {
        commands[i]->Execute(argument);
    }
    void Drop()
    {
        for (auto* c : commands)
            c->Release();
        commands.clear();
    }

    const void* groupOwner = nullptr;
    int brackets = 0;
    std::vector<Kestro::Shell::CommandBase*> commands;
    std::string output;
};
} // namespace

TEST(LoggingCommands, RegistersFourCommandsThatReportLoggingIsUnavailable)
{
    PrivateMessageTypes types;
    FakeConsole console;
    {
        Messaging::Manager manager(&console, types.registry);
        manager.Init();
        EXPECT_EQ(console.groupOwner, &manager);
        EXPECT_EQ(console.brackets, 2);
        ASSERT_EQ(console.commands.size(), 4u);
        const char* names[] = {"&Enable&Logging&For&Message&Type [{string}]",
                               "&Disable&Logging&For&Message&Type [{string}]",
                               "&List&Logged&Message&Types [{string}]",
                               "&Disable&Logging&For&All&Message&Types [{string}]"};
        const char* helps[] = {"Enable logging for messages of specified ClassID",
                               "Disable logging for messages of specified ClassID",
                               "List message types currently logging", "Disable logging for all added message types"};
        const std::string enable = "Failed to enable logging, is MESSAGING_ENABLE_LOGGING set to true in this build?\n";
        const std::string disable = "Failed to disable logging, is MESSAGING_ENABLE_LOGGING set to true in this build?\n";
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_STREQ(console.commands[i]->Name().CStr(), names[i]);
            EXPECT_STREQ(console.commands[i]->Help().CStr(), helps[i]);
            for (const char* argument : {static_cast<const char*>(nullptr), "cadd"})
            {
                console.output.clear();
                console.Run(i, argument);
                EXPECT_EQ(console.output, i == 0 ? enable : disable) << names[i];
            }
            EXPECT_EQ(console.commands[i]->RefCount(), 2);
        }
    }
    // The manager gave its handles back; the console's references remain.
    for (auto* c : console.commands)
        EXPECT_EQ(c->RefCount(), 1);
    console.Drop();
}
