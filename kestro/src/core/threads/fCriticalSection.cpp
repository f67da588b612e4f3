// Recursive lock, spin back-off and the engine thread number counter.
#include "kestro/src/core/threads/fCriticalSection.h"

#include "kestro/src/core/threads/ThreadContext.h"

#include <emmintrin.h>

namespace
{
// Holds the last number handed out. Starting at 0 makes the first number 1, so no thread gets the
// -1 that stands for no owner.
std::atomic<int64_t> g_threadNumberCounter{0};
}

void fSpinBackoff(uint32_t n)
{
    _mm_pause();
    // Any n below 32 gives one round; n = 100 gives 6 rounds, which is 96 pauses after the first
    // one.
    uint32_t rounds = n / 16 > 1 ? n / 16 : 1;
    for (uint32_t r = 0; r < rounds; ++r)
        for (int i = 0; i < 16; ++i)
            _mm_pause();
}

int64_t fGetUniqueThreadNumber()
{
    ThreadContext& ctx = fGetThreadContext();
    if (ctx.engineThreadNumber == -1)
    {
        int64_t cur = g_threadNumberCounter.load(std::memory_order_relaxed);
        // A failed exchange reloads cur, so the next try starts from the latest count and no two
        // threads get the same number.
        while (!g_threadNumberCounter.compare_exchange_weak(cur, cur + 1, std::memory_order_relaxed))
            fSpinBackoff(32);
        ctx.engineThreadNumber = cur + 1;
    }
    return ctx.engineThreadNumber;
}

int64_t fCriticalSection::Lock()
{
    const int64_t self = fGetUniqueThreadNumber();
    // A thread's number is stored here only by that thread while it holds the mutex, so a match
    // proves a nested call. A stale value from another thread cannot match and just leads to the
    // mutex.
    if (m_owner.load(std::memory_order_relaxed) != self)
    {
        m_mutex.Lock();
        m_owner.store(self, std::memory_order_relaxed);
    }
    ++m_count;
    return self;
}

bool fCriticalSection::TryLock()
{
    const int64_t self = fGetUniqueThreadNumber();
    if (m_owner.load(std::memory_order_relaxed) != self)
    {
        if (!m_mutex.TryLock())
            return false;
        m_owner.store(self, std::memory_order_relaxed);
    }
    ++m_count;
    return true;
}

bool fConditionWait(PlatformConditionVariable& condition, fCriticalSection& lock)
{
    // The bookkeeping is cleared before Wait lets go of the mutex, because another thread may then
    // take the lock and write both fields itself.
    --lock.m_count;
    lock.m_owner.store(-1, std::memory_order_relaxed);
    const bool woken = condition.Wait(lock.m_mutex);
    ++lock.m_count;
    lock.m_owner.store(fGetUniqueThreadNumber(), std::memory_order_relaxed);
    return woken;
}
