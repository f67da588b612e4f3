// Plaza elements, join parts, plazas and the plaza fill: renumbered ends, openings and closings,
// the join part's answers, merged render data, validity, and a ring of four segments filled.
#include "PathGroundFake.h"
#include "PathResourceFake.h"
#include "PathTestPart.h"
#include "PathWorldFake.h"
#include "PathsTestFixture.h"

#include "Src/Game/Paths/JoinPathPart.h"
#include "Src/Game/Paths/PathChangeList.h"
#include "Src/Game/Paths/PathCurves.h"
#include "Src/Game/Paths/PathJunctions.h"
#include "Src/Game/Paths/PathPlazaFill.h"
#include "Src/Game/Paths/PathSegmentedReplacement.h"
#include "Src/Game/Paths/PathSegmentBuilders.h"
#include "Src/Game/Paths/PathSystem.h"

#include <cmath>

using namespace PathsTest;
using Kestro::Undo::CompletionView;

namespace
{
constexpr float kPi = 3.14159265f;

PathEdgeElement Side(const fVector3& a, const fVector3& b)
{
    PathEdgeElement e{};
    e.controlPoints[0] = fVector4(a.X(), a.Y(), a.Z(), 1);
    e.controlPoints[1] = fVector4(a.X(), a.Y(), a.Z(), 1);
    e.controlPoints[2] = fVector4(b.X(), b.Y(), b.Z(), 1);
    e.controlPoints[3] = fVector4(b.X(), b.Y(), b.Z(), 1);
    e.endSite = e.edge = 1;
    return e;
}

PathEdgeElement EndEdge(const fVector3& pos, const fVector3& dir, float width)
{
    PathEdgeElement e = PathEdit::MakeEndEdge(pos, dir, width, true, 0);
    e.endSite = 1;
    return e;
}

// A 10 x 6 rectangle around the origin turning from +x towards +z, with openings (width 2) in the
// middle of the -z side and the +x side: edges in loop order.
fArray<PathEdgeElement> Pad()
{
    fArray<PathEdgeElement> edges;
    edges.PushBack(Side(P3(-5, 0, -3), P3(-1, 0, -3)));
    edges.PushBack(EndEdge(P3(0, 0, -3), P3(0, 0, -1), 2.2f));
    edges.PushBack(Side(P3(1, 0, -3), P3(5, 0, -3)));
    edges.PushBack(Side(P3(5, 0, -3), P3(5, 0, -1)));
    edges.PushBack(EndEdge(P3(5, 0, 0), P3(1, 0, 0), 2.2f));
    edges.PushBack(Side(P3(5, 0, 1), P3(5, 0, 3)));
    edges.PushBack(Side(P3(5, 0, 3), P3(-5, 0, 3)));
    edges.PushBack(Side(P3(-5, 0, 3), P3(-5, 0, -3)));
    return edges;
}

class PathPlazaFixture : public PathsFixture
{
protected:
    void SetUp() override
    {
        PathsFixture::SetUp();
        builder.SetResources(&resources);
        system = std::make_unique<PathSystem>(7, &world, &ground);
        system->SetVoxelTerrain(ground.terrain);
    }
    void TearDown() override
    {
        system.reset();
        world.entries.clear();
        world.heldEntries.clear();
        PathsFixture::TearDown();
    }

    // Quarter arc k of a circle of radius 10 around the origin, from angle 90k to 90(k + 1).
    PathPartRef Arc(int k, bool grounded = true, float y = 0.0f)
    {
        const float a = float(k) * 0.5f * kPi, b = a + 0.5f * kPi;
        auto at = [y](float t) { return P3(10.0f * std::cos(t), y, 10.0f * std::sin(t)); };
        return CreateSegmentCurve(builder, PathType::StandardDefaults(), at(a), at(b), P3(std::sin(a), 0, -std::cos(a)),
                                  P3(-std::sin(b), 0, std::cos(b)), 4.0f, 4.0f, grounded, grounded, PathPartRef());
    }

    PathChangeListRef ListWith(const std::vector<PathPartRef>& parts)
    {
        PathChangeListRef list = system->CreateChangeList();
        for (const PathPartRef& p : parts)
            list->AddPathPart(p, true);
        return list;
    }

