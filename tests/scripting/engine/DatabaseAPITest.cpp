// api.database over a real registry: SQL runs and their rows, binding by declared kind, the run
// states, the write guard on script SQL, bounded busy steps and runs that outlive their database.
#include "data/database/DatabaseConnection.h"
#include "data/database/DatabaseLayer.h"
#include "data/database/MemoryDatabaseFile.h"
#include "data/database/NamedDatabase.h"
#include "data/database/NamedDatabaseManager.h"
#include "data/database/PreparedStatement.h"
#include "script/host/LuaManagerFixture.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/host/binding/ScriptContext.h"
#include "scripting/engine/DatabaseAPI.h"
#include "scripting/engine/ScriptApplicationStub.h"

#include <sqlite3.h>

#include <string>

namespace
{
// The API set under test. It holds its one module as a member, so the module lives as long as the
// set: the set must be taken off the Lua state and its owner before it is deleted, as the
// fixture's TearDown does.
class DatabaseSet final : public ScriptAPIs
{
public:
    void Attach(ScriptAPIOwner* owner) override
    {
        ScriptAPIs::Attach(owner);
        // The name given here is the one scripts use, as in api.database. The pointer goes to a
        // member, so the set stays the owner.
        AddModule("database", &database);
    }
    Kestro::LuaScript::API::Database database;
};

// A statement declaring one parameter of each kind, plus a numbered one; ":opt" is optional.
const StatementParameterDesc kKindsParameters[] = {
    {1, StatementValue_Int, 0, 0, {}, ":i", nullptr},
    {1, StatementValue_Int64, 0, 0, {}, ":big", nullptr},
    {1, StatementValue_Double, 0, 0, {}, ":d", nullptr},
    {1, StatementValue_Text, 0, 0, {}, ":t", nullptr},
    {0, StatementValue_Int64, 5, 0, {}, nullptr, nullptr},
    {1, StatementValue_Int, 0, 1, {}, ":opt", nullptr},
};
// The 6 is the number of entries in the array above and has to change with it. SQLite numbers the
// named parameters in order of appearance, so :i, :big, :d and :t take 1 to 4, ?5 comes right
// after them and :opt becomes 6. :big appears twice but is one parameter; typeof(:big) makes its
// bound type visible to the script.
const PreparedStatementDesc kKinds = {kKindsParameters, 6, 0, "Kinds",
                                      "SELECT :i AS i, typeof(:big) AS bt, :big AS big, :d AS d, :t AS t, ?5 AS n, "
                                      ":opt AS opt;"};

// Gives every test its own registry and API set over the manager's main Lua state. Run returns the
// error text of a chunk, so an empty string means that all of its Lua asserts held. Globals carry
// over from one Run to the next within a test, locals do not.
class DatabaseScripts : public LuaManagerTest
{
protected:
    void SetUp() override
    {
        LuaManagerTest::SetUp();
        // The layer is taken into use before the registry exists and released in TearDown after
        // the registry is gone, so no database is opened or closed outside that span.
        DatabaseLayerAddUse(nullptr, false);
        app.registry = new NamedDatabaseManager(&app);
        set = new DatabaseSet();
        set->Attach(&app);
        set->AttachToState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
        ASSERT_EQ(Run("db = api.database\n"
                      "function exec(name, sql)\n"
                      "  local run = db.ExecuteSQL(name, sql)\n"
                      "  assert(run and db.Step(run), 'failed: ' .. sql)\n"
                      "  if db.IsReadyForResult(run) then db.GetAllResults(run) end\n"
                      "end\n"),
                  "");
    }
    // Undoes SetUp in reverse: script objects first, then the API set, the registry and last the
    // layer's use.
    void TearDown() override
    {
        // A full collection, made while the set, the registry and the layer still exist. Runs that
        // a test left in locals are finalized here and not after their databases are gone.
        Run("collectgarbage()");
        set->DetachFromState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
        set->Detach();
        delete set;
        // The fixture owns the registry through this raw pointer. It goes after the set that
        // worked on it.
        delete app.registry;
        DatabaseLayerReleaseUse();
        LuaManagerTest::TearDown();
    }
    // The name of a database's file, as ATTACH finds it.
    std::string FileOf(const char* name)
    {
        NamedDatabase* database = app.registry->FindDatabase(fStringA(name));
        // An unknown name gives an empty string, so a wrong name shows up in the test's script and
        // not as a null access here.
        return database ? database->FileName().CStr() : "";
    }

