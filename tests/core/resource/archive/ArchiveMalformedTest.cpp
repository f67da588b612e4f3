// Malformed and truncated archive sets end in the failed state with nothing leaked (the asan
// build checks the leaks); damaged part names read as empty names.
#include "ArchiveTestSupport.h"

#include "kestro/src/core/files/fFileRecordPool.h"
#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fMemorySystem.h"

#include <zlib.h>

#include "kestro/src/platform/DebugOutput.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{
using MalformedTest = ArchiveTest;

std::vector<uint8_t> Ovl(const ArchiveWriter::ArchiveDesc& desc)
{
    ArchiveWriter::ArchiveFiles files;
    EXPECT_TRUE(ArchiveWriter::Build(desc, files));
    return files.at(0).second;
}

// main: one slot block and a text block; LOD1 (loaded later by the test) refers across.
ArchiveWriter::ArchiveDesc FixupDesc()
{
    ArchiveWriter::ArchiveDesc s = SimpleDesc();
    s.parts[0].blocks.push_back({Zeros(16), 16, 0, {}});
    return s;
}

struct Layout
{
    ArchiveFormat::Header header;
    ArchiveFormat::TableLayout tables;
    size_t tableStart;
};

Layout LayoutOf(const std::vector<uint8_t>& ovl)
{
    Layout l{};
    EXPECT_TRUE(ArchiveFormat::DecodeHeader(ovl.data(), ovl.data() + 80, l.header));
    EXPECT_TRUE(ArchiveFormat::ComputeTableLayout(l.header, l.tables));
    l.tableStart = 144 + l.header.namePoolSize;
    return l;
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// Sets the size of the chunk record {parameter, size} in stored part data.
void SetChunkSize(std::vector<uint8_t>& data, uint32_t parameter, uint32_t size)
{
    for (size_t i = 0; i + 8 <= data.size(); ++i)
    {
        uint32_t word = 0;
        std::memcpy(&word, data.data() + i, 4);
        if (word == parameter)
        {
            Put32(data, i + 4, size);
            return;
        }
    }
    ADD_FAILURE() << "no chunk record with parameter " << parameter;
}

// The same in the zlib main part of a one-part archive, whose data ends the file.
void SetZlibChunkSize(std::vector<uint8_t>& ovl, uint32_t parameter, uint32_t size)
{
    const Layout l = LayoutOf(ovl);
    const size_t record = l.tableStart + l.tables.parts;
    uint32_t compressed = 0, inflated = 0;
    std::memcpy(&compressed, ovl.data() + record + 44, 4);
    std::memcpy(&inflated, ovl.data() + record + 48, 4);
    ASSERT_LE(compressed, ovl.size());
    std::vector<uint8_t> data(inflated);
    uLongf n = inflated;
    ASSERT_EQ(uncompress(data.data(), &n, ovl.data() + ovl.size() - compressed, compressed), Z_OK);
    ASSERT_EQ(n, inflated);
    SetChunkSize(data, parameter, size);
    uLongf z = compressBound(inflated);
    std::vector<uint8_t> packed(z);
    ASSERT_EQ(compress2(packed.data(), &z, data.data(), inflated, 6), Z_OK);
    ovl.erase(ovl.end() - long(compressed), ovl.end());
    ovl.insert(ovl.end(), packed.begin(), packed.begin() + long(z));
    Put32(ovl, record + 44, uint32_t(z));
}
} // namespace

TEST_F(MalformedTest, TruncatedArchiveFailsAtEveryLength)
{
    const std::vector<uint8_t> full = Ovl(SimpleDesc());
    const Layout l = LayoutOf(full);
    const size_t cuts[] = {0, 79, 143, 144, l.tableStart - 1, l.tableStart + 10, l.tableStart + l.tables.total,
                           l.tableStart + l.tables.total + 30, full.size() - 1};
    for (size_t cut : cuts)
    {
        const std::string name = "cut" + std::to_string(cut);
        WriteRaw(name + ".ovl", std::vector<uint8_t>(full.begin(), full.begin() + long(cut)));
        ResourceArchiveHandle* h = Load(name);
        EXPECT_EQ(ArchiveLoadState(h), -1) << "cut at " << cut;
        EXPECT_FALSE(RequestLoad(h, nullptr, -1.0f)) << "a failed archive refuses requests";
        Unload(h);
    }
}

