// Goal group potential fields on hand-made segments against a brute-force march, and the speed,
// cost, splat and discomfort fields they are built on.
#include "tests/Src/Game/Crowd/CrowdTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <random>

using namespace Game::Crowd;

namespace
{
struct FieldRig
{
    CrowdTestWorld w;
    CrowdGoalGroup* group = new CrowdGoalGroup();

    FieldRig() { group->AddRef(); }
    ~FieldRig() { group->Release(); }

    void Goal(float x, float y, float z)
    {
        CrowdCellHit hit;
        ASSERT_TRUE(CrowdGrid::CellAt(x, z, hit));
        group->goalCellsByEntity[1].push_back(GoalCell{int32_t(hit.subCell), hit.cell, y});
    }
    // Numbers the cells, computes every segment's costs and marches until the queue is empty
    // (an occupied sub-cell on an unreachable segment keeps the march going).
    void March()
    {
        const uint64_t island = w.LaySegment(10, 10, 0.0f, 0x1u);
        w.crowd->NumberSegmentCells();
        const GridSegmentTable& table = w.crowd->GetSegments();
        for (uint64_t i = 0; i < table.Count(); ++i)
            if (GridSegment* s = table.At(i))
            {
                s->ComputeSpeedAndCost(table, w.crowd->Tuning());
                group->AddSegmentLayers(i);
            }
        group->handoutCells = {{island, GridSegment::Sub(1, 1)}};
        w.crowd->ComputeGoalGroupField(*group);
    }
    float Time(uint64_t segment, int32_t col, int32_t row) const
    {
        const GridSegment* s = w.crowd->GetSegments().At(segment);
        return group->potential[uint32_t(s->cellOffset) + GridSegment::Sub(col, row)];
    }
};

// The same march without a heap: every step scans all sub-cells for the smallest considered time.
std::vector<float> BruteForceMarch(const CrowdSimulation& crowd, const CrowdGoalGroup& group)
{
    const GridSegmentTable& table = crowd.GetSegments();
    const uint32_t total = crowd.TotalCellCount();
    std::vector<float> time(total, kCrowdFarTime);
    std::vector<int> state(total, 0);  // 0 far, 1 considered, 2 known
    struct Step
    {
        GridSegment* s;
        uint32_t sub;
        float cost, speed;
    };
    auto neighbour = [&](GridSegment& s, uint32_t sub, uint32_t d, Step& out) {
        uint32_t face;
        bool xFace;
        if (!GridSegment::FaceOf(sub, d, face, xFace) || !s.FaceOpen(face, xFace))
            return false;
        if (s.FaceLinked(face, xFace))
        {
            const GridSegmentLink* link = s.LinkFrom(d, sub);
            if (!link)
                return false;
            out = {table.At(link->targetSegment), link->targetSubCell, link->cost, link->speed};
        }
        else
        {
            const int32_t dc[4] = {0, 0, 1, -1}, dr[4] = {1, -1, 0, 0};
            const float* costs[4] = {s.costPosZ, s.costNegZ, s.costPosX, s.costNegX};
            out = {&s, GridSegment::Sub(int32_t(sub % 6) + dc[d], int32_t(sub / 6) + dr[d]), costs[d][face], 0.0f};
        }
        return out.s && out.s->Walkable(out.sub);
    };
    auto index = [](const Step& st) { return uint32_t(st.s->cellOffset) + st.sub; };
    auto update = [&](GridSegment& s, uint32_t sub) {
        bool used[2] = {false, false};
        float t[2] = {0, 0}, c[2] = {0, 0};
        for (uint32_t d = 0; d < 4; ++d)
        {
            Step n;
            if (!neighbour(s, sub, d, n) || state[index(n)] != 2)
                continue;
            const uint32_t axis = d >> 1;
            if (!used[axis] || time[index(n)] + n.cost < t[axis] + c[axis])
            {
                used[axis] = true;
                t[axis] = time[index(n)];
                c[axis] = n.cost;
            }
        }
        return SolveArrivalTime(t[1], c[1], used[1], t[0], c[0], used[0]);
    };
    std::vector<Step> cells(total);
    for (uint64_t i = 0; i < table.Count(); ++i)
        if (GridSegment* s = table.At(i))
            for (uint32_t sub = 0; sub < kPaddedCount; ++sub)
                cells[uint32_t(s->cellOffset) + sub] = {s, sub, 0, 0};
    std::vector<uint32_t> known;
    for (const auto& entry : group.goalCellsByEntity)
        for (const GoalCell& gc : entry.second)
            if (GridSegment* s = crowd.FindSegmentAt(uint32_t(gc.cell), uint32_t(gc.subCell), gc.height))
            {
                const uint32_t i = uint32_t(s->cellOffset) + uint32_t(gc.subCell);
                time[i] = 0.0f;
                state[i] = 1;
            }
    for (;;)
    {
        uint32_t best = total;
        for (uint32_t i = 0; i < total; ++i)
            if (state[i] == 1 && (best == total || time[i] < time[best]))
                best = i;
        if (best == total)
            break;
        state[best] = 2;
        for (uint32_t d = 0; d < 4; ++d)
        {
            Step n;
            if (!neighbour(*cells[best].s, cells[best].sub, d, n) || state[index(n)] == 2)
                continue;
            const float cand = update(*n.s, n.sub);
            if (state[index(n)] == 0 || cand < time[index(n)])
                time[index(n)] = cand;
            state[index(n)] = 1;
        }
    }
    return time;
}

void ExpectSameTimes(const FieldRig& rig)
{
    const std::vector<float> reference = BruteForceMarch(*rig.w.crowd, *rig.group);
    ASSERT_EQ(reference.size(), rig.group->potential.size());
    uint32_t reached = 0;
    for (size_t i = 0; i < reference.size(); ++i)
    {
        const float a = rig.group->potential[i], b = reference[i];
        if (b >= kCrowdFarTime)
        {
            EXPECT_GE(a, kCrowdFarTime) << i;
            continue;
        }
        ++reached;
        EXPECT_NEAR(a, b, 1e-5f * std::max(1.0f, b)) << i;
    }
    EXPECT_GE(reached, 16u);
}
} // namespace

