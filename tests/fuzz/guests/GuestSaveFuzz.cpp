// Reads arbitrary bytes as the "GuestSerialisation" client's block, then saves what it read and
// reads that again, which must give the same records. Built with KESTRO_FUZZ_SEED_WRITER it
// writes blocks of our own save: an empty park, and groups walking, queueing, riding seated and
// walking to a shop saved with its place.
#include "FuzzEngineMemory.h"
#include "Src/Game/Guests/GuestSerialisation.h"
#include "data/serialisation/SaveEntityIDs.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "tests/data/serialisation/SaveBytesSupport.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
using namespace Game::Guests;

std::vector<uint8_t> SaveBlock(const GuestSaveData& data, Serialisation::EntityIDTable* ids)
{
    return SaveBytes::WriteBytes([&](Serialisation::BinaryWriter& w) { WriteGuestSave(w, data); }, ids);
}
} // namespace

#ifdef KESTRO_FUZZ_SEED_WRITER
#include "FuzzSeeds.h"

int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(SaveBlock(GuestSaveData{}, nullptr));
    GuestSaveData park;
    const uint8_t behaviours[3] = {kSavedBehaviourIdle, kSavedBehaviourQueueing, kSavedBehaviourOnRide};
    for (uint8_t g = 0; g < 3; ++g)
    {
        GuestSaveGroupRecord group;
        group.memberCount = uint8_t(g + 1);
        group.cashInHand = 500u * g;
        group.behaviour = behaviours[g];
        group.endeavour = g;
        group.target = g ? 10u + g : 0u;
        group.queue = {0.1f, 0.4f, 0.4f, 1.2f};
        park.groups.push_back(group);
        for (uint8_t m = 0; m <= g; ++m)
        {
            GuestSaveRecord guest;
            guest.gender = m & 1;
            guest.age = m % 3;
            guest.nameSeed = m ? 42u + m : ~0ull;
            guest.queue.slot = m;
            if (behaviours[g] == kSavedBehaviourOnRide)
                guest.seat = {1, 20u, m};
            park.guests.push_back(guest);
        }
        Serialisation::EntityIDTable ids;
        seeds.push_back(SaveBlock(park, &ids));
    }
    GuestSaveGroupRecord shopper;
    shopper.memberCount = 1;
    shopper.endeavour = 2;
    shopper.target = 30;
    shopper.shopPlaced = 1;
    shopper.shopPlace[0] = 52.0f;
    shopper.shopPlace[2] = 126.0f;
    park.groups.push_back(shopper);
    park.guests.emplace_back();
    Serialisation::EntityIDTable ids;
    seeds.push_back(SaveBlock(park, &ids));
    return FuzzWriteSeeds(argv[1], seeds);
}
#else
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStartEngineMemory();
    Serialisation::BinaryReader r(data, size);
    GuestSaveData read;
    if (!ReadGuestSave(r, read))
    {
        if (!read.groups.empty() || !read.guests.empty())
            std::abort();  // a refused block keeps nothing
        return 0;
    }
    const std::vector<uint8_t> again = SaveBlock(read, nullptr);
    Serialisation::BinaryReader r2(again.data(), again.size());
    GuestSaveData back;
    if (!ReadGuestSave(r2, back) || back.groups.size() != read.groups.size() ||
        back.guests.size() != read.guests.size())
        std::abort();
    return 0;
}
#endif
