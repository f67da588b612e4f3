// Named databases over archive content: a packed image registered by name, statements and
// collections bound from their resources, the localisation table filled from Text resources,
// and what an unloaded archive takes with it (at the frame's end, touching nothing freed).
#include "DatabaseTestSupport.h"

#include "core/resource/archive/ArchiveTestSupport.h"
#include "data/database/DatabaseResourceTypes.h"
#include "data/database/NamedDatabase.h"
#include "data/database/PreparedStatement.h"
#include "kestro/src/core/resource/TextResourceType.h"
#include "tools/kestro_archive/DatabaseContentWriter.h"

using namespace Kestro::Database;

namespace
{
// The default tier of 2 selects 'Loop' (id 1) and then 'Drop' (id 3) from the rows in RidesImage.
// The tests expect exactly these names in this order, so a changed default or row must be matched
// there.
const char* const kStatement = R"(<PreparedStatement name="RideByTier">
  <SQL>SELECT name FROM Rides WHERE tier = :tier ORDER BY id;</SQL>
  <Parameter name=":tier" kind="int" default="2"/>
</PreparedStatement>)";

// Its RideByTier shares a name with the standalone statement but answers differently: upper(name)
// with a default tier of 1 gives "WHEEL" first instead of "Loop", which shows whose SQL ran.
// Fastest with its default of 0.25 leaves out 'Cups' (0.2) and returns 'Drop' with 9.0.
const char* const kCollection = R"(<PreparedStatementCollection>
  <PreparedStatement name="RideByTier">
    <SQL>SELECT upper(name) FROM Rides WHERE tier = ?1 ORDER BY id;</SQL>
    <Parameter number="1" kind="int64" default="1"/>
  </PreparedStatement>
  <PreparedStatement name="Fastest">
    <SQL>SELECT name, speed FROM Rides WHERE speed > @min ORDER BY speed DESC LIMIT 1;</SQL>
    <Parameter name="@min" kind="double" default="0.25"/>
  </PreparedStatement>
</PreparedStatementCollection>)";

// A Text resource's data: header (bit 15 for 16-bit characters) and the characters.
std::vector<uint8_t> TextData(const std::u16string& text, bool wide)
{
    std::vector<uint8_t> out;
    // The length takes the low 15 bits, so the text must stay below 32768 characters or it would
    // run into the width flag. The 15 characters of "Looping coaster" give 0x000F, stored as 0F
    // 00; the 21 wide characters of the other text give 0x8015, stored as 15 80.
    const uint16_t header = uint16_t(text.size()) | (wide ? 0x8000 : 0);
    out.push_back(uint8_t(header & 0xFF));
    out.push_back(uint8_t(header >> 8));
    for (char16_t c : text)
    {
        // Low byte first, as in the header. A narrow text keeps only this byte, so its characters
        // must not exceed 0xFF; a wide U+00E9 becomes E9 00.
        out.push_back(uint8_t(c & 0xFF));
        if (wide)
            out.push_back(uint8_t(c >> 8));
    }
    return out;
}

void AddText(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, const char* symbol,
             const std::u16string& text, bool wide)
{
    const uint32_t type = ArchiveWriter::FindOrAddType(desc, {"VELK", "Text", "txt", 1});
    // The index is read before the push, which makes it the index of the entry added next. The
    // link below reads blocks.size() before its block is pushed for the same reason, so the order
    // of these lines matters.
    const uint32_t entry = uint32_t(desc.entries.size());
    desc.entries.push_back({symbol, type});
    part.links.push_back({entry, uint32_t(part.blocks.size()), 0});
    part.blocks.push_back({TextData(text, wide), 16, entry, {}});
}

// Builds the table in a temporary database and returns its bytes, which the caller owns. Four
// rows, two in each tier, are what the counts and names in the tests rest on.
std::vector<uint8_t> RidesImage()
{
    DatabaseConnection* c = DatabaseConnection::CreateEmpty(fStringA("Build"));
    EXPECT_TRUE(Exec(c->Handle(), "CREATE TABLE Rides(id INTEGER PRIMARY KEY, name TEXT, tier INTEGER, speed REAL);"
                                  "INSERT INTO Rides VALUES (1, 'Loop', 2, 1.5), (2, 'Wheel', 1, 0.5),"
                                  " (3, 'Drop', 2, 9.0), (4, 'Cups', 1, 0.2);"));
    // Taken while the connection still exists, since the file belongs to it and it is deleted
    // next.
    std::vector<uint8_t> image = ImageOf(c->File());
    delete c;
    return image;
}

