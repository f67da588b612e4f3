// Writes the seed corpus of fuzz_paths_save with the save's own writer and the part kinds' own
// forms: an empty network, and a network of segments with a parent, a filled plaza and a join
// part in the forms of versions 13 to 17.
// Usage: fuzz_paths_save_seeds <folder>
#include "FuzzEngineMemory.h"
#include "FuzzSeeds.h"
#include "PathRealNetwork.h"
#include "PathWorldFake.h"
#include "Src/Game/Paths/PathPartKinds.h"
#include "Src/Game/Paths/PathsSaveFormat.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <vector>

using namespace PathsTest;

namespace
{
std::vector<uint8_t> SavedNetwork(bool parts, uint32_t version)
{
    PathWorldFake world;
    std::vector<uint8_t> bytes{uint8_t(version - kPathsSaveOldestVersion)};
    {
        PathSystem system(7, &world);
        if (parts)
            BuildRealNetwork(system, PathPartBuilder());
        fMemoryStream stream;
        Serialisation::BinaryWriter writer(&stream);
        const PathPartWriterTable writers = PathPartKindWriters();
        WritePathsSave(writer, &system, 0x0102030405060708ull, version, &writers);
        const uint8_t* data = static_cast<const uint8_t*>(stream.GetData());
        bytes.insert(bytes.end(), data, data + stream.GetSize());
    }
    world.entries.clear();
    return bytes;
}
} // namespace

int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    FuzzStartEngineMemory();
    SymbolTable::CreateGlobal();
    std::vector<std::vector<uint8_t>> seeds{SavedNetwork(false, kPathsSaveVersion)};
    for (uint32_t version = kPathsSaveOldestVersion; version <= kPathsSaveVersion; ++version)
        seeds.push_back(SavedNetwork(true, version));
    return FuzzWriteSeeds(argv[1], seeds);
}
