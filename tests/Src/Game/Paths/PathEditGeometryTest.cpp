// Edit geometry and segmented replacement: angles about the up axis, insertion slots, angle
// snapping, arm placement, absorbing short neighbours, cutting long segments and junction arms.
#include "PathEditTestFixture.h"

#include "Src/Game/Paths/PathEditGeometry.h"
#include "Src/Game/Paths/PathSegmentBuilders.h"
#include "Src/Game/Paths/PathSegmentedReplacement.h"
#include "Src/Game/Paths/PathSystem.h"

#include <cmath>
#include <memory>
#include <random>

using namespace PathsTest;
using namespace Game::PathsLib::PathEditMath;

namespace
{
constexpr float kGeomPi = 3.14159265f;

class PathEditGeometryFixture : public PathEditFixture
{
protected:
    // A junction of three ends at angles 0, 2pi/3 and 4pi/3 around the origin.
    PathPartRef ThreeWay(float radius, float width)
    {
        PathPartRef out = CreateSegmentSingleTile(Builder(), PathType::StandardDefaults(), P3(0, 0, 0), width, true);
        for (int k = 0; k < 3; ++k)
        {
            const float a = float(k) * 2.0f * kGeomPi / 3.0f;
            const fVector3 d = P3(std::cos(a), 0, std::sin(a));
            out = CreateSegmentWithAddedEnd(static_cast<const PathSplineSegment&>(*out), Builder(), uint64_t(k),
                                            Scale(d, radius), d, width, true);
        }
        return out;
    }

};

float ChordXZ(const fVector3& a, const fVector3& b)
{
    return std::hypot(a.X() - b.X(), a.Z() - b.Z());
}
} // namespace

TEST(PathEditAngles, AnglesAboutTheUpAxisAndSnapping)
{
    const fVector3 o = P3(0, 0, 0);
    struct Case
    {
        fVector3 q, r;
        float angle;
    } cases[] = {{P3(1, 0, 0), P3(0, 0, 1), kGeomPi / 2.0f},
                 {P3(1, 0, 0), P3(0, 0, -1), 3.0f * kGeomPi / 2.0f},
                 {P3(2, 0, 0), P3(5, 0, 0), 0.0f},
                 {P3(0, 0, 0), P3(0, 0, 1), kGeomPi / 2.0f}};  // a zero vector normalises to +X
    for (const Case& c : cases)
        EXPECT_NEAR(PathEdit::AngleAroundUp(o, c.q, c.r), c.angle, 1e-5f);

    struct Snap
    {
        fVector3 in;
        float step;
        bool relative;
        fVector3 reference, out;
    } snaps[] = {{P3(1, 0, 0.4f), kGeomPi / 4, false, P3(0, 0, 0), P3(1, 0, 0)},
                 {P3(1, 0, 0.5f), kGeomPi / 4, false, P3(0, 0, 0), P3(0.70710678f, 0, 0.70710678f)},
                 {P3(3, 7, 0.4f), 0.0f, false, P3(0, 0, 0), P3(3, 7, 0.4f)},
                 {P3(5, 2, 0.1f), kGeomPi / 2, false, P3(0, 0, 0), P3(1, 0, 0)},
                 // Relative snapping measures from the reference direction (30 degrees here).
                 {P3(1, 0, 0.05f), kGeomPi / 2, true, P3(0.8660254f, 0, 0.5f), P3(0.8660254f, 0, 0.5f)}};
    for (const Snap& s : snaps)
    {
        const fVector3 v = PathEdit::AngleSnapDirection(s.in, s.step, s.relative, s.reference);
        EXPECT_NEAR(v.X(), s.out.X(), 1e-4f);
        EXPECT_NEAR(v.Y(), s.out.Y(), 1e-4f);
        EXPECT_NEAR(v.Z(), s.out.Z(), 1e-4f);
    }
}

