/*
 * Checks that flat rides survive being written to bytes and read back, whole parks through
 * FlatRideSaveClient and single records through FlatRideEditToken. A park is built in one
 * RideWorld, saved and loaded into another, so only the bytes can carry anything across. The
 * fixture's Load runs two frames afterwards, because ride entities are made over frames and not
 * within the call. Records of versions 3 and 4 are written field by field here, as the token's own
 * Write takes no version.
 */
#include "Src/Game/Rides/FlatRideSaveClient.h"
#include "data/serialisation/SaveEntityIDs.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "tests/data/serialisation/SaveBytesSupport.h"
#include "tests/Src/Game/Rides/RideTestWorld.h"

#include <gtest/gtest.h>

#include <functional>

using namespace RideTest;
using Serialisation::BinaryReader;
using Serialisation::BinaryWriter;
using SaveBytes::Bytes;
using SaveBytes::LoadedIds;
using SaveBytes::WriteBytes;

namespace
{
// A token record as versions 3 and 4 wrote it: no ride key, and before 4 no support flag.
void WriteOldRecord(BinaryWriter& w, const FlatRideEditToken& t, uint32_t version, Serialisation::EntityIDTable& ids)
{
    // The record holds the table's number for the ride and not its runtime id, so callers must
    // hand the same table to WriteBytes.
    w.WriteUInt(ids.SaveEntityID(t.rideEntity), 32);
    w.WriteStringRef(t.prefabName);
    w.WriteTransformQ(t.transform);
    t.WriteAccessTokens(w);
    // The 64-bit id goes out as two words, high one first: 0x123456789A becomes 0x12 and then
    // 0x3456789A, and -1 becomes two words of all ones.
    w.WriteUInt(uint32_t(uint64_t(t.id) >> 32), 32);
    w.WriteUInt(uint32_t(uint64_t(t.id)), 32);
    if (version >= 4)
        w.WriteUInt(t.noSupportBase, 1);
}

struct FlatRideSaves : ::testing::Test
{
    RideWorld first;

    // An exit-only ride without its base, requested open, with a name outside ASCII; and a plain one.
    void BuildPark()
    {
        FlatRideTokenRef a(new FlatRideEditToken(fStringA("FlatRide_Carousel"), At(3.0f, 0.0f, 4.0f)));
        GateTokenRef out(new RideEntranceExitEditToken(fStringA("RideExit_4m"), At(1.0f, 0.0f, 5.0f), kGateExit));
        a->SetExitToken(out.Get());
        FlatRideSavedState named;
        named.openState = Game::Guests::kAttractionOpen;
        // The length counts UTF-8 bytes, not characters: ten for "Karussell " and two for the Ü.
        named.name = fStringW::FromUtf8("Karussell Ü", 12);
        a->noSupportBase = 1;
        ASSERT_TRUE(first.flatRides.LoadRide(*a, named));
        FlatRideTokenRef b = RideWorld::MakeToken();
        auto done = Kestro::Undo::OperationComplete::Create();
        first.flatRides.AddRide(*b, At(-8.0f, 0.0f, 2.0f), 0, std::move(done.view));
        // One frame to make the entities, a second to place the rides.
        first.Frames(2);
    }
    Bytes Save(RideWorld& w)
    {
        // A fresh table for each save starts the numbering anew, which is what lets two saves be
        // compared byte by byte.
        Serialisation::EntityIDTable ids;
        return WriteBytes([&](BinaryWriter& bw) { FlatRideSaveClient::SaveRides(bw, w.flatRides); }, &ids);
    }
    uint32_t Load(RideWorld& w, const Bytes& bytes, uint32_t version, uint32_t entities = 8)
    {
        Serialisation::LoadedEntityIDs ids = LoadedIds(entities);
        BinaryReader r(bytes.data(), bytes.size());
        r.SetEntityIDs(&ids);
        const uint32_t n = FlatRideSaveClient::LoadRides(r, version, w.flatRides);
        w.Frames(2);
        return n;
    }
};
} // namespace

TEST_F(FlatRideSaves, AParkSavedAndLoadedHasTheSameRidesAndSavesTheSameBytes)
{
    BuildPark();
    const Bytes saved = Save(first);
    RideWorld second;
    ASSERT_EQ(Load(second, saved, FlatRideSaveClient::kVersion), 2u);
    std::vector<FlatRideTokenRef> rides;
    second.flatRides.CollectRides(rides);
    ASSERT_EQ(rides.size(), 2u);
    const FlatRideEditToken& a = *rides[0];
    EXPECT_EQ(a.id, -1);
    EXPECT_FALSE(a.entrance);
    ASSERT_TRUE(a.exit);
    EXPECT_EQ(a.exit->owner, a.rideEntity);
    EXPECT_EQ(a.noSupportBase, 1);
    EXPECT_EQ(a.supportBase, kNoEntity);
    EXPECT_EQ(second.openStates.GetPlayerRequestedOpenState(a.rideEntity), Game::Guests::kAttractionOpen);
    EXPECT_TRUE(second.flatRides.DisplayName(a.rideEntity) == fStringW::FromUtf8("Karussell Ü", 12));
    EXPECT_NE(rides[1]->supportBase, kNoEntity);
    // The strictest check: runtime ids may differ between the worlds, yet order, flags, gates and
    // names must all match for the bytes to be equal.
    EXPECT_EQ(Save(second), saved);
}

