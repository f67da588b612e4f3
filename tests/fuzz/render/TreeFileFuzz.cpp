// A tree resource's data made from arbitrary bytes: the resource reader's head and name checks,
// then the kit's load of the tree file. A tree the kit accepts is read through every level's
// indices, its capsules, texture names and billboard, so a check that lets a count or an offset
// past the file shows as an AddressSanitizer report.
// Built with KESTRO_FUZZ_SEED_WRITER it writes trees of the project's tree writer as seeds.
#include "FuzzSeeds.h"

#include "render/trees/kit/KitTree.h"
#include "render/trees/kit/TreeKitWriter.h"
#include "render/trees/manager/SpeedTreeResourceData.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifndef KESTRO_FUZZ_SEED_WRITER
namespace
{
volatile uint32_t g_treeFuzzSink;

// Reads a float's bits: a damaged file's values need not fit an integer.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void ReadLoadedTree(const TreeKit::KitTree& tree)
{
    uint32_t sum = 0;
    const TreeKit::Header& h = tree.GetHeader();
    for (uint32_t l = 0; l < tree.LevelCount(); ++l)
    {
        const TreeKit::Level& level = tree.GetLevel(l);
        const uint32_t* indices = tree.Indices() + level.firstIndex;
        const TreeKit::Vertex* vertices = tree.Vertices() + level.firstVertex;
        for (uint32_t i = 0; i < level.indexCount; ++i)
            sum += FloatBits(vertices[indices[i]].position[1]);
    }
    for (uint32_t c = 0; c < tree.CapsuleCount(); ++c)
        sum += FloatBits(tree.Capsules()[c].radius);
    for (uint32_t t = 0; t < tree.TextureCount(); ++t)
        sum += uint32_t(std::strlen(tree.TextureName(t)));
    const size_t texels = size_t(h.billboardTexels[0]) * h.billboardTexels[1] * 4;
    for (size_t i = 0; i < texels; ++i)
        sum += tree.BillboardTexels()[i];
    g_treeFuzzSink = g_treeFuzzSink + sum;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-length copy, so ASan sees the first byte past it.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    std::memcpy(copy, data, size);
    SpeedTreeResourceView view;
    if (SpeedTreeResourceData::Read(copy, size, &view))
    {
        g_treeFuzzSink = g_treeFuzzSink + uint32_t(std::strlen(view.name));
        TreeKit::KitTree tree;
        char error[96];
        if (tree.Load(view.treeFile, view.treeBytes, false, 1.0f, error, sizeof error))
            ReadLoadedTree(tree);
        else if (tree.IsLoaded())
            std::abort();
    }
    std::free(copy);
    return 0;
}
#else
int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    std::vector<std::vector<uint8_t>> seeds;
    TreeKit::Species small;
    small.branchCount = 2;
    small.leafCardsPerBranch = 1;
    small.levelCount = 2;
    small.billboardTexels[0] = small.billboardTexels[1] = 4;
    TreeKit::Species cone;
    cone.crownTaper = 1.0f;
    cone.levelCount = 1;
    cone.billboardTexels[0] = cone.billboardTexels[1] = 8;
    for (const TreeKit::Species& species : {small, cone})
    {
        std::vector<uint8_t> file, data;
        if (!TreeKit::TreeKitWriter::Write(species, file))
            return 1;
        SpeedTreeResourceData::Write(file.data(), uint32_t(file.size()), 1.0f, 0, "seed", data);
        seeds.push_back(data);
    }
    return FuzzWriteSeeds(argv[1], seeds);
}
#endif