TEST_F(MalformedTest, BrokenHeadersAndRecordsFailTheLoad)
{
    struct Case
    {
        const char* what;
        void (*damage)(ArchiveWriter::ArchiveDesc&);
        void (*patch)(std::vector<uint8_t>&, const Layout&);
    };
    const Case cases[] = {
        {"magic", nullptr, [](std::vector<uint8_t>& b, const Layout&) { b[0] = 'X'; }},
        {"version 17", [](ArchiveWriter::ArchiveDesc& s) { s.version = 17; }, nullptr},
        {"compression kind 2", [](ArchiveWriter::ArchiveDesc& s) { s.compressionKind = 2; }, nullptr},
        {"main part out of range", nullptr, [](std::vector<uint8_t>& b, const Layout&) { Put32(b, 12, 7); }},
        {"pointer fix-up block", [](ArchiveWriter::ArchiveDesc& s) { s.parts[0].pointerFixups.push_back({9, 0, 0, 0}); },
         nullptr},
        {"pointer fix-up slot past its block",
         [](ArchiveWriter::ArchiveDesc& s) { s.parts[0].pointerFixups.push_back({2, 12, 0, 0}); }, nullptr},
        {"pointer fix-up target past its block",
         [](ArchiveWriter::ArchiveDesc& s) { s.parts[0].pointerFixups.push_back({2, 0, 0, 11}); }, nullptr},
        {"entry fix-up entry", [](ArchiveWriter::ArchiveDesc& s) { s.parts[0].entryFixups.push_back({2, 0, 99}); },
         nullptr},
        {"entry fix-up block", [](ArchiveWriter::ArchiveDesc& s) { s.parts[0].entryFixups.push_back({3, 0, 0}); },
         nullptr},
        {"entry fix-up slot past its block",
         [](ArchiveWriter::ArchiveDesc& s) { s.parts[0].entryFixups.push_back({2, 9, 0}); }, nullptr},
        {"cross-part slot 8 bytes past its block",
         [](ArchiveWriter::ArchiveDesc& s) { s.crossFixups.push_back({0, 2, 12, 0, 0, 0, 0}); }, nullptr},
        {"part block range", nullptr,
         [](std::vector<uint8_t>& b, const Layout& l) { Put32(b, l.tableStart + l.tables.parts + 12, 1000); }},
        {"directory smaller than its head",
         [](ArchiveWriter::ArchiveDesc& s) {
             s.parts[0].directory = true;
             s.parts[0].namedLinks = {{0, 0}};
         },
         [](std::vector<uint8_t>& b, const Layout& l) { Put32(b, l.tableStart + l.tables.parts + 40, 8); }},
    };
    {
        // The undamaged set loads: each case below fails for its own damage.
        Write("good", FixupDesc());
        ResourceArchiveHandle* h = Load("good");
        EXPECT_EQ(ArchiveLoadState(h), 2);
        Unload(h);
    }
    for (const Case& c : cases)
    {
        ArchiveWriter::ArchiveDesc desc = FixupDesc();
        if (c.damage)
            c.damage(desc);
        std::vector<uint8_t> ovl = Ovl(desc);
        if (c.patch)
            c.patch(ovl, LayoutOf(ovl));
        const std::string name = "bad" + std::to_string(&c - cases);
        WriteRaw(name + ".ovl", ovl);
        ResourceArchiveHandle* h = Load(name);
        EXPECT_EQ(ArchiveLoadState(h), -1) << c.what;
        Unload(h);
    }
}

using LogLines = ArchiveLogLines;

