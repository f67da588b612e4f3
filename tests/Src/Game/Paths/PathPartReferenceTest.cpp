// The part kinds against references: containment against Boost.Geometry's even-odd "within" away
// from edges, part-against-part tests against exact polygon intersection, triangulated surfaces
// against the outline's area; and the surface mesh and end-cap counts.
#include "PathRealNetwork.h"
#include "PathResourceFake.h"
#include "PathWorldFake.h"
#include "PathsTestFixture.h"

#include "Src/Game/Paths/PathSurfaceMeshes.h"

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <algorithm>
#include <cmath>
#include <random>

using namespace PathsTest;
namespace bg = boost::geometry;

namespace
{
using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint>;
using BLine = bg::model::linestring<BPoint>;

// The closed boundary as a line (a ring is areal: its distance to points inside is 0).
BLine Boundary(const BPolygon& p)
{
    BLine l(p.outer().begin(), p.outer().end());
    return l;
}

// Whether two boundaries come closer than `limit`: the least distance of any two of their sides,
// as bg::distance of the lines finds it when they do not cross. Sides whose boxes lie `limit` or
// more apart on an axis are passed over, their distance being no less than that gap.
bool BoundariesCloserThan(const BLine& a, const BLine& b, double limit)
{
    using BSegment = bg::model::segment<BPoint>;
    for (size_t i = 0; i + 1 < a.size(); ++i)
    {
        const BPoint &p0 = a[i], &p1 = a[i + 1];
        const double loX = std::min(p0.x(), p1.x()), hiX = std::max(p0.x(), p1.x());
        const double loY = std::min(p0.y(), p1.y()), hiY = std::max(p0.y(), p1.y());
        for (size_t k = 0; k + 1 < b.size(); ++k)
        {
            const BPoint &q0 = b[k], &q1 = b[k + 1];
            if (std::min(q0.x(), q1.x()) - hiX >= limit || loX - std::max(q0.x(), q1.x()) >= limit ||
                std::min(q0.y(), q1.y()) - hiY >= limit || loY - std::max(q0.y(), q1.y()) >= limit)
                continue;
            if (bg::distance(BSegment(p0, p1), BSegment(q0, q1)) < limit)
                return true;
        }
    }
    return false;
}

// Whether a point comes closer than `limit` to a boundary, as bg::distance finds it, side by side
// with the same pass over distant sides.
bool PointCloserThan(const BPoint& p, const BLine& line, double limit)
{
    using BSegment = bg::model::segment<BPoint>;
    for (size_t i = 0; i + 1 < line.size(); ++i)
    {
        const BPoint &q0 = line[i], &q1 = line[i + 1];
        if (std::min(q0.x(), q1.x()) - p.x() >= limit || p.x() - std::max(q0.x(), q1.x()) >= limit ||
            std::min(q0.y(), q1.y()) - p.y() >= limit || p.y() - std::max(q0.y(), q1.y()) >= limit)
            continue;
        if (bg::distance(p, BSegment(q0, q1)) < limit)
            return true;
    }
    return false;
}

BPolygon ToPolygon(const PathOutline& outline)
{
    BPolygon p;
    for (const fVector3& v : outline)
        bg::append(p.outer(), BPoint(v.X(), v.Z()));
    bg::correct(p);
    return p;
}

double OutlineArea(const PathOutline& outline)
{
    double a = 0.0;
    const uint64_t n = outline.Count();
    for (uint64_t i = 0; i < n; ++i)
    {
        const fVector3& p = outline[i == 0 ? n - 1 : i - 1];
        const fVector3& q = outline[i];
        a += double(p.X()) * q.Z() - double(q.X()) * p.Z();
    }
    return std::fabs(a) * 0.5;
}

double MeshArea(const PathSurfaceMesh& m)
{
    double a = 0.0;
    for (uint64_t t = 0; t + 2 < m.indices.Count(); t += 3)
    {
        const float* p = &m.positions[3 * m.indices[t]];
        const float* q = &m.positions[3 * m.indices[t + 1]];
        const float* r = &m.positions[3 * m.indices[t + 2]];
        a += std::fabs(double(q[0] - p[0]) * (r[2] - p[2]) - double(q[2] - p[2]) * (r[0] - p[0])) * 0.5;
    }
    return a;
}

class PathReferenceFixture : public PathsFixture
{
protected:
    void SetUp() override
    {
        PathsFixture::SetUp();
        builder.SetResources(&resources);
    }

