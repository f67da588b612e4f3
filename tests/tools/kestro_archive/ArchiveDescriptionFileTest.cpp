// Archive description files, round trip: descriptions are written by the archive writer (in
// process and through the kestro_archive command) and read back by the real archive loader.
#include "core/resource/archive/ArchiveTestSupport.h"
#include "tests/support/TestPaths.h"

#include "kestro/src/core/resource/ResourceAddressInfo.h"
#include "tools/kestro_archive/ArchiveDescriptionFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/wait.h>

namespace
{
using DescriptionFileTest = ArchiveTest;

// "base" holds "shared", which the full archive below refers to.
const char* const kBase = R"({
  "types": [{"category": "Test", "name": "Blob", "extension": "blob"}],
  "entries": [{"name": "shared"}],
  "parts": [{"name": "main", "blocks": [{"entry": "shared", "data": "base shared"}]}]
})";

// Everything the writer lays out: a zlib main part with labels, pointers, an entry pointer, a
// reference into a linked archive, a cross-part pointer and a pooled string; a group of two
// chunks with a directory; a streamed part of its own file pointing back; an auxiliary record
// and debug data.
const char* const kFull = R"({
  "compression": "zlib", "streamed": true, "perPartFiles": true, "partHashIndex": true, "partSizes": true,
  "bindOwnNames": true,
  "linkedArchives": ["base"],
  "types": [{"id": "blob", "category": "Test", "name": "Blob", "extension": "blob", "version": 1}],
  "entries": [{"name": "alpha", "type": "blob"}, {"id": "b", "name": "beta"}, {"name": "delta"}],
  "parts": [
    {"name": "main", "cpuBytes": 100, "gpuBytes": 200,
     "blocks": [
       {"id": "a", "entry": "alpha", "data": ["alpha", {"align": 8}, {"label": "data"}, {"bytes": "data"}, {"label": "tail"}, {"u32": 7}],
        "debugSpans": [{"start": 0, "source": 0, "item": "items\\rock_a.part", "word": 11}]},
       {"id": "slots", "alignment": 8, "data": [
         {"pointer": "data"}, {"pointer": "a+12"}, {"entryPointer": "delta"}, {"reference": "shared:blob"},
         {"pointer": "LOD1/d"}, {"stringPointer": "hello"}, {"pointer": null}, {"stringPointer": "hello"}]}
     ],
     "links": [{"entry": "b", "at": "data"}],
     "groups": [{"entry": "beta", "directoryGroup": 1,
                 "chunks": [{"parameter": 3, "data": ["chunk0"]}, {"parameter": 4, "data": [{"hex": "63 68 75 6e 6b 31"}]}]}],
     "directory": {"groupRanges": [{"entry": "beta", "firstNamedLink": 0}], "namedLinks": [{"entry": "alpha", "link": 0}]}
    },
    {"name": "LOD1", "blocks": [{"id": "d", "entry": "delta", "data": ["LOD1 delta", {"align": 8}, {"pointer": "main/a"}]}]}
  ],
  "aux": [{"entry": "beta", "suffix": "Tex", "value": 42}],
  "debug": {"roots": "c:\\proj\\", "files": ["files\\list.txt"],
            "sources": [{"path": "items\\rock.item", "item": "rock", "file": 0, "entry": "alpha", "wordA": 5, "wordB": 6}]}
})";

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. A faulty
// description therefore fails the test with the parser's reason but still returns desc, and the
// caller goes on with whatever was filled in. The empty second argument is the directory for data
// files; pass only descriptions that name none.
ArchiveWriter::ArchiveDesc Parse(const char* json)
{
    ArchiveWriter::ArchiveDesc desc;
    std::string error;
    EXPECT_TRUE(ArchiveWriter::ParseDescription(json, "", desc, &error)) << error;
    return desc;
}

// Turns a pointer into an integer so that it can be compared with the 64-bit words ReadU64 takes
// from the pointer slots.
uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }
} // namespace