TEST(CrowdPotentialField, ArrivalTimesEqualABruteForceMarchAcrossLinksBridgesClosedFacesAndDiscs)
{
    FieldRig rig;
    CrowdTestWorld& w = rig.w;
    // A row of three linked cells, a bridge over the middle one and a closed face in the last.
    const uint64_t a = w.LaySegment(50, 50, 0.0f), b = w.LaySegment(51, 50, 0.0f), c = w.LaySegment(52, 50, 0.0f);
    const uint64_t bridge = w.LaySegment(51, 50, 3.0f), bridgeEnd = w.LaySegment(52, 51, 3.0f);
    ASSERT_TRUE(w.crowd->LinkSegments(a, b));
    ASSERT_TRUE(w.crowd->LinkSegments(b, c));
    ASSERT_TRUE(w.crowd->LinkSegments(bridge, bridgeEnd) == false);  // diagonal cells do not touch
    const uint64_t bridgeSide = w.LaySegment(51, 51, 3.0f);
    ASSERT_TRUE(w.crowd->LinkSegments(bridge, bridgeSide));
    ASSERT_TRUE(w.crowd->LinkSegments(bridgeSide, bridgeEnd));
    GridSegment* closed = w.crowd->GetSegments().At(c);
    for (int32_t row = 1; row <= 3; ++row)
        closed->openX.Clear(GridSegment::XFace(2, row));  // a wall between columns 2 and 3
    float x, z;
    CrowdGrid::SubCellCentre(50 + 250 * 50, 1, 1, x, z);
    rig.Goal(x, 0.0f, z);
    CrowdGrid::SubCellCentre(51 + 250 * 50, 2, 2, x, z);
    rig.Goal(x, 3.0f, z);  // the bridge level of the middle cell is a second seed
    w.crowd->AddDiscomfortDisc(fVector3(-292.0f, 0.0f, -298.0f), 1.5f, 2.0f, true);
    rig.March();
    ExpectSameTimes(rig);
    EXPECT_EQ(rig.Time(a, 1, 1), 0.0f);
    EXPECT_EQ(rig.Time(bridge, 2, 2), 0.0f);
    // Behind the wall the front comes round through row 4.
    EXPECT_GT(rig.Time(c, 3, 1), rig.Time(c, 2, 1) + 2.0f);
    // Faces the front crossed towards the goal point back along -x in the first cell.
    const GoalGroupSegmentField* f = rig.group->Back(a);
    EXPECT_LT(f->velocityX[GridSegment::XFace(1, 1)], 0.0f);
    EXPECT_LT(f->directionX[GridSegment::XFace(2, 1)], 0.0f);
    // The link's flow is written on both sides.
    EXPECT_LT(rig.group->Back(b)->velocityX[GridSegment::XFace(0, 3)], 0.0f);
    EXPECT_LT(f->velocityX[GridSegment::XFace(4, 3)], 0.0f);
}

