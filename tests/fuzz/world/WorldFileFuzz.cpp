// Loads arbitrary bytes as a world file (compressed, plain or headerless compressed) into a world
// whose clients are the game's own: placed pieces, path networks and terrain. A file either loads
// whole or changes nothing: a refused one must leave every client as it was. Built with
// KESTRO_FUZZ_SEED_WRITER it writes the content's placed pieces (ParkPieces.sav, the build writes
// it) and the same world saved back by these clients, plain and compressed.
#include "FuzzEngineMemory.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"
#include "Src/Game/Placement/OfflinePlacementWorld.h"
#include "Src/Game/Placement/PlacementPartManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainSerialisationComponentManager.h"
#include "data/serialisation/SerialisationWriter.h"
#include "data/serialisation/WorldSerialisation.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
class FuzzWorldIDs final : public Serialisation::EntityIDSource
{
public:
    EntityID CreateEntity() override { return ++last; }
    EntityID last = 100;
};

// One world's registry and the game's clients registered in it.
struct GameClientsWorld
{
    GameClientsWorld()
    {
        world.Initialise(&ids, nullptr, "Fuzz");
        pieces.Init(&offline, &world, &offline);
        world.RegisterClient("Paths", Game::PathsLib::kPathsSaveVersion, &paths.SaveClient());
        Game::Terrain::VoxelTerrainSerialisationComponentManager::Services s;
        s.terrains = &terrains;
        terrain.SetServices(s);
        world.RegisterClient("VoxelTerrain", Game::Terrain::VoxelTerrainSerialisationComponentManager::kVersion, &terrain);
    }
    ~GameClientsWorld()
    {
        world.UnregisterClient("Paths");
        world.UnregisterClient("VoxelTerrain");
    }
    std::vector<uint8_t> Save()
    {
        fMemoryStream stream;
        Serialisation::BinaryWriter writer(&stream);
        world.WriteWorld(writer);
        const auto* p = static_cast<const uint8_t*>(stream.GetData());
        return std::vector<uint8_t>(p, p + stream.GetSize());
    }

    FuzzWorldIDs ids;
    Serialisation::WorldSerialisation world;
    Game::PlacementLib::OfflinePlacementWorld offline;
    Game::PlacementLib::PlacementPartManager pieces;
    Game::PathsLib::PathSystemComponentManager paths;
    Game::Terrain::VoxelTerrainComponentManager terrains;
    Game::Terrain::VoxelTerrainSerialisationComponentManager terrain;
};
} // namespace

#ifdef KESTRO_FUZZ_SEED_WRITER
#include "FuzzSeeds.h"

#include <fstream>
#include <iterator>

// argv: the park's pieces file, then the corpus folder.
int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    FuzzStartEngineMemory();
    SymbolTable::CreateGlobal();
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> pieces((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (pieces.empty())
        return 1;
    std::vector<std::vector<uint8_t>> seeds{pieces};
    {
        GameClientsWorld w;
        if (!w.world.LoadWorldFromBytes(pieces.data(), pieces.size()))
            return 1;
        w.pieces.ProcessPartsRequiringUpdate();
        seeds.push_back(w.Save());
    }
    return FuzzWriteSeeds(argv[argc - 1], seeds);
}
#else
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartEngineMemory();
    SymbolTable::CreateGlobal();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GameClientsWorld w;
    const EntityID idsBefore = w.ids.last;
    if (!w.world.LoadWorldFromBytes(data, size))
    {
        // Refused: nothing of the world changed.
        if (w.ids.last != idsBefore || w.pieces.PartCount() != 0 || w.paths.PendingLoadCount() != 0 ||
            w.terrains.PendingLoadCount() != 0 || w.terrain.AcceptedEntries() != 0)
            std::abort();
        return 0;
    }
    for (int i = 0; i < 3; ++i)
        w.pieces.ProcessPartsRequiringUpdate();
    // A loaded world saves again and that save loads.
    const std::vector<uint8_t> saved = w.Save();
    GameClientsWorld again;
    if (!again.world.LoadWorldFromBytes(saved.data(), saved.size()))
        std::abort();
    return 0;
}
#endif
