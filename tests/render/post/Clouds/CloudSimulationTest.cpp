// The clouds' simulation without a device: the ellipsoids' drift, growth, shrinking and respawn,
// the automaton's cell rules and packing, the grid's sizes and the four-frame step cycle.
#include "kestro/src/core/time/fRandom.h"
#include "render/post/Clouds/CloudAutomaton.h"
#include "render/post/Clouds/fRenderCloudEllipsoidSet.h"
#include "render/post/Clouds/fRenderCloudSimulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
class CloudEllipsoids : public ::testing::Test
{
protected:
    void SetUp() override { g_fRandomState.Reset(); }
    void TearDown() override { g_fRandomState.Reset(); }
};
}  // namespace

// The first update respawns every active entry: a target radius within the radius bounds, a
// centre between R and 1 - R on every axis, a growth speed within its bounds and radius 0.
TEST_F(CloudEllipsoids, FirstUpdateRespawnsEveryEntryWithinItsBounds)
{
    fRenderCloudEllipsoidSet set;
    CloudEllipsoidSettings s;
    // Bounds given the wrong way round are taken as the smaller and the larger.
    s.minRadius = 0.3f;
    s.maxRadius = 0.2f;
    s.minGrowSpeed = 7.0f;
    s.maxGrowSpeed = 2.0f;
    set.Update(0.1f, s);
    ASSERT_EQ(set.ActiveCount(), 256u);
    for (uint32_t i = 0; i < 256; ++i)
    {
        const float r = set.TargetRadius(i);
        EXPECT_GE(r, 0.2f);
        EXPECT_LT(r, 0.3f);
        for (float p : set.Ellipsoid(i).position)
        {
            EXPECT_GE(p, r);
            EXPECT_LE(p, 1.0f - r);
        }
        EXPECT_GE(set.GrowthSpeed(i), 2.0f);
        EXPECT_LT(set.GrowthSpeed(i), 7.0f);
        EXPECT_EQ(set.Ellipsoid(i).radius, 0.0f);
        EXPECT_EQ(set.Ellipsoid(i).strength, 0.0f);
    }
}

// A target radius above 0.5 places the centre between 1 - R and R.
TEST_F(CloudEllipsoids, LargeTargetRadiusPlacesTheCentreBetweenOneMinusRAndR)
{
    fRenderCloudEllipsoidSet set;
    CloudEllipsoidSettings s;
    s.count = 8;
    s.minRadius = s.maxRadius = 0.8f;
    set.Update(0.0f, s);
    for (uint32_t i = 0; i < 8; ++i)
        for (float p : set.Ellipsoid(i).position)
        {
            EXPECT_GE(p, 0.2f - 1e-6f);
            EXPECT_LE(p, 0.8f + 1e-6f);
        }
}

// After the respawn: an entry inside the inner disc grows by t x speed towards its target and
// then shrinks back whenever it passes it; one outside the disc shrinks down to 0.0001. Strength
// is the fall-off squared; the wind moves x and z against its direction, never y.
TEST_F(CloudEllipsoids, GrowthFollowsTheDiscAndTheWindMovesXAndZ)
{
    fRenderCloudEllipsoidSet set;
    CloudEllipsoidSettings s;
    s.count = 256;
    s.windSpeed = 0.0f;
    set.Update(0.0f, s);
    uint32_t grown = 0, shrunk = 0;
    float before[256][3];
    for (uint32_t i = 0; i < 256; ++i)
        for (uint32_t a = 0; a < 3; ++a)
            before[i][a] = set.Ellipsoid(i).position[a];
    set.Update(0.001f, s);
    for (uint32_t i = 0; i < 256; ++i)
    {
        const CloudEllipsoid& e = set.Ellipsoid(i);
        const float dx = before[i][0] - 0.5f, dz = before[i][2] - 0.5f;
        const float f = fRenderCloudEllipsoidSet::Falloff(std::sqrt(dx * dx + dz * dz), 0.5f, 0.6f);
        EXPECT_FLOAT_EQ(e.strength, f * f);
        EXPECT_FLOAT_EQ(e.radiusRcp, 1.0f / e.radius);
        if (f >= 1.0f)
        {
            EXPECT_FLOAT_EQ(e.radius, 0.001f * set.GrowthSpeed(i));
            ++grown;
        }
        else
        {
            EXPECT_FLOAT_EQ(e.radius, 0.0001f) << "shrinks from 0 and is held at the lower bound";
            ++shrunk;
        }
    }
    EXPECT_GT(grown, 0u);
    EXPECT_GT(shrunk, 0u);

    // Wind along +x with y ignored: every centre moves by -WindSpeed x t along x only.
    s.windSpeed = 0.5f;
    s.wind[0] = 3.0f;
    s.wind[1] = 7.0f;
    s.wind[2] = 0.0f;
    for (uint32_t i = 0; i < 256; ++i)
        for (uint32_t a = 0; a < 3; ++a)
            before[i][a] = set.Ellipsoid(i).position[a];
    set.Update(0.01f, s);
    for (uint32_t i = 0; i < 256; ++i)
    {
        const CloudEllipsoid& e = set.Ellipsoid(i);
        if (e.radius == 0.0f)
            continue;  // respawned at the edge
        EXPECT_NEAR(e.position[0], before[i][0] - 0.005f, 1e-6f);
        EXPECT_FLOAT_EQ(e.position[1], before[i][1]);
        EXPECT_FLOAT_EQ(e.position[2], before[i][2]);
    }
}

