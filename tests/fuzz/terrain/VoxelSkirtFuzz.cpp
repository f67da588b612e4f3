// Reads arbitrary bytes as a "voxelskirt" resource: a 104-byte resident record followed by its data
// block (the record's size field is the block's real length, as the loader allocates it). The
// checked fix-up must refuse whatever would leave the block; an accepted record's arrays, lists,
// points and names are all read, and a square one serves a height source. Built with
// KESTRO_FUZZ_SEED_WRITER it writes resources made by the project's writer as seeds.
#include "FuzzEngineMemory.h"
#include "Src/Game/Terrain/World/VoxelTerrainHeightSource.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/VoxelSkirtResourceType.h"

#include <cstdint>
#include <cstring>

#ifdef KESTRO_FUZZ_SEED_WRITER
#include "FuzzSeeds.h"
#include "tools/kestro_archive/VoxelSkirtWriter.h"

// Seeds and inputs share one layout, the resident record followed directly by its data block. The
// fuzz entry copies the record, replaces its size and buffer fields with those of a fresh
// allocation, and copies the rest of the input into it. Only after VoxelSkirtFixUp accepts the
// record are its fields used as pointers, and the values read through them go into a volatile
// sink. The block is freed after both outcomes, once nothing reads from it any more.
int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::vector<std::vector<uint8_t>> seeds;
    auto add = [&](const VoxelSkirtDescription& d) {
        VoxelSkirtImage image;
        if (!WriteVoxelSkirt(d, image))
            return;
        std::vector<uint8_t> seed = image.resident;
        seed.insert(seed.end(), image.block.begin(), image.block.end());
        seeds.push_back(seed);
    };
    VoxelSkirtDescription d;
    d.width = d.depth = 4;
    d.cellSize = 32.0f;
    // The 16 passes match the 4 by 4 size, giving one height and four colour bytes per cell. The
    // largest colour value is 15 * 16 + 3 = 243, so none wraps in a byte.
    for (int i = 0; i < 16; ++i)
    {
        d.heights.push_back(float(i * 3));
        for (int c = 0; c < 4; ++c)
            d.colours.push_back(uint8_t(i * 16 + c));
    }
    d.names = {"Tree", "Rock"};
    // The trailing numbers here and in the radius list are positions in d.names, 0 for Tree and 1
    // for Rock.
    d.lists.push_back({{{100, 0, 100, 0.5f}, {-90, 0, 40, 1.0f}}, 0, 1});
    d.radiusLists.push_back({{{5, 1, 5, 3.0f}}, 1});
    add(d);
    // The lists refer to names by index, so they are cleared together with the names; this second
    // seed keeps only the grid of heights and colours.
    d.lists.clear();
    d.radiusLists.clear();
    d.names.clear();
    add(d);
    VoxelSkirtDescription empty;
    add(empty);
    return FuzzWriteSeeds(argv[1], seeds);
}
#else
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStartEngineMemory();
    if (size < sizeof(VoxelSkirtRecord))
        return 0;
    VoxelSkirtRecord record;
    std::memcpy(&record, data, sizeof(record));
    // Whatever size and buffer the input held in these two fields is overwritten, so the fix-up
    // works from the true length and a real allocation.
    record.request.byteSize = size - sizeof(record);
    // An input that is exactly one record has a block size of 0; 16 bytes are allocated then,
    // while byteSize stays 0.
    record.request.buffer = MemAllocAligned(16, record.request.byteSize ? record.request.byteSize : 16);
    if (!record.request.buffer)
        return 0;
    std::memcpy(record.request.buffer, data + sizeof(record), record.request.byteSize);
    if (VoxelSkirtFixUp(record))
    {
        volatile uint64_t sink = 0;
        const uint64_t cells = record.width * record.depth;
        if (cells)
        {
            const auto* h = reinterpret_cast<const float*>(record.heights);
            const auto* c = reinterpret_cast<const uint8_t*>(record.colours);
            // The self-comparison reads the float and adds 1, or 0 for a NaN, without converting
            // an arbitrary value to an integer. Index i * 4 + 3 is the last colour byte of the
            // cell, so 16 cells reach byte 63 of 64.
            for (uint64_t i = 0; i < cells; ++i)
                sink = sink + uint64_t(h[i] == h[i]) + c[i * 4 + 3];
        }
        const auto* names = reinterpret_cast<const uint64_t*>(record.names);
        // strlen stops only at a zero byte, so an accepted name must have its terminator inside
        // the block.
        for (uint64_t i = 0; i < record.nameCount; ++i)
            sink = sink + std::strlen(reinterpret_cast<const char*>(names[i]));
        const auto* lists = reinterpret_cast<const VoxelSkirtPlacementList*>(record.lists);
        for (uint64_t i = 0; i < record.listCount; ++i)
        {
            const auto* p = reinterpret_cast<const float*>(lists[i].points);
            // A point is four floats, so a list of 2 points reads 8.
            for (uint64_t k = 0; k < lists[i].pointCount * 4; ++k)
                sink = sink + uint64_t(p[k] == p[k]);
            sink = sink + std::strlen(reinterpret_cast<const char*>(names[lists[i].outsideName]));
            // A negative insideName means the list has none; outsideName is used as an index
            // without such a test.
            if (lists[i].insideName >= 0)
                sink = sink + std::strlen(reinterpret_cast<const char*>(names[lists[i].insideName]));
        }
        const auto* radius = reinterpret_cast<const VoxelSkirtRadiusList*>(record.radiusLists);
        for (uint64_t i = 0; i < record.radiusListCount; ++i)
        {
            const auto* p = reinterpret_cast<const float*>(radius[i].points);
            for (uint64_t k = 0; k < radius[i].pointCount * 4; ++k)
                sink = sink + uint64_t(p[k] == p[k]);
            sink = sink + std::strlen(reinterpret_cast<const char*>(names[radius[i].name]));
        }
        if (cells && record.width == record.depth)
        {
            // The field points into the block, so sampling has to finish before the block is
            // freed.
            const Game::Terrain::VoxelSkirtHeightField field{record.width, record.depth, record.cellSize,
                                                             reinterpret_cast<const float*>(record.heights),
                                                             reinterpret_cast<const uint8_t*>(record.colours)};
            const Game::Terrain::VoxelTerrainSkirtHeightSource source(field, 10.0f, 50.0f, 12.0f);
            // The second coordinate is -p * 0.5, so 77.5 samples at (77.5, -38.75). The values of
            // 1e9 in size lie far outside a skirt such as the 4 by 4 seed with cells of 32.
            for (const float p : {-1e9f, -300.0f, 0.0f, 77.5f, 1e9f})
            {
                float h = 0.0f;
                uint8_t w[4];
                source.Sample(p, -p * 0.5f, &h, w);
                sink = sink + w[0];
            }
        }
        (void)sink;
    }
    VoxelSkirtFreeBlock(record);
    return 0;
}
#endif
