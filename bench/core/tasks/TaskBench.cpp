// Fibers and tasks against their peers in one run: the fiber switch against Boost.Context's
// fcontext, and task spawn/complete and a fan-out/fan-in graph against a std::thread pool with
// a mutex-guarded queue. Each benchmark reports both throughputs and their ratio, over all runs
// and for the best run of each side. The peer allocates through glibc malloc (this program does
// not link the engine's global operator new), the engine through its own heaps.
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/platform/Fiber.h"

#include <benchmark/benchmark.h>
#include <boost/context/detail/fcontext.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <sys/mman.h>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
namespace bctx = boost::context::detail;

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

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

void BM_FiberSwitchVsFcontext(benchmark::State& state)
{
    constexpr int kRounds = 200000;  // two switches each
    const bool converted = fFiberConvertThread(nullptr) != nullptr;
    g_benchMain = fFiberCurrent();
    fFiber* other = fFiberCreate(64 * 1024, &PingPongFiber, nullptr);
    const size_t stackSize = 64 * 1024;
    void* stack = mmap(nullptr, stackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    bctx::fcontext_t ctx = bctx::make_fcontext(static_cast<char*>(stack) + stackSize, stackSize, &PingPongFcontext);
    double ours = 0;
    double peer = 0;
    for (auto _ : state)
    {
        auto a = Clock::now();
        for (int i = 0; i < kRounds; ++i)
            fFiberSwitch(other);
        auto b = Clock::now();
        for (int i = 0; i < kRounds; ++i)
            ctx = bctx::jump_fcontext(ctx, nullptr).fctx;
        auto c = Clock::now();
        ours += Seconds(a, b);
        peer += Seconds(b, c);
    }
    const double switches = 2.0 * kRounds * state.iterations();
    state.counters["kestro_ns_per_switch"] = ours / switches * 1e9;
    state.counters["fcontext_ns_per_switch"] = peer / switches * 1e9;
    state.counters["time_ratio_kestro_vs_fcontext"] = ours / peer;
    fFiberDestroy(other);
    munmap(stack, stackSize);
    if (converted)
        fFiberConvertBack();
}
BENCHMARK(BM_FiberSwitchVsFcontext)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- peer thread pool ----
class PlainThreadPool
{
public:
    explicit PlainThreadPool(unsigned n)
    {
        for (unsigned i = 0; i < n; ++i)
            m_threads.emplace_back([this] { Worker(); });
    }
    ~PlainThreadPool()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        for (auto& t : m_threads)
            t.join();
    }
    void Submit(std::function<void()> f)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(f));
        }
        m_cv.notify_one();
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

void WaitUntil(std::atomic<uint32_t>& v, uint32_t target)
{
    while (v.load(std::memory_order_acquire) != target)
        std::this_thread::yield();
}

constexpr uint32_t kWorkers = 8;

// Runs both sides once per iteration, alternating which goes first so that neither always meets
// the other's idle threads still winding down, and reports totals and the best run of each side
// (on a loaded machine the best run is the one least disturbed by other processes).
template <typename Ours, typename Peer>
void CompareThroughput(benchmark::State& state, double tasksPerRun, Ours&& ours, Peer&& peer)
{
    double oursTotal = 0, peerTotal = 0;
    double oursBest = 1e30, peerBest = 1e30;
    bool oursFirst = true;
    for (auto _ : state)
    {
        for (int side = 0; side < 2; ++side)
        {
            const bool runOurs = (side == 0) == oursFirst;
            const auto a = Clock::now();
            if (runOurs)
                ours();
            else
                peer();
            const double t = Seconds(a, Clock::now());
            (runOurs ? oursTotal : peerTotal) += t;
            double& best = runOurs ? oursBest : peerBest;
            if (t < best)
                best = t;
        }
        oursFirst = !oursFirst;
    }
    const double tasks = tasksPerRun * state.iterations();
    state.counters["kestro_tasks_per_s"] = tasks / oursTotal;
    state.counters["pool_tasks_per_s"] = tasks / peerTotal;
    state.counters["throughput_ratio_kestro_vs_pool"] = peerTotal / oursTotal;
    state.counters["best_run_ratio_kestro_vs_pool"] = peerBest / oursBest;
}

