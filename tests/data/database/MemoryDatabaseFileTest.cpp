// In-memory database files as their own file layers: names, attachments across files, what the
// layer refuses to open, reads and writes at the image's edges, and read-only images.
#include "DatabaseTestSupport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

namespace
{
struct ConnectionDeleter
{
    void operator()(DatabaseConnection* c) const { delete c; }
};
using Connection = std::unique_ptr<DatabaseConnection, ConnectionDeleter>;

Connection Empty(const char* name) { return Connection(DatabaseConnection::CreateEmpty(fStringA(name))); }

// Opens the image of `file` through its own layer, as SQLite would.
struct RawOpen
{
    // Plays SQLite's part in opening a file: the caller provides szOsFile bytes and xOpen fills
    // them in. The layer member is declared before the storage because the storage's size is read
    // from it.
    explicit RawOpen(MemoryDatabaseFile* file, const char* path, int flags = SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READWRITE)
        : layer(file->Layer()), storage(size_t(layer->szOsFile), 0)
    {
        result = layer->xOpen(layer, path, File(), flags, &outFlags);
    }
    // Closes after a successful open alone; a refused one leaves nothing to close.
    ~RawOpen()
    {
        if (result == SQLITE_OK)
            File()->pMethods->xClose(File());
    }
    sqlite3_file* File() { return reinterpret_cast<sqlite3_file*>(storage.data()); }
    sqlite3_vfs* layer;
    std::vector<uint8_t> storage;
    int outFlags = 0;
    int result;
};
} // namespace

TEST(MemoryDatabaseFile, EmptyDatabasesOfOneNameGetTheirOwnFiles)
{
    // Same requested name, two files: the part added after "Twin_" keeps them apart, and the table
    // created through a stays invisible to b.
    Connection a = Empty("Twin"), b = Empty("Twin");
    ASSERT_TRUE(a && b);
    EXPECT_STRNE(a->File()->Name().CStr(), b->File()->Name().CStr());
    EXPECT_EQ(std::string(a->File()->Name().CStr()).rfind("Twin_", 0), 0u);
    ASSERT_TRUE(Exec(a->Handle(), "CREATE TABLE t(v); INSERT INTO t VALUES (1);"));
    EXPECT_EQ(QueryInt(b->Handle(), "SELECT count(*) FROM sqlite_master;"), 0);
    EXPECT_EQ(QueryInt(a->Handle(), "SELECT v FROM t;"), 1);
    EXPECT_GT(a->File()->GetSize(), 0u);
    EXPECT_FALSE(a->IsReadOnly());
}

// A file name that begins with another file's name is not that file: an ATTACH from "Pfx_12"
// of "Pfx_1" serves Pfx_1, and the two files are linked while the attachment lasts.
TEST(MemoryDatabaseFile, AttachServesTheNamedFileNotOneWhoseNameBeginsWithIt)
{
    // The files are declared before the connections, so the connections are destroyed first and do
    // not outlive the files they use.
    MemoryDatabaseFile shortFile(fStringA("Pfx_1")), longFile(fStringA("Pfx_12"));
    ASSERT_TRUE(shortFile.RegisterLayer() && longFile.RegisterLayer());
    DatabaseConnection shortName(&shortFile), longName(&longFile);
    // The values 7 and 9 tell the files apart. If the lookup took "Pfx_1" for the opening file's
    // own name because "Pfx_12" begins with it, other.t would return 9.
    ASSERT_TRUE(Exec(shortName.Handle(), "CREATE TABLE t(v); INSERT INTO t VALUES (7);"));
    ASSERT_TRUE(Exec(longName.Handle(), "CREATE TABLE t(v); INSERT INTO t VALUES (9);"));
    ASSERT_TRUE(Exec(longName.Handle(), "ATTACH DATABASE 'Pfx_1' AS other;"));
    EXPECT_EQ(QueryInt(longName.Handle(), "SELECT v FROM other.t;"), 7);
    EXPECT_EQ(QueryInt(longName.Handle(), "SELECT v FROM main.t;"), 9);
    // The link is checked from both ends, then again after DETACH, which has to clear both.
    EXPECT_TRUE(longFile.HasOpened(&shortFile));
    EXPECT_TRUE(shortFile.WasOpenedBy(&longFile));
    ASSERT_TRUE(Exec(longName.Handle(), "DETACH DATABASE other;"));
    EXPECT_FALSE(longFile.HasOpened(&shortFile));
    EXPECT_FALSE(shortFile.WasOpenedBy(&longFile));
}

