// Message logging console commands: registration with the shell, their replies through the
// console, and their removal with the manager.
#include "core/world/MessagingTestSupport.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/world/LoggingCommands.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/support/TestShell.h"

#include <gtest/gtest.h>

#include <string>

class LoggingCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override { SymbolTable::CreateGlobal(); }
    void TearDown() override { SymbolTable::ReleaseGlobal(); }
};

TEST_F(LoggingCommandsTest, FourCommandsReportThatLoggingIsUnavailableByNameOrAlias)
{
    PrivateMessageTypes types;
    TestShell shell;
    const Kestro::Shell::ShellServices services = shell.Services();
    {
        Messaging::Manager manager(&services, types.registry);
        manager.Init();
        EXPECT_EQ(shell.CommandCount(), 4u);
        EXPECT_EQ(shell.OpenRegistrations(), 0);
        const std::string enable = "Failed to enable logging, is MESSAGING_ENABLE_LOGGING set to true in this build?\n";
        const std::string disable = "Failed to disable logging, is MESSAGING_ENABLE_LOGGING set to true in this build?\n";
        const struct
        {
            const char* line;
            const std::string& reply;
        } cases[] = {
            {"ELFMT", enable},
            {"EnableLoggingForMessageType cadd", enable},
            {"dlfmt", disable},
            {"LLMT", disable},
            {"DLFAMT 7", disable},
        };
        for (const auto& c : cases)
        {
            shell.output.clear();
            EXPECT_TRUE(shell.Run(c.line)) << c.line;
            EXPECT_EQ(shell.output, c.reply) << c.line;
        }
        shell.output.clear();
        EXPECT_FALSE(shell.Run("ELFMT a b"));
    }
    // The manager gave its handles back, which removed its commands.
    EXPECT_EQ(shell.CommandCount(), 0u);
}

TEST_F(LoggingCommandsTest, TheInertServicesTakeAndFreeTheCommands)
{
    PrivateMessageTypes types;
    Kestro::Shell::InertShell shell;
    Kestro::Shell::InertConsole console;
    const Kestro::Shell::ShellServices services{&shell, &console, nullptr};
    Messaging::Manager manager(&services, types.registry);
    manager.Init();
}
