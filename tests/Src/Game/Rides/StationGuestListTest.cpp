// The station guest list's loading cycle and boarding: state changes and their messages, the
// loading rules, places taken and released, group layouts, and the guards on places and seats
// that another array does not have.
#include "Src/Game/Rides/GuestOnNavSplineComponentManager.h"
#include "tests/Src/Game/Rides/StationGuestListTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace StationTest;
using Game::Guests::GroupOnRideMessage;
using Game::Guests::GuestDestinationBecameAccessibleMessage;

// Ids come from separate ranges: ride 1, stations from 10, trains from 50, places from 100, seats
// from 500 and guests from 900. A list that mixes up two kinds of id therefore fails a comparison
// instead of matching by luck.
constexpr EntityID kRide = 1;
constexpr EntityID kStation = 10;
constexpr EntityID kTrain = 50;
// With both of these bits set, a close lets the riders finish. A close with flags 0 makes the list
// call ForceRemoveGuests.
constexpr uint32_t kGraceful = 2u | 4u;
// Thirty frames make one second, so a limit of 15 s lies at frame 450.
constexpr float kFrame = 1.0f / 30.0f;

// Item i is first + i, so tests can work out an id from its index: Ids(500, 3) is 500, 501, 502.
// With n = 0 the list is empty, which gives a station without places or a train without seats.
std::vector<EntityID> Ids(EntityID first, uint32_t n)
{
    std::vector<EntityID> out;
    for (uint32_t i = 0; i < n; ++i)
        out.push_back(first + i);
    return out;
}

// One ride with one station of `places` places and a train of `seats` seats, open, its train
// standing in the station (Loading), with the messages so far taken.
struct OpenStation : StationList
{
    // The order matters. The world's maps are filled first so that lookups by the list find them.
    // The station is added before the ride opens, because an open-state change for a ride without
    // stations is ignored. Take drops the setup messages, so a test sees just its own. With train
    // = false the station is left Waiting.
    explicit OpenStation(uint32_t places = 6, uint32_t seats = 6, bool train = true)
    {
        world.rides[kStation] = kRide;
        world.seats[kTrain] = Ids(500, seats);
        list.AddStation(kStation, StationGuestListSpec{"ride"});
        list.SetPlaces(kStation, Ids(100, places));
        OpenState(kRide, Game::Guests::kOpenStateOpen, 0);
        if (train)
            list.OnTrainArrivedAtStation(kStation, kTrain);
        Take();
    }
    // Boards n guests with consecutive ids as one group. False means that nobody of the group got
    // a place; a group too large for the free places also ends the loading.
    bool Board(uint32_t group, EntityID firstGuest, uint32_t n)
    {
        return list.TryBoardGroup(kStation, group, Ids(firstGuest, n), 0);
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            list.Update(kFrame);
    }
};

TEST(StationGuestListCycle, OpeningAndArrivalsPostAccessBeforeAccessibility)
{
    OpenStation s(6, 6, false);
    EXPECT_EQ(s.Station(kStation).state, kStationWaiting);
    s.list.OnTrainArrivedAtStation(kStation, kTrain);
    const uint32_t rgac = StationAccessChangedMessage::kCode, gdba = GuestDestinationBecameAccessibleMessage::kCode;
    // Access goes to 2 when a train stands ready to load, and the destination is reported
    // accessible once.
    EXPECT_EQ(s.Take(), (std::vector<Posted>{{rgac, kStation, 2}, {gdba, kStation, 1}}));
    EXPECT_EQ(s.Station(kStation).state, kStationLoading);
    EXPECT_EQ(s.list.TrainsOfRide(kRide), std::vector<EntityID>{kTrain});
    EXPECT_EQ(s.Train(kTrain).seats, Ids(500, 6));
    // The seat list is asked once per train, not per arrival.
    s.list.OnTrainLeftStation(kStation);
    EXPECT_EQ(s.Station(kStation).state, kStationWaiting);
    s.list.OnTrainArrivedAtStation(kStation, kTrain);
    EXPECT_EQ(s.world.seatQueries, 1);
    // The station keeps the accesses it posted, oldest first, the last eight of them.
    EXPECT_EQ(s.Station(kStation).accessTrail, (std::vector<uint8_t>{1, 2, 1, 2}));
    for (int cycle = 0; cycle < 5; ++cycle)
    {
        s.list.OnTrainLeftStation(kStation);
        s.list.OnTrainArrivedAtStation(kStation, kTrain);
    }
    // Five more cycles add ten entries to the four, fourteen in all, of which the oldest six have
    // dropped out.
    EXPECT_EQ(s.Station(kStation).accessTrail, (std::vector<uint8_t>{1, 2, 1, 2, 1, 2, 1, 2}));
}

