#include "tests/Src/Game/Supports/SupportTestFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Game::Supports;

namespace
{
SupportTest::FakeBones PlainBones()
{
    SupportTest::FakeBones b;
    SupportTest::AddParkLikeBones(b);
    return b;
}

struct SolveResult
{
    bool ok;
    SupportBuild build;
};

SolveResult SolveWith(const SupportTest::FakeWorld& world, const RuntimeSupportSet& set, const fTransformQ& t,
                      const fVector3& curvature = fVector3(0, 0, 0, 0))
{
    SolveResult r;
    SupportSolver solver(world, set, r.build);
    r.ok = solver.Solve(t, curvature);
    return r;
}

const SupportSegment* FirstSegmentOf(const SupportBuild& b, int32_t tube)
{
    for (const SupportSegment& s : b.segments)
        if (s.tube == tube)
            return &s;
    return nullptr;
}
} // namespace

// A dropped column runs from the carried point to the ground plus footer height and clearance;
// the footer stands at the ground plus clearance; nodes lie at multiples of 2 inside the margins.
TEST(SupportSolverGround, DroppedColumnsMatchClosedFormsOnHeightFields)
{
    const SupportTest::FakeBones bones = PlainBones();
    SupportTest::BuiltSet built(SupportTest::ColumnOnlySet(), &bones);
    ASSERT_TRUE(built.ok);
    struct Case
    {
        const char* what;
        std::function<float(float, float)> height;
        float x, y;
        float ground;
    };
    const Case cases[] = {
        {"flat", [](float, float) { return 0.0f; }, 0.0f, 10.0f, 0.0f},
        {"slope", [](float x, float) { return 0.5f * x; }, 2.0f, 10.0f, 1.0f},
        {"step", [](float x, float) { return x < 0.0f ? 0.0f : 3.0f; }, 0.5f, 12.0f, 3.0f},
        {"deep", [](float, float) { return -600.0f; }, 0.0f, 10.0f, -600.0f},
    };
    for (const Case& c : cases)
    {
        SupportTest::FakeWorld world;
        world.height = c.height;
        const SolveResult r = SolveWith(world, built.set, SupportTest::SupportAt(c.x, c.y, 0));
        ASSERT_TRUE(r.ok) << c.what;
        const SupportSegment* column = FirstSegmentOf(r.build, built.Tube("SupportTube"));
        ASSERT_NE(column, nullptr) << c.what;
        EXPECT_FLOAT_EQ(column->start.point.Y(), c.y) << c.what;
        EXPECT_NEAR(column->end.point.Y(), c.ground + 0.3f + 0.2f, 1e-3f) << c.what;
        EXPECT_FLOAT_EQ(column->end.point.X(), c.x) << c.what;
        ASSERT_EQ(r.build.models.size(), 1u) << c.what;
        EXPECT_EQ(r.build.models[0].model, built.Model("SupportFooter"));
        EXPECT_NEAR(r.build.models[0].position.Y(), c.ground + 0.2f, 1e-3f) << c.what;
        const SupportSegment* foundation = FirstSegmentOf(r.build, built.Tube("SupportFoundation"));
        ASSERT_NE(foundation, nullptr);
        EXPECT_NEAR(foundation->end.point.Y(), c.ground + 0.2f - 2.0f, 1e-3f);
        // Nodes: multiples of 2 from above (foot + 2) and below (top - 1).
        std::vector<float> want;
        for (float k = std::ceil((column->end.point.Y() + 2.0f) / 2.0f); k * 2.0f < c.y - 1.0f; k += 1.0f)
            want.push_back(k * 2.0f);
        std::vector<float> got;
        for (const SupportBraceNodeOut& n : r.build.braceNodes)
        {
            got.push_back(n.position.Y());
            EXPECT_EQ(n.columnType, 0);
            EXPECT_FLOAT_EQ(n.position.X(), c.x);
        }
        EXPECT_EQ(got, want) << c.what;
        // The bounds cover the column with its radius.
        EXPECT_NEAR(r.build.bounds.min[0], c.x - 0.15f, 1e-5f);
        EXPECT_NEAR(r.build.bounds.max[1], c.y + 0.15f, 1e-5f);
    }
    // Flat ground, top at 10: the foot is at 0.5, nodes at 4, 6 and 8.
    SupportTest::FakeWorld flat;
    const SolveResult r = SolveWith(flat, built.set, SupportTest::SupportAt(0, 10, 0));
    ASSERT_EQ(r.build.braceNodes.size(), 3u);
    EXPECT_EQ(r.build.braceNodes[0].position.Y(), 4.0f);
}