    // A standalone statement of the record, bound under the record's name.
    void BindStandalone(const char* name, const PreparedStatementDesc& record)
    {
        NamedDatabase* database = app.registry->FindDatabase(fStringA(name));
        // An ASSERT in a helper leaves only the helper. The test itself runs on and fails again
        // when its script asks for the statement.
        ASSERT_NE(database, nullptr);
        // The statement is built from the record's address, so the records used here are constants
        // with static storage and outlast any database. No code in the fixture deletes the
        // statement after handing it to the database.
        database->BindStatement(fStringA(record.name), new PreparedStatement(database, &record));
    }
    // The first column of the first row of `sql`, read straight from a database's connection
    // ("<none>" without one).
    std::string TextOf(const char* name, const char* sql)
    {
        NamedDatabase* database = app.registry->FindDatabase(fStringA(name));
        sqlite3_stmt* statement = nullptr;
        std::string text = "<none>";
        if (database && database->Connection() &&
            sqlite3_prepare_v2(database->Connection()->Handle(), sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
            text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        // Finalizing is allowed on a null statement, so one call serves every path. It has to
        // follow the copy into the string, because the column text belongs to the statement and
        // dies with it.
        sqlite3_finalize(statement);
        return text;
    }

    DatabaseScriptApplication app;
    // Created in SetUp and deleted in TearDown; it is null only outside that span.
    DatabaseSet* set = nullptr;
};
} // namespace

TEST_F(DatabaseScripts, RowsOfScriptSqlComeBackByIndexByNameAndAsOneColumn)
{
    // Creating a name twice returns false and leaves the first database in place, and names are
    // compared with case. The rows are picked for the edges of the conversion: an id above 32
    // bits, a text with a zero byte inside, a blob and NULLs.
    ASSERT_EQ(Run("assert(db.CreateEmptyNamedDatabase('Rides'))\n"
                  "assert(not db.CreateEmptyNamedDatabase('Rides'))\n"
                  "assert(db.NamedDatabaseExists('Rides') and not db.NamedDatabaseExists('rides'))\n"
                  "exec('Rides', 'CREATE TABLE T(id INTEGER, name TEXT, speed REAL, extra BLOB);')\n"
                  "exec('Rides', \"INSERT INTO T VALUES (1, 'Loop', 1.1, NULL), (2, 'Wh' || char(0) || 'eel', 2.5, x'00'),"
                  " (9000000000, NULL, NULL, NULL);\")\n"),
              "");
    // Column arguments count from 0, while the Lua row tables count from 1: column 1 is 'name' and
    // is found at rows[1][2]. An omitted column means 0. Step has already fetched the first row,
    // and GetAllResults includes it, so three rows come back. Reading them finishes the run, which
    // is why each further pass needs Reset and Step. With a single column the NULL name of the
    // third row adds no entry, so names holds 2 values for 3 rows.
    EXPECT_EQ(Run("local run = db.ExecuteSQL('Rides', 'SELECT id, name, speed, extra FROM T ORDER BY id;')\n"
                  "assert(db.GetState(run) == db.State_Binding)\n"
                  "assert(db.Step(run) and db.IsReadyForResult(run))\n"
                  "assert(db.GetResultColumnCount(run) == 4)\n"
                  "assert(db.GetResultColumnName(run, 1) == 'name' and db.GetResultColumnName(run, 99) == '')\n"
                  "assert(db.GetResultColumn(run, 99) == nil and db.GetResultColumn(run) == 1)\n"
                  "local rows = db.GetAllResults(run)\n"
                  "assert(#rows == 3, #rows)\n"
                  "assert(rows[1][1] == 1 and math.type(rows[1][1]) == 'integer' and rows[1][2] == 'Loop')\n"
                  "assert(rows[1][3] == 1.1 and rows[1][4] == nil)\n"
                  "assert(rows[2][2] == 'Wh' and rows[2][4] == nil, 'text ends at a zero byte, blobs are nil')\n"
                  "assert(rows[3][1] == 9000000000 and rows[3][2] == nil and rows[3][3] == nil)\n"
                  "assert(db.GetState(run) == db.State_Finished and not db.IsReadyForResult(run))\n"
                  "assert(db.Reset(run) and db.Step(run))\n"
                  "local named = db.GetAllResults(run, true)\n"
                  "assert(named[2].name == 'Wh' and named[2].speed == 2.5 and named[3].name == nil)\n"
                  "assert(db.Reset(run) and db.Step(run))\n"
                  "local names = db.GetAllResults(run, false, 1)\n"
                  "assert(#names == 2 and names[1] == 'Loop' and names[2] == 'Wh')\n"
                  "assert(db.Reset(run) and db.Step(run))\n"
                  "local whole = db.GetAllResults(run, false, 7)\n"
                  "assert(whole[1][2] == 'Loop', 'a column past the count reads whole rows')\n"),
              "");
    // In a row keyed by name a NULL sets no key, so a row of only NULLs is an empty table, not
    // nil.
    EXPECT_EQ(Run("local run = db.ExecuteSQL('Rides', 'SELECT NULL AS a, NULL AS b;')\n"
                  "assert(db.Step(run) and next(db.GetResult(run, true)) == nil)\n"),
              "");
    // Texts that grow from row to row move the run's copies; every name still keys its own value.
    EXPECT_EQ(Run("local run = db.ExecuteSQL('Rides', 'SELECT n AS k, hex(zeroblob(n * 50)) AS v, n * 2 AS w "
                  "FROM (SELECT 1 AS n UNION ALL SELECT 3 UNION ALL SELECT 2) ORDER BY n;')\n"
                  "assert(db.Step(run))\n"
                  "local rows = db.GetAllResults(run, true)\n"
                  "assert(#rows == 3)\n"
                  "for i, row in ipairs(rows) do\n"
                  "  assert(row.k == i and #row.v == i * 100 and row.w == 2 * i, i)\n"
                  "end\n"),
              "");
}

TEST_F(DatabaseScripts, RunStatesFollowPrepareStepAndReset)
{
    // The table stays empty on purpose: selecting from it succeeds without ever delivering a row.
    ASSERT_EQ(Run("assert(db.CreateEmptyNamedDatabase('S'))\n"
                  "exec('S', 'CREATE TABLE T(x INTEGER);')\n"),
              "");
    // A missing database gives nil, but SQL that does not compile still gives a run, already in
    // the error state, and Reset does not bring it back. A good run starts in the binding state
    // and is ready for a step once BindComplete succeeds. Over an empty table the first Step
    // returns true and goes directly to finished, so a true Step does not promise a row;
    // IsReadyForResult tells. GetResult without a row raises, while Step on a finished run returns
    // false until Reset.
    EXPECT_EQ(Run("assert(db.ExecuteSQL('Missing', 'SELECT 1;') == nil)\n"
                  "local bad = db.ExecuteSQL('S', 'SELEKT 1;')\n"
                  "assert(db.GetState(bad) == db.State_Error and not db.Step(bad) and not db.Reset(bad))\n"
                  "local empty = db.ExecuteSQL('S', 'SELECT x FROM T;')\n"
                  "assert(not db.ReadyForStep(empty) and db.BindComplete(empty) and db.ReadyForStep(empty))\n"
                  "assert(db.Step(empty) and db.GetState(empty) == db.State_Finished)\n"
                  "assert(not db.Step(empty) and not db.IsReadyForResult(empty))\n"
                  "local ok, e = pcall(db.GetResult, empty)\n"
                  "assert(not ok and e:find('Prepared statement is not in a results step - BindComplete() and "
                  "Step() need to successfully complete before results may be available (note: not all SQL "
                  "queries return results!)', 1, true), e)\n"
                  "assert(db.Reset(empty) and db.GetState(empty) == db.State_Binding)\n"),
              "");
    // Values that are not runs: nothing, or nil for the three that say so.
    EXPECT_EQ(Run("assert(select('#', db.Step(5)) == 0 and select('#', db.GetResult({})) == 0)\n"
                  "assert(select('#', db.GetState(5)) == 1 and db.GetState(5) == nil)\n"
                  "assert(select('#', db.Reset('x')) == 1 and select('#', db.ReadyForStep(db)) == 1)\n"),
              "");
}

TEST_F(DatabaseScripts, BindParameterChoosesTheDeclaredKind)
{
    ASSERT_EQ(Run("assert(db.CreateEmptyNamedDatabase('K'))"), "");
    // The statement must be bound before the script asks for it. The script finds it by the
    // record's own name, 'Kinds'.
    BindStandalone("K", kKinds);
    // The second argument true adds two lists, the missing names and the missing numbers; :opt is
    // in neither, as it is optional. The id 65541 is 65536 + 5 and lands on parameter 5, whose 3.0
    // arrives as the integer 3. A whole float thus converts, whereas 2.5 for :big binds 0 and
    // still returns true. Text for a numeric parameter returns false, and :i keeps its earlier 7.
    // Reset without a second argument keeps the bindings, so :t can be unbound once afterwards and
    // the second attempt returns false.
    EXPECT_EQ(Run("local run = db.GetPreparedStatementInstance('K', 'Kinds')\n"
                  "assert(db.GetPreparedStatementInstance('K', 'None') == nil)\n"
                  "local ok, missing, numbers = db.AreAllRequiredParametersBound(run, true)\n"
                  "assert(not ok and #missing == 4 and missing[1] == ':i' and #numbers == 1 and numbers[1] == 5)\n"
                  "assert(select('#', db.AreAllRequiredParametersBound(run)) == 1)\n"
                  "assert(not db.BindComplete(run))\n"
                  "local cases = {\n"
                  "  {':i', 7, true}, {':big', 2.5, true}, {':d', 3, true}, {':t', 'text', true},\n"
                  "  {65541, 3.0, true}, {':big', 'text', false}, {':nope', 1, false}, {':i', 'x', false},\n"
                  "}\n"
                  "for i, c in ipairs(cases) do\n"
                  "  assert(db.BindParameter(run, c[1], c[2]) == c[3], 'case ' .. i)\n"
                  "end\n"
                  "assert(db.BindComplete(run) and db.Step(run))\n"
                  "local row = db.GetResult(run, true)\n"
                  "assert(row.i == 7 and row.bt == 'integer' and row.big == 0, 'a fraction binds 0')\n"
                  "assert(row.d == 3 and math.type(row.d) == 'float' and row.t == 'text' and row.n == 3)\n"
                  "assert(row.opt == nil)\n"
                  "assert(db.Reset(run) and db.UnbindParameter(run, ':t') and not db.UnbindParameter(run, ':t'))\n"
                  "assert(db.UnbindParameter(run, 5) and not db.BindComplete(run))\n"
                  "assert(db.Reset(run, true) and not db.AreAllRequiredParametersBound(run))\n"),
              "");
    // Errors of ids and values.
    struct Case
    {
        const char* call;
        const char* text;
    };
    // These calls raise, unlike the mismatches above that return false: a string offered to a
    // numeric parameter is merely refused, but a boolean, a table or no value is an error, and so
    // is a number for a text parameter. The argument numbers in the texts count the run as 1.
    const Case cases[] = {
        {"db.BindParameter(run, true, 1)", "Kestro::LuaScript::API::Database::BindParameter - Argument parameterID (2) "
                                           "must be string or number (unsigned integer)."},
        {"db.UnbindParameter(run)", "Kestro::LuaScript::API::Database::UnbindParameter - Argument parameterID (2) "
                                    "must be string or number (unsigned integer)."},
        {"db.BindParameter(run, ':big', true)", "Argument error: Expected argument of type number, received boolean."},
        {"db.BindParameter(run, ':d', {})", "Argument error: Expected argument of type number, received table."},
        // Nothing passed is named so, not after whatever lies past the arguments on the stack.
        {"db.BindParameter(run, ':big')", "Argument error: Expected argument of type number, received no value."},
        {"db.BindParameter(run, ':d')", "Argument error: Expected argument of type number, received no value."},
        {"db.BindParameter(run, ':t', 5)",
         "Kestro::LuaScript::API::Database::BindParameter - Argument parameterValue (3) must be a string as the "
         "parameter instance with this number / name requries this."},
    };
    for (const Case& c : cases)
    {
        // Each case gets a new instance, so no binding carries over. The expected text reaches the
        // chunk as its vararg, which spares quoting it inside Lua source, and the true passed to
        // find turns off patterns, as the texts contain parentheses and dots.
        const std::string code = std::string("local run = db.GetPreparedStatementInstance('K', 'Kinds')\n") +
                                 "local ok, e = pcall(function() return " + c.call + " end)\n"
                                 "assert(not ok and e:find(...,1,true), e)\n";
        // The compiled chunk has to be on the stack before its argument. lua_pcall then takes one
        // argument and returns no results; if it fails, the message it leaves on top is what the
        // output prints.
        ASSERT_EQ(Kestro::Lua::luaL_loadstring(L, code.c_str()), 0);
        Kestro::Lua::lua_pushstring(L, c.text);
        ASSERT_EQ(Kestro::Lua::lua_pcall(L, 1, 0, 0), 0) << c.call << ": " << Kestro::Lua::lua_tostring(L, -1);
    }
    // Without a statement every number binds as a double, integers too.
    EXPECT_EQ(Run("local run = db.ExecuteSQL('K', 'SELECT typeof(?1), typeof(:x), ?1 + :x;')\n"
                  "assert(db.BindParameter(run, 1, 4) and db.BindParameter(run, ':x', 'word'))\n"
                  "assert(not db.BindParameter(run, ':absent', 1))\n"
                  "assert(db.Step(run))\n"
                  "local r = db.GetResult(run)\n"
                  "assert(r[1] == 'real' and r[2] == 'text' and r[3] == 4, r[1])\n"),
              "");
}

// Script SQL cannot make a read-only database writable: neither by its query-only setting nor by
// writing through an attachment from a writable database. The engine's own switch still works.
TEST_F(DatabaseScripts, ScriptSqlCannotWriteIntoAReadOnlyDatabase)
{
    // The table is created first, since nothing can be once the database is locked. A nil flag
    // counts as true and locks it. For an unknown database GetReadOnly returns no value at all,
    // which select('#') can tell from nil.
    ASSERT_EQ(Run("assert(db.CreateEmptyNamedDatabase('Locked') and db.CreateEmptyNamedDatabase('Open'))\n"
                  "exec('Locked', 'CREATE TABLE T(x INTEGER);')\n"
                  "assert(db.GetReadOnly('Locked') == false)\n"
                  "assert(db.SetReadOnly('Locked', nil) and db.GetReadOnly('Locked'))\n"
                  "assert(select('#', db.GetReadOnly('Missing')) == 0)\n"),
              "");
    // The file name goes into a global so that the next chunk can build its ATTACH statement from
    // it.
    const std::string attach = "lockedFile = '" + FileOf("Locked") + "'";
    ASSERT_EQ(Run(attach.c_str()), "");
    // On the locked database only setting query_only is refused; asking for its value runs
    // normally. For the attachment, the state is checked before Step, so those writes must already
    // be refused when the run is made. Reading from the attachment into a table of 'Open' passes,
    // because only the target of the write counts. After SetReadOnly(false) the same attachment
    // accepts the row 3 without being attached again.
    EXPECT_EQ(Run("for _, sql in ipairs({'PRAGMA query_only=0;', 'PRAGMA main.query_only = false;',"
                  "                      'PRAGMA query_only(0);', 'INSERT INTO T VALUES (1);'}) do\n"
                  "  local run = db.ExecuteSQL('Locked', sql)\n"
                  "  assert(not db.Step(run) and db.GetState(run) == db.State_Error, sql)\n"
                  "end\n"
                  "assert(db.GetReadOnly('Locked'))\n"
                  "exec('Locked', 'PRAGMA query_only;')\n"
                  "exec('Open', \"ATTACH DATABASE '\" .. lockedFile .. \"' AS locked;\")\n"
                  // Writes into an attachment need its journal in memory: the layer opens no files.
                  "exec('Open', 'PRAGMA locked.journal_mode = MEMORY;')\n"
                  "for _, sql in ipairs({'INSERT INTO locked.T VALUES (2);', 'DELETE FROM locked.T;',"
                  "                      'CREATE TABLE locked.U(y);', 'DROP TABLE locked.T;'}) do\n"
                  "  local run = db.ExecuteSQL('Open', sql)\n"
                  "  assert(db.GetState(run) == db.State_Error and not db.Step(run), sql)\n"
                  "end\n"
                  "exec('Open', 'CREATE TABLE Mine(z);')\n"
                  "exec('Open', 'INSERT INTO Mine SELECT x FROM locked.T;')\n"
                  "assert(db.SetReadOnly('Locked', false) and not db.GetReadOnly('Locked'))\n"
                  "exec('Open', 'INSERT INTO locked.T VALUES (3);')\n"),
              "");
    // The refused inserts carried 1 and 2. Had either got through, the count would be above 1; had
    // the DELETE or DROP, with the final insert last, the earlier state checks would have shown
    // it.
    EXPECT_EQ(TextOf("Locked", "SELECT count(*) || ',' || max(x) FROM T;"), "1,3")
        << "only the write made while the database was writable";
}

// Runs prepared while an attached database was writable: once it is switched read-only, those
// that write into it fail at their next start (a bound statement's too); reads of it and writes
// elsewhere go on.
const StatementParameterDesc kIntoLockedParameters[] = {{1, StatementValue_Int, 0, 0, {}, ":v", nullptr}};
// The 1 is the parameter count of the array above. The SQL names the schema locked, so it compiles
// only on a connection that has a database attached under that name.
const PreparedStatementDesc kIntoLocked = {kIntoLockedParameters, 1, 0, "IntoLocked",
                                           "INSERT INTO locked.T VALUES (:v);"};

// Covers the moment of the check: these runs passed it when they were prepared, so their writes
// have to be checked again when they start.
TEST_F(DatabaseScripts, RunsPreparedBeforeADatabaseTurnsReadOnlyNoLongerWriteIntoIt)
{
    ASSERT_EQ(Run("assert(db.CreateEmptyNamedDatabase('Locked') and db.CreateEmptyNamedDatabase('Open'))\n"
                  "exec('Locked', 'CREATE TABLE T(x INTEGER);')\n"
                  "exec('Open', 'CREATE TABLE Mine(z);')\n"),
              "");
    const std::string attach = "exec('Open', \"ATTACH DATABASE '" + FileOf("Locked") + "' AS locked;\")";
    ASSERT_EQ(Run(attach.c_str()), "");
    // Done after the ATTACH, as the statement's SQL refers to the attached schema.
    BindStandalone("Open", kIntoLocked);
    // The three writers wait at different points: held has never been stepped, again has run once
    // and been reset, and bound has completed its binding. All must fail at Step. The reader
    // returns 1, the single row that again wrote before the switch, and mine writes only to the
    // connection's own table. The last insert shows that the connection itself is still usable
    // once the lock is lifted.
    EXPECT_EQ(Run("exec('Open', 'PRAGMA locked.journal_mode = MEMORY;')\n"
                  "local held = db.ExecuteSQL('Open', 'INSERT INTO locked.T VALUES (2);')\n"
                  "local again = db.ExecuteSQL('Open', 'INSERT INTO locked.T VALUES (1);')\n"
                  "assert(db.Step(again) and db.Reset(again))\n"
                  "local bound = db.GetPreparedStatementInstance('Open', 'IntoLocked')\n"
                  "assert(db.BindParameter(bound, ':v', 3) and db.BindComplete(bound))\n"
                  "local reader = db.ExecuteSQL('Open', 'SELECT count(*) FROM locked.T;')\n"
                  "local mine = db.ExecuteSQL('Open', 'INSERT INTO Mine VALUES (1);')\n"
                  "assert(db.SetReadOnly('Locked', true) and db.GetReadOnly('Locked'))\n"
                  "for name, run in pairs({held = held, again = again, bound = bound}) do\n"
                  "  assert(not db.Step(run) and db.GetState(run) == db.State_Error, name)\n"
                  "end\n"
                  "assert(db.Step(reader) and db.GetResultColumn(reader) == 1)\n"
                  "assert(db.Step(mine) and db.GetState(mine) == db.State_Finished)\n"
                  "assert(db.SetReadOnly('Locked', false))\n"
                  "exec('Open', 'INSERT INTO locked.T VALUES (4);')\n"),
              "");
    // 1 is from the first step of again and 4 from the final insert. The 2 of held and the 3 of
    // bound must be absent.
    EXPECT_EQ(TextOf("Locked", "SELECT group_concat(x) FROM T;"), "1,4")
        << "only the writes made while the database was writable";
}

// A kept INSERT ... RETURNING still writes: the COMMIT behind it is busy for good and fails.
TEST_F(DatabaseScripts, ABusyStepFailsInsteadOfSpinning)
{
    // SQLite makes all changes of a RETURNING statement in its first step and then hands out the
    // rows, so kept stays active with one row left. The failed COMMIT leaves the transaction open:
    // kept can be read to its end, and a new COMMIT run then succeeds. In the overflow query, x =
    // 1 passes, so Step returns true; x = 2 takes abs of -9223372036854775808, which has no
    // positive 64-bit counterpart. The error therefore comes up inside GetAllResults, which raises
    // and does not return the rows read so far.
    EXPECT_EQ(Run("assert(db.CreateEmptyNamedDatabase('B'))\n"
                  "exec('B', 'CREATE TABLE T(x INTEGER);')\n"
                  "exec('B', 'BEGIN;')\n"
                  "local kept = db.ExecuteSQL('B', 'INSERT INTO T VALUES (1), (2) RETURNING x;')\n"
                  "assert(db.Step(kept) and db.GetResultColumn(kept) == 1)\n"
                  "local commit = db.ExecuteSQL('B', 'COMMIT;')\n"
                  "assert(not db.Step(commit) and db.GetState(commit) == db.State_Error)\n"
                  "assert(db.Step(kept) and db.GetResultColumn(kept) == 2)\n"
                  "assert(db.Step(kept) and db.GetState(kept) == db.State_Finished)\n"
                  "exec('B', 'COMMIT;')\n"
                  "local overflow = db.ExecuteSQL('B', 'SELECT CASE WHEN x = 2 THEN abs(-9223372036854775807 - 1) "
                  "ELSE x END FROM T;')\n"
                  "assert(db.Step(overflow))\n"
                  "local ok, e = pcall(db.GetAllResults, overflow)\n"
                  "assert(not ok and e:find('Prepared statement step failed.', 1, true), e)\n"
                  "assert(db.GetState(overflow) == db.State_Error)\n"),
              "");
}

// Runs held by scripts outlive their statement and database: they fail, and their methods and
// collection touch nothing of what went (the asan build checks).
TEST_F(DatabaseScripts, RunsOutlivingTheirDatabaseFailWithoutTouchingIt)
{
    ASSERT_EQ(Run("assert(db.CreateEmptyNamedDatabase('K'))"), "");
    // Supplies the second kind of run, made from a bound statement, next to the one made from
    // plain SQL.
    BindStandalone("K", kKinds);
    // When the database goes, fromSql has a current row and one more to come, and fromStatement
    // holds a bound text. Afterwards the methods with a yes or no answer return false, while the
    // two that read results raise. All three globals must be cleared before the collection, as
    // same refers to the same run as fromSql and would keep it alive. The last line shows that the
    // name is free again after the unload.
    EXPECT_EQ(Run("exec('K', 'CREATE TABLE T(x INTEGER);')\n"
                  "exec('K', 'INSERT INTO T VALUES (1), (2);')\n"
                  "fromSql = db.ExecuteSQL('K', 'SELECT x FROM T;')\n"
                  "assert(db.Step(fromSql))\n"
                  "fromStatement = db.GetPreparedStatementInstance('K', 'Kinds')\n"
                  "assert(db.BindParameter(fromStatement, ':t', 'kept text'))\n"
                  "same = fromSql\n"
                  "assert(same == fromSql and fromSql ~= fromStatement)\n"
                  "assert(db.UnloadNamedDatabase('K') and not db.UnloadNamedDatabase('K'))\n"
                  "for _, run in ipairs({fromSql, fromStatement}) do\n"
                  "  assert(db.GetState(run) == db.State_Error and not db.Step(run) and not db.Reset(run, true))\n"
                  "  assert(not db.BindParameter(run, ':t', 'x') and not db.UnbindParameter(run, ':t'))\n"
                  "  assert(not pcall(db.GetResult, run) and not pcall(db.GetAllResults, run))\n"
                  "end\n"
                  "fromSql, fromStatement, same = nil, nil, nil\n"
                  "collectgarbage()\n"
                  "assert(db.CreateEmptyNamedDatabase('K'))\n"),
              "");
}
