// Path request queues: answers in arrival order, and a worker destroyed with requests queued frees
// them unanswered and ends (run under the tsan build too).
#include "core/tasks/TaskTestSupport.h"
#include "kestro/src/core/worlds/PathFinderComponentManager.h"
#include "kestro/src/core/worlds/PathRequestWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
// Starts with one reference, held by its creator. The outside counter follows objects and not
// references, so a test reads zero exactly when all its handles have been deleted. Both counts are
// atomic because handles are shared with the worker.
class CountedHandle final : public PathRequestHandle
{
public:
    explicit CountedHandle(std::atomic<int>* live) : m_live(live) { m_live->fetch_add(1); }
    void AddRef() override { m_refs.fetch_add(1); }
    void Release() override
    {
        // fetch_sub returns the value from before, so 1 marks the last reference, and just one
        // caller can see it.
        if (m_refs.fetch_sub(1) == 1)
        {
            m_live->fetch_sub(1);
            delete this;
        }
    }

private:
    std::atomic<int>* m_live;
    std::atomic<int> m_refs{1};
};

// Answers each query with a new handle whose reference passes to the receiver. It counts entry and
// answer separately, and block holds a query between the two, so a test can tell when the worker
// is in the middle of one.
class RecordingRequester final : public PathRequester
{
public:
    PathRequestHandle* RunPathQuery(uint32_t kind, uint64_t value, PathRequestHandle* handle, uint8_t) override
    {
        entered.fetch_add(1);
        while (block.load())
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        // Collects the kinds seen as bits: a worker made with kind 1 leaves 1 << 1, the 2 that the
        // first test expects.
        kinds.fetch_or(1u << kind);
        EXPECT_NE(handle, nullptr);
        answered.fetch_add(1);
        return new CountedHandle(&live);
    }
    std::atomic<int> live{0};
    std::atomic<int> answered{0};
    std::atomic<uint32_t> kinds{0};
    std::atomic<int> entered{0};
    std::atomic<bool> block{false};
};
} // namespace

TEST(PathRequestWorker, AnswersOneAtATimeInArrivalOrder)
{
    RunAsMainTask(4, false, [] {
        RecordingRequester requester;
        std::atomic<int> handles{0};
        std::vector<uint64_t> order;
        {
            PathRequestWorker worker(1);
            for (uint32_t i = 0; i < 200; ++i)
            {
                auto* h = new CountedHandle(&handles);
                worker.Queue(i, &requester, 1000 + i, h, 0);
                // Queue takes a reference of its own for as long as it needs the handle, so the
                // test gives up its one at once.
                h->Release();
            }
            // Results may come in portions, so the loop takes what is ready and yields to let the
            // worker go on.
            while (order.size() < 200)
            {
                worker.TakeResults([&](const PathRequestWorker::Result& r) {
                    // Ties an answer to its request: id 5 was queued with the value 1005.
                    EXPECT_EQ(r.value, 1000u + r.requestId);
                    order.push_back(r.requestId);
                    // Whoever takes a result has to release its handle, or live would not return
                    // to zero.
                    r.result->Release();
                });
                TaskScheduler::Yield();
            }
        }
        for (uint32_t i = 0; i < 200; ++i)
            ASSERT_EQ(order[i], i);
        EXPECT_EQ(requester.kinds.load(), 2u);
        EXPECT_EQ(handles.load(), 0);
        EXPECT_EQ(requester.live.load(), 0);
    });
}

TEST(PathRequestWorker, DestroyedWithRequestsQueuedFreesThemAndEnds)
{
    // The worker is held inside its first request while it is destroyed: that request is
    // answered, the other 99 never are, and every handle is given back.
    RunAsMainTask(4, false, [] {
        RecordingRequester requester;
        // Set before the worker exists, so that the first request cannot slip through.
        requester.block = true;
        std::atomic<int> handles{0};
        // Declared outside the worker's scope because the thread has to run while the worker's
        // destructor does. It is joined afterwards.
        std::thread release;
        {
            PathRequestWorker worker(0);
            for (uint32_t i = 0; i < 100; ++i)
            {
                auto* h = new CountedHandle(&handles);
                worker.Queue(i, &requester, i, h, 0);
                h->Release();
            }
            // Waits until the first request is being run. Otherwise destruction might begin with
            // none started, and the count of one answer would not be certain.
            while (requester.entered.load() < 1)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            // Let the request finish only once the destruction has begun.
            release = std::thread([&] {
                while (!worker.Stopping())
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                requester.block = false;
            });
        }
        release.join();
        EXPECT_EQ(requester.answered.load(), 1);
        EXPECT_EQ(handles.load(), 0) << "queued requests keep their handles";
        EXPECT_EQ(requester.live.load(), 0) << "finished results not taken are freed";
    });
}

TEST(PathRequestWorker, PathFinderManagerEndsBothQueuesBeforeItsOwnData)
{
    RunAsMainTask(4, false, [] {
        RecordingRequester requester;
        std::atomic<int> handles{0};
        {
            // The manager is destroyed right after queueing, with no wait. How many of the 200
            // requests were answered is left open, and the test checks only that all handles and
            // results were given back.
            PathFinderComponentManager paths;
            for (uint32_t kind = 0; kind < 2; ++kind)
                for (uint32_t i = 0; i < 100; ++i)
                {
                    auto* h = new CountedHandle(&handles);
                    paths.Queue(kind).Queue(i, &requester, i, h, 0);
                    h->Release();
                }
        }
        EXPECT_EQ(handles.load(), 0);
        EXPECT_EQ(requester.live.load(), 0);
    });
}

TEST(PathRequestWorker, StoppedWorkerRefusesNewRequests)
{
    RunAsMainTask(2, false, [] {
        RecordingRequester requester;
        std::atomic<int> handles{0};
        PathRequestWorker worker(0);
        worker.Stop();
        auto* h = new CountedHandle(&handles);
        worker.Queue(1, &requester, 1, h, 0);
        h->Release();
        EXPECT_EQ(worker.QueuedCount(), 0u);
        // Zero straight after the test's own release shows that the refused request kept no
        // reference.
        EXPECT_EQ(handles.load(), 0);
        // Stopping twice is allowed, and the destructor then also meets a worker that has already
        // stopped.
        worker.Stop();
    });
}
