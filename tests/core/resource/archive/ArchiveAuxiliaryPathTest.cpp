// Auxiliary file names of resources: short and folder forms, the hashed long form, lower case,
// and lookups by entry and by name (names fold case like entry hashes do).
#include "ArchiveTestSupport.h"

#include <cstring>

namespace
{
using AuxiliaryPathTest = ArchiveTest;
} // namespace

// Checks how an auxiliary file name is joined from archive path, entry name and suffix, and how a
// long one has its archive and entry part replaced by a hash. The first three tests call the path
// function directly; the last writes and loads an archive, then asks it for the paths and values
// of its entries.
TEST(ResourceAuxiliaryPath, ShortAndFolderFormsAreLowerCase)
{
    EXPECT_STREQ(ResourceAuxiliaryPath(fStringA("\\Data\\Park"), "Rock_blob", "Tex", false).CStr(),
                 "\\data\\park_rock_blob_tex.aux");
    EXPECT_STREQ(ResourceAuxiliaryPath(fStringA("\\Data\\Park"), "Rock_blob", "Tex", true).CStr(),
                 "\\data\\park_rock_blob_tex.aux");
    EXPECT_STREQ(ResourceAuxiliaryPath(fStringA("Park"), "Rock_blob", "Tex", true).CStr(), "park_rock_blob_tex.aux");
}

TEST(ResourceAuxiliaryPath, LongFolderFormNamesAreHashedAndCutTo256)
{
    const std::string entry(300, 'E');
    // The file name is 13 hash characters, '_', the suffix and ".aux": 10 gives 28, 238 gives
    // exactly 256, and 300 would give 318 and is cut.
    for (size_t suffixLength : {size_t(10), size_t(238), size_t(300)})
    {
        // The END marker shows which side the cut takes: the hash in front and the suffix's tail
        // must both survive.
        const std::string suffix = std::string(suffixLength - 3, 'S') + "END";
        const fStringA path = ResourceAuxiliaryPath(fStringA("\\Data\\Park"), entry.c_str(), suffix.c_str(), true);
        const std::string p = path.CStr();
        ASSERT_EQ(p.rfind("\\data\\", 0), 0u) << p;
        // Skips the six characters of the folder, which is neither hashed nor counted in the 256.
        const std::string file = p.substr(6);
        EXPECT_EQ(file.size(), std::min<size_t>(256, 13 + 1 + suffixLength + 4)) << suffixLength;
        EXPECT_EQ(file.substr(file.size() - 7), "end.aux");
        EXPECT_EQ(file[13], '_');
        for (char c : file)
            EXPECT_FALSE(c >= 'A' && c <= 'Z') << file;
        // The hash is the same for the same stem, whatever the letter case.
        const fStringA again = ResourceAuxiliaryPath(fStringA("\\DATA\\PARK"), std::string(300, 'e').c_str(),
                                                     suffix.c_str(), true);
        EXPECT_STREQ(again.CStr(), path.CStr());
    }
}

TEST(ResourceAuxiliaryPath, HashIsFnv1OfTheLowerStemInBase32)
{
    // The 13 characters spell the FNV-1 hash of "park_x", lowest five bits first.
    const std::string entry = "x" + std::string(300, 'y');
    const fStringA path = ResourceAuxiliaryPath(fStringA("Park"), entry.c_str(), "s", true);
    const std::string stem = "park_" + entry;
    uint64_t h = ArchiveFormat::Fnv1LowerHash(stem.c_str(), stem.size());
    std::string expected;
    // Thirteen characters of five bits cover 65 bits, so the last one carries just the top four
    // bits of the hash.
    for (int i = 0; i < 13; ++i, h >>= 5)
        expected += "abcdefghijklmnopqrstuvwxyz012345"[h & 31];
    EXPECT_EQ(std::string(path.CStr()), expected + "_s.aux");
}

TEST_F(AuxiliaryPathTest, EntriesFindTheirAuxiliaryFilesByEntryAndByName)
{
    ArchiveWriter::ArchiveDesc desc = SimpleDesc();
    // Each item is an entry index, a suffix and a value; index 0 is alpha and 1 is beta.
    desc.aux = {{1, "Tex", 42}, {0, "mesh", 7}, {1, "snd", 9}};
    Write("Aux", desc);
    ResourceArchiveHandle* h = Load("Aux");
    ASSERT_EQ(ArchiveLoadState(h), 2);
    ResourcePackedArchive* a = Archive(h);
    uint32_t value = 0;
    fStringA p = a->AuxiliaryPathByName("beta", blob, "TEX", value);
    EXPECT_STREQ(p.CStr(), "\\scratch\\aux_beta_blob_tex.aux");
    EXPECT_EQ(value, 42u);
    p = a->AuxiliaryPathByName("BETA", blob, "snd", value);
    EXPECT_STREQ(p.CStr(), "\\scratch\\aux_beta_blob_snd.aux") << "names with capitals find their entry";
    EXPECT_EQ(value, 9u);
    // The suffix exists, but on alpha, so a match on the suffix alone is not enough.
    EXPECT_TRUE(a->AuxiliaryPathByName("beta", blob, "mesh", value).IsEmpty());
    EXPECT_TRUE(a->AuxiliaryPathByName("gamma", blob, "tex", value).IsEmpty());
    // The lookup gives a raw entry pointer, so finding and using it share one lock scope, and the
    // handle is released last.
    ResourceLockScope lock;
    ResourceEntry* alpha = LookupInProvider(h, fStringA("alpha:blob"), SymbolHash(fStringA("alpha:blob")));
    p = a->AuxiliaryPathByEntry(alpha, "MESH", value);
    EXPECT_STREQ(p.CStr(), "\\scratch\\aux_alpha_blob_mesh.aux");
    EXPECT_EQ(value, 7u);
    Release(h);
}
