// What a path system asks of its world: the spatial database (revision, hull and sphere queries),
// the transform hierarchy, spatial-entry entities, the join part registry and the 'pjcc' message.
// The game world supplies these; tests supply fakes.
#pragma once

#include "Src/Game/Paths/IPathPart.h"
#include "kestro/src/core/entity/EntityID.h"

#include <vector>

namespace Game::PathsLib
{
// Filter values of the path network's queries.
inline constexpr uint16_t kPathCommitHullFilter = 405;
inline constexpr uint16_t kPathPartSphereFilter = 769;
inline constexpr float kPathPartSphereRadius = 0.01f;

class PathWorldServices
{
public:
    // Changes whenever anything in the spatial database changes.
    virtual uint64_t SpatialRevision() const = 0;
    // Entries hit by the convex hull of the points (world space), query kind 3 with the filter
    // (kPathCommitHullFilter for the commit check, kPathPartSphereFilter for region searches), in
    // the order the database's walk meets them.
    virtual void QueryConvexHull(const fVector3* points, uint64_t count, uint16_t filter,
                                 std::vector<EntityID>& hits) const = 0;
    // The same hits less those of entity `skipped` (a caller's own entry, whose hits it discards),
    // which a world may pass over before testing them.
    virtual void QueryConvexHullSkipping(const fVector3* points, uint64_t count, uint16_t filter, EntityID skipped,
                                         std::vector<EntityID>& hits) const
    {
        const uint64_t first = hits.size();
        QueryConvexHull(points, count, filter, hits);
        uint64_t kept = first;
        for (uint64_t i = first; i < hits.size(); ++i)
            if (hits[i] != skipped)
                hits[kept++] = hits[i];
        hits.resize(kept);
    }
    // One hull of a batch: its points (world space, w = 0) and the list its hits are appended to.
    struct HullQuery
    {
        const fVector3* points;
        uint64_t count;
        std::vector<EntityID>* hits;
    };
    // The hulls' queries at once, each query's hits as QueryConvexHull appends them; a world may
    // answer them with one walk of its database.
    virtual void QueryConvexHulls(const HullQuery* queries, uint64_t count, uint16_t filter) const
    {
        for (uint64_t i = 0; i < count; ++i)
            QueryConvexHull(queries[i].points, queries[i].count, filter, *queries[i].hits);
    }
    // Entries hit by a sphere (query kind 7, filter 769).
    virtual void QuerySphere(const fVector3& centre, float radius, std::vector<EntityID>& hits) const = 0;
    // The parent in the transform hierarchy, 0 at a root.
    virtual EntityID ParentOf(EntityID entity) const = 0;
    // The entity a join part joins on whose behalf (the registry's shape entity), 0 when unknown.
    virtual EntityID JoinTargetOf(const IPathPart& joinPart) const = 0;
    virtual EntityID CreateSpatialEntry(const PathPartRef& part) = 0;
    virtual void DestroySpatialEntry(EntityID entity) = 0;
    // 'pjcc': a join part committed (added true) or removed (both flags false).
    virtual void PostJoinPartCommitted(const PathPartRef& part, bool loaded, bool added) = 0;

protected:
    ~PathWorldServices() = default;
};

// A batch's hull queries in chunks of 64 point sets: run(sets, n, visit, context) answers one
// chunk, visit(context, q, entry) appending the entry's entity to the hits of the chunk's query q.
template <class PointSet, class Run>
void PathHullQueryChunks(const PathWorldServices::HullQuery* queries, uint64_t count, Run&& run)
{
    constexpr uint64_t kChunk = 64;
    PointSet sets[kChunk];
    for (uint64_t first = 0; first < count; first += kChunk)
    {
        const uint64_t n = count - first < kChunk ? count - first : kChunk;
        for (uint64_t i = 0; i < n; ++i)
            sets[i] = {queries[first + i].points, queries[first + i].count};
        run(sets, n,
            [](void* to, uint64_t q, const auto& entry) {
                static_cast<const PathWorldServices::HullQuery*>(to)[q].hits->push_back(entry.entity);
            },
            const_cast<PathWorldServices::HullQuery*>(queries + first));
    }
}

// A convex query's points with w = 0 (as a hull's SetPoints takes them): small sets, such as the
// search prisms and part hulls, are copied into inline storage so a query touches no heap.
class PathQueryPoints
{
public:
    static constexpr uint64_t kInline = 64;

    PathQueryPoints(const fVector3* points, uint64_t count)
    {
        fVector3* to = m_inline.points;
        if (count > kInline)
        {
            m_heap.resize(count);
            to = m_heap.data();
        }
        for (uint64_t i = 0; i < count; ++i)
            to[i] = fVector3(fLane::WithW(points[i].m, 0.0f));
        m_points = to;
    }
    PathQueryPoints(const PathQueryPoints&) = delete;
    PathQueryPoints& operator=(const PathQueryPoints&) = delete;

    const fVector3* Data() const { return m_points; }

private:
    const fVector3* m_points = nullptr;
    std::vector<fVector3> m_heap;
    // In a union with an empty constructor: g++ zero-fills a plain array of vectors first, which
    // would cost a query more than copying its points.
    union Inline
    {
        Inline() {}
        fVector3 points[kInline];
    } m_inline;
};
} // namespace Game::PathsLib
