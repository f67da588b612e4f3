// Junctions on spline segments: end placement, the parent attempt, merges of crowding
// neighbours, refusals, group junctions, and random grounded networks checked by brute force.
#include "PathEditTestFixture.h"

#include "Src/Game/Paths/PathJunctionPlacement.h"
#include "Src/Game/Paths/PathJunctions.h"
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
constexpr float kJunctionPi = 3.14159265f;

class PathJunctionFixture : public PathEditFixture
{
};

// Matches by pointer, so a different part with the same geometry does not count as listed.
bool Listed(const std::vector<PathPartRef>& parts, const IPathPart* p)
{
    for (const PathPartRef& q : parts)
        if (q.Get() == p)
            return true;
    return false;
}

// Leaves junctionEnd unchecked, since an end index means nothing without a junction.
void ExpectEmpty(const JunctionResult& r)
{
    EXPECT_FALSE(r.junction);
    EXPECT_TRUE(r.added.empty());
    EXPECT_TRUE(r.removed.empty());
    EXPECT_FALSE(r.usedParent);
    EXPECT_FALSE(r.mergeFailurePart);
}
} // namespace

TEST_F(PathJunctionFixture, PlazasRidePlatformsAndMissingInputsAreRefusedWithEmptyResults)
{
    PathChangeListRef list = system->CreateChangeList();
    JunctionResult r;
    TestPartDesc plaza;
    plaza.kind = PathPartType_Plaza;
    EXPECT_FALSE(PathEdit::TryCreateJunctionOnPart(list.Get(), TestPathPart::Make(plaza), P3(0, 0, 0), 3, 0, false,
                                                   true, r));
    ExpectEmpty(r);
    TestPartDesc platform;
    platform.kind = PathPartType_JoinPart;
    platform.joinKind = PathJoinPartType_RidePlatform;
    EXPECT_FALSE(PathEdit::TryCreateJunctionOnPart(list.Get(), TestPathPart::Make(platform), P3(0, 0, 0), 3, 0,
                                                   false, true, r));
    ExpectEmpty(r);
    // This straight and the point (5, 0, 2) suit a junction, as the point is 0.5 past the edge of
    // a path 3 wide. The two refusals below can therefore only come from the null list and the
    // null part.
    PathPartRef s = Straight(P3(0, 0, 0), P3(10, 0, 0), 3);
    EXPECT_FALSE(PathEdit::TryCreateJunctionOnPart(nullptr, s, P3(5, 0, 2), 3, 0, false, true, r));
    ExpectEmpty(r);
    EXPECT_FALSE(PathEdit::TryCreateJunctionOnPart(list.Get(), PathPartRef(), P3(5, 0, 2), 3, 0, false, true, r));
    ExpectEmpty(r);
    // A group junction on a join part: false.
    EXPECT_FALSE(PathEdit::TryCreateGroupJunctionOnPart(list.Get(), TestPathPart::Make(platform), P3(0, 0, 0),
                                                        P3(0, 0, 5), 3, 0, false, r));
    EXPECT_FALSE(r.junction);
}

