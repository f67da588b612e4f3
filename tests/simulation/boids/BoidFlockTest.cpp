// Flocks in a headless world: spawns, the grid against a full scan, steering rules, landing and
// take-off, flee spheres, and probes in flight while flocks are removed, extended or shut down.
#include "simulation/SimulationTestWorld.h"

#include "kestro/src/core/kestromath/fMathsRandom.h"
#include "simulation/boids/BoidGridSearch.h"
#include "tests/core/tasks/TaskTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

namespace
{
const char* const kGround[] = {"Ground"};
const char* const kGroundAndUnknown[] = {"Ground", "NoSuchLayer"};

// The layer arrays this spec points to are static, so the pointers stay good after the spec is
// returned or copied. Fish get MaxLanded 0, which is why RunMixedFlocks can demand that no fish
// lands; insects fly at half the speed of the others.
BoidFlockSpec MakeSpec(BoidFlockType type, uint16_t count)
{
    BoidFlockSpec s{};
    s.FlyAnimation = "fly";
    s.GlideAnimation = "glide";
    s.LandAnimation = "land";
    s.LandedAnimation = "landed";
    s.TakeOffAnimation = "takeoff";
    s.Extents[0] = 20.0f;
    s.Extents[1] = 10.0f;
    s.Extents[2] = 20.0f;
    s.BoidCount = count;
    s.MaxLanded = type == Fish ? 0 : 8;
    s.Type = type;
    // The distance is stored squared: 16 means neighbours within 4 units.
    s.NeighbourDistanceSq = 16.0f;
    s.GlideAngle = 0.3f;
    s.MaxSpeed = type == Insect ? 3.0f : 6.0f;
    s.Acceleration = 12.0f;
    s.MaxTurnRate = 2.0f;
    s.ContainWeight = 2.0f;
    s.SeparationWeight = 1.0f;
    s.AlignmentWeight = 0.5f;
    s.CohesionWeight = 0.5f;
    s.ProbeRate = 0.25f;
    s.LandingHeight = 0.1f;
    s.ProbeLayerNames = kGround;
    s.ProbeLayerCount = 1;
    s.LandingLayerNames = kGroundAndUnknown;
    s.LandingLayerCount = 2;
    s.UseProbes = 1;
    s.UseGrid = 1;
    s.GridCellTarget = 64;
    return s;
}

struct BoidFixture : ::testing::Test
{
    SimulationTestWorld world;

    // Adds a transform at `at` only if e has none, so a test may place the entity first. An ASSERT
    // that fails here ends this helper, and the calling test carries on.
    void AddFlock(EntityID e, const BoidFlockSpec& spec, const fTransformQ& at = {fQuaternion::Identity(),
                                                                                  fVector3(0.0f, 0.0f, 0.0f)})
    {
        if (!world.transforms.GetLocalTransform(e))
        {
            ASSERT_TRUE(world.AddTransform(e, at));
        }
        ASSERT_TRUE(world.Add(world.boids, e, spec));
    }
    fVector4 Position(EntityID e) { return fVector4(world.transforms.GetLocalTransform(e)->position.m); }
    void Frames(int n, float dt = 1.0f / 30.0f)
    {
        world.boids.SetFrameTimes(dt, dt, 0, 0);
        for (int i = 0; i < n; ++i)
            world.boids.RunFrame();
    }
};
} // namespace

TEST_F(BoidFixture, SpawnsDrawTheMathsGeneratorInTheFlockBox)
{
    // The spawn positions come from this shared generator, so it is seeded right before the flock
    // is added; a draw in between would shift the golden values.
    fMathsRandomSeed.store(1u);
    AddFlock(1, MakeSpec(Fish, 2));
    const BoidFlockData* flock = world.boids.FindFlock(1, Fish);
    ASSERT_NE(flock, nullptr);
    ASSERT_EQ(flock->Boids.Count(), 2u);
    const float golden[2][3] = {{-9.998741149902344f, -4.842525482177734f, 2.3280820846557617f},
                                {-8.567626953125f, 0.5848836898803711f, -6.528515815734863f}};
    // The box here is (20, 10, 20), twice as large on each axis, so the first x of -9.99874
    // becomes -19.99748, still inside -20.
    const float scale[3] = {2.0f, 2.0f, 2.0f};  // the golden values were made for extents (10, 5, 10)
    for (int b = 0; b < 2; ++b)
        for (int a = 0; a < 3; ++a)
            EXPECT_FLOAT_EQ(Position(flock->Boids[b].Entity)[a], golden[b][a] * scale[a]);
    EXPECT_EQ(flock->LandingLayers, 1u) << "an unknown layer name adds no bit";
}

