// Fibers and tasks against their peers in one run: the fiber switch against Boost.Context's
// fcontext; task spawn/complete, batched spawn and a 64x64 fan-out/fan-in against a thread pool
// in its best ordinary form (a batch submitted under one lock with one notify_all; tasks spawned
// one by one are measured both against that batch and against the pool given them one by one)
// and against oneTBB's task_group, at 4 and 8 workers each, every pool's threads started before
// the timing. Each line names the cores the process may use; oneTBB caps its own threads there.
// One paired-ratio line per pair (peer time / our time; above 1 = ours faster).
#include "common/PairedRatio.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/platform/Fiber.h"

#include <benchmark/benchmark.h>
#include <boost/context/detail/fcontext.hpp>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/mman.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace bctx = boost::context::detail;

// ---- fiber switch ----
fFiber* g_benchMain = nullptr;

void PingPongFiber(void*)
{
    for (;;)
        fFiberSwitch(g_benchMain);
}

void PingPongFcontext(bctx::transfer_t t)
{
    for (;;)
        t = bctx::jump_fcontext(t.fctx, nullptr);
}

KESTRO_BENCH_GROUP(FiberSwitch)
{
    constexpr int kRounds = 100000;  // two switches each
    const bool converted = fFiberConvertThread(nullptr) != nullptr;
    g_benchMain = fFiberCurrent();
    fFiber* other = fFiberCreate(64 * 1024, &PingPongFiber, nullptr);
    const size_t stackSize = 64 * 1024;
    void* stack = mmap(nullptr, stackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    bctx::fcontext_t ctx = bctx::make_fcontext(static_cast<char*>(stack) + stackSize, stackSize, &PingPongFcontext);
    Bench::Pair(
        "fFiberSwitch vs Boost.Context jump_fcontext", 1.0,
        [&] {
            return Bench::Time([&] {
                for (int i = 0; i < kRounds; ++i)
                    fFiberSwitch(other);
            });
        },
        [&] {
            return Bench::Time([&] {
                for (int i = 0; i < kRounds; ++i)
                    ctx = bctx::jump_fcontext(ctx, nullptr).fctx;
            });
        });
    fFiberDestroy(other);
    munmap(stack, stackSize);
    if (converted)
        fFiberConvertBack();
}

// ---- peer thread pool ----
class BatchingThreadPool
{
public:
    explicit BatchingThreadPool(unsigned n)
    {
        for (unsigned i = 0; i < n; ++i)
            m_threads.emplace_back([this] { Worker(); });
    }
    ~BatchingThreadPool()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        for (auto& t : m_threads)
            t.join();
    }
    // One task under the lock, one waiter woken.
    void Submit(std::function<void()> f)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(f));
        }
        m_cv.notify_one();
    }
    // A batch goes in under one lock with one notify_all.
    template <typename Make>
    void SubmitBatch(uint32_t count, Make make)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (uint32_t i = 0; i < count; ++i)
                m_queue.push_back(make(i));
        }
        m_cv.notify_all();
    }

private:
    void Worker()
    {
        for (;;)
        {
            std::function<void()> f;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_cv.wait(lock, [this] { return m_stop || !m_queue.empty(); });
                if (m_stop && m_queue.empty())
                    return;
                f = std::move(m_queue.front());
                m_queue.pop_front();
            }
            f();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_threads;
    bool m_stop = false;
};

void WaitUntil(const std::atomic<uint32_t>& v, uint32_t target)
{
    while (v.load(std::memory_order_acquire) != target)
        std::this_thread::yield();
}

constexpr uint32_t kTasks = 20000;
constexpr uint32_t kBatch = 256;
constexpr uint32_t kFanOut = 64;

void LeafTask(void*) {}

void BranchTask(void*)
{
    TaskRecord leaves[kFanOut];
    for (auto& r : leaves)
        r.function = &LeafTask;
    TaskCounter counter;
    TaskScheduler::ScheduleBatch(leaves, kFanOut, &counter);
    TaskScheduler::WaitForCounter(&counter);
}

