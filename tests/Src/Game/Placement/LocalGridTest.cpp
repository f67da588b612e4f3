// Local grid snapping and alignment: the worked examples, and random grids and objects against
// the lattice properties (snapped corners on nodes at quarter-turn yaws, alignment moves of at
// most half a cell, realigning to the same grid changes nothing).
#include "scripting/game/LocalGrid.h"
#include "scripting/game/PlacementMaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using Game::PlacementLib::LocalGrid;
namespace M = Game::PlacementLib::Maths;

namespace
{
// Sets only the cell size. Origin and orientation keep their defaults, and the expected positions
// in the tests below count on grid space and world space then being the same.
LocalGrid UnitGrid()
{
    LocalGrid g;
    g.cellSize = fVector4(1.0f, 1.0f, 1.0f, 0.0f);
    return g;
}

fTransformQ At(float x, float y, float z, float yaw = 0.0f)
{
    return fTransformQ{M::YawQuaternion(yaw), M::V3(x, y, z)};
}

void ExpectNear3(const fVector3& v, float x, float y, float z, float tolerance = 1e-5f)
{
    EXPECT_NEAR(v[0], x, tolerance);
    EXPECT_NEAR(v[1], y, tolerance);
    EXPECT_NEAR(v[2], z, tolerance);
}

// The angle between two yaws folded into (-pi, pi].
float YawDifference(float a, float b)
{
    // fmod keeps the sign of its first argument and stays within one full turn, so a single
    // correction either way is enough. For a = 3 and b = -3 the remainder is 6, which folds to
    // about -0.283.
    float d = std::fmod(a - b, 2.0f * float(M_PI));
    if (d > float(M_PI))
        d -= 2.0f * float(M_PI);
    // Exactly -pi becomes +pi, so a half turn has one representation.
    if (d <= -float(M_PI))
        d += 2.0f * float(M_PI);
    return d;
}

// Accepts every multiple of a quarter turn, zero included, because snapping may turn an object to
// any of the grid's four directions.
bool IsNearQuarterTurn(float angle, float tolerance)
{
    const float k = std::nearbyint(angle / M::kQuarterTurn);
    return std::fabs(angle - k * M::kQuarterTurn) < tolerance;
}
} // namespace

TEST(LocalGrid, CornerSnappingMovesTheCornerNeedingTheSmallestMoveAndTiesGoToTheFirst)
{
    const LocalGrid g = UnitGrid();
    // On each axis the corners lie at 0.05 and 0.55. Moving the low one to 0 costs 0.05, moving
    // the high one to 1 costs 0.45, so the low corner wins and the centre goes from 0.3 to 0.25.
    fTransformQ r = g.PositionObjectUsingCorners(M::V3(0.5f, 0.5f, 0.5f), At(0.3f, 0.3f, 0.3f));
    EXPECT_NEAR(LocalGrid::GetYRotation(r.orientation), 0.0f, 1e-6f);
    ExpectNear3(r.position, 0.25f, 0.25f, 0.25f);
    // The object is exactly one cell wide, so opposite corners need the same move: +0.2 on x, none
    // on y and +0.3 on z. All eight corners tie, and each of them leads to the same position.
    r = g.PositionObjectUsingCorners(M::V3(1.0f, 1.0f, 1.0f), At(0.3f, 0.5f, 0.2f));
    ExpectNear3(r.position, 0.5f, 0.5f, 0.5f);
}

TEST(LocalGrid, AForwardAxisHalfwayBetweenTheGridAxesTurnsToTheRightAxis)
{
    const LocalGrid g = UnitGrid();
    // Forward at +45 degrees: h == l, the right axis wins (k = 1, a quarter turn).
    const fTransformQ r = g.PositionObjectUsingCorners(M::V3(1, 1, 1), At(0, 0, 0, float(M_PI) / 4.0f));
    const float yaw = LocalGrid::GetYRotation(r.orientation);
    // A quarter turn and minus three quarter turns are the same heading, so either form of the yaw
    // is accepted.
    EXPECT_TRUE(std::fabs(yaw - M::kQuarterTurn) < 1e-3f || std::fabs(yaw + 3.0f * M::kQuarterTurn) < 1e-3f) << yaw;
}