// Every refusal names the archive and why, in one line of the resource log's error channel; data
// that a part cannot resolve (an entry link or a content group naming what the archive does not
// have, a header block count that is not the parts' blocks) refuses the whole load instead of
// loading the part without it.
TEST_F(MalformedTest, EveryRefusalLogsOneLineNamingTheArchiveAndTheReason)
{
    struct Case
    {
        const char* what;
        void (*damage)(ArchiveWriter::ArchiveDesc&);
        void (*patch)(std::vector<uint8_t>&, const Layout&);
        const char* reason;
    };
    const Case cases[] = {
        {"empty", nullptr, [](std::vector<uint8_t>& b, const Layout&) { b.clear(); }, "shorter than its header"},
        // One byte short of the header, and the header alone: the header's reads go out with
        // the open only when the file holds it whole.
        {"header cut short", nullptr, [](std::vector<uint8_t>& b, const Layout&) { b.resize(80 + 64 - 1); },
         "shorter than its header"},
        {"header alone", nullptr, [](std::vector<uint8_t>& b, const Layout&) { b.resize(80 + 64); },
         "larger than the file"},
        {"magic", nullptr, [](std::vector<uint8_t>& b, const Layout&) { b[0] = 'X'; }, "magic"},
        {"tables past the file", nullptr, [](std::vector<uint8_t>& b, const Layout& l) { b.resize(l.tableStart + 4); },
         "larger than the file"},
        {"header block count", nullptr, [](std::vector<uint8_t>& b, const Layout& l) { Put32(b, 52, l.header.blockCount + 1); },
         "block count"},
        {"link to an entry the archive does not have",
         [](ArchiveWriter::ArchiveDesc& s) { s.parts[0].links.push_back({99, 0, 0}); }, nullptr, "entry link"},
        {"link to a block the part does not have",
         [](ArchiveWriter::ArchiveDesc& s) { s.parts[0].links.push_back({1, 7, 0}); }, nullptr, "entry link"},
        {"link past its block", [](ArchiveWriter::ArchiveDesc& s) { s.parts[0].links.push_back({1, 0, 4000}); },
         nullptr, "entry link"},
        {"content group of an entry the archive does not have",
         [](ArchiveWriter::ArchiveDesc& s) {
             ArchiveWriter::GroupDesc g;
             g.entry = 99;
             g.chunks.push_back({1, Bytes("chunk")});
             s.parts[0].groups.push_back(g);
         },
         nullptr, "content group"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ArchiveWriter::ArchiveDesc desc = SimpleDesc();
        if (c.damage)
            c.damage(desc);
        std::vector<uint8_t> ovl = Ovl(desc);
        if (c.patch)
            c.patch(ovl, LayoutOf(ovl));
        const std::string name = "refused" + std::to_string(&c - cases);
        WriteRaw(name + ".ovl", ovl);
        LogLines log;
        ResourceArchiveHandle* h = Load(name);
        EXPECT_EQ(ArchiveLoadState(h), -1);
        std::vector<std::string> refusals;
        for (const std::string& line : log.Take())
            if (line.find("[Resource]") == 0)
                refusals.push_back(line);
        ASSERT_EQ(refusals.size(), 1u);
        EXPECT_NE(refusals[0].find(name + " refused: "), std::string::npos) << refusals[0];
        EXPECT_NE(refusals[0].find(c.reason), std::string::npos) << refusals[0];
        Unload(h);
    }
}

TEST_F(MalformedTest, VersionsFrom18AreAcceptedAndTheEntryWordTableIsOptional)
{
    for (uint8_t version : {uint8_t(18), uint8_t(19), uint8_t(40)})
        for (bool noEntryWord : {false, true})
        {
            ArchiveWriter::ArchiveDesc desc = SimpleDesc();
            desc.version = version;
            desc.noEntryWord = noEntryWord;
            desc.entryWords1 = true;
            desc.extraWords = {7, 8, 9};
            const std::string name = "v" + std::to_string(version) + (noEntryWord ? "n" : "");
            Write(name, desc);
            ResourceArchiveHandle* h = Load(name);
            EXPECT_EQ(ArchiveLoadState(h), 2) << int(version);
            EXPECT_NE(Data(h, "beta"), nullptr);
            EXPECT_EQ(Archive(h)->ExtraWords().Count(), 3u);
            Unload(h);
        }
}

TEST_F(MalformedTest, PartNamesOutsideThePoolOrUnterminatedReadAsEmpty)
{
    ArchiveWriter::ArchiveDesc desc = SimpleDesc();
    desc.parts.push_back({});
    desc.parts[1].name = "LOD1";
    std::vector<uint8_t> ovl = Ovl(desc);
    const Layout l = LayoutOf(ovl);
    // Part 0 is "LOD1" (sorted by name): its name offset points far outside the pool; the pool's
    // last byte (the terminator of "main") is overwritten.
    Put32(ovl, l.tableStart + l.tables.parts, 0x7FFFFFF0);
    ovl[l.tableStart + l.tables.partNamePool + l.header.partNamePoolSize - 1] = 'X';
    WriteRaw("names.ovl", ovl);
    ResourceArchiveHandle* h = Load("names");
    ASSERT_EQ(ArchiveLoadState(h), 2);
    ResourcePackedArchive* a = Archive(h);
    EXPECT_STREQ(a->PartName(0), "");
    EXPECT_STREQ(a->PartName(1), "");
    EXPECT_FALSE(h->HasPart(fStringA("LOD1")));
    EXPECT_FALSE(h->HasPart(fStringA("main")));
    EXPECT_NE(Data(h, "alpha"), nullptr);
    Unload(h);
}

TEST_F(MalformedTest, EntryNamesAtThePoolEndAreEmpty)
{
    std::vector<uint8_t> ovl = Ovl(SimpleDesc());
    const Layout l = LayoutOf(ovl);
    Put32(ovl, l.tableStart + l.tables.entries, l.header.namePoolSize);
    WriteRaw("entry.ovl", ovl);
    ResourceArchiveHandle* h = Load("entry");
    ASSERT_EQ(ArchiveLoadState(h), 2);
    EXPECT_STREQ(Archive(h)->EntryName(0), "");
    Unload(h);
}

TEST_F(MalformedTest, AMissingPartFileFailsTheArchive)
{
    ArchiveWriter::ArchiveDesc desc = SimpleDesc();
    desc.streamed = true;
    desc.perPartFiles = true;
    ArchiveWriter::PartDesc lod;
    lod.name = "LOD1";
    lod.blocks.push_back({Bytes("lod"), 16, 0, {}});
    lod.links = {{0, 0, 0}};
    desc.parts.push_back(lod);
    ArchiveWriter::ArchiveFiles files;
    ASSERT_TRUE(ArchiveWriter::Build(desc, files));
    files.erase(std::remove_if(files.begin(), files.end(), [](auto& f) { return f.first != ".ovl"; }), files.end());
    ASSERT_TRUE(ArchiveWriter::WriteFiles(files, Native("nolod")));
    ResourceArchiveHandle* h = Load("nolod");
    ASSERT_EQ(ArchiveLoadState(h), 2);
    EXPECT_TRUE(h->RequestPart(fStringA("LOD1"), fStringA(), 0, 0.0f));
    Settle();
    EXPECT_EQ(ArchiveLoadState(h), -1);
    Unload(h);
}

TEST_F(MalformedTest, ReadsTheFileLayerRefusesFailTheArchiveInsteadOfStallingTheLoader)
{
    // The file layer runs out of request records after k of them, for every k up to a whole
    // load: each load ends, loaded or failed, and the loader is idle again.
    Write("refused", FixupDesc());
    ResourceManager* m = ResourceManager::Get();
    bool anyFailed = false, anyLoaded = false;
    for (int64_t k = 0; k <= 40; ++k)
    {
        fFileRecordPool::SetRecordBudget(k);
        ResourceArchiveHandle* h = Load("refused");
        fFileRecordPool::SetRecordBudget(-1);
        EXPECT_FALSE(m->Loader()->IsBusy()) << "budget " << k;
        const int32_t state = ArchiveLoadState(h);
        EXPECT_TRUE(state == -1 || state == 2) << "budget " << k << " state " << state;
        anyFailed |= state == -1;
        anyLoaded |= state == 2;
        Unload(h);
    }
    EXPECT_TRUE(anyFailed);
    EXPECT_TRUE(anyLoaded);
}

TEST_F(MalformedTest, ZlibPartSizesAreCheckedAgainstBytesThatExist)
{
    // A zlib main part whose record declares far more inflated bytes, and tables to match, than
    // its few compressed bytes hold. The load fails without sizing anything by the declared
    // numbers: the heap never grows by more than a sliver.
    struct Case
    {
        const char* what;
        uint32_t uncompressed;  // 0: keep the written size
        uint32_t linkCount;
    };
    const Case cases[] = {
        {"declared 3.75 GiB, links of 2 GiB", 0xF0000000u, 0x0AAAAAA0u},
        {"declared within zlib's ratio, links beyond the inflated bytes", 0, 0x00100000u},
    };
    fHeap* heap = fMemorySystem::Instance().DefaultHeap();
    for (const Case& c : cases)
    {
        ArchiveWriter::ArchiveDesc desc = FixupDesc();
        desc.zlib = true;
        std::vector<uint8_t> ovl = Ovl(desc);
        const Layout l = LayoutOf(ovl);
        const size_t part = l.tableStart + l.tables.parts;
        uint32_t compressed = 0;
        std::memcpy(&compressed, ovl.data() + part + 44, 4);
        Put32(ovl, part + 48, c.uncompressed ? c.uncompressed : compressed * 1000);
        Put32(ovl, part + 32, c.linkCount);
        const std::string name = "inflate" + std::to_string(&c - cases);
        WriteRaw(name + ".ovl", ovl);
        const uint64_t peakBefore = heap->Core().PeakBytes();
        const uint64_t before = heap->Core().CurrentBytes();
        ResourceArchiveHandle* h = Load(name);
        EXPECT_EQ(ArchiveLoadState(h), -1) << c.what;
        EXPECT_LE(heap->Core().PeakBytes(), std::max<uint64_t>(peakBefore, before + (64u << 20))) << c.what;
        Unload(h);
    }
}

TEST_F(MalformedTest, ChunkSizesAreCheckedAgainstThePartsRemainingBytes)
{
    // Two groups whose chunks of pass 0 end the part: the first chunk's size is raised by one
    // byte (it would still fit alone, the pass does not) or to about 4 GiB. The load fails before
    // any loader is asked to size a buffer by it, for stored, zlib and per-part-file parts.
    constexpr uint32_t kFirst = 0x5EC7C0DE, kSecond = 0x5EC7C0DF;
    struct Variant
    {
        const char* what;
        bool zlib, perPart;
    };
    const Variant variants[] = {{"stored main part", false, false},
                                {"zlib main part", true, false},
                                {"per-part file", false, true}};
    const uint32_t sizes[] = {6, 7, 0xF0000000u};
    for (const Variant& v : variants)
        for (uint32_t size : sizes)
        {
            ArchiveWriter::ArchiveDesc desc = SimpleDesc();
            ArchiveWriter::PartDesc* part = &desc.parts[0];
            desc.zlib = v.zlib;
            if (v.perPart)
            {
                desc.streamed = desc.perPartFiles = true;
                ArchiveWriter::PartDesc lod;
                lod.name = "LOD1";
                lod.blocks.push_back({Bytes("lod"), 16, 0, {}});
                lod.links = {{0, 0, 0}};
                desc.parts.push_back(lod);
                part = &desc.parts[1];
            }
            part->groups.push_back({0, 0, {{kFirst, Bytes("first!")}}, 0, 0});
            part->groups.push_back({1, 0, {{kSecond, Bytes("second")}}, 0, 0});
            ArchiveWriter::ArchiveFiles files;
            ASSERT_TRUE(ArchiveWriter::Build(desc, files));
            const std::string file = v.perPart ? ".ovs.LOD1" : ".ovl";
            auto it = std::find_if(files.begin(), files.end(), [&](auto& f) { return f.first == file; });
            ASSERT_NE(it, files.end());
            std::vector<uint8_t>& data = it->second;
            if (v.zlib)
                SetZlibChunkSize(data, kFirst, size);
            else
                SetChunkSize(data, kFirst, size);
            const std::string name = "chunk" + std::to_string(&v - variants) + "_" + std::to_string(size);
            ASSERT_TRUE(ArchiveWriter::WriteFiles(files, Native(name)));
            blob->log.clear();
            blob->chunks.clear();
            ResourceArchiveHandle* h = Load(name);
            if (v.perPart)
            {
                ASSERT_EQ(ArchiveLoadState(h), 2) << v.what;
                EXPECT_TRUE(h->RequestPart(fStringA("LOD1"), fStringA(), 0, 0.0f));
                Settle();
            }
            const std::string prepared = "prepare alpha " + std::to_string(size) + " " + std::to_string(kFirst);
            const bool asked = std::find(blob->log.begin(), blob->log.end(), prepared) != blob->log.end();
            if (size == 6)
            {
                EXPECT_EQ(ArchiveLoadState(h), 2) << v.what;
                EXPECT_EQ((std::vector<std::string>{"first!", "second"}), blob->chunks) << v.what;
            }
            else
            {
                EXPECT_EQ(ArchiveLoadState(h), -1) << v.what << " size " << size;
                EXPECT_FALSE(asked) << v.what << " size " << size;
            }
            Unload(h);
        }
}

TEST_F(MalformedTest, DataLinksWhoseBlockCannotHoldTheTypesRecordLinkNothing)
{
    // Blocks of 10 bytes; the type reads an 8-byte record whose last 4 bytes it fills at run time:
    // links at 0 and 2 fit and get those bytes zeroed, at 3 and 10 they would run past the block.
    ArchiveWriter::ArchiveDesc desc = SimpleDesc();
    desc.entries = {{"alpha", 0}, {"beta", 0}, {"gamma", 0}, {"delta", 0}};
    desc.parts[0].links = {{0, 0, 0}, {1, 1, 2}, {2, 0, 3}, {3, 1, 10}};
    blob->SetRecord(8, 4, 4);
    Write("records", desc);
    ResourceArchiveHandle* h = Load("records");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Archive(h)->GetState(), ResourceArchive::kLoaded);
    const auto* alpha = static_cast<const char*>(Data(h, "alpha"));
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(std::string(alpha, 10), std::string("alph\0\0\0\0ta", 10));
    EXPECT_NE(Data(h, "beta"), nullptr);
    EXPECT_EQ(Data(h, "gamma"), nullptr);
    EXPECT_EQ(Data(h, "delta"), nullptr);
    Unload(h);
    blob->SetRecord(0);
}