TEST_F(PathJunctionFixture, ACutPieceWithASnapStepBuildsOnItsParent)
{
    PathPartRef parent = Straight(P3(0, 0, 0), P3(10, 0, 0), 3);
    std::vector<PathPartRef> pieces;
    PathPartRef piece;
    uint64_t pieceEnd = 0;
    PathEdit::CreateSegmentedReplacement(Builder(), parent, 0, pieces, piece, pieceEnd);
    // At least four pieces put index size / 2 strictly inside the run: with 4 pieces it is 2, and
    // piece 3 still follows. The pointed piece then has a neighbour on both sides.
    ASSERT_GT(pieces.size(), 3u);
    PathChangeListRef list = ListWith(pieces);
    const PathPartRef& pointed = pieces[pieces.size() / 2];
    // The path runs along x with half width 1.5, so 2.5 along z is 1.0 beyond its edge, on the +z
    // side.
    const fVector3 at = Add(*pointed->Centre(), P3(0, 0, 2.5f));

    JunctionResult r;
    ASSERT_TRUE(PathEdit::TryCreateJunctionOnPart(list.Get(), pointed, at, 3, kJunctionPi / 4, false, true, r));
    EXPECT_TRUE(r.usedParent);
    // The equal count together with the loop below proves that removed holds exactly the cut
    // pieces, with no extra part and no duplicate.
    EXPECT_EQ(r.removed.size(), pieces.size());
    for (const PathPartRef& p : pieces)
        EXPECT_TRUE(Listed(r.removed, p.Get()));
    ASSERT_TRUE(r.junction);
    ASSERT_TRUE(r.junction->IsValidEnd(r.junctionEnd));
    // The new end faces +z, out of the side that was pointed at.
    EXPECT_NEAR(r.junction->EndDir(r.junctionEnd)->Z(), 1.0f, 1e-3f);
    EXPECT_TRUE(Listed(r.added, r.junction.Get()));

    // No snap step, or no parent allowed: the pointed piece itself is used.
    for (const auto& [step, allow] : {std::pair{0.0f, true}, std::pair{kJunctionPi / 4, false}})
    {
        // The return value is ignored on purpose of the check: removed names the pointed piece
        // first whether or not a junction fits on so short a piece. The same r is reused, so
        // usedParent must also be cleared from the successful call above.
        PathEdit::TryCreateJunctionOnPart(list.Get(), pointed, at, 3, step, false, allow, r);
        EXPECT_FALSE(r.usedParent);
        ASSERT_FALSE(r.removed.empty());
        EXPECT_EQ(r.removed[0].Get(), pointed.Get());
    }
}

TEST_F(PathJunctionFixture, ACrowdedEndMergesItsShortNeighbourAndAFailingMergeNamesIt)
{
    PathPartRef s = Straight(P3(0, 0, 0), P3(10, 0, 0), 3);
    PathPartRef stub = Straight(P3(10, 0, 0), P3(10.7f, 0, 0), 3);
    PathChangeListRef list = ListWith({s, stub});
    JunctionResult r;
    // An arm 3 wide centred on x = 8.9 reaches 8.9 + 1.5 = 10.4, past the end of s at x = 10. The
    // stub runs on to 10.7, so absorbing it makes room. The parent is not allowed here, which
    // leaves merging as the way to succeed.
    ASSERT_TRUE(PathEdit::TryCreateJunctionOnPart(list.Get(), s, P3(8.9f, 0, 2), 3, 0, false, false, r));
    EXPECT_TRUE(Listed(r.removed, s.Get()));
    EXPECT_TRUE(Listed(r.removed, stub.Get()));
    EXPECT_FALSE(r.mergeFailurePart);
    ASSERT_TRUE(r.junction && r.junction->IsValidEnd(r.junctionEnd));

    // A long neighbour cannot be absorbed: the junction fails and names it.
    PathPartRef t = Straight(P3(0, 0, 20), P3(10, 0, 20), 3);
    // Same layout moved 20 along z, with a neighbour 7 long in place of 0.7, so the neighbour's
    // length is what decides the outcome.
    PathPartRef longer = Straight(P3(10, 0, 20), P3(17, 0, 20), 3);
    PathChangeListRef second = ListWith({t, longer});
    EXPECT_FALSE(PathEdit::TryCreateJunctionOnPart(second.Get(), t, P3(8.9f, 0, 22), 3, 0, false, false, r));
    EXPECT_EQ(r.mergeFailurePart.Get(), longer.Get());
    // A failed call still reports the part it tried to replace, so a caller must go by the return
    // value and not by removed being filled. The junction left in r by the first call must be
    // gone.
    EXPECT_TRUE(Listed(r.removed, t.Get()));
    EXPECT_FALSE(r.junction);
}

