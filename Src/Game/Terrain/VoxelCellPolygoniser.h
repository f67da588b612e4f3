// Rebuilds, for one cell, the triangles the mesh extraction would put there, so the exact queries
// test the same interpolated surface without a stored mesh. Lives in the query's frame; the
// vertex buffer is the query's stack array.
#pragma once

#include "Src/Game/Terrain/VoxelBox.h"
#include "Src/Game/Terrain/VoxelCellCaseTable.h"

#include "kestro/src/core/kestromath/fVector.h"

#include <cstdint>

namespace Game::Terrain
{
class VoxelGridView;

struct VoxelCellPolygoniser
{
    // Vertex room of the queries' stack buffers: the largest case plus one.
    static constexpr uint32_t kMaxVertices = 24;

    const VoxelGridView* view;
    VoxelBox bounds;
    const VoxelCellCaseTable* table;
    uint32_t levelShift;
    const VoxelRegularEdge* edges;
    int32_t edgeVectors[3][4];
    const VoxelCellCase* current;
    fVector4* vertices;

    // Null when the table's cases do not fit the stack buffers.
    static bool Init(VoxelCellPolygoniser& p, const VoxelGridView& view, const VoxelBox& bounds,
                     const VoxelCellCaseTable& table, fVector4* vertices);
    // relative 1: vertices relative to the cell min, else absolute voxel coordinates.
    void Polygonise(const int32_t cell[3], uint32_t caseBits, int relative);
};
} // namespace Game::Terrain
