// Fibers and tasks against their peers in one run: the fiber switch against Boost.Context's
// fcontext, and task spawn/complete and a fan-out/fan-in graph against a std::thread pool with
// a mutex-guarded queue. Each benchmark reports both times and the ratio.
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

// ---- spawn and complete ----
void BM_SpawnCompleteVsThreadPool(benchmark::State& state)
{
    constexpr uint32_t kTasks = 20000;
    std::vector<TaskRecord> records(kTasks);
    for (auto& r : records)
        r.function = [](void*) {};
    double ours = 0;
    double peer = 0;
    TaskScheduler::Init(kWorkers);
    {
        PlainThreadPool pool(kWorkers);
        for (auto _ : state)
        {
            auto a = Clock::now();
            TaskCounter counter;
            for (auto& r : records)
                TaskScheduler::Schedule(&r, &counter);
            TaskScheduler::WaitForCounter(&counter);
            auto b = Clock::now();
            std::atomic<uint32_t> done{0};
            for (uint32_t i = 0; i < kTasks; ++i)
                pool.Submit([&done] { done.fetch_add(1, std::memory_order_release); });
            WaitUntil(done, kTasks);
            auto c = Clock::now();
            ours += Seconds(a, b);
            peer += Seconds(b, c);
        }
    }
    TaskScheduler::Shutdown();
    const double tasks = double(kTasks) * state.iterations();
    state.counters["kestro_tasks_per_s"] = tasks / ours;
    state.counters["pool_tasks_per_s"] = tasks / peer;
    state.counters["throughput_ratio_kestro_vs_pool"] = peer / ours;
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
    double ours = 0;
    double peer = 0;
    TaskScheduler::Init(kWorkers);
    {
        PlainThreadPool pool(kWorkers);
        for (auto _ : state)
        {
            auto a = Clock::now();
            TaskCounter counter;
            for (uint32_t i = 0; i < kTasks; i += kBatch)
                TaskScheduler::ScheduleBatch(&records[i], kTasks - i < kBatch ? kTasks - i : kBatch, &counter);
            TaskScheduler::WaitForCounter(&counter);
            auto b = Clock::now();
            std::atomic<uint32_t> done{0};
            for (uint32_t i = 0; i < kTasks; ++i)
                pool.Submit([&done] { done.fetch_add(1, std::memory_order_release); });
            WaitUntil(done, kTasks);
            auto c = Clock::now();
            ours += Seconds(a, b);
            peer += Seconds(b, c);
        }
    }
    TaskScheduler::Shutdown();
    const double tasks = double(kTasks) * state.iterations();
    state.counters["kestro_tasks_per_s"] = tasks / ours;
    state.counters["pool_tasks_per_s"] = tasks / peer;
    state.counters["throughput_ratio_kestro_vs_pool"] = peer / ours;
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
    double ours = 0;
    double peer = 0;
    TaskScheduler::Init(kWorkers);
    {
        PlainThreadPool pool(kWorkers);
        for (auto _ : state)
        {
            auto a = Clock::now();
            TaskRecord branches[kFanOut];
            for (auto& r : branches)
                r.function = &BranchTask;
            TaskCounter counter;
            TaskScheduler::ScheduleBatch(branches, kFanOut, &counter);
            TaskScheduler::WaitForCounter(&counter);
            auto b = Clock::now();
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
            auto c = Clock::now();
            ours += Seconds(a, b);
            peer += Seconds(b, c);
        }
    }
    TaskScheduler::Shutdown();
    const double tasks = double(kFanOut + kFanOut * kFanOut) * state.iterations();
    state.counters["kestro_tasks_per_s"] = tasks / ours;
    state.counters["pool_tasks_per_s"] = tasks / peer;
    state.counters["throughput_ratio_kestro_vs_pool"] = peer / ours;
}
BENCHMARK(BM_FanOutFanInVsThreadPool)->Unit(benchmark::kMillisecond)->UseRealTime();
}
