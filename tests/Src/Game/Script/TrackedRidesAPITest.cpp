// apis.trackedrides' train requests: a train and a test train asked for on a tracked ride go to
// its record's lists and are destroyed together; entity 0 and an entity without the component
// raise the method's own error; a car's displayed front location comes back as the script's own.
#include "Src/Game/Script/LuaTrackLocation.h"
#include "Src/Game/World/GameTrainWorld.h"
#include "data/prefab/PropertyValues.h"
#include "Src/Game/Trains/TrackedRideComponentManager.h"
#include "Src/Game/Trains/TrainCarComponentManagers.h"
#include "tests/Src/Game/Trains/TrainTestWorld.h"
#include "tests/Src/Game/Script/ParkScriptFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
class TrackedRidesScript : public ParkScriptWorld
{
};

// Keeps the requests the scripts make, so that their arguments can be read back.
class RequestRecorder final : public TrackedRides::TrackedRideWorld
{
public:
    // The id is taken after the push, so the first request gets 701. The case loop below clears
    // the list before each call, which makes every case answer 701 again.
    EntityID QueueCreateTrain(const TrackedRides::TrainRequest& r) override
    {
        requests.push_back(r);
        return 700 + requests.size();
    }
    // The ids handed out above have no entities behind them, so there is nothing to remove here.
    void RemoveEntities(const std::vector<EntityID>&) override {}
    void AddNoTrainReasons(EntityID) override {}
    void RemoveNoTrainReasons(EntityID) override {}
    void SetTrainSeatCount(EntityID, EntityID) override {}

    std::vector<TrackedRides::TrainRequest> requests;
};
} // namespace

// Each row runs as its own script, and the single request it leaves is compared with the row. The
// last two columns hold what the other arguments should become: 'far' as a start distance reads 0.
TEST_F(TrackedRidesScript, TheSecondArgumentIsTheNewTrainsParent)
{
    // Absent: none (-1); an integer or an exactly integral number as it is; anything else 0.
    const struct
    {
        const char* call;
        int64_t parent;
        float startDistance;
        bool testTrain;
    } cases[] = {
        {"T:CreateTrainOnTrackedRide(4100)", -1, 0.0f, false},
        {"T:CreateTrainOnTrackedRide(4100, 55, 12.5)", 55, 12.5f, false},
        {"T:CreateTrainOnTrackedRide(4100, 56.0, 'far')", 56, 0.0f, false},
        {"T:CreateTrainOnTrackedRide(4100, 'a parent')", 0, 0.0f, false},
        {"T:CreateTestTrainOnTrackedRide(4100)", -1, 0.0f, true},
        {"T:CreateTestTrainOnTrackedRide(4100, 57)", 57, 0.0f, true},
        {"T:CreateTestTrainOnTrackedRide(4100, 2.5)", 0, 0.0f, true},
        {"T:CreateTestTrainOnTrackedRide(4100, {})", 0, 0.0f, true},
    };
    // Stays outside the lambda so that it is still alive while the park that holds its pointer is
    // torn down.
    RequestRecorder recorder;
    WithPark([&](GameWorld& world) {
        // The cast gives null for a missing manager and for one of another type alike. The ASSERT
        // then leaves the lambda only, not the whole test.
        auto* rides = dynamic_cast<TrackedRides::TrackedRideComponentManager*>(world.FindComponentManager("TrackedRide"));
        ASSERT_NE(rides, nullptr);
        // The ride has to exist before any script runs, since the create calls raise an error for
        // an entity without the component.
        ASSERT_TRUE(rides->AddTrackedRide(4100));
        rides->Bind(&recorder, nullptr);
        for (const auto& c : cases)
        {
            // Leaves exactly this case's request in the list, so the size check means one call
            // made one request and index 0 belongs to it.
            recorder.requests.clear();
            // Run gives back the error text, empty on success. The joined string is a temporary
            // that lives to the end of the full expression, so its c_str() stays valid for the
            // call.
            EXPECT_EQ(Run((std::string("local T = apis.trackedrides\n") + c.call).c_str()), "") << c.call;
            // An ASSERT, because the next line indexes the list and an empty one must not be read.
            ASSERT_EQ(recorder.requests.size(), 1u) << c.call;
            const TrackedRides::TrainRequest& r = recorder.requests[0];
            EXPECT_EQ(r.parent, c.parent) << c.call;
            EXPECT_EQ(r.startDistance, c.startDistance) << c.call;
            EXPECT_EQ(r.testTrain, c.testTrain) << c.call;
            EXPECT_EQ(r.rideEntity, 4100u) << c.call;
        }
        // Clears what the eight cases put on the ride while the recorder is still bound and the
        // world is still up.
        rides->DestroyAllTrains(4100);
    });
}

