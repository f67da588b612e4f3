// Ride ratings: destination statistics from the content database, the reaction factors' ramp and
// reset, the guest driver's data streams, and the drivers' lifetime.
#include "Src/Game/Guests/GuestDestinationComponentManager.h"
#include "Src/Game/Rides/Messages/StationMessages.h"
#include "Src/Game/Rides/RideEINComponentManager.h"
#include "Src/Game/Rides/RideGuestDestinationComponentManager.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/Src/Game/Rides/RideTestWorld.h"
#include "tests/core/world/MessagingTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
using namespace Game::Rides;
using Game::Guests::GuestDestinationRecord;

// One result row, split by column type: columns 0 to 4 are the reals and columns 5 and 6 the
// integers.
struct StatsRow
{
    double real[5];
    int64_t integer[2];
};

// Looks rows up in a map it does not own and keeps a pointer to the row found, so the map must
// outlive the query. A failed Run clears the row of an earlier one.
class FakeStatsQuery final : public RideRowQuery
{
public:
    explicit FakeStatsQuery(const std::map<std::string, StatsRow>* rows) : m_rows(rows) {}
    bool Run(const fStringA& key) override
    {
        auto it = m_rows->find(key.CStr());
        m_row = it == m_rows->end() ? nullptr : &it->second;
        return m_row != nullptr;
    }
    double Real(int32_t c) const override { return m_row && c < 5 ? m_row->real[c] : 0.0; }
    // Integer columns are numbered on from the reals, so column 6 reads integer[1]. Without a row,
    // or for a column of the other kind, the result is 0.
    int64_t Int(int32_t c) const override { return m_row && c >= 5 && c < 7 ? m_row->integer[c - 5] : 0; }

private:
    const std::map<std::string, StatsRow>* m_rows;
    const StatsRow* m_row = nullptr;
};

class StatsWorld final : public RideTest::FakeRideWorld
{
public:
    std::unique_ptr<RideRowQuery> OpenRidesQuery(const char* statement) override
    {
        // Noted before the statement is known to exist, so failed opens are counted too. The test
        // of shared statements relies on this list holding one entry per open.
        opened.push_back(statement);
        if (!hasStatement)
            return nullptr;
        return std::unique_ptr<RideRowQuery>(new FakeStatsQuery(&rows));
    }
    std::map<std::string, StatsRow> rows;
    std::vector<std::string> opened;
    bool hasStatement = true;
};

struct Destinations
{
    Game::Guests::GuestDestinationComponentManager destinations;
    StatsWorld world;
    // Declared after the world and the destinations it is linked to, so it is destroyed before
    // them and before the rows that a query points into.
    RideGuestDestinationComponentManager stats;

    Destinations()
    {
        stats.SetLinks(&world, &destinations);
        world.rows["FlatRide_Carousel"] = StatsRow{{6.5, 2.25, 1.5, 0.3, -0.2}, {7, 4}};
    }
    GuestDestinationRecord& Destination(EntityID e)
    {
        // Adds the destination on first use only, so a second call gives the same record with the
        // values a test has put there.
        if (!destinations.FindDestination(e))
            destinations.AddDestination(e, Game::Guests::GuestDestinationSpec{});
        return *destinations.FindDestination(e);
    }
};

TEST(RideDestinationStats, RidesOfOneTypeShareTheRowAndTheStatement)
{
    Destinations d;
    for (EntityID ride : {EntityID(1), EntityID(2)})
    {
        GuestDestinationRecord& r = d.Destination(ride);
        // Values that the row does not supply, set beforehand so that the checks below can tell a
        // cleared statistic from one never touched.
        r.needEffect[2] = 9.0f;
        r.shopAppeal = 3.0f;
        ASSERT_TRUE(d.stats.AddComponent(ride, RideGuestDestinationSpec{"FlatRide_Carousel"}));
    }
    // Two rides were added but the statement was opened once, so the second add must reuse it.
    EXPECT_EQ(d.world.opened, std::vector<std::string>{"GetRideDestinationStats"});
    for (EntityID ride : {EntityID(1), EntityID(2)})
    {
        const GuestDestinationRecord& r = *d.destinations.FindDestination(ride);
        EXPECT_FLOAT_EQ(r.excitement, 6.5f);
        EXPECT_FLOAT_EQ(r.intensity, 2.25f);
        EXPECT_FLOAT_EQ(r.nausea, 1.5f);
        EXPECT_FLOAT_EQ(r.needEffect[0], 0.3f);
        EXPECT_FLOAT_EQ(r.needEffect[5], -0.2f);
        EXPECT_EQ(r.needEffect[2], 0.0f) << "the other statistics are cleared";
        EXPECT_EQ(r.shopAppeal, 0.0f);
        EXPECT_FLOAT_EQ(r.extra, 7.0f);
        EXPECT_EQ(r.pricePerGuest, 4u);
        // The single price column fills both fields: the 4 in the row is the price per guest and
        // the reference price.
        EXPECT_EQ(r.referencePrice, 4u);
    }
}

