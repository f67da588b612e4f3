// Named database queries. Two pairs, peer time / our time (above 1 = ours faster):
// - the same queries on the same image through our in-memory file layer against SQLite's own
//   in-memory database opened over a copy of the image (sqlite3_deserialize, read-only);
// - queries through a statement's instances, which reuse its cached handle, against one
//   statement prepared once and reset after every query (how an SQLite user runs a repeated
//   query); beside it, preparing the same SQL for every query and finalizing it after.
// Both sides run the same SQL with the same bound values on the same connection settings, and
// their sums are cross-checked once outside the timing.
#include "common/PairedRatio.h"
#include "data/database/DatabaseConnection.h"
#include "data/database/DatabaseLayer.h"
#include "data/database/MemoryDatabaseFile.h"
#include "data/database/NamedDatabase.h"
#include "data/database/NamedDatabaseManager.h"
#include "data/database/PreparedStatement.h"
#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/core/memory/fSmallBlock.h"
#include "kestro/src/core/time/fTime.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <vector>

namespace
{
// Times SQLite queries on generated ride tables, each pair starting the engine's memory, clock and
// database layer first. The file layer pair copies one image to two connections and runs the same
// function on both. The cached handle pair keeps to one connection and varies only how a statement
// is obtained for each query. Each side leaves its last round's sum in a local that both sides'
// check compares after the timing. The heap is placed in this static storage and is not destroyed
// here.
alignas(fHeap) unsigned char g_heapStorage[sizeof(fHeap)];

// Must match the literal 20000 in both INSERT statements, since Ids draws from 1 to kRows and
// expects every id to have a row.
constexpr int kRows = 20000;
constexpr int kQueries = 2000;

// Both pair functions call this, and the flag lets only the first call do the work, so either pair
// can run first.
void StartEngine()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    fMemorySystem& system = fMemorySystem::Startup();
    auto* heap = new (g_heapStorage)
        fHeap(512u << 20, nullptr, fRegionAllocator::kFlagVirtual | fRegionAllocator::kFlagSmallBlockPages);
    system.SetDefaultHeap(heap);
    SmallBlockInitDefault();
    fStartClock();
    DatabaseLayerAddUse(nullptr, false);
    // The peer's layer, taken out at start like every built-in one.
    sqlite3_vfs_register(DatabaseLayerBuiltInLayer("memdb"), 0);
}

std::vector<uint8_t> MakeImage()
{
    DatabaseConnection* c = DatabaseConnection::CreateEmpty(fStringA("Source"));
    sqlite3_exec(c->Handle(),
                 "CREATE TABLE Rides(id INTEGER PRIMARY KEY, name TEXT, tier INTEGER, speed REAL);"
                 "CREATE INDEX RidesTier ON Rides(tier);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
                 " INSERT INTO Rides SELECT i, 'Ride ' || i, i % 97, (i * 7 % 1000) / 10.0 FROM n;",
                 nullptr, nullptr, nullptr);
    // The bytes belong to the connection's file, so they are copied into the vector before the
    // connection is deleted.
    const uint8_t* data = c->File()->GetConstData();
    std::vector<uint8_t> image(data, data + c->File()->GetSize());
    delete c;
    return image;
}

// One round of queries on a connection: point lookups by id and a range per tier.
double Queries(sqlite3* db, const std::vector<int>& ids)
{
    // Both statements are prepared and finalized inside the round, so each timed round includes
    // two prepares on either side.
    double sum = 0;
    sqlite3_stmt* point = nullptr;
    sqlite3_stmt* range = nullptr;
    sqlite3_prepare_v2(db, "SELECT speed FROM Rides WHERE id = ?1;", -1, &point, nullptr);
    sqlite3_prepare_v2(db, "SELECT sum(speed) FROM Rides WHERE tier = ?1;", -1, &range, nullptr);
    for (size_t q = 0; q < ids.size(); ++q)
    {
        // Every 64th query is a range: q = 63, 127 and so on up to 1983, which makes 31 ranges and
        // 1969 point lookups out of 2000. An id taken modulo 97 is always a tier that exists.
        sqlite3_stmt* s = q % 64 == 63 ? range : point;
        sqlite3_bind_int(s, 1, q % 64 == 63 ? ids[q] % 97 : ids[q]);
        while (sqlite3_step(s) == SQLITE_ROW)
            sum += sqlite3_column_double(s, 0);
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
        // must come before the next pass binds.
        sqlite3_reset(s);
    }
    sqlite3_finalize(point);
    sqlite3_finalize(range);
    return sum;
}