// Follows one archive through its whole life: what is there once the main part is loaded, what
// changes when LOD1 arrives, and what the debug data adds. The order matters, because the slots
// aimed at LOD1 are checked as null first and as patched later.
TEST_F(DescriptionFileTest, EveryRecordKindLoadsThroughTheArchiveReader)
{
    // Both archives must be written before Load, since loading "full" brings in the "base" it
    // links to.
    Write("base", Parse(kBase));
    Write("full", Parse(kFull));
    ResourceArchiveHandle* h = Load("full");
    ASSERT_EQ(ArchiveLoadState(h), 2);
    ResourcePackedArchive* a = Archive(h);
    auto* alpha = static_cast<uint8_t*>(Data(h, "alpha"));
    auto* beta = static_cast<uint8_t*>(Data(h, "beta"));
    auto* shared = static_cast<uint8_t*>(Data(h, "shared"));
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(shared, nullptr) << "the linked archive came with it";
    // Compares eight bytes, not a C string, so the padding counts too: the five letters of "alpha"
    // are followed by the three zeros that the align-to-8 piece adds.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(alpha), 8), std::string("alpha\0\0\0", 8));
    // The link places beta at the label "data", so it has no block of its own. The label follows
    // the padded text at offset 8, its four bytes end at 12, and there "tail" marks the number 7
    // read below.
    EXPECT_EQ(beta, alpha + 8) << "a link to a label";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(beta), 4), "data");
    uint32_t tail;
    std::memcpy(&tail, alpha + 12, 4);
    EXPECT_EQ(tail, 7u);

    // The "slots" block belongs to no entry, so Data cannot find it by name. It is the second
    // block of the main part, hence firstBlock + 1, and its eight pointers of 8 bytes make the 64
    // bytes asked for.
    uint8_t* slots = a->BlockAddress(a->PartRecordAt(a->Header().mainPart)->firstBlock + 1, 0, 64);
    ASSERT_NE(slots, nullptr);
    // The slots are read in the order the description lists them, 8 bytes apart. The first two
    // show both ways to name a target: by label ("data", offset 8) and by block plus offset
    // ("a+12").
    EXPECT_EQ(ReadU64(slots), Address(alpha + 8));
    EXPECT_EQ(ReadU64(slots + 8), Address(alpha + 12));
    EXPECT_EQ(ReadU64(slots + 16), 0u) << "delta has no data before its part loads";
    EXPECT_EQ(ReadU64(slots + 24), Address(shared));
    EXPECT_EQ(ReadU64(slots + 32), 0u) << "the cross-part target is not loaded yet";
    ASSERT_NE(ReadU64(slots + 40), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(ReadU64(slots + 40)), "hello");
    // An explicit null in the description stays zero, unlike the slots at 16 and 32, which are
    // zero only until LOD1 is loaded.
    EXPECT_EQ(ReadU64(slots + 48), 0u);
    EXPECT_EQ(ReadU64(slots + 56), ReadU64(slots + 40)) << "a pooled text is stored once";

    // The group's chunks went to the type's loader, with the directory's named link.
    EXPECT_EQ(blob->chunks, (std::vector<std::string>{"chunk0", "chunk1"}));
    // An ASSERT, because the next line indexes the first element and would read past an empty
    // vector.
    ASSERT_EQ(blob->namedLinks.size(), 1u);
    EXPECT_EQ(blob->namedLinks[0], (std::vector<std::string>{"alpha+"}));

    // The part's data and the patched slots are looked at only after Settle, since the request
    // alone is not expected to have finished the load.
    h->RequestPart(fStringA("LOD1"), fStringA(), 0, 0.0f);
    Settle();
    auto* delta = static_cast<uint8_t*>(Data(h, "delta"));
    ASSERT_NE(delta, nullptr) << "read from full.ovs.LOD1";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(delta), 10), "LOD1 delta");
    // The slots pointer from before the request is used again on purpose: the loader must patch
    // the words where they lie, not in a new copy of the block. The entry pointer at 16 and the
    // block pointer at 32 both end at delta, as that entry is the start of block "d".
    EXPECT_EQ(ReadU64(slots + 16), Address(delta));
    EXPECT_EQ(ReadU64(slots + 32), Address(delta)) << "patched when its target part loaded";
    // The pointer back to the main part follows the ten letters of "LOD1 delta" and the padding to
    // 8, so it lies at offset 16.
    EXPECT_EQ(ReadU64(delta + 16), Address(alpha));

    uint32_t value = 0;
    // The description spells the suffix "Tex" and the lookup "TEX", yet the record is found and
    // the path is in lower case: the case of the suffix must not matter.
    EXPECT_STREQ(a->AuxiliaryPathByName("beta", blob, "TEX", value).CStr(), "\\scratch\\full_beta_blob_tex.aux");
    EXPECT_EQ(value, 42u);

    // Debug data is requested separately, after the parts are in, and has to settle before an
    // address can be described.
    RequestDebugData(h);
    Settle();
    ResourceAddressInfo info;
    // An address inside the block, not at its start, must still find the span that begins at 0.
    // That span names source 0, which supplies wordA, and carries the word 11 itself.
    ASSERT_TRUE(DescribeResourceAddress(info, alpha + 2));
    EXPECT_EQ(info.found, 1);
    EXPECT_STREQ(info.resourceName.CStr(), "alpha:blob");
    // The path is put together from three places: the root "c:\proj\", the directory of the
    // source's file "files\list.txt", and the span's item "items\rock_a.part".
    EXPECT_STREQ(info.itemPath.CStr(), "c:\\proj\\files\\items\\rock_a.part");
    EXPECT_EQ(info.wordA, 5u);
    EXPECT_EQ(info.spanWord, 11);
    Unload(h);
}

