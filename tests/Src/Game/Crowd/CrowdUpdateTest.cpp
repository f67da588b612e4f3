// The crowd's frame with its consumer tasks: particles walk to their goals, stay on walkable
// sub-cells, arrive, and move the same with one worker and with eight; separation and the world
// going away while consumers run.
#include "tests/Src/Game/Crowd/CrowdTestWorld.h"

#include "Src/Game/Crowd/FastRandomState.h"
#include "kestro/src/core/time/fRandom.h"
#include "tests/core/tasks/TaskTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

using namespace Game::Crowd;

namespace
{
#if defined(KESTRO_TSAN)
constexpr uint32_t kWalkParticles = 120;
#else
constexpr uint32_t kWalkParticles = 500;
#endif

struct WalkResult
{
    std::vector<float> positions;  // of the particles still walking after frame 300
    std::set<EntityID> arrived;
    uint32_t particles = 0;
    uint32_t offWalkable = 0;
    uint32_t frames = 0;
};

// A consumer that starts each goal group's field late, as a worker of a loaded machine does.
void LateCrowdConsumer(void*)
{
    std::this_thread::sleep_for(std::chrono::microseconds(400));
}

// A 5 by 5 block of linked cells with a hole in the middle row; three goal types at its edges and
// the kiosk in its centre. Particles remove themselves when they arrive. Each frame waits for its
// consumers before the next, unless they are late ones: then the frames follow one another as the
// game world's do, the consumers still running.
WalkResult WalkToGoals(uint32_t workers, uint32_t particles, bool lateConsumers = false)
{
    WalkResult result;
    RunAsMainTask(workers, false, [&] {
        g_fRandomState.Reset();
        Game::FastRandomState::word.store(1u);
        CrowdTestWorld w;
        w.crowd->SetConsumerCount(workers ? workers : 1);
        if (lateConsumers)
            w.crowd->SetConsumerHook(&LateCrowdConsumer, nullptr);
        uint64_t seg[5][5];
        w.LayLinkedBlock(seg, 120, 120, 2, 1, 0x0F0Fu);
        float x0, z0;
        CrowdGrid::CellCorner(120 + 250 * 120, x0, z0);
        const EntityID goals[4] = {w.AddGoal(x0 + 10.5f, 0.0f, z0 + 10.5f, "Kiosk"),
                                   w.AddGoal(x0 + 0.5f, 0.0f, z0 + 19.5f, "Gate"),
                                   w.AddGoal(x0 + 19.5f, 0.0f, z0 + 0.5f, "Shop"),
                                   w.AddGoal(x0 + 19.5f, 0.0f, z0 + 19.5f, nullptr)};
        std::vector<EntityID> walkers;
        for (uint32_t i = 0; i < particles; ++i)
        {
            const float px = x0 + 0.3f + float((i * 7919u) % 1950u) / 100.0f;
            const float pz = z0 + 0.3f + float((i * 104729u) % 1950u) / 100.0f;
            const EntityID p = w.AddParticle(px, 0.0f, pz);
            if (w.crowd->NewParticles().count(p) == 0)
                continue;
            w.crowd->SetParticleRadius(p, i % 3 ? 0.15f : 0.35f);
            w.goals.SetParticleGoal(p, goals[i % 4]);
            walkers.push_back(p);
        }
        w.DropMessages();
        result.particles = uint32_t(walkers.size());
        const GridSegmentTable& table = w.crowd->GetSegments();
        for (uint32_t frame = 1; frame <= 1500 && result.arrived.size() < walkers.size(); ++frame)
        {
            w.crowd->SetFrameStep(0.033f, 1.0f);
            w.crowd->Update();
            if (!lateConsumers)
                w.crowd->WaitForConsumers();
            for (const auto* m : w.Posted<CrowdParticleArrivedAtDestinationMessage>())
                result.arrived.insert(m->particle);
            w.DropMessages();
            for (EntityID p : result.arrived)
                if (w.crowd->GridParticles().count(p))
                    w.crowd->RemoveParticle(p);
            for (const auto& entry : w.crowd->GridParticles())
            {
                const CrowdParticleRecord& r = entry.second;
                const GridSegment* s = table.At(r.segment);
                if (!s || !s->Walkable(GridSegment::Sub(int32_t(r.position[0]), int32_t(r.position[1]))))
                    ++result.offWalkable;
            }
            if (frame == 300)
                for (const auto& entry : w.crowd->GridParticles())
                {
                    result.positions.push_back(entry.second.position[0]);
                    result.positions.push_back(entry.second.position[1]);
                    result.positions.push_back(float(entry.second.segment));
                }
            result.frames = frame;
        }
    });
    return result;
}
} // namespace

