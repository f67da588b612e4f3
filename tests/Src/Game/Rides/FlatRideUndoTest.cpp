/*
 * Exercises the add, move and remove operations for flat rides against a fixture world that is
 * stepped by hand, frame by frame. Each step reports through an OperationComplete pair: the view
 * goes into the call and the owner is asked afterwards. Entities asked for exist only after a
 * frame's steps have run, so a new ride is placed in the second frame. The ride's token links the
 * steps: its entity ids are filled when a ride is made and cleared when it goes, so tests copy an
 * id they need later.
 */
#include "Src/Game/Rides/RideUndoOperations.h"
#include "Src/Game/Rides/RideTransforms.h"
#include "tests/Src/Game/Rides/RideTestWorld.h"
#include "undo/UndoChangeList.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace RideTest;
using Kestro::Undo::OperationComplete;
using Kestro::Undo::UndoChangeList;

namespace
{
struct FlatRideEdits : ::testing::Test
{
    RideWorld w;

    fRefHandle<UndoChangeList> List(Kestro::Undo::Operation* op)
    {
        fRefHandle<UndoChangeList> list = UndoChangeList::Create(nullptr, false);
        list->AddOperation(op);
        return list;
    }
    // Runs frames until the step completes (at most n).
    bool Settle(OperationComplete::Owner& owner, UndoChangeList& list, int n = 6)
    {
        // Completion is asked for before each frame, so a step that finished at once costs none.
        // The frame comes before the list's update, which then sees what the frame has made.
        for (int i = 0; i < n && !owner.IsComplete(); ++i)
        {
            w.Frame();
            list.Update();
        }
        return owner.IsComplete();
    }
    uint32_t CountGateMessages(int32_t kind) const
    {
        uint32_t n = 0;
        for (const auto& m : w.gateMessages)
            n += m.messageType == kind ? 1 : 0;
        return n;
    }
};
} // namespace

TEST_F(FlatRideEdits, APreviewedAddThatIsCancelledLeavesNoEntityAndNoOpenState)
{
    FlatRideTokenRef token = RideWorld::MakeToken();
    fRefHandle<AddFlatRideOperation> add(new AddFlatRideOperation(w.flatRides, *token));
    auto list = List(add.Get());
    auto preview = OperationComplete::Create();
    list->Preview(std::move(preview.view));
    ASSERT_TRUE(Settle(preview.owner, *list));
    // Kept because cancelling clears the token's id, while the checks below still ask about this
    // entity.
    const EntityID ride = token->rideEntity;
    ASSERT_NE(ride, kNoEntity);
    // The preview waits below the park, its ride made but never placed.
    EXPECT_FLOAT_EQ(w.world.GetLocalTransform(ride).position.Y(), -1000.0f);
    ASSERT_NE(w.State(ride), nullptr);
    // One reason not to open is held while the ride is unplaced, and its exit is not counted yet
    // either.
    EXPECT_EQ(w.State(ride)->noOpenReasons.load(), 1);
    EXPECT_EQ(w.State(ride)->exitCount.load(), 0);

    auto cancel = OperationComplete::Create();
    list->CancelPreview(std::move(cancel.view));
    ASSERT_TRUE(Settle(cancel.owner, *list));
    w.Frames(2);
    EXPECT_TRUE(w.world.entities.empty());
    EXPECT_EQ(w.State(ride), nullptr);
    EXPECT_EQ(token->rideEntity, kNoEntity);
    EXPECT_EQ(token->entrance->gateEntity, kNoEntity);
    EXPECT_FALSE(w.rides.HasRecord(ride));
    EXPECT_FALSE(w.flatRides.HasPreview());
}