    // Valid random parts of the three kinds around a 60 m square.
    std::vector<PathPartRef> RandomParts(std::mt19937& rng, int count)
    {
        std::uniform_real_distribution<float> pos(-30.0f, 30.0f), ang(0.0f, 6.2831853f), len(2.0f, 12.0f),
            width(1.0f, 5.0f), turn(-1.2f, 1.2f);
        std::vector<PathPartRef> parts;
        while (int(parts.size()) < count)
        {
            const int kind = int(rng() % 8);
            PathPartRef p;
            if (kind < 6)
            {
                const float a = ang(rng), l = len(rng), b = a + turn(rng);
                const fVector3 p0 = P3(pos(rng), 0, pos(rng));
                const fVector3 p1 = P3(p0.X() + l * std::cos(a), 0, p0.Z() + l * std::sin(a));
                p = CreateSegmentCurve(builder, PathType::StandardDefaults(), p0, p1, P3(-std::cos(a), 0, -std::sin(a)),
                                       P3(std::cos(b), 0, std::sin(b)), width(rng), width(rng), true, true, PathPartRef());
                if (!StarShapedAroundCentre(*p))
                    continue;
            }
            else if (kind == 6)
            {
                JoinPathPart::Desc d;
                d.type = PathType::StandardDefaults();
                PathPartRef pad(JoinPathPart::Create(JoinPad(0, 0), d, builder).Get());
                const float a = ang(rng) * 0.5f;
                fTransformQ to{fQuaternion(0, std::sin(a), 0, std::cos(a)), P3(pos(rng), 0, pos(rng))};
                pad->CreateTransformedCopy(p, fTransformQ{fQuaternion::Identity(), P3(0, 0, 0)}, to, builder, 1);
            }
            else
            {
                PathWorldFake world;
                PathSystem system(7, &world);
                const float r = len(rng) + 4.0f;
                std::vector<PathPartRef> ring;
                for (int k = 0; k < 4; ++k)
                    ring.push_back(RingArc(builder, k, r));
                PathChangeListRef list = system.CreateChangeList();
                for (const PathPartRef& a : ring)
                    list->AddPathPart(a, true);
                fArray<PathPartRef> added, removed;
                if (PathEdit::TryCreatePlazaFill(builder, *list, ring[0], P3(0, 0, 0), added, removed))
                    p = added[0];
                world.entries.clear();
            }
            if (p && p->IsValid(builder))
                parts.push_back(p);
        }
        return parts;
    }

    PathResourceFake resources;
    PathPartBuilder builder;
};
} // namespace

TEST_F(PathReferenceFixture, ContainsAgreesWithEvenOddAwayFromEdges)
{
    std::mt19937 rng(11);
    const std::vector<PathPartRef> parts = RandomParts(rng, 120);
    int inside = 0, checked = 0;
    for (const PathPartRef& part : parts)
    {
        const BPolygon poly = ToPolygon(*part->GetContainmentOutline());
        const BLine boundary = Boundary(poly);
        const PathPartBounds& b = *part->GetBounds();
        std::uniform_real_distribution<float> x(b.min.X() - 1.0f, b.max.X() + 1.0f), z(b.min.Z() - 1.0f, b.max.Z() + 1.0f);
        for (int i = 0; i < 200; ++i)
        {
            const fVector3 p = P3(x(rng), part->Centre()->Y(), z(rng));
            const BPoint bp(p.X(), p.Z());
            // Away from edges: the fan passes over a side whose start lies within 0.0316 of the point.
            if (PointCloserThan(bp, boundary, 0.04))
                continue;
            // The bounds (of the coarse footprint, grown by 0.01) come first, as in the part.
            const bool inBounds = p.X() >= b.min.X() - 0.01f && p.X() <= b.max.X() + 0.01f && p.Z() >= b.min.Z() - 0.01f &&
                                  p.Z() <= b.max.Z() + 0.01f;
            const bool expected = inBounds && bg::within(bp, poly);
            ASSERT_EQ(part->Contains(p), expected) << "kind " << part->PartType() << " at " << p.X() << ", " << p.Z();
            inside += expected;
            ++checked;
        }
    }
    EXPECT_GT(inside, checked / 20);
}