TEST_F(PathJunctionFixture, QueuesAndTiltedElevatedSegmentsAreRefused)
{
    std::vector<uint64_t> merge;
    PathPartRef junction;
    uint64_t end = 0;
    PathPartRef queue = Straight(P3(0, 0, 0), P3(10, 0, 0), 3, true, PathType::QueueDefaults());
    // The point is at mid-length, well away from both ends, so crowding is not the cause. The
    // empty merge list shows that the refusal does not ask for neighbours to be absorbed.
    EXPECT_FALSE(PathEdit::PlaceJunctionEnd(Builder(), queue, P3(5, 0, 2), 3, 0, false, false, true, junction, end,
                                            merge));
    EXPECT_TRUE(merge.empty());
    // Rises only 0.04 over a length of 10 with both ends off the ground, which is already enough
    // to be refused. The level segment below, at the same height of 5, is accepted, so it is the
    // tilt that matters and not the elevation.
    PathPartRef tilted = CreateSegmentCurve(Builder(), PathType::StandardDefaults(), P3(0, 5, 0), P3(10, 5.04f, 0),
                                            P3(-1, 0, 0), P3(1, 0, 0), 3, 3, false, false, PathPartRef());
    EXPECT_FALSE(PathEdit::PlaceJunctionEnd(Builder(), tilted, P3(5, 5, 2), 3, 0, false, false, true, junction, end,
                                            merge));
    EXPECT_FALSE(PathEdit::PlaceGroupJunctionEnd(Builder(), tilted, P3(5, 5, 2), P3(5, 5, 9), 3, 0, false, junction,
                                                 end, merge));
    PathPartRef level = Straight(P3(0, 5, 0), P3(10, 5, 0), 3, false);
    EXPECT_TRUE(PathEdit::PlaceJunctionEnd(Builder(), level, P3(5, 5, 2), 3, 0, false, false, true, junction, end,
                                           merge));
    ASSERT_TRUE(junction);
    EXPECT_EQ(junction->NumEnds(), 3u);
}

TEST_F(PathJunctionFixture, OneEndedAndEndlessPartsAndGroupJunctions)
{
    std::vector<uint64_t> merge;
    PathPartRef junction;
    // Starts at 9 so that the later check for 0 proves the call wrote the index.
    uint64_t end = 9;
    PathPartRef tile = CreateSegmentSingleTile(Builder(), PathType::StandardDefaults(), P3(0, 0, 0), 3, true);
    // The point lies at atan2(2.5, 3), about 40 degrees from +x towards +z. With a snap step of 90
    // degrees the nearest direction is +x, hence the expected X of 1.
    ASSERT_TRUE(PathEdit::PlaceJunctionEnd(Builder(), tile, P3(3, 0, 2.5f), 2, kJunctionPi / 2, false, false, true,
                                           junction, end, merge));
    EXPECT_EQ(end, 0u);
    ASSERT_EQ(junction->NumEnds(), 1u);
    EXPECT_NEAR(junction->EndDir(0)->X(), 1.0f, 1e-4f);

    // One end facing -x: pointed right beside it, the new end faces the end's perpendicular.
    PathPartRef oneEnded = CreateSegmentOneEndedTile(Builder(), PathType::StandardDefaults(), P3(-1.5f, 0, 0),
                                                     P3(-1, 0, 0), 3, true, true);
    const fVector3 c = *oneEnded->Centre();
    // The offset (-2, 0, -0.3) is only about 8.5 degrees off the existing end's -x direction, too
    // close for a second end. The new end is turned square to the old one and gets index 1, after
    // the existing end 0. The test takes the absolute value, so either perpendicular passes.
    ASSERT_TRUE(PathEdit::PlaceJunctionEnd(Builder(), oneEnded, Add(c, P3(-2, 0, -0.3f)), 3, 0, false, false, true,
                                           junction, end, merge));
    EXPECT_EQ(end, 1u);
    const fVector3 perp = Perp(*oneEnded->EndDir(0));
    EXPECT_NEAR(std::fabs(Dot(*junction->EndDir(1), perp)), 1.0f, 1e-3f);

    // A group junction faces its target, inside the arc between the bracketing ends.
    PathPartRef s = Straight(P3(0, 0, 0), P3(10, 0, 0), 3);
    // From (5, 0, 2) to (8, 0, 9) the direction is (3, 7) / 7.62, about (0.39, 0.92) in x and z,
    // which satisfies both bounds below.
    ASSERT_TRUE(PathEdit::PlaceGroupJunctionEnd(Builder(), s, P3(5, 0, 2), P3(8, 0, 9), 3, 0, false, junction, end,
                                                merge));
    const fVector3 o = *junction->EndDir(end);
    EXPECT_GT(o.Z(), 0.5f);
    EXPECT_GT(o.X(), 0.0f);
    // A target behind the edge lies off the arc.
    EXPECT_FALSE(PathEdit::PlaceGroupJunctionEnd(Builder(), s, P3(5, 0, 2), P3(5, 0, -9), 3, 0, false, junction, end,
                                                 merge));
    PathChangeListRef list = ListWith({s});
    JunctionResult r;
    ASSERT_TRUE(PathEdit::TryCreateGroupJunctionOnPart(list.Get(), s, P3(5, 0, 2), P3(8, 0, 9), 3, 0, false, r));
    ASSERT_TRUE(r.junction && r.junction->IsValidEnd(r.junctionEnd));
}

