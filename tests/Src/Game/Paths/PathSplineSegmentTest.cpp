// Spline segments: outlines and edges of tiles and strips, centres, subdivisions, validity
// limits, the builders and the transformed copy, on the ground fake.
#include "PathGroundFake.h"
#include "PathTestPart.h"
#include "PathsTestFixture.h"

#include "Src/Game/Paths/PathCurves.h"
#include "Src/Game/Paths/PathSegmentBuilders.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <cmath>

using namespace PathsTest;

namespace
{
class PathSegmentFixture : public PathsFixture
{
protected:
    PathPartBuilder flat;  // no terrain
    PathGroundFake ground;
    // Holds the address of ground, so it is declared after it and is destroyed before it.
    PathPartBuilder onGround{&ground, 1};

    // The cast is unchecked, so it may be given parts from the segment builders and nothing else.
    // The reference does not keep the part alive: the handle passed in has to last as long as the
    // result is used.
    static const PathSplineSegment& Seg(const PathPartRef& p) { return static_cast<const PathSplineSegment&>(*p); }

    // Lays a segment from the origin along +z. The end directions point outwards, -z at end 0 and
    // +z at end 1, and rise lifts end 1 alone. Width and grounded apply to both ends, and no
    // parent is given.
    PathPartRef Straight(float width, float length, float rise = 0.0f, bool grounded = true)
    {
        return CreateSegmentCurve(flat, PathType::StandardDefaults(), P3(0, 0, 0), P3(0, rise, length), P3(0, 0, -1),
                                  P3(0, 0, 1), width, width, grounded, grounded, PathPartRef());
    }
};

// Measures in all three axes, so a height error counts as much as a sideways one.
float Dist(const fVector3& a, const fVector3& b)
{
    return std::sqrt(fLane::LengthSq3(a.m - b.m));
}

fTransformQ Identity()
{
    return {fQuaternion::Identity(), P3(0, 0, 0)};
}
} // namespace

TEST_F(PathSegmentFixture, SingleTileIsADiscOfFourArcs)
{
    // The width of 2 gives a radius of 1, and the 0.1 edge inset leaves the 0.9 checked below.
    PathPartRef tile = CreateSegmentSingleTile(flat, PathType::StandardDefaults(), P3(3, 0, 4), 2.0f, true);
    const PathOutline& outline = *tile->GetContainmentOutline();
    // The 24 points over four edges are 6 per arc; the loop closes without repeating its first
    // point.
    ASSERT_EQ(outline.Count(), 24u);
    for (const fVector3& p : outline)
        EXPECT_NEAR(Dist(p, P3(3, 0, 4)), 0.9f, 0.02f);
    const fArray<PathEdgeElement>& edges = *tile->GetElements();
    ASSERT_EQ(edges.Count(), 4u);
    for (const PathEdgeElement& e : edges)
    {
        EXPECT_FALSE(e.closing);
        EXPECT_TRUE(e.endSite && e.edge);
        EXPECT_EQ(e.endIndex, 0u);
    }
    EXPECT_TRUE(tile->IsValid(flat));
    EXPECT_TRUE(tile->Contains(P3(3, 0, 4)));
    // This point is 0.8 from the centre and inside the 0.9 outline. The next is 0.95 away: outside
    // the outline, though still within half the laid width, so containment follows the inset
    // outline.
    EXPECT_TRUE(tile->Contains(P3(3.8f, 0, 4)));
    EXPECT_FALSE(tile->Contains(P3(3.95f, 0, 4)));
}

