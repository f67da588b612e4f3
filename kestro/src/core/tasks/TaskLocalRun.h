// A worker's run of queued tasks claimed from the global queue in one step: its owner takes
// them front first, and any idle thread may take them from the same front. The owner refills
// the run only once it is empty, so a slot is rewritten only after every taker has moved the
// front past it; a taker that read a slot before the front moved fails its exchange.
#pragma once

#include <atomic>
#include <cstdint>

struct TaskRecord;

class alignas(64) TaskLocalRun
{
public:
    static constexpr uint32_t kCapacity = 16;  // a power of two

    // Owner only, on an empty run: queues `count` (at most kCapacity) records in their order.
    // `filledRuns` counts the runs that may hold tasks; it is raised before the records can be
    // seen, and lowered by whoever takes a run's last record.
    void Refill(TaskRecord* const* records, uint32_t count, std::atomic<int32_t>& filledRuns)
    {
        const uint64_t tail = m_tail.load(std::memory_order_relaxed);
        for (uint32_t i = 0; i < count; ++i)
            m_slots[(tail + i) & (kCapacity - 1)].store(records[i], std::memory_order_relaxed);
        filledRuns.fetch_add(1, std::memory_order_relaxed);
        m_tail.store(tail + count, std::memory_order_release);
    }

    // The front record, or null when the run is empty; by the owner or any other thread. `left`
    // is set when records remain behind the one taken.
    TaskRecord* Take(std::atomic<int32_t>& filledRuns, bool& left)
    {
        // Acquire on the front: a taker's read of a slot comes before its exchange (release), and
        // the owner's rewrite of that slot after its read of the moved front.
        uint64_t head = m_head.load(std::memory_order_acquire);
        for (;;)
        {
            const uint64_t tail = m_tail.load(std::memory_order_acquire);
            if (head >= tail)
                return nullptr;
            TaskRecord* record = m_slots[head & (kCapacity - 1)].load(std::memory_order_relaxed);
            if (m_head.compare_exchange_weak(head, head + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            {
                left = head + 1 < tail;
                if (!left)
                    filledRuns.fetch_sub(1, std::memory_order_relaxed);
                return record;
            }
        }
    }

    // Without taking anything; sequentially consistent, for a sleeper's last look.
    bool Empty() const { return m_head.load(std::memory_order_seq_cst) >= m_tail.load(std::memory_order_seq_cst); }
    uint32_t Count() const
    {
        const uint64_t head = m_head.load(std::memory_order_relaxed);
        const uint64_t tail = m_tail.load(std::memory_order_relaxed);
        return tail > head ? static_cast<uint32_t>(tail - head) : 0;
    }

private:
    std::atomic<uint64_t> m_head{0};
    std::atomic<uint64_t> m_tail{0};
    std::atomic<TaskRecord*> m_slots[kCapacity] = {};
};