TEST(CrowdPotentialField, AlongAStraightCorridorTheTimeIsTheSumOfTheFaceCosts)
{
    FieldRig rig;
    CrowdTestWorld& w = rig.w;
    // One row of sub-cells through four linked cells.
    const uint32_t rowMask = 0x0F0u;  // row 2 of each cell
    std::vector<uint64_t> segs;
    for (int32_t col = 60; col < 64; ++col)
        segs.push_back(w.LaySegment(col, 70, 0.0f, rowMask));
    for (size_t i = 0; i + 1 < segs.size(); ++i)
        ASSERT_TRUE(w.crowd->LinkSegments(segs[i], segs[i + 1]));
    w.crowd->AddDiscomfortDisc(fVector3(-256.0f + 6.5f, 0.0f, -220.0f + 1.5f), 0.6f, 3.0f, true);
    float x, z;
    CrowdGrid::SubCellCentre(60 + 250 * 70, 1, 2, x, z);
    rig.Goal(x, 0.0f, z);
    rig.March();
    ExpectSameTimes(rig);
    // Walk back from the goal summing the cost of each step towards it.
    double sum = 0.0;
    const GridSegmentTable& table = w.crowd->GetSegments();
    for (size_t k = 0; k < segs.size(); ++k)
        for (int32_t col = 1; col <= 4; ++col)
        {
            if (k == 0 && col == 1)
                continue;
            const GridSegment* s = table.At(segs[k]);
            if (col == 1)
                sum += s->LinkFrom(kDirNegCol, GridSegment::Sub(1, 2))->cost;
            else
                sum += s->costNegX[GridSegment::XFace(col - 1, 2)];
            EXPECT_NEAR(rig.Time(segs[k], col, 2), sum, 1e-5 * sum) << k << "," << col;
        }
}

TEST(CrowdPotentialField, AnUnreachableParticleRunsTheMarchDryAndAGoalOnAParticleCountsAtOnce)
{
    FieldRig rig;
    const uint64_t a = rig.w.LaySegment(30, 30, 0.0f);
    float x, z;
    CrowdGrid::SubCellCentre(30 + 250 * 30, 2, 2, x, z);
    rig.Goal(x, 0.0f, z);
    rig.March();  // the island particle is never reached: all 16 sub-cells become known
    EXPECT_EQ(rig.group->lastKnown, 16u);
    // With the particle on the goal sub-cell itself the march ends at once.
    rig.group->handoutCells = {{a, GridSegment::Sub(2, 2)}};
    rig.w.crowd->ComputeGoalGroupField(*rig.group);
    EXPECT_EQ(rig.group->lastKnown, 0u);
}