    PathResourceFake resources;
    PathPartBuilder builder;
    PathWorldFake world;
    PathGroundFake ground;
    std::unique_ptr<PathSystem> system;
};
} // namespace

TEST_F(PathPlazaFixture, ShapeElementsNumberEndsFromTheFirstEndEdge)
{
    fRefHandle<ShapePlazaElement> e = ShapePlazaElement::Create(Pad(), 6, PathType::StandardDefaults(), true, builder);
    const fArray<PathEdgeElement>& edges = *e->GetEdges();
    const uint64_t expected[] = {1, 0, 0, 0, 1, 1, 1, 1};  // the leading side takes the last end's number
    for (uint64_t i = 0; i < 8; ++i)
        EXPECT_EQ(edges[i].endIndex, expected[i]) << i;
    fArray<PathEndRecord> ends;
    e->GetEnds(ends);
    ASSERT_EQ(ends.Count(), 2u);
    EXPECT_FLOAT_EQ(ends[1].position.X(), 5.0f);
    EXPECT_TRUE(e->IsGeometryValid());
    EXPECT_TRUE(e->Contains(P3(0, 0, 0)));
    EXPECT_FALSE(e->Contains(P3(6, 0, 0)));
    // End edges put their far point into the outline twice, so the centre leans towards them.
    EXPECT_GT(e->GetCentre().X(), 0.0f);

    // A loop without end edges: every end index 0 and no ends.
    fArray<PathEdgeElement> closed;
    closed.PushBack(Side(P3(-1, 0, -1), P3(1, 0, -1)));
    closed.PushBack(Side(P3(1, 0, -1), P3(1, 0, 1)));
    closed.PushBack(Side(P3(1, 0, 1), P3(-1, 0, 1)));
    closed.PushBack(Side(P3(-1, 0, 1), P3(-1, 0, -1)));
    closed[2].endIndex = 5;
    fRefHandle<ShapePlazaElement> c = ShapePlazaElement::Create(closed, 6, PathType::StandardDefaults(), true, builder);
    for (const PathEdgeElement& edge : *c->GetEdges())
        EXPECT_EQ(edge.endIndex, 0u);
    ends.Clear();
    c->GetEnds(ends);
    EXPECT_TRUE(ends.IsEmpty());
}

TEST_F(PathPlazaFixture, OpeningsAreStoredAndClosedAgain)
{
    fRefHandle<ShapePlazaElement> e = ShapePlazaElement::Create(Pad(), 6, PathType::StandardDefaults(), true, builder);
    // Open the +z side: the side edge 6 is replaced by two sides around a new end.
    fArray<PathEdgeElement> run;
    run.PushBack(Side(P3(5, 0, 3), P3(1, 0, 3)));
    run.PushBack(EndEdge(P3(0, 0, 3), P3(0, 0, 1), 2.2f));
    run.Back().endIndex = 2;  // the edit operations number a new end after the existing ones
    run.PushBack(Side(P3(-1, 0, 3), P3(-5, 0, 3)));
    fArray<PathEdgeElement> caps;
    caps.PushBack(Side(P3(5, 0, 3), P3(-5, 0, 3)));
    fRefHandle<ShapePlazaElement> opened = e->CreateWithReplacedRun(run, caps, 6, 6, builder);
    fArray<PathEndRecord> ends;
    opened->GetEnds(ends);
    ASSERT_EQ(ends.Count(), 3u);
    ASSERT_EQ(opened->Stored().size(), 1u);
    EXPECT_EQ(opened->Stored().begin()->first, 2u);

    // Closing end 2: its neighbours are the run's own sides, which do not match the stored
    // cap's ends, so the end edge alone is replaced.
    fRefHandle<ShapePlazaElement> closed = opened->CreateWithClosedEnd(2, builder);
    ends.Clear();
    closed->GetEnds(ends);
    EXPECT_EQ(ends.Count(), 2u);
    EXPECT_TRUE(closed->Stored().empty());
    // Nothing stored for end 0: the same element comes back.
    EXPECT_EQ(opened->CreateWithClosedEnd(0, builder).Get(), opened.Get());
}

