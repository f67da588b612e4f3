// The global task queue: a bounded lock-free ring (producers and consumers meet only at the
// cells) with a locked overflow list behind it. Tasks leave in the order they were queued:
// while the overflow list holds anything, new tasks go behind it, and it is drained only once
// the ring is empty.
#pragma once

#include "kestro/src/core/tasks/TaskLock.h"

#include <atomic>
#include <cstdint>

struct TaskRecord;
struct TaskQueue;

class TaskGlobalQueue
{
public:
    static constexpr uint32_t kRingCapacity = 32768;  // a power of two

    TaskGlobalQueue() = default;
    ~TaskGlobalQueue();
    TaskGlobalQueue(const TaskGlobalQueue&) = delete;
    TaskGlobalQueue& operator=(const TaskGlobalQueue&) = delete;

    bool Init();
    // False only when no overflow node could be allocated.
    bool Push(TaskRecord* record);
    // Queues `count` records `stride` bytes apart in their order, claiming runs of ring cells
    // with one position update each.
    bool PushMany(TaskRecord* first, uint32_t count, size_t stride);
    TaskRecord* Pop();
    // Takes the front records in their order into `out`, for a thread that keeps them: up to
    // `max`, and no more than a `share`th of the ring's records (but one at least), with one
    // position update for the run. Returns how many (0 when nothing is queued).
    uint32_t PopRun(TaskRecord** out, uint32_t max, uint32_t share);
    // Without a lock; a stale answer only delays a search. Sequentially consistent, so that an
    // idle thread's check after it stops spinning pairs with a producer's wake decision.
    bool Empty() const;
    uint32_t Count() const;
    // Forgets what is still queued and frees the storage (shutdown).
    void FreeAll();

private:
    struct alignas(16) Cell
    {
        std::atomic<uint64_t> sequence;
        TaskRecord* record;
    };

    // The cell of a queue position. Positions that follow each other lie on different cache
    // lines (a line holds positions a quarter of the ring apart), so that a producer filling the
    // next cell and a consumer taking the one before do not pull one line to and fro.
    static constexpr uint32_t kCellsPerLine = 64 / 16;
    static constexpr uint32_t kLines = kRingCapacity / kCellsPerLine;
    Cell& At(uint64_t pos) const
    {
        return m_cells[((pos & (kLines - 1)) * kCellsPerLine) | ((pos / kLines) & (kCellsPerLine - 1))];
    }

    bool PushRing(TaskRecord* record);
    // Claims and fills up to `count` cells; returns how many (0 when the ring is full).
    uint32_t PushRingRun(TaskRecord* first, uint32_t count, size_t stride);
    TaskRecord* PopRing();
    // True when every claimed ring cell has been taken.
    bool RingDrained() const;

    Cell* m_cells = nullptr;
    alignas(64) std::atomic<uint64_t> m_enqueue{0};
    alignas(64) std::atomic<uint64_t> m_dequeue{0};
    alignas(64) std::atomic<uint32_t> m_overflowCount{0};
    TaskLock m_overflowLock;
    TaskQueue* m_overflow = nullptr;  // guarded by m_overflowLock
};
