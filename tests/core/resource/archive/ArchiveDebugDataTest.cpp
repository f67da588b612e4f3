// Debug data: loading on request, finding the block of an address and describing the source
// item through the root list mapping.
#include "ArchiveTestSupport.h"

#include "kestro/src/core/resource/ResourceAddressInfo.h"

namespace
{
using DebugDataTest = ArchiveTest;

// Describes addresses inside a loaded archive whose first block has two debug spans and whose
// second has one. A query goes from the address to the loaded block holding it, then to the span
// covering the byte, then to that span's source record, whose relative paths are completed from
// the root list. The block is found without debug data; the later steps need RequestDebugData
// followed by Settle.
ArchiveWriter::ArchiveDesc DebugDesc(const std::string& roots)
{
    ArchiveWriter::ArchiveDesc s = SimpleDesc();
    s.debugData = true;
    s.debugRoots = roots;
    s.debugFiles = {"files\\list.txt"};
    s.debugSources = {{"items\\rock.item", "rock", 0, 0, 5, 6}, {"C:\\src\\a.txt", "abs", 0, 1, 7, 8}};
    s.parts[0].blocks[0].spans = {{0, 0, "items\\rock_a.part", 11}, {4, 0, "items\\rock_b.part", 12}};
    s.parts[0].blocks[1].spans = {{3, 1, "C:\\src\\a_item.part", 13}};
    return s;
}
} // namespace

TEST_F(DebugDataTest, AddressesAreDescribedOnceTheDebugDataIsLoaded)
{
    // Both settings of desc.swapped must give the same answers, so one set of expectations serves
    // both passes.
    for (bool swapped : {false, true})
    {
        ArchiveWriter::ArchiveDesc desc = DebugDesc("c:\\proj\\data\\;\\src\\");
        desc.swapped = swapped;
        const std::string name = swapped ? "dbg_s" : "dbg";
        Write(name, desc);
        ResourceArchiveHandle* h = Load(name);
        ASSERT_EQ(ArchiveLoadState(h), 2);
        auto* alpha = static_cast<uint8_t*>(Data(h, "alpha"));
        auto* beta = static_cast<uint8_t*>(Data(h, "beta"));
        ResourceAddressInfo info;
        // The return value and info.found answer different questions: true means a block holds the
        // address, found 1 means a span describes the byte as well.
        EXPECT_TRUE(DescribeResourceAddress(info, alpha + 5)) << "a loaded block holds it";
        EXPECT_EQ(info.found, 0) << "but there is no debug data yet";
        EXPECT_STREQ(info.archiveName.CStr(), ("\\scratch\\" + name).c_str());

        RequestDebugData(h);
        Settle();
        ASSERT_TRUE(Archive(h)->IsDebugDataLoaded());
        // Byte 5 lies beyond the span start at 4, so the second span applies, with rock_b.part and
        // word 12. Byte 3, queried below, still belongs to the span at 0, with word 11.
        ASSERT_TRUE(DescribeResourceAddress(info, alpha + 5));
        EXPECT_EQ(info.found, 1);
        EXPECT_STREQ(info.rootList.CStr(), "c:\\proj\\data\\");
        EXPECT_STREQ(info.filePath.CStr(), "c:\\proj\\data\\files\\list.txt");
        EXPECT_STREQ(info.resourceName.CStr(), "alpha:blob");
        EXPECT_STREQ(info.sourcePath.CStr(), "c:\\proj\\data\\files\\items\\rock.item");
        // The root before the ';' is replaced by the folder after it, so
        // c:\proj\data\files\items\rock turns into \src\files\items\rock.
        EXPECT_STREQ(info.itemFolderPath.CStr(), "\\src\\files\\items\\rock");
        EXPECT_STREQ(info.itemPath.CStr(), "c:\\proj\\data\\files\\items\\rock_b.part");
        EXPECT_EQ(info.itemPathHash, ResourceHash(info.itemPath.CStr()));
        EXPECT_EQ(info.wordA, 5u);
        EXPECT_EQ(info.wordB, 6u);
        EXPECT_EQ(info.spanWord, 12);
        ASSERT_TRUE(DescribeResourceAddress(info, alpha + 3));
        EXPECT_EQ(info.spanWord, 11);

        // Absolute source paths are taken unchanged.
        ASSERT_TRUE(DescribeResourceAddress(info, beta + 4));
        EXPECT_EQ(info.found, 1);
        EXPECT_STREQ(info.sourcePath.CStr(), "C:\\src\\a.txt");
        EXPECT_STREQ(info.itemPath.CStr(), "C:\\src\\a_item.part");
        EXPECT_EQ(info.spanWord, 13);
        // Before the block's first span: the block exists but nothing describes the byte.
        ASSERT_TRUE(DescribeResourceAddress(info, beta + 1));
        EXPECT_EQ(info.found, 0);
        EXPECT_EQ(info.spanWord, -1);
        // One past a block's end is not in it.
        EXPECT_FALSE(Archive(h)->DescribeAddress(info, alpha + 10));
        // A stack variable lies in no archive block, so the search across archives has to return
        // false.
        int local = 0;
        EXPECT_FALSE(DescribeResourceAddress(info, &local));

        EXPECT_TRUE(Archive(h)->DescribeEntry(info, Archive(h)->Entry(0)));
        EXPECT_EQ(info.found, 1);
        Unload(h);
    }
}

TEST_F(DebugDataTest, RootListWithoutSeparatorsPutsTheMappedFolderInFront)
{
    Write("dbg", DebugDesc("root;\\mapped\\"));
    ResourceArchiveHandle* h = Load("dbg");
    RequestDebugData(h);
    Settle();
    ResourceAddressInfo info;
    ASSERT_TRUE(DescribeResourceAddress(info, static_cast<uint8_t*>(Data(h, "alpha")) + 1));
    EXPECT_STREQ(info.rootList.CStr(), "root");
    // The root has no backslash here, and the folder after the ';' is simply joined to
    // files\items\rock.
    EXPECT_STREQ(info.itemFolderPath.CStr(), "\\mapped\\files\\items\\rock");
    Unload(h);

    Write("dbg2", DebugDesc("c:\\proj\\"));
    h = Load("dbg2");
    RequestDebugData(h);
    Settle();
    ASSERT_TRUE(DescribeResourceAddress(info, static_cast<uint8_t*>(Data(h, "alpha")) + 1));
    EXPECT_STREQ(info.itemFolderPath.CStr(), "files\\items\\rock") << "no ';': the root prefix is removed";
    Unload(h);
}