TEST_F(PathReferenceFixture, IntersectsPartAgreesWithExactPolygonIntersection)
{
    std::mt19937 rng(23);
    const std::vector<PathPartRef> parts = RandomParts(rng, 150);
    // The reference polygons, their boundaries and boxes, made once: the distance between two
    // polygons is never less than the gap between their boxes, so boxes well apart need no exact
    // distance.
    std::vector<BPolygon> polygons;
    std::vector<BLine> boundaries;
    struct Box
    {
        double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    };
    std::vector<Box> boxes;
    for (const PathPartRef& part : parts)
    {
        polygons.push_back(ToPolygon(*part->GetCollisionOutline()));
        boundaries.push_back(Boundary(polygons.back()));
        Box box;
        for (const BPoint& q : polygons.back().outer())
        {
            box.lo[0] = std::min(box.lo[0], q.x());
            box.hi[0] = std::max(box.hi[0], q.x());
            box.lo[1] = std::min(box.lo[1], q.y());
            box.hi[1] = std::max(box.hi[1], q.y());
        }
        boxes.push_back(box);
    }
    // The distance of two polygons that do not meet is that of their boundaries; `disjoint` says
    // bg::intersects already found that they do not.
    auto within002 = [&](size_t i, size_t k, bool disjoint) {
        const Box &b1 = boxes[i], &b2 = boxes[k];
        const double dx = std::max({0.0, b1.lo[0] - b2.hi[0], b2.lo[0] - b1.hi[0]});
        const double dy = std::max({0.0, b1.lo[1] - b2.hi[1], b2.lo[1] - b1.hi[1]});
        // The margin keeps rounding of the two distances from deciding a pair.
        if (dx * dx + dy * dy > 0.03 * 0.03)
            return false;
        const bool meet = !disjoint && dx == 0.0 && dy == 0.0 && bg::intersects(polygons[i], polygons[k]);
        return meet || BoundariesCloserThan(boundaries[i], boundaries[k], 0.02);
    };
    int hits = 0, checked = 0;
    for (size_t i = 0; i < parts.size(); ++i)
        for (size_t k = i + 1; k < parts.size(); ++k)
        {
            const BPolygon& a = polygons[i];
            const BPolygon& b = polygons[k];
            const bool boundsOverlap = parts[i]->GetBounds()->Overlaps(*parts[k]->GetBounds());
            const bool expected = boundsOverlap && bg::intersects(a, b);
            // Touching or nearly touching outlines are where the strict crossing rule and the
            // pulled-back collision outlines differ on purpose.
            if (!expected && within002(i, k, boundsOverlap))
                continue;
            const BLine &la = boundaries[i], &lb = boundaries[k];
            if (expected && !bg::intersects(la, lb) && BoundariesCloserThan(la, lb, 0.02))
                continue;
            ASSERT_EQ(parts[i]->CollidesWithPart(parts[k]), expected) << i << " " << k;
            hits += expected;
            ++checked;
        }
    EXPECT_GT(hits, 10);
    EXPECT_GT(checked, 5000);
}

