// The copy of the debug output: every line reaches it beside the output, and a copy that itself
// writes a line (a log file whose device reports a failure) neither deadlocks nor copies that
// line into itself.
#include "kestro/src/platform/DebugOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct SeenLines
{
    std::vector<std::string> output, copied;
};

void CaptureOutput(void* user, const char* text) { static_cast<SeenLines*>(user)->output.emplace_back(text); }

void CountLine(void* user, const char* text) { ++*static_cast<uint64_t*>(user); }

void KeepCopiedLine(void* user, const char* text) { static_cast<SeenLines*>(user)->copied.emplace_back(text); }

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

// Threads write lines while the copy is installed and removed: each copied line arrives whole, and
// once the removal returns nothing is copied any more.
TEST(DebugOutputCopy, LinesFromManyThreadsAreCopiedWholeUntilTheCopyIsRemoved)
{
    uint64_t output = 0;
    SeenLines seen;
    const PlatformDebugOutputHook previousHook = fPlatformSetDebugOutputHook(&CountLine, &output);
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            started.fetch_add(1);
            char line[64];
            for (int i = 0; !stop.load(std::memory_order_relaxed); ++i)
            {
                std::snprintf(line, sizeof line, "thread %d line %d end", t, i);
                fPlatformDebugOutputLine(line);
            }
        });
    while (started.load() < 4)
        std::this_thread::yield();
    fPlatformSetDebugOutputCopy(&KeepCopiedLine, &seen);
    fPlatformDebugOutputLine("while copied");
    EXPECT_EQ(fPlatformSetDebugOutputCopy(nullptr, nullptr), &KeepCopiedLine);
    const size_t copied = seen.copied.size();
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    fPlatformSetDebugOutputHook(previousHook, nullptr);

    EXPECT_EQ(seen.copied.size(), copied) << "a line was copied after the copy was removed";
    EXPECT_GE(copied, 1u);
    for (const std::string& line : seen.copied)
    {
        int t = -1, i = -1;
        char end[4] = {};
        EXPECT_TRUE(line == "while copied" || (std::sscanf(line.c_str(), "thread %d line %d %3s", &t, &i, end) == 3 &&
                                               std::string(end) == "end"))
            << line;
    }
}
