// World descriptions written by the archive tool's world writer, loaded by the archive loader and
// decoded in place; damaged records decode to nothing; the JSON form names its faulty item.
#include "kestro/src/core/worlds/WorldDescription.h"

#include "core/content/ContentTestSupport.h"
#include "kestro/src/core/content/ContentPath.h"
#include "kestro/src/core/resource/frXMLTypeDesc.h"
#include "kestro/src/core/worlds/World.h"
#include "tools/kestro_archive/WorldDescriptionWriter.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
// The raw string keeps both backslashes, and JSON then reads each pair as one, so the parsed paths
// equal the ordinary C++ literals in the checks. flags is 6 (binary 110), which leaves bit 0 for
// waitForPresentation: 6 | 1 = 7. userValue is written as a string because a JSON number read as a
// double is exact only up to 2^53, and this value is larger.
const char kWorlds[] = R"({"worlds": [
  {"name": "Lakeside", "waitForPresentation": true, "flags": 6,
   "archives": ["ovldata\\worlds\\lakeside", "ovldata\\worlds\\shared"],
   "assetPackages": ["Trees", "Rocks"],
   "conditionalArchives": [{"contentPath": "ovldata\\dlc.txt", "archives": ["ovldata\\worlds\\dlc"]},
                           {"contentPath": "ovldata\\none.txt", "archives": []}],
   "entitiesA": ["Sky", "Sun"], "entitiesB": ["Gate"],
   "script": "Worlds.Lakeside", "lodParams": "Default",
   "gameplayData": [{"name": "Rides", "flag": true}, {"name": "Shops", "flag": false}],
   "userValue": "0x123456789ABCDEF0"},
  {"name": "Empty"}
]})";

// Copies into std::string so that comparisons look at the text and not at the pointers. Each of
// the count entries must be non-null; a count of 0 gives an empty list.
std::vector<std::string> Names(const char* const* names, uint32_t count)
{
    return std::vector<std::string>(names, names + count);
}

using Strings = std::vector<std::string>;

// Takes worlds through the real path: Load builds an archive, writes it to disk, loads it by
// content path and puts it in the context, where WorldDescription::Find can look names up. A test
// calls Load once, and TearDown undoes it.
class WorldDescriptionTest : public ContentFixture
{
protected:
    // Set in the constructor so that the flag already holds when ContentFixture::SetUp runs.
    WorldDescriptionTest() { packedArchives = true; }
    void SetUp() override
    {
        ContentFixture::SetUp();
        // Carries the same version constant as the record. The description type exists before any
        // archive is loaded and is deleted only after the archive has been released.
        type = new frXMLTypeDesc(fStringA("Kestro"), fStringA("WorldDesc"), WorldDescRecord::kVersion,
                                 fStringA("world"), false);
    }
    void TearDown() override
    {
        // handle is still null when a test never called Load or Load stopped early; there is then
        // nothing to unload.
        if (handle)
        {
            // The order counts: the context lets go of the archive first, then the unload is
            // requested, then frames run to carry it out, and only then is the handle's reference
            // given back.
            context->SetSlot(0, nullptr);
            RequestUnload(handle);
            RunFramesUntilIdle();
            Release(handle);
        }
        delete type;
        ContentFixture::TearDown();
    }
    // Writes the worlds as "ovldata\worlds\descriptions" and loads it into the context's slot 0.
    void Load(const std::vector<WorldDescriptionWriter::World>& worlds)
    {
        ArchiveWriter::ArchiveFiles files;
        std::string error;
        // The ASSERT macros return from the function they stand in and need it to be void, so Load
        // reports failure through them and not through a result.
        ASSERT_TRUE(ArchiveWriter::Build(WorldDescriptionWriter::WorldArchive(worlds), files, nullptr, &error)) << error;
        ASSERT_TRUE(ArchiveWriter::WriteFiles(files, GroupPath("worlds", "descriptions")));
        handle = AcquireArchiveHandle(Resource::MakePlatformContentPath(fStringA("ovldata\\worlds\\descriptions"), true),
                                      context);
        ASSERT_NE(handle, nullptr);
        RequestLoad(handle, nullptr, -1.0f);
        RunFramesUntilIdle();
        // Filled only once the frames have run idle, so a lookup through the context meets an
        // archive whose load has been worked off.
        context->SetSlot(0, handle);
    }
    ResourceTypeDesc* type = nullptr;
    TestContext context{1};
    ResourceArchiveHandle* handle = nullptr;
};
} // namespace

