// Parts by name and by state: hashed and sorted part tables, entries shared by parts, resource
// events, memory estimates, content loaders and enumeration.
#include "ArchiveTestSupport.h"

#include <algorithm>
#include <cstring>

namespace
{
using PartsTest = ArchiveTest;

// main holds alpha and a slot for delta; LOD1 and LOD2 both hold delta.
ArchiveWriter::ArchiveDesc SharedEntryDesc(bool partHash)
{
    ArchiveWriter::ArchiveDesc s = SimpleDesc();
    s.partHash = partHash;
    // The new entry gets index 2, after alpha (0) and beta (1) from SimpleDesc; the fixup and
    // links below use that number.
    s.entries.push_back({"delta", 0});
    s.parts[0].blocks.push_back({Zeros(8), 16, 0, {}});
    // Block 2, offset 0, entry 2: the slot follows the address of delta's current data while the
    // LODs come and go.
    s.parts[0].entryFixups.push_back({2, 0, 2});
    for (const char* name : {"LOD1", "LOD2"})
    {
        ArchiveWriter::PartDesc p;
        p.name = name;
        p.blocks.push_back({Bytes(std::string(name) + " delta"), 16, 2, {}});
        p.links = {{2, 0, 0}};
        p.cpuBytes = 11;
        p.gpuBytes = 22;
        s.parts.push_back(p);
    }
    return s;
}

class Names : public ResourceEnumerator
{
public:
    void VisitResource(const char* name, const char* extension, void* data, ResourceTypeDesc* type) override
    {
        seen.push_back(std::string(name) + "." + extension);
    }
    std::vector<std::string> seen;
};
} // namespace

// Main stays loaded throughout, so its pointer slot can be watched while LOD1 and LOD2 come and
// go. The slot has to agree with the entry's data after each step, or main would be left with a
// dangling pointer.
TEST_F(PartsTest, AnEntryOfTwoPartsFallsBackToTheOtherAndThenToNoData)
{
    for (bool partHash : {false, true})
    {
        // The loader keeps its last stream open: every set gets a name of its own.
        const std::string name = partHash ? "shared_h" : "shared";
        Write(name, SharedEntryDesc(partHash));
        ResourceArchiveHandle* h = Load(name);
        ASSERT_EQ(ArchiveLoadState(h), 2);
        ResourcePackedArchive* a = Archive(h);
        // firstBlock is where main's blocks start in the archive's numbering, so adding 2 reaches
        // the slot block from SharedEntryDesc.
        uint8_t* site = a->BlockAddress(a->PartRecordAt(a->Header().mainPart)->firstBlock + 2, 0, 8);
        ASSERT_NE(site, nullptr);
        auto delta = [&] { return static_cast<const char*>(Data(h, "delta")); };
        for (const char* p : {"LOD1", "LOD2"})
        {
            h->RequestPart(fStringA(p), fStringA(), 0, 0.0f);
            // Settling inside the loop fixes the order: LOD1's data is in place before LOD2 is
            // requested.
            Settle();
        }
        ASSERT_NE(delta(), nullptr);
        EXPECT_EQ(std::string(delta(), 10), "LOD1 delta") << "the first part's data stays";
        EXPECT_EQ(ReadU64(site), uint64_t(reinterpret_cast<uintptr_t>(delta())));
        // The part was requested as LOD1; the release must find it in another case too.
        h->ReleasePart(fStringA("lod1"));
        Settle();
        ASSERT_NE(delta(), nullptr);
        EXPECT_EQ(std::string(delta(), 10), "LOD2 delta");
        EXPECT_EQ(ReadU64(site), uint64_t(reinterpret_cast<uintptr_t>(delta())));
        h->ReleasePart(fStringA("LOD2"));
        Settle();
        EXPECT_EQ(delta(), nullptr);
        // Both providers are gone, so the slot must return to zero instead of keeping LOD2's old
        // address.
        EXPECT_EQ(ReadU64(site), 0u);
        Unload(h);
    }
}

