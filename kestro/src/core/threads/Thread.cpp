// Engine threads: creation, the common start routine, and stop-and-join.
#include "kestro/src/core/threads/Thread.h"

#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/threads/ThreadContext.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/core/threads/fThreadTable.h"
#include "kestro/src/platform/DebugOutput.h"
#include "kestro/src/platform/FloatingPointMode.h"
#include "kestro/src/platform/PlatformSync.h"
#include "kestro/src/platform/PlatformThread.h"

#include <new>

namespace
{
// The engine's default thread stack size: 0 takes the process default.
constexpr size_t kDefaultStackSize = 0;

// Takes apart what Create built. The thread member is null after a refused creation, and a null
// block is ignored, so a second StopAndJoin on a finished thread does nothing.
void ReleaseHandles(ThreadHandles* handles)
{
    if (!handles)
        return;
    if (handles->wakeEvent)
    {
        // The event and the block were built with placement new in MemAllocAligned memory, so each
        // destructor is called by hand before its memory goes back.
        handles->wakeEvent->~PlatformEvent();
        MemFree(handles->wakeEvent);
    }
    if (handles->thread)
        fPlatformCloseThread(handles->thread);
    handles->~ThreadHandles();
    MemFree(handles);
}
} // namespace

Thread* Thread::Create(Thread* thread, EntryFunction entry, void* userData, uint32_t registrationValue)
{
    if (!thread || !entry)
        return nullptr;
    thread->userData = userData;
    thread->registrationValue = registrationValue;
    // The real number is known only once the new thread runs StartRoutine; until then readers see
    // -1.
    thread->engineThreadNumber.store(-1, std::memory_order_relaxed);
    thread->entry = entry;
    thread->stopFlag.store(0, std::memory_order_relaxed);
    thread->name = nullptr;
    thread->doneFlag.store(0, std::memory_order_relaxed);
    thread->handles = nullptr;

    void* handleMem = MemAllocAligned(16, sizeof(ThreadHandles));
    void* eventMem = MemAllocAligned(16, sizeof(PlatformEvent));
    if (!handleMem || !eventMem)
    {
        MemFree(handleMem);
        MemFree(eventMem);
        fLogCoreError("Thread::Create: out of memory for the thread's handles");
        return nullptr;
    }
    ThreadHandles* handles = new (handleMem) ThreadHandles;
    handles->wakeEvent = new (eventMem) PlatformEvent;
    // Stored before the OS thread exists, because that thread receives this object and its entry
    // function may use the handles.
    thread->handles = handles;
    handles->thread = fPlatformCreateThreadSuspended(&Thread::StartRoutine, thread, kDefaultStackSize);
    if (!handles->thread)
    {
        // Not fatal: a failure is a value here; every creator checks for null and reports it
        // (the run loop then shuts down without a game thread, the file device fails its requests).
        fLogCoreError("Thread::Create: the operating system refused a new thread");
        fPlatformDebugBreak();
        // Cleared before the block is freed, so a later Resume or Signal on this object finds null
        // and does nothing.
        thread->handles = nullptr;
        ReleaseHandles(handles);
        return nullptr;
    }
    return thread;
}

uint32_t Thread::StartRoutine(void* p)
{
    Thread* thread = static_cast<Thread*>(p);
    thread->engineThreadNumber.store(GetUniqueNumber(), std::memory_order_relaxed);
    int64_t id;
    int32_t entryIndex;
    fRegisterThread(&id, &entryIndex, thread->registrationValue);
    // Reads the name on the new thread, so the creator must store it between Create and Resume; a
    // name left null is skipped.
    SetDebuggerName(thread->name);
    fPlatformSetEngineFloatMode();

    thread->entry(thread);

    fUnregisterThread();
    // The release store pairs with the acquire load in Done(). It comes last because StopAndJoin
    // may free the handles as soon as it sees 1, so this routine must not touch the object
    // afterwards.
    thread->doneFlag.store(1, std::memory_order_release);
    return 0;
}

void Thread::Resume()
{
    if (handles)
        fPlatformResumeThread(handles->thread);
}

void Thread::Signal()
{
    if (!handles)
        return;
    handles->signalCount.fetch_add(1, std::memory_order_relaxed);
    handles->wakeEvent->Signal();
}

void Thread::StopAndJoin()
{
    if (!Done())
    {
        stopFlag.store(1, std::memory_order_release);
        // A thread its creator never resumed would otherwise never finish; it starts now,
        // sees the stop flag and returns.
        Resume();
        // Joining is done by polling: the event is signalled again about every millisecond, so an
        // entry function that used up one wake-up before it checked the stop flag gets another.
        // The loop ends only after the entry function has returned.
        while (!Done())
        {
            Signal();
            fPlatformSleepMs(1);
        }
    }
    ThreadHandles* h = handles;
    handles = nullptr;
    ReleaseHandles(h);
}

int64_t Thread::GetUniqueNumber() { return fGetUniqueThreadNumber(); }

void Thread::SetDebuggerName(const char* threadName)
{
    if (threadName)
        fPlatformSetCurrentThreadName(threadName);
}

void Thread::SetDebuggerNameForHandle(PlatformThread* handle, const char* threadName)
{
    if (handle && threadName)
        fPlatformSetThreadName(handle, threadName);
}
