// Mesh graphs: building from triangles, placement, the funnel's one point per edge, smoothing that
// stays in the corridor, and whole requests on the plaza model through the request queues.
#include "tests/core/tasks/TaskTestSupport.h"
#include "tests/simulation/pathfinding/PathFinderTestSupport.h"
#include "tests/simulation/pathfinding/PlazaModel.h"

#include "simulation/pathfinding/MeshPathGraph.h"
#include "simulation/pathfinding/MeshPathGraphBuilder.h"
#include "simulation/pathfinding/MeshPathWork.h"
#include "simulation/pathfinding/OffsetPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

namespace
{
// AddTriangle is checked with EXPECT because ASSERT needs a function that returns void; a refused
// triangle is reported and the build goes on.
fSharedHandle<PathGraph> BuildMesh(const std::vector<PathVec3>& vertices, const std::vector<uint32_t>& triangles,
                                   float spacing = 0.5f, float snap = 0.0f)
{
    MeshPathGraphBuilder b(spacing, snap);
    for (const PathVec3& v : vertices)
        b.AddVertex(v);
    for (size_t i = 0; i + 2 < triangles.size(); i += 3)
        EXPECT_TRUE(b.AddTriangle(triangles[i], triangles[i + 1], triangles[i + 2]));
    return b.Build();
}

// The cast is unchecked, so the handle must hold a mesh graph. The reference does not keep the
// graph alive, which is why the tests hold the handle in a local of their own.
const MeshPathGraph& Mesh(const fSharedHandle<PathGraph>& g) { return *static_cast<const MeshPathGraph*>(g.Get()); }

uint64_t FindEdge(const MeshPathGraph& g, uint32_t a, uint32_t b)
{
    for (uint64_t e = 0; e < g.EdgeCount(); ++e)
        if ((g.edgeVertexA[e] == a && g.edgeVertexB[e] == b) || (g.edgeVertexA[e] == b && g.edgeVertexB[e] == a))
            return e;
    ADD_FAILURE() << "no edge " << a << "-" << b;
    return 0;
}

// Height of the plane through a triangle at p's (x, z), and whether p is inside it (with slack).
bool OnTriangle(const PathVec3& a, const PathVec3& b, const PathVec3& c, const PathVec3& p, float slack, float& height)
{
    // det is twice the signed area of the triangle seen from above, near 0 for a vertical one,
    // which has no single height at (x, z). Dividing by it cancels the sign, so winding does not
    // matter. For a = (0, 0, 0), b = (4, 2, 0), c = (0, 0, 4) and p at x = z = 1, det is 16, u and
    // v are 0.25 and the height is 0.5.
    const float det = (b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z);
    if (std::fabs(det) < 1e-9f)
        return false;
    const float u = ((p.x - a.x) * (c.z - a.z) - (c.x - a.x) * (p.z - a.z)) / det;
    const float v = ((b.x - a.x) * (p.z - a.z) - (p.x - a.x) * (b.z - a.z)) / det;
    if (u < -slack || v < -slack || u + v > 1.0f + slack)
        return false;
    height = a.y + u * (b.y - a.y) + v * (c.y - a.y);
    return true;
}

// True when p lies on some triangle of the model, at its height.
bool OnModel(const PlazaModel& m, const PathVec3& p, float slack = 1e-3f, float heightSlack = 2e-3f)
{
    auto vertex = [&](uint16_t i) { return PathVec3{m.vertices[3 * i], m.vertices[3 * i + 1], m.vertices[3 * i + 2]}; };
    for (size_t t = 0; t + 2 < m.indices.size(); t += 3)
    {
        float h;
        if (OnTriangle(vertex(m.indices[t]), vertex(m.indices[t + 1]), vertex(m.indices[t + 2]), p, slack, h) &&
            std::fabs(h - p.y) < heightSlack)
            return true;
    }
    return false;
}
} // namespace