TEST(LocalGrid, CentreSnappingPutsTheFaceThatMovesLessOnALevelAndTheTopOnATie)
{
    const LocalGrid g = UnitGrid();
    struct Case
    {
        // The half height is 0.25. At 0.4 the bottom (0.15) moves 0.15 and the top (0.65) would
        // move 0.35, so the bottom goes to 0 and the centre to 0.25. At 0.5 both faces need 0.25
        // and the top goes up to 1, giving 0.75. At 1.9 the top drops from 2.15 to 2, and at -0.3
        // it rises from -0.05 to 0.
        float centreY, expectedY;
    } cases[] = {{0.4f, 0.25f}, {0.5f, 0.75f}, {1.9f, 1.75f}, {-0.3f, -0.25f}};
    for (const Case& c : cases)
    {
        // On x and z the centre itself goes to the nearest node, 0.3 to 0 and 1.6 to 2, whatever
        // the object's size; the small yaw of 0.2 turns back to the grid's.
        const fTransformQ r = g.PositionObjectUsingCentre(M::V3(1, 0.5f, 1), At(0.3f, c.centreY, 1.6f, 0.2f));
        ExpectNear3(r.position, 0.0f, c.expectedY, 2.0f);
        EXPECT_NEAR(LocalGrid::GetYRotation(r.orientation), 0.0f, 1e-6f);
        // The height-only call must choose the same level as centre snapping while leaving x and z
        // alone.
        const fVector3 h = g.SnapHeightToGridLevels(M::V3(1, 0.5f, 1), M::V3(0.3f, c.centreY, 1.6f));
        ExpectNear3(h, 0.3f, c.expectedY, 1.6f);
    }
}

TEST(LocalGrid, CommonCellSizeIsEuclidOnFloatsAndZeroGivesTheOther)
{
    const LocalGrid g = UnitGrid();
    // Each axis is paired with the unit cell separately: 1 and 0.5 give 0.5, 1 and 1.5 give 0.5, 1
    // and 4 give 1.
    const fVector3 c = g.GetCommonCellSize(M::V3(0.5f, 1.5f, 4.0f));
    ExpectNear3(c, 0.5f, 0.5f, 1.0f);
    EXPECT_FLOAT_EQ(LocalGrid::CommonDivisor(3.0f, 0.0f), 3.0f);
    EXPECT_FLOAT_EQ(LocalGrid::CommonDivisor(0.0f, 3.0f), 3.0f);
}

TEST(LocalGrid, CellCentreOfAPointInARotatedGrid)
{
    LocalGrid g = UnitGrid();
    g.cellSize = fVector4(2.0f, 1.0f, 2.0f, 0.0f);
    g.origin = fVector4(10.0f, 0.0f, 0.0f, 0.0f);
    g.SetYRotation(M::kQuarterTurn);
    // Grid x runs along world -z, grid z along world +x.
    const fVector3 world = g.FromGridSpace(M::V3(3.1f, 0.2f, -0.5f));
    const fVector3 centre = g.GetCellCentre(world);
    const fVector3 back = g.ToGridSpace(centre);
    ExpectNear3(back, 3.0f, 0.5f, -1.0f, 1e-4f);
}

