// The language pack map resource type: registration under its key, and the "Default" map of a
// start-up archive (made from an archive description) resolving in the game context.
#include "ContentTestSupport.h"

#include "kestro/src/core/content/LanguagePackMap.h"
#include "kestro/src/core/content/LanguagePackMapType.h"
#include "kestro/src/core/content/OverlayManager.h"
#include "kestro/src/core/content/OverlayStack.h"
#include "tests/support/LanguagePackMapJson.h"
#include "tools/kestro_archive/ArchiveDescriptionFile.h"

#include <string>

using namespace Resource;

namespace
{
// The shared "Default" map: English_US, english_uk, French_FR.
const std::string kDefaultMap = TestSupport::DefaultLanguageMapDescription();

// Adds the registered map type, an archive source and a three-slot game context to the
// packed-archive fixture. The members are raw pointers because they have to go inside TearDown,
// before the resource system stops; the fixture's own destructor would run too late.
class LanguagePackMapTypeTest : public ContentFixture
{
protected:
    // GoogleTest constructs the fixture before calling SetUp, so the flag is in place when the
    // base SetUp reads it.
    LanguagePackMapTypeTest() { packedArchives = true; }
    void SetUp() override
    {
        ContentFixture::SetUp();
        LanguagePackMapType::Register();
        source = new ArchiveSource();
        game = new TestContext(3);
    }
    void TearDown() override
    {
        // Tests that load no archive leave the stack null. Otherwise slot 2 is emptied first, and
        // the inner scope ends the batch before the stack that owns the context is deleted.
        if (stack)
        {
            {
                ResourceBatch batch;
                (*game)->SetSlot(2, nullptr);
            }
            delete stack;
        }
        delete game;
        delete source;
        LanguagePackMapType::Unregister();
        ContentFixture::TearDown();
    }
    // The start-up stack in slot 2 of the game context, as the application lays it out.
    void LoadStartupArchive(const char* description)
    {
        // The description is parsed into a desc, built into file contents and written as
        // "startup/base". The overlay then names the same archive with a backslash and no
        // extension.
        ArchiveWriter::ArchiveDesc desc;
        ArchiveWriter::ArchiveFiles files;
        std::string error;
        ASSERT_TRUE(ArchiveWriter::ParseDescription(description, "", desc, &error)) << error;
        ASSERT_TRUE(ArchiveWriter::Build(desc, files, nullptr, &error)) << error;
        MakeDirectory("startup");
        ASSERT_TRUE(ArchiveWriter::WriteFiles(files, Native("startup/base")));
        stack = new OverlayStack(32, *game, source);
        ResourceManager::Get()->BeginBatch();
        stack->AddOverlay(fStringA("startup\\base"), AtFront, 0);
        stack->Apply(true);
        // Packed archives are read on the file threads, so frames must run until the loader is
        // idle before a test looks anything up.
        RunFramesUntilIdle();
        ResourceBatch batch;
        (*game)->SetSlot(2, stack->Context());
    }

    ArchiveSource* source = nullptr;
    TestContext* game = nullptr;
    OverlayStack* stack = nullptr;
};
} // namespace

// A plain TEST without the fixture, so registration has to work with no resource system started by
// the test.
TEST(LanguagePackMapType, RegistersOnceUnderItsKey)
{
    LanguagePackMapType::Register();
    LanguagePackMapType* t = LanguagePackMapType::Get();
    ASSERT_NE(t, nullptr);
    // A second registration must keep the existing object, since pointers to the type may already
    // be held.
    LanguagePackMapType::Register();
    EXPECT_EQ(LanguagePackMapType::Get(), t);
    EXPECT_EQ(FindTypeByKey(ResourceHash("Kestro:LanguagePackMap:languages:2")), t);
    EXPECT_STREQ(t->MakeSymbolKey("Default").CStr(), "Default:languages");
    EXPECT_EQ(LanguagePackMapType::FindDefault(nullptr), nullptr);
    LanguagePackMapType::Unregister();
    EXPECT_EQ(LanguagePackMapType::Get(), nullptr);
    EXPECT_EQ(FindTypeByKey(ResourceHash("Kestro:LanguagePackMap:languages:2")), nullptr);
}

TEST_F(LanguagePackMapTypeTest, DefaultMapResolvesInTheGameContextAndFindsPacks)
{
    LoadStartupArchive(kDefaultMap.c_str());
    const LanguagePackMap* map = LanguagePackMapType::FindDefault(*game);
    ASSERT_NE(map, nullptr);
    // The reference spells the name in other case than "Default:languages" and must still reach
    // the very same map data as FindDefault.
    ResourceReference byName(fStringA("default:LANGUAGES"), *game);
    EXPECT_EQ(byName.Data(), map);
    ASSERT_EQ(map->entryCount, 3u);
    ASSERT_EQ(map->languageCount, 2u);
    // Fields beyond the names must survive packing too; the text24 of entry 1 comes back as null
    // and not as an empty string.
    EXPECT_STREQ(map->entries[0].text56, ".");
    EXPECT_EQ(map->entries[0].flags, 9u);
    EXPECT_EQ(map->entries[0].value48, 1u);
    EXPECT_EQ(map->entries[1].text24, nullptr);

    struct Case
    {
        LanguageId language;
        LocaleId locale;
        const char* entry;
        bool exact;
    } cases[] = {
        {0, 41, "english_uk", true},   // found ignoring case
        {0, 42, "English_US", true},
        {0, 13, "English_US", false},  // no such region: the language's first
        {3, 12, "French_FR", true},
        {9, 12, "English_US", false},  // no such language: the first entry
    };
    for (const Case& c : cases)
    {
        // Starting from the opposite value makes a call that leaves the flag untouched fail.
        bool exact = !c.exact;
        const LanguagePackEntry* entry = LanguagePackMap::Find(map, c.language, c.locale, &exact);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->name, c.entry) << c.language << "/" << c.locale;
        EXPECT_EQ(exact, c.exact) << c.language << "/" << c.locale;
    }
    // Callers that do not care about exactness may pass null for the flag.
    EXPECT_STREQ(LanguagePackMap::Find(map, 3, 12, nullptr)->regionName, "France");
}

TEST_F(LanguagePackMapTypeTest, UnregisteredTypeLeavesTheContextWithoutAMap)
{
    // The type has to be gone before the archive loads. TearDown unregisters once more, so
    // Unregister must accept a type that is already absent.
    LanguagePackMapType::Unregister();
    LoadStartupArchive(kDefaultMap.c_str());
    EXPECT_EQ(LanguagePackMapType::FindDefault(*game), nullptr);
    ResourceReference byName(fStringA("Default:languages"), *game);
    EXPECT_EQ(byName.Data(), nullptr);
}
