// api.rides: the ride scripts' calls reach the world's station guest list, answer its pairs of
// entities or nothing, and read group and guest arrays; flat ride tokens are made and read.
#include "Src/Game/Guests/GuestMessages.h"
#include "Src/Game/Rides/RideComponentManager.h"
#include "Src/Game/Rides/StationGuestListComponentManager.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace Game::Rides;

// Seats 501 and 502 for every train; the station is its own ride; guests get nothing.
class TwoSeatWorld final : public StationGuestServices
{
public:
    // Answering the station itself means ride and station share the id 10, which is why the
    // scripts below can pass 10 for either one.
    EntityID FindRide(EntityID station, const char*) override { return station; }
    bool ReservationData(EntityID, std::vector<EntityID>& seats) override
    {
        // The order matters: seats pair with the station's places by position, so place 101 goes
        // with 501 and place 102 with 502.
        seats = {501, 502};
        return true;
    }
    void ForceRemoveGuests(EntityID) override {}
    // Runs the task before returning, so the outcome of a boarding is there as soon as the
    // script's call ends and the tests need no waiting.
    void RunBoarding(void (*task)(void*), void* data) override { task(data); }
    void AddRideComponents(EntityID, const GuestRideComponents&) override {}
    // Keeps the ids in call order, with repeats and zeros, so that a test can compare the whole
    // sequence.
    void RemoveRideComponents(EntityID guest) override { removed.push_back(guest); }
    std::vector<EntityID> GroupMembers(uint32_t) override { return {}; }
    void MemberData(EntityID, uint8_t&, uint8_t&, uint8_t&) override {}
    void ApplyGroupTemplate(uint8_t, uint16_t, Game::Crowd::GuestGroupMember*) override {}
    std::vector<EntityID> removed;
};

using RidesScript = ParkScriptWorld;

// Station 10 of the world's guest list, its own ride, with places 101 and 102 seated by `seats`.
StationGuestListComponentManager* StationTenWithTwoPlaces(GameWorld& world, TwoSeatWorld& seats)
{
    StationGuestListComponentManager* list = world.Managers().stationGuestList;
    if (!list)
        return nullptr;
    // The list is handed a pointer to an object on the caller's stack. Each test must therefore
    // set the services back to null before that object goes out of scope.
    list->SetServices(&seats);
    list->AddStation(10, StationGuestListSpec{});
    // Comes after AddStation, since it gives places to a station the list must already know. Place
    // 102 is the second entry, which is what leads to seat 502 later.
    list->SetPlaces(10, {101, 102});
    return list;
}