TEST_F(PathSegmentFixture, OneEndedTileSitsBehindItsEnd)
{
    PathPartRef tile =
        CreateSegmentOneEndedTile(flat, PathType::StandardDefaults(), P3(0, 0, 0), P3(0, 0, 1), 2.0f, true, true);
    // The end stands at the origin facing +z, so the centre lies half the width, 1, behind it at z
    // = -1.
    EXPECT_NEAR(Dist(*tile->Centre(), P3(0, 0, -1)), 0.0f, 1e-6f);
    const PathOutline& outline = *tile->GetContainmentOutline();
    // One point more than the disc: the outline is open across the end, so its 24 steps need a
    // point at both corners, index 0 at x = -0.9 and index 24 at x = 0.9.
    ASSERT_EQ(outline.Count(), 25u);
    EXPECT_NEAR(Dist(outline[0], P3(-0.9f, 0, 0)), 0.0f, 1e-5f);
    EXPECT_NEAR(Dist(outline[24], P3(0.9f, 0, 0)), 0.0f, 1e-5f);
    const fArray<PathEdgeElement>& edges = *tile->GetElements();
    ASSERT_EQ(edges.Count(), 5u);
    // The closing edge comes first and runs from the outline's last point back to its first,
    // straight across the end. The four arcs follow it.
    EXPECT_TRUE(edges[0].closing);
    EXPECT_NEAR(Dist(fVector3(edges[0].controlPoints[0].m), P3(0.9f, 0, 0)), 0.0f, 1e-5f);
    EXPECT_NEAR(Dist(fVector3(edges[0].controlPoints[3].m), P3(-0.9f, 0, 0)), 0.0f, 1e-5f);
    for (uint64_t i = 1; i < 5; ++i)
        EXPECT_FALSE(edges[i].closing);
    EXPECT_TRUE(tile->IsValid(flat));
}

TEST_F(PathSegmentFixture, StraightSegmentHasMidpointCentreAndEdgesFromTheLastEnd)
{
    PathPartRef s = Straight(4.0f, 10.0f);
    EXPECT_NEAR(Dist(*s->Centre(), P3(0, 0, 5)), 0.0f, 1e-6f);
    const PathOutline& outline = *s->GetContainmentOutline();
    // Two sides of 6 subdivisions have 7 points each, 14 together. The corners are at 1.9, half of
    // the width 4 less the 0.1 inset.
    ASSERT_EQ(outline.Count(), 14u);
    // Starts at the left corner of end 1 (left of (0, 0, 1) is -x).
    EXPECT_NEAR(Dist(outline[0], P3(-1.9f, 0, 10)), 0.0f, 1e-5f);
    const fArray<PathEdgeElement>& edges = *s->GetElements();
    ASSERT_EQ(edges.Count(), 4u);
    // Closing edges and sides alternate, beginning at the last end: across end 1, a side also
    // counted to end 1, across end 0, then the other side.
    EXPECT_TRUE(edges[0].closing);
    EXPECT_EQ(edges[0].endIndex, 1u);
    EXPECT_FALSE(edges[1].closing);
    EXPECT_EQ(edges[1].endIndex, 1u);
    EXPECT_TRUE(edges[2].closing);
    EXPECT_EQ(edges[2].endIndex, 0u);
    EXPECT_FALSE(edges[3].closing);
    EXPECT_TRUE(s->IsValid(flat));
    EXPECT_EQ(s->FindOppositeEnd(0), 1u);
    // Collision outline pulls the ends back 0.005.
    EXPECT_NEAR(fLaneValue((*s->GetCollisionOutline())[0]).f[2], 9.995f, 1e-5f);
}

TEST_F(PathSegmentFixture, SubdivisionsFollowLengthAndRise)
{
    // The point count follows from the samples as 2 * (samples + 1): 1 gives 4 and 6 gives 14. A
    // straight segment drops to one sample when it is very short (0.52 does, 0.6 does not). At
    // length 5 an ungrounded one also does with a rise of 0.1 but not 0.09, while a grounded one
    // with the same 0.1 rise keeps 6.
    struct Case
    {
        float length, rise;
        bool grounded;
        int32_t samples;
        uint64_t points;
    } cases[] = {
        {0.5f, 0.0f, true, 1, 4},  {0.52f, 0.0f, true, 1, 4}, {0.6f, 0.0f, true, 6, 14},
        {5.0f, 0.1f, false, 1, 4}, {5.0f, 0.09f, false, 6, 14}, {5.0f, 0.1f, true, 6, 14},
    };
    for (const Case& c : cases)
    {
        PathPartRef s = Straight(2.0f, c.length, c.rise, c.grounded);
        EXPECT_EQ(s->GetCurveSubdivisions(), c.samples) << c.length << " " << c.rise;
        EXPECT_EQ(s->GetContainmentOutline()->Count(), c.points) << c.length << " " << c.rise;
    }
    // A tile without ends keeps 6 samples even when it is not grounded, since its sides are arcs.
    PathPartRef tile = CreateSegmentSingleTile(flat, PathType::StandardDefaults(), P3(0, 0, 0), 2.0f, false);
    EXPECT_EQ(tile->GetCurveSubdivisions(), 6);
}

