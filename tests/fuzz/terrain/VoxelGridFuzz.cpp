// Reads arbitrary bytes as a voxel grid stream (version, then the grid). Any input must load or
// give no grid, building only what it holds; a loaded grid must save back to the stream it was
// read from, and its walks, gathers, queries and an edit must run on whatever shape it has.
#include "FuzzEngineMemory.h"
#include "Src/Game/Terrain/VoxelCellCornerTable.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelGridView.h"
#include "Src/Game/Terrain/VoxelValueStream.h"

#include <cstdlib>
#include <cstring>

using namespace Game::Terrain;

namespace
{
VoxelCellCornerTable g_table;

struct CountCells : VoxelRecordConsumer<VoxelCellRecord>
{
    uint64_t n = 0;
    uint32_t Consume(const VoxelCellRecord*, uint32_t count, uint32_t) override
    {
        n += count;
        return count;
    }
};

struct CountEdges : VoxelRecordConsumer<VoxelEdgeCrossing>
{
    uint64_t n = 0;
    uint32_t Consume(const VoxelEdgeCrossing*, uint32_t count, uint32_t) override
    {
        n += count;
        return count;
    }
};

// A point inside the bounds, up to k voxels in from the min corner (reads and writes require it).
void PointNearMin(const VoxelBox& b, int32_t k, int32_t p[3])
{
    for (int a = 0; a < 3; ++a)
        p[a] = b.min[a] + (k < b.max[a] - b.min[a] ? k : b.max[a] - b.min[a] - 1);
}

void Exercise(VoxelGrid& g)
{
    const VoxelBox& b = g.Bounds();
    // A small region at the grid's min corner, reaching past it.
    const VoxelBox region = VoxelBox::Make(b.min[0] - 2, b.min[1] - 2, b.min[2] - 2, b.min[0] + 6, b.min[1] + 6, b.min[2] + 6);
    {
        VoxelReadView v(g, region);
        CountCells cells;
        v.CollectBlocksInRegion(cells, region, 1);
        CountEdges edges;
        v.CollectEdgeCrossings(edges, region);
        int32_t p[3];
        PointNearMin(b, 1, p);
        (void)v.SampleGradient(p);
    }
    (void)g.HasDetailInRegion(region);
    int32_t shapeClass;
    const fVector3 centre(float(b.min[0] + 2) * g.VoxelSize(), float(b.min[1] + 2) * g.VoxelSize(),
                          float(b.min[2] + 2) * g.VoxelSize());
    (void)g.CoarseSphereTest(centre, 3.0f * g.VoxelSize(), shapeClass);
    VoxelCoarseHit hit;
    (void)g.CoarseRayCast(centre, fVector3(1.0f, -1.0f, 0.5f), 8.0f * g.VoxelSize(), hit);
    {
        VoxelEditView e(g, region, 0);
        int32_t p[3];
        PointNearMin(b, 2, p);
        VoxelSample old;
        e.WriteSample(p, g.ReadSample(p) > 0 ? -40 : 40, &old);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartEngineMemory();
    VoxelCellCornerTable::Build(g_table);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VoxelMemoryValueReader reader(data, size);
    if (reader.ReadUInt(32) != 1)
        return 0;
    VoxelGrid* grid = VoxelGrid::Load(reader, &g_table);
    if (!grid)
        return 0;
    // What was read saves back to the same bytes (values the writer would never write, such as
    // -128 samples, are the only exception and are clamped on load).
    VoxelMemoryValueWriter writer;
    grid->Save(writer);
    VoxelMemoryValueReader again(writer.Bytes().Data(), writer.Bytes().Count());
    again.ReadUInt(32);
    VoxelGrid* reloaded = VoxelGrid::Load(again, &g_table);
    if (!reloaded)
        std::abort();
    VoxelMemoryValueWriter second;
    reloaded->Save(second);
    if (second.Bytes().Count() != writer.Bytes().Count() ||
        std::memcmp(second.Bytes().Data(), writer.Bytes().Data(), size_t(writer.Bytes().Count())) != 0)
        std::abort();
    delete reloaded;
    Exercise(*grid);
    delete grid;
    return 0;
}
