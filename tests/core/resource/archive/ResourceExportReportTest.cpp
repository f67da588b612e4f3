// The resource export report: type header lines, the column header and one row per entry part,
// with unsigned 64-bit sizes and commas of overlay names shown as colons.
#include "ArchiveTestSupport.h"

#include "kestro/src/core/resource/archive/ResourceExportReport.h"

namespace
{
using ExportReportTest = ArchiveTest;

class TextWriter : public ResourceReportWriter
{
public:
    void WriteLine(const char* text) override
    {
        text_ += text;
        text_ += "\n";
    }
    std::string text_;
};
} // namespace

TEST_F(ExportReportTest, ReportMatchesItsGoldenText)
{
    BlobType plain("Plain", "plain");  // no columns: no header line
    BlobType hidden("Hidden", "hide");
    blob->reportColumns = true;
    ArchiveWriter::ArchiveDesc desc = SimpleDesc();
    desc.types.push_back({"Test", "Plain", "plain", 1});
    desc.entries.push_back({"p1", 1});
    desc.parts[0].blocks.push_back({Bytes("plain"), 16, 2, {}});
    desc.parts[0].links.push_back({2, 2, 0});
    Write("a,b", desc);
    ResourceArchiveHandle* h = Load("a,b");
    ASSERT_EQ(ArchiveLoadState(h), 2);

    ResourceExportReport report;
    report.ExcludeType(&hidden);
    TextWriter w;
    report.ReportTypes(w);
    report.ReportArchives();
    const std::string golden = "Blob\t\t\t\t\tCPU\tGPU\tFirst\tSize\t\n"
                               "\n"
                               "Overlay\tSymbol\tType\tStream\tState\tCPU\tGPU\n"
                               "\\scratch\\a:b\talpha:blob\tBlob\tmain\tUnique\t5\t3000000000\ta\tn/a\t\n"
                               "\\scratch\\a:b\tbeta:blob\tBlob\tmain\tUnique\t5\t3000000000\tb\tn/a\t\n"
                               "\\scratch\\a:b\tp1:plain\tPlain\tmain\tUnique\t5\t3000000000\t\n";
    // Entries follow their hashes; compare the rows as a set and the head exactly.
    EXPECT_EQ(w.text_.substr(0, w.text_.find("\\scratch")), golden.substr(0, golden.find("\\scratch")));
    auto rows = [](const std::string& t) {
        std::multiset<std::string> r;
        size_t at = t.find("\\scratch");
        while (at != std::string::npos && at < t.size())
        {
            const size_t end = t.find('\n', at);
            r.insert(t.substr(at, end - at));
            at = end + 1;
        }
        return r;
    };
    EXPECT_EQ(rows(w.text_), rows(golden));
    EXPECT_EQ(w.RowCount(), 3u);
    Unload(h);
}
