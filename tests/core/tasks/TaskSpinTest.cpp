// Short spins at hand-offs: when they are tried (the machine's runnable threads, a place's recent
// spins), and that announced work and spinning waits lose no task and no wake, whether the
// threads spin or sleep at once.
#include "TaskTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>

TEST(TaskSpinPolicy, TheRunnableThreadsAreTheFourthFieldOfTheLoadLine)
{
    struct Case
    {
        const char* line;
        bool parsed;
        uint32_t runnable;
    };
    const Case cases[] = {
        {"0.04 5.09 11.22 1/260 27498\n", true, 1},
        {"12.32 9.72 9.58 13/332 10796\n", true, 13},
        {"100.00 99.50 98.25 1024/4096 1\n", true, 1024},
        {"0.04 5.09 11.22 /260 27498\n", false, 0},
        {"0.04 5.09 11.22 12 27498\n", false, 0},
        {"0.04 5.09\n", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases)
    {
        uint32_t runnable = 0;
        EXPECT_EQ(TaskIdleProcessors::ParseRunnable(c.line, runnable), c.parsed) << c.line;
        if (c.parsed)
        {
            EXPECT_EQ(runnable, c.runnable) << c.line;
        }
    }
}

// Two spins in a row that ran out thin the tries to one in eight; a try that finds its event
// brings every try back, and a single miss between hits thins nothing.
TEST(TaskSpinPolicy, SpinsThatRunOutAreTriedOnlyNowAndThen)
{
    TaskSpinHistory history;
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(history.Try());
    history.Record(false);
    EXPECT_TRUE(history.Try());
    history.Record(true);
    history.Record(false);
    EXPECT_TRUE(history.Try()) << "one miss after a hit";
    history.Record(false);
    for (int round = 0; round < 3; ++round)
    {
        int tries = 0;
        for (int i = 0; i < TaskSpinHistory::kTryEvery; ++i)
            tries += history.Try() ? 1 : 0;
        EXPECT_EQ(tries, 1) << "round " << round;
        history.Record(false);
    }
    history.Record(true);
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(history.Try());
}

namespace
{
struct HandOff
{
    std::atomic<uint32_t> ran{0};
    std::atomic<uint32_t> offRender{0};
    TaskCounter* gate = nullptr;
};

void RenderStep(void* p)
{
    auto* h = static_cast<HandOff*>(p);
    if (!TaskScheduler::IsAffinityThread(kTaskAffinityRender))
        h->offRender.fetch_add(1);
    // Parks on the render thread's own list when the gate is still up: the announced look goes
    // on across it.
    if (h->gate)
        TaskScheduler::WaitForCounter(h->gate);
    h->ran.fetch_add(1);
}

void LowerGate(void* p)
{
    TaskScheduler::DecrementCounter(static_cast<TaskCounter*>(p));
}

class TaskSpinHandOffStress : public ::testing::TestWithParam<int>
{
};
}

// The frame's pattern: render tasks announced before they are queued, each waited for with a
// spin, one of them held by a gate that a general task lowers, and now and then a pause that
// outlasts the look (the render thread sleeps with an announcement it never got work for), or an
// announcement with no task after it. Every task runs on the render thread and every wait ends.
TEST_P(TaskSpinHandOffStress, AnnouncedRenderTasksAndSpinningWaitsAllEnd)
{
    const int pays = GetParam();
    RunAsMainTask(2, true, [pays] {
        TaskScheduler::SetSpinPaysForTests(pays);
        constexpr uint32_t kRounds = 2000 / kTaskStressDivisor;
        constexpr uint32_t kSpinNs = 20000;
        TaskSpinHistory spins[2];
        HandOff handOff;
        uint32_t expected = 0;
        for (uint32_t round = 0; round < kRounds; ++round)
        {
            TaskScheduler::ExpectAffinityWork(kTaskAffinityRender, kSpinNs);
            if (round % 97 == 0)
                usleep(100);
            TaskRecord first;
            first.function = &RenderStep;
            first.userData = &handOff;
            first.flags = kTaskAffinityRender;
            TaskCounter firstDone;
            handOff.gate = nullptr;
            TaskScheduler::Schedule(&first, &firstDone);
            TaskScheduler::ExpectAffinityWork(kTaskAffinityRender, kSpinNs);
            TaskScheduler::WaitForCounterSpinning(&firstDone, kSpinNs, spins[0]);
            ++expected;

            TaskCounter gate;
            gate.value.store(1);
            handOff.gate = &gate;
            TaskRecord second = first;
            TaskCounter secondDone;
            TaskScheduler::Schedule(&second, &secondDone);
            if (round % 61 == 0)
                usleep(100);
            TaskRecord lower;
            lower.function = &LowerGate;
            lower.userData = &gate;
            TaskCounter lowered;
            TaskScheduler::Schedule(&lower, &lowered);
            TaskScheduler::WaitForCounterSpinning(&secondDone, kSpinNs, spins[1]);
            TaskScheduler::WaitForCounter(&lowered);
            ++expected;
            if (round % 89 == 0)
                TaskScheduler::ExpectAffinityWork(kTaskAffinityRender, kSpinNs);
        }
        EXPECT_EQ(handOff.ran.load(), expected);
        EXPECT_EQ(handOff.offRender.load(), 0u);
    });
}

// Off a task fiber the spinning wait is the plain one; with the counter already at 0 it returns
// at once. And a stop reaches a render thread in the middle of a look.
TEST_P(TaskSpinHandOffStress, ALookEndsAtAStopAndPlainThreadsWaitWithoutAFiber)
{
    const int pays = GetParam();
    for (uint32_t round = 0; round < 20; ++round)
    {
        RunAsMainTask(1, true, [pays, round] {
            TaskScheduler::SetSpinPaysForTests(pays);
            TaskSpinHistory history;
            TaskCounter zero;
            TaskScheduler::WaitForCounterSpinning(&zero, 20000, history);
            HandOff handOff;
            TaskRecord record;
            record.function = &RenderStep;
            record.userData = &handOff;
            record.flags = kTaskAffinityRender;
            TaskCounter done;
            TaskScheduler::Schedule(&record, &done);
            std::thread plain([&done, &history] { TaskScheduler::WaitForCounterSpinning(&done, 20000, history); });
            plain.join();
            EXPECT_EQ(handOff.ran.load(), 1u);
            // A long look, cut short by the stop that follows the body.
            TaskScheduler::ExpectAffinityWork(kTaskAffinityRender, 1000000000u);
            if (round % 2)
                usleep(50);
        });
    }
}

INSTANTIATE_TEST_SUITE_P(SpinPays, TaskSpinHandOffStress, ::testing::Values(0, 1));
