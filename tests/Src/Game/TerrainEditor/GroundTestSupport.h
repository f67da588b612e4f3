// Terrains for the ground-query tests, made by this project's own writers: a grid filled from a
// signed distance function through an edit view and handed to a terrain manager as a loaded grid;
// a dense copy of its samples; and the brute-force references that triangulate every cell of the
// dense copy and test every lattice edge.
#pragma once

#include "Src/Game/Terrain/VoxelCellCaseTable.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelGridView.h"
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace GroundTest
{
using namespace Game::Terrain;

// The largest of three distances: the intersection of three half-spaces.
inline float Box3(float a, float b, float c) { return std::fmax(a, std::fmax(b, c)); }

// Signed distance in metres: negative inside the ground.
using Shape = std::function<float(float x, float y, float z)>;

struct Dense
{
    VoxelBox bounds;
    float size = 1.0f;
    std::vector<int8_t> values;     // x fastest, then y, then z
    std::vector<uint64_t> positive;  // per row (y, z), y fastest: bit x set where the sample is > 0

    int32_t Ext(int a) const { return bounds.max[a] - bounds.min[a]; }
    bool Inside(int64_t x, int64_t y, int64_t z) const
    {
        return x >= bounds.min[0] && x < bounds.max[0] && y >= bounds.min[1] && y < bounds.max[1] && z >= bounds.min[2] &&
               z < bounds.max[2];
    }
    // Steps between neighbours along y and z in values (x steps by one).
    ptrdiff_t StrideY() const { return ptrdiff_t(Ext(0)); }
    ptrdiff_t StrideZ() const { return ptrdiff_t(Ext(0)) * Ext(1); }
    size_t Index(int64_t x, int64_t y, int64_t z) const
    {
        return size_t(x - bounds.min[0]) + size_t(Ext(0)) * (size_t(y - bounds.min[1]) + size_t(Ext(1)) * size_t(z - bounds.min[2]));
    }
    int8_t At(int64_t x, int64_t y, int64_t z) const { return values[Index(x, y, z)]; }
    // Rows of at most 64 voxels: the sign rows that the edge walk compares whole.
    void MarkSides()
    {
        positive.assign(size_t(Ext(1)) * size_t(Ext(2)), 0);
        for (size_t row = 0; row < positive.size(); ++row)
            for (int32_t x = 0; x < Ext(0); ++x)
                positive[row] |= uint64_t(values[row * size_t(Ext(0)) + size_t(x)] > 0) << x;
    }
};

// A terrain manager holding one terrain (entity kEntity) whose grid is filled from the shape.
struct GroundTerrain
{
    static constexpr EntityID kEntity = 7;

    std::unique_ptr<VoxelTerrainComponentManager> manager = std::make_unique<VoxelTerrainComponentManager>();
    Dense dense;

    const VoxelGrid& Grid() const { return *manager->GetVoxelTerrain(kEntity)->Grid(); }
    const VoxelCellCaseTable& Regular() const { return *manager->MeshTables().regular; }
};

inline int8_t SampleOf(float distanceVoxels)
{
    const float v = std::nearbyint(distanceVoxels * 63.5f);
    return int8_t(std::clamp(v, -127.0f, 127.0f));
}

// Blocks nx × ny × nz of edge `edge` at the voxel size; samples = distance · 63.5 per voxel.
inline void MakeGroundTerrain(GroundTerrain& t, const Shape& shape, uint32_t nx, uint32_t ny, uint32_t nz,
                              uint32_t edge, float size)
{
    VoxelGrid* grid = VoxelGrid::Create(VoxelGridDesc{nx, ny, nz, edge, size}, &t.manager->CornerTable());
    ASSERT_NE(grid, nullptr);
    const VoxelBox b = grid->Bounds();
    {
        VoxelEditView edit(*grid, b, kVoxelWriteAttributes);
        for (int32_t z = b.min[2]; z < b.max[2]; ++z)
            for (int32_t y = b.min[1]; y < b.max[1]; ++y)
                for (int32_t x = b.min[0]; x < b.max[0]; ++x)
                {
                    const int8_t s = SampleOf(shape(float(x) * size, float(y) * size, float(z) * size) / size);
                    if (s != 127)
                    {
                        const int32_t p[3] = {x, y, z};
                        ASSERT_TRUE(edit.WriteSample(p, s));
                    }
                }
    }
    t.manager->StorePendingLoad(GroundTerrain::kEntity, grid, 5);
    VoxelTerrainSpec spec{};
    spec.initialFill = -1;
    ASSERT_TRUE(t.manager->AddTerrain(GroundTerrain::kEntity, &spec, nullptr));
    ASSERT_EQ(t.manager->GetVoxelTerrain(GroundTerrain::kEntity)->Grid(), grid);
    t.dense.bounds = b;
    t.dense.size = size;
    t.dense.values.resize(size_t(t.dense.Ext(0)) * t.dense.Ext(1) * t.dense.Ext(2));
    for (int32_t z = b.min[2]; z < b.max[2]; ++z)
        for (int32_t y = b.min[1]; y < b.max[1]; ++y)
            for (int32_t x = b.min[0]; x < b.max[0]; ++x)
            {
                const int32_t p[3] = {x, y, z};
                t.dense.values[t.dense.Index(x, y, z)] = grid->ReadSample(p);
            }
    ASSERT_LE(t.dense.Ext(0), 64);
    t.dense.MarkSides();
}

// ---- brute-force references over the dense copy ------------------------------------------------

struct Vec
{
    float x, y, z;
};

// The triangles of one cell (origin o) from the dense samples, in metres. The corners and edge ends
// are read at fixed offsets from the cell's origin in the flat copy.
inline void DenseCellTriangles(const Dense& d, const VoxelCellCaseTable& table, const int64_t o[3],
                               std::vector<Vec>& triangles)
{
    triangles.clear();
    const ptrdiff_t sy = d.StrideY(), sz = d.StrideZ();
    const int8_t* const cell = d.values.data() + d.Index(o[0], o[1], o[2]);
    const uint32_t caseBits = uint32_t(cell[0] > 0) | uint32_t(cell[sz] > 0) << 1 | uint32_t(cell[sy] > 0) << 2 |
                              uint32_t(cell[sy + sz] > 0) << 3 | uint32_t(cell[1] > 0) << 4 | uint32_t(cell[1 + sz] > 0) << 5 |
                              uint32_t(cell[1 + sy] > 0) << 6 | uint32_t(cell[1 + sy + sz] > 0) << 7;
    if (caseBits == 0 || caseBits == 255)
        return;
    const VoxelCellCase& cs = table.Case(caseBits);
    Vec vertices[32];
    for (uint64_t i = 0; i < cs.vertexCount; ++i)
    {
        const VoxelRegularEdge& e = kVoxelRegularEdgeTable[cs.edgeIds[i]];
        const int axis = e.code & 15;  // 0 z, 1 y, 2 x
        const int64_t s[3] = {o[0] + e.dx, o[1] + e.dy, o[2] + e.dz};
        const int64_t t[3] = {s[0] + (axis == 2), s[1] + (axis == 1), s[2] + (axis == 0)};
        const int8_t* const at = cell + e.dx + e.dy * sy + e.dz * sz;
        const int8_t a = at[0], b = at[axis == 2 ? 1 : (axis == 1 ? sy : sz)];
        const float fa = std::fabs(float(a) / 127.0f), fb = std::fabs(float(b) / 127.0f);
        const float f = fa + fb > 0.0f ? fa / (fa + fb) : 0.0f;
        vertices[i] = Vec{(float(s[0]) * (1.0f - f) + float(t[0]) * f) * d.size,
                          (float(s[1]) * (1.0f - f) + float(t[1]) * f) * d.size,
                          (float(s[2]) * (1.0f - f) + float(t[2]) * f) * d.size};
    }
    for (uint64_t i = 0; i < cs.indexCount; ++i)
        triangles.push_back(vertices[cs.indices[i]]);
}

// Signed height from p to the triangle on p's vertical line, when the triangle faces up and the
// line passes through it.
inline bool UpwardHeightOver(const Vec& a, const Vec& b, const Vec& c, float px, float pz, float& h)
{
    const float ny = (b.z - a.z) * (c.x - a.x) - (b.x - a.x) * (c.z - a.z);
    if (!(ny > 1.1920929e-7f))
        return false;
    const float dax = a.x - px, daz = a.z - pz, dbx = b.x - px, dbz = b.z - pz, dcx = c.x - px, dcz = c.z - pz;
    const float wa = dcx * dbz - dbx * dcz, wb = dax * dcz - dcx * daz, wc = dbx * daz - dax * dbz;
    if (!(wa >= 0.0f && wb >= 0.0f && wc >= 0.0f))
        return false;
    h = (wa * a.y + wb * b.y + wc * c.y) / (wa + wb + wc);
    return true;
}

struct ColumnAnswer
{
    bool any = false;        // some upward triangle on the line
    float nearest = FLT_MAX; // its height minus p.y, smallest in size
};

// Every cell of p's column whose y lies in [yFrom, yTo) (cells wholly in the grid).
inline ColumnAnswer DenseColumn(const Dense& d, const VoxelCellCaseTable& table, float px, float py, float pz,
                                int64_t yFrom, int64_t yTo)
{
    ColumnAnswer out;
    const int64_t cx = int64_t(std::floor(px / d.size)), cz = int64_t(std::floor(pz / d.size));
    // A cell lies wholly in the grid when both its lowest and highest corners do.
    if (!d.Inside(cx, d.bounds.min[1], cz) || !d.Inside(cx + 1, d.bounds.min[1], cz + 1))
        return out;
    const int64_t y0 = std::max<int64_t>(yFrom, d.bounds.min[1]), y1 = std::min<int64_t>(yTo, int64_t(d.bounds.max[1]) - 1);
    std::vector<Vec> tris;
    for (int64_t y = y0; y < y1; ++y)
    {
        const int64_t o[3] = {cx, y, cz};
        DenseCellTriangles(d, table, o, tris);
        for (size_t i = 0; i + 2 < tris.size(); i += 3)
        {
            float h;
            if (UpwardHeightOver(tris[i], tris[i + 1], tris[i + 2], px, pz, h))
            {
                out.any = true;
                if (std::fabs(h - py) < std::fabs(out.nearest))
                    out.nearest = h - py;
            }
        }
    }
    return out;
}

struct DenseEdge
{
    int64_t start[3];
    int axis;  // 0 z, 1 y, 2 x
    int kind;  // 1 empty start, 2 solid start
    float height;
    float mid[3];
};

// The crossing of the edge from (x, y, z) along axis, a the sample at its start and b at its end.
inline DenseEdge MakeDenseEdge(int64_t x, int64_t y, int64_t z, int axis, int8_t a, int8_t b, float size)
{
    const int64_t ex = x + (axis == 2), ey = y + (axis == 1), ez = z + (axis == 0);
    const float fa = std::fabs(float(a) / 127.0f), fb = std::fabs(float(b) / 127.0f);
    const float t = fa / (fa + fb);
    return DenseEdge{{x, y, z}, axis, a > 0 ? 1 : 2, (float(y) * (1.0f - t) + float(ey) * t) * size,
                     {float(x + ex) * 0.5f * size, float(y + ey) * 0.5f * size, float(z + ez) * 0.5f * size}};
}

// Calls f(edge) for every lattice edge with a start in the closed box and both ends in the grid
// whose samples lie on different sides, z outermost, then y, x and the axis, until f answers
// false. The box is clipped to the grid's voxels once; an edge's far end is in the grid unless its
// start lies on the grid's last layer along the edge's axis. A row's sign changes along each axis
// come from comparing whole sign rows; only the crossings read their samples.
template <typename F>
void ForEachDenseEdge(const Dense& d, const int64_t lo[3], const int64_t hi[3], F&& f)
{
    const int64_t x0 = std::max<int64_t>(lo[0], d.bounds.min[0]), x1 = std::min<int64_t>(hi[0], int64_t(d.bounds.max[0]) - 1);
    const int64_t y0 = std::max<int64_t>(lo[1], d.bounds.min[1]), y1 = std::min<int64_t>(hi[1], int64_t(d.bounds.max[1]) - 1);
    const int64_t z0 = std::max<int64_t>(lo[2], d.bounds.min[2]), z1 = std::min<int64_t>(hi[2], int64_t(d.bounds.max[2]) - 1);
    if (x0 > x1 || y0 > y1 || z0 > z1)
        return;
    const int64_t yLast = int64_t(d.bounds.max[1]) - 1, zLast = int64_t(d.bounds.max[2]) - 1;
    const int64_t bx = d.bounds.min[0], by = d.bounds.min[1], bz = d.bounds.min[2];
    const int32_t nx = d.Ext(0), ny = d.Ext(1);
    // Starts x0 … x1 as row bits; along x the far end must be in the row too.
    const uint64_t starts = (~uint64_t(0) >> (63 - (x1 - bx))) & (~uint64_t(0) << (x0 - bx));
    const uint64_t xEnds = nx >= 64 ? ~uint64_t(0) >> 1 : (uint64_t(1) << (nx - 1)) - 1;
    const ptrdiff_t sy = d.StrideY(), sz = d.StrideZ();
    const float size = d.size;
    const uint64_t* const sides = d.positive.data();
    const int8_t* const values = d.values.data();
    for (int64_t z = z0; z <= z1; ++z)
        for (int64_t y = y0; y <= y1; ++y)
        {
            const size_t row = size_t(y - by) + size_t(ny) * size_t(z - bz);
            const uint64_t p = sides[row];
            const uint64_t alongZ = z < zLast ? (p ^ sides[row + size_t(ny)]) & starts : 0;
            const uint64_t alongY = y < yLast ? (p ^ sides[row + 1]) & starts : 0;
            const uint64_t alongX = (p ^ (p >> 1)) & starts & xEnds;
            const int8_t* const v = values + row * size_t(nx);
            for (uint64_t bits = alongZ | alongY | alongX; bits; bits &= bits - 1)
            {
                const int i = __builtin_ctzll(bits);
                const uint64_t bit = uint64_t(1) << i;
                const int64_t x = bx + i;
                const int8_t a = v[i];
                if ((alongZ & bit) && !f(MakeDenseEdge(x, y, z, 0, a, v[i + sz], size)))
                    return;
                if ((alongY & bit) && !f(MakeDenseEdge(x, y, z, 1, a, v[i + sy], size)))
                    return;
                if ((alongX & bit) && !f(MakeDenseEdge(x, y, z, 2, a, v[i + 1], size)))
                    return;
            }
        }
}

// Every such edge, in the same order.
inline std::vector<DenseEdge> DenseEdges(const Dense& d, const int64_t lo[3], const int64_t hi[3])
{
    std::vector<DenseEdge> out;
    ForEachDenseEdge(d, lo, hi, [&](const DenseEdge& e) {
        out.push_back(e);
        return true;
    });
    return out;
}
} // namespace GroundTest