TEST_F(PathSegmentFixture, ValidityLimits)
{
    // End 0 stays at the origin facing -z while end 1 varies. The slope limit lies between 5.7 /
    // 10 = 0.57 and 5.9 / 10 = 0.59. In the "facing ends" row end 1 points back towards end 0,
    // which is refused although the distance is fine.
    struct Case
    {
        const char* what;
        fVector3 b;
        fVector3 dirB;
        bool valid;
    } cases[] = {
        {"0.003 apart", P3(0.003f, 0, 0), P3(1, 0, 0), false},
        {"rise 5.7 over 10", P3(0, 5.7f, 10), P3(0, 0, 1), true},
        {"rise 5.9 over 10", P3(0, 5.9f, 10), P3(0, 0, 1), false},
        {"facing ends", P3(0, 0, 10), P3(0, 0, -1), false},
        {"quarter curve", P3(5, 0, 5), P3(1, 0, 0), true},
    };
    for (const Case& c : cases)
    {
        // Both ends are ungrounded and the builder has no terrain, so the heights in the table
        // reach the validity check unchanged.
        PathPartRef s = CreateSegmentCurve(flat, PathType::StandardDefaults(), P3(0, 0, 0), c.b, P3(0, 0, -1), c.dirB,
                                           2.0f, 2.0f, false, false, PathPartRef());
        EXPECT_EQ(s->IsValid(flat), c.valid) << c.what;
    }
    // 0.004 apart passes the distance test (the check goes on to the cross lines).
    PathPartRef near = CreateSegmentCurve(flat, PathType::StandardDefaults(), P3(0, 0, 0), P3(0.004f, 0, 0),
                                          P3(-1, 0, 0), P3(1, 0, 0), 0.1f, 0.1f, true, true, PathPartRef());
    PathPartRef nearer = CreateSegmentCurve(flat, PathType::StandardDefaults(), P3(0, 0, 0), P3(0.003f, 0, 0),
                                            P3(-1, 0, 0), P3(1, 0, 0), 0.1f, 0.1f, true, true, PathPartRef());
    EXPECT_FALSE(nearer->IsValid(flat));
    // For the 0.004 part the test asks for an outline and makes no claim about IsValid.
    EXPECT_NE(Seg(near).OutlinePoints().Count(), 0u);
    // A one-ended tile of zero width has too few outline points.
    PathPartRef thin =
        CreateSegmentOneEndedTile(flat, PathType::StandardDefaults(), P3(0, 0, 0), P3(0, 0, 1), 0.0f, true, true);
    EXPECT_FALSE(thin->IsValid(flat));
}

TEST_F(PathSegmentFixture, OneEndedTileDirectionsAreFlattened)
{
    // The height is dropped and the rest normalised: (3, 1, 4) becomes (3, 0, 4) / 5 = (0.6, 0,
    // 0.8). When nothing horizontal is left, as with (0, 5, 0) or a zero vector, the direction
    // falls back to +z.
    struct Case
    {
        fVector3 in, out;
    } cases[] = {{P3(0, 5, 0), P3(0, 0, 1)}, {P3(3, 1, 4), P3(0.6f, 0, 0.8f)}, {P3(0, 0, 0), P3(0, 0, 1)}};
    for (const Case& c : cases)
    {
        PathPartRef t = CreateSegmentOneEndedTile(flat, PathType::StandardDefaults(), P3(0, 0, 0), c.in, 2, true, true);
        EXPECT_NEAR(Dist(*t->EndDir(0), c.out), 0.0f, 1e-6f);
    }
}

