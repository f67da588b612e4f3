// The path network's world in a running world: the spatial database (revision, hull and sphere
// queries), the transform hierarchy, spatial entries made through the prefab queue, the join part
// registry and 'pjcc' posts. Every service may be missing (a world without it): queries then find
// nothing and entries are not made.
#pragma once

#include "Src/Game/Paths/PathWorldServices.h"
#include "data/prefab/EntityCreateParams.h"

#include <atomic>

class SpatialDatabase;
class TransformManager;
namespace Prefabs
{
class PrefabManager;
}
namespace Entity
{
class EntityManagerImpl;
}
namespace Messaging
{
class Manager;
}

namespace Game::PathsLib
{
class PathJoinPartRegistry;

struct PathWorldLinks
{
    SpatialDatabase* spatial = nullptr;
    TransformManager* transforms = nullptr;
    Prefabs::PrefabManager* prefabs = nullptr;
    Entity::EntityManagerImpl* entities = nullptr;
    Messaging::Manager* messaging = nullptr;
    PathJoinPartRegistry* joins = nullptr;
};

// The creation requests of a part's spatial entry: request 0 is the part's entity (at its centre,
// hull 0's vertices as "SpatialDatabase/Vertices"); each further hull a child of it at the origin
// with "Vertices". Children carry `childIds` (taken in advance) and their parent is `partEntity`.
// The caller queues them and releases each.
std::vector<Prefabs::EntityCreateParams> MakePathSpatialEntryParams(const IPathPart& part, int64_t token);

class PathWorldAdapter final : public PathWorldServices
{
public:
    explicit PathWorldAdapter(const PathWorldLinks& links) : m_links(links) {}

    uint64_t SpatialRevision() const override;
    void QueryConvexHull(const fVector3* points, uint64_t count, uint16_t filter,
                         std::vector<EntityID>& hits) const override;
    void QueryConvexHullSkipping(const fVector3* points, uint64_t count, uint16_t filter, EntityID skipped,
                                 std::vector<EntityID>& hits) const override;
    void QueryConvexHulls(const HullQuery* queries, uint64_t count, uint16_t filter) const override;
    void QuerySphere(const fVector3& centre, float radius, std::vector<EntityID>& hits) const override;
    EntityID ParentOf(EntityID entity) const override;
    EntityID JoinTargetOf(const IPathPart& joinPart) const override;
    EntityID CreateSpatialEntry(const PathPartRef& part) override;
    void DestroySpatialEntry(EntityID entity) override;
    void PostJoinPartCommitted(const PathPartRef& part, bool loaded, bool added) override;

    // The request-completion token the spatial entries of the next commits count on (-1: none);
    // a load sets it around its apply.
    void SetRequestToken(int64_t token) { m_token.store(token, std::memory_order_relaxed); }
    const PathWorldLinks& Links() const { return m_links; }
    // Set-up only, before any path system works through the adapter.
    void SetLinks(const PathWorldLinks& links) { m_links = links; }

private:
    PathWorldLinks m_links;
    std::atomic<int64_t> m_token{Prefabs::kNoRequestToken};
};
} // namespace Game::PathsLib
