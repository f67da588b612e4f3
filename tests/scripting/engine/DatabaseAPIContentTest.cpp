// api.database over archive content: rows of a project-made image named with LoadAndNameDatabase
// against what the sqlite3 library reads from the same bytes, runs held while their statement is
// rebound by a standalone statement or a collection, or unbound, and merges with merge details.
#include "core/resource/archive/ArchiveTestSupport.h"
#include "data/database/DatabaseConnection.h"
#include "data/database/DatabaseLayer.h"
#include "data/database/DatabaseResourceTypes.h"
#include "data/database/MemoryDatabaseFile.h"
#include "data/database/NamedDatabase.h"
#include "data/database/NamedDatabaseManager.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/vm/LuaAux.h"
#include "scripting/engine/DatabaseAPI.h"
#include "scripting/engine/ScriptApplicationStub.h"
#include "tools/kestro_archive/DatabaseContentWriter.h"

#include <sqlite3.h>

#include <string>
#include <vector>

namespace
{
// Checks api.database against content that goes through a real archive. The DatabaseContentScripts
// fixture builds an SQLite image in memory, writes it with the statement, collection and merge XML
// into an archive, loads that into the application's context and has a script name the database
// Rides. Each test then runs Lua through Run, which returns an empty string or the error message.
// For row comparisons, PushExpectedRows reads the same connection with plain sqlite3 calls and
// leaves the answer in the Lua global expected, which the script's check function compares with
// the module's results.
class ContentDatabaseSet final : public ScriptAPIs
{
public:
    void Attach(ScriptAPIOwner* owner) override
    {
        ScriptAPIs::Attach(owner);
        AddModule("database", &database);
    }
    Kestro::LuaScript::API::Database database;
};

// Every storage class in one table, in typed and untyped columns: 64-bit integers, reals that do
// not fit a script number, text holding a zero byte or UTF-8, NULL and blobs.
const char kRideRows[] =
    "CREATE TABLE Rides(id INTEGER, name TEXT, speed REAL, note, extra BLOB);"
    "INSERT INTO Rides VALUES (1, 'Loop', 1.1, NULL, NULL),"
    " (9000000000, 'Wh' || char(0) || 'eel', 2.5, 'x', x'0001'),"
    " (-3, '', 1e300, 42, NULL),"
    " (-9223372036854775808, NULL, 0.1, 3.25, 'text in a blob column'),"
    " (7, 'caf\xc3\xa9', -0.0, x'', 12);"
    "CREATE TABLE Parks(name TEXT);"
    "INSERT INTO Parks VALUES ('North');";

// The default of 1 selects the row named Loop when a script binds nothing to :id.
const char* const kContentStatement = R"(<PreparedStatement name="RideById">
  <SQL>SELECT name FROM Rides WHERE id = :id;</SQL>
  <Parameter name=":id" kind="int" default="1"/>
</PreparedStatement>)";

// Uses the same statement name as the standalone one, so that binding either of them takes the
// name from the other. The results tell them apart: with the default id of 1 the standalone gives
// 'Loop' and this one 'LOOP'.
const char* const kContentCollection = R"(<PreparedStatementCollection>
  <PreparedStatement name="RideById">
    <SQL>SELECT upper(name) FROM Rides WHERE id = ?1;</SQL>
    <Parameter number="1" kind="int64" default="1"/>
  </PreparedStatement>
</PreparedStatementCollection>)";

// Rides alone, then a count of what came, through the child's alias.
const char* const kContentMerge = R"(<MergeDetails alias="Child"><Table name="Rides"/>
  <Statement>INSERT INTO Log SELECT count(*) FROM Child.Rides;</Statement>
</MergeDetails>)";

std::vector<uint8_t> RideImage()
{
    DatabaseConnection* connection = DatabaseConnection::CreateEmpty(fStringA("RideImage"));
    // EXPECT is used because gtest's ASSERT macros return without a value and so only compile in
    // void functions.
    EXPECT_EQ(sqlite3_exec(connection->Handle(), kRideRows, nullptr, nullptr, nullptr), SQLITE_OK);
    const uint8_t* data = connection->File()->GetConstData();
    // The bytes belong to the connection's memory file, so they are copied out before the
    // connection is deleted.
    std::vector<uint8_t> image(data, data + connection->File()->GetSize());
    delete connection;
    return image;
}

