// Station gates, places and the routes between them.
#include "Src/Game/Rides/StationNavigationComponentManager.h"

#include "Src/Game/Rides/Messages/RideMessages.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "simulation/pathfinding/PathFinderComponentManager.h"

#include <atomic>

namespace Game::Rides
{
namespace
{
// Shared by all instances. While set, it makes every station count as ready, whatever its own
// routesEnabled says.
std::atomic<bool> g_allStationsReady{false};

// Releases the task mutex on every way out of a scope, including the early returns and continues
// below.
struct NavigationHold
{
    explicit NavigationHold(fTaskMutex& m) : mutex(m) { mutex.Lock(); }
    ~NavigationHold() { mutex.Unlock(); }
    fTaskMutex& mutex;
};

PathPoint ToPathPoint(const StandingPosition& p, float radius) { return PathPoint{p[0], p[1], p[2], radius}; }
} // namespace

StationNavigationComponentManager::StationNavigationComponentManager()
    : ComponentManagerBase(fStringA("StationNavigation"))
{
}

StationNavigationComponentManager::~StationNavigationComponentManager() = default;

void StationNavigationComponentManager::SetAllStationsReady(bool ready) { g_allStationsReady.store(ready); }

void StationNavigationComponentManager::Configure()
{
    // Registered under the same name that the track station layout looks up, so both managers work
    // with one feature id.
    if (ComponentRegistries* registries = GetRegistries())
        AddProvidedFeature(registries->features.FindOrRegister(fStringA("stationnavigation")), false, 0);
}

void StationNavigationComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    if (!m_messaging)
        m_messaging = GetMessagingManager();
    if (set && !m_pathFinder)
        m_pathFinder = dynamic_cast<PathFinderComponentManager*>(set->FindManager(fStringA("PathFinder")));
    if (!m_messaging)
        return;
    if (const MessageTypeInfo* type = m_messaging->FindType(EntranceExitPickedUpPlacedMessage::kCode))
        RegisterMessageHandler(
            type->typeIndex,
            Messaging::MakeReceiver([this](const Messaging::MessageBatch& b) { OnEntranceExitPickedUpPlaced(b); }),
            Messaging::ReceiverKind::Main);
}

void StationNavigationComponentManager::Shutdown()
{
    // Routes are cancelled while the stations still list their places, because CancelRoutes finds
    // the stored paths through placeOrder. Clearing the maps first would leave requests open in
    // the path finder.
    NavigationHold hold(m_lock);
    for (auto& [station, s] : m_stations)
    {
        CancelRoutes(station, s, kEntranceRoute);
        CancelRoutes(station, s, kExitRoute);
    }
    m_stations.clear();
    m_placeStation.clear();
    m_requests.clear();
}

bool StationNavigationComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    // The specification is a single byte. Without one the station starts with its routes disabled.
    for (const auto& row : batch)
        AddStation(row.entity, row.spec ? *static_cast<const uint8_t*>(row.spec) : 0);
    return true;
}

void StationNavigationComponentManager::AddStation(EntityID station, uint8_t routesEnabled)
{
    NavigationHold hold(m_lock);
    // Creates the entry or updates the one SetPlaces has already made, so places that arrive
    // before this component are kept.
    m_stations[station].routesEnabled = routesEnabled;
}

void StationNavigationComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    NavigationHold hold(m_lock);
    for (EntityID station : entities)
    {
        auto it = m_stations.find(station);
        if (it == m_stations.end())
            continue;
        // Cancelling comes before ForgetPlaces, which empties the place order that the cancelling
        // walks through.
        CancelRoutes(station, it->second, kEntranceRoute);
        CancelRoutes(station, it->second, kExitRoute);
        ForgetPlaces(it->second);
        m_stations.erase(it);
    }
}

// Call with m_lock held and after CancelRoutes: it clears the places and their way back to the
// station, but not the stored routes.
void StationNavigationComponentManager::ForgetPlaces(Station& s)
{
    for (EntityID place : s.placeOrder)
        m_placeStation.erase(place);
    s.placeOrder.clear();
    s.places.clear();
}

void StationNavigationComponentManager::SetPlaces(EntityID station, const std::vector<StationPlace>& places)
{
    NavigationHold hold(m_lock);
    // Creates the station when it is not known yet, so the layout managers may publish before the
    // station component is added. An empty list just removes the old places and their routes.
    Station& s = m_stations[station];
    if (!s.placeOrder.empty())
    {
        CancelRoutes(station, s, kEntranceRoute);
        CancelRoutes(station, s, kExitRoute);
        ForgetPlaces(s);
    }
    for (const StationPlace& p : places)
    {
        // A place listed twice keeps its first slot in the order but takes the positions of its
        // last entry. One slot for each place also means one query for each place.
        if (!s.places.count(p.place))
            s.placeOrder.push_back(p.place);
        s.places[p.place] = p.positions;
        m_placeStation[p.place] = station;
    }
    // Gates and places can come in either order. A gate placed earlier gets its routes here, and
    // one placed later gets them from the gate message.
    if (s.entrance != kNoEntity)
        PlanRoutes(station, s, kEntranceRoute);
    if (s.exit != kNoEntity)
        PlanRoutes(station, s, kExitRoute);
}