// ---- spawn and complete ----
void BM_SpawnCompleteVsThreadPool(benchmark::State& state)
{
    constexpr uint32_t kTasks = 20000;
    std::vector<TaskRecord> records(kTasks);
    for (auto& r : records)
        r.function = [](void*) {};
    TaskScheduler::Init(kWorkers);
    {
        PlainThreadPool pool(kWorkers);
        CompareThroughput(
            state, kTasks,
            [&] {
                TaskCounter counter;
                for (auto& r : records)
                    TaskScheduler::Schedule(&r, &counter);
                TaskScheduler::WaitForCounter(&counter);
            },
            [&] {
                std::atomic<uint32_t> done{0};
                for (uint32_t i = 0; i < kTasks; ++i)
                    pool.Submit([&done] { done.fetch_add(1, std::memory_order_release); });
                WaitUntil(done, kTasks);
            });
    }
    TaskScheduler::Shutdown();
}
BENCHMARK(BM_SpawnCompleteVsThreadPool)->Unit(benchmark::kMillisecond)->UseRealTime();

// Spawning as engine code does it: records scheduled in batches onto one counter.
void BM_SpawnBatchCompleteVsThreadPool(benchmark::State& state)
{
    constexpr uint32_t kTasks = 20000;
    constexpr uint32_t kBatch = 256;
    std::vector<TaskRecord> records(kTasks);
    for (auto& r : records)
        r.function = [](void*) {};
    TaskScheduler::Init(kWorkers);
    {
        PlainThreadPool pool(kWorkers);
        CompareThroughput(
            state, kTasks,
            [&] {
                TaskCounter counter;
                for (uint32_t i = 0; i < kTasks; i += kBatch)
                    TaskScheduler::ScheduleBatch(&records[i], kTasks - i < kBatch ? kTasks - i : kBatch, &counter);
                TaskScheduler::WaitForCounter(&counter);
            },
            [&] {
                std::atomic<uint32_t> done{0};
                for (uint32_t i = 0; i < kTasks; ++i)
                    pool.Submit([&done] { done.fetch_add(1, std::memory_order_release); });
                WaitUntil(done, kTasks);
            });
    }
    TaskScheduler::Shutdown();
}
BENCHMARK(BM_SpawnBatchCompleteVsThreadPool)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- fan-out / fan-in ----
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

void BM_FanOutFanInVsThreadPool(benchmark::State& state)
{
    TaskScheduler::Init(kWorkers);
    {
        PlainThreadPool pool(kWorkers);
        CompareThroughput(
            state, double(kFanOut + kFanOut * kFanOut),
            [&] {
                TaskRecord branches[kFanOut];
                for (auto& r : branches)
                    r.function = &BranchTask;
                TaskCounter counter;
                TaskScheduler::ScheduleBatch(branches, kFanOut, &counter);
                TaskScheduler::WaitForCounter(&counter);
            },
            [&] {
                // The pool cannot park a waiting branch: the last leaf of a branch completes it.
                std::atomic<uint32_t> branchesDone{0};
                std::vector<std::atomic<uint32_t>> leavesLeft(kFanOut);
                for (uint32_t i = 0; i < kFanOut; ++i)
                {
                    leavesLeft[i] = kFanOut;
                    pool.Submit([&, i] {
                        for (uint32_t k = 0; k < kFanOut; ++k)
                            pool.Submit([&, i] {
                                if (leavesLeft[i].fetch_sub(1, std::memory_order_acq_rel) == 1)
                                    branchesDone.fetch_add(1, std::memory_order_release);
                            });
                    });
                }
                WaitUntil(branchesDone, kFanOut);
            });
    }
    TaskScheduler::Shutdown();
}
BENCHMARK(BM_FanOutFanInVsThreadPool)->Unit(benchmark::kMillisecond)->UseRealTime();
}
