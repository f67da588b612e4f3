// Train save records and the "Train" save client: records byte for byte through a save and a load,
// the layouts of older versions, damaged counts, which trains are saved, and what a load queues.
#include "Src/Game/Trains/TrainSaveRecord.h"

#include "data/serialisation/SerialisationReader.h"
#include "tests/Src/Game/Trains/TrainTestWorld.h"
#include "tests/data/serialisation/SaveBytesSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace TrainTest;

SavedTrackLocation Saved(EntityID section, const char* path, float t, bool reversed)
{
    SavedTrackLocation s;
    s.sectionEntity = section;
    s.railPath = fStringA(path);
    s.t = t;
    s.reversed = reversed;
    return s;
}

TrainSaveRecord SampleRecord()
{
    TrainSaveRecord r;
    r.trainPrefabName = fStringA("CoasterTrain");
    r.trainType = fStringA("Aethon");
    r.trackEntity = 40;
    r.trackedRideEntity = 41;
    for (int i = 0; i < 3; ++i)
        r.cars.push_back({Saved(60 + i, "RailSection", 0.25f * float(i), i == 1), Saved(60 + i, "RailSection", 0.1f, false),
                          2.5f + float(i)});
    SavedSubTrain s;
    s.firstCar = 0x100000002ull;
    s.lastCar = 2;
    s.speed = 7.5f;
    s.state = uint8_t(TrainState::StoppedAtStation_WaitingForPassengers);
    s.stationCounter = -3;
    s.trackFlags = 5;
    s.stop = Saved(61, "RailSection", 0.9f, true);
    s.halfStationLength = 12.0f;
    s.finalBrakingDistance = 3.0f;
    s.approachForwards = false;
    s.openingTimer = 1.5f;
    s.waitTimer = 4.0f;
    s.closingTimer = 0.5f;
    r.subTrains.push_back(s);
    return r;
}

SaveBytes::Bytes WriteRecord(const TrainSaveRecord& r, uint32_t version = TrainSaveRecord::kVersion)
{
    Serialisation::EntityIDTable ids;
    return SaveBytes::WriteBytes([&](Serialisation::BinaryWriter& w) { r.Write(w, version); }, &ids);
}

bool ReadRecord(const SaveBytes::Bytes& bytes, uint32_t version, TrainSaveRecord& out)
{
    Serialisation::LoadedEntityIDs ids = SaveBytes::LoadedIds(16);
    Serialisation::BinaryReader reader(bytes.data(), bytes.size());
    reader.SetEntityIDs(&ids);
    return out.Read(reader, version);
}

TEST(TrainSaveRecords, ARecordComesBackByteForByte)
{
    const SaveBytes::Bytes bytes = WriteRecord(SampleRecord());
    TrainSaveRecord back;
    ASSERT_TRUE(ReadRecord(bytes, TrainSaveRecord::kVersion, back));
    EXPECT_EQ(back.trainPrefabName, fStringA("CoasterTrain"));
    EXPECT_EQ(back.trackEntity, 5001u);
    EXPECT_EQ(back.trackedRideEntity, 5002u);
    ASSERT_EQ(back.cars.size(), 3u);
    EXPECT_EQ(back.cars[2].measuredGap, 4.5f);
    ASSERT_EQ(back.subTrains.size(), 1u);
    EXPECT_EQ(back.subTrains[0].firstCar, 0x100000002ull);
    EXPECT_EQ(back.subTrains[0].stationCounter, -3);
    EXPECT_FALSE(back.subTrains[0].approachForwards);
    // Written again with a fresh table, the loaded ids take the same indices in the same order.
    EXPECT_EQ(WriteRecord(back), bytes);
}

