// The storage of the HAL's render-target stack: arrays of counted target references and of
// render-target entries (each with its own reference array), grown to n + n/4 rounded up to a
// multiple of 8 and never shrunk. Invariant: every element below the count holds one reference
// to its non-null object; the elements above it hold none. Objects are counted with AddRef and
// Release. Render thread only, as the stack.
#pragma once

#include "kestro/src/core/memory/fMemory.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace movies
{
// The capacity a count of n needs when it is above the capacity now.
inline uint32_t RenderTargetStorageCapacity(uint32_t n)
{
    return (n + n / 4 + 7) / 8 * 8;
}

template <typename Object>
struct TargetReference
{
    Object* object = nullptr;  // one reference, or null
    uint8_t flag = 0;
    int32_t values[4] = {};
};

template <typename Element>
class RenderTargetStorage
{
public:
    RenderTargetStorage() = default;
    RenderTargetStorage(const RenderTargetStorage&) = delete;
    RenderTargetStorage& operator=(const RenderTargetStorage&) = delete;
    ~RenderTargetStorage() { Destroy(); }

    uint32_t Count() const { return m_count; }
    uint32_t Capacity() const { return m_capacity; }
    bool IsEmpty() const { return m_count == 0; }
    Element& operator[](uint32_t i) { return m_data[i]; }
    const Element& operator[](uint32_t i) const { return m_data[i]; }
    Element& Back() { return m_data[m_count - 1]; }

    // Elements beyond n are destroyed, last first (their references released); new ones are
    // empty. False when the storage could not grow (nothing changed then).
    bool Resize(uint32_t n)
    {
        if (n > m_capacity && !Grow(RenderTargetStorageCapacity(n)))
            return false;
        while (m_count > n)
            m_data[--m_count].~Element();
        for (; m_count < n; ++m_count)
            new (&m_data[m_count]) Element();
        return true;
    }
    // The other's elements, each copied by its own rule (references added before the old ones
    // are released, so copying an array onto itself keeps every object alive).
    bool Copy(const RenderTargetStorage& other)
    {
        if (&other == this)
            return true;
        if (!Resize(other.m_count))
            return false;
        for (uint32_t i = 0; i < m_count; ++i)
            CopyElement(m_data[i], other.m_data[i]);
        return true;
    }
    // Every element destroyed, last first, and the data freed.
    void Destroy()
    {
        while (m_count > 0)
            m_data[--m_count].~Element();
        MemFree(m_data);
        m_data = nullptr;
        m_capacity = 0;
    }

private:
    bool Grow(uint32_t capacity)
    {
        auto* data = static_cast<Element*>(MemAllocAligned(alignof(Element) < 16 ? 16 : alignof(Element), sizeof(Element) * capacity));
        if (!data)
            return false;
        for (uint32_t i = 0; i < m_count; ++i)
        {
            new (&data[i]) Element(std::move(m_data[i]));
            m_data[i].~Element();
        }
        MemFree(m_data);
        m_data = data;
        m_capacity = capacity;
        return true;
    }

    Element* m_data = nullptr;
    uint32_t m_count = 0, m_capacity = 0;
};

// A counted target reference as an element: moving hands the reference over, destruction
// releases it.
template <typename Object>
struct CountedTargetReference : TargetReference<Object>
{
    CountedTargetReference() = default;
    CountedTargetReference(CountedTargetReference&& other) noexcept : TargetReference<Object>(other) { other.object = nullptr; }
    CountedTargetReference(const CountedTargetReference&) = delete;
    CountedTargetReference& operator=(const CountedTargetReference&) = delete;
    ~CountedTargetReference() { Set(nullptr); }
    // The new object gains its reference before the old one loses its own.
    void Set(Object* object)
    {
        if (object)
            object->AddRef();
        if (this->object)
            this->object->Release();
        this->object = object;
    }
};

template <typename Object>
inline void CopyElement(CountedTargetReference<Object>& to, const CountedTargetReference<Object>& from)
{
    to.Set(from.object);
    to.flag = from.flag;
    std::memcpy(to.values, from.values, sizeof to.values);
}

template <typename Object>
using TargetReferenceArray = RenderTargetStorage<CountedTargetReference<Object>>;

// One level of the render-target stack: its target (one reference, or null), the drawing state
// saved when it was pushed, its rectangle and matrix values, its references and four flags.
template <typename Object, typename SavedState>
struct RenderTargetEntry
{
    RenderTargetEntry() = default;
    RenderTargetEntry(RenderTargetEntry&& other) noexcept
        : target(other.target), saved(other.saved), references(), flags{other.flags[0], other.flags[1], other.flags[2], other.flags[3]}
    {
        std::memcpy(values, other.values, sizeof values);
        other.target = nullptr;
        references.Copy(other.references);
        other.references.Destroy();
    }
    RenderTargetEntry(const RenderTargetEntry&) = delete;
    RenderTargetEntry& operator=(const RenderTargetEntry&) = delete;
    ~RenderTargetEntry() { SetTarget(nullptr); }
    void SetTarget(Object* object)
    {
        if (object)
            object->AddRef();
        if (target)
            target->Release();
        target = object;
    }

    Object* target = nullptr;
    SavedState saved{};
    int32_t values[8] = {};
    TargetReferenceArray<Object> references;
    uint8_t flags[4] = {};
};

template <typename Object, typename SavedState>
inline void CopyElement(RenderTargetEntry<Object, SavedState>& to, const RenderTargetEntry<Object, SavedState>& from)
{
    to.SetTarget(from.target);
    to.saved = from.saved;
    std::memcpy(to.values, from.values, sizeof to.values);
    to.references.Copy(from.references);
    std::memcpy(to.flags, from.flags, sizeof to.flags);
}

template <typename Object, typename SavedState>
using RenderTargetEntryArray = RenderTargetStorage<RenderTargetEntry<Object, SavedState>>;
}  // namespace movies
