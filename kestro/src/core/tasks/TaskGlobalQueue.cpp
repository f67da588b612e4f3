// Ring cells carry a sequence number: equal to the position when free for the producer of that
// position, position + 1 once filled for its consumer (a bounded multi-producer, multi-consumer
// queue). The overflow list keeps the queue unbounded.
#include "kestro/src/core/tasks/TaskGlobalQueue.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/tasks/TaskScheduler.h"

#include <new>

namespace
{
constexpr uint64_t kMask = TaskGlobalQueue::kRingCapacity - 1;
}

TaskGlobalQueue::~TaskGlobalQueue()
{
    FreeAll();
}

bool TaskGlobalQueue::Init()
{
    m_cells = static_cast<Cell*>(MemAllocAligned(64, sizeof(Cell) * kRingCapacity));
    void* overflow = MemAllocAligned(alignof(TaskQueue), sizeof(TaskQueue));
    if (!m_cells || !overflow)
    {
        MemFree(m_cells);
        MemFree(overflow);
        m_cells = nullptr;
        return false;
    }
    m_overflow = new (overflow) TaskQueue;
    for (uint32_t i = 0; i < kRingCapacity; ++i)
    {
        new (&At(i).sequence) std::atomic<uint64_t>(i);
        At(i).record = nullptr;
    }
    m_enqueue.store(0, std::memory_order_relaxed);
    m_dequeue.store(0, std::memory_order_relaxed);
    return true;
}