TEST_F(RidesScript, ScriptsSeatReleaseAndRemoveGuestsThroughTheGuestList)
{
    WithPark([&](GameWorld& world) {
        TwoSeatWorld seats;
        StationGuestListComponentManager* list = StationTenWithTwoPlaces(world, seats);
        ASSERT_NE(list, nullptr);
        // rawget looks in the class table itself and passes over metatables, so the check is about
        // what the class defines and not about what it could inherit.
        EXPECT_EQ(Run("apis.rides:OnTrainArrivedAtStation(10, 50)\n"
                      "local class = require('Game::LuaScript::API::Rides')\n"
                      "assert(rawget(class, 'OnTrainLeftStation') and rawget(class, 'GetStationState') == nil,\n"
                      "       'the station is read through its messages')"),
                  "");
        StationRecord arrived;
        // GetStation fills a record given by the caller, so the test fetches again after each
        // script to see the new state.
        ASSERT_TRUE(list->GetStation(10, arrived));
        EXPECT_EQ(arrived.train, 50u);
        EXPECT_EQ(arrived.places.size(), 2u);
        // Boarding from place 102 gives train 50 and seat 502. The train then leaves and arrives
        // again, and releasing seat 502 leads back to station 10 and place 102. Neither place 999
        // nor seat 999 exists: the first gives nil, while the second still returns two values.
        EXPECT_EQ(Run("local train, seat = apis.rides:TryAddGuestToTrain(10, 10, 102, 0)\n"
                      "assert(train == 50 and seat == 502, tostring(train) .. ' ' .. tostring(seat))\n"
                      "assert(apis.rides:TryAddGuestToTrain(10, 10, 999) == nil)\n"
                      "apis.rides:OnTrainLeftStation(10)\n"
                      "apis.rides:OnTrainArrivedAtStation(10, 50)\n"
                      "local station, place = apis.rides:RemoveGuestFromTrain(10, 50, 502, 0)\n"
                      "assert(station == 10 and place == 102)\n"
                      "assert(select('#', apis.rides:RemoveGuestFromTrain(10, 50, 999)) == 2, 'always two integers')"),
                  "");
        StationRecord r;
        ASSERT_TRUE(list->GetStation(10, r));
        // The one vacated place is 102, from the release of seat 502. The failed release of seat
        // 999 doesn't add to the count.
        EXPECT_EQ(r.vacatedCount, 1u);
        EXPECT_EQ(Run("apis.rides:RemoveGroupFromRideStation(10, 7, {900, 901})\n"
                      "apis.rides:RemoveAllGroupsFromRide(10, {7, 8})\n"
                      "apis.rides:OnGuestOnRideDeleted(10, 900)"),
                  "");
        ASSERT_TRUE(list->GetStation(10, r));
        // The record is read only after all three calls, so this checks their joint effect and
        // doesn't tell which of them brought the count from 1 to 0.
        EXPECT_EQ(r.vacatedCount, 0u);
        // Guest 900 appears once although the script also reports it as deleted, so that last call
        // asks for no second removal of the ride components.
        EXPECT_EQ(seats.removed, (std::vector<EntityID>{900, 901}));
        EXPECT_EQ(Run("assert(select('#', apis.rides:TryAddGuestToTrain(0, 0, 102)) == 0)"), "")
            << "a null station boards nobody and raises nothing";
        // `seats` dies at the end of this lambda while the world lives on. Detaching it first also
        // keeps Shutdown from reaching it through the list.
        list->SetServices(nullptr);
        list->Shutdown();
    });
}

// Records the group ids and kinds of every 'gren' delivered while it is attached.
struct GroupOnRideLog
{
    explicit GroupOnRideLog(Messaging::Manager& m) : messages(m)
    {
        // Delivers what is already waiting before the receiver is attached, so messages from the
        // test's setup never enter the log.
        messages.DeliverRemainingMessages();
        receiver = Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) {
            for (const Messaging::Message* message : batch)
            {
                // The cast holds because the receiver is attached only to the queue of this one
                // message type.
                const auto* g = static_cast<const Game::Guests::GroupOnRideMessage*>(message);
                // Written as group:kind@ride, so group 1 with kind 3 on ride 10 becomes "1:3@10".
                seen.push_back(std::to_string(g->groupId) + ":" + std::to_string(g->kind) + "@" + std::to_string(g->ride));
            }
        });
        Queue().AddReceiver(&receiver, Messaging::ReceiverKind::Main);
    }
    ~GroupOnRideLog()
    {
        // Leaves the queue before the release, so that the queue never holds a receiver that is
        // gone. The callback also uses `this`, which must not be called after destruction.
        Queue().RemoveReceiver(&receiver);
        receiver->Release();
    }
    // Turns the message code into the type's index, which selects the queue. The type must be
    // registered with the manager by then, since the lookup's result is used directly.
    Messaging::Queue& Queue() { return messages.GetQueue(messages.FindType(Game::Guests::GroupOnRideMessage::kCode)->typeIndex); }
    std::vector<std::string> Take()
    {
        // Posted messages wait until they are delivered, so this must come before the log is read.
        // The exchange then empties the log, and each Take answers just what came since the one
        // before.
        messages.DeliverRemainingMessages();
        return std::exchange(seen, {});
    }
    Messaging::Manager& messages;
    Messaging::MessageReceiver* receiver = nullptr;
    std::vector<std::string> seen;
};