TEST_F(BoidFixture, TheGridFindsTheNeighboursOfAFullScan)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-25.0f, 25.0f);
    for (uint16_t target : {1, 8, 64, 4000})
    {
        BoidFlockData flock;
        flock.Extents = fVector3(20.0f, 10.0f, 20.0f);
        flock.NeighbourDistanceSq = 9.0f;
        flock.UseGrid = 1;
        flock.GridCellTarget = target;
        const uint32_t n = 400;
        std::vector<fVector4> pos(n), fwd(n);
        std::vector<uint8_t> present(n, 1);
        for (uint32_t i = 0; i < n; ++i)
        {
            Boid b;
            // Ids are index + 1, so the sort below can turn an id back into its boid's index with
            // l - 1.
            b.Entity = i + 1;
            flock.Boids.PushBack(b);
            // x and z reach 25 while the box ends at 20, so some boids lie outside it and have to
            // be found through the border cells they are clamped into. y stays within 25 * 0.4 =
            // 10, the box's own limit.
            pos[i] = fVector4(u(rng), u(rng) * 0.4f, u(rng), 0.0f);
            fwd[i] = fVector4(fSafeNormalise(fVector3(u(rng), u(rng), u(rng))).m);
        }
        BoidGridSearch::Rebuild(flock, pos.data(), present.data());
        ASSERT_GT(flock.Grid.CellCount, 0u);
        // This flock never gets a Rebuild, so its searches have no grid to use and give the
        // reference answer, in boid order.
        BoidFlockData scan;
        scan.Boids = flock.Boids;
        scan.NeighbourDistanceSq = flock.NeighbourDistanceSq;
        for (uint32_t i = 0; i < n; ++i)
        {
            flock.Neighbours.Clear();
            scan.Neighbours.Clear();
            BoidGridSearch::FindNeighbours(flock, i, pos.data(), fwd.data(), present.data());
            BoidGridSearch::FindNeighbours(scan, i, pos.data(), fwd.data(), present.data());
            std::set<EntityID> a(flock.Neighbours.begin(), flock.Neighbours.end()),
                b(scan.Neighbours.begin(), scan.Neighbours.end());
            ASSERT_EQ(a, b) << "boid " << i << " cell target " << target;
            // Visiting order: the block's cells in index order, each cell's boids in boid order.
            std::vector<EntityID> expected(scan.Neighbours.begin(), scan.Neighbours.end());
            // The sort must be stable: the scan lists boids in index order, and boids of one cell
            // must keep it. Ids 3, 7 and 9 in cells 5, 2 and 5 become 7, 3, 9.
            std::stable_sort(expected.begin(), expected.end(), [&](EntityID l, EntityID r) {
                return flock.Grid.CellOf[l - 1] < flock.Grid.CellOf[r - 1];
            });
            ASSERT_EQ(std::vector<EntityID>(flock.Neighbours.begin(), flock.Neighbours.end()), expected)
                << "boid " << i << " cell target " << target;
        }
        // A step moves boids after the rebuild; they keep their cells until the next one, and the
        // search measures them where they are now. Moves that stay in the cell keep the grid exact.
        const BoidGrid& g = flock.Grid;
        // Works out a cell index as x + y * CellsX + z * CellsX * CellsY. With origin 20 and cell
        // size 5, x = -7 gives 13 / 5 = 2.6, so column 2. The clamp comes before the cast because
        // converting a negative float to an unsigned integer is undefined.
        auto cellOf = [&](const fVector4& p) {
            uint64_t c = 0, stride = 1;
            const float origin[3] = {g.Origin.X(), g.Origin.Y(), g.Origin.Z()};
            const float size[3] = {g.CellSize.X(), g.CellSize.Y(), g.CellSize.Z()};
            const float top[3] = {g.MaxCellIndex.X(), g.MaxCellIndex.Y(), g.MaxCellIndex.Z()};
            const uint64_t cells[3] = {g.CellsX, g.CellsY, g.CellsZ};
            for (int a = 0; a < 3; ++a)
            {
                c += uint64_t(std::clamp((origin[a] + p[a]) / size[a], 0.0f, top[a])) * stride;
                stride *= cells[a];
            }
            return c;
        };
        std::uniform_real_distribution<float> nudge(-0.8f, 0.8f);
        uint32_t moved = 0;
        for (uint32_t i = 0; i < n; i += 2)
        {
            const fVector4 to(pos[i][0] + nudge(rng), pos[i][1] + nudge(rng), pos[i][2] + nudge(rng), 0.0f);
            // A boid that would cross into another cell stays put: CellOf keeps the old cell until
            // the next rebuild, and a search near the new place could miss it.
            if (cellOf(to) != flock.Grid.CellOf[i])
                continue;
            pos[i] = to;
            BoidGridSearch::Moved(flock, i, to);
            ++moved;
        }
        // 200 boids were tried, so more than half of them must have moved; with fewer, the second
        // comparison would prove little.
        ASSERT_GT(moved, n / 4);
        for (uint32_t i = 0; i < n; ++i)
        {
            flock.Neighbours.Clear();
            scan.Neighbours.Clear();
            BoidGridSearch::FindNeighbours(flock, i, pos.data(), fwd.data(), present.data());
            BoidGridSearch::FindNeighbours(scan, i, pos.data(), fwd.data(), present.data());
            std::set<EntityID> a(flock.Neighbours.begin(), flock.Neighbours.end()),
                b(scan.Neighbours.begin(), scan.Neighbours.end());
            ASSERT_EQ(a, b) << "after moves: boid " << i << " cell target " << target;
        }
    }
}