// Each case runs a fresh station for a number of frames and checks whether loading ended. Three
// causes are covered: the time limit, all places reserved, and no places at all, where zero of
// zero reserved counts as full.
TEST(StationGuestListCycle, LoadingEndsByTimeFillOrFullness)
{
    struct Case
    {
        const char* what;
        uint32_t places;
        uint32_t reserve;
        int frames;
        bool ends;
    };
    // At 30 frames a second, 451 frames are just over 15 s and 440 are about 14.7 s, so these two
    // cases bracket the limit. The 600 frames of the empty station are 20 s: without a reservation
    // the time limit does not apply.
    const Case cases[] = {
        {"no places count as full", 0, 0, 1, true},
        {"one of a hundred after 15 s", 100, 1, 451, true},
        {"one of a hundred before 15 s", 100, 1, 440, false},
        {"none reserved keeps loading", 100, 0, 600, false},
        {"all reserved ends at once", 4, 4, 1, true},
    };
    for (const Case& c : cases)
    {
        OpenStation s(c.places, c.places);
        if (c.reserve)
        {
            ASSERT_TRUE(s.Board(7, 900, c.reserve)) << c.what;
        }
        s.Take();
        s.Frames(c.frames);
        const StationRecord r = s.Station(kStation);
        // The ready flag and the state have to agree: loading that has ended leaves the station
        // Waiting with readyToLeave set.
        EXPECT_EQ(r.readyToLeave != 0, c.ends) << c.what;
        EXPECT_EQ(r.state, c.ends ? kStationWaiting : kStationLoading) << c.what;
    }
}

// Leaving depends on seated guests, not reserved ones. Two of two places are reserved, so the
// first frame ends the loading, but the train is held until both guests sit.
TEST(StationGuestListCycle, TrainMayLeaveEveryFrameOnceTheReservedAreSeated)
{
    OpenStation s(2, 2);
    ASSERT_TRUE(s.Board(7, 900, 2));
    s.Frames(1);
    s.Take();
    s.Frames(3);
    EXPECT_TRUE(Only(s.Take(), TrainCanLeaveMessage::kCode).empty()) << "nobody is seated yet";
    // A place and a seat are paired by index: place 100 is index 0 and gets seat 500, place 101
    // gets seat 501. Seating still works here although the loading has ended.
    EXPECT_EQ(s.list.TryAddGuestToTrain(kStation, 100), std::make_pair(kTrain, EntityID(500)));
    EXPECT_EQ(s.list.TryAddGuestToTrain(kStation, 101), std::make_pair(kTrain, EntityID(501)));
    s.Frames(3);
    // The message is repeated on each update while the condition holds, so three frames give three
    // equal messages.
    const std::vector<Posted> tcls(3, Posted{TrainCanLeaveMessage::kCode, kStation, int64_t(kTrain)});
    EXPECT_EQ(Only(s.Take(), TrainCanLeaveMessage::kCode), tcls);
}