TEST(CrowdFields, FaceSpeedsAndCostsFollowTheContinuumModel)
{
    const CrowdTuning t;
    struct Case
    {
        float density, flow, discomfort, speed;
    } cases[] = {
        {0.0f, 0.0f, 0.64f, 1.2f},                                        // empty: topographic speed
        {1.0f, 0.5f, 0.0f, 1.2f + (1.0f - 0.1f) / 1.9f * (0.5f - 1.2f)},  // the blend
        {3.0f, 0.0f, 0.0f, 0.2f},                                         // crowded at rest: min flow
        {3.0f, 5.0f, 0.0f, 1.2f},                                         // flow clamped to max
        {0.1f, 0.0f, 0.0f, 1.2f},
    };
    for (const Case& c : cases)
    {
        float speed, cost;
        CrowdFaceSpeedAndCost(t, c.density, c.flow, c.discomfort, speed, cost);
        EXPECT_FLOAT_EQ(speed, c.speed);
        EXPECT_FLOAT_EQ(cost, (0.7f * speed + 0.475f + 0.475f * c.discomfort) / speed);
    }
    CrowdTuning stopped;
    stopped.maxSpeed = stopped.minSpeed = 0.0f;
    float speed, cost;
    CrowdFaceSpeedAndCost(stopped, 0.0f, 0.0f, 0.0f, speed, cost);
    EXPECT_EQ(cost, kCrowdFarTime);

    // A segment's faces take the speed of the sub-cell they lead into.
    GridSegment s(0, 0, 0, 0, 0);
    for (int32_t r = 1; r <= 4; ++r)
        for (int32_t c = 1; c <= 4; ++c)
            s.SetCovered(c, r, true);
    s.density[GridSegment::Sub(3, 2)] = 1.0f;
    s.velocitySum[GridSegment::Sub(3, 2)][0] = 0.5f;
    GridSegmentTable table;
    s.ComputeSpeedAndCost(table, t);
    EXPECT_FLOAT_EQ(s.speedPosX[GridSegment::XFace(2, 2)], cases[1].speed);
    EXPECT_FLOAT_EQ(s.speedNegX[GridSegment::XFace(2, 2)], 1.2f);
    EXPECT_EQ(s.speedPosX[GridSegment::XFace(4, 2)], 0.0f);  // the border is not walkable, no link
}

// What a frame leaves in a segment (splats, mean velocities, discomfort, guest counts, in any
// lane including the last and as negative zeros) is gone after the next clear: the segment's
// flow fields and every face cost are then those of a segment nobody ever entered, bit
// for bit, and a frame that changes nothing marks no step as changed.
TEST(CrowdFields, ASegmentLeftByTheCrowdComputesTheFacesOfOneNeverEntered)
{
    const CrowdTuning t;
    struct Case
    {
        const char* name;
        void (*leave)(GridSegment&);
        float total;
    } cases[] = {
        {"one splat", [](GridSegment& s) { s.density[GridSegment::Sub(2, 3)] = 1.5f; }, 1.5f},
        {"splat and flow", [](GridSegment& s) {
             s.density[GridSegment::Sub(3, 2)] = 2.5f;
             s.velocitySum[GridSegment::Sub(3, 2)][1] = -0.75f;
         }, 2.5f},
        {"last lanes", [](GridSegment& s) {
             s.density[kPaddedCount - 1] = 0.25f;
             s.velocitySum[kPaddedCount - 1][1] = 0.5f;
             s.dynamicDiscomfort[kPaddedCount - 1] = 1.0f;
         }, 0.25f},
        {"flow without density", [](GridSegment& s) { s.velocitySum[GridSegment::Sub(1, 1)][0] = 3.0f; }, 0.0f},
        {"negative zeros", [](GridSegment& s) {
             s.density[GridSegment::Sub(4, 4)] = -0.0f;
             s.velocitySum[7][0] = -0.0f;
             s.dynamicDiscomfort[0] = -0.0f;
         }, 0.0f},
        {"discomfort", [](GridSegment& s) { s.dynamicDiscomfort[GridSegment::Sub(2, 2)] = 0.5f; }, 0.0f},
        {"guest counts", [](GridSegment& s) { s.guestCounts[8] = 3; }, 0.0f},
    };
    auto make = [](GridSegment& s) {
        for (int32_t r = 1; r <= 4; ++r)
            for (int32_t c = 1; c <= 4; ++c)
                s.SetCovered(c, r, true);
    };
    auto frame = [&](GridSegment& s, const GridSegmentTable& table) {
        s.ClearFlowFields();
        s.AverageVelocities();
        s.ComputeSpeedAndCost(table, t);
    };
    auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GridSegmentTable table;
        GridSegment neverEntered(0, 0, 0, 0, 0), leftBehind(1, 0, 0, 0, 0);
        GridSegment* never = &neverEntered;
        GridSegment* left = &leftBehind;
        make(*never);
        make(*left);
        for (GridSegment* s : {never, left})
        {
            frame(*s, table);
            s->stepsDirty = false;
        }
        c.leave(*left);
        left->flowFieldsWritten = true; // as the crowd's writers mark a segment they write
        frame(*left, table);
        EXPECT_FLOAT_EQ(left->totalDensity, c.total);
        frame(*never, table);
        EXPECT_TRUE(same(left->density, never->density));
        EXPECT_TRUE(same(left->velocitySum, never->velocitySum));
        EXPECT_TRUE(same(left->dynamicDiscomfort, never->dynamicDiscomfort));
        EXPECT_TRUE(same(left->guestCounts, never->guestCounts));
        for (auto faces : {&GridSegment::speedPosX, &GridSegment::speedNegX, &GridSegment::costPosX,
                           &GridSegment::costNegX, &GridSegment::speedPosZ, &GridSegment::speedNegZ,
                           &GridSegment::costPosZ, &GridSegment::costNegZ})
            EXPECT_TRUE(same(left->*faces, never->*faces));
        // Nothing changed in the last frame: no step is marked.
        left->stepsDirty = false;
        frame(*left, table);
        EXPECT_FALSE(left->stepsDirty);
        EXPECT_EQ(left->totalDensity, 0.0f);
    }
}

