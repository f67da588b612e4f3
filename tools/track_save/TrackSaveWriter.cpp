// Writes the content park's coaster through the real "Track" save client as a plain world save:
// one closed circuit east of the path ring, travelling north from its station up a chain lift,
// down a drop into the loop element, round two turns, back south over the brakes and round two
// more turns into the station. Each section's start is the previous section's end, bit for bit;
// the loop's two ends are where its element places them. The sections are laid in the track's own
// frame, whose origin is the station's start; the track's transform stands it in the park, turned
// half round (an exact quaternion), so its frame's +z runs south. One normal train of the ride's
// default type and car count is saved beside it through the real "Train" client; it comes back
// at the station's end when the park loads the save. The station stands on the ground, its
// entrance and exit gates on its west side toward the ring, facing out; the park's script lays
// the paths that join them.
// Usage: qlm_track_save_writer <out file> <loop spline set text>
#include "Src/Game/Rides/RideEditTokens.h"
#include "Src/Game/Rides/RideTransforms.h"
#include "Src/Game/Track/RailRecord.h"
#include "Src/Game/Track/TrackComponentManager.h"
#include "Src/Game/Track/TrackElement.h"
#include "Src/Game/Track/TrackHolderImpl.h"
#include "Src/Game/Track/TrackHolderWorld.h"
#include "Src/Game/Track/TrackResourceRecords.h"
#include "Src/Game/Track/TrackResourceSource.h"
#include "Src/Game/Track/TrackSaveClient.h"
#include "Src/Game/Track/TrackSectionComponentManager.h"
#include "Src/Game/Track/TrackSections.h"
#include "Src/Game/Trains/TrackedRideComponentManager.h"
#include "Src/Game/Trains/TrainComponentManager.h"
#include "data/serialisation/SerialisationWriter.h"
#include "data/serialisation/WorldSerialisation.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "tools/kestro_archive/TrackContentWriter.h"
#include "tools/track_save/OfflineTrackWorld.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Game::TrackLib;

