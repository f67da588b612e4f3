// Reads arbitrary bytes as a "Paths" save of the real part kinds (first byte: the version, 13 to 17). Any input must load
// or give nothing; a loaded network must commit into a fresh path system, answer its connection
// queries and save again, and that save must load back.
#include "FuzzEngineMemory.h"
#include "PathTestPart.h"
#include "Src/Game/Paths/PathPartKinds.h"
#include "PathWorldFake.h"
#include "Src/Game/Paths/PathSystem.h"
#include "Src/Game/Paths/PathsSaveFormat.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <cstdlib>

using namespace PathsTest;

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
    const uint32_t version = kPathsSaveOldestVersion + data[0] % 5;
    PathsLoadedNetwork net;
    {
        Serialisation::BinaryReader reader(data + 1, size - 1);
        if (!ReadPathsSave(reader, version, PathPartKindReaders(), PathPartBuilder(), net))
        {
            if (!net.loaded.empty())
                std::abort();
            return 0;
        }
    }
    PathWorldFake world;
    {
        PathSystem system(7, &world);
        system.CommitLoadedParts(net.committed, net.connections, nullptr);
        for (const PathPartRef& p : system.CommittedParts())
            for (uint64_t i = 0; i < p->NumEnds() && i < 8; ++i)
            {
                PathPartRef other;
                uint64_t end = 0;
                system.GetConnectedPart(p, i, other, end, nullptr);
            }
        fMemoryStream stream;
        Serialisation::BinaryWriter writer(&stream);
        WritePathsSave(writer, &system, net.joinValue);
        Serialisation::BinaryReader again(stream.GetData(), stream.GetSize());
        PathsLoadedNetwork back;
        if (!ReadPathsSave(again, kPathsSaveVersion, PathPartKindReaders(), PathPartBuilder(), back))
            std::abort();
    }
    world.entries.clear();
    return 0;
}
