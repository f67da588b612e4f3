// The render-thread command queue: order, a full ring, the render thread's direct path, pushes
// and waits from threads outside the task system, a teardown that drains, and the interfaces it
// answers from the HAL that uses it.
#include "interface/movies/CommandConsumer.h"

#include "interface/movies/RenderHAL.h"
#include "interface/movies/RenderTextureService.h"
#include "kestro/src/platform/PlatformThread.h"

#include "core/tasks/TaskTestSupport.h"
#include "kestro/src/core/tasks/TaskScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Records its index in the run order and whether it ran on the render thread.
struct RunLog
{
    std::atomic<uint32_t> next{0};
    std::vector<uint32_t> order = std::vector<uint32_t>(4096, ~0u);
    std::atomic<uint32_t> offRenderThread{0};
};

class LoggedCommand final : public uikit::RenderCommand
{
public:
    LoggedCommand(RunLog& log, uint32_t index, std::atomic<bool>* gate = nullptr) : m_log(log), m_index(index), m_gate(gate) {}
    void Execute() override
    {
        if (!TaskScheduler::IsAffinityThread(kTaskAffinityRender))
            m_log.offRenderThread.fetch_add(1);
        while (m_gate && !m_gate->load(std::memory_order_acquire))
            std::this_thread::yield();
        m_log.order[m_log.next.fetch_add(1)] = m_index;
    }

private:
    RunLog& m_log;
    uint32_t m_index;
    std::atomic<bool>* m_gate;
};

// Pushes a command and drops the caller's reference, as the kit does.
void PushNew(movies::CommandConsumer& consumer, RunLog& log, uint32_t index, std::atomic<bool>* gate = nullptr)
{
    auto* c = new LoggedCommand(log, index, gate);
    consumer.Push(c);
    c->Release();
}

void WaitUntil(const std::atomic<uint32_t>& value, uint32_t target)
{
    while (value.load() < target)
        TaskScheduler::Yield();
}

struct PusherTask
{
    movies::CommandConsumer* consumer;
    RunLog* log;
    uint32_t first, count;
    std::atomic<uint32_t> pushed{0};
};

void RunPusher(void* data)
{
    auto* p = static_cast<PusherTask*>(data);
    for (uint32_t i = 0; i < p->count; ++i)
    {
        PushNew(*p->consumer, *p->log, p->first + i);
        p->pushed.fetch_add(1);
    }
}
}  // namespace

TEST(CommandConsumer, FullRingHoldsTheNextPushUntilThereIsRoomAndEveryCommandRunsInOrder)
{
    RunAsMainTask(2, true, [] {
        RunLog log;
        std::atomic<bool> gate{false};
        auto* consumer = new movies::CommandConsumer();
        ASSERT_TRUE(consumer->Valid());
        // The first command holds the render thread until the ring is seen full.
        PushNew(*consumer, log, 0, &gate);
        while (consumer->PendingCount() != 0)
            TaskScheduler::Yield();
        PusherTask pusher{consumer, &log, 1, movies::CommandConsumer::kCapacity + 1};
        TaskRecord record;
        record.function = &RunPusher;
        record.userData = &pusher;
        TaskCounter done;
        TaskScheduler::Schedule(&record, &done);
        WaitUntil(pusher.pushed, movies::CommandConsumer::kCapacity);
        EXPECT_EQ(consumer->PendingCount(), movies::CommandConsumer::kCapacity);
        EXPECT_EQ(pusher.pushed.load(), movies::CommandConsumer::kCapacity);
        gate.store(true, std::memory_order_release);
        TaskScheduler::WaitForCounter(&done);
        delete consumer;
        ASSERT_EQ(log.next.load(), movies::CommandConsumer::kCapacity + 2);
        for (uint32_t i = 0; i < log.next.load(); ++i)
            ASSERT_EQ(log.order[i], i);
        EXPECT_EQ(log.offRenderThread.load(), 0u);
    });
}

