// The "PathSystem" component manager: path systems per entity, the primary system, the frame
// steps, the "Paths" save client and the load's completion.
#include "Src/Game/Paths/PathSystemComponentManager.h"

#include "kestro/src/core/worlds/World.h"
#include "scripting/game/GameComponentLookups.h"

#include "Src/Game/Paths/PathGameServices.h"
#include "Src/Game/Paths/PathRenderComponent.h"
#include "Src/Game/Paths/PathPartKinds.h"
#include "Src/Game/Paths/PathResourceAdapter.h"
#include "Src/Game/Paths/PathSplineSegment.h"
#include "Src/Game/Paths/PathSystem.h"

#include "Src/Game/Paths/PathJoinPartComponentManager.h"
#include "data/prefab/PrefabManager.h"
#include "data/serialisation/SerialisationReader.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/worlds/World.h"
#include "simulation/spatial/SpatialDatabase.h"

namespace Game::PathsLib
{
// Keeps the path systems by entity and carries one saved network from a reader into a live system.
// Loading runs in steps: Stage reads the data into a private network, Load queues the creation of
// an entity for it and files the parts as pending under that entity, and
// CompleteWorldSerialisationLoad commits them once the entity has its system. The loaded system
// then takes the primary's place, and Save writes the primary. Systems borrow the manager's
// services, resources, adapter and commit queue by pointer, so they are removed before those go.
// Init may come after systems already exist and passes them what it makes.
void PathsSaveClient::Save(Serialisation::Writer& writer)
{
    const PathJoinPartComponentManager* joins = m_owner.m_joins;
    WritePathsSave(writer, m_owner.GetPathSystem(m_owner.m_primary), joins ? joins->SavedValue() : 0);
}

// Hands the token over once: the field goes back to -1, meaning no token, so a second call without
// a new load returns -1.
int64_t PathsSaveClient::TakePendingLoadToken()
{
    const int64_t t = m_pendingToken;
    m_pendingToken = -1;
    return t;
}

// Reads without touching the manager's systems or pending parts, so a failed read leaves the
// running network as it was. Discard runs first, so after a failure nothing from an earlier stage
// remains either.
bool PathsSaveClient::Stage(Serialisation::Reader& reader, uint32_t savedVersion)
{
    Discard();
    if (reader.HasMore())
    {
        auto network = std::make_unique<PathsLoadedNetwork>();
        // Plazas build their outlines as they are read: without the extrusions' widths they would
        // have none and load invalid.
        PathPartBuilder builder(m_owner.m_terrain, 0);
        builder.SetResources(m_owner.m_resources.get());
        // The network's last values (the join value) may still fail the reader after it is built.
        if (!ReadPathsSave(reader, savedVersion, m_owner.m_readers, builder, *network) || reader.HasFailed())
            return false;
        m_stagedNetwork = std::move(network);
    }
    // Also set when the reader held nothing. The flag then stands beside a null network, which
    // tells Load that staging succeeded with nothing to load, as opposed to not having been
    // staged.
    m_staged = true;
    return true;
}

void PathsSaveClient::Discard()
{
    m_staged = false;
    m_stagedNetwork.reset();
}

void PathsSaveClient::Load(Serialisation::Reader& reader, uint32_t savedVersion)
{
    // Data staged beforehand is used as it is and the reader is left alone; otherwise the staging
    // happens here, and a failure ends the load before any entity is made.
    if (!m_staged && !Stage(reader, savedVersion))
        return;
    // The network is moved out before Discard, which would otherwise destroy it; Discard then only
    // resets the flag for the next load.
    std::unique_ptr<PathsLoadedNetwork> staged = std::move(m_stagedNetwork);
    Discard();
    if (!staged)
        return;
    PathsLoadedNetwork& network = *staged;

    const PathWorldLinks& links = m_owner.m_adapter->Links();
    // Stays 0 when the entity or prefab manager is missing; the parts are then filed under 0 and
    // no request token is taken.
    EntityID entity = 0;
    if (links.entities && links.prefabs)
    {
        links.entities->Lock();
        entity = links.entities->CreateEntity();
        links.entities->Unlock();
        m_pendingToken = int64_t(links.entities->TakeRequestToken());
        Prefabs::EntityCreateParams request;
        request.prefabName = fStringA("PathSystem");
        request.entityName = fStringA("PathSystem");
        // The prefab is only queued here, but its entity id already exists, so the parts can be
        // filed under that id now and matched with the system that is added to the entity later.
        request.preassignedId = entity;
        request.token = m_pendingToken;
        links.prefabs->QueueCreateEntity(request);
        request.Release();
    }
    m_lastRead = entity;
    // A network committed without connecting has no connection entries; its parts are kept
    // whenever the save held any.
    if (!network.committed.empty())
        m_owner.StoreLoadedPathSystem(entity, network.committed, network.connections);
    if (m_owner.m_joins)
        m_owner.m_joins->SetSavedValue(network.joinValue);
}

// The adapter starts with empty links instead of being null, so systems added before Init can
// already hold a pointer to it; SetLinks later changes that same adapter in place.
PathSystemComponentManager::PathSystemComponentManager()
    : ComponentManagerBase(fStringA("PathSystem")), m_adapter(std::make_unique<PathWorldAdapter>(PathWorldLinks{})),
      m_readers(PathPartKindReaders()), m_saveClient(*this)
{
}

PathSystemComponentManager::~PathSystemComponentManager()
{
    // Repeats the removal that Shutdown does, for a manager destroyed without it. It also
    // unregisters the save client, a member whose address the serialisation holds.
    RemoveAllPathSystems();
}

void PathSystemComponentManager::SetLinks(const PathWorldLinks& links, PathJoinPartComponentManager* joins)
{
    m_joins = joins;
    PathWorldLinks withJoins = links;
    withJoins.joins = joins;
    m_adapter->SetLinks(withJoins);
}

void PathSystemComponentManager::Init(ComponentManagerSet* set, World* world, ScriptContextProvider*)
{
    PathWorldLinks links;
    PathJoinPartComponentManager* joins = nullptr;
    if (set)
    {
        links.spatial = static_cast<SpatialDatabase*>(FindComponentManager_SpatialDatabase(*set));
        links.transforms = static_cast<TransformManager*>(FindComponentManager_Transform(*set));
        // Gives null when the manager found is of another type; Save, Load and the completion of a
        // load each check for that.
        joins = dynamic_cast<PathJoinPartComponentManager*>(FindGameManager_PathJoinPart(*set));
    }
    if (world)
    {
        links.prefabs = world->GetPrefabManager();
        links.entities = world->GetEntityManager();
        links.messaging = world->GetMessaging();
        m_serialisation = world->GetSerialisation();
        m_services = std::make_unique<PathGameServices>(links, world, world->GetResourceContext());
        WorldSceneGraph* sceneGraph = world->GetSceneGraph();
        // With a usable scene graph the component is attached to the backend under "paths";
        // otherwise the manager owns one and registers it for messages itself. Later code tells
        // the two cases apart by m_ownRenderComponent, which is set only in the second.
        if (!m_renderComponent && sceneGraph && sceneGraph->Table() && sceneGraph->Backend())
        {
            m_renderComponent = new PathRenderComponent(m_services.get());
            m_renderHandles.Attach(sceneGraph->Table(), sceneGraph->Backend(), "paths", m_renderComponent);
        }
        else if (!m_renderComponent)
        {
            m_ownRenderComponent = std::make_unique<PathRenderComponent>(m_services.get());
            m_renderComponent = m_ownRenderComponent.get();
            m_renderComponent->RegisterReceiver(world->GetMessaging());
        }
        // Systems added before this point were given null services and no render handle, so both
        // steps are repeated for them here.
        for (auto& [entity, system] : m_systems)
        {
            AttachServices(*system);
            RegisterWithRenderSide(entity, *system);
        }
        if (ResourceContext* context = world->GetResourceContext())
        {
            m_resources = std::make_unique<PathResourceAdapter>(context);
            // Systems keep this pointer without owning it, so each one must be given the new
            // adapter whenever it is replaced.
            for (auto& [entity, system] : m_systems)
                system->SetResources(m_resources.get());
        }
    }
    SetLinks(links, joins);
    // The services were built from links that had no join manager yet. SetLinks has since added it
    // to the adapter's copy, so that copy is passed on.
    if (m_services)
        m_services->SetLinks(m_adapter->Links(), world, world ? world->GetResourceContext() : nullptr);
    // The flag keeps a repeated Init from registering the client twice; RemoveAllPathSystems
    // clears it, after which Init can register again.
    if (m_serialisation && !m_registered)
    {
        m_serialisation->RegisterClient(kSaveClientName, kPathsSaveVersion, &m_saveClient);
        m_registered = true;
    }
}

void PathSystemComponentManager::Shutdown()
{
    // Systems go first, because removing them still uses the render component and its handles.
    RemoveAllPathSystems();
    if (m_renderComponent)
    {
        m_renderComponent->UnregisterReceiver();
        // The backend's component outlives the manager and its services.
        m_renderComponent->DetachServices();
    }
}

bool PathSystemComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    // The batch stops at the first add that fails; the entries before it keep their systems.
    for (uint64_t i = 0; i < batch.Count(); ++i)
        if (!AddComponentToEntityFromSpec(batch[i].entity, batch[i].spec, error))
            return false;
    return true;
}