TEST_F(BoidFixture, BadSizesMakeNoGridAndBadRatesAreClamped)
{
    // ex is used for all three extents, and only the first row is a usable box. At 1e30 the
    // product of the extents overflows a float. A refused layout shows as CellCount 0, not as an
    // error.
    struct Case
    {
        float ex, distSq;
        uint16_t target;
        bool grid;
    } cases[] = {{20.0f, 9.0f, 64, true},     {-1.0f, 9.0f, 64, false}, {NAN, 9.0f, 64, false},
                 {INFINITY, 9.0f, 64, false}, {20.0f, NAN, 64, false},  {1e30f, 0.0f, 65535, false},
                 {0.0f, 0.0f, 64, false}};
    for (const Case& c : cases)
    {
        BoidFlockData flock;
        flock.Extents = fVector3(c.ex, c.ex, c.ex);
        flock.NeighbourDistanceSq = c.distSq;
        flock.GridCellTarget = c.target;
        BoidGridSearch::LayOut(flock);
        EXPECT_EQ(flock.Grid.CellCount > 0, c.grid) << c.ex << " " << c.distSq;
        EXPECT_LE(flock.Grid.CellCount, BoidGridSearch::kMaxCells);
    }
    for (float rate : {-1.0f, NAN, 1e30f, 0.5f})
    {
        BoidFlockSpec spec = MakeSpec(Fish, 4);
        spec.ProbeRate = rate;
        // The NaN test comes first because both comparisons are false for NaN, which would give it
        // the id of rate 0.5. The ids are 12, 11, 13 and 14 in loop order, so no entity gets two
        // flocks.
        const EntityID e = 10 + EntityID(std::isnan(rate) ? 1 : rate < 0 ? 2 : rate > 1 ? 3 : 4);
        AddFlock(e, spec);
        const BoidFlockData* flock = world.boids.FindFlock(e, Fish);
        EXPECT_LE(flock->ProbeCapacity, 5u);
        // NaN fails both comparisons, so these two lines also prove that it was replaced.
        EXPECT_GE(flock->ProbeRate, 0.0f);
        EXPECT_LE(flock->ProbeRate, 1.0f);
    }
}