namespace
{
// The test type's layout: a 16-byte record, a text slot at its start and plain bytes after it.
bool CheckTextSlotRecord(const ResourceDataCheck& check, const void* data)
{
    const char* text = nullptr;
    return check.Holds(data, 16, 8) && check.Text(data, text);
}
} // namespace

// A type's layout check sees the part's slots after every fix-up: a slot is relied on only when
// the archive wrote it once for good and it points at bytes of the part; anything else refuses
// the whole load with one line naming the entry.
TEST_F(MalformedTest, DataWhosePointerSlotsAreNotTheArchivesOwnRefusesTheLoad)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> record;
        std::vector<ArchiveWriter::PointerFixupDesc> pointers;
        std::vector<ArchiveWriter::EntryFixupDesc> entrySites;
        bool loads;
        const char* text;  // what the slot reads as when it loads (null: a null slot)
    };
    std::vector<uint8_t> fileAddress = Zeros(16);
    const uint64_t raw = 0x00007F0012345678ull;
    std::memcpy(fileAddress.data(), &raw, 8);
    const Case cases[] = {
        {"fixed-up text", Zeros(16), {{0, 0, 1, 0}}, {}, true, "text"},
        {"fixed-up text from its middle", Zeros(16), {{0, 0, 1, 2}}, {}, true, "xt"},
        {"null slot without fix-up", Zeros(16), {}, {}, true, nullptr},
        {"file bytes taken for an address", fileAddress, {}, {}, false, nullptr},
        {"text without its terminator", Zeros(16), {{0, 0, 2, 0}}, {}, false, nullptr},
        {"target at the end of its block", Zeros(16), {{0, 0, 1, 5}}, {}, false, nullptr},
        {"slot the archive rewrites for an entry", Zeros(16), {{0, 0, 1, 0}}, {{0, 0, 0}}, false, nullptr},
        {"entry site overlapping the slot", Zeros(16), {{0, 0, 1, 0}}, {{0, 4, 0}}, false, nullptr},
    };
    blob->SetLayout(16, &CheckTextSlotRecord);
    int n = 0;
    for (const Case& c : cases)
    {
        ArchiveWriter::ArchiveDesc desc = SimpleDesc();
        desc.entries = {{"alpha", 0}};
        desc.parts[0].blocks = {{c.record, 16, 0, {}}, {Bytes(std::string("text") + '\0'), 16, 0, {}},
                                {Bytes("abcd"), 16, 0, {}}};
        desc.parts[0].links = {{0, 0, 0}};
        desc.parts[0].pointerFixups = c.pointers;
        desc.parts[0].entryFixups = c.entrySites;
        const std::string name = "layout" + std::to_string(n++);
        Write(name, desc);
        LogLines lines;
        ResourceArchiveHandle* h = Load(name);
        ASSERT_NE(h, nullptr);
        if (c.loads)
        {
            ASSERT_EQ(Archive(h)->GetState(), ResourceArchive::kLoaded) << c.what;
            const void* data = Data(h, "alpha");
            ASSERT_NE(data, nullptr) << c.what;
            const auto* text = reinterpret_cast<const char*>(uintptr_t(ReadU64(data)));
            if (c.text)
                EXPECT_STREQ(text, c.text) << c.what;
            else
                EXPECT_EQ(text, nullptr) << c.what;
        }
        else
        {
            EXPECT_EQ(ArchiveLoadState(h), -1) << c.what;
            const std::vector<std::string> logged = lines.Take();
            const auto named = std::count_if(logged.begin(), logged.end(), [&](const std::string& line) {
                return line.find(name) != std::string::npos && line.find("alpha") != std::string::npos &&
                       line.find("layout") != std::string::npos;
            });
            EXPECT_EQ(named, 1) << c.what;
        }
        Unload(h);
    }
    blob->SetLayout(0, nullptr);
}

