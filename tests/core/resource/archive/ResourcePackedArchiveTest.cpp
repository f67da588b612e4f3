// Archive sets written by the archive writer load, link, activate and unload through the
// loader: byte orders, zlib and streamed parts, fix-ups, linked archives and references.
#include "ArchiveTestSupport.h"

#include "kestro/src/core/resource/ResourceLoadedBlocks.h"

#include <cstring>
#include <string>

namespace
{
using PackedArchiveTest = ArchiveTest;
} // namespace

// The smallest round trip: the set from SimpleDesc is written, loaded until its state reads 2,
// read by entry name and unloaded. An entry the set never names answers null rather than failing
// the load.
TEST_F(PackedArchiveTest, StoredArchiveLoadsAndReferencesReadItsData)
{
    Write("simple", SimpleDesc());
    ResourceArchiveHandle* h = Load("simple");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ArchiveLoadState(h), 2);
    void* alpha = Data(h, "alpha");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(std::memcmp(alpha, "alpha data", 10), 0);
    // The upper-case name has to find the entry that other tests ask for as "beta", so lookups by
    // name must ignore case.
    void* beta = Data(h, "BETA");
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(std::memcmp(beta, "beta data!", 10), 0);
    EXPECT_EQ(Data(h, "gamma"), nullptr);
    Unload(h);
}

// A loaded part's blocks answer how many bytes they hold from an address and which archive holds
// them, until the part unloads.
TEST_F(PackedArchiveTest, LoadedBlocksAnswerTheirBytesAndArchiveUntilUnloaded)
{
    Write("held", SimpleDesc());
    ResourceArchiveHandle* h = Load("held");
    ASSERT_EQ(ArchiveLoadState(h), 2);
    const auto* alpha = static_cast<const uint8_t*>(Data(h, "alpha"));
    ASSERT_NE(alpha, nullptr);
    uint64_t whole = 0, inside = 0;
    fStringA name;
    ASSERT_TRUE(ResourceLoadedBlocks::BytesAt(alpha, whole, &name));
    // Only a lower bound is known here, because the block may hold more than the ten bytes of
    // text. The exact count is checked by difference: an address three bytes further in has to
    // answer three bytes fewer.
    EXPECT_GE(whole, 10u);
    EXPECT_NE(std::string(name.CStr()).find("held"), std::string::npos) << name.CStr();
    ASSERT_TRUE(ResourceLoadedBlocks::BytesAt(alpha + 3, inside));
    EXPECT_EQ(inside, whole - 3);
    Unload(h);
    // After the unload alpha serves only as a number to look up. Its memory must not be read any
    // more.
    EXPECT_FALSE(ResourceLoadedBlocks::BytesAt(alpha, whole));
}

namespace
{
// main: alpha, beta and a block of slots; LOD1: gamma and a second copy of alpha.
// Slot block (main block 2): 0 cross-part pointer into LOD1, 8 gamma's data, 16 pointer into
// alpha's block, 24 external reference.
ArchiveWriter::ArchiveDesc PartsDesc()
{
    ArchiveWriter::ArchiveDesc s = SimpleDesc();
    // Entries are referred to by their position: alpha is 0, beta 1, and gamma becomes 2. The
    // links, groups and fix-ups below rely on that order.
    s.entries.push_back({"gamma", 0});
    s.parts[0].blocks.push_back({Zeros(32), 16, 0, {}});
    // Reads as block 2, offset 16, pointing at block 0, offset 2. After loading, the slot holds
    // the address of alpha's data plus 2.
    s.parts[0].pointerFixups.push_back({2, 16, 0, 2});
    // Slot 8 of block 2 follows entry 2, gamma. It is null while no loaded part gives gamma data.
    s.parts[0].entryFixups.push_back({2, 8, 2});
    ArchiveWriter::PartDesc lod;
    lod.name = "LOD1";
    lod.blocks.push_back({Bytes("gamma lod!"), 8, 2, {}});
    lod.blocks.push_back({Bytes("alpha lod!"), 32, 0, {}});
    lod.links = {{2, 0, 0}, {0, 1, 0}};
    // The first number is the entry that owns the group, here gamma, and each chunk carries its
    // own number, which returns in the release log. The closing 200 and the other group's 2 make
    // up the 202 bytes of GPU memory the test expects.
    lod.groups.push_back({2, 1, {{7, Bytes("chunk0")}, {8, Bytes("chunk-one")}}, 100, 200});
    lod.groups.push_back({0, 0, {{9, Bytes("other")}}, 1, 2});
    lod.directory = true;
    lod.groupRanges = {{2, 0}};
    lod.namedLinks = {{2, 0}, {0, 1}};
    s.parts.push_back(lod);
    // Part 0, block 2, offset 0 points at part 1, block 0, offset 4, which is gamma's data plus 4
    // once LOD1 is loaded.
    s.crossFixups.push_back({0, 2, 0, 1, 0, 4, 0});
    return s;
}

struct Variant
{
    // One combination of writer options, plus whether the task system is used. The Sets table
    // fills it by position, so the order of the fields matters.
    bool swapped, zlib, streamed, perPart, task;
};

// Builds the test name from the flags; {true, false, true, true, true} becomes
// "SwappedStoredPerPartFilesTaskSystem". When perPart is set the name no longer shows streamed, so
// two rows that differ only there would clash, and gtest needs unique names.
std::string VariantName(const Variant& v)
{
    std::string n = v.swapped ? "Swapped" : "Native";
    n += v.zlib ? "Zlib" : "Stored";
    n += v.perPart ? "PerPartFiles" : v.streamed ? "Streamed" : "Inline";
    n += v.task ? "TaskSystem" : "Direct";
    return n;
}

class ArchiveVariants : public ArchiveTest, public ::testing::WithParamInterface<Variant>
{
protected:
    // Set in the constructor because gtest runs it before SetUp, so the choice is already in place
    // when the fixture is set up.
    ArchiveVariants() { taskScheduler = GetParam().task; }
};
} // namespace

