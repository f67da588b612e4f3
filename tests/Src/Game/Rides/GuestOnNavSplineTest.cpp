// Guests walking station routes on the path finder's real offset queue: the offset profile of a
// route, a group walking from the entrance to its place through its four states with batched
// callbacks, a route switch mid-walk, removal with a request in flight, and the start-line rules.
#include "Src/Game/Crowd/FastRandomState.h"
#include "Src/Game/Crowd/GroundTransforms.h"
#include "Src/Game/Rides/GuestOnNavSplineComponentManager.h"
#include "Src/Game/Rides/StationRouteProfile.h"
#include "simulation/pathfinding/OffsetPath.h"
#include "simulation/pathfinding/PathFinderComponentManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <thread>
#include <vector>

using namespace Game::Rides;

namespace
{
constexpr EntityID kRouteStation = 90;
constexpr EntityID kPlace = 91;
constexpr EntityID kPlainPlace = 92;  // a place without routes

fSharedHandle<ComputedPath> RouteThrough(std::initializer_list<PathVec3> points)
{
    PathBuildRecord b;
    b.tangentHalfWindow = 0.0f;
    for (const PathVec3& p : points)
        b.points.PushBack(p);
    return b.MakeComputedPath();
}

// A station's graph: offsets with the real offset builder; the spread is a fixed width.
class StationGraph final : public PathGraph
{
public:
    explicit StationGraph(float width) : m_width(width) {}
    fSharedHandle<PathRequestResult> FindPaths(fSharedHandle<PathRequest>) const override
    {
        return PathRequestResult::Make(PathResultList(), PathRequestStatus_Ran);
    }
    fSharedHandle<PathRequestResult> OffsetPaths(fSharedHandle<OffsetPathsRequest> request) const override
    {
        return OffsetPath::OffsetPaths(*request);
    }
    fVector4 OffMeshDistance(const fVector4&, const fVector4&) const override { return fVector4(m_width, 0, 0, 0); }

private:
    float m_width;
};

// Straight entrance route along +z from (0, 0, 0) to (0, 0, 20); an L-shaped exit route.
struct FakeStations final : StationRouteFace
{
    fSharedHandle<ComputedPath> entrance = RouteThrough({{0, 0, 0}, {0, 0, 20}});
    fSharedHandle<ComputedPath> exit = RouteThrough({{0, 0, 20}, {0, 0, 24}, {6, 0, 24}});
    fSharedHandle<PathGraph> graph;