TEST(CrowdUpdate, ParticlesSentToTheirGoalsAllArriveOnWalkableGroundAndMoveAlikeOnOneAndEightWorkers)
{
    const WalkResult one = WalkToGoals(1, kWalkParticles);
    EXPECT_GT(one.particles, kWalkParticles * 9 / 10);
    EXPECT_EQ(one.arrived.size(), one.particles) << "after " << one.frames << " frames";
    EXPECT_EQ(one.offWalkable, 0u);
    const WalkResult eight = WalkToGoals(8, kWalkParticles);
    EXPECT_EQ(eight.arrived.size(), eight.particles);
    EXPECT_EQ(eight.offWalkable, 0u);
    ASSERT_EQ(one.positions.size(), eight.positions.size());
    EXPECT_FALSE(one.positions.empty());
    for (size_t i = 0; i < one.positions.size(); ++i)
        ASSERT_EQ(one.positions[i], eight.positions[i]) << i;
}

// Consumers that end after the frame that handed them out delay nothing: the next frame's main
// part takes their fields, and the particles walk exactly as with consumers that end at once.
TEST(CrowdUpdate, ParticlesMoveTheSameWhenTheConsumersOfAFrameEndLate)
{
    const WalkResult prompt = WalkToGoals(1, kWalkParticles);
    const WalkResult late = WalkToGoals(4, kWalkParticles, true);
    EXPECT_EQ(late.arrived, prompt.arrived);
    EXPECT_EQ(late.frames, prompt.frames);
    ASSERT_EQ(late.positions.size(), prompt.positions.size());
    EXPECT_FALSE(late.positions.empty());
    for (size_t i = 0; i < late.positions.size(); ++i)
        ASSERT_EQ(late.positions[i], prompt.positions[i]) << i;
}

TEST(CrowdUpdate, SeparationPushesApartWithinTheSubCellAndMarksHeadOnPairs)
{
    CrowdTestWorld w;
    const uint64_t seg = w.LaySegment(124, 124, 0.0f);  // near the camera (none: the origin)
    float x0, z0;
    CrowdGrid::CellCorner(124 + 250 * 124, x0, z0);
    const EntityID goal = w.AddGoal(x0 + 3.5f, 0.0f, z0 + 3.5f, "Kiosk");
    const EntityID a = w.AddParticle(x0 + 1.45f, 0.0f, z0 + 1.5f);
    const EntityID b = w.AddParticle(x0 + 1.55f, 0.0f, z0 + 1.5f);
    w.crowd->SetParticleRadius(a, 0.35f);
    w.crowd->SetParticleRadius(b, 0.35f);
    w.goals.SetParticleGoal(a, goal);
    w.goals.SetParticleGoal(b, goal);
    w.crowd->SetFrameStep(0.0f, 1.0f);  // no movement: the separation is called by hand
    w.crowd->Update();
    auto& grid = const_cast<std::map<EntityID, CrowdParticleRecord>&>(w.crowd->GridParticles());
    CrowdParticleRecord& ra = grid.at(a);
    CrowdParticleRecord& rb = grid.at(b);
    ra.velocity[0] = 1.0f;
    rb.velocity[0] = -1.0f;
    w.crowd->SeparateParticles();
    EXPECT_LT(ra.position[0], 1.45f + 1.0f);
    EXPECT_GT(rb.position[0] - ra.position[0], 0.1f);
    for (const CrowdParticleRecord* r : {&ra, &rb})
    {
        EXPECT_EQ(int32_t(r->position[0]), 2) << "stays in its sub-cell";
        EXPECT_EQ(int32_t(r->position[1]), 2);
        EXPECT_EQ(r->avoiding, 1u);
        EXPECT_EQ(r->segment, seg);
    }
    EXPECT_LT(ra.avoidance[0], 0.0f);  // away from the midpoint
    EXPECT_GT(rb.avoidance[0], 0.0f);
    // A crowded sub-cell shrinks their radii to nothing.
    GridSegment* s = const_cast<GridSegment*>(w.crowd->GetSegments().At(seg));
    s->density[GridSegment::Sub(2, 2)] = 6.5f;
    const float before = rb.position[0] - ra.position[0];
    w.crowd->SeparateParticles();
    EXPECT_FLOAT_EQ(rb.position[0] - ra.position[0], before);
}