class DatabaseContentScripts : public ArchiveTest
{
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        RegisterDatabaseResourceTypes();
        // The layer is taken into use before RideImage opens its connection, and TearDown gives
        // this use back after the last database has gone.
        DatabaseLayerAddUse(nullptr, false);
        const std::vector<uint8_t> image = RideImage();
        ArchiveWriter::ArchiveDesc desc;
        ArchiveWriter::PartDesc main;
        main.name = "main";
        std::string error;
        ArchiveWriter::AddDatabase(desc, main, "Rides", "Rides", image);
        ASSERT_TRUE(ArchiveWriter::AddDatabaseXml(desc, main, "RideById", kContentStatement, &error)) << error;
        ASSERT_TRUE(ArchiveWriter::AddDatabaseXml(desc, main, "RideQueries", kContentCollection, &error)) << error;
        ASSERT_TRUE(ArchiveWriter::AddDatabaseXml(desc, main, "RideMerge", kContentMerge, &error)) << error;
        // push_back stores a copy of main, so it has to follow the Add calls: an entry added to
        // main afterwards would not be in the archive.
        desc.parts.push_back(main);
        Write("content", desc);
        app.context = new ResourceContext(1);
        handle = Load("content", app.context);
        ASSERT_NE(handle, nullptr);
        // The archive is put in the context before the registry and the scripts exist, so the
        // LoadAndNameDatabase call at the end of SetUp can find its resources.
        app.context->SetSlot(0, handle);
        app.registry = new NamedDatabaseManager(&app);
        Kestro::LuaManager::Start(0x1000000, LuaManagerSettings());
        // Set only once the manager has started; TearDown takes a non-null L as the sign that
        // there is a manager to shut down.
        L = Kestro::LuaManager::MainStateHolder()->State();
        set = new ContentDatabaseSet();
        set->Attach(&app);
        set->AttachToState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
        // db is left global on purpose: every Run call is a chunk of its own, so a local would be
        // gone when the test's script starts.
        ASSERT_EQ(Run("db = api.database\nassert(db.LoadAndNameDatabase('Rides', 'Rides'))\n"), "");
    }
    void TearDown() override
    {
        // gtest calls TearDown even when an ASSERT has ended SetUp early, so each step checks that
        // its object was created.
        if (set)
        {
            // Collects the script objects the test has let go of while the module and its
            // databases still exist, so that their finalizers do not run after these are gone.
            Run("collectgarbage()");
            set->DetachFromState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
            set->Detach();
            delete set;
        }
        if (L)
            Kestro::LuaManager::Shutdown();
        // The named databases go after the Lua state, which may still hold runs on them, and
        // before the archive they were loaded from is unloaded.
        delete app.registry;
        // The slot is emptied before the archive is unloaded, so the context is not left pointing
        // at it.
        if (app.context)
            app.context->SetSlot(0, nullptr);
        if (handle)
            Unload(handle);
        if (app.context)
            Release(app.context);
        DatabaseLayerReleaseUse();
        UnregisterDatabaseResourceTypes();
        ArchiveTest::TearDown();
    }
    std::string Run(const char* code)
    {
        // If loading fails, the call is skipped by the short circuit. In both cases exactly one
        // error value is on top of the stack, so one cleanup serves a syntax error and a failed
        // assert.
        if (Kestro::Lua::luaL_loadstring(L, code) || Kestro::Lua::lua_pcall(L, 0, 0, 0))
        {
            // lua_tostring gives null for an error value that is neither a string nor a number,
            // hence the "?". The text is copied before the pop, after which Lua may collect the
            // original.
            std::string e = Kestro::Lua::lua_tostring(L, -1) ? Kestro::Lua::lua_tostring(L, -1) : "?";
            Kestro::Lua::lua_pop(L, 1);
            return e;
        }
        return "";
    }
    // The global `expected`: the rows of `sql` as the sqlite3 library's own calls read them from
    // the loaded image, converted as scripts get them ({names, rows, columns, n}; NULL and blobs
    // leave holes).
    void PushExpectedRows(const char* sql)
    {
        using namespace Kestro::Lua;
        NamedDatabase* rides = app.registry->FindDatabase(fStringA("Rides"));
        ASSERT_TRUE(rides && rides->Connection());
        sqlite3* plain = rides->Connection()->Handle();
        sqlite3_stmt* statement = nullptr;
        // Prepared directly on the connection, bypassing the script module, so a conversion
        // mistake there cannot also appear in the expected rows.
        ASSERT_EQ(sqlite3_prepare_v2(plain, sql, -1, &statement, nullptr), SQLITE_OK);
        const int columns = sqlite3_column_count(statement);
        lua_createtable(L, 0, 4);
        lua_createtable(L, columns, 0);
        for (int c = 0; c < columns; ++c)
        {
            lua_pushstring(L, sqlite3_column_name(statement, c));
            // SQLite counts columns from 0 and Lua lists from 1, so column c is stored at c + 1,
            // here and in the rows.
            lua_rawseti(L, -2, c + 1);
        }
        lua_setfield(L, -2, "names");
        lua_createtable(L, 0, 0);
        int rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW)
        {
            lua_createtable(L, columns, 0);
            for (int c = 0; c < columns; ++c)
            {
                // Chosen by the storage class of each value and not by the declared column type,
                // because SQLite lets one column mix them: note holds NULL, text, an integer, a
                // real and a blob.
                switch (sqlite3_column_type(statement, c))
                {
                case SQLITE_INTEGER: lua_pushinteger(L, sqlite3_column_int64(statement, c)); break;
                // Scripts get reals in single precision, so the double is narrowed first: 1.1
                // becomes about 1.10000002. Without this the exact comparison in the script would
                // fail for such values.
                case SQLITE_FLOAT: lua_pushnumber(L, lua_Number(float(sqlite3_column_double(statement, c)))); break;
                case SQLITE_TEXT:
                    // Without a length, the string ends at its first zero byte, so the name stored
                    // as 'Wh', a zero byte and 'eel' is expected as "Wh".
                    lua_pushstring(L, reinterpret_cast<const char*>(sqlite3_column_text(statement, c)));
                    break;
                // NULL and blobs push nothing, so the store below has to be skipped: it would
                // otherwise pop the row table itself as the value.
                default: continue;
                }
                lua_rawseti(L, -2, c + 1);
            }
            // The count is raised first, so the first row lands at index 1 and rows ends as the
            // number of rows.
            lua_rawseti(L, -2, ++rows);
        }
        lua_setfield(L, -2, "rows");
        // The counts are stored separately because # is not reliable on a table with holes.
        lua_pushinteger(L, columns);
        lua_setfield(L, -2, "columns");
        lua_pushinteger(L, rows);
        lua_setfield(L, -2, "n");
        lua_setglobal(L, "expected");
        // Lua made its own copies of the strings, so nothing in expected depends on the statement
        // any more.
        sqlite3_finalize(statement);
    }

    DatabaseScriptApplication app;
    ContentDatabaseSet* set = nullptr;
    ResourceArchiveHandle* handle = nullptr;
    Kestro::Lua::lua_State* L = nullptr;
};
} // namespace

