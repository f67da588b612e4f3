// Paired-ratio runner and the benchmark programs' main.
#include "PairedRatio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <vector>

namespace Bench
{
namespace
{
struct Group
{
    const char* name;
    void (*run)();
};

// The list is a local static, built on first call, because Register runs during static
// initialisation of other source files, whose order against this one is unspecified.
std::vector<Group>& Groups()
{
    static std::vector<Group> groups;
    return groups;
}

std::vector<std::string> g_filters;
int g_pairs = 9;
double g_minSideSeconds = 0.02;
bool g_failed = false;
bool g_groupNamed = false;  // a filter names the running group: all its pairs run
} // namespace

double ThreadCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A filter matches as a case-sensitive substring, and one match is enough. main also passes group
// names through here, so the filter "Train" matches TrainSimulation and all of that group's pairs
// run.
bool Wanted(const std::string& pair)
{
    if (g_filters.empty() || g_groupNamed)
        return true;
    for (const std::string& f : g_filters)
        if (pair.find(f) != std::string::npos)
            return true;
    return false;
}

Ratio Compare(const Side& ours, const Side& peer)
{
    // Warm-up: first touches, lazily started threads and caches count on neither side.
    const double warm = std::max(std::max(ours(), peer()), 1e-9);
    // Both sides get the same count, sized by the slower one: a warm-up of 0.003 s against 0.02 s
    // gives ceil(6.67) = 7 calls per side. The faster side may therefore total less than the
    // minimum.
    const int reps = std::max(1, int(std::ceil(g_minSideSeconds / warm)));
    std::vector<double> ratios;
    for (int p = 0; p < g_pairs; ++p)
    {
        double o = 0, q = 0;
        const bool oursFirst = (p % 2) == 0;
        for (int side = 0; side < 2; ++side)
        {
            // Even pairs run ours first, odd pairs the peer, so drift in the machine's speed does
            // not always favour the same side.
            const bool runOurs = (side == 0) == oursFirst;
            double& t = runOurs ? o : q;
            for (int r = 0; r < reps; ++r)
                t += runOurs ? ours() : peer();
        }
        ratios.push_back(q / std::max(o, 1e-12));
    }
    std::sort(ratios.begin(), ratios.end());
    Ratio r;
    const size_t n = ratios.size();
    // Nine ratios give the element at index 4, eight the mean of indices 3 and 4. main keeps
    // g_pairs at 7 or more, so the list is never empty here.
    r.median = n % 2 ? ratios[n / 2] : 0.5 * (ratios[n / 2 - 1] + ratios[n / 2]);
    r.min = ratios.front();
    r.max = ratios.back();
    r.pairs = int(n);
    return r;
}

void Print(const std::string& pair, const Ratio& r, double target)
{
    // A missed target is only printed; it does not set g_failed or change the exit status.
    if (target > 0)
        std::printf("%s: ratio %.2fx [%.2f-%.2f], target >= %.2fx, %s\n", pair.c_str(), r.median, r.min, r.max,
                    target, r.median >= target ? "met" : "NOT met");
    else
        std::printf("%s: ratio %.2fx [%.2f-%.2f], target none, reported\n", pair.c_str(), r.median, r.min, r.max);
    std::fflush(stdout);
}

bool Pair(const std::string& pair, double target, const Side& ours, const Side& peer)
{
    if (!Wanted(pair))
        return false;
    Print(pair, Compare(ours, peer), target);
    return true;
}

int UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return int(std::thread::hardware_concurrency());
    return CPU_COUNT(&set);
}

void Check(bool ok, const std::string& what)
{
    if (ok)
        return;
    std::fprintf(stderr, "cross-check failed: %s\n", what.c_str());
    g_failed = true;
}

// m_threads is the last member declared, so the mutex, conditions and counters exist before the
// first worker touches them.
ThreadGang::ThreadGang(int threads)
{
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this, i] { Worker(i); });
}

ThreadGang::~ThreadGang()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

namespace
{
// Spins on a condition; yields now and then so that a waiter on a busy machine does not keep the
// threads it waits for off the processor.
template <typename Ready>
void SpinUntil(Ready ready, const std::function<void()>* poll = nullptr)
{
    // With a poll the loop calls it on every failed check and never yields itself; without one it
    // yields on every 64th.
    for (uint32_t n = 0; !ready(); ++n)
    {
        if (poll && *poll)
            (*poll)();
        else if ((n & 63) == 63)
            std::this_thread::yield();
    }
}
} // namespace

