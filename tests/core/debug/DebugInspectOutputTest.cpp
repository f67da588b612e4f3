// The debug inspector's output: formatted lines are cut at 1023 characters and an empty result
// is an empty line.
#include "kestro/src/core/debug/DebugInspectOutput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Collects what DebugInspectOutput::Printf sends to its two callbacks, so the test can see that
// every call yields one line, even for empty text, and no entry.
struct CollectingOutput final : DebugInspectOutput
{
    void AddEntry(const fStringA& label) override { entries.push_back(label.CStr()); }
    void AddLine(const fStringA& line) override { lines.push_back(line); }
    std::vector<std::string> entries;
    std::vector<fStringA> lines;
};
} // namespace

TEST(DebugInspectOutput, PrintfAddsOneLineCutAt1023CharactersAndAnEmptyLineForEmptyText)
{
    CollectingOutput out;
    DebugInspectOutput::Printf(&out, "%llu: %u:", 12ull, 3u);
    // Well beyond the limit, so a length of exactly 1023 shows that the text was cut and not
    // dropped or split.
    const std::string longText(3000, 'y');
    DebugInspectOutput::Printf(&out, "%s", longText.c_str());
    DebugInspectOutput::Printf(&out, "%s", "");
    ASSERT_EQ(out.lines.size(), 3u);
    EXPECT_STREQ(out.lines[0].CStr(), "12: 3:");
    EXPECT_EQ(out.lines[1].Length(), 1023u);
    EXPECT_TRUE(out.lines[2].IsEmpty());
    EXPECT_TRUE(out.entries.empty());
}
