// Reads arbitrary bytes as one of the guests' resources read in place (its kind in the first
// eight bytes, the block after them), whose aligned 64-bit words that lie inside the block are
// taken as offsets and made addresses (as an archive's fix-ups would). A block its layout check
// accepts is read as the game reads it. Built with KESTRO_FUZZ_SEED_WRITER it writes the
// resources made by the project's writer as seeds.
#include "FuzzEngineMemory.h"
#include "FuzzPlacedBlock.h"
#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestEntranceExit.h"
#include "Src/Game/Guests/GuestOnRideReactions.h"
#include "Src/Game/Guests/GuestResourceChecks.h"
#include "Src/Game/Guests/GuestThoughts.h"
#include "kestro/src/core/memory/fMemory.h"
#include "tests/core/resource/BlockDataCheck.h"

#include <cstdint>
#include <cstring>

#ifdef KESTRO_FUZZ_SEED_WRITER
#include "FuzzSeeds.h"
#include "tools/kestro_archive/GuestContentWriter.h"

int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::vector<std::vector<uint8_t>> seeds;
    const GuestContentWriter::Block blocks[] = {GuestContentWriter::WriteAISettings(), GuestContentWriter::WriteThoughtData(),
                                                GuestContentWriter::WriteDemographics(),
                                                GuestContentWriter::WriteOnRideAnimSettings()};
    for (uint64_t kind = 0; kind < 4; ++kind)
    {
        std::vector<uint8_t> bytes = blocks[kind].bytes;
        // Each pointer slot holds its target's offset: the placement makes it an address.
        for (const auto& [slot, target] : blocks[kind].pointers)
        {
            const uint64_t offset = target;
            std::memcpy(bytes.data() + slot, &offset, 8);
        }
        std::vector<uint8_t> seed(8);
        std::memcpy(seed.data(), &kind, 8);
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        seeds.push_back(seed);
    }
    return FuzzWriteSeeds(argv[1], seeds);
}
#else
namespace
{
volatile uint64_t g_guestContentFuzzSink = 0;

void ReadGuestResource(uint64_t kind, const uint8_t* block)
{
    using namespace Game::Guests;
    uint64_t sink = 0;
    switch (kind)
    {
    case 0:
    {
        const auto& s = *reinterpret_cast<const GuestAISettings*>(block);
        for (uint32_t k = 0; s.repeatVisitFactorsRides && k < s.repeatVisitMemoryRides && k < kGroupHistory; ++k)
            sink += uint64_t(s.repeatVisitFactorsRides[k] > 0.5f);
        for (uint32_t k = 0; s.repeatVisitFactorsOther && k < s.repeatVisitMemoryOther && k < kGroupHistory; ++k)
            sink += uint64_t(s.repeatVisitFactorsOther[k] > 0.5f);
        break;
    }
    case 1:
    {
        GuestThoughtTable table;
        sink += table.Load(reinterpret_cast<const GuestThoughtData*>(block));
        for (uint32_t k = 0; k < kThoughtKindCount; ++k)
        {
            GuestThought thought;
            thought.kind = uint16_t(k);
            sink += table.FormatThought(thought).Length();
        }
        break;
    }
    case 2:
    {
        const auto& s = *reinterpret_cast<const GuestDemographicSettings*>(block);
        for (uint32_t g = 0; s.groupTypes && g < kGroupTypeCount; ++g)
            sink += s.groupTypes[g].cashInHand[0];
        break;
    }
    default:
        for (const ReactionSetEntry& e : ReactionSetEntries(*reinterpret_cast<const GuestOnRideAnimSettings*>(block)))
            sink += e.name.Length() + e.prefixes[5].Length();
        break;
    }
    g_guestContentFuzzSink = g_guestContentFuzzSink + sink;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStartEngineMemory();
    if (size < 9)
        return 0;
    uint64_t kind = 0;
    std::memcpy(&kind, data, 8);
    kind %= 4;
    const uint64_t bytes = size - 8;
    uint8_t* block = FuzzPlaceBlock(data + 8, bytes);
    if (!block)
        return 0;
    const BlockDataCheck check(block, bytes);
    using namespace Game::Guests;
    bool (*const checks[4])(const ResourceDataCheck&, const void*) = {
        &CheckGuestAISettingsData, &CheckGuestThoughtData, &CheckGuestDemographicSettingsData,
        &CheckGuestOnRideAnimSettingsData};
    if (checks[kind](check, block))
        ReadGuestResource(kind, block);
    MemFree(block);
    return 0;
}
#endif