TEST(MeshPathGraph, NodesAreSampledPerEdgeAndSharedByInnerEdges)
{
    // One triangle with sides 1, 1 and sqrt 2 at spacing 0.5: three nodes on every side.
    auto one = BuildMesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2});
    const MeshPathGraph& g = Mesh(one);
    ASSERT_EQ(g.EdgeCount(), 3u);
    // edgeFirstNode has one entry more than there are edges, so edge e owns the nodes from its own
    // entry up to the next, the last edge included.
    for (uint64_t e = 0; e < 3; ++e)
        EXPECT_EQ(g.edgeFirstNode[e + 1] - g.edgeFirstNode[e], 3u);
    // Nodes run from next to the higher-numbered vertex towards the lower one, strictly inside.
    const uint64_t e01 = FindEdge(g, 0, 1);
    // Three nodes split the edge into quarters, so the one nearest vertex 1 at x = 1 sits at 0.75.
    EXPECT_FLOAT_EQ(g.nodePosition[g.edgeFirstNode[e01]].x, 0.75f);
    // An edge shorter than the spacing gets one node at its midpoint.
    auto small = BuildMesh({{0, 0, 0}, {0.2f, 0, 0}, {0, 0, 0.2f}}, {0, 1, 2});
    EXPECT_EQ(Mesh(small).nodePosition.Count(), 3u);
    EXPECT_FLOAT_EQ(Mesh(small).nodePosition[0].x, 0.1f);
    // Two triangles on one edge: the edge is made once and its nodes reach all four outer edges.
    auto two = BuildMesh({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {0, 1, 2, 0, 2, 3}, 2.0f);
    const MeshPathGraph& t = Mesh(two);
    ASSERT_EQ(t.EdgeCount(), 5u);
    // At spacing 2 the diagonal of length 1.41 has a single node, so the links of this node alone
    // tell what the edge reaches.
    const uint64_t shared = t.edgeFirstNode[FindEdge(t, 0, 2)];
    std::vector<bool> reached(5, false);
    const PathSearchGraph& sg = *t.searchGraph;
    // A node's links run from its own nodeLinkStart entry up to the next. A link names a target
    // node, and nodeEdge leads from there to the edge.
    for (uint64_t l = sg.nodeLinkStart[shared]; l < sg.nodeLinkStart[shared + 1]; ++l)
        reached[t.nodeEdge[sg.linkTarget[l]]] = true;
    for (uint64_t e = 0; e < 5; ++e)
        EXPECT_EQ(reached[e], e != FindEdge(t, 0, 2)) << e;
}

TEST(MeshPathGraph, PlacementUsesRadiusMarginAndTheTrianglesBelow)
{
    auto two = BuildMesh({{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}}, {0, 1, 2, 0, 2, 3}, 1.0f, 0.25f);
    const MeshPathGraph& g = Mesh(two);
    // The margin is the snap of 0.25. At x = -1 the mesh is exactly 1 away: radius 0.75 + 0.25
    // just reaches it, so the limit is inclusive, while 0.7 + 0.25 = 0.95 falls short. 1, 0.75 and
    // 0.25 are exact in a float, which lets the equal case be tested.
    struct Case
    {
        PathPoint p;
        bool placed;
    } cases[] = {
        {{1.0f, 50.0f, 2.5f, 0.0f}, true},    // above a triangle: height does not matter
        {{-1.0f, 0.0f, 2.0f, 0.75f}, true},   // off the mesh by exactly radius + margin
        {{-1.0f, 0.0f, 2.0f, 0.7f}, false},
        {{9.0f, 0.0f, 9.0f, 0.0f}, false},
    };
    for (const Case& c : cases)
    {
        uint64_t e;
        EXPECT_EQ(g.PlacePoint(c.p, e), c.placed) << c.p.x << "," << c.p.y << "," << c.p.z;
    }
    // A first point on the mesh gives the margin, 0.25; one that lies 0.1 outside gives its
    // distance, 0.1.
    EXPECT_FLOAT_EQ(g.OffMeshDistance(fVector4(1, 0, 1, 0), fVector4(2, 0, 2, 0))[0], 0.25f);
    EXPECT_FLOAT_EQ(g.OffMeshDistance(fVector4(-0.1f, 0, 2, 0), fVector4(2, 0, 2, 0))[0], 0.1f);
}

