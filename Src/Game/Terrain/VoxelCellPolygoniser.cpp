/*
 * Turns a cell's corner signs into surface vertices: Init binds the view, case table and output
 * buffer, then each Polygonise call picks a case and places one vertex per listed edge. Init must
 * have returned true first, and what it points to must outlive the object. Each call overwrites
 * the vertices and current case of the last.
 */
#include "Src/Game/Terrain/VoxelCellPolygoniser.h"

#include "Src/Game/Terrain/VoxelGridView.h"

namespace Game::Terrain
{
bool VoxelCellPolygoniser::Init(VoxelCellPolygoniser& p, const VoxelGridView& view, const VoxelBox& bounds,
                                const VoxelCellCaseTable& table, fVector4* vertices)
{
    // Polygonise indexes with eight case bits, so 256 cases must exist; at most 23 vertices pass.
    if (table.caseCount < 256 || table.largestVertexCount + 1 > kMaxVertices)
        return false;
    p.view = &view;
    p.bounds = bounds;
    p.table = &table;
    p.levelShift = 0;
    p.edges = kVoxelRegularEdgeTable;
    // Rows follow the axis codes 0 = z, 1 = y, 2 = x; their one-voxel length matches levelShift 0.
    const int32_t vectors[3][4] = {{0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k)
            p.edgeVectors[i][k] = vectors[i][k];
    p.current = nullptr;
    p.vertices = vertices;
    return true;
}

void VoxelCellPolygoniser::Polygonise(const int32_t cell[3], uint32_t caseBits, int relative)
{
    const float base[3] = {relative == 1 ? float(cell[0]) : 0.0f, relative == 1 ? float(cell[1]) : 0.0f,
                           relative == 1 ? float(cell[2]) : 0.0f};
    current = &table->cases[caseBits & 255u];
    for (uint64_t i = 0; i < current->vertexCount; ++i)
    {
        const VoxelRegularEdge& e = edges[current->edgeIds[i]];
        const int32_t* v = edgeVectors[e.code & 15u];
        int32_t start[3] = {cell[0] + (int32_t(e.dx) << levelShift), cell[1] + (int32_t(e.dy) << levelShift),
                            cell[2] + (int32_t(e.dz) << levelShift)};
        int32_t end[3] = {start[0] + v[0], start[1] + v[1], start[2] + v[2]};
        for (int k = 0; k < 3; ++k)
        {
            // The bounds' max is exclusive: with bounds 0 to 16, an end at 16 is clamped to 15.
            const int32_t lo = bounds.min[k], hi = bounds.max[k] - 1;
            start[k] = start[k] < lo ? lo : (start[k] > hi ? hi : start[k]);
            end[k] = end[k] < lo ? lo : (end[k] > hi ? hi : end[k]);
        }
        VoxelEdgeHit hit;
        float out[3];
        if (view->FindEdgeCrossing(start, end, hit))
        {
            for (int k = 0; k < 3; ++k)
                out[k] = (float(hit.a[k]) - base[k]) * (1.0f - hit.t) + (float(hit.b[k]) - base[k]) * hit.t;
        }
        else
        {
            // Without a crossing, the clamped edge's midpoint keeps vertex i in step with edge i.
            for (int k = 0; k < 3; ++k)
                out[k] = ((float(start[k]) - base[k]) + (float(end[k]) - base[k])) * 0.5f;
        }
        vertices[i] = fVector4(out[0], out[1], out[2], 1.0f);
    }
}
} // namespace Game::Terrain