bool TaskGlobalQueue::PushRing(TaskRecord* record)
{
    uint64_t pos = m_enqueue.load(std::memory_order_relaxed);
    Cell* cell;
    for (;;)
    {
        cell = &At(pos);
        const uint64_t seq = cell->sequence.load(std::memory_order_acquire);
        const int64_t diff = static_cast<int64_t>(seq - pos);
        if (diff == 0)
        {
            if (m_enqueue.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                break;
        }
        else if (diff < 0)
        {
            return false;  // full
        }
        else
        {
            pos = m_enqueue.load(std::memory_order_relaxed);
        }
    }
    cell->record = record;
    cell->sequence.store(pos + 1, std::memory_order_release);
    return true;
}

uint32_t TaskGlobalQueue::PushRingRun(TaskRecord* first, uint32_t count, size_t stride)
{
    // Only producers turn a free cell into a claimed one, and only through the enqueue position:
    // cells found free from `pos` on stay free until the position moves past them.
    constexpr uint32_t kMaxRun = 64;
    if (count > kMaxRun)
        count = kMaxRun;
    uint64_t pos = m_enqueue.load(std::memory_order_relaxed);
    for (;;)
    {
        uint32_t run = 0;
        while (run < count && At(pos + run).sequence.load(std::memory_order_acquire) == pos + run)
            ++run;
        if (run == 0)
        {
            const uint64_t seq = At(pos).sequence.load(std::memory_order_acquire);
            if (static_cast<int64_t>(seq - pos) < 0)
                return 0;  // full
            pos = m_enqueue.load(std::memory_order_relaxed);
            continue;
        }
        if (m_enqueue.compare_exchange_weak(pos, pos + run, std::memory_order_relaxed))
        {
            for (uint32_t i = 0; i < run; ++i)
            {
                Cell& cell = At(pos + i);
                cell.record = reinterpret_cast<TaskRecord*>(reinterpret_cast<char*>(first) + i * stride);
                cell.sequence.store(pos + i + 1, std::memory_order_release);
            }
            return run;
        }
    }
}

TaskRecord* TaskGlobalQueue::PopRing()
{
    uint64_t pos = m_dequeue.load(std::memory_order_relaxed);
    Cell* cell;
    for (;;)
    {
        cell = &At(pos);
        const uint64_t seq = cell->sequence.load(std::memory_order_acquire);
        const int64_t diff = static_cast<int64_t>(seq - (pos + 1));
        if (diff == 0)
        {
            if (m_dequeue.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                break;
        }
        else if (diff < 0)
        {
            return nullptr;  // empty, or the next cell is still being filled
        }
        else
        {
            pos = m_dequeue.load(std::memory_order_relaxed);
        }
    }
    TaskRecord* record = cell->record;
    cell->sequence.store(pos + kMask + 1, std::memory_order_release);
    return record;
}

uint32_t TaskGlobalQueue::PopRun(TaskRecord** out, uint32_t max, uint32_t shareOf)
{
    // As PopRing for a run: only consumers turn a filled cell into a taken one, and only through
    // the dequeue position, so cells found filled from `pos` on stay filled until it moves.
    uint64_t pos = m_dequeue.load(std::memory_order_relaxed);
    for (;;)
    {
        uint32_t run = 0;
        uint64_t seq = 0;
        while (run < max && (seq = At(pos + run).sequence.load(std::memory_order_acquire)) == pos + run + 1)
            ++run;
        // The enqueue position is the producers' line: it is read only when a full run is
        // filled, that is when records queue up faster than they are taken.
        const uint64_t queued = run < max ? run : m_enqueue.load(std::memory_order_relaxed) - pos;
        const uint64_t share = shareOf ? queued / shareOf : queued;
        if (run > share)
            run = share < 1 ? (run ? 1 : 0) : static_cast<uint32_t>(share);
        if (run == 0)
        {
            // The loop's one probe found the cell at `pos` not filled for this position.
            if (static_cast<int64_t>(seq - (pos + 1)) < 0)
                break;  // empty, or the next cell is still being filled
            pos = m_dequeue.load(std::memory_order_relaxed);
            continue;
        }
        if (m_dequeue.compare_exchange_weak(pos, pos + run, std::memory_order_relaxed))
        {
            for (uint32_t i = 0; i < run; ++i)
            {
                Cell& cell = At(pos + i);
                out[i] = cell.record;
                cell.sequence.store(pos + i + kMask + 1, std::memory_order_release);
            }
            return run;
        }
    }
    // The overflow list gives its records one at a time.
    out[0] = Pop();
    return out[0] ? 1 : 0;
}

bool TaskGlobalQueue::Push(TaskRecord* record)
{
    if (m_overflowCount.load(std::memory_order_acquire) == 0 && PushRing(record))
        return true;
    m_overflowLock.Lock();
    const bool queued = m_overflow->Append(record);
    if (queued)
        m_overflowCount.fetch_add(1, std::memory_order_release);
    m_overflowLock.Unlock();
    return queued;
}

bool TaskGlobalQueue::PushMany(TaskRecord* first, uint32_t count, size_t stride)
{
    uint32_t done = 0;
    while (done < count && m_overflowCount.load(std::memory_order_acquire) == 0)
    {
        const uint32_t run = PushRingRun(reinterpret_cast<TaskRecord*>(reinterpret_cast<char*>(first) + done * stride),
                                         count - done, stride);
        if (run == 0)
            break;
        done += run;
    }
    // The rest goes behind the overflow list, one by one, keeping the order.
    for (; done < count; ++done)
        if (!Push(reinterpret_cast<TaskRecord*>(reinterpret_cast<char*>(first) + done * stride)))
            return false;
    return true;
}

TaskRecord* TaskGlobalQueue::Pop()
{
    if (TaskRecord* record = PopRing())
        return record;
    if (m_overflowCount.load(std::memory_order_acquire) == 0)
        return nullptr;
    if (!RingDrained())
        return nullptr;
    m_overflowLock.Lock();
    // Looked at again under the lock: the ring may have refilled since, from producers that had
    // seen the overflow list empty, and their records are older than those appended after.
    const bool drained = RingDrained();
    TaskRecord* record = drained ? m_overflow->PopFront() : nullptr;
    if (record)
        m_overflowCount.fetch_sub(1, std::memory_order_release);
    m_overflowLock.Unlock();
    return drained ? record : PopRing();
}

bool TaskGlobalQueue::RingDrained() const
{
    // Records in the ring, or claimed cells still being filled, are older than the overflow
    // list's: the list waits until the ring is really empty (the producer's wake follows its
    // fill). The dequeue position is read first: it never passes the enqueue position, so equal
    // readings mean the ring was empty when the enqueue position was read. Read under the
    // overflow lock, every record of a producer older than the list's front was claimed before
    // that moment, so it has been taken already.
    const uint64_t out = m_dequeue.load(std::memory_order_seq_cst);
    return m_enqueue.load(std::memory_order_seq_cst) == out;
}

bool TaskGlobalQueue::Empty() const
{
    const uint64_t pos = m_dequeue.load(std::memory_order_seq_cst);
    return At(pos).sequence.load(std::memory_order_seq_cst) != pos + 1 &&
           m_overflowCount.load(std::memory_order_seq_cst) == 0;
}

uint32_t TaskGlobalQueue::Count() const
{
    const uint64_t out = m_dequeue.load(std::memory_order_acquire);
    const uint64_t in = m_enqueue.load(std::memory_order_acquire);
    return static_cast<uint32_t>(in > out ? in - out : 0) + m_overflowCount.load(std::memory_order_relaxed);
}

void TaskGlobalQueue::FreeAll()
{
    if (m_overflow)
    {
        m_overflow->FreeAll();
        m_overflow->~TaskQueue();
        MemFree(m_overflow);
        m_overflow = nullptr;
    }
    m_overflowCount.store(0, std::memory_order_relaxed);
    MemFree(m_cells);
    m_cells = nullptr;
}
