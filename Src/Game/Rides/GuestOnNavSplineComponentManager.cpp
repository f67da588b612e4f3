// Guests walking station routes: route choice, path requests, the frame step and the batched
// script callbacks.
#include "Src/Game/Rides/GuestOnNavSplineComponentManager.h"

#include "Src/Game/Crowd/FastRandomState.h"
#include "Src/Game/Crowd/GroundTransforms.h"
#include "Src/Game/Rides/StationRouteProfile.h"
#include "simulation/pathfinding/PathFinderComponentManager.h"

#include <cmath>

namespace Game::Rides
{
namespace
{
using Game::Crowd::Compose;
using Game::Crowd::Inverse;
using Game::Crowd::QuatConjugate;
using Game::Crowd::QuatMultiply;
using Game::Crowd::QuatRotate;
using Game::Crowd::YawFacing;

// Walks guests along a station's entrance and exit routes. Setting a route type puts the guest at
// the route's start and queues a request for a path with sideways offsets; OnPathResult stores the
// answer in the guest's route record. Update then steps walkState: 0 walks to the start line, 1
// waits there for the path, 2 follows it and 3 walks to the target at the route's end. Guests that
// start waiting, get their path or arrive are gathered in a batch for the scripts. m_lock guards
// the maps, and methods ending in Locked expect the caller to hold it.
constexpr float kStartLineGap = 1.0f / 128.0f;
constexpr float kStartLineLevel = 0.0625f;

float ClampSymmetric(float x, float bound) { return x < -bound ? -bound : (x > bound ? bound : x); }

// The point expressed in the frame.
fVector3 IntoFrame(const fTransformQ& frame, const fVector3& p)
{
    // Turning by the conjugate undoes the frame's rotation only for a unit quaternion. In an
    // unrotated frame at (10, 0, 0), the point (12, 0, 3) becomes (2, 0, 3); OutOfFrame is the
    // reverse.
    const fVector3 d(p.X() - frame.position.X(), p.Y() - frame.position.Y(), p.Z() - frame.position.Z());
    return QuatRotate(QuatConjugate(frame.orientation), d);
}

fVector3 OutOfFrame(const fTransformQ& frame, const fVector3& p)
{
    const fVector3 r = QuatRotate(frame.orientation, p);
    return fVector3(frame.position.X() + r.X(), frame.position.Y() + r.Y(), frame.position.Z() + r.Z());
}

// The sideways spread a station allows between two points: its path graph's off-mesh distance.
float StationSpread(StationRouteFace* stations, EntityID station, const fVector3& a, const fVector3& b)
{
    // Without stations or a path graph the spread is 0, which makes the sideways bound 0 as well
    // and keeps the requested path on the centre line.
    if (!stations)
        return 0.0f;
    const fSharedHandle<PathGraph> graph = stations->GetStationPathGraph(station);
    if (!graph)
        return 0.0f;
    return graph->OffMeshDistance(fVector4(a.X(), a.Y(), a.Z(), 0.0f), fVector4(b.X(), b.Y(), b.Z(), 0.0f)).X();
}
} // namespace

// The position is the midpoint of two samples, one half window before and one after the distance,
// so the frame cuts corners smoothly. With a half window of 0.5 at a right-angle corner at the
// origin, samples (0, 0, -0.5) and (0.5, 0, 0) give (0.25, 0, -0.25). The heading uses only X and
// Z of the segment, so the frame stays upright on slopes.
fTransformQ RouteFrameAt(const ComputedPath& path, float distance)
{
    const float h = path.tangentHalfWindow;
    const fVector4 a = path.SamplePosition(distance - h);
    const fVector4 b = path.SamplePosition(distance + h);
    const fVector4 d = path.SampleSegment(distance);
    return fTransformQ{YawFacing(d.X(), d.Z()),
                       fVector3(0.5f * (a.X() + b.X()), 0.5f * (a.Y() + b.Y()), 0.5f * (a.Z() + b.Z()))};
}

GuestOnNavSplineComponentManager::GuestOnNavSplineComponentManager() : ComponentManagerBase("GuestOnNavSpline")
{
    m_listener.owner = this;
}

GuestOnNavSplineComponentManager::~GuestOnNavSplineComponentManager() = default;

void GuestOnNavSplineComponentManager::Shutdown()
{
    m_lock.Lock();
    // Update copies the runner under the same lock, so a step that takes the lock after this calls
    // no scripts.
    m_runner = nullptr;
    m_lock.Unlock();
}

bool GuestOnNavSplineComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        // An entry without a spec gets no record, and the batch still succeeds.
        if (!batch[i].spec)
            continue;
        const GuestOnNavSplineSpec& spec = *static_cast<const GuestOnNavSplineSpec*>(batch[i].spec);
        const EntityID guest = batch[i].entity;
        m_lock.Lock();
        GuestRecord& g = m_guests[guest];
        // Resets whatever an earlier record held. The place and formation target have to be filled
        // in before SetRouteTypeLocked, which reads both to choose the route and its target.
        g = GuestRecord{};
        g.place = spec.place;
        for (int k = 0; k < 3; ++k)
            g.formationTarget[k] = spec.formationTarget[k];
        m_routes[guest].walkSpeed = spec.walkSpeed;
        // The result is ignored: if the station lacks the first route, the guest is still added,
        // but idle with RouteType_NoRoute.
        SetRouteTypeLocked(guest, spec.firstRouteType);
        m_lock.Unlock();
    }
    return true;
}

void GuestOnNavSplineComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    m_lock.Lock();
    for (uint64_t i = 0; i < entities.Count(); ++i)
    {
        // A request still in flight finds no route record and is dropped when it arrives.
        if (m_guests.erase(entities[i]) != 0 && m_transforms)
            m_transforms->LeaveStation(entities[i]);
        m_routes.erase(entities[i]);
        m_active.erase(entities[i]);
    }
    m_lock.Unlock();
}

bool GuestOnNavSplineComponentManager::SetRouteType(EntityID guest, int32_t type)
{
    m_lock.Lock();
    const bool result = SetRouteTypeLocked(guest, type);
    m_lock.Unlock();
    return result;
}

void GuestOnNavSplineComponentManager::SetWalkSpeed(EntityID guest, float speed)
{
    // A guest without a route record gets one, which its first route then uses.
    m_lock.Lock();
    m_routes[guest].walkSpeed = speed;
    m_lock.Unlock();
}

// Requests are keyed by id, so finding a guest's own takes a walk over the whole map. Once its id
// is erased, a late answer finds no entry in OnPathResult and can't put an old path on a new
// route.
void GuestOnNavSplineComponentManager::ForgetRequestsLocked(EntityID guest)
{
    for (auto it = m_requests.begin(); it != m_requests.end();)
    {
        if (it->second != guest)
        {
            ++it;
            continue;
        }
        if (m_pathFinder)
            PathFinder::CancelRequest(*m_pathFinder, PathQueue_OffsetPaths, it->first);
        it = m_requests.erase(it);
    }
}