TEST_F(BoidFixture, SeparationOfCoincidentBoidsPushesAlongZ)
{
    FishSimulation sim;
    // The same transform is passed twice, so the offset between the boids is zero and has no
    // direction to normalise. The push must then come from a fixed axis and stay finite.
    const fTransformQ t{fQuaternion::Identity(), fVector3(1.0f, 2.0f, 3.0f)};
    const fVector4 s = sim.Separate(t, t, 2.0f * 0.2f);
    EXPECT_FLOAT_EQ(s.X(), 0.0f);
    EXPECT_FLOAT_EQ(s.Z(), 4000.0f);
}

TEST_F(BoidFixture, AFishLeavingItsBoxIsPutBackInside)
{
    FishSimulation sim;
    BoidFlockData flock;
    flock.Extents = fVector3(5.0f, 5.0f, 5.0f);
    flock.MaxSpeed = 2.0f;
    // The start is 0.01 inside the wall at z = 5. A step of 0.1 s at MaxSpeed 2 could reach 5.19,
    // so the expected 4.99 means the fish ended the step within the box.
    fTransformQ t{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 4.99f)};
    Boid b;
    sim.Integrate(t, b, flock, fVector4(0.0f, 0.0f, 0.0f, 0.0f), 0.1f);
    EXPECT_FLOAT_EQ(t.position.Z(), 4.99f);
}

TEST_F(BoidFixture, FlocksWithoutBoidsOrTypesOutOfRange)
{
    // An empty flock is valid: it is stored, counted and stepped, and has no probes in flight.
    BoidFlockSpec none = MakeSpec(Insect, 0);
    AddFlock(5, none);
    BoidFlockSpec bad = MakeSpec(Insect, 3);
    bad.Type = 3;
    ASSERT_TRUE(world.AddTransform(6, {fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)}));
    fStringA error;
    EXPECT_FALSE(world.Add(world.boids, 6, bad, &error));
    EXPECT_FALSE(error.IsEmpty());
    Frames(3);
    EXPECT_EQ(world.boids.FindFlock(5, Insect)->ProbesInFlight, 0u);
    // Entity 77 has no flock, so this removal must leave the flock of entity 5 alone.
    world.boids.RemoveComponentFromEntities([] {
        fLiteArray<EntityID> l;
        l.PushBack(77);
        return l;
    }());
    EXPECT_EQ(world.boids.FlockCount(Insect), 1u);
}

TEST_F(BoidFixture, APerchedBirdTakesOffWhenAFleeSphereComesNear)
{
    BoidFlockSpec spec = MakeSpec(Bird, 1);
    spec.UseProbes = 1;
    AddFlock(1, spec);
    BoidFlockData* flock = world.boids.FindFlock(1, Bird);
    Boid& bird = flock->Boids[0];
    // The landing is set up by hand. State and LandingBoids must change together, since the list
    // holds the indices of boids that are not Flying. The 8 second timer outlasts the 4 frames run
    // here (about 0.13 s), so the take-off cannot come from the timer.
    bird.State = Landed;
    bird.Timer = 8.0f;
    flock->LandingBoids.PushBack(0);
    ASSERT_TRUE(world.AddTransform(50, {fQuaternion::Identity(), fVector3(100.0f, 0.0f, 0.0f)}));
    ASSERT_TRUE(world.Add(world.fleeSpheres, 50, 1.0f));
    Frames(2);
    EXPECT_EQ(bird.State, Landed) << "a sphere out of range leaves it perched";
    // The sphere goes from x = 100 to one unit beside the bird, whose x is at most 20: a jump of
    // at least 79 units between two frames, which throws the predicted centre far off.
    world.transforms.SetLocalPosition(
        50, fVector3(world.transforms.GetLocalTransform(bird.Entity)->position.m + fVector3(1.0f, 0.0f, 0.0f).m));
    Frames(1);
    EXPECT_EQ(bird.State, Landed) << "a sphere's jump overshoots its predicted centre";
    // The sphere has not moved since the last frame, so the prediction now falls where it stands
    // and the bird reacts.
    Frames(1);
    EXPECT_EQ(bird.State, TakingOff);
    EXPECT_FLOAT_EQ(bird.Speed, 0.01f) << "the take-off speed, before a step accelerates it";
}

