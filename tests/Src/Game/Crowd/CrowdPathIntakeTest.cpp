// The crowd's ground from the path network: sub-cells covered by the parts (against a brute-force
// five-point test), heights, faces opened inside parts and across their ends, levels, sections in
// order, damaged bounds, the segments of removed parts and the particles that stood on them.
#include "CrowdPathTestWorld.h"
#include "Src/Game/Paths/PathPlazaFill.h"
#include "tests/core/tasks/TaskTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <algorithm>
#include <random>
#include <thread>
#include <tuple>

using namespace CrowdPathTest;

namespace
{
constexpr float kTolerance = 1.995f;

bool BruteCovers(const Game::PathsLib::IPathPart& p, uint32_t cell, int32_t col, int32_t row)
{
    float x, z;
    CrowdGrid::SubCellCentre(cell, col, row, x, z);
    const float y = p.Centre()->Y();
    const float d[5][2] = {{0, 0}, {0.01f, 0.01f}, {0.01f, -0.01f}, {-0.01f, 0.01f}, {-0.01f, -0.01f}};
    for (const auto& o : d)
        if (p.Contains(fVector3(x + o[0], y, z + o[1])))
            return true;
    return false;
}

// The segment of a cell at a level, or null.
const GridSegment* SegmentAt(const CrowdSimulation& crowd, uint32_t cell, float level)
{
    for (uint64_t i : crowd.GetGrid().SegmentsOf(cell))
        if (const GridSegment* s = crowd.GetSegments().At(i))
            if (std::fabs(s->origin[1] - level) < kTolerance)
                return s;
    return nullptr;
}

// The step between two points crosses an end line of the part (parametric form).
bool BruteCrossesEnd(const Game::PathsLib::IPathPart& p, float ax, float az, float bx, float bz)
{
    for (uint64_t i = 0; i < p.NumEnds(); ++i)
    {
        const fVector3& e = *p.EndPos(i);
        const fVector3& dir = *p.EndDir(i);
        const float len = std::hypot(dir.X(), dir.Z());
        const float half = 0.5f * (p.EndWidth(i)->X() - 0.88f);
        if (len <= 0.0f || half <= 0.0f)
            continue;
        const float ux = -dir.Z() / len, uz = dir.X() / len;
        // a + t (b - a) = e + u (ux, uz), t in [0, 1], u in [-half, half].
        const float rx = bx - ax, rz = bz - az;
        const float den = rx * uz - rz * ux;
        if (std::fabs(den) < 1e-9f)
            continue;
        const float wx = e.X() - ax, wz = e.Z() - az;
        const float t = (wx * uz - wz * ux) / den;
        const float u = (wx * rz - wz * rx) / den;
        if (t >= -1e-5f && t <= 1.0f + 1e-5f && u >= -half - 1e-5f && u <= half + 1e-5f)
            return true;
    }
    return false;
}

struct Walk
{
    uint64_t subCells = 0;
    uint64_t openFaces = 0;
    uint64_t linkedFaces = 0;
};

// Checks the crowd's surface against brute force over every part at its flat level; answers what
// it walked.
Walk CheckSurface(const CrowdSimulation& crowd, const std::vector<PathPartRef>& parts, int32_t c0, int32_t c1)
{
    Walk walk;
    for (int32_t cr = c0; cr <= c1; ++cr)
        for (int32_t cc = c0; cc <= c1; ++cc)
        {
            const uint32_t cell = uint32_t(cc + kGridCellsPerSide * cr);
            for (int32_t row = 1; row <= 4; ++row)
                for (int32_t col = 1; col <= 4; ++col)
                {
                    const uint32_t sub = GridSegment::Sub(col, row);
                    std::map<const GridSegment*, int32_t> expected;
                    for (const PathPartRef& p : parts)
                        if (BruteCovers(*p, cell, col, row))
                        {
                            const GridSegment* s = SegmentAt(crowd, cell, p->Centre()->Y());
                            if (!s)
                            {
                                ADD_FAILURE() << "no segment at cell " << cell;
                                continue;
                            }
                            ++expected[s];
                            float h;
                            EXPECT_TRUE(s->FirstSample(sub, h));
                        }
                    for (uint64_t i : crowd.GetGrid().SegmentsOf(cell))
                    {
                        const GridSegment* s = crowd.GetSegments().At(i);
                        EXPECT_EQ(int32_t(s->coverage[sub]), expected.count(s) ? expected[s] : 0)
                            << "cell " << cell << " sub " << sub;
                        walk.subCells += s->coverage[sub] > 0;
                    }
                    // Faces towards +row and +column.
                    for (uint32_t d : {uint32_t(kDirPosRow), uint32_t(kDirPosCol)})
                    {
                        uint32_t ncell, nsub;
                        if (!CrowdGrid::StepSubCell(d, cc, cr, col, row, ncell, nsub))
                            continue;
                        float ax, az, bx, bz;
                        CrowdGrid::SubCellCentre(cell, col, row, ax, az);
                        CrowdGrid::SubCellCentre(ncell, int32_t(nsub % 6), int32_t(nsub / 6), bx, bz);
                        for (uint64_t i : crowd.GetGrid().SegmentsOf(cell))
                        {
                            const GridSegment* s = crowd.GetSegments().At(i);
                            bool want = false;
                            for (const PathPartRef& p : parts)
                            {
                                const float y = p->Centre()->Y();
                                const bool inA = BruteCovers(*p, cell, col, row) && SegmentAt(crowd, cell, y) == s;
                                const bool inB = BruteCovers(*p, ncell, int32_t(nsub % 6), int32_t(nsub / 6));
                                const bool onLevelB = inB && std::fabs(y - s->origin[1]) < kTolerance;
                                const bool crosses = BruteCrossesEnd(*p, ax, az, bx, bz);
                                if (inA && inB)
                                    want = true;
                                else if (inA && crosses && (ncell == cell || SegmentAt(crowd, ncell, y)))
                                    want = true;
                                else if (onLevelB && !inA && crosses &&
                                         (ncell == cell || !BruteCovers(*p, cell, col, row)))
                                    want = true;
                            }
                            uint32_t face;
                            bool xFace;
                            GridSegment::FaceOf(sub, d, face, xFace);
                            if (ncell == cell)
                            {
                                EXPECT_EQ(s->FaceOpen(face, xFace), want) << "cell " << cell << " sub " << sub << " d " << d;
                                walk.openFaces += s->FaceOpen(face, xFace);
                            }
                            else
                            {
                                const bool linked = s->LinkFrom(d, sub) != nullptr;
                                EXPECT_EQ(linked, want) << "cell " << cell << " sub " << sub << " d " << d;
                                if (linked)
                                {
                                    const GridSegmentLink* l = s->LinkFrom(d, sub);
                                    const GridSegment* t = crowd.GetSegments().At(l->targetSegment);
                                    EXPECT_EQ(l->targetSubCell, nsub);
                                    const GridSegmentLink* back = t ? t->LinkFrom(d ^ 1u, nsub) : nullptr;
                                    EXPECT_TRUE(back && back->targetSegment == s->index);
                                    EXPECT_TRUE(s->FaceOpen(face, xFace));
                                }
                                walk.linkedFaces += linked;
                            }
                        }
                    }
                }
        }
    return walk;
}

std::vector<PathPartRef> RandomNetwork(uint32_t seed, int n)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> at(-24.0f, 24.0f), len(3.0f, 12.0f), half(0.6f, 3.0f);
    std::vector<PathPartRef> parts;
    for (int i = 0; i < n; ++i)
    {
        const float y = (rng() % 4 == 0) ? 3.5f : 0.0f;
        const float x = at(rng), z = at(rng);
        switch (rng() % 3)
        {
        case 0: parts.push_back(Rect(x, z, half(rng), half(rng), y)); break;
        case 1: parts.push_back(Straight(x, z, x + len(rng), z, y, 2.0f + float(rng() % 3))); break;
        default: parts.push_back(Straight(x, z, x + len(rng) * 0.6f, z + len(rng) * 0.8f, y, 3.0f)); break;
        }
    }
    return parts;
}

