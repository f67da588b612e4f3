// "Database" resources: an image made by an empty database of ours, packed by the archive
// writer, loads as a read-only database opened in place, and its teardown takes the layer away.
#include "DatabaseTestSupport.h"

#include "core/resource/archive/ArchiveTestSupport.h"
#include "data/database/DatabaseRecords.h"
#include "data/database/DatabaseResourceTypes.h"
#include "data/database/PreparedStatementInstance.h"
#include "kestro/src/platform/DebugOutput.h"
#include "tools/kestro_archive/DatabaseContentWriter.h"

#include <dirent.h>

#include <set>
#include <string>
#include <vector>

namespace
{
// Fixture that adds the database resource types to the archive fixture, so a test can write an
// archive into the scratch folder, load it and look at the records behind its references.
class DatabaseResourceTest : public ArchiveTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes up first and comes down last, so the database types are registered
        // and unregistered while its state still stands.
        ArchiveTest::SetUp();
        RegisterDatabaseResourceTypes();
    }
    void TearDown() override
    {
        UnregisterDatabaseResourceTypes();
        ArchiveTest::TearDown();
    }

    // The files of the scratch folder.
    std::set<std::string> ScratchFiles()
    {
        // A set makes comparisons independent of the order readdir returns. A folder that cannot
        // be opened gives an empty set, which fails a comparison with {"content.ovl"}.
        std::set<std::string> names;
        if (DIR* d = opendir(m_native.c_str()))
        {
            // Skipping names with a leading dot drops "." and ".." along with hidden files.
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    names.insert(e->d_name);
            closedir(d);
        }
        return names;
    }
};

std::vector<uint8_t> ResourceTypeRidesImage()
{
    DatabaseConnection* c = DatabaseConnection::CreateEmpty(fStringA("Build"));
    // The inserts give no id, so SQLite numbers the rows itself: 'Loop' gets 1 and 'Wheel' gets 2,
    // the id queried after loading.
    EXPECT_TRUE(Exec(c->Handle(), "CREATE TABLE Rides(id INTEGER PRIMARY KEY, name TEXT);"
                                  "INSERT INTO Rides(name) VALUES ('Loop'), ('Wheel');"));
    // The bytes are copied out before the connection is deleted, so the returned image does not
    // depend on it.
    std::vector<uint8_t> image = ImageOf(c->File());
    delete c;
    return image;
}
} // namespace

TEST_F(DatabaseResourceTest, PackedImageLoadsAsAReadOnlyDatabaseAndGoesWithItsArchive)
{
    ArchiveWriter::ArchiveDesc desc;
    ArchiveWriter::PartDesc main;
    main.name = "main";
    ArchiveWriter::AddDatabase(desc, main, "Rides", "Rides", ResourceTypeRidesImage());
    desc.parts.push_back(main);
    Write("content", desc);
    ResourceArchiveHandle* h = Load("content");
    ASSERT_NE(h, nullptr);
    // Declared outside the block below because the layer name is looked up once more after the
    // archive is unloaded, when the record must no longer be used.
    fStringA layerName;
    {
        // The reference lives in this block so that it is gone before Unload.
        ResourceReference ref(fStringA("Rides:fDB"), h);
        ASSERT_TRUE(ref.IsResolved());
        auto* record = static_cast<DatabaseResource*>(ref.Data());
        ASSERT_NE(record->connection, nullptr);
        layerName = record->file->Name();
        // rfind with start position 0 can match at the front alone, so it is a prefix test: 0 when
        // the name begins with "Rides_0x", npos otherwise.
        EXPECT_EQ(std::string(layerName.CStr()).rfind("Rides_0x", 0), 0u) << layerName.CStr();
        EXPECT_EQ(sqlite3_vfs_find(layerName.CStr()), record->file->Layer());
        // Comparing pointers, not contents, shows that the file serves the loaded image itself and
        // not a copy.
        EXPECT_EQ(record->file->GetConstData(), record->image);
        sqlite3* db = record->connection->Handle();
        EXPECT_EQ(QueryText(db, "SELECT name FROM Rides WHERE id = 2;"), "Wheel");
        EXPECT_EQ(QueryText(db, "PRAGMA journal_mode;"), "off");
        // Writing fails and read-only mode cannot be switched off: the limit comes from the image,
        // not from a setting of the connection.
        EXPECT_FALSE(Exec(db, "INSERT INTO Rides(name) VALUES ('Drop');"));
        EXPECT_TRUE(record->connection->IsReadOnly());
        EXPECT_FALSE(record->connection->SetReadOnly(false));
        uint64_t gpu = 0, cpu = 0;
        EXPECT_TRUE(DatabaseType()->GetDataSizes(gpu, cpu, record));
        // The CPU size is a fixed 32 plus the image's byte count, so an image of 8192 bytes
        // reports 8224.
        EXPECT_EQ(cpu, 32 + record->imageSize);
    }
    // Checked after queries have run: the archive is still the sole file, so opening the database
    // left no extracted copy or journal beside it.
    EXPECT_EQ(ScratchFiles(), (std::set<std::string>{"content.ovl"}));
    Unload(h);
    EXPECT_EQ(sqlite3_vfs_find(layerName.CStr()), nullptr);
    EXPECT_EQ(ScratchFiles(), (std::set<std::string>{"content.ovl"}));
}