// No recorder is bound here, so the ids are not known in advance; the script can only ask that
// they are non-zero and different.
TEST_F(TrackedRidesScript, TrainRequestsReachTheRideAndBadEntitiesRaise)
{
    WithPark([&](GameWorld& world) {
        auto* rides = dynamic_cast<TrackedRides::TrackedRideComponentManager*>(world.FindComponentManager("TrackedRide"));
        ASSERT_NE(rides, nullptr);
        ASSERT_TRUE(rides->AddTrackedRide(4100));
        EXPECT_EQ(Run("local T = apis.trackedrides\n"
                      "local train = T:CreateTrainOnTrackedRide(4100, -1, 12.5)\n"
                      "local test = T:CreateTestTrainOnTrackedRide(4100)\n"
                      "assert(train ~= 0 and test ~= 0 and train ~= test)\n"
                      "trains = {train, test}"),
                  "");
        // Filled by Record() as a snapshot, which is why it is fetched a second time after the
        // destroy instead of being looked at again.
        TrackedRides::TrackedRideRecord record;
        ASSERT_TRUE(rides->Record(4100, record));
        // One entry in each list shows that the test train is kept apart and does not count as an
        // ordinary train.
        EXPECT_EQ(record.trains.size(), 1u);
        EXPECT_EQ(record.testTrains.size(), 1u);
        EXPECT_EQ(Run("apis.trackedrides:DestroyAllTrainsOnTrackedRide(4100)"), "");
        ASSERT_TRUE(rides->Record(4100, record));
        EXPECT_TRUE(record.trains.empty() && record.testTrains.empty());

        // Entity 4101 never got the component, while 0 is refused earlier with a message of its
        // own.
        const struct
        {
            const char* call;
            const char* error;
        } cases[] = {
            {"apis.trackedrides:CreateTrainOnTrackedRide(0)", "CreateTrainOnTrackedRide: Null nEntityID (0) specified"},
            {"apis.trackedrides:CreateTestTrainOnTrackedRide(4101)", "CreateTestTrainOnTrackedRide: Entity is not a tracked ride"},
            {"apis.trackedrides:DestroyAllTrainsOnTrackedRide(4101)", "DestroyAllTrainsOnTrackedRide: Entity is not a tracked ride"},
        };
        // The expected text is searched for inside the error, so whatever surrounds it does not
        // matter. A call that raises nothing returns an empty string and fails too.
        for (const auto& c : cases)
            EXPECT_NE(Run(c.call).find(c.error), std::string::npos) << c.call;
    });
}

namespace
{
// Counts the ride's no-train reasons as the open-state counters see them.
class ReasonCounter final : public TrackedRides::TrackedRideWorld
{
public:
    // The list is not cleared in this test, so ids run on from 801 and the request with id 801 + n
    // sits at index n.
    EntityID QueueCreateTrain(const TrackedRides::TrainRequest& r) override
    {
        requests.push_back(r);
        return 800 + requests.size();
    }
    // Adds up entities rather than calls, so a destroy with an empty list leaves the total as it
    // was.
    void RemoveEntities(const std::vector<EntityID>& e) override { removed += e.size(); }
    // Adding and removing move one net count, which may go below zero and is therefore signed.
    void AddNoTrainReasons(EntityID) override { ++reasons; }
    void RemoveNoTrainReasons(EntityID) override { --reasons; }
    void SetTrainSeatCount(EntityID, EntityID) override {}

    std::vector<TrackedRides::TrainRequest> requests;
    int reasons = 0;
    size_t removed = 0;
};
} // namespace

