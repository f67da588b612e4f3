// World services of the path commit follow-ups, with the recorded stand-ins.
#include "Src/Game/Paths/PathGameServices.h"

#include "Src/Game/Paths/JoinPathPart.h"
#include "Src/Game/Crowd/Messages/CrowdMessages.h"
#include "Src/Game/Rides/Messages/RideMessages.h"
#include "Src/Game/Paths/PathGeometryUpdateMessage.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "Src/Game/Park/ParkTerrainDecals.h"
#include "kestro/src/core/tasks/fTaskMutex.h"
#include "data/prefab/PrefabManager.h"
#include "data/prefab/PropertyValues.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/worlds/World.h"
#include "render/models/frModelResources.h"
#include "simulation/spatial/SpatialDatabase.h"

#include <cstring>

namespace Game::PathsLib
{
namespace
{
// Connects the path code to the rest of the game: it reads named resource records at fixed byte
// offsets, queues entities, posts messages, and edits terrain decals and spatial flags. Text
// fields in the records are stored as pointers, which this helper copies out and which may be
// null. Services reached through a link test it first and do nothing, or return false or 0, when
// it is absent. Counters in `m_record` note what passed through, some of them before that test.
const char* StringAt(const uint8_t* data, uint64_t offset)
{
    const char* text = nullptr;
    std::memcpy(&text, data + offset, sizeof(text));
    return text;
}
} // namespace

const uint8_t* PathGameServices::ResourceData(const char* name, const char* type) const
{
    // A missing provider, a null name and an empty name all end here, so the finders below need
    // just one null test.
    if (!m_resources || !name || !*name)
        return nullptr;
    // Resources are looked up as name and type joined by a colon: "Plaza" with "pathmaterial"
    // becomes "Plaza:pathmaterial".
    fStringA qualified(name);
    qualified.AppendCString(":");
    qualified.AppendCString(type);
    ResourceReference reference{qualified, m_resources};
    return static_cast<const uint8_t*>(reference.Data());
}

ResourceProvider* PathGameServices::MaterialResources() const { return m_resources; }

EntityID PathGameServices::QueueCreateEntity(const PathEntityRequest& request)
{
    // Counted ahead of the link test, so supports are recorded even when no entity can be queued.
    if (request.prefab == "TubeSupport")
        ++m_record.supports;
    if (!m_links.prefabs || !m_links.entities)
        return 0;
    Prefabs::EntityCreateParams p;
    p.prefabName = fStringA(request.prefab.c_str());
    if (!request.entityName.empty())
        p.entityName = fStringA(request.entityName.c_str());
    p.position = request.transform.position;
    p.orientation = request.transform.orientation;
    p.hasTransform = 1;
    p.useTransform = 1;
    p.transformParent = request.parent;
    // The request and the queue state this the opposite way round: worldSpace true becomes
    // localSpace 0.
    p.localSpace = request.worldSpace ? 0 : 1;
    if (!request.properties.empty())
    {
        // Allocated just for requests that carry properties; otherwise the parameters keep their
        // default. From here on the values are reached through `p`, which is released after
        // queueing.
        auto* values = new Prefabs::PropertyValues();
        for (const PathEntityProperty& prop : request.properties)
        {
            switch (prop.kind)
            {
            case PathEntityProperty::Kind::Entity:
                values->SetEntity(prop.name.c_str(), prop.entity);
                break;
            case PathEntityProperty::Kind::Vector:
                values->SetVector3(prop.name.c_str(), prop.vector);
                break;
            case PathEntityProperty::Kind::String:
                values->SetString(prop.name.c_str(), prop.text.c_str());
                break;
            }
        }
        p.propertyValues = values;
    }
    // The id is taken ahead so a later lookup by name finds the entity once the queue builds it.
    m_links.entities->Lock();
    p.preassignedId = m_links.entities->CreateEntity();
    m_links.entities->Unlock();
    // The id handed back is the one the queue reports, not the preassigned one read back from `p`.
    const EntityID id = m_links.prefabs->QueueCreateEntity(p);
    p.Release();
    return id;
}

// Asked from the path frame step while other frame tasks (the crowd's segments) queue entities,
// which changes the records under the entity manager's lock: the query takes it too.
bool PathGameServices::EntityExists(EntityID entity) const
{
    if (entity == 0 || !m_links.entities)
        return false;
    m_links.entities->Lock();
    // The answer is kept in a local so that the lock is released before returning.
    const bool exists = m_links.entities->EntityExists(entity);
    m_links.entities->Unlock();
    return exists;
}

EntityID PathGameServices::FindChildEntity(EntityID parent, const char* name) const
{
    // Without a world or a parent the answer is 0, the same as for a child that was not found.
    return m_world && parent ? m_world->FindEntityByPath(parent, name) : EntityID(0);
}

bool PathGameServices::GetWorldTransform(EntityID entity, fTransformQ& out) const
{
    // On failure `out` is left as the caller had it, so the return value must be tested.
    if (!m_links.transforms || !EntityExists(entity))
        return false;
    out = m_links.transforms->GetWorldTransform(entity);
    return true;
}

void PathGameServices::DestroyEntity(EntityID entity)
{
    if (m_links.entities && entity)
        m_links.entities->DestroyEntity(entity);
}

void PathGameServices::PostRideQueueUpdated(const RideQueueUpdate& update)
{
    // Counts requests, not messages: it goes up without a messaging manager too.
    ++m_record.queueUpdates;
    if (m_links.messaging)
        Game::Rides::RideQueueUpdatedMessage::Post(*m_links.messaging, update.platform, update.booth, update.firstFlag,
                                                   update.secondFlag, &update.centreLine, update.width);
}

// The queue-start goal's transform goes out as both the old and the new one.
void PathGameServices::PostCrowdFeatureAdded(const fTransformQ& goal, EntityID goalEntity)
{
    ++m_record.goalsAdded;
    if (m_links.messaging)
        Game::Crowd::CrowdFeatureMessage::Post(*m_links.messaging, Game::Crowd::CrowdFeatureMessage::kAddedCode,
                                               goalEntity, goal, goal);
}

void PathGameServices::PostCrowdFeatureRemoved(const fTransformQ& goal, EntityID goalEntity)
{
    ++m_record.goalsRemoved;
    if (m_links.messaging)
        Game::Crowd::CrowdFeatureMessage::Post(*m_links.messaging, Game::Crowd::CrowdFeatureMessage::kRemovedCode,
                                               goalEntity, goal, goal);
}

// "pathmaterial": eight names: surfaces by drawing state, decals by drawing state, underside, fascia.
bool PathGameServices::FindPathMaterial(const char* name, PathMaterialData& out) const
{
    const uint8_t* data = ResourceData(name, "pathmaterial");
    if (!data)
        return false;
    // Each field is an 8-byte pointer, so field 7 starts at byte 56. A null pointer becomes an
    // empty string.
    auto text = [&](int field) {
        const char* s = StringAt(data, uint64_t(field) * 8);
        return std::string(s ? s : "");
    };
    for (int i = 0; i < 3; ++i)
    {
        // Surfaces are fields 0 to 2 and decals 3 to 5: i = 1 reads field 1 at byte 8 and field 4
        // at byte 32.
        out.surface[i] = text(i);
        out.decal[i] = text(3 + i);
    }
    out.underside = text(6);
    out.fascia = text(7);
    return true;
}

// "pathsupport": the support type name, a second field this side does not read, the spacing.
bool PathGameServices::FindSupportData(const char* name, PathSupportData& out) const
{
    const uint8_t* data = ResourceData(name, "pathsupport");
    if (!data)
        return false;
    const char* type = StringAt(data, 0);
    out.supportType = type ? type : "";
    // The spacing follows two 8-byte fields, which puts it at byte 16. It is copied bytewise, as
    // `data` is a plain byte pointer.
    std::memcpy(&out.spacing, data + 16, sizeof(float));
    return true;
}

// "pathextrusion": edge, post and end-piece mesh names, post spacing, the edge width the part
// builders read, the follow-slope byte.
bool PathGameServices::FindExtrusionData(const char* name, PathExtrusionData& out) const
{
    const uint8_t* data = ResourceData(name, "pathextrusion");
    if (!data)
        return false;
    const char* edge = StringAt(data, 0);
    const char* post = StringAt(data, 8);
    const char* end = StringAt(data, 16);
    out.edgeMesh = edge ? edge : "";
    out.postMesh = post ? post : "";
    out.endMesh = end ? end : "";
    // Keeps the record's own pointer, where `edgeMesh` holds a copy of the text. It may be null,
    // and it stays tied to the resource's memory.
    out.edgeNameId = edge;
    std::memcpy(&out.postSpacing, data + 24, sizeof(float));
    // The spacing ends at byte 27 and this flag sits at byte 32; the bytes between are not read
    // here. Any nonzero value counts as true.
    out.followSlope = data[32] != 0;
    return true;
}

// "model2" ("mdl2"): the model record; the length scale is its first mesh's texture scale.
bool PathGameServices::FindExtrusionMesh(const char* name, float& lengthScale, const void*& model) const
{
    const uint8_t* record = ResourceData(name, "mdl2");
    if (!record)
        return false;
    // The caller gets the record itself, not a copy.
    model = record;
    // Stays 0 for a model without meshes, and the call still returns true, so a caller has to
    // check the scale before dividing by it.
    lengthScale = 0.0f;
    const uint8_t* meshes = frModelLayout::Pointer(record, frModelLayout::kModelMeshes);
    if (meshes && frModelLayout::Read<uint16_t>(record, frModelLayout::kModelMeshCount) > 0)
        lengthScale = frModelLayout::Read<float>(meshes, frModelLayout::kMeshTextureScale);
    return true;
}

bool PathGameServices::FindTerrainGradient(EntityID terrain, const fVector3& point, fVector3& gradient) const
{
    ParkBoundsTerrain* t = m_terrains ? m_terrains->GetVoxelTerrain(terrain) : nullptr;
    const float p[3] = {point.X(), point.Y(), point.Z()};
    float g[3];
    // `g` is not initialised, so it may be read just after a successful query; on failure
    // `gradient` keeps its old value.
    if (!t || !t->SmoothIsoGradient(p, g))
        return false;
    gradient = fVector3(g[0], g[1], g[2], 0.0f);
    return true;
}

uint64_t PathGameServices::AddTerrainDecal(EntityID terrain, const std::string& material,
                                           const std::vector<PathDecalOutlineEntry>& outline, float minY, float maxY)
{
    ParkBoundsTerrain* t = m_terrains ? m_terrains->GetVoxelTerrain(terrain) : nullptr;
    // An unknown terrain or an empty outline gives 0, which callers can treat as no decal.
    if (!t || outline.empty())
        return 0;
    std::vector<TerrainDecalEdge> edges(outline.size());
    // A bytewise copy: an outline entry must be at least as large as a TerrainDecalEdge and start
    // with the same layout. Changing either struct means changing the other.
    for (size_t i = 0; i < outline.size(); ++i)
        std::memcpy(&edges[i], &outline[i], sizeof(TerrainDecalEdge));
    TerrainDecalMaterial m;
    m.name = SymbolHandle(material.c_str());
    // The region list lock is held around the change to the decal system here and in
    // RemoveTerrainDecal.
    t->RegionListLock().Lock();
    const int64_t key = t->DecalSystem().AddDecal(edges.data(), uint32_t(edges.size()), m, minY, maxY);
    t->RegionListLock().Unlock();
    // Keys of 0 or less mean that nothing was added. They must not reach the cast, where -1 would
    // turn into a huge, valid-looking key.
    if (key <= 0)
        return 0;
    ++m_record.decalsAdded;
    return uint64_t(key);
}

void PathGameServices::RemoveTerrainDecal(EntityID terrain, uint64_t decal)
{
    ParkBoundsTerrain* t = m_terrains ? m_terrains->GetVoxelTerrain(terrain) : nullptr;
    if (!t)
        return;
    t->RegionListLock().Lock();
    t->DecalSystem().RemoveDecal(int64_t(decal));
    t->RegionListLock().Unlock();
    // Counts removals asked of an existing terrain, whether or not the decal was still there.
    ++m_record.decalsRemoved;
}

void PathGameServices::SetPartShapeFlags(EntityID spatialEntry, uint16_t flags)
{
    if (!m_links.spatial)
        return;
    // The entry entity holds the first hull, its children the others; entities without an entry
    // are left alone by the database.
    m_links.spatial->SetPathCategoryBits(spatialEntry, flags);
    // Without the transform manager the children can't be listed, so just the entry itself has its
    // flags set.
    if (!m_links.transforms)
        return;
    fLiteArray<EntityID> children;
    m_links.transforms->CollectDescendantEntities(spatialEntry, children);
    for (EntityID child : children)
        m_links.spatial->SetPathCategoryBits(child, flags);
}

bool PathGameServices::DrawsAsPath(const IPathPart& part) const
{
    // Parts of other kinds fail the cast and give false.
    const auto* join = dynamic_cast<const JoinPathPart*>(&part);
    return join && join->DrawsExtrusion();
}

void PathGameServices::PostGeometryUpdate(int32_t renderHandle, const PathGeometryUpdatePayloadRef& payload)
{
    // Counted for each call, while `posted` goes up just for messages sent; the difference is the
    // number of payloads that did not go out.
    ++m_record.payloads;
    Messaging::Manager* messaging = m_links.messaging;
    // Each step yields null when the one before it failed, so the single test of `block` covers a
    // missing manager, an unregistered message type and a failed allocation. A non-null block
    // therefore also proves `messaging` and `type` valid below.
    const MessageTypeInfo* type = messaging ? messaging->FindType(PathGeometryUpdateMessage::kCode) : nullptr;
    void* block = type ? messaging->AllocateMessage(type->typeIndex) : nullptr;
    if (!block)
        return;
    messaging->Post(PathGeometryUpdateMessage::Create(block, *type, renderHandle, payload));
    ++m_record.posted;
}
} // namespace Game::PathsLib