TEST(RideDestinationStats, MissingRowsOrStatementsLeaveTheRecord)
{
    struct Case
    {
        const char* what;
        bool statement;
        const char* key;
    };
    const Case cases[] = {
        {"a key without a row", true, "FlatRide_Unknown"},
        {"no statement in the database", false, "FlatRide_Carousel"},
        {"no key", true, nullptr},
    };
    for (const Case& c : cases)
    {
        // New managers for each case, so that a statement opened in one case cannot serve the
        // next.
        Destinations d;
        d.world.hasStatement = c.statement;
        GuestDestinationRecord& r = d.Destination(1);
        r.excitement = 4.0f;
        r.pricePerGuest = 12;
        // The add succeeds even when no statistics can be loaded. Only LoadDestinationStats
        // reports the failure, and the record keeps the values it had.
        EXPECT_TRUE(d.stats.AddComponent(1, RideGuestDestinationSpec{c.key})) << c.what;
        EXPECT_EQ(r.excitement, 4.0f) << c.what;
        EXPECT_EQ(r.pricePerGuest, 12u) << c.what;
        EXPECT_FALSE(d.stats.LoadDestinationStats(1, fStringA("FlatRide_Unknown"))) << c.what;
    }
}

// A motion graph instance whose streams are given by id; it counts its providers.
class FakeGraph final : public Game::Guests::MotionGraphInstance
{
public:
    struct Stream
    {
        std::string provider, name;
        float value;
    };
    bool DescribeStream(int32_t id, const char*& provider, const char*& name) override
    {
        auto it = streams.find(id);
        if (it == streams.end())
            return false;
        // The names point into the strings of the map entry, so they hold only while that stream
        // stays in the map unchanged.
        provider = it->second.provider.c_str();
        name = it->second.name.c_str();
        return true;
    }
    float StreamValue(int32_t id, const Game::Guests::MotionGraphStreamQuery& q) override
    {
        lastQuery = q;
        auto it = streams.find(id);
        return it == streams.end() ? q.fallback : it->second.value;
    }
    void AddProvider(Game::Guests::MotionGraphStreamProvider* p) override { providers.push_back(p); }
    void RemoveProvider(Game::Guests::MotionGraphStreamProvider* p) override
    {
        // Counted even when the provider is not in the list, so removing one a second time shows
        // up as a count of 2.
        ++removals;
        providers.erase(std::remove(providers.begin(), providers.end(), p), providers.end());
    }
    void RequestAll()
    {
        // Every provider is told of every stream, including those that belong to another provider.
        // Picking out its own is left to the provider.
        for (const auto& [id, s] : streams)
            for (auto* p : providers)
                p->OnStreamRequested(id);
    }
    std::map<int32_t, Stream> streams;
    std::vector<Game::Guests::MotionGraphStreamProvider*> providers;
    int removals = 0;
    // Starts with values the tests do not expect, so a matching query can only come from a real
    // StreamValue call.
    Game::Guests::MotionGraphStreamQuery lastQuery{9, 9, 9, 9.0f};
};

class FakeGraphs final : public Game::Guests::MotionGraphInstanceSource
{
public:
    // Answers by key alone, while GetInstance returns the stored pointer. An entry holding nullptr
    // therefore acts as an entity that has a motion graph but no instance of it.
    bool HasMotionGraph(EntityID e) override { return withGraph.count(e) != 0; }
    Game::Guests::MotionGraphInstance* GetInstance(EntityID e) override
    {
        auto it = withGraph.find(e);
        return it == withGraph.end() ? nullptr : it->second;
    }
    std::map<EntityID, FakeGraph*> withGraph;
};

struct Ratings
{
    PrivateMessageTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    Game::Guests::GuestDestinationComponentManager destinations;
    FakeGraphs graphs;
    // Declared last so that it is destroyed first, while the messaging, the destinations and the
    // graph source it is linked to still exist.
    RideEINComponentManager ein;