// Fixture that owns the application double, the registry and the archives a test loads. Setup
// registers the resource types before any archive is loaded, and teardown runs the other way:
// registry, remaining archives, types. A test that needs another order unloads with UnloadContent
// or deletes the registry itself.
class DatabaseArchiveTest : public ArchiveTest
{
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        RegisterDatabaseResourceTypes();
        TextResourceType::Register();
        registry = new NamedDatabaseManager(&app);
    }
    void TearDown() override
    {
        // The registry goes while the archives its databases came from are still loaded. A test
        // that has already deleted it must leave the pointer null, which makes this a no-op.
        delete registry;
        for (ResourceArchiveHandle* h : loaded)
            Unload(h);
        // The types are withdrawn only after the last archive made of them has been unloaded.
        TextResourceType::Unregister();
        UnregisterDatabaseResourceTypes();
        ArchiveTest::TearDown();
    }

    // "content": the Rides image, the statement, the collection and two Text resources.
    ResourceArchiveHandle* LoadContent(const char* name = "content")
    {
        ArchiveWriter::ArchiveDesc desc;
        ArchiveWriter::PartDesc main;
        main.name = "main";
        std::string error;
        ArchiveWriter::AddDatabase(desc, main, "Rides", "Rides", RidesImage());
        EXPECT_TRUE(ArchiveWriter::AddDatabaseXml(desc, main, "RideByTier", kStatement, &error)) << error;
        EXPECT_TRUE(ArchiveWriter::AddDatabaseXml(desc, main, "RideQueries", kCollection, &error)) << error;
        // Both texts contain "coaster" but only this one contains "looping", which is what the
        // search test counts. One is stored narrow and the other wide, so both character widths
        // are read back.
        AddText(desc, main, "Ride_Loop_Name", u"Looping coaster", false);
        AddText(desc, main, "Ride_Drop_Name", u"Free fall coaster \u00e9t\u00e9", true);
        desc.parts.push_back(main);
        Write(name, desc);
        ResourceArchiveHandle* h = Load(name);
        // A failed load is not recorded, so teardown never unloads a null handle; the caller still
        // gets the null back.
        if (h)
            loaded.push_back(h);
        return h;
    }
    void UnloadContent(ResourceArchiveHandle* h)
    {
        // Dropped from the list first, otherwise teardown would unload the same handle a second
        // time.
        std::erase(loaded, h);
        Unload(h);
    }

    FakeDatabaseApplication app;
    NamedDatabaseManager* registry = nullptr;
    std::vector<ResourceArchiveHandle*> loaded;
};
} // namespace

TEST_F(DatabaseArchiveTest, StatementsAndCollectionsFromResourcesAnswerWithTheirDefaults)
{
    ResourceArchiveHandle* h = LoadContent();
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(registry->RegisterDatabase(fStringA("Rides"), ResourceReference(fStringA("Rides:fDB"), h)));
    // A name already in use is refused, and so is a reference to a resource the archive does not
    // hold.
    EXPECT_FALSE(registry->RegisterDatabase(fStringA("Rides"), ResourceReference(fStringA("Rides:fDB"), h)));
    EXPECT_FALSE(registry->RegisterDatabase(fStringA("Other"), ResourceReference(fStringA("Missing:fDB"), h)));
    NamedDatabase* rides = registry->FindDatabase(fStringA("Rides"));
    ASSERT_NE(rides, nullptr);
    EXPECT_TRUE(rides->IsResourceDatabase());
    EXPECT_TRUE(rides->Connection()->IsReadOnly());

    auto* statement = new PreparedStatement(rides, ResourceReference(fStringA("RideByTier:preparedstatement"), h));
    ASSERT_NE(statement->Description(), nullptr);
    // The database owns the statement from here on, so the test never deletes it. Binding the
    // collection further down destroys it, after which neither statement nor found may be used.
    rides->BindStatement(statement->Name(), statement);
    PreparedStatement* found = rides->FindStatement(fStringA("RideByTier"));
    ASSERT_EQ(found, statement);
    sqlite3_stmt* firstHandle = nullptr;
    // Each pass ends with its instance going out of scope, which gives the handle back before the
    // next CreateInstance. Holding the first instance across the passes would break the comparison
    // of handles.
    for (int query = 0; query < 2; ++query)
    {
        InstanceHandle i = found->CreateInstance();
        ASSERT_TRUE(i);
        if (query == 0)
            firstHandle = i->Handle();
        else
            EXPECT_EQ(i->Handle(), firstHandle) << "the second query reuses the cached handle";
        // No value is set by the test, so BindComplete leaves the parameter at its default of 2.
        ASSERT_TRUE(i->BindComplete() && i->Step());
        EXPECT_STREQ(i->GetColumnText(0), "Loop");
        ASSERT_TRUE(i->Step());
        EXPECT_STREQ(i->GetColumnText(0), "Drop");
    }

    // The collection's statement of the same name replaces (and destroys) the standalone one.
    const ResourceReference collection(fStringA("RideQueries:pscollection"), h);
    ASSERT_TRUE(rides->BindCollection(collection));
    // Two and not three, because the standalone RideByTier has given way to the member of that
    // name.
    EXPECT_EQ(rides->StatementCount(), 2u);
    PreparedStatement* member = rides->FindStatement(fStringA("RideByTier"));
    ASSERT_NE(member, nullptr);
    EXPECT_FALSE(member->IsStandalone());
    InstanceHandle byTier = member->CreateInstance();
    // Stepped without a call to BindComplete, and the default still applies.
    ASSERT_TRUE(byTier && byTier->Step());
    EXPECT_STREQ(byTier->GetColumnText(0), "WHEEL");
    InstanceHandle fastest = rides->FindStatement(fStringA("Fastest"))->CreateInstance();
    ASSERT_TRUE(fastest && fastest->Step());
    EXPECT_STREQ(fastest->GetColumnText(0), "Drop");
    EXPECT_DOUBLE_EQ(fastest->GetColumnDouble(1), 9.0);
    byTier.Release();
    fastest.Release();
    EXPECT_TRUE(rides->UnbindCollection(collection));
    EXPECT_EQ(rides->StatementCount(), 0u);
    EXPECT_FALSE(rides->UnbindCollection(collection));
}

