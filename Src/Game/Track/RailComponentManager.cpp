// Rails: curves from their specifications, exact end joins, and rebuilds of touched rails.
#include "Src/Game/Track/RailComponentManager.h"

#include "Src/Game/Track/ElementCurve.h"
#include "Src/Game/Track/RailCurve.h"
#include "Src/Game/Track/TrackResourceSource.h"
#include "kestro/src/core/worlds/World.h"

#include <cstring>

namespace Game::TrackLib
{
namespace
{
JoinPointData RailSpecPoint(const float pos[3], const float ypr[3], float twist)
{
    return JoinPointData{{pos[0], pos[1], pos[2]}, ypr[0], ypr[1], ypr[2], twist};
}

// A missing specification and a null group both read as an empty name, so strcmp gets a valid
// string and two rails without a group count as matching.
const char* RailMeshGroup(const RailSpec* spec)
{
    return spec && spec->MeshGroup ? spec->MeshGroup : "";
}
} // namespace

RailComponentManager::RailComponentManager() : ComponentManagerBase(fStringA(kName)) {}

RailComponentManager::~RailComponentManager()
{
    m_ends.Clear();
    Shutdown();
}

void RailComponentManager::Configure()
{
    // A rail finds its track through its entity's TrackSection component, which waits for its
    // track: the rail waits for it, or it would be built once with no track mesh.
    if (ComponentRegistries* registries = GetRegistries())
        AddRequiredFeature(registries->features.FindOrRegister(fStringA("tracksection")), false);
}

void RailComponentManager::Init(ComponentManagerSet*, World* world, ScriptContextProvider*)
{
    // The Track manager binds itself as the rail's lookup when it initialises (it holds the
    // section and Track maps the lookup reads); nothing else to find here.
    (void)world;
}

RailComponentManager* RailComponentManager::Find(World& world)
{
    // The cast is unchecked: it relies on the manager registered under kName being this class.
    return static_cast<RailComponentManager*>(world.FindComponentManager(kName));
}

void RailComponentManager::Shutdown()
{
    m_ends.Clear();
    // The nodes stay in the map until the walk is over. Until the Clear below they hold null
    // records, which ForEachRail would dereference.
    for (auto* n = m_rails.Begin(); n; n = m_rails.Next(n))
        DestroyEntry(n->key, n->value);
    m_rails.Clear();
}

void RailComponentManager::AddOnce(RebuildList& list, EntityID entity)
{
    for (EntityID e : list)
        if (e == entity)
            return;
    list.push_back(entity);
}

// Adds the whole batch before rebuilding anything, since a later rail can still join an earlier
// one and change its caps. Two rails that meet in one batch are each rebuilt once, with their join
// already known. Requests without a specification are skipped.
bool RailComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    RebuildList rebuild;
    for (const auto& request : batch)
        if (request.spec)
            AddRail(request.entity, *static_cast<const RailSpec*>(request.spec), rebuild);
    for (EntityID e : rebuild)
        RebuildRail(e);
    return true;
}

void RailComponentManager::AddRail(EntityID entity, const RailSpec& spec, RebuildList& rebuild)
{
    Entry& entry = m_rails.FindOrAdd(entity)->value;
    if (entry.record)
    {
        // A second Rail on one entity replaces the first, which must leave the registry first.
        DestroyEntry(entity, entry);
        entry = Entry();
    }
    // Only the address is kept, and RebuildRail reads the mesh group through it later, so the
    // specification must outlive the entry.
    entry.spec = &spec;
    RailTrackInfo track;
    if (m_tracks)
        m_tracks->FindRailTrack(entity, track);
    // An element needs the services for its resources and placement. Without them, a rail that
    // names an element is built from its join points instead.
    if (spec.ElementName && spec.ElementName[0] && m_services)
    {
        // In the track's frame, like the join points of the plain rails: a moved track moves its
        // rails together through their entities.
        const fTransformQ placement = m_services->GetTransformInTrack(entity, track.trackEntity);
        entry.curve = std::make_unique<ElementCurve>(m_services->Resources(), track.trackEntity, fStringA(spec.ElementName),
                                                     placement, spec.ElementScale);
    }
    else
    {
        auto curve = std::make_unique<JoinPointCurve>(RailSpecPoint(spec.StartPos, spec.StartYPR, spec.StartTwist),
                                                      RailSpecPoint(spec.EndPos, spec.EndYPR, spec.EndTwist));
        curve->Build();
        entry.curve = std::move(curve);
    }
    // The registry and joined partners hold pointers to the ends inside this record; on the heap
    // it keeps its address if the map moves its entries.
    entry.record = std::make_unique<RailRecord>(entity);
    RailRecord& r = *entry.record;
    r.curve = entry.curve.get();
    r.flags = spec.TrackBehaviourFlags;
    // All 12 bytes of the three floats are copied without arithmetic, because ends join on equal
    // bits. An element rail also joins at its specification's positions, not at the ends of its
    // curve.
    std::memcpy(r.farEnd.position, spec.EndPos, 12);
    r.farEnd.owner = &r;
    r.farEnd.endFlag = 1;
    std::memcpy(r.nearEnd.position, spec.StartPos, 12);
    r.nearEnd.owner = &r;
    r.nearEnd.endFlag = 0;
    // Position, owner and flag are set before the end is handed over, as a partner's owner is
    // followed as soon as a join is made.
    m_ends.Join(r.farEnd);
    m_ends.Join(r.nearEnd);
    if (r.nearEnd.joined)
        AddOnce(rebuild, r.nearEnd.joined->owner->entity);
    if (r.farEnd.joined)
        AddOnce(rebuild, r.farEnd.joined->owner->entity);
    AddOnce(rebuild, entity);
}