TEST(SupportSolverGround, NoGroundWithinTheProbeFails)
{
    SupportTest::BuiltSet built(SupportTest::ColumnOnlySet());
    SupportTest::FakeWorld world;
    world.height = [](float, float) { return std::numeric_limits<float>::quiet_NaN(); };
    EXPECT_FALSE(SolveWith(world, built.set, SupportTest::SupportAt(0, 10, 0)).ok);
    world.height = [](float, float) { return -1200.0f; };
    EXPECT_FALSE(SolveWith(world, built.set, SupportTest::SupportAt(0, 10, 0)).ok);
}

TEST(SupportSolverGround, NeighboursShareBraceNodeHeights)
{
    SupportTest::BuiltSet built(SupportTest::ColumnOnlySet());
    SupportTest::FakeWorld world;
    world.height = [](float x, float) { return 0.1f * x; };
    const SolveResult a = SolveWith(world, built.set, SupportTest::SupportAt(0, 10, 0));
    const SolveResult b = SolveWith(world, built.set, SupportTest::SupportAt(3, 11.3f, 0));
    ASSERT_TRUE(a.ok && b.ok);
    ASSERT_GE(a.build.braceNodes.size(), 2u);
    ASSERT_GE(b.build.braceNodes.size(), a.build.braceNodes.size());
    for (size_t i = 0; i < a.build.braceNodes.size(); ++i)
        EXPECT_EQ(a.build.braceNodes[i].position.Y(), b.build.braceNodes[i].position.Y());
}

// A spacing that is not a finite number above 0 gives no nodes (and the solve ends); nor does one
// so small that a column would carry an unbounded number of them.
TEST(SupportSolverGround, UnusableBraceSpacingGivesNoNodes)
{
    for (const float s : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e-30f})
    {
        SupportSetContentWriter::Set set = SupportTest::ColumnOnlySet();
        set.columnTypes[0].braceSpacing = s;
        SupportTest::BuiltSet built(set);
        SupportTest::FakeWorld world;
        const SolveResult r = SolveWith(world, built.set, SupportTest::SupportAt(0, 10, 0));
        EXPECT_TRUE(r.ok) << s;
        EXPECT_TRUE(r.build.braceNodes.empty()) << s;
        EXPECT_EQ(r.build.segments.size(), 2u) << s;
    }
}

TEST(SupportSolverClasses, OrientationClassChoosesThePieceType)
{
    SupportSetContentWriter::Set s = SupportTest::ColumnOnlySet();
    const char* names[] = {"Class0", "Class4", "Hanging", "Side"};
    const uint32_t flags[] = {0, 4, 2, 1};
    for (int i = 0; i < 4; ++i)
    {
        SupportSetContentWriter::PieceType p;
        p.model = names[i];
        p.flags = flags[i];
        p.leastHeight = 0.0f;
        p.greatestHeight = 100.0f;
        p.legs = {{"", "", "", "", 0, 0}};  // a column 4 units down its own axis
        s.pieceTypes.push_back(p);
    }
    SupportTest::BuiltSet built(s);
    ASSERT_TRUE(built.ok);
    const float h = 0.70710677f;
    struct Case
    {
        fQuaternion q;
        fVector3 curvature;
        const char* piece;
    };
    const Case cases[] = {
        {fQuaternion::Identity(), fVector3(0.002f, 0, 0, 0), "Class4"},
        {fQuaternion::Identity(), fVector3(-0.002f, 0, 0, 0), "Class4"},
        {fQuaternion::Identity(), fVector3(0.001f, 0, 0, 0), "Class0"},
        {fQuaternion::Identity(), fVector3(0, 0, 5, 0), "Class0"},
        {fQuaternion(0, 0, 1, 0), fVector3(0, 0, 0, 0), "Hanging"},
        {fQuaternion(0, 0, h, h), fVector3(0, 0, 0, 0), "Side"},
    };
    for (const Case& c : cases)
    {
        SupportTest::FakeWorld world;
        const SolveResult r = SolveWith(world, built.set, SupportTest::SupportAt(0, 10, 0, c.q), c.curvature);
        ASSERT_TRUE(r.ok) << c.piece;
        ASSERT_FALSE(r.build.models.empty());
        EXPECT_EQ(r.build.models[0].model, built.Model(c.piece)) << c.piece;
    }
}