TEST_F(DatabaseResourceTest, TypesRegisterUnderTheirKeys)
{
    struct Case
    {
        const char* key;
        ResourceTypeDesc* type;
    } cases[] = {{"VELK:Database:fDB:1", DatabaseType()},
                 {"Kestro:PreparedStatement:preparedstatement:1", PreparedStatementType()},
                 {"Kestro:PreparedStatementCollection:pscollection:1", PreparedStatementCollectionType()},
                 {"Kestro:MergeDetails:mergedetails:1", MergeDetailsType()}};
    for (const Case& c : cases)
    {
        // Checked before the lookup, since a null type would compare equal to a lookup that finds
        // nothing.
        ASSERT_NE(c.type, nullptr) << c.key;
        EXPECT_EQ(FindTypeByKey(ResourceHash(c.key)), c.type) << c.key;
    }
}

namespace
{
// Global because the output hook is a plain function; a test clears it before it starts to
// collect.
std::vector<std::string> g_lines;
// A null text is stored as an empty line, because a std::string cannot be built from a null
// pointer.
void Collect(void*, const char* text) { g_lines.push_back(text ? text : ""); }
} // namespace

// A damaged or truncated image still registers as a database; its queries end in the error
// state, and one log line names the database and the damage.
TEST_F(DatabaseResourceTest, ADamagedImageRegistersAndItsQueriesFail)
{
    const std::vector<uint8_t> good = RidesImage();
    // Guarantees that the cuts below mean what they should: half of 2048 bytes still holds
    // SQLite's 100-byte header, while the 64-byte cut ends inside it.
    ASSERT_GE(good.size(), 2048u);
    std::vector<uint8_t> truncated(good.begin(), good.begin() + long(good.size() / 2));
    std::vector<uint8_t> noHeader = good;
    // Breaks the first letter of the "SQLite format 3" text that opens a database file.
    noHeader[0] ^= 0xFF;
    std::vector<uint8_t> pageSize = good;
    // Bytes 16 and 17 hold the page size with the high byte first, so 0x1000 (4096) would become
    // 0x0300 (768).
    pageSize[16] = 0x03;  // 0x03xx is no power of two
    std::vector<uint8_t> tooShort(good.begin(), good.begin() + 64);
    for (const std::vector<uint8_t>* image : {&truncated, &noHeader, &pageSize, &tooShort})
    {
        EXPECT_NE(DatabaseResourceLoader::DamageOf(image->data(), image->size()), nullptr) << image->size();
        ArchiveWriter::ArchiveDesc desc;
        ArchiveWriter::PartDesc main;
        main.name = "main";
        ArchiveWriter::AddDatabase(desc, main, "Rides", "Rides", *image);
        desc.parts.push_back(main);
        Write("damaged", desc);
        g_lines.clear();
        // The hook covers the load alone, and the previous one is back before the next ASSERT can
        // leave the test.
        PlatformDebugOutputHook previous = fPlatformSetDebugOutputHook(&Collect, nullptr);
        ResourceArchiveHandle* h = Load("damaged");
        fPlatformSetDebugOutputHook(previous, nullptr);
        ASSERT_NE(h, nullptr);
        {
            ResourceReference ref(fStringA("Rides:fDB"), h);
            ASSERT_TRUE(ref.IsResolved());
            auto* record = static_cast<DatabaseResource*>(ref.Data());
            ASSERT_NE(record->connection, nullptr);
            Kestro::Database::InstanceHandle query = Kestro::Database::PreparedStatementInstance::FromSql(record->connection, "SELECT name FROM Rides;");
            ASSERT_TRUE(query);
            // Accepts a Step that returns false, or one that returns true with the error state
            // set; the next check then demands that state in both cases.
            EXPECT_FALSE(query->Step() && query->GetState() != Kestro::Database::State_Error) << image->size();
            EXPECT_EQ(query->GetState(), Kestro::Database::State_Error) << image->size();
        }
        // Unloaded within the pass, because the next image is written under the same archive name.
        Unload(h);
        // Adds one for a line that holds both the quoted name and "damaged". Expecting exactly 1
        // catches a missing report as well as a repeated one.
        size_t named = 0;
        for (const std::string& line : g_lines)
            named += line.find("\"Rides\"") != std::string::npos && line.find("damaged") != std::string::npos;
        EXPECT_EQ(named, 1u) << image->size() << ": " << ::testing::PrintToString(g_lines);
    }
    EXPECT_EQ(DatabaseResourceLoader::DamageOf(good.data(), good.size()), nullptr);
    // No data at all does not count as damage, unlike the 64-byte piece above.
    EXPECT_EQ(DatabaseResourceLoader::DamageOf(nullptr, 0), nullptr);
}