// The spec is ignored: a new system starts empty and gets its parts from edits or a load. An
// entity that already has a system keeps it and the call fails, with a message only if the caller
// passed a string.
bool PathSystemComponentManager::AddComponentToEntityFromSpec(EntityID entity, const void*, fStringA* error)
{
    if (m_systems.count(entity))
    {
        if (error)
            error->AppendCString("PathSystemComponentManager::AddComponentToEntityFromSpec: Entity already has a path system");
        return false;
    }
    auto made = m_systems.emplace(entity, std::make_unique<PathSystem>(
                                             entity, m_worldOverride ? m_worldOverride : m_adapter.get(), m_terrain));
    made.first->second->SetResources(m_resources.get());
    AttachServices(*made.first->second);
    RegisterWithRenderSide(made.first->first, *made.first->second);
    return true;
}

void PathSystemComponentManager::RegisterWithRenderSide(EntityID entity, PathSystem& system)
{
    if (!m_renderComponent)
        return;
    // A negative handle means none has been taken. The check lets Init call this again for a
    // system without using up a second handle.
    if (system.Geometry().RenderHandle() < 0)
        system.Geometry().SetRenderHandle(int32_t(m_renderHandles.Add(entity)));
    if (m_ownRenderComponent)
        m_renderComponent->AddPathSystem(system.Geometry().RenderHandle());
}

