// The registry and its empty databases: names, the attached "AutoLocalisation", listing, and
// merges of child databases with and without details, including names that SQL must quote and
// merges that fail and roll back.
#include "DatabaseTestSupport.h"

#include "data/database/NamedDatabase.h"

#include <gtest/gtest.h>

using namespace Kestro::Database;

namespace
{
// Gives a test its own registry on top of a fake application. Databases are created through the
// registry and stay its property, so tests drop one with UnloadDatabase and do not delete the
// pointer.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override { registry = new NamedDatabaseManager(&app); }
    // Runs before the fixture's members are destroyed, so the application the registry was given
    // is still alive.
    void TearDown() override { delete registry; }

    NamedDatabase* Make(const char* name, const std::string& sql = "")
    {
        // EXPECT instead of ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one. If the lookup fails, the caller gets null.
        EXPECT_TRUE(registry->CreateEmptyDatabase(fStringA(name)));
        NamedDatabase* d = registry->FindDatabase(fStringA(name));
        if (d && !sql.empty())
        {
            EXPECT_TRUE(Exec(d->Connection()->Handle(), sql)) << sql;
        }
        return d;
    }
    static sqlite3* Sql(NamedDatabase* d) { return d->Connection()->Handle(); }

    FakeDatabaseApplication app;
    NamedDatabaseManager* registry = nullptr;
};

// Details as the archive writer compiles them.
struct Details
{
    std::vector<const char*> tables, views, statements;
    const char* alias = nullptr;
    MergeDetailsDesc desc{};
    // Fills the descriptor with pointers into the vectors, so it must be called after the lists
    // are complete and used before they change. View and statement counts are stored in 8 bits, so
    // more than 255 would wrap.
    const MergeDetailsDesc* Get()
    {
        desc.tables = tables.data();
        desc.views = views.data();
        desc.statements = statements.data();
        desc.alias = alias;
        desc.tableCount = uint16_t(tables.size());
        desc.viewCount = uint8_t(views.size());
        desc.statementCount = uint8_t(statements.size());
        return &desc;
    }
};

int QueryOnly(sqlite3* db) { return int(QueryInt(db, "PRAGMA query_only;")); }
int DbConfig(sqlite3* db, int op)
{
    // Passing -1 asks SQLite to report the setting without changing it. Starting v at -1 keeps a
    // failed call from looking like "off".
    int v = -1;
    sqlite3_db_config(db, op, -1, &v);
    return v;
}
} // namespace

TEST_F(RegistryTest, NamesAreExactAndAutoLocalisationIsAttachedToEveryOtherDatabase)
{
    // Exists before the test has created anything, so the registry itself makes it.
    EXPECT_TRUE(registry->DatabaseExists(fStringA("AutoLocalisation")));
    NamedDatabase* game = Make("GameDatabase");
    EXPECT_FALSE(registry->CreateEmptyDatabase(fStringA("GameDatabase")));
    EXPECT_FALSE(registry->DatabaseExists(fStringA("gamedatabase")));
    // The 0 shows that the schema is attached and has the table, since QueryInt gives -1 when the
    // query fails.
    EXPECT_EQ(QueryInt(Sql(game), "SELECT count(*) FROM AutoLocalisation.Localisation;"), 0);
    NamedDatabase* own = registry->FindDatabase(fStringA("AutoLocalisation"));
    EXPECT_EQ(QueryInt(Sql(own), "SELECT count(*) FROM pragma_database_list;"), 1) << "not attached to itself";
    fArray<fStringA> names;
    registry->GetDatabaseNames(names);
    ASSERT_EQ(names.Count(), 2u);
    EXPECT_STREQ(names[0].CStr(), "AutoLocalisation");
    EXPECT_STREQ(names[1].CStr(), "GameDatabase");
    EXPECT_FALSE(registry->UnloadDatabase(fStringA("Missing")));
    EXPECT_TRUE(registry->UnloadDatabase(fStringA("GameDatabase")));
    EXPECT_FALSE(registry->DatabaseExists(fStringA("GameDatabase")));
}

