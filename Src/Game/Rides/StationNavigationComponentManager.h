// The "StationNavigation" component: per station its gates' positions and its places' standing
// positions, and the routes the path finder computed between them: from the entrance gate to each
// place and from each place to the exit gate. Routes exist only while their gate is placed;
// replacing the places or picking a gate up cancels the requests in flight, whose late results
// are then dropped because the request is forgotten.
#pragma once

#include "Src/Game/Rides/StationRouteFace.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/tasks/fTaskMutex.h"
#include "kestro/src/core/world/Message.h"
#include "simulation/pathfinding/ComputedPath.h"
#include "simulation/pathfinding/PathRequestQueue.h"

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

class ComponentRegistry;
class PathFinderComponentManager;

namespace Game::Rides
{
using StandingPosition = std::array<float, 3>;

struct StationPlace
{
    EntityID place = kNoEntity;
    std::vector<StandingPosition> positions;
};

enum RouteKind : int32_t
{
    kEntranceRoute = 0,
    kExitRoute = 1,
};

class StationNavigationComponentManager final : public ComponentManagerBase,
                                                public StationRouteFace,
                                                private PathRequestListener
{
public:
    // The component id registered under "StationNavigation"; the registry's invalid id (-1) when
    // it is not.
    static int32_t LookupComponentID(const ComponentRegistry& registry);

    static constexpr float kEntranceStartRadius = 1.5f;
    static constexpr float kExitGoalRadius = 2.5f;

    StationNavigationComponentManager();
    ~StationNavigationComponentManager() override;

    // Provides "stationnavigation", which tracked station layouts test for.
    void Configure() override;
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    int64_t GetSpecSize() const override { return 1; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // Worlds without a component set, and tests.
    void SetPathFinder(PathFinderComponentManager* pathFinder) { m_pathFinder = pathFinder; }
    void SetMessaging(Messaging::Manager* messaging) { m_messaging = messaging; }
    // Every station answers ready (a debugging aid; off by default).
    static void SetAllStationsReady(bool ready);

    void AddStation(EntityID station, uint8_t routesEnabled);
    // Replaces the station's places and plans its routes for the gates that are placed.
    void SetPlaces(EntityID station, const std::vector<StationPlace>& places);
    bool IsStationReady(EntityID station);
    // Main thread.
    void OnEntranceExitPickedUpPlaced(const Messaging::MessageBatch& batch);

    EntityID GetStationOfPlace(EntityID place) override;
    fSharedHandle<ComputedPath> GetEntranceRoute(EntityID place) override;
    fSharedHandle<ComputedPath> GetExitRoute(EntityID place) override;
    fSharedHandle<PathGraph> GetStationPathGraph(EntityID station) override;

    // The station's places in their order, and counts for the log and tests.
    std::vector<EntityID> PlacesOf(EntityID station);
    uint32_t RouteCount(EntityID station, int32_t kind);
    uint32_t OpenRequestCount(EntityID station);

private:
    struct Station
    {
        EntityID entrance = kNoEntity;
        EntityID exit = kNoEntity;
        StandingPosition entrancePosition{0.0f, 0.0f, 0.0f};
        StandingPosition exitPosition{0.0f, 0.0f, 0.0f};
        uint8_t routesEnabled = 0;
        std::vector<EntityID> placeOrder;
        std::unordered_map<EntityID, std::vector<StandingPosition>> places;
    };
    struct OpenRequest
    {
        std::vector<EntityID> places;
        int32_t kind = kEntranceRoute;
        EntityID station = kNoEntity;
    };

    void OnPathRequestComplete(int32_t id, fSharedHandle<PathRequestResult>& result) override;
    // The callers hold m_lock.
    void PlanRoutes(EntityID station, Station& s, int32_t kind);
    void CancelRoutes(EntityID station, Station& s, int32_t kind);
    void ForgetPlaces(Station& s);
    fSharedHandle<ComputedPath> Route(EntityID place, int32_t kind);

    PathFinderComponentManager* m_pathFinder = nullptr;
    Messaging::Manager* m_messaging = nullptr;
    // Guards every map: gates change on the main thread, results arrive from the path finder's
    // delivery and walkers ask from any fiber. A task lock, since requests are queued under it.
    fTaskMutex m_lock;
    std::unordered_map<EntityID, Station> m_stations;
    std::unordered_map<EntityID, EntityID> m_placeStation;
    std::unordered_map<EntityID, fSharedHandle<ComputedPath>> m_routes[2];
    std::unordered_map<int32_t, OpenRequest> m_requests;
};
} // namespace Game::Rides
