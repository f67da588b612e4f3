// "Database" resources: an image made by an empty database of ours, packed by the archive
// writer, loads as a read-only database opened in place, and its teardown takes the layer away.
#include "DatabaseTestSupport.h"

#include "core/resource/archive/ArchiveTestSupport.h"
#include "data/database/DatabaseRecords.h"
#include "data/database/DatabaseResourceTypes.h"
#include "tools/kestro_archive/DatabaseContentWriter.h"

#include <dirent.h>

#include <set>

namespace
{
class DatabaseResourceTest : public ArchiveTest
{
protected:
    void SetUp() override
    {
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
        std::set<std::string> names;
        if (DIR* d = opendir(m_native.c_str()))
        {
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
    EXPECT_TRUE(Exec(c->Handle(), "CREATE TABLE Rides(id INTEGER PRIMARY KEY, name TEXT);"
                                  "INSERT INTO Rides(name) VALUES ('Loop'), ('Wheel');"));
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
    fStringA layerName;
    {
        ResourceReference ref(fStringA("Rides:fDB"), h);
        ASSERT_TRUE(ref.IsResolved());
        auto* record = static_cast<DatabaseResource*>(ref.Data());
        ASSERT_NE(record->connection, nullptr);
        layerName = record->file->Name();
        EXPECT_EQ(std::string(layerName.CStr()).rfind("Rides_0x", 0), 0u) << layerName.CStr();
        EXPECT_EQ(sqlite3_vfs_find(layerName.CStr()), record->file->Layer());
        EXPECT_EQ(record->file->GetConstData(), record->image);
        sqlite3* db = record->connection->Handle();
        EXPECT_EQ(QueryText(db, "SELECT name FROM Rides WHERE id = 2;"), "Wheel");
        EXPECT_EQ(QueryText(db, "PRAGMA journal_mode;"), "off");
        EXPECT_FALSE(Exec(db, "INSERT INTO Rides(name) VALUES ('Drop');"));
        EXPECT_TRUE(record->connection->IsReadOnly());
        EXPECT_FALSE(record->connection->SetReadOnly(false));
        uint64_t gpu = 0, cpu = 0;
        EXPECT_TRUE(DatabaseType()->GetDataSizes(gpu, cpu, record));
        EXPECT_EQ(cpu, 32 + record->imageSize);
    }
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
        ASSERT_NE(c.type, nullptr) << c.key;
        EXPECT_EQ(FindTypeByKey(ResourceHash(c.key)), c.type) << c.key;
    }
}
