// Bounded multi-producer multi-consumer channel for tasks, a ring buffer guarded by a lock word.
// Senders park while it is full, receivers while it is empty and open; Close lets receivers
// drain what is left and then answers false.
#pragma once

#include "kestro/src/core/memory/fMemory.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

struct fTaskChannelCore
{
    uint32_t* capacityAndCount = nullptr;  // &capacity; count follows it
    std::atomic<uint32_t> lockWord{0};
    bool closed = false;
    void* buffer = nullptr;
    uint32_t capacity = 0;
    uint32_t count = 0;
    uint32_t readIndex = 0;
    uint32_t writeIndex = 0;
    bool ownsBuffer = false;

    bool TryLock() { uint32_t e = 0; return lockWord.compare_exchange_strong(e, 1, std::memory_order_acquire); }
    void UnlockWord() { lockWord.store(0, std::memory_order_release); }

    // Returns with the lock word held and room for one element; its slot index.
    uint32_t BeginSend();
    void EndSend();
    // Returns with the lock word held and an element at *slot, or false (lock released) once
    // the channel is closed and empty.
    bool BeginReceive(uint32_t* slot);
    void EndReceive();
    void Close();
};

template <class T>
class fTaskBufferedChannel
{
    static_assert(std::is_trivially_copyable_v<T>, "channel elements are copied as plain values");

public:
    // Over a caller's buffer, which the channel does not free.
    fTaskBufferedChannel(T* buffer, uint32_t capacity) { Setup(buffer, capacity, false); }
    // Over a buffer of its own; Valid() is false when it could not be allocated.
    explicit fTaskBufferedChannel(uint32_t capacity)
    {
        Setup(static_cast<T*>(MemAllocAligned(alignof(T) > 16 ? alignof(T) : 16, sizeof(T) * capacity)), capacity, true);
    }
    ~fTaskBufferedChannel()
    {
        if (m_core.ownsBuffer)
            MemFree(m_core.buffer);
    }
    fTaskBufferedChannel(const fTaskBufferedChannel&) = delete;
    fTaskBufferedChannel& operator=(const fTaskBufferedChannel&) = delete;

    bool Valid() const { return m_core.buffer != nullptr && m_core.capacity != 0; }

    void Send(const T& element)
    {
        const uint32_t slot = m_core.BeginSend();
        memcpy(static_cast<T*>(m_core.buffer) + slot, &element, sizeof(T));
        m_core.EndSend();
    }

    bool Receive(T* out)
    {
        uint32_t slot = 0;
        if (!m_core.BeginReceive(&slot))
            return false;
        memcpy(out, static_cast<T*>(m_core.buffer) + slot, sizeof(T));
        m_core.EndReceive();
        return true;
    }

    void Close() { m_core.Close(); }
    fTaskChannelCore& Core() { return m_core; }

private:
    void Setup(T* buffer, uint32_t capacity, bool owns)
    {
        m_core.capacityAndCount = &m_core.capacity;
        m_core.buffer = buffer;
        m_core.capacity = buffer ? capacity : 0;
        m_core.ownsBuffer = owns;
    }

    fTaskChannelCore m_core;
};
