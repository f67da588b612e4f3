// The ride managers' world services.
#include "Src/Game/World/GameRideWorld.h"

#include "Src/Game/Rides/RideEditTokens.h"
#include "Src/Game/Scenery/SceneGraphRenderFlags.h"
#include "Src/Game/Scenery/SceneryStatement.h"
#include "Src/Game/Supports/TubeSupportParkLog.h"
#include "Src/Game/World/GameCallLog.h"
#include "Src/Game/World/GameEntityQueue.h"
#include "data/database/NamedDatabaseManager.h"
#include "data/prefab/PrefabManager.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/worlds/World.h"

namespace
{
// The scene graph's hidden flag.
constexpr uint32_t kHiddenRenderFlag = 2;
} // namespace

// Gives the ride managers one object for queueing prefabs, moving, hiding and destroying entities
// and reading the "Rides" database, and ties those managers to it for as long as the world's rides
// run. InitialiseRides builds the object, hands it out, calls InitialiseStations for the station
// side and hangs the park log on it; DropRides takes the links back before deleting what they
// point to. Creation is asynchronous: a caller takes a token, puts it in its requests and asks
// later whether they have completed. The object owns none of the managers it is given.
GameRideWorld::GameRideWorld(World& world, TransformManager* transforms, NamedDatabaseManager* databases,
                             GameCallLog* calls)
    : m_world(world), m_prefabs(world.GetPrefabManager()), m_entities(world.GetEntityManager()),
      m_transforms(transforms), m_databases(databases), m_calls(calls)
{
}

// An empty name is turned away before the lookup. The error text is received and dropped, so a
// failed lookup shows only as false.
bool GameRideWorld::HasPrefab(const fStringA& name)
{
    fStringA error;
    return m_prefabs && name.Length() != 0 && m_prefabs->FindPrefab(name, &error) != nullptr;
}

EntityID GameRideWorld::QueueCreateEntity(const Game::Rides::RideEntityRequest& request)
{
    Prefabs::EntityCreateParams p;
    p.prefabName = request.prefab;
    p.entityName = request.entityName;
    // The same token is later handed to HaveRequestsCompleted to learn whether this creation is
    // done.
    p.token = request.token;
    p.transformParent = request.parent;
    p.orientation = request.transform.orientation;
    p.position = request.transform.position;
    p.hasTransform = 1;
    p.useTransform = 1;
    p.localSpace = 1;
    p.preassignedId = request.preassigned;
    // The id is taken ahead so the token and the gates can carry it at once.
    return QueueGameEntity(m_prefabs, m_entities, p);
}

// Without an entity manager the answer is kNoRequest, which HaveRequestsCompleted reports as
// completed, so a caller that polls does not wait forever.
int64_t GameRideWorld::TakeRequestToken()
{
    return m_entities ? int64_t(m_entities->TakeRequestToken()) : Game::Rides::kNoRequest;
}

bool GameRideWorld::HaveRequestsCompleted(int64_t token)
{
    // The sentinel is tested before the cast to unsigned, so kNoRequest never reaches the entity
    // manager as a real token.
    return token == Game::Rides::kNoRequest || !m_entities || m_entities->HaveRequestsCompleted(uint64_t(token));
}

void GameRideWorld::DestroyEntity(EntityID entity)
{
    if (m_entities && entity != kNoEntity)
        m_entities->DestroyEntity(entity);
}

void GameRideWorld::SetLocalTransform(EntityID entity, const fTransformQ& transform)
{
    // An entity that has no transform slot is skipped, and the transform is not kept for later:
    // the caller has to set it again once the slot exists.
    if (m_transforms && entity != kNoEntity && m_transforms->FindSlot(entity) != kNoTransform)
        m_transforms->SetLocalTransform(entity, transform);
}