// Follows one group through a whole ride: boarding, departure, return, unloading, walking out and
// finishing. The station loads again only after two separate steps, the seats emptied and the
// group released.
TEST(StationGuestListCycle, ReturningRidersUnloadBeforeTheStationLoadsAgain)
{
    OpenStation s(2, 2);
    ASSERT_TRUE(s.Board(7, 900, 2));
    s.list.TryAddGuestToTrain(kStation, 100);
    s.list.TryAddGuestToTrain(kStation, 101);
    s.list.OnTrainLeftStation(kStation);
    s.list.OnTrainArrivedAtStation(kStation, kTrain);
    StationRecord r = s.Station(kStation);
    // A train that comes back with occupied seats puts the station in unloading, and it stays
    // Waiting instead of going to Loading as it does for an empty train.
    EXPECT_TRUE(r.unloading);
    EXPECT_EQ(r.state, kStationWaiting);
    EXPECT_EQ(s.list.TryAddGuestToTrain(kStation, 100), std::make_pair(kNoEntity, kNoEntity))
        << "no seat may be taken while unloading";
    // The way back uses the same index pairing: seat 500 returns the station and place 100, where
    // the guest is to stand.
    EXPECT_EQ(s.list.RemoveGuestFromTrain(kTrain, 500), std::make_pair(kStation, EntityID(100)));
    EXPECT_EQ(s.list.RemoveGuestFromTrain(kTrain, 501), std::make_pair(kStation, EntityID(101)));
    // Unloading is cleared by the update after the last seat is emptied. The places still count as
    // in use by the guests walking out, so Loading has to wait for the group's release.
    s.Frames(1);
    EXPECT_FALSE(s.Station(kStation).unloading);
    EXPECT_EQ(s.Station(kStation).state, kStationWaiting) << "the riders are still walking out";
    s.Take();
    s.list.RemoveGroupFromRideStation(kStation, 7, Ids(900, 2));
    EXPECT_EQ(s.Station(kStation).state, kStationLoading);
    // The group rode: its release turns nobody away; its finish is its own message.
    EXPECT_TRUE(Only(s.Take(), GroupOnRideMessage::kCode).empty());
    EXPECT_EQ(s.list.FinishedGroups(kRide), 0u);
    s.list.GroupFinishedRide(kRide, 7);
    // Kind 2 marks a finished ride and is posted by GroupFinishedRide alone, with the group as its
    // subject.
    EXPECT_EQ(Only(s.Take(), GroupOnRideMessage::kCode), (std::vector<Posted>{{GroupOnRideMessage::kCode, 7, 2}}));
    EXPECT_EQ(s.world.removed, Ids(900, 2));
    // The ride counts the finishes it was told of, each ride its own.
    s.list.GroupFinishedRide(kRide, 8);
    EXPECT_EQ(s.list.FinishedGroups(kRide), 2u);
    EXPECT_EQ(s.list.FinishedGroups(kStation + 1000), 0u);
}

// A graceful close goes through Emptying while riders are out, then to Closed. Both states have
// the same access, 0, so guests elsewhere hear of the change once.
TEST(StationGuestListCycle, ClosingPostsOnlyForVisibleChanges)
{
    OpenStation s(2, 2);
    ASSERT_TRUE(s.Board(7, 900, 1));
    s.list.TryAddGuestToTrain(kStation, 100);
    s.list.OnTrainLeftStation(kStation);
    s.Take();
    s.OpenState(kRide, Game::Guests::kOpenStateClosed, kGraceful);
    EXPECT_EQ(s.Station(kStation).state, kStationEmptying) << "a rider is still on the ride";
    EXPECT_EQ(Only(s.Take(), StationAccessChangedMessage::kCode),
              (std::vector<Posted>{{StationAccessChangedMessage::kCode, kStation, 0}}));
    // The train is still accepted after the close, because its rider has to get off before the
    // station can reach Closed.
    s.list.OnTrainArrivedAtStation(kStation, kTrain);
    s.list.RemoveGuestFromTrain(kTrain, 500);
    s.list.RemoveGroupFromRideStation(kStation, 7, Ids(900, 1));
    EXPECT_EQ(s.Station(kStation).state, kStationClosed);
    EXPECT_TRUE(Only(s.Take(), StationAccessChangedMessage::kCode).empty()) << "Emptying to Closed is silent";
    s.OpenState(kRide, Game::Guests::kOpenStateClosed, kGraceful);
    s.OpenState(kRide, Game::Guests::kOpenStateClosed, 0);
    EXPECT_TRUE(Only(s.Take(), StationAccessChangedMessage::kCode).empty()) << "a closed station stays silent";
    // Three closes were delivered and just the last had flags 0, so exactly one forced removal is
    // recorded.
    EXPECT_EQ(s.world.forced, std::vector<EntityID>{kRide}) << "a forced close asks the script to take guests off";
}