// Writes the same values in both byte orders and checks the raw bytes in memory. Numbers must
// follow the order the archive was written for, while pointers must work on the running machine in
// either case.
TEST_F(DescriptionFileTest, NumbersInBlocksFollowTheArchiveByteOrder)
{
    for (const char* order : {"native", "swapped"})
    {
        const std::string json = std::string(R"({"byteOrder": ")") + order + R"(",
          "types": [{"category": "Test", "name": "Blob", "extension": "blob"}],
          "entries": [{"name": "alpha"}],
          "parts": [{"name": "main", "blocks": [{"entry": "alpha", "data": [
            {"u32": "0x01020304"}, {"i16": -2}, {"f32": 1.5}, {"zeros": 2}, {"pointer": "alpha_end"},
            {"label": "alpha_end"}]}]}]})";
        // Each order gets an archive name of its own, so the second round cannot pick up the files
        // of the first.
        const std::string name = std::string("order_") + order;
        Write(name, Parse(json.c_str()));
        ResourceArchiveHandle* h = Load(name);
        ASSERT_EQ(ArchiveLoadState(h), 2) << order;
        auto* alpha = static_cast<uint8_t*>(Data(h, "alpha"));
        ASSERT_NE(alpha, nullptr);
        const bool swapped = order[0] == 's';
        // The pieces are 0x01020304, then -2 as 0xFFFE, then 1.5 as 0x3FC00000, ten bytes in all.
        // This row is their little-endian form, so the test expects a little-endian host; the row
        // below reverses each number by itself, not the row as a whole.
        const uint8_t native[] = {4, 3, 2, 1, 0xFE, 0xFF, 0, 0, 0xC0, 0x3F};
        const uint8_t reversed[] = {1, 2, 3, 4, 0xFF, 0xFE, 0x3F, 0xC0, 0, 0};
        EXPECT_EQ(std::memcmp(alpha, swapped ? reversed : native, 10), 0) << order;
        // The numbers take 4 + 2 + 4 bytes and the two zeros bring the pointer to offset 12. It
        // ends at 20, where the label stands, so this also shows that a label at the very end of a
        // block is a valid target.
        EXPECT_EQ(ReadU64(alpha + 12), Address(alpha + 20)) << "pointer slots are this machine's";
        Unload(h);
    }
}

