// In-place sorting of contiguous ranges: an unstable median-of-three quicksort that hands ranges
// under 16 elements to a stable insertion sort. The recursion always descends into the smaller
// part and loops on the larger, so the stack depth stays below log2(n) whatever the data.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace fSort
{
template <typename T>
inline void Swap(T& a, T& b)
{
    T tmp(std::move(a));
    a = std::move(b);
    b = std::move(tmp);
}

// Stable: an element only moves past elements it strictly goes before.
template <typename T, typename Less>
void InsertionSort(T* first, T* last, Less less)
{
    if (last - first < 2)
        return;
    for (T* it = first + 1; it != last; ++it)
    {
        if (!less(*it, *(it - 1)))
            continue;
        T tmp(std::move(*it));
        T* hole = it;
        do
        {
            *hole = std::move(*(hole - 1));
            --hole;
        } while (hole != first && less(tmp, *(hole - 1)));
        *hole = std::move(tmp);
    }
}

template <typename T>
struct DefaultLess;

template <typename T, typename Less>
void QuickSort(T* first, T* last, Less less)
{
    // With plain numbers in their natural order the scans need no bounds: the pivot is the value
    // of an element of the range, and after each exchange the element behind i is not above it
    // and the one past j not below it, so the scans stop where the bound would have stopped them.
    // A caller's ordering gets the bounds, in case it is not consistent.
    constexpr bool kSentinels = std::is_arithmetic_v<T> && std::is_same_v<Less, DefaultLess<T>>;
    for (;;)
    {
        ptrdiff_t n = last - first;
        if (n < 16)
        {
            InsertionSort(first, last, less);
            return;
        }
        T* mid = first + n / 2;
        T* back = last - 1;
        // hi is the larger of middle and last (last when equal), lo the other.
        T* hi = less(*back, *mid) ? mid : back;
        T* lo = hi == mid ? back : mid;
        T* pick = less(*hi, *first) ? hi : (!less(*lo, *first) ? lo : first);
        // The pivot is a copy: partitioning swaps the element it came from.
        T pivot(*pick);
        T* i = first;
        T* j = back;
        while (j >= i)
        {
            while ((kSentinels || i <= j) && less(*i, pivot))
                ++i;
            while ((kSentinels || j >= i) && less(pivot, *j))
                --j;
            if (i > j)
                break;
            Swap(*i, *j);
            ++i;
            --j;
        }
        T* leftEnd = j + 1;
        if (leftEnd - first < last - i)
        {
            QuickSort(first, leftEnd, less);
            first = i;
        }
        else
        {
            QuickSort(i, last, less);
            last = leftEnd;
        }
    }
}

template <typename T>
struct DefaultLess
{
    bool operator()(const T& a, const T& b) const { return a < b; }
};

template <typename T>
void QuickSort(T* first, T* last)
{
    QuickSort(first, last, DefaultLess<T>());
}
} // namespace fSort