TEST(MemoryDatabaseFile, OwnPathIsTheWholeNameIgnoringCase)
{
    MemoryDatabaseFile file(fStringA("Rides_12"));
    // Folders before the name, upper or lower case and one extension do not matter:
    // "a/b/Rides_12.db" matches. "Rides_12.db.x" has one extension too many, and "Rides_123" or
    // "Rides_12-journal" continue the name itself.
    struct Case
    {
        const char* path;
        bool own;
    } cases[] = {{"Rides_12", true},       {"rides_12", true},        {"\\x\\RIDES_12", true}, {"a/b/Rides_12.db", true},
                 {"Rides_1", false},       {"Rides_123", false},      {"Rides", false},        {"Rides_12-journal", false},
                 {"", false},              {"Rides_12.db.x", false}};
    for (const Case& c : cases)
        EXPECT_EQ(file.IsOwnPath(c.path), c.own) << c.path;
    EXPECT_FALSE(file.IsOwnPath(nullptr));
}

TEST(MemoryDatabaseFile, JournalsAndTemporaryFilesAreNotServed)
{
    Connection c = Empty("Journal");
    MemoryDatabaseFile* file = c->File();
    const std::string journal = std::string(file->Name().CStr()) + "-journal";
    // SQLite names a rollback journal by adding "-journal" to the database name, so this is the
    // path it would ask for.
    RawOpen asJournal(file, journal.c_str(), SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_READWRITE);
    EXPECT_EQ(asJournal.result, SQLITE_IOERR);
    // A null path is how SQLite asks for an unnamed temporary file.
    RawOpen temporary(file, nullptr, SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_READWRITE);
    EXPECT_EQ(temporary.result, SQLITE_IOERR);
    RawOpen unknown(file, "NoSuchDatabase_1");
    EXPECT_EQ(unknown.result, SQLITE_IOERR);
    // Starts at 1 so that the 0 expected below must have been written by the layer.
    int exists = 1;
    EXPECT_EQ(file->Layer()->xAccess(file->Layer(), journal.c_str(), SQLITE_ACCESS_EXISTS, &exists), SQLITE_OK);
    EXPECT_EQ(exists, 0);
    EXPECT_EQ(file->Layer()->xAccess(file->Layer(), journal.c_str(), SQLITE_ACCESS_EXISTS, nullptr), SQLITE_IOERR);
    // The refusal seen in the raw open above reaches SQL as a failed ATTACH.
    EXPECT_FALSE(Exec(c->Handle(), "ATTACH DATABASE 'NoSuchDatabase_1' AS x;"));
}

TEST(MemoryDatabaseFile, NameWithADotOpensAsItsOwnButCannotBeAttached)
{
    // The generated name keeps its dot. The file's own connection works with it, while the same
    // text handed to ATTACH from another database is refused.
    Connection dotted = Empty("my.db"), other = Empty("Other");
    ASSERT_TRUE(Exec(dotted->Handle(), "CREATE TABLE t(v); INSERT INTO t VALUES (3);"));
    EXPECT_EQ(QueryInt(dotted->Handle(), "SELECT v FROM t;"), 3);
    EXPECT_FALSE(Exec(other->Handle(), std::string("ATTACH DATABASE '") + dotted->File()->Name().CStr() + "' AS d;"));
}

