// Working storage of the searches and the mesh path builder, kept per thread between requests:
// a growable array of plain values that never shrinks, so a request after the first allocates
// nothing for its working lists. Blocks come from the C heap, not the engine heap, because
// per-thread work areas are freed when their thread ends, which may be after the engine heap.
#pragma once

#include "kestro/src/core/containers/fContainerFatal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

template <typename T>
class PathWorkArray
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    PathWorkArray() = default;
    PathWorkArray(const PathWorkArray&) = delete;
    PathWorkArray& operator=(const PathWorkArray&) = delete;
    ~PathWorkArray() { std::free(m_data); }

    uint64_t Count() const { return m_count; }
    uint64_t Capacity() const { return m_capacity; }
    bool IsEmpty() const { return m_count == 0; }
    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    T& operator[](uint64_t i) { return m_data[i]; }
    const T& operator[](uint64_t i) const { return m_data[i]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }
    T& Back() { return m_data[m_count - 1]; }
    const T& Back() const { return m_data[m_count - 1]; }

    void Clear() { m_count = 0; }
    // Capacity for n elements; the contents of the whole old capacity stay. Running out of memory is fatal, as for fArray.
    void Reserve(uint64_t n)
    {
        if (n > m_capacity)
            Grow(n);
    }
    // Shrinking keeps the block; growing leaves the new elements unset.
    void Resize(uint64_t n)
    {
        Reserve(n);
        m_count = n;
    }
    void PushBack(const T& value)
    {
        if (m_count == m_capacity)
        {
            const T copy = value;  // value may live in the block that Grow replaces
            Grow(m_count + 1);
            m_data[m_count++] = copy;
            return;
        }
        m_data[m_count++] = value;
    }
    void Append(const T* values, uint64_t n)
    {
        Reserve(m_count + n);
        if (n)
            std::memcpy(static_cast<void*>(m_data + m_count), values, n * sizeof(T));
        m_count += n;
    }

private:
    void Grow(uint64_t required)
    {
        uint64_t capacity = m_capacity < 16 ? 16 : m_capacity * 2;
        if (capacity < required)
            capacity = required;
        void* block = std::realloc(m_data, capacity * sizeof(T));
        if (!block)
            fContainerOutOfMemory("path work array growth");
        m_data = static_cast<T*>(block);
        m_capacity = capacity;
    }

    T* m_data = nullptr;
    uint64_t m_count = 0;
    uint64_t m_capacity = 0;
};
