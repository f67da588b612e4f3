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

GameRideWorld::GameRideWorld(World& world, TransformManager* transforms, NamedDatabaseManager* databases,
                             GameCallLog* calls)
    : m_world(world), m_prefabs(world.GetPrefabManager()), m_entities(world.GetEntityManager()),
      m_transforms(transforms), m_databases(databases), m_calls(calls)
{
}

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

int64_t GameRideWorld::TakeRequestToken()
{
    return m_entities ? int64_t(m_entities->TakeRequestToken()) : Game::Rides::kNoRequest;
}

bool GameRideWorld::HaveRequestsCompleted(int64_t token)
{
    return token == Game::Rides::kNoRequest || !m_entities || m_entities->HaveRequestsCompleted(uint64_t(token));
}

void GameRideWorld::DestroyEntity(EntityID entity)
{
    if (m_entities && entity != kNoEntity)
        m_entities->DestroyEntity(entity);
}

void GameRideWorld::SetLocalTransform(EntityID entity, const fTransformQ& transform)
{
    if (m_transforms && entity != kNoEntity && m_transforms->FindSlot(entity) != kNoTransform)
        m_transforms->SetLocalTransform(entity, transform);
}

fTransformQ GameRideWorld::GetLocalTransform(EntityID entity)
{
    const fTransformQ* t = m_transforms && entity != kNoEntity ? m_transforms->GetLocalTransform(entity) : nullptr;
    return t ? *t : Game::Rides::IdentityTransform();
}

EntityID GameRideWorld::FindEntityByPath(EntityID from, const char* path) { return m_world.FindEntityByPath(from, path); }

void GameRideWorld::SetHidden(EntityID entity, bool hidden)
{
    m_hiddenChanges.fetch_add(1, std::memory_order_relaxed);
    if (m_calls)
        m_calls->Record("SceneGraphObject", hidden ? "ModifyFlags(hidden, set)" : "ModifyFlags(hidden, clear)");
    if (m_renderFlags && entity != kNoEntity)
        m_renderFlags->ModifyFlags(entity, kHiddenRenderFlag, hidden, true);
}

bool GameRideWorld::QueryRides(const char* statement, const fStringA& parameter, fStringA& out)
{
    out = fStringA();
    NamedDatabase* rides = m_databases ? m_databases->FindDatabase(fStringA("Rides")) : nullptr;
    Game::PlacementLib::SceneryStatementRef query = Game::PlacementLib::SceneryStatement::Find(rides, statement);
    if (!query || !query->Run(parameter))
        return false;
    out = query->Text(0);
    return true;
}

#include "Src/Game/Rides/FlatRideComponentManager.h"
#include "Src/Game/Rides/RideAccessPointComponentManager.h"
#include "Src/Game/Rides/RideComponentManager.h"
#include "Src/Game/Rides/RideStationComponentManager.h"
#include "Src/Game/World/GameWorld.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"

#include <new>

void GameWorld::InitialiseRides()
{
    GameWorldManagers& m = m_gameManagers;
    if (!m.flatRide && !m.rideStation)
        return;
    auto* transforms = static_cast<TransformManager*>(FindComponentManagerByName(*GetComponentManagers(), "Transform"));
    m_rideWorld = new (std::nothrow) GameRideWorld(*this, transforms, m_options.databases, m_options.calls);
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
    // Registered with the world's own area lines, after them.
    if (m_rideWorld && m.flatRide)
        m_rideWorld->SetParkLog(new (std::nothrow) Game::Rides::RideParkAreaLog(
            m.flatRide, m.rideStation, std::make_unique<Game::Supports::TubeSupportParkLog>(m.tubeSupport)));
    if (m.rideAccessPoint)
    {
        m.rideAccessPoint->SetDestinations(m.guestDestination);
        m.rideAccessPoint->SetParentLookup([transforms](EntityID e) {
            return transforms && transforms->FindSlot(e) != kNoTransform ? transforms->GetParentEntity(e) : kNoEntity;
        });
    }
}

void GameWorld::DropRides()
{
    if (!m_rideWorld)
        return;
    GameWorldManagers& m = m_gameManagers;
    if (m.rideStation)
        m.rideStation->SetServices(nullptr);
    if (m.flatRide)
        m.flatRide->SetServices(nullptr);
    if (ParkAreaLog* log = m_rideWorld->ParkLog())
    {
        RemoveParkAreaLog(log);
        delete log;
    }
    delete m_rideWorld;
    m_rideWorld = nullptr;
    delete m_rideRenderFlags;
    m_rideRenderFlags = nullptr;
}