// The list keeps entries per ride for as long as one of its stations remains. Removing the first
// of two must leave the second listed, and removing the second must leave nothing that an
// open-state change could still reach.
TEST(StationGuestListCycle, RemovingTheLastStationDropsTheRideEntries)
{
    StationList s;
    s.world.rides[kStation] = kRide;
    s.world.rides[kStation + 1] = kRide;
    s.list.AddStation(kStation, StationGuestListSpec{"ride"});
    s.list.AddStation(kStation + 1, StationGuestListSpec{"ride"});
    EXPECT_EQ(s.list.StationsOfRide(kRide), (std::vector<EntityID>{kStation, kStation + 1}));
    fLiteArray<EntityID> first;
    first.PushBack(kStation);
    s.list.RemoveComponentFromEntities(first);
    EXPECT_EQ(s.list.StationsOfRide(kRide), std::vector<EntityID>{kStation + 1});
    fLiteArray<EntityID> second;
    second.PushBack(kStation + 1);
    s.list.RemoveComponentFromEntities(second);
    EXPECT_TRUE(s.list.StationsOfRide(kRide).empty());
    EXPECT_EQ(s.list.StationCount(), 0u);
    // The ride is gone, so its open state changes are ignored.
    s.OpenState(kRide, Game::Guests::kOpenStateOpen, 0);
    EXPECT_TRUE(s.Take().empty());
}

// Group 1 takes place 100 and group 2 takes 101 and 102. Deleting guest 900 frees 100, which group
// 3 gets ahead of the untouched place 103.
TEST(StationGuestListBoarding, GroupsTakeFreePlacesLowestFirstOrEndTheLoading)
{
    OpenStation s(6, 6);
    ASSERT_TRUE(s.Board(1, 900, 1));
    ASSERT_TRUE(s.Board(2, 910, 2));
    EXPECT_EQ(s.list.PlaceOfGuest(kRide, 900), 100u);
    EXPECT_EQ(s.list.PlaceOfGuest(kRide, 910), 101u);
    EXPECT_EQ(s.list.PlaceOfGuest(kRide, 911), 102u);
    // The components handed to the world must name the same place, station, ride and group as the
    // list's own record.
    EXPECT_EQ(s.world.added[911].place, 102u);
    EXPECT_EQ(s.world.added[911].station, kStation);
    EXPECT_EQ(s.world.added[911].ride, kRide);
    EXPECT_EQ(s.world.added[911].group, 2u);
    // Each boarded guest walks in from the entrance, at a walking pace.
    EXPECT_EQ(s.world.added[911].firstRouteType, Game::Rides::RouteType_EntranceToTarget);
    EXPECT_GT(s.world.added[911].walkSpeed, 0.5f);
    // Places freed by a deleted guest are taken first.
    s.list.OnGuestOnRideDeleted(kRide, 900);
    ASSERT_TRUE(s.Board(3, 920, 1));
    EXPECT_EQ(s.list.PlaceOfGuest(kRide, 920), 100u);
    // Kind 1 marks a boarded group. The messages come once per group, not per guest, and the
    // deletion of guest 900 adds none.
    EXPECT_EQ(Only(s.Take(), GroupOnRideMessage::kCode),
              (std::vector<Posted>{{GroupOnRideMessage::kCode, 1, 1}, {GroupOnRideMessage::kCode, 2, 1},
                                   {GroupOnRideMessage::kCode, 3, 1}}));

    // Six places less the three reserved leave three. A group of four is refused whole:
    // reservedCount stays 3, and the loading ends so the train can go with those it has.
    EXPECT_FALSE(s.Board(4, 930, 4)) << "four do not fit three free places";
    StationRecord r = s.Station(kStation);
    EXPECT_EQ(r.state, kStationWaiting);
    EXPECT_TRUE(r.readyToLeave);
    EXPECT_EQ(r.reservedCount, 3u);
    EXPECT_TRUE(s.Take().empty()) << "a refusal ends the loading without messages";
    // One guest would fit the three free places, so this refusal comes from the state and not from
    // the space.
    EXPECT_FALSE(s.Board(5, 940, 1)) << "a waiting station boards nobody";
}

// The edge of the fit test: a group exactly as large as the free count must board. Its four
// reservations fill the station, so the next update ends the loading.
TEST(StationGuestListBoarding, AGroupOfTheFreeCountFillsTheStation)
{
    OpenStation s(4, 4);
    ASSERT_TRUE(s.Board(1, 900, 4));
    EXPECT_EQ(s.Station(kStation).reservedCount, 4u);
    s.Frames(1);
    EXPECT_TRUE(s.Station(kStation).readyToLeave);
}