TEST(TrainSaveRecords, OlderVersionsLackTheRideAndTheOpeningTimer)
{
    struct Case
    {
        uint32_t version;
        bool ride;
        bool openingTimer;
    };
    const Case cases[] = {{4, false, false}, {5, false, true}, {6, true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        TrainSaveRecord back;
        ASSERT_TRUE(ReadRecord(WriteRecord(SampleRecord(), c.version), c.version, back));
        EXPECT_EQ(back.trackedRideEntity != kNoEntity, c.ride);
        EXPECT_EQ(back.subTrains[0].openingTimer, c.openingTimer ? 1.5f : 0.0f);
        EXPECT_EQ(back.subTrains[0].waitTimer, 4.0f);
        EXPECT_EQ(back.subTrains[0].closingTimer, 0.5f);
        EXPECT_EQ(back.cars.size(), 3u);
    }
    TrainComponentManager trains;
    EXPECT_FALSE(trains.AcceptsOlderVersion(3));
    EXPECT_TRUE(trains.AcceptsOlderVersion(4));
    EXPECT_TRUE(trains.AcceptsOlderVersion(5));
}

TEST(TrainSaveRecords, ADamagedRecordIsGivenUpAtItsFirstFailedRead)
{
    const SaveBytes::Bytes bytes = WriteRecord(SampleRecord());
    for (size_t cut = 0; cut < bytes.size(); ++cut)
    {
        TrainSaveRecord back;
        EXPECT_FALSE(ReadRecord(SaveBytes::Bytes(bytes.begin(), bytes.begin() + cut), TrainSaveRecord::kVersion, back)) << cut;
    }
    // A car count of four billion with nothing behind it ends at once.
    Serialisation::EntityIDTable ids;
    const SaveBytes::Bytes huge = SaveBytes::WriteBytes(
        [](Serialisation::BinaryWriter& w) {
            w.WriteStringRef(fStringA("CoasterTrain"));
            w.WriteStringRef(fStringA("Aethon"));
            w.WriteUInt(0, 32);
            w.WriteUInt(0, 32);
            w.WriteUInt(0xFFFFFFFFu, 32);
        },
        &ids);
    TrainSaveRecord back;
    EXPECT_FALSE(ReadRecord(huge, TrainSaveRecord::kVersion, back));
    EXPECT_LE(back.cars.size(), 1u);
}

SaveBytes::Bytes SaveTrains(TrainComponentManager& trains)
{
    Serialisation::EntityIDTable ids;
    return SaveBytes::WriteBytes([&](Serialisation::BinaryWriter& w) { trains.Save(w); }, &ids);
}

void LoadTrains(TrainComponentManager& trains, const SaveBytes::Bytes& bytes, uint32_t version = TrainSaveRecord::kVersion)
{
    Serialisation::LoadedEntityIDs ids = SaveBytes::LoadedIds(16);
    Serialisation::BinaryReader reader(bytes.data(), bytes.size());
    reader.SetEntityIDs(&ids);
    trains.Load(reader, version);
}

// A line's rails as saved locations name them: rail 700 + i is the section 800 + i itself.
struct LineResolver final : Game::TrackLib::TrackLocationResolver
{
    explicit LineResolver(Line& l) : line(l) {}
    bool GetSectionEntity(EntityID rail, EntityID& section) const override
    {
        section = rail + 100;
        return rail >= 700 && rail < 700 + line.rails.size();
    }
    bool HasSection(EntityID section) const override { return section >= 800 && section < 800 + line.rails.size(); }
    fStringA GetEntityPath(EntityID) const override { return fStringA(); }
    EntityID FindEntityByPath(EntityID, const char*) const override { return kNoEntity; }
    Game::TrackLib::RailRecord* FindRail(EntityID e) const override
    {
        return HasSection(e) ? line.rails[size_t(e - 800)].get() : nullptr;
    }
    Line& line;
};

// A train saved out on its circuit comes back there: every car's two points, its speed and its
// run; one saved while stopped at its station stands where it stood and starts its stop again
// (the station knows no train after a load), going on with the phase it was in; a record naming a rail that is gone, or another
// car count, leaves the train where it was placed.
TEST(TrainSaveRecords, ASavedTrainGoesOnFromWhereItWasSaved)
{
    Line line(std::vector<RailSpec>{{100.0f}, {100.0f}, {100.0f}});
    LineResolver resolver(line);
    auto running = PlaceTrain(line, 150.0f, {3, 400.0f});
    SetTravelling(*running, 7.1f);
    TrainSaveRecord record;
    running->MakeSaveRecord(record, &resolver);
    auto loaded = PlaceTrain(line, 20.0f, {3, 400.0f});
    ASSERT_TRUE(loaded->RestoreFromSave(record, resolver));
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(line.S(loaded->Car(i).front.current.Location()), line.S(running->Car(i).front.current.Location()), 1e-4);
        EXPECT_NEAR(line.S(loaded->Car(i).rear.display.Location()), line.S(running->Car(i).rear.current.Location()), 1e-4);
    }
    EXPECT_EQ(loaded->Sub(0).State(), TrainState::TravellingOnTrack);
    EXPECT_FLOAT_EQ(loaded->Sub(0).Speed(), 7.1f);
    EXPECT_EQ(loaded->Sub(0).StationCounter(), 1);

    running->Sub(0).SetState(TrainState::StoppedAtStation_WaitingForPassengers);
    running->Sub(0).SetSpeed(0.0f);
    running->MakeSaveRecord(record, &resolver);
    auto waiting = PlaceTrain(line, 20.0f, {3, 400.0f});
    ASSERT_TRUE(waiting->RestoreFromSave(record, resolver));
    EXPECT_EQ(waiting->Sub(0).State(), TrainState::StoppedAtStation_Initial);
    EXPECT_NEAR(line.S(waiting->Car(0).front.current.Location()), 150.0, 1e-4);
    // Once its stop has started again it waits for passengers as it did, not from the opening on,
    // with the wait it had left; the next stop starts from the opening.
    const float waitLeft = record.subTrains[0].waitTimer;
    waiting->Sub(0).UpdateStationSequence(0.0f);
    EXPECT_EQ(waiting->Sub(0).State(), TrainState::StoppedAtStation_WaitingForPassengers);
    EXPECT_FLOAT_EQ(waiting->Sub(0).WaitTimer(), waitLeft);
    waiting->Sub(0).SetState(TrainState::StoppedAtStation_Initial);
    waiting->Sub(0).UpdateStationSequence(0.0f);
    EXPECT_EQ(waiting->Sub(0).State(), TrainState::StoppedAtStation_OpeningRestraints);

    TrainSaveRecord gone = record;
    gone.cars[1].rear.sectionEntity = 899;
    auto kept = PlaceTrain(line, 20.0f, {3, 400.0f});
    EXPECT_FALSE(kept->RestoreFromSave(gone, resolver));
    EXPECT_NEAR(line.S(kept->Car(0).front.current.Location()), 20.0, 1e-4);
    EXPECT_EQ(kept->Sub(0).State(), TrainState::StoppedAtStation_Initial);
    auto shorter = PlaceTrain(line, 20.0f, {2, 400.0f});
    EXPECT_FALSE(shorter->RestoreFromSave(record, resolver));
}