// Follows one set through three stages: main part alone, LOD1 added, LOD1 released. The slot block
// stays loaded throughout, so the same four addresses show each fix-up being filled and then
// cleared.
TEST_P(ArchiveVariants, PartsLinkFixUpsAndContentFollowTheirLoadAndRelease)
{
    const Variant v = GetParam();
    ArchiveWriter::ArchiveDesc desc = PartsDesc();
    desc.swapped = v.swapped;
    desc.zlib = v.zlib;
    desc.streamed = v.streamed;
    desc.perPartFiles = v.perPart;
    Write("parts", desc);
    ResourceArchiveHandle* h = Load("parts");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(ArchiveLoadState(h), 2);
    ResourcePackedArchive* a = Archive(h);
    EXPECT_EQ(a->Header().swapped != 0, v.swapped);
    auto* alpha = static_cast<uint8_t*>(Data(h, "alpha"));
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(std::memcmp(alpha, "alpha data", 10), 0);
    EXPECT_EQ(Data(h, "gamma"), nullptr);
    const uint32_t mainPart = a->Header().mainPart;
    // BlockAddress counts blocks across the whole archive, so the part's first block is added to
    // the block's number within the part.
    uint8_t* slots = a->BlockAddress(a->PartRecordAt(mainPart)->firstBlock + 2, 0, 32);
    ASSERT_NE(slots, nullptr);
    EXPECT_EQ(ReadU64(slots + 0), 0u) << "cross-part target not loaded";
    EXPECT_EQ(ReadU64(slots + 8), 0u) << "gamma has no data yet";
    // Source and target are both in the main part, so this pointer is complete before LOD1 is
    // asked for.
    EXPECT_EQ(ReadU64(slots + 16), uint64_t(reinterpret_cast<uintptr_t>(alpha + 2)));
    EXPECT_TRUE(h->HasPart(fStringA("lod1")));
    EXPECT_FALSE(h->IsPartLoaded(fStringA("LOD1")));

    ASSERT_TRUE(h->RequestPart(fStringA("LOD1"), fStringA("test"), 0, 0.0f));
    // Part state and data are checked only after Settle, as some variants do their work through
    // the task system.
    Settle();
    EXPECT_TRUE(h->IsPartLoaded(fStringA("LOD1")));
    auto* gamma = static_cast<uint8_t*>(Data(h, "gamma"));
    ASSERT_NE(gamma, nullptr);
    EXPECT_EQ(std::memcmp(gamma, "gamma lod!", 10), 0);
    EXPECT_EQ(Data(h, "alpha"), alpha) << "the first part's data stays";
    EXPECT_EQ(ReadU64(slots + 0), uint64_t(reinterpret_cast<uintptr_t>(gamma + 4)));
    EXPECT_EQ(ReadU64(slots + 8), uint64_t(reinterpret_cast<uintptr_t>(gamma)));
    // Chunks arrive by rounds, not group by group: the first chunk of gamma's group, the first of
    // alpha's, then gamma's second.
    EXPECT_EQ((std::vector<std::string>{"chunk0", "other", "chunk-one"}), blob->chunks);
    ASSERT_EQ(blob->namedLinks.size(), 1u);
    EXPECT_EQ((std::vector<std::string>{"gamma+", "alpha+"}), blob->namedLinks[0]);
    uint64_t cpu = 0, gpu = 0;
    EXPECT_GT(h->GetMemoryUse(fStringA("LOD1"), cpu, gpu), 0);
    EXPECT_EQ(gpu, 202u);

    // Clears what loading logged, so the create lines expected below belong to the release as
    // well. Chunks then go in the reverse of their loading order: 8, 9, 7.
    blob->log.clear();
    ASSERT_TRUE(h->ReleasePart(fStringA("LOD1")));
    Settle();
    EXPECT_FALSE(h->IsPartLoaded(fStringA("LOD1")));
    EXPECT_EQ(Data(h, "gamma"), nullptr);
    EXPECT_EQ(Data(h, "alpha"), alpha);
    EXPECT_EQ(ReadU64(slots + 0), 0u);
    EXPECT_EQ(ReadU64(slots + 8), 0u);
    EXPECT_EQ((std::vector<std::string>{"create gamma", "create alpha", "release gamma 8", "release alpha 9",
                                        "release gamma 7", "destroy gamma", "destroy alpha"}),
              blob->log);
    Unload(h);
}