// A straight band: no corner, so every crossing lies on the line from start to goal.
TEST(MeshPathGraph, AStraightCorridorGivesAStraightPath)
{
    std::vector<PathVec3> v;
    std::vector<uint32_t> t;
    // Column i holds vertex 2i at z = 0 and vertex 2i + 1 at z = 2. Two neighbouring columns form
    // a quad, cut by the diagonal from 2i to 2i + 3.
    for (int i = 0; i <= 8; ++i)
    {
        v.push_back({float(i), 0.0f, 0.0f});
        v.push_back({float(i), 0.0f, 2.0f});
    }
    for (uint32_t i = 0; i < 8; ++i)
    {
        const uint32_t a = 2 * i, b = a + 1, c = a + 2, d = a + 3;
        t.insert(t.end(), {a, b, d, a, d, c});
    }
    auto mesh = BuildMesh(v, t, 0.5f);
    const MeshPathGraph& g = Mesh(mesh);
    fArray<uint64_t> corridor;
    // The corridor lists edges in the order they are crossed: the quad's diagonal, then the side
    // it shares with the next quad. The last quad has no such side to cross, so 8 quads give 8 + 7
    // = 15 edges.
    for (uint32_t i = 0; i < 8; ++i)
    {
        corridor.PushBack(FindEdge(g, 2 * i, 2 * i + 3));
        if (i < 7)
            corridor.PushBack(FindEdge(g, 2 * i + 2, 2 * i + 3));
    }
    // Start lies in the first triangle and goal in the last, both at z = 1, so the length is 7.8 -
    // 0.2 = 7.6.
    const PathVec3 start{0.2f, 0.0f, 1.0f}, goal{7.8f, 0.0f, 1.0f};
    auto path = g.BuildPathFromCorridor(corridor, start, goal);
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->points[0] == start);
    EXPECT_TRUE(path->points.Back() == goal);
    for (const PathVec3& p : path->points)
        EXPECT_NEAR(p.z, 1.0f, 1e-4f);
    EXPECT_NEAR(path->totalLength, 7.6f, 1e-4f);
}

// Random strips: the funnel gives point i + 1 on corridor edge i, whatever the turns.
TEST(MeshPathGraph, FunnelPutsOnePointOnEveryCorridorEdge)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> jitter(-0.8f, 0.8f), height(0.0f, 2.0f);
    for (int round = 0; round < 200; ++round)
    {
        std::vector<PathVec3> v;
        std::vector<uint32_t> t;
        const int columns = 3 + int(rng() % 12);
        float bend = 0.0f;
        for (int i = 0; i < columns; ++i)
        {
            // bend adds up over the columns, so the strip wanders and turns both ways. In x the
            // jitter is at most 0.24 either way against a step of 1.5, which keeps neighbouring
            // columns at least 1.02 apart.
            bend += jitter(rng);
            v.push_back({float(i) * 1.5f + jitter(rng) * 0.3f, height(rng), bend});
            v.push_back({float(i) * 1.5f + jitter(rng) * 0.3f, height(rng), bend + 1.5f + jitter(rng) * 0.5f});
        }
        for (uint32_t i = 0; i + 1 < uint32_t(columns); ++i)
        {
            const uint32_t a = 2 * i, b = a + 1, c = a + 2, d = a + 3;
            t.insert(t.end(), {a, b, d, a, d, c});
        }
        auto mesh = BuildMesh(v, t, 10.0f);
        const MeshPathGraph& g = Mesh(mesh);
        fArray<uint64_t> corridor;
        for (uint32_t i = 0; i + 1 < uint32_t(columns); ++i)
        {
            corridor.PushBack(FindEdge(g, 2 * i, 2 * i + 3));
            if (i + 2 < uint32_t(columns))
                corridor.PushBack(FindEdge(g, 2 * i + 2, 2 * i + 3));
        }
        // Start and goal are the centres of the first and last triangle, so the corridor's edges
        // are the ones between them.
        const PathVec3 start = (v[0] + v[1] + v[3]) * (1.0f / 3.0f);
        const uint32_t n = uint32_t(v.size());
        const PathVec3 goal = (v[n - 4] + v[n - 2] + v[n - 1]) * (1.0f / 3.0f);
        fArray<PathVec3> points;
        fArray<MeshPathGraph::FunnelTriangle> triangles;
        g.PullString(corridor.Data(), corridor.Count(), start, goal, points, triangles);
        // Start, one point per edge, goal: 3 columns give 2 diagonals and 1 inner side, so 3 edges
        // and 5 points.
        ASSERT_EQ(points.Count(), corridor.Count() + 2) << "round " << round;
        for (uint64_t i = 0; i < corridor.Count(); ++i)
            EXPECT_LT(SegmentDistanceSq(points[i + 1], g.EdgeA(corridor[i]), g.EdgeB(corridor[i])), 1e-8f)
                << "round " << round << " edge " << i;
        // The smoothed path of the same corridor stays on the strip, at its heights.
        PathSmoothing smooth = g.SmoothPath(corridor, points);
        for (const PathVec3& p : smooth.points)
        {
            bool on = false;
            for (size_t k = 0; k + 2 < t.size() && !on; k += 3)
            {
                float h;
                on = OnTriangle(v[t[k]], v[t[k + 1]], v[t[k + 2]], p, 1e-3f, h) && std::fabs(h - p.y) < 1e-2f;
            }
            EXPECT_TRUE(on) << "round " << round << " point " << p.x << "," << p.y << "," << p.z;
        }
    }
}