double ThreadGang::Run(const std::function<void(int)>& work, const std::function<void()>& poll)
{
    const int n = Count();
    m_arrived.store(0);
    m_finished.store(0);
    // Must be false before the generation changes, or a worker could see the previous round's
    // release and start before the clock. Resetting is possible because every worker of the last
    // round counted itself finished, and so had left its spin on m_go.
    m_go.store(false);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the address is kept; the caller's function stays alive because Run returns after
        // the last worker has finished calling it.
        m_work = &work;
        ++m_generation;
    }
    m_wake.notify_all();
    SpinUntil([&] { return m_arrived.load(std::memory_order_acquire) == n; });
    const auto t0 = std::chrono::steady_clock::now();
    m_go.store(true, std::memory_order_release);
    if (poll)
        SpinUntil([&] { return m_finished.load(std::memory_order_acquire) == n; }, &poll);
    else
    {
        // Sleep rather than spin: on a busy machine a spinning caller takes processor time from
        // the threads being measured.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [&] { return m_finished.load(std::memory_order_acquire) == n; });
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void ThreadGang::Worker(int index)
{
    uint64_t seen = 0;
    for (;;)
    {
        const std::function<void(int)>* work;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
            if (m_stop)
                return;
            // Remembering the generation makes each worker run a round once, and a spurious
            // wake-up sends it back to waiting.
            seen = m_generation;
            work = m_work;
        }
        m_arrived.fetch_add(1, std::memory_order_acq_rel);
        SpinUntil([&] { return m_go.load(std::memory_order_acquire); });
        (*work)(index);
        // fetch_add returns the old value: of 4 threads the last gets 3, and 3 + 1 == 4 picks it
        // to notify.
        if (m_finished.fetch_add(1, std::memory_order_acq_rel) + 1 == int(m_threads.size()))
        {
            // Without the lock the notify could fall between the caller's check of m_finished and
            // its sleep, and the caller would never wake.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done.notify_one();
        }
    }
}

int Register(const char* name, void (*group)())
{
    // The name is kept as a pointer, so it must outlive the run; the macro passes a string
    // literal. The returned count gives the macro's static constant an initialiser, which makes
    // the call happen before main.
    Groups().push_back({name, group});
    return int(Groups().size());
}
} // namespace Bench

int main(int argc, char** argv)
{
#ifdef KESTRO_BENCH_COMPILE_CHECK
    // CI builds the benchmarks unoptimised, only to check that they compile and link: their
    // figures would measure nothing the program runs.
    std::fprintf(stderr, "%s: built with KESTRO_BENCH_COMPILE_CHECK (unoptimised, for CI); configure with "
                         "-DKESTRO_BENCH_COMPILE_CHECK=OFF (scripts/test.sh does) to measure\n", argv[0]);
    return 1;
#endif
    // Too small or non-numeric pair counts are raised to 7 (atoi gives 0 for text). Any argument
    // not recognised becomes a filter.
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp(argv[i], "--pairs=", 8) == 0)
            Bench::g_pairs = std::max(7, std::atoi(argv[i] + 8));
        else if (std::strncmp(argv[i], "--side-seconds=", 15) == 0)
            Bench::g_minSideSeconds = std::atof(argv[i] + 15);
        else if (std::strcmp(argv[i], "--help") == 0)
        {
            std::printf("usage: %s [--pairs=N (>= 7)] [--side-seconds=S] [group or pair name filter...]\n"
                        "Prints one line per pair: peer time / our time, median [min-max] of N paired runs.\n",
                        argv[0]);
            return 0;
        }
        else
            Bench::g_filters.push_back(argv[i]);
    }
    // The engine always runs worker threads; a process that has started one makes libstdc++'s
    // shared_ptr counts atomic, as ours are, instead of the single-threaded shortcut.
    std::thread([] {}).join();
    for (const Bench::Group& g : Bench::Groups())
    {
        // Cleared first because Wanted answers true while it is set, which would carry one named
        // group's match over to all later groups.
        Bench::g_groupNamed = false;
        Bench::g_groupNamed = Bench::Wanted(g.name);
        // Runs even when the group's name does not match, since a filter may name one of its
        // pairs; Pair then skips the others.
        g.run();
    }
    return Bench::g_failed ? 1 : 0;
}