// The script cases build on each other and must keep their order. The setters come before the
// first train so that its request carries 'Brisk' and 5 cars, and the expected ids 801 to 805
// follow the order of the create calls. Statements are wrapped in a function that returns true so
// they can stand where an expression is wanted.
TEST_F(TrackedRidesScript, RideSettingsTrainListsTrackTrainsAndCarQueries)
{
    ReasonCounter world2;
    WithPark([&](GameWorld& world) {
        auto* rides = dynamic_cast<TrackedRides::TrackedRideComponentManager*>(world.FindComponentManager("TrackedRide"));
        ASSERT_NE(rides, nullptr);
        ASSERT_TRUE(rides->AddTrackedRide(4200));
        rides->Bind(&world2, nullptr);
        // The test train takes id 802 but is not listed, so the ride's list is 801, 803 and its
        // second entry is 803. Entity 4200 is a ride and no car, so the car queries return no
        // values at all, which select('#') tells apart from a returned nil.
        RunCases({"apis.trackedrides:GetNumCarsPerTrainForTrackedRide(4200) == 3",
                  "(function() apis.trackedrides:SetTrainTypeForTrackedRide(4200) return true end)()",
                  "apis.trackedrides:GetTrainTypeForTrackedRide(4200) == ''",
                  "(function() apis.trackedrides:SetTrainTypeForTrackedRide(4200, 'Brisk')\n"
                  "  apis.trackedrides:SetNumCarsPerTrainForTrackedRide(4200, 5) return true end)()",
                  "apis.trackedrides:GetTrainTypeForTrackedRide(4200) == 'Brisk'",
                  "apis.trackedrides:GetNumCarsPerTrainForTrackedRide(4200) == 5",
                  "apis.trackedrides:CreateTrainOnTrackedRide(4200, nil, 0/0) == 801",
                  "apis.trackedrides:CreateTestTrainOnTrackedRide(4200) == 802",
                  "apis.trackedrides:CreateTrainOnTrackedRide(4200) == 803",
                  "#apis.trackedrides:GetAllTrainsOnTrackedRide(4200) == 2",
                  "apis.trackedrides:GetAllTrainsOnTrackedRide(4200)[2] == 803",
                  "apis.trackedrides:CreateTrainOnTrack(4300, 'Sled', 'Brisk', 2, nil, 7.5, 1) == 804",
                  "apis.trackedrides:CreateTrainOnTrack(4300, 'Sled', 'Brisk', 2, 9, 1, true) == 805",
                  "select('#', apis.trackedrides:GetTrainContainingCar(4200)) == 0",
                  "select('#', apis.trackedrides:GetCarTrackSpeed(4200)) == 0",
                  "select('#', apis.trackedrides:GetCarFrontTrackLocation_Display(4200)) == 0"},
                 {{"apis.trackedrides:GetCarsInTrain(0)", "GetCarsInTrain: Null nEntityID (0) specified"},
                  {"apis.trackedrides:GetCarsInTrain(4200)", "GetCarsInTrain: no train component on entity"},
                  {"apis.trackedrides:GetCarFrontTrackLocation_Display()", "GetCarFrontTrackLocation_Display: Null nEntityID (0) specified"},
                  {"apis.trackedrides:DebugStartTrain(4200)", "DebugStartTrain: no train component on entity"},
                  {"apis.trackedrides:SetTrainTypeForTrackedRide(4300, 'x')", "SetTrainTypeForTrackedRide: Entity is not a tracked ride"},
                  {"apis.trackedrides:CreateTrainOnTrack()", "CreateTrainOnTrack: Null nEntityID (0) specified"}});
        // Three requests on the ride and two on the track; the calls that raise an error must not
        // have queued any.
        ASSERT_EQ(world2.requests.size(), 5u);
        EXPECT_EQ(world2.requests[0].startDistance, 0.0f) << "a NaN start distance reads 0";
        // The ride's own settings fill in the car count and train type that the script call did
        // not pass.
        EXPECT_EQ(world2.requests[0].cars, 5u);
        EXPECT_EQ(std::string(world2.requests[0].trainType.CStr()), "Brisk");
        // Index 3 is the request that answered 804. Entity 4300 never became a tracked ride, so
        // the request names it as the track and has no ride.
        const TrackedRides::TrainRequest& track = world2.requests[3];
        EXPECT_TRUE(track.onTrack);
        EXPECT_EQ(track.trackEntity, 4300u);
        EXPECT_EQ(track.rideEntity, kNoEntity);
        EXPECT_EQ(std::string(track.prefabName.CStr()), "Sled");
        EXPECT_EQ(track.cars, 2u);
        // An explicit nil parent reads like an absent one.
        EXPECT_EQ(track.parent, -1);
        EXPECT_EQ(track.startDistance, 7.5f);
        EXPECT_FALSE(track.stationary) << "only the boolean true is stationary";
        EXPECT_TRUE(world2.requests[4].stationary);
        EXPECT_EQ(world2.requests[4].parent, 9);

        // Each request's creation properties and their kinds: a ride's train and test train, and a
        // train on a track alone, whose ride is an integer 0 and which has no test flag.
        using namespace Prefabs;
        // Only the listed paths are checked. The test train's row names just the two properties
        // that matter for it, as the rest are covered by the first row.
        const struct
        {
            size_t request;
            std::vector<std::pair<const char*, uint16_t>> kinds;
            const char* prefab;
            bool test;
        } trains[] = {
            {0, {{"TrackEntity", PropertyEntity}, {"TrackedRideEntity", PropertyEntity}, {"NumCars", PropertyInteger},
                 {"StartDistance", PropertyFloat}, {"Stationary", PropertyBool}, {"IsTestTrain", PropertyBool},
                 {"TrainPrefabName", PropertyString}, {"TrainType", PropertyString}}, "CoasterTrain", false},
            {1, {{"TrackedRideEntity", PropertyEntity}, {"IsTestTrain", PropertyBool}}, "CoasterTrain", true},
            {3, {{"TrackEntity", PropertyEntity}, {"TrackedRideEntity", PropertyInteger}, {"NumCars", PropertyInteger},
                 {"StartDistance", PropertyFloat}, {"Stationary", PropertyBool}, {"TrainPrefabName", PropertyString},
                 {"TrainType", PropertyString}}, "Sled", false},
        };
        for (const auto& t : trains)
        {
            const TrackedRides::TrainRequest& r = world2.requests[t.request];
            // The caller owns the returned object, so the loop deletes it at the end of each pass.
            PropertyValues* values = GameTrainWorld::TrainRequestValues(r);
            for (const auto& [path, kind] : t.kinds)
            {
                // Find gives null for a path that was not set, so the pointer is tested before its
                // kind is read.
                const uint16_t* found = values->types.Find(fStringA(path));
                ASSERT_NE(found, nullptr) << t.request << " " << path;
                EXPECT_EQ(*found, kind) << t.request << " " << path;
            }
            // Both sides are booleans: the flag has to be missing exactly when the request is for
            // a track alone.
            EXPECT_EQ(values->types.Find(fStringA("IsTestTrain")) == nullptr, r.onTrack) << t.request;
            // The entity lookup is for ride requests only; on a bare track TrackedRideEntity is
            // stored with the integer kind instead.
            if (!r.onTrack)
            {
                EXPECT_EQ(*values->bools.Find(fStringA("IsTestTrain")) != 0, t.test) << t.request;
                EXPECT_EQ(*values->entities.Find(fStringA("TrackedRideEntity")), 4200u) << t.request;
            }
            // The script named no prefab for the ride's trains, so theirs is CoasterTrain, while
            // the track request carries the script's 'Sled'.
            EXPECT_STREQ(values->strings.Find(fStringA("TrainPrefabName"))->CStr(), t.prefab) << t.request;
            EXPECT_STREQ(values->strings.Find(fStringA("TrainType"))->CStr(), "Brisk") << t.request;
            delete values;
        }

        // The earlier creates and the binding may already have moved the count, so only the change
        // made by the two destroys is judged.
        const int before = world2.reasons;
        EXPECT_EQ(Run("apis.trackedrides:DestroyAllTrainsOnTrackedRide(4200)\n"
                      "apis.trackedrides:DestroyAllTrainsOnTrackedRide(4200)\n"
                      "assert(#apis.trackedrides:GetAllTrainsOnTrackedRide(4200) == 0)"),
                  "");
        EXPECT_LE(world2.reasons - before, 1) << "the open-state counters are raised once";
        // The three are 801, 802 and 803. Trains 804 and 805 were made on a track alone and are
        // not in the ride's lists.
        EXPECT_EQ(world2.removed, 3u) << "the second destroy queues nothing";
    });
}

