// The "GuestOnNavSpline" component: guests walking a station's routes, from the entrance gate to
// their place and from their place to the exit. Each route asks the path finder's offset queue for
// the guest's own path (the route spread sideways by a profile); each frame moves the guest to the
// route start, along its path and on to its target, and tells the "GuestOnRide" script in one batch
// who started waiting, who set off and who arrived. One lock guards the requests and the route
// records, which the path finder's deliveries and the frame step both touch; a change of route
// type forgets the guest's earlier requests and path, so only the newest route's result counts.
#pragma once

#include "Src/Game/Rides/StationRouteFace.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/tasks/fTaskMutex.h"
#include "simulation/pathfinding/PathRequestQueue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class PathFinderComponentManager;

namespace Game::Rides
{
enum GuestRouteType : int32_t
{
    RouteType_NoRoute = 0,
    RouteType_EntranceToTarget = 1,
    RouteType_TargetToExit = 2,
};

// The component's specification (32 bytes).
struct GuestOnNavSplineSpec
{
    EntityID place = 0;
    uint32_t unused = 0;
    float walkSpeed = 0.0f;            ///< [m/s]
    float formationTarget[3] = {};     ///< the guest's place relative to its route's end [m]
    int32_t firstRouteType = RouteType_NoRoute;
};
static_assert(sizeof(GuestOnNavSplineSpec) == 32, "the GuestOnNavSpline specification is 32 bytes");

// The guests of one frame's step, for the script's three callbacks (in this order).
struct GuestOnNavSplineBatch
{
    std::vector<EntityID> reached, ready, waiting;
    bool Empty() const { return reached.empty() && ready.empty() && waiting.empty(); }
};

// The guests' local transforms (in the space the station's routes are given in).
class NavSplineWalkerTransforms
{
public:
    virtual ~NavSplineWalkerTransforms() = default;
    virtual bool LocalTransform(EntityID guest, fTransformQ& out) = 0;
    virtual void SetLocalTransform(EntityID guest, const fTransformQ& local) = 0;
    // A walker hangs under its station, keeping its world place, from the start of each route until
    // its component goes: its local transform is then in the frame the station's routes are given
    // in. Leaving puts it back at the root where it stands.
    virtual void EnterStation(EntityID guest, EntityID station) {}
    virtual void LeaveStation(EntityID guest) {}
};

class GuestOnNavSplineComponentManager final : public ComponentManagerBase
{
public:
    // The furthest a walker spreads sideways from its route [m].
    static constexpr float kMaxLateralOffset = 0.9f;

    // Runs the batch's script callbacks on the main thread and returns when they are done.
    using ScriptBatchRunner = std::function<void(const GuestOnNavSplineBatch&)>;

    GuestOnNavSplineComponentManager();
    ~GuestOnNavSplineComponentManager() override;

    // Each stays owned by the caller and may be null (no routes, no paths, nobody moved).
    void SetServices(StationRouteFace* stations, PathFinderComponentManager* pathFinder,
                     NavSplineWalkerTransforms* transforms, ScriptBatchRunner runner)
    {
        m_stations = stations;
        m_pathFinder = pathFinder;
        m_transforms = transforms;
        m_runner = std::move(runner);
    }

    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    void Shutdown() override;
    int64_t GetSpecSize() const override { return sizeof(GuestOnNavSplineSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // False when the guest has no record or its place has no such route (the type is then 0);
    // a type other than the three is kept without a route.
    bool SetRouteType(EntityID guest, int32_t type);
    // Makes the guest's route record when it has none.
    void SetWalkSpeed(EntityID guest, float speed);
    void OnPathResult(int32_t id, fSharedHandle<PathRequestResult>& result);
    // The frame's step with the manager's time step.
    void Update();

    struct Walker
    {
        int32_t routeType = 0;
        int32_t walkState = 0;  ///< 0 to the start, 1 waiting, 2 walking its path, 3 to its target
        float walked = 0.0f, walkSpeed = 0.0f, lateralOffset = 0.0f;
        bool active = false, hasPath = false;
        EntityID place = 0;
        float formationTarget[3] = {0.0f, 0.0f, 0.0f};
    };
    // A copy of the guest's state; false for a guest without a record.
    bool Inspect(EntityID guest, Walker& out);
    uint64_t WalkerCount();
    // Every walker on a route (not one seated or done walking) with the station of its place
    // (kNoEntity when the place has none), by entity.
    std::vector<std::pair<EntityID, EntityID>> WalkersAndStations();
    uint64_t ActiveWalkerCount();
    uint64_t PendingRequestCount();

private:
    struct GuestRecord
    {
        EntityID place = 0;
        int32_t routeType = RouteType_NoRoute;
        float formationTarget[3] = {0.0f, 0.0f, 0.0f};
    };
    struct RouteRecord
    {
        fSharedHandle<ComputedPath> path;
        fSharedHandle<ComputedPath> route;
        float walked = 0.0f;
        float walkSpeed = 0.0f;
        float lateralOffset = 0.0f;
        float target[3] = {0.0f, 0.0f, 0.0f};
        int32_t walkState = 0;
    };
    struct Listener final : PathRequestListener
    {
        GuestOnNavSplineComponentManager* owner = nullptr;
        void OnPathRequestComplete(int32_t id, fSharedHandle<PathRequestResult>& result) override
        {
            owner->OnPathResult(id, result);
        }
    };

    bool SetRouteTypeLocked(EntityID guest, int32_t type);
    void ForgetRequestsLocked(EntityID guest);
    void StepLocked(float dt, GuestOnNavSplineBatch& batch);

    StationRouteFace* m_stations = nullptr;
    PathFinderComponentManager* m_pathFinder = nullptr;
    NavSplineWalkerTransforms* m_transforms = nullptr;
    ScriptBatchRunner m_runner;
    Listener m_listener;

    fTaskMutex m_lock;  // guards everything below
    std::map<EntityID, GuestRecord> m_guests;
    std::map<EntityID, RouteRecord> m_routes;
    std::map<EntityID, uint8_t> m_active;
    std::map<int32_t, EntityID> m_requests;
};

// A route's frame at a distance: the midpoint of its positions half a sampling step either side,
// facing the horizontal part of its direction there (the default forward where it has none).
fTransformQ RouteFrameAt(const ComputedPath& path, float distance);
} // namespace Game::Rides