TEST(LocalGrid, RandomGridsAndObjectsKeepTheLatticeProperties)
{
    // The fixed seed makes a failing index repeatable. Cell sizes start at 0.25, which keeps the
    // divisions by them well conditioned.
    std::mt19937 rng(64);
    std::uniform_real_distribution<float> pos(-50.0f, 50.0f), cell(0.25f, 4.0f), angle(-3.1f, 3.1f), size(0.1f, 6.0f);
    for (int i = 0; i < 10000; ++i)
    {
        LocalGrid g;
        g.cellSize = fVector4(cell(rng), cell(rng), cell(rng), 0.0f);
        g.origin = fVector4(pos(rng), pos(rng), pos(rng), 0.0f);
        g.SetYRotation(angle(rng));
        const fVector3 sz = M::V3(size(rng), size(rng), size(rng));
        const fTransformQ object = At(pos(rng), pos(rng), pos(rng), angle(rng));

        // A snapped corner lies on a node and the yaw is a quarter turn from the grid's.
        const fTransformQ r = g.PositionObjectUsingCorners(sz, object);
        const float yawDiff = YawDifference(LocalGrid::GetYRotation(r.orientation), LocalGrid::GetYRotation(g.orientation));
        ASSERT_TRUE(IsNearQuarterTurn(yawDiff, 2e-3f)) << i << " " << yawDiff;
        bool cornerOnNode = false;
        for (int corner = 0; corner < 8 && !cornerOnNode; ++corner)
        {
            // Bits 4, 2 and 1 of the counter pick the sign on x, y and z, so the eight values
            // visit each corner once.
            const fVector3 local = M::V3(corner & 4 ? -sz[0] / 2 : sz[0] / 2, corner & 2 ? -sz[1] / 2 : sz[1] / 2,
                                         corner & 1 ? -sz[2] / 2 : sz[2] / 2);
            // The corners are rebuilt with the snapped orientation, not the object's first one,
            // since the turn also moves them.
            const fVector3 x = g.ToGridSpace(M::Sub(r.position, M::Rotate(r.orientation, local)));
            bool onNode = true;
            for (int a = 0; a < 3; ++a)
            {
                // Measured in cells, so the tolerance is a fraction of a cell whatever its size.
                // One corner has to be on a node on all three axes at once.
                const float q = x[a] / g.cellSize[a];
                onNode = onNode && std::fabs(q - std::nearbyint(q)) < 2e-3f;
            }
            cornerOnNode = onNode;
        }
        ASSERT_TRUE(cornerOnNode) << i;

        // Aligning moves the origin at most half a cell of the other grid, keeps the cell size.
        LocalGrid other;
        other.cellSize = fVector4(cell(rng), cell(rng), cell(rng), 0.0f);
        other.origin = fVector4(pos(rng), pos(rng), pos(rng), 0.0f);
        other.SetYRotation(angle(rng));
        LocalGrid aligned = g;
        aligned.AlignWith(other);
        for (int a = 0; a < 3; ++a)
            ASSERT_EQ(aligned.cellSize[a], g.cellSize[a]);
        // The origin is rounded along the other grid's axes, so the move is turned into that frame
        // before it is held against half a cell per axis.
        const fVector3 move = M::RotateInverse(other.orientation, M::Sub(fVector3(aligned.origin.m), fVector3(g.origin.m)));
        for (int a = 0; a < 3; ++a)
            ASSERT_LE(std::fabs(move[a]), other.cellSize[a] * 0.5f + 1e-3f) << i << " axis " << a;
        const float alignedDiff = YawDifference(LocalGrid::GetYRotation(aligned.orientation), LocalGrid::GetYRotation(other.orientation));
        ASSERT_TRUE(IsNearQuarterTurn(alignedDiff, 2e-3f)) << i;

        // Realigning to the same grid is the identity.
        const fTransformQ same = g.GetTransformForRealign(g, object);
        for (int a = 0; a < 3; ++a)
            ASSERT_NEAR(same.position[a], object.position[a], 1e-3f);
        // A quaternion and its negation are the same rotation, hence the absolute value of the dot
        // product is compared with 1.
        float dot = 0.0f;
        for (int a = 0; a < 4; ++a)
            dot += same.orientation[a] * object.orientation[a];
        ASSERT_NEAR(std::fabs(dot), 1.0f, 1e-5f);
    }
}