void PathSystemComponentManager::AttachServices(PathSystem& system)
{
    system.SetFollowUpServices(m_services.get());
    system.Geometry().SetServices(m_services.get());
    system.SetCommitQueue(&m_commitQueue);
}

void PathSystemComponentManager::SetTerrainLookup(ParkTerrainLookup* terrains)
{
    if (m_services)
        m_services->SetTerrains(terrains);
}

// Entities without a system are skipped, so the list may hold unknown or repeated ids.
void PathSystemComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (uint64_t i = 0; i < entities.Count(); ++i)
    {
        auto it = m_systems.find(entities[i]);
        if (it == m_systems.end())
            continue;
        if (m_ownRenderComponent)
            m_renderComponent->RemovePathSystem(it->second->Geometry().RenderHandle());
        if (it->second->Geometry().RenderHandle() >= 0)
            m_renderHandles.Remove(uint32_t(it->second->Geometry().RenderHandle()));
        // Queued steps for this system must be dropped while it still exists; erasing the entry on
        // the next line destroys it.
        m_commitQueue.DiscardSystem(it->second.get());
        m_systems.erase(it);
    }
}

PathSystem* PathSystemComponentManager::GetPathSystem(EntityID entity) const
{
    auto it = m_systems.find(entity);
    return it == m_systems.end() ? nullptr : it->second.get();
}

PathChangeListRef PathSystemComponentManager::CreateChangeList(EntityID entity) const
{
    PathSystem* system = GetPathSystem(entity);
    return system ? system->CreateChangeList() : PathChangeListRef();
}

PathPartRef PathSystemComponentManager::FindPartForEntity(EntityID entity) const
{
    // The entity's owner is not known here, so the systems are asked in turn and the first that
    // finds a part answers; an empty reference means none did.
    for (const auto& [id, system] : m_systems)
        if (PathPartRef part = system->FindPartByEntity(entity))
            return part;
    return PathPartRef();
}

void PathSystemComponentManager::UpdatePartGeometryTask()
{
    for (auto& [id, system] : m_systems)
        system->UpdateChangedPartGeometry();
}

void PathSystemComponentManager::UpdateCrowdGoalsTask()
{
    for (auto& [id, system] : m_systems)
        system->RideQueues().UpdateQueueStartCrowdGoals();
}

void PathSystemComponentManager::StoreLoadedPathSystem(EntityID entity, std::vector<PathPartRef>& parts,
                                                       PathConnectionMap& connections)
{
    // Replaces whatever was still pending for the same entity. Parts and connections are filed
    // under the same key, because the completion looks the connections up by the parts' entity.
    m_pendingParts[entity] = std::move(parts);
    m_pendingConnections[entity] = std::move(connections);
    parts.clear();
    connections.clear();
}

