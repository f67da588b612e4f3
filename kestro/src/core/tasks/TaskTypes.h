// Records shared by the task scheduler and the task-side waits: the queued task, the
// completion counter and the per-fiber record that carries a parked fiber's wait.
#pragma once

#include <atomic>
#include <cstdint>

struct fFiber;

// Outstanding work: 0 means nothing left. Changed only atomically.
struct TaskCounter
{
    std::atomic<int32_t> value{0};

    int32_t Get() const { return value.load(std::memory_order_acquire); }
};

using TaskFunction = void (*)(void* userData);

// Flag bits of a TaskRecord.
constexpr uint32_t kTaskFlagOwnedRecord = 0x80000000u;  // freed with MemFree after the body
constexpr uint32_t kTaskFlagAffinity = 0x40000000u;     // queue on an affinity queue
constexpr uint32_t kTaskAffinityMain = 0x40000000u;
constexpr uint32_t kTaskAffinityRender = 0x40000001u;

// One task as queued. Built by the caller and not copied: a record without the owned flag must
// stay valid until its task has finished.
struct TaskRecord
{
    TaskFunction function = nullptr;
    void* userData = nullptr;
    const char* name = nullptr;
    TaskCounter* counter = nullptr;  // written by Schedule
    uint32_t flags = 0;
};

enum TaskFiberState : uint8_t
{
    kFiberEmpty = 0,
    kFiberRunnable = 1,
    kFiberRunning = 2,
    kFiberYielded = 3,
    kFiberWaitCounter = 4,
    kFiberWaitAnyCounter = 5,
    kFiberWaitTime = 6,
    kFiberWaitChanSend = 7,
    kFiberWaitChanReceive = 8,
    kFiberWaitBufChanSend = 9,
    kFiberWaitBufChanReceive = 10,
    kFiberWaitMutex = 11,
    kFiberWaitRecursiveMutex = 12,
    kFiberWaitSemaphore = 13,
    kFiberPrintCallStack = 14,
};

// One fiber of the pool. Its fields are written by the thread running it, and by the picker
// only while it is parked under its waiting list's lock.
struct TaskFiber
{
    uint32_t id = 0;  // 1.., fixed at creation; never 0 (0 means "no owner" to the locks)
    uint8_t state = kFiberEmpty;
    TaskRecord* task = nullptr;
    fFiber* fiber = nullptr;
    fFiber* returnFiber = nullptr;  // the thread fiber to give the thread back to
    union
    {
        void* waitObject;
        uint64_t waitWord;  // Yielded: pass count; WaitTime: wake time in ns
    };
    uint32_t waitValue = 0;  // target, or (found index << 16 | count) for WaitAnyCounter
    // The counter of the task that has just ended on this fiber, lowered by the thread the fiber
    // returned to (TaskScheduler::RunFiber).
    TaskCounter* ended = nullptr;

    TaskFiber() : waitObject(nullptr) {}
};

// Fiber state names of the task report; "UNKNOWN" for other values.
const char* fTaskGetFiberStateName(uint32_t state);