TEST(MemoryDatabaseFile, ReadsAndWritesAtTheEdgesOfTheImage)
{
    MemoryDatabaseFile file(fStringA("Edges_1"));
    // The layer is called directly, so this file needs no RegisterLayer; a lookup by name through
    // SQLite would.
    RawOpen open(&file, "Edges_1");
    ASSERT_EQ(open.result, SQLITE_OK);
    sqlite3_file* f = open.File();
    const char bytes[4] = {'a', 'b', 'c', 'd'};
    ASSERT_EQ(f->pMethods->xWrite(f, bytes, 4, 0), SQLITE_OK);
    // Filled with 9 so that zeros in the result can come from the read alone.
    char buffer[6] = {9, 9, 9, 9, 9, 9};
    // The image holds 4 bytes, so 6 bytes from offset 2 yield 'c', 'd' and four zeros. SQLite
    // requires a short read to zero the rest of the buffer.
    EXPECT_EQ(f->pMethods->xRead(f, buffer, 6, 2), SQLITE_IOERR_SHORT_READ);
    // The explicit length keeps the zeros; without it the string would end at the first one.
    EXPECT_EQ(std::string(buffer, 6), std::string("cd\0\0\0\0", 6));
    std::fill(buffer, buffer + 6, 9);
    // Offset 4 is exactly the end: no byte is available, and the whole buffer is zeroed.
    EXPECT_EQ(f->pMethods->xRead(f, buffer, 6, 4), SQLITE_IOERR_SHORT_READ);
    EXPECT_EQ(std::string(buffer, 6), std::string(6, '\0'));
    // Past the end is a short read too: SQLite reads header fields of still-empty images.
    std::fill(buffer, buffer + 6, 9);
    EXPECT_EQ(f->pMethods->xRead(f, buffer, 2, 5), SQLITE_IOERR_SHORT_READ);
    EXPECT_EQ(std::string(buffer, 2), std::string(2, '\0'));
    // Writing far past the end grows the image to 100000 + 4 bytes and fills the gap with zeros,
    // sampled at byte 50000.
    ASSERT_EQ(f->pMethods->xWrite(f, bytes, 4, 100000), SQLITE_OK);
    sqlite3_int64 size = 0;
    ASSERT_EQ(f->pMethods->xFileSize(f, &size), SQLITE_OK);
    EXPECT_EQ(size, 100004);
    EXPECT_EQ(file.GetConstData()[50000], 0);
    EXPECT_EQ(f->pMethods->xTruncate(f, 10), SQLITE_OK);
    EXPECT_EQ(file.GetSize(), 10u);
    EXPECT_EQ(f->pMethods->xSync(f, 0), SQLITE_OK);
    EXPECT_EQ(f->pMethods->xFileControl(f, SQLITE_FCNTL_PRAGMA, nullptr), SQLITE_NOTFOUND);
    // A writable image may change under another connection: it claims no immutability.
    EXPECT_EQ(f->pMethods->xDeviceCharacteristics(f), 0);
}

TEST(MemoryDatabaseFile, ReadOnlyImageRefusesChangesAndIsReadInPlace)
{
    Connection source = Empty("Source");
    ASSERT_TRUE(Exec(source->Handle(), "CREATE TABLE t(v); INSERT INTO t VALUES (5);"));
    // Declared before the file, which reads these bytes in place: the vector must outlive it and
    // must not be resized meanwhile.
    std::vector<uint8_t> image = ImageOf(source->File());
    MemoryDatabaseFile file(fStringA("Fixed_1"), image.data(), image.size());
    ASSERT_TRUE(file.RegisterLayer());
    EXPECT_EQ(file.GetConstData(), image.data());
    {
        RawOpen open(&file, "Fixed_1");
        ASSERT_EQ(open.result, SQLITE_OK);
        // RawOpen asks for read and write; the returned flags are how the layer tells SQLite that
        // it granted less.
        EXPECT_EQ(open.outFlags, SQLITE_OPEN_READONLY);
        sqlite3_file* f = open.File();
        EXPECT_EQ(f->pMethods->xWrite(f, "x", 1, 0), SQLITE_IOERR_WRITE);
        EXPECT_EQ(f->pMethods->xTruncate(f, 0), SQLITE_IOERR);
        EXPECT_EQ(f->pMethods->xSync(f, 0), SQLITE_IOERR_FSYNC);
        EXPECT_EQ(file.Layer()->xDelete(file.Layer(), "Fixed_1", 0), SQLITE_IOERR_DELETE);
        // An immutable file lets SQLite leave out locking and checks for outside changes, which
        // fits bytes that refuse writes.
        EXPECT_EQ(f->pMethods->xDeviceCharacteristics(f), SQLITE_IOCAP_IMMUTABLE);
    }
    DatabaseConnection connection(&file);
    EXPECT_EQ(QueryInt(connection.Handle(), "SELECT v FROM t;"), 5);
    EXPECT_FALSE(Exec(connection.Handle(), "INSERT INTO t VALUES (6);"));
    EXPECT_TRUE(connection.IsReadOnly());
    EXPECT_FALSE(connection.SetReadOnly(false));
    // Asking for the mode the connection is already in succeeds; leaving it is what gets refused.
    EXPECT_TRUE(connection.SetReadOnly(true));
    connection.Close();
    // Closing the connection leaves the layer registered. It takes UnregisterLayer to remove the
    // name.
    EXPECT_EQ(sqlite3_vfs_find("Fixed_1"), file.Layer());
    file.UnregisterLayer();
    EXPECT_EQ(sqlite3_vfs_find("Fixed_1"), nullptr);
}