TEST_F(PathJunctionFixture, RandomGroundedNetworksGiveClearEndsAndCommittableLists)
{
    // The fixed seed makes the engine repeatable, and every case comes from this one stream.
    // Adding, removing or reordering a draw changes all the cases after it.
    std::mt19937 rng(60);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Two unit directions with a dot product at or below cos(1), about 0.54, are at least one
    // radian (57 degrees) apart. The 1e-4 absorbs rounding.
    const float minDot = std::cos(1.0f) + 1e-4f;
    int placed = 0, committed = 0;
    for (int network = 0; network < 30; ++network)
    {
        // Segments in cells 40 apart, each a straight or gently curved two-ended piece.
        std::vector<PathPartRef> parts;
        for (int cell = 0; cell < 4; ++cell)
        {
            // A network spans 120 between its first and last origins and segments are at most 15
            // long, so neither cells nor networks 200 apart can touch. This matters because each
            // network is applied and left in the system.
            const fVector3 origin = P3(float(cell) * 40.0f + float(network) * 200.0f, 0, 0);
            const float heading = unit(rng) * 2.0f * kJunctionPi, bend = (unit(rng) - 0.5f) * 1.2f;
            const float length = 5.0f + unit(rng) * 10.0f, width = 2.0f + unit(rng) * 2.0f;
            const fVector3 d0 = P3(std::cos(heading), 0, std::sin(heading));
            const fVector3 d1 = P3(std::cos(heading + bend), 0, std::sin(heading + bend));
            // The chord follows the bisector of the two headings, so the curve bends evenly. End
            // directions point out of the piece, which is why the start takes the negated heading.
            PathPartRef s = CreateSegmentCurve(Builder(), PathType::StandardDefaults(), origin,
                                               Mad(origin, Normalise(Add(d0, d1)), length), Neg(d0), d1, width, width,
                                               true, true, PathPartRef());
            if (s->IsValid(Builder()))
                parts.push_back(s);
        }
        PathChangeListRef base = ListWith(parts);
        // Applies the network before the trials. The trials themselves never call Do, so each one
        // meets the same parts.
        base->Do(Kestro::Undo::CompletionView());
        for (const PathPartRef& s : parts)
            for (int trial = 0; trial < 4; ++trial)
            {
                const float angle = unit(rng) * 2.0f * kJunctionPi, radius = 1.0f + unit(rng) * 4.0f;
                const fVector3 at = Mad(*s->Centre(), P3(std::cos(angle), 0, std::sin(angle)), radius);
                const float w = 1.5f + unit(rng) * 2.0f;
                const float step = unit(rng) < 0.5f ? 0.0f : kJunctionPi / 8;
                std::vector<uint64_t> merge;
                PathPartRef j;
                uint64_t e = 0;
                // A refusal is a legal outcome for a random point, so it is skipped and not
                // counted.
                if (PathEdit::PlaceJunctionEnd(Builder(), s, at, w, step, false, false, true, j, e, merge))
                {
                    ++placed;
                    const uint64_t n = j->NumEnds();
                    ASSERT_EQ(n, 3u);
                    const fVector3 t = *j->EndPos(e), o = *j->EndDir(e);
                    // Half the arm's width less 0.1: for w = 3 the offset is 1.4, giving two
                    // points just inside the arm's corners.
                    const fVector3 side = Scale(Perp(o), w / 2.0f - 0.1f);
                    // Ends are ordered around the junction, so these are the two beside the new
                    // one. Adding n before subtracting keeps the unsigned index from wrapping: e =
                    // 0 gives (0 + 3 - 1) % 3 = 2.
                    const uint64_t next = (e + 1) % n, prev = (e + n - 1) % n;
                    EXPECT_LE(Dot(*j->EndDir(next), o), minDot);
                    EXPECT_LE(Dot(*j->EndDir(prev), o), minDot);
                    // Measures how far the arm's near-corner point lies behind the neighbouring
                    // end's line, against that end's outward direction. A negative value would
                    // mean the arm sticks out past that end. The +side point belongs to next and
                    // the -side point to prev, so end order and the sense of Perp must agree.
                    EXPECT_GE(Dot(Sub(Add(t, side), *j->EndPos(next)), Neg(*j->EndDir(next))), 0.09f - 1e-4f);
                    EXPECT_GE(Dot(Sub(Sub(t, side), *j->EndPos(prev)), Neg(*j->EndDir(prev))), 0.09f - 1e-4f);
                }
                PathChangeListRef list = system->CreateChangeList();
                JunctionResult r;
                if (!PathEdit::TryCreateJunctionOnPart(list.Get(), s, at, w, step, false, true, r))
                    continue;
                ASSERT_TRUE(r.junction && r.junction->IsValidEnd(r.junctionEnd));
                // The reported parts go into a copy, removals first, and CanCommit judges the edit
                // as a whole, which the geometry checks above do not.
                PathChangeListRef check = list->CreateCopy(false);
                check->RemovePathParts(r.removed);
                check->AddPathParts(r.added);
                EXPECT_TRUE(check->CanCommit()) << network;
                ++committed;
            }
    }
    // Both paths skip refusals silently, so without these minimum counts, out of at most 480
    // trials, the test could pass having checked nothing.
    EXPECT_GT(placed, 40);
    EXPECT_GT(committed, 40);
}

