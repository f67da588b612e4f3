// Spatial database queries, hierarchy lookups, spatial-entry requests and 'pjcc' posts of the path
// network in a running world.
#include "Src/Game/Paths/PathWorldAdapter.h"

#include "Src/Game/Paths/PathCommitMessages.h"
#include "Src/Game/Paths/PathJoinPartRegistry.h"
#include "Src/Game/Paths/PathSpatialEntry.h"
#include "data/prefab/PrefabManager.h"
#include "data/prefab/PropertyValues.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "simulation/spatial/SpatialDatabase.h"

namespace Game::PathsLib
{
namespace
{
// The untyped pointer must be a std::vector<EntityID>, as QueryConvexHullSkipping passes it. The
// database calls this for its hits, and only the entity id is kept.
void PushHit(void* hits, const SpatialEntry& entry)
{
    static_cast<std::vector<EntityID>*>(hits)->push_back(entry.entity);
}

// Appends without clearing, so a caller can gather several queries in one vector but must empty it
// to start anew.
void CollectHits(const SpatialQuery& query, std::vector<EntityID>& hits)
{
    for (uint64_t i = 0; i < query.hits.Count(); ++i)
        hits.push_back(query.hits[i].entity);
}
} // namespace

// Turns the part's requests into prefab parameters in the same order, which CreateSpatialEntry
// relies on: it takes the first as the part's own entity. The token goes on each of them.
std::vector<Prefabs::EntityCreateParams> MakePathSpatialEntryParams(const IPathPart& part, int64_t token)
{
    std::vector<Prefabs::EntityCreateParams> out;
    for (const PathSpatialEntryRequest& r : MakePathSpatialEntryRequests(part))
    {
        Prefabs::EntityCreateParams& p = out.emplace_back();
        p.prefabName = fStringA(r.prefabName);
        p.token = token;
        p.position = r.position;
        p.orientation = fQuaternion::Identity();
        p.hasTransform = 1;
        p.localSpace = 1;
        p.useTransform = 1;
        // Requests without vertices keep the prefab's own property values, as none are attached.
        if (r.vertices && r.vertices->Count() != 0)
        {
            auto* values = new Prefabs::PropertyValues();
            const uint32_t n = uint32_t(r.vertices->Count());
            // The array is given its size before its elements are set by path, since each path
            // names an index within it.
            values->SetArray(r.vertexArray, Prefabs::PropertyVector3, n);
            for (uint32_t i = 0; i < n; ++i)
                values->SetVector3(r.VertexPath(i).c_str(), (*r.vertices)[i]);
            // The values are allocated here and handed over as a raw pointer; CreateSpatialEntry
            // calls Release on each set of parameters once it is queued.
            p.propertyValues = values;
        }
    }
    return out;
}

// Without a database this stays 0, so a caller comparing revisions sees no change.
uint64_t PathWorldAdapter::SpatialRevision() const
{
    return m_links.spatial ? m_links.spatial->ChangeCount() : 0;
}

void PathWorldAdapter::QueryConvexHull(const fVector3* points, uint64_t count, uint16_t filter,
                                       std::vector<EntityID>& hits) const
{
    QueryConvexHullSkipping(points, count, filter, 0, hits);
}

void PathWorldAdapter::QueryConvexHullSkipping(const fVector3* points, uint64_t count, uint16_t filter, EntityID skipped,
                                               std::vector<EntityID>& hits) const
{
    // With no database or no points, hits is left as it was, which looks the same to the caller as
    // a query that found nothing.
    if (!m_links.spatial || count == 0)
        return;
    // The query reads the hull's points (support) and bounds only, so no hull is built; the points
    // are taken with w = 0 as a hull's SetPoints takes them. Entity 0 skips nothing.
    PathQueryPoints placed(points, count);
    m_links.spatial->QueryConvexPoints(placed.Data(), count, filter, &PushHit, &hits, skipped);
}

void PathWorldAdapter::QueryConvexHulls(const HullQuery* queries, uint64_t count, uint16_t filter) const
{
    // Hits do not come back through a vector here: the chunk helper supplies the visitor and its
    // target, and the lambda only passes them on to the database.
    if (!m_links.spatial || count == 0)
        return;
    // The points come with w = 0, so the database reads them where they are.
    PathHullQueryChunks<SpatialPointSet>(queries, count, [&](const SpatialPointSet* sets, uint64_t n, auto visit, void* to) {
        m_links.spatial->QueryConvexPointSets(sets, n, filter, visit, to);
    });
}

void PathWorldAdapter::QuerySphere(const fVector3& centre, float radius, std::vector<EntityID>& hits) const
{
    if (!m_links.spatial)
        return;
    // The sphere is packed into two vectors: the centre in the first, the radius in x of the
    // second. Unlike the hull queries, the filter is fixed rather than chosen by the caller.
    SpatialAABBQuery query(SpatialQuery_Sphere, kPathPartSphereFilter, fVector4(centre.X(), centre.Y(), centre.Z(), 0.0f),
                           fVector4(radius, 0.0f, 0.0f, 0.0f));
    m_links.spatial->Query(query);
    CollectHits(query, hits);
}

EntityID PathWorldAdapter::ParentOf(EntityID entity) const
{
    return m_links.transforms ? m_links.transforms->GetParentEntity(entity) : EntityID(0);
}

EntityID PathWorldAdapter::JoinTargetOf(const IPathPart& joinPart) const
{
    if (!m_links.joins)
        return 0;
    // The registry takes a PathPartRef, which is made from a non-const pointer; the cast serves
    // only to build that temporary reference.
    return m_links.joins->GetJoinPartShapeEntity(PathPartRef(const_cast<IPathPart*>(&joinPart)));
}

// Queues the part's entity first and the others as its children, then returns the first one's id.
// It returns 0 when a needed manager is absent or the part yields no requests.
EntityID PathWorldAdapter::CreateSpatialEntry(const PathPartRef& part)
{
    if (!part || !m_links.prefabs || !m_links.entities)
        return 0;
    // Read once, so all entries of the part carry the same token even if it changes meanwhile. The
    // relaxed order makes the read atomic but orders no other data.
    const int64_t token = m_token.load(std::memory_order_relaxed);
    std::vector<Prefabs::EntityCreateParams> params = MakePathSpatialEntryParams(*part, token);
    EntityID partEntity = 0;
    for (size_t i = 0; i < params.size(); ++i)
    {
        Prefabs::EntityCreateParams& p = params[i];
        if (i == 0)
        {
            partEntity = m_links.prefabs->QueueCreateEntity(p);
        }
        else
        {
            // Children take their ids ahead, so the part's entity exists as their parent when the
            // queue builds them.
            m_links.entities->Lock();
            p.preassignedId = m_links.entities->CreateEntity();
            // The lock covers only the taking of the id and is released before the request is
            // queued.
            m_links.entities->Unlock();
            p.transformParent = partEntity;
            m_links.prefabs->QueueCreateEntity(p);
        }
        // Must follow the queue call, which still reads the parameters.
        p.Release();
    }
    return partEntity;
}

void PathWorldAdapter::DestroySpatialEntry(EntityID entity)
{
    // Entity 0 means that no entry was made, as CreateSpatialEntry returns it, and is ignored.
    if (m_links.entities && entity != 0)
        m_links.entities->DestroyEntity(entity);
}

void PathWorldAdapter::PostJoinPartCommitted(const PathPartRef& part, bool loaded, bool added)
{
    Messaging::Manager* messaging = m_links.messaging;
    if (!messaging || !part)
        return;
    const MessageTypeInfo* type = messaging->FindType(PathJoinPartChangeCommitedMessage::kCode);
    void* block = type ? messaging->AllocateMessage(type->typeIndex) : nullptr;
    // If the message type is unknown or no block is allocated, the commit goes unannounced and the
    // caller is not told.
    if (!block)
        return;
    messaging->Post(
        PathJoinPartChangeCommitedMessage::Create(block, *type, part->JoinPartOwner(), part, added, loaded));
}
} // namespace Game::PathsLib