// Each case holds one mistake, and its message must give the place in the description, the reason,
// or both. The rest of each description should stay valid, or another fault could be reported
// first.
TEST(ArchiveDescriptionFile, FaultsNameTheItemAndTheReason)
{
    // Has no outer braces, so that each case can add its own keys after it. With a single type
    // declared, the entries may leave their type out; the cases with two types show that this is
    // then refused.
    const std::string head = R"("types": [{"category": "Test", "name": "Blob", "extension": "blob"}],
                                "entries": [{"name": "alpha"}, {"name": "beta"}])";
    // Wraps the given piece in a block with the id "a", which is why the expected places start
    // with parts[0].blocks[0].data[0]. The id counts in the cases: a label "a" clashes with it,
    // and a block holding one pointer is 8 bytes long, so "a+9" lies past its end.
    auto withBlock = [&](const std::string& data) {
        return "{" + head + R"(, "parts": [{"name": "main", "blocks": [{"id": "a", "data": [)" + data + "]}]}]}";
    };
    struct Case
    {
        std::string json;
        // Matched as a part of the error, so a case can give the full place or just the reason. In
        // the u16 case the place goes down to the list element: [1, -1] fails at u16[1].
        const char* message;
    } cases[] = {
        {"{", "not JSON"},
        {"{" + head + "}", "parts: at least one part is expected"},
        {R"({"parts": [{"name": "main"}], "bogus": 1})", "description: unknown key \"bogus\""},
        {withBlock(R"({"pointer": "nowhere"})"), "parts[0].blocks[0].data[0].pointer: no block or label \"nowhere\""},
        {withBlock(R"({"pointer": "a+9"})"), "lies past the end of its block"},
        {withBlock(R"({"pointer": "LOD9/a"})"), "no part \"LOD9\""},
        {withBlock(R"({"label": "a"})"), "data[0].label: the name \"a\" is used twice"},
        {withBlock(R"({"entryPointer": "gamma"})"), "entryPointer: no entry \"gamma\""},
        {withBlock(R"({"u8": 256})"), "data[0].u8: number out of range"},
        {withBlock(R"({"u16": [1, -1]})"), "data[0].u16[1]: number out of range"},
        {withBlock(R"({"hex": "abc"})"), "pairs of hexadecimal digits"},
        {withBlock(R"({"file": "no/such/file"})"), "cannot open"},
        {withBlock(R"({"jump": 1})"), "unknown piece \"jump\""},
        {"{" + head + R"(, "parts": [{"name": "main", "blocks": [{"id": "a", "data": "abcdef"}],
                          "links": [{"entry": "beta", "at": "a+2"}]}]})",
         "parts[0].links[0].at: linked data must lie on a 4-byte boundary"},
        {"{" + head + R"(, "parts": [{"name": "main", "blocks": [{"entry": "alpha", "alignment": 2}]}]})",
         "parts[0].blocks[0].entry: linked data must lie on a 4-byte boundary"},
        {withBlock(R"({"u8": 1, "u16": 2})"), "an object with one key"},
        {"{" + head + R"(, "parts": [{"name": "main", "groups": [{"entry": 0, "chunks": [{"data": [{"label": "x"}]}]}]}]})",
         "\"label\" belongs in block data"},
        {"{" + head + R"(, "parts": [{"name": "main"}, {"name": "main"}]})", "two parts named \"main\""},
        {"{" + head + R"(, "parts": [{"name": "main"}], "mainPart": "LOD"})", "mainPart: no part \"LOD\""},
        {R"({"types": [{"category": "A", "name": "B", "extension": "c"}, {"category": "A", "name": "D", "extension": "e"}],
            "entries": [{"name": "x"}], "parts": [{"name": "main"}]})",
         "entries[0].type: a type is expected"},
        {R"({"types": [{"category": "A", "name": "B", "extension": "c"}, {"category": "A", "name": "D", "extension": "e"}],
            "entries": [{"name": "x", "type": "B"}, {"name": "x", "type": "e"}],
            "parts": [{"name": "main"}], "aux": [{"entry": "x", "suffix": "s"}]})",
         "aux[0].entry: more than one entry is named \"x\""},
    };
    for (const Case& c : cases)
    {
        // A fresh description and error for each case, so that nothing left by an earlier failure
        // can satisfy the search.
        ArchiveWriter::ArchiveDesc desc;
        std::string error;
        EXPECT_FALSE(ArchiveWriter::ParseDescription(c.json, "", desc, &error)) << c.json;
        EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error << "\nwanted: " << c.message;
    }
}