class CrowdPathIntake : public CrowdPathFixture
{
};
} // namespace

TEST_F(CrowdPathIntake, RandomNetworksSettleToTheBruteForceSurfaceAndHeights)
{
    for (uint32_t seed = 1; seed <= 6; ++seed)
    {
        if (seed > 1)
            Reset();
        const std::vector<PathPartRef> parts = RandomNetwork(seed, 14);
        // Half in one change, half in another, then a third of them removed and laid again.
        std::vector<PathPartRef> a(parts.begin(), parts.begin() + 7), b(parts.begin() + 7, parts.end());
        Change(a);
        Change(b);
        Settle();
        std::vector<PathPartRef> again(parts.begin(), parts.begin() + 5);
        Change({}, again);
        Settle();
        Change(again);
        Settle();
        const Walk w = CheckSurface(crowd(), parts, 115, 135);
        EXPECT_GT(w.subCells, 20u) << seed;
        EXPECT_GT(w.openFaces, 10u) << seed;
        // Heights: every covered sub-cell's first sample is a covering part's height there.
        for (const auto& entry : crowd().PartCells())
            for (const PartCell& pc : entry.second.cells)
            {
                const GridSegment* s = crowd().GetSegments().At(pc.segment);
                ASSERT_NE(s, nullptr);
                float h;
                ASSERT_TRUE(s->FirstSample(pc.subCell, h));
                bool some = false;
                float x, z;
                CrowdGrid::SubCellCentre(uint32_t(pc.cell), int32_t(pc.subCell % 6), int32_t(pc.subCell / 6), x, z);
                for (const PathPartRef& p : parts)
                    some = some || std::fabs(crowd().PartHeightAt(*p, x - 0.25f, z - 0.25f) - (s->origin[1] + h)) < 0.01f;
                EXPECT_TRUE(some);
            }
        EXPECT_FALSE(crowd().ArePathSectionsPending());
    }
}