// A line whose rails hang under their sections by names that carry the run's prefab counter: rail
// 700 + i is "Prefab RailSection <counter + i>" under section 800 + i, found by that name only.
struct NamedRailResolver final : Game::TrackLib::TrackLocationResolver
{
    NamedRailResolver(Line& l, uint32_t c) : line(l), counter(c) {}
    bool GetSectionEntity(EntityID rail, EntityID& section) const override
    {
        section = rail + 100;
        return rail >= 700 && rail < 700 + line.rails.size();
    }
    bool HasSection(EntityID section) const override { return section >= 800 && section < 800 + line.rails.size(); }
    fStringA GetEntityPath(EntityID e) const override
    {
        const std::string section = "Track/Section " + std::to_string(e < 800 ? e + 100 : e);
        return fStringA(e < 800 ? (section + "/" + RailName(e)).c_str() : section.c_str());
    }
    EntityID FindEntityByPath(EntityID from, const char* path) const override
    {
        return HasSection(from) && RailName(from - 100) == path ? from - 100 : kNoEntity;
    }
    Game::TrackLib::RailRecord* FindRail(EntityID e) const override
    {
        return e >= 700 && e < 700 + line.rails.size() ? line.rails[size_t(e - 700)].get() : nullptr;
    }
    EntityID FindOnlyRail(EntityID section) const override { return HasSection(section) && onlyRails ? section - 100 : kNoEntity; }
    std::string RailName(EntityID rail) const { return "Prefab RailSection " + std::to_string(counter + rail - 700); }
    Line& line;
    uint32_t counter;
    bool onlyRails = true;
};

