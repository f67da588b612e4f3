// Query records of the spatial database: a header {kind; include-flagged; category mask; hits}
// and a payload whose class serves one or more kinds. The kind, not the class, selects the tests.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "simulation/physics/fConvexHull.h"
#include "simulation/spatial/SpatialTree.h"

#include <cstdint>

enum SpatialQueryKind : uint16_t
{
    SpatialQuery_AABB = 0,
    SpatialQuery_Box = 1,
    SpatialQuery_Capsule = 2,
    SpatialQuery_ConvexHull = 3,
    SpatialQuery_Overlap = 4,
    SpatialQuery_Point = 5,
    SpatialQuery_Ray = 6,
    SpatialQuery_Sphere = 7,
    SpatialQuery_NearRay = 8,
};

// Category bits of an entry.
enum SpatialCategory : uint16_t
{
    Flag_Path = 1,
    Flag_Scenery = 2,
    Flag_FlatRide = 4,
    Flag_GuestDestination = 8,
    Flag_Track = 16,
    Flag_Obstruction = 32,
    Flag_Tree = 64,
    Flag_ParkBoundary = 128,
    Flag_ElevatedPath = 256,
    Flag_PreviewRemovedPath = 512,
};

class SpatialConvexQuery;

class SpatialQuery
{
public:
    virtual ~SpatialQuery() { hits.Destroy(); }

    // A kind-3 query over a copy of `hull`; the storage of `hull`'s arrays is released after.
    static void InitConvexShapeQuery(SpatialConvexQuery& query, fConvexHull& hull, uint16_t categoryMask);

    uint16_t kind = 0;
    uint8_t includeFlagged = 1;
    uint16_t categoryMask = 0;
    fArray<SpatialEntry> hits;

protected:
    SpatialQuery(uint16_t k, uint16_t mask) : kind(k), categoryMask(mask) {}
};

// Kinds 5 (point) and 4 (overlap with an entity's shape, which the query fills in).
class SpatialPointQuery : public SpatialQuery
{
public:
    SpatialPointQuery(uint16_t k, uint16_t mask) : SpatialQuery(k, mask) {}
    fVector4 point = fVector4(0.0f, 0.0f, 0.0f, 0.0f);
    EntityID entity = 0;
    const fCollisionShape* shape = nullptr;
};

// Kinds 0 (a = min, b = max), 6 (a = origin, b = direction) and 7 (a = centre, b.x = radius).
class SpatialAABBQuery : public SpatialQuery
{
public:
    SpatialAABBQuery(uint16_t k, uint16_t mask, const fVector4& first, const fVector4& second)
        : SpatialQuery(k, mask), a(first), b(second)
    {
    }
    fVector4 a, b;
};

class SpatialCapsuleQuery : public SpatialQuery
{
public:
    SpatialCapsuleQuery(uint16_t mask, const fVector4& s, const fVector4& e, float r)
        : SpatialQuery(SpatialQuery_Capsule, mask), start(s), end(e), radius(r, 0.0f, 0.0f, 0.0f)
    {
    }
    fVector4 start, end, radius;
};

// The direction carries the length: the segment runs from origin to origin + direction.
class SpatialNearRayQuery : public SpatialQuery
{
public:
    SpatialNearRayQuery(uint16_t mask, const fVector4& o, float r, const fVector4& d)
        : SpatialQuery(SpatialQuery_NearRay, mask), origin(o), radius(r, 0.0f, 0.0f, 0.0f), direction(d)
    {
    }
    fVector4 origin, radius, direction;
    fVector4 spare = fVector4(0.0f, 0.0f, 0.0f, 0.0f);
};

class SpatialBoxQuery : public SpatialQuery
{
public:
    SpatialBoxQuery(uint16_t mask, const fRotation& axes, const fVector4& c, const fVector4& h)
        : SpatialQuery(SpatialQuery_Box, mask), axisX(axes.R), axisY(axes.U), axisZ(axes.F), centre(c), halfExtents(h)
    {
    }
    fVector4 axisX, axisY, axisZ, centre, halfExtents;
};

class SpatialConvexQuery : public SpatialQuery
{
public:
    SpatialConvexQuery() : SpatialQuery(SpatialQuery_ConvexHull, 0) {}
    ~SpatialConvexQuery() override { hull.Release(); }
    fConvexHull hull;
};

// RayIntersectsAABB lane by lane over a four-wide record: the same arithmetic, comparisons and
// selections (std::max and std::min as they are written, so a NaN is passed over as there), so a
// lane passes exactly when the one-box test passes its box, except an empty box (minimum above
// maximum, as the tree stores a leaf whose bounds have a NaN): the slab test passes those
// everywhere, and a walk could then reach such a leaf or not depending on its neighbours.
struct SpatialQuadRayTest
{
    SpatialQuadRayTest(const fVector3& origin, const fVector3& direction);
    int operator()(const SpatialQuadNode& q) const;

    float o[3], inv[3];
    bool flat[3];
};

// Runs the query over the tree (the read side of the database); `shapes` finds the overlap
// query's entity shape. Writes only the query record.
void RunSpatialQuery(const SpatialTree& tree, const fHashMap<EntityID, fCollisionShape*>& shapes, SpatialQuery& query);
// A convex hull query of a point set (w = 0) without a query record: the walk, filters and exact
// test of a kind-3 query made by InitConvexShapeQuery of a hull of those points, each accepted
// entry handed to `visit` in the order the walk meets it rather than collected. Nothing is
// allocated, so frequent small queries (the path editor's searches) cost only the walk and tests.
// The entry of entity `skipped` (none for 0), whose hit the caller would discard, is passed over
// before its exact test.
using SpatialEntryVisitor = void (*)(void* context, const SpatialEntry& entry);
void RunSpatialConvexPointsQuery(const SpatialTree& tree, const fVector3* points, uint64_t count, uint16_t categoryMask,
                                 SpatialEntryVisitor visit, void* context, EntityID skipped = 0);
// Several such queries in one walk over the union of their bounds: each query's entries are those
// RunSpatialConvexPointsQuery finds for it, handed to `visit` with the query's index, query after
// query and each query's in walk order. The union walk's entries are tested against each query's
// bounds before its exact test. Queries with empty or unordered bounds, and batches whose union is
// much larger than their boxes or meets too many entries, are walked one by one instead.
struct SpatialPointSet
{
    const fVector3* points;
    uint64_t count;
};
using SpatialBatchEntryVisitor = void (*)(void* context, uint64_t query, const SpatialEntry& entry);
void RunSpatialConvexPointsQueries(const SpatialTree& tree, const SpatialPointSet* sets, uint64_t count,
                                   uint16_t categoryMask, SpatialBatchEntryVisitor visit, void* context);
// The query's exact test against one entry (category and flag filters included); the brute-force
// cross-checks share it with the walk.
bool SpatialQueryAccepts(const SpatialQuery& query, const SpatialEntry& entry);