    Ratings()
    {
        messaging.Init();
        ein.SetLinks(&messaging, &destinations, &graphs);
    }
    ~Ratings()
    {
        // Nothing else here drains the queues. Each is swapped and its read buffer released, so
        // that posted messages are let go while the messaging manager is still alive.
        for (uint32_t i = 0; i < messaging.QueueCount(); ++i)
        {
            messaging.GetQueue(i).SwapBuffers();
            messaging.GetQueue(i).ReleaseReadBuffer();
        }
    }
    void Ride(EntityID e, float excitement, float intensity, float nausea)
    {
        destinations.AddDestination(e, Game::Guests::GuestDestinationSpec{});
        GuestDestinationRecord& r = *destinations.FindDestination(e);
        r.excitement = excitement, r.intensity = intensity, r.nausea = nausea;
    }
    void TrainEvent(EntityID ride, int32_t event)
    {
        Messaging::MessageBatch batch;
        batch.PushBack(TrainInStationMessage::Create(messaging, ride, 50, 10, event));
        // The handler is called directly, so its effect can be read from the row at once without
        // running a frame. The message is posted afterwards and stays queued until the destructor
        // drains it.
        ein.OnTrainInStation(batch);
        messaging.Post(batch[0]);
    }
    RideRatingRow Row(EntityID e)
    {
        RideRatingRow r;
        EXPECT_TRUE(ein.GetRow(e, r));
        return r;
    }
    void Run(float seconds, float dt = 0.02f)
    {
        // The small margin keeps rounding in t from adding a step: 0.12 s at 0.02 s must give 6
        // steps, though the sixth sum may fall just short of 0.12.
        for (float t = 0.0f; t < seconds - 1e-4f; t += dt)
            ein.Advance(dt);
    }
};

// An effective rating is the ride's rating times its factor, so excitement 8 at the starting
// factor 0.5 gives 4, and intensity at factor 0 gives 0.
TEST(RideReactionFactors, RampToFullAfterTheirTimesAndResetOnTrains)
{
    Ratings r;
    r.Ride(1, 8.0f, 4.0f, 2.0f);
    ASSERT_TRUE(r.ein.AddComponent(1, nullptr));
    RideRatingRow row = r.Row(1);
    EXPECT_EQ(row.factors[0], 0.5f);
    EXPECT_EQ(row.effective[0], 4.0f);
    EXPECT_EQ(row.effective[1], 0.0f);
    EXPECT_FALSE(r.ein.HasDriver(1));
    // Excitement reaches 1 after 2.5 s, intensity after 10 s, nausea after 20 s.
    const struct
    {
        float at;
        int lane;
    } full[] = {{2.5f, 0}, {10.0f, 1}, {20.0f, 2}};
    float elapsed = 0.0f;
    for (const auto& f : full)
    {
        // Stops 0.1 s short of the full time, then steps just past it. For excitement that is 2.4
        // s, where the factor is 0.5 + 2.4 * 0.2 = 0.98, and then 2.52 s, where it must be held at
        // exactly 1. The elapsed time carries the extra 0.02 s into the next lane.
        r.Run(f.at - 0.1f - elapsed);
        EXPECT_LT(r.Row(1).factors[f.lane], 1.0f) << f.lane;
        r.Run(0.12f);
        EXPECT_EQ(r.Row(1).factors[f.lane], 1.0f) << f.lane;
        elapsed = f.at + 0.02f;
    }
    r.Run(5.0f);
    row = r.Row(1);
    EXPECT_EQ(row.effective[2], 2.0f) << "factors stop at 1";
    // A frame step of 0 changes nothing.
    r.TrainEvent(1, TrainInStationMessage::kLeaving);
    // The leaving train has already reset the factors, so a step of 0 must neither ramp them nor
    // disturb the effective values.
    r.ein.Advance(0.0f);
    row = r.Row(1);
    EXPECT_EQ(row.factors[0], 0.5f);
    EXPECT_EQ(row.factors[1], 0.0f);
    EXPECT_EQ(row.effective[0], 4.0f);
    EXPECT_TRUE(row.leaving);
    // A reset in the middle of a ramp starts from (0.5, 0, 0) again.
    r.Run(1.0f);
    // After 1 s the factors had climbed to about 0.7, 0.1 and 0.05. An arriving train resets them
    // just as a leaving one does, and differs only in clearing the leaving flag.
    r.TrainEvent(1, TrainInStationMessage::kArriving);
    row = r.Row(1);
    EXPECT_EQ(row.factors[0], 0.5f);
    EXPECT_EQ(row.factors[1], 0.0f);
    EXPECT_EQ(row.factors[2], 0.0f);
    EXPECT_FALSE(row.leaving);
    // A message about a ride without a row is ignored.
    r.TrainEvent(2, TrainInStationMessage::kArriving);
    EXPECT_EQ(r.ein.RowCount(), 1u);
}