// Covers the ways to name a type (index, id, name) and an entry (id, name, name with extension,
// raw index). Two entries share the name "x" and differ only in type, so the extension has to tell
// them apart.
TEST(ArchiveDescriptionFile, EntriesResolveByIdNameOrNameAndExtension)
{
    ArchiveWriter::ArchiveDesc desc;
    std::string error;
    ASSERT_TRUE(ArchiveWriter::ParseDescription(R"({
      "types": [{"category": "A", "name": "B", "extension": "c"}, {"id": "t2", "category": "A", "name": "D", "extension": "e"}],
      "entries": [{"name": "x", "type": 0}, {"name": "x", "type": "t2"}, {"id": "only", "name": "y", "type": "D"}],
      "parts": [{"name": "LOD"}, {"name": "main"}],
      "aux": [{"entry": "x:e", "suffix": "s"}, {"entry": "x:c", "suffix": "s"}, {"entry": "only", "suffix": "s"},
              {"entry": "y", "suffix": "s"}, {"entry": 7, "suffix": "raw"}]
    })",
                                                "", desc, &error))
        << error;
    ASSERT_EQ(desc.aux.size(), 5u);
    EXPECT_EQ(desc.entries[1].type, 1u);
    EXPECT_EQ(desc.entries[2].type, 1u);
    // "x:e" picks the second "x", whose type t2 has the extension "e", and "x:c" picks the first.
    // The third entry is reached by its id "only" and by its name "y", which no other entry has.
    EXPECT_EQ(desc.aux[0].entry, 1u);
    EXPECT_EQ(desc.aux[1].entry, 0u);
    EXPECT_EQ(desc.aux[2].entry, 2u);
    EXPECT_EQ(desc.aux[3].entry, 2u);
    // Only three entries exist, so 7 also shows that a raw index is not checked against their
    // number.
    EXPECT_EQ(desc.aux[4].entry, 7u) << "raw indices pass as they are";
    EXPECT_EQ(desc.mainPart, 1u) << "the part named main, wherever it stands";
}

TEST_F(DescriptionFileTest, CommandBuildsTheSetFromADescriptionFileAndItsDataFiles)
{
    // The stream is a temporary that is destroyed at the end of the statement, so the file is
    // flushed and closed before the command reads it. The same holds for the other files written
    // this way.
    std::ofstream(Native("payload.bin"), std::ios::binary) << "payload bytes";
    std::ofstream(Native("set.json"), std::ios::binary) << R"({
      "compression": "zlib", "streamed": true,
      "types": [{"category": "Test", "name": "Blob", "extension": "blob"}],
      "entries": [{"name": "alpha"}, {"name": "beta"}],
      "parts": [{"name": "main", "blocks": [{"entry": "alpha", "data": [{"file": "payload.bin"}]}]},
                {"name": "LOD1", "blocks": [{"entry": "beta", "data": [{"cstring": "streamed"}]}]}]
    })";
    // The command runs through the shell, so the paths are in single quotes to survive spaces; a
    // path with a single quote in it would break the line.
    const std::string command = std::string(KESTRO_ARCHIVE_TOOL) + " build '" + Native("set.json") + "' '" +
                                Native("made") + "' > '" + Native("out.txt") + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    std::ifstream listing(Native("out.txt"));
    std::string line, files;
    // Keeps the extension of each listed file: from the last dot up to the tab, so "made.ovl", a
    // tab and more text give ".ovl". This needs every line to have a dot in the file name and none
    // after the tab; without a dot, substr would throw.
    while (std::getline(listing, line))
        files += line.substr(line.rfind('.'), line.find('\t') - line.rfind('.')) + ";";
    // The order counts as well as the names. Without "perPartFiles" the streamed LOD1 goes to a
    // plain .ovs file, not to one named after the part as in the full archive above.
    EXPECT_EQ(files, ".ovl;.ovs;");

    ResourceArchiveHandle* h = Load("made");
    ASSERT_EQ(ArchiveLoadState(h), 2);
    auto* alpha = static_cast<char*>(Data(h, "alpha"));
    ASSERT_NE(alpha, nullptr);
    // The payload is copied in without a terminating zero, so its 13 bytes are compared by length.
    // The "cstring" piece of beta has one and can be compared as a C string.
    EXPECT_EQ(std::string(alpha, 13), "payload bytes");
    h->RequestPart(fStringA("LOD1"), fStringA(), 0, 0.0f);
    Settle();
    ASSERT_NE(Data(h, "beta"), nullptr);
    EXPECT_STREQ(static_cast<char*>(Data(h, "beta")), "streamed");
    Unload(h);

    // A faulty description fails the command with its reason and writes nothing.
    std::ofstream(Native("bad.json"), std::ios::binary) << R"({"parts": [{"name": "main", "blocks": [{"data": [{"pointer": "x"}]}]}]})";
    const std::string bad = std::string(KESTRO_ARCHIVE_TOOL) + " build '" + Native("bad.json") + "' '" +
                            Native("bad") + "' 2> '" + Native("err.txt") + "'";
    const int failed = std::system(bad.c_str());
    // Asks for exactly 1, so that a shell which cannot start the command (status 126 or 127) does
    // not pass for a rejected description.
    EXPECT_TRUE(WIFEXITED(failed) && WEXITSTATUS(failed) == 1);
    std::ifstream err(Native("err.txt"));
    std::getline(err, line);
    EXPECT_NE(line.find("parts[0].blocks[0].data[0].pointer: no block or label \"x\""), std::string::npos) << line;
    EXPECT_FALSE(std::ifstream(Native("bad.ovl")).good());
}