// Neighbours are noted before DestroyEntry, which clears the joins that lead to them. If A and B
// are joined and both removed, A puts B on the list, B is then erased, and RebuildRail returns
// early for it.
void RailComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    RebuildList rebuild;
    for (EntityID entity : entities)
    {
        Entry* entry = m_rails.Find(entity);
        if (!entry || !entry->record)
            continue;
        RailRecord& r = *entry->record;
        if (r.nearEnd.joined)
            AddOnce(rebuild, r.nearEnd.joined->owner->entity);
        if (r.farEnd.joined)
            AddOnce(rebuild, r.farEnd.joined->owner->entity);
        DestroyEntry(entity, *entry);
        m_rails.Erase(entity);
    }
    for (EntityID e : rebuild)
        RebuildRail(e);
}

// Undoes AddRail but leaves the entry in the map with a null record; callers then erase it,
// overwrite it or clear the map.
void RailComponentManager::DestroyEntry(EntityID entity, Entry& entry)
{
    if (!entry.record)
        return;
    RailRecord& r = *entry.record;
    // Freed ends hand their partners back to the registry, where a third end may be waiting.
    for (RailEnd* end : {&r.farEnd, &r.nearEnd})
    {
        if (RailEnd* partner = end->joined)
        {
            // Both links are cut before the partner is offered again, so it arrives as a free end.
            // If A and B are joined and C waits at the same position, destroying A lets B join C.
            // When a rail's own ends are joined to each other, the near end goes back here and is
            // dealt with in the second round.
            partner->joined = nullptr;
            end->joined = nullptr;
            m_ends.Join(*partner);
        }
        else
            m_ends.Erase(end->position, end);
    }
    // Takes the first location each time, as SetOffTrack may already unlink it. The check
    // afterwards compares only the pointer and detaches the location if it is still first, so the
    // loop moves on either way.
    while (TrackLocation* location = r.First())
    {
        if (location->owner)
            location->owner->SetOffTrack();
        if (r.First() == location)
            Detach(*location);
    }
    if (RailMeshSetBuilder* builder = m_services ? m_services->MeshSets() : nullptr)
        builder->RemoveHeightGrid(entity);
    if (entry.meshes)
        entry.meshes->Clear();
    entry.meshes.reset();
    // The record holds a plain pointer to the curve, so it goes first.
    entry.record.reset();
    entry.curve.reset();
}

RailRecord* RailComponentManager::FindRail(EntityID entity) const
{
    const Entry* entry = m_rails.Find(entity);
    return entry ? entry->record.get() : nullptr;
}

const ExtrusionClientPiece* RailComponentManager::MeshInstances(EntityID entity) const
{
    const Entry* entry = m_rails.Find(entity);
    return entry && entry->meshes && entry->meshes->piece ? entry->meshes.get() : nullptr;
}

// Records, curves and joins stay as they are; a later RebuildRail with a builder makes new
// instances.
void RailComponentManager::ReleaseMeshSets()
{
    for (auto* n = m_rails.Begin(); n; n = m_rails.Next(n))
        if (n->value.meshes)
        {
            n->value.meshes->Clear();
            n->value.meshes.reset();
        }
}

void RailComponentManager::RebuildRail(EntityID entity)
{
    Entry* entry = m_rails.Find(entity);
    if (!entry || !entry->record)
        return;
    RailTrackInfo track;
    if (m_tracks)
        m_tracks->FindRailTrack(entity, track);
    // Cleared before the builder is looked up, so a rail without a builder does not keep instances
    // from an earlier build.
    if (entry->meshes)
        entry->meshes->Clear();
    const char* group = RailMeshGroup(entry->spec);
    // An end is left open only against a rail of the same mesh group. A free end, or one meeting a
    // different group, gets a cap, and in the second case the neighbour's own rebuild caps its
    // side too.
    auto needsCap = [&](const RailEnd& end) {
        if (!end.joined)
            return true;
        const Entry* other = m_rails.Find(end.joined->owner->entity);
        return !other || std::strcmp(RailMeshGroup(other->spec), group) != 0;
    };
    const bool capNear = needsCap(entry->record->nearEnd);
    const bool capFar = needsCap(entry->record->farEnd);
    RailMeshSetBuilder* builder = m_services ? m_services->MeshSets() : nullptr;
    if (!builder)
        return;
    const fVector4 white(1.0f, 1.0f, 1.0f, 1.0f);
    if (!entry->meshes)
        entry->meshes = std::make_unique<ExtrusionClientPiece>();
    entry->meshes->Clear();
    // The curve can be dereferenced here because AddRail sets it before the record, and an entry
    // without a record has already returned.
    builder->BuildMeshSet(entity, *entry->curve, track.mesh, white, white, fStringA(group), capNear, capFar, *entry->meshes);
    // The old grid is removed whatever the state, so a rail whose section no longer calls for one
    // does not keep it.
    builder->RemoveHeightGrid(entity);
    RailGridKind grid = RailGridKind::None;
    // States 0 and 4 choose FollowTrack and 8 chooses OwnCurve; another state, such as 1, leaves
    // the rail with no height grid.
    if (track.sectionState == 0 || track.sectionState == 4)
        grid = RailGridKind::FollowTrack;
    else if (track.sectionState == 8)
        grid = RailGridKind::OwnCurve;
    if (grid != RailGridKind::None)
        builder->BuildHeightGrid(entity, *entry->record, grid);
}
} // namespace Game::TrackLib