    EntityID GetStationOfPlace(EntityID place) override { return place == kPlace || place == kPlainPlace ? kRouteStation : 0; }
    fSharedHandle<ComputedPath> GetEntranceRoute(EntityID place) override
    {
        return place == kPlace ? entrance : fSharedHandle<ComputedPath>();
    }
    fSharedHandle<ComputedPath> GetExitRoute(EntityID place) override
    {
        return place == kPlace ? exit : fSharedHandle<ComputedPath>();
    }
    fSharedHandle<PathGraph> GetStationPathGraph(EntityID station) override
    {
        return station == kRouteStation ? graph : fSharedHandle<PathGraph>();
    }
};

struct FakeWalkerTransforms final : NavSplineWalkerTransforms
{
    std::map<EntityID, fTransformQ> locals;
    bool LocalTransform(EntityID g, fTransformQ& out) override
    {
        auto it = locals.find(g);
        if (it == locals.end())
            return false;
        out = it->second;
        return true;
    }
    void SetLocalTransform(EntityID g, const fTransformQ& t) override { locals[g] = t; }
    // Who hangs under what.
    std::map<EntityID, EntityID> parents;
    void EnterStation(EntityID g, EntityID station) override { parents[g] = station; }
    void LeaveStation(EntityID g) override { parents.erase(g); }
};

class GuestOnNavSplineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Game::FastRandomState::word.store(1);
        UseWidth(0.6f);
        manager.SetServices(&stations, &finder, &transforms, [this](const GuestOnNavSplineBatch& b) {
            batches.push_back(b);
        });
        manager.SetFrameTimes(0.1f, 0.1f, 0, 0);
    }
    void TearDown() override { finder.Shutdown(); }
    void UseWidth(float w)
    {
        stations.graph = fSharedHandle<PathGraph>::Make(new StationGraph(w));
        finder.ResetGraphEntry(kRouteStation);
        finder.SetGraph(kRouteStation, stations.graph);
    }
    void Add(EntityID guest, const fVector3& at, int32_t route, float speed = 1.0f, float targetX = 0.0f,
             EntityID place = kPlace)
    {
        transforms.locals[guest] = fTransformQ{fQuaternion::Identity(), at};
        GuestOnNavSplineSpec spec;
        spec.place = place;
        spec.walkSpeed = speed;
        spec.formationTarget[0] = targetX;
        spec.firstRouteType = route;
        fLiteArray<Entity::AddComponentRequest<const void*>> batch;
        batch.PushBack({guest, &spec});
        ASSERT_TRUE(manager.AddComponentsToEntities(batch, nullptr));
    }
    // The path finder's frame: run what waits on the offset queue and deliver it.
    void DeliverPaths()
    {
        finder.Queue(PathQueue_OffsetPaths).RunPendingNow();
        RunFrameTasks_PathFinder(&finder, nullptr);
    }
    GuestOnNavSplineComponentManager::Walker State(EntityID guest)
    {
        GuestOnNavSplineComponentManager::Walker w;
        EXPECT_TRUE(manager.Inspect(guest, w));
        return w;
    }
    fVector3 At(EntityID guest) { return transforms.locals[guest].position; }

    FakeStations stations;
    FakeWalkerTransforms transforms;
    PathFinderComponentManager finder;
    GuestOnNavSplineComponentManager manager;
    std::vector<GuestOnNavSplineBatch> batches;
};
} // namespace

