// The station guest list reached at once from the flat-ride step, the queues and the scripts:
// each worker runs whole loading cycles on a ride of its own while another thread steps every
// station and reads the records. Each cycle ends in the same state whatever the interleaving.
#include "tests/Src/Game/Rides/StationGuestListTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace
{
using namespace Game::Rides;

class SharedWorld final : public StationGuestServices
{
public:
    EntityID FindRide(EntityID station, const char*) override { return station + 1000; }
    bool ReservationData(EntityID train, std::vector<EntityID>& out) override
    {
        for (EntityID i = 0; i < 4; ++i)
            out.push_back(train * 10 + i);
        return true;
    }
    void ForceRemoveGuests(EntityID) override {}
    void RunBoarding(void (*task)(void*), void* data) override { task(data); }
    void AddRideComponents(EntityID, const GuestRideComponents&) override { added.fetch_add(1); }
    void RemoveRideComponents(EntityID) override { removed.fetch_add(1); }
    std::vector<EntityID> GroupMembers(uint32_t) override { return {}; }
    void MemberData(EntityID, uint8_t&, uint8_t&, uint8_t&) override {}
    void ApplyGroupTemplate(uint8_t, uint16_t, Game::Crowd::GuestGroupMember*) override {}

    std::atomic<int> added{0}, removed{0};
};

TEST(StationGuestListConcurrency, CyclesOnSeparateRidesEndAlikeBesideTheFrameStep)
{
    constexpr int kWorkers = 4, kCycles = 100;
    StationTest::StationList s;
    SharedWorld world;
    s.list.SetServices(&world);
    for (int w = 0; w < kWorkers; ++w)
    {
        const EntityID station = EntityID(10 + w);
        s.list.AddStation(station, StationGuestListSpec{"ride"});
        s.list.SetPlaces(station, {station * 100, station * 100 + 1, station * 100 + 2, station * 100 + 3});
        s.OpenState(station + 1000, Game::Guests::kOpenStateOpen, 0);
    }
    std::atomic<int> running{kWorkers};
    std::atomic<bool> ok{true};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w)
        threads.emplace_back([&, w] {
            const EntityID station = EntityID(10 + w), train = EntityID(50 + w), ride = station + 1000;
            for (int c = 0; c < kCycles; ++c)
            {
                const std::vector<EntityID> guests = {EntityID(100000 + w * 10000 + c * 4), EntityID(100001 + w * 10000 + c * 4),
                                                      EntityID(100002 + w * 10000 + c * 4), EntityID(100003 + w * 10000 + c * 4)};
                s.list.OnTrainArrivedAtStation(station, train);
                if (!s.list.TryBoardGroup(station, uint32_t(w * 1000 + c), guests, 0))
                    ok = false;
                for (EntityID i = 0; i < 4; ++i)
                    if (s.list.TryAddGuestToTrain(station, station * 100 + i).first != train)
                        ok = false;
                s.list.OnTrainLeftStation(station);
                s.list.OnTrainArrivedAtStation(station, train);
                for (EntityID i = 0; i < 4; ++i)
                    s.list.RemoveGuestFromTrain(train, train * 10 + i);
                // Only the frame step ends the unloading; the next cycle's riders need it over.
                while (s.Station(station).unloading)
                    std::this_thread::yield();
                s.list.RemoveGroupFromRideStation(station, uint32_t(w * 1000 + c), guests);
                if (s.list.PlaceOfGuest(ride, guests[0]) != kNoEntity)
                    ok = false;
            }
            running.fetch_sub(1);
        });
    // The frame step with a paused clock: it ends the unloadings the cycles wait for, and may end
    // a full station's loading, which they do not depend on.
    while (running.load() > 0)
    {
        s.list.Update(0.0f);
        for (int w = 0; w < kWorkers; ++w)
        {
            StationRecord r;
            s.list.GetStation(EntityID(10 + w), r);
            if (r.reservedCount != StationTest::SetCount(r.reserved))
                ok = false;
        }
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_TRUE(ok.load());
    for (int w = 0; w < kWorkers; ++w)
    {
        const StationRecord r = s.Station(EntityID(10 + w));
        EXPECT_EQ(r.state, kStationLoading) << w;
        EXPECT_EQ(r.reservedCount + r.seatedCount + r.vacatedCount, 0u) << w;
        EXPECT_EQ(s.Train(EntityID(50 + w)).occupiedCount, 0u) << w;
        EXPECT_TRUE(s.list.AreRideTrainsEmpty(EntityID(10 + w) + 1000));
    }
    EXPECT_EQ(world.added.load(), kWorkers * kCycles * 4);
    EXPECT_EQ(world.removed.load(), kWorkers * kCycles * 4);
}
} // namespace