TEST(CommandConsumer, RenderThreadPushesRunAtOnceAndWaitsReturnAfterTheCommandRan)
{
    RunAsMainTask(1, true, [] {
        RunLog log;
        auto* consumer = new movies::CommandConsumer();
        struct OnRender
        {
            movies::CommandConsumer* consumer;
            RunLog* log;
            uint32_t ranBeforeReturn = 0;
            uint32_t pendingAfter = 99;
        } on{consumer, &log};
        TaskRecord record;
        record.flags = kTaskAffinityRender;
        record.userData = &on;
        record.function = [](void* p) {
            auto* o = static_cast<OnRender*>(p);
            PushNew(*o->consumer, *o->log, 0);
            o->ranBeforeReturn = o->log->next.load();
            o->pendingAfter = o->consumer->PendingCount();
            // The synchronous path from the render thread runs inline too.
            auto* c = new LoggedCommand(*o->log, 1);
            o->consumer->RunOnRenderThreadAndWait(c);
            c->Release();
        };
        TaskCounter done;
        TaskScheduler::Schedule(&record, &done);
        TaskScheduler::WaitForCounter(&done);
        EXPECT_EQ(on.ranBeforeReturn, 1u);
        EXPECT_EQ(on.pendingAfter, 0u);
        EXPECT_EQ(log.next.load(), 2u);

        // From this fiber (not the render thread) the wait returns once the command has run.
        auto* c = new LoggedCommand(log, 2);
        EXPECT_TRUE(consumer->RunOnRenderThreadAndWait(c));
        c->Release();
        EXPECT_EQ(log.next.load(), 3u);
        delete consumer;
        EXPECT_EQ(log.offRenderThread.load(), 0u);
    });
}

// The kit's loader threads are plain OS threads: their pushes spin for the ring and their waits
// sleep on an event, while fibers push beside them.
TEST(CommandConsumerStress, LoaderThreadPushesAndWaitsReturn)
{
#if defined(KESTRO_TSAN)
    constexpr uint32_t kPerThread = 300;
#else
    constexpr uint32_t kPerThread = 1000;
#endif
    RunAsMainTask(2, true, [] {
        RunLog log;
        log.order.assign(4 * kPerThread + 16, ~0u);
        auto* consumer = new movies::CommandConsumer();
        std::atomic<uint32_t> waitsDone{0};
        std::vector<std::thread> loaders;
        for (uint32_t t = 0; t < 2; ++t)
            loaders.emplace_back([&, t] {
                for (uint32_t i = 0; i < kPerThread; ++i)
                {
                    if (i % 50 == 49)
                    {
                        auto* c = new LoggedCommand(log, t * kPerThread + i);
                        const uint32_t before = log.next.load();
                        if (consumer->RunOnRenderThreadAndWait(c) && log.next.load() > before)
                            waitsDone.fetch_add(1);
                        c->Release();
                    }
                    else
                        PushNew(*consumer, log, t * kPerThread + i);
                }
            });
        PusherTask pusher{consumer, &log, 2 * kPerThread, kPerThread};
        TaskRecord record;
        record.function = &RunPusher;
        record.userData = &pusher;
        TaskCounter done;
        TaskScheduler::Schedule(&record, &done);
        for (std::thread& t : loaders)
            t.join();
        TaskScheduler::WaitForCounter(&done);
        delete consumer;
        EXPECT_EQ(log.next.load(), 3 * kPerThread);
        EXPECT_EQ(waitsDone.load(), 2 * (kPerThread / 50));
        EXPECT_EQ(log.offRenderThread.load(), 0u);
        // Each loader thread's pushed commands ran in the order it pushed them (a synchronous
        // command is a task of its own and may pass the ring; so may the fiber's pushes, which
        // run inline whenever the fiber happens to be on the render thread).
        std::vector<uint32_t> last(3, 0);
        std::vector<bool> seen(3, false);
        for (uint32_t i = 0; i < log.next.load(); ++i)
        {
            const uint32_t v = log.order[i], p = v / kPerThread;
            ASSERT_LT(p, 3u);
            if (p == 2 || v % kPerThread % 50 == 49)
                continue;
            if (seen[p])
            {
                ASSERT_GT(v, last[p]);
            }
            seen[p] = true;
            last[p] = v;
        }
    });
}