TEST_F(PathReferenceFixture, TriangulatedTopSurfacesCoverTheOutline)
{
    std::mt19937 rng(5);
    for (const PathPartRef& part : RandomParts(rng, 60))
    {
        if (part->PartType() == PathPartType_SplineSegment)
            continue;
        const PathSurfaceMesh& top = part->PartType() == PathPartType_Plaza
                                         ? static_cast<const PathPlaza&>(*part).Elements()[0]->GetRenderInfo()->groups[0]
                                         : part->GetRenderGeometry()->groups[0];
        const PathOutline& outline = part->PartType() == PathPartType_Plaza
                                         ? static_cast<const ShapePlazaElement&>(*static_cast<const PathPlaza&>(*part).Elements()[0]).Outline()
                                         : *part->GetContainmentOutline();
        EXPECT_NEAR(MeshArea(top), OutlineArea(outline), 1e-3 * OutlineArea(outline));
    }
}

TEST_F(PathReferenceFixture, SurfaceMeshAndEndCapCounts)
{
    PathWorldFake world;
    PathSystem system(7, &world);
    auto raised = [&](const PathType& t) {
        return CreateSegmentCurve(builder, t, P3(0, 3, 0), P3(0, 3, 10), P3(0, 0, -1), P3(0, 0, 1), 4, 4, false, false,
                                  PathPartRef());
    };
    PathPartRef standard = raised(PathType::StandardDefaults());
    PathPartRef queue = raised(PathType::QueueDefaults());
    PathPartRef grounded = CreateSegmentCurve(builder, PathType::StandardDefaults(), P3(20, 0, 0), P3(20, 0, 10),
                                              P3(0, 0, -1), P3(0, 0, 1), 4, 4, true, true, PathPartRef());
    PathChangeListRef list = system.CreateChangeList();
    for (const PathPartRef& p : {standard, grounded})
        list->AddPathPart(p, true);
    list->Do(Kestro::Undo::CompletionView());

    // A fan over n outline points: n + 1 vertices and n triangles, above and (raised) below.
    const PathPartRenderInfo& r = *standard->GetRenderGeometry();
    const uint64_t n = standard->GetContainmentOutline()->Count();
    EXPECT_EQ(r.groups[0].VertexCount(), n + 1);
    EXPECT_EQ(r.groups[0].indices.Count(), 3 * n);
    EXPECT_EQ(r.groups[1].VertexCount(), n + 1);
    EXPECT_FALSE(r.groups[2].indices.IsEmpty());
    EXPECT_TRUE(queue->GetRenderGeometry()->groups[2].indices.IsEmpty());
    EXPECT_FALSE(queue->GetRenderGeometry()->groups[1].indices.IsEmpty());
    EXPECT_TRUE(grounded->GetRenderGeometry()->groups[1].indices.IsEmpty());
    EXPECT_TRUE(grounded->GetRenderGeometry()->groups[2].indices.IsEmpty());

    PathEndCapMesh caps;
    PathEdit::BuildEndCapMesh(standard, system, caps, nullptr);
    EXPECT_EQ(caps.positions.Count(), 2u * 8u * 3u);
    EXPECT_EQ(caps.indices.Count(), 2u * 4u * 3u);
    PathEdit::BuildEndCapMesh(queue, system, caps, nullptr);
    EXPECT_EQ(caps.positions.Count(), 2u * 4u * 3u);
    EXPECT_EQ(caps.indices.Count(), 2u * 2u * 3u);
    PathEdit::BuildEndCapMesh(grounded, system, caps, nullptr);
    EXPECT_TRUE(caps.positions.IsEmpty());
    standard->SetEndCapMesh(caps);

    // A loop without end crossings is one closed fascia run: its first quad joins last to first.
    PathPartRef tile = CreateSegmentSingleTile(builder, PathType::StandardDefaults(), P3(0, 3, 0), 2, false);
    fArray<PathOutline> groups;
    PathEdit::GroupEdgeElements(groups, *tile->GetElements(), -0.75f, 6);
    ASSERT_EQ(groups.Count(), 1u);
    EXPECT_EQ(groups[0].Count(), 24u);
    // Two-ended segments give one run per end.
    groups.Clear();
    PathEdit::GroupEdgeElements(groups, *standard->GetElements(), -0.75f, 6);
    ASSERT_EQ(groups.Count(), 2u);
    EXPECT_EQ(groups[0].Count(), 7u);
    world.entries.clear();
}