TEST_F(FlatRideEdits, AnAddCompletesRideBaseAndGatesUnderOneTokenAndPlacesThemInOneUpdate)
{
    FlatRideTokenRef a = RideWorld::MakeToken(), b = RideWorld::MakeToken();
    fRefHandle<UndoChangeList> list = UndoChangeList::Create(nullptr, false);
    list->AddOperation(new AddFlatRideOperation(w.flatRides, *a));
    list->AddOperation(new AddFlatRideOperation(w.flatRides, *b));
    // Previewed and committed at once: the rides are placed only once their entities exist.
    auto preview = OperationComplete::Create();
    list->Preview(std::move(preview.view));
    auto done = OperationComplete::Create();
    list->CommitPreview(std::move(done.view));
    // Every entity of a ride is counted on one token.
    ASSERT_EQ(w.world.outstanding.size(), 2u);
    // Four for each ride: the ride itself, its base, the entrance and the exit.
    EXPECT_EQ(w.world.outstanding.begin()->second, 4);
    w.Frame();  // nothing exists yet when the frame's steps run; the entities are made after them
    EXPECT_TRUE(w.rideMessages.empty());
    w.Frame();
    ASSERT_EQ(w.rideMessages.size(), 1u);
    EXPECT_EQ(w.rideMessages[0].size(), 2u);
    EXPECT_EQ(CountGateMessages(kGatePlaced), 4u);
    for (const FlatRideTokenRef& t : {a, b})
    {
        const EntityID ride = t->rideEntity;
        EXPECT_NE(t->supportBase, kNoEntity);
        EXPECT_TRUE(w.world.entities.count(t->supportBase));
        EXPECT_EQ(w.world.entities[t->entrance->gateEntity].parent, ride);
        const Game::Guests::GuestDestinationRecord* d = w.destinations.FindDestination(ride);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->arrivalEntity, t->entrance->gateEntity);
        EXPECT_EQ(d->departureEntity, t->exit->gateEntity);
        // A flat ride is entered as its own only train and its own only station.
        EXPECT_EQ(w.rides.Record(ride).trains, std::vector<EntityID>{ride});
        EXPECT_EQ(w.rides.Record(ride).stations, std::vector<EntityID>{ride});
        EXPECT_EQ(w.State(ride)->noOpenReasons.load(), 0);
        EXPECT_EQ(w.State(ride)->exitCount.load(), 1);
        // Open once the path system joins a booth to its entrance.
        w.openStates.OpenAttraction(ride);
        // The request alone does not open the ride. It stays on record until a connected booth is
        // delivered, so the order here, request first and booth second, is part of the check.
        EXPECT_FALSE(w.openStates.IsOpen(ride));
        w.PostBooth(ride, 900, true);
        w.DeliverQueueUpdates();
        EXPECT_TRUE(w.openStates.IsOpen(ride));
        EXPECT_TRUE(w.stations.HasConnectedEntranceBooth(ride));
        EXPECT_TRUE(w.stations.HasConnectedQueue(ride));
    }
    EXPECT_TRUE(done.owner.IsComplete());
}