// djb2 multiplies by 33 and adds the next character. 'a' is one below 'b', but '~' (126) is 33
// above ']' (93), so the sums meet: 97 * 33 + 126 = 98 * 33 + 93 = 3327. A lookup that went by the
// hash alone could return the wrong part.
TEST_F(PartsTest, PartNamesWithEqualHashesAreBothFound)
{
    // "a~" and "b]" have the same case-folded djb2 hash.
    ASSERT_EQ(ResourceHash("a~"), ResourceHash("b]"));
    for (bool partHash : {true, false})
    {
        ArchiveWriter::ArchiveDesc desc = SimpleDesc();
        desc.partHash = partHash;
        for (const char* name : {"b]", "a~", "Zeta"})
        {
            ArchiveWriter::PartDesc p;
            p.name = name;
            p.blocks.push_back({Bytes(name), 16, 0, {}});
            desc.parts.push_back(p);
        }
        const std::string file = partHash ? "hash_h" : "hash";
        Write(file, desc);
        ResourceArchiveHandle* h = Load(file);
        ResourcePackedArchive* a = Archive(h);
        for (const char* name : {"a~", "b]", "ZETA", "main"})
        {
            const uint32_t part = a->FindPart(name);
            ASSERT_NE(part, ResourceArchive::kPartNone) << name;
            // With equal hashes a valid index is not enough; the name shows that it is the right
            // part. ZETA finds Zeta, so case is ignored.
            EXPECT_STRCASEEQ(a->PartName(part), name);
        }
        EXPECT_EQ(a->FindPart("c]"), ResourceArchive::kPartNone);
        h->RequestPart(fStringA("b]"), fStringA(), 0, 0.0f);
        Settle();
        EXPECT_EQ(a->PartState(a->FindPart("b]")), 4);
        EXPECT_EQ(a->PartState(a->FindPart("a~")), 0);
        EXPECT_EQ(a->PartLoadState(fStringA("a~")), 0);
        EXPECT_EQ(a->PartLoadState(fStringA("nothing")), -1);
        Unload(h);
    }
}

TEST_F(PartsTest, MemoryUseComesFromTableSOrFromTheLoadedPart)
{
    for (bool partSizes : {false, true})
    {
        ArchiveWriter::ArchiveDesc desc = SharedEntryDesc(false);
        desc.partSizes = partSizes;
        const std::string name = partSizes ? "mem_s" : "mem";
        Write(name, desc);
        ResourceArchiveHandle* h = Load(name);
        ResourcePackedArchive* a = Archive(h);
        uint64_t cpu = 0, gpu = 0;
        if (partSizes)
        {
            // LOD1 has not been requested yet: with the size table the answer needs no loaded
            // part.
            EXPECT_TRUE(a->PartMemory(a->FindPart("LOD1"), cpu, gpu));
            EXPECT_EQ(cpu, 11u);
            EXPECT_EQ(gpu, 22u);
            EXPECT_EQ(h->GetMemoryUse(fStringA("LOD1"), cpu, gpu), 33);
        }
        else
        {
            EXPECT_FALSE(a->PartMemory(a->FindPart("LOD1"), cpu, gpu)) << "not loaded";
            EXPECT_EQ(h->GetMemoryUse(fStringA("LOD1"), cpu, gpu), -1);
            h->RequestPart(fStringA("LOD1"), fStringA(), 0, 0.0f);
            Settle();
            EXPECT_TRUE(a->PartMemory(a->FindPart("LOD1"), cpu, gpu));
            // 2 * (32 + 52) + 10 = 178, where the last 10 is the length of "LOD1 delta"; the
            // declared 11 and 22 are not used without the table.
            EXPECT_EQ(cpu, 2u * (32 + 26 * 2) + 10);
            EXPECT_EQ(gpu, 0u);
        }
        EXPECT_FALSE(a->PartMemory(ResourceArchive::kPartNone, cpu, gpu));
        Unload(h);
    }
}

TEST_F(PartsTest, TypesAreToldWhenDataComesAndGoes)
{
    blob->wantEvents = true;
    Write("events", SharedEntryDesc(false));
    ResourceArchiveHandle* h = Load("events");
    // Main links two entries to data, alpha and beta; delta has none there and adds no event.
    EXPECT_EQ(blob->log.size(), 2u);
    for (const std::string& e : blob->log)
        EXPECT_EQ(e.substr(0, 13), "event 3 main ") << e;
    blob->log.clear();
    h->RequestPart(fStringA("LOD2"), fStringA(), 0, 0.0f);
    Settle();
    EXPECT_EQ(std::count(blob->log.begin(), blob->log.end(), "event 2 LOD2 L"), 1);
    blob->log.clear();
    h->ReleasePart(fStringA("LOD2"));
    Settle();
    EXPECT_EQ(std::count(blob->log.begin(), blob->log.end(), "event 1 LOD2 a"), 1) << "alpha still has data";
    EXPECT_EQ(std::count(blob->log.begin(), blob->log.end(), "event 1 LOD2 L"), 1) << "delta's data went with the part";
    blob->log.clear();
    // The fixture's Unload would also release the handle; here the log is checked before that.
    RequestUnload(h);
    Settle();
    EXPECT_EQ(blob->log.size(), 2u);
    for (const std::string& e : blob->log)
        EXPECT_EQ(e.substr(0, 13), "event 1 main ") << e;
    Release(h);
}