// Snapping over random directions, steps and references equals a double-precision working of the
// heading's nearest whole step (away from the ambiguous halves, which a table settles: exact
// halves go to the even step, also below zero).
TEST(PathEditAngles, SnappingEqualsADoublePrecisionReference)
{
    std::mt19937 rng(2027);
    std::uniform_real_distribution<float> coord(-1.0f, 1.0f), stepOf(0.05f, 2.5f);
    int checked = 0;
    for (int n = 0; n < 4000; ++n)
    {
        const fVector3 in = P3(coord(rng), 3.0f * coord(rng), coord(rng));
        const fVector3 reference = P3(coord(rng), coord(rng), coord(rng));
        const float step = stepOf(rng);
        const bool relative = (n % 2) == 1;
        if (in.X() == 0.0f && in.Z() == 0.0f)
            continue;
        const double base = relative ? std::atan2(double(reference.Z()), double(reference.X())) : 0.0;
        const double q = (std::atan2(double(in.Z()), double(in.X())) - base) / double(step);
        if (std::fabs(q - std::floor(q) - 0.5) < 1e-3)
            continue;  // too near a half for float and double to agree on the side
        const double heading = base + double(step) * std::nearbyint(q);
        const fVector3 v = PathEdit::AngleSnapDirection(in, step, relative, reference);
        ASSERT_NEAR(v.X(), std::cos(heading), 1e-4) << n;
        ASSERT_EQ(v.Y(), 0.0f) << n;
        ASSERT_NEAR(v.Z(), std::sin(heading), 1e-4) << n;
        ++checked;
    }
    EXPECT_GT(checked, 3900);

    // Exact halves of a step: to the even multiple, never away from zero.
    const float half = kGeomPi / 2.0f;
    struct Half
    {
        fVector3 in;
        float step;
        fVector3 out;
    } halves[] = {{P3(1, 0, 1), half, P3(1, 0, 0)},      // 0.5 -> 0
                  {P3(-1, 0, 1), half, P3(-1, 0, 0)},    // 1.5 -> 2
                  {P3(1, 0, -1), half, P3(1, 0, 0)},     // -0.5 -> 0
                  {P3(-1, 0, -1), half, P3(-1, 0, 0)},   // -1.5 -> -2
                  {P3(0, 0, 1), kGeomPi, P3(1, 0, 0)},   // 0.5 -> 0
                  {P3(0, 0, -1), kGeomPi, P3(1, 0, 0)}}; // -0.5 -> 0
    for (const Half& h : halves)
    {
        const fVector3 v = PathEdit::AngleSnapDirection(h.in, h.step, false, P3(0, 0, 0));
        EXPECT_NEAR(v.X(), h.out.X(), 1e-4f) << h.in.X() << " " << h.in.Z();
        EXPECT_NEAR(v.Z(), h.out.Z(), 1e-4f) << h.in.X() << " " << h.in.Z();
    }

    // A step that is not positive leaves the direction as it is, height and length included.
    for (float step : {0.0f, -0.5f, std::nanf("")})
    {
        const fVector3 v = PathEdit::AngleSnapDirection(P3(3, 7, 0.4f), step, true, P3(0, 0, 1));
        EXPECT_EQ(v.X(), 3.0f);
        EXPECT_EQ(v.Y(), 7.0f);
        EXPECT_EQ(v.Z(), 0.4f);
    }
}

TEST_F(PathEditGeometryFixture, InsertionSlotsFollowTheEndsAroundTheCentre)
{
    PathPartRef j = ThreeWay(4.0f, 3.0f);
    ASSERT_EQ(j->NumEnds(), 3u);
    struct Case
    {
        float angle;
        uint64_t after, before;
    } cases[] = {{kGeomPi, 2, 1}, {5.0f * kGeomPi / 3.0f, 0, 2}, {kGeomPi / 3.0f, 1, 0}};
    for (const Case& c : cases)
    {
        uint64_t after = 9, before = 9;
        PathEdit::FindEndInsertionSlot(*j, P3(3 * std::cos(c.angle), 0, 3 * std::sin(c.angle)), after, before);
        EXPECT_EQ(after, c.after) << c.angle;
        EXPECT_EQ(before, c.before) << c.angle;
    }
    PathPartRef tile = CreateSegmentSingleTile(Builder(), PathType::StandardDefaults(), P3(0, 0, 0), 3, true);
    uint64_t after = 9, before = 9;
    PathEdit::FindEndInsertionSlot(*tile, P3(1, 0, 0), after, before);
    EXPECT_EQ(after, 0u);
    EXPECT_EQ(before, ~uint64_t(0));
}

