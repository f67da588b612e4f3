// api.rides' flat ride edits: a composite of the ride's operation and its join part, one join-part
// group id per token however often it is added (and distinct from other takers' ids on any
// thread), none for a move, and the removal's operation in the hierarchy's last change list with
// its group's junction joins, only those, in the general path list.
#include "Src/Game/Editors/CompositeMoveObject.h"
#include "Src/Game/Editors/UndoOperationsHierarchy.h"
#include "Src/Game/Paths/JoinPathPart.h"
#include "Src/Game/Paths/PathJoinPartComponentManager.h"
#include "Src/Game/Paths/PathSystem.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"
#include "Src/Game/Rides/RideUndoOperations.h"
#include "tests/Src/Game/Park/ParkTestSupport.h"
#include "tests/Src/Game/Paths/PathRealNetwork.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace
{
using RidesFlatRideEdit = ParkScriptWorld;

// Two tokens keep the cases apart: `ride` is added twice and must hold one group throughout, while
// `moved` is only moved and removed and so never gets one.
TEST_F(RidesFlatRideEdit, AddsKeepOneGroupMovesTakeNoneAndRemovalsJoinTheHierarchy)
{
    WithPark([&](GameWorld&) {
        // The group is read after the first add and compared after the second, so an add that took
        // a new id every time would fail at 'kept'. `group` and the tokens are globals because
        // later Run calls use them again.
        EXPECT_EQ(Run("h = apis.editors:CreateUndoOperationsHierarchy()\n"
                      "ride = apis.rides:CreateFlatRideEditToken('Carousel')\n"
                      "local c = apis.rides:AddFlatRide(h, ride)\n"
                      "assert(c ~= nil, 'a composite')\n"
                      "group = apis.ridestation:GetPathJoinPartGroupIDForToken(ride)\n"
                      "assert(group > 0, tostring(group))\n"
                      "assert(apis.rides:AddFlatRide(h, ride) ~= nil)\n"
                      "assert(apis.ridestation:GetPathJoinPartGroupIDForToken(ride) == group, 'kept')\n"
                      "moved = apis.rides:CreateFlatRideEditToken('Carousel')\n"
                      "assert(apis.rides:MoveFlatRide(h, moved) ~= nil)\n"
                      "assert(apis.ridestation:GetPathJoinPartGroupIDForToken(moved) == -1, 'a move takes no group')\n"
                      "assert(select('#', apis.rides:RemoveFlatRide(h, moved)) == 0)"),
                  "");
        // The calls are refused for a wrong argument and must leave the hierarchy alone. The child
        // counts below come after them, so they would show an operation that slipped in.
        RunCases({}, {{"apis.rides:AddFlatRide(nil, ride)", "AddFlatRide: Not provided an UndoOperationsHierarchy (1)"},
                      {"apis.rides:MoveFlatRide(h)", "MoveFlatRide: Not provided a FlatRideEditToken (2)"},
                      {"apis.rides:RemoveFlatRide(ride, ride)", "RemoveFlatRide: Not provided an UndoOperationsHierarchy (1)"}});
        // The removal is the last list's child: the group list of the hierarchy.
        auto* hierarchy = Global<Game::Editors::UndoOperationsHierarchy>("h");
        ASSERT_NE(hierarchy, nullptr);
        // Removals go to this list, while the operations of adds and moves go to the scenery part
        // list.
        Kestro::Undo::UndoChangeList* groups = hierarchy->GetGroupChangeList();
        ASSERT_NE(groups, nullptr);
        ASSERT_EQ(groups->ChildCount(), 1u);
        EXPECT_NE(dynamic_cast<Game::Rides::RemoveFlatRideOperation*>(groups->Child(0)), nullptr);
        // Two adds and one move make 3. The removal isn't among them.
        EXPECT_EQ(hierarchy->GetSceneryPartChangeList()->ChildCount(), 3u) << "each add and move's operation";
        EXPECT_EQ(Run("h, ride, moved, group = nil, nil, nil, nil"), "");
    });
}

// A removal puts the junction joins of the token's group in the hierarchy's general path list,
// and only those: a token without a group leaves the list unchanged, another group's join stays.
TEST_F(RidesFlatRideEdit, ARemovalTakesOutTheJunctionJoinsOfItsGroupOnly)
{
    WithPark([&](GameWorld& world) {
        using namespace Game::PathsLib;
        PathSystemComponentManager* paths = world.Managers().pathSystem;
        PathJoinPartComponentManager* joins = world.Managers().pathJoinPart;
        ASSERT_NE(paths, nullptr);
        ASSERT_NE(joins, nullptr);
        paths->SetTerrainServices(nullptr);
        ASSERT_TRUE(AddOne(*paths, 41, nullptr));
        // Must come before the hierarchy that is tested is created, since its general path list
        // depends on the world having a primary path system.
        paths->SetPrimaryPathSystemEntityID(41);
        PathSystem* system = paths->GetPathSystem(41);
        ASSERT_NE(system, nullptr);

        // The hierarchy in this script is a temporary. Only its side effect is needed: the add
        // gives `grouped` a group, which the token keeps. `plain` is never added and stays at -1.
        ASSERT_EQ(Run("grouped = apis.rides:CreateFlatRideEditToken('Carousel')\n"
                      "plain = apis.rides:CreateFlatRideEditToken('Carousel')\n"
                      "assert(apis.rides:AddFlatRide(apis.editors:CreateUndoOperationsHierarchy(), grouped) ~= nil)\n"
                      "group = apis.ridestation:GetPathJoinPartGroupIDForToken(grouped)\n"
                      "assert(group > 0 and apis.ridestation:GetPathJoinPartGroupIDForToken(plain) == -1)"),
                  "");
        // Brings the group id from Lua into C++ so that a pad can be laid under it. The pop below
        // takes the value off the stack again.
        Kestro::Lua::lua_getglobal(L, "group");
        const EntityID group = EntityID(Kestro::Lua::lua_tointegerx(L, -1, nullptr));
        Kestro::Lua::lua_pop(L, 1);
        // Taken from the same source as the ride's id, so the two can't be equal, and no token
        // refers to this one.
        const EntityID other = joins->TakeGroupID();

        // A committed join pad for each group: the ride's and a neighbour's.
        PathPartRef pads[2];
        // Index 0 is the ride's group and index 1 the neighbour's, for the pads as well. The last
        // checks rely on this order.
        const EntityID owners[2] = {group, other};
        PathChangeListRef laid = system->CreateChangeList();
        for (int i = 0; i < 2; ++i)
        {
            JoinPathPart::Desc d;
            d.type = PathType::StandardDefaults();
            d.joinType = PathJoinPartType_FacilityJoin;
            // The owner id is what ties a pad to its group. In everything else but the position
            // the two pads are alike, so a removal can tell them apart only by this.
            d.ownerID = owners[i];
            // Offsets of 0 and 40 keep the two pads well apart, so neither has a part in the
            // other's junction.
            pads[i] = PathPartRef(JoinPathPart::Create(PathsTest::JoinPad(40.0f * i, 0), d, system->Builder()).Get());
            ASSERT_TRUE(pads[i]);
            laid->AddPathPart(pads[i], true);
        }
        // The pads are only part of the change list until Do applies it, so the committed parts
        // are read after this.
        laid->Do(Kestro::Undo::CompletionView());
        const std::vector<PathPartRef> committed = system->CommittedParts();
        for (int i = 0; i < 2; ++i)
        {
            ASSERT_NE(std::find(committed.begin(), committed.end(), pads[i]), committed.end()) << i;
            // The test itself tells the join manager about each committed pad. The assertion below
            // then makes sure that each group id leads to exactly one part before any removal is
            // tried.
            joins->OnJoinPartChangeCommitted(owners[i], pads[i], true);
            ASSERT_EQ(joins->GetJoinPartsFromGroupID(owners[i]).size(), 1u) << i;
        }

        // A fresh hierarchy, so the child counts start at zero. The token without a group goes
        // first, while the path list is still untouched and a wrong removal would show.
        ASSERT_EQ(Run("h = apis.editors:CreateUndoOperationsHierarchy()\n"
                      "apis.rides:RemoveFlatRide(h, plain)"),
                  "");
        auto* hierarchy = Global<Game::Editors::UndoOperationsHierarchy>("h");
        ASSERT_NE(hierarchy, nullptr);
        PathChangeList* general = hierarchy->GetGeneralPathChangeList();
        ASSERT_NE(general, nullptr) << "the hierarchy of a world with a primary path system has the list";
        EXPECT_FALSE(general->ChangesAnything()) << "a token without a group removes no joins";
        EXPECT_EQ(hierarchy->GetGroupChangeList()->ChildCount(), 1u) << "its ride's removal still goes in";

        EXPECT_EQ(Run("apis.rides:RemoveFlatRide(h, grouped)"), "");
        // Comparing the pointers also makes sure that the checks below, which read through the one
        // taken earlier, look at the hierarchy's current list.
        EXPECT_EQ(hierarchy->GetGeneralPathChangeList(), general) << "the removal is copied into the same list";
        EXPECT_TRUE(general->RemovedParts().Contains(pads[0].Get()));
        EXPECT_FALSE(general->RemovedParts().Contains(pads[1].Get())) << "another group's join stays";
        // Together with the two Contains checks this shows that the ride's pad is the only part
        // taken out, and the next line that nothing is laid in its place.
        EXPECT_EQ(general->RemovedParts().Count(), 1u);
        EXPECT_TRUE(general->AddedParts().IsEmpty());
        // Child 0 is the removal of `plain` and child 1 the removal of `grouped`, in the order of
        // the calls.
        ASSERT_EQ(hierarchy->GetGroupChangeList()->ChildCount(), 2u);
        EXPECT_NE(dynamic_cast<Game::Rides::RemoveFlatRideOperation*>(hierarchy->GetGroupChangeList()->Child(1)), nullptr);
        EXPECT_EQ(Run("h, grouped, plain, group = nil, nil, nil, nil"), "");
    });
}

// The add's composite holds the ride's operation first and its join part second, centred on them:
// its orientation the identity, its position their mean, each child keeping its place in the world.
TEST_F(RidesFlatRideEdit, AnAddsCompositeIsCentredOnTheRideAndItsJoinPart)
{
    WithPark([&](GameWorld&) {
        // A quaternion with Y = sin(0.4) and W = cos(0.4) is a turn of 0.8 radians about Y. The
        // ride is turned on purpose: with an unturned one, a composite that copied its ride's
        // orientation would pass as well.
        ASSERT_EQ(Run("h = apis.editors:CreateUndoOperationsHierarchy()\n"
                      "local Q, TQ = require('Quaternion'), require('TransformQ')\n"
                      "ride = apis.rides:CreateFlatRideEditToken('Carousel',\n"
                      "  TQ.FromOrPos(Q.Identity:WithY(math.sin(0.4)):WithW(math.cos(0.4)), vector3(10, 2, 20)))\n"
                      "composite = apis.rides:AddFlatRide(h, ride)"),
                  "");
        auto* composite = Global<Game::Editors::CompositeMoveObject>("composite");
        ASSERT_NE(composite, nullptr);
        // An ASSERT, since both children are indexed below.
        ASSERT_EQ(composite->ChildCount(), 2u);
        EXPECT_EQ(composite->GetChild(0).object->GetMoveObjectType(), Game::Editors::MoveObject_Operation);
        EXPECT_EQ(composite->GetChild(1).object->GetMoveObjectType(), Game::Editors::MoveObject_PathJoinPart);
        const fTransformQ frame = composite->GetTransform();
        // For a unit quaternion, W = 1 leaves X, Y and Z at zero, so this one value is enough to
        // show the identity. The ride's own W would be cos(0.4), about 0.92.
        EXPECT_FLOAT_EQ(frame.orientation.W(), 1.0f);
        const fVector3 a = composite->GetChild(0).object->GetTransform().position;
        const fVector3 b = composite->GetChild(1).object->GetTransform().position;
        // The expected centre is worked out from the children's own positions, so the test doesn't
        // depend on where the join part stands relative to the ride. Height isn't compared.
        EXPECT_FLOAT_EQ(frame.position.X(), (a.X() + b.X()) / 2);
        EXPECT_FLOAT_EQ(frame.position.Z(), (a.Z() + b.Z()) / 2);
        EXPECT_FLOAT_EQ(a.X(), 10.0f) << "the ride's operation stands where its token put it";
        EXPECT_FLOAT_EQ(a.Z(), 20.0f);
        for (uint32_t i = 0; i < 2; ++i)
        {
            const Game::Editors::CompositeMoveObject::Child& c = composite->GetChild(i);
            const fVector3 p = c.object->GetTransform().position;
            // With an identity frame no rotation is needed, and position plus offset gives the
            // world place. If the join part stood at x = 14, the centre would be 12 and the
            // offsets -2 and 2. The tolerance allows for rounding in taking the centre away and
            // adding it back.
            EXPECT_NEAR(frame.position.X() + c.relativePosition.X(), p.X(), 1e-4) << i;
            EXPECT_NEAR(frame.position.Z() + c.relativePosition.Z(), p.Z(), 1e-4) << i;
        }
        EXPECT_EQ(Run("h, ride, composite = nil, nil, nil"), "");
    });
}

TEST_F(RidesFlatRideEdit, GroupIdsOfAddsAreDistinctFromConcurrentTakers)
{
    WithPark([&](GameWorld& world) {
        Game::PathsLib::PathJoinPartComponentManager* joins = world.Managers().pathJoinPart;
        ASSERT_NE(joins, nullptr);
        // The takers draw 3 * 400 = 1200 ids and the rides 60, so 1260 different ids are expected
        // in the end.
        constexpr int kTakers = 3, kTakes = 400, kRides = 60;
        std::vector<std::vector<EntityID>> taken(kTakers);
        std::vector<std::thread> takers;
        // Each thread appends only to its own vector, and the outer vector has its full size
        // already, so the results need no lock. `t` is captured by value because the loop changes
        // it while the threads run.
        for (int t = 0; t < kTakers; ++t)
            takers.emplace_back([&, t] {
                for (int k = 0; k < kTakes; ++k)
                    taken[t].push_back(joins->TakeGroupID());
            });
        // Each pass makes a new token, since adding the same one again would keep its id. The ids
        // are collected in a global table for the C++ side to read.
        const std::string script = "h = apis.editors:CreateUndoOperationsHierarchy()\n"
                                   "ids = {}\n"
                                   "for k = 1, " + std::to_string(kRides) + " do\n"
                                   "  local ride = apis.rides:CreateFlatRideEditToken('Carousel')\n"
                                   "  apis.rides:AddFlatRide(h, ride)\n"
                                   "  ids[k] = apis.ridestation:GetPathJoinPartGroupIDForToken(ride)\n"
                                   "end";
        // Runs on this thread while the takers may still be drawing ids. It is an EXPECT because
        // an early return would destroy threads that aren't joined, which ends the process.
        EXPECT_EQ(Run(script.c_str()), "");
        for (std::thread& t : takers)
            t.join();
        // Filled only after the joins, when no thread writes to `taken` any more. A set drops
        // duplicates, so an id given out twice makes it smaller.
        std::set<EntityID> all;
        for (const auto& ids : taken)
            all.insert(ids.begin(), ids.end());
        for (int k = 1; k <= kRides; ++k)
        {
            Kestro::Lua::lua_getglobal(L, "ids");
            // Reads ids[k] from the table on top of the stack. Table and value are both left
            // there, hence the pop of 2 on every pass.
            Kestro::Lua::lua_rawgeti(L, -1, k);
            all.insert(EntityID(Kestro::Lua::lua_tointegerx(L, -1, nullptr)));
            Kestro::Lua::lua_pop(L, 2);
        }
        // A single shared id, between two takers, two rides or a taker and a ride, would bring the
        // size below 1260.
        EXPECT_EQ(all.size(), size_t(kTakers * kTakes + kRides));
        EXPECT_EQ(Run("h, ids = nil, nil"), "");
    });
}
} // namespace