TEST_F(FlatRideSaves, AParkWithoutRidesSavesOneZero)
{
    EXPECT_EQ(Save(first), WriteBytes([](BinaryWriter& w) { w.WriteUInt(0, 32); }, nullptr));
    BinaryReader empty(nullptr, 0);
    EXPECT_EQ(FlatRideSaveClient::LoadRides(empty, 5, first.flatRides), 0u);
}

TEST_F(FlatRideSaves, OlderRecordsLoadWithTheirKeysMappedAndVersionOneIsRefused)
{
    // The fixture database maps the old key of one ride type only.
    FlatRideTokenRef known(new FlatRideEditToken(fStringA("FlatRide_Carousel"), At(1.0f, 0.0f, 1.0f)));
    // Despite its name this token has the mapped prefab name; it is the ride that must survive
    // below, while the one called odd is dropped.
    FlatRideTokenRef unknown(new FlatRideEditToken(fStringA("FlatRide_Carousel"), At(2.0f, 0.0f, 2.0f)));
    for (uint32_t version : {3u, 4u})
    {
        RideWorld w;
        // Without an answer under this key the ride is not loaded, as the last part of this test
        // shows with Retired.
        w.world.answers["GetKeyForPreV5Saves|FlatRide_Carousel"] = "FlatRide_Carousel";
        known->noSupportBase = 1;
        Serialisation::EntityIDTable ids;
        const Bytes bytes = WriteBytes(
            [&](BinaryWriter& bw) {
                bw.WriteUInt(1, 32);
                WriteOldRecord(bw, *known, version, ids);
                // The ride's saved state follows its record: the requested open state in 8 bits,
                // then the name.
                bw.WriteUInt(Game::Guests::kAttractionTesting, 8);
                bw.WriteWStringRef(fStringW::FromCString("Old"));
            },
            &ids);
        ASSERT_EQ(Load(w, bytes, version), 1u) << version;
        std::vector<FlatRideTokenRef> rides;
        w.flatRides.CollectRides(rides);
        ASSERT_EQ(rides.size(), 1u);
        // Before version 4 no flag was saved; the key is the prefab name mapped.
        EXPECT_EQ(rides[0]->noSupportBase, version >= 4 ? 1 : 0) << version;
        EXPECT_TRUE(rides[0]->rideKey == fStringA("FlatRide_Carousel"));
        EXPECT_EQ(w.openStates.GetPlayerRequestedOpenState(rides[0]->rideEntity), Game::Guests::kAttractionTesting);
    }
    // A version 4 save whose first ride has no translation skips only that ride.
    RideWorld w;
    w.world.answers["GetKeyForPreV5Saves|FlatRide_Carousel"] = "FlatRide_Carousel";
    FlatRideTokenRef odd(new FlatRideEditToken(fStringA("Retired"), At(0.0f, 0.0f, 0.0f)));
    Serialisation::EntityIDTable ids;
    const Bytes two = WriteBytes(
        [&](BinaryWriter& bw) {
            bw.WriteUInt(2, 32);
            // With the untranslatable ride first, the second loads only if the skipped record and
            // its state were still read to their end.
            for (const FlatRideTokenRef& t : {odd, unknown})
            {
                WriteOldRecord(bw, *t, 4, ids);
                bw.WriteUInt(0, 8);
                bw.WriteWStringRef(fStringW());
            }
        },
        &ids);
    EXPECT_EQ(Load(w, two, 4), 1u);
    Serialisation::WorldSerialisation registry;
    FlatRideSaveClient client(registry, w.flatRides);
    EXPECT_FALSE(client.AcceptsOlderVersion(1));
    EXPECT_TRUE(client.AcceptsOlderVersion(2));
    // Constructing the client is enough to register it under this name.
    EXPECT_EQ(registry.FindClient("FlatRide"), &client);
}