TEST(CommandConsumer, TeardownRunsWhatIsLeftAndEndsAnIdleConsumer)
{
    RunAsMainTask(1, true, [] {
        RunLog log;
        std::atomic<bool> gate{false};
        auto* consumer = new movies::CommandConsumer();
        PushNew(*consumer, log, 0, &gate);
        for (uint32_t i = 1; i < 100; ++i)
            PushNew(*consumer, log, i);
        // The gate opens from another thread while the destructor waits for the drain.
        std::thread opener([&] {
            while (consumer->PendingCount() == 100)
                std::this_thread::yield();
            gate.store(true);
        });
        delete consumer;
        opener.join();
        EXPECT_EQ(log.next.load(), 100u);
        for (uint32_t i = 0; i < 100; ++i)
            ASSERT_EQ(log.order[i], i);

        // An idle consumer parked on an empty ring ends when closed.
        delete new movies::CommandConsumer();
    });
}

namespace
{
class NoTextures final : public movies::RenderTextureService
{
public:
    void ServiceQueues() override {}
    void End() override {}
    uint32_t LiveTextureCount() override { return 0; }
    uint64_t QueuedTextureCreations() const override { return 0; }
    uint64_t RenderThreadTextureCreations() const override { return 0; }
    uint64_t SourceTextureCreations() const override { return 0; }
    uint32_t LiveTexturesByFormat(uint32_t*, uint32_t*, uint32_t) override { return 0; }
    uint32_t LiveTexturesShowingFallback() override { return 0; }
};
}  // namespace

TEST(CommandConsumer, AnswersTheInterfacesOfTheHALThatUsesItAndNoneOnceItWent)
{
    RunAsMainTask(1, true, [] {
        movies::CommandConsumer consumer;
        uikit::RenderInterfaces interfaces;
        interfaces.hal = &consumer;
        consumer.QueryInterfaces(interfaces);
        EXPECT_EQ(interfaces.hal, nullptr);
        EXPECT_EQ(interfaces.textureManager, nullptr);
        EXPECT_EQ(interfaces.renderThreadId, 0u);

        uint64_t madeOn = 0;
        {
            // Made on another thread than the one that asks: the answer is the maker's thread.
            movies::RenderHAL* hal = nullptr;
            std::thread maker([&] {
                hal = new movies::RenderHAL(nullptr, nullptr, &consumer, movies::MeshCacheParams(), 3);
                madeOn = fPlatformCurrentThreadId();
            });
            maker.join();
            ASSERT_NE(hal, nullptr);
            EXPECT_EQ(consumer.HAL(), hal);
            EXPECT_EQ(hal->Consumer(), &consumer);
            auto* textures = new NoTextures;
            hal->SetTextureService(textures);
            consumer.QueryInterfaces(interfaces);
            EXPECT_EQ(interfaces.hal, hal);
            EXPECT_EQ(interfaces.textureManager, static_cast<movies::RenderTextureService*>(textures));
            EXPECT_NE(madeOn, fPlatformCurrentThreadId());
            EXPECT_EQ(interfaces.renderThreadId, madeOn);
            delete hal;
        }
        // The consumer outlives its HAL: it no longer points at it.
        EXPECT_EQ(consumer.HAL(), nullptr);
        consumer.QueryInterfaces(interfaces);
        EXPECT_EQ(interfaces.hal, nullptr);
        EXPECT_EQ(interfaces.textureManager, nullptr);
        EXPECT_EQ(interfaces.renderThreadId, 0u);
    });
}