TEST_F(PathPlazaFixture, ClosingMatchesNeighboursWithinOneCentimetre)
{
    for (float off : {0.0f, 0.009f, 0.02f})
    {
        fArray<PathEdgeElement> edges;
        edges.PushBack(Side(P3(-5, 0, -3), P3(5, 0, -3)));
        edges.PushBack(Side(P3(5, 0, -3), P3(5, 0, 3)));
        edges.PushBack(Side(P3(5, 0, 3), P3(1, 0, 3)));
        edges.PushBack(EndEdge(P3(0, 0, 3), P3(0, 0, 1), 2.2f));
        edges.PushBack(Side(P3(-1, 0, 3), P3(-5, 0, 3)));
        edges.PushBack(Side(P3(-5, 0, 3), P3(-5, 0, -3)));
        // Store the straight side under end 0 by opening a plain loop at that edge.
        fArray<PathEdgeElement> plain = edges;
        fArray<PathEdgeElement> run;
        run.PushBack(edges[2]);
        run.PushBack(edges[3]);
        run.PushBack(edges[4]);
        plain.Erase(plain.begin() + 2, plain.begin() + 5);
        plain.Insert(2, Side(P3(5 + off, 0, 3), P3(-5, 0, 3)));
        fRefHandle<ShapePlazaElement> loop = ShapePlazaElement::Create(plain, 6, PathType::StandardDefaults(), true, builder);
        fArray<PathEdgeElement> caps;
        caps.PushBack(plain[2]);
        fRefHandle<ShapePlazaElement> reopened = loop->CreateWithReplacedRun(run, caps, 2, 2, builder);
        ASSERT_EQ(reopened->Stored().size(), 1u);
        fRefHandle<ShapePlazaElement> closed = reopened->CreateWithClosedEnd(0, builder);
        // Within 0.01 the two neighbours and the end edge go (6 - 3 + 1 edges); beyond, only the end edge.
        EXPECT_EQ(closed->GetEdges()->Count(), off <= 0.01f ? 4u : 6u) << off;
    }
}

TEST_F(PathPlazaFixture, JoinPartAnswers)
{
    JoinPathPart::Desc d;
    d.type = PathType::StandardDefaults();
    d.type.sPathSupportName = SymbolHandle("PathSupport_01");
    d.joinType = PathJoinPartType_RidePlatform;
    d.ownerID = ~uint64_t(0);
    d.resourcePoints.PushBack(P3(1, 2, 3));
    fRefHandle<JoinPathPart> platform = JoinPathPart::Create(Pad(), d, builder);
    EXPECT_EQ(platform->GetCurveSubdivisions(), 5);
    EXPECT_EQ(platform->NumEnds(), 2u);
    EXPECT_FLOAT_EQ(platform->CentreWidth()->X(), 2.2f);
    EXPECT_TRUE(platform->EndOnGround(1));
    EXPECT_TRUE(platform->IsValid(builder));
    EXPECT_TRUE(platform->Contains(P3(0, 0, 0)));
    d.joinType = PathJoinPartType_FacilityJoin;
    EXPECT_EQ(JoinPathPart::Create(Pad(), d, builder)->GetCurveSubdivisions(), 6);

    // Edges between ends, forward and wrapping; all of them without ends.
    EXPECT_EQ(platform->GetEdgesBetweenEnds(0, 1).Count(), 2u);
    EXPECT_EQ(platform->GetEdgesBetweenEnds(1, 0).Count(), 4u);
    fArray<PathEdgeElement> closedLoop = Pad();
    closedLoop[1] = Side(P3(-1, 0, -3), P3(1, 0, -3));
    closedLoop[4] = Side(P3(5, 0, -1), P3(5, 0, 1));
    fRefHandle<JoinPathPart> bare = JoinPathPart::Create(closedLoop, d, builder);
    EXPECT_EQ(bare->GetEdgesBetweenEnds(0, 1).Count(), 8u);
    EXPECT_FLOAT_EQ(bare->CentreWidth()->X(), 1.0f);

    // Closing an end whose position matches an end edge closes that edge's end; nothing stored
    // leaves the element as it was.
    fRefHandle<JoinPathPart> same = platform->CreateWithClosedEnd(0, builder);
    EXPECT_EQ(same->NumEnds(), 2u);

    // A path type with extrusions keeps zero extrusions zero.
    PathType noKerb = PathType::StandardDefaults();
    noKerb.sGroundExtrusionName = SymbolHandle();
    d.type = noKerb;
    fRefHandle<JoinPathPart> plain = JoinPathPart::Create(Pad(), d, builder);
    fRefHandle<JoinPathPart> typed = plain->CreateWithPathType(PathType::QueueDefaults(), true);
    EXPECT_TRUE(typed->GetPathType()->sGroundExtrusionName.IsNull());
    EXPECT_EQ(typed->GetPathType()->sMaterialName, PathType::QueueDefaults().sMaterialName);
    EXPECT_EQ(typed->GetPathType()->sElevatedExtrusionName, PathType::QueueDefaults().sElevatedExtrusionName);
}

