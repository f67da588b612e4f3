// The terrain core's in-place sorts: quicksort on the median of the first, middle and last
// entries, insertion sort below 16 entries. Not stable: equal keys come out in no set order.
#pragma once

#include "Src/Game/Terrain/TerrainEditRecord.h"

#include <cstdint>
#include <utility>

namespace Game::Terrain
{
// A LOD child ordered by its distance to the focus: value[0] is the key.
struct VoxelChildDistance
{
    uint32_t item;
    alignas(16) float value[4];
};

namespace detail
{
constexpr int64_t kVoxelSortInsertionLimit = 16;

template <typename T, typename Less>
void VoxelInsertionSort(T* first, int64_t count, Less less)
{
    for (int64_t i = 1; i < count; ++i)
    {
        T v = std::move(first[i]);
        int64_t j = i;
        for (; j > 0 && less(v, first[j - 1]); --j)
            first[j] = std::move(first[j - 1]);
        first[j] = std::move(v);
    }
}

// Recurses into the smaller part and loops on the larger, so the stack stays logarithmic even on
// inputs that defeat the median of three.
template <typename T, typename Less>
void VoxelQuickSort(T* first, int64_t count, Less less)
{
    while (count >= kVoxelSortInsertionLimit)
    {
        T* a = first;
        T* m = first + count / 2;
        T* b = first + count - 1;
        // Order the three samples in place; the median lands in the middle.
        if (less(*m, *a))
            std::swap(*m, *a);
        if (less(*b, *m))
        {
            std::swap(*b, *m);
            if (less(*m, *a))
                std::swap(*m, *a);
        }
        const T pivot = *m;
        // Hoare partition: [first, i) <= pivot, (j, last] >= pivot; the sentinels at both ends
        // keep the scans inside the range.
        int64_t i = 0;
        int64_t j = count - 1;
        for (;;)
        {
            while (less(first[i], pivot))
                ++i;
            while (less(pivot, first[j]))
                --j;
            if (i >= j)
                break;
            std::swap(first[i], first[j]);
            ++i;
            --j;
        }
        const int64_t leftCount = j + 1;
        const int64_t rightCount = count - leftCount;
        if (leftCount < rightCount)
        {
            VoxelQuickSort(first, leftCount, less);
            first += leftCount;
            count = rightCount;
        }
        else
        {
            VoxelQuickSort(first + leftCount, rightCount, less);
            count = leftCount;
        }
    }
    VoxelInsertionSort(first, count, less);
}
} // namespace detail

// Ascending by (x, y, z), x most significant, signed.
void SortSampleEdits(VoxelSampleEdit* first, VoxelSampleEdit* last);
void SortAttributeEdits(VoxelAttributeEdit* first, VoxelAttributeEdit* last);
// Ascending by value[0].
void SortChildDistances(VoxelChildDistance* first, VoxelChildDistance* last);
} // namespace Game::Terrain
