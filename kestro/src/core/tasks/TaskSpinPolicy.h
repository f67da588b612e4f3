// When a short spin of a task thread can pay: only while the machine's runnable threads, the
// spinner among them, leave two of this process's processors idle (one for the thread it waits
// for, one for another that wakes meanwhile: a spinner on a full machine holds a processor that a
// thread with work needs), and only at a place whose spins recently found what they waited for.
#pragma once

#include <atomic>
#include <cstdint>

class TaskIdleProcessors
{
public:
    // Samples at most this often; between samples every caller answers from the last one.
    static constexpr int64_t kSampleNs = 2000000;

    void Open();
    void Close();
    // True when recent samples of the runnable threads (the caller among them) leave two
    // processors idle. `nowNs` on the monotonic clock.
    bool SpinPays(int64_t nowNs);
    // Answers `pays` from now on without sampling (-1 samples again); for tests, which need
    // either path whatever else runs on the machine.
    void ForceAnswer(int pays) { m_forced.store(pays, std::memory_order_relaxed); }

    // The runnable threads of a /proc/loadavg line ("a b c running/total last"); false when the
    // line has no such field.
    static bool ParseRunnable(const char* line, uint32_t& runnable);

private:
    void Sample(int64_t nowNs);

    int m_file = -1;                      // /proc/loadavg, -1 when it cannot be read: never pays
    uint32_t m_processors = 1;            // usable by this process
    std::atomic<int> m_forced{-1};
    alignas(64) std::atomic<int64_t> m_sampledAt{0};
    std::atomic<bool> m_sampling{false};  // one sampler at a time
    std::atomic<uint32_t> m_runnable16{~0u};  // runnable threads, smoothed, in sixteenths
};

// What the spins at one place found: after two in a row that ran out without their event, only
// one try in eight spins, so that a place whose hand-offs take longer than its spin (a running
// game's frames, whose tasks take far longer than an empty frame's) costs next to nothing; a try
// that finds its event brings the spins back. Tried by one thread and recorded by another at
// most (an affinity queue's announcer and its serving thread).
class TaskSpinHistory
{
public:
    static constexpr uint8_t kMissesToThin = 2;
    static constexpr uint8_t kTryEvery = 8;

    bool Try()
    {
        if (m_misses.load(std::memory_order_relaxed) < kMissesToThin)
            return true;
        const uint8_t skipped = m_skipped.load(std::memory_order_relaxed) + 1;
        m_skipped.store(skipped % kTryEvery, std::memory_order_relaxed);
        return skipped % kTryEvery == 0;
    }
    void Record(bool found)
    {
        const uint8_t misses = m_misses.load(std::memory_order_relaxed);
        m_misses.store(found ? 0 : misses < kMissesToThin ? misses + 1 : kMissesToThin, std::memory_order_relaxed);
    }

private:
    std::atomic<uint8_t> m_misses{0};
    std::atomic<uint8_t> m_skipped{0};
};

// The monotonic clock in nanoseconds, for spin deadlines.
int64_t TaskSpinClockNs();