bool GuestOnNavSplineComponentManager::SetRouteTypeLocked(EntityID guest, int32_t type)
{
    auto gi = m_guests.find(guest);
    if (gi == m_guests.end())
        return false;
    GuestRecord& g = gi->second;
    // Asking for the current type again succeeds without restarting the walk. Arrival sets the
    // type back to RouteType_NoRoute, which is what lets a guest take the same route a second
    // time.
    if (type == g.routeType)
        return true;
    RouteRecord& r = m_routes[guest];
    // Whatever route the guest had, its path and the answers still on their way belong to it.
    r.path.Release();
    r.route.Release();
    ForgetRequestsLocked(guest);

    bool result = true;
    const EntityID station = m_stations ? m_stations->GetStationOfPlace(g.place) : kNoEntity;
    if (type == RouteType_EntranceToTarget || type == RouteType_TargetToExit)
    {
        const bool entrance = type == RouteType_EntranceToTarget;
        fSharedHandle<ComputedPath> route;
        if (m_stations)
            route = entrance ? m_stations->GetEntranceRoute(g.place) : m_stations->GetExitRoute(g.place);
        if (!route)
        {
            // A missing route doesn't keep the previous one: that is already released, so the
            // guest ends up inactive and the caller gets false.
            type = RouteType_NoRoute;
            result = false;
        }
        else
        {
            const float length = route->totalLength;
            const fTransformQ startFrame = RouteFrameAt(*route, 0.0f);
            const fTransformQ endFrame = RouteFrameAt(*route, length);
            const float w = StationSpread(m_stations, station, startFrame.position, endFrame.position);
            // Sideways offsets are held to the smaller of the station's spread and
            // kMaxLateralOffset.
            const float bound = w < kMaxLateralOffset ? w : kMaxLateralOffset;

            // Stands in for the guest's transform when there is no transform service. Otherwise
            // the guest enters the station first, and only then is its local transform read and
            // compared with the route's frames.
            fTransformQ local{fQuaternion::Identity(), startFrame.position};
            if (m_transforms && station != kNoEntity)
                m_transforms->EnterStation(guest, station);
            if (m_transforms)
                m_transforms->LocalTransform(guest, local);
            StationRouteProfileDesc profile;
            r.walked = 0.0f;
            r.walkState = 0;
            r.route = route;
            if (entrance)
            {
                // Onto the start line: behind it, level with it and no further out than 1 m.
                fVector3 d = IntoFrame(startFrame, local.position);
                if (d.Z() > -kStartLineGap || std::fabs(d.Y()) > kStartLineLevel || std::fabs(d.X()) > kMaxLateralOffset)
                {
                    // A guest at (1.4, 0, 0.5) in the start frame is put at (1, 0, -1/128), facing
                    // along the route. One already further behind keeps its Z, so (1.4, 0, -2)
                    // goes to (1, 0, -2) if it is moved at all.
                    d = fVector3(ClampSymmetric(d.X(), 1.0f), 0.0f, d.Z() < -kStartLineGap ? d.Z() : -kStartLineGap);
                    if (m_transforms)
                        m_transforms->SetLocalTransform(guest,
                                                        fTransformQ{startFrame.orientation, OutOfFrame(startFrame, d)});
                }
                r.lateralOffset = ClampSymmetric(d.X(), bound);
                r.target[0] = r.target[1] = r.target[2] = 0.0f;
                // copysign puts the spread on the side the guest starts from, so its path doesn't
                // cross the centre line on the way to it.
                const float y = std::copysign(Game::FastRandomState::Draw() * w, r.lateralOffset);
                // Each pair is a distance and a sideways offset. With a lateral offset of 0.4, y
                // of 0.25 and a route 20 long, the profile asks for 0.4 at 0, 0.25 at 5 and at 15,
                // and 0 at the end.
                profile.fromStart = {{0.0f, r.lateralOffset}, {5.0f, y}};
                profile.fromEnd = {{0.0f, 0.0f}, {5.0f, y}};
            }
            else
            {
                // An exit walk starts on the centre line just behind the start, wherever the guest
                // stood before.
                if (m_transforms)
                    m_transforms->SetLocalTransform(
                        guest, fTransformQ{startFrame.orientation,
                                           OutOfFrame(startFrame, fVector3(0.0f, 0.0f, -kStartLineGap))});
                r.lateralOffset = 0.0f;
                for (int k = 0; k < 3; ++k)
                    r.target[k] = g.formationTarget[k];
                // The path can only end within the bound; walkState 3 covers what is left. For a
                // formation target of (0.8, 0, 1.5) and a bound of 0.5, the path ends 0.5 to the
                // side and the guest then walks on to the full target.
                const float endOffset = ClampSymmetric(g.formationTarget[0], bound);
                const float y = Game::FastRandomState::Draw() * w;
                profile.fromStart = {{0.0f, 0.0f}, {5.0f, y}};
                profile.fromEnd = {{0.0f, endOffset}, {5.0f, y}};
            }
            ResolvedRouteProfile resolved = ResolveRouteProfile(profile, fSharedHandle<ComputedPath>(route));
            // If no request goes out, the path stays empty and the guest waits at the start line
            // in walkState 1.
            if (m_pathFinder && resolved.route)
            {
                auto* request = new (std::nothrow) OffsetPathsRequest;
                if (request)
                {
                    OffsetPathQuery& q = request->queries.EmplaceBack();
                    q.profile = static_cast<fArray<OffsetProfilePoint>&&>(resolved.points);
                    q.path = resolved.route;
                    const int32_t id = PathFinder::QueueRequest(*m_pathFinder, station, &m_listener,
                                                                fSharedHandle<OffsetPathsRequest>::Make(request));
                    // The id is stored while m_lock is held, so an answer arriving on another
                    // thread waits in OnPathResult until the entry exists. A negative id is not
                    // recorded.
                    if (id >= 0)
                        m_requests[id] = guest;
                }
            }
        }
    }
    // Another type is kept as it is, without a route to walk.
    g.routeType = type;
    // Types other than the entrance and exit ones also count as active, but StepLocked passes over
    // them because they have no route.
    m_active[guest] = type != RouteType_NoRoute ? 1 : 0;
    return result;
}

