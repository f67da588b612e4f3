// Overlapped file operations: a positioned read or write handed to a small pool of worker
// threads (pread/pwrite). An operation record is complete once its status leaves Pending; the
// completing thread then signals the record's notify event and lets go of the record, after
// which Retire returns: an owner frees a record only after Retire.
#pragma once

#include "kestro/src/platform/PlatformManualEvent.h"

#include <atomic>
#include <cstdint>

class PlatformEvent;

struct PlatformIoOperation
{
    enum Status : int32_t
    {
        StatusPending = 0,
        StatusSucceeded = 1,
        StatusFailed = 2,
    };

    int fd = -1;
    bool write = false;
    uint64_t position = 0;
    void* buffer = nullptr;
    uint32_t length = 0;
    int64_t transferred = 0;            // bytes moved; valid once complete
    std::atomic<int32_t> status{StatusPending};
    PlatformEvent* notify = nullptr;    // signalled (after the status is stored) when complete
    PlatformManualEvent done;           // set when complete, for blocking waits
    PlatformIoOperation* next = nullptr;  // the pool's queue link
    std::atomic<bool> released{true};    // false while a worker may still touch the record

    bool IsComplete() const { return status.load(std::memory_order_acquire) != StatusPending; }
    bool Succeeded() const { return status.load(std::memory_order_acquire) == StatusSucceeded; }
};

namespace PlatformAsyncIo
{
// Pool: operations run on the worker threads. Immediate: an operation runs inside Start.
// Held: operations wait until ReleaseHeld hands them to the workers, so that tests can order
// completions. The mode is process-wide and meant to be set while no operation is pending.
enum class Mode
{
    Pool,
    Immediate,
    Held,
};
void SetMode(Mode mode);
Mode GetMode();

enum StartResult : int32_t
{
    StartCompleted = 6,  // finished inside the call (the record is complete)
    StartPending = 2,
    StartFailed = 5,     // refused; the record is untouched apart from its status
};
// runInline: the caller has nothing else to do meanwhile, so in pool mode the operation runs
// inside the call, saving two thread hand-offs.
StartResult Start(PlatformIoOperation* op, bool runInline = false);
// Blocks until the operation is complete.
void Wait(PlatformIoOperation* op);
// Waits (briefly) until the platform layer no longer touches a complete record.
void Retire(PlatformIoOperation* op);
// Hands every held operation to the workers; answers how many there were.
uint32_t ReleaseHeld();
uint32_t HeldCount();
// Lengths of the held operations in the order they were started; answers how many there are
// (at most capacity are written).
uint32_t HeldLengths(uint32_t* lengths, uint32_t capacity);
}  // namespace PlatformAsyncIo