// A vertical triangle between two corridor edges has no plane height (its normal's y is 0); the
// control point keeps its kept point's height and the curve flattens at once, finite.
TEST(MeshPathGraph, ACorridorThroughAVerticalTriangleFinishes)
{
    // Vertices 0, 1 and 2 all have x = 1, so the first triangle stands upright. The other two join
    // it at edges 0-1 and 1-2, which makes the corridor pass through it.
    auto mesh = BuildMesh({{1, 0, -1}, {1, 0, 1}, {1, 1, 0}, {0, 0, 0}, {2, 0, 1.5f}}, {0, 1, 2, 0, 3, 1, 1, 4, 2}, 5.0f);
    const MeshPathGraph& g = Mesh(mesh);
    fArray<uint64_t> corridor;
    corridor.PushBack(FindEdge(g, 0, 1));
    corridor.PushBack(FindEdge(g, 1, 2));
    fArray<PathVec3> points;
    // Written out in the funnel's order: start, a point on edge 0-1, the midpoint of edge 1-2,
    // goal. SmoothPath is thus tested without PullString.
    points.PushBack({0.5f, 0.0f, 0.0f});
    points.PushBack({1.0f, 0.0f, 0.2f});
    points.PushBack({1.0f, 0.5f, 0.5f});
    points.PushBack({1.5f, 0.0f, 0.9f});
    PathSmoothing smooth = g.SmoothPath(corridor, points);
    // The bound catches a curve that keeps being divided because it never counts as flat.
    EXPECT_LT(smooth.points.Count(), 1000u);
    for (const PathVec3& p : smooth.points)
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    for (const PathVec3& p : smooth.curves)
        EXPECT_TRUE(std::isfinite(p.y));
}

TEST(MeshPath, RefusesBadSpacingMissingModelsAndOversizedGraphs)
{
    PlazaModel plaza;
    // A model whose one shape is given no triangle mesh. The description points at these locals,
    // so they are declared outside the loop and outlive its worlds.
    fPhysics::PhysicsShapeRecord sphere;
    fPhysics::PhysicsBody sphereBody;
    sphereBody.shapeList.count = 1;
    sphereBody.shapeList.shapes = &sphere;
    fPhysics::PhysicsDescription spheresOnly{1, &sphereBody};
    PlazaModel nanVertex, badIndex;
    nanVertex.vertices[7] = std::numeric_limits<float>::quiet_NaN();
    // An index equal to the vertex count is the first one out of range.
    badIndex.indices[4] = uint16_t(badIndex.shape.meshVertexCount);
    struct Case
    {
        const char* model;
        float spacing;
        const char* why;
    } cases[] = {
        {"plaza", 0.0f, "spacing 0"},
        {"plaza", -1.0f, "negative spacing"},
        {"plaza", std::numeric_limits<float>::quiet_NaN(), "spacing not a number"},
        {"plaza", std::numeric_limits<float>::infinity(), "infinite spacing"},
        {"plaza", 1e-6f, "a graph past the node limit"},
        {"missing", 0.5f, "no such model"},
        {"spheres", 0.5f, "no triangle mesh"},
        {"nan vertex", 0.5f, "a vertex that is not a finite position"},
        {"bad index", 0.5f, "a triangle naming a vertex outside its mesh"},
    };
    for (const Case& c : cases)
    {
        // Each case gets a fresh world, so a graph found for path finder 1 could only come from
        // this case's refused Add.
        SimulationTestWorld world;
        world.models_["plaza"] = plaza.description;
        world.models_["spheres"] = spheresOnly;
        world.models_["nan vertex"] = nanVertex.description;
        world.models_["bad index"] = badIndex.description;
        world.Add(world.pathFinder, 1, uint8_t(0));
        MeshPathSpec spec{1, c.model, 0.1f, c.spacing};
        fStringA error;
        EXPECT_FALSE(world.Add(world.meshPaths, 10, spec, &error)) << c.why;
        EXPECT_FALSE(error.IsEmpty()) << c.why;
        EXPECT_FALSE(world.pathFinder.FindGraph(1)) << c.why;
    }
}