namespace
{
// The world's train manager serving the fixture's line (the fixture outlives the world), with
// train 9050 of three cars placed 5 m short of its station's end; null, failing, when it is not.
TrackedRides::TrackedRideTrain* PlaceFixtureTrain(GameWorld& world, TrainTest::TrainFixture& f)
{
    // Failures are reported with ADD_FAILURE and a null return, because ASSERT macros return
    // without a value and cannot be used in a function that returns a pointer. Callers must check
    // the result.
    auto* trains = dynamic_cast<TrackedRides::TrainComponentManager*>(world.FindComponentManager("TrackedRideTrain"));
    if (!trains)
    {
        ADD_FAILURE() << "the world has no train manager";
        return nullptr;
    }
    trains->Bind(&f.world);
    fStringA error;
    if (!trains->AddTrain(9050, f.Spec(3, 5.0f), error))
    {
        ADD_FAILURE() << error.CStr();
        return nullptr;
    }
    // The train is looked up only after its pending work is completed and activations have run, so
    // callers receive it ready for use.
    f.CompleteAll();
    trains->DoComponentActivations();
    return trains->FindTrain(9050);
}
} // namespace

// Car entity 9101 stands for the middle car of three. Entity 9107 has a row too, but its index 7
// lies outside 0 to 2, so the script gets no value for it.
TEST_F(TrackedRidesScript, ACarsDisplayedFrontLocationIsAScriptCopyThatMovesAlone)
{
    TrainTest::TrainFixture f;
    WithPark([&](GameWorld& world) {
        auto* cars = dynamic_cast<TrackedRides::TrackedRideCarComponentManager*>(world.FindComponentManager("TrackedRideCar"));
        ASSERT_NE(cars, nullptr);
        TrackedRides::TrackedRideTrain* train = PlaceFixtureTrain(world, f);
        ASSERT_NE(train, nullptr);
        TrackedRides::TrackedRideCarSpec spec;
        spec.trainEntity = 9050;
        spec.carIndexInTrain = 1;
        ASSERT_TRUE(cars->AddCarRow(9101, spec));
        spec.carIndexInTrain = 7;  // outside the train's cars
        ASSERT_TRUE(cars->AddCarRow(9107, spec));
        TrackedRides::TrainCar& car = train->Car(1);
        // Taken by value before the script runs, so the script's copy is compared with what the
        // car showed at that time.
        const Game::TrackLib::TrackLocation shown = car.front.display.Location();
        ASSERT_TRUE(shown.OnTrack());

        // The location is stored in a global so that it survives this script and can be fetched
        // from C++ and moved by the next one.
        ASSERT_EQ(Run("front = apis.trackedrides:GetCarFrontTrackLocation_Display(9101)\n"
                      "assert(front and select('#', apis.trackedrides:GetCarFrontTrackLocation_Display(9107)) == 0)"),
                  "");
        // Popping the stack does not free the object, since the global still refers to it. The
        // pointer holds until that global is cleared and the collector runs.
        Kestro::Lua::lua_getglobal(L, "front");
        auto* front = static_cast<Game::LuaScript::API::LuaTrackLocation*>(::LuaScript::ToObjectPointer(L, -1));
        Kestro::Lua::lua_pop(L, 1);
        ASSERT_NE(front, nullptr);
        EXPECT_EQ(std::string(front->GetName()), "CarFrontTrackLocation");
        EXPECT_EQ(front->Location().rail, shown.rail);
        EXPECT_EQ(front->Location().t, shown.t);
        EXPECT_EQ(front->Location().reversed, shown.reversed);
        // S turns a location into a distance along the whole line, so the move can be measured
        // even if it crosses onto another rail.
        const double before = f.line.S(car.front.display.Location());
        ASSERT_EQ(Run("front:MoveLocation(2)"), "");
        // A move follows the location's own direction: from 30 m, moving by 2 gives 32, or 28 when
        // the location is reversed.
        EXPECT_NEAR(f.line.S(front->Location()), before + (shown.reversed ? -2.0 : 2.0), 1e-3);
        EXPECT_EQ(f.line.S(car.front.display.Location()), before) << "the car stays where it was drawn";
        // Dropping the last reference and forcing a full collection destroys the copy while the
        // fixture's rails still exist. The front pointer must not be used after this.
        Run("front = nil");
        Kestro::Lua::lua_gc(L, Kestro::Lua::LUA_GCCOLLECT, 0);
    });
}

