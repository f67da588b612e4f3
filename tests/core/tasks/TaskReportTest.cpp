// Suspended-task report: parked fibers with their wait, stack range and symbolised frames;
// the fibers keep their state and resume normally afterwards.
#include "TaskTestSupport.h"

#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/tasks/fTaskReport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Counter on which the waiters park. It has to be raised before they are scheduled and lowered
// once to release them together.
struct Gate
{
    TaskCounter open;
};

// Kept out of line so that it has a frame and symbol of its own: the report test searches the
// printed call stacks for this name. The Gate behind p must outlive the wait.
__attribute__((noinline)) void WaiterTaskBody(void* p)
{
    TaskScheduler::WaitForCounter(&static_cast<Gate*>(p)->open);
    asm volatile("");  // keeps the call above from becoming a tail call
}

// Counts overlapping matches too, since each search restarts one character after the last hit:
// "aa" is found twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
}

TEST(TaskReport, ListsParkedFibersWithFramesAndLeavesThemResumable)
{
    RunAsMainTask(0, false, [] {
        {
            fStringA idle;
            fTask::WriteSuspendedCallStacks(&idle);
            // The line stands once in each affinity section with nothing parked, so three hits
            // mean that every section is empty. The fiber writing the report is running and is not
            // listed.
            EXPECT_EQ(Occurrences(idle.CStr(), "No suspended fibers."), 3u) << idle.CStr();
        }
        Gate gate;
        // Must be set before the batch is queued: a waiter that found 0 would return without
        // parking, and the loop below would never count three parked fibers.
        gate.open.value = 1;
        TaskRecord records[3];
        for (auto& r : records)
        {
            r.function = &WaiterTaskBody;
            r.userData = &gate;
            r.name = "Test::Waiter";
        }
        TaskCounter done;
        TaskScheduler::ScheduleBatch(records, 3, &done);
        // Only this thread serves tasks: yielding lets the waiters start and park.
        while (TaskScheduler::Get()->GlobalParkedCount() < 3)
            TaskScheduler::Yield();

        fStringA report;
        fTask::WriteSuspendedCallStacks(&report);
        const std::string text = report.CStr();
        EXPECT_NE(text.find("fTask::PrintSuspendedCallStacks\n---- System state ----\n"), std::string::npos);
        EXPECT_NE(text.find("---- Thread affinity: None ----\nSuspended fibers: 3\n\n"), std::string::npos) << text;
        // Lines printed once per fiber are counted exactly; the function names further down only
        // have a lower bound, because a symbol may turn up more than once in the text.
        EXPECT_EQ(Occurrences(text, "Fiber State: WaitCounter"), 3u);
        EXPECT_EQ(Occurrences(text, "Counter name: <feature disabled>"), 3u);
        EXPECT_EQ(Occurrences(text, "Fiber call stack:"), 3u);
        EXPECT_GE(Occurrences(text, "WaiterTaskBody"), 3u) << text;
        EXPECT_GE(Occurrences(text, "TaskScheduler::WaitForCounter"), 3u) << text;
        EXPECT_NE(text.find("---- Thread affinity: Render ----\nNo suspended fibers."), std::string::npos);

        // The report must leave all three fibers parked: none lost, none resumed by being printed.
        ASSERT_EQ(TaskScheduler::Get()->GlobalParkedCount(), 3u);
        uint32_t visited = 0;
        TaskScheduler::Get()->ForEachGlobalParked([&](const TaskFiber* parked) {
            EXPECT_EQ(parked->state, kFiberWaitCounter);
            // A return fiber left set here would mean that the report had not fully let go of the
            // parked fiber.
            EXPECT_EQ(parked->returnFiber, nullptr);
            ++visited;
        });
        EXPECT_EQ(visited, 3u);
        // One decrement takes the gate from 1 to 0 and frees all three waiters; that they finish
        // shows that their stacks survived the report.
        TaskScheduler::DecrementCounter(&gate.open);
        TaskScheduler::WaitForCounter(&done);
        EXPECT_EQ(TaskScheduler::Get()->GlobalParkedCount(), 0u);
    });
}

TEST(TaskReport, StateNamesCoverEveryStateAndUnknownValues)
{
    EXPECT_STREQ(fTask::GetFiberStateName(0), "Empty");
    EXPECT_STREQ(fTask::GetFiberStateName(10), "WaitBufChanReceive");
    EXPECT_STREQ(fTask::GetFiberStateName(14), "PrintCallStack");
    EXPECT_STREQ(fTask::GetFiberStateName(15), "UNKNOWN");
    // An extra bit above the state number is ignored: 0x104 is 0x100 plus 4 and still gets the
    // name of a plain state, while 15 has none.
    EXPECT_STREQ(fTask::GetFiberStateName(0x104), "WaitCounter");
}

namespace
{
// Parks and resumes its fiber 300 times, so that reports overlap with fibers changing hands
// between the workers.
__attribute__((noinline)) void YieldingTaskBody(void*)
{
    for (int i = 0; i < 300; ++i)
        TaskScheduler::Yield();
}
}

// Workers keep taking and parking fibers while reports are written (as a crash report is): a
// fiber is entered only while no worker can resume it, and every task still finishes.
TEST(TaskReport, ReportsWrittenWhileWorkersResumeFibersLeaveThemWhole)
{
    RunAsMainTask(4, false, [] {
        TaskRecord records[16];
        for (auto& r : records)
        {
            r.function = &YieldingTaskBody;
            r.userData = nullptr;
            r.name = "Test::Yielder";
        }
        TaskCounter done;
        TaskScheduler::ScheduleBatch(records, 16, &done);
        uint32_t reports = 0;
        // Runs until the tasks are done, but writes at least three reports even when they finish
        // early.
        while (done.value.load(std::memory_order_acquire) != 0 || reports < 3)
        {
            fStringA report;
            fTask::WriteSuspendedCallStacks(&report);
            EXPECT_NE(std::string(report.CStr()).find("---- Thread affinity: None ----\n"), std::string::npos);
            ++reports;
        }
        TaskScheduler::WaitForCounter(&done);
        EXPECT_EQ(TaskScheduler::Get()->GlobalParkedCount(), 0u);
    });
}