TEST_F(PathPlazaFixture, JoinPartsAreLiftedOnlyWhenBelowGroundOrGrounded)
{
    PathPartBuilder terrain(&ground, ground.terrain);
    JoinPathPart::Desc d;
    d.type = PathType::StandardDefaults();
    struct Case
    {
        float y;
        bool grounded;
        float expected;
    } cases[] = {{-1.0f, false, 0.0f}, {1.0f, false, 1.0f}, {1.0f, true, 0.0f}};
    for (const Case& c : cases)
    {
        fArray<PathEdgeElement> edges = Pad();
        for (PathEdgeElement& e : edges)
        {
            for (fVector4& p : e.controlPoints)
                p = fVector4(p.X(), c.y, p.Z(), 1);
            e.endPosition = fVector3(e.endPosition.X(), c.y, e.endPosition.Z(), 0);
        }
        d.grounded = c.grounded;
        EXPECT_NEAR(JoinPathPart::Create(edges, d, terrain)->Centre()->Y(), c.expected, 1e-5f) << c.y;
    }
}

TEST_F(PathPlazaFixture, ARingOfFourSegmentsFillsIntoAValidPlazaOfFiveElements)
{
    std::vector<PathPartRef> arcs = {Arc(0), Arc(1), Arc(2), Arc(3)};
    for (const PathPartRef& a : arcs)
        ASSERT_TRUE(a->IsValid(builder));
    PathChangeListRef list = ListWith(arcs);
    fArray<PathPartRef> added, removed;
    ASSERT_TRUE(PathEdit::TryCreatePlazaFill(builder, *list, arcs[0], P3(0, 0, 0), added, removed));
    ASSERT_EQ(removed.Count(), 4u);
    EXPECT_EQ(removed[0].Get(), arcs[0].Get());
    ASSERT_EQ(added.Count(), 1u);
    const PathPlaza& plaza = static_cast<const PathPlaza&>(*added[0]);
    ASSERT_EQ(plaza.Elements().Count(), 5u);
    EXPECT_EQ(plaza.Elements()[0]->GetElementKind(), uint32_t(PlazaElementKind_Shape));
    for (uint64_t i = 1; i < 5; ++i)
        EXPECT_EQ(static_cast<const PartPlazaElement&>(*plaza.Elements()[i]).Part().Get(), removed[i - 1].Get());
    EXPECT_TRUE(plaza.Elements()[0]->IsGrounded());
    EXPECT_TRUE(plaza.IsValid(builder));
    EXPECT_EQ(plaza.PartType(), PathPartType_Plaza);
    EXPECT_TRUE(plaza.Contains(P3(0, 0, 0)));
    EXPECT_TRUE(plaza.Contains(P3(10, 0, 0.5f)));  // on an absorbed segment
    EXPECT_FALSE(plaza.Contains(P3(13, 0, 0)));
    EXPECT_NEAR(plaza.Centre()->X(), 0.0f, 0.5f);
    // A grounded plaza's merged surface is in group 0 only.
    EXPECT_FALSE(plaza.GetRenderGeometry()->groups[0].indices.IsEmpty());
    EXPECT_TRUE(plaza.GetRenderGeometry()->groups[1].indices.IsEmpty());
    PathPartRef none;
    plaza.ParentPart(none);
    EXPECT_FALSE(none);
    plaza.CreateTransformedCopy(none, fTransformQ{fQuaternion::Identity(), P3(0, 0, 0)},
                                fTransformQ{fQuaternion::Identity(), P3(1, 0, 0)}, builder, 0);
    EXPECT_FALSE(none);
}