namespace
{
constexpr float kPi = 3.14159265f;

// A written resource image placed in one block, its pointer slots made addresses.
class PlacedTrackImage
{
public:
    explicit PlacedTrackImage(const TrackContentWriter::Image& image) : m_bytes((image.bytes.size() + 15) / 16 + 1)
    {
        auto* base = reinterpret_cast<uint8_t*>(m_bytes.data());
        std::memcpy(base, image.bytes.data(), image.bytes.size());
        for (const auto& [slot, target] : image.pointers)
        {
            const uint64_t address = reinterpret_cast<uint64_t>(base + target);
            std::memcpy(base + slot, &address, 8);
        }
    }
    const void* Data() const { return m_bytes.data(); }

private:
    struct alignas(16) Block
    {
        uint8_t bytes[16];
    };
    std::vector<Block> m_bytes;
};

// The loop element "Loop" over its spline set; nothing else is asked for.
class LoopResources final : public TrackResourceSource
{
public:
    LoopResources(const TrackContentWriter::Image& element, const TrackContentWriter::Image& set) : m_element(element), m_set(set) {}
    const TrackMeshRecord* FindTrackMesh(EntityID, const char*) const override { return nullptr; }
    const TrackElementRecord* FindElement(EntityID, const char* name) const override
    {
        return std::strcmp(name, "Loop") == 0 ? static_cast<const TrackElementRecord*>(m_element.Data()) : nullptr;
    }
    const TrackSplineSetRecord* FindSplineSet(EntityID, const char* name) const override
    {
        return std::strcmp(name, "CoasterLoop") == 0 ? static_cast<const TrackSplineSetRecord*>(m_set.Data()) : nullptr;
    }
    const SplineRes* FindSpline(EntityID, const char*) const override { return nullptr; }

private:
    PlacedTrackImage m_element, m_set;
};

// A train world with no entities behind it: the one train stands at the end of a rail of its own
// (the saved record keeps only its names, its entities and its car count), its car entities take
// ids counting up from its own and every request is done at once.
class OfflineTrainWorld final : public TrackedRides::TrainWorld
{
public:
    explicit OfflineTrainWorld(EntityID firstCar) : m_next(firstCar) {}
    const TrackedRides::TrainTypeRecord* FindTrainType(const fStringA& name) override
    {
        return name == fStringA(TrackedRides::TrackedRideRecord::kDefaultTrainType) ? &m_type : nullptr;
    }
    bool PlaceAtStationEnd(EntityID, TrackedRides::TrackLocationObject& location) override
    {
        PlaceAtRailEnd(m_rail, location.Location(), 1, true);
        return true;
    }
    int64_t TakeRequestToken() override { return m_token++; }
    bool HaveRequestsCompleted(int64_t) override { return true; }
    void CreateCarEntities(EntityID, uint32_t, const char*, int64_t, TrackedRides::TrainCar& car) override
    {
        car.trackAttach = m_next++;
        car.entity = m_next++;
    }
    bool PlaceCarsOnTrack(TrackedRides::TrackedRideTrain&) override { return true; }
    void AddCarComponents(TrackedRides::TrackedRideTrain&, int64_t) override {}
    void ActivateTrain(EntityID) override {}
    void AddRideTrain(EntityID, EntityID) override {}
    void RemoveRideTrain(EntityID, EntityID) override {}
    void OnTrainPlaced(EntityID, EntityID, bool) override {}
    TrackedRides::TrainStationServices* Stations() override { return nullptr; }

private:
    const char* m_front[1] = {"CoasterCar_Front"};
    const char* m_middle[1] = {"CoasterCar_Middle"};
    const char* m_rear[1] = {"CoasterCar_Rear"};
    TrackedRides::TrainTypeRecord m_type{m_front, 1, m_middle, 1, m_rear, 1, 0.0f, 0.0f, 0.0f};
    RailRecord m_rail{kNoEntity};
    EntityID m_next;
    int64_t m_token = 1;
};

bool WriteFile(const char* path, fMemoryStream& stream)
{
    // A world file of the content ends in the check its load holds it to.
    Serialisation::WorldSerialisation::AppendContentCheck(stream);
    FILE* file = std::fopen(path, "wb");
    const bool ok = file && std::fwrite(stream.GetData(), 1, stream.GetSize(), file) == stream.GetSize();
    return file && std::fclose(file) == 0 && ok;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: qlm_track_save_writer <out file> <loop spline set text>\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<float> points;
    std::string error;
    if (!in || !TrackContentWriter::ParseSplineSet(text.str(), points, error))
    {
        std::fprintf(stderr, "qlm_track_save_writer: %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    const LoopResources resources(TrackContentWriter::WriteElement("CoasterLoop", 0), TrackContentWriter::WriteSplineSet(points));

    TrackComponentManager track;
    TrackSectionComponentManager sections;
    OfflineTrackWorld world(sections);
    // The station starts at (110, -15.8, 116) in the park, facing north, east of the path ring
    // (the park's script lays its walks there), its platform at most 3 m above the ground; the
    // loop enters 80 m on and leaves 3 m east of its entry.
    const float bx = 110.0f, by = -15.8f, bz = 116.0f;
    fTransformQ place;
    place.orientation = fQuaternion(0.0f, 1.0f, 0.0f, 0.0f);
    place.position = fVector3(bx, by, bz, 0.0f);
    // A park point and heading in the track's frame: half a turn about the station's start.
    auto At = [&](float x, float y, float z, float heading) {
        return JoinPointData{{bx - x, y - by, bz - z}, heading + kPi, 0.0f, 0.0f, 0.0f};
    };
    TrackHolderImplRef holder(new TrackHolderImpl(track, world, fStringA("Track_Coaster"), fStringA("SteelCoaster"), place));
    holder->AddToWorld(kNoEntity, TrackHolder::kNoToken);

    // The loop stands unturned in the park: turned half round in the track's frame.
    fTransformQ loopPlace;
    loopPlace.orientation = fQuaternion(0.0f, 1.0f, 0.0f, 0.0f);
    loopPlace.position = fVector3(0.0f, 0.0f, -80.0f, 0.0f);
    const fStringA loop("Loop");
    const JoinPointData loopIn = TrackElement::GetStartPointForTransform(resources, kNoEntity, loop, loopPlace, 1.0f);
    const JoinPointData loopOut = TrackElement::GetEndPointForTransform(resources, kNoEntity, loop, loopPlace, 1.0f);

    // The crest 25 m over the station: its first drop is 22 m where it is steeper than 30 degrees.
    const JoinPointData station = At(bx, by, bz, 0), lift = At(bx, by, bz + 20, 0), crest = At(bx, by + 25, bz + 50, 0);
    const float ox = bx - loopOut.pos[0], oz = bz - loopOut.pos[2];
    const JoinPointData turn1 = At(ox + 12, by, oz + 12, kPi / 2), turn2 = At(ox + 24, by, oz, kPi);
    const JoinPointData brakes = At(ox + 24, by, bz + 18, kPi), back = At(ox + 24, by, bz, kPi);
    const float half = (ox + 24 - bx) / 2;
    const JoinPointData turn3 = At(bx + half, by, bz - half, -kPi / 2);

    fRefHandle<StationTrackSection> stationSection(new StationTrackSection(station, lift, 0));
    // In the platform's frame (its origin at the station's far end, +z on along the track, +x
    // east): the entrance beside the train's front car, the exit beside its rear one, both 4 m
    // west of the rail, their path joins facing west. They are saved with the station and made
    // with its platform.
    auto* gates = static_cast<Game::Rides::RideStationEditToken*>(stationSection->GetEditToken());
    auto Gate = [](float x, float z) {
        fTransformQ t = Game::Rides::IdentityTransform();
        t.position = fVector3(x, 0.0f, z, 0.0f);
        t.orientation = Game::Rides::YawQuaternion(-kPi / 2);
        return t;
    };
    gates->SetEntranceToken(new Game::Rides::RideEntranceExitEditToken(fStringA("RideEntrance_3m"), Gate(-4.0f, -3.0f),
                                                                       Game::Rides::kGateEntrance));
    gates->SetExitToken(new Game::Rides::RideEntranceExitEditToken(fStringA("RideExit_4m"), Gate(-4.0f, -9.0f),
                                                                   Game::Rides::kGateExit));
    std::vector<TrackSectionBaseRef> circuit = {
        TrackSectionBaseRef(stationSection.Get()),
        TrackSectionBaseRef(new SplineTrackSection(lift, crest, TBF_ChainLift)),
        TrackSectionBaseRef(new SplineTrackSection(crest, loopIn, 0)),
        TrackSectionBaseRef(new SpecialTrackSection(loopIn, loopOut, loop, loopPlace, 1.0f)),
        TrackSectionBaseRef(new SplineTrackSection(loopOut, turn1, 0)),
        TrackSectionBaseRef(new SplineTrackSection(turn1, turn2, 0)),
        TrackSectionBaseRef(new SplineTrackSection(turn2, brakes, 0)),
        TrackSectionBaseRef(new SplineTrackSection(brakes, back, TBF_Brakes)),
        TrackSectionBaseRef(new SplineTrackSection(back, turn3, 0)),
        TrackSectionBaseRef(new SplineTrackSection(turn3, station, 0)),
    };
    for (const TrackSectionBaseRef& s : circuit)
        holder->SetSectionState(*s, kSectionCommitted, kNoEntity);
    if (holder->Ends().Size() != 0)
    {
        std::fprintf(stderr, "qlm_track_save_writer: the circuit is not closed\n");
        return 1;
    }

    Serialisation::WorldSerialisation save;
    save.Initialise(nullptr, nullptr, "Park");
    fMemoryStream stream;
    {
        TrackSaveClient client(save, track, world, nullptr);
        // The coaster's track entity is also its ride: its record (its one train, the default
        // train type and cars per train) goes into the save beside the track, and the train's
        // record beside that. The train's entity comes after every id the track took.
        const EntityID train = 1u << 20;
        TrackedRides::TrackedRideComponentManager rides;
        rides.Bind(nullptr, &save);
        rides.AddTrackedRide(holder->Entity());
        rides.AddLoadedTrain(holder->Entity(), train);
        OfflineTrainWorld trainWorld(train + 1);
        TrackedRides::TrainComponentManager trains;
        trains.Bind(&trainWorld);
        trains.BindSaves(&save);
        TrackedRides::TrainSpec spec;
        spec.trackEntity = holder->Entity();
        spec.trackedRideEntity = holder->Entity();
        spec.numCars = TrackedRides::TrackedRideRecord::kDefaultCarsPerTrain;
        spec.trainPrefabName = TrackedRides::TrainRequest::kPrefab;
        spec.trainType = TrackedRides::TrackedRideRecord::kDefaultTrainType;
        fStringA error;
        if (!trains.AddTrain(train, spec, error))
        {
            std::fprintf(stderr, "qlm_track_save_writer: the train: %s\n", error.CStr());
            return 1;
        }
        // Its cars are made and placed at once: it is a placed train, which the client saves.
        trains.DoComponentActivations();
        Serialisation::BinaryWriter writer(&stream);
        save.WriteWorld(writer);
        trains.Shutdown();
        rides.Shutdown();
    }
    holder->RemoveFromWorld();
    if (!WriteFile(argv[1], stream))
    {
        std::fprintf(stderr, "qlm_track_save_writer: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
