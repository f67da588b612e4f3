// kestro_archive's world descriptions: the "world" command and the "worlds" key of a build
// description, read back by the archive loader as the engine's "WorldDesc" records.
#include "core/resource/archive/ArchiveTestSupport.h"
#include "tests/support/TestPaths.h"

#include "kestro/src/core/worlds/WorldDescription.h"

#include <cstdlib>
#include <fstream>
#include <sys/wait.h>

namespace
{
using WorldCommandTest = ArchiveTest;

// Gives the raw wait status, to be decoded by the caller. Both output streams are dropped, so a
// failing run shows only its status in the test log.
int RunWorldTool(const std::string& arguments)
{
    const std::string command = std::string(KESTRO_ARCHIVE_TOOL) + " " + arguments + " > /dev/null 2>&1";
    return std::system(command.c_str());
}

// Appends the type's extension, so "Lakeside" is looked up as "Lakeside:world". Null means that no
// such entry exists; otherwise the record is read before the archive is unloaded.
const WorldDescRecord* FindWorld(ResourceProvider* provider, const std::string& name)
{
    const fStringA symbol((name + ":world").c_str());
    ResourceLockScope lock;
    const ResourceEntry* e = LookupInProvider(provider, symbol, SymbolHash(symbol));
    return e ? static_cast<const WorldDescRecord*>(e->Data()) : nullptr;
}
} // namespace

TEST_F(WorldCommandTest, TheWorldCommandWritesOneRecordPerWorld)
{
    // The version comes from the record struct, so the described type stays in step with the
    // layout that FindWorld casts to.
    ResourceTypeDesc worldType("Kestro", "WorldDesc", WorldDescRecord::kVersion, fStringA("world"));
    // In a raw literal both backslashes reach the file, and JSON reads them as one: the stored
    // path is ovldata\lakeside. The temporary stream closes the file before the command opens it.
    std::ofstream(Native("worlds.json")) << R"({"worlds": [
        {"name": "Lakeside", "waitForPresentation": true, "archives": ["ovldata\\lakeside"],
         "conditionalArchives": [{"contentPath": "ovldata\\dlc.txt", "archives": ["ovldata\\dlc"]}],
         "entitiesB": ["Gate", "Fence"], "script": "Worlds.Lakeside",
         "gameplayData": [{"name": "Rides", "flag": true}], "userValue": 7},
        {"name": "Desert", "assetPackages": ["Sand"]}]})";
    // The description comes first and the archive's path, without extension, second.
    const int status = RunWorldTool("world '" + Native("worlds.json") + "' '" + Native("worlds") + "'");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ResourceArchiveHandle* h = Load("worlds");
    ASSERT_EQ(ArchiveLoadState(h), 2);
    const WorldDescRecord* lakeside = FindWorld(h, "Lakeside");
    ASSERT_NE(lakeside, nullptr);
    // Compared as a whole value, so no other flag may be set.
    EXPECT_EQ(lakeside->flags, WorldDescRecord::kWaitForPresentation);
    ASSERT_EQ(lakeside->archiveCount, 1u);
    EXPECT_STREQ(lakeside->archives[0], "ovldata\\lakeside");
    ASSERT_EQ(lakeside->conditionalCount, 1u);
    EXPECT_STREQ(lakeside->conditionals[0].contentPath, "ovldata\\dlc.txt");
    EXPECT_STREQ(lakeside->conditionals[0].archives[0], "ovldata\\dlc");
    // The description gives only entitiesB. The A list must stay empty, which shows that the two
    // lists are not mixed up.
    EXPECT_EQ(lakeside->entityCountA, 0u);
    ASSERT_EQ(lakeside->entityCountB, 2u);
    EXPECT_STREQ(lakeside->entitiesB[1], "Fence");
    EXPECT_STREQ(lakeside->scriptModule, "Worlds.Lakeside");
    // A key left out gives a null pointer, not an empty record; Desert's missing script below is
    // null in the same way.
    EXPECT_EQ(lakeside->lodParams, nullptr);
    ASSERT_EQ(lakeside->gameplayDataCount, 1u);
    EXPECT_STREQ(lakeside->gameplayData[0].name, "Rides");
    // The JSON true is stored as the integer 1.
    EXPECT_EQ(lakeside->gameplayData[0].flag, 1);
    EXPECT_EQ(lakeside->userValue, 7u);
    const WorldDescRecord* desert = FindWorld(h, "Desert");
    ASSERT_NE(desert, nullptr);
    ASSERT_EQ(desert->assetPackageCount, 1u);
    EXPECT_STREQ(desert->assetPackages[0], "Sand");
    EXPECT_EQ(desert->scriptModule, nullptr);
    Unload(h);

    // The world has a valid name but the key "archive" in place of "archives". An unknown key must
    // fail the command, or a misspelt one would silently lose its content.
    std::ofstream(Native("bad.json")) << R"({"worlds": [{"name": "A", "archive": []}]})";
    EXPECT_NE(RunWorldTool("world '" + Native("bad.json") + "' '" + Native("bad") + "'"), 0);
}

TEST_F(WorldCommandTest, ABuildDescriptionCarriesWorldsBesideItsOwnEntries)
{
    ResourceTypeDesc worldType("Kestro", "WorldDesc", WorldDescRecord::kVersion, fStringA("world"));
    // The world is listed under "worlds" only: it has no line in "entries" and no block in
    // "parts", so the build must add both itself.
    std::ofstream(Native("both.json")) << R"({
        "types": [{"category": "Test", "name": "Blob", "extension": "blob"}],
        "entries": [{"name": "alpha"}],
        "parts": [{"name": "main", "blocks": [{"entry": "alpha", "data": "alpha"}]}],
        "worlds": [{"name": "Lakeside", "entitiesA": ["Sky"]}]})";
    const int status = RunWorldTool("build '" + Native("both.json") + "' '" + Native("both") + "'");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ResourceArchiveHandle* h = Load("both");
    ASSERT_EQ(ArchiveLoadState(h), 2);
    // The description's own entry must still load with the world added beside it.
    EXPECT_NE(Data(h, "alpha"), nullptr);
    const WorldDescRecord* lakeside = FindWorld(h, "Lakeside");
    ASSERT_NE(lakeside, nullptr);
    ASSERT_EQ(lakeside->entityCountA, 1u);
    EXPECT_STREQ(lakeside->entitiesA[0], "Sky");
    Unload(h);
}