TEST_F(PathPlazaFixture, DeadEndsAndMixedGroundingDoNotFill)
{
    fArray<PathPartRef> added, removed;
    PathChangeListRef open = ListWith({Arc(0), Arc(1), Arc(2)});
    PathPartRef first;
    uint64_t end = 0;
    ASSERT_TRUE(system->FindPart(P3(10, 0, 0.5f), first, end, open.Get()));
    EXPECT_FALSE(PathEdit::TryCreatePlazaFill(builder, *open, first, P3(0, 0, 0), added, removed));
    EXPECT_TRUE(added.IsEmpty());
    EXPECT_TRUE(removed.IsEmpty());

    std::vector<PathPartRef> mixed = {Arc(0), Arc(1), Arc(2, false), Arc(3)};
    PathChangeListRef list = ListWith(mixed);
    EXPECT_FALSE(PathEdit::TryCreatePlazaFill(builder, *list, mixed[0], P3(0, 0, 0), added, removed));
    EXPECT_TRUE(added.IsEmpty());
}

TEST_F(PathPlazaFixture, PlazaValidityAndRenderMerging)
{
    // Ends 1 m apart: a 0.5 m rise is valid, 0.6 m is not; ends 0.003 apart are invalid.
    auto plazaWith = [this](const fVector3& a, const fVector3& b, bool grounded) {
        fRefHandle<PathPlaza> p(new PathPlaza());
        p->SetPathType(PathType::StandardDefaults());
        p->SetGrounded(grounded);
        p->AddElement(PlazaElementRef(ShapePlazaElement::Create(Pad(), 6, PathType::StandardDefaults(), grounded, builder).Get()));
        p->AddElement(PlazaElementRef(ShapePlazaElement::Create(Pad(), 6, PathType::StandardDefaults(), grounded, builder).Get()));
        fArray<PathEdgeElement> edges = Pad();
        edges[1] = EndEdge(a, P3(0, 0, -1), 0.2f);
        edges[4] = EndEdge(b, P3(0, 0, -1), 0.2f);
        p->SetEdges(edges);
        p->Complete(builder);
        return p;
    };
    EXPECT_TRUE(plazaWith(P3(0, 0, -3), P3(1, 0.5f, -3), true)->IsValid(builder));
    EXPECT_FALSE(plazaWith(P3(0, 0, -3), P3(1, 0.6f, -3), true)->IsValid(builder));
    EXPECT_FALSE(plazaWith(P3(0, 0, -3), P3(0.003f, 0, -3), true)->IsValid(builder));

    fRefHandle<PathPlaza> raised = plazaWith(P3(0, 0, -3), P3(1, 0, -3), false);
    const PathPartRenderInfo& r = *raised->GetRenderGeometry();
    const PathSurfaceMesh& one = raised->Elements()[0]->GetRenderInfo()->groups[0];
    ASSERT_EQ(r.groups[0].VertexCount(), 2 * one.VertexCount());
    EXPECT_EQ(r.groups[1].positions.Count(), r.groups[0].positions.Count());
    // The second element's indices are raised by the first element's vertex count.
    EXPECT_EQ(r.groups[0].indices[one.indices.Count()], uint16_t(one.indices[0] + one.VertexCount()));

    // A plaza without elements keeps its centre at zero and is invalid.
    fRefHandle<PathPlaza> empty(new PathPlaza());
    empty->Complete(builder);
    EXPECT_EQ(empty->Centre()->X(), 0.0f);
    EXPECT_FALSE(std::isnan(empty->Centre()->Y()));
    EXPECT_FALSE(empty->IsValid(builder));
    // A named extrusion that does not resolve leaves a plaza without outlines.
    resources.widths.clear();
    EXPECT_FALSE(plazaWith(P3(0, 0, -3), P3(1, 0, -3), true)->IsValid(builder));
}