// Needs the systems of the loaded entities to exist already: a pending network whose entity has
// none is skipped, and the pending maps are emptied at the end either way.
void PathSystemComponentManager::CompleteWorldSerialisationLoad(EntityID terrain, int64_t token)
{
    for (auto& [entity, parts] : m_pendingParts)
    {
        PathSystem* system = GetPathSystem(entity);
        if (!system)
            continue;
        system->SetVoxelTerrain(terrain);
        // Loaded segments were read without their geometry; it is built now, with the terrain
        // bound and before the parts are shared by the network.
        for (const PathPartRef& p : parts)
            if (auto* segment = dynamic_cast<PathSplineSegment*>(p.Get()); segment && segment->GetElements()->IsEmpty())
                segment->BuildRenderInfo(system->Builder());
        // A join part whose owner's shapes are gone (the ride was not loaded) has nothing to join.
        std::vector<PathPartRef> kept;
        kept.reserve(parts.size());
        for (const PathPartRef& p : parts)
        {
            if (p->PartType() == PathPartType_JoinPart && m_joins)
            {
                // A ride's station holds its gates' shapes itself; other owners' come from their
                // shape entity's component.
                const EntityID shapes = m_joins->GetJoinPartShapeEntity(p);
                // Dropped only if a shape entity is named and the source has no shapes. With shape
                // entity 0 the part is kept, as is one with entity 12 whose source still has its
                // shapes.
                if (shapes != 0 && !m_joins->JoinPartSourceHasShapes(p))
                    continue;
            }
            kept.push_back(p);
        }
        // The token is set on the shared adapter just for this commit and reset right after, so
        // that later work through the adapter does not carry it.
        m_adapter->SetRequestToken(token);
        // A token of -1 commits without keeping the list as the last loaded one; any other value,
        // such as 7, keeps it, and region searches go on seeing its added parts.
        system->CommitLoadedParts(kept, m_pendingConnections[entity], nullptr, token != -1);
        m_adapter->SetRequestToken(Prefabs::kNoRequestToken);
        // This may erase another entry of m_systems, which is fine inside this loop because it
        // walks the pending parts instead.
        ReplacePrimaryWithLoaded(entity);
    }
    m_pendingParts.clear();
    m_pendingConnections.clear();
}

void PathSystemComponentManager::ReplacePrimaryWithLoaded(EntityID loaded)
{
    // A whole world loaded into a running park brings the park's network: it takes the place of
    // the park's primary system instead of running as a second one beside it.
    const EntityID replaced = m_primary;
    // Nothing changes when the loaded entity is already the primary or when the primary has no
    // system. With primary 5 and loaded 9, system 5 is removed, entity 5 destroyed and the primary
    // becomes 9.
    if (replaced == loaded || !GetPathSystem(replaced))
        return;
    fLiteArray<EntityID> gone;
    gone.PushBack(replaced);
    RemoveComponentFromEntities(gone);
    const PathWorldLinks& links = m_adapter->Links();
    // The system is taken out before its entity is destroyed; id 0 stands for no entity and is not
    // passed on.
    if (links.entities && replaced != 0)
        links.entities->DestroyEntity(replaced);
    m_primary = loaded;
}

// Takes the same steps per system as RemoveComponentFromEntities but erases nothing inside the
// loop; the map is cleared afterwards in one go, once no queued step refers to its systems.
void PathSystemComponentManager::RemoveAllPathSystems()
{
    for (const auto& [entity, system] : m_systems)
    {
        if (m_ownRenderComponent)
            m_renderComponent->RemovePathSystem(system->Geometry().RenderHandle());
        if (system->Geometry().RenderHandle() >= 0)
            m_renderHandles.Remove(uint32_t(system->Geometry().RenderHandle()));
        m_commitQueue.DiscardSystem(system.get());
    }
    m_systems.clear();
    if (m_registered && m_serialisation)
        m_serialisation->UnregisterClient(kSaveClientName);
    m_registered = false;
}

// Returns a copy of the ids, so a caller can add or remove systems while walking the result.
std::vector<EntityID> PathSystemComponentManager::PathSystemEntities() const
{
    std::vector<EntityID> out;
    for (const auto& [id, system] : m_systems)
        out.push_back(id);
    return out;
}
} // namespace Game::PathsLib