// Returns a copy, so no caller holds a pointer into the transform manager. An entity without a
// transform gives the identity, which the caller cannot tell from a real identity transform.
fTransformQ GameRideWorld::GetLocalTransform(EntityID entity)
{
    const fTransformQ* t = m_transforms && entity != kNoEntity ? m_transforms->GetLocalTransform(entity) : nullptr;
    return t ? *t : Game::Rides::IdentityTransform();
}

fTransformQ GameRideWorld::GetWorldTransform(EntityID entity)
{
    // Starts as the identity because the outcome of FindWorldTransform is not looked at: if it
    // writes nothing, the identity is what the caller gets.
    fTransformQ world = Game::Rides::IdentityTransform();
    if (m_transforms && entity != kNoEntity)
        m_transforms->FindWorldTransform(entity, world);
    return world;
}

EntityID GameRideWorld::FindEntityByPath(EntityID from, const char* path) { return m_world.FindEntityByPath(from, path); }

void GameRideWorld::SetHidden(EntityID entity, bool hidden)
{
    // Counts requests, not real changes: hiding the same entity twice adds two, and a call with
    // kNoEntity counts as well. Relaxed order is enough for a tally that guards no other data.
    m_hiddenChanges.fetch_add(1, std::memory_order_relaxed);
    if (m_calls)
        m_calls->Record("SceneGraphObject", hidden ? "ModifyFlags(hidden, set)" : "ModifyFlags(hidden, clear)");
    // Set and clear go through the same call with the same bit; without a flag target the request
    // stays a count and a call log entry.
    if (m_renderFlags && entity != kNoEntity)
        m_renderFlags->ModifyFlags(entity, kHiddenRenderFlag, hidden, true);
}

namespace
{
// A "Rides" statement kept for many rides (the scenery statement's reset, bind and step).
class GameRidesRowQuery final : public Game::Rides::RideRowQuery
{
public:
    explicit GameRidesRowQuery(Game::PlacementLib::SceneryStatementRef query) : m_query(std::move(query)) {}
    // Real and Int read the row this call stepped to, so call it first and read columns only after
    // it returned true. Each new parameter replaces the row before it.
    bool Run(const fStringA& parameter) override { return m_query->Run(parameter); }
    double Real(int32_t column) const override { return m_query->Real(column); }
    int64_t Int(int32_t column) const override { return m_query->Int(column); }

private:
    Game::PlacementLib::SceneryStatementRef m_query;
};
} // namespace

// Null stands for a missing statement as well as a failed allocation, so callers need one test.
// The caller owns the query and can run it for many parameters, where QueryRides looks the
// statement up again on each call.
std::unique_ptr<Game::Rides::RideRowQuery> GameRideWorld::OpenRidesQuery(const char* statement)
{
    NamedDatabase* rides = m_databases ? m_databases->FindDatabase(fStringA("Rides")) : nullptr;
    Game::PlacementLib::SceneryStatementRef query = Game::PlacementLib::SceneryStatement::Find(rides, statement);
    if (!query)
        return nullptr;
    return std::unique_ptr<Game::Rides::RideRowQuery>(new (std::nothrow) GameRidesRowQuery(std::move(query)));
}

bool GameRideWorld::QueryRides(const char* statement, const fStringA& parameter, fStringA& out)
{
    // Cleared before anything can fail, so a false return leaves an empty string and not an older
    // answer. For the same reason parameter and out must not be the same string.
    out = fStringA();
    NamedDatabase* rides = m_databases ? m_databases->FindDatabase(fStringA("Rides")) : nullptr;
    Game::PlacementLib::SceneryStatementRef query = Game::PlacementLib::SceneryStatement::Find(rides, statement);
    if (!query || !query->Run(parameter))
        return false;
    // Only the first column of the first row is handed back.
    out = query->Text(0);
    return true;
}