// A quarter arc cut into short pieces, as the path tool leaves it: a junction on either side of a
// middle piece merges the pieces around it until the arm fits, and the result commits.
TEST_F(PathJunctionFixture, AJunctionOnACutArcMergesItsPieces)
{
    const float b = kJunctionPi / 2;
    // A quarter circle of radius 10 about the origin, from +x to +z. With width 4 its edges lie at
    // radii 8 and 12, so the pointed radii 7 and 13 are each 1 outside an edge.
    PathPartRef arc = CreateSegmentCurve(Builder(), PathType::StandardDefaults(), P3(10, 0, 0),
                                         P3(10 * std::cos(b), 0, 10 * std::sin(b)), P3(0, 0, -1),
                                         P3(-std::sin(b), 0, std::cos(b)), 4, 4, true, true, PathPartRef());
    std::vector<PathPartRef> pieces;
    PathPartRef piece;
    uint64_t end = 0;
    PathEdit::CreateSegmentedReplacement(Builder(), arc, 0, pieces, piece, end);
    PathChangeListRef list = ListWith(pieces);
    const fVector3 diagonal = P3(0.70710678f, 0, 0.70710678f);
    // Covers both middle pieces when the count is even: 6 pieces give 2 and 3, while 5 give 2
    // twice.
    for (const size_t index : {(pieces.size() - 1) / 2, pieces.size() / 2})
        for (const float radius : {13.0f, 7.0f})
        {
            JunctionResult r;
            ASSERT_TRUE(PathEdit::TryCreateJunctionOnPart(list.Get(), pieces[index], Scale(diagonal, radius), 3, 0,
                                                          false, true, r))
                << index << " " << radius;
            EXPECT_GT(r.removed.size(), 2u);
            const IPathPart* hub = nullptr;
            // Looks for the three-ended part among all the added ones, keeping the last match. The
            // raw pointer stays valid because r.added holds the reference.
            for (const PathPartRef& p : r.added)
                hub = p->NumEnds() == 3 ? p.Get() : hub;
            ASSERT_NE(hub, nullptr);
            const fVector3 o = *r.junction->EndDir(r.junctionEnd);
            // Outside the arc the arm must face away from the origin, inside it must face towards
            // it. The sign folds both into one test, which allows up to 60 degrees off the
            // diagonal.
            EXPECT_GT(Dot(o, diagonal) * (radius > 10.0f ? 1.0f : -1.0f), 0.5f);
            int others = 0;
            for (uint64_t i = 0; i < 3; ++i)
                if (Dot(*hub->EndDir(i), o) < 0.9999f)
                {
                    ++others;
                    EXPECT_LE(Dot(*hub->EndDir(i), o), std::cos(1.0f) + 1e-4f);
                }
            // The loop skips the arm by its matching direction. Exactly two others confirms that
            // one end, and only one, was taken for the arm.
            EXPECT_EQ(others, 2);
            PathChangeListRef check = list->CreateCopy(false);
            check->RemovePathParts(r.removed);
            check->AddPathParts(r.added);
            EXPECT_TRUE(check->CanCommit());
        }
}
