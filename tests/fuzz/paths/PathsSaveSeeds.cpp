// Writes the seed corpus of fuzz_paths_save with the save's own writer: an empty network, a
// connected line with a parent and a join part, the same parts committed without connections, and
// the connected line in the forms of versions 13 to 16.
// Usage: fuzz_paths_save_seeds <folder>
#include "FuzzEngineMemory.h"
#include "FuzzSeeds.h"
#include "PathTestPart.h"
#include "PathWorldFake.h"
#include "Src/Game/Paths/PathSystem.h"
#include "Src/Game/Paths/PathsSaveFormat.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <vector>

using namespace PathsTest;

namespace
{
std::vector<uint8_t> SavedNetwork(bool connect, int parts, uint32_t version = kPathsSaveVersion)
{
    PathWorldFake world;
    std::vector<uint8_t> bytes{uint8_t(version - kPathsSaveOldestVersion)};
    {
        PathSystem system(7, &world);
        PathPartRef parent;
        PathChangeListRef list = system.CreateChangeList();
        for (int k = 0; k < parts; ++k)
        {
            TestPartDesc d = RectanglePart(float(k) + 0.5f, 0.0f, 0.5f, 0.5f);
            d.kind = k == 3 ? PathPartType_JoinPart : PathPartType_SplineSegment;
            d.joinKind = k == 3 ? PathJoinPartType_RidePlatform : PathJoinPartType_None;
            if (k == 1)
            {
                parent = TestPathPart::Make(RectanglePart(40.5f, 0.0f, 0.5f, 0.5f));
                d.parent = parent;
            }
            list->AddPathPart(TestPathPart::Make(d), connect);
        }
        list->Do(Kestro::Undo::CompletionView());
        fMemoryStream stream;
        Serialisation::BinaryWriter writer(&stream);
        const PathPartWriterTable writers = TestPartWriters();
        WritePathsSave(writer, &system, 0x0102030405060708ull, version, &writers);
        const uint8_t* data = static_cast<const uint8_t*>(stream.GetData());
        bytes.insert(bytes.end(), data, data + stream.GetSize());
    }
    world.entries.clear();
    return bytes;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    FuzzStartEngineMemory();
    SymbolTable::CreateGlobal();
    std::vector<std::vector<uint8_t>> seeds{SavedNetwork(true, 0), SavedNetwork(true, 5), SavedNetwork(false, 4)};
    for (uint32_t version = kPathsSaveOldestVersion; version < kPathsSaveVersion; ++version)
        seeds.push_back(SavedNetwork(true, 5, version));
    return FuzzWriteSeeds(argv[1], seeds);
}
