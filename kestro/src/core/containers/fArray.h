// Growable arrays: fArray (minimum capacity, shrinks below half full, exact-size assignment) and
// fLiteArray (never shrinks, reuses its block on assignment). Elements are relocated one at a
// time through their own move/copy and destroy, or as bytes when the type allows it (below);
// slots [count, capacity) hold no live element.
#pragma once

#include "kestro/src/core/containers/fContainerFatal.h"
#include "kestro/src/core/memory/fMemory.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

// Element types that may move to another address as their bytes (no pointer into themselves,
// nothing that records where they live) opt in with a member `using fRelocatesAsBytes = void;`.
// Arrays then move them with one memmove instead of a move and a destroy per element.
template <typename T>
concept fRelocatesAsBytes = std::is_trivially_copyable_v<T> || requires { typename T::fRelocatesAsBytes; };

namespace fArrayDetail
{
// Growth rule: max(required, capacity + capacity / 2).
inline uint64_t GrowCapacity(uint64_t capacity, uint64_t required)
{
    uint64_t grown = capacity + capacity / 2;
    return grown > required ? grown : required;
}

template <typename T>
T* AllocBlock(uint64_t n)
{
    return n ? static_cast<T*>(MemAllocAligned(16, n * sizeof(T))) : nullptr;
}

// Moves (or copies) src into raw slot dst, then destroys src.
template <typename T>
inline void Relocate(T* dst, T* src)
{
    ::new (static_cast<void*>(dst)) T(std::move(*src));
    src->~T();
}

template <typename T>
inline void RelocateRange(T* dst, T* src, uint64_t n)
{
    if constexpr (fRelocatesAsBytes<T>)
    {
        if (n)
            __builtin_memmove(static_cast<void*>(dst), static_cast<const void*>(src), n * sizeof(T));
    }
    else
    {
        for (uint64_t i = 0; i < n; ++i)
            Relocate(dst + i, src + i);
    }
}

template <typename T>
inline void DestroyRange(T* p, uint64_t n)
{
    if constexpr (!std::is_trivially_destructible_v<T>)
        for (uint64_t i = 0; i < n; ++i)
            p[i].~T();
}

// Shared growth of both templates. Makes room for n slots at index; the caller constructs them.
// Returns value corrected for any move of the element it pointed at; sets ok false (and changes
// nothing) when a new block could not be allocated.
template <typename T>
const T* InsertUninitialised(uint64_t& capacity, uint64_t count, T*& data, uint64_t index, uint64_t n,
                             const T* value, bool& ok)
{
    ok = true;
    T* old = data;
    if (count + n > capacity)
    {
        uint64_t newCap = GrowCapacity(capacity, count + n);
        if (!(data && MemRealloc(data, newCap * sizeof(T))))
        {
            T* block = AllocBlock<T>(newCap);
            if (!block)
            {
                ok = false;
                return value;
            }
            RelocateRange(block, old, index);
            data = block;
            if (value && value >= old && value < old + count)
                value = block + (value - old);
        }
        capacity = newCap;
    }
    if (index < count)
    {
        // From the last element down, so an in-place shift never overwrites a live element.
        if constexpr (fRelocatesAsBytes<T>)
        {
            __builtin_memmove(static_cast<void*>(data + index + n), static_cast<const void*>(old + index),
                              (count - index) * sizeof(T));
        }
        else
        {
            for (uint64_t k = count; k-- > index;)
                Relocate(data + k + n, old + k);
        }
        if (value && value >= data + index && value < data + count)
            value += n;
    }
    if (old != data)
        MemFree(old);
    return value;
}

// Resizes the block to exactly n slots (n >= count); false when a needed block is missing.
template <typename T>
bool SetCapacity(uint64_t& capacity, uint64_t count, T*& data, uint64_t n)
{
    if (n == 0)
    {
        MemFree(data);
        data = nullptr;
        capacity = 0;
        return true;
    }
    if (data && MemRealloc(data, n * sizeof(T)))
    {
        capacity = n;
        return true;
    }
    T* block = AllocBlock<T>(n);
    if (!block)
        return false;
    RelocateRange(block, data, count);
    MemFree(data);
    data = block;
    capacity = n;
    return true;
}

// Removes [first, last): later elements are copy-assigned down, the vacated tail destroyed.
template <typename T>
void EraseShift(T* data, uint64_t& count, uint64_t first, uint64_t last)
{
    uint64_t n = last - first;
    for (uint64_t k = last; k < count; ++k)
        data[k - n] = data[k];
    DestroyRange(data + count - n, n);
    count -= n;
}
template <typename T>
T* EraseRange(T* data, uint64_t& count, T* first, T* last)
{
    if (first != last)
        EraseShift(data, count, first - data, last - data);
    return first;
}

// Resize of every array kind: erases down to n through the array's own Erase, or opens n - count
// slots at the end through its own InsertUninitialised and default-constructs them.
template <typename Array, typename T>
void ResizeTo(Array& array, T*& data, uint64_t& count, uint64_t n)
{
    if (n < count)
        array.Erase(data + n, data + count);
    else if (n > count)
    {
        array.InsertUninitialised(count, n - count, nullptr);
        for (uint64_t i = count; i < n; ++i)
            ::new (static_cast<void*>(data + i)) T();
        count = n;
    }
}
} // namespace fArrayDetail