TEST_F(RegistryTest, ListObjectsLeavesOutSqliteObjectsAndQuotesNamesWithBlanks)
{
    // AUTOINCREMENT makes SQLite create its own sqlite_sequence table, which the listing must
    // leave out.
    NamedDatabase* d = Make("Objects", "CREATE TABLE \"my table\"(a INTEGER PRIMARY KEY AUTOINCREMENT);"
                                       "CREATE TABLE plain(b); CREATE VIEW v AS SELECT b FROM plain;"
                                       "INSERT INTO \"my table\" DEFAULT VALUES;");
    fTreeMap<fStringA, fStringA> tables, views;
    d->ListObjects("table", tables);
    d->ListObjects("view", views);
    ASSERT_EQ(tables.Size(), 2u) << "sqlite_sequence is SQLite's own";
    // The key is ready for use in SQL: a name with a blank arrives in quotes, while plain stays
    // bare.
    EXPECT_TRUE(tables.Contains(fStringA("'my table'")));
    EXPECT_TRUE(tables.Contains(fStringA("plain")));
    ASSERT_EQ(views.Size(), 1u);
    // The value is the statement SQLite stored for the object, without the closing semicolon.
    EXPECT_STREQ(views.FindValue(fStringA("v"))->CStr(), "CREATE VIEW v AS SELECT b FROM plain");
}

// Table, column and schema names come from the databases: a quote, a dot or a ';' in them must
// neither break nor change the statements a merge builds.
TEST_F(RegistryTest, MergeCopiesTablesAndViewsWhoseNamesSqlMustQuote)
{
    NamedDatabase* target = Make("Target");
    // In SQL a doubled quote inside a quoted name stands for one, so the first column is called
    // col "q". The ';' in "Child;x" puts the database's own name to the same test.
    NamedDatabase* child = Make("Child;x", "CREATE TABLE \"odd 'name'.t;\"(\"col \"\"q\"\"\" INTEGER, \"b.c\" TEXT);"
                                          "INSERT INTO \"odd 'name'.t;\" VALUES (1, 'one'), (2, 'two');"
                                          "CREATE TABLE big(id INTEGER PRIMARY KEY, payload TEXT);"
                                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
                                          " INSERT INTO big SELECT i, hex(randomblob(32)) FROM n;"
                                          "CREATE VIEW \"the view\" AS SELECT count(*) AS n FROM big;");
    fArray<fStringA> columns;
    // The table name is passed raw, and the column names come back raw as well: no quoting is left
    // in them.
    EXPECT_TRUE(child->GetTableColumns(fStringA("odd 'name'.t;"), fStringA(), columns));
    ASSERT_EQ(columns.Count(), 2u);
    EXPECT_STREQ(columns[0].CStr(), "col \"q\"");
    // Makes sure the copy handles a table of some size: 2000 rows of 64 hex characters are 128000,
    // well above 65536.
    EXPECT_GT(QueryInt(Sql(child), "SELECT sum(length(payload)) FROM big;"), 64 * 1024);
    ASSERT_TRUE(target->MergeChildDatabase(child, nullptr));
    EXPECT_EQ(QueryInt(Sql(target), "SELECT count(*) FROM \"odd 'name'.t;\";"), 2);
    EXPECT_EQ(QueryText(Sql(target), "SELECT \"b.c\" FROM \"odd 'name'.t;\" WHERE \"col \"\"q\"\"\" = 2;"), "two");
    EXPECT_EQ(QueryInt(Sql(target), "SELECT n FROM \"the view\";"), 2000);
    // The two are main and AutoLocalisation; a child left attached would make it 3.
    EXPECT_EQ(QueryInt(Sql(target), "SELECT count(*) FROM pragma_database_list;"), 2) << "the child is detached";
    EXPECT_FALSE(target->MergeChildDatabase(child, nullptr)) << "the same child twice";
    EXPECT_FALSE(target->MergeChildDatabase(target, nullptr)) << "itself";
    ASSERT_EQ(target->MergedChildren().Count(), 1u);
    // The target listens to the child it merged. That is how unloading the child further down
    // takes it off the target's list.
    EXPECT_TRUE(child->HasListener(target));
    ASSERT_TRUE(registry->UnloadDatabase(fStringA("Child;x")));
    EXPECT_EQ(target->MergedChildren().Count(), 0u);
}

