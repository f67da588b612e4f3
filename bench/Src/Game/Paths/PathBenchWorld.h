// The benchmarks' path world: a spatial database's read side and entry table without a world
// (one convex hull entry per committed part), and the 1 m test segments the parks are made of.
#pragma once

#include "Src/Game/Paths/PathSystem.h"
#include "simulation/physics/fCollisionShape.h"
#include "simulation/spatial/SpatialQuery.h"
#include "simulation/spatial/SpatialTree.h"
#include "tests/Src/Game/Paths/PathTestPart.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace PathBench
{
using namespace Game::PathsLib;
using PathsTest::RectanglePart;
using PathsTest::TestPartDesc;
using PathsTest::TestPathPart;

inline fTransform IdentityTransform()
{
    return fTransform{fVector3(1, 0, 0, 0), fVector3(0, 1, 0, 0), fVector3(0, 0, 1, 0), fVector3(0, 0, 0, 1)};
}

// A spatial database's read side and entry table, without a world: one convex hull entry per
// committed part (its first hull), queried with the database's own walk and tests.
class BenchPathWorld final : public PathWorldServices
{
public:
    ~BenchPathWorld()
    {
        for (auto& [e, h] : handles)
            delete *shapes.Find(e);
    }

    uint64_t SpatialRevision() const override { return revision; }
    // As the world adapter runs it: the database's convex query of the points, hits in walk order.
    void QueryConvexHull(const fVector3* points, uint64_t count, uint16_t filter,
                         std::vector<EntityID>& hits) const override
    {
        QueryConvexHullSkipping(points, count, filter, 0, hits);
    }
    void QueryConvexHullSkipping(const fVector3* points, uint64_t count, uint16_t filter, EntityID skipped,
                                 std::vector<EntityID>& hits) const override
    {
        if (count == 0)
            return;
        PathQueryPoints placed(points, count);
        RunSpatialConvexPointsQuery(
            tree, placed.Data(), count, filter,
            [](void* to, const SpatialEntry& e) { static_cast<std::vector<EntityID>*>(to)->push_back(e.entity); },
            &hits, skipped);
    }
    void QueryConvexHulls(const HullQuery* queries, uint64_t count, uint16_t filter) const override
    {
        PathHullQueryChunks<SpatialPointSet>(queries, count, [&](const SpatialPointSet* sets, uint64_t n, auto visit, void* to) {
            RunSpatialConvexPointsQueries(tree, sets, n, filter, visit, to);
        });
    }
    void QuerySphere(const fVector3& c, float r, std::vector<EntityID>& hits) const override
    {
        SpatialAABBQuery query(SpatialQuery_Sphere, kPathPartSphereFilter, fVector4(c.X(), c.Y(), c.Z(), 0.0f),
                               fVector4(r, 0.0f, 0.0f, 0.0f));
        RunSpatialQuery(tree, shapes, query);
        for (uint64_t i = 0; i < query.hits.Count(); ++i)
            hits.push_back(query.hits[i].entity);
    }
    EntityID ParentOf(EntityID) const override { return 0; }
    EntityID JoinTargetOf(const IPathPart&) const override { return 0; }
    // As the prefab queue does, a commit only queues the entry's entity; the database builds the
    // entry when the frame processes the queue.
    EntityID CreateSpatialEntry(const PathPartRef& part) override
    {
        const EntityID e = next++;
        queued.emplace_back(e, part);
        return e;
    }
    // The database's frame step: queued entries built in request order, then the nodes renumbered in walk order
    // once the insertions since the last renumbering reach a quarter of the tree.
    void ProcessQueuedEntries()
    {
        for (auto& [e, part] : queued)
            AddEntry(e, part);
        queued.clear();
        tree.RelayoutIfChurned();
    }
    void AddEntry(EntityID e, const PathPartRef& part)
    {
        const PathCollisionHulls& hulls = *part->GetCollisionHulls();
        fArray<fVector3> points;
        for (const fVector3& p : hulls[0])
            points.PushBack(fVector3(p.m + part->Centre()->m));
        fConvexHull hull;
        hull.SetPoints(points.Data(), points.Count());
        hull.Build();
        auto* shape = new fConvexHullShape(hull, IdentityTransform(), IdentityTransform());
        const uint32_t n = tree.TakeNode(SpatialTreeNode::Leaf);
        SpatialLeafHandle& handle = handles[e];
        SpatialTreeNode& node = tree.nodes[n];
        tree.SetBounds(n, fVector4(shape->WorldBounds().min.m), fVector4(shape->WorldBounds().max.m));
        node.handle = &handle;
        tree.Entry(n) = {e, shape, 0, uint16_t(Flag_Path)};
        handle = {&tree, n};
        tree.InsertLeaf(n);
        shapes.Insert(e, shape);
        ++revision;
    }
    void DestroySpatialEntry(EntityID e) override
    {
        for (auto it = queued.begin(); it != queued.end(); ++it)
            if (it->first == e)
            {
                queued.erase(it);
                return;
            }
        auto it = handles.find(e);
        if (it == handles.end())
            return;
        tree.RemoveLeaf(it->second);
        delete *shapes.Find(e);
        shapes.Erase(e);
        handles.erase(it);
        ++revision;
    }
    void PostJoinPartCommitted(const PathPartRef&, bool, bool) override {}

    // As the world adapter makes it: the points and their bounds (the query reads no faces).
    static void MakeHullQuery(const fArray<fVector3>& points, uint16_t filter, SpatialConvexQuery& query)
    {
        fConvexHull hull;
        hull.SetPoints(points.Data(), points.Count());
        SpatialQuery::InitConvexShapeQuery(query, hull, filter);
    }

    SpatialTree tree;
    fHashMap<EntityID, fCollisionShape*> shapes;
    std::unordered_map<EntityID, SpatialLeafHandle> handles;
    // First in, first built, as the prefab queue processes its requests.
    std::vector<std::pair<EntityID, PathPartRef>> queued;
    uint64_t revision = 1;
    EntityID next = 1;
};

// A 1 m test segment (spline segment kind) centred at (x, 0, z).
inline PathPartRef Segment(float x, float z, float halfZ = 0.5f)
{
    TestPartDesc d = RectanglePart(x, z, 0.5f, halfZ);
    d.type = PathType();
    d.kind = PathPartType_SplineSegment;
    return TestPathPart::Make(d);
}

} // namespace PathBench
