// api.rides: the ride scripts' calls reach the world's station guest list, answer its pairs of
// entities or nothing, and read group and guest arrays.
#include "Src/Game/Rides/StationGuestListComponentManager.h"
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
    // Gives station 10 the ride id 10, so the group calls below can use the same number for the
    // ride.
    EntityID FindRide(EntityID station, const char*) override { return station; }
    bool ReservationData(EntityID, std::vector<EntityID>& seats) override
    {
        // Seats match the station's places by position: 101 goes with 501 and 102 with 502.
        seats = {501, 502};
        return true;
    }
    void ForceRemoveGuests(EntityID) override {}
    // Calls the task at once on the calling thread, so a script sees the result of a boarding when
    // its call returns.
    void RunBoarding(void (*task)(void*), void* data) override { task(data); }
    void AddRideComponents(EntityID, const GuestRideComponents&) override {}
    // Notes each guest in call order, which lets the test compare the exact sequence.
    void RemoveRideComponents(EntityID guest) override { removed.push_back(guest); }
    std::vector<EntityID> GroupMembers(uint32_t) override { return {}; }
    void MemberData(EntityID, uint8_t&, uint8_t&, uint8_t&) override {}
    void ApplyGroupTemplate(uint8_t, uint16_t, Game::Crowd::GuestGroupMember*) override {}
    std::vector<EntityID> removed;
};

using RidesScript = ParkScriptWorld;

TEST_F(RidesScript, ScriptsSeatReleaseAndRemoveGuestsThroughTheGuestList)
{
    WithPark([&](GameWorld& world) {
        StationGuestListComponentManager* list = world.Managers().stationGuestList;
        ASSERT_NE(list, nullptr);
        TwoSeatWorld seats;
        // The list now points to a local of this lambda, so it has to be detached again before the
        // lambda ends.
        list->SetServices(&seats);
        list->AddStation(10, StationGuestListSpec{});
        // Needs the station added above. The order counts, since 102 as the second place is what
        // makes 502 the expected seat.
        list->SetPlaces(10, {101, 102});
        EXPECT_EQ(Run("apis.rides:OnTrainArrivedAtStation(10, 50)\n"
                      "local state, places = apis.rides:GetStationState(10)\n"
                      "assert(state == 'Closed' and places == 2, tostring(state))\n"
                      "assert(apis.rides:GetStationState(11) == nil)"),
                  "");
        EXPECT_EQ(Run("local train, seat = apis.rides:TryAddGuestToTrain(10, 102)\n"
                      "assert(train == 50 and seat == 502, tostring(train) .. ' ' .. tostring(seat))\n"
                      "assert(apis.rides:TryAddGuestToTrain(10, 999) == nil)\n"
                      "apis.rides:OnTrainLeftStation(10)\n"
                      "apis.rides:OnTrainArrivedAtStation(10, 50)\n"
                      "local station, place = apis.rides:RemoveGuestFromTrain(50, 502)\n"
                      "assert(station == 10 and place == 102)\n"
                      "assert(apis.rides:RemoveGuestFromTrain(50, 999) == nil)"),
                  "");
        StationRecord r;
        ASSERT_TRUE(list->GetStation(10, r));
        // The guest that came back from seat 502 to place 102 accounts for the one vacated place.
        EXPECT_EQ(r.vacatedCount, 1u);
        EXPECT_EQ(Run("apis.rides:RemoveGroupFromRideStation(10, 7, {900, 901})\n"
                      "apis.rides:RemoveAllGroupsFromRide(10, {7, 8})\n"
                      "apis.rides:OnGuestOnRideDeleted(10, 900)"),
                  "");
        ASSERT_TRUE(list->GetStation(10, r));
        // Read after all three calls, so it shows what they do together and not which one clears
        // the count.
        EXPECT_EQ(r.vacatedCount, 0u);
        // The ids arrive in the order of the script's array, and 900 isn't repeated although it is
        // also reported as deleted.
        EXPECT_EQ(seats.removed, (std::vector<EntityID>{900, 901}));
        EXPECT_NE(Run("apis.rides:TryAddGuestToTrain(0, 102)"), "") << "a null station is a script error";
        // Detached before Shutdown and before `seats` is destroyed, so the list can't call
        // services that are gone.
        list->SetServices(nullptr);
        list->Shutdown();
    });
}
} // namespace
