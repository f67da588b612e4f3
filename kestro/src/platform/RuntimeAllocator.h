// Standard-container storage from the C run time. The platform layer's long-lived records (window
// back ends, thread message queues) outlive the engine heaps and are grown from engine threads, so
// their storage must never come from an engine heap.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

template <typename T>
struct RuntimeAllocator
{
    using value_type = T;
    RuntimeAllocator() = default;
    template <typename U>
    RuntimeAllocator(const RuntimeAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t n)
    {
        void* p = malloc(n * sizeof(T));
        if (!p)
            abort();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { free(p); }
    template <typename U>
    bool operator==(const RuntimeAllocator<U>&) const noexcept
    {
        return true;
    }
};

template <typename T>
using RuntimeVector = std::vector<T, RuntimeAllocator<T>>;
using RuntimeString = std::basic_string<char, std::char_traits<char>, RuntimeAllocator<char>>;
