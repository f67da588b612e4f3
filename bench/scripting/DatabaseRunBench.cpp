// Statement runs through api.database (ExecuteSQL, BindParameter, Step, GetResult by name over
// 100,000 rows, then GetAllResults by name) against the reference Lua 5.3 library calling plain C
// functions that find the same named database and step the same SQL on the same connection.
#include "bench/common/PairedRatio.h"
#include "bench/scripting/DatabasePeer.h"

#include "data/database/DatabaseConnection.h"
#include "data/database/DatabaseLayer.h"
#include "data/database/NamedDatabase.h"
#include "data/database/NamedDatabaseManager.h"
#include "kestro/src/core/debug/ShellServices.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/host/binding/ScriptContext.h"
#include "scripting/engine/DatabaseAPI.h"
#include "scripting/engine/ScriptApplicationStub.h"
#include "script/vm/LuaAux.h"

#include <sqlite3.h>

namespace
{
using namespace Kestro::Lua;

// Fills a 100,000-row table in a named database, then times one Lua text against it through the
// engine's `api.database` and through two peers that differ only in how they read columns. The
// text makes two passes over one statement: the first fetches row by row and adds up the ids, the
// second resets and fetches all rows at once. Its return value combines both row counts with the
// sum, so a single number shows whether a side read everything. The peers borrow the registry and
// its connection, so they are closed before the registry goes out of scope.
const char kRunLoop[] = R"(local db = api.database
local run = db.ExecuteSQL('Bench', 'SELECT id, name, speed FROM Rides WHERE id > ?1;')
db.BindParameter(run, 1, 0)
db.Step(run)
local n, sum = 0, 0
while db.IsReadyForResult(run) do
  local row = db.GetResult(run, true)
  sum = sum + row.id
  n = n + 1
  db.Step(run)
end
db.Reset(run)
db.Step(run)
local all = db.GetAllResults(run, true)
return n + #all + sum)";

// The ids run from 1 to this number, and the expected result is derived from it.
constexpr int kRows = 100000;

class DatabaseBenchSet final : public ScriptAPIs
{
public:
    // The module is added after the base class has its owner; scripts see it as `api.database`.
    void Attach(ScriptAPIOwner* owner) override
    {
        ScriptAPIs::Attach(owner);
        AddModule("database", &database);
    }
    Kestro::LuaScript::API::Database database;
};

// The callback behind the peer's ExecuteSQL. `registry` must be the NamedDatabaseManager given to
// Open; a null return makes ExecuteSQL return nothing to the script. The handle stays owned by the
// connection.
sqlite3* PeerFindConnection(void* registry, const char* name)
{
    NamedDatabase* database = static_cast<NamedDatabaseManager*>(registry)->FindDatabase(fStringA(name));
    return database && database->Connection() ? database->Connection()->Handle() : nullptr;
}

bool FillRides(sqlite3* db)
{
    // BEGIN leaves a transaction open, so all the inserts below share one commit instead of paying
    // for one each.
    if (sqlite3_exec(db, "CREATE TABLE Rides(id INTEGER PRIMARY KEY, name TEXT, speed REAL); BEGIN;", nullptr,
                     nullptr, nullptr) != SQLITE_OK)
        return false;
    sqlite3_stmt* insert = nullptr;
    // One bound number feeds all three columns: 3 gives id 3, name 'Ride 3' and speed 1.5.
    sqlite3_prepare_v2(db, "INSERT INTO Rides VALUES (?1, 'Ride ' || ?1, ?1 * 0.5);", -1, &insert, nullptr);
    for (int i = 1; i <= kRows; ++i)
    {
        sqlite3_bind_int(insert, 1, i);
        sqlite3_step(insert);
        // A stepped statement must be reset before its parameter can be bound again.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    return sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
}
} // namespace

KESTRO_BENCH_GROUP(DatabaseRuns)
{
    DatabaseLayerAddUse(nullptr, false);
    LuaManagerSettings settings;
    Kestro::LuaManager::Start(0x10000000, settings);
    LuaStateHolder* holder = Kestro::LuaManager::MainStateHolder();
    lua_State* L = holder->State();
    {
        // This scope ends before LuaManager shuts down, so the set and the registry are destroyed
        // while the Lua state still exists.
        DatabaseScriptApplication application;
        NamedDatabaseManager registry(&application);
        // The application and the registry point at each other, so this link can be set only once
        // both exist.
        application.registry = &registry;
        DatabaseBenchSet set;
        set.Attach(&application);
        set.AttachToState(LuaStateHandle(holder));
        // The left side must come first: the fill dereferences the database that it creates, and
        // && skips the fill if creation fails.
        Bench::Check(registry.CreateEmptyDatabase(fStringA("Bench")) &&
                         FillRides(registry.FindDatabase(fStringA("Bench"))->Connection()->Handle()),
                     "the rides table was filled");

        // The last field is `readValues`: this peer reads each column through sqlite3_value, the
        // next one through its type and typed getter.
        DatabasePeer::State* peer = DatabasePeer::Open({&PeerFindConnection, &registry, true}, kRunLoop);
        DatabasePeer::State* typedPeer = DatabasePeer::Open({&PeerFindConnection, &registry, false}, kRunLoop);
        Bench::Check(peer != nullptr && typedPeer != nullptr, "the peers compiled the loop");
        // The same text as the peers run, compiled here by the engine's own Lua.
        luaL_loadstring(L, kRunLoop);
        LuaRef loop(LuaRef::FromStack(L, -1));
        lua_pop(L, 1);
        long long ours = 0, theirs = 0;
        // Both sides collect their finished runs inside the timing: each run's statement goes
        // with its script value.
        auto runOurs = [&] {
            return Bench::Time([&] {
                loop.Push(L);
                lua_call(L, 0, 1);
                ours = lua_tointeger(L, -1);
                lua_pop(L, 1);
                // DatabasePeer::Run ends with the same full collection, so both timings carry that
                // cost.
                lua_gc(L, LUA_GCCOLLECT, 0);
            });
        };
        auto runPeer = [&] { return Bench::Time([&] { DatabasePeer::Run(peer, &theirs); }); };
        // Rows counted in the loop, plus rows in the full result, plus the sum of ids: 200,000 +
        // 5,000,050,000 = 5,000,250,000. This does not fit in 32 bits, and the cast comes before
        // the multiplication so that the product does not overflow int.
        const long long expected = 2LL * kRows + (long long)kRows * (kRows + 1) / 2;
        // The engine reads each column once as a value; the peer that holds the target does the
        // same, and the peer with the type-then-getter reads is reported beside it.
        if (Bench::Pair("api.database run over 100,000 rows (bind, step, GetResult by name, GetAllResults) vs C "
                        "functions on liblua5.3 stepping sqlite3 directly, columns read as values",
                        1.1, runOurs, runPeer))
            Bench::Check(ours == theirs && ours == expected, "both loops read every row");
        auto runTypedPeer = [&] { return Bench::Time([&] { DatabasePeer::Run(typedPeer, &theirs); }); };
        if (Bench::Pair("api.database run over 100,000 rows vs the same peer reading each column's type, then "
                        "its typed getter",
                        0.0, runOurs, runTypedPeer))
            Bench::Check(ours == theirs && ours == expected, "both loops read every row");
        // The reference is released while its Lua state is still running.
        loop.Release();
        // Closing a peer finalizes any statement it still holds, which needs the connection that
        // the registry keeps open.
        DatabasePeer::Close(peer);
        DatabasePeer::Close(typedPeer);
        set.DetachFromState(LuaStateHandle(holder));
        set.Detach();
        // Collects what the detached set left behind while the set, registry and application are
        // still in scope.
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    Kestro::LuaManager::Shutdown();
    DatabaseLayerReleaseUse();
}
