// Double-ended queue in a ring buffer: element i lives at (head + i) modulo capacity. Inserting
// into a full deque grows it to max(count + 1, 1.5 x capacity) and lays the elements out from
// slot 0; erasing a range moves whichever side of it is shorter.
#pragma once

#include "kestro/src/core/containers/fContainerFatal.h"
#include "kestro/src/core/memory/fMemory.h"

#include <cstdint>
#include <new>
#include <utility>

template <typename T>
class fDeque
{
public:
    fDeque() = default;
    fDeque(const fDeque&) = delete;
    fDeque& operator=(const fDeque&) = delete;
    ~fDeque()
    {
        Clear();
        MemFree(m_data);
    }

    uint64_t Count() const { return m_count; }
    uint64_t Capacity() const { return m_capacity; }
    bool IsEmpty() const { return m_count == 0; }

    T& operator[](uint64_t i) { return m_data[Slot(i)]; }
    const T& operator[](uint64_t i) const { return m_data[Slot(i)]; }
    T& Front() { return (*this)[0]; }
    T& Back() { return (*this)[m_count - 1]; }

    void PushBack(T value)
    {
        GrowIfFull();
        ::new (static_cast<void*>(m_data + Slot(m_count))) T(std::move(value));
        ++m_count;
    }
    void PushFront(T value)
    {
        GrowIfFull();
        m_head = m_head == 0 ? m_capacity - 1 : m_head - 1;
        ::new (static_cast<void*>(m_data + m_head)) T(std::move(value));
        ++m_count;
    }
    void PopFront() { Erase(0, 1); }
    void PopBack() { Erase(m_count - 1, m_count); }

    // Removes [first, last): the shorter side moves over the gap, and the erased elements are
    // destroyed (their references released).
    void Erase(uint64_t first, uint64_t last)
    {
        if (first >= last || last > m_count)
            return;
        const uint64_t n = last - first;
        if (first < m_count - last)
        {
            // Shift the front part towards the back.
            for (uint64_t i = first; i-- > 0;)
                (*this)[i + n] = std::move((*this)[i]);
            for (uint64_t i = 0; i < n; ++i)
                (*this)[i].~T();
            m_head = Slot(n);
        }
        else
        {
            for (uint64_t i = last; i < m_count; ++i)
                (*this)[i - n] = std::move((*this)[i]);
            for (uint64_t i = m_count - n; i < m_count; ++i)
                (*this)[i].~T();
        }
        m_count -= n;
        if (m_count == 0)
            m_head = 0;
    }

    void Clear() { Erase(0, m_count); }

private:
    uint64_t Slot(uint64_t i) const
    {
        const uint64_t s = m_head + i;
        return s >= m_capacity ? s - m_capacity : s;
    }

    void GrowIfFull()
    {
        if (m_count < m_capacity)
            return;
        uint64_t capacity = m_capacity + m_capacity / 2;
        if (capacity < m_count + 1)
            capacity = m_count + 1;
        T* data = static_cast<T*>(MemAllocAligned(alignof(T) > 16 ? alignof(T) : 16, capacity * sizeof(T)));
        if (!data)
            fContainerOutOfMemory("fDeque growth");
        for (uint64_t i = 0; i < m_count; ++i)
        {
            T& from = (*this)[i];
            ::new (static_cast<void*>(data + i)) T(std::move(from));
            from.~T();
        }
        MemFree(m_data);
        m_data = data;
        m_capacity = capacity;
        m_head = 0;
    }

    T* m_data = nullptr;
    uint64_t m_capacity = 0;
    uint64_t m_head = 0;
    uint64_t m_count = 0;
};