#include "Src/Game/Rides/FlatRideComponentManager.h"
#include "Src/Game/Rides/RideAccessPointComponentManager.h"
#include "Src/Game/Rides/RideComponentManager.h"
#include "Src/Game/Rides/RideEINComponentManager.h"
#include "Src/Game/Rides/RideGuestDestinationComponentManager.h"
#include "Src/Game/Rides/RideStationComponentManager.h"
#include "Src/Game/Rides/StationGuestListComponentManager.h"
#include "Src/Game/Rides/StationLayoutComponentManagers.h"
#include "Src/Game/Rides/StationNavigationComponentManager.h"
#include "Src/Game/World/GameStationWorld.h"
#include "Src/Game/World/GameWorld.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"

#include <new>

void GameWorld::InitialiseRides()
{
    GameWorldManagers& m = m_gameManagers;
    // A world with neither manager gets no ride world, and the station links and access point
    // links below are not made either.
    if (!m.flatRide && !m.rideStation)
        return;
    // Can be null in a world without a "Transform" manager; the ride world and the parent lookup
    // below both test for that.
    auto* transforms = static_cast<TransformManager*>(FindComponentManagerByName(*GetComponentManagers(), "Transform"));
    m_rideWorld = new (std::nothrow) GameRideWorld(*this, transforms, m_options.databases, m_options.calls);
    // The cast is checked, so a "SceneGraphObject" manager of another type leaves the render flags
    // unset and hidden changes are only recorded.
    if (m_rideWorld)
        if (auto* sceneGraph = dynamic_cast<SceneGraphObjectComponentManager*>(
                FindComponentManagerByName(*GetComponentManagers(), "SceneGraphObject")))
            m_rideWorld->SetRenderFlags(m_rideRenderFlags =
                                            new (std::nothrow) Game::SceneryLib::Editor::SceneGraphRenderFlags(sceneGraph));
    if (m.rideStation)
    {
        m.rideStation->SetServices(m_rideWorld);
        m.rideStation->SetLinks(GetMessageManager(), m.attractionOpenState, m.ride);
    }
    if (m.flatRide)
    {
        m.flatRide->SetServices(m_rideWorld);
        m.flatRide->SetLinks(GetMessageManager(), m.attractionOpenState, m.rideStation, m.ride);
    }
    if (m.ride)
        m.ride->SetStations(m.rideStation);
    // Has to come after m_rideWorld is created, because the guest destinations are linked to it in
    // there.
    InitialiseStations();
    // Registered with the world's own area lines, after them.
    if (m_rideWorld && m.flatRide)
    {
        // Held through the ride world's plain pointer, which does not delete it; DropRides does.
        auto* log = new (std::nothrow) Game::Rides::RideParkAreaLog(
            m.flatRide, m.rideStation, std::make_unique<Game::Supports::TubeSupportParkLog>(m.tubeSupport));
        if (log)
        {
            log->SetStationLinks(m.stationGuestList, m.stationNavigation, m.rideEIN, m.guestDestination);
            log->SetReactionStats(m.guestOnRideReactionsStatsCollector);
            log->SetBrain(m.guestBrain);
            log->SetWalkers(m.guestOnNavSpline, transforms);
        }
        m_rideWorld->SetParkLog(log);
    }
    if (m.rideAccessPoint)
    {
        m.rideAccessPoint->SetDestinations(m.guestDestination);
        // The lookup keeps its own copy of the pointer since it is called long after this function
        // returned. An entity without a slot answers kNoEntity.
        m.rideAccessPoint->SetParentLookup([transforms](EntityID e) {
            return transforms && transforms->FindSlot(e) != kNoTransform ? transforms->GetParentEntity(e) : kNoEntity;
        });
    }
}