void GuestOnNavSplineComponentManager::OnPathResult(int32_t id, fSharedHandle<PathRequestResult>& result)
{
    if (!result)
        return;
    const int32_t status = result->status;
    // Any other status leaves the request pending.
    if (status != PathRequestStatus_Ran && status != PathRequestStatus_Cancelled)
        return;
    m_lock.Lock();
    auto it = m_requests.find(id);
    if (it != m_requests.end())
    {
        auto route = m_routes.find(it->second);
        // Only the first entry matters, since each request is queued with a single query. A
        // cancelled or failed search drops the id below and leaves the path empty.
        if (status == PathRequestStatus_Ran && route != m_routes.end() && result->results.entries.Count() != 0 &&
            result->results.entries[0].status == PathStatus_Found && result->results.entries[0].path)
            route->second.path = result->results.entries[0].path;
        m_requests.erase(it);
    }
    m_lock.Unlock();
}

void GuestOnNavSplineComponentManager::StepLocked(float dt, GuestOnNavSplineBatch& batch)
{
    // Arrivals are dealt with after the loop, because SetRouteTypeLocked writes to m_active and
    // releases the route that r is still using.
    std::vector<EntityID> arrived;
    for (auto& [guest, active] : m_active)
    {
        if (!active)
            continue;
        auto ri = m_routes.find(guest);
        if (ri == m_routes.end() || !ri->second.route)
            continue;
        RouteRecord& r = ri->second;
        // The distance the guest may cover in this step: 1.5 per second over 0.04 seconds is 0.06.
        const float g = r.walkSpeed * dt;
        fTransformQ frame;
        // While walking, the frame moves along the found path, which already contains the sideways
        // offsets. Before and after that, the frame stands still at the start or end of the
        // station's own route.
        if (r.walkState == 2 && r.path)
        {
            r.walked += g;
            frame = RouteFrameAt(*r.path, r.walked);
        }
        else if (r.walkState == 3)
            frame = RouteFrameAt(*r.route, r.route->totalLength);
        else
            frame = RouteFrameAt(*r.route, 0.0f);

        fTransformQ local{frame.orientation, frame.position};
        if (m_transforms)
            m_transforms->LocalTransform(guest, local);
        const fVector3 f = IntoFrame(frame, local.position);
        fVector3 b(0.0f, 0.0f, 0.0f);
        // Straight ahead in the frame, kept whenever the guest isn't walking towards a point of
        // its own.
        fVector3 facing(0.0f, 0.0f, 1.0f);
        fVector3 next = f;
        bool move = false;
        switch (r.walkState)
        {
        case 0:
            b = fVector3(r.lateralOffset, 0.0f, 0.0f);
            move = true;
            break;
        case 1:
            b = fVector3(r.lateralOffset, 0.0f, 0.0f);
            next = b;
            if (r.path)
            {
                // The walk itself begins with the next step, as the frame for this one was taken
                // at the route's start.
                r.walkState = 2;
                batch.ready.push_back(guest);
            }
            break;
        case 2:
            // b is still the frame's origin, so the guest is placed exactly on the path and
            // carried along by it.
            next = b;
            // With a path 12 long, 11.98 walked and a step of 0.06, walked becomes 12.04 and the
            // next step heads for the target in the route's end frame.
            if (r.path && r.path->totalLength <= r.walked)
                r.walkState = 3;
            break;
        default:
            b = fVector3(r.target[0], r.target[1], r.target[2]);
            move = true;
            break;
        }
        if (move)
        {
            const fVector3 toward(b.X() - f.X(), b.Y() - f.Y(), b.Z() - f.Z());
            const float distance = std::sqrt(toward.X() * toward.X() + toward.Y() * toward.Y() + toward.Z() * toward.Z());
            // The comparison is strict, so a distance of 0 lands in the other branch and is never
            // divided by. A step at least as long as the remaining distance lands exactly on the
            // point instead of passing it.
            if (g < distance)
            {
                facing = fVector3(toward.X() / distance, toward.Y() / distance, toward.Z() / distance);
                next = fVector3(f.X() + g * facing.X(), f.Y() + g * facing.Y(), f.Z() + g * facing.Z());
            }
            else
            {
                next = b;
                if (r.walkState == 0)
                {
                    batch.waiting.push_back(guest);
                    r.walkState = 1;
                }
                else
                {
                    batch.reached.push_back(guest);
                    arrived.push_back(guest);
                }
            }
        }
        // Half-way from the guest's facing to the wanted one, both in the frame.
        const fQuaternion current = QuatMultiply(QuatConjugate(frame.orientation), local.orientation);
        fQuaternion turned;
        // Half of the remaining turn is made in each step: 80 degrees off becomes 40, then 20,
        // then 10.
        fQuaternion::Slerp(turned, current, YawFacing(facing.X(), facing.Z()), fVector1(0.5f));
        if (m_transforms)
            m_transforms->SetLocalTransform(guest,
                                            fTransformQ{QuatMultiply(frame.orientation, turned), OutOfFrame(frame, next)});
    }
    for (EntityID guest : arrived)
    {
        m_active[guest] = 0;
        // Releases the route and path before the scripts hear of the arrival, so they find the
        // guest idle and ready for a new type.
        SetRouteTypeLocked(guest, RouteType_NoRoute);
    }
}