// Two ways of laying out a group are checked. When the whole group boards, its template offsets
// are moved by one common shift into the box. When part of it boards, each guest gets an offset of
// its own.
TEST(StationGuestListBoarding, LayoutsLieInTheBox)
{
    const fVector3& lo = StationGuestListComponentManager::kLayoutMin;
    const fVector3& hi = StationGuestListComponentManager::kLayoutMax;
    // The shift is corrected in floats, so a clamped lane lands within rounding of the bound.
    constexpr float kRounding = 1e-5f;
    auto inBox = [&](const fVector3& v) {
        for (int lane = 0; lane < 3; ++lane)
            if (v[lane] < lo[lane] - kRounding || v[lane] > hi[lane] + kRounding)
                return false;
        return true;
    };
    // A whole group of one whose template offset lies far outside: the shift brings it back.
    OpenStation s(6, 6);
    s.world.members[1] = {900};
    // The offset is outside on both ground lanes. The shift stops at the nearest bound, so 5 ends
    // at the upper x bound and -3 at the lower z bound, while the height of 1 becomes 0.
    s.world.offsets = {{5.0f, 1.0f, -3.0f}};
    std::unordered_map<EntityID, fVector3> layout;
    s.list.ComputeGroupLayout(1, {900}, layout);
    // The group type reported by MemberData has to reach ApplyGroupTemplate unchanged.
    EXPECT_EQ(s.world.templateType, 4u);
    ASSERT_EQ(layout.size(), 1u);
    EXPECT_TRUE(inBox(layout[900]));
    EXPECT_NEAR(layout[900][0], hi[0], kRounding);
    EXPECT_NEAR(layout[900][1], 0.0f, kRounding);
    EXPECT_NEAR(layout[900][2], lo[2], kRounding);
    // A whole group of three keeps its members' relative offsets.
    s.world.members[2] = {910, 911, 912};
    // A common shift cannot alter differences, so the gaps of 0.5 in x and 0.2 in z must survive
    // it. Clamping each member alone could squeeze them.
    s.world.offsets = {{0.0f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}, {-0.5f, 0.0f, 0.2f}};
    layout.clear();
    s.list.ComputeGroupLayout(2, {910, 911, 912}, layout);
    EXPECT_NEAR(layout[911][0] - layout[910][0], 0.5f, kRounding);
    EXPECT_NEAR(layout[912][2] - layout[910][2], 0.2f, kRounding);
    // Part of a group boards: each guest its own offset in the box.
    for (int round = 0; round < 50; ++round)
    {
        layout.clear();
        // Two of the three members board. The call is repeated so that, should the offsets differ
        // from call to call, many of them are held to the box.
        s.list.ComputeGroupLayout(2, {910, 911}, layout);
        ASSERT_EQ(layout.size(), 2u);
        for (const auto& [guest, v] : layout)
        {
            EXPECT_TRUE(inBox(v)) << guest;
            EXPECT_EQ(v[1], 0.0f);
        }
    }
}

// Places and seats are paired by index, but the two arrays may differ in length. Each lookup that
// crosses from one to the other must stop at the shorter one, return a pair of kNoEntity and leave
// the counts alone.
TEST(StationGuestListBoarding, IndexesOutsideTheOtherArrayChangeNothing)
{
    // Five places and a train of three seats: places 3 and 4 have no seat.
    OpenStation s(5, 3);
    ASSERT_TRUE(s.Board(1, 900, 5));
    // Place 104 is index 4, and the train's last seat is index 2. The guest has a reserved place
    // but cannot be seated.
    EXPECT_EQ(s.list.TryAddGuestToTrain(kStation, 104), std::make_pair(kNoEntity, kNoEntity));
    EXPECT_EQ(s.list.TryAddGuestToTrain(kStation, 999), std::make_pair(kNoEntity, kNoEntity)) << "unknown place";
    EXPECT_EQ(s.list.TryAddGuestToTrain(kStation + 5, 100), std::make_pair(kNoEntity, kNoEntity)) << "unknown station";
    StationRecord r = s.Station(kStation);
    EXPECT_EQ(r.seatedCount, 0u);
    EXPECT_EQ(s.Train(kTrain).occupiedCount, 0u);
    // A place seated twice counts once.
    s.list.TryAddGuestToTrain(kStation, 102);
    s.list.TryAddGuestToTrain(kStation, 102);
    EXPECT_EQ(s.Station(kStation).seatedCount, 1u);
    EXPECT_EQ(s.Train(kTrain).occupiedCount, 1u);

    // A train of six seats at a station of three places: seats 3 to 5 have no place.
    OpenStation t(3, 6);
    // Seat 504 is index 4, while this station's places end at index 2.
    EXPECT_EQ(t.list.RemoveGuestFromTrain(kTrain, 504), std::make_pair(kNoEntity, kNoEntity));
    EXPECT_EQ(t.list.RemoveGuestFromTrain(kTrain, 9999), std::make_pair(kNoEntity, kNoEntity)) << "unknown seat";
    EXPECT_EQ(t.list.RemoveGuestFromTrain(kTrain + 1, 500), std::make_pair(kNoEntity, kNoEntity)) << "unknown train";
    EXPECT_EQ(t.Station(kStation).vacatedCount, 0u);
    // A train without seats.
    OpenStation u(3, 0);
    // Boarding needs a place, not a seat, so it succeeds. Deleting the guest must then free the
    // place even though there is no seat to free with it.
    ASSERT_TRUE(u.Board(1, 900, 1));
    EXPECT_EQ(u.list.TryAddGuestToTrain(kStation, 100), std::make_pair(kNoEntity, kNoEntity));
    u.list.OnGuestOnRideDeleted(kRide, 900);
    EXPECT_EQ(u.Station(kStation).reservedCount, 0u);
}