// Database resources from a description: an image made by running the SQL script, and a statement
// collection compiled from its XML; a failing script names its item and SQLite's reason.
TEST_F(DescriptionFileTest, DatabasesComeFromTheirSqlScriptsAndStatementXml)
{
    std::ofstream(Native("game.sql"), std::ios::binary) << "CREATE TABLE Rides(id INTEGER); INSERT INTO Rides VALUES (7);";
    std::ofstream(Native("statements.xml"), std::ios::binary)
        << "<PreparedStatementCollection><PreparedStatement name=\"All\"><SQL>SELECT id FROM Rides;</SQL>"
           "</PreparedStatement></PreparedStatementCollection>";
    ArchiveWriter::ArchiveDesc desc;
    std::string error;
    // The description declares no types or entries: the parser must add both for each database.
    // Native("") is the directory the script and the XML were written to, against which their bare
    // names are resolved.
    ASSERT_TRUE(ArchiveWriter::ParseDescription(R"({"parts": [{"name": "main"}], "databases": [
        {"entry": "GameData", "sql": "game.sql"}, {"entry": "Statements", "xml": "statements.xml"}]})",
                                                Native(""), desc, &error))
        << error;
    ASSERT_EQ(desc.entries.size(), 2u);
    EXPECT_EQ(desc.types[desc.entries[0].type].name, "Database");
    EXPECT_EQ(desc.types[desc.entries[1].type].name, "PreparedStatementCollection");
    // Two entries but a single group, so the group's chunks do not follow from the number of
    // databases. The size is asserted before chunks takes a reference into it.
    ASSERT_EQ(desc.parts[0].groups.size(), 1u);
    const std::vector<ArchiveWriter::ChunkDesc>& chunks = desc.parts[0].groups[0].chunks;
    ASSERT_EQ(chunks.size(), 2u);
    // Every SQLite 3 database file begins with these 15 characters and a zero, so finding them
    // shows that the chunk holds a finished image and not the script's text.
    EXPECT_EQ(std::string(chunks[1].bytes.begin(), chunks[1].bytes.begin() + 15), "SQLite format 3");

    std::ofstream(Native("bad.sql"), std::ios::binary) << "CREATE TABLE;";
    ArchiveWriter::ArchiveDesc bad;
    EXPECT_FALSE(ArchiveWriter::ParseDescription(R"({"parts": [{"name": "main"}], "databases": [{"entry": "D", "sql": "bad.sql"}]})",
                                                 Native(""), bad, &error));
    // Checks only the place, so the test does not depend on how SQLite words its syntax error.
    EXPECT_NE(error.find("databases[0].sql: "), std::string::npos) << error;
    EXPECT_FALSE(ArchiveWriter::ParseDescription(R"({"parts": [{"name": "main"}], "databases": [{"entry": "D"}]})",
                                                 Native(""), bad, &error));
    EXPECT_NE(error.find("one of \"sql\" and \"xml\""), std::string::npos) << error;
}

