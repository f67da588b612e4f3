// Bounded multi-producer, single-consumer ring for handing small records from foreign threads to
// the engine. Position word: low half = write index (bits 0-30) + producer lock (bit 31), high
// half = the slot the consumer took last. Live entries lie after the read index up to the write
// index; a producer publishes the new write index and drops its lock in one atomic step.
#pragma once

#include "kestro/src/core/threads/fCriticalSection.h"

#include <atomic>
#include <cstdint>

template <typename T>
class fRingQueue
{
public:
    static constexpr uint64_t kLockBit = 0x80000000u;
    static constexpr uint64_t kLowMask = 0xFFFFFFFFu;

    // slots is supplied and owned by the caller; a new queue is empty (write 1, read 0).
    fRingQueue(T* slots, uint32_t capacity) : m_slots(slots), m_capacity(capacity), m_position(1) {}

    // Any thread. False when the queue is full; the entry is then dropped by the caller.
    bool Push(const T& entry)
    {
        uint64_t word = m_position.load(std::memory_order_relaxed);
        for (;;)
        {
            if (word & kLockBit)
            {
                fSpinBackoff(128);
                word = m_position.load(std::memory_order_relaxed);
                continue;
            }
            if (m_position.compare_exchange_weak(word, word | kLockBit, std::memory_order_acquire,
                                                 std::memory_order_relaxed))
                break;
        }
        word = m_position.load(std::memory_order_acquire);
        uint32_t w = uint32_t(word & (kLockBit - 1));
        uint32_t r = uint32_t(word >> 32);
        bool allowed;
        if (w > r)
            allowed = w + 1 < m_capacity || r > 1;
        else
            allowed = w < r && w + 1 < r;
        if (!allowed)
        {
            m_position.fetch_and(~kLockBit, std::memory_order_release);
            return false;
        }
        m_slots[w] = entry;
        uint32_t next = w + 1 == m_capacity ? 0 : w + 1;
        // The consumer may move the read index meanwhile: keep whatever high half is current.
        while (!m_position.compare_exchange_weak(word, (word & ~kLowMask) | next, std::memory_order_release,
                                                 std::memory_order_relaxed))
        {
        }
        return true;
    }

    // Consumer side.
    uint32_t Count() const
    {
        uint64_t word = m_position.load(std::memory_order_acquire);
        uint32_t w = uint32_t(word & (kLockBit - 1));
        uint32_t r = uint32_t(word >> 32);
        return w > r ? w - r - 1 : w + m_capacity - r - 1;
    }

    // One consumer at a time (the owner serialises consumers). False when empty.
    bool Pop(T& out)
    {
        for (;;)
        {
            uint64_t word = m_position.load(std::memory_order_acquire);
            uint32_t w = uint32_t(word & (kLockBit - 1));
            uint32_t r = uint32_t(word >> 32);
            uint32_t slot;
            if (w > r)
            {
                if (w < r + 2)
                    return false;
                slot = r + 1;
            }
            else if (r + 1 < m_capacity)
                slot = r + 1;
            else if (w == 0)
                return false;
            else
                slot = 0;
            out = m_slots[slot];
            uint64_t next = (word & kLowMask) | (uint64_t(slot) << 32);
            if (m_position.compare_exchange_strong(word, next, std::memory_order_acq_rel, std::memory_order_relaxed))
                return true;
        }
    }

    uint64_t PositionWord() const { return m_position.load(std::memory_order_relaxed); }
    uint32_t Capacity() const { return m_capacity; }

private:
    T* m_slots;
    uint32_t m_capacity;
    std::atomic<uint64_t> m_position;
};