TEST(StationRouteProfile, ResolvesFromStartFromEndAndProportionalPointsSortedByDistance)
{
    struct Case
    {
        const char* what;
        StationRouteProfileDesc desc;
        std::vector<OffsetProfilePoint> expected;
    };
    const Case kCases[] = {
        {"a 20 m route", {{{0, 0.4f}, {5, 0.7f}}, {{0, 0}, {5, 0.7f}}, {}}, {{0, 0.4f}, {5, 0.7f}, {15, 0.7f}, {20, 0}}},
        {"from the end past the start", {{{1, 0.1f}}, {{25, 0.2f}}, {{0.5f, 0.3f}}}, {{-5, 0.2f}, {1, 0.1f}, {10, 0.3f}}},
        {"nothing", {}, {}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        fSharedHandle<ComputedPath> route = RouteThrough({{0, 0, 0}, {0, 0, 20}});
        ComputedPath* object = route.Get();
        const ResolvedRouteProfile r = ResolveRouteProfile(c.desc, static_cast<fSharedHandle<ComputedPath>&&>(route));
        EXPECT_EQ(r.route.Get(), object);
        ASSERT_EQ(r.points.Count(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            EXPECT_FLOAT_EQ(r.points[i].distance, c.expected[i].distance);
            EXPECT_FLOAT_EQ(r.points[i].offset, c.expected[i].offset);
        }
    }
}

TEST_F(GuestOnNavSplineTest, AGroupOfFourWalksFromTheEntranceToItsPlaceWithinItsSpread)
{
    // Three stand 1 m before the start line; one stands 1.5 m out, 3 m back, and is moved in.
    const float kSide[3] = {-0.5f, 0.0f, 0.3f};
    for (EntityID g = 1; g <= 3; ++g)
        Add(g, fVector3(kSide[g - 1], 0.0f, -1.0f), RouteType_EntranceToTarget);
    Add(4, fVector3(1.5f, 0.0f, -3.0f), RouteType_EntranceToTarget);
    EXPECT_FLOAT_EQ(At(4).X(), 1.0f);
    EXPECT_FLOAT_EQ(At(4).Z(), -3.0f);
    EXPECT_FLOAT_EQ(At(1).X(), -0.5f);
    for (EntityID g = 1; g <= 4; ++g)
    {
        const float u = State(g).lateralOffset;
        EXPECT_LE(std::fabs(u), 0.6f);
        EXPECT_EQ(State(g).walkState, 0);
    }
    EXPECT_FLOAT_EQ(State(1).lateralOffset, -0.5f);
    EXPECT_FLOAT_EQ(State(3).lateralOffset, 0.3f);
    EXPECT_FLOAT_EQ(State(4).lateralOffset, 0.6f);
    EXPECT_EQ(manager.PendingRequestCount(), 4u);

    std::map<EntityID, std::vector<int>> seen;
    float widest = 0.0f;
    bool delivered = false;
    for (int frame = 0; frame < 400 && manager.ActiveWalkerCount() != 0; ++frame)
    {
        // Paths arrive once everyone waits at the start.
        if (!delivered && State(4).walkState == 1)
        {
            DeliverPaths();
            delivered = true;
        }
        manager.Update();
        for (EntityID g = 1; g <= 4; ++g)
        {
            const GuestOnNavSplineComponentManager::Walker w = State(g);
            if (seen[g].empty() || seen[g].back() != (w.active ? w.walkState : -1))
                seen[g].push_back(w.active ? w.walkState : -1);
            if (w.active && w.walkState == 2)
                widest = std::max(widest, std::fabs(At(g).X()));
        }
    }
    EXPECT_EQ(manager.PendingRequestCount(), 0u);
    EXPECT_LE(widest, 0.6f + 1e-3f);
    for (EntityID g = 1; g <= 4; ++g)
    {
        EXPECT_EQ(seen[g], (std::vector<int>{0, 1, 2, 3, -1})) << g;
        EXPECT_EQ(State(g).routeType, RouteType_NoRoute);
        EXPECT_FALSE(State(g).hasPath);
        EXPECT_NEAR(At(g).X(), 0.0f, 1e-4f);
        EXPECT_NEAR(At(g).Z(), 20.0f, 1e-3f);
    }
    // One call per frame and list: the three who stood alike arrived at the start together.
    std::vector<std::vector<EntityID>> waiting, ready, reached;
    for (const GuestOnNavSplineBatch& b : batches)
    {
        EXPECT_FALSE(b.Empty());
        if (!b.waiting.empty())
            waiting.push_back(b.waiting);
        if (!b.ready.empty())
            ready.push_back(b.ready);
        if (!b.reached.empty())
            reached.push_back(b.reached);
    }
    EXPECT_EQ(waiting, (std::vector<std::vector<EntityID>>{{1, 2, 3}, {4}}));
    EXPECT_EQ(ready, (std::vector<std::vector<EntityID>>{{1, 2, 3, 4}}));
    size_t arrivals = 0;
    for (const auto& r : reached)
        arrivals += r.size();
    EXPECT_EQ(arrivals, 4u);
}

TEST_F(GuestOnNavSplineTest, ASwitchOfRouteMidWalkFollowsOnlyTheNewRoute)
{
    struct Case
    {
        const char* what;
        bool walking;  // the entrance path arrived before the switch
    };
    const Case kCases[] = {{"the old result arrives after the switch", false}, {"walking the old path", true}};
    EntityID guest = 10;
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        ++guest;
        Add(guest, fVector3(0.0f, 0.0f, -1.0f), RouteType_EntranceToTarget, 2.0f, 0.5f);
        for (int i = 0; i < 6; ++i)
            manager.Update();
        ASSERT_EQ(State(guest).walkState, 1);
        if (c.walking)
        {
            DeliverPaths();
            for (int i = 0; i < 20; ++i)
                manager.Update();
            ASSERT_EQ(State(guest).walkState, 2);
        }
        else
            // The entrance path is computed, its delivery still to come.
            finder.Queue(PathQueue_OffsetPaths).RunPendingNow();
        ASSERT_TRUE(manager.SetRouteType(guest, RouteType_TargetToExit));
        EXPECT_EQ(State(guest).walkState, 0);
        EXPECT_FALSE(State(guest).hasPath);
        // Put at the exit route's start, 1/128 m behind it.
        EXPECT_NEAR(At(guest).Z(), 20.0f - 1.0f / 128.0f, 1e-4f);
        // Only the old route's answer arrives: the guest waits for its own.
        RunFrameTasks_PathFinder(&finder, nullptr);
        for (int i = 0; i < 10; ++i)
            manager.Update();
        EXPECT_EQ(State(guest).walkState, 1);
        EXPECT_FALSE(State(guest).hasPath);
        DeliverPaths();
        for (int i = 0; i < 200 && State(guest).active; ++i)
            manager.Update();
        EXPECT_EQ(manager.PendingRequestCount(), 0u);
        EXPECT_FALSE(State(guest).active);
        // The exit's end faces +x; the formation target's x is to its right (-z).
        EXPECT_NEAR(At(guest).X(), 6.0f, 1e-3f);
        EXPECT_NEAR(At(guest).Z(), 23.5f, 1e-3f);
    }
}

TEST_F(GuestOnNavSplineTest, AGuestRemovedWithItsRequestPendingCausesNothing)
{
    Add(5, fVector3(0.0f, 0.0f, -1.0f), RouteType_EntranceToTarget);
    Add(6, fVector3(0.2f, 0.0f, -1.0f), RouteType_EntranceToTarget);
    fLiteArray<EntityID> gone;
    gone.PushBack(5);
    manager.RemoveComponentFromEntities(gone);
    DeliverPaths();
    EXPECT_EQ(manager.PendingRequestCount(), 0u);
    GuestOnNavSplineComponentManager::Walker w;
    EXPECT_FALSE(manager.Inspect(5, w));
    for (int i = 0; i < 15; ++i)
        manager.Update();
    EXPECT_EQ(State(6).walkState, 2);
    for (const GuestOnNavSplineBatch& b : batches)
        for (const auto* list : {&b.reached, &b.ready, &b.waiting})
            for (EntityID g : *list)
                EXPECT_NE(g, 5u);
}

TEST_F(GuestOnNavSplineTest, StartLineRulesRouteFallbacksAndAStandingWalker)
{
    // 1/128 m or more behind the start, level and within 0.9 m: stays where it is.
    Add(20, fVector3(0.85f, 0.05f, -0.5f), RouteType_EntranceToTarget);
    EXPECT_FLOAT_EQ(At(20).X(), 0.85f);
    EXPECT_FLOAT_EQ(At(20).Y(), 0.05f);
    EXPECT_FLOAT_EQ(State(20).lateralOffset, 0.6f);
    // On the line: moved behind it.
    Add(21, fVector3(0.1f, 0.0f, 0.0f), RouteType_EntranceToTarget);
    EXPECT_FLOAT_EQ(At(21).Z(), -1.0f / 128.0f);
    // No route for the place: type 0, false, the guest not moved.
    Add(22, fVector3(3.0f, 0.0f, 3.0f), RouteType_NoRoute, 1.0f, 0.0f, kPlainPlace);
    EXPECT_FALSE(manager.SetRouteType(22, RouteType_EntranceToTarget));
    EXPECT_EQ(State(22).routeType, RouteType_NoRoute);
    EXPECT_FALSE(State(22).active);
    EXPECT_FLOAT_EQ(At(22).X(), 3.0f);
    EXPECT_TRUE(manager.SetRouteType(22, RouteType_NoRoute));
    EXPECT_FALSE(manager.SetRouteType(999, RouteType_EntranceToTarget));
    // The same type again changes nothing (no second request).
    const uint64_t pending = manager.PendingRequestCount();
    EXPECT_TRUE(manager.SetRouteType(20, RouteType_EntranceToTarget));
    EXPECT_EQ(manager.PendingRequestCount(), pending);

    // Speed 0: stays in place and still turns towards where it would go.
    Add(23, fVector3(0.5f, 0.0f, -1.0f), RouteType_EntranceToTarget, 0.0f);
    transforms.locals[23].orientation = Game::Crowd::YawFacing(1.0f, 0.0f);
    manager.Update();
    EXPECT_FLOAT_EQ(At(23).X(), 0.5f);
    EXPECT_FLOAT_EQ(At(23).Z(), -1.0f);
    const fQuaternion q = transforms.locals[23].orientation;
    const float fx = 2.0f * (q.X() * q.Z() + q.W() * q.Y());
    EXPECT_GT(fx, 0.1f);
    EXPECT_LT(fx, 0.99f);
}

// A walker's route frames are its station's: it hangs under the station from the start of each
// route (from its seat too, when it gets off), and is back at the root once its component goes.
// A guest whose place has no route is left where it hangs.
TEST_F(GuestOnNavSplineTest, WalkersHangUnderTheirStationWhileTheirComponentLasts)
{
    const EntityID station = stations.GetStationOfPlace(kPlace);
    Add(40, fVector3(0.5f, 0.0f, -1.0f), RouteType_EntranceToTarget);
    EXPECT_EQ(transforms.parents[40], station);
    transforms.parents[40] = 777;  // seated: under its seat
    EXPECT_TRUE(manager.SetRouteType(40, RouteType_TargetToExit));
    EXPECT_EQ(transforms.parents[40], station);
    Add(41, fVector3(3.0f, 0.0f, 3.0f), RouteType_EntranceToTarget, 1.0f, 0.0f, kPlainPlace);
    EXPECT_EQ(transforms.parents.count(41), 0u);
    fLiteArray<EntityID> gone;
    gone.PushBack(40);
    manager.RemoveComponentFromEntities(gone);
    EXPECT_EQ(transforms.parents.count(40), 0u);
}

TEST_F(GuestOnNavSplineTest, AStationWithoutAGraphGivesNoSpread)
{
    stations.graph = fSharedHandle<PathGraph>();
    Add(30, fVector3(0.5f, 0.0f, -1.0f), RouteType_EntranceToTarget);
    EXPECT_EQ(State(30).lateralOffset, 0.0f);
}

// Path results delivered on another thread while the frames step the walkers: every walker still
// walks its entrance route, then its exit route, and no answer is lost or kept.
TEST_F(GuestOnNavSplineTest, PathResultsArrivingBesideTheFramesReachEveryWalkerOnce)
{
    constexpr EntityID kWalkers = 8;
    for (EntityID g = 1; g <= kWalkers; ++g)
        Add(g, fVector3(0.1f * float(g) - 0.4f, 0.0f, -1.0f), RouteType_EntranceToTarget, 4.0f, 0.2f);
    std::atomic<bool> done{false};
    std::thread deliveries([&] {
        while (!done.load())
        {
            DeliverPaths();
            std::this_thread::yield();
        }
    });
    std::map<EntityID, int> reached;
    auto step = [&] {
        manager.Update();
        for (const GuestOnNavSplineBatch& b : batches)
            for (EntityID g : b.reached)
            {
                // Arrived at the place: back out along the exit.
                if (++reached[g] == 1)
                {
                    EXPECT_TRUE(manager.SetRouteType(g, RouteType_TargetToExit));
                }
            }
        batches.clear();
        return manager.ActiveWalkerCount() != 0;
    };
    // A bounded stretch of frames beside the deliveries; how far the walk gets in it depends on
    // how the threads were scheduled, so the walk is finished afterwards with the deliveries made
    // between the frames.
    for (int frame = 0; frame < 200000 && step(); ++frame)
    {
    }
    done.store(true);
    deliveries.join();
    for (int frame = 0; frame < 200000; ++frame)
    {
        DeliverPaths();
        if (!step() && manager.PendingRequestCount() == 0)
            break;
    }
    EXPECT_EQ(manager.PendingRequestCount(), 0u);
    for (EntityID g = 1; g <= kWalkers; ++g)
    {
        EXPECT_EQ(reached[g], 2) << g;
        EXPECT_NEAR(At(g).X(), 6.0f, 1e-3f);
        EXPECT_NEAR(At(g).Z(), 23.8f, 1e-3f);
    }
}
