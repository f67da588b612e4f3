// Reads arbitrary bytes (up to 64 KiB) as the "VoxelTerrain" save client's bytes: the first byte
// picks the saved version (1 to 5), the rest is the client's stream. A load that does not read
// whole keeps nothing; every grid a whole one keeps becomes a terrain whose grid saves again. Built with
// KESTRO_FUZZ_SEED_WRITER it writes saves made by the client itself, at each version.
#include "FuzzEngineMemory.h"
#include "Src/Game/Terrain/TerrainEditRecord.h"
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainSaveStreams.h"
#include "Src/Game/Terrain/World/VoxelTerrainSerialisationComponentManager.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/files/fMemoryStream.h"

#include <cstdint>
#include <vector>

using namespace Game::Terrain;

namespace
{
VoxelTerrainSpec FuzzSpec()
{
    VoxelTerrainSpec s{};
    s.gridSize = 0;
    s.initialFill = -1;
    return s;
}
} // namespace

#ifdef KESTRO_FUZZ_SEED_WRITER
#include "FuzzSeeds.h"

int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    FuzzStartEngineMemory();
    std::vector<std::vector<uint8_t>> seeds;
    VoxelTerrainComponentManager terrains;
    // An unfilled grid with one edited column: only the blocks the edit touched are saved, so the
    // seeds are a few kilobytes (a filled grid saves a megabyte, which the fuzzer reads 20 times
    // a second).
    VoxelTerrainSpec spec = FuzzSpec();
    terrains.AddTerrain(1, &spec, nullptr);
    // A small mound: inside below y = 0 over 6 x 6 columns, outside above.
    auto* edit = new TerrainEditRecord(VoxelBox{{0, -3, 0}, {8, 3, 8}});
    for (int32_t x = 1; x < 7; ++x)
        for (int32_t z = 1; z < 7; ++z)
            for (int32_t y = -3; y < 3; ++y)
            {
                const int32_t p[3] = {x, y, z};
                edit->AddSampleEdit(p, y < 0 ? 100 : -100);
            }
    const int32_t offset[3] = {0, 0, 0};
    terrains.QueueEdit(1, edit, offset, nullptr);
    terrains.RunEditTasks();
    VoxelTerrainSerialisationComponentManager client;
    VoxelTerrainSerialisationComponentManager::Services s;
    s.terrains = &terrains;
    client.SetServices(s);
    const char* prefab = "ParkTerrain";
    Entity::NativeAddBatch batch;
    batch.PushBack(Entity::AddComponentRequest<const void*>{1, &prefab});
    batch.PushBack(Entity::AddComponentRequest<const void*>{2, &prefab});
    client.AddComponentsToEntities(batch, nullptr);
    fMemoryStream stream;
    Serialisation::BinaryWriter writer(&stream);
    client.Save(writer);
    for (uint8_t version : {1, 2, 4, 5})
    {
        std::vector<uint8_t> seed{version};
        seed.insert(seed.end(), stream.GetData(), stream.GetData() + stream.GetSize());
        seeds.push_back(seed);
    }
    return FuzzWriteSeeds(argv[1], seeds);
}
#else
// Larger inputs only spend the fuzzer's time in the grid's decompression of bulk blocks.
constexpr size_t kMaxTerrainSaveInput = 64 << 10;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStartEngineMemory();
    if (size < 1 || size > kMaxTerrainSaveInput)
        return 0;
    const uint32_t version = 1 + data[0] % 5;
    VoxelTerrainComponentManager terrains;
    VoxelTerrainSerialisationComponentManager client;
    VoxelTerrainSerialisationComponentManager::Services s;
    s.terrains = &terrains;
    client.SetServices(s);
    Serialisation::LoadedEntityIDs ids;
    ids.Table().Resize(4);
    for (uint32_t i = 0; i < 4; ++i)
        ids.Table()[i] = i;
    Serialisation::BinaryReader reader(data + 1, size - 1);
    reader.SetEntityIDs(&ids);
    client.Load(reader, version);
    // Every kept grid becomes a terrain (LOD tree, mesh manager) and saves again.
    const VoxelTerrainSpec spec = FuzzSpec();
    for (EntityID e = 0; e < 4; ++e)
        if (terrains.PendingLoadCount())
            terrains.AddTerrain(e, &spec, nullptr);
    terrains.ForEachTerrain([](const VoxelTerrainObject& t) {
        fMemoryStream stream;
        Serialisation::BinaryWriter writer(&stream);
        if (t.Grid())
        {
            VoxelTerrainSaveWriter w(writer);
            t.Grid()->Save(w);
        }
    });
    return 0;
}
#endif