TEST_F(PathSegmentFixture, EndsAreGroundedByFlagOrWhenBelowTheGround)
{
    // The fake ground is at height 0 here. An end below it is raised whatever the flag says, while
    // the flag brings down an end at 0.5 but leaves one at 5, so its reach is limited.
    struct Case
    {
        float y;
        bool onGround;
        float expected;
    } cases[] = {{0.5f, false, 0.5f}, {0.5f, true, 0.0f}, {-0.5f, false, 0.0f}, {-0.5f, true, 0.0f}, {5.0f, true, 5.0f}};
    for (const Case& c : cases)
    {
        PathPartRef t =
            CreateSegmentOneEndedTile(onGround, PathType::StandardDefaults(), P3(0, c.y, 0), P3(0, 0, 1), 2, c.onGround, false);
        EXPECT_FLOAT_EQ(t->EndPos(0)->Y(), c.expected) << c.y << " " << c.onGround;
    }
}

TEST_F(PathSegmentFixture, DerivedSegmentsKeepOrDropTheParent)
{
    PathPartRef parent = Straight(2, 4);
    PathPartRef s = CreateSegmentCurve(flat, PathType::StandardDefaults(), P3(0, 0, 0), P3(0, 0, 6), P3(0, 0, -1),
                                       P3(0, 0, 1), 2, 4, true, true, parent);
    // The centre width is the mean of the end widths: (2 + 4) / 2 = 3.
    EXPECT_FLOAT_EQ(s->CentreWidth()->X(), 3.0f);
    PathPartRef p;
    s->ParentPart(p);
    EXPECT_EQ(p.Get(), parent.Get());

    // The new end takes index 1 and the old end 1 moves up. The widths are then 2, 6 and 4, with a
    // mean of 4.
    PathPartRef added = CreateSegmentWithAddedEnd(Seg(s), flat, 1, P3(3, 0, 3), P3(1, 0.5f, 0), 6, true);
    ASSERT_EQ(added->NumEnds(), 3u);
    // The zero tolerance asks for the very same vector, neither flattened nor normalised, unlike
    // the direction of a one-ended tile.
    EXPECT_NEAR(Dist(*added->EndDir(1), P3(1, 0.5f, 0)), 0.0f, 0.0f);  // kept as given
    EXPECT_FLOAT_EQ(added->CentreWidth()->X(), 4.0f);
    // The parent is still stored in the segment; it is ParentPart that withholds it because of the
    // number of ends.
    EXPECT_EQ(Seg(added).Parent().Get(), parent.Get());
    added->ParentPart(p);
    EXPECT_FALSE(p);  // more than two ends report none

    // Removing end 0 takes its width of 2 away, so the centre width becomes the 4 of the end that
    // stays.
    PathPartRef removed = CreateSegmentWithRemovedEnd(Seg(s), flat, 0);
    EXPECT_EQ(removed->NumEnds(), 1u);
    EXPECT_EQ(Seg(removed).Parent().Get(), parent.Get());
    EXPECT_FLOAT_EQ(removed->CentreWidth()->X(), 4.0f);

    // Changing an end drops the parent, where adding or removing one keeps it. The width is (2 +
    // 6) / 2 = 4.
    PathPartRef changed = CreateSegmentWithChangedEnd(Seg(s), flat, 1, P3(0, 0, 8), P3(0, 0, 1), 6, true);
    EXPECT_FALSE(Seg(changed).Parent());
    EXPECT_FLOAT_EQ(changed->CentreWidth()->X(), 4.0f);

    // Removing a one-ended tile's end keeps its centre, width and grounded flag.
    PathPartRef tile =
        CreateSegmentOneEndedTile(flat, PathType::StandardDefaults(), P3(0, 0, 0), P3(0, 0, 1), 2.0f, true, false);
    // The tile was laid with its end on the ground but its grounded flag false; the copy has to
    // follow the latter.
    PathPartRef bare = CreateSegmentWithRemovedEnd(Seg(tile), flat, 0);
    EXPECT_EQ(bare->NumEnds(), 0u);
    EXPECT_NEAR(Dist(*bare->Centre(), *tile->Centre()), 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(bare->CentreWidth()->X(), 2.0f);
    EXPECT_FALSE(bare->IsGrounded());
}

TEST_F(PathSegmentFixture, TransformedCopiesSnapToTheGridAndGroundByMode)
{
    // Mode 0 decides by height: a lift of 0.99 is grounded and 1.0 is not. Mode 1 grounds even a
    // lift of 2.5, and mode 2 grounds neither a high nor a low one. The grid takes 2.5 to 2 and
    // 3.5 to 4, both even, and 0.4 to 0.
    struct Case
    {
        float lift;
        int32_t mode;
        bool onGround;
        float y;
    } cases[] = {
        {0.99f, 0, true, 0.0f}, {1.0f, 0, false, 1.0f}, {2.5f, 2, false, 2.0f}, {3.5f, 2, false, 4.0f},
        {2.5f, 1, true, 0.0f},  {0.4f, 2, false, 0.0f},
    };
    for (const Case& c : cases)
    {
        // Mode 0 runs without the vertical grid so that the 0.99 / 1.0 lifts are not rounded;
        // the other modes show the grid's halves-to-even snapping.
        GetGlobalVerticalGrid().enabled = c.mode != 0;
        PathPartRef s = Straight(2, 6, 0.0f, true);
        fTransformQ to = Identity();
        // The copy moves by the change from the first transform to the second, so this lift alone
        // is what raises it.
        to.position = P3(0, c.lift, 0);
        PathPartRef out;
        s->CreateTransformedCopy(out, Identity(), to, onGround, c.mode);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->EndOnGround(0), c.onGround) << c.lift << " mode " << c.mode;
        EXPECT_FLOAT_EQ(out->EndPos(0)->Y(), c.y) << c.lift << " mode " << c.mode;
        EXPECT_EQ(out->IsGrounded(), c.onGround);
        PathPartRef parent;
        out->ParentPart(parent);
        // The source does not become the copy's parent.
        EXPECT_FALSE(parent);
    }
    // The grid setting is global and outlasts the loop, so it is left on whichever mode came last.
    GetGlobalVerticalGrid().enabled = true;
    // A quarter turn about y carries the end and its direction.
    PathPartRef s = Straight(2, 6);
    fTransformQ turn = Identity();
    // A quaternion holds half the angle, so a turn of 90 degrees takes the sine and cosine of 45.
    // It carries +z to +x, and end 1 goes from (0, 0, 6) to (6, 0, 0).
    turn.orientation = fQuaternion(0.0f, std::sin(0.25f * 3.14159265f), 0.0f, std::cos(0.25f * 3.14159265f));
    PathPartRef out;
    s->CreateTransformedCopy(out, Identity(), turn, flat, 2);
    EXPECT_NEAR(Dist(*out->EndPos(1), P3(6, 0, 0)), 0.0f, 1e-5f);
    EXPECT_NEAR(Dist(*out->EndDir(1), P3(1, 0, 0)), 0.0f, 1e-5f);
}