TEST(MemoryDatabaseFile, QueryOnlyAnswersFollowThePragma)
{
    // On a writable image read-only mode is a switch that works in both directions, and the same
    // CREATE TABLE fails or succeeds with it.
    Connection c = Empty("QueryOnly");
    EXPECT_FALSE(c->IsReadOnly());
    EXPECT_TRUE(c->SetReadOnly(true));
    EXPECT_TRUE(c->IsReadOnly());
    EXPECT_FALSE(Exec(c->Handle(), "CREATE TABLE t(v);"));
    EXPECT_TRUE(c->SetReadOnly(false));
    EXPECT_FALSE(c->IsReadOnly());
    EXPECT_TRUE(Exec(c->Handle(), "CREATE TABLE t(v);"));
}

// Large sorts and index builds spill to temporary storage; it must stay in memory.
TEST(MemoryDatabaseFile, LargeSortsAndIndexBuildsNeedNoTemporaryFile)
{
    Connection c = Empty("Sorts");
    // Forces the spill: 60000 rows with 80 characters of text each come to about 4.8 MB, against a
    // cache of 8 pages.
    ASSERT_TRUE(Exec(c->Handle(), "PRAGMA cache_size = 8;"
                                  "CREATE TABLE t(a, b);"
                                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000)"
                                  " INSERT INTO t SELECT i, hex(randomblob(40)) FROM n;"));
    EXPECT_EQ(QueryText(c->Handle(), "SELECT b FROM t ORDER BY b LIMIT 1 OFFSET 59999;").size(), 80u);
    EXPECT_TRUE(Exec(c->Handle(), "CREATE INDEX tb ON t(b);"));
    EXPECT_TRUE(Exec(c->Handle(), "CREATE TEMP TABLE x AS SELECT * FROM t;"));
    EXPECT_EQ(QueryInt(c->Handle(), "SELECT count(*) FROM temp.x;"), 60000);
}

TEST(MemoryDatabaseFile, ClockAndRandomnessComeFromTheEngine)
{
    Connection c = Empty("Clock");
    const std::time_t now = std::time(nullptr);
    const int64_t unixNow = QueryInt(c->Handle(), "SELECT CAST(strftime('%s', 'now') AS INTEGER);");
    // Five seconds of slack allow for the time between the two clock readings and for rounding to
    // whole seconds.
    EXPECT_LE(std::llabs(unixNow - int64_t(now)), 5);
    char bytes[64];
    EXPECT_EQ(c->File()->Layer()->xRandomness(c->File()->Layer(), 64, bytes), 64);
    // Where char is signed, this holds for bytes from 0 to 127, so the layer's random bytes must
    // leave the top bit clear.
    for (char b : bytes)
        EXPECT_GE(b, 0);
}

// The served file of an attachment may go first (the registry's shutdown order allows it): the
// connection that attached it keeps working and closes without touching the freed file.
TEST(MemoryDatabaseFile, AttachedFileDestroyedFirstLeavesTheAttachmentFailing)
{
    Connection owner = Empty("Owner");
    Connection attached = Empty("Attached");
    ASSERT_TRUE(Exec(attached->Handle(), "CREATE TABLE t(v); INSERT INTO t VALUES (1);"));
    ASSERT_TRUE(Exec(owner->Handle(), "CREATE TABLE m(v); INSERT INTO m VALUES (2);"));
    ASSERT_TRUE(Exec(owner->Handle(), std::string("ATTACH DATABASE '") + attached->File()->Name().CStr() + "' AS a;"));
    // Reads through the attachment first, so that owner really has the other file open when that
    // file goes away.
    EXPECT_EQ(QueryInt(owner->Handle(), "SELECT v FROM a.t;"), 1);
    attached.reset();
    // Only the main schema is queried now; a.t no longer has a file behind it.
    EXPECT_EQ(QueryInt(owner->Handle(), "SELECT v FROM m;"), 2);
    // Reset by hand so that the close, which still has the dead attachment to deal with, happens
    // inside the test body.
    owner.reset();
}
