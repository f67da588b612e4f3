// The paired-ratio protocol every benchmark program follows: both sides run the same work in
// alternating order, and one line per pair reports the median of the peer/ours time ratios.
// A side returns the seconds it timed, so set-up it does (thread start, fresh inputs) stays out.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Bench
{
using Side = std::function<double()>;

struct Ratio
{
    double median = 0, min = 0, max = 0;
    int pairs = 0;
};

// This thread's processor seconds: time taken from a single-threaded side by other processes on a
// shared machine counts on neither side.
double ThreadCpuSeconds();

// Processor seconds this thread spends in f (single-threaded work that does not wait).
template <typename F>
double Time(F&& f)
{
    const double t0 = ThreadCpuSeconds();
    f();
    return ThreadCpuSeconds() - t0;
}

// Wall-clock seconds spent in f (work that waits for other threads or for the disk).
template <typename F>
double WallTime(F&& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// True when the pair's name matches the command line's filters (all pairs without filters).
bool Wanted(const std::string& pair);

// Runs the sides in at least 7 pairs (first side alternating, each side repeated within a pair
// until it takes a measurable time) and returns peer time / our time over the pairs.
Ratio Compare(const Side& ours, const Side& peer);

// Prints "pair: ratio median [min-max], target, met". target is the least acceptable ratio
// (peer time / our time); 0 reports the figure without a target.
void Print(const std::string& pair, const Ratio& r, double target);

// Compare and Print in one, skipped when the pair is filtered out; true when it ran (checks of
// what the sides left behind belong behind it).
bool Pair(const std::string& pair, double target, const Side& ours, const Side& peer);

// Records a failed cross-check of the two sides' results (done outside the timing); the program
// then exits with a failure status.
void Check(bool ok, const std::string& what);

// Processors this process may run on (its affinity mask): a multi-threaded pair names it, since a
// pair pinned to fewer cores than it has threads measures something else, and some peers (oneTBB)
// cap their own threads at it.
int UsableCores();

// Threads started once, before any timing, that run one piece of work together per Run.
class ThreadGang
{
public:
    explicit ThreadGang(int threads);
    ~ThreadGang();
    ThreadGang(const ThreadGang&) = delete;
    ThreadGang& operator=(const ThreadGang&) = delete;

    // Wakes every thread, releases them together once all are awake and returns the seconds
    // from the release until the last finishes work(threadIndex). The caller calls poll (when
    // given) while it waits, so it can take part as a consumer.
    double Run(const std::function<void(int)>& work, const std::function<void()>& poll = {});
    int Count() const { return int(m_threads.size()); }

private:
    void Worker(int index);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    uint64_t m_generation = 0;
    bool m_stop = false;
    const std::function<void(int)>* m_work = nullptr;
    std::atomic<int> m_arrived{0};
    std::atomic<int> m_finished{0};
    std::atomic<bool> m_go{false};
    std::vector<std::thread> m_threads;
};

// Registers a group of pairs; main runs the groups in registration order.
int Register(const char* name, void (*group)());
} // namespace Bench

#define KESTRO_BENCH_GROUP(fn)                                   \
    static void fn();                                            \
    [[maybe_unused]] static const int fn##_registered = Bench::Register(#fn, &fn); \
    static void fn()