TEST_F(FlatRideEdits, AMoveWithoutBaseDestroysTheBaseAndItsUndoRestoresTransformAndFlag)
{
    FlatRideTokenRef t = RideWorld::MakeToken();
    t->transform = At(10.0f, 0.0f, 0.0f);
    fRefHandle<AddFlatRideOperation> add(new AddFlatRideOperation(w.flatRides, *t));
    add->SetTransform(At(10.0f, 0.0f, 0.0f));
    auto added = OperationComplete::Create();
    add->Do(std::move(added.view));
    w.Frames(2);
    const EntityID base = t->supportBase;
    ASSERT_NE(base, kNoEntity);

    // No support flag is set on this move, and the checks below show what that means: the ride is
    // placed with flag 1, so its base goes, although the token had 0.
    fRefHandle<MoveFlatRideOperation> move(new MoveFlatRideOperation(w.flatRides, *t));
    move->SetTransform(At(30.0f, 0.0f, 5.0f));
    auto moved = OperationComplete::Create();
    move->Do(std::move(moved.view));
    w.Frame();
    EXPECT_EQ(t->noSupportBase, 1);
    EXPECT_EQ(t->supportBase, kNoEntity);
    EXPECT_EQ(w.world.entities.count(base), 0u);
    EXPECT_FLOAT_EQ(w.world.GetLocalTransform(t->rideEntity).position.X(), 30.0f);
    EXPECT_EQ(w.State(t->rideEntity)->noOpenReasons.load(), 0);

    auto undone = OperationComplete::Create();
    move->Undo(std::move(undone.view));
    // The ride itself still exists, so one frame is enough: it is back in place, and the new base
    // entity is made once the frame's steps have run.
    w.Frame();
    EXPECT_EQ(t->noSupportBase, 0);
    EXPECT_FLOAT_EQ(w.world.GetLocalTransform(t->rideEntity).position.X(), 10.0f);
    ASSERT_NE(t->supportBase, kNoEntity);
    EXPECT_TRUE(w.world.entities.count(t->supportBase));
    EXPECT_EQ(w.State(t->rideEntity)->noOpenReasons.load(), 0);
    // Still 1: moving and undoing must not count the same exit twice.
    EXPECT_EQ(w.State(t->rideEntity)->exitCount.load(), 1);
}

TEST_F(FlatRideEdits, TwoQuarterTurnsEqualAHalfTurn)
{
    FlatRideTokenRef t = RideWorld::MakeToken();
    fRefHandle<MoveFlatRideOperation> twice(new MoveFlatRideOperation(w.flatRides, *t));
    fRefHandle<MoveFlatRideOperation> once(new MoveFlatRideOperation(w.flatRides, *t));
    const float quarter = 1.57079632679f;
    twice->Rotate(quarter);
    twice->Rotate(quarter);
    once->Rotate(2.0f * quarter);
    // A quarter turn about y has y and w parts of about 0.7071; two of them multiply to y = 0.5 +
    // 0.5 = 1 and w = 0.5 - 0.5 = 0, the same as one half turn. Comparing part by part is stricter
    // than comparing orientations, since a quaternion and its negative turn alike.
    const fQuaternion a = twice->GetTransform().orientation, b = once->GetTransform().orientation;
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(a[i], b[i], 1e-6f) << i;
    // A half turn about +y takes +z to -z.
    const fVector3 z = RotateVector(a, fVector3(0.0f, 0.0f, 1.0f, 0.0f));
    EXPECT_NEAR(z.Z(), -1.0f, 1e-6f);
}

TEST_F(FlatRideEdits, ARemovalIsPickedUpInOneUpdateAndDestroyedInTheNext)
{
    FlatRideTokenRef t = RideWorld::MakeToken();
    fRefHandle<AddFlatRideOperation> add(new AddFlatRideOperation(w.flatRides, *t));
    auto added = OperationComplete::Create();
    add->Do(std::move(added.view));
    w.Frames(2);
    const EntityID ride = t->rideEntity;

    fRefHandle<RemoveFlatRideOperation> remove(new RemoveFlatRideOperation(w.flatRides, *t));
    auto preview = OperationComplete::Create();
    remove->Preview(std::move(preview.view));
    EXPECT_EQ(w.flatRides.PendingRemovalCount(), 0u);  // a removal's preview changes nothing

    auto removed = OperationComplete::Create();
    remove->Do(std::move(removed.view));
    w.Frame();
    // In the first update both gates report being picked up, while the ride entity still exists
    // and has a reason not to open.
    EXPECT_EQ(CountGateMessages(kGatePickedUp), 2u);
    EXPECT_TRUE(w.world.entities.count(ride));
    EXPECT_EQ(w.State(ride)->noOpenReasons.load(), 1);
    EXPECT_FALSE(removed.owner.IsComplete());
    w.Frame();
    EXPECT_FALSE(w.world.entities.count(ride));
    // Completion comes with the destruction and not with the pick-up, so a caller told that the
    // step is done finds no entity left.
    EXPECT_TRUE(removed.owner.IsComplete());
    EXPECT_TRUE(w.world.entities.empty());

    // Its undo builds the ride again at the transform it had.
    auto back = OperationComplete::Create();
    remove->Undo(std::move(back.view));
    w.Frames(2);
    EXPECT_NE(t->rideEntity, kNoEntity);
    EXPECT_EQ(w.State(t->rideEntity)->exitCount.load(), 1);
    EXPECT_EQ(w.rideMessages.size(), 1u);
}