// Repeated calls for the same seat or group must not count again. A second count would leave
// vacatedCount out of step with the flags, and the station's return to Loading depends on the last
// rider being out.
TEST(StationGuestListBoarding, AGuestLeavingTwiceVacatesOnce)
{
    OpenStation s(2, 2);
    ASSERT_TRUE(s.Board(1, 900, 1));
    s.list.TryAddGuestToTrain(kStation, 100);
    s.list.OnTrainLeftStation(kStation);
    s.list.OnTrainArrivedAtStation(kStation, kTrain);
    s.list.RemoveGuestFromTrain(kTrain, 500);
    s.list.RemoveGuestFromTrain(kTrain, 500);
    EXPECT_EQ(s.Station(kStation).vacatedCount, 1u);
    // No update runs between the emptied seat and this release, so the release itself must bring
    // the station back to Loading. The second call finds nothing to release and must not take the
    // count below zero.
    s.list.RemoveGroupFromRideStation(kStation, 1, {900});
    s.list.RemoveGroupFromRideStation(kStation, 1, {900});
    const StationRecord r = s.Station(kStation);
    EXPECT_EQ(r.vacatedCount, 0u);
    EXPECT_EQ(r.state, kStationLoading) << "the station loads again once the last rider is out";
}

// Both guests hold index 0 of their own station and train. A deletion that went by index alone, or
// took the ride's first station, would free the wrong guest's place and seat.
TEST(StationGuestListBoarding, ADeletedGuestFreesItsOwnStationAndTrain)
{
    // Two stations of one ride, a train in each; the guest boards the second station's train.
    OpenStation s(2, 2);
    const EntityID second = kStation + 1, train2 = kTrain + 1;
    s.world.rides[second] = kRide;
    s.world.seats[train2] = Ids(600, 2);
    s.list.AddStation(second, StationGuestListSpec{"ride"});
    s.list.SetPlaces(second, Ids(200, 2));
    // The ride is opened again because the second station was added after the first opening. The
    // first station must keep loading through this.
    s.OpenState(kRide, Game::Guests::kOpenStateOpen, 0);
    s.list.OnTrainArrivedAtStation(second, train2);
    ASSERT_TRUE(s.Board(1, 900, 1));
    ASSERT_TRUE(s.list.TryBoardGroup(second, 2, {910}, 0));
    s.list.TryAddGuestToTrain(kStation, 100);
    s.list.TryAddGuestToTrain(second, 200);
    s.list.OnGuestOnRideDeleted(kRide, 910);
    const StationRecord a = s.Station(kStation), b = s.Station(second);
    EXPECT_EQ(a.reservedCount, 1u);
    EXPECT_EQ(a.seatedCount, 1u);
    EXPECT_EQ(b.reservedCount, 0u);
    EXPECT_EQ(b.seatedCount, 0u);
    EXPECT_EQ(s.Train(kTrain).occupiedCount, 1u);
    EXPECT_EQ(s.Train(train2).occupiedCount, 0u);
    // A rider whose train moved on to the other station still frees the seat it sits on.
    s.list.OnTrainLeftStation(kStation);
    s.list.OnTrainLeftStation(second);
    // Train 50 now stands at the second station while guest 900 still has place 100 at the first.
    // The seat has to be found through the train the guest sits on, not through the train standing
    // at its station.
    s.list.OnTrainArrivedAtStation(second, kTrain);
    s.list.OnGuestOnRideDeleted(kRide, 900);
    EXPECT_EQ(s.Train(kTrain).occupiedCount, 0u);
}