// The separation walks only the pairs near enough to touch; it must push and draw exactly as the
// walk over every ordered pair does, in a crowd dense enough that pushes chain through neighbours,
// with radii of all sizes (a negative one reaches as far as its size) and some on a raised level;
// and in a crowd packed so tight that the density scales some radii to nothing.
TEST(CrowdUpdate, SeparationByCellsPushesAndDrawsAsEveryPairDoes)
{
    struct Outcome
    {
        std::vector<float> values;
        uint32_t avoiding = 0;
    };
    auto separate = [](bool byCells, int count) {
        g_fRandomState.Reset();
        Game::FastRandomState::word.store(1u);
        CrowdTestWorld w;
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t c = 0; c < 3; ++c)
                w.LaySegment(123 + c, 123 + r, (r == 2 && c == 2) ? 0.4f : 0.0f);
        float x0, z0;
        CrowdGrid::CellCorner(123 + kGridCellsPerSide * 123, x0, z0);
        const EntityID goal = w.AddGoal(x0 + 6.0f, 0.0f, z0 + 6.0f, "Kiosk");
        std::mt19937 rng(17);
        std::uniform_real_distribution<float> u(0.05f, 11.95f), radius(0.05f, 0.6f), v(-1.0f, 1.0f);
        std::vector<EntityID> particles;
        for (int i = 0; i < count; ++i)
        {
            const float x = u(rng), z = u(rng);
            particles.push_back(w.AddParticle(x0 + x, x > 8.0f && z > 8.0f ? 0.4f : 0.0f, z0 + z));
            w.crowd->SetParticleRadius(particles.back(), i == 7 ? -0.9f : radius(rng));
            w.goals.SetParticleGoal(particles.back(), goal);
        }
        w.crowd->SetFrameStep(0.0f, 1.0f);  // no movement: the separation is called by hand
        w.crowd->Update();
        w.crowd->separationByCells = byCells;
        auto& grid = const_cast<std::map<EntityID, CrowdParticleRecord>&>(w.crowd->GridParticles());
        std::mt19937 vr(3);
        for (auto& [id, p] : grid)
        {
            p.velocity[0] = v(vr);
            p.velocity[1] = v(vr);
        }
        Outcome out;
        for (int round = 0; round < 3; ++round)
            w.crowd->SeparateParticles();
        for (const auto& [id, p] : grid)
        {
            out.values.insert(out.values.end(), {p.position[0], p.position[1], p.avoidance[0], p.avoidance[1]});
            out.avoiding += p.avoiding;
        }
        return out;
    };
    // The packed crowd pushes seldom: most of its radii are scaled to nothing.
    const struct
    {
        int count;
        uint32_t leastAvoiding;
    } crowds[] = {{400, 21}, {1600, 1}};
    for (const auto& crowd : crowds)
    {
        SCOPED_TRACE(crowd.count);
        const Outcome cells = separate(true, crowd.count), pairs = separate(false, crowd.count);
        EXPECT_GE(pairs.avoiding, crowd.leastAvoiding) << "the crowd is dense enough to push";
        EXPECT_EQ(cells.avoiding, pairs.avoiding);
        ASSERT_EQ(cells.values.size(), pairs.values.size());
        size_t differ = 0;
        for (size_t i = 0; i < cells.values.size(); ++i)
            differ += std::memcmp(&cells.values[i], &pairs.values[i], sizeof(float)) != 0;
        EXPECT_EQ(differ, 0u);
    }
}

TEST(CrowdUpdate, EveryFrameRunsTheMainPartAndTheCrowdCanGoWhileConsumersRun)
{
    for (int round = 0; round < 4; ++round)
        RunAsMainTask(4, false, [&] {
            auto w = std::make_unique<CrowdTestWorld>();
            w->crowd->SetConsumerCount(4);
            for (int32_t c = 0; c < 6; ++c)
                for (int32_t r = 0; r < 6; ++r)
                    w->LaySegment(20 + c, 20 + r, 0.0f);
            float x0, z0;
            CrowdGrid::CellCorner(20 + 250 * 20, x0, z0);
            std::vector<EntityID> goals;
            for (int g = 0; g < 12; ++g)
                goals.push_back(w->AddGoal(x0 + 0.5f + float(g * 2), 0.0f, z0 + 0.5f, nullptr));
            for (int i = 0; i < 60; ++i)
            {
                const EntityID p = w->AddParticle(x0 + 0.5f + float(i % 24), 0.0f, z0 + 20.5f);
                w->goals.SetParticleGoal(p, goals[size_t(i) % goals.size()]);
            }
            w->crowd->Update();  // hands the twelve groups out
            w->crowd->Update();
            EXPECT_EQ(w->crowd->Counters().mainParts.load(), 2u);
            if (round % 2)
                w->crowd->WaitForConsumers();
            w.reset();  // the crowd waits for whatever consumers still run
        });
}

