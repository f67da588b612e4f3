// A named engine thread: created suspended, named and resumed by its creator, started through
// one routine that gives it its engine identity (number, table entry, debugger name, float
// mode). The creator owns the Thread object; the object owns its handle block.
#pragma once

#include <atomic>
#include <cstdint>

struct PlatformThread;
class PlatformEvent;

// {signal count, wake event, OS thread}. The wake event is auto-reset and starts unsignalled;
// an entry function that sleeps waits on it, and whoever hands the thread work (or stops it)
// raises the signal count and signals it.
struct ThreadHandles
{
    std::atomic<uint32_t> signalCount{0};
    PlatformEvent* wakeEvent = nullptr;
    PlatformThread* thread = nullptr;
};

class Thread
{
public:
    using EntryFunction = void (*)(Thread* thread);

    // Fills the object and creates the suspended OS thread. Returns the thread, or null (the
    // object untouched apart from its fields, nothing left to release) when the wake event or
    // the OS thread cannot be created. The caller stores the name, then calls Resume.
    static Thread* Create(Thread* thread, EntryFunction entry, void* userData, uint32_t registrationValue);
    static uint32_t StartRoutine(void* thread);

    void Resume();
    // Wakes the thread's entry function through its event, counting the signal.
    void Signal();
    // Stops and joins the thread and releases its handles (not the object). Returns at once to
    // the release when the entry function has already returned.
    void StopAndJoin();

    // The calling thread's engine thread number, assigned on first use.
    static int64_t GetUniqueNumber();
    static void SetDebuggerName(const char* name);
    static void SetDebuggerNameForHandle(PlatformThread* handle, const char* name);

    bool StopRequested() const { return stopFlag.load(std::memory_order_acquire) != 0; }
    bool Done() const { return doneFlag.load(std::memory_order_acquire) != 0; }

    void* userData = nullptr;
    uint32_t registrationValue = 0;
    std::atomic<int64_t> engineThreadNumber{-1};
    ThreadHandles* handles = nullptr;
    EntryFunction entry = nullptr;
    std::atomic<uint8_t> stopFlag{0};
    const char* name = nullptr;
    std::atomic<uint8_t> doneFlag{0};
};