// An entry whose circle reaches the grid's edge is reborn with radius 0; an entry above its
// target shrinks.
TEST_F(CloudEllipsoids, EdgeRespawnsAndTargetCaps)
{
    fRenderCloudEllipsoidSet set;
    CloudEllipsoidSettings s;
    s.count = 1;
    s.windSpeed = 0.0f;
    s.innerSize = 0.7f;
    s.outerSize = 0.70710677f;
    s.minRadius = s.maxRadius = 0.05f;
    s.minGrowSpeed = s.maxGrowSpeed = 1.0f;
    set.Update(0.0f, s);
    // 0.05 / 0.02 steps reach the target; further updates alternate about it.
    for (uint32_t k = 0; k < 3; ++k)
        set.Update(0.02f, s);
    EXPECT_NEAR(set.Ellipsoid(0).radius, 0.06f, 1e-6f);
    set.Update(0.02f, s);
    EXPECT_NEAR(set.Ellipsoid(0).radius, 0.04f, 1e-6f) << "above the target it shrinks";

    // A wind of one grid unit per update pushes it over the edge at once.
    s.windSpeed = 1.0f;
    set.Update(1.0f, s);
    EXPECT_EQ(set.Ellipsoid(0).radius, 0.0f);
    EXPECT_GE(set.Ellipsoid(0).position[2], 0.05f);
    EXPECT_LE(set.Ellipsoid(0).position[2], 0.95f);
}

// The count above the table's 256 is taken as 256; entries past a lowered count keep their state
// and resume where they were.
TEST_F(CloudEllipsoids, CountIsClampedAndFrozenEntriesResume)
{
    fRenderCloudEllipsoidSet set;
    CloudEllipsoidSettings s;
    s.count = 100000;
    set.Update(0.0f, s);
    EXPECT_EQ(set.ActiveCount(), 256u);
    s.count = 10;
    const CloudEllipsoid frozen = set.Ellipsoid(200);
    set.Update(0.05f, s);
    set.Update(0.05f, s);
    EXPECT_EQ(set.ActiveCount(), 10u);
    EXPECT_EQ(set.Ellipsoid(200).position[0], frozen.position[0]);
    EXPECT_EQ(set.Ellipsoid(200).radius, frozen.radius);
    s.count = 256;
    set.Update(0.05f, s);
    EXPECT_NE(set.Ellipsoid(200).radius, frozen.radius);
}

