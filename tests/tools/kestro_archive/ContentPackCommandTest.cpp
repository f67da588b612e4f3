// The streaming content commands of kestro_archive: a content pack with its part sizes and the
// pack declarations with a stream manager specification, read back by the archive loader.
#include "core/resource/archive/ArchiveTestSupport.h"
#include "tests/support/TestPaths.h"

#include "kestro/src/core/streaming/StreamingResourceTypes.h"

#include <cstdlib>
#include <sys/wait.h>

namespace
{
using ContentPackCommandTest = ArchiveTest;

// Returns the raw wait status of std::system, not an exit code, so callers decode it with
// WIFEXITED and WEXITSTATUS. A shell parses the arguments, so each path must bring its own quotes.
// Only standard output is dropped; the tool's error text stays visible in the test log.
int RunTool(const std::string& arguments)
{
    const std::string command = std::string(KESTRO_ARCHIVE_TOOL) + " " + arguments + " > /dev/null";
    return std::system(command.c_str());
}

// Holds the resource lock for the lookup alone and gives null for an unknown symbol. The pointer
// leads into the loaded archive's data, so the tests read through it before they call Unload.
const void* FindData(ResourceProvider* provider, const std::string& symbol)
{
    const fStringA name(symbol.c_str());
    ResourceLockScope lock;
    const ResourceEntry* e = LookupInProvider(provider, name, SymbolHash(name));
    return e ? e->Data() : nullptr;
}
} // namespace

TEST_F(ContentPackCommandTest, ContentPackWritesAStaticPartAndStreamedPartsWithTheirSizes)
{
    // Each item is part=cpu:gpu, in decimal or 0x form: Textures_L0 asks for 1024 and 4096, and
    // Models_L1's 0x10 must come back as 16.
    const int status = RunTool("contentpack '" + Native("trees") + "' Textures_L0=1024:4096 Models_L1=0x10:0");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ResourceArchiveHandle* h = Load("trees");
    ASSERT_EQ(ArchiveLoadState(h), 2);
    ResourcePackedArchive* a = Archive(h);
    EXPECT_STREQ(a->PartName(a->Header().mainPart), "STATIC");
    uint64_t cpu = 0, gpu = 0;
    EXPECT_TRUE(a->NamedPartMemory(fStringA("Textures_L0"), cpu, gpu));
    EXPECT_EQ(cpu, 1024u);
    EXPECT_EQ(gpu, 4096u);
    // Written as Models_L1 and asked for in lower case, so the lookup by name must ignore case.
    EXPECT_TRUE(a->NamedPartMemory(fStringA("models_l1"), cpu, gpu));
    EXPECT_EQ(cpu, 16u);
    EXPECT_TRUE(h->HasPart(fStringA("Textures_L0")));
    EXPECT_FALSE(h->HasPart(fStringA("Textures_L1")));
    // The request alone is not taken as a finished load: Settle runs before the part is checked.
    h->RequestPart(fStringA("Textures_L0"), fStringA(), 0, 0.0f);
    Settle();
    EXPECT_TRUE(h->IsPartLoaded(fStringA("Textures_L0")));
    Unload(h);

    // A part size without its colon must fail the whole command. The raw status is enough here,
    // since only its being nonzero counts.
    EXPECT_NE(RunTool("contentpack '" + Native("bad") + "' Textures_L0=12"), 0);
}

TEST_F(ContentPackCommandTest, PackDeclarationsCarryPathsFlagsAndTheDefaultSpecification)
{
    // The extensions given here, assetPkg and stmspec, are the suffixes of the symbols looked up
    // below. Both descriptors outlive the archive's Unload.
    ResourceTypeDesc packType("Kestro", "AssetPackageRes", 2, fStringA("assetPkg"));
    ResourceTypeDesc specType("Kestro", "StreamManagerSpec", 1, fStringA("stmspec"));
    // Backslashes are halved twice: four in this literal are two in the command, and the shell
    // turns those into one, so the tool gets ovldata\packs\trees. A group is name=cpu budget, then
    // rows of minimum video memory:gpu budget.
    const int status = RunTool("packdecl '" + Native("decl") +
                           "' --settle 0.5 --group Default=4096,0:512,2048:1024 --group Audio=32 "
                           "Trees=ovldata\\\\packs\\\\trees Shared=ovldata\\\\packs\\\\shared:global");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ResourceArchiveHandle* h = Load("decl");
    ASSERT_EQ(ArchiveLoadState(h), 2);
    auto* trees = static_cast<const Resource::AssetPackageResData*>(FindData(h, "Trees:assetPkg"));
    auto* shared = static_cast<const Resource::AssetPackageResData*>(FindData(h, "Shared:assetPkg"));
    ASSERT_NE(trees, nullptr);
    ASSERT_NE(shared, nullptr);
    EXPECT_STREQ(trees->path, "ovldata\\packs\\trees");
    EXPECT_EQ(trees->flags, 0);
    // The :global suffix becomes flag 1 and is no part of the path; Trees, without it, has 0.
    EXPECT_EQ(shared->flags, 1);
    auto* spec = static_cast<const Resource::StreamManagerSpecData*>(FindData(h, "Default:stmspec"));
    ASSERT_NE(spec, nullptr);
    EXPECT_FLOAT_EQ(spec->settleThreshold, 0.5f);
    ASSERT_EQ(spec->groupCount, 2u);
    EXPECT_STREQ(spec->groups[0].name, "Default");
    EXPECT_EQ(spec->groups[0].cpuBudgetMiB, 4096u);
    ASSERT_EQ(spec->groups[0].gpuTableCount, 2u);
    // Row 1 comes from 2048:1024, after row 0 from 0:512. Audio=32 names no rows, so its table
    // count is 0.
    EXPECT_EQ(spec->groups[0].gpuTable[1].minimumVideoMemoryMiB, 2048u);
    EXPECT_EQ(spec->groups[0].gpuTable[1].gpuBudgetMiB, 1024u);
    EXPECT_STREQ(spec->groups[1].name, "Audio");
    EXPECT_EQ(spec->groups[1].gpuTableCount, 0u);
    Unload(h);
}
