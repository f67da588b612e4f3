// Arbitrary bytes as a database image: opened read-only in place through its own file layer,
// listed, and merged into an empty database; nothing may crash or read outside the image. Built
// with KESTRO_FUZZ_SEED_WRITER it writes images made by empty databases of ours as seeds.
#include "FuzzEngineMemory.h"
#include "FuzzSeeds.h"
#include "data/database/DatabaseConnection.h"
#include "data/database/DatabaseLayer.h"
#include "data/database/MemoryDatabaseFile.h"
#include "data/database/NamedDatabase.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
void StartDatabases()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    FuzzStartEngineMemory();
    DatabaseLayerAddUse(nullptr, false);
}
} // namespace

#ifndef KESTRO_FUZZ_SEED_WRITER
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartDatabases();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The image is read in place: a copy of exactly its bytes lets the sanitizer see any read
    // past its end.
    std::vector<uint8_t> image(data, data + size);
    auto* file = new MemoryDatabaseFile(fStringA("FuzzImage_1"), image.data(), image.size());
    file->RegisterLayer();
    {
        NamedDatabase child(fStringA("FuzzImage"), new DatabaseConnection(file));
        DatabaseConnection* target = DatabaseConnection::CreateEmpty(fStringA("FuzzTarget"));
        NamedDatabase parent(fStringA("FuzzTarget"), target);
        fTreeMap<fStringA, fStringA> tables;
        child.ListObjects("table", tables);
        parent.MergeChildDatabase(&child, nullptr);
        parent.NotifyDestroyed();
        child.NotifyDestroyed();
    }
    file->UnregisterLayer();
    delete file;
    return 0;
}
#else
int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    StartDatabases();
    const char* const schemas[] = {
        "CREATE TABLE Rides(id INTEGER PRIMARY KEY, name TEXT, speed REAL);"
        "INSERT INTO Rides VALUES (1, 'Loop', 1.5), (2, 'Wheel', 0.5);",
        "CREATE TABLE \"odd 'name'.t;\"(\"c \"\"q\"\"\" INTEGER, b BLOB); INSERT INTO \"odd 'name'.t;\" VALUES (1, x'00ff');"
        "CREATE VIEW v AS SELECT * FROM \"odd 'name'.t;\"; CREATE INDEX i ON \"odd 'name'.t;\"(b);",
        "CREATE TABLE big(id INTEGER PRIMARY KEY, payload TEXT);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
        " INSERT INTO big SELECT i, hex(randomblob(40)) FROM n;",
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* sql : schemas)
    {
        DatabaseConnection* c = DatabaseConnection::CreateEmpty(fStringA("Seed"));
        if (sqlite3_exec(c->Handle(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            return 1;
        const uint8_t* bytes = c->File()->GetConstData();
        seeds.emplace_back(bytes, bytes + c->File()->GetSize());
        delete c;
    }
    return FuzzWriteSeeds(argv[1], seeds);
}
#endif
