// Runnable threads sampled from /proc/loadavg, smoothed over samples.
#include "kestro/src/core/tasks/TaskSpinPolicy.h"

#include <fcntl.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

int64_t TaskSpinClockNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void TaskIdleProcessors::Open()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int usable = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
    m_processors = usable > 0 ? uint32_t(usable) : 1;
    // One processor leaves no room for a spinner and the thread it waits for.
    m_file = m_processors > 1 ? open("/proc/loadavg", O_RDONLY | O_CLOEXEC) : -1;
    m_runnable16.store(~0u, std::memory_order_relaxed);
    m_sampledAt.store(0, std::memory_order_relaxed);
}

void TaskIdleProcessors::Close()
{
    if (m_file >= 0)
        close(m_file);
    m_file = -1;
}

bool TaskIdleProcessors::ParseRunnable(const char* line, uint32_t& runnable)
{
    // The fourth field, "running/total": the scheduling entities runnable on the whole machine at
    // the moment of the read.
    const char* p = line;
    for (int spaces = 0; *p && spaces < 3; ++p)
        spaces += *p == ' ';
    uint32_t value = 0;
    const char* digits = p;
    for (; *p >= '0' && *p <= '9' && p - digits < 9; ++p)
        value = value * 10 + uint32_t(*p - '0');
    if (p == digits || *p != '/')
        return false;
    runnable = value;
    return true;
}

void TaskIdleProcessors::Sample(int64_t nowNs)
{
    char text[128];
    const ssize_t n = pread(m_file, text, sizeof(text) - 1, 0);
    m_sampledAt.store(nowNs, std::memory_order_relaxed);
    uint32_t runnable = 0;
    if (n <= 0)
        return;
    text[n] = 0;
    if (!ParseRunnable(text, runnable))
        return;
    // A quarter of each new sample: one sample sees the machine at one instant only.
    const uint32_t old = m_runnable16.load(std::memory_order_relaxed);
    const uint32_t now16 = runnable * 16;
    m_runnable16.store(old == ~0u ? now16 : old - old / 4 + now16 / 4, std::memory_order_relaxed);
}

bool TaskIdleProcessors::SpinPays(int64_t nowNs)
{
    const int forced = m_forced.load(std::memory_order_relaxed);
    if (forced >= 0)
        return forced != 0;
    if (m_file < 0)
        return false;
    if (nowNs - m_sampledAt.load(std::memory_order_relaxed) >= kSampleNs &&
        !m_sampling.exchange(true, std::memory_order_acquire))
    {
        Sample(nowNs);
        m_sampling.store(false, std::memory_order_release);
    }
    // The sampler counts itself; the thread it waits for needs a processor, and one more is left
    // for a thread of another process that wakes meanwhile.
    const uint32_t runnable16 = m_runnable16.load(std::memory_order_relaxed);
    return runnable16 != ~0u && runnable16 + 32 <= m_processors * 16;
}
