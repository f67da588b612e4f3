// The registry's console commands "ld" and "sql" and the argument kind "nameddatabase".
#include "DatabaseTestSupport.h"

#include "data/database/NamedDatabase.h"

#include <gtest/gtest.h>

namespace
{
// Runs typed lines through the application double's shell and compares the whole text they print.
// Each test gets a new registry, which adds its commands to that shell when constructed and
// removes them when destroyed. The registry holds a pointer to the application, so it is deleted
// in teardown while that member still exists.
class DatabaseConsoleTest : public ::testing::Test
{
protected:
    void SetUp() override { registry = new NamedDatabaseManager(&app); }
    void TearDown() override { delete registry; }

    // The console text of one typed line.
    std::string Run(const char* line)
    {
        // The shell's output would otherwise pile up, and a transcript would include the lines
        // before it.
        app.shell.output.clear();
        app.shell.Run(line);
        return app.shell.output;
    }

    FakeDatabaseApplication app;
    NamedDatabaseManager* registry = nullptr;
};
} // namespace

TEST_F(DatabaseConsoleTest, RegistersItsCommandsAndKindInOneBracket)
{
    // ListDatabases and ExecuteSQL also work as names, but they do not add to this count.
    EXPECT_EQ(app.shell.CommandCount(), 2u);
    EXPECT_EQ(app.shell.OpenRegistrations(), 0);
    delete registry;
    registry = nullptr;
    EXPECT_EQ(app.shell.CommandCount(), 0u);
    EXPECT_TRUE(app.contentListeners.empty());
    registry = new NamedDatabaseManager(&app);
}

TEST_F(DatabaseConsoleTest, ListDatabasesTranscripts)
{
    // A new registry already holds AutoLocalisation. Unloading it is the way to the empty message,
    // and it keeps that name out of the lists below.
    ASSERT_TRUE(registry->UnloadDatabase(fStringA("AutoLocalisation")));
    EXPECT_EQ(Run("ld"), "No databases currently loaded.\n");
    ASSERT_TRUE(registry->CreateEmptyDatabase(fStringA("GameDatabase")));
    ASSERT_TRUE(registry->CreateEmptyDatabase(fStringA("Rides")));
    ASSERT_TRUE(registry->CreateEmptyDatabase(fStringA("Gamma")));
    struct Case
    {
        const char* line;
        const char* transcript;
    } const cases[] = {
        {"ld", "GameDatabase\nGamma\nRides\n"},
        {"ld gam", "GameDatabase\nGamma\n"},
        {"ListDatabases RIDES", "Rides\n"},
        {"ld Ridesx", "No databases loaded which match 'Ridesx'.\n"},
        {"ld zzz", "No databases loaded which match 'zzz'.\n"},
    };
    // The names were created as GameDatabase, Rides, Gamma but are listed in alphabetical order.
    // The filter ignores case, and one longer than a name, such as Ridesx, does not match it.
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.line), c.transcript) << c.line;
}

TEST_F(DatabaseConsoleTest, ExecuteSqlTranscripts)
{
    ASSERT_TRUE(registry->CreateEmptyDatabase(fStringA("GameDatabase")));
    // NULL and the blob both print as empty text, and the integer 1 in the REAL column prints as
    // 1.000000.
    ASSERT_TRUE(Exec(registry->FindDatabase(fStringA("GameDatabase"))->Connection()->Handle(),
                     "CREATE TABLE Players(id INTEGER, name TEXT, score REAL, data BLOB);"
                     "INSERT INTO Players VALUES (1, 'Ada', 2.5, x'00'), (2, NULL, 1, NULL);"));
    struct Case
    {
        const char* line;
        const char* transcript;
    } const cases[] = {
        {"sql gamedatabase \"SELECT 1\"", "Results:\n1(UNKNOWN)\n1\nTotal results: 1\n"},
        {"ExecuteSQL GameDatabase \"SELECT * FROM Players ORDER BY id\"",
         "Results:\nid(INTEGER) | name(TEXT) | score(REAL) | data(BLOB)\n1 | Ada | 2.500000 | \n2 |  | 1.000000 | \n"
         "Total results: 2\n"},
        {"sql GameDatabase \"INSERT INTO Players(id) VALUES (3)\"",
         "SQL Statement Executed successfully, but returned no results.\n"},
        {"sql GameDatabase \"SELEKT 1\"",
         "Error running SQL statement on database 'GameDatabase'.  Error details:\n  Failed to prepare SQL 'SELEKT 1' "
         "due to error code 1: near \"SELEKT\": syntax error\n"},
        {"sql GameDatabase \"SELECT * FROM Players WHERE id = abs(-9223372036854775807 - 1)\"",
         "Error running SQL statement on database 'GameDatabase'.\n"},
        {"sql Nowhere \"SELECT 1\"",
         "Expecting <nameddatabase> but got Nowhere\nUnknown named database. Use \"ld\" to list them\n"},
        {"sql", "Expecting <nameddatabase> but ran out of arguments\n"},
    };
    // The cases share one database, so order counts: SELECT * must run before the INSERT, or it
    // would list three rows. SELEKT fails while being prepared and reports details. The abs() of
    // the smallest 64-bit integer overflows only when the statement runs, and gives the short
    // message.
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.line), c.transcript) << c.line;
    // Two original rows and the one inserted from the console; the failing lines changed nothing.
    EXPECT_EQ(QueryInt(registry->FindDatabase(fStringA("GameDatabase"))->Connection()->Handle(),
                       "SELECT count(*) FROM Players;"),
              3);
}

TEST_F(DatabaseConsoleTest, DatabaseArgumentCompletesRegisteredNamesIgnoringCase)
{
    ASSERT_TRUE(registry->CreateEmptyDatabase(fStringA("GameDatabase")));
    ASSERT_TRUE(registry->CreateEmptyDatabase(fStringA("Gamma")));
    EXPECT_EQ(app.shell.Complete("sql gA"), (std::vector<std::string>{"GameDatabase", "Gamma"}));
    // Found without being created here, since the registry makes this database itself.
    EXPECT_EQ(app.shell.Complete("sql auto"), (std::vector<std::string>{"AutoLocalisation"}));
}
