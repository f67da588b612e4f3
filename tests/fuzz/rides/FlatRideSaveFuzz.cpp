// Reads arbitrary bytes as the "FlatRide" client's block: the first byte picks the saved version
// (1 to 6), the rest is the block, loaded into a manager whose world has every prefab, then its
// rides are saved again. Built with KESTRO_FUZZ_SEED_WRITER it writes blocks of our own save.
#include "FuzzEngineMemory.h"
#include "Src/Game/Rides/FlatRideComponentManager.h"
#include "Src/Game/Rides/FlatRideSaveClient.h"
#include "Src/Game/Rides/OfflineRideWorld.h"
#include "data/serialisation/SaveEntityIDs.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/files/fMemoryStream.h"

#include <cstdint>
#include <vector>

namespace
{
using namespace Game::Rides;

// The world is declared before the manager that uses it, so it is constructed first and destroyed
// last. Shutdown runs in the destructor's body, while both still exist.
struct FuzzRides
{
    OfflineRideWorld world;
    FlatRideComponentManager rides;
    FuzzRides() { rides.SetServices(&world); }
    ~FuzzRides() { rides.Shutdown(); }
};

// Saves the manager's rides into a memory stream. The bytes are copied out because the stream, and
// the id table the writer refers to, end with this function.
std::vector<uint8_t> SaveBlock(FlatRideComponentManager& rides)
{
    fMemoryStream stream;
    Serialisation::BinaryWriter w(&stream);
    Serialisation::EntityIDTable ids;
    w.SetEntityIDTable(&ids);
    FlatRideSaveClient::SaveRides(w, rides);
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
    // An empty block, a single ride and several rides, so that the seeds cover the count's edge
    // cases.
    for (uint32_t count : {0u, 1u, 3u})
    {
        FuzzRides f;
        for (uint32_t i = 0; i < count; ++i)
        {
            fTransformQ t = IdentityTransform();
            t.position = fVector3(float(i) * 10.0f, 0.0f, 2.0f, 0.0f);
            FlatRideTokenRef token(new FlatRideEditToken(fStringA("FlatRide_Carousel"), t));
            token->SetExitToken(new RideEntranceExitEditToken(fStringA("RideExit_4m"), t, kGateExit));
            // The second ride gets an exit but no entrance, so the seed of three rides also holds
            // the form with a missing gate.
            if (i != 1)
                token->SetEntranceToken(new RideEntranceExitEditToken(fStringA("RideEntrance_3m"), t, kGateEntrance));
            token->noSupportBase = uint8_t(i & 1);
            FlatRideSavedState saved;
            saved.openState = int32_t(i % 3);
            // The length is in bytes, not characters: ten ASCII bytes and a two-byte letter make
            // 12.
            saved.name = fStringW::FromUtf8("Karussell \xc3\x9c", 12);
            f.rides.LoadRide(*token, saved);
        }
        f.rides.Update();
        // The leading byte is the version selector: 5 gives 1 + 5 % 6 = 6 in the fuzz target, the
        // newest version it tries. It must change if that formula does.
        std::vector<uint8_t> seed{5};
        const std::vector<uint8_t> block = SaveBlock(f.rides);
        seed.insert(seed.end(), block.begin(), block.end());
        seeds.push_back(seed);
    }
    return FuzzWriteSeeds(argv[1], seeds);
}
#else
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStartEngineMemory();
    if (size < 1)
        return 0;
    // Maps any byte into 1 to 6: 0 gives 1, 5 gives 6 and 6 gives 1 again.
    const uint32_t version = 1u + data[0] % 6u;
    FuzzRides f;
    Serialisation::LoadedEntityIDs ids;
    // Stands in for the ids of a loaded world: index 0 holds 0, and indices 1 to 16 hold 101 to
    // 116. Larger indices in the input lie outside the table.
    ids.Table().PushBack(0);
    for (uint32_t i = 1; i <= 16; ++i)
        ids.Table().PushBack(100 + i);
    Serialisation::BinaryReader r(data + 1, size - 1);
    r.SetEntityIDs(&ids);
    FlatRideSaveClient::LoadRides(r, version, f.rides);
    f.rides.Update();
    // The block is dropped; saving is run to walk whatever state the load left in the manager.
    SaveBlock(f.rides);
    return 0;
}
#endif