TEST_F(PathEditGeometryFixture, ArmsArePlacedOnTheSideEdgeOrNameTheEndsToMerge)
{
    // A straight segment 10 long and 4 wide along x; its +z edge runs from end 1 to end 0.
    PathPartRef s = Straight(P3(-5, 0, 0), P3(5, 0, 0), 4.0f);
    fVector3 pos, dir;
    std::vector<uint64_t> merge;
    ASSERT_TRUE(PathEdit::FindJunctionArmPlacement(*s, 1, 0, P3(0.6f, 0, 3), 3.0f, true, pos, dir, merge));
    EXPECT_TRUE(merge.empty());
    EXPECT_NEAR(dir.X(), 0.0f, 1e-4f);
    EXPECT_NEAR(dir.Z(), 1.0f, 1e-4f);
    // Snapped to the middle of the edge (t = 0.5), 0.1 out of the edge line at z = 1.9.
    EXPECT_NEAR(pos.X(), 0.0f, 1e-3f);
    EXPECT_NEAR(pos.Z(), 2.0f, 1e-3f);
    // Without middle snapping the arm stays where it was pointed.
    ASSERT_TRUE(PathEdit::FindJunctionArmPlacement(*s, 1, 0, P3(0.6f, 0, 3), 3.0f, false, pos, dir, merge));
    // (the nearest parameter is found to 1/64 of the curve, 0.16 here).
    EXPECT_NEAR(pos.X(), 0.6f, 0.2f);
    // Wider than the edge: both sides miss, both ends go to the merge list, B first.
    EXPECT_FALSE(PathEdit::FindJunctionArmPlacement(*s, 1, 0, P3(0, 0, 3), 14.0f, true, pos, dir, merge));
    EXPECT_EQ(merge, (std::vector<uint64_t>{0, 1}));
    // Next to end 0: the side towards it misses and names end 0 (B).
    merge.clear();
    EXPECT_FALSE(PathEdit::FindJunctionArmPlacement(*s, 1, 0, P3(-4.5f, 0, 3), 3.0f, false, pos, dir, merge));
    EXPECT_EQ(merge, (std::vector<uint64_t>{0}));
}

TEST_F(PathEditGeometryFixture, ShortNeighboursAreAbsorbedLongOnesOnlyListed)
{
    PathPartRef s = Straight(P3(-5, 0, 0), P3(5, 0, 0), 3.0f);
    PathPartRef shortPiece = Straight(P3(5, 0, 0), P3(5.7f, 0, 0), 3.0f);  // 0.7 <= 0.26 x 3
    PathPartRef longPiece = Straight(P3(-12, 0, 0), P3(-5, 0, 0), 3.0f);
    PathChangeListRef list = system->CreateChangeList();
    for (const PathPartRef& p : {s, shortPiece, longPiece})
        list->AddPathPart(p, true);
    std::vector<PathPartRef> removed;
    PathPartRef neighbour;
    PathPartRef merged = PathEdit::RebuildConnectedSegment(Builder(), *s, 1, removed, *system, neighbour, list.Get());
    ASSERT_TRUE(merged);
    EXPECT_EQ(neighbour.Get(), shortPiece.Get());
    EXPECT_NEAR(merged->EndPos(1)->X(), 5.7f, 1e-4f);
    ASSERT_EQ(removed.size(), 1u);
    // Listed already: no second copy.
    EXPECT_FALSE(PathEdit::RebuildConnectedSegment(Builder(), *s, 1, removed, *system, neighbour, list.Get()));
    EXPECT_EQ(removed.size(), 1u);
    // A long neighbour is listed but never absorbed.
    EXPECT_FALSE(PathEdit::RebuildConnectedSegment(Builder(), *s, 0, removed, *system, neighbour, list.Get()));
    EXPECT_EQ(neighbour.Get(), longPiece.Get());
    EXPECT_EQ(removed.size(), 2u);
}

