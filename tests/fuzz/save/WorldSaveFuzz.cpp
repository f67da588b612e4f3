// Loads arbitrary bytes as a world save file: compressed, plain or headerless compressed, as the
// magic decides; also reads them as a save-system stream that needs no end byte.
#include "FuzzEngineMemory.h"
#include "WorldSaveClients.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartEngineMemory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzWorld w;
    w.world.LoadWorldFromBytes(data, size);
    Serialisation::BinaryReader reader(data, size);
    w.world.ReadWorld(reader, false);
    return 0;
}