// A saved point names its rail by the path under its section; in a later run the rail's name
// holds another prefab counter, and the point is found on its section's one rail all the same.
// A section with several rails (or none) leaves the point unresolved.
TEST(TrainSaveRecords, ARailRenamedByALaterRunIsFoundAsItsSectionsOnlyRail)
{
    Line line(std::vector<RailSpec>{{100.0f}, {100.0f}, {100.0f}});
    NamedRailResolver saving(line, 133);
    auto running = PlaceTrain(line, 150.0f, {3, 400.0f});
    SetTravelling(*running, 4.0f);
    TrainSaveRecord record;
    running->MakeSaveRecord(record, &saving);
    ASSERT_EQ(record.cars[0].front.railPath, fStringA("Prefab RailSection 134"));
    NamedRailResolver later(line, 411);
    auto loaded = PlaceTrain(line, 20.0f, {3, 400.0f});
    ASSERT_TRUE(loaded->RestoreFromSave(record, later));
    EXPECT_NEAR(line.S(loaded->Car(0).front.current.Location()), 150.0, 1e-4);
    later.onlyRails = false;
    auto kept = PlaceTrain(line, 20.0f, {3, 400.0f});
    EXPECT_FALSE(kept->RestoreFromSave(record, later));
    EXPECT_NEAR(line.S(kept->Car(0).front.current.Location()), 20.0, 1e-4);
}

TEST(TrainSaveClient, OnlyPlacedNormalTrainsAreSavedAndComeBackAtTheirStationUnderTheLoadToken)
{
    TrainFixture f;
    fStringA error;
    EXPECT_TRUE(SaveTrains(f.trains).empty());
    ASSERT_TRUE(f.trains.AddTrain(50, f.Spec(3, 20.0f), error));
    ASSERT_TRUE(f.trains.AddTrain(51, f.Spec(2, 0.0f, true), error));
    f.CompleteAll();
    f.trains.DoComponentActivations();
    ASSERT_TRUE(f.trains.AddTrain(52, f.Spec(), error));  // its cars are still being made
    // Nothing but the test train and the pending one: nothing at all is written.
    TrainFixture g;
    ASSERT_TRUE(g.trains.AddTrain(51, g.Spec(2, 0.0f, true), error));
    g.CompleteAll();
    g.trains.DoComponentActivations();
    EXPECT_TRUE(SaveTrains(g.trains).empty());

    const SaveBytes::Bytes bytes = SaveTrains(f.trains);
    ASSERT_FALSE(bytes.empty());
    TrainFixture h;
    LoadTrains(h.trains, bytes);
    ASSERT_EQ(h.world.loadedTrains.size(), 1u);
    const LoadedTrainRequest& r = h.world.loadedTrains[0];
    EXPECT_EQ(r.entity, 5001u);  // the train's own index comes first
    EXPECT_EQ(r.cars, 3u);
    EXPECT_EQ(r.prefabName, fStringA("CoasterTrain"));
    EXPECT_EQ(r.trainType, fStringA("Aethon"));
    EXPECT_EQ(r.trackEntity, 5002u);
    EXPECT_EQ(r.rideEntity, 5002u);
    EXPECT_EQ(r.token, h.trains.LoadToken());
    EXPECT_TRUE(h.trains.HasPendingLoad(5001));
    // The train's component takes its record; it is placed like a new train at its station end.
    TrainSpec spec = h.Spec(r.cars, 0.0f);
    ASSERT_TRUE(h.trains.AddTrain(r.entity, spec, error));
    EXPECT_EQ(h.trains.PendingLoadCount(), 0u);
    h.CompleteAll();
    h.trains.DoComponentActivations();
    ASSERT_NE(h.trains.FindTrain(5001), nullptr);
    EXPECT_EQ(h.trains.FindTrain(5001)->Sub(0).State(), TrainState::StoppedAtStation_OpeningRestraints);
    EXPECT_NEAR(h.line.S(h.trains.FindTrain(5001)->Car(0).front.current.Location()), 130.0, 1e-3);
    // The scripts take the token once.
    const int64_t token = h.trains.LoadToken();
    EXPECT_NE(token, -1);
    EXPECT_EQ(h.trains.TakeLoadToken(), token);
    EXPECT_EQ(h.trains.TakeLoadToken(), -1);
}