TEST(ArchiveDescriptionFile, FragmentMaterialsBecomeRecordsWithTheirStringChunk)
{
    ArchiveWriter::ArchiveDesc desc;
    std::string error;
    ASSERT_TRUE(ArchiveWriter::ParseDescription(
        R"({"parts": [{"name": "main"}], "fragmentMaterials": ["Stone=Surface/Stone;t_image=#FF141414;pRenderLayer=i:2"]})", "",
        desc, &error))
        << error;
    ASSERT_EQ(desc.entries.size(), 1u);
    EXPECT_EQ(desc.entries[0].name, "Stone");
    // This reference and the one to the string chunk point into desc, so the failing parse that
    // reuses desc has to stay after their last use.
    const ArchiveWriter::TypeDesc& type = desc.types[desc.entries[0].type];
    EXPECT_EQ(type.category, "VELK");
    EXPECT_EQ(type.name, "FragmentMaterial");
    EXPECT_EQ(type.extension, "fgm");
    EXPECT_EQ(type.version, 5u);
    ASSERT_EQ(desc.parts[0].groups.size(), 1u);
    const std::vector<uint8_t>& strings = desc.parts[0].groups[0].chunks[0].bytes;
    // The length is given because a plain literal would end at its first zero. With their zeros
    // the strings take 8 + 6 + 8 + 13 = 35 bytes. "Surface/Stone" is split at the slash, and the
    // values "#FF141414" and "i:2" do not appear in this chunk.
    EXPECT_EQ(std::string(strings.begin(), strings.end()), std::string("Surface\0Stone\0t_image\0pRenderLayer\0", 35));
    // A material without the "=" and what follows it is refused.
    EXPECT_FALSE(ArchiveWriter::ParseDescription(R"({"parts": [{"name": "main"}], "fragmentMaterials": ["Stone"]})", "",
                                                 desc, &error));
    EXPECT_NE(error.find("fragmentMaterials[0]"), std::string::npos) << error;
}

// A description's models files (the models command's form) add their sets and models to the main
// part; a file that is missing or does not describe models fails with the item's place.
TEST_F(DescriptionFileTest, ModelsFilesAddTheirSetsToTheMainPart)
{
    std::ofstream(Native("paths.json"), std::ios::binary) << R"({"sets": [{"name": "PathMeshes", "models": [
        {"name": "Kerb", "radius": 0.2, "materials": ["Stone"], "levels": [
            {"distance": 50, "meshes": [{"positions": [0,0,0, 1,0,0, 0,1,1], "triangles": [0,1,2], "textureScale": 1.5}]}]}]}]})";
    ArchiveWriter::ArchiveDesc desc;
    std::string error;
    ASSERT_TRUE(ArchiveWriter::ParseDescription(R"({"parts": [{"name": "main"}], "models2": ["paths.json"]})", Native(""),
                                                desc, &error))
        << error;
    // Entries are gathered as type and name and then searched, so the test depends neither on
    // their order nor on what else the parser adds.
    std::vector<std::string> found;
    for (const ArchiveWriter::EntryDesc& e : desc.entries)
        found.push_back(desc.types[e.type].name + ":" + e.name);
    EXPECT_NE(std::find(found.begin(), found.end(), "modelSet2:PathMeshes"), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), "model2:Kerb"), found.end());

    ArchiveWriter::ArchiveDesc bad;
    EXPECT_FALSE(ArchiveWriter::ParseDescription(R"({"parts": [{"name": "main"}], "models2": ["none.json"]})", Native(""),
                                                 bad, &error));
    // Both failures are checked by place alone: the file cannot be opened here, while the next one
    // is valid JSON that does not describe a proper model.
    EXPECT_NE(error.find("models2[0]"), std::string::npos) << error;
    std::ofstream(Native("odd.json"), std::ios::binary) << R"({"sets": [{"name": "S", "models": [{"name": "M", "colour": 1}]}]})";
    EXPECT_FALSE(ArchiveWriter::ParseDescription(R"({"parts": [{"name": "main"}], "models2": ["odd.json"]})", Native(""),
                                                 bad, &error));
    EXPECT_NE(error.find("models2[0]"), std::string::npos) << error;
}