TEST_F(PathEditGeometryFixture, JoinInfoAndElementSites)
{
    PathPartRef a = Straight(P3(0, 0, 0), P3(5, 0, 0), 3.0f);
    PathPartRef b = Straight(P3(0, 0, 5), P3(5, 0, 5), 3.0f);
    PathJoinInfo info;
    info.Set(a, 1, b, 0);
    info.Set(a, 0, PathPartRef(), 3);
    EXPECT_EQ(info.joinFromPart.Get(), a.Get());
    EXPECT_EQ(info.joinFromEnd, 0u);
    EXPECT_FALSE(info.joinIntoPart);
    EXPECT_EQ(info.joinIntoEnd, 3u);

    fArray<PathEdgeElement> elements;
    elements.PushBack(PathEdgeElement{});
    EXPECT_FALSE(PathEdit::HasElementFlag(a, elements));
    elements[0].endSite = 1;
    EXPECT_TRUE(PathEdit::HasElementFlag(a, elements));
    TestPartDesc d;
    d.kind = PathPartType_JoinPart;
    d.joinKind = PathJoinPartType_RidePlatform;
    EXPECT_FALSE(PathEdit::HasElementFlag(TestPathPart::Make(d), elements));
}

TEST_F(PathEditGeometryFixture, LongSegmentsAreCutIntoShortPieces)
{
    // 10 long, 3 wide: m = 0.78.
    PathPartRef s = Straight(P3(0, 0, 0), P3(10, 0, 0), 3.0f);
    std::vector<PathPartRef> list;
    PathPartRef part;
    uint64_t end = 7;
    PathEdit::CreateSegmentedReplacement(Builder(), s, 1, list, part, end);
    ASSERT_GT(list.size(), 12u);
    EXPECT_EQ(part.Get(), list.back().Get());
    EXPECT_EQ(end, 1u);
    for (size_t i = 0; i < list.size(); ++i)
    {
        const IPathPart& p = *list[i];
        EXPECT_LE(ChordXZ(*p.EndPos(0), *p.EndPos(1)), 0.78f + 1e-4f) << i;
        EXPECT_TRUE(p.IsValid(Builder())) << i;
        PathPartRef parent;
        p.ParentPart(parent);
        EXPECT_EQ(parent.Get(), s.Get());
        if (i > 0)
        {
            EXPECT_NEAR(ChordXZ(*p.EndPos(0), *list[i - 1]->EndPos(1)), 0.0f, 1e-4f);
        }
    }
    EXPECT_NEAR(list.front()->EndPos(0)->X(), 0.0f, 1e-5f);
    EXPECT_NEAR(list.back()->EndPos(1)->X(), 10.0f, 1e-5f);
    PathEdit::CreateSegmentedReplacement(Builder(), s, 0, list, part, end);
    EXPECT_EQ(part.Get(), list.front().Get());

    // Kept whole: shorter than 1.75 m, unequal widths, and ends close together (a loop).
    const PathPartRef whole[] = {Straight(P3(0, 0, 0), P3(1.3f, 0, 0), 3.0f),
                                 Straight(P3(0, 0, 0), P3(10, 0, 0), 3.0f, true, PathType::StandardDefaults(), 2.5f),
                                 CreateSegmentCurve(Builder(), PathType::StandardDefaults(), P3(0, 0, 0), P3(0.5f, 0, 0),
                                                    P3(0, 0, -1), P3(0, 0, -1), 3, 3, true, true, PathPartRef())};
    for (const PathPartRef& w : whole)
    {
        PathEdit::CreateSegmentedReplacement(Builder(), w, 1, list, part, end);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(part.Get(), list[0].Get());
    }
}