// Sizes on a lattice of eighths are exact in floats: the common divisor is the exact one.
TEST(LocalGrid, CommonDivisorOfGridSizesIsTheExactDivisor)
{
    for (int i = 1; i <= 64; ++i)
        for (int j = 1; j <= 64; ++j)
        {
            int a = i, b = j;
            // Euclid on the integer numerators serves as the reference: 12 and 8 go to 8 and 4,
            // then to 4 and 0, so sizes 1.5 and 1 must give exactly 0.5.
            while (b)
            {
                const int r = a % b;
                a = b;
                b = r;
            }
            ASSERT_EQ(LocalGrid::CommonDivisor(float(i) / 8.0f, float(j) / 8.0f), float(a) / 8.0f) << i << " " << j;
        }
}

// Against a double-precision search: the quarter turn nearest the relative yaw and the nearest
// lattice node for AlignWith; for corner snapping the corner found needs a move within rounding of
// the smallest any corner needs, and ends on its node.
TEST(LocalGrid, AlignmentAndCornerSnappingEqualADoublePrecisionSearch)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(-20.0f, 20.0f), cell(0.25f, 3.0f), angle(-3.1f, 3.1f), size(0.2f, 5.0f);
    const double quarter = 1.5707963267948966;
    int compared = 0;
    for (int i = 0; i < 4000; ++i)
    {
        LocalGrid g, other;
        g.origin = fVector4(pos(rng), pos(rng), pos(rng), 0.0f);
        g.SetYRotation(angle(rng));
        g.cellSize = fVector4(cell(rng), cell(rng), cell(rng), 0.0f);
        other.origin = fVector4(pos(rng), pos(rng), pos(rng), 0.0f);
        other.SetYRotation(angle(rng));
        other.cellSize = fVector4(cell(rng), cell(rng), cell(rng), 0.0f);

        // AlignWith: skip cases within rounding of a half turn or a half cell.
        const double rel = double(LocalGrid::GetYRotation(g.orientation)) - double(LocalGrid::GetYRotation(other.orientation));
        double best = 1e9, bestYaw = 0.0;
        for (int k = -4; k <= 4; ++k)
        {
            // With a relative yaw of 2.0, k = 1 leaves 0.429 and k = 2 leaves -1.142, so the
            // nearest turn is one quarter. Values of k four apart describe the same heading, which
            // does no harm because the final yaws are compared modulo a full turn.
            const double d = std::remainder(rel - k * quarter, 2.0 * M_PI);
            if (std::fabs(d) < best)
                best = std::fabs(d), bestYaw = double(LocalGrid::GetYRotation(other.orientation)) + k * quarter;
        }
        const fVector3 l = other.ToGridSpace(fVector3(g.origin.m));
        // At an eighth of a turn two quarter turns are equally near, and float rounding may pick
        // either one.
        bool tie = std::fabs(best - quarter / 2) < 1e-3;
        double node[3];
        for (int a = 0; a < 3; ++a)
        {
            const double q = double(l[a]) / double(other.cellSize[a]);
            // The same holds for an origin halfway between two nodes, such as q = 2.4995; one such
            // axis is enough to skip the case.
            tie = tie || std::fabs(std::fabs(q - std::floor(q)) - 0.5) < 1e-3;
            node[a] = std::nearbyint(q) * double(other.cellSize[a]);
        }
        if (!tie)
        {
            LocalGrid aligned = g;
            aligned.AlignWith(other);
            ASSERT_NEAR(std::remainder(double(LocalGrid::GetYRotation(aligned.orientation)) - bestYaw, 2.0 * M_PI), 0.0, 1e-4) << i;
            const fVector3 n = other.FromGridSpace(M::V3(float(node[0]), float(node[1]), float(node[2])));
            for (int a = 0; a < 3; ++a)
                ASSERT_NEAR(aligned.origin[a], n[a], 1e-3f) << i;
            ++compared;
        }

        // Corner snapping.
        const fVector3 sz = M::V3(size(rng), size(rng), size(rng));
        const fTransformQ object = At(pos(rng), pos(rng), pos(rng), angle(rng));
        const fTransformQ r = g.PositionObjectUsingCorners(sz, object);
        double smallest = 1e30, chosen = 1e30;
        for (int corner = 0; corner < 8; ++corner)
        {
            const fVector3 local = M::V3(corner & 4 ? -sz[0] / 2 : sz[0] / 2, corner & 2 ? -sz[1] / 2 : sz[1] / 2,
                                         corner & 1 ? -sz[2] / 2 : sz[2] / 2);
            // Before and after share the snapped orientation, so their difference is purely the
            // translation and the turn does not count as movement.
            const fVector3 before = g.ToGridSpace(M::Sub(object.position, M::Rotate(r.orientation, local)));
            const fVector3 after = g.ToGridSpace(M::Sub(r.position, M::Rotate(r.orientation, local)));
            double error = 0.0, moved = 0.0;
            bool onNode = true;
            for (int a = 0; a < 3; ++a)
            {
                const double q = double(before[a]) / double(g.cellSize[a]);
                // The signed distance to the nearest node in world units; its squares summed over
                // the axes are the cost of snapping this corner.
                const double e = (q - std::nearbyint(q)) * double(g.cellSize[a]);
                error += e * e;
                const double qa = double(after[a]) / double(g.cellSize[a]);
                onNode = onNode && std::fabs(qa - std::nearbyint(qa)) < 2e-3;
                const double m = double(after[a]) - double(before[a]);
                moved += m * m;
            }
            smallest = std::min(smallest, error);
            // A corner counts as the chosen one if it ends on a node and the object moved by just
            // what that corner needed. Comparing costs instead of corner numbers lets near ties
            // resolve either way. If no corner qualifies, chosen stays at 1e30 and the assertion
            // fails.
            if (onNode && std::fabs(moved - error) < 1e-3)
                chosen = std::min(chosen, error);
        }
        ASSERT_LE(chosen, smallest + 1e-3) << i;
    }
    // Keeps the tie filter from hiding the test: at least 3001 of the 4000 cases must really have
    // been compared.
    EXPECT_GT(compared, 3000);
}