// The stations' guest lists, places, routes and ratings: their script calls and the guests'
// components go through the station world; motion graphs do not run in the park, so no ride
// gets a guest driver.
void GameWorld::InitialiseStations()
{
    GameWorldManagers& m = m_gameManagers;
    // The station world keeps a reference to m, not a copy, so it sees the manager pointers as
    // they stand at each call.
    m_stationWorld = new (std::nothrow) GameStationWorld(*this, m, m_locomotionSettings);
    if (m.stationGuestList)
        m.stationGuestList->SetServices(m_stationWorld);
    if (m.rideGuestDestination)
        m.rideGuestDestination->SetLinks(m_rideWorld, m.guestDestination);
    if (m.rideEIN)
        m.rideEIN->SetLinks(GetMessageManager(), m.guestDestination, nullptr);
    if (m.rideNavigation)
        m.rideNavigation->SetLinks(m.stationNavigation, m.stationGuestList, m_stationWorld);
    if (m.trackStationLayout)
    {
        m.trackStationLayout->SetLinks(m.stationNavigation, m.stationGuestList, m_stationWorld);
        // Copied into locals so that the lookups below capture the managers themselves and not
        // this world.
        Game::Rides::RideStationComponentManager* stations = m.rideStation;
        Entity::EntityManagerImpl* entities = GetEntityManager();
        // Read once and captured by value; the lookup goes on using the number taken here.
        const uint32_t feature = m.trackStationLayout->NavigationFeature();
        m.trackStationLayout->SetLookups(
            // A station's components come in no fixed order: before its "RideStation" entry exists its
            // guest list names the same ride.
            [stations, list = m.stationGuestList](EntityID station) {
                // The ride station entry wins and the guest list is asked only when it has none.
                // With no entry for station 7 but a guest list record naming ride 40, the answer
                // is 40; with neither it is kNoEntity.
                EntityID ride = stations ? stations->RideOfEntry(station) : kNoEntity;
                Game::Rides::StationRecord record;
                if (ride == kNoEntity && list && list->GetStation(station, record))
                    ride = record.ride;
                return ride;
            },
            [entities, feature](EntityID station) { return entities && entities->EntityProvidesFeature(station, feature); });
        Game::Rides::RideComponentManager* rides = m.ride;
        // Hands out a copy of the ride's trains, or an empty list without a ride manager.
        m.trackStationLayout->SetTrainLookup(
            [rides](EntityID ride) { return rides ? rides->Record(ride).trains : std::vector<EntityID>(); });
    }
}

// Undoes InitialiseRides and InitialiseStations, station side first. Each pointer is cleared after
// its delete, so a second call does nothing.
void GameWorld::DropRides()
{
    GameWorldManagers& m = m_gameManagers;
    if (m_stationWorld)
    {
        if (m.stationGuestList)
            m.stationGuestList->SetServices(nullptr);
        // This manager holds the ride world, not the station world, and must let go of it before
        // the delete further down.
        if (m.rideGuestDestination)
            m.rideGuestDestination->SetLinks(nullptr, m.guestDestination);
        if (m.rideNavigation)
            m.rideNavigation->SetLinks(m.stationNavigation, m.stationGuestList, nullptr);
        if (m.trackStationLayout)
        {
            m.trackStationLayout->SetLinks(m.stationNavigation, m.stationGuestList, nullptr);
            // The lookups hold raw manager pointers, so they are dropped together with the
            // services.
            m.trackStationLayout->SetLookups(nullptr, nullptr);
            m.trackStationLayout->SetTrainLookup(nullptr);
        }
        delete m_stationWorld;
        m_stationWorld = nullptr;
    }
    if (!m_rideWorld)
        return;
    if (m.rideStation)
        m.rideStation->SetServices(nullptr);
    if (m.flatRide)
        m.flatRide->SetServices(nullptr);
    // Fetched before the ride world that stores it is deleted, and taken off the world's list
    // before its own delete, so the list never holds a dead line.
    if (ParkAreaLog* log = m_rideWorld->ParkLog())
    {
        RemoveParkAreaLog(log);
        delete log;
    }
    delete m_rideWorld;
    m_rideWorld = nullptr;
    // Goes after the ride world, which points to it. It is made only when a ride world exists, so
    // the early return above leaves none behind.
    delete m_rideRenderFlags;
    m_rideRenderFlags = nullptr;
}
