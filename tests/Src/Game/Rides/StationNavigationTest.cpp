// Station navigation on a small walk mesh: routes planned only for placed gates and known places,
// dropped with their gate, late results ignored; and the places flat and tracked rides hand to
// navigation and guest list.
#include "Src/Game/Rides/Messages/RideMessages.h"
#include "Src/Game/Rides/StationLayoutComponentManagers.h"
#include "Src/Game/Rides/StationNavigationComponentManager.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "simulation/pathfinding/MeshPathGraphBuilder.h"
#include "simulation/pathfinding/PathFinderComponentManager.h"
#include "tests/Src/Game/Rides/StationGuestListTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace
{
using namespace Game::Rides;

// Station and gate ids stay below 100, while the tests number their places from 100, 200 and 300,
// so one kind of id cannot pass for the other in a lookup.
constexpr EntityID kNavStation = 10;
constexpr EntityID kEntranceGate = 70;
constexpr EntityID kExitGate = 71;

// A flat 12 m square walk mesh from (-6, -6) to (6, 6).
fSharedHandle<PathGraph> SquareWalkMesh()
{
    MeshPathGraphBuilder b(0.5f, 0.0f);
    b.AddVertex({-6.0f, 0.0f, -6.0f});
    b.AddVertex({6.0f, 0.0f, -6.0f});
    b.AddVertex({6.0f, 0.0f, 6.0f});
    b.AddVertex({-6.0f, 0.0f, 6.0f});
    // Both triangles share the diagonal from vertex 0 to vertex 2. That common edge joins them, so
    // a route can cross from one half of the square to the other.
    EXPECT_TRUE(b.AddTriangle(0, 1, 2));
    EXPECT_TRUE(b.AddTriangle(0, 2, 3));
    return b.Build();
}

// The walk mesh, counting the searches that reach it.
class CountingGraph final : public PathGraph
{
public:
    explicit CountingGraph(fSharedHandle<PathGraph> inner) : m_inner(std::move(inner)) {}
    fSharedHandle<PathRequestResult> FindPaths(fSharedHandle<PathRequest> request) const override
    {
        // Counted before the call is passed on, so a search that finds nothing counts too. The
        // method is const, which is why the counter is mutable, and it is atomic so the count
        // holds whichever thread runs the search.
        searches.fetch_add(1);
        return m_inner->FindPaths(std::move(request));
    }
    fSharedHandle<PathRequestResult> OffsetPaths(fSharedHandle<OffsetPathsRequest> request) const override
    {
        // Passed on without counting: the searches figure covers FindPaths alone.
        return m_inner->OffsetPaths(std::move(request));
    }
    fVector4 OffMeshDistance(const fVector4& p, const fVector4& q) const override { return m_inner->OffMeshDistance(p, q); }
    mutable std::atomic<int> searches{0};

private:
    fSharedHandle<PathGraph> m_inner;
};

// A station list with a path finder and a navigation manager wired to it, holding one station that
// has a graph but neither gates nor places yet. The finder is declared before the manager that
// points to it, so it is also destroyed after it.
struct Navigation : StationTest::StationList
{
    PathFinderComponentManager finder;
    StationNavigationComponentManager navigation;
    CountingGraph* graph = nullptr;  // owned by the path finder's entry

    Navigation()
    {
        finder.ResetGraphEntry(kNavStation);
        graph = new CountingGraph(SquareWalkMesh());
        // The handle takes ownership here. The raw pointer is kept only to read the search
        // counter, so it must not be used once the entry has let go of the graph.
        finder.SetGraph(kNavStation, fSharedHandle<PathGraph>::Make(graph));
        navigation.SetPathFinder(&finder);
        // The 1 lets this station answer route queries. Adding it with 0, as a later test does,
        // still computes routes but withholds them from GetEntranceRoute.
        navigation.AddStation(kNavStation, 1);
    }
    // The body of a destructor runs before any member is destroyed, so the manager shuts down
    // while the finder it points to is still there.
    ~Navigation() { navigation.Shutdown(); }

    // Gives place 100 + i two standing positions at x = -2 + i, with z = 1 and z = 2. Places(3)
    // therefore yields 100, 101 and 102 at x = -2, -1 and 0, all well inside the mesh.
    static std::vector<StationPlace> Places(uint32_t n)
    {
        std::vector<StationPlace> out;
        for (uint32_t i = 0; i < n; ++i)
            out.push_back(StationPlace{EntityID(100 + i), {{-2.0f + float(i), 0.0f, 1.0f}, {-2.0f + float(i), 0.0f, 2.0f}}});
        return out;
    }
    void Gate(EntityID station, EntityID gate, int32_t placeable, int32_t kind, float x, float z)
    {
        auto* msg = messaging.Create<EntranceExitPickedUpPlacedMessage>();
        msg->rideStationID = station;
        msg->entityID = gate;
        msg->placeableType = placeable;
        msg->messageType = kind;
        msg->vNavTarget = fVector3(x, 0.0f, z, 0.0f);
        Messaging::MessageBatch batch;
        batch.PushBack(msg);
        // The handler is called directly with a batch of one, so the gate change has taken effect
        // by the time Gate returns and a test can check request counts on its next line.
        navigation.OnEntranceExitPickedUpPlaced(batch);
        messaging.Post(msg);
        Take();
    }
    // Runs the waiting searches but hands nothing back. Deliver is a separate step so that a test
    // can change gates or places between a finished search and the arrival of its result.
    void Run() { finder.Queue(PathQueue_FindPaths).RunPendingNow(); }
    void Deliver() { RunFrameTasks_PathFinder(&finder, nullptr); }
};

// Distance on the ground plane; the height y is left out.
float Distance(const PathVec3& a, float x, float z) { return std::hypot(a.x - x, a.z - z); }

TEST(StationNavigationRoutes, EntranceRoutesWaitForPlacesAndRunFromTheGateToAStandingSpot)
{
    Navigation n;
    n.Gate(kNavStation, kEntranceGate, kPlaceableEntrance, kGatePlaced, 0.0f, -5.0f);
    EXPECT_EQ(n.navigation.OpenRequestCount(kNavStation), 0u) << "no places yet";
    const std::vector<StationPlace> places = Navigation::Places(3);
    n.navigation.SetPlaces(kNavStation, places);
    // All three places share one request. With no exit gate placed there is no second one, which
    // is also why the exit route count stays 0 below.
    EXPECT_EQ(n.navigation.OpenRequestCount(kNavStation), 1u) << "one request, entrance only";
    n.Run();
    n.Deliver();
    EXPECT_EQ(n.navigation.RouteCount(kNavStation, kEntranceRoute), 3u);
    EXPECT_EQ(n.navigation.RouteCount(kNavStation, kExitRoute), 0u);
    for (const StationPlace& p : places)
    {
        EXPECT_EQ(n.navigation.GetStationOfPlace(p.place), kNavStation);
        EXPECT_FALSE(n.navigation.GetExitRoute(p.place)) << "no exit gate";
        fSharedHandle<ComputedPath> route = n.navigation.GetEntranceRoute(p.place);
        ASSERT_TRUE(route) << p.place;
        ASSERT_GE(route->points.Count(), 2u);
        // The route has to start near the gate's target, not exactly on it; the extra 1e-3 absorbs
        // float rounding.
        EXPECT_LE(Distance(route->points[0], 0.0f, -5.0f), 1.5f + 1e-3f);
        const PathVec3& end = route->points[route->points.Count() - 1];
        // A route may end at either standing position of its place, so one match is enough: for
        // place 100 that is (-2, 1) or (-2, 2).
        bool onSpot = false;
        for (const StandingPosition& s : p.positions)
            onSpot |= Distance(end, s[0], s[2]) < 1e-3f;
        EXPECT_TRUE(onSpot) << p.place;
    }
    EXPECT_FALSE(n.navigation.GetEntranceRoute(999)) << "an unknown place has no route";
    EXPECT_EQ(n.navigation.GetStationOfPlace(999), kNoEntity);
}

TEST(StationNavigationRoutes, PickingUpAGateDropsItsRoutesAndPlacingItReplansAll)
{
    Navigation n;
    // Places come first here, the reverse of the test above, so each gate can be planned for as
    // soon as it is placed.
    n.navigation.SetPlaces(kNavStation, Navigation::Places(4));
    n.Gate(kNavStation, kEntranceGate, kPlaceableEntrance, kGatePlaced, 0.0f, -5.0f);
    n.Gate(kNavStation, kExitGate, kPlaceableExit, kGatePlaced, 0.0f, 5.0f);
    n.Run();
    n.Deliver();
    ASSERT_EQ(n.navigation.RouteCount(kNavStation, kExitRoute), 4u);
    n.Gate(kNavStation, kExitGate, kPlaceableExit, kGatePickedUp, 0.0f, 0.0f);
    EXPECT_EQ(n.navigation.RouteCount(kNavStation, kExitRoute), 0u);
    // Routes are kept per gate: losing the exit leaves the four entrance routes alone.
    EXPECT_EQ(n.navigation.RouteCount(kNavStation, kEntranceRoute), 4u);
    // A request still waiting when its gate goes is cancelled at the path finder: no search runs.
    n.Gate(kNavStation, kExitGate, kPlaceableExit, kGatePlaced, 3.0f, 5.0f);
    n.Gate(kNavStation, kExitGate, kPlaceableExit, kGatePickedUp, 0.0f, 0.0f);
    // Read after the gate was placed and picked up again but before Run, so an unchanged count
    // afterwards shows that the withdrawn request never reached the graph.
    const int searched = n.graph->searches.load();
    n.Run();
    n.Deliver();
    EXPECT_EQ(n.graph->searches.load(), searched);
    EXPECT_EQ(n.navigation.OpenRequestCount(kNavStation), 0u);
    n.Gate(kNavStation, kExitGate, kPlaceableExit, kGatePlaced, 3.0f, 5.0f);
    EXPECT_EQ(n.navigation.OpenRequestCount(kNavStation), 1u);
    n.Run();
    n.Deliver();
    EXPECT_EQ(n.navigation.RouteCount(kNavStation, kExitRoute), 4u);
    fSharedHandle<ComputedPath> exit = n.navigation.GetExitRoute(100);
    ASSERT_TRUE(exit);
    // Exit routes run from the place to the gate, so here it is the last point that lies near the
    // target. The gate now stands at x = 3 instead of 0, so this also shows that the route was
    // planned afresh.
    EXPECT_LE(Distance(exit->points[exit->points.Count() - 1], 3.0f, 5.0f), 2.5f + 1e-3f);
    // A gate message for a station without an entry changes nothing.
    n.Gate(kNavStation + 1, kExitGate, kPlaceableExit, kGatePlaced, 0.0f, 0.0f);
    EXPECT_EQ(n.navigation.OpenRequestCount(kNavStation + 1), 0u);
}

TEST(StationNavigationRoutes, LateAndCancelledResultsAreNotStored)
{
    // Two ways for a finished result to become outdated before delivery: its gate goes, or the
    // places it was computed for are replaced.
    struct Case
    {
        const char* what;
        bool pickUp;
        bool replace;
    };
    for (const Case c : {Case{"gate picked up", true, false}, Case{"places replaced", false, true}})
    {
        Navigation n;
        n.navigation.SetPlaces(kNavStation, Navigation::Places(2));
        n.Gate(kNavStation, kEntranceGate, kPlaceableEntrance, kGatePlaced, 0.0f, -5.0f);
        n.Run();  // the result waits for delivery
        if (c.pickUp)
            n.Gate(kNavStation, kEntranceGate, kPlaceableEntrance, kGatePickedUp, 0.0f, 0.0f);
        if (c.replace)
            n.navigation.SetPlaces(kNavStation, {StationPlace{200, {{1.0f, 0.0f, 1.0f}}}});
        n.Deliver();
        EXPECT_FALSE(n.navigation.GetEntranceRoute(100)) << c.what;
        // Holds in the replaced case too: the request for place 200 was made after Run, so its
        // search has not run yet and only the outdated result was there to deliver.
        EXPECT_EQ(n.navigation.RouteCount(kNavStation, kEntranceRoute), 0u) << c.what;
        if (c.replace)
        {
            // The gate is still placed, so replacing the places asked for new routes; a second
            // round runs that search and delivers it.
            n.Run();
            n.Deliver();
            EXPECT_TRUE(n.navigation.GetEntranceRoute(200)) << "the new places get theirs";
            EXPECT_EQ(n.navigation.GetStationOfPlace(100), kNoEntity) << "an old place is forgotten";
        }
    }
}

TEST(StationNavigationRoutes, StationsWithoutRoutesOrGraphsAnswerNone)
{
    Navigation n;
    // Adding a station that already exists changes its route setting and leaves it usable, as the
    // two computed routes below show.
    n.navigation.AddStation(kNavStation, 0);
    n.navigation.SetPlaces(kNavStation, Navigation::Places(2));
    n.Gate(kNavStation, kEntranceGate, kPlaceableEntrance, kGatePlaced, 0.0f, -5.0f);
    n.Run();
    n.Deliver();
    EXPECT_EQ(n.navigation.RouteCount(kNavStation, kEntranceRoute), 2u) << "computed";
    EXPECT_FALSE(n.navigation.GetEntranceRoute(100)) << "but not answered while routes are off";
    // A static switch that overrides the setting of each station: the stored routes are answered
    // at once, with no new search.
    StationNavigationComponentManager::SetAllStationsReady(true);
    EXPECT_TRUE(n.navigation.GetEntranceRoute(100));
    // The switch is shared by all managers in the process, so it has to be turned back off or
    // later tests would see routes they expect to be withheld.
    StationNavigationComponentManager::SetAllStationsReady(false);
    // A station whose entity has no graph: the request ends and nothing is stored.
    const EntityID bare = 30;
    n.navigation.AddStation(bare, 1);
    n.navigation.SetPlaces(bare, {StationPlace{300, {{0.0f, 0.0f, 0.0f}}}});
    n.Gate(bare, kEntranceGate, kPlaceableEntrance, kGatePlaced, 0.0f, -5.0f);
    n.Run();
    n.Deliver();
    EXPECT_EQ(n.navigation.OpenRequestCount(bare), 0u);
    EXPECT_FALSE(n.navigation.GetEntranceRoute(300));
    EXPECT_FALSE(n.navigation.GetStationPathGraph(bare));
    EXPECT_TRUE(n.navigation.GetStationPathGraph(kNavStation));
}

// Declared places 100.. with one standing position each.
struct Declared
{
    std::vector<float> positions;
    std::vector<StationPlaceSpec> places;
    explicit Declared(uint32_t n)
    {
        positions.resize(3 * n);
        for (uint32_t i = 0; i < n; ++i)
        {
            positions[3 * i] = float(i);
            positions[3 * i + 2] = 1.0f;
        }
        // The specs hold pointers into positions, so they are made only after the vector has its
        // full size; growing it later would leave them dangling. Place 100 + i points at (i, 0,
        // 1).
        for (uint32_t i = 0; i < n; ++i)
            places.push_back(StationPlaceSpec{EntityID(100 + i), positions.data() + 3 * i, 1});
    }
    // The result points into this object, so the Declared must outlive each use of its spec.
    StationPlacesSpec Spec() const { return StationPlacesSpec{places.data(), places.size()}; }
};

TEST(StationLayouts, AFlatRideTakesTheReservationOrderOrKeepsItsPlaces)
{
    struct Case
    {
        const char* what;
        std::vector<EntityID> answer;
        std::vector<EntityID> expected;  // empty: unchanged
    };
    const Case cases[] = {
        {"order 3, 1, 2", {102, 100, 101}, {102, 100, 101}},
        {"too short an answer", {102, 100}, {}},
        {"an unknown place", {102, 100, 999}, {}},
    };
    for (const Case& c : cases)
    {
        Navigation n;
        RideNavigationComponentManager flat;
        flat.SetLinks(&n.navigation, &n.list, &n.world);
        // For a flat ride the seat answer is looked up under the station's own id, and its order
        // decides the order of the places.
        n.world.seats[kNavStation] = c.answer;
        const Declared declared(3);
        flat.SetStationPlaces(kNavStation, declared.Spec());
        flat.RebuildStation(kNavStation);
        StationRecord r;
        const bool listed = n.list.GetStation(kNavStation, r);
        if (c.expected.empty())
        {
            // Nothing was set before the rebuild, so keeping the places means having none. A
            // missing record and a record without places both pass.
            EXPECT_FALSE(listed && !r.places.empty()) << c.what;
            EXPECT_TRUE(n.navigation.PlacesOf(kNavStation).empty()) << c.what;
            continue;
        }
        EXPECT_EQ(r.places, c.expected) << c.what;
        EXPECT_EQ(n.navigation.PlacesOf(kNavStation), c.expected) << c.what;
        // Place 102 comes first and was declared at x = 2. A reorder that moved the ids but not
        // their positions would give 0 here.
        EXPECT_EQ(flat.PlacesOf(kNavStation)[0].positions[0][0], 2.0f) << "positions travel with their place";
    }
}

TEST(StationLayouts, ATrackedStationUsesAsManyPlacesAsTheTrainsHaveSeats)
{
    Navigation n;
    TrackStationLayoutComponentManager layout;
    layout.SetLinks(&n.navigation, &n.list, &n.world);
    const EntityID ride = 5, plain = 11, train = 50;
    // Every station belongs to ride 5, but only kNavStation has navigation. The lambdas capture
    // local variables by reference, so the layout may call them only while this test is running.
    layout.SetLookups([&](EntityID) { return ride; }, [&](EntityID s) { return s == kNavStation; });
    const Declared declared(8);
    layout.AddStationLayout(kNavStation, declared.Spec());
    layout.AddStationLayout(plain, declared.Spec());
    StationRecord r;
    ASSERT_TRUE(n.list.GetStation(kNavStation, r));
    EXPECT_TRUE(r.places.empty()) << "no train has reported its seats";
    n.world.seats[train] = {1, 2, 3, 4, 5, 6};
    layout.SetTrainSeatCount(train, ride);
    EXPECT_EQ(layout.SeatCount(ride), 6u);
    ASSERT_TRUE(n.list.GetStation(kNavStation, r));
    // Eight places are declared and the train has six seats, so the smaller number, 6, is used.
    // Stations added before the train are updated when its seats are reported.
    EXPECT_EQ(r.places.size(), 6u);
    EXPECT_EQ(n.navigation.PlacesOf(kNavStation).size(), 6u);
    ASSERT_TRUE(n.list.GetStation(plain, r));
    EXPECT_EQ(r.places.size(), 6u) << "a station without navigation still gets guest-list places";
    EXPECT_TRUE(n.navigation.PlacesOf(plain).empty());
    layout.SetTrainSeatCount(train, ride + 1);
    EXPECT_FALSE(layout.HasRide(ride + 1)) << "a ride without stations keeps no record";
    fLiteArray<EntityID> stations;
    stations.PushBack(kNavStation);
    stations.PushBack(plain);
    // Removing the last stations of the ride drops its record, after which its seat count reads 0.
    layout.RemoveComponentFromEntities(stations);
    EXPECT_FALSE(layout.HasRide(ride));
    EXPECT_EQ(layout.SeatCount(ride), 0u);
}

// A loaded park makes its saved train before the station's platform: the station, added after the
// train was placed, takes its places from the seats of the ride's first train.
TEST(StationLayouts, AStationMadeAfterItsRidesTrainTakesThatTrainsSeats)
{
    Navigation n;
    TrackStationLayoutComponentManager layout;
    layout.SetLinks(&n.navigation, &n.list, &n.world);
    const EntityID ride = 5, train = 50, other = 51;
    layout.SetLookups([&](EntityID) { return ride; }, [&](EntityID s) { return s == kNavStation; });
    n.world.seats[train] = {1, 2, 3, 4};
    n.world.seats[other] = {1, 2};
    layout.SetTrainSeatCount(train, ride);
    EXPECT_EQ(layout.SeatCount(ride), 0u) << "no station yet: nothing is kept";
    // Returns both trains in order. The first has 4 seats and the second 2, so an expected count
    // of 4 rules out both the sum, 6, and the last train's 2.
    layout.SetTrainLookup([&](EntityID r) { return r == ride ? std::vector<EntityID>{train, other} : std::vector<EntityID>(); });
    const Declared declared(8);
    // Adding the station is what triggers the train lookup: the earlier seat report was not kept,
    // so the count has to be read again from the train.
    layout.AddStationLayout(kNavStation, declared.Spec());
    EXPECT_EQ(layout.SeatCount(ride), 4u) << "the first train's seats";
    StationRecord r;
    ASSERT_TRUE(n.list.GetStation(kNavStation, r));
    EXPECT_EQ(r.places, (std::vector<EntityID>{100, 101, 102, 103}));
    EXPECT_EQ(n.navigation.PlacesOf(kNavStation).size(), 4u);
}
} // namespace
