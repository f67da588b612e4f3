// Reads arbitrary bytes as the "PlacementPartData" client's block (first byte: the version, 5 to
// 10). Any input must end its load at once or load; the parts' passes must run, and a loaded set
// must save and load into a fresh manager with the same number of parts. References to parts the
// input named but did not hold are written as they stand and dropped by the next load, so from
// that load on a world saves, loads and saves again to the same bytes.
#include "FuzzEngineMemory.h"
#include "Src/Game/Placement/OfflinePlacementWorld.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <cstdlib>

using namespace Game::PlacementLib;

namespace
{
// Loads the bytes into a fresh manager; aborts when a save of this client does not load whole.
std::vector<uint8_t> LoadAndSave(const std::vector<uint8_t>& bytes, uint64_t expectedParts)
{
    OfflinePlacementWorld world;
    PlacementPartManager manager;
    manager.Init(&world, nullptr, &world);
    Serialisation::BinaryReader reader(bytes.data(), bytes.size());
    if (!manager.LoadParts(reader, 10) || manager.PartCount() != expectedParts)
        std::abort();
    manager.ProcessPartsRequiringUpdate();
    return SavePlacementParts(manager);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartEngineMemory();
    SymbolTable::CreateGlobal();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint32_t version = 5 + data[0] % 6;
    OfflinePlacementWorld world;
    PlacementPartManager first;
    first.Init(&world, nullptr, &world);
    {
        Serialisation::BinaryReader reader(data + 1, size - 1);
        first.LoadParts(reader, version);
    }
    for (int i = 0; i < 3; ++i)
        first.ProcessPartsRequiringUpdate();
    const uint64_t parts = first.PartCount();
    const std::vector<uint8_t> saved = LoadAndSave(SavePlacementParts(first), parts);
    if (LoadAndSave(saved, parts) != saved)
        std::abort();
    return 0;
}