template <typename T>
class fArray
{
public:
    using value_type = T;
    // Owns a heap block through a pointer, never inline storage.
    using fRelocatesAsBytes = void;
    using iterator = T*;
    using const_iterator = const T*;

    fArray() = default;
    fArray(const fArray& other) { Assign(other); }
    fArray(fArray&& other) noexcept
        : m_capacity(other.m_capacity), m_minCapacity(other.m_minCapacity), m_count(other.m_count), m_data(other.m_data)
    {
        other.m_capacity = other.m_minCapacity = other.m_count = 0;
        other.m_data = nullptr;
    }
    ~fArray() { Destroy(); }

    fArray& operator=(const fArray& other)
    {
        Assign(other);
        return *this;
    }
    fArray& operator=(fArray&& other) noexcept
    {
        if (this != &other)
        {
            Destroy();
            m_capacity = other.m_capacity;
            m_minCapacity = other.m_minCapacity;
            m_count = other.m_count;
            m_data = other.m_data;
            other.m_capacity = other.m_minCapacity = other.m_count = 0;
            other.m_data = nullptr;
        }
        return *this;
    }

    uint64_t Count() const { return m_count; }
    uint64_t Capacity() const { return m_capacity; }
    uint64_t MinCapacity() const { return m_minCapacity; }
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

    // Raises the minimum capacity to n and makes the capacity at least n.
    bool Reserve(uint64_t n)
    {
        if (n <= m_minCapacity)
            return true;
        m_minCapacity = n;
        if (n <= m_capacity)
            return true;
        return fArrayDetail::SetCapacity(m_capacity, m_count, m_data, n);
    }