// Puts all places of a station into one request with one query each, so 24 places make 24 queries
// under a single id. Entrance routes run from the gate to the place, exit routes from the place to
// the gate. Call with m_lock held and the gate's position already set.
void StationNavigationComponentManager::PlanRoutes(EntityID station, Station& s, int32_t kind)
{
    if (!m_pathFinder || s.placeOrder.empty())
        return;
    auto* request = new PathRequest;
    OpenRequest open;
    open.kind = kind;
    open.station = station;
    for (EntityID place : s.placeOrder)
    {
        PathQuery q;
        // All standing positions of a place go into the same query as alternative ends, so a place
        // gets a single path however many positions it has.
        for (const StandingPosition& p : s.places[place])
        {
            if (kind == kEntranceRoute)
                q.goals.PushBack(ToPathPoint(p, 0.0f));
            else
                q.starts.PushBack(ToPathPoint(p, 0.0f));
        }
        if (kind == kEntranceRoute)
            q.starts.PushBack(ToPathPoint(s.entrancePosition, kEntranceStartRadius));
        else
            q.goals.PushBack(ToPathPoint(s.exitPosition, kExitGoalRadius));
        request->queries.PushBack(q);
        // Slot i here belongs to query i, and OnPathRequestComplete relies on that to hand result
        // i to the right place.
        open.places.push_back(place);
    }
    // m_lock stays held from the queueing until the id is recorded. A completion on another thread
    // waits for it and so finds the request in m_requests.
    const int32_t id =
        PathFinder::QueueRequest(*m_pathFinder, station, this, fSharedHandle<PathRequest>::Make(request));
    m_requests[id] = std::move(open);
}

// Drops both the finished routes of this kind and the requests still under way. Routes of the
// other kind stay, so moving the exit does not disturb the way in.
void StationNavigationComponentManager::CancelRoutes(EntityID station, Station& s, int32_t kind)
{
    for (EntityID place : s.placeOrder)
        m_routes[kind].erase(place);
    for (auto it = m_requests.begin(); it != m_requests.end();)
    {
        if (it->second.station == station && it->second.kind == kind)
        {
            if (m_pathFinder)
                PathFinder::CancelRequest(*m_pathFinder, PathQueue_FindPaths, it->first);
            // Once the id is gone from m_requests, a result that still arrives for it is ignored.
            it = m_requests.erase(it);
        }
        else
            ++it;
    }
}

void StationNavigationComponentManager::OnPathRequestComplete(int32_t id, fSharedHandle<PathRequestResult>& result)
{
    NavigationHold hold(m_lock);
    auto it = m_requests.find(id);
    // An unknown id belongs to a request that was cancelled or already finished, and its result
    // must not overwrite newer routes.
    if (it == m_requests.end() || !result)
        return;
    // Without a graph there is nothing to store. The places stay without routes of this kind until
    // new places or a gate message plan them again.
    if (result->status == PathRequestStatus_NoGraph)
    {
        m_requests.erase(it);
        return;
    }
    // With any other status the request stays open, so that a later completion or a cancel can
    // still find it.
    if (result->status != PathRequestStatus_Ran)
        return;
    const OpenRequest& open = it->second;
    auto s = m_stations.find(open.station);
    if (s != m_stations.end() && !m_placeStation.empty())
    {
        const bool gatePlaced = open.kind == kEntranceRoute ? s->second.entrance != kNoEntity : s->second.exit != kNoEntity;
        const fArray<PathResultEntry>& entries = result->results.entries;
        // Only found paths are stored. If places A, B and C come back as found, not found and
        // found, then A and C get routes and RouteCount gives 2. The loop stops at the shorter of
        // the two lists.
        for (size_t i = 0; gatePlaced && i < open.places.size() && i < entries.Count(); ++i)
            if (entries[i].status == PathStatus_Found && entries[i].path)
                m_routes[open.kind][open.places[i]] = entries[i].path;
    }
    m_requests.erase(it);
}

