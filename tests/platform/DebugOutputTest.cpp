// The copy of the debug output: every line reaches it beside the output, and a copy that itself
// writes a line (a log file whose device reports a failure) neither deadlocks nor copies that
// line into itself.
#include "kestro/src/platform/DebugOutput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct SeenLines
{
    std::vector<std::string> output, copied;
};

void CaptureOutput(void* user, const char* text) { static_cast<SeenLines*>(user)->output.emplace_back(text); }

void CopyThatLogs(void* user, const char* text)
{
    static_cast<SeenLines*>(user)->copied.emplace_back(text);
    fPlatformDebugOutputLine("the copy's own line");
}
} // namespace

TEST(DebugOutputCopy, EveryLineIsCopiedAndACopyThatLogsIsNotCopiedIntoItself)
{
    SeenLines seen;
    const PlatformDebugOutputHook previousHook = fPlatformSetDebugOutputHook(&CaptureOutput, &seen);
    const PlatformDebugOutputHook previousCopy = fPlatformSetDebugOutputCopy(&CopyThatLogs, &seen);
    fPlatformDebugOutputLine("one");
    fPlatformDebugOutputLine(nullptr);
    EXPECT_EQ(fPlatformSetDebugOutputCopy(previousCopy, nullptr), &CopyThatLogs);
    fPlatformDebugOutputLine("after the copy");
    fPlatformSetDebugOutputHook(previousHook, nullptr);

    EXPECT_EQ(seen.copied, (std::vector<std::string>{"one", ""}));
    EXPECT_EQ(seen.output,
              (std::vector<std::string>{"one", "the copy's own line", "", "the copy's own line", "after the copy"}));
}