TEST_F(FlatRideEdits, AMissingPrefabChangesNothing)
{
    FlatRideTokenRef t = RideWorld::MakeToken("NoSuchRide");
    fRefHandle<AddFlatRideOperation> add(new AddFlatRideOperation(w.flatRides, *t));
    auto preview = OperationComplete::Create();
    add->Preview(std::move(preview.view));
    // Complete without a frame: a ride that cannot be made must not leave the undo list waiting.
    EXPECT_TRUE(preview.owner.IsComplete());
    auto done = OperationComplete::Create();
    add->Do(std::move(done.view));
    EXPECT_TRUE(done.owner.IsComplete());
    w.Frames(2);
    EXPECT_TRUE(w.world.entities.empty());
    EXPECT_EQ(w.flatRides.PendingCreationCount(), 0u);
    EXPECT_EQ(t->rideEntity, kNoEntity);
    EXPECT_TRUE(w.rideMessages.empty());
}

TEST_F(FlatRideEdits, AMovePreviewMakesAHiddenBaseThatShowsWhenPlaced)
{
    FlatRideTokenRef t = RideWorld::MakeToken();
    t->noSupportBase = 1;
    fRefHandle<AddFlatRideOperation> add(new AddFlatRideOperation(w.flatRides, *t));
    add->SetSupportFlag(1);
    auto added = OperationComplete::Create();
    add->Do(std::move(added.view));
    w.Frames(2);
    ASSERT_EQ(t->supportBase, kNoEntity);

    fRefHandle<MoveFlatRideOperation> move(new MoveFlatRideOperation(w.flatRides, *t));
    move->SetSupportFlag(0);
    auto preview = OperationComplete::Create();
    move->Preview(std::move(preview.view));
    // The base's id is on the token as soon as the preview returns, before any frame; the entity
    // behind it comes with the frames below.
    ASSERT_NE(t->supportBase, kNoEntity);
    w.Frame();
    // The first frame makes the base, the second notices it and completes the preview.
    w.Frame();
    EXPECT_TRUE(preview.owner.IsComplete());
    EXPECT_TRUE(w.world.entities[t->supportBase].hidden);
    auto commit = OperationComplete::Create();
    move->CommitPreview(std::move(commit.view));
    // Shown within the commit call itself, as the base already exists and there is nothing to wait
    // for.
    EXPECT_FALSE(w.world.entities[t->supportBase].hidden);
    EXPECT_EQ(w.State(t->rideEntity)->noOpenReasons.load(), 0);
}

TEST_F(FlatRideEdits, ARideWithoutADefaultBaseIsPlacedAndOpensWithoutOne)
{
    // With no answers the world names no default base for the ride's prefab, so the add has one
    // part fewer to wait for.
    w.world.answers.clear();
    FlatRideTokenRef t = RideWorld::MakeToken();
    fRefHandle<AddFlatRideOperation> add(new AddFlatRideOperation(w.flatRides, *t));
    auto added = OperationComplete::Create();
    add->Do(std::move(added.view));
    w.Frames(2);
    EXPECT_EQ(t->supportBase, kNoEntity);
    w.openStates.OpenAttraction(t->rideEntity);
    w.PostBooth(t->rideEntity, 5, true);
    w.DeliverQueueUpdates();
    // A missing base must not count as a reason to stay shut; the open request and a connected
    // booth are enough, as for a ride that has one.
    EXPECT_TRUE(w.openStates.IsOpen(t->rideEntity));
}