// A loop that crosses itself (as a damaged save can give) is fanned, never handed to the
// constrained triangulation.
TEST_F(PathPlazaFixture, SelfCrossingLoopsGetAFannedSurface)
{
    fArray<PathEdgeElement> bowTie;
    bowTie.PushBack(Side(P3(-2, 0, -2), P3(2, 0, 2)));
    bowTie.PushBack(Side(P3(2, 0, 2), P3(2, 0, -2)));
    bowTie.PushBack(Side(P3(2, 0, -2), P3(-2, 0, 2)));
    bowTie.PushBack(Side(P3(-2, 0, 2), P3(-2, 0, -2)));
    fRefHandle<ShapePlazaElement> e = ShapePlazaElement::Create(bowTie, 6, PathType::StandardDefaults(), true, builder);
    const PathSurfaceMesh& top = e->GetRenderInfo()->groups[0];
    EXPECT_EQ(top.VertexCount(), e->Outline().Count() + 1);
    EXPECT_EQ(top.indices.Count(), 3 * e->Outline().Count());
}

// A ring whose arc is cut into pieces, one of them a junction with an arm out of the ring, in the
// frame the ring was committed (its parts' spatial entries not made yet, as the park script lays
// them): the pieces link to the ring's other arcs both ways, and the ring fills, the walk turning
// at the junction towards the click and leaving the arm outside.
TEST_F(PathPlazaFixture, ARingCutForAnArmInTheFrameOfItsCommitStaysLinkedAndFills)
{
    std::vector<PathPartRef> arcs = {Arc(0), Arc(1), Arc(2), Arc(3)};
    world.holdNewEntries = true;
    ListWith(arcs)->Do(CompletionView());
    PathChangeListRef list = system->CreateChangeList();
    std::vector<PathPartRef> pieces;
    PathPartRef piece;
    uint64_t pieceEnd = 0;
    PathEdit::CreateSegmentedReplacement(builder, arcs[3], 0, pieces, piece, pieceEnd);
    list->RemovePathPart(arcs[3]);
    for (const PathPartRef& p : pieces)
        list->AddPathPart(p, true);
    const fVector3 at = P3(13.0f * std::cos(-kPi / 6), 0, 13.0f * std::sin(-kPi / 6));
    PathPartRef nearest;
    float best = 1e30f;
    for (const PathPartRef& p : pieces)
    {
        const float dx = 0.5f * (p->EndPos(0)->X() + p->EndPos(1)->X()) - at.X();
        const float dz = 0.5f * (p->EndPos(0)->Z() + p->EndPos(1)->Z()) - at.Z();
        if (dx * dx + dz * dz < best)
        {
            best = dx * dx + dz * dz;
            nearest = p;
        }
    }
    JunctionResult r;
    ASSERT_TRUE(PathEdit::TryCreateJunctionOnPart(list.Get(), nearest, at, 3, 0, false, true, r));
    for (const PathPartRef& p : r.removed)
        list->RemovePathPart(p);
    for (const PathPartRef& p : r.added)
        list->AddPathPart(p, true);
    const fVector3 out = *r.junction->EndPos(r.junctionEnd), d = *r.junction->EndDir(r.junctionEnd);
    list->AddPathPart(CreateSegmentCurve(builder, PathType::StandardDefaults(), out, P3(out.X() + 8 * d.X(), 0, out.Z() + 8 * d.Z()),
                                         P3(-d.X(), 0, -d.Z()), d, 3.0f, 3.0f, true, true, PathPartRef()),
                      true);
    list->Do(CompletionView());
    // Arc 0 starts where arc 3 ended: its end 0 leads into the last piece and back.
    PathPartRef next, back;
    uint64_t nextEnd = 0, backEnd = 0;
    ASSERT_TRUE(system->GetConnectedPart(arcs[0], 0, next, nextEnd, nullptr));
    EXPECT_NE(next.Get(), arcs[3].Get());
    ASSERT_TRUE(system->GetConnectedPart(next, nextEnd, back, backEnd, nullptr));
    EXPECT_EQ(back.Get(), arcs[0].Get());
    fArray<PathPartRef> added, removed;
    ASSERT_TRUE(PathEdit::TryCreatePlazaFill(builder, *system->CreateChangeList(), arcs[0], P3(0, 0, 0), added, removed));
    bool hub = false;
    for (const PathPartRef& p : removed)
        hub = hub || p.Get() == r.junction.Get();
    EXPECT_TRUE(hub);
    // Once the entries are made the world's query answers for the parts.
    world.MakeHeldEntries();
    ASSERT_TRUE(system->GetConnectedPart(arcs[0], 0, next, nextEnd, nullptr));
    EXPECT_TRUE(system->IsCommitted(next.Get()));
}