void StationNavigationComponentManager::OnEntranceExitPickedUpPlaced(const Messaging::MessageBatch& batch)
{
    NavigationHold hold(m_lock);
    for (uint64_t k = 0; k < batch.Count(); ++k)
    {
        if (batch[k]->code != EntranceExitPickedUpPlacedMessage::kCode)
            continue;
        const auto* msg = static_cast<const EntranceExitPickedUpPlacedMessage*>(batch[k]);
        auto it = m_stations.find(msg->rideStationID);
        if (it == m_stations.end())
            continue;
        Station& s = it->second;
        const bool entrance = msg->placeableType == kPlaceableEntrance;
        // Other placeable types are passed over, so that they are not taken for an exit.
        if (!entrance && msg->placeableType != kPlaceableExit)
            continue;
        const int32_t kind = entrance ? kEntranceRoute : kExitRoute;
        EntityID& gate = entrance ? s.entrance : s.exit;
        if (msg->messageType == kGatePlaced)
        {
            gate = msg->entityID;
            // The position must be stored before PlanRoutes, which reads it as the gate end of
            // each query.
            StandingPosition& at = entrance ? s.entrancePosition : s.exitPosition;
            at = {msg->vNavTarget[0], msg->vNavTarget[1], msg->vNavTarget[2]};
            // A gate placed again replaces its routes.
            CancelRoutes(msg->rideStationID, s, kind);
            PlanRoutes(msg->rideStationID, s, kind);
        }
        else if (msg->messageType == kGatePickedUp)
        {
            // Clearing the gate also keeps SetPlaces from planning towards the old position, which
            // stays stored.
            gate = kNoEntity;
            CancelRoutes(msg->rideStationID, s, kind);
        }
    }
}

bool StationNavigationComponentManager::IsStationReady(EntityID station)
{
    // Tested before the lock, so no lock is taken while the flag is set. Relaxed order is enough
    // because no other data is handed over through the flag.
    if (g_allStationsReady.load(std::memory_order_relaxed))
        return true;
    NavigationHold hold(m_lock);
    auto it = m_stations.find(station);
    return it != m_stations.end() && it->second.routesEnabled != 0;
}

EntityID StationNavigationComponentManager::GetStationOfPlace(EntityID place)
{
    NavigationHold hold(m_lock);
    auto it = m_placeStation.find(place);
    return it == m_placeStation.end() ? kNoEntity : it->second;
}

// Gives an empty handle when the place has no finished route, belongs to no station, or its
// station is not ready. Routes are stored even while a station is disabled and are handed out once
// it becomes ready.
fSharedHandle<ComputedPath> StationNavigationComponentManager::Route(EntityID place, int32_t kind)
{
    fSharedHandle<ComputedPath> route;
    EntityID station = kNoEntity;
    {
        NavigationHold hold(m_lock);
        auto it = m_routes[kind].find(place);
        auto of = m_placeStation.find(place);
        if (it == m_routes[kind].end() || of == m_placeStation.end())
            return fSharedHandle<ComputedPath>();
        // The copied handle keeps the path alive if the route is cancelled after the lock is
        // released.
        route = it->second;
        station = of->second;
    }
    // Asked outside the block above because IsStationReady takes m_lock itself.
    return IsStationReady(station) ? route : fSharedHandle<ComputedPath>();
}

fSharedHandle<ComputedPath> StationNavigationComponentManager::GetEntranceRoute(EntityID place)
{
    return Route(place, kEntranceRoute);
}

fSharedHandle<ComputedPath> StationNavigationComponentManager::GetExitRoute(EntityID place)
{
    return Route(place, kExitRoute);
}

fSharedHandle<PathGraph> StationNavigationComponentManager::GetStationPathGraph(EntityID station)
{
    return m_pathFinder ? m_pathFinder->FindGraph(station) : fSharedHandle<PathGraph>();
}

// The order is that of the last SetPlaces, with repeated places left out.
std::vector<EntityID> StationNavigationComponentManager::PlacesOf(EntityID station)
{
    NavigationHold hold(m_lock);
    auto it = m_stations.find(station);
    return it == m_stations.end() ? std::vector<EntityID>() : it->second.placeOrder;
}

uint32_t StationNavigationComponentManager::RouteCount(EntityID station, int32_t kind)
{
    NavigationHold hold(m_lock);
    auto it = m_stations.find(station);
    if (it == m_stations.end())
        return 0;
    uint32_t n = 0;
    // Counts stored routes whether or not the station is ready, so the number can be above 0 while
    // GetEntranceRoute still gives nothing.
    for (EntityID place : it->second.placeOrder)
        n += m_routes[kind].count(place) ? 1 : 0;
    return n;
}

uint32_t StationNavigationComponentManager::OpenRequestCount(EntityID station)
{
    NavigationHold hold(m_lock);
    uint32_t n = 0;
    // Counts requests, not places, and both kinds together: a station waiting for its entrance and
    // exit routes gives 2.
    for (const auto& [id, r] : m_requests)
        n += r.station == station ? 1 : 0;
    return n;
}

int32_t StationNavigationComponentManager::LookupComponentID(const ComponentRegistry& registry)
{
    return registry.FindIdByName("StationNavigation");
}

} // namespace Game::Rides