// A loaded park's riders: a group seated on a train out on its circuit is found in its seats, and
// a new list seats it there again; the train's return unloads them and their release is a ride.
TEST(StationGuestListBoarding, RidersSeatedAgainOnATrainOnItsCircuitGetOffWhenItIsBack)
{
    using RiderSeat = StationGuestListComponentManager::RiderSeat;
    OpenStation s(4, 4);
    ASSERT_TRUE(s.Board(7, 900, 2));
    StationGuestListComponentManager::RiderSeat seat;
    EXPECT_FALSE(s.list.FindRiderSeat(900, seat)) << "walking to its place";
    s.list.TryAddGuestToTrain(kStation, 100);
    s.list.TryAddGuestToTrain(kStation, 101);
    s.list.OnTrainLeftStation(kStation);
    ASSERT_TRUE(s.list.FindRiderSeat(901, seat));
    EXPECT_EQ(seat.train, kTrain);
    // This is an index, not an entity id: guest 901 sits in seat 501, which is index 1.
    EXPECT_EQ(seat.place, 1u);
    EXPECT_FALSE(s.list.FindRiderSeat(950, seat)) << "on no ride";

    // No train has arrived here, so SeatGroupAgain has to work for a train this station has not
    // yet seen.
    OpenStation loaded(4, 4, false);
    // Seats of a four-seat train run from 0 to 3, so 4 is out of range. In the first two cases the
    // first guest's seat is valid, which shows that the group is checked whole before a seat is
    // taken.
    const std::vector<std::pair<const char*, std::vector<RiderSeat>>> refused = {
        {"a seat past the train's", {{kTrain, 0}, {kTrain, 4}}},
        {"one seat twice", {{kTrain, 1}, {kTrain, 1}}},
        {"nobody seated", {{kNoEntity, 0}, {kNoEntity, 0}}},
        {"one seat for two", {{kTrain, 0}}},
    };
    for (const auto& [what, seats] : refused)
        EXPECT_FALSE(loaded.list.SeatGroupAgain(kStation, 8, Ids(910, 2), seats)) << what;
    EXPECT_FALSE(loaded.list.SeatGroupAgain(kStation + 5, 8, Ids(910, 2), {{kTrain, 0}, {kTrain, 1}}));
    EXPECT_EQ(loaded.Train(kTrain).occupiedCount, 0u) << "a refused group takes no seat";
    EXPECT_TRUE(loaded.world.added.empty());
    EXPECT_TRUE(loaded.Take().empty());

    ASSERT_TRUE(loaded.list.SeatGroupAgain(kStation, 8, Ids(910, 2), {{kTrain, 0}, {kTrain, 1}}));
    for (uint32_t i = 0; i < 2; ++i)
    {
        const GuestRideComponents& c = loaded.world.added[910 + i];
        EXPECT_EQ(c.train, kTrain) << i;
        EXPECT_EQ(c.seat, EntityID(500 + i)) << i;
        EXPECT_EQ(c.place, EntityID(100 + i)) << i;
        EXPECT_EQ(c.group, 8u) << i;
        EXPECT_EQ(c.firstRouteType, RouteType_NoRoute) << "seated riders do not walk";
    }
    EXPECT_EQ(Only(loaded.Take(), GroupOnRideMessage::kCode),
              (std::vector<Posted>{{GroupOnRideMessage::kCode, 8, GroupOnRideMessage::kBoarded}}));
    ASSERT_TRUE(loaded.list.FindRiderSeat(911, seat));
    EXPECT_EQ(seat.place, 1u);
    EXPECT_EQ(loaded.Train(kTrain).occupiedCount, 2u);
    // The places are free in the count even though riders are seated, since reservations belong to
    // guests at the station.
    EXPECT_EQ(loaded.Station(kStation).reservedCount, 0u) << "the train is out on its circuit";
    EXPECT_FALSE(loaded.list.SeatGroupAgain(kStation, 9, {920}, {{kTrain, 1}})) << "the seat is taken";
    // A group one of whom had not sat down yet: that one walks to the lowest free place.
    ASSERT_TRUE(loaded.list.SeatGroupAgain(kStation, 9, {920, 921}, {{kTrain, 2}, {kNoEntity, 0}}));
    EXPECT_EQ(loaded.world.added[920].seat, EntityID(502));
    EXPECT_EQ(loaded.world.added[921].place, EntityID(103));
    EXPECT_EQ(loaded.world.added[921].seat, kNoEntity);
    EXPECT_EQ(loaded.world.added[921].firstRouteType, RouteType_EntranceToTarget);
    EXPECT_EQ(loaded.Station(kStation).reservedCount, 1u);
    EXPECT_FALSE(loaded.list.FindRiderSeat(921, seat));
    ASSERT_TRUE(loaded.list.TryAddGuestToTrain(kStation, 103).first == kNoEntity) << "no train in the station";
    // Group 9 is taken out so that the returning train carries only the two riders of group 8.
    loaded.list.OnGuestOnRideDeleted(kRide, 920);
    loaded.list.OnGuestOnRideDeleted(kRide, 921);
    loaded.Take();

    // The riders seated again must make the arrival an unloading one, just as if they had boarded
    // in this list.
    loaded.list.OnTrainArrivedAtStation(kStation, kTrain);
    EXPECT_TRUE(loaded.Station(kStation).unloading);
    EXPECT_EQ(loaded.list.RemoveGuestFromTrain(kTrain, 500), std::make_pair(kStation, EntityID(100)));
    EXPECT_EQ(loaded.list.RemoveGuestFromTrain(kTrain, 501), std::make_pair(kStation, EntityID(101)));
    loaded.Frames(1);
    loaded.list.RemoveGroupFromRideStation(kStation, 8, Ids(910, 2));
    EXPECT_EQ(loaded.Station(kStation).state, kStationLoading);
    EXPECT_TRUE(Only(loaded.Take(), GroupOnRideMessage::kCode).empty()) << "nobody is turned away";
}

