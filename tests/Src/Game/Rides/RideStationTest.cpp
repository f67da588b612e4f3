/*
 * Drives ride stations and their gates through a small simulated world and checks what reaches the
 * neighbouring managers: entrance and exit counts, guest destinations, gate messages, teleport
 * points and path join parts. Most cases build a placed ride, change a gate or a booth, and step
 * frames so that queued entities come into being. Gate operations report through a completion pair
 * whose view goes to the manager while the test keeps the owner. The last two cases use the record
 * and access-point managers alone, without that world.
 */
#include "Src/Game/Paths/PathJoinPartRegistry.h"
#include "Src/Game/Rides/RideTransforms.h"
#include "Src/Game/Rides/RideUndoOperations.h"
#include "tests/Src/Game/Paths/PathTestJoinSource.h"
#include "tests/Src/Game/Rides/RideTestWorld.h"

#include <gtest/gtest.h>

using namespace RideTest;
using Kestro::Undo::OperationComplete;

namespace
{
// Each test gets its own world. The ride token is held here because the stations work on the gate
// tokens it refers to, and because its rideEntity is the key for the queries below.
struct RideStations : ::testing::Test
{
    RideWorld w;
    FlatRideTokenRef ride;

    // A placed ride with its two gates.
    void Build(FlatRideTokenRef token = RideWorld::MakeToken())
    {
        ride = token;
        auto done = OperationComplete::Create();
        w.flatRides.AddRide(*ride, IdentityTransform(), 0, std::move(done.view));
        // An entity queued before or during a frame's updates is made only at that frame's end, so
        // the managers can first see the request complete in the second frame.
        w.Frames(2);
        ASSERT_NE(ride->rideEntity, kNoEntity);
    }
    EntityID Ride() const { return ride->rideEntity; }
    // Both counts are read through the ride's open state without a null check, so they may be
    // called only after Build.
    int32_t Entrances() const { return w.State(Ride())->entranceCount.load(); }
    int32_t Exits() const { return w.State(Ride())->exitCount.load(); }
};
} // namespace

TEST_F(RideStations, AnEntranceWithAMissingPrefabLeavesNoEntityNoPendingEntryAndNoCount)
{
    Build();
    // With a booth connected the built entrance already counts, so a wrongly counted second gate
    // would change the number.
    w.BoothUpdate(Ride(), 7, true);
    const int32_t before = Entrances();
    GateTokenRef gate(new RideEntranceExitEditToken(fStringA("NoSuchGate"), At(1.0f, 0.0f, 0.0f), kGateEntrance));
    const size_t entities = w.world.entities.size();
    auto done = OperationComplete::Create();
    w.stations.AddGate(*ride, *gate, At(1.0f, 0.0f, 0.0f), std::move(done.view));
    // Complete before a single frame has run: the world refuses the unknown prefab at once, so
    // there is no request to wait for.
    EXPECT_TRUE(done.owner.IsComplete());
    EXPECT_EQ(w.stations.PendingCreationCount(), 0u);
    w.Frames(2);
    EXPECT_EQ(w.world.entities.size(), entities);
    EXPECT_EQ(gate->gateEntity, kNoEntity);
    EXPECT_EQ(Entrances(), before);
}

TEST_F(RideStations, ARemovedGateIsPickedUpAndThenDestroyedAndOnlyItsOwnSlotIsReleased)
{
    Build();
    RideEntranceExitEditToken* exit = ride->exit.Get();
    const EntityID gateEntity = exit->gateEntity;
    fRefHandle<RemoveGateOperation> remove(new RemoveGateOperation(w.stations, *ride, *exit));
    auto done = OperationComplete::Create();
    remove->Do(std::move(done.view));
    // Removal takes two frames. The first announces the pickup and lowers the count while the
    // entity still exists; the second destroys it and completes the operation.
    w.Frame();
    ASSERT_EQ(w.gateMessages.size(), 1u);
    EXPECT_EQ(w.gateMessages[0].messageType, kGatePickedUp);
    EXPECT_EQ(w.gateMessages[0].placeableType, kPlaceableExit);
    EXPECT_EQ(w.gateMessages[0].entityID, gateEntity);
    EXPECT_EQ(Exits(), 0);
    EXPECT_TRUE(w.world.entities.count(gateEntity));
    w.Frame();
    EXPECT_FALSE(w.world.entities.count(gateEntity));
    EXPECT_TRUE(done.owner.IsComplete());
    EXPECT_FALSE(w.stations.HasExitGate(Ride()));
    // The entrance shares the station with the removed exit, and its slot must survive.
    EXPECT_TRUE(w.stations.HasEntranceGate(Ride()));
    // The destination's departure goes with the gate.
    EXPECT_EQ(w.destinations.FindDestination(Ride())->departureEntity, kNoEntity);

    // Undone: a new exit entity, placed once it exists.
    auto back = OperationComplete::Create();
    // The same operation object is undone, using the same exit token, which receives a new
    // gateEntity. The departure must point at that new entity and not at the destroyed one.
    remove->Undo(std::move(back.view));
    w.Frames(2);
    EXPECT_TRUE(back.owner.IsComplete());
    EXPECT_EQ(Exits(), 1);
    EXPECT_TRUE(w.stations.HasExitGate(Ride()));
    EXPECT_EQ(w.destinations.FindDestination(Ride())->departureEntity, exit->gateEntity);
}