    // Opens n slots at index without constructing them or changing the count. The result is value,
    // corrected when it pointed at an element this call moved; a failed growth is fatal, as no
    // caller can construct into slots that do not exist.
    const T* InsertUninitialised(uint64_t index, uint64_t n, const T* value)
    {
        bool ok;
        value = fArrayDetail::InsertUninitialised(m_capacity, m_count, m_data, index, n, value, ok);
        if (!ok)
            fContainerOutOfMemory("fArray growth");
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
    void PushBack(T&& value)
    {
        if (m_count == m_capacity)
        {
            // A moved-from source inside this array would be read after relocation: copy instead.
            if (&value >= m_data && &value < m_data + m_count)
                return PushBack(static_cast<const T&>(value));
            InsertUninitialised(m_count, 1, nullptr);
        }
        ::new (static_cast<void*>(m_data + m_count)) T(std::move(value));
        ++m_count;
    }
    // The arguments may name elements of this array: on growth into a new block the element is
    // built there first, while the old block and everything in it still stand.
    template <typename... Args>
    T& EmplaceBack(Args&&... args)
    {
        if (m_count == m_capacity)
        {
            const uint64_t newCap = fArrayDetail::GrowCapacity(m_capacity, m_count + 1);
            if (!(m_data && MemRealloc(m_data, newCap * sizeof(T))))
            {
                T* block = fArrayDetail::AllocBlock<T>(newCap);
                if (!block)
                    fContainerOutOfMemory("fArray growth");
                T* slot = ::new (static_cast<void*>(block + m_count)) T(std::forward<Args>(args)...);
                fArrayDetail::RelocateRange(block, m_data, m_count);
                MemFree(m_data);
                m_data = block;
                m_capacity = newCap;
                ++m_count;
                return *slot;
            }
            m_capacity = newCap;
        }
        T* slot = ::new (static_cast<void*>(m_data + m_count)) T(std::forward<Args>(args)...);
        ++m_count;
        return *slot;
    }

    void Insert(uint64_t index, const T& value)
    {
        const T* src = InsertUninitialised(index, 1, &value);
        ::new (static_cast<void*>(m_data + index)) T(*src);
        ++m_count;
    }

    template <typename It>
    void InsertRange(uint64_t index, It first, It last)
    {
        uint64_t n = 0;
        for (It it = first; it != last; ++it)
            ++n;
        if (n == 0)
            return;
        InsertUninitialised(index, n, nullptr);
        T* slot = m_data + index;
        for (It it = first; it != last; ++it, ++slot)
            ::new (static_cast<void*>(slot)) T(*it);
        m_count += n;
    }

    // Removes [first, last) and returns the element now at first's index (or the end).
    T* Erase(T* first, T* last)
    {
        uint64_t index = first - m_data;
        if (first == last)
            return first;
        fArrayDetail::EraseShift(m_data, m_count, index, last - m_data);
        uint64_t half = m_capacity / 2;
        if (m_count < half)
        {
            uint64_t target = m_count + m_count / 2;
            if (target > half)
                target = half;
            if (target < m_minCapacity)
                target = m_minCapacity;
            // A shrink that cannot get its block keeps the larger one; nothing is lost.
            if (target < m_capacity)
                fArrayDetail::SetCapacity(m_capacity, m_count, m_data, target);
        }
        return m_data + index;
    }
    T* Erase(uint64_t index) { return Erase(m_data + index, m_data + index + 1); }

    bool SetCapacity(uint64_t n) { return fArrayDetail::SetCapacity(m_capacity, m_count, m_data, n); }

    void Resize(uint64_t n) { fArrayDetail::ResizeTo(*this, m_data, m_count, n); }
    // Resize for plain element types whose new elements the caller writes at once: they are left
    // unset instead of zeroed first.
    void ResizeUninitialised(uint64_t n)
    {
        static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
        if (n < m_count)
            Erase(m_data + n, m_data + m_count);
        else if (n > m_count)
        {
            InsertUninitialised(m_count, n - m_count, nullptr);
            m_count = n;
        }
    }

    void Clear() { Erase(m_data, m_data + m_count); }

    // Copy-assignment to exactly the source's size. Assigning an array to itself changes nothing
    // (the plain sequence would copy from the block it has just released).
    void Assign(const fArray& src)
    {
        if (&src == this)
            return;
        fArrayDetail::DestroyRange(m_data, m_count);
        MemFree(m_data);
        m_data = fArrayDetail::AllocBlock<T>(src.m_count);
        if (src.m_count && !m_data)
            fContainerOutOfMemory("fArray assignment");
        m_count = src.m_count;
        m_capacity = src.m_count;
        m_minCapacity = 0;
        for (uint64_t i = 0; i < m_count; ++i)
            ::new (static_cast<void*>(m_data + i)) T(src.m_data[i]);
    }

    // Removes every element equal to value, keeping the order of the others.
    void RemoveAll(const T& value)
    {
        uint64_t end = m_count;
        uint64_t i = 0;
        while (i < end)
        {
            if (m_data[i] == value)
            {
                for (uint64_t k = i; k + 1 < end; ++k)
                {
                    using std::swap;
                    swap(m_data[k], m_data[k + 1]);
                }
                --end;
            }
            else
                ++i;
        }
        Erase(m_data + end, m_data + m_count);
    }

    void Destroy()
    {
        fArrayDetail::DestroyRange(m_data, m_count);
        MemFree(m_data);
        m_data = nullptr;
        m_count = m_capacity = m_minCapacity = 0;
    }

private:
    uint64_t m_capacity = 0;
    uint64_t m_minCapacity = 0;
    uint64_t m_count = 0;
    T* m_data = nullptr;
};

// Deletes every owned object of an array of pointers through its virtual destructor, then
// releases the block.
template <typename T>
void fArrayDeleteAll(fArray<T*>& array)
{
    for (T* p : array)
        delete p;
    array.Destroy();
}

template <typename T>
class fLiteArray
{
public:
    using value_type = T;
    // Owns a heap block through a pointer, never inline storage.
    using fRelocatesAsBytes = void;