// An axis without a lattice (cell size 0 or negative) is left as it is: no NaN anywhere.
TEST(LocalGrid, AxesWithoutALatticeAreNotSnapped)
{
    // Zero would divide by zero and a negative size has no meaning as a spacing, so both must take
    // the path that skips the axis.
    for (const float bad : {0.0f, -1.0f})
    {
        LocalGrid g = UnitGrid();
        g.cellSize = fVector4(bad, 1.0f, 1.0f, 0.0f);
        // x keeps 0.3 while z still snaps: its corners at -0.7 and 1.3 both need -0.3, which
        // brings the centre to 0.
        const fTransformQ corners = g.PositionObjectUsingCorners(M::V3(2, 2, 2), At(0.3f, 1.2f, 0.3f));
        EXPECT_FLOAT_EQ(corners.position[0], 0.3f);
        EXPECT_FLOAT_EQ(corners.position[2], 0.0f);
        const fTransformQ centre = g.PositionObjectUsingCentre(M::V3(2, 2, 2), At(0.3f, 1.2f, 0.3f));
        EXPECT_FLOAT_EQ(centre.position[0], 0.3f);
        EXPECT_FLOAT_EQ(centre.position[2], 0.0f);
        EXPECT_FLOAT_EQ(g.GetCellCentre(M::V3(0.3f, 0.2f, 0.2f))[0], 0.3f);
        LocalGrid moved = UnitGrid();
        moved.origin = fVector4(0.4f, 0.0f, 1.6f, 0.0f);
        // Here the grid being aligned to lacks the x lattice, so the origin keeps x = 0.4 and only
        // z moves, from 1.6 to 2.
        moved.AlignWith(g);
        EXPECT_FLOAT_EQ(moved.origin[0], 0.4f);
        EXPECT_FLOAT_EQ(moved.origin[2], 2.0f);
        // The height takes a separate path in centre snapping, comparing top and bottom faces, so
        // the y axis is tried without a lattice too.
        g.cellSize = fVector4(1.0f, bad, 1.0f, 0.0f);
        EXPECT_FLOAT_EQ(g.PositionObjectUsingCentre(M::V3(2, 2, 2), At(0.3f, 1.2f, 0.3f)).position[1], 1.2f);
    }
}