TEST(TrainSaveClient, ADuplicateEntryIsSkippedWholeAndADamagedBlockIsRefusedWhenStaged)
{
    const TrainSaveRecord record = SampleRecord();
    Serialisation::EntityIDTable ids;
    auto entries = [&](std::vector<EntityID> trains, bool cutLast, uint32_t count = 0) {
        SaveBytes::Bytes bytes = SaveBytes::WriteBytes(
            [&](Serialisation::BinaryWriter& w) {
                w.WriteUInt(count ? count : uint32_t(trains.size()), 32);
                for (EntityID t : trains)
                {
                    w.WriteUInt(w.GetEntityIDTable()->SaveEntityID(t), 32);
                    record.Write(w);
                }
            },
            &ids);
        if (cutLast)
            bytes.resize(bytes.size() - 3);
        return bytes;
    };
    // Staging reads the block whole or refuses it, and queues nothing either way.
    const auto stages = [](const SaveBytes::Bytes& bytes) {
        TrainFixture f;
        Serialisation::BinaryReader reader(bytes.data(), bytes.size());
        const bool staged = f.trains.Stage(reader, TrainSaveRecord::kVersion);
        EXPECT_TRUE(f.world.loadedTrains.empty());
        return staged;
    };
    EXPECT_TRUE(stages(entries({50, 51, 50}, false)));
    EXPECT_TRUE(stages(SaveBytes::Bytes()));
    EXPECT_FALSE(stages(entries({52, 53}, true)));
    EXPECT_FALSE(stages(entries({54}, false, 0xFFFFFFFFu)));
    SaveBytes::Bytes extra = entries({55}, false);
    extra.push_back(0);
    EXPECT_FALSE(stages(extra));
    {
        TrainFixture f;
        LoadTrains(f.trains, entries({50, 51, 50}, false));
        ASSERT_EQ(f.world.loadedTrains.size(), 2u);
        EXPECT_EQ(f.trains.PendingLoadCount(), 2u);
    }
    {
        TrainFixture f;
        LoadTrains(f.trains, entries({52, 53}, true));
        ASSERT_EQ(f.world.loadedTrains.size(), 1u);
        EXPECT_EQ(f.trains.PendingLoadCount(), 1u);
    }
    {
        // A count far beyond the entries there are queues what is there.
        TrainFixture f;
        LoadTrains(f.trains, entries({54}, false, 0xFFFFFFFFu));
        EXPECT_EQ(f.world.loadedTrains.size(), 1u);
    }
}
} // namespace