void GuestOnNavSplineComponentManager::Update()
{
    GuestOnNavSplineBatch batch;
    m_lock.Lock();
    StepLocked(TimeStep(), batch);
    // The copy lets the scripts run after the unlock, where they can call methods such as
    // SetRouteType that take m_lock themselves.
    ScriptBatchRunner runner = m_runner;
    m_lock.Unlock();
    // The scripts run on the main thread; the lock is not held across the wait for them.
    if (!batch.Empty() && runner)
        runner(batch);
}

// For an unknown guest, out is left untouched. A guest without a route record keeps Walker's
// defaults in the walking fields.
bool GuestOnNavSplineComponentManager::Inspect(EntityID guest, Walker& out)
{
    m_lock.Lock();
    auto g = m_guests.find(guest);
    const bool found = g != m_guests.end();
    if (found)
    {
        out = Walker{};
        out.routeType = g->second.routeType;
        out.place = g->second.place;
        for (int k = 0; k < 3; ++k)
            out.formationTarget[k] = g->second.formationTarget[k];
        auto r = m_routes.find(guest);
        if (r != m_routes.end())
        {
            out.walkState = r->second.walkState;
            out.walked = r->second.walked;
            out.walkSpeed = r->second.walkSpeed;
            out.lateralOffset = r->second.lateralOffset;
            out.hasPath = bool(r->second.path);
        }
        auto a = m_active.find(guest);
        out.active = a != m_active.end() && a->second;
    }
    m_lock.Unlock();
    return found;
}

uint64_t GuestOnNavSplineComponentManager::WalkerCount()
{
    m_lock.Lock();
    const uint64_t n = m_guests.size();
    m_lock.Unlock();
    return n;
}

std::vector<std::pair<EntityID, EntityID>> GuestOnNavSplineComponentManager::WalkersAndStations()
{
    std::vector<std::pair<EntityID, EntityID>> out;
    m_lock.Lock();
    out.reserve(m_guests.size());
    // Only active guests are listed, so this can return fewer than WalkerCount, which counts idle
    // ones too.
    for (const auto& [guest, g] : m_guests)
        if (auto a = m_active.find(guest); a != m_active.end() && a->second)
            out.push_back({guest, m_stations ? m_stations->GetStationOfPlace(g.place) : kNoEntity});
    m_lock.Unlock();
    // Sorting by guest makes the order independent of how the map stores its entries; it works on
    // the local copy and needs no lock.
    std::sort(out.begin(), out.end());
    return out;
}

uint64_t GuestOnNavSplineComponentManager::ActiveWalkerCount()
{
    m_lock.Lock();
    uint64_t n = 0;
    for (const auto& [guest, active] : m_active)
        n += active ? 1 : 0;
    m_lock.Unlock();
    return n;
}

uint64_t GuestOnNavSplineComponentManager::PendingRequestCount()
{
    m_lock.Lock();
    // Removing a guest doesn't cancel its request, which stays in this count until its answer
    // arrives.
    const uint64_t n = m_requests.size();
    m_lock.Unlock();
    return n;
}
} // namespace Game::Rides