// The park's set holds track that runs upside down (a loop's top) on its arm turned half round:
// its leg drops to the ground, where the set's plain column would point up and fail.
TEST(SupportSolverClasses, TheParksSetHoldsUpsideDownTrackOnItsTurnedArm)
{
    SupportTest::FakeBones bones;
    SupportTest::AddParkLikeBones(bones);
    SupportTest::BuiltSet park(SupportTest::ParkLikeSet(), &bones);
    ASSERT_TRUE(park.ok);
    SupportTest::FakeWorld world;
    const SolveResult r = SolveWith(world, park.set, SupportTest::SupportAt(0, 10, 0, fQuaternion(0, 0, 1, 0)));
    ASSERT_TRUE(r.ok);
    ASSERT_FALSE(r.build.models.empty());
    EXPECT_EQ(park.set.models[size_t(r.build.models[0].model)].name, "SideArm");
    // Its column reaches the ground.
    float lowest = 10.0f;
    for (const SupportSegment& s : r.build.segments)
        lowest = std::min({lowest, s.start.point.Y(), s.end.point.Y()});
    EXPECT_LT(lowest, 0.5f);
    SupportTest::BuiltSet plain(SupportTest::ColumnOnlySet());
    ASSERT_TRUE(plain.ok);
    EXPECT_FALSE(SolveWith(world, plain.set, SupportTest::SupportAt(0, 10, 0, fQuaternion(0, 0, 1, 0))).ok);
}

// A leg leaning more than 60 degrees from straight down cannot drop; the piece type fails and the
// default column stands in its place.
TEST(SupportSolverClasses, LegsLeaningPastSixtyDegreesDoNotDrop)
{
    for (const float degrees : {50.0f, 70.0f})
    {
        SupportSetContentWriter::Set s = SupportTest::ColumnOnlySet();
        SupportSetContentWriter::PieceType p;
        p.model = "Tilted";
        p.greatestHeight = 100.0f;
        p.legs = {{"Lean", "", "", "", 16, 0}};
        s.pieceTypes = {p};
        SupportTest::FakeBones bones = PlainBones();
        const float a = degrees * 0.017453292f;
        bones.bones["Tilted/Lean"] = {fVector3(std::cos(a), std::sin(a), 0, 0), fVector3(-std::sin(a), std::cos(a), 0, 0),
                                      fVector3(0, 0, 1, 0), fVector3(0, 0, 0, 1)};
        SupportTest::BuiltSet built(s, &bones);
        SupportTest::FakeWorld world;
        const SolveResult r = SolveWith(world, built.set, SupportTest::SupportAt(0, 10, 0));
        ASSERT_TRUE(r.ok);
        const bool placed = !r.build.models.empty() && r.build.models[0].model == built.Model("Tilted");
        EXPECT_EQ(placed, degrees < 60.0f) << degrees;
        const SupportSegment* column = FirstSegmentOf(r.build, built.Tube("SupportTube"));
        ASSERT_NE(column, nullptr);
        if (placed)
        {
            // Along the leg's own down axis to the ground plus footer height and clearance.
            EXPECT_NEAR(column->end.point.Y(), 0.5f, 1e-3f);
            EXPECT_NEAR(column->end.point.X(), std::sin(a) * 9.5f / std::cos(a), 1e-2f);
        }
        else
            EXPECT_EQ(column->end.point.X(), 0.0f);
    }
}

// A 0x221 shape in a piece type's column fails that type and ends the search; shapes of other
// categories are ignored.
TEST(SupportSolverClasses, BlockingShapesEndThePieceTypeSearch)
{
    SupportSetContentWriter::Set s = SupportTest::ColumnOnlySet();
    for (const char* name : {"FirstArm", "SecondArm"})
    {
        SupportSetContentWriter::PieceType p;
        p.model = name;
        p.greatestHeight = 100.0f;
        p.legs = {{"Off", "", "", "", 0, 0}};
        s.pieceTypes.push_back(p);
    }
    SupportTest::FakeBones bones = PlainBones();
    bones.Add("FirstArm", "Off", 3, 0, 0);
    bones.Add("SecondArm", "Off", 3, 0, 0);
    SupportTest::BuiltSet built(s, &bones);
    for (const uint32_t mask : {0x1u, 0x20u, 0x200u, 0x2u})
    {
        SupportTest::FakeWorld world;
        world.blockers.push_back({fVector3(3, 7, -1, 0), fVector3(3, 7, 1, 0), 0.1f, mask});
        const SolveResult r = SolveWith(world, built.set, SupportTest::SupportAt(0, 10, 0));
        ASSERT_TRUE(r.ok);
        const bool blocked = (mask & kSupportBlockingShapes) != 0;
        ASSERT_FALSE(r.build.models.empty());
        if (blocked)
        {
            for (const SupportModelPlacement& m : r.build.models)
                EXPECT_TRUE(m.model != built.Model("FirstArm") && m.model != built.Model("SecondArm")) << mask;
            EXPECT_EQ(FirstSegmentOf(r.build, built.Tube("SupportTube"))->end.point.Y(), 0.5f);
        }
        else
            EXPECT_EQ(r.build.models[0].model, built.Model("FirstArm")) << mask;
    }
}