TEST_F(RidesScript, GroupArraysAreCheckedBeforeAnythingChangesAndGroupsPostInOrder)
{
    WithPark([&](GameWorld& world) {
        TwoSeatWorld seats;
        StationGuestListComponentManager* list = StationTenWithTwoPlaces(world, seats);
        ASSERT_NE(list, nullptr);
        GroupOnRideLog log(*world.GetMessageManager());
        // In the first two arrays a valid id, 1, stands ahead of the bad entry. If ids were
        // handled as they are read, group 1 would already have been removed when the error is
        // raised. 4294967295 is the largest 32-bit value and counts as the null GroupID.
        RunCases({}, {{"apis.rides:RemoveAllGroupsFromRide(10, {1, 'x'})", "Array of GroupIDs contains non-numeric value"},
                      {"apis.rides:RemoveAllGroupsFromRide(10, {1, -1})", "Array of GroupIDs contains negative value"},
                      {"apis.rides:RemoveAllGroupsFromRide(10, {4294967295})", "Array of GroupIDs contains null GroupID"}});
        EXPECT_TRUE(log.Take().empty()) << "a refused array removes no group";
        // Leaving the array out is accepted and works like an empty one, where a wrong entry would
        // raise an error.
        EXPECT_EQ(Run("apis.rides:RemoveAllGroupsFromRide(10)"), "");
        EXPECT_TRUE(log.Take().empty()) << "no groups: no message";
        EXPECT_EQ(Run("apis.rides:RemoveAllGroupsFromRide(10, {1, 2})"), "");
        // One message for each group, in the order of the array. Kind 3 marks these removals, and
        // kind 2 below marks a group that finished its ride.
        EXPECT_EQ(log.Take(), (std::vector<std::string>{"1:3@10", "2:3@10"}));
        EXPECT_EQ(Run("apis.rides:GroupFinishedRide(10, 7)"), "");
        EXPECT_EQ(log.Take(), (std::vector<std::string>{"7:2@10"}));

        // A string stops the guest array: its first id goes on, the rest as zeros.
        EXPECT_EQ(Run("apis.rides:RemoveGroupFromRideStation(10, 7, {900, 'x', 902})"), "");
        // Unlike the group array, this one isn't refused. It keeps its length of three, and 902
        // arrives as 0 because it follows the string, although it is a valid number.
        EXPECT_EQ(seats.removed, (std::vector<EntityID>{900, 0, 0})) << "the list gets every entry";
        list->SetServices(nullptr);
        list->Shutdown();
    });
}

TEST_F(RidesScript, StationsTrainsAndFlatRideTokensReadAsTheirManagersHoldThem)
{
    WithPark([&](GameWorld& world) {
        Game::Rides::RideComponentManager* rides = world.Managers().ride;
        ASSERT_NE(rides, nullptr);
        // Ride 70 gets stations 71 and 72 and train 75. Ride 99 is never added and serves as the
        // unknown one.
        rides->AddStation(70, 71);
        rides->AddStation(70, 72);
        rides->AddTrain(70, 75);
        // Lua arrays start at 1, so [2] is the station added second. For ride 99 the answer must
        // be an empty table, since next(nil) would raise an error. A token made from a name has no
        // ride yet: its id query returns no value, and its join-part group reads -1. The last
        // error case uses a dot call to pass another API's object as self.
        RunCases({"#apis.rides:GetStations(70) == 2 and apis.rides:GetStations(70)[2] == 72",
                  "#apis.rides:GetTrains(70) == 1 and apis.rides:GetTrains(70)[1] == 75",
                  "next(apis.rides:GetStations(99)) == nil",
                  "apis.rides.RouteType_TargetToExit == 2",
                  "apis.rides:IsLoadComplete()",
                  "apis.rides:GetFlatRideEditToken(70) == nil",
                  "select('#', apis.rides:GetRideIDForToken(apis.rides:CreateFlatRideEditToken('Carousel'))) == 0",
                  "apis.ridestation:GetPathJoinPartGroupIDForToken(apis.rides:CreateFlatRideEditToken('Carousel')) == -1",
                  "apis.rides:Debug_LoadFlatRide(apis.rides:CreateFlatRideEditToken('NoSuchRide')) == 0",
                  "next(apis.rides:GetFlatRideSpatialEntities(70)) == nil"},
                 {{"apis.rides:GetRideIDForToken(12)", "GetRideIDForToken: Not provided a FlatRideEditToken (1)"},
                  {"require('Game::LuaScript::API::Rides').GetStations(apis.ridestation, 70)", "Rides::GetStations - called without its object"}});
    });
}
} // namespace
