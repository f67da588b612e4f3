// Reads arbitrary bytes as the "Track" client's block: the first byte picks the saved version (3
// to 11), the rest is the block, read with a table of saved entity ids into an offline track world;
// the holders it made are taken out again. Built with KESTRO_FUZZ_SEED_WRITER it writes blocks of
// our writer (every section kind, at the current version) as seeds.
#include "FuzzEngineMemory.h"
#include "Src/Game/Track/TrackComponentManager.h"
#include "Src/Game/Track/TrackHolderImpl.h"
#include "Src/Game/Track/TrackSaveClient.h"
#include "Src/Game/Track/TrackSectionComponentManager.h"
#include "Src/Game/Track/TrackSections.h"
#include "data/serialisation/SaveEntityIDs.h"
#include "data/serialisation/SerialisationReader.h"
#include "tools/track_save/OfflineTrackWorld.h"

#include <cstdint>
#include <vector>

using namespace Game::TrackLib;

namespace
{
constexpr uint32_t kFirstTrackVersion = 3;

void RemoveTrackHolders(TrackComponentManager& track)
{
    std::vector<TrackHolderImplRef> holders;
    track.ForEachHolder([&](TrackHolder& h) { holders.push_back(TrackHolderImplRef(dynamic_cast<TrackHolderImpl*>(&h))); });
    for (const TrackHolderImplRef& h : holders)
        if (h)
            h->RemoveFromWorld();
}
} // namespace

#ifdef KESTRO_FUZZ_SEED_WRITER
#include "FuzzSeeds.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/files/fMemoryStream.h"

namespace
{
JoinPointData TrackSeedPoint(float z)
{
    return JoinPointData{{0.0f, 0.0f, z}, 0.0f, 0.0f, 0.0f, 0.0f};
}

// The version byte, then the block of the holders as our writer saves them.
std::vector<uint8_t> TrackSeed(TrackComponentManager& track)
{
    fMemoryStream stream;
    Serialisation::EntityIDTable ids;
    Serialisation::BinaryWriter writer(&stream);
    writer.SetEntityIDTable(&ids);
    TrackSaveClient::SaveTracks(writer, track);
    std::vector<uint8_t> seed{uint8_t(TrackSaveClient::kVersion - kFirstTrackVersion)};
    const uint8_t* data = static_cast<const uint8_t*>(stream.GetData());
    seed.insert(seed.end(), data, data + stream.GetSize());
    return seed;
}
} // namespace

int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    FuzzStartEngineMemory();
    TrackComponentManager track;
    TrackSectionComponentManager sections;
    OfflineTrackWorld world(sections);
    std::vector<std::vector<uint8_t>> seeds{TrackSeed(track)};
    fTransformQ place;
    place.orientation = fQuaternion(0.0f, 1.0f, 0.0f, 0.0f);
    place.position = fVector3(170.0f, 2.0f, 20.0f, 0.0f);
    TrackHolderImplRef holder(new TrackHolderImpl(track, world, fStringA("Track_Coaster"), fStringA("SteelCoaster"), place));
    holder->AddToWorld(kNoEntity, TrackHolder::kNoToken);
    fTransformQ loop = place;
    loop.position = fVector3(0.0f, 0.0f, 20.0f, 0.0f);
    const TrackSectionBaseRef circuit[] = {
        TrackSectionBaseRef(new StationTrackSection(TrackSeedPoint(0), TrackSeedPoint(10), 0)),
        TrackSectionBaseRef(new SplineTrackSection(TrackSeedPoint(10), TrackSeedPoint(20), TBF_ChainLift)),
        TrackSectionBaseRef(new SpecialTrackSection(TrackSeedPoint(20), TrackSeedPoint(30), fStringA("Loop"), loop, 1.5f)),
    };
    for (const TrackSectionBaseRef& s : circuit)
    {
        holder->SetSectionState(*s, kSectionCommitted, kNoEntity);
        seeds.push_back(TrackSeed(track));
    }
    RemoveTrackHolders(track);
    return FuzzWriteSeeds(argv[1], seeds);
}
#else
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartEngineMemory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint32_t version = kFirstTrackVersion + data[0] % (TrackSaveClient::kVersion - kFirstTrackVersion + 1);
    Serialisation::LoadedEntityIDs ids;
    ids.Table().PushBack(0);
    for (uint32_t i = 1; i <= 16; ++i)
        ids.Table().PushBack(5000 + i);
    TrackComponentManager track;
    TrackSectionComponentManager sections;
    OfflineTrackWorld world(sections);
    Serialisation::BinaryReader reader(data + 1, size - 1);
    reader.SetEntityIDs(&ids);
    (void)TrackSaveClient::LoadTracks(reader, version, track, world, nullptr);
    RemoveTrackHolders(track);
    return 0;
}
#endif
