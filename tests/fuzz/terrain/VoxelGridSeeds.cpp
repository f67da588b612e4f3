// Writes the seed corpus of fuzz_voxel_grid with the grid's own writer: new grids of a few shapes,
// a grid with a sculpted surface, flat ground from a box fill and one from heights.
// Usage: fuzz_voxel_grid_seeds <folder>
#include "FuzzEngineMemory.h"
#include "FuzzSeeds.h"
#include "Src/Game/Terrain/VoxelCellCornerTable.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelGridView.h"
#include "Src/Game/Terrain/VoxelValueStream.h"

#include <vector>

using namespace Game::Terrain;

namespace
{
std::vector<uint8_t> Saved(const VoxelGrid& g)
{
    VoxelMemoryValueWriter w;
    g.Save(w);
    return std::vector<uint8_t>(w.Bytes().begin(), w.Bytes().end());
}
} // namespace

int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    FuzzStartEngineMemory();
    VoxelCellCornerTable table;
    VoxelCellCornerTable::Build(table);
    std::vector<std::vector<uint8_t>> seeds;
    for (const VoxelGridDesc& d : {VoxelGridDesc{1, 1, 1, 2, 1.0f}, VoxelGridDesc{2, 1, 2, 8, 0.5f}, VoxelGridDesc{3, 1, 2, 4, 2.0f}})
    {
        VoxelGrid* g = VoxelGrid::Create(d, &table);
        seeds.push_back(Saved(*g));
        delete g;
    }
    VoxelGrid* g = VoxelGrid::Create(VoxelGridDesc{2, 1, 1, 8, 1.0f}, &table);
    {
        VoxelEditView e(*g, VoxelBox::Make(-3, -2, -2, 3, 2, 2), 0x1234);
        for (int32_t x = -3; x < 3; ++x)
            for (int32_t z = -2; z < 2; ++z)
            {
                const int32_t p[3] = {x, 0, z};
                e.WriteSample(p, int8_t(-10 * (x + 4)));
            }
    }
    seeds.push_back(Saved(*g));
    g->FillBox(VoxelBox::Make(-8, -4, -4, 8, 1, 4), 5, 6, 0);
    seeds.push_back(Saved(*g));
    std::vector<float> heights(16 * 8);
    for (size_t i = 0; i < heights.size(); ++i)
        heights[i] = float(i % 5) * 0.4f - 1.0f;
    g->FillFromHeights(heights.data(), nullptr);
    seeds.push_back(Saved(*g));
    delete g;
    return FuzzWriteSeeds(argv[1], seeds);
}