// The archive goes while instances are held: the resource's teardown takes their handles, the
// name goes at the end of the frame, and releasing the instances later touches nothing freed.
TEST_F(DatabaseArchiveTest, UnloadedArchiveTakesTheNameAtTheFramesEndAndLeavesHeldInstancesInError)
{
    ResourceArchiveHandle* h = LoadContent();
    ASSERT_TRUE(registry->RegisterDatabase(fStringA("Rides"), ResourceReference(fStringA("Rides:fDB"), h)));
    NamedDatabase* rides = registry->FindDatabase(fStringA("Rides"));
    EXPECT_FALSE(rides->MergeChildDatabase(registry->FindDatabase(fStringA("AutoLocalisation")), nullptr))
        << "a resource database merges nothing";
    ASSERT_TRUE(registry->CreateEmptyDatabase(fStringA("Merged")));
    NamedDatabase* merged = registry->FindDatabase(fStringA("Merged"));
    // The merged database reads the four rows through its own connection, so the unload has to
    // reach this dependent as well.
    ASSERT_TRUE(merged->MergeChildDatabase(rides, nullptr));
    EXPECT_EQ(QueryInt(merged->Connection()->Handle(), "SELECT count(*) FROM Rides;"), 4);

    auto* statement = new PreparedStatement(rides, ResourceReference(fStringA("RideByTier:preparedstatement"), h));
    rides->BindStatement(statement->Name(), statement);
    ASSERT_TRUE(rides->BindCollection(ResourceReference(fStringA("RideQueries:pscollection"), h)));
    InstanceHandle fromMember = rides->FindStatement(fStringA("Fastest"))->CreateInstance();
    InstanceHandle fromSql = rides->Prepare("SELECT name FROM Rides;");
    // One instance is stopped in the middle of its rows and the other has not been stepped, so the
    // unload meets both conditions.
    ASSERT_TRUE(fromMember && fromSql && fromSql->Step());

    UnloadContent(h);
    EXPECT_TRUE(registry->DatabaseExists(fStringA("Rides"))) << "not before the frame's end";
    EXPECT_EQ(fromMember->GetState(), State_Error);
    EXPECT_EQ(fromSql->GetState(), State_Error);
    // The unload has two stages: the connection and the instances' handles are gone at once, while
    // the name stays registered until ServiceChecks runs.
    EXPECT_EQ(rides->Connection(), nullptr);
    // Stands for the end of the frame. It removes the name and the merged database's link to its
    // child.
    registry->ServiceChecks();
    EXPECT_FALSE(registry->DatabaseExists(fStringA("Rides")));
    EXPECT_EQ(registry->DroppedCount(), 1u);
    EXPECT_EQ(merged->MergedChildren().Count(), 0u);
    // The object is still used through this pointer after its name has gone. It is now empty, and
    // Prepare answers with an empty handle instead of an instance.
    EXPECT_EQ(rides->CollectionCount(), 0u);
    EXPECT_EQ(rides->StatementCount(), 0u);
    EXPECT_FALSE(rides->Prepare("SELECT 1;"));
    fromMember.Release();
    fromSql.Release();
    // The name is free again.
    ResourceArchiveHandle* again = LoadContent("content2");
    EXPECT_TRUE(registry->RegisterDatabase(fStringA("Rides"), ResourceReference(fStringA("Rides:fDB"), again)));
}