TEST(SupportSolverStruts, LeaningAndDogLegStruts)
{
    struct Case
    {
        float probeOffset;
        float curvatureX;
        int segments;  // column + foundation, then the strut's
    };
    const Case cases[] = {{3.0f, 1.0f, 4}, {3.0f, -1.0f, 4}, {20.0f, 1.0f, 2}, {1.0f, 1.0f, 5}};
    for (const Case& c : cases)
    {
        SupportSetContentWriter::Set s = SupportTest::ColumnOnlySet();
        s.probeOffset = c.probeOffset;
        const SupportTest::FakeBones bones = PlainBones();
        SupportTest::BuiltSet built(s, &bones);
        SupportTest::FakeWorld world;
        const SolveResult r =
            SolveWith(world, built.set, SupportTest::SupportAt(0, 10, 0), fVector3(c.curvatureX, 0, 0, 0));
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(int(r.build.segments.size()), c.segments) << c.probeOffset;
        const float side = c.curvatureX > 0.0f ? -1.0f : 1.0f;  // along the (possibly turned) -right axis
        const int32_t strutTube = built.Tube("StrutTube");
        if (c.segments == 4)
        {
            // A straight strut from 0.5 below the top to the ground plus 0.5, on the probe's side.
            const SupportSegment& strut = r.build.segments[2];
            EXPECT_EQ(strut.tube, strutTube);
            EXPECT_NEAR(strut.start.point.Y(), 9.5f, 1e-5f);
            EXPECT_NEAR(strut.end.point.Y(), 0.5f, 1e-3f);
            EXPECT_NEAR(strut.end.point.X(), side * 9.0f * c.probeOffset / 9.5f, 1e-3f);
        }
        else if (c.segments == 5)
        {
            // A dog-leg: tilted by the least lean (10 degrees) to a knee one probe offset out, then plumb.
            const SupportSegment& upper = r.build.segments[2];
            const SupportSegment& lower = r.build.segments[3];
            const float a = 10.0f * 0.017453292f;
            EXPECT_EQ(upper.tube, strutTube);
            EXPECT_NEAR(upper.end.point.X(), side * 1.0f, 1e-4f);
            EXPECT_NEAR(upper.end.point.Y(), 9.5f - std::cos(a) / std::sin(a), 1e-3f);
            EXPECT_NEAR(lower.start.point.X(), side * 1.0f, 1e-4f);
            EXPECT_NEAR(lower.end.point.Y(), 0.5f, 1e-3f);
            EXPECT_NEAR(lower.end.point.X(), side * 1.0f, 1e-4f);
        }
    }
}