// The booth and the entrance gate are counted as one: each placed entrance with a booth once.
TEST_F(RideStations, ABoothAndAnEntranceCountOnceWhateverTheirOrder)
{
    Build();
    RideEntranceExitEditToken& in = *ride->entrance;
    // One action and the entrance count that must hold right after it.
    struct Step
    {
        const char* what;
        int32_t expected;
    } steps[] = {
        {"booth", 1},      {"pickup", 0},  {"unbooth", 0}, {"booth", 0},  {"place", 1},
        {"place", 1},      {"pickup", 0},  {"pickup", 0},  {"unbooth", 0}, {"place", 0},
        {"booth", 1},      {"booth", 1},   {"unbooth", 0}, {"unbooth", 0},
    };
    for (const Step& s : steps)
    {
        const std::string what = s.what;
        if (what == "booth" || what == "unbooth")
            w.BoothUpdate(Ride(), 42, what == "booth");
        else if (what == "pickup")
            w.stations.PickUpGate(in);
        else
            w.stations.PlaceGate(in);
        EXPECT_EQ(Entrances(), s.expected) << s.what;
    }
}

TEST_F(RideStations, ABoothWithoutAnEntranceGateIsStoredWithoutCounting)
{
    FlatRideTokenRef t(new FlatRideEditToken(fStringA("FlatRide_Carousel"), IdentityTransform()));
    // Only an exit is set on this token, so the station starts with an empty entrance slot.
    GateTokenRef out(new RideEntranceExitEditToken(fStringA("RideExit_3m"), At(4.0f, 0.0f, 6.0f), kGateExit));
    t->SetExitToken(out.Get());
    Build(t);
    w.BoothUpdate(Ride(), 42, true);
    EXPECT_TRUE(w.stations.HasConnectedEntranceBooth(Ride()));
    EXPECT_EQ(Entrances(), 0);
    GateTokenRef in(new RideEntranceExitEditToken(fStringA("RideEntrance_3m"), At(0.0f, 0.0f, 6.0f), kGateEntrance));
    fRefHandle<AddGateOperation> add(new AddGateOperation(w.stations, *ride, *in));
    auto done = OperationComplete::Create();
    add->Do(std::move(done.view));
    // Placing the entrance must pick up the booth stored earlier: no further booth message is sent
    // before the count becomes 1.
    w.Frames(2);
    EXPECT_EQ(Entrances(), 1);
    w.BoothUpdate(Ride(), 42, false);
    EXPECT_EQ(Entrances(), 0);
}

TEST_F(RideStations, AGateStoredAsEntranceAndExitGetsOneEntity)
{
    FlatRideTokenRef t(new FlatRideEditToken(fStringA("FlatRide_Carousel"), IdentityTransform()));
    GateTokenRef both(new RideEntranceExitEditToken(fStringA("RideExit_4m"), At(0.0f, 0.0f, 6.0f),
                                                   uint8_t(kGateEntrance | kGateExit)));
    // One token fills both slots, so code that walks the slots meets it twice but may request its
    // entity only once.
    t->SetEntranceToken(both.Get());
    t->SetExitToken(both.Get());
    Build(t);
    uint32_t gates = 0;
    // Entities are counted by prefab name, since the token could show only the last entity made
    // for it.
    for (const auto& [id, e] : w.world.entities)
        gates += e.prefab == "RideExit_4m" ? 1 : 0;
    EXPECT_EQ(gates, 1u);
    EXPECT_EQ(Exits(), 1);
}