TEST_F(PathEditGeometryFixture, PiecesKeepTheGroundOfTheEndsThatAreOnIt)
{
    ground.baseHeight = 0.0f;
    // End 0 on the ground, end 1 raised 1.0: only the first piece's start is forced down.
    PathPartRef s = CreateSegmentCurve(Builder(), PathType::StandardDefaults(), P3(0, 0, 0), P3(10, 1, 0), P3(-1, 0, 0),
                                       P3(1, 0, 0), 3, 3, true, false, PathPartRef());
    std::vector<PathPartRef> list;
    PathPartRef part;
    uint64_t end = 0;
    PathEdit::CreateSegmentedReplacement(Builder(), s, 0, list, part, end);
    ASSERT_GT(list.size(), 2u);
    EXPECT_TRUE(list.front()->EndOnGround(0));
    for (size_t i = 0; i < list.size(); ++i)
    {
        EXPECT_EQ(list[i]->EndOnGround(1), false) << i;
        if (i > 0)
        {
            EXPECT_FALSE(list[i]->EndOnGround(0)) << i;
        }
    }
    // Both ends grounded: every piece end is on the ground.
    PathPartRef g = Straight(P3(0, 0, 0), P3(10, 0, 0), 3.0f);
    PathEdit::CreateSegmentedReplacement(Builder(), g, 0, list, part, end);
    for (const PathPartRef& p : list)
        EXPECT_TRUE(p->EndOnGround(0) && p->EndOnGround(1) && p->IsGrounded());
}

TEST_F(PathEditGeometryFixture, JunctionArmsArePulledBackToStubs)
{
    // Short arms: one copy and nothing else.
    PathPartRef stubby = ThreeWay(1.0f, 3.0f);
    std::vector<PathPartRef> list;
    PathPartRef part;
    uint64_t end = 0;
    PathEdit::CreateSegmentedReplacement(Builder(), stubby, 2, list, part, end);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(part.Get(), list[0].Get());
    EXPECT_EQ(end, 2u);
    EXPECT_EQ(list[0]->NumEnds(), 3u);

    // Long arms: each pulled back, with leading segments cut into pieces; the requested end is
    // carried by the last piece of its own arm.
    PathPartRef longArms = ThreeWay(8.0f, 3.0f);
    PathEdit::CreateSegmentedReplacement(Builder(), longArms, 1, list, part, end);
    ASSERT_GT(list.size(), 4u);
    const IPathPart& hub = *list.back();
    ASSERT_EQ(hub.NumEnds(), 3u);
    for (uint64_t i = 0; i < 3; ++i)
        EXPECT_LT(Distance(*hub.EndPos(i), *hub.Centre()), 8.0f - 0.78f) << i;
    ASSERT_TRUE(part);
    EXPECT_EQ(end, 1u);
    EXPECT_NEAR(Distance(*part->EndPos(1), *longArms->EndPos(1)), 0.0f, 1e-3f);
}

TEST_F(PathEditGeometryFixture, EdgeLinesClearOrMeetTheNeighbourEnd)
{
    // Neighbour end 0 at the origin facing -x, 3 wide. A new end facing +z beside it.
    PathPartRef s = Straight(P3(0, 0, 0), P3(10, 0, 0), 3.0f);
    fVector3 hit;
    // Same way as the neighbour (dot >= 0): clear.
    EXPECT_TRUE(PathEdit::EdgeLineClear(*s, 0, 0, P3(3, 0, 2), P3(-1, 0, 0), 3.0f, hit));
    // Opposed and on one line: clear only when the new end lies the two widths behind the
    // neighbour's end along its direction.
    EXPECT_TRUE(PathEdit::EdgeLineClear(*s, 0, 1, P3(10, 0, 0), P3(1, 0, 0), 3.0f, hit));
    EXPECT_FALSE(PathEdit::EdgeLineClear(*s, 0, 1, P3(2, 0, 0), P3(1, 0, 0), 3.0f, hit));
    // Edge lines that cross behind the neighbour's end: clear, with the crossing reported.
    EXPECT_TRUE(PathEdit::EdgeLineClear(*s, 0, 1, P3(0.5f, 0, 4), P3(0, 0, 1), 3.0f, hit));
    EXPECT_NEAR(hit.Z(), 1.4f, 1e-4f);
    EXPECT_NEAR(hit.X(), -0.9f, 1e-4f);
    // An end the part does not have answers clear.
    EXPECT_TRUE(PathEdit::EdgeLineClear(*s, 5, 1, P3(2, 0, 0), P3(1, 0, 0), 3.0f, hit));
}