TEST_F(FlatRideSaves, ADamagedCountStopsAtTheFirstRecordThatDoesNotReadWhole)
{
    BuildPark();
    const Bytes whole2 = Save(first);
    // The count claims four billion rides; the block holds two, then ends.
    const size_t countBytes = WriteBytes([](BinaryWriter& w) { w.WriteUInt(2, 32); }, nullptr).size();
    Bytes saved = WriteBytes([](BinaryWriter& w) { w.WriteUInt(0xFFFFFFFFu, 32); }, nullptr);
    saved.insert(saved.end(), whole2.begin() + std::ptrdiff_t(countBytes), whole2.end());
    Bytes cut = saved;
    RideWorld second;
    const uint32_t whole = Load(second, saved, FlatRideSaveClient::kVersion);
    // The third record finds no data, so loading ends there instead of making four billion tries.
    EXPECT_EQ(whole, 2u);
    // A record cut short makes no ride.
    cut.resize(cut.size() - 3);
    RideWorld third;
    const uint32_t partial = Load(third, cut, FlatRideSaveClient::kVersion);
    // The cut falls at the end of the block, so at least one ride must be missing; the bound
    // leaves open how much of the rest still loads.
    EXPECT_LT(partial, 2u);
    std::vector<FlatRideTokenRef> rides;
    third.flatRides.CollectRides(rides);
    EXPECT_EQ(rides.size(), partial);
}

TEST(FlatRideEditTokens, RecordsRoundTripWithTheirGatesAndId)
{
    // The four rows cover every mix of gates. The second id needs more than 32 bits and would lose
    // its high word 0x12 if only the low one were kept.
    struct Case
    {
        bool entrance, exit;
        int64_t id;
        uint8_t flag;
    } cases[] = {{true, true, -1, 0}, {false, true, 0x123456789ALL, 1}, {true, false, 7, 0}, {false, false, -1, 1}};
    for (const Case& c : cases)
    {
        FlatRideEditToken t(fStringA("FlatRide_Carousel"), At(1.0f, 2.0f, 3.0f));
        t.rideKey = fStringA("Carousel");
        if (c.entrance)
            t.SetEntranceToken(new RideEntranceExitEditToken(fStringA("In"), At(0, 0, 1), kGateEntrance));
        if (c.exit)
            t.SetExitToken(new RideEntranceExitEditToken(fStringA("Out"), At(0, 0, 2), kGateExit));
        t.id = c.id;
        t.noSupportBase = c.flag;
        t.SetRideEntity(77);
        Serialisation::EntityIDTable ids;
        const Bytes bytes = WriteBytes([&](BinaryWriter& w) { t.Write(w); }, &ids);
        Serialisation::LoadedEntityIDs loaded = LoadedIds(3);
        BinaryReader r(bytes.data(), bytes.size());
        r.SetEntityIDs(&loaded);
        FlatRideTokenRef back = FlatRideEditToken::Read(r, 5);
        ASSERT_TRUE(back);
        // Read has to use up exactly what Write produced, otherwise the next record in a park
        // would start at the wrong place.
        EXPECT_TRUE(r.AtEnd());
        EXPECT_EQ(back->id, c.id);
        EXPECT_EQ(back->noSupportBase, c.flag);
        EXPECT_EQ(bool(back->entrance), c.entrance);
        EXPECT_EQ(bool(back->exit), c.exit);
        EXPECT_TRUE(back->rideKey == fStringA("Carousel"));
        // 77 was the saving side's id; the reader replaces it with the first loaded id, 5001 in
        // this table.
        EXPECT_EQ(back->rideEntity, 5001u);
        if (back->exit)
        {
            EXPECT_EQ(back->exit->owner, 5001u);
        }
    }
    // A version 3 record: flag 0, the prefab name doubles as the key.
    FlatRideEditToken t(fStringA("FlatRide_Carousel"), At(1.0f, 2.0f, 3.0f));
    // The version 3 record leaves the flag out, so a 0 read back is the default and not the
    // token's value.
    t.noSupportBase = 1;
    Serialisation::EntityIDTable ids;
    const Bytes v3 = WriteBytes([&](BinaryWriter& w) { WriteOldRecord(w, t, 3, ids); }, &ids);
    BinaryReader r(v3.data(), v3.size());
    FlatRideTokenRef back = FlatRideEditToken::Read(r, 3);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->noSupportBase, 0);
    EXPECT_TRUE(back->rideKey == back->prefabName);
}

TEST(FlatRideEditTokens, AnExitOnlyTokenWritesTheBitsZeroOneAndOneGate)
{
    // A station token writes its gates through WriteAccessTokens, as the old flat ride records do:
    // entrance bit, exit bit, then only the gates that are present.
    RideStationEditToken station;
    station.SetExitToken(new RideEntranceExitEditToken(fStringA("Out"), At(0, 0, 2), kGateExit));
    const Bytes bytes = WriteBytes([&](BinaryWriter& w) { station.WriteAccessTokens(w); }, nullptr);
    BinaryReader r(bytes.data(), bytes.size());
    EXPECT_EQ(r.ReadUInt(1), 0u);
    EXPECT_EQ(r.ReadUInt(1), 1u);
    ASSERT_TRUE(RideEntranceExitEditToken::Read(r));
    EXPECT_TRUE(r.AtEnd());
}
