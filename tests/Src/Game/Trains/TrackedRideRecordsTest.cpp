// The "TrackedRide" save block: round trips, the defaults of version 1, and damaged blocks.
#include "Src/Game/Trains/TrackedRideRecords.h"
#include "data/serialisation/SerialisationReader.h"
#include "tests/data/serialisation/SaveBytesSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace
{
using namespace TrackedRides;

// Tests the saved form of tracked rides on its own, without the manager. Save writes records and
// counts the entities they refer to; Load reads bytes back through an id table in which save index
// n becomes entity 5000 + n, and gives the records keyed by ride. Intact blocks must give back
// what was written. Blocks with false counts, missing bytes or flipped bits must end without
// inventing trains.
struct Saved
{
    SaveBytes::Bytes bytes;
    uint64_t entities = 0;
};

Saved Save(const std::vector<const TrackedRideRecord*>& records)
{
    Serialisation::EntityIDTable ids;
    Saved s;
    s.bytes = SaveBytes::WriteBytes([&](Serialisation::BinaryWriter& w) { TrackedRideSave::Write(w, records); }, &ids);
    // Read after WriteBytes, because the table fills up during the write.
    s.entities = ids.Count();
    return s;
}

bool Load(const SaveBytes::Bytes& bytes, uint32_t version, uint32_t entities, std::map<EntityID, LoadedTrackedRide>& out)
{
    Serialisation::LoadedEntityIDs ids = SaveBytes::LoadedIds(entities);
    // An empty block is still a block: the reader gets a real address with no bytes.
    static const uint8_t kNone = 0;
    Serialisation::BinaryReader reader(bytes.empty() ? &kNone : bytes.data(), bytes.size());
    // The reader is given the address of ids, so the table has to live until Read returns.
    reader.SetEntityIDs(&ids);
    return TrackedRideSave::Read(reader, version, out);
}

TEST(TrackedRideSave, RecordsRoundTripWithoutTheirTestTrains)
{
    TrackedRideRecord a, b;
    a.ride = 10;
    a.trains = {11, 12};
    a.testTrains = {13};
    a.trainType = fStringA("Boreas");
    a.carsPerTrain = 5;
    b.ride = 20;
    // Record b sets nothing but its ride, so what comes back for it shows the defaults of a fresh
    // record.
    const Saved saved = Save({&a, &b});
    std::map<EntityID, LoadedTrackedRide> loaded;
    ASSERT_TRUE(Load(saved.bytes, TrackedRideSave::kVersion, uint32_t(saved.entities), loaded));
    // Save indices follow first use: ride 10 is 1, its trains 2 and 3, ride 20 is 4.
    ASSERT_EQ(loaded.size(), 2u);
    const LoadedTrackedRide& first = loaded.at(5001);
    EXPECT_EQ(first.trains, (std::vector<EntityID>{5002, 5003}));
    EXPECT_EQ(first.trainType, fStringA("Boreas"));
    EXPECT_EQ(first.carsPerTrain, 5u);
    // One ride with two trains plus one ride alone make 4; test train 13 must not take an index,
    // or ride 20 would move to 5005.
    EXPECT_EQ(saved.entities, 4u);
    const LoadedTrackedRide& second = loaded.at(5004);
    EXPECT_TRUE(second.trains.empty());
    EXPECT_EQ(second.trainType, fStringA("Aethon"));
    EXPECT_EQ(second.carsPerTrain, 3u);
}

TEST(TrackedRideSave, NoRecordsWriteNothingAndReadBackEmpty)
{
    // Not even a count of zero is written, so reading has to accept a block of no bytes as
    // success.
    const Saved saved = Save({});
    EXPECT_TRUE(saved.bytes.empty());
    std::map<EntityID, LoadedTrackedRide> loaded;
    EXPECT_TRUE(Load(saved.bytes, TrackedRideSave::kVersion, 0, loaded));
    EXPECT_TRUE(loaded.empty());
}

TEST(TrackedRideSave, VersionOneGivesTheDefaultTrains)
{
    // Version 1: the count, then per ride its entity and trains only.
    Serialisation::EntityIDTable ids;
    const SaveBytes::Bytes bytes = SaveBytes::WriteBytes(
        [&](Serialisation::BinaryWriter& w) {
            w.WriteUInt(1, 32);
            // Indices are handed out in order of first use, so ride 10 becomes 1 and train 11
            // becomes 2, loading as 5001 and 5002.
            w.WriteUInt(w.GetEntityIDTable()->SaveEntityID(10), 32);
            TrackedRideSave::WriteEntityRefArray(w, {11});
        },
        &ids);
    std::map<EntityID, LoadedTrackedRide> loaded;
    // These bytes hold neither train type nor car count, so both must come from defaults. The
    // version passed here is what tells the reader not to look for them.
    ASSERT_TRUE(Load(bytes, 1, 2, loaded));
    ASSERT_EQ(loaded.count(5001), 1u);
    EXPECT_EQ(loaded[5001].trains, std::vector<EntityID>{5002});
    EXPECT_EQ(loaded[5001].trainType, fStringA("Aethon"));
    EXPECT_EQ(loaded[5001].carsPerTrain, 3u);
}

TEST(TrackedRideSave, DamagedCountsStopAtTheEndOfTheBytes)
{
    struct Case
    {
        const char* name;
        uint32_t rides, trains;
    };
    // Counts far beyond what the bytes hold: the reads fail at the end and the loop stops there.
    const Case cases[] = {{"ride count", 0xFFFFFFFFu, 1}, {"train count", 1, 0xFFFFFFFFu}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Serialisation::EntityIDTable ids;
        const SaveBytes::Bytes bytes = SaveBytes::WriteBytes(
            [&](Serialisation::BinaryWriter& w) {
                // The bytes hold one complete ride with one train. With the false ride count the
                // data ends where a second ride should start; with the false train count it ends
                // inside the train list.
                w.WriteUInt(c.rides, 32);
                w.WriteUInt(1, 32);
                w.WriteUInt(c.trains, 32);
                w.WriteUInt(2, 32);
                w.WriteStringRef(fStringA("Aethon"));
                w.WriteUInt(3, 32);
            },
            &ids);
        std::map<EntityID, LoadedTrackedRide> loaded;
        EXPECT_FALSE(Load(bytes, TrackedRideSave::kVersion, 2, loaded));
        // A ride read before the failure may or may not remain in the map; if it does, it can't
        // have more than the one train that was written.
        for (const auto& [ride, record] : loaded)
            EXPECT_LE(record.trains.size(), 1u);
    }
}

TEST(TrackedRideSave, EveryTruncationAndByteFlipReadsCleanly)
{
    TrackedRideRecord a;
    a.ride = 10;
    a.trains = {11, 12, 13};
    a.trainType = fStringA("Aethon");
    const Saved saved = Save({&a});
    // Stops short of the full size, since the whole block is valid. Of the prefixes, only the
    // empty one reads as success, and none may leave a ride in the map.
    for (size_t n = 0; n < saved.bytes.size(); ++n)
    {
        SaveBytes::Bytes cut(saved.bytes.begin(), saved.bytes.begin() + long(n));
        std::map<EntityID, LoadedTrackedRide> loaded;
        EXPECT_EQ(Load(cut, TrackedRideSave::kVersion, 4, loaded), n == 0) << n;
        EXPECT_TRUE(loaded.empty()) << n;
    }
    for (size_t i = 0; i < saved.bytes.size(); ++i)
        for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)})
        {
            // Each flip starts from an intact copy, so damage does not add up. The masks change
            // the lowest bit, the highest bit or the whole byte, and none of them leaves the byte
            // as it was.
            SaveBytes::Bytes damaged = saved.bytes;
            damaged[i] ^= flip;
            std::map<EntityID, LoadedTrackedRide> loaded;
            // The result is ignored because a changed byte can still form a valid block, such as
            // one with another car count.
            Load(damaged, TrackedRideSave::kVersion, 4, loaded);
            for (const auto& [ride, record] : loaded)
                EXPECT_LE(record.trains.size(), saved.bytes.size());
        }
}

TEST(TrackedRideRecords, AddTrainListsATrainOnce)
{
    TrackedRideRecord r;
    r.AddTrain(5);
    r.AddTrain(6);
    r.AddTrain(5);
    // The repeated 5 is dropped and the first one keeps its place.
    EXPECT_EQ(r.trains, (std::vector<EntityID>{5, 6}));
}
} // namespace