TEST_F(WorldDescriptionTest, APackedDescriptionDecodesWithEveryList)
{
    std::vector<WorldDescriptionWriter::World> worlds;
    std::string error;
    ASSERT_TRUE(WorldDescriptionWriter::ParseWorlds(kWorlds, worlds, &error)) << error;
    Load(worlds);

    WorldLoadDescription d;
    // The description is a set of bare pointers and counts, so it must be read before TearDown
    // unloads the archive.
    ASSERT_TRUE(WorldDescription::Decode(WorldDescription::Find(context, "Lakeside"), d));
    EXPECT_EQ(d.flags, 7u);  // the raw flags with the presentation bit
    EXPECT_EQ(Names(d.archives, d.archiveCount), (Strings{"ovldata\\worlds\\lakeside", "ovldata\\worlds\\shared"}));
    EXPECT_EQ(Names(d.assetPackages, d.assetPackageCount), (Strings{"Trees", "Rocks"}));
    ASSERT_EQ(d.conditionalArchiveCount, 2u);
    EXPECT_STREQ(d.conditionalArchives[0].contentPath, "ovldata\\dlc.txt");
    EXPECT_EQ(Names(d.conditionalArchives[0].archives, d.conditionalArchives[0].archiveCount),
              Strings{"ovldata\\worlds\\dlc"});
    EXPECT_STREQ(d.conditionalArchives[1].contentPath, "ovldata\\none.txt");
    // A group with an empty archive list is kept, not dropped: the count of groups above is still
    // 2.
    EXPECT_EQ(d.conditionalArchives[1].archiveCount, 0u);
    EXPECT_EQ(Names(d.entitiesA, d.entityCountA), (Strings{"Sky", "Sun"}));
    EXPECT_EQ(Names(d.entitiesB, d.entityCountB), Strings{"Gate"});
    EXPECT_STREQ(d.scriptModule, "Worlds.Lakeside");
    EXPECT_STREQ(d.lodParamsName, "Default");
    ASSERT_EQ(d.gameplayDataCount, 2u);
    EXPECT_STREQ(d.gameplayData[0].name, "Rides");
    EXPECT_EQ(d.gameplayData[0].flag, 1);
    EXPECT_STREQ(d.gameplayData[1].name, "Shops");
    EXPECT_EQ(d.gameplayData[1].flag, 0);
    EXPECT_EQ(d.field152, 0x123456789ABCDEF0ull);

    // A description without lists is whole: no names, no script, no level-of-detail parameters.
    ASSERT_TRUE(WorldDescription::Decode(WorldDescription::Find(context, "Empty"), d));
    // d held Lakeside's values until this second decode, so the zeros and nulls show that Decode
    // overwrites these fields even when the record has nothing for them.
    EXPECT_EQ(d.flags, 0u);
    // The counts are unsigned, so a zero sum stands for each of the six being zero.
    EXPECT_EQ(d.archiveCount + d.assetPackageCount + d.conditionalArchiveCount + d.entityCountA + d.entityCountB +
                  d.gameplayDataCount,
              0u);
    EXPECT_EQ(d.scriptModule, nullptr);
    EXPECT_EQ(d.lodParamsName, nullptr);
    EXPECT_EQ(WorldDescription::Find(context, "Nowhere"), nullptr);
}

TEST_F(WorldDescriptionTest, AWorldReadsItsDescriptionFromItsParentContextByName)
{
    // Filled in directly, without JSON: only the name and one entity list are set.
    WorldDescriptionWriter::World lakeside;
    lakeside.name = "Lakeside";
    lakeside.entitiesA = {"Sky"};
    Load({lakeside});
    WorldCreateParams params;
    params.parentResourceContext = context;
    params.name = fStringA("Lakeside");
    // Only the description is read: the world is never set up.
    World world(params);
    const WorldLoadDescription* d = world.GetLoadDescription();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Names(d->entitiesA, d->entityCountA), Strings{"Sky"});
    // Only the name changes between the two worlds, so the name alone decides whether a
    // description is found.
    params.name = fStringA("Nowhere");
    World missing(params);
    EXPECT_EQ(missing.GetLoadDescription(), nullptr);
}