// A script reads a running train's speed and copies its cars' displayed front locations (and copies
// of those, moved along the track past the earlier ones) eight times a frame, and lets them all be
// collected in the same frame, while the world's tracked-rides step moves the train on the workers
// beside it. The reads, the copies' links into the rails' lists and their unlinks keep one order
// with the step (under ThreadSanitizer: no race); a pass callback reads the train again, so it runs
// without the order held (held, it would never return); the speed read is the one the steps keep;
// once the copies are collected the rails' lists hold the train's own locations alone, each list
// linked both ways in ascending order.
TEST_F(TrackedRidesScript, ScriptsReadAndCopyARunningTrainBesideTheTrackedRidesStep)
{
    parkFrames = true;
    parkWorkers = 4;
    TrainTest::TrainFixture f;
    WithPark([&](GameWorld& world) {
        auto* cars = dynamic_cast<TrackedRides::TrackedRideCarComponentManager*>(world.FindComponentManager("TrackedRideCar"));
        ASSERT_NE(cars, nullptr);
        TrackedRides::TrackedRideTrain* train = PlaceFixtureTrain(world, f);
        ASSERT_NE(train, nullptr);
        // Has to match the car count that PlaceFixtureTrain asks for. The rows become entities
        // 9100 to 9102, the range the script reaches with 9100 + i % 3.
        constexpr uint32_t kCars = 3;
        for (uint32_t i = 0; i < kCars; ++i)
        {
            TrackedRides::TrackedRideCarSpec spec;
            spec.trainEntity = 9050;
            spec.carIndexInTrain = i;
            ASSERT_TRUE(cars->AddCarRow(9100 + i, spec));
        }
        // Round the circuit at 12 m/s without stopping: no friction, and no station stop asked.
        train->Sub(0).SetState(TrackedRides::TrainState::TravellingOnTrack);
        // The script compares with 12 exactly, which works because 12 has an exact float value and
        // nothing is meant to change the speed.
        train->Sub(0).SetSpeed(12.0f);
        train->Sub(0).SetStationCounter(-1);
        // Each pass makes two copies and moves one ahead by 0.25 m up to 2 m. Both are locals, so
        // the collectgarbage at the end of Frame can free all sixteen before the next frame.
        ASSERT_EQ(Run("copies, passes = 0, 0\n"
                      "function Frame()\n"
                      "  for i = 1, 8 do\n"
                      "    local car = 9100 + i % 3\n"
                      "    local v = apis.trackedrides:GetCarTrackSpeed(car)\n"
                      "    assert(v == 12, tostring(v))\n"
                      "    local front = apis.trackedrides:GetCarFrontTrackLocation_Display(car)\n"
                      "    local ahead = front:CopyLocation('ahead', function()\n"
                      "      passes = passes + 1\n"
                      "      assert(apis.trackedrides:GetCarTrackSpeed(car) == 12)\n"
                      "    end)\n"
                      "    ahead:MoveLocation(0.25 * i)\n"
                      "    assert(ahead:GetLocationTransform() and front:GetLocationTransform())\n"
                      "    copies = copies + 2\n"
                      "  end\n"
                      "  collectgarbage()\n"
                      "end"),
                  "");
        const double start = f.line.S(train->Car(0).front.current.Location());
        // Kept outside the frame callback so the script's error outlives the frame; the loop stops
        // at the first one instead of repeating it.
        std::string failed;
        for (int frame = 0; frame < 40 && failed.empty(); ++frame)
            ASSERT_TRUE(RunGameWorldFrame(world, 1.0f / 30.0f, [&] { failed = Run("Frame()"); }));
        EXPECT_EQ(failed, "");
        // 40 frames of 8 passes with 2 copies each make 640. A positive pass count proves that the
        // callback, with its nested speed read, really ran.
        EXPECT_EQ(Run("assert(copies == 640, copies) assert(passes > 0)"), "");
        // 80 fixed steps of 0.2 m (the clock may hold the last one back).
        EXPECT_NEAR(f.line.S(train->Car(0).front.current.Location()) - start, 15.9, 0.15) << "the train ran beside the script";

        Run("collectgarbage()");
        size_t linked = 0;
        for (const auto& rail : f.line.rails)
        {
            // Head and tail are fixed end markers inside the rail. The walk starts behind the
            // first real location and counts neither marker.
            const Game::TrackLib::TrackLocation* previous = &rail->head;
            for (const Game::TrackLib::TrackLocation* l = rail->head.next; l != &rail->tail; previous = l, l = l->next)
            {
                // Stops at a chain that breaks off before the tail, ahead of the lines that
                // dereference the pointer.
                ASSERT_NE(l, nullptr);
                EXPECT_EQ(l->prev, previous);
                EXPECT_EQ(l->rail, rail.get());
                EXPECT_LE(previous->t, l->t);
                EXPECT_EQ(dynamic_cast<const Game::LuaScript::API::LuaTrackLocation*>(l->owner), nullptr)
                    << "a collected script location is out of its rail's list";
                ++linked;
            }
            // Closes the backward chain. On a rail without locations this means that the tail
            // points straight back at the head.
            EXPECT_EQ(rail->tail.prev, previous);
        }
        // Three locations at each of two ends make 6 per car, 18 in all; a copy left behind would
        // raise the total.
        EXPECT_EQ(linked, kCars * 6u) << "each car's current, previous and display locations at its two ends";
    });
}
