// Suspended-start threads over pthreads: a start gate (mutex + condition) stands in for the
// suspended state; the handle owns the gate and is freed by fPlatformCloseThread after the join.
#include "kestro/src/platform/PlatformThread.h"

#include "kestro/src/platform/PlatformSync.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

// The new thread and its creator meet in this handle. The thread enters Trampoline, publishes its
// kernel id under idMutex, then sleeps until gateOpen is set. OpenGate sets that flag once, either
// to run the start routine or to cancel it, and both resuming and closing go through it, so
// whichever comes first decides. Closing must be the last use of the handle, because it joins the
// thread and frees the memory.
struct PlatformThread
{
    pthread_t native{};
    PlatformThreadStart start = nullptr;
    void* argument = nullptr;
    PlatformMutex gateMutex;
    PlatformConditionVariable gateCond;
    bool gateOpen = false;
    bool cancelled = false;
    PlatformMutex idMutex;
    uint64_t osId = 0;
};

namespace
{
// Does not read native, which pthread_create may still be filling in while this runs. The start
// routine's result is dropped.
void* Trampoline(void* p)
{
    PlatformThread* t = static_cast<PlatformThread*>(p);
    // Published before the gate, so fPlatformThreadId can answer while the thread is still
    // suspended.
    t->idMutex.Lock();
    t->osId = fPlatformCurrentThreadId();
    t->idMutex.Unlock();
    t->gateMutex.Lock();
    // The loop covers spurious wake-ups and a gate opened before this thread got here.
    while (!t->gateOpen)
        t->gateCond.Wait(t->gateMutex);
    const bool run = !t->cancelled;
    t->gateMutex.Unlock();
    if (run)
        t->start(t->argument);
    return nullptr;
}

void OpenGate(PlatformThread* t, bool cancel)
{
    t->gateMutex.Lock();
    // Only the first call counts: closing after a resume leaves cancelled false, so the join waits
    // for the start routine to finish.
    if (!t->gateOpen)
    {
        t->gateOpen = true;
        t->cancelled = cancel;
    }
    t->gateMutex.Unlock();
    t->gateCond.WakeAll();
}
} // namespace

PlatformThread* fPlatformCreateThreadSuspended(PlatformThreadStart start, void* argument, size_t stackSize)
{
    if (!start)
        return nullptr;
    void* mem = malloc(sizeof(PlatformThread));
    if (!mem)
        return nullptr;
    PlatformThread* t = new (mem) PlatformThread;
    t->start = start;
    t->argument = argument;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackSize)
        pthread_attr_setstacksize(&attr, stackSize);
    const int rc = pthread_create(&t->native, &attr, Trampoline, t);
    pthread_attr_destroy(&attr);
    if (rc != 0)
    {
        // No thread exists, so there is nothing to join; placement new needs the destructor called
        // by hand before free.
        t->~PlatformThread();
        free(t);
        return nullptr;
    }
    return t;
}

void fPlatformResumeThread(PlatformThread* thread)
{
    if (thread)
        OpenGate(thread, false);
}

void fPlatformCloseThread(PlatformThread* thread)
{
    if (!thread)
        return;
    OpenGate(thread, true);
    pthread_join(thread->native, nullptr);
    thread->~PlatformThread();
    free(thread);
}

uint64_t fPlatformThreadId(const PlatformThread* thread)
{
    if (!thread)
        return 0;
    // The id is written by the new thread itself; wait for it so a fresh handle already answers.
    PlatformThread* t = const_cast<PlatformThread*>(thread);
    for (;;)
    {
        t->idMutex.Lock();
        const uint64_t id = t->osId;
        t->idMutex.Unlock();
        if (id)
            return id;
        sched_yield();
    }
}

uint64_t fPlatformCurrentThreadId() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

namespace
{
bool SetName(pthread_t native, const char* name)
{
    if (!name)
        return false;
    // pthread_setname_np rejects longer names instead of cutting them, and strncpy adds no
    // terminator when the name fills the copy.
    char cut[16];
    strncpy(cut, name, sizeof(cut) - 1);
    cut[sizeof(cut) - 1] = '\0';
    return pthread_setname_np(native, cut) == 0;
}
} // namespace

bool fPlatformSetCurrentThreadName(const char* name) { return SetName(pthread_self(), name); }

bool fPlatformSetThreadName(PlatformThread* thread, const char* name)
{
    return thread && SetName(thread->native, name);
}

bool fPlatformGetCurrentThreadName(char* buffer, size_t size)
{
    return buffer && pthread_getname_np(pthread_self(), buffer, size) == 0;
}

uint32_t fPlatformProcessorCount()
{
    cpu_set_t set;
    // The affinity mask comes first: a process pinned to 4 of 16 processors gets 4. The online
    // count serves only when the mask cannot be read or is empty.
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
    {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return static_cast<uint32_t>(n);
    }
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<uint32_t>(n) : 1u;
}