namespace
{
// Every face and link speed and cost of every segment after each frame of a walk across a 4 by 4
// block of linked cells, while a discomfort disc comes and goes on a corner nobody walks on. With
// `computeAll` every segment's quiet memo is dropped before each frame, so each one is computed.
std::vector<std::vector<float>> QuietCornerWalk(bool computeAll)
{
    std::vector<std::vector<float>> frames;
    RunAsMainTask(1, false, [&] {
        g_fRandomState.Reset();
        Game::FastRandomState::word.store(1u);
        CrowdTestWorld w;
        uint64_t seg[4][4];
        w.LayLinkedBlock(seg, 60, 60, 1, 2, 0x0F0Fu);
        float x0, z0;
        CrowdGrid::CellCorner(60 + 250 * 60, x0, z0);
        const EntityID gate = w.AddGoal(x0 + 15.5f, 0.0f, z0 + 15.5f, "Gate");
        for (uint32_t i = 0; i < 6; ++i)
        {
            const EntityID p = w.AddParticle(x0 + 0.5f + float(i % 2), 0.0f, z0 + 0.5f + float(i) * 2.0f);
            w.goals.SetParticleGoal(p, gate);
        }
        const fVector3 disc(x0 + 14.0f, 0.0f, z0 + 2.0f);
        const GridSegmentTable& table = w.crowd->GetSegments();
        for (uint32_t frame = 1; frame <= 240; ++frame)
        {
            if (frame == 60 || frame == 150)
                w.crowd->AddDiscomfortDisc(disc, 1.5f, 0.75f, true);
            if (frame == 100 || frame == 200)
                w.crowd->AddDiscomfortDisc(disc, 1.5f, 0.75f, false);
            if (computeAll)
                for (uint64_t i = 0; i < table.Count(); ++i)
                    if (GridSegment* s = table.At(i))
                        s->quietMemo = false;
            w.crowd->SetFrameStep(0.033f, 1.0f);
            w.crowd->Update();
            w.crowd->WaitForConsumers();
            w.DropMessages();
            std::vector<float> values;
            for (uint64_t i = 0; i < table.Count(); ++i)
                if (const GridSegment* s = table.At(i))
                {
                    for (const float* a : {s->speedPosX, s->speedNegX, s->costPosX, s->costNegX, s->speedPosZ,
                                           s->speedNegZ, s->costPosZ, s->costNegZ})
                        values.insert(values.end(), a, a + kFaceCount);
                    for (const GridSegmentLinkMap& map : s->links)
                        map.ForEach([&](uint32_t, const GridSegmentLink& link) {
                            values.push_back(link.speed);
                            values.push_back(link.cost);
                        });
                }
            values.push_back(float(w.crowd->GridParticles().size()));
            frames.push_back(std::move(values));
        }
    });
    return frames;
}
} // namespace

// Segments with no flow on them or their link targets keep the speeds and costs of their last
// computation: each frame must leave the values that computing every segment gives, while
// walkers come near such segments and leave them and a discomfort disc changes one of them.
TEST(CrowdUpdate, QuietSegmentsKeepTheSpeedsAndCostsThatComputingEverySegmentGives)
{
    const auto all = QuietCornerWalk(true);
    const auto kept = QuietCornerWalk(false);
    ASSERT_EQ(all.size(), kept.size());
    uint32_t framesWithWalkers = 0;
    for (size_t f = 0; f < all.size(); ++f)
    {
        ASSERT_EQ(all[f].size(), kept[f].size()) << "frame " << f + 1;
        ASSERT_EQ(std::memcmp(all[f].data(), kept[f].data(), all[f].size() * sizeof(float)), 0) << "frame " << f + 1;
        framesWithWalkers += all[f].back() > 0.0f ? 1 : 0;
    }
    EXPECT_GT(framesWithWalkers, 100u);
}
