// The cars' motion analysis against closed forms: rest, a ballistic arc, a circle, humps tighter
// than ballistic, the inversion thresholds, drops either side of 30 degrees, lift hills, the
// reaction input; and the car rows, which find their cars by their own entities whatever order
// trains go in.
#include "Src/Game/Track/RailRecord.h"
#include "Src/Game/Trains/TrackedRideEINComponentManager.h"
#include "Src/Game/Trains/TrainCarComponentManagers.h"

#include "tests/Src/Game/Trains/TrainTestEntities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace
{
using namespace TrackedRides;
using TrainTest::Ids;

// Feeds made-up car samples to the motion analysis at a fixed step of 1/60 s and compares the
// result with values worked out by hand. Sample builds one car's state, and Drive samples a path
// at constant speed and shows the analysis to a callback after each step. The analysis carries
// state between steps, so the order of samples matters and filtered values are judged only after
// they have settled. The later tests go through TrackedRideEINComponentManager, which asks a bound
// sampler for each car during FixedStep and keeps the results in a row per car entity.
constexpr float kDt = 1.0f / 60.0f;

fVector3 V(float x, float y, float z)
{
    // The fourth component is 0, as for a direction; Sample sets it to 1 for the position.
    return fVector3(x, y, z, 0.0f);
}

// A car frame from its forward and up axes (unit, at right angles): right = up x forward.
TrackedRideCarSample Sample(float speed, fVector3 forward, fVector3 up, fVector3 position, uint32_t railFlags = 0)
{
    TrackedRideCarSample s;
    s.speed = speed;
    const float fx = forward.X(), fy = forward.Y(), fz = forward.Z();
    const float ux = up.X(), uy = up.Y(), uz = up.Z();
    // With up (0, 1, 0) and forward (0, 0, 1) this gives right (1, 0, 0). Swapping the factors
    // would turn the sign of the local x values.
    s.axes.R = V(uy * fz - uz * fy, uz * fx - ux * fz, ux * fy - uy * fx);
    s.axes.U = up;
    s.axes.F = forward;
    s.position = fVector3(position.X(), position.Y(), position.Z(), 1.0f);
    s.onRails = true;
    s.railFlags = railFlags;
    return s;
}

TrainMotionAnalysis NewAnalysis()
{
    TrainMotionAnalysis m;
    // Reset sets the starting values the tests rely on, such as an apparent gravity of -1 along y
    // before the first step.
    m.Reset();
    return m;
}

// A path through the vertical x-y plane by arc length: its position, forward and up at s.
struct MotionPathPoint
{
    float x, y, fx, fy, ux, uy;
};
using Path = std::function<MotionPathPoint(double)>;

// Drives a car along the path at a constant speed for n steps; after each step `each` sees the
// analysis.
void Drive(TrainMotionAnalysis& m, const Path& path, float speed, int n,
           const std::function<void(int, const TrainMotionAnalysis&)>& each = nullptr)
{
    for (int i = 0; i < n; ++i)
    {
        // The distance is worked out from the step number in double, not summed up, so rounding
        // does not build up over hundreds of steps. The first sample lies at s = 0.
        const MotionPathPoint p = path(double(speed) * double(i) * double(kDt));
        m.Step(kDt, Sample(speed, V(p.fx, p.fy, 0.0f), V(p.ux, p.uy, 0.0f), V(p.x, p.y, 0.0f)));
        // The default callback is empty, and calling an empty std::function throws.
        if (each)
            each(i, m);
    }
}

TEST(TrainMotionAnalysis, ACarAtRestFeelsOneGDownAndCountsNothing)
{
    TrainMotionAnalysis m = NewAnalysis();
    EXPECT_EQ(m.localApparentGravity.y, -1.0f);
    for (int i = 0; i < 120; ++i)
        m.Step(kDt, Sample(0.0f, V(0, 0, 1), V(0, 1, 0), V(3, 2, 1)));
    EXPECT_EQ(m.localApparentGravity.x, 0.0f);
    EXPECT_EQ(m.localApparentGravity.y, -1.0f);
    EXPECT_EQ(m.localApparentGravity.z, 0.0f);
    EXPECT_EQ(m.localAcceleration.y, 0.0f);
    // The counts are unsigned, so a zero sum shows that each of them is zero.
    EXPECT_EQ(m.liftHillCount + m.inversionCount + m.airtimeCount + m.dropCount, 0u);
    EXPECT_EQ(m.maximumDrop.x, 0.0f);
    // 120 steps of 1/60 s make 2 s, with a small tolerance for adding them up in floats.
    EXPECT_NEAR(m.elapsed.x, 2.0f, 1e-4f);
    // The mask leaves out other bits of flagsA, such as kOnRails, which may be set as well.
    EXPECT_EQ(m.flagsA & (TrainMotionAnalysis::kOneSample | TrainMotionAnalysis::kTwoSamples | TrainMotionAnalysis::kJerkValid),
              TrainMotionAnalysis::kOneSample | TrainMotionAnalysis::kTwoSamples | TrainMotionAnalysis::kJerkValid);
}

TEST(TrainMotionAnalysis, AlongABallisticArcTheSettledApparentGravityIsZero)
{
    TrainMotionAnalysis m = NewAnalysis();
    const double vx = 12.0, vy = 9.0, g = 9.81;
    float worst = 0.0f;
    // Speed changes along the arc, so Drive with its constant speed does not fit. Forward is the
    // unit velocity, and up is that vector turned by 90 degrees.
    for (int i = 0; i < 150; ++i)
    {
        const double t = double(i) * double(kDt);
        const double x = vx * t, y = vy * t - 0.5 * g * t * t, dy = vy - g * t;
        const double speed = std::sqrt(vx * vx + dy * dy);
        const float fx = float(vx / speed), fy = float(dy / speed);
        m.Step(kDt, Sample(float(speed), V(fx, fy, 0), V(-fy, fx, 0), V(float(x), float(y), 0)));
        // The filter has settled after about two seconds' worth of its rate.
        if (i >= 130)
            worst = std::fmax(worst, std::sqrt(m.apparentGravity.x * m.apparentGravity.x +
                                               m.apparentGravity.y * m.apparentGravity.y));
    }
    EXPECT_LT(worst, 1e-3f);
    // Acceleration is in metres per second squared, while apparent gravity is in units of g. In
    // free fall the first is -9.81 and the second 0.
    EXPECT_NEAR(m.acceleration.y, -9.81f, 1e-2f);
}

TEST(TrainMotionAnalysis, OnACircleTheLocalUpAccelerationIsSpeedSquaredOverRadius)
{
    // The inside of a vertical circle: up points to the centre.
    const float r = 50.0f, v = 5.0f;
    // The car starts at the bottom, with the centre at height r. Here v * v / r is 25 / 50 = 0.5
    // m/s^2, and the check allows one per cent of that, from step 150 (2.5 s) on.
    const Path circle = [r](double s) {
        const double a = s / r;
        return MotionPathPoint{float(r * std::sin(a)), float(r - r * std::cos(a)), float(std::cos(a)), float(std::sin(a)),
                         float(-std::sin(a)), float(std::cos(a))};
    };
    TrainMotionAnalysis m = NewAnalysis();
    Drive(m, circle, v, 400, [&](int i, const TrainMotionAnalysis& a) {
        if (i >= 150)
        {
            EXPECT_NEAR(a.localAcceleration.y, v * v / r, 0.01f * v * v / r) << i;
            EXPECT_NEAR(a.localAcceleration.x, 0.0f, 1e-4f) << i;
        }
    });
}

TEST(TrainMotionAnalysis, AHumpTighterThanBallisticGivesOneAirtimeMomentPerCrossing)
{
    // Straight in, over an arc of radius 5 m at 10 m/s (20 m/s^2 towards its centre), straight out;
    // twice in a row.
    const double r = 5.0, half = 0.5, line = 10.0;
    // One lap is 10 m up at 0.5 rad, 5 m of arc and 10 m down, 25 m in all. It ends at the height
    // where it began, so the next lap only has to be shifted along x by x0.
    const Path hump = [=](double s) {
        const double period = 2.0 * line + 2.0 * half * r;
        const int lap = int(s / period);
        double u = s - lap * period;
        const double x0 = lap * (2.0 * line * std::cos(half) + 2.0 * r * std::sin(half));
        const double ca = std::cos(half), sa = std::sin(half);
        if (u < line)
            return MotionPathPoint{float(x0 + u * ca), float(u * sa), float(ca), float(sa), float(-sa), float(ca)};
        u -= line;
        // The centre of the arc lies r away from the end of the climb, at right angles to it and
        // below. This makes the arc leave the straight without a kink.
        const double cx = x0 + line * ca + r * sa, cy = line * sa - r * ca;
        if (u < 2.0 * half * r)
        {
            const double a = -half + u / r;  // 0 at the crest
            return MotionPathPoint{float(cx + r * std::sin(a)), float(cy + r * std::cos(a)), float(std::cos(a)),
                             float(-std::sin(a)), float(std::sin(a)), float(std::cos(a))};
        }
        u -= 2.0 * half * r;
        const double sx = cx + r * sa, sy = cy + r * ca;
        return MotionPathPoint{float(sx + u * ca), float(sy - u * sa), float(ca), float(-sa), float(sa), float(ca)};
    };
    TrainMotionAnalysis m = NewAnalysis();
    float lowest = 0.0f;
    // At 10 m/s a step covers 1/6 m, so 150 steps make one lap of 25 m and 300 steps cross the
    // hump twice. The arc alone takes 0.5 s, or 30 steps.
    Drive(m, hump, 10.0f, 2 * 150, [&](int, const TrainMotionAnalysis& a) { lowest = std::fmin(lowest, a.localAcceleration.y); });
    EXPECT_EQ(m.airtimeCount, 2u);
    EXPECT_GT(m.airtime, 0.0f);
    EXPECT_LT(lowest, -9.81f);
    // Up never tilts more than 0.5 rad from the vertical, so its y stays above 0.87, far from an
    // inversion.
    EXPECT_EQ(m.inversionCount, 0u);
}

TEST(TrainMotionAnalysis, InversionsStartBelowMinusPointTwoAndEndAtMinusPointOne)
{
    struct Case
    {
        float upY;
        bool inverted;
        uint32_t count;
    };
    // The rows run through one analysis in this order, each starting from the state the last one
    // left. The value -0.15 shows the gap between the thresholds: not inverted at first, still
    // inverted after -0.25, and not inverted again after -0.1. Exactly -0.2 does not start an
    // inversion.
    const Case cases[] = {{1.0f, false, 0}, {-0.15f, false, 0}, {-0.2f, false, 0}, {-0.25f, true, 1},
                          {-0.15f, true, 1}, {-0.1f, false, 1}, {-0.15f, false, 1}, {-0.9f, true, 2}};
    TrainMotionAnalysis m = NewAnalysis();
    for (const Case& c : cases)
    {
        // Fills up x so that the up axis keeps unit length; lying in the x-y plane, it stays at
        // right angles to the forward axis along z.
        const float side = std::sqrt(1.0f - c.upY * c.upY);
        m.Step(kDt, Sample(0.0f, V(0, 0, 1), V(side, c.upY, 0), V(0, 0, 0)));
        EXPECT_EQ((m.flagsB & TrainMotionAnalysis::kInverted) != 0, c.inverted) << c.upY;
        EXPECT_EQ(m.inversionCount, c.count) << c.upY;
    }
    // Three rows end inverted (-0.25, the -0.15 after it, and -0.9), so the step that starts an
    // inversion already counts towards its time.
    EXPECT_NEAR(m.timeInverted, 3.0f * kDt, 1e-6f);
}

TEST(TrainMotionAnalysis, DropsCountOnlyBeyondThirtyDegreesOnceHalfAMetreIsLost)
{
    for (const float degrees : {29.0f, 31.0f})
    {
        SCOPED_TRACE(degrees);
        const double pitch = double(degrees) * 3.14159265358979 / 180.0;
        // Flat for 5 m, then down the slope.
        const Path slope = [pitch](double s) {
            if (s < 5.0)
                return MotionPathPoint{float(s), 20.0f, 1.0f, 0.0f, 0.0f, 1.0f};
            const double d = s - 5.0;
            return MotionPathPoint{float(5.0 + d * std::cos(pitch)), float(20.0 - d * std::sin(pitch)), float(std::cos(pitch)),
                             float(-std::sin(pitch)), float(std::sin(pitch)), float(std::cos(pitch))};
        };
        TrainMotionAnalysis m = NewAnalysis();
        // A negative value means nothing has been counted yet, so the callback keeps the drop of
        // the first counted step and ignores later ones.
        float dropWhenCounted = -1.0f;
        Drive(m, slope, 6.0f, 150, [&](int, const TrainMotionAnalysis& a) {
            if (a.dropCount == 1 && dropWhenCounted < 0.0f)
                dropWhenCounted = a.currentDrop.x;
        });
        if (degrees < 30.0f)
        {
            EXPECT_EQ(m.dropCount, 0u);
            EXPECT_EQ(m.inDrop, 0);
            // The 29 degree slope loses nearly 4.8 m in height, yet none of it is recorded,
            // because steepness decides whether a drop begins.
            EXPECT_EQ(m.maximumDrop.x, 0.0f);
        }
        else
        {
            EXPECT_EQ(m.dropCount, 1u);
            EXPECT_EQ(m.inDrop, 1);
            // Counted at the first step that lost half a metre (0.05 m a step at this speed).
            EXPECT_GE(dropWhenCounted, 0.5f);
            // A step moves 0.1 m along the slope and 0.1 * sin(31 degrees), about 0.0515 m, down.
            // 0.52 is that sine rounded up, so the bound allows one step past half a metre.
            EXPECT_LT(dropWhenCounted, 0.5f + 6.0f * kDt * 0.52f + 1e-4f);
            EXPECT_NEAR(m.maximumDrop.x, m.currentDrop.x, 1e-4f);
            // The last sample is at s = 14.9, or 9.9 m down the slope, a loss of about 5.1 m. The
            // slope never ends, so the current drop is also the largest.
            EXPECT_GT(m.maximumDrop.x, 5.0f);
        }
    }
}

TEST(TrainMotionAnalysis, ALiftHillCountsOnceAClimbOnAChainAtLiftSpeedBegins)
{
    using Game::TrackLib::TBF_ChainLift;
    struct Case
    {
        float speed;
        float forwardY;
        uint32_t rails;
        uint32_t count;
    };
    // Climbing needs the chain, a rise above 0.1 and a speed in (0, 4.5].
    const Case cases[] = {{4.0f, 0.3f, 0, 0}, {4.0f, 0.3f, TBF_ChainLift, 1}, {4.5f, 0.3f, TBF_ChainLift, 1},
                          {5.0f, 0.3f, TBF_ChainLift, 1}, {4.0f, 0.3f, TBF_ChainLift, 2}, {4.0f, 0.05f, TBF_ChainLift, 2},
                          {0.0f, 0.3f, TBF_ChainLift, 2}, {1.0f, 0.3f, TBF_ChainLift, 3}};
    TrainMotionAnalysis m = NewAnalysis();
    for (const Case& c : cases)
    {
        const float fz = std::sqrt(1.0f - c.forwardY * c.forwardY);
        // Up is (0, fz, -forwardY), whose dot product with the forward axis is zero. The position
        // can stay fixed, as the count follows from speed, forward axis and rail flags.
        m.Step(kDt, Sample(c.speed, V(0, c.forwardY, fz), V(0, fz, -c.forwardY), V(0, 0, 0), c.rails));
        EXPECT_EQ(m.liftHillCount, c.count) << c.speed << " " << c.forwardY;
    }
}

// Cars whose samples come from their car rows: train t's car i runs at 10 t + i m/s.
class CarRowSampler final : public TrackedRideCarSampler
{
public:
    explicit CarRowSampler(TrackedRideCarComponentManager& cars) : m_cars(cars) {}
    bool SampleCar(EntityID car, TrackedRideCarSample& out) override
    {
        TrackedRideCarSpec spec;
        // Returning false tells the manager there is no sample for this car, and its row is then
        // left as it was for that step.
        if (!m_cars.FindCar(car, spec))
            return false;
        out = Sample(float(spec.trainEntity * 10 + spec.carIndexInTrain), V(0, 0, 1), V(0, 1, 0), V(0, 0, 0));
        return true;
    }

private:
    TrackedRideCarComponentManager& m_cars;
};

TEST(TrackedRideEINRows, TrainsRemovedInAnyOrderLeaveEveryRowOnItsOwnCar)
{
    // The loop below removes the first two trains of each order completely. The third loses just
    // the car row of its middle car, and train 4 is never touched.
    const std::vector<std::vector<EntityID>> orders = {{1, 2, 3}, {3, 1, 2}, {2, 3, 1}, {3, 2, 1}};
    for (const auto& order : orders)
    {
        TrackedRideCarComponentManager cars;
        TrackedRideEINComponentManager ein;
        CarRowSampler sampler(cars);
        ein.BindSampler(&sampler);
        // Car entity 100 t + i is car i of train t; every car has a car row and a motion row.
        for (EntityID train = 1; train <= 4; ++train)
            for (uint32_t i = 0; i < 3; ++i)
            {
                TrackedRideCarSpec spec;
                spec.trainEntity = train;
                spec.carIndexInTrain = i;
                ASSERT_TRUE(cars.AddCarRow(100 * train + i, spec));
                ASSERT_TRUE(ein.AddRow(100 * train + i));
            }
        ein.FixedStep(kDt);
        for (size_t k = 0; k + 1 < order.size(); ++k)
        {
            const EntityID gone = order[k];
            // The two managers get the same cars in different orders, so their rows need not line
            // up afterwards. A motion row that found its car by row number instead of by entity
            // would then read another car's speed.
            cars.RemoveCars(Ids({100 * gone + 1, 100 * gone, 100 * gone + 2}));
            ein.RemoveComponentFromEntities(Ids({100 * gone + 2, 100 * gone + 0, 100 * gone + 1}));
            ein.FixedStep(kDt);
        }
        // A row whose car lost its car row is skipped, not read from another car.
        const EntityID last = order.back();
        cars.RemoveCars(Ids({100 * last + 1}));
        ein.FixedStep(kDt);
        for (EntityID train : {order.back(), EntityID(4)})
            for (uint32_t i = 0; i < 3; ++i)
            {
                TrainMotionAnalysis m;
                ASSERT_TRUE(ein.Motion(100 * train + i, m));
                // Train 4's car 2 runs at 42 m/s, a speed no other car has, so a mixed-up row
                // shows at once. The skipped row passes too, because it keeps the speed of its
                // last sample.
                EXPECT_EQ(m.speed.x, float(train * 10 + i)) << train << "/" << i;
                const bool skipped = train == last && i == 1;
                // Each remaining row saw one step before the removals, two between them and one at
                // the end: 4 in all, and 3 for the skipped car.
                EXPECT_NEAR(m.elapsed.x, float(skipped ? 3 : 4) * kDt, 1e-6f) << train << "/" << i;
            }
        // Of 12 motion rows, 6 went with two trains. The car without a car row still has its
        // motion row.
        EXPECT_EQ(ein.Count(), 6u);
    }
}

TEST(TrackedRideEINRows, TheReactionInputIsFiveAboveOneMetreASecond)
{
    struct FixedSpeed final : TrackedRideCarSampler
    {
        float speed = 0.0f;
        bool SampleCar(EntityID, TrackedRideCarSample& out) override
        {
            out = Sample(speed, V(0, 0, 1), V(0, 1, 0), V(0, 0, 0));
            return true;
        }
    } sampler;
    TrackedRideEINComponentManager ein;
    ein.BindSampler(&sampler);
    ASSERT_TRUE(ein.AddRow(7));
    // The size of the speed decides, not its sign, and exactly 1 m/s still gives 0.
    const std::pair<float, float> cases[] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.001f, 5.0f}, {-1.0f, 0.0f}, {-3.0f, 5.0f}};
    for (const auto& [speed, input] : cases)
    {
        sampler.speed = speed;
        ein.FixedStep(kDt);
        float local[3], reaction[3];
        ASSERT_TRUE(ein.Outputs(7, local, reaction));
        EXPECT_EQ(reaction[0], input) << speed;
        EXPECT_EQ(reaction[1], 0.0f);
        EXPECT_EQ(reaction[2], 0.0f);
    }
    float local[3], reaction[3];
    // Entity 8 was never given a row, so the call reports failure.
    EXPECT_FALSE(ein.Outputs(8, local, reaction));
}