    fLiteArray() = default;
    fLiteArray(const fLiteArray& other) { Assign(other); }
    fLiteArray(fLiteArray&& other) noexcept : m_capacity(other.m_capacity), m_count(other.m_count), m_data(other.m_data)
    {
        other.m_capacity = other.m_count = 0;
        other.m_data = nullptr;
    }
    ~fLiteArray() { Destroy(); }
    fLiteArray& operator=(const fLiteArray& other)
    {
        Assign(other);
        return *this;
    }

    uint64_t Count() const { return m_count; }
    uint64_t Capacity() const { return m_capacity; }
    T* Data() { return m_data; }
    T& operator[](uint64_t i) { return m_data[i]; }
    const T& operator[](uint64_t i) const { return m_data[i]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

    bool Reserve(uint64_t n)
    {
        return n <= m_capacity || fArrayDetail::SetCapacity(m_capacity, m_count, m_data, n);
    }

    const T* InsertUninitialised(uint64_t index, uint64_t n, const T* value)
    {
        bool ok;
        value = fArrayDetail::InsertUninitialised(m_capacity, m_count, m_data, index, n, value, ok);
        if (!ok)
            fContainerOutOfMemory("fLiteArray growth");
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

    T* Erase(T* first, T* last) { return fArrayDetail::EraseRange(m_data, m_count, first, last); }

    void Resize(uint64_t n) { fArrayDetail::ResizeTo(*this, m_data, m_count, n); }

    // For owners that filled slots [count, n) through Data() themselves (n <= capacity): makes
    // them elements without touching them. Plain element types only.
    void AdoptWritten(uint64_t n)
    {
        static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
        m_count = n;
    }

    // Keeps the block when it is large enough. Self-assignment changes nothing (the plain sequence
    // would copy elements it has just destroyed).
    void Assign(const fLiteArray& src)
    {
        if (&src == this)
            return;
        fArrayDetail::DestroyRange(m_data, m_count);
        m_count = 0;
        if (m_capacity < src.m_count)
        {
            MemFree(m_data);
            m_data = fArrayDetail::AllocBlock<T>(src.m_count);
            if (src.m_count && !m_data)
                fContainerOutOfMemory("fLiteArray assignment");
            m_capacity = src.m_count;
        }
        m_count = src.m_count;
        for (uint64_t i = 0; i < m_count; ++i)
            ::new (static_cast<void*>(m_data + i)) T(src.m_data[i]);
    }

    void Destroy()
    {
        fArrayDetail::DestroyRange(m_data, m_count);
        MemFree(m_data);
        m_data = nullptr;
        m_count = m_capacity = 0;
    }

private:
    uint64_t m_capacity = 0;
    uint64_t m_count = 0;
    T* m_data = nullptr;
};
