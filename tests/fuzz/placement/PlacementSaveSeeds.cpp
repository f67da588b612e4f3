// Writes the seed corpus of fuzz_placement_save with the client's own writer: no parts, pieces of
// every kind with a building group that lists them, and the same in the layouts of versions 5 to 9.
// Usage: fuzz_placement_save_seeds <folder>
#include "FuzzEngineMemory.h"
#include "FuzzSeeds.h"
#include "Src/Game/Placement/OfflinePlacementWorld.h"
#include "Src/Game/Placement/PlacementPartOperation.h"
#include "kestro/src/core/symbols/SymbolTable.h"

using namespace Game::PlacementLib;

// Fills one manager in stages and saves it along the way: first while empty, then with five pieces
// and their group, once per layout version. The group's record collects its members while the
// pieces are made, but is handed to the manager last, under the id 100 that the pieces already
// name. Engine memory and the symbol table are started before the world and manager are created.
int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    FuzzStartEngineMemory();
    SymbolTable::CreateGlobal();
    OfflinePlacementWorld world;
    PlacementPartManager manager;
    manager.Init(&world, nullptr, &world);
    std::vector<std::vector<uint8_t>> seeds;
    // The fuzz target computes the version as 5 + byte % 6, so a 5 here selects version 10.
    std::vector<uint8_t> empty{5};
    const std::vector<uint8_t> none = SavePlacementParts(manager);
    empty.insert(empty.end(), none.begin(), none.end());
    seeds.push_back(empty);
    PlacementPartDataRef group = manager.CreateGroupData(kPlacementPartKind_BuildingGroup);
    auto& g = static_cast<BuildingGroupPartData&>(*group);
    g.name = fStringW::FromCString("Fort");
    g.grid.cellSize = fVector4(2.0f, 1.0f, 2.0f, 0.0f);
    for (uint8_t kind : {0, 1, 2, 3, 5})
    {
        PlacementPartDataRef d = manager.CreatePartData(kind, fStringA("Piece"));
        auto& p = static_cast<ModularSceneryPartData&>(*d);
        p.prefabName = fStringA("Wall");
        p.position = fVector3(float(kind), 0.0f, 1.0f, 0.0f);
        p.buildingGroupPartID = 100;
        // Ids start at 1: kinds 0, 1, 2, 3 and 5 become parts 1, 2, 3, 4 and 6. The member flag is
        // true for kinds 0 and 2.
        const int32_t id = kind + 1;
        g.AddMember(id, kind % 2 == 0);
        fRefHandle<PlacementPartOperation>(new PlacementPartOperation(1, &manager, id, d))->Do(Kestro::Undo::CompletionView());
    }
    fRefHandle<PlacementPartOperation>(new PlacementPartOperation(0, &manager, 100, group))->Do(Kestro::Undo::CompletionView());
    for (uint32_t version = 5; version <= 10; ++version)
    {
        std::vector<uint8_t> seed{uint8_t(version - 5)};
        const std::vector<uint8_t> bytes = SavePlacementParts(manager, version);
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        seeds.push_back(seed);
    }
    return FuzzWriteSeeds(argv[1], seeds);
}