// Bytes that something writes after the check are not the datum's to rely on, pointer slots or
// not: a reference's slot over a plain field, or another datum's record span that its type fills
// at run time, refuses the load.
TEST_F(MalformedTest, DataOverBytesWrittenAfterTheCheckRefusesTheLoad)
{
    BlobType other("Other", "other");
    other.SetRecord(8, 0, 8);
    blob->SetLayout(16, &CheckTextSlotRecord);
    for (int c = 0; c < 3; ++c)
    {
        ArchiveWriter::ArchiveDesc desc = SimpleDesc();
        desc.types.push_back({"Test", "Other", "other", 1});
        desc.entries = {{"alpha", 0}, {"filled", 1}};
        desc.parts[0].blocks = {{Zeros(24), 16, 0, {}}, {Bytes(std::string("text") + '\0'), 16, 0, {}}};
        desc.parts[0].pointerFixups = {{0, 0, 1, 0}};
        // Case 0 is the sound one: the other record lies after alpha's.
        desc.parts[0].links = {{0, 0, 0}, {1, 0, c == 2 ? 8u : 16u}};
        if (c == 1)
            desc.references = {{":nowhere:blob", 0, 0, 8}};
        const std::string name = "written" + std::to_string(c);
        Write(name, desc);
        ResourceArchiveHandle* h = Load(name);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(ArchiveLoadState(h), c == 0 ? 2 : -1) << "case " << c;
        Unload(h);
    }
    blob->SetLayout(0, nullptr);
}