// The three sorts of the terrain core over one quicksort.
#include "Src/Game/Terrain/VoxelSort.h"

namespace Game::Terrain
{
namespace
{
// Has to stay strict, false for equal points: the partition scans stop at entries equal to the
// pivot, which keeps them inside the range.
template <typename Edit>
bool EditPointLess(const Edit& a, const Edit& b)
{
    if (a.x != b.x)
        return a.x < b.x;
    if (a.y != b.y)
        return a.y < b.y;
    return a.z < b.z;
}
} // namespace

void SortSampleEdits(VoxelSampleEdit* first, VoxelSampleEdit* last)
{
    // The range is half-open, so first == last gives count 0 and nothing moves.
    detail::VoxelQuickSort(first, last - first, EditPointLess<VoxelSampleEdit>);
}

void SortAttributeEdits(VoxelAttributeEdit* first, VoxelAttributeEdit* last)
{
    detail::VoxelQuickSort(first, last - first, EditPointLess<VoxelAttributeEdit>);
}

void SortChildDistances(VoxelChildDistance* first, VoxelChildDistance* last)
{
    // Only value[0] is compared; item travels along with its key.
    detail::VoxelQuickSort(first, last - first,
                           [](const VoxelChildDistance& a, const VoxelChildDistance& b) { return a.value[0] < b.value[0]; });
}
} // namespace Game::Terrain