TEST_F(PathSegmentFixture, MaterialCopiesTakeOnlyNamesTheSourceHas)
{
    // These types differ just in their three extrusion and support names, so a changed name in a
    // copy shows which side it came from.
    auto type = [](const char* ground, const char* elevated, const char* support) {
        return PathType(false, true, SymbolHandle("Standard"), SymbolHandle("Mat_A"), SymbolHandle(ground),
                        SymbolHandle(elevated), SymbolHandle(support));
    };
    PathType bare(false, true, SymbolHandle("Standard"), SymbolHandle("Mat_A"), SymbolHandle(), SymbolHandle(),
                  SymbolHandle());
    PathType kerbs = type("Kerb_B", "Rail_B", "Support_B");
    PathType other(false, false, SymbolHandle("Other"), SymbolHandle("Mat_B"), SymbolHandle(), SymbolHandle(),
                   SymbolHandle());
    auto make = [&](const PathType& t) {
        return CreateSegmentOneEndedTile(flat, t, P3(0, 0, 0), P3(0, 0, 1), 2, true, true);
    };
    // The source has no ground or support name, so the copy takes neither from kerbs; the material
    // name is taken regardless. The temporary tile lives until the copy is made, which the
    // reference from Seg needs.
    PathPartRef a = CreateSegmentCopyWithMaterial(Seg(make(bare)), kerbs);
    EXPECT_TRUE(a->GetPathType()->sGroundExtrusionName.IsNull());
    EXPECT_TRUE(a->GetPathType()->sPathSupportName.IsNull());
    EXPECT_EQ(a->GetPathType()->sMaterialName, kerbs.sMaterialName);
    // Here the new type lacks the names. The ground extrusion is cleared, but the support keeps
    // the source's "Support_A", and the type name stays "Standard" instead of becoming "Other".
    PathPartRef b = CreateSegmentCopyWithMaterial(Seg(make(type("Kerb_A", "Rail_A", "Support_A"))), other);
    EXPECT_TRUE(b->GetPathType()->sGroundExtrusionName.IsNull());
    EXPECT_EQ(b->GetPathType()->sPathSupportName, SymbolHandle("Support_A"));
    EXPECT_EQ(b->GetPathType()->sTypeName, SymbolHandle("Standard"));
    // With a support name on both sides, the new type's name wins.
    PathPartRef c = CreateSegmentCopyWithMaterial(Seg(make(type("Kerb_A", "Rail_A", "Support_A"))), kerbs);
    EXPECT_EQ(c->GetPathType()->sPathSupportName, SymbolHandle("Support_B"));
    EXPECT_TRUE(c->GetPathType()->bCanInheritMaterial);
    // Copies share every derived field.
    EXPECT_EQ(c->GetContainmentOutline()->Count(), make(kerbs)->GetContainmentOutline()->Count());
}

