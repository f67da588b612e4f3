// The station jobs of a tracked ride: what an opening and a closing reach for a test train and a
// normal one, in order, and where they run: inside the call on the main thread, on the main
// thread while a worker's fiber waits for it.
#include "Src/Game/Trains/TrackedRideComponentManager.h"
#include "tests/core/tasks/TaskTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using namespace TrackedRides;

class RecordingStationTargets final : public TrackedRideStationTargets
{
public:
    void CallScript(Script component, const char* method, const EntityID* ids, uint32_t count) override
    {
        static const char* const kNames[] = {"RideSeat", "RideCabin", "GuestOnRide"};
        std::string call = std::string(kNames[int(component)]) + "." + method + "(";
        for (uint32_t i = 0; i < count; ++i)
            call += (i ? "," : "") + std::to_string(ids[i]);
        Add(call + ")");
    }
    void OnTrainArrivedAtStation(EntityID station, EntityID train) override
    {
        Add("arrived(" + std::to_string(station) + "," + std::to_string(train) + ")");
    }
    void OnTrainLeftStation(EntityID station) override { Add("left(" + std::to_string(station) + ")"); }
    void PostTrainInStation(EntityID ride, EntityID train, EntityID station, int32_t kind) override
    {
        Add("rsmc(" + std::to_string(ride) + "," + std::to_string(train) + "," + std::to_string(station) + "," +
            std::to_string(kind) + ")");
    }

    void Add(const std::string& call)
    {
        // Long enough that a caller which did not wait would be seen returning first.
        if (slow)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard<std::mutex> hold(lock);
        calls.push_back(call);
        threads.push_back(gettid());
    }

    bool slow = false;
    std::mutex lock;
    std::vector<std::string> calls;
    std::vector<pid_t> threads;
};

TEST(TrackedRideStationJobs, ATestTrainReachesOnlyItsSeatsAndCabinsANormalOneTheStationToo)
{
    struct Case
    {
        bool testTrain;
        std::vector<std::string> open;
        std::vector<std::string> close;
    };
    const Case cases[] = {
        {true,
         {"RideSeat.OpenHarnessesForEmptySeats(12)", "RideCabin.OpenAllDoors(12)"},
         {"RideSeat.CloseHarnessesForEmptySeats(12)", "RideCabin.CloseAllDoors(12)"}},
        {false,
         {"RideSeat.OpenHarnessesForEmptySeats(12)", "RideCabin.OpenAllDoors(12)", "arrived(30,12)",
          "GuestOnRide.OnTrainArrivedAtStation(40,12)", "rsmc(40,12,30,1)"},
         {"RideSeat.CloseHarnessesForEmptySeats(12)", "RideCabin.CloseAllDoors(12)", "left(30)", "rsmc(40,12,30,2)"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.testTrain ? "test train" : "normal train");
        RecordingStationTargets targets;
        TrackedRideComponentManager rides;
        rides.BindStationTargets(&targets);
        rides.RunOpenRestraintsJob(40, 12, c.testTrain, 30);
        EXPECT_EQ(targets.calls, c.open);
        targets.calls.clear();
        rides.RunCloseRestraintsJob(40, 12, c.testTrain, 30);
        EXPECT_EQ(targets.calls, c.close);
    }
}

TEST(TrackedRideStationJobs, JobsRunOnTheMainThreadAndTheCallerContinuesOnlyAfterThem)
{
    RunAsMainTask(2, true, [] {
        const pid_t mainThread = gettid();
        RecordingStationTargets targets;
        targets.slow = true;
        TrackedRideComponentManager rides;
        rides.BindStationTargets(&targets);

        // On the main thread the job runs inside the call.
        rides.RunOpenRestraintsJob(40, 12, false, 30);
        ASSERT_EQ(targets.calls.size(), 5u);

        // From a fiber elsewhere it is handed to the main thread; that fiber resumes after it.
        struct Worker
        {
            TrackedRideComponentManager* rides;
            RecordingStationTargets* targets;
            std::atomic<size_t> seenOnReturn{0};
            std::atomic<pid_t> caller{0};
        } worker{&rides, &targets};
        TaskRecord record;
        record.name = "Test::TrainTask";
        // The main thread takes general tasks while it waits: the render thread's fiber is one
        // that surely is elsewhere.
        record.flags = kTaskAffinityRender;
        record.userData = &worker;
        record.function = [](void* p) {
            auto* w = static_cast<Worker*>(p);
            w->caller = gettid();
            w->rides->RunCloseRestraintsJob(40, 12, false, 30);
            std::lock_guard<std::mutex> hold(w->targets->lock);
            w->seenOnReturn = w->targets->calls.size();
        };
        TaskCounter done;
        TaskScheduler::Schedule(&record, &done);
        TaskScheduler::WaitForCounter(&done);
        EXPECT_NE(worker.caller.load(), mainThread);
        EXPECT_EQ(worker.seenOnReturn.load(), 9u);
        ASSERT_EQ(targets.threads.size(), 9u);
        for (pid_t thread : targets.threads)
            EXPECT_EQ(thread, mainThread);
    });
}
} // namespace
