// An array for short-lived use whose blocks come from a bump arena embedded in front of it.
// When the arena cannot hold the next block the array continues on the engine heap and frees
// that block itself; arena blocks are simply abandoned (an arena never frees).
#pragma once

#include "kestro/src/core/containers/fArray.h"

#include <cstdint>

template <typename T, uint32_t ArenaBytes = 512>
class fArenaArray
{
public:
    fArenaArray() : m_top(m_arena), m_end(m_arena + ArenaBytes) {}
    fArenaArray(const fArenaArray&) = delete;
    fArenaArray& operator=(const fArenaArray&) = delete;
    ~fArenaArray()
    {
        fArrayDetail::DestroyRange(m_data, m_count);
        if (!InArena(m_data))
            MemFree(m_data);
    }

    uint64_t Count() const { return m_count; }
    uint64_t Capacity() const { return m_capacity; }
    T& operator[](uint64_t i) { return m_data[i]; }
    const T& operator[](uint64_t i) const { return m_data[i]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    bool UsesArena() const { return m_data == nullptr || InArena(m_data); }

    const T* InsertUninitialised(uint64_t index, uint64_t n, const T* value)
    {
        T* old = m_data;
        if (m_count + n > m_capacity)
        {
            uint64_t newCap = fArrayDetail::GrowCapacity(m_capacity, m_count + n);
            uint64_t bytes = newCap * sizeof(T);
            if (m_data && reinterpret_cast<char*>(m_data) == m_recent && m_recent + bytes <= m_end)
            {
                // The most recent arena block extends in place.
                m_top = m_recent + bytes;
            }
            else
            {
                T* block = TakeArena(bytes);
                if (!block)
                {
                    block = fArrayDetail::AllocBlock<T>(newCap);
                    if (!block)
                        fContainerOutOfMemory("fArenaArray growth");
                }
                fArrayDetail::RelocateRange(block, old, index);
                m_data = block;
                if (value && value >= old && value < old + m_count)
                    value = block + (value - old);
            }
            m_capacity = newCap;
        }
        if (index < m_count)
        {
            for (uint64_t k = m_count; k-- > index;)
                fArrayDetail::Relocate(m_data + k + n, old + k);
            if (value && value >= m_data + index && value < m_data + m_count)
                value += n;
        }
        if (old != m_data && old && !InArena(old))
            MemFree(old);
        return value;
    }

    void PushBack(const T& value)
    {
        const T* src = &value;
        if (m_count == m_capacity)
            src = InsertUninitialised(m_count, 1, src);
        ::new (static_cast<void*>(m_data + m_count)) T(*src);
        ++m_count;
    }

    void Insert(uint64_t index, const T& value)
    {
        const T* src = InsertUninitialised(index, 1, &value);
        ::new (static_cast<void*>(m_data + index)) T(*src);
        ++m_count;
    }

    // Removes [first, last) and returns the position that now follows the removed ones. The
    // block never shrinks: arena blocks are abandoned, not given back.
    T* Erase(T* first, T* last) { return fArrayDetail::EraseRange(m_data, m_count, first, last); }
    // Erases down to n elements, or appends default-constructed ones up to n.
    void Resize(uint64_t n) { fArrayDetail::ResizeTo(*this, m_data, m_count, n); }

    // Destroys the elements and keeps the block for refilling.
    void Clear()
    {
        fArrayDetail::DestroyRange(m_data, m_count);
        m_count = 0;
    }

private:
    bool InArena(const void* p) const
    {
        return p >= static_cast<const void*>(m_arena) && p < static_cast<const void*>(m_arena + ArenaBytes);
    }
    T* TakeArena(uint64_t bytes)
    {
        uintptr_t top = (reinterpret_cast<uintptr_t>(m_top) + alignof(T) - 1) & ~(uintptr_t(alignof(T)) - 1);
        char* start = reinterpret_cast<char*>(top);
        if (start + bytes > m_end || start + bytes < start)
            return nullptr;
        m_recent = start;
        m_top = start + bytes;
        return reinterpret_cast<T*>(start);
    }

    alignas(16) char m_arena[ArenaBytes];
    char* m_top;
    char* m_end;
    char* m_recent = nullptr;
    uint64_t m_capacity = 0;
    uint64_t m_count = 0;
    T* m_data = nullptr;
};