namespace
{
// Three flocks with probes and a flee sphere circling low, run on `workers` workers.
void RunMixedFlocks(uint32_t workers, int frames)
{
    // The world is built and torn down inside the main task. Landings, take-offs and scares are
    // changes between two frames, so states and timers are copied before each step and compared
    // after it.
    RunAsMainTask(workers, false, [&] {
        SimulationTestWorld world;
        world.boids.SetFrameTimes(1.0f / 30.0f, 1.0f / 30.0f, 0, 0);
        const fTransformQ origin{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
        for (EntityID e : {1, 2, 3})
            ASSERT_TRUE(world.AddTransform(e, origin));
        ASSERT_TRUE(world.Add(world.boids, 1, MakeSpec(Bird, 24)));
        ASSERT_TRUE(world.Add(world.boids, 2, MakeSpec(Fish, 40)));
        ASSERT_TRUE(world.Add(world.boids, 3, MakeSpec(Insect, 24)));
        ASSERT_TRUE(world.AddTransform(9, origin));
        ASSERT_TRUE(world.Add(world.fleeSpheres, 9, 2.0f));
        // Taken after the last Add and kept for the whole run, which works because no flock is
        // added or removed from here on.
        BoidFlockData* birds = world.boids.FindFlock(1, Bird);
        BoidFlockData* fish = world.boids.FindFlock(2, Fish);
        BoidFlockData* insects = world.boids.FindFlock(3, Insect);
        int landed[3] = {}, tookOff[3] = {}, fled = 0;
        std::vector<BoidState> before[3];
        for (int f = 0; f < frames; ++f)
        {
            const float a = float(f) * 0.01f;
            // The sphere circles at radius 15, 2.5 above the floor of the box at y = -10. At 0.01
            // radians a frame a lap takes about 628 frames, so 10000 frames make nearly 16 laps.
            world.transforms.SetLocalPosition(9, fVector3(15.0f * std::cos(a), -7.5f, 15.0f * std::sin(a)));
            BoidFlockData* flocks[3] = {birds, fish, insects};
            for (int k = 0; k < 3; ++k)
            {
                before[k].clear();
                for (const Boid& b : flocks[k]->Boids)
                    before[k].push_back(b.State);
            }
            std::vector<float> timers;
            for (const Boid& b : birds->Boids)
                timers.push_back(b.Timer);
            world.boids.RunFrame();
            for (int k = 0; k < 3; ++k)
                for (size_t i = 0; i < flocks[k]->Boids.Count(); ++i)
                {
                    const BoidState now = flocks[k]->Boids[i].State;
                    landed[k] += before[k][i] != Landed && now == Landed;
                    tookOff[k] += before[k][i] == Landed && now != Landed;
                    // A bird that leaves with more than one frame on its timer was scared off,
                    // since the timer could not run out in this step. With 5 s left it counts as
                    // fled, with 0.02 s it does not.
                    fled += k == 0 && before[k][i] == Landed && now == TakingOff && timers[i] > 1.0f / 30.0f;
                }
            for (const Boid& b : fish->Boids)
            {
                const fVector4 p(world.transforms.GetLocalTransform(b.Entity)->position.m);
                for (int ax = 0; ax < 3; ++ax)
                    ASSERT_LE(std::fabs(p[ax]), fish->Extents[ax]) << "frame " << f;
            }
            for (BoidFlockData* flock : flocks)
                for (uint32_t i : flock->LandingBoids)
                    ASSERT_NE(flock->Boids[i].State, Flying);
        }
        EXPECT_GT(landed[0], 0);
        EXPECT_GT(tookOff[0], 0);
        EXPECT_GT(landed[2], 0);
        EXPECT_GT(tookOff[2], 0);
        EXPECT_EQ(landed[1], 0);
        EXPECT_GT(fled, 0) << "the sphere scatters perched birds";
        EXPECT_GT(world.animations.Plays("landed"), 0);
    });
}
} // namespace

TEST(BoidFlocks, BirdsFishAndInsectsRunWithOneWorker) { RunMixedFlocks(1, 10000); }

TEST(BoidFlocks, BirdsFishAndInsectsRunWithEightWorkers) { RunMixedFlocks(8, 10000); }

// Probes stay in flight across removal, re-addition and shutdown; every record they write
// must outlive them (asan and tsan builds check this).
TEST(BoidFlocks, ProbesInFlightSurviveRemovalReadditionAndUnload)
{
    RunAsMainTask(4, false, [] {
        SimulationTestWorld world;
        // Slows the probes down so that they are likely to be still running when the next change
        // to the flocks comes.
        world.probes.dawdleMicroseconds = 300;
        world.boids.SetFrameTimes(1.0f / 30.0f, 1.0f / 30.0f, 0, 0);
        const fTransformQ origin{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
        BoidFlockSpec spec = MakeSpec(Fish, 16);
        spec.ProbeRate = 1.0f;
        for (EntityID e : {1, 2, 3})
        {
            ASSERT_TRUE(world.AddTransform(e, origin));
            ASSERT_TRUE(world.Add(world.boids, e, spec));
        }
        world.boids.RunFrame();
        // Removal while flock 1's probes run.
        world.boids.RemoveComponentFromEntities([] {
            fLiteArray<EntityID> l;
            l.PushBack(1);
            return l;
        }());
        // A second addition while flock 2's probes run: fresh records, the counter untouched.
        ASSERT_TRUE(world.Add(world.boids, 2, spec));
        // Adding to an entity that has a flock extends that flock: 16 + 16 = 32 boids, and no new
        // flock in the count below.
        EXPECT_EQ(world.boids.FindFlock(2, Fish)->Boids.Count(), 32u);
        world.boids.RunFrame();
        world.boids.RunFrame();
        EXPECT_EQ(world.boids.FlockCount(Fish), 2u);
        // Unload with probes in flight.
        world.boids.Shutdown();
        EXPECT_EQ(world.boids.RetiredProbeSets(), 0u);
    });
}

TEST_F(BoidFixture, BoidsWithoutTransformsAreSkippedUntilTheyExist)
{
    // Boid entities are now queued and have no transform until CreateQueued, so the first three
    // frames step a flock whose boids have no place yet.
    world.createAtOnce = false;
    AddFlock(1, MakeSpec(Insect, 5));
    Frames(3);
    world.CreateQueued();
    const BoidFlockData* flock = world.boids.FindFlock(1, Insect);
    const fVector4 start = Position(flock->Boids[0].Entity);
    Frames(3);
    EXPECT_GT(fLane::LengthSq3(Position(flock->Boids[0].Entity).m - start.m), 0.01f);
}

TEST(BoidFlocks, TheBoidInfoScreenLivesUntilShutdownAndShowsNoContent)
{
    // Compares addresses without reading through the pointer, so it may still be asked about the
    // screen after Shutdown has let go of it.
    auto registered = [](const DebugScreen* screen) {
        bool found = false;
        DebugScreen::ForEach([&](DebugScreen* s) { found |= s == screen; });
        return found;
    };
    BoidFlockManager manager;
    DebugContainerScreen* screen = manager.DebugInfoScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(registered(screen));
    EXPECT_STREQ(screen->GetName().CStr(), "Boid Info");
    EXPECT_EQ(screen->GetPageCount(), 0u);
    ASSERT_EQ(screen->Container()->Count(), 1u);
    DebugTabValue* value = screen->Container()->At(0);
    EXPECT_STREQ(value->GetName().CStr(), "BoidFlockManager");
    EXPECT_STREQ(value->GetTypeName().CStr(), "IDEBUGVALUE");
    EXPECT_EQ(value->GetTabCount(), 0u);

    manager.Shutdown();
    EXPECT_EQ(manager.DebugInfoScreen(), nullptr);
    EXPECT_FALSE(registered(screen));
}
