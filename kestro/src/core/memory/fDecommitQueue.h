// Page ranges that an allocator has decommitted in its own bookkeeping but not yet handed back
// to the system. Handing pages back costs a system call and a fault on their next use, so the
// queue batches them; a range committed again before the batch goes simply leaves the queue.
// Invariant: the queued ranges are page-aligned, disjoint and hold at most the queue's limit.
#pragma once

#include <cstddef>
#include <cstdint>

class fDecommitQueue
{
public:
    // kLimitBytes is the least limit; region allocators raise it with their reservation, so that
    // what one collection cycle of a large script heap frees stays for the next cycle.
    // A batch holds at least what one script collection cycle gives back: the script pools' emptied
    // 32 KiB growth chunks (a range each, or one per run of neighbours), that the next cycle takes
    // again. A smaller batch hands those pages to the system and faults them back in every cycle,
    // and each hand-back also costs a TLB shootdown on every processor the process ran on.
    static constexpr uint32_t kMaxRanges = 512;
    static constexpr size_t kLimitBytes = size_t(16) << 20;

    // Queues [start, end). Once the queue is full or over its limit it hands back its highest
    // ranges until it holds at most half of either: the heaps fill their lowest free addresses
    // first, so the low ranges are the ones the next allocations take again.
    void Add(uintptr_t start, uintptr_t end);
    // The most the queue holds (at least kLimitBytes); a lower limit trims the queue at once.
    void SetLimit(size_t bytes);
    size_t Limit() const { return m_limit; }
    // Takes [start, end) out of the queue: those pages are in use again.
    void Remove(uintptr_t start, uintptr_t end);
    // Hands every queued range back to the system now.
    void Flush();
    // Forgets the queue (the ranges are being released as a whole).
    void Clear()
    {
        m_count = 0;
        m_bytes = 0;
    }
    size_t QueuedBytes() const { return m_bytes; }

private:
    struct Range
    {
        uintptr_t start;
        uintptr_t end;
    };
    // Hands back the highest ranges until at most `count` ranges and `bytes` bytes stay.
    void TrimTo(uint32_t count, size_t bytes);

    Range m_ranges[kMaxRanges];
    uint32_t m_count = 0;
    size_t m_bytes = 0;
    size_t m_limit = kLimitBytes;
};
