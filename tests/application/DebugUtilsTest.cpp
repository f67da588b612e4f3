// The resource symbol export: one stream per texture (L0 over L1), "Ref" symbols listed but not
// counted, a texture stream without a texture reference left out, and the numbered files.
#include "application/DebugUtils.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ftw.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
// Gathers everything the export writes into one string, so a test compares the whole text at once,
// row order included.
struct StringSink final : ExportSink
{
    void Write(const char* text) override { text_ += text; }
    std::string text_;
};

struct Symbol
{
    ResourceTypeDesc* type;
    const char* name;
    const char* stream;
    void* data;
    uint32_t flags;
    uint64_t cpu, gpu;
};

// Turns one table line into the row the export receives. Every row belongs to the overlay
// "startup" and carries kSizesKnown on top of the flags the case asks for.
ResourceReportRow RowOf(const Symbol& s)
{
    ResourceReportRow row;
    row.type = s.type;
    row.overlayName = fStringA("startup");
    row.fullName = fStringA(s.name);
    row.partName = fStringA(s.stream);
    row.data = s.data;
    row.flags = s.flags | ResourceReportRow::kSizesKnown;
    row.cpuBytes = s.cpu;
    row.gpuBytes = s.gpu;
    return row;
}

class DebugUtilsTest : public ::testing::Test
{
protected:
    ResourceTypeDesc texture{"VELK", "TestTexture", 1, fStringA("ttex")};
    ResourceTypeDesc stream{"VELK", "TestTextureStream", 6, fStringA("ttexstream")};
    ResourceTypeDesc text{"VELK", "TestText", 1, fStringA("ttxt")};
};
}  // namespace

TEST_F(DebugUtilsTest, OneStreamPerTextureAndRefSymbolsOutOfTheSums)
{
    // keyA1 and keyA0 are separate variables with the same value, 42. The two "a" streams thus
    // hold different data pointers that lead to equal keys, and the test expects them to count as
    // one texture. keyB, 77, is a second texture.
    uint64_t keyA1 = 42, keyA0 = 42, keyB = 77;
    const uint32_t ref = ResourceReportRow::kShared | ResourceReportRow::kReferenced;
    const Symbol symbols[] = {
        {&stream, "a_l1", "A_L1", &keyA1, 0, 10, 100},
        {&stream, "a_l0", "A_L0", &keyA0, 0, 20, 200},
        {&stream, "b", "B", &keyB, 0, 5, 50},
        {&stream, "nothing", "N_L0", nullptr, 0, 1, 1},  // no texture reference: never exported
        {&text, "shared", "Main", &keyB, ref, 1000, 0},
        {&text, "unique", "Main", &keyB, 0, 3, 0},
    };
    StringSink detail, summary;
    ResourceSymbolExport visitor(&detail, &texture, &stream);
    // The text rows are given in the first pass only, the stream rows in both. The expected detail
    // still has each kept stream once, after the text rows, although the streams come first in the
    // table.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (const Symbol& s : symbols)
            if (pass == 0 || s.type != &text)
            {
                ResourceReportRow row = RowOf(s);
                visitor.WriteRow(row);
            }
        visitor.EndPass();
    }
    // Summed after both passes. Main comes to 3, not 1003, because the 1000 bytes of "shared"
    // belong to a Ref row; A_L0 stays at 20 and 200, with nothing added from A_L1.
    visitor.WriteSummary(&summary);
    EXPECT_EQ(detail.text_, "startup\tshared\tTestText\tMain\tRef\t1000\t0\t\n"
                            "startup\tunique\tTestText\tMain\tUnique\t3\t0\t\n"
                            "startup\ta_l0\tTestTextureStream\tA_L0\tUnique\t20\t200\t\n"
                            "startup\tb\tTestTextureStream\tB\tUnique\t5\t50\t\n");
    EXPECT_EQ(summary.text_, "TopLevelOverlay\tCPU\tGPU\nA_L0\t20\t200\nB\t5\t50\nMain\t3\t0\n");
}

TEST_F(DebugUtilsTest, TwoExportsWriteFilesNumberedZeroAndOne)
{
    // mkdtemp fills in the X's in place, so this must be a writable array; afterwards it holds the
    // folder's real path.
    char pattern[] = "/tmp/kestro-export-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The exports are looked for by relative name, so the test works inside the scratch folder and
    // must return here before that folder is removed.
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(pattern), 0);
    fFileIO::Initialise(nullptr);
    // The counter outlives a single test, so it is set back for the file numbers to start at 0.
    DebugUtils::ExportCounter() = 0;
    DebugUtils::ExportResourceSymbols();
    DebugUtils::ExportResourceSymbols();
    fFileIO::Shutdown();
    for (int n = 0; n < 2; ++n)
    {
        std::ifstream detail("ResExport_ResourceSymbols_" + std::to_string(n) + ".csv");
        std::ifstream summary("ResExportSummary_ResourceSymbols_" + std::to_string(n) + ".csv");
        ASSERT_TRUE(detail.good() && summary.good()) << n;
        std::stringstream d, s;
        d << detail.rdbuf();
        s << summary.rdbuf();
        EXPECT_EQ(d.str().find("Removed"), std::string::npos);
        EXPECT_NE(d.str().find("Overlay\tSymbol\tType\tStream\tState\tCPU\tGPU\n"), std::string::npos);
        EXPECT_EQ(s.str(), "TopLevelOverlay\tCPU\tGPU\n");
    }
    EXPECT_EQ(chdir(previous), 0);
    // FTW_DEPTH visits a folder's contents before the folder itself, which remove needs because it
    // only deletes empty folders.
    nftw(pattern, [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16, FTW_DEPTH | FTW_PHYS);
}