// Each query's rows through ExecuteSQL, read whole (by index, by name, one column at a time) and
// step by step, equal the library's own reading of the image, value and script type alike.
TEST_F(DatabaseContentScripts, ScriptRowsOfALoadedImageAreTheLibrarysRows)
{
    // The helpers are global so that later Run calls can use them. same also compares math.type,
    // because 2 == 2.0 holds in Lua although one is an integer and the other a float. sameRow
    // looks both ways, so neither a missing nor an extra key passes. GetAllResults starts at the
    // current row and uses up the run, hence restart, which resets and steps to the first row
    // again. In the last loop Step returns true even when it moves past the final row; only
    // GetState tells that the run has finished.
    ASSERT_EQ(Run("function same(a, b) return a == b and math.type(a) == math.type(b) end\n"
                  "function sameRow(got, want, byName, where)\n"
                  "  local model = {}\n"
                  "  for c = 1, expected.columns do\n"
                  "    local v = want[c]\n"
                  "    if v ~= nil then model[byName and expected.names[c] or c] = v end\n"
                  "  end\n"
                  "  for k, v in pairs(model) do assert(same(got[k], v), where .. ' ' .. tostring(k)) end\n"
                  "  for k in pairs(got) do assert(model[k] ~= nil, where .. ' extra ' .. tostring(k)) end\n"
                  "end\n"
                  "function check(sql)\n"
                  "  local run = db.ExecuteSQL('Rides', sql)\n"
                  "  local function restart() assert(db.Reset(run) and db.Step(run), sql) end\n"
                  "  assert(db.Step(run), sql)\n"
                  "  for _, byName in ipairs({false, true}) do\n"
                  "    local rows = db.GetAllResults(run, byName)\n"
                  "    assert(#rows == expected.n, sql)\n"
                  "    for i = 1, expected.n do sameRow(rows[i], expected.rows[i], byName, sql .. ' row ' .. i) end\n"
                  "    restart()\n"
                  "  end\n"
                  "  for c = 0, expected.columns - 1 do\n"
                  "    local column = db.GetAllResults(run, false, c)\n"
                  "    for i = 1, expected.n do\n"
                  "      local want = expected.rows[i][c + 1]\n"
                  "      assert(want == nil and column[i] == nil or same(column[i], want), sql .. ' column ' .. c)\n"
                  "    end\n"
                  "    restart()\n"
                  "  end\n"
                  "  for i = 1, expected.n do\n"
                  "    sameRow(db.GetResult(run), expected.rows[i], false, sql .. ' stepped row ' .. i)\n"
                  "    sameRow(db.GetResult(run, true), expected.rows[i], true, sql .. ' stepped named row ' .. i)\n"
                  "    for c = 0, expected.columns - 1 do\n"
                  "      local want = expected.rows[i][c + 1]\n"
                  "      assert(db.GetResultColumnName(run, c) == expected.names[c + 1])\n"
                  "      assert(want == nil and db.GetResultColumn(run, c) == nil or same(db.GetResultColumn(run, c), want))\n"
                  "    end\n"
                  "    assert(db.Step(run))\n"
                  "  end\n"
                  "  assert(db.GetState(run) == db.State_Finished, sql)\n"
                  "end\n"),
              "");
    // The computed columns add values that are not stored: id * 2 is an integer for most rows, but
    // doubling the lowest 64-bit integer overflows and SQLite answers with a real, so one column
    // yields both number types.
    const char* const queries[] = {
        "SELECT * FROM Rides ORDER BY rowid;",
        "SELECT note, typeof(note) AS kind, id * 2 AS twice, speed / 3 AS third FROM Rides ORDER BY id DESC;",
        // The later of two columns of one name wins; here it is never NULL.
        "SELECT name AS id, id FROM Rides ORDER BY rowid;",
    };
    for (const char* sql : queries)
    {
        // Has to come before check, which reads the expected global; each query replaces the
        // previous one's rows.
        PushExpectedRows(sql);
        // The query is placed between single quotes in the Lua code, so the queries above must not
        // contain one.
        const std::string code = std::string("check('") + sql + "')";
        EXPECT_EQ(Run(code.c_str()), "") << sql;
    }
}