TEST(MeshPath, ALaterGraphForTheSamePathFinderSurvivesTheEarliersRemoval)
{
    PlazaModel plaza;
    SimulationTestWorld world;
    world.models_["plaza"] = plaza.description;
    world.Add(world.pathFinder, 1, uint8_t(0));
    MeshPathSpec spec{1, "plaza", 0.1f, 1.0f};
    ASSERT_TRUE(world.Add(world.meshPaths, 10, spec));
    ASSERT_TRUE(world.Add(world.meshPaths, 11, spec));
    EXPECT_EQ(world.pathFinder.FindGraph(1).Get(), world.meshPaths.OwnGraph(11).Get());
    fLiteArray<EntityID> first;
    first.PushBack(10);
    // Removal may only withdraw the graph that the component itself put there. Clearing by path
    // finder id alone would take away the graph of entity 11 here.
    world.meshPaths.RemoveComponentFromEntities(first);
    EXPECT_EQ(world.pathFinder.FindGraph(1).Get(), world.meshPaths.OwnGraph(11).Get());
    fLiteArray<EntityID> second;
    second.PushBack(11);
    world.meshPaths.RemoveComponentFromEntities(second);
    EXPECT_FALSE(world.pathFinder.FindGraph(1));
}

namespace
{
PathQuery Query(std::initializer_list<PathPoint> starts, std::initializer_list<PathPoint> goals)
{
    PathQuery q;
    for (const PathPoint& p : starts)
        q.starts.PushBack(p);
    for (const PathPoint& p : goals)
        q.goals.PushBack(p);
    return q;
}

fSharedHandle<PathRequest> Request(int32_t kind, std::initializer_list<PathQuery> queries)
{
    auto* r = new PathRequest;
    r->kind = kind;
    for (const PathQuery& q : queries)
        r->queries.PushBack(q);
    return fSharedHandle<PathRequest>::Make(r);
}

bool InHole(const PathVec3& p)
{
    // The hole is shrunk by 0.01 on each side, since a short path bends round its corners and may
    // touch the rim.
    const float in = 0.01f;
    return p.x > PlazaModel::kHoleMin + in && p.x < PlazaModel::kHoleMax - in && p.z > PlazaModel::kHoleMin + in &&
           p.z < PlazaModel::kHoleMax - in;
}

// Checks a found path: its ends, and every point on the model at its height, never over the hole.
void ExpectOnPlaza(const PlazaModel& plaza, const PathResultEntry& e, const PathPoint& start, const PathPoint& goal,
                   const char* what)
{
    ASSERT_EQ(e.status, PathStatus_Found) << what;
    ASSERT_TRUE(e.path) << what;
    const ComputedPath& p = *e.path;
    // The ends must equal the query's positions exactly, so a path may not start or stop at a
    // nearby graph node instead.
    EXPECT_TRUE(p.points[0] == start.Position()) << what;
    EXPECT_TRUE(p.points.Back() == goal.Position()) << what;
    for (const PathVec3& q : p.points)
    {
        EXPECT_TRUE(OnModel(plaza, q)) << what << ": " << q.x << "," << q.y << "," << q.z;
        EXPECT_FALSE(InHole(q)) << what << ": " << q.x << "," << q.y << "," << q.z;
    }
}

// Proper crossings between segments that do not share a point.
int SelfCrossings(const ComputedPath& p)
{
    // Works on the points seen from above. Two segments cross when c and d lie on opposite sides
    // of line a-b, and a and b on opposite sides of line c-d. For a = (0, 0), b = (2, 2), c = (0,
    // 2) and d = (2, 0) the products are 4, -4, -4 and 4: one crossing. The 1e-6 margin leaves out
    // segments that merely touch or overlap.
    int crossings = 0;
    const uint64_t n = p.points.Count();
    for (uint64_t i = 0; i + 1 < n; ++i)
        for (uint64_t j = i + 2; j + 1 < n; ++j)
        {
            const PathVec2 a = Flat(p.points[i]), b = Flat(p.points[i + 1]), c = Flat(p.points[j]), d = Flat(p.points[j + 1]);
            const float d1 = Cross2(b - a, c - a), d2 = Cross2(b - a, d - a), d3 = Cross2(d - c, a - c), d4 = Cross2(d - c, b - c);
            if (((d1 > 1e-6f && d2 < -1e-6f) || (d1 < -1e-6f && d2 > 1e-6f)) &&
                ((d3 > 1e-6f && d4 < -1e-6f) || (d3 < -1e-6f && d4 > 1e-6f)))
                ++crossings;
        }
    return crossings;
}

// Queues five requests before it delivers, then checks the answers in queue order. Kind 0 queries
// use their own starts and goals. In kind 1 the first query's start serves the queries that name
// none, so Query({}, {rampTop}) runs from corner; in kind 2 the first query's goal does the same,
// so Query({rampMid}, {}) runs to east.
void RunPlazaRequests(uint32_t workers)
{
    RunAsMainTask(workers, false, [] {
        PlazaModel plaza;
        SimulationTestWorld world;
        world.models_["plaza"] = plaza.description;
        ASSERT_TRUE(world.Add(world.pathFinder, 1, uint8_t(0)));
        ASSERT_TRUE(world.Add(world.meshPaths, 10, MeshPathSpec{1, "plaza", 0.1f, 0.5f}));
        RecordingListener listener;
        // The fourth number is the radius. With 0, the middle of the hole stays off the graph,
        // while island is on it but not joined to the rest, which gives two different answers: off
        // graph and no path.
        const PathPoint corner{1, 0, 1, 0}, far{9, 0, 9, 0}, west{1, 0, 5, 0}, east{9, 0, 5, 0}, hole{5, 0, 5, 0},
            island{21, 3, 1, 0}, rampTop{15.5f, 2.75f, 5, 0}, rampMid{13, 1.5f, 4.5f, 0};
        PathFinderComponentManager& f = world.pathFinder;
        const int32_t k0 = PathFinder::QueueRequest(
            f, 1, &listener,
            Request(0, {Query({corner}, {far}), Query({hole}, {far}), Query({corner}, {hole}), Query({corner}, {island}),
                        Query({corner}, {rampTop}), Query({west}, {east}), Query({west, corner}, {far, east}),
                        Query({corner}, {})}));
        const int32_t k1 = PathFinder::QueueRequest(
            f, 1, &listener, Request(1, {Query({corner}, {far}), Query({}, {rampTop}), Query({}, {island}), Query({}, {hole})}));
        // The first start is off the graph, so the second query, which has to use it too, fails
        // the same way.
        const int32_t k1off = PathFinder::QueueRequest(f, 1, &listener, Request(1, {Query({hole}, {far}), Query({}, {far})}));
        const int32_t k2 = PathFinder::QueueRequest(
            f, 1, &listener, Request(2, {Query({west}, {east}), Query({hole}, {}), Query({rampMid}, {}), Query({island}, {})}));
        // Kind 7 is not served. The request still gets its delivery, and in its turn, so the
        // listener is not left waiting.
        const int32_t other = PathFinder::QueueRequest(f, 1, &listener, Request(7, {Query({corner}, {far})}));
        DeliverUntil(f, listener, 5);
        ASSERT_EQ(listener.Count(), 5u);
        const auto& d = listener.deliveries;
        EXPECT_EQ(d[0].id, k0);
        EXPECT_EQ(d[1].id, k1);
        EXPECT_EQ(d[2].id, k1off);
        EXPECT_EQ(d[3].id, k2);
        EXPECT_EQ(d[4].id, other);
        EXPECT_FALSE(d[4].result) << "an unserved kind answers the null result";

        const auto& r0 = d[0].result->results.entries;
        ASSERT_EQ(r0.Count(), 8u);
        ExpectOnPlaza(plaza, r0[0], corner, far, "corner to far corner");
        EXPECT_EQ(r0[1].status, PathStatus_StartOffGraph);
        EXPECT_EQ(r0[2].status, PathStatus_GoalOffGraph);
        EXPECT_EQ(r0[3].status, PathStatus_NoPath);
        ExpectOnPlaza(plaza, r0[4], corner, rampTop, "up the ramp");
        ExpectOnPlaza(plaza, r0[5], west, east, "around the hole");
        EXPECT_GT(r0[5].path->totalLength, 8.0f) << "the hole forces a detour";
        EXPECT_EQ(r0[6].status, PathStatus_Found);
        // The other pairs cannot get under the limit: west to far and corner to east are 8.94 in a
        // straight line, corner to far 11.3. A length below 8.6 therefore means that west to east,
        // 8 plus the detour, was chosen.
        EXPECT_LT(r0[6].path->totalLength, 8.6f) << "west to east round the hole is the cheapest pair";
        EXPECT_TRUE(r0[6].path->points[0] == west.Position());
        EXPECT_TRUE(r0[6].path->points.Back() == east.Position());
        EXPECT_EQ(r0[7].status, PathStatus_NoPath) << "a query without goals ends without a search";

        const auto& r1 = d[1].result->results.entries;
        ASSERT_EQ(r1.Count(), 4u);
        ExpectOnPlaza(plaza, r1[0], corner, far, "kind 1, query 0");
        ExpectOnPlaza(plaza, r1[1], corner, rampTop, "kind 1, shared start");
        EXPECT_EQ(r1[2].status, PathStatus_NoPath);
        EXPECT_EQ(r1[3].status, PathStatus_GoalOffGraph);
        const auto& r1off = d[2].result->results.entries;
        ASSERT_EQ(r1off.Count(), 2u);
        EXPECT_EQ(r1off[0].status, PathStatus_StartOffGraph);
        EXPECT_EQ(r1off[1].status, PathStatus_StartOffGraph);
        const auto& r2 = d[3].result->results.entries;
        ASSERT_EQ(r2.Count(), 4u);
        ExpectOnPlaza(plaza, r2[0], west, east, "kind 2, query 0");
        // A start off the graph fails its own query alone here; the queries after it still run.
        EXPECT_EQ(r2[1].status, PathStatus_StartOffGraph);
        ExpectOnPlaza(plaza, r2[2], rampMid, east, "kind 2, down the ramp");
        EXPECT_EQ(r2[3].status, PathStatus_NoPath);

        // Offsets of the found paths to either side lose their loops.
        auto* offsets = new OffsetPathsRequest;
        for (const PathResultEntry* e : {&r0[0], &r0[4], &r0[5], &r2[2]})
            for (float side : {0.4f, -0.4f})
            {
                OffsetPathQuery q;
                q.path = e->path;
                q.profile.PushBack({0.0f, 0.0f});
                q.profile.PushBack({1.0f, side});
                offsets->queries.PushBack(q);
            }
        const int32_t off = PathFinder::QueueRequest(f, 1, &listener, fSharedHandle<OffsetPathsRequest>::Make(offsets));
        DeliverUntil(f, listener, 6);
        ASSERT_EQ(listener.Count(), 6u);
        EXPECT_EQ(d[5].id, off);
        const auto& ro = d[5].result->results.entries;
        ASSERT_EQ(ro.Count(), 8u);
        for (uint64_t i = 0; i < ro.Count(); ++i)
        {
            ASSERT_EQ(ro[i].status, PathStatus_Found) << i;
            EXPECT_EQ(SelfCrossings(*ro[i].path), 0) << "offset " << i;
        }
    });
}
} // namespace

