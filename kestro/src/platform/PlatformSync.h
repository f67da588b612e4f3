// Operating-system locks, condition variables and events (auto- and manual-reset) over pthreads.
// These are thin: recursion, ownership and engine thread numbers live in the core's locks.
#pragma once

#include <cstdint>
#include <ctime>
#include <pthread.h>

class PlatformMutex
{
public:
    PlatformMutex() { pthread_mutex_init(&m_mutex, nullptr); }
    ~PlatformMutex() { pthread_mutex_destroy(&m_mutex); }
    PlatformMutex(const PlatformMutex&) = delete;
    PlatformMutex& operator=(const PlatformMutex&) = delete;

    void Lock() { pthread_mutex_lock(&m_mutex); }
    bool TryLock() { return pthread_mutex_trylock(&m_mutex) == 0; }
    void Unlock() { pthread_mutex_unlock(&m_mutex); }
    pthread_mutex_t* Native() { return &m_mutex; }

private:
    pthread_mutex_t m_mutex;
};

class PlatformConditionVariable
{
public:
    PlatformConditionVariable() { pthread_cond_init(&m_cond, nullptr); }
    ~PlatformConditionVariable() { pthread_cond_destroy(&m_cond); }
    PlatformConditionVariable(const PlatformConditionVariable&) = delete;
    PlatformConditionVariable& operator=(const PlatformConditionVariable&) = delete;

    // The caller holds the mutex; it is released while asleep and held again on return.
    bool Wait(PlatformMutex& mutex) { return pthread_cond_wait(&m_cond, mutex.Native()) == 0; }
    // False on time-out.
    bool WaitFor(PlatformMutex& mutex, uint32_t milliseconds);
    // False once the CLOCK_REALTIME deadline has passed.
    bool WaitUntil(PlatformMutex& mutex, const timespec& deadline);
    void WakeOne() { pthread_cond_signal(&m_cond); }
    void WakeAll() { pthread_cond_broadcast(&m_cond); }

private:
    pthread_cond_t m_cond;
};

// Slim reader/writer lock: no recursion, no owner tracking. Writers are preferred so that a
// steady stream of readers cannot starve them; nested read entries must therefore be counted by
// the caller and take this lock once.
class PlatformRWLock
{
public:
    PlatformRWLock();
    ~PlatformRWLock() { pthread_rwlock_destroy(&m_lock); }
    PlatformRWLock(const PlatformRWLock&) = delete;
    PlatformRWLock& operator=(const PlatformRWLock&) = delete;

    void LockShared() { pthread_rwlock_rdlock(&m_lock); }
    bool TryLockShared() { return pthread_rwlock_tryrdlock(&m_lock) == 0; }
    void UnlockShared() { pthread_rwlock_unlock(&m_lock); }
    void LockExclusive() { pthread_rwlock_wrlock(&m_lock); }
    bool TryLockExclusive() { return pthread_rwlock_trywrlock(&m_lock) == 0; }
    void UnlockExclusive() { pthread_rwlock_unlock(&m_lock); }

private:
    pthread_rwlock_t m_lock;
};

// Auto-reset event: Signal lets exactly one waiter through (or the next one to wait), then the
// event is unsignalled again. Starts unsignalled. The manual-reset kind is PlatformManualEvent.
class PlatformEvent
{
public:
    PlatformEvent() = default;
    PlatformEvent(const PlatformEvent&) = delete;
    PlatformEvent& operator=(const PlatformEvent&) = delete;

    void Signal();
    // Unsignals the event.
    void Reset();
    void Wait();
    // False on time-out; an auto-reset event is consumed only when true.
    bool WaitFor(uint32_t milliseconds);
    // True when signalled, without waiting or consuming.
    bool IsSignalled();

private:
    PlatformMutex m_mutex;
    PlatformConditionVariable m_cond;
    bool m_signalled = false;
};

// The one sleep of the engine: at least the given milliseconds; 0 only gives up the rest of the
// time slice.
void fPlatformSleepMs(uint32_t milliseconds);
// Gives up the rest of the calling thread's time slice.
void fPlatformYield();