// The peers of one task shape: the batching pool and oneTBB.
struct Peers
{
    BatchingThreadPool pool;
    // `workers` threads in all: the workers and the caller, which TBB puts to work in wait(). On
    // fewer usable cores TBB caps the arena there.
    tbb::task_arena arena;
    explicit Peers(uint32_t workers) : pool(workers), arena(int(workers)) { arena.initialize(); }
};

// The oneTBB pairs are reported without a target: its work-stealing deques beat the scheduler's
// one global queue in start order, which is the scheduler's design.
void PairWithPeers(const std::string& shape, const std::string& setting, const Bench::Side& ours, const Bench::Side& pool,
              const Bench::Side& tbb, int tbbThreads)
{
    Bench::Pair(shape + " vs batching thread pool" + setting, 1.0, ours, pool);
    Bench::Pair(shape + " vs oneTBB task_group" + setting + (tbbThreads < 0 ? "" : ", oneTBB capped at " +
                                                                                    std::to_string(tbbThreads) + " threads"),
                0, ours, tbb);
}

// Threads that keep every usable core busy while a shape runs: a machine with more runnable
// threads than processors, where a spinning scheduler takes time from the threads with work.
class BusyLoad
{
public:
    explicit BusyLoad(uint32_t threads)
    {
        for (uint32_t i = 0; i < threads; ++i)
            m_threads.emplace_back([this] {
                uint64_t x = 1;
                while (!m_stop.load(std::memory_order_relaxed))
                    for (int k = 0; k < 1000; ++k)
                        x = x * 6364136223846793005ull + 1442695040888963407ull;
                m_sink.fetch_add(x, std::memory_order_relaxed);
            });
    }
    ~BusyLoad()
    {
        m_stop.store(true, std::memory_order_relaxed);
        for (auto& t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_sink{0};
    std::vector<std::thread> m_threads;
};

void TaskShapes(uint32_t workers, uint32_t loadThreads)
{
    TaskScheduler::Init(workers);
    {
        Peers peers(workers);
        const int tbbThreads = peers.arena.max_concurrency();
        const std::string setting = " (" + std::to_string(workers) + " workers on " +
                                    std::to_string(Bench::UsableCores()) + " cores" +
                                    (loadThreads ? ", under a load of " + std::to_string(loadThreads) + " busy threads"
                                                 : std::string()) +
                                    ")";
        std::unique_ptr<BusyLoad> load;
        if (loadThreads && Bench::Wanted("task spawn and complete (20,000 tasks) vs batching thread pool" + setting))
            load = std::make_unique<BusyLoad>(loadThreads);
        const int capped = tbbThreads < int(workers) ? tbbThreads : -1;
        auto PairBoth = [&](const char* shape, const Bench::Side& ours, const Bench::Side& pool, const Bench::Side& tbb) {
            PairWithPeers(shape, setting, ours, pool, tbb, capped);
        };
        std::vector<TaskRecord> records(kTasks);
        for (auto& r : records)
            r.function = [](void*) {};
        // The pool's and TBB's tasks count themselves done; ours complete through the counter.
        auto poolAll = [&] {
            std::atomic<uint32_t> done{0};
            return Bench::WallTime([&] {
                peers.pool.SubmitBatch(kTasks, [&](uint32_t) {
                    return [&done] { done.fetch_add(1, std::memory_order_release); };
                });
                WaitUntil(done, kTasks);
            });
        };
        auto tbbAll = [&] {
            return peers.arena.execute([&] {
                tbb::task_group g;
                return Bench::WallTime([&] {
                    for (uint32_t i = 0; i < kTasks; ++i)
                        g.run([] {});
                    g.wait();
                });
            });
        };
        auto oursOneByOne = [&] {
            return Bench::WallTime([&] {
                TaskCounter counter;
                for (auto& r : records)
                    TaskScheduler::Schedule(&r, &counter);
                TaskScheduler::WaitForCounter(&counter);
            });
        };
        PairBoth(
            "task spawn and complete (20,000 tasks)",
            oursOneByOne,
            poolAll, tbbAll);
        // The same shape on both sides: tasks queued one by one to the pool.
        Bench::Pair(
            "task spawn and complete (20,000 tasks) vs thread pool given them one by one" + setting, 1.0,
            oursOneByOne,
            [&] {
                std::atomic<uint32_t> done{0};
                return Bench::WallTime([&] {
                    for (uint32_t i = 0; i < kTasks; ++i)
                        peers.pool.Submit([&done] { done.fetch_add(1, std::memory_order_release); });
                    WaitUntil(done, kTasks);
                });
            });
        PairBoth(
            "task batched spawn and complete (20,000 tasks in 256s)",
            [&] {
                return Bench::WallTime([&] {
                    TaskCounter counter;
                    for (uint32_t i = 0; i < kTasks; i += kBatch)
                        TaskScheduler::ScheduleBatch(&records[i], kTasks - i < kBatch ? kTasks - i : kBatch, &counter);
                    TaskScheduler::WaitForCounter(&counter);
                });
            },
            [&] {
                std::atomic<uint32_t> done{0};
                return Bench::WallTime([&] {
                    for (uint32_t i = 0; i < kTasks; i += kBatch)
                        peers.pool.SubmitBatch(kTasks - i < kBatch ? kTasks - i : kBatch, [&](uint32_t) {
                            return [&done] { done.fetch_add(1, std::memory_order_release); };
                        });
                    WaitUntil(done, kTasks);
                });
            },
            tbbAll);
        PairBoth(
            "task 64x64 fan-out/fan-in",
            [&] {
                return Bench::WallTime([&] {
                    TaskRecord branches[kFanOut];
                    for (auto& r : branches)
                        r.function = &BranchTask;
                    TaskCounter counter;
                    TaskScheduler::ScheduleBatch(branches, kFanOut, &counter);
                    TaskScheduler::WaitForCounter(&counter);
                });
            },
            [&] {
                // The pool cannot park a waiting branch: the last leaf of a branch completes it.
                std::atomic<uint32_t> branchesDone{0};
                std::vector<std::atomic<uint32_t>> leavesLeft(kFanOut);
                for (auto& l : leavesLeft)
                    l = kFanOut;
                return Bench::WallTime([&] {
                    peers.pool.SubmitBatch(kFanOut, [&](uint32_t i) {
                        return [&, i] {
                            peers.pool.SubmitBatch(kFanOut, [&, i](uint32_t) {
                                return [&, i] {
                                    if (leavesLeft[i].fetch_sub(1, std::memory_order_acq_rel) == 1)
                                        branchesDone.fetch_add(1, std::memory_order_release);
                                };
                            });
                        };
                    });
                    WaitUntil(branchesDone, kFanOut);
                });
            },
            [&] {
                return peers.arena.execute([&] {
                    tbb::task_group g;
                    return Bench::WallTime([&] {
                        for (uint32_t i = 0; i < kFanOut; ++i)
                            g.run([] {
                                tbb::task_group leaves;
                                for (uint32_t k = 0; k < kFanOut; ++k)
                                    leaves.run([] {});
                                leaves.wait();
                            });
                        g.wait();
                    });
                });
            });
    }
    TaskScheduler::Shutdown();
}

KESTRO_BENCH_GROUP(Tasks)
{
    for (uint32_t workers : {4u, 8u})
        TaskShapes(workers, 0);
    // The batching pool's pairs hold on a busy machine too: twice as many busy threads as cores.
    TaskShapes(8, 2 * uint32_t(Bench::UsableCores()));
}
} // namespace