std::vector<int> Ids()
{
    std::vector<int> ids(kQueries);
    uint32_t x = 12345;
    for (int& id : ids)
    {
        // Unsigned arithmetic wraps at 32 bits, which gives the same ids on every run. The first
        // step yields x = 87628868, so the first id is 8868 + 1 = 8869. Ids may repeat.
        x = x * 1664525u + 1013904223u;
        id = int(x % kRows) + 1;
    }
    return ids;
}

void RunFileLayerPair()
{
    StartEngine();
    const std::vector<uint8_t> image = MakeImage();
    const std::vector<int> ids = Ids();
    MemoryDatabaseFile file(fStringA("Bench_1"), image.data(), image.size());
    // The layer is registered before the connection opens on the file, and below the connection is
    // closed before the layer is unregistered.
    file.RegisterLayer();
    DatabaseConnection ours(&file);
    // Without the free-on-close flag SQLite works directly in this buffer and does not take
    // ownership, so the vector has to outlive the peer connection.
    std::vector<uint8_t> copy = image;
    sqlite3* peer = nullptr;
    sqlite3_open_v2("peer", &peer, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "memdb");
    const int rc = sqlite3_deserialize(peer, "main", copy.data(), sqlite3_int64(copy.size()),
                                       sqlite3_int64(copy.size()), SQLITE_DESERIALIZE_READONLY);
    Bench::Check(rc == SQLITE_OK, "the peer opens the image");
    sqlite3_exec(peer, "PRAGMA journal_mode = OFF; PRAGMA temp_store = MEMORY;", nullptr, nullptr, nullptr);
    double oursSum = 0, peerSum = 0;
    // The sums are assigned, not accumulated, so the check compares one whole round from each side
    // however many rounds were timed. It is skipped when the pair did not run, as both sums would
    // still be 0.
    if (Bench::Pair("Database: the same queries through our file layer vs sqlite3_deserialize", 1.0,
                    [&] { return Bench::Time([&] { oursSum = Queries(ours.Handle(), ids); }); },
                    [&] { return Bench::Time([&] { peerSum = Queries(peer, ids); }); }))
        Bench::Check(oursSum == peerSum && oursSum > 0, "both sides sum the same speeds");
    sqlite3_close_v2(peer);
    ours.Close();
    file.UnregisterLayer();
}

// The peer's read of the one row: the speed plus the name's length (0 without a row).
double StepAndRead(sqlite3_stmt* s)
{
    if (sqlite3_step(s) != SQLITE_ROW)
        return 0;
    // The text pointer is valid only until the statement is stepped, reset or finalized, so the
    // length is taken here, before the caller does any of these. Id 150 has speed 5.0 and the name
    // "Ride 150", which gives 5.0 + 8 = 13.0.
    return sqlite3_column_double(s, 1) + double(std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))));
}

class NoApplication final : public DatabaseApplication
{
public:
    Kestro::Shell::ShellServices GetShellServices() override { return {}; }
    ResourceProvider* GetResourceContext() override { return nullptr; }
    void AddContentListener(Resource::ContentListener*) override {}
    void RemoveContentListener(Resource::ContentListener*) override {}
};