TEST_F(PartsTest, TypesSeeEachLinkedDatumOfAnUnloadingPartWhileItIsStillThere)
{
    ArchiveWriter::ArchiveDesc desc = SharedEntryDesc(false);
    // parts[1] is LOD1, after main. This text becomes its block 1, behind the delta text in block
    // 0, and the next link ties it to alpha.
    desc.parts[1].blocks.push_back({Bytes("LOD1 alpha"), 16, 0, {}});
    desc.parts[1].links.push_back({0, 1, 0});
    desc.parts[1].links.push_back({1, ArchiveWriter::kNoBlock, 0});  // names beta, holds no data
    Write("unloading", desc);
    ResourceArchiveHandle* h = Load("unloading");
    h->RequestPart(fStringA("LOD1"), fStringA(), 0, 0.0f);
    Settle();
    EXPECT_TRUE(blob->unloading.empty());
    h->ReleasePart(fStringA("LOD1"));
    Settle();
    // Read through the reported addresses: the blocks are still in place. The link without data
    // has nothing to report.
    EXPECT_EQ(blob->unloading, (std::vector<std::string>{"LOD1", "LOD1"}));
    // Cleared so that the last check sees main's data alone: alpha and beta, cut to 4 characters.
    // Main has no link for delta.
    blob->unloading.clear();
    Unload(h);
    EXPECT_EQ(blob->unloading, (std::vector<std::string>{"alph", "beta"}));
}

TEST_F(PartsTest, EnumerationListsActiveResourcesAndSkipsForgottenTypes)
{
    // On the heap, so that the type can be destroyed below while the archive using it is still
    // loaded.
    BlobType* other = new BlobType("Other", "oth");
    ArchiveWriter::ArchiveDesc desc = SharedEntryDesc(false);
    desc.types.push_back({"Test", "Other", "oth", 1});
    desc.entries.push_back({"zed", 1});
    desc.parts[0].blocks.push_back({Bytes("zed"), 16, 3, {}});
    desc.parts[0].links.push_back({3, 3, 0});
    Write("enum", desc);
    ResourceArchiveHandle* h = Load("enum");
    Names all;
    h->EnumerateResources(all, fStringA());
    // Sorted because the visiting order is not what is tested. Delta is in the list although no
    // LOD has been requested yet.
    std::sort(all.seen.begin(), all.seen.end());
    EXPECT_EQ((std::vector<std::string>{"alpha.blob", "beta.blob", "delta.blob", "zed.oth"}), all.seen);
    h->RequestPart(fStringA("LOD2"), fStringA(), 0, 0.0f);
    Settle();
    Names lod;
    h->EnumerateResources(lod, fStringA("LOD2"));
    EXPECT_EQ((std::vector<std::string>{"delta.blob"}), lod.seen);
    delete other;
    Names after;
    h->EnumerateResources(after, fStringA());
    EXPECT_EQ(std::count(after.seen.begin(), after.seen.end(), "zed.oth"), 0);
    Unload(h);
}

TEST_F(PartsTest, ContentIsFinalisedInSlicesAndARefusedChunkFailsTheLoad)
{
    ArchiveWriter::ArchiveDesc desc = SimpleDesc();
    for (uint32_t g = 0; g < 6; ++g)
        desc.parts[0].groups.push_back({g % 2, 0, {{g, Bytes("c" + std::to_string(g))}}, 0, 0});
    Write("slices", desc);
    // With no time budget the load has to spread over many passes of Settle, and c0 to c5 must
    // still be finalised in order. The setting belongs to the manager, which is gone after
    // TearDown.
    ResourceManager::Get()->stageTimeBudget = 0.0f;
    ResourceArchiveHandle* h = Load("slices");
    EXPECT_EQ(ArchiveLoadState(h), 2);
    EXPECT_EQ((std::vector<std::string>{"c0", "c1", "c2", "c3", "c4", "c5"}), blob->chunks);
    Unload(h);
    // BlobLoader now returns false from ReadChunk, so the same files that loaded above end in
    // state -1.
    blob->refuseChunks = true;
    h = Load("slices");
    EXPECT_EQ(ArchiveLoadState(h), -1);
    Unload(h);
}

TEST_F(PartsTest, DroppingTheRequestWhileTheOpenIsQueuedUnloadsTheArchive)
{
    Write("drop", SimpleDesc());
    ASSERT_TRUE(ResourceManager::Get()->InstallTaskSystemScheduler());
    ResourceArchiveHandle* h = AcquireArchiveHandle(fStringA("\\Scratch\\drop"), nullptr);
    // The fixture's Load would settle; here the archive must still be waiting to open when the
    // request is dropped.
    RequestLoad(h, nullptr, -1.0f);
    EXPECT_EQ(h->Archive()->GetState(), ResourceArchive::kOpenQueued);
    RequestUnload(h);
    Settle();
    EXPECT_EQ(h->Archive()->GetState(), ResourceArchive::kUnloaded);
    RequestLoad(h, nullptr, -1.0f);
    Settle();
    EXPECT_EQ(ArchiveLoadState(h), 2) << "and loads again later";
    Unload(h);
}