TEST_F(PathSegmentFixture, CurveHelpers)
{
    PathEdgeCurve line;
    // Read as cubic Bezier points, the doubled ends give a straight line with uneven speed, x = 10
    // * (3t^2 - 2t^3), so t is not simply x / 10.
    line.p[0] = line.p[1] = fVector4(0, 0, 0, 1);
    line.p[2] = line.p[3] = fVector4(10, 0, 0, 1);
    for (float x : {0.3f, 2.0f, 5.0f, 7.7f, 9.9f})
    {
        const float t = PathEdit::NearestCurveParameter(line, P3(x, 1, 0));
        // The tolerance is 0.25. At the middle, where that curve is fastest, x changes by 15 per
        // unit of t, so an error of 1/64 in t moves it by about 0.234.
        EXPECT_NEAR(PathEdit::EvaluateCurve(line, t).X(), x, 10.0f * 0.015625f * 1.6f);
    }
    // A curve between perpendicular ends keeps a linear rise and meets its end points.
    const PathEdgeCurve c = PathEdit::BuildEndEdgeCurve(P3(0, 0, 0), P3(0, 0, -1), P3(5, 3, 5), P3(1, 0, 0), 0, 0);
    EXPECT_NEAR(PathEdit::EvaluateCurve(c, 0.5f).Y(), 1.5f, 1e-5f);
    EXPECT_NEAR(Dist(fVector3(PathEdit::EvaluateCurve(c, 1.0f).m), P3(5, 3, 5)), 0.0f, 1e-5f);
    // Perpendicular directions give lines that cross at one point. In the next check the
    // directions are parallel, so there is no single crossing.
    EXPECT_TRUE(PathEdit::EndLinesMeet(P3(0, 0, 0), P3(0, 0, -1), P3(5, 0, 5), P3(1, 0, 0)));
    EXPECT_FALSE(PathEdit::EndLinesMeet(P3(0, 0, 0), P3(0, 0, -1), P3(0, 0, 5), P3(0, 0, 1)));
}

TEST_F(PathSegmentFixture, RampsTiltTheSurfaceNormal)
{
    // The two segments differ in their rise alone, 0 against 3 over a length of 10, so a different
    // normal can come from the slope only.
    PathPartRef level = Straight(2, 10, 0.0f, false);
    PathPartRef ramp = Straight(2, 10, 3.0f, false);
    const PathSurfaceMesh& a = level->GetRenderGeometry()->groups[0];
    const PathSurfaceMesh& b = ramp->GetRenderGeometry()->groups[0];
    ASSERT_FALSE(a.normals.IsEmpty());
    // Normals are compared in packed form, so the level one has to match straight up exactly, with
    // no tolerance.
    EXPECT_EQ(a.normals[0], PackPathNormal(fVector4(0, 1, 0, 0)));
    EXPECT_NE(b.normals[0], a.normals[0]);
}
