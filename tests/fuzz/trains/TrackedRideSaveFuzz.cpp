// Reads arbitrary bytes as the "TrackedRide" client's block: the first byte picks the saved
// version (1 or 2), the rest is the block, staged and loaded into a manager whose rides are then
// added and saved again. Built with KESTRO_FUZZ_SEED_WRITER it writes blocks of our own save.
#include "FuzzEngineMemory.h"
#include "Src/Game/Trains/TrackedRideComponentManager.h"
#include "data/serialisation/SaveEntityIDs.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/files/fMemoryStream.h"

#include <cstdint>
#include <vector>

namespace
{
using namespace TrackedRides;

std::vector<uint8_t> SaveBlock(TrackedRideComponentManager& rides)
{
    fMemoryStream stream;
    Serialisation::BinaryWriter w(&stream);
    Serialisation::EntityIDTable ids;
    w.SetEntityIDTable(&ids);
    rides.Save(w);
    const uint8_t* data = static_cast<const uint8_t*>(stream.GetData());
    return std::vector<uint8_t>(data, data + stream.GetSize());
}
} // namespace

#ifdef KESTRO_FUZZ_SEED_WRITER
#include "FuzzSeeds.h"

int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::vector<std::vector<uint8_t>> seeds;
    for (uint32_t count : {1u, 3u})
    {
        TrackedRideComponentManager rides;
        for (uint32_t i = 0; i < count; ++i)
        {
            rides.AddTrackedRide(EntityID(101 + i));
            rides.AddLoadedTrain(EntityID(101 + i), EntityID(110 + i));
        }
        std::vector<uint8_t> seed{2};
        const std::vector<uint8_t> block = SaveBlock(rides);
        seed.insert(seed.end(), block.begin(), block.end());
        seeds.push_back(seed);
        rides.Shutdown();
    }
    return FuzzWriteSeeds(argv[1], seeds);
}
#else
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStartEngineMemory();
    if (size < 1)
        return 0;
    const uint32_t version = 1u + data[0] % 2u;
    TrackedRideComponentManager rides;
    Serialisation::LoadedEntityIDs ids;
    ids.Table().PushBack(0);
    for (uint32_t i = 1; i <= 16; ++i)
        ids.Table().PushBack(100 + i);
    {
        Serialisation::BinaryReader r(data + 1, size - 1);
        r.SetEntityIDs(&ids);
        rides.Stage(r, version);
    }
    Serialisation::BinaryReader r(data + 1, size - 1);
    r.SetEntityIDs(&ids);
    rides.Load(r, version);
    for (uint32_t i = 1; i <= 16; ++i)
        rides.AddTrackedRide(EntityID(100 + i));
    SaveBlock(rides);
    rides.Shutdown();
    return 0;
}
#endif