// Runs held while their statement is replaced or unbound through the script fail and touch
// nothing of the statement that went (the asan build checks); a run of a statement that stays
// alive, still bound in its collection, goes on.
TEST_F(DatabaseContentScripts, RunsHeldAcrossARebindingOfTheirStatementFailWithoutTouchingIt)
{
    // failed demands that a dead run reports an error state, refuses Step, Reset and
    // BindParameter, and raises in GetResult. standalone, second and third each lose their
    // statement to a rebinding or an unbinding. member differs: binding the standalone again takes
    // over the name, but the collection still owns its statement, so it works until the collection
    // is unbound. Unbinding the standalone twice fails the second time although the collection
    // still has a RideById. At the end the runs are dropped and collected, so their cleanup also
    // happens after their statements have gone.
    EXPECT_EQ(Run("local function failed(run)\n"
                  "  return db.GetState(run) == db.State_Error and not db.Step(run) and not db.Reset(run, true)\n"
                  "    and not db.BindParameter(run, ':id', 2) and not pcall(db.GetResult, run)\n"
                  "end\n"
                  "assert(db.BindPreparedStatement('Rides', 'RideById'))\n"
                  "local standalone = db.GetPreparedStatementInstance('Rides', 'RideById')\n"
                  "assert(db.BindParameter(standalone, ':id', 7) and db.Step(standalone))\n"
                  "assert(db.GetResultColumn(standalone) == 'caf\\xc3\\xa9')\n"
                  "assert(db.BindPreparedStatement('Rides', 'RideById'), 'a new standalone statement replaces it')\n"
                  "assert(failed(standalone))\n"
                  "local second = db.GetPreparedStatementInstance('Rides', 'RideById')\n"
                  "assert(db.BindPreparedStatementCollection('Rides', 'RideQueries'), 'the collection replaces it')\n"
                  "assert(failed(second))\n"
                  "local member = db.GetPreparedStatementInstance('Rides', 'RideById')\n"
                  "assert(db.Step(member) and db.GetResultColumn(member) == 'LOOP')\n"
                  "assert(db.BindPreparedStatement('Rides', 'RideById'))\n"
                  "assert(db.GetState(member) ~= db.State_Error and db.Reset(member) and db.Step(member),\n"
                  "       'the member lives on in its collection')\n"
                  "local third = db.GetPreparedStatementInstance('Rides', 'RideById')\n"
                  "assert(db.UnbindPreparedStatement('Rides', 'RideById') and failed(third))\n"
                  "assert(not db.UnbindPreparedStatement('Rides', 'RideById'))\n"
                  "assert(db.UnbindPreparedStatementCollection('Rides', 'RideQueries') and failed(member))\n"
                  "assert(not db.UnbindPreparedStatementCollection('Rides', 'RideQueries'))\n"
                  "standalone, second, member, third = nil, nil, nil, nil\n"
                  "collectgarbage()\n"
                  "assert(db.GetPreparedStatementInstance('Rides', 'RideById') == nil)\n"),
              "");
}