TEST(GuestDriverStreams, StreamNamesGiveKindAndIndex)
{
    struct Case
    {
        const char* name;
        int32_t kind;
        // A name without an index part gives -1, but a negative number can also be written in the
        // name itself.
        int32_t index;
    };
    // The kind is matched with case, and an unknown or empty name counts as excitement. The index
    // skips blanks, takes a sign and stops at the first other character, so "\t+12z" gives 12. An
    // index part without digits gives 0, and eleven nines give 999999999 instead of overflowing.
    const Case cases[] = {
        {"Excitement_1", kRatingExcitement, 1}, {"Intensity", kRatingIntensity, -1},
        {"Nausea_2", kRatingNausea, 2},          {"Spin_3", kRatingExcitement, 3},
        {"__Nausea__ -7", kRatingNausea, -7},    {"Intensity_x", kRatingIntensity, 0},
        {"nausea_4", kRatingExcitement, 4},      {"Excitement_\t+12z", kRatingExcitement, 12},
        {"Excitement_99999999999", kRatingExcitement, 999999999}, {"", kRatingExcitement, -1},
    };
    for (const Case& c : cases)
    {
        const GuestDriver::Request r = GuestDriver::Parse(5, c.name);
        EXPECT_EQ(r.stream, 5) << c.name;
        EXPECT_EQ(r.kind, c.kind) << c.name;
        EXPECT_EQ(r.index, c.index) << c.name;
    }
}

TEST(GuestDriverStreams, StreamsOfTheDriverSetTheirFactorLanes)
{
    FakeGraph graph;  // outlives the manager, whose drivers leave it at the end
    Ratings r;
    r.Ride(1, 10.0f, 10.0f, 10.0f);
    graph.streams[1] = {"GuestDriver", "Excitement_1", 0.9f};
    graph.streams[2] = {"GuestDriver", "Nausea_2", 0.25f};
    graph.streams[3] = {"CameraDriver", "Intensity", 0.7f};
    r.graphs.withGraph[1] = &graph;
    ASSERT_TRUE(r.ein.AddComponent(1, nullptr));
    ASSERT_EQ(graph.providers.size(), 1u);
    // The driver sets lanes only from streams that were requested, so the requests have to come
    // before the step.
    graph.RequestAll();
    r.ein.Advance(0.1f);
    RideRatingRow row = r.Row(1);
    // A stream value replaces the ramped factor: the lane holds 0.9, not the 0.52 that 0.1 s of
    // ramping from 0.5 would give.
    EXPECT_FLOAT_EQ(row.factors[0], 0.9f);
    EXPECT_FLOAT_EQ(row.factors[1], 0.01f) << "another provider's stream only ramps";
    EXPECT_FLOAT_EQ(row.factors[2], 0.25f);
    EXPECT_FLOAT_EQ(row.effective[2], 2.5f);
    EXPECT_EQ(graph.lastQuery.word, 0u);
    EXPECT_EQ(graph.lastQuery.half, 1u);
    EXPECT_EQ(graph.lastQuery.fallback, 0.5f);
    // Releasing a stream drops every request of it.
    graph.providers[0]->OnStreamRequested(1);
    // Stream 1 has now been requested twice, and this one release must drop both. With no request
    // left the lane ramps again, from 0.9 by 0.1 * 0.2 to 0.92.
    graph.providers[0]->OnStreamReleased(1);
    r.ein.Advance(0.1f);
    EXPECT_FLOAT_EQ(r.Row(1).factors[0], 0.92f) << "the factor ramps on from the last stream value";
}

TEST(GuestDriverStreams, EachDriverIsDeletedOnceAndFailedAddsCarryNone)
{
    // Both graphs live outside the inner scope, so their removal counts can still be read after
    // the manager has been destroyed.
    FakeGraph first, second;
    {
        Ratings r;
        r.graphs.withGraph[1] = &first;
        r.graphs.withGraph[3] = &second;
        r.graphs.withGraph[2] = nullptr;  // a motion graph without an instance
        ASSERT_TRUE(r.ein.AddComponent(1, nullptr));
        fLiteArray<EntityID> gone;
        gone.PushBack(1);
        r.ein.RemoveComponentFromEntities(gone);
        EXPECT_EQ(first.removals, 1);
        EXPECT_TRUE(first.providers.empty());
        // The failed add takes the freed row: it must not inherit the deleted driver.
        fStringA error;
        EXPECT_FALSE(r.ein.AddComponent(2, &error));
        EXPECT_EQ(error, fStringA("Motion Graph Datastream Provider Not Found"));
        EXPECT_FALSE(r.ein.HasDriver(2));
        // Steps the manager after the failed add, when a pointer left over from the deleted driver
        // would be used.
        r.ein.Advance(0.1f);
        ASSERT_TRUE(r.ein.AddComponent(3, nullptr));
        r.ein.Shutdown();
        EXPECT_EQ(second.removals, 1);
        // A second shutdown must find no driver left to delete. The counts are read after the
        // scope ends, so they cover this call and the destructor together.
        r.ein.Shutdown();
    }
    EXPECT_EQ(first.removals, 1);
    EXPECT_EQ(second.removals, 1) << "the destructor deletes no driver twice";
}
} // namespace
