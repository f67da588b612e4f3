// Where surface and transition extraction write: vertex arrays in the caller's format and 16-bit
// indices that count from the vertex count the call started at. A call that would not fit the
// capacities writes nothing, so the arrays are never overrun.
#pragma once

#include "Src/Game/Terrain/VoxelBox.h"

#include <cstdint>

namespace Game::Terrain
{
class VoxelGridView;

// A vertex before it is placed: its edge's lower end in steps from the region min, and the edge's
// code (16·length + axis code, axis code 0 = z, 1 = y, 2 = x).
struct VoxelPackedVertex
{
    uint8_t x, y, z, code;
};

enum : int32_t
{
    kVoxelMeshPositions = 0,
    kVoxelMeshNormals = 1,
    kVoxelMeshNormalsAndAttributes = 3,
};

struct VoxelMeshOutput
{
    float* positions;      // x, y, z per vertex
    uint32_t* normals;     // bytes z, y, x, w in memory order, each component·127 + 127
    uint32_t* attributes;  // B attributes interpolated per byte
    uint64_t vertexCount;
    uint64_t capacity;
    int32_t format;  // 0 positions, 1 and normals, 3 and attributes; other values write no vertex data
    uint16_t* indices;
    uint64_t indexCount;
    uint64_t indexCapacity;

    // Places count packed vertices (steps of s voxels from region min) on the surface and stores
    // them from index vertexCount on; the caller advances vertexCount.
    void FinishVertices(const VoxelGridView& view, const VoxelBox& region, const VoxelPackedVertex* packed, uint64_t count,
                        uint32_t s);
};
} // namespace Game::Terrain