TEST(SupportSolverTops, BendPiecesAndSwivels)
{
    // The first bend piece steeper than the bend (90 degrees under level track) lifts the column top.
    SupportSetContentWriter::Set s = SupportTest::ColumnOnlySet();
    s.bendPieces = {{"Bend30", "End", 30.0f}, {"Bend100", "End", 100.0f}};
    SupportTest::FakeBones bones = PlainBones();
    bones.Add("Bend100", "End", 0, 0.5f, 0.5f);
    {
        SupportTest::BuiltSet built(s, &bones);
        SupportTest::FakeWorld world;
        const SolveResult r = SolveWith(world, built.set, SupportTest::SupportAt(0, 10, 0));
        ASSERT_TRUE(r.ok);
        ASSERT_GE(r.build.models.size(), 2u);
        EXPECT_EQ(r.build.models[0].model, built.Model("Bend100"));
        EXPECT_EQ(r.build.models[1].model, built.Model("SupportCapB"));
        const SupportSegment& column = r.build.segments[0];
        EXPECT_NEAR(column.start.point.Y(), 9.5f, 1e-5f);
        EXPECT_NEAR(column.start.point.Z(), -0.5f, 1e-5f);
        EXPECT_NEAR(column.end.point.Y(), 0.5f, 1e-3f);
    }
    // No bend piece steep enough: unbent, or a failure when the set demands a bend.
    s.bendPieces = {{"Bend30", "End", 30.0f}};
    for (const uint32_t flags : {0u, 1u})
    {
        s.flags = flags;
        SupportTest::BuiltSet built(s, &bones);
        SupportTest::FakeWorld world;
        const SolveResult r = SolveWith(world, built.set, SupportTest::SupportAt(0, 10, 0));
        EXPECT_EQ(r.ok, flags == 0u);
        if (r.ok)
        {
            EXPECT_FLOAT_EQ(r.build.segments[0].start.point.Y(), 10.0f);
        }
    }
    // A swivel under an upright support: the top drops by its length, the swivel spans the gap.
    s = SupportTest::ColumnOnlySet();
    s.hasSwivel = true;
    s.swivel = {"SwivelTube", "SwivelHead", 0.5f, 0.25f, 0.2f, 0.4f};
    SupportTest::BuiltSet built(s, &bones);
    SupportTest::FakeWorld world;
    const SolveResult r = SolveWith(world, built.set, SupportTest::SupportAt(0, 10, 0));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.build.models[0].model, built.Model("SwivelHead"));
    EXPECT_NEAR(r.build.models[0].position.Y(), 9.6f, 1e-5f);
    EXPECT_EQ(r.build.segments[0].tube, built.Tube("SwivelTube"));
    EXPECT_NEAR(r.build.segments[0].end.point.Y(), 10.0f, 1e-6f);
    EXPECT_NEAR(r.build.segments[1].start.point.Y(), 9.6f, 1e-5f);
}

TEST(SupportSolverTops, ColumnTypeMinusOneFails)
{
    SupportSetContentWriter::Set s = SupportTest::ColumnOnlySet();
    s.columnTypes.clear();
    SupportTest::BuiltSet none(s);
    SupportTest::FakeWorld world;
    EXPECT_FALSE(SolveWith(world, none.set, SupportTest::SupportAt(0, 10, 0)).ok);
    // A piece type whose leg names no column type fails; the default column stands instead.
    s = SupportTest::ColumnOnlySet();
    SupportSetContentWriter::PieceType p;
    p.model = "NoColumn";
    p.greatestHeight = 100.0f;
    p.legs = {{"", "", "", "", 0, -1}};
    s.pieceTypes = {p};
    SupportTest::BuiltSet built(s);
    const SolveResult r = SolveWith(world, built.set, SupportTest::SupportAt(0, 10, 0));
    ASSERT_TRUE(r.ok);
    EXPECT_NE(r.build.models[0].model, built.Model("NoColumn"));
}

TEST(SupportSolverSegments, CutNormalsTiltTheEndSections)
{
    SupportBuild b;
    const fVector3 n(0, 0.70710677f, 0.70710677f, 0);
    b.AddSegment(3, fVector3(0, 0, 0, 0), fVector3(0, 0, 4, 0), fVector3(0, 1, 0, 0), fVector3(0, 0, 0, 0), n);
    ASSERT_EQ(b.segments.size(), 1u);
    const SupportSegment& s = b.segments[0];
    EXPECT_EQ(s.tube, 3);
    EXPECT_FLOAT_EQ(s.start.direction.Z(), 1.0f);
    // Square start; the end's axes lie in the plane through the end with normal n.
    EXPECT_FLOAT_EQ(s.start.axis2.Z(), 0.0f);
    for (const fVector3* v : {&s.end.axis1, &s.end.axis2})
        EXPECT_NEAR(v->X() * n.X() + v->Y() * n.Y() + v->Z() * n.Z(), 0.0f, 1e-6f);
    EXPECT_EQ(s.end.point.W(), 1.0f);
    // A zero-length segment's direction is (0, 0, 0, 1).
    b.AddSegment(0, fVector3(1, 1, 1, 0), fVector3(1, 1, 1, 0), fVector3(0, 1, 0, 0), fVector3(0, 0, 0, 0),
                 fVector3(0, 0, 0, 0));
    EXPECT_EQ(b.segments[1].start.direction.W(), 1.0f);
}

TEST(SupportSolverSegments, ArcCosPolynomialMatchesTheLibrary)
{
    for (float x = -1.0f; x <= 1.0f; x += 0.01f)
        EXPECT_NEAR(SupportArcCos(x), std::acos(x), 2e-6f) << x;
    EXPECT_NEAR(SupportArcCos(0.0f), 1.5707964f, 1e-7f);
}