TEST(MeshPath, PlazaRequestsWithOneWorker) { RunPlazaRequests(1); }

TEST(MeshPath, PlazaRequestsWithEightWorkers) { RunPlazaRequests(8); }

// Searches hold their own graph reference: removing or replacing the component mid-search lets
// them finish on the old graph, and requests without a graph answer status 2.
TEST(MeshPath, ConcurrentRemovalAndReplacementDuringSearches)
{
    RunAsMainTask(4, false, [] {
        PlazaModel plaza;
        SimulationTestWorld world;
        world.models_["plaza"] = plaza.description;
        world.Add(world.pathFinder, 1, uint8_t(0));
        RecordingListener listener;
        const PathPoint corner{1, 0, 1, 0}, far{9, 0, 9, 0};
        size_t queued = 0;
        fLiteArray<EntityID> which;
        which.PushBack(10);
        for (int round = 0; round < 30; ++round)
        {
            ASSERT_TRUE(world.Add(world.meshPaths, 10, MeshPathSpec{1, "plaza", 0.1f, 1.0f}));
            for (int i = 0; i < 3; ++i, ++queued)
                PathFinder::QueueRequest(world.pathFinder, 1, &listener, Request(0, {Query({corner}, {far})}));
            // In odd rounds a second Add on entity 10 swaps in a graph with another spacing while
            // searches on the first may be running.
            if (round % 2)
            {
                ASSERT_TRUE(world.Add(world.meshPaths, 10, MeshPathSpec{1, "plaza", 0.1f, 0.7f}));
            }
            // The removal comes before the frame tasks, so a search may have begun on a graph or
            // may find none when its turn comes.
            world.meshPaths.RemoveComponentFromEntities(which);
            RunFrameTasks_PathFinder(&world.pathFinder, &world.meshPaths);
        }
        DeliverUntil(world.pathFinder, listener, queued);
        ASSERT_EQ(listener.Count(), queued);
        for (const Delivery& d : listener.deliveries)
        {
            ASSERT_TRUE(d.result);
            // Which answer a request gets depends on timing, so two are accepted: it ran and found
            // the path, or there was no graph. A search that ran but lost its path would fail.
            if (d.result->status == PathRequestStatus_Ran)
            {
                EXPECT_EQ(d.result->results.entries[0].status, PathStatus_Found);
            }
            else
            {
                EXPECT_EQ(d.result->status, PathRequestStatus_NoGraph);
            }
        }
    });
}

