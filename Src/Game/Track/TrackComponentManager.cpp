// The Track manager: holders' entries, track mesh definitions and the finishing of new track.
#include "Src/Game/Track/TrackComponentManager.h"

#include "Src/Game/Track/TrackResourceRecords.h"
#include "Src/Game/Track/TrackResourceSource.h"
#include "Src/Game/Track/TrackSectionComponentManager.h"
#include "Src/Game/Track/TrackWorldServices.h"
#include "Src/Game/Track/WorldTrackServices.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/worlds/World.h"

#include <vector>

namespace Game::TrackLib
{
TrackComponentManager::TrackComponentManager() : ComponentManagerBase(fStringA(kName)) {}

TrackComponentManager::~TrackComponentManager()
{
    m_pending.Clear();
    TrackMapWriteScope lock(m_lock);
    for (auto* n = m_tracks.Begin(); n; n = m_tracks.Next(n))
        ReleaseEntry(n->value);
    m_tracks.Clear();
}

void TrackComponentManager::ReleaseEntry(Entry& entry)
{
    // Either part may be missing: an entry made by AddHolder has no mesh until AddTrack succeeds.
    // Sections are reset first, while the mesh definition still exists. The holder reference
    // itself goes with the entry.
    if (entry.holder)
        entry.holder->ResetSections();
    if (entry.mesh)
        entry.mesh->Release();
    entry.mesh.reset();
}

void TrackComponentManager::Configure()
{
    ComponentRegistries* registries = GetRegistries();
    if (!registries)
        return;
    // The track mesh is looked up through the entity's symbol source when it has one, else in the
    // world's resources: the component does not wait for one.
    AddRequiredFeature(registries->features.FindOrRegister(fStringA("symbolsource")), true);
    AddProvidedFeature(registries->features.FindOrRegister(fStringA("rawtrack")), false, 0);
    // The id is kept because this feature is not activated here: Task_FinaliseSections does it for
    // each track once its entities exist. Without registries it stays -1 and that activation is
    // skipped.
    m_trackFeature = int32_t(registries->features.FindOrRegister(fStringA("track")));
    AddProvidedFeature(uint32_t(m_trackFeature), false, 1);
}

void TrackComponentManager::SetServices(TrackWorldServices* services, TrackSectionComponentManager* sections,
                                        RailComponentManager* rails)
{
    // The same services are passed on to the section and rail managers so that all three work from
    // one set. The rail manager also gets this object, through which it reaches FindRailTrack.
    m_services = services;
    m_sections = sections;
    m_rails = rails;
    if (m_sections)
        m_sections->SetServices(services);
    if (m_rails)
        m_rails->SetServices(this, services);
}

void TrackComponentManager::Init(ComponentManagerSet*, World* world, ScriptContextProvider*)
{
    // The context is made even without a world, in which case only its track pointer is set and
    // the editor terrain can still be stored.
    m_context = std::make_unique<TrackWorldContext>();
    TrackWorldContext& c = *m_context;
    c.track = this;
    if (world)
    {
        // The casts are unchecked: they rely on the managers registered under these names being of
        // these types.
        c.section = static_cast<TrackSectionComponentManager*>(world->FindComponentManager(TrackSectionComponentManager::kName));
        c.rail = static_cast<RailComponentManager*>(world->FindComponentManager(RailComponentManager::kName));
        c.terrainEditor = world->FindComponentManager("TerrainEditor");
        c.pathJoinPart = world->FindComponentManager("PathJoinPart");
        c.rideStation = world->FindComponentManager("RideStation");
        c.entities = world->GetEntityManager();
        c.entityName = world->FindComponentManager("EntityName");
        c.physicsWorld = world->FindComponentManager("PhysicsWorld");
        c.assetPackageProvider = world->FindComponentManager("AssetPackageProvider");
        c.prefabs = world->GetPrefabManager();
        c.spatialDatabase = world->FindComponentManager("SpatialDatabase");
        c.transform = world->FindComponentManager("Transform");
        c.voxelTerrain = world->FindComponentManager("VoxelTerrain");
        // Services supplied earlier through SetServices win. Only when there are none does the
        // manager create and own a set.
        if (!m_services)
        {
            m_ownServices = std::make_unique<WorldTrackServices>(*world);
            m_services = m_ownServices.get();
        }
    }
    // Managers found in the world replace those given earlier, and the earlier ones remain where
    // the world has none.
    SetServices(m_services, c.section ? c.section : m_sections, c.rail ? c.rail : m_rails);
}

void TrackComponentManager::Shutdown()
{
    // Only the context goes here. Tracks and services last until destruction, while
    // TrackEditorTerrain answers kNoEntity from now on.
    m_context.reset();
}

bool TrackComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    for (const auto& request : batch)
    {
        // A request without a spec passes a null name, which AddTrack looks up as an empty one.
        // The first failure ends the batch, and entities handled before it keep their tracks.
        const char* mesh = request.spec ? static_cast<const TrackSpec*>(request.spec)->trackMesh : nullptr;
        if (!AddTrack(request.entity, mesh, error))
            return false;
    }
    return true;
}

void TrackComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID entity : entities)
        RemoveHolder(entity);
}

void TrackComponentManager::AddHolder(EntityID entity, const TrackHolderRef& holder)
{
    TrackMapWriteScope lock(m_lock);
    // An entry that already exists keeps its resource and mesh; only the holder is replaced.
    m_tracks.FindOrAdd(entity)->value.holder = holder;
}

void TrackComponentManager::RemoveHolder(EntityID entity)
{
    // The holder is reset after the map lock is released: its own lock comes first wherever both
    // are held (a section build reads the track mesh under the holder lock).
    Entry removed;
    {
        TrackMapWriteScope lock(m_lock);
        // Moving the entry out keeps the holder and mesh alive past the erase, so they can be
        // released outside the lock. For an unknown entity the moved entry stays empty and
        // ReleaseEntry does nothing.
        if (Entry* e = m_tracks.Find(entity))
            removed = std::move(*e);
        m_tracks.Erase(entity);
    }
    ReleaseEntry(removed);
    m_pending.Erase(entity);
}

TrackHolderRef TrackComponentManager::FindHolder(EntityID entity) const
{
    TrackMapReadScope lock(m_lock);
    const Entry* e = m_tracks.Find(entity);
    // The handle is returned by value and holds its own reference, so the holder outlives the lock
    // even if its entry is removed meanwhile.
    return e ? e->holder : TrackHolderRef();
}

uint64_t TrackComponentManager::TrackCount() const
{
    TrackMapReadScope lock(m_lock);
    return m_tracks.Size();
}

bool TrackComponentManager::AddTrack(EntityID entity, const char* meshName, fStringA* error)
{
    const char* name = meshName ? meshName : "";
    // AddHolder must have run for this entity first, since the holder is what queues the section
    // entities below.
    TrackHolderRef holder = FindHolder(entity);
    if (!holder)
    {
        if (error)
            *error = fStringA("Track entity has no track holder");
        return false;
    }
    // Missing services end in the same error as a missing resource, so past this check m_services
    // is known to be set.
    const TrackMeshRecord* resource = m_services ? m_services->Resources().FindTrackMesh(entity, name) : nullptr;
    if (!resource)
    {
        if (error)
            *error = String::Format("Could not find '%s.trackmesh'", name);
        return false;
    }
    // The mesh is built before the write lock is taken, so readers do not spin for the length of
    // the build.
    auto mesh = std::make_unique<TrackMesh>();
    mesh->Build(*resource, m_services->Models(), m_services->Bones(), entity, DefaultTrackExtrusionParameters());
    {
        TrackMapWriteScope lock(m_lock);
        Entry& e = m_tracks.FindOrAdd(entity)->value;
        e.resource = resource;
        e.mesh = std::move(mesh);
    }
    // The commit follows the store because building sections reads the mesh from the entry. It
    // runs outside the write lock, which keeps the order of holder lock before map lock.
    holder->Commit(*m_services);
    m_pending.Insert(entity);
    return true;
}

