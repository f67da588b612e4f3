// api.ridestation: gate tokens by access type in any case, gate edits appended to the change list
// as previewable move operations that the placement preview moves, and the station queries of
// stations with and without gates.
#include "Src/Game/Rides/RideEditTokens.h"
#include "Src/Game/Rides/RideUndoOperations.h"
#include "scripting/engine/UndoAPI.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"
#include "undo/UndoChangeList.h"

#include <gtest/gtest.h>

namespace
{
using RideStationScript = ParkScriptWorld;

// Station 5 and a ride behind the 'Ride' token are never set up here, so the queries must answer
// nil, false or 0 on things the world doesn't hold, without raising. The first list gives Lua
// expressions that must be true; the second pairs a call with a piece of the error it must raise.
TEST_F(RideStationScript, GateTokensAndQueriesFollowTheirAccessType)
{
    WithPark([&](GameWorld&) {
        RunCases({"apis.ridestation:CreateEntranceExitEditToken('Gate', 'exit') ~= nil",
                  "apis.ridestation:GetEntranceExitIDForToken(apis.ridestation:CreateEntranceExitEditToken('Gate', "
                  "'ENTRANCE')) == 0",
                  "apis.ridestation:GetEntranceExitEditToken(apis.rides:CreateFlatRideEditToken('Ride'), 'Exit') == nil",
                  "apis.ridestation:GetRideStationEditToken(5) == nil",
                  "apis.ridestation:HasEntranceGate(5) == false and apis.ridestation:GetExitGateEntity(5) == 0",
                  "apis.ridestation:HasConnectedQueue(5) == false"},
                 {{"apis.ridestation:CreateEntranceExitEditToken('Gate', 'Door')",
                   "Game::LuaScript::API::RideStation::CreateEntranceExitEditToken - Argument access type (2) must be "},
                  {"apis.ridestation:GetEntranceExitEditToken(apis.rides:CreateFlatRideEditToken('Ride'))",
                   "GetEntranceExitEditToken - Argument access type (2)"},
                  {"apis.ridestation:GetEntranceExitEditToken(nil, 'Exit')", "Not provided a RideStationEditToken (1)"},
                  {"apis.ridestation:GetEntranceExitIDForToken({})", "Not provided a RideEntranceExitEditToken (1)"}});
    });
}

TEST_F(RideStationScript, GateEditsJoinTheChangeListAndAddAndMoveArePreviewable)
{
    WithPark([&](GameWorld&) {
        // The handle keeps a C++ reference to the list while the script works on it through the
        // global, so the children can still be read after the script has run.
        fRefHandle<Kestro::Undo::UndoChangeList> list = Kestro::Undo::UndoChangeList::Create(nullptr, false);
        ::LuaScript::PushObject(L, list.Get());
        // lua_setglobal pops the object just pushed, which leaves the Lua stack as it was.
        Kestro::Lua::lua_setglobal(L, "list");
        // The order of the three edits fixes the child indexes read below: add is 0, move is 1,
        // remove is 2. The removal returns no value at all, so its operation can be reached only
        // through the list.
        EXPECT_EQ(Run("ride = apis.rides:CreateFlatRideEditToken('Ride')\n"
                      "gate = apis.ridestation:CreateEntranceExitEditToken('Gate', 'Entrance')\n"
                      "local add = apis.ridestation:AddEntranceExit(list, ride, gate)\n"
                      "local move = apis.ridestation:MoveEntranceExit(list, ride, gate)\n"
                      "assert(add ~= nil and move ~= nil and add ~= move)\n"
                      "assert(select('#', apis.ridestation:RemoveEntranceExit(list, ride, gate)) == 0)\n"
                      "apis.placement:UpdatePreviewPosition(add, vector3(4, 0, 6))\n"
                      "apis.placement:RotatePreviewAroundY(move, 0.5)"),
                  "");
        // An ASSERT, since children 0 and 2 are read next and a shorter list would make those
        // reads meaningless.
        ASSERT_EQ(list->ChildCount(), 3u);
        // The script moved the preview through the object it got back. Seeing 4 and 6 on child 0
        // shows that this object and the list's child are the same operation.
        auto* add = dynamic_cast<Game::Rides::AddGateOperation*>(list->Child(0));
        ASSERT_NE(add, nullptr);
        EXPECT_FLOAT_EQ(add->GetTransform().position.X(), 4.0f);
        EXPECT_FLOAT_EQ(add->GetTransform().position.Z(), 6.0f);
        EXPECT_NE(dynamic_cast<Game::Rides::RemoveGateOperation*>(list->Child(2)), nullptr);
        // The number in each message is the argument's position without the API object itself: the
        // list is 1, the ride 2 and the gate 3.
        RunCases({}, {{"apis.ridestation:AddEntranceExit(nil, ride, gate)", "Not provided an UndoChangeList (1)"},
                      {"apis.ridestation:MoveEntranceExit(list, ride, nil)", "Not provided a RideEntranceExitEditToken (3)"}});
        EXPECT_EQ(list->ChildCount(), 3u) << "a refused edit appends nothing";
        // Drops the globals while the park still exists, so Lua no longer refers to the list and
        // the tokens once the test body ends.
        EXPECT_EQ(Run("list, ride, gate = nil, nil, nil"), "");
    });
}
} // namespace