TEST(CrowdFields, SplatWeightsPutAParticleAtASubCellCentreWhollyIntoThatSubCell)
{
    int32_t bx, bz;
    float w[4];
    CrowdSplatWeights(2.5f, 3.5f, 1.4f, bx, bz, w);
    EXPECT_EQ(bx, 2);
    EXPECT_EQ(bz, 3);
    EXPECT_FLOAT_EQ(w[0], 1.0f);
    EXPECT_EQ(w[1] + w[2] + w[3], 0.0f);
    CrowdSplatWeights(3.0f, 3.0f, 1.4f, bx, bz, w);  // a corner: all four alike
    for (float v : w)
        EXPECT_FLOAT_EQ(v, std::pow(0.5f, 1.4f));
}

TEST(CrowdFields, DiscomfortDiscsComeAndGoAndStayInsideTheGrid)
{
    CrowdTestWorld w;
    const uint64_t inner = w.LaySegment(100, 100, 0.0f);
    const uint64_t edge = w.LaySegment(249, 249, 0.0f);
    const GridSegment* s = w.crowd->GetSegments().At(inner);
    const GridSegment* e = w.crowd->GetSegments().At(edge);
    const fVector3 centre(-100.0f + 1.5f, 0.0f, -100.0f + 1.5f);
    w.crowd->AddDiscomfortDisc(centre, 0.7f, 1.0f, true);
    EXPECT_FLOAT_EQ(s->staticDiscomfort[GridSegment::Sub(2, 2)], 1.64f);
    EXPECT_FLOAT_EQ(s->staticDiscomfort[GridSegment::Sub(4, 4)], 0.64f);
    w.crowd->AddDiscomfortDisc(centre, 0.7f, 1.0f, false);
    for (uint32_t i = 0; i < kPaddedCount; ++i)
        EXPECT_FLOAT_EQ(s->staticDiscomfort[i], 0.64f);
    // At the grid's upper edge, the walk stops at the last cell.
    w.crowd->AddDiscomfortDisc(fVector3(499.0f, 0.0f, 499.0f), 3.0f, 1.0f, true);
    EXPECT_FLOAT_EQ(e->staticDiscomfort[GridSegment::Sub(4, 4)], 1.64f);
    // A huge disc covers every segment at its height once and ends; one that is not finite is skipped.
    w.crowd->AddDiscomfortDisc(fVector3(0.0f, 0.0f, 0.0f), 1e30f, 1.0f, true);
    EXPECT_FLOAT_EQ(s->staticDiscomfort[GridSegment::Sub(1, 1)], 1.64f);
    EXPECT_FLOAT_EQ(e->staticDiscomfort[GridSegment::Sub(4, 4)], 2.64f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    w.crowd->AddDiscomfortDisc(fVector3(nan, 0.0f, 0.0f), 2.0f, 1.0f, true);
    w.crowd->AddDiscomfortDisc(fVector3(0.0f, 0.0f, 0.0f), nan, 1.0f, true);
    w.crowd->AddDiscomfortDisc(fVector3(0.0f, 0.0f, 0.0f), std::numeric_limits<float>::infinity(), 1.0f, true);
    w.crowd->SetObstacle(fVector3(0.0f, 0.0f, 0.0f), 1e30f, true);
    EXPECT_FLOAT_EQ(s->staticDiscomfort[GridSegment::Sub(1, 1)], 1.64f);
}

// The cells are numbered in segment index order, whatever came and went in between: removals in
// the middle and at the end, and a new segment taking a freed index.
TEST(CrowdPotentialField, CellNumbersFollowTheSegmentsAsTheyComeAndGo)
{
    CrowdTestWorld w;
    std::vector<uint64_t> laid;
    for (int32_t c = 0; c < 4; ++c)
        laid.push_back(w.LaySegment(60 + c, 60, 0.0f));
    for (int32_t c = 0; c < 3; ++c)
        w.crowd->LinkSegments(laid[size_t(c)], laid[size_t(c) + 1]);
    // A goal group, so every update builds the march steps.
    float x, z;
    CrowdGrid::CellCorner(62 + kGridCellsPerSide * 60, x, z);
    w.AddGoal(x + 1.5f, 0.0f, z + 1.5f);
    const std::function<void()> edits[] = {
        [] {},
        [&] { w.crowd->RemoveGridSegment(laid[1]); },
        [&] { w.LaySegment(70, 60, 0.0f); },
        [&] { w.crowd->RemoveGridSegment(laid[3]); },
        [&] {
            w.crowd->RemoveGridSegment(laid[0]);
            w.LaySegment(71, 60, 0.0f);
        },
    };
    for (size_t e = 0; e < std::size(edits); ++e)
    {
        SCOPED_TRACE(e);
        edits[e]();
        w.crowd->Update();
        w.crowd->WaitForConsumers();
        w.DropMessages();
        const GridSegmentTable& table = w.crowd->GetSegments();
        uint32_t next = 0;
        for (uint64_t i = 0; i < table.Count(); ++i)
            if (const GridSegment* s = table.At(i))
            {
                EXPECT_EQ(s->cellOffset, int32_t(next));
                next += kPaddedCount;
            }
        EXPECT_EQ(w.crowd->TotalCellCount(), next);
        const std::vector<MarchCell> full = w.crowd->FullMarchSteps();
        const std::vector<MarchCell>& built = w.crowd->MarchSteps();
        ASSERT_EQ(built.size(), full.size());
        EXPECT_EQ(std::memcmp(built.data(), full.data(), full.size() * sizeof(MarchCell)), 0);
    }
}

namespace
{
// The field of the group's last hand-out: in the back table when it was marched, in front when the
// group kept it.
const GoalGroupSegmentField* HandedOutField(const CrowdGoalGroup& g, uint64_t segment)
{
    return g.swapPending ? g.Back(segment) : g.Front(segment);
}
} // namespace

// Random edits of everything a field reads (goals, costs through discomfort and particle splats,
// particles' sub-cells, walkability, segments coming and going) between crowd updates; after each
// update every group's field, kept or marched, equals a fresh march of a new group from the same
// goal and particle cells, bit for bit.
TEST(CrowdPotentialField, AKeptFieldIsTheFieldAFreshMarchComputesFromTheSameInputs)
{
    CrowdTestWorld w;
    uint64_t seg[3][4];
    w.LayLinkedBlock(seg, 140, 140, 1, 1, 0x0FF0u);
    float x0, z0;
    CrowdGrid::CellCorner(140 + 250 * 140, x0, z0);
    const EntityID goals[2] = {w.AddGoal(x0 + 1.5f, 0.0f, z0 + 1.5f, "A"), w.AddGoal(x0 + 14.5f, 0.0f, z0 + 10.5f, "B")};
    std::vector<EntityID> particles;
    std::vector<uint32_t> goalOf;
    for (uint32_t i = 0; i < 10; ++i)
    {
        goalOf.push_back(i % 2);
        const EntityID p = w.AddParticle(x0 + 2.3f + float(i) * 1.3f, 0.0f, z0 + 0.7f + float(i % 5) * 2.3f);
        w.crowd->SetParticleRadius(p, 0.15f);
        w.goals.SetParticleGoal(p, goals[i % 2]);
        particles.push_back(p);
    }
    std::mt19937 random(138);
    auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
    uint64_t extra = kNoSegment;
    uint32_t kept = 0, marched = 0;
    for (uint32_t round = 0; round < 120; ++round)
    {
        float step = 0.0f;
        switch (round < 3 ? 0 : pick(9))
        {
        case 1:  // a goal moves: its group holds one cell at the new point
        {
            CrowdGoalGroup* g = w.crowd->GoalGroups()[pick(uint32_t(w.crowd->GoalGroups().size()))];
            CrowdCellHit hit;
            ASSERT_TRUE(CrowdGrid::CellAt(x0 + 0.5f + float(pick(16)), z0 + 0.5f + float(pick(12)), hit));
            g->lock.AcquireExclusive();
            g->goalCellsByEntity.begin()->second = {GoalCell{int32_t(hit.subCell), hit.cell, 0.0f}};
            g->lock.ReleaseExclusive();
            break;
        }
        case 2:  // discomfort changes the costs of a few faces
            w.crowd->AddDiscomfortDisc(fVector3(x0 + float(pick(16)), 0.0f, z0 + float(pick(12))), 1.0f,
                                       0.5f * float(1 + pick(3)), pick(2) == 0);
            break;
        case 3:  // a particle moves to another sub-cell of its segment
        {
            bool free = false;
            if (CrowdParticleRecord* r = w.crowd->FindParticle(particles[pick(uint32_t(particles.size()))], free))
                if (r->segment != kNoSegment)
                {
                    r->position[0] = 1.5f + float(pick(4));
                    r->position[1] = 1.5f + float(pick(4));
                }
            break;
        }
        case 4:  // walkability: a sub-cell opens or closes
            w.crowd->SetSubCellCovered(seg[pick(3)][pick(4)], 1 + int32_t(pick(4)), 1 + int32_t(pick(4)), pick(3) != 0);
            break;
        case 5:  // a segment comes or goes beside the block
            if (extra == kNoSegment)
            {
                extra = w.LaySegment(144, 140, 0.0f);
                w.crowd->LinkSegments(seg[0][3], extra);
            }
            else
            {
                w.crowd->RemoveGridSegment(extra);
                extra = kNoSegment;
            }
            break;
        case 6:  // the particles walk a step
            step = 0.033f;
            break;
        case 7:  // a particle follows the other group: the same splats, other particle cells
        {
            const uint32_t i = pick(uint32_t(particles.size()));
            goalOf[i] ^= 1u;
            w.goals.SetParticleGoal(particles[i], goals[goalOf[i]]);
            break;
        }
        default:  // nothing changes
            break;
        }
        const uint64_t keptBefore = w.crowd->Counters().fieldsKept.load();
        w.crowd->SetFrameStep(step, 1.0f);
        w.crowd->Update();
        w.crowd->WaitForConsumers();
        w.DropMessages();
        const uint32_t groups = uint32_t(w.crowd->GoalGroups().size());
        const uint32_t keptNow = uint32_t(w.crowd->Counters().fieldsKept.load() - keptBefore);
        kept += keptNow;
        marched += groups - keptNow;
        // The steps kept from earlier builds are those a build of every segment gives now.
        {
            const std::vector<MarchCell> full = w.crowd->FullMarchSteps();
            const std::vector<MarchCell>& built = w.crowd->MarchSteps();
            ASSERT_EQ(built.size(), full.size()) << round;
            EXPECT_EQ(std::memcmp(built.data(), full.data(), full.size() * sizeof(MarchCell)), 0) << round;
        }
        const GridSegmentTable& table = w.crowd->GetSegments();
        for (CrowdGoalGroup* g : w.crowd->GoalGroups())
        {
            CrowdGoalGroup* fresh = new CrowdGoalGroup();
            fresh->AddRef();
            fresh->goalCellsByEntity = g->goalCellsByEntity;
            fresh->handoutCells = g->handoutCells;
            for (uint64_t i = 0; i < table.Count(); ++i)
                if (table.At(i))
                    fresh->AddSegmentLayers(i);
            w.crowd->ComputeGoalGroupField(*fresh);
            // The arrival times and sub-cell states too: a march starts from the far state whatever
            // the group's earlier marches left.
            EXPECT_EQ(g->potential, fresh->potential) << round;
            EXPECT_EQ(g->state, fresh->state) << round;
            for (uint64_t i = 0; i < table.Count(); ++i)
            {
                if (!table.At(i))
                    continue;
                const GoalGroupSegmentField* a = HandedOutField(*g, i);
                const GoalGroupSegmentField* b = fresh->Back(i);
                ASSERT_TRUE(a && b);
                EXPECT_EQ(std::memcmp(a->velocityX, b->velocityX, sizeof a->velocityX), 0) << round << " seg " << i;
                EXPECT_EQ(std::memcmp(a->velocityZ, b->velocityZ, sizeof a->velocityZ), 0) << round << " seg " << i;
                EXPECT_EQ(std::memcmp(a->directionX, b->directionX, sizeof a->directionX), 0) << round;
                EXPECT_EQ(std::memcmp(a->directionZ, b->directionZ, sizeof a->directionZ), 0) << round;
            }
            fresh->Release();
        }
        if (HasFailure())
            break;
    }
    // Both paths were taken often.
    EXPECT_GT(kept, 40u);
    EXPECT_GT(marched, 40u);
}

// Costs change every frame where the crowd walks, the shape of the steps (which exist, where they
// lead) seldom: a segment's steps follow its link target's walkability behind the link, and both
// segments' costs on either side of it, through edits of one kind after another.
TEST(CrowdPotentialField, StepsAcrossALinkFollowTheTargetsWalkabilityAndBothSidesCosts)
{
    CrowdTestWorld w;
    const uint64_t a = w.LaySegment(60, 60, 0.0f), b = w.LaySegment(61, 60, 0.0f);
    ASSERT_TRUE(w.crowd->LinkSegments(a, b));
    float x0, z0;
    CrowdGrid::CellCorner(60 + kGridCellsPerSide * 60, x0, z0);
    const EntityID goal = w.AddGoal(x0 + 1.5f, 0.0f, z0 + 1.5f);
    const EntityID p = w.AddParticle(x0 + 6.5f, 0.0f, z0 + 2.5f);
    w.goals.SetParticleGoal(p, goal);
    // A's sub-cell (4, 2) steps through the link into B's (1, 2), padded units one past the corner.
    const float bx = x0 + 4.0f, bz = z0 + 1.5f;
    auto disc = [&](float dx, float weight, bool add) {
        w.crowd->AddDiscomfortDisc(fVector3(bx + dx, 0.0f, bz), 0.6f, weight, add);
    };
    struct Case
    {
        const char* name;
        std::function<void()> edit;
        bool stepExists;
    } cases[] = {
        {"nothing changes", [] {}, true},
        {"discomfort behind the link", [&] { disc(0.5f, 2.0f, true); }, true},
        {"discomfort before the link", [&] { disc(-0.5f, 1.0f, true); }, true},
        {"the sub-cell behind the link closes", [&] { w.crowd->SetSubCellCovered(b, 1, 2, false); }, false},
        {"discomfort goes while it is closed", [&] { disc(0.5f, 2.0f, false); }, false},
        {"it opens again", [&] { w.crowd->SetSubCellCovered(b, 1, 2, true); }, true},
        {"the particle walks", [&] { w.crowd->SetFrameStep(0.033f, 1.0f); }, true},
    };
    const uint32_t from = uint32_t(GridSegment::Sub(4, 2));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.edit();
        w.crowd->Update();
        w.crowd->WaitForConsumers();
        w.DropMessages();
        const GridSegment* sa = w.crowd->GetSegments().At(a);
        const GridSegment* sb = w.crowd->GetSegments().At(b);
        ASSERT_TRUE(sa && sb);
        const std::vector<MarchCell> full = w.crowd->FullMarchSteps();
        const std::vector<MarchCell>& built = w.crowd->MarchSteps();
        ASSERT_EQ(built.size(), full.size());
        EXPECT_EQ(std::memcmp(built.data(), full.data(), full.size() * sizeof(MarchCell)), 0);
        const MarchCell& step = built[size_t(sa->cellOffset) + from];
        if (!c.stepExists)
        {
            EXPECT_EQ(step.to[kDirPosCol], kNoMarchCell);
            continue;
        }
        const GridSegmentLink* link = sa->LinkFrom(kDirPosCol, from);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(step.to[kDirPosCol], uint32_t(sb->cellOffset) + link->targetSubCell);
        EXPECT_EQ(step.cost[kDirPosCol], link->cost);
        EXPECT_EQ(step.speed[kDirPosCol], link->speed);
    }
}