TEST_F(RideStations, TheTeleportPointLiesTwoMetresBeyondTheExitInTheWorld)
{
    Build();
    // The exit stands at (4, 0, 6), so two metres further along z gives 8 while x stays 4.
    EXPECT_FLOAT_EQ(w.rides.GetGuestTeleportPointTransform(Ride()).position.Z(), 8.0f);
    EXPECT_FLOAT_EQ(w.rides.GetGuestTeleportPointTransform(Ride()).position.X(), 4.0f);
    // Without a station, and a station without an exit gate: the identity at the origin.
    const fTransformQ none = w.rides.GetGuestTeleportPointTransform(5555);
    EXPECT_FLOAT_EQ(none.orientation.W(), 1.0f);
    EXPECT_FLOAT_EQ(none.position.Z(), 0.0f);
    // A station below a parent (a tracked ride's, under its track): the point is in the world.
    w.world.worldTransforms[Ride()] = fTransformQ{fQuaternion::Identity(), fVector3(100.0f, -15.0f, 50.0f, 0.0f)};
    const fTransformQ world = w.rides.GetGuestTeleportPointTransform(Ride());
    EXPECT_FLOAT_EQ(world.position.X(), 104.0f);
    EXPECT_FLOAT_EQ(world.position.Y(), -15.0f);
    EXPECT_FLOAT_EQ(world.position.Z(), 58.0f);
    // Emptying the token's exit slot is enough to make the station one without an exit gate.
    ride->exit.Release();
    EXPECT_FLOAT_EQ(w.stations.GetGuestTeleportPointTransform(Ride()).position.Z(), 0.0f);
}

// A station's placed gates make it one join-part source: registered under a group id taken from
// the registry's counter (above the ids a save reserved) and kept on later placements, its shape
// entity the station, its shapes the gates' moved into the station's frame; a gate without shapes
// adds none, and the station's removal unregisters it.
TEST_F(RideStations, PlacedGatesRegisterTheStationsJoinPartsInItsFrameUnderOneGroup)
{
    using namespace Game::PathsLib;
    PathJoinPartRegistry joins;
    // Linked before Build, so that the first placement of the gates already goes through the
    // registry.
    w.stations.SetJoinParts(&joins);
    Build();
    EXPECT_EQ(ride->Id(), -1) << "gates without shapes give the network nothing";
    // The shape is attached to the gate's entity, which exists only after Build. The station reads
    // it at the next placement, here the MoveGate below.
    ASSERT_TRUE(joins.AddJoinShapesFromSpec(ride->entrance->gateEntity, {PathsTest::EntranceGateShape()}));
    // Ids up to 41 count as taken, so the first one handed out is 42.
    joins.ReserveGroupIDsUpTo(41);
    fTransformQ turned = At(2.0f, 0.0f, -5.0f);
    // Half a turn about the vertical axis flips x and z. A shape end one metre in front of the
    // gate, at z = 1, therefore lands at -5 - 1 = -6, and its direction points along -z.
    turned.orientation = YawQuaternion(3.14159265f);
    w.stations.MoveGate(*ride->entrance, turned);
    ASSERT_EQ(ride->Id(), 42);
    PathJoinPartSourceRef source = joins.FindJoinPart(42);
    ASSERT_TRUE(source);
    EntityID owner = 0, shapeEntity = 0;
    // The owner is given as the group id, while the shape entity is the station itself.
    EXPECT_EQ(*source->GetOwnerEntity(owner), 42u);
    EXPECT_EQ(*source->GetShapeEntity(shapeEntity), Ride());
    EXPECT_EQ(joins.GetPathJoinPartGroupIDFromEntityID(Ride()), 42u);
    ASSERT_EQ(source->GetShapeSourceKind(), int32_t(PathJoinPartSource::kShapeRecords));
    const fArray<ShapeRecord>& records = *source->GetShapeRecords();
    ASSERT_EQ(records.Count(), 1u);
    EXPECT_NEAR(records[0].endPositions[0].X(), 2.0f, 1e-4f);
    EXPECT_NEAR(records[0].endPositions[0].Z(), -6.0f, 1e-4f);
    EXPECT_NEAR(records[0].endDirections[0].Z(), -1.0f, 1e-4f);
    // The flip also mirrors x around the gate's position: 2 + 1.5 = 3.5 for an outline point at
    // -1.5 in the gate's frame.
    EXPECT_NEAR(records[0].outline[0].X(), 3.5f, 1e-4f);
    EXPECT_EQ(records[0].joinKind, int32_t(PathJoinPartType_RidePlatform));

    w.stations.MoveGate(*ride->entrance, At(1.0f, 0.0f, -5.0f));
    EXPECT_EQ(ride->Id(), 42) << "a group id stays with its token";
    // The counter hands out 43, so the second placement used no new id.
    EXPECT_EQ(joins.TakeGroupID(), 43u);
    ASSERT_TRUE(joins.FindJoinPart(42));
    // Without the turn the same end lies at -5 + 1 = -4, which shows that the records were rebuilt
    // and not left from the first placement.
    EXPECT_NEAR((*joins.FindJoinPart(42)->GetShapeRecords())[0].endPositions[0].Z(), -4.0f, 1e-4f);

    // Called directly, without a frame, so only the managers' removal path can have unregistered
    // the source.
    w.RemoveParts({Ride()});
    EXPECT_FALSE(joins.FindJoinPart(42));
    EXPECT_EQ(joins.GetPathJoinPartGroupIDFromEntityID(Ride()), kNoJoinGroup);
}