TEST_F(CrowdPathIntake, TwoStraightPartsEndToEndLinkAlongTheirSharedEndOnly)
{
    // Across the cell border at x = 0 (cells start at -500 in steps of 4).
    const PathPartRef left = Straight(-6.0f, 1.0f, 0.0f, 1.0f, 0.0f, 3.0f);
    const PathPartRef right = Straight(0.0f, 1.0f, 6.0f, 1.0f, 0.0f, 3.0f);
    // A parallel path that only touches along its side.
    const PathPartRef side = Rect(3.0f, 4.0f, 3.0f, 1.0f);
    Change({left, right, side});
    Settle();
    const Walk w = CheckSurface(crowd(), {left, right, side}, 122, 127);
    EXPECT_GT(w.linkedFaces, 0u);
    const uint32_t cellL = CrowdGrid::CellIndexAt(-0.5f, 1.0f), cellR = CrowdGrid::CellIndexAt(0.5f, 1.0f);
    const GridSegment* l = SegmentAt(crowd(), cellL, 0.0f);
    const GridSegment* r = SegmentAt(crowd(), cellR, 0.0f);
    ASSERT_TRUE(l && r);
    // Row of z = 1.5 (sub-cell row 2 of the cell from z = 0) crosses the shared end.
    EXPECT_NE(l->LinkFrom(kDirPosCol, GridSegment::Sub(4, 2)), nullptr);
    // Between the straight and the side rectangle (z = 2.5 to 3.5) nothing links across z = 3.
    const uint32_t cellTop = CrowdGrid::CellIndexAt(0.5f, 2.5f);
    const GridSegment* top = SegmentAt(crowd(), cellTop, 0.0f);
    ASSERT_NE(top, nullptr);
    uint32_t face;
    bool xFace;
    GridSegment::FaceOf(GridSegment::Sub(1, 3), kDirPosRow, face, xFace);
    EXPECT_FALSE(top->FaceOpen(face, xFace));
}

TEST_F(CrowdPathIntake, LevelsThreeMetresApartMakeTwoSegmentsAndOneMetreShares)
{
    const PathPartRef ground = Rect(2.0f, 2.0f, 3.0f, 3.0f, 0.0f);
    const PathPartRef bridge = Rect(2.0f, 2.0f, 1.0f, 5.0f, 3.0f);
    const PathPartRef step = Rect(2.0f, 2.0f, 0.8f, 0.8f, 1.0f);
    Change({ground});
    Change({bridge, step});
    Settle();
    const uint32_t cell = CrowdGrid::CellIndexAt(2.0f, 2.0f);
    ASSERT_EQ(crowd().GetGrid().SegmentsOf(cell).size(), 2u);
    const GridSegment* low = SegmentAt(crowd(), cell, 0.0f);
    const GridSegment* high = SegmentAt(crowd(), cell, 3.0f);
    ASSERT_TRUE(low && high && low != high);
    // The part 1 m up lies on the ground's segment.
    const auto& cells = crowd().PartCells().at(step.Get()).cells;
    ASSERT_FALSE(cells.empty());
    for (const PartCell& pc : cells)
        EXPECT_EQ(pc.segment, low->index);
    CheckSurface(crowd(), {ground, bridge, step}, 124, 126);
}