// The edge grid and its per-cell lists of near edges spare placement most edges but must answer
// what a scan of all edges answers, ties included (the plaza's grid points sit at equal distances
// from several edges), also far from the origin, where the float distance rounds coarsely, and
// for a mesh with long thin triangles beside small ones.
TEST(MeshPathGraph, NearestEdgeMatchesAScanOfEveryEdge)
{
    struct Case
    {
        int cells;
        float shiftX, shiftZ;
        bool sliver;
    };
    // 40 and 10 cells give different triangle sizes. At 4000 neighbouring floats are about 0.00024
    // apart, so distances to several edges can round to the same value.
    const Case cases[] = {{40, 0.0f, 0.0f, false}, {10, 0.0f, 0.0f, false}, {10, 4000.0f, -3000.0f, false},
                          {10, 0.0f, 0.0f, true}};
    for (const Case& c : cases)
    {
        PlazaModel plaza(c.cells);
        std::vector<PathVec3> v;
        std::vector<uint32_t> t;
        for (size_t i = 0; i < plaza.vertices.size(); i += 3)
            v.push_back({plaza.vertices[i] + c.shiftX, plaza.vertices[i + 1], plaza.vertices[i + 2] + c.shiftZ});
        t.assign(plaza.indices.begin(), plaza.indices.end());
        if (c.sliver)
        {
            // A long thin triangle along the plaza's south side, 60 m long.
            const uint32_t first = uint32_t(v.size());
            v.push_back({-25.0f, 0.0f, -0.3f});
            v.push_back({35.0f, 0.0f, -0.3f});
            v.push_back({35.0f, 0.0f, -0.25f});
            // The sliver uses three vertices of its own and shares none with the plaza. It is at
            // most 0.05 wide over its whole length.
            t.insert(t.end(), {first, first + 2, first + 1});
        }
        auto mesh = BuildMesh(v, t, 2.0f);
        const MeshPathGraph& g = Mesh(mesh);
        std::mt19937 rng(4);
        std::uniform_real_distribution<float> x(-4.0f, 26.0f), y(-2.0f, 5.0f), grid(0.0f, 40.0f), unit(0.0f, 1.0f),
            nudge(-0.02f, 0.02f);
        for (int i = 0; i < 6000; ++i)
        {
            PathVec3 p;
            // Three kinds of points in turn: spread over and around the model, on a quarter-unit
            // lattice where distances tie, and close beside an edge.
            if (i % 3 == 0)
                p = {x(rng), y(rng), x(rng)};
            else if (i % 3 == 1)
                p = {float(int(grid(rng))) * 0.25f, 0.0f, float(int(grid(rng))) * 0.25f};
            else
            {
                // Just beside an edge, where neighbouring cells' edges compete.
                const uint64_t e = rng() % g.EdgeCount();
                p = g.EdgeA(e) + (g.EdgeB(e) - g.EdgeA(e)) * unit(rng);
                // The edge's ends already include the shift. It is taken off here because the line
                // after the branches adds it for all three kinds.
                p = {p.x - c.shiftX + nudge(rng), p.y, p.z - c.shiftZ + nudge(rng)};
            }
            p = {p.x + c.shiftX, p.y, p.z + c.shiftZ};
            // A squared distance is not negative, so -1 would show up below if NearestEdge failed
            // to set d.
            float d = -1.0f;
            const uint64_t near = g.NearestEdge(p, d);
            const uint64_t scan = g.NearestEdgeByScan(p);
            // Comparing indices, not distances, checks the ties too: both searches must settle on
            // the same edge. The distance then has to match to the last bit.
            ASSERT_EQ(near, scan) << c.cells << " " << c.shiftX << " " << c.sliver << ": " << p.x << "," << p.y << "," << p.z;
            ASSERT_EQ(d, g.EdgeDistanceSq(p, scan));
        }
    }
}

// A thread's work set is lent for one call on that thread; a lease that ends elsewhere is a
// fault that debug builds stop at.
TEST(MeshPathWorkLeaseDeathTest, ALeaseEndsOnTheThreadThatTookIt)
{
    // The taking thread stays alive until the lease is gone: its set must outlive the lease.
    auto endElsewhere = [] {
        std::mutex m;
        std::condition_variable cv;
        bool taken = false, ended = false;
        MeshPathWorkLease* lease = nullptr;
        std::thread taker([&] {
            // The wait below releases the mutex, which lets the outer thread in; the taker then
            // sleeps with its work set still alive.
            std::unique_lock<std::mutex> hold(m);
            lease = new MeshPathWorkLease;
            taken = true;
            cv.notify_all();
            cv.wait(hold, [&] { return ended; });
        });
        {
            std::unique_lock<std::mutex> hold(m);
            cv.wait(hold, [&] { return taken; });
            delete lease;
            ended = true;
            cv.notify_all();
        }
        taker.join();
    };
    // In builds without debug checks EXPECT_DEBUG_DEATH simply runs the statement, so endElsewhere
    // has to reach its end, wake the taker and join it.
    EXPECT_DEBUG_DEATH(endElsewhere(), "ends on the thread that took it");
}