// Groups can be removed while their train is out. That must clear seats, places and the Emptying
// state together; an entry left behind would stop the station from closing or the next group from
// boarding.
TEST(StationGuestListBoarding, RemovingAllGroupsAfterAGracefulCloseLetsTheRideReopen)
{
    OpenStation s(2, 2);
    ASSERT_TRUE(s.Board(1, 900, 2));
    s.list.TryAddGuestToTrain(kStation, 100);
    s.list.TryAddGuestToTrain(kStation, 101);
    s.list.OnTrainLeftStation(kStation);
    s.OpenState(kRide, Game::Guests::kOpenStateClosed, kGraceful);
    ASSERT_EQ(s.Station(kStation).state, kStationEmptying);
    s.Take();
    s.list.RemoveAllGroupsFromRide(kRide, {1});
    EXPECT_EQ(s.Station(kStation).state, kStationClosed);
    EXPECT_EQ(s.Train(kTrain).occupiedCount, 0u);
    EXPECT_EQ(s.list.PlaceOfGuest(kRide, 900), kNoEntity);
    // Kind 3 marks a group taken off the ride, as against 1 for boarded and 2 for finished. It
    // comes once for the two guests.
    EXPECT_EQ(Only(s.Take(), GroupOnRideMessage::kCode), (std::vector<Posted>{{GroupOnRideMessage::kCode, 1, 3}}));
    // The train returns empty to a closed station, so there is nothing to unload and the opening
    // leads straight to Loading. The group of two then needs both places to be free.
    s.list.OnTrainArrivedAtStation(kStation, kTrain);
    s.OpenState(kRide, Game::Guests::kOpenStateOpen, 0);
    EXPECT_EQ(s.Station(kStation).state, kStationLoading);
    EXPECT_TRUE(s.Board(2, 920, 2));
}

// New places make the old indexes meaningless. Three reservations and one seated guest are set up
// first, so the zeroes checked below come from SetPlaces. Flags and counts are checked separately
// because they are stored separately.
TEST(StationGuestListBoarding, SettingPlacesZeroesFlagsAndCounts)
{
    OpenStation s(4, 4);
    ASSERT_TRUE(s.Board(1, 900, 3));
    s.list.TryAddGuestToTrain(kStation, 100);
    s.list.SetPlaces(kStation, Ids(300, 2));
    const StationRecord r = s.Station(kStation);
    EXPECT_EQ(r.places, Ids(300, 2));
    EXPECT_EQ(r.reservedCount + r.seatedCount + r.vacatedCount, 0u);
    EXPECT_EQ(SetCount(r.reserved) + SetCount(r.seated) + SetCount(r.vacated), 0u);
}
} // namespace