// The fall-off ramps from 1 at the inner size to 0 at the outer; an inner size not below the
// outer one gives a step at the outer size and never a division by zero.
TEST(CloudEllipsoidFalloff, RampsBetweenTheDiscsAndStepsWhenTheyMeet)
{
    struct Case
    {
        float d, inner, outer, expected;
    } cases[] = {{0.4f, 0.5f, 0.6f, 1.0f}, {0.55f, 0.5f, 0.6f, 0.5f}, {0.7f, 0.5f, 0.6f, 0.0f},
                 {0.59f, 0.6f, 0.6f, 1.0f}, {0.6f, 0.6f, 0.6f, 0.0f}, {0.3f, 0.7f, 0.2f, 0.0f}, {0.1f, 0.7f, 0.2f, 1.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(fRenderCloudEllipsoidSet::Falloff(c.d, c.inner, c.outer), c.expected, 1e-5f)
            << c.d << " " << c.inner << " " << c.outer;
}

// The two rules over every combination of the three state bits, with the empty mark.
TEST(CloudAutomatonRules, SupplyAndPhaseFollowTheCellRules)
{
    using namespace CloudCell;
    for (uint32_t v = 0; v < 8; ++v)
    {
        const uint32_t old = v | kEmpty;
        // Reached with f above both randoms: humidity and activation set, cloud kept, mark cleared.
        EXPECT_EQ(Supply(old, 0.9f, 0.1f, 0.2f), (v & kCloud) | kHumidity | kActivation);
        // f below both: the old bits are kept.
        EXPECT_EQ(Supply(old, 0.05f, 0.1f, 0.2f), v);
        EXPECT_EQ(Supply(old, 0.15f, 0.1f, 0.2f), v | kHumidity);
        const bool h = v & kHumidity, a = v & kActivation, c = v & kCloud;
        const uint32_t phased = (c || a ? kCloud : 0u) | (h && !a ? kHumidity | kActivation : 0u);
        EXPECT_EQ(Phase(v), phased);
        EXPECT_EQ(Phase(old), phased | kEmpty) << "the mark stays";
        EXPECT_EQ(Phase(v | 0x70F0u), phased) << "other bits are cleared";
    }
    EXPECT_EQ(Pack(0x0804, 0x0003), 0x08040003u);
    EXPECT_EQ(Unpack(0x08040003u, 6), 0x0804u);
    EXPECT_EQ(Unpack(0x08040003u, 7), 0x0003u);
}

// The default grid's sizes and groups; small and odd grids.
TEST(CloudSimulatorCycle, GridSizesAndDispatchGroups)
{
    const uint32_t defaults[3] = {256, 32, 256};
    CloudGridSize g = CloudGridSize::From(defaults);
    EXPECT_EQ(g.packedX, 128u);
    EXPECT_EQ(g.random[0], 32u);
    EXPECT_EQ(g.random[1], 4u);
    EXPECT_EQ(g.random[2], 32u);
    SymbolHandle names[5];
    fRenderCloudSimulator named(nullptr, names, nullptr, nullptr);
    named.DeclareTargets(nullptr, defaults);
    const CloudStepPlan p = named.Plan();
    EXPECT_EQ(p.groups[0], 8u);
    EXPECT_EQ(p.groups[1], 8u);
    EXPECT_EQ(p.groups[2], 4u);

    const uint32_t odd[3] = {9, 15, 16};
    g = CloudGridSize::From(odd);
    EXPECT_EQ(g.packedX, 5u);
    EXPECT_EQ(g.random[0], 1u);
    EXPECT_EQ(g.random[1], 1u);
    EXPECT_EQ(g.random[2], 2u);
    const uint32_t zero[3] = {0, 0, 0};
    g = CloudGridSize::From(zero);
    EXPECT_EQ(g.x, 1u) << "a grid of no cells is one cell";
    EXPECT_EQ(g.packedX, 1u);
}

// Two supply passes over the two halves of z, two phase passes, the rotation after the fourth.
TEST(CloudSimulatorCycle, FourFramesMakeOneStep)
{
    SymbolHandle names[5];
    fRenderCloudSimulator sim(nullptr, names, nullptr, nullptr);
    const uint32_t grid[3] = {16, 8, 16};
    sim.DeclareTargets(nullptr, grid);
    const bool phase[8] = {false, false, true, true, false, false, true, true};
    const uint32_t offset[8] = {0, 8, 0, 8, 0, 8, 0, 8};
    for (uint32_t f = 0; f < 8; ++f)
    {
        const CloudStepPlan p = sim.Plan();
        EXPECT_EQ(sim.StepCounter(), f % 4);
        EXPECT_EQ(p.phasePass, phase[f]);
        EXPECT_EQ(p.cellOffset[2], offset[f]);
        EXPECT_EQ(p.rotate, f % 4 == 3);
        sim.Step(nullptr, nullptr, CloudPassBindings{}, 0.25f);
    }
    EXPECT_EQ(sim.CompletedSteps(), 2u);
    EXPECT_FLOAT_EQ(sim.LastCycleTime(), 1.0f);
}