void TrackComponentManager::Task_FinaliseSections()
{
    // Finished entities are collected and erased after the walk, since erasing inside it would
    // change the set being iterated.
    std::vector<EntityID> done;
    for (auto* n = m_pending.Begin(); n; n = m_pending.Next(n))
    {
        const TrackHolderRef holder = FindHolder(n->key);
        // A track whose requests are still open stays in the set and is asked again on the next
        // call.
        if (!holder || !m_services || !m_services->HaveRequestsCompleted(holder->GetToken()))
            continue;
        // The token is spent once its requests have completed. Without a known track feature the
        // entity still leaves the pending set, just with nothing activated.
        holder->SetToken(TrackHolder::kNoToken);
        if (m_trackFeature >= 0)
            m_services->ActivateFeature(*this, n->key, uint32_t(m_trackFeature));
        done.push_back(n->key);
    }
    for (EntityID e : done)
        m_pending.Erase(e);
}

fStringA TrackComponentManager::PlatformPrefab(EntityID entity) const
{
    TrackMapReadScope lock(m_lock);
    const Entry* e = m_tracks.Find(entity);
    return e && e->resource && e->resource->platformPrefab ? fStringA(e->resource->platformPrefab) : fStringA();
}

TrackSection* TrackComponentManager::FindSection(EntityID entity) const
{
    // The entity may be a section's or a track's. A section match comes first; otherwise it is
    // taken as a track and answers with that track's committed station, if it has one.
    if (m_sections)
        if (TrackSectionRef section = m_sections->GetSection(entity))
            return section.Get();
    const TrackHolderRef holder = FindHolder(entity);
    return holder ? holder->FindStation() : nullptr;
}

void* TrackComponentManager::GetEditToken(EntityID entity) const
{
    TrackSection* section = FindSection(entity);
    return section ? section->GetEditToken() : nullptr;
}

bool TrackComponentManager::FindRailTrack(EntityID rail, RailTrackInfo& out) const
{
    // The rail's entity id is also the key of its section, which in turn names the track entity.
    const TrackSectionRef section = m_sections ? m_sections->GetSection(rail) : TrackSectionRef();
    if (!section)
        return false;
    out.trackEntity = section->GetTrackEntity();
    out.sectionState = section->GetStateFlags();
    TrackMapReadScope lock(m_lock);
    const Entry* e = m_tracks.Find(out.trackEntity);
    // A section whose track has no mesh yet still returns true, with a null mesh, so callers must
    // test the pointer. When false is returned, out is left untouched.
    out.mesh = e ? e->mesh.get() : nullptr;
    return true;
}

namespace TrackManagers
{
void Create(ComponentManagerSet& set)
{
    set.AddComponentManager(new TrackComponentManager());
    set.AddComponentManager(new TrackSectionComponentManager());
    set.AddComponentManager(new RailComponentManager());
}

TrackSectionRef RayCast(TrackComponentManager& track, EntityID physicsWorldEntity, const fVector3& origin,
                        const fVector3& direction, fVector3* hitPosition)
{
    TrackWorldServices* services = track.Services();
    TrackRayCaster* caster = services ? services->RayCaster() : nullptr;
    TrackSectionComponentManager* sections = track.Sections();
    if (!caster || !sections)
        return TrackSectionRef();
    // The reach scales with the direction's length: a unit vector covers 1000 units, one of length
    // 0.5 only 500.
    const fVector3 to(fLane::WithW(origin.m + direction.m * _mm_set1_ps(1000.0f), 0.0f));
    EntityID hit = kNoEntity;
    fVector3 at;
    // The layer may report an entity that is not a section, so the hit is checked against the
    // section manager. hitPosition is written only after that check passes.
    if (!caster->RayCast(physicsWorldEntity, "Track", origin, to, hit, at) || !sections->HasSection(hit))
        return TrackSectionRef();
    if (hitPosition)
        *hitPosition = at;
    return sections->GetSection(hit);
}
} // namespace TrackManagers
} // namespace Game::TrackLib
