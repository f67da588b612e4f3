// api.rides' flat ride edits: a composite of the ride's operation and its join part, one join-part
// group id per token however often it is added (and distinct from other takers' ids on any
// thread), none for a move, and the removal's operation in the hierarchy's last change list.
#include "Src/Game/Editors/UndoOperationsHierarchy.h"
#include "Src/Game/Paths/PathJoinPartComponentManager.h"
#include "Src/Game/Rides/RideUndoOperations.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace
{
using RidesFlatRideEdit = ParkScriptWorld;

TEST_F(RidesFlatRideEdit, AddsKeepOneGroupMovesTakeNoneAndRemovalsJoinTheHierarchy)
{
    WithPark([&](GameWorld&) {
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
        RunCases({}, {{"apis.rides:AddFlatRide(nil, ride)", "AddFlatRide: Not provided an UndoOperationsHierarchy (1)"},
                      {"apis.rides:MoveFlatRide(h)", "MoveFlatRide: Not provided a FlatRideEditToken (2)"},
                      {"apis.rides:RemoveFlatRide(ride, ride)", "RemoveFlatRide: Not provided an UndoOperationsHierarchy (1)"}});
        // The removal is the last list's child: the group list of the hierarchy.
        Kestro::Lua::lua_getglobal(L, "h");
        auto* hierarchy = static_cast<Game::Editors::UndoOperationsHierarchy*>(::LuaScript::ToObjectPointer(L, -1));
        Kestro::Lua::lua_pop(L, 1);
        ASSERT_NE(hierarchy, nullptr);
        Kestro::Undo::UndoChangeList* groups = hierarchy->GetGroupChangeList();
        ASSERT_NE(groups, nullptr);
        ASSERT_EQ(groups->ChildCount(), 1u);
        EXPECT_NE(dynamic_cast<Game::Rides::RemoveFlatRideOperation*>(groups->Child(0)), nullptr);
        EXPECT_EQ(hierarchy->GetSceneryPartChangeList()->ChildCount(), 3u) << "each add and move's operation";
        EXPECT_EQ(Run("h, ride, moved, group = nil, nil, nil, nil"), "");
    });
}

TEST_F(RidesFlatRideEdit, GroupIdsOfAddsAreDistinctFromConcurrentTakers)
{
    WithPark([&](GameWorld& world) {
        Game::PathsLib::PathJoinPartComponentManager* joins = world.Managers().pathJoinPart;
        ASSERT_NE(joins, nullptr);
        constexpr int kTakers = 3, kTakes = 400, kRides = 60;
        std::vector<std::vector<EntityID>> taken(kTakers);
        std::vector<std::thread> takers;
        for (int t = 0; t < kTakers; ++t)
            takers.emplace_back([&, t] {
                for (int k = 0; k < kTakes; ++k)
                    taken[t].push_back(joins->TakeGroupID());
            });
        const std::string script = "h = apis.editors:CreateUndoOperationsHierarchy()\n"
                                   "ids = {}\n"
                                   "for k = 1, " + std::to_string(kRides) + " do\n"
                                   "  local ride = apis.rides:CreateFlatRideEditToken('Carousel')\n"
                                   "  apis.rides:AddFlatRide(h, ride)\n"
                                   "  ids[k] = apis.ridestation:GetPathJoinPartGroupIDForToken(ride)\n"
                                   "end";
        EXPECT_EQ(Run(script.c_str()), "");
        for (std::thread& t : takers)
            t.join();
        std::set<EntityID> all;
        for (const auto& ids : taken)
            all.insert(ids.begin(), ids.end());
        for (int k = 1; k <= kRides; ++k)
        {
            Kestro::Lua::lua_getglobal(L, "ids");
            Kestro::Lua::lua_rawgeti(L, -1, k);
            all.insert(EntityID(Kestro::Lua::lua_tointegerx(L, -1, nullptr)));
            Kestro::Lua::lua_pop(L, 2);
        }
        EXPECT_EQ(all.size(), size_t(kTakers * kTakes + kRides));
        EXPECT_EQ(Run("h, ids = nil, nil"), "");
    });
}
} // namespace
