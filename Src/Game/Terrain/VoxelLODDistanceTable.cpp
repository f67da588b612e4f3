// Distance rings of the LOD trees: doubling intervals from the first ring, squared once here so
// the refinement compares against squared focus distances.
#include "Src/Game/Terrain/VoxelLODDistanceTable.h"

#include "kestro/src/core/memory/fMemory.h"

#include <cstddef>

namespace Game::Terrain
{
namespace
{
float* AllocDistanceArray(uint32_t n)
{
    // A 32-bit count cannot wrap a 64-bit byte size; a count the heap cannot serve gives null.
    static_assert(sizeof(size_t) >= 8);
    return static_cast<float*>(MemAllocAligned(16, size_t(n) * sizeof(float)));
}
} // namespace

VoxelLODDistanceTable::VoxelLODDistanceTable(float firstDistance, float interval, float hysteresisBand,
                                             uint32_t levelCount_)
    : levelCount(levelCount_)
{
    split = AllocDistanceArray(levelCount);
    merge = AllocDistanceArray(levelCount);
    if (!split || !merge)
    {
        MemFree(split);
        MemFree(merge);
        split = merge = nullptr;
        return;
    }
    constexpr float kFloatMax = 3.4028235e38f;
    const float h = hysteresisBand * 0.5f;
    float d = firstDistance;
    float step = 1.0f;
    for (uint32_t i = 0; i < levelCount; ++i)
    {
        const float inner = d - h;
        const float outer = d + h;
        split[i] = i == 0 ? -kFloatMax : inner * inner;
        merge[i] = i + 1 == levelCount ? kFloatMax : outer * outer;
        d = d + step * interval;
        step = step * 2.0f;
    }
}

VoxelLODDistanceTable::~VoxelLODDistanceTable()
{
    MemFree(split);
    MemFree(merge);
}
} // namespace Game::Terrain