TEST_F(CrowdPathIntake, RemovingEveryPartDropsEverySegmentAndOrphansEachParticleOnce)
{
    const std::vector<PathPartRef> parts = RandomNetwork(11, 10);
    Change(parts);
    Settle();
    ASSERT_GT(crowd().GetSegments().Count(), 0u);
    std::vector<EntityID> particles;
    for (const auto& entry : crowd().PartCells())
        for (const PartCell& pc : entry.second.cells)
            if (particles.size() < 12 && pc.subCell == GridSegment::Sub(2, 2))
            {
                float x, z;
                CrowdGrid::SubCellCentre(uint32_t(pc.cell), 2, 2, x, z);
                particles.push_back(cw->AddParticle(x, pc.samples[0].height, z));
            }
    ASSERT_GE(particles.size(), 4u);
    uint64_t segments = 0;
    for (uint64_t i = 0; i < crowd().GetSegments().Count(); ++i)
        segments += crowd().GetSegments().At(i) != nullptr;
    EXPECT_EQ(entities.live.size(), segments) << "a segment entity per segment";
    crowd().CommitParticleChanges();
    ASSERT_EQ(crowd().GridParticles().size(), particles.size());
    const PartCell& anyCell = crowd().PartCells().begin()->second.cells.front();
    float fx, fz;
    CrowdGrid::SubCellCentre(uint32_t(anyCell.cell), int32_t(anyCell.subCell % 6), int32_t(anyCell.subCell / 6), fx, fz);
    const EntityID newOne = cw->AddParticle(fx, anyCell.samples[0].height, fz);
    ASSERT_EQ(crowd().NewParticles().count(newOne), 1u);
    cw->DropMessages();
    Change({}, parts);
    Settle();
    uint64_t live = 0;
    for (uint64_t i = 0; i < crowd().GetSegments().Count(); ++i)
        live += crowd().GetSegments().At(i) != nullptr;
    EXPECT_EQ(live, 0u);
    EXPECT_TRUE(entities.live.empty()) << "every segment's entity goes with it";
    EXPECT_EQ(entities.destroyedUnknown, 0u);
    EXPECT_TRUE(crowd().PartCells().empty());
    std::map<EntityID, int> orphaned;
    for (const auto* m : cw->Posted<CrowdParticleOrphanedMessage>())
        ++orphaned[m->particle];
    for (EntityID p : particles)
    {
        EXPECT_EQ(orphaned[p], 1) << p;
        EXPECT_EQ(crowd().OffGridParticles().count(p), 1u);
    }
    // The particle not yet committed leaves the new map too: the commit puts nothing on a freed segment.
    EXPECT_EQ(orphaned[newOne], 1);
    EXPECT_EQ(crowd().NewParticles().count(newOne), 0u);
    crowd().CommitParticleChanges();
    EXPECT_EQ(crowd().GridParticles().size(), 0u);
}

TEST_F(CrowdPathIntake, QueueOnlyAndPreviewBatchesMakeNoSection)
{
    PathsTest::TestPartDesc d = PathsTest::RectanglePart(0, 0, 2, 1);
    d.type = Game::PathsLib::PathType::QueueDefaults();
    const PathPartRef queue = PathsTest::TestPathPart::Make(d);
    PathsTest::TestPartDesc pd = PathsTest::RectanglePart(8, 0, 2, 1);
    pd.kind = Game::PathsLib::PathPartType_JoinPart;
    pd.joinKind = Game::PathsLib::PathJoinPartType_RidePlatform;
    const PathPartRef platform = PathsTest::TestPathPart::Make(pd);
    Feed({Payload({queue}, {}, false), Payload({platform}, {}, false)});
    EXPECT_FALSE(crowd().ArePathSectionsPending());
    Feed({Payload({Rect(0, 8, 2, 2)}, {}, true)});
    EXPECT_FALSE(crowd().ArePathSectionsPending());
    // One batch of several messages is one section.
    Feed({Payload({Rect(0, 8, 2, 2)}, {}, false), Payload({Rect(8, 8, 2, 2)}, {}, false)});
    EXPECT_EQ(crowd().PendingSectionCount(), 1u);
}

TEST_F(CrowdPathIntake, TwoBatchesCompleteInOrderOnceTheirSegmentEntitiesExist)
{
    entities.holdNew = true;
    Feed({Payload({Rect(0, 0, 1.5f, 1.5f)}, {}, false)});
    Feed({Payload({Rect(20, 0, 1.5f, 1.5f)}, {}, false)});
    ASSERT_EQ(crowd().PendingSectionCount(), 2u);
    for (int i = 0; i < 3; ++i)
        crowd().ProcessPendingPathSection();
    // The first waits for its entities; the second waits behind it, not even prepared.
    EXPECT_EQ(crowd().PendingSectionCount(), 2u);
    EXPECT_EQ(crowd().GetGrid().SegmentsOf(CrowdGrid::CellIndexAt(0, 0)).size(), 0u);
    const uint64_t queuedFirst = entities.queued;
    EXPECT_GT(queuedFirst, 0u);
    entities.holdNew = false;
    const uint64_t firstToken = *entities.held.begin();
    entities.held.clear();
    crowd().ProcessPendingPathSection();
    EXPECT_EQ(crowd().PendingSectionCount(), 1u);
    EXPECT_EQ(crowd().GetGrid().SegmentsOf(CrowdGrid::CellIndexAt(0, 0)).size(), 1u);
    EXPECT_EQ(crowd().GetGrid().SegmentsOf(CrowdGrid::CellIndexAt(20, 0)).size(), 0u);
    (void)firstToken;
    crowd().ProcessPendingPathSection();
    EXPECT_FALSE(crowd().ArePathSectionsPending());
    EXPECT_EQ(crowd().GetGrid().SegmentsOf(CrowdGrid::CellIndexAt(20, 0)).size(), 1u);
}