// Ten of the 32 possible combinations. Each row with perPart also sets streamed, and a new row
// needs a name no other row has.
INSTANTIATE_TEST_SUITE_P(
    Sets, ArchiveVariants,
    ::testing::Values(Variant{false, false, false, false, false}, Variant{true, false, false, false, false},
                      Variant{false, true, false, false, false}, Variant{true, true, false, false, true},
                      Variant{false, false, true, false, false}, Variant{true, true, true, false, false},
                      Variant{false, true, true, true, false}, Variant{true, false, true, true, true},
                      Variant{false, false, false, false, true}, Variant{true, true, true, true, true}),
    [](const auto& info) { return VariantName(info.param); });

TEST_F(PackedArchiveTest, BlocksOfOneHeapShareAnAllocationAndKeepTheirBytesAndFixUps)
{
    // Sizes that keep the heap's alignment: the three blocks are laid out (and read) as one.
    ArchiveWriter::ArchiveDesc desc = SimpleDesc();
    // Blocks 0 to 2 take 32, 16 and 10 bytes and are expected back to back. Blocks 3 and 4 ask for
    // an alignment of 64, and block 4 is empty.
    desc.parts[0].blocks = {{Bytes(std::string(32, 'a')), 16, 0, {}},
                            {Zeros(16), 16, 1, {}},
                            {Bytes("tail of it"), 16, 1, {}},
                            {Bytes("own heap"), 64, 1, {}},
                            {{}, 64, 1, {}}};
    desc.parts[0].links = {{0, 0, 0}, {1, 2, 0}};
    // Both pointers sit in block 1, which starts 32 bytes after alpha. The first aims at block 2
    // plus 5, the second at the empty block 4.
    desc.parts[0].pointerFixups = {{1, 0, 2, 5}, {1, 8, 4, 0}};
    for (bool zlib : {false, true})
    {
        desc.zlib = zlib;
        // Each pass writes under its own name, so the zlib pass does not load the stored set.
        const std::string name = zlib ? "heapz" : "heap";
        Write(name, desc);
        ResourceArchiveHandle* h = Load(name);
        ASSERT_EQ(ArchiveLoadState(h), 2);
        auto* alpha = static_cast<uint8_t*>(Data(h, "alpha"));
        auto* beta = static_cast<uint8_t*>(Data(h, "beta"));
        ASSERT_NE(alpha, nullptr);
        ASSERT_NE(beta, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(alpha), 32), std::string(32, 'a'));
        // 48 is the 32 bytes of block 0 plus the 16 of block 1, which leaves no gap before beta.
        EXPECT_EQ(beta, alpha + 48) << "one allocation in file order";
        EXPECT_EQ(std::string(reinterpret_cast<char*>(beta), 10), "tail of it");
        EXPECT_EQ(ReadU64(alpha + 32), uint64_t(reinterpret_cast<uintptr_t>(beta + 5)));
        uint8_t* ownHeap = Archive(h)->BlockAddress(3, 0, 8);
        ASSERT_NE(ownHeap, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(ownHeap) % 64, 0u);
        EXPECT_EQ(ReadU64(alpha + 40), uint64_t(reinterpret_cast<uintptr_t>(Archive(h)->BlockAddress(4, 0))))
            << "a pointer to a block of size 0 resolves to its address";
        Unload(h);
    }
}