TEST_F(RegistryTest, MergeWithDetailsCopiesWhatTheyNameUnderTheirAliasThenRunsTheirStatements)
{
    // Both databases have a row with id 1, so the merge must let the child's 'New' replace 'Old'
    // instead of failing on the key.
    NamedDatabase* target = Make("Rides", "CREATE TABLE Rides(id INTEGER PRIMARY KEY, name TEXT);"
                                          "INSERT INTO Rides VALUES (1, 'Old');");
    NamedDatabase* child = Make("Pack", "CREATE TABLE Rides(id INTEGER PRIMARY KEY, name TEXT);"
                                        "INSERT INTO Rides VALUES (1, 'New'), (2, 'Wheel');"
                                        "CREATE TABLE Unwanted(x); CREATE VIEW Names AS SELECT name FROM Rides;");
    Details details;
    details.tables = {"Rides"};
    details.views = {"Names"};
    // Row 2 exists in the child alone, so 'WHEEL' can appear only if this statement runs on the
    // target after the rows are copied.
    details.statements = {"UPDATE Rides SET name = upper(name) WHERE id = 2;"};
    details.alias = "PackAlias";
    ASSERT_TRUE(target->MergeChildDatabase(child, details.Get()));
    EXPECT_EQ(QueryText(Sql(target), "SELECT name FROM Rides WHERE id = 1;"), "New");
    EXPECT_EQ(QueryText(Sql(target), "SELECT name FROM Rides WHERE id = 2;"), "WHEEL");
    EXPECT_EQ(QueryInt(Sql(target), "SELECT count(*) FROM Names;"), 2);
    // Unwanted is not named in the details and so must stay behind.
    EXPECT_EQ(QueryInt(Sql(target), "SELECT count(*) FROM sqlite_master WHERE name = 'Unwanted';"), 0);
}

// A merge that fails leaves the target as it was: rows, schema and the connection's settings.
TEST_F(RegistryTest, FailingMergesRollBackAndRestoreTheSettings)
{
    NamedDatabase* target = Make("Base", "CREATE TABLE Rides(id INTEGER PRIMARY KEY, name TEXT);"
                                         "INSERT INTO Rides VALUES (1, 'Kept');");
    NamedDatabase* child = Make("Broken", "CREATE TABLE Rides(id INTEGER PRIMARY KEY, name TEXT);"
                                          "INSERT INTO Rides VALUES (1, 'Lost'), (5, 'Lost');"
                                          "CREATE TABLE Extra(x); INSERT INTO Extra VALUES (1);");
    // The three settings are the reverse of SQLite's usual defaults, so a merge that reset them to
    // defaults instead of restoring them would be noticed.
    ASSERT_TRUE(target->Connection()->SetReadOnly(true));
    sqlite3_db_config(Sql(target), SQLITE_DBCONFIG_ENABLE_FKEY, 1, nullptr);
    sqlite3_db_config(Sql(target), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    struct Case
    {
        const char* what;
        std::vector<const char*> tables;
        std::vector<const char*> statements;
    } const cases[] = {
        {"a table the child lacks", {"Rides", "Missing"}, {}},
        {"a statement that fails after the copy", {"Rides", "Extra"}, {"INSERT INTO Nowhere VALUES (1);"}},
    };
    // The cases share one target, so the second also relies on the first having left it unchanged.
    for (const Case& c : cases)
    {
        Details details;
        details.tables = c.tables;
        details.statements = c.statements;
        EXPECT_FALSE(target->MergeChildDatabase(child, details.Get())) << c.what;
        // The child's rows are both 'Lost', so a copy that was not rolled back would read
        // "Lost,Lost".
        EXPECT_EQ(QueryText(Sql(target), "SELECT group_concat(name) FROM Rides;"), "Kept") << c.what;
        EXPECT_EQ(QueryInt(Sql(target), "SELECT count(*) FROM sqlite_master WHERE name = 'Extra';"), 0) << c.what;
        EXPECT_EQ(QueryOnly(Sql(target)), 1) << c.what;
        EXPECT_EQ(DbConfig(Sql(target), SQLITE_DBCONFIG_ENABLE_FKEY), 1) << c.what;
        EXPECT_EQ(DbConfig(Sql(target), SQLITE_DBCONFIG_ENABLE_TRIGGER), 0) << c.what;
        EXPECT_EQ(QueryInt(Sql(target), "SELECT count(*) FROM pragma_database_list;"), 2) << c.what;
    }
    // A failed merge does not record the child. That also lets the second case try it again, since
    // a child already merged is refused.
    EXPECT_EQ(target->MergedChildren().Count(), 0u);
}
