// Operating-system locks, condition variables and events over pthreads.
#include "kestro/src/platform/PlatformSync.h"

#include <cerrno>
#include <ctime>
#include <sched.h>

namespace
{
// An absolute time, on the real-time clock that pthread_cond_timedwait uses by default.
timespec DeadlineAfter(uint32_t milliseconds)
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    ts.tv_sec += milliseconds / 1000;
    ts.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // One carry is enough, as both parts are below a second: 0.9 s plus 250 ms becomes one second
    // more and 0.15 s.
    if (ts.tv_nsec >= 1000000000L)
    {
        ++ts.tv_sec;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}
} // namespace

bool PlatformConditionVariable::WaitFor(PlatformMutex& mutex, uint32_t milliseconds)
{
    return WaitUntil(mutex, DeadlineAfter(milliseconds));
}

bool PlatformConditionVariable::WaitUntil(PlatformMutex& mutex, const timespec& deadline)
{
    // True does not prove a signal, since a wake may be spurious; callers must test their
    // condition again.
    return pthread_cond_timedwait(&m_cond, mutex.Native(), &deadline) != ETIMEDOUT;
}

PlatformRWLock::PlatformRWLock()
{
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    // A waiting writer holds back new readers, so a thread must not take the read lock twice: the
    // second attempt could wait for a writer that waits for the first.
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&m_lock, &attr);
    pthread_rwlockattr_destroy(&attr);
}

void PlatformEvent::Signal()
{
    m_mutex.Lock();
    m_signalled = true;
    // Woken under the mutex: a waiter that returns may destroy the event at once.
    m_cond.WakeOne();
    m_mutex.Unlock();
}

void PlatformEvent::Reset()
{
    m_mutex.Lock();
    m_signalled = false;
    m_mutex.Unlock();
}

bool PlatformEvent::IsSignalled()
{
    m_mutex.Lock();
    const bool signalled = m_signalled;
    m_mutex.Unlock();
    return signalled;
}

// Returning consumes the signal, so one Signal lets one waiter through, and several before a wait
// count as one.
void PlatformEvent::Wait()
{
    m_mutex.Lock();
    while (!m_signalled)
        m_cond.Wait(m_mutex);
    m_signalled = false;
    m_mutex.Unlock();
}

bool PlatformEvent::WaitFor(uint32_t milliseconds)
{
    // Fixed once, so spurious wakes do not lengthen the wait.
    const timespec deadline = DeadlineAfter(milliseconds);
    m_mutex.Lock();
    while (!m_signalled)
    {
        if (!m_cond.WaitUntil(m_mutex, deadline))
            break;
    }
    // Read after the loop, so a signal that arrives right at the time-out still counts.
    const bool got = m_signalled;
    m_signalled = false;
    m_mutex.Unlock();
    return got;
}

void fPlatformSleepMs(uint32_t milliseconds)
{
    if (milliseconds == 0)
    {
        sched_yield();
        return;
    }
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // An interrupted nanosleep writes the remaining time back into ts, and the loop sleeps only
    // for that.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR)
    {
    }
}

void fPlatformYield() { sched_yield(); }