namespace
{
// One array serves two purposes: with a count of 1 it is a valid list, with a count of 2 it
// reaches the null.
const char* const kNames[] = {"a", nullptr};
// The archive list is valid here, so the null content path is the only fault.
const WorldConditionalArchives kNoPath[] = {{nullptr, kNames, 1}};
const WorldDescGameplayDataRecord kUnnamed[] = {{nullptr, 1, {}}};
} // namespace

TEST(WorldDescriptionRecord, ADamagedRecordDecodesToNothing)
{
    // Each damage function changes a zeroed record in one respect. The lambdas capture nothing,
    // which is what lets them convert to plain function pointers.
    const struct
    {
        const char* what;
        void (*damage)(WorldDescRecord&);
    } cases[] = {
        {"archives without an array", [](WorldDescRecord& r) { r.archiveCount = 1; }},
        {"a null archive name", [](WorldDescRecord& r) { r.archives = kNames, r.archiveCount = 2; }},
        {"packages without an array", [](WorldDescRecord& r) { r.assetPackageCount = 3; }},
        {"entities A without an array", [](WorldDescRecord& r) { r.entityCountA = 1; }},
        {"a null name in entities B", [](WorldDescRecord& r) { r.entitiesB = kNames, r.entityCountB = 2; }},
        {"groups without an array", [](WorldDescRecord& r) { r.conditionalCount = 1; }},
        {"a group without a content path", [](WorldDescRecord& r) { r.conditionals = kNoPath, r.conditionalCount = 1; }},
        {"gameplay data without an array", [](WorldDescRecord& r) { r.gameplayDataCount = 1; }},
        {"unnamed gameplay data", [](WorldDescRecord& r) { r.gameplayData = kUnnamed, r.gameplayDataCount = 1; }},
        {"a count past the limit",
         [](WorldDescRecord& r) { r.archives = kNames, r.archiveCount = WorldDescription::kMaxListCount + 1; }},
    };
    WorldDescRecord r;
    std::memset(&r, 0, sizeof r);
    WorldLoadDescription d;
    // The baseline: an all-zero record decodes, so each refusal below comes from the damage and
    // not from the empty rest.
    ASSERT_TRUE(WorldDescription::Decode(&r, d));
    for (const auto& c : cases)
    {
        // Cleared for each case, or the damage of earlier cases would add up and hide which one
        // was refused.
        std::memset(&r, 0, sizeof r);
        c.damage(r);
        // A marker. Without it the count could still be 0 from the decode before, and the check
        // below could not show that a failed decode clears it.
        d.archiveCount = 9;
        EXPECT_FALSE(WorldDescription::Decode(&r, d)) << c.what;
        EXPECT_EQ(d.archiveCount, 0u) << c.what;
    }
    EXPECT_FALSE(WorldDescription::Decode(nullptr, d));
}

TEST(WorldDescriptionJson, AFaultyDescriptionNamesItsItem)
{
    // Each error is the expected beginning of the message: the path of the faulty item, with
    // indexes from 0. For two worlds of the same name the second, worlds[1], is blamed. A flag of
    // 1 is refused where true or false is accepted.
    const struct
    {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"worlds": [{"name": "A", "entities": []}]})", "worlds[0]: unknown key \"entities\""},
        {R"({"worlds": [{"archives": ["x"]}]})", "worlds[0].name: "},
        {R"({"worlds": [{"name": ""}]})", "worlds[0].name: a world needs a name"},
        {R"({"worlds": [{"name": "A"}, {"name": "A"}]})", "worlds[1].name: two worlds named \"A\""},
        {R"({"worlds": [{"name": "A", "conditionalArchives": [{"archives": []}]}]})",
         "worlds[0].conditionalArchives[0].contentPath: "},
        {R"({"worlds": [{"name": "A", "gameplayData": [{"name": "B", "flag": 1}]}]})", "worlds[0].gameplayData[0]"},
        {R"({"world": []})", "description: unknown key \"world\""},
    };
    for (const auto& c : cases)
    {
        std::vector<WorldDescriptionWriter::World> worlds;
        std::string error;
        EXPECT_FALSE(WorldDescriptionWriter::ParseWorlds(c.json, worlds, &error)) << c.json;
        // rfind with position 0 can match only at the start, so this is a "starts with" test:
        // "worlds[0].name: " accepts whatever text follows the colon.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.json << " -> " << error;
        // Holds also for the case of two worlds named "A", where the first is sound by itself: a
        // failed parse hands back no partial list.
        EXPECT_TRUE(worlds.empty());
    }
}
