// Locks, the clock and the random generator against their standard-library peers on the same
// work; one paired-ratio line per pair (peer time / our time; above 1 = ours faster).
#include "common/PairedRatio.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/core/threads/fReadWriteLock.h"
#include "kestro/src/core/time/fRandom.h"
#include "kestro/src/core/time/fTime.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>

namespace
{
// Iterations per thread, not per run: a gang of 4 does 4 x 200,000 = 800,000 acquire/release pairs
// in one timed run.
constexpr int kOps = 200000;

KESTRO_BENCH_GROUP(Locks)
{
    Bench::ThreadGang gangs[2] = {Bench::ThreadGang(1), Bench::ThreadGang(4)};
    for (Bench::ThreadGang& gang : gangs)
    {
        const std::string threads = " (" + std::to_string(gang.Count()) + (gang.Count() == 1 ? " thread)" : " threads)");
        // One lock of each kind per gang size, captured by reference, so all threads of the gang
        // hit the same object. It must outlive both lambdas, which run inside Bench::Pair.
        fReadWriteLock ours;
        std::shared_mutex peer;
        Bench::Pair(
            "fReadWriteLock shared acquire/release vs std::shared_mutex" + threads, 1.0,
            [&] {
                return gang.Run([&](int) {
                    for (int i = 0; i < kOps; ++i)
                    {
                        // No thread here takes the lock exclusively, so the pair measures the cost
                        // of entering and leaving as a reader, not of waiting for a writer.
                        ours.AcquireShared();
                        ours.ReleaseShared();
                    }
                });
            },
            [&] {
                return gang.Run([&](int) {
                    for (int i = 0; i < kOps; ++i)
                    {
                        peer.lock_shared();
                        peer.unlock_shared();
                    }
                });
            });
        fCriticalSection cs;
        // The peer has to be recursive: relocking a plain std::mutex on the owning thread is
        // undefined behaviour.
        std::recursive_mutex m;
        Bench::Pair(
            "fCriticalSection nested lock vs std::recursive_mutex" + threads, 0,
            [&] {
                return gang.Run([&](int) {
                    for (int i = 0; i < kOps; ++i)
                    {
                        cs.Lock();
                        // The second Lock comes while this thread already owns the section, so
                        // each iteration has one outer and one nested acquire, and needs two
                        // Unlocks before another thread can enter.
                        cs.Lock();
                        cs.Unlock();
                        cs.Unlock();
                    }
                });
            },
            [&] {
                return gang.Run([&](int) {
                    for (int i = 0; i < kOps; ++i)
                    {
                        m.lock();
                        m.lock();
                        m.unlock();
                        m.unlock();
                    }
                });
            });
    }
}

KESTRO_BENCH_GROUP(TimeAndRandom)
{
    // Runs once ahead of the pair, so its cost is in neither side's time.
    fStartClock();
    // Both sides end with a time value of seconds and nanoseconds.
    Bench::Pair(
        "fGetMonotonicTime vs clock_gettime(CLOCK_MONOTONIC)", 0.9,
        [] {
            int64_t sum = 0;
            const double t = Bench::Time([&] {
                for (int i = 0; i < kOps; ++i)
                {
                    const fTimeValue v = fGetMonotonicTime();
                    sum += v.seconds + v.nanoseconds;
                }
            });
            benchmark::DoNotOptimize(sum);
            return t;
        },
        [] {
            int64_t sum = 0;
            const double t = Bench::Time([&] {
                for (int i = 0; i < kOps; ++i)
                {
                    timespec ts;
                    clock_gettime(CLOCK_MONOTONIC, &ts);
                    // Both fields enter the sum, so neither can be discarded as unused.
                    // Nanoseconds stay below 1e9, so they add less than 200,000 x 1e9 = 2e14, far
                    // within int64_t.
                    sum += ts.tv_sec + ts.tv_nsec;
                }
            });
            benchmark::DoNotOptimize(sum);
            return t;
        });
    // Seeded once outside the timed lambdas: filling the generator's state is not measured, and
    // each run continues the sequence where the last one stopped.
    std::mt19937 gen(12346);
    Bench::Pair(
        "fRandom32 vs std::mt19937", 0,
        [] {
            uint32_t x = 0;
            const double t = Bench::Time([&] {
                for (int i = 0; i < kOps; ++i)
                    x += fRandom32();
            });
            benchmark::DoNotOptimize(x);
            return t;
        },
        [&] {
            // Unsigned, so the running sum wraps modulo 2^32 with defined behaviour.
            uint32_t x = 0;
            const double t = Bench::Time([&] {
                for (int i = 0; i < kOps; ++i)
                    x += gen();
            });
            benchmark::DoNotOptimize(x);
            return t;
        });
}
} // namespace