// At shutdown the archives go before the registry, with no frame's end between: the registry's
// teardown unbinds the collection's members without reading their records (AddressSanitizer
// reports the read of an unloaded record).
TEST_F(DatabaseArchiveTest, ARegistryDestroyedAfterItsArchiveWentReadsNoRecordOfIt)
{
    ResourceArchiveHandle* h = LoadContent();
    ASSERT_TRUE(registry->RegisterDatabase(fStringA("Rides"), ResourceReference(fStringA("Rides:fDB"), h)));
    NamedDatabase* rides = registry->FindDatabase(fStringA("Rides"));
    ASSERT_TRUE(rides->BindCollection(ResourceReference(fStringA("RideQueries:pscollection"), h)));
    ASSERT_EQ(rides->StatementCount(), 2u);
    UnloadContent(h);
    EXPECT_TRUE(registry->DatabaseExists(fStringA("Rides"))) << "not before the frame's end";
    delete registry;
    // Keeps teardown from deleting the registry again.
    registry = nullptr;
}

TEST_F(DatabaseArchiveTest, EveryDatabaseFindsLocalisedTextsWithFullTextSearch)
{
    ResourceArchiveHandle* h = LoadContent();
    // The content whose Text resources ContentChanged reads into the localisation table.
    app.context = h;
    ASSERT_TRUE(registry->RegisterDatabase(fStringA("Rides"), ResourceReference(fStringA("Rides:fDB"), h)));
    ASSERT_TRUE(registry->CreateEmptyDatabase(fStringA("GameDatabase")));
    app.ContentChanged();
    for (const char* name : {"Rides", "GameDatabase", "AutoLocalisation"})
    {
        sqlite3* db = registry->FindDatabase(fStringA(name))->Connection()->Handle();
        // The table is unqualified on its own connection; the other databases reach it through the
        // schema name AutoLocalisation.
        const std::string table = std::string(name) == "AutoLocalisation" ? "Localisation" : "AutoLocalisation.Localisation";
        EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM " + table + " WHERE Localisation MATCH 'coaster';"), 2) << name;
        EXPECT_EQ(QueryText(db, "SELECT symbol FROM " + table + " WHERE Localisation MATCH 'looping';"),
                  "Ride_Loop_Name")
            << name;
        // The 16-bit text comes back as UTF-8, where U+00E9 is the two bytes C3 A9.
        EXPECT_EQ(QueryText(db, "SELECT translation FROM " + table + " WHERE symbol = 'Ride_Drop_Name';"),
                  "Free fall coaster \xc3\xa9t\xc3\xa9")
            << name;
    }
    // Refilled, not added to.
    app.ContentChanged();
    sqlite3* db = registry->FindDatabase(fStringA("AutoLocalisation"))->Connection()->Handle();
    // Two rows after two fills; appending would have given four.
    EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM Localisation;"), 2);
    // Cleared so that the application keeps no pointer to the archive that teardown unloads.
    app.context = nullptr;
}

// Checks queued by an unload whose objects go before the frame's end leave the queue with them.
TEST_F(DatabaseArchiveTest, ChecksOfObjectsDestroyedBeforeTheFramesEndAreNotRun)
{
    ResourceArchiveHandle* h = LoadContent();
    ASSERT_TRUE(registry->RegisterDatabase(fStringA("Rides"), ResourceReference(fStringA("Rides:fDB"), h)));
    NamedDatabase* rides = registry->FindDatabase(fStringA("Rides"));
    auto* statement = new PreparedStatement(rides, ResourceReference(fStringA("RideByTier:preparedstatement"), h));
    rides->BindStatement(statement->Name(), statement);
    UnloadContent(h);
    EXPECT_GE(registry->PendingChecks(), 2u);
    // The name can still be unloaded although its archive has gone. This empties the queue, so
    // ServiceChecks finds nothing to do and the dropped count stays at 0.
    EXPECT_TRUE(registry->UnloadDatabase(fStringA("Rides")));
    EXPECT_EQ(registry->PendingChecks(), 0u);
    registry->ServiceChecks();
    EXPECT_EQ(registry->DroppedCount(), 0u);
}