// A merge with details copies what they list and runs their statements; details that are not
// there refuse the merge, unless a fourth argument is given, which merges everything. A database
// loaded from a resource merges nothing and stays read-only.
TEST_F(DatabaseContentScripts, MergeDetailsChooseWhatAChildBringsUnlessAFourthArgumentIsGiven)
{
    // Picked gets only what the details list: the five Rides rows and no Parks table. Log holds 5,
    // which shows that the statement ran after the copy and could read the child by its alias. The
    // once-only rule is per target, as Rides merges into Picked and later into Whole. The refused
    // merge with the missing details does not use up that one chance, because the same pair
    // succeeds when true is added, and then Parks comes along too. SetReadOnly returns false on
    // the loaded Rides, and the database still reports read-only afterwards.
    EXPECT_EQ(Run("local function count(name, sql)\n"
                  "  local run = db.ExecuteSQL(name, sql)\n"
                  "  assert(db.Step(run), sql)\n"
                  "  return db.GetResultColumn(run)\n"
                  "end\n"
                  "local tables = \"SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'Parks';\"\n"
                  "assert(db.CreateEmptyNamedDatabase('Picked') and db.CreateEmptyNamedDatabase('Whole'))\n"
                  "assert(db.Step(db.ExecuteSQL('Picked', 'CREATE TABLE Log(n);')))\n"
                  "assert(db.MergeChildDatabase('Picked', 'Rides', 'RideMerge'))\n"
                  "assert(count('Picked', 'SELECT count(*) FROM Rides;') == 5 and count('Picked', tables) == 0)\n"
                  "assert(count('Picked', 'SELECT n FROM Log;') == 5)\n"
                  "assert(not db.MergeChildDatabase('Picked', 'Rides', 'RideMerge'), 'a child merges once')\n"
                  "assert(not db.MergeChildDatabase('Whole', 'Rides', 'Missing'))\n"
                  "assert(db.MergeChildDatabase('Whole', 'Rides', 'Missing', true))\n"
                  "assert(count('Whole', 'SELECT count(*) FROM Rides;') == 5 and count('Whole', tables) == 1)\n"
                  "assert(not db.MergeChildDatabase('Rides', 'Whole'))\n"
                  "assert(db.GetReadOnly('Rides') and db.SetReadOnly('Rides', false) == false and db.GetReadOnly('Rides'))\n"),
              "");
}