TEST_F(CrowdPathIntake, ASectionsPartsAreLaidInPartOrderWhateverOrderTheyWereMadeIn)
{
    // The payload keys its parts by address: segments numbered in that order would differ from run
    // to run, and so would every march and walk over them. Made in three orders (addresses mostly
    // follow), the parts' segments are numbered west to east each time.
    const std::vector<std::vector<int>> orders = {{0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0}, {3, 0, 5, 1, 4, 2}};
    for (const std::vector<int>& order : orders)
    {
        Reset();
        std::vector<PathPartRef> parts(order.size());
        for (int k : order)
            parts[size_t(k)] = Rect(2.0f + 8.0f * float(k), 2.0f, 1.0f, 1.0f);
        Change(parts);
        Settle();
        uint64_t last = 0;
        for (size_t k = 0; k < parts.size(); ++k)
        {
            const auto& cells = crowd().PartCells().at(parts[k].Get()).cells;
            ASSERT_FALSE(cells.empty());
            uint64_t first = cells.front().segment, end = first;
            for (const PartCell& pc : cells)
            {
                first = std::min(first, pc.segment);
                end = std::max(end, pc.segment);
            }
            EXPECT_TRUE(k == 0 || first > last) << "part " << k << " when part " << order[0] << " was made first";
            last = end;
        }
    }
}

TEST_F(CrowdPathIntake, HugeOrNotANumberBoundsReturnAtOnce)
{
    const PathPartRef huge = Rect(0, 0, 1.5f, 1.5f);
    const PathPartRef nan = Rect(10, 0, 1.5f, 1.5f);
    // A damaged save's boxes.
    auto* hb = const_cast<Game::PathsLib::PathPartBounds*>(huge->GetBounds());
    hb->min = fVector3(-3e38f, -1.0f, -3e38f);
    hb->max = fVector3(3e38f, 1.0f, 3e38f);
    auto* nb = const_cast<Game::PathsLib::PathPartBounds*>(nan->GetBounds());
    nb->min = fVector3(NAN, 0.0f, NAN);
    Feed({Payload({huge, nan}, {}, false)});
    Settle();
    EXPECT_FALSE(crowd().ArePathSectionsPending());
    EXPECT_TRUE(crowd().PartCells().at(nan.Get()).cells.empty());
    // The huge box's part covers what its outline covers.
    CheckSurface(crowd(), {huge}, 123, 126);
}