void RunCachedHandlePair()
{
    StartEngine();
    const std::vector<int> ids = Ids();
    NoApplication app;
    NamedDatabaseManager registry(&app);
    registry.CreateEmptyDatabase(fStringA("Rides"));
    NamedDatabase* db = registry.FindDatabase(fStringA("Rides"));
    sqlite3* handle = db->Connection()->Handle();
    sqlite3_exec(handle,
                 "CREATE TABLE Rides(id INTEGER PRIMARY KEY, name TEXT, tier INTEGER, speed REAL);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
                 " INSERT INTO Rides SELECT i, 'Ride ' || i, i % 97, (i * 7 % 1000) / 10.0 FROM n;",
                 nullptr, nullptr, nullptr);
    static const char* const kSql = "SELECT name, speed FROM Rides WHERE id = ?1 AND tier >= ?2;";
    StatementParameterDesc parameters[2] = {};
    parameters[0].kind = StatementValue_Int;
    parameters[0].number = 1;
    // The default for ?2, which the instances below leave unbound. Every tier is at least 0, so
    // the filter passes all rows. With NULL there instead, the comparison would match nothing and
    // the sum would be 0.
    StatementDefaultValue zero{0, 0.0, nullptr};
    parameters[1].kind = StatementValue_Int;
    parameters[1].number = 2;
    parameters[1].defaultValue = &zero;
    const PreparedStatementDesc desc{parameters, 2, 0, "SpeedById", kSql};
    auto* statement = new PreparedStatement(db, &desc);
    db->BindStatement(fStringA("SpeedById"), statement);
    std::vector<StatementParameterHandle> values;
    // The parameter objects are made once, before the timing, and all three loops read their ids
    // from them, so no side is charged for creating them.
    for (int id : ids)
    {
        values.push_back(StatementParameterValue::Numbered(1));
        values.back()->SetInt(id);
    }
    double oursSum = 0, peerSum = 0;
    auto ours = [&] {
        double sum = 0;
        for (const StatementParameterHandle& v : values)
        {
            // The handle goes out of scope at the end of each pass, so one instance is released
            // before the next is created. The column text is read while the instance is still
            // alive.
            Kestro::Database::InstanceHandle i = statement->CreateInstance();
            i->BindParameter(v);
            if (i->Step() && i->IsReadyForResult())
                sum += i->GetColumnDouble(1) + double(std::strlen(i->GetColumnText(0)));
        }
        return sum;
    };
    sqlite3_stmt* prepared = nullptr;
    // The length counts the terminating zero, which lets SQLite use the string without copying it
    // first.
    sqlite3_prepare_v2(handle, kSql, int(std::strlen(kSql)) + 1, &prepared, nullptr);
    auto peerOnce = [&] {
        double sum = 0;
        for (const StatementParameterHandle& v : values)
        {
            // The peer binds by hand the 0 that our side gets from the parameter's default, so
            // both run the query with equal values.
            sqlite3_bind_int(prepared, 2, 0);
            sqlite3_bind_int(prepared, 1, v->value.i32);
            sum += StepAndRead(prepared);
            sqlite3_reset(prepared);
        }
        return sum;
    };
    // Unlike peerOnce, this pays for compiling the SQL and freeing the statement on every query.
    auto peer = [&] {
        double sum = 0;
        for (const StatementParameterHandle& v : values)
        {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(handle, kSql, int(std::strlen(kSql)) + 1, &s, nullptr);
            sqlite3_bind_int(s, 2, 0);
            sqlite3_bind_int(s, 1, v->value.i32);
            sum += StepAndRead(s);
            sqlite3_finalize(s);
        }
        return sum;
    };
    if (Bench::Pair("Database: instances reusing the cached handle vs one statement prepared once and reset", 1.0,
                    [&] { return Bench::Time([&] { oursSum = ours(); }); },
                    [&] { return Bench::Time([&] { peerSum = peerOnce(); }); }))
        Bench::Check(oursSum == peerSum && oursSum > 0, "both sides read the same rows");
    if (Bench::Pair("Database: instances reusing the cached handle vs preparing every query", 0,
                    [&] { return Bench::Time([&] { oursSum = ours(); }); },
                    [&] { return Bench::Time([&] { peerSum = peer(); }); }))
        Bench::Check(oursSum == peerSum && oursSum > 0, "both sides read the same rows");
    // Finalized only after the last use by peerOnce, and while the connection it was prepared on
    // is still open.
    sqlite3_finalize(prepared);
}
} // namespace

KESTRO_BENCH_GROUP(Database)
{
    RunFileLayerPair();
    RunCachedHandlePair();
}