// A token whose group id a save brought keeps it, and the counter goes on above it.
TEST_F(RideStations, ASavedGroupIdIsKeptAndReserved)
{
    using namespace Game::PathsLib;
    PathJoinPartRegistry joins;
    w.stations.SetJoinParts(&joins);
    FlatRideTokenRef token = RideWorld::MakeToken();
    // Set before Build, so the station finds an id already on the token when it first registers.
    token->SetId(7);
    Build(token);
    PathJoinShapeSpec shape;
    shape.endPositions.PushBack(fVector3(0.0f, 0.0f, 1.0f, 0.0f));
    shape.endWidths.PushBack(4.0f);
    shape.joinKind = uint8_t(PathJoinPartType_RidePlatform);
    ASSERT_TRUE(joins.AddJoinShapesFromSpec(ride->exit->gateEntity, {shape}));
    w.stations.MoveGate(*ride->exit, At(3.0f, 0.0f, -7.0f));
    EXPECT_EQ(ride->Id(), 7);
    EXPECT_TRUE(joins.FindJoinPart(7));
    // Registering 7 has to move the counter past it, otherwise a later station could be given the
    // same group.
    EXPECT_EQ(joins.TakeGroupID(), 8u);
}

TEST_F(RideStations, AStationWithoutAnEntryAnswersAsAbsentAndIgnoresItsQueue)
{
    // No component was ever added for 777, so the update must be dropped without creating a
    // station entry or an open state.
    w.BoothUpdate(777, 1, true);
    EXPECT_FALSE(w.stations.HasEntry(777));
    EXPECT_FALSE(w.stations.HasConnectedEntranceBooth(777));
    EXPECT_FALSE(w.stations.HasEntranceGate(777));
    EXPECT_EQ(w.stations.GetExitGateEntity(777), kNoEntity);
    EXPECT_EQ(w.openStates.Find(777), nullptr);
}

TEST(RideRecords, StationsAndTrainsKeepTheirOrderAndUnknownRemovalsChangeNothing)
{
    RideComponentManager rides;
    // Ride 1 was never added as a component here; the train calls alone have to give it a record.
    rides.AddTrain(1, 10);
    rides.AddTrain(1, 11);
    rides.AddTrain(1, 12);
    rides.RemoveTrain(1, 11);
    rides.RemoveTrain(1, 99);
    EXPECT_EQ(rides.Record(1).trains, (std::vector<EntityID>{10, 12}));
    rides.AddStation(1, 5);
    rides.RemoveStation(1, 6);
    EXPECT_EQ(rides.Record(1).stations, std::vector<EntityID>{5});
    // Ride 2 has no record and no station manager is linked, so the query must fall back to the
    // identity.
    const fTransformQ t = rides.GetGuestTeleportPointTransform(2);
    EXPECT_FLOAT_EQ(t.orientation.W(), 1.0f);
}

TEST(RideAccessPoints, BothFlagsMakeOneEntityEntranceAndExitAndRemovalClearsEitherWay)
{
    // The destination must exist before the access point is added, because the point writes its
    // entity into that destination's fields.
    Game::Guests::GuestDestinationComponentManager destinations;
    destinations.AddDestination(1, Game::Guests::GuestDestinationSpec());
    RideAccessPointComponentManager points;
    points.SetDestinations(&destinations);
    RideAccessPointSpec both;
    both.destination = 1;
    both.entrance = 1;
    both.exit = 1;
    points.AddComponent(20, both);
    EXPECT_EQ(destinations.FindDestination(1)->arrivalEntity, 20u);
    EXPECT_EQ(destinations.FindDestination(1)->departureEntity, 20u);
    RideAccessPointSpec later = both;
    // Without the exit flag the second point takes over the arrival only, which moves from 20 to
    // 21.
    later.exit = 0;
    points.AddComponent(21, later);
    EXPECT_EQ(destinations.FindDestination(1)->arrivalEntity, 21u);
    fLiteArray<EntityID> gone;
    gone.PushBack(20);
    points.RemoveComponentFromEntities(gone);
    // Cleared even though another access point was registered there later.
    EXPECT_EQ(destinations.FindDestination(1)->arrivalEntity, kNoEntity);
    EXPECT_EQ(destinations.FindDestination(1)->departureEntity, kNoEntity);
}