TEST_F(CrowdPathIntake, RemovingTheOnlyPartUnderASubCellAddsDiscomfortToItsNeighbours)
{
    // The cell from (0, 0): the big part covers columns 1 and 2, the small one column 3 of row 2.
    const PathPartRef big = Rect(1.0f, 2.0f, 1.0f, 2.0f);
    const PathPartRef small = Rect(2.5f, 1.5f, 0.4f, 0.4f);
    Change({big, small});
    Settle();
    const GridSegment* s = SegmentAt(crowd(), CrowdGrid::CellIndexAt(0.5f, 0.5f), 0.0f);
    ASSERT_NE(s, nullptr);
    const uint32_t under = GridSegment::Sub(3, 2);
    ASSERT_TRUE(s->Walkable(under));
    const uint32_t around[4] = {GridSegment::Sub(2, 2), GridSegment::Sub(4, 2), GridSegment::Sub(3, 1),
                                GridSegment::Sub(3, 3)};
    float before[4];
    for (int i = 0; i < 4; ++i)
        before[i] = s->staticDiscomfort[around[i]];
    const float elsewhere = s->staticDiscomfort[GridSegment::Sub(1, 4)];
    Change({}, {small});
    Settle();
    EXPECT_FALSE(s->Walkable(under));
    EXPECT_EQ(s->coverage[under], 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(s->staticDiscomfort[around[i]], before[i] + 0.15f);
    EXPECT_EQ(s->staticDiscomfort[GridSegment::Sub(1, 4)], elsewhere);
}

namespace
{
struct GateCrowd : CrowdSimulation
{
    void Hold(bool held) { consumerCounter.value.store(held ? 1 : 0); }
};
} // namespace

TEST_F(CrowdPathIntake, AnInactiveWorldWithConsumersRunningChangesNothing)
{
    auto* gate = new GateCrowd();
    ReplaceCrowd(gate);
    Change({Rect(2.0f, 2.0f, 2.0f, 2.0f)});
    Settle();
    const uint64_t segments = crowd().GetSegments().Count();
    Change({Rect(30.0f, 2.0f, 2.0f, 2.0f)});
    // Consumers of the last hand-out still running: the intake waits for them.
    gate->Hold(true);
    for (int i = 0; i < 4; ++i)
        crowd().ProcessPendingPathSection();
    EXPECT_TRUE(crowd().ArePathSectionsPending());
    EXPECT_EQ(crowd().GetSegments().Count(), segments);
    gate->Hold(false);
    crowd().ProcessPendingPathSection();
    EXPECT_FALSE(crowd().ArePathSectionsPending());
    EXPECT_GT(crowd().GetSegments().Count(), segments);
}

// The main script sets the crowd's terrain on the game thread while a world's crowd update may be
// running on a worker: the intake reads it without a race (the ThreadSanitizer build checks).
TEST_F(CrowdPathIntake, TheTerrainSetWhileTheIntakeRunsIsReadWithoutARace)
{
    const EntityID terrain = crowd().VoxelTerrainEntity();
    ASSERT_NE(terrain, 0u);
    Change({Rect(2.0f, 2.0f, 2.0f, 2.0f)});
    std::thread script([&] {
        for (int i = 0; i < 2000; ++i)
            crowd().SetVoxelTerrain(terrain);
    });
    for (int i = 0; i < 2000; ++i)
        crowd().ProcessPendingPathSection();
    script.join();
    Settle();
    EXPECT_FALSE(crowd().ArePathSectionsPending());
    EXPECT_EQ(crowd().VoxelTerrainEntity(), terrain);
}

// A script hands its path system over while the crowd updates on another thread (a loaded park's
// start-up does): the update takes the system up from its entity at its start, never in between.
TEST_F(CrowdPathIntake, APathSystemRequestedOnDifferentThreadsThanTheUpdateIsTakenUpAtTheNextUpdate)
{
    RunAsMainTask(2, false, [&] {
        auto step = [&] {
            crowd().Update();
            crowd().WaitForConsumers();
            crowd().WaitForRouteGraph();
        };
        Change({Rect(2.0f, 2.0f, 2.0f, 2.0f)});
        std::thread script([&] {
            for (int i = 0; i < 2000; ++i)
                crowd().RequestPathSystem(7);
        });
        for (int i = 0; i < 50; ++i)
            step();
        script.join();
        step();
        EXPECT_EQ(crowd().GetPathSystem(), system.get());

        // The request alone leaves the system the update reads; the next update resolves it.
        entities.system = nullptr;
        crowd().RequestPathSystem(8);
        EXPECT_EQ(crowd().GetPathSystem(), system.get());
        step();
        EXPECT_EQ(crowd().GetPathSystem(), nullptr);
    });
}

namespace
{
// The surface by place: per (cell, level, sub-cell) its coverage, its open faces and its links.
std::map<std::tuple<uint32_t, int32_t, uint32_t>, std::tuple<int32_t, uint32_t, uint32_t>> Surface(const CrowdSimulation& crowd)
{
    std::map<std::tuple<uint32_t, int32_t, uint32_t>, std::tuple<int32_t, uint32_t, uint32_t>> out;
    for (uint64_t i = 0; i < crowd.GetSegments().Count(); ++i)
        if (const GridSegment* s = crowd.GetSegments().At(i))
            for (uint32_t sub = 0; sub < kPaddedCount; ++sub)
            {
                uint32_t faces = 0, links = 0;
                for (uint32_t d = 0; d < 4; ++d)
                {
                    uint32_t face;
                    bool xFace;
                    if (GridSegment::FaceOf(sub, d, face, xFace) && s->FaceOpen(face, xFace))
                        faces |= 1u << d;
                    if (s->LinkFrom(d, sub))
                        links |= 1u << d;
                }
                if (s->coverage[sub] || faces || links)
                    out[{s->cell, int32_t(std::lround(s->origin[1])), sub}] = {s->coverage[sub], faces, links};
            }
    return out;
}
} // namespace

// From seed 27 on, three commits at a time reach the crowd in one batch, as a script's commits of
// one frame do: a part laid by one of them and taken away by a later one is gone.
TEST_F(CrowdPathIntake, CommitsUndosAndRedosSettleAsAFreshIntakeOfTheFinalNetwork)
{
    for (uint32_t seed = 21; seed <= 32; ++seed)
    {
        Reset();
        std::mt19937 rng(seed);
        const std::vector<PathPartRef> pool = RandomNetwork(seed, 16);
        std::vector<PathPartRef> laid;
        std::vector<Game::PathsLib::PathGeometryUpdatePayloadRef> batch;
        // Random commits; an undo takes a commit's parts away again and a redo lays them again.
        for (int step = 0; step < 12; ++step)
        {
            std::vector<PathPartRef> add, remove;
            for (const PathPartRef& p : pool)
            {
                const bool in = std::find(laid.begin(), laid.end(), p) != laid.end();
                if (!in && rng() % 3 == 0)
                    add.push_back(p);
                else if (in && rng() % 4 == 0)
                    remove.push_back(p);
            }
            Commit(add, remove);
            batch.push_back(Payload(add, remove, false));
            if (seed <= 26 || step % 3 == 2)
            {
                Feed(batch);
                batch.clear();
            }
            for (const PathPartRef& r : remove)
                laid.erase(std::find(laid.begin(), laid.end(), r));
            laid.insert(laid.end(), add.begin(), add.end());
            if (step % 3 == 2)
            {
                Settle();
                ExpectMarchStepsCurrent(seed * 100 + uint32_t(step));
            }
        }
        Settle();
        ExpectMarchStepsCurrent(seed * 100 + 99);
        const auto incremental = Surface(crowd());
        uint64_t segments = 0;
        for (uint64_t i = 0; i < crowd().GetSegments().Count(); ++i)
            segments += crowd().GetSegments().At(i) != nullptr;
        // The edits leave no segment entity behind: one stands for each segment there is.
        EXPECT_EQ(entities.live.size(), segments) << seed;
        EXPECT_EQ(entities.destroyedUnknown, 0u) << seed;
        Reset();
        Change(laid);
        Settle();
        uint64_t fresh = 0;
        for (uint64_t i = 0; i < crowd().GetSegments().Count(); ++i)
            fresh += crowd().GetSegments().At(i) != nullptr;
        EXPECT_EQ(segments, fresh) << seed;
        EXPECT_TRUE(incremental == Surface(crowd())) << seed;
    }
}

// The park's own kind of network: a ring of four curves with a walk beside it, committed,
// then filled into a plaza (the ring's parts removed, the plaza added) and the plaza's commit undone
// and redone. Every stage settles to the brute-force surface of its parts, and the last one as a
// fresh intake of the final network.
TEST_F(CrowdPathIntake, APlazaFillOfARingSettlesAsAFreshIntakeOfThePlaza)
{
    using namespace Game::PathsLib;
    const PathPartBuilder builder;
    PathType type = PathType::StandardDefaults();
    // Without extrusions: the builder has no resources to read their widths from.
    type.sGroundExtrusionName = SymbolHandle();
    type.sElevatedExtrusionName = SymbolHandle();
    auto arc = [&](int k) {
        const float a = float(k) * 0.5f * 3.14159265f, b = a + 0.5f * 3.14159265f;
        auto at = [](float t) { return PathsTest::P3(10.0f * std::cos(t), 0.0f, 10.0f * std::sin(t)); };
        return CreateSegmentCurve(builder, type, at(a), at(b), PathsTest::P3(std::sin(a), 0, -std::cos(a)),
                                  PathsTest::P3(-std::sin(b), 0, std::cos(b)), 4.0f, 4.0f, false, false, PathPartRef());
    };
    const std::vector<PathPartRef> ring = {arc(0), arc(1), arc(2), arc(3)};
    const PathPartRef walk = Straight(13.0f, 0.0f, 25.0f, 0.0f, 0.0f, 4.0f);
    std::vector<PathPartRef> laid = ring;
    laid.push_back(walk);
    Change(laid);
    Settle();
    CheckSurface(crowd(), laid, 118, 132);

    PathChangeListRef list = system->CreateChangeList();
    fArray<PathPartRef> added, removed;
    ASSERT_TRUE(PathEdit::TryCreatePlazaFill(builder, *list, ring[0], PathsTest::P3(0, 0, 0), added, removed));
    ASSERT_EQ(added.Count(), 1u);
    ASSERT_EQ(removed.Count(), 4u);
    ASSERT_TRUE(added[0]->IsValid(builder));
    const PathPartRef plaza = added[0];
    const std::vector<PathPartRef> filled = {plaza, walk};
    Change({plaza}, ring);
    Settle();
    CheckSurface(crowd(), filled, 118, 132);
    Change(ring, {plaza});
    Settle();
    CheckSurface(crowd(), laid, 118, 132);
    Change({plaza}, ring);
    Settle();
    const Walk w = CheckSurface(crowd(), filled, 118, 132);
    EXPECT_GT(w.subCells, 300u);
    const auto incremental = Surface(crowd());
    uint64_t segments = 0;
    for (uint64_t i = 0; i < crowd().GetSegments().Count(); ++i)
        segments += crowd().GetSegments().At(i) != nullptr;

    Reset();
    Change(filled);
    Settle();
    uint64_t fresh = 0;
    for (uint64_t i = 0; i < crowd().GetSegments().Count(); ++i)
        fresh += crowd().GetSegments().At(i) != nullptr;
    EXPECT_EQ(segments, fresh);
    EXPECT_TRUE(incremental == Surface(crowd()));
}

// The route graph follows the path system's commits, not only the ground they lay: a part that
// lays none (a join part that is not drawn posts no geometry) still becomes a node at the next
// step. A path system that goes (a loaded world replaced it) is dropped by the step, and the graph
// is not rebuilt from it again.
TEST_F(CrowdPathIntake, CommitsThatLayNoGroundRebuildTheRouteGraphAndAGonePathSystemIsDropped)
{
    RunAsMainTask(2, false, [&] {
        auto nodes = [&] {
            uint32_t n = 0;
            crowd().ReadNavGraph([&](const SimpleNavGraph& g) { n = g.NodeCount(); });
            return n;
        };
        auto step = [&] {
            crowd().Update();
            crowd().WaitForConsumers();
            crowd().WaitForRouteGraph();
        };
        Change({Rect(0.0f, 0.0f, 1.5f, 1.5f), Rect(10.0f, 0.0f, 1.5f, 1.5f)});
        step();
        step();
        EXPECT_EQ(nodes(), 2u);
        // Committed without a geometry update for the crowd.
        Commit({Rect(20.0f, 0.0f, 1.5f, 1.5f)}, {});
        EXPECT_FALSE(crowd().ArePathSectionsPending());
        step();
        step();
        EXPECT_EQ(nodes(), 3u);

        entities.system = nullptr;
        step();
        EXPECT_EQ(crowd().GetPathSystem(), nullptr);
        Commit({Rect(30.0f, 0.0f, 1.5f, 1.5f)}, {});
        step();
        step();
        EXPECT_EQ(nodes(), 3u);
    });
}

// The same fill on grounded parts over a gentle slope: the walkable surface (coverage, faces and
// links by cell and sub-cell) and the segment count are a fresh intake's. The segments' origins
// may differ: a segment keeps the level of the part that made it.
// On the steeper slope the plaza's low edge lies more than 3 m below its centre: the crowd's ground
// still follows the terrain there.
TEST_F(CrowdPathIntake, AGroundedPlazaFillOnASlopeSettlesToAFreshIntakesSurface)
{
    for (const float rise : {0.15f, 0.32f})
    {
        SCOPED_TRACE(rise);
        Reset();
        using namespace Game::PathsLib;
        auto slope = [this, rise] {
            ground.slopeMinX = -30.0f;
            ground.slopeMaxX = 40.0f;
            ground.slopeRise = rise;
        };
        slope();
        const PathPartBuilder builder(&ground, ground.terrain);
        PathType type = PathType::StandardDefaults();
        type.sGroundExtrusionName = SymbolHandle();
        type.sElevatedExtrusionName = SymbolHandle();
        auto arc = [&](int k) {
            const float a = float(k) * 0.5f * 3.14159265f, b = a + 0.5f * 3.14159265f;
            auto at = [&](float t) {
                const float x = 10.0f * std::cos(t);
                return PathsTest::P3(x, ground.HeightAt(x) + 0.4f, 10.0f * std::sin(t));
            };
            return CreateSegmentCurve(builder, type, at(a), at(b), PathsTest::P3(std::sin(a), 0, -std::cos(a)),
                                      PathsTest::P3(-std::sin(b), 0, std::cos(b)), 4.0f, 4.0f, true, true, PathPartRef());
        };
        const std::vector<PathPartRef> ring = {arc(0), arc(1), arc(2), arc(3)};
        Change(ring);
        Settle();
        PathChangeListRef list = system->CreateChangeList();
        fArray<PathPartRef> added, removed;
        ASSERT_TRUE(PathEdit::TryCreatePlazaFill(builder, *list, ring[0], PathsTest::P3(0, ground.HeightAt(0), 0), added,
                                                 removed));
        const PathPartRef plaza = added[0];
        Change({plaza}, ring);
        Settle();
        // By cell and sub-cell, whatever the segment's level.
        auto byPlace = [](const CrowdSimulation& c) {
            std::map<std::pair<uint32_t, uint32_t>, std::tuple<int32_t, uint32_t, uint32_t>> out;
            for (const auto& [key, value] : Surface(c))
                out[{std::get<0>(key), std::get<2>(key)}] = value;
            return out;
        };
        auto count = [](const CrowdSimulation& c) {
            uint64_t n = 0;
            for (uint64_t i = 0; i < c.GetSegments().Count(); ++i)
                n += c.GetSegments().At(i) != nullptr;
            return n;
        };
        const auto incremental = byPlace(crowd());
        const uint64_t segments = count(crowd());
        EXPECT_GT(incremental.size(), 300u);
        Reset();
        slope();
        Change({plaza});
        Settle();
        EXPECT_EQ(segments, count(crowd()));
        EXPECT_TRUE(incremental == byPlace(crowd()));
        // Every covered sub-cell stands on the ground (its first sample is 0.5 m from its centre).
        uint64_t onGround = 0;
        for (uint64_t i = 0; i < crowd().GetSegments().Count(); ++i)
            if (const GridSegment* seg = crowd().GetSegments().At(i))
                for (int32_t row = 1; row <= 4; ++row)
                    for (int32_t col = 1; col <= 4; ++col)
                    {
                        const uint32_t sub = GridSegment::Sub(col, row);
                        float h = 0.0f, x = 0.0f, z = 0.0f;
                        if (seg->coverage[sub] <= 0 || !seg->FirstSample(sub, h))
                            continue;
                        CrowdGrid::SubCellCentre(seg->cell, col, row, x, z);
                        EXPECT_NEAR(seg->origin[1] + h, ground.HeightAt(x), 0.5f * rise + 0.01f) << x << " " << z;
                        ++onGround;
                    }
        EXPECT_GT(onGround, 300u);
    }
}