TEST(TrackedRideEINRows, ARatingStateStartsFromTheSettingsOrFromZero)
{
    TrackedRideEINComponentManager ein;
    // Row 1 is added before any settings exist and row 2 after. A rating state takes its start
    // values when its row is added, so settings that arrive later do not reach row 1.
    ASSERT_TRUE(ein.AddRow(1));
    auto settings = std::make_unique<RideScoringSettings>();
    settings->initial = {1.0f, 2.0f, 3.0f, 0.0f};
    settings->defaultDecayRates = {0.1f, 0.2f, 0.3f, 0.5f};
    // The address is taken before the move, which leaves the unique_ptr empty, and is compared
    // further down with the pointer in row 2.
    const RideScoringSettings* loaded = settings.get();
    ein.Scoring().SetSettings(std::move(settings));
    ASSERT_TRUE(ein.AddRow(2));
    TrainRatingState without, with;
    ASSERT_TRUE(ein.Rating(1, without));
    ASSERT_TRUE(ein.Rating(2, with));
    EXPECT_EQ(without.settings, nullptr);
    EXPECT_EQ(without.ratings.e, 0.0f);
    // Without settings the ratings start at 0 but the multipliers at 1, so that multiplying by
    // them changes nothing.
    EXPECT_EQ(without.multipliers.n, 1.0f);
    EXPECT_EQ(with.settings, loaded);
    EXPECT_EQ(with.ratings.n, 3.0f);
    EXPECT_EQ(with.decayRates.w, 0.5f);
    EXPECT_EQ(with.highest.e, 3.4028235e38f);
    EXPECT_EQ(with.lowest.i, -3.4028235e38f);
    // A fresh analysis feels one g down and has begun no drop.
    TrainMotionAnalysis m;
    ASSERT_TRUE(ein.Motion(2, m));
    EXPECT_EQ(m.apparentGravity.y, -1.0f);
    // An exact comparison: none of the sample or jerk bits may be set before the first step.
    EXPECT_EQ(m.flagsA, TrainMotionAnalysis::kOnRails);
    EXPECT_EQ(m.dropStartHeight.y, -3.4028235e38f);
}
} // namespace
