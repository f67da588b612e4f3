// The train's fixed step on straight rails of known slopes: the speed model against an RK4
// integration of the same forces, the drives, holds, brakes and stations, car movement with gap
// correction, splits of cars that lose the track, and the display interpolation.
#include "Src/Game/Trains/TrackedRideTrain.h"
#include "tests/Src/Game/Trains/TrainTestTrack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace TrainTest;
// Steps are sixtieths of a second, so the step counts below read as times: 60 steps are one
// second, 300 are five.
constexpr float kStep = 1.0f / 60.0f;
constexpr float kDegree = 3.14159265f / 180.0f;

// The values go into the type in the order static friction, rolling friction, air drag. Tests pass
// 0 for the forces they want out of the way, so that the expected speeds can be worked out by
// hand.
TrackedRideTrain::Setup WithType(float staticFriction, float rolling, float drag)
{
    TrackedRideTrain::Setup setup;
    setup.type = {staticFriction, rolling, drag};
    return setup;
}

// With `forced` at 0 the train moves by its own forces and drives alone. A positive value is the
// minimum speed handed to each step, and `gaps` switches the correction of car spacing.
void RunSteps(TrackedRideTrain& train, int steps, float forced = 0.0f, bool gaps = true)
{
    for (int i = 0; i < steps; ++i)
        train.FixedStep(kStep, forced, gaps);
}

// The reference integrates speed and distance side by side with the train and is compared after
// each frame, so a drift shows at the frame where it starts and not just in the final value.
TEST(TrainSpeedModel, AgreesWithRungeKuttaOnKnownSlopes)
{
    struct Case
    {
        float slopeDegrees, v0, rolling, drag;
    };
    // These cover coasting on the flat, gaining speed downhill, losing it uphill, and a steep
    // descent without rolling friction. The climb starts at 20 m/s and loses roughly 1.4 m/s each
    // second at first, so it is still moving forwards after the 5 s.
    const Case cases[] = {{0.0f, 12.0f, 0.02f, 0.4f}, {-8.0f, 3.0f, 0.01f, 0.6f}, {6.0f, 20.0f, 0.03f, 0.5f},
                          {-25.0f, 1.0f, 0.0f, 1.0f}};
    const float mass = 600.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.slopeDegrees);
        Line line(std::vector<RailSpec>{{3000.0f, c.slopeDegrees * kDegree}});
        auto train = PlaceTrain(line, 100.0f, {3, mass}, WithType(0.0f, c.rolling, c.drag));
        SetTravelling(*train, c.v0);
        // Drag is divided by the mass of the whole train, 3 * 600 = 1800 kg, while gravity and
        // rolling friction do not depend on mass. Using the mass of one car here would make the
        // reference drag three times too strong.
        const double theta = double(c.slopeDegrees * kDegree), g = 9.81, m = 3.0 * mass;
        // A positive slope climbs, so gravity enters with a minus sign. Rolling friction and drag
        // oppose the motion: the first through the sign of v, the second through v * |v|, which
        // keeps the sign that v * v would lose.
        auto accel = [&](double v) {
            return -g * std::sin(theta) - c.rolling * g * std::cos(theta) * (v >= 0 ? 1 : -1) - double(c.drag) * v * std::fabs(v) / m;
        };
        double v = c.v0, x = 0.0;
        const double start = line.S(train->Car(0).front.current.Location());
        // Ten substeps of 1/600 s make up one fixed step of 1/60 s. Changing this value or the
        // loop count of 10 alone would put the two integrations at different times.
        const double h = 1.0 / 600.0;
        for (int frame = 1; frame <= 300; ++frame)
        {
            train->FixedStep(kStep, 0.0f, false);
            for (int k = 0; k < 10; ++k)
            {
                // The rate of change of position is the speed itself, so the position slopes l1 to
                // l4 are simply the speeds at the four stages.
                auto dx = [&](double vv) { return vv; };
                const double k1 = accel(v), l1 = dx(v);
                const double k2 = accel(v + 0.5 * h * k1), l2 = dx(v + 0.5 * h * k1);
                const double k3 = accel(v + 0.5 * h * k2), l3 = dx(v + 0.5 * h * k2);
                const double k4 = accel(v + h * k3), l4 = dx(v + h * k3);
                v += h / 6.0 * (k1 + 2 * k2 + 2 * k3 + k4);
                x += h / 6.0 * (l1 + 2 * l2 + 2 * l3 + l4);
            }
            // The tolerance is a thousandth of the speed, but no less than 0.001 m/s, so that
            // speeds near 0 do not demand an impossible match. The assert ends the test at the
            // first bad frame.
            ASSERT_NEAR(train->Sub(0).Speed(), v, 1e-3 * std::max(1.0, std::fabs(v))) << "frame " << frame;
        }
        EXPECT_NEAR(line.S(train->Car(0).front.current.Location()) - start, x, 1e-3 * std::max(1.0, std::fabs(x)));
        ASSERT_EQ(train->SubTrainCount(), 1u);
    }
}

TEST(TrainSpeedModel, DrivesHoldsAndBrakes)
{
    struct Case
    {
        const char* name;
        float slopeDegrees;
        uint32_t flags;
        // Static friction holds while it exceeds the slope's tangent. With 0.1 the 2 degree slope
        // (tangent 0.035) holds and the 20 degree slope (0.364) does not. In the stopping case
        // rolling friction could take 0.5 * 9.81 / 60 = 0.082 m/s in one step, more than the 0.05
        // there is, so the result must be cut off at 0.
        float staticFriction, rolling, v0;
        int steps;
        float expected;
        // Zero means that the speed must match exactly, which suits results that are clamped or
        // left untouched; other values are an allowed difference in m/s.
        float tolerance;
    };
    const Case cases[] = {
        // Station drive from rest: 2 m/s^2 for 2 s, then held at 4.
        {"station drive 1 s", 0.0f, TBF_Station, 0.0f, 0.0f, 0.0f, 60, 2.0f, 1e-3f},
        // The last drive step may end up to 2 dt above 4; nothing takes the train back below it.
        {"station drive settles at 4", 0.0f, TBF_Station, 0.0f, 0.0f, 0.0f, 240, 4.0f + kStep, kStep + 1e-5f},
        {"station drive with friction not below 4", 0.0f, TBF_Station, 0.0f, 0.05f, 4.0f, 120, 4.0f, 0.0f},
        // Chain lift: from rest, and rolling back onto it.
        {"chain lift from rest", 25.0f, TBF_ChainLift, 0.1f, 0.01f, 0.0f, 300, 4.0f, 0.0f},
        {"chain lift turns a train rolling back", 25.0f, TBF_ChainLift, 0.1f, 0.01f, -3.0f, 600, 4.0f, 0.0f},
        // Static friction holds a train at rest on a slight slope exactly.
        {"static hold at rest", 2.0f, 0, 0.1f, 0.01f, 0.0f, 120, 0.0f, 0.0f},
        {"static hold of a creeping train", 2.0f, 0, 0.1f, 0.01f, 0.015f, 1, 0.0f, 0.0f},
        {"steep slope overcomes static friction", 20.0f, 0, 0.1f, 0.0f, 0.0f, 60, -9.81f * std::sin(20.0f * kDegree), 1e-3f},
        // Rolling friction brings a slow train to exactly 0 and no further.
        {"friction stops without reversing", 0.0f, 0, 0.0f, 0.5f, 0.05f, 1, 0.0f, 0.0f},
        // Brakes act only above 6 m/s.
        {"brakes leave 5 m/s", 0.0f, TBF_Brakes, 0.0f, 0.0f, 5.0f, 60, 5.0f, 0.0f},
        {"brakes take 10 m/s^2 above 6", 0.0f, TBF_Brakes, 0.0f, 0.0f, 9.0f, 12, 9.0f - 12 * 10.0f * kStep, 1e-3f},
        // Booster and block section flags do not move a train.
        {"booster and block flags are inert", 0.0f, TBF_Booster | TBF_BlockSection, 0.0f, 0.0f, 3.0f, 60, 3.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The nose starts at 60 m and the second car's rear point at 55 m, so the whole train is
        // on the sloped, flagged rail, which begins at 50 m, from the first step.
        Line line({{50.0f, 0.0f}, {400.0f, c.slopeDegrees * kDegree, c.flags}});
        auto train = PlaceTrain(line, 60.0f, {2, 400.0f}, WithType(c.staticFriction, c.rolling, 0.0f));
        SetTravelling(*train, c.v0);
        // A counter of -1 lets the train pass stations without stopping. Without it the station
        // cases could end in a stop instead of showing the drive alone.
        train->Sub(0).SetStationCounter(-1);
        RunSteps(*train, c.steps);
        if (c.tolerance == 0.0f)
        {
            EXPECT_EQ(train->Sub(0).Speed(), c.expected);
        }
        else
        {
            EXPECT_NEAR(train->Sub(0).Speed(), c.expected, c.tolerance);
        }
    }
}

TEST(TrainSpeedModel, ForcedMinimumSpeedAndMasslessTrains)
{
    Line line(std::vector<RailSpec>{{500.0f, 3.0f * kDegree}});
    // Static friction of 0.2 would hold this train on a 3 degree slope, whose tangent is 0.052.
    // Reaching 6 m/s from rest therefore shows that the forced minimum overrides the hold.
    auto train = PlaceTrain(line, 100.0f, {2, 400.0f}, WithType(0.2f, 0.01f, 0.0f));
    SetTravelling(*train, 0.0f);
    RunSteps(*train, 300, 6.0f);
    EXPECT_EQ(train->Sub(0).Speed(), 6.0f);

    // Cars without mass carry no forces: the subtrain keeps its speed.
    auto massless = PlaceTrain(line, 200.0f, {2, 0.0f}, WithType(0.2f, 0.01f, 0.0f));
    SetTravelling(*massless, 1.5f);
    RunSteps(*massless, 30);
    EXPECT_EQ(massless->Sub(0).Speed(), 1.5f);
    // A division by the zero mass would show up as NaN or infinity. The speed check above covers
    // the speed, and this one covers the position that the speed moves.
    EXPECT_TRUE(std::isfinite(massless->Car(0).front.current.Location().t));
}

TEST(TrainSpeedModel, FrictionNeverTurnsATrainThatGravityJustStopped)
{
    // Gravity takes the speed to exactly 0 in this step; drag must not then push it backwards.
    Line line(std::vector<RailSpec>{{500.0f}});
    auto train = PlaceTrain(line, 100.0f, {1, 1.0f});
    TrainCar& car = train->Car(0);
    // The axes are right, up and forward, so this turns the car's forward axis straight up
    // although the rail is flat. Gravity then acts fully against the motion.
    car.physicsRotation = {fVector3(1.0f, 0.0f, 0.0f, 0.0f), fVector3(0.0f, 0.0f, -1.0f, 0.0f), fVector3(0.0f, 1.0f, 0.0f, 0.0f)};
    const float dt = 0.1f;
    // This is exactly the speed gravity removes in the step: 9.81 * 0.1 = 0.981 m/s. Drag worked
    // out from that starting speed on 1 kg would take about another 0.096 m/s, giving a negative
    // result if it were not limited.
    SetTravelling(*train, 9.81f * dt);
    TrainStepParams params;
    params.airDrag = 1.0f;
    EXPECT_EQ(train->Sub(0).ComputeSpeed(dt, params), 0.0f);
}

// Stands in for the ride's station jobs and writes each call down as text, in call order, so that
// a test can check the arguments, the order and the absence of repeats together.
class RecordingStations final : public TrainStationServices
{
public:
    // The station's id is derived from the rail's, so the text of a job shows which rail it was
    // looked up from: 4701 comes from the rail with entity 701. Rails without the station flag
    // have no station.
    EntityID FindStationEntity(const RailRecord& rail) override { return (rail.flags & TBF_Station) ? 4000 + rail.entity : kNoEntity; }
    void RunOpenJob(EntityID ride, EntityID train, bool test, EntityID station) override
    {
        // The fields are ride, train, test flag and station; std::to_string writes the flag as 1
        // or 0.
        calls.push_back("open " + std::to_string(ride) + " " + std::to_string(train) + " " + std::to_string(test) + " " + std::to_string(station));
    }
    void RunCloseJob(EntityID ride, EntityID train, bool test, EntityID station) override
    {
        calls.push_back("close " + std::to_string(ride) + " " + std::to_string(train) + " " + std::to_string(test) + " " + std::to_string(station));
    }
    std::vector<std::string> calls;
};

TEST(TrainStations, StopsAQuarterMetreBeforeTheStationRailsEnd)
{
    struct Case
    {
        float v0;
    };
    // The entry speeds are the station drive's own 4 m/s, one above it that must be braked, and
    // one below it that must be brought up.
    for (const Case c : {Case{4.0f}, Case{7.0f}, Case{2.0f}})
    {
        SCOPED_TRACE(c.v0);
        Line line({{80.0f}, {30.0f, 0.0f, TBF_Station}, {100.0f}});
        TrackedRideTrain::Setup setup = WithType(0.0f, 0.0f, 0.0f);
        auto train = PlaceTrain(line, 60.0f, {3, 400.0f}, setup);
        SetTravelling(*train, c.v0);
        train->Sub(0).SetStationCounter(1);
        int steps = 0;
        // The limit of 6000 steps, or 100 s, makes a train that does not stop fail the assert
        // below instead of looping for ever.
        while (train->Sub(0).State() != TrainState::StoppedAtStation_Initial && steps < 6000)
        {
            train->FixedStep(kStep, 0.0f, true);
            ++steps;
        }
        ASSERT_EQ(train->Sub(0).State(), TrainState::StoppedAtStation_Initial);
        EXPECT_EQ(train->Sub(0).Speed(), 0.0f);
        const TrackLocation& nose = train->Car(0).front.current.Location();
        EXPECT_EQ(nose.rail, &line.Rail(1));
        // The station rail runs from 80 to 110 m, so the nose should rest at 109.75 m, within a
        // centimetre. The rail check above also makes sure that it has not crossed the joint.
        EXPECT_NEAR(line.S(nose), 110.0 - 0.25, 0.01);
    }
}

TEST(TrainStations, CountersChooseWhichStationStops)
{
    struct Case
    {
        // The train stops at the station with this number, counted from 1 as it meets them; 0 acts
        // like 1, and -1 passes them all.
        int32_t counter;
        int stopRail;  // -1: never stops
    };
    // Two station rails in a row count once.
    const Case cases[] = {{1, 1}, {2, 4}, {0, 1}, {-1, -1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.counter);
        Line line({{40.0f}, {20.0f, 0.0f, TBF_Station}, {20.0f, 0.0f, TBF_Station}, {40.0f}, {20.0f, 0.0f, TBF_Station}, {400.0f}});
        auto train = PlaceTrain(line, 30.0f, {2, 400.0f}, WithType(0.0f, 0.0f, 0.0f));
        SetTravelling(*train, 5.0f);
        train->Sub(0).SetStationCounter(c.counter);
        const RailRecord* stoppedOn = nullptr;
        // The 3000 steps are 50 s. At 5 m/s that takes the nose about 250 m, well past the last
        // station's end at 140 m but still on the line, so the -1 case really passes both
        // stations.
        for (int i = 0; i < 3000 && !stoppedOn; ++i)
        {
            train->FixedStep(kStep, 0.0f, true);
            // The stop location is read as soon as the train starts stopping, since the rail
            // chosen is what matters here and not how the stop ends.
            if (train->Sub(0).State() == TrainState::StoppingAtStation)
                stoppedOn = train->Sub(0).StopLocation().Location().rail;
        }
        EXPECT_EQ(stoppedOn, c.stopRail < 0 ? nullptr : &line.Rail(size_t(c.stopRail)));
    }
}

TEST(TrainStations, BackwardsEntryStopsWithoutCounting)
{
    Line line({{40.0f}, {20.0f, 0.0f, TBF_Station}, {200.0f}});
    auto train = PlaceTrain(line, 90.0f, {1, 400.0f}, WithType(0.0f, 0.0f, 0.0f));
    SetTravelling(*train, -3.0f);
    // Going forwards, 5 would mean the fifth station. Backwards the train must stop at the first
    // one it meets and leave the count at 5.
    train->Sub(0).SetStationCounter(5);
    for (int i = 0; i < 2000 && train->Sub(0).State() == TrainState::TravellingOnTrack; ++i)
        train->FixedStep(kStep, 0.0f, true);
    EXPECT_EQ(train->Sub(0).State(), TrainState::StoppingAtStation);
    EXPECT_EQ(train->Sub(0).StationCounter(), 5);
}

TEST(TrainStations, PassingTheStopFastRunsOn)
{
    // A metre a step onto a one-metre station rail: the step that enters it already passes the
    // stop, and the train runs on at speed.
    Line line({{80.0f}, {1.0f, 0.0f, TBF_Station}, {300.0f}});
    // The nose moves 75.8, 76.8, 77.8, 78.8, 79.8, 80.8. The station rail ends at 81, so its stop
    // is at 80.75, and the fifth step both enters the rail and passes the stop by 5 cm.
    auto train = PlaceTrain(line, 75.8f, {1, 400.0f}, WithType(0.0f, 0.0f, 0.0f));
    SetTravelling(*train, 60.0f);
    train->Sub(0).SetStationCounter(1);
    bool stopping = false;
    for (int i = 0; i < 60; ++i)
    {
        train->FixedStep(kStep, 0.0f, true);
        // The stopping state may last a single step, so it is remembered across the loop; checking
        // just the end state could not tell a missed stop from a station that was not noticed.
        stopping = stopping || train->Sub(0).State() == TrainState::StoppingAtStation;
    }
    EXPECT_TRUE(stopping);
    EXPECT_EQ(train->Sub(0).State(), TrainState::TravellingOnTrack);
    EXPECT_EQ(train->Sub(0).Speed(), 60.0f);
}

TEST(TrainStations, StopSequenceRunsOnFrameTime)
{
    struct Case
    {
        bool test;
        EntityID ride;
    };
    // The last case has no ride: the states must follow the same timing, but no restraint jobs may
    // be started.
    for (const Case c : {Case{true, 55}, Case{false, 55}, Case{true, kNoEntity}})
    {
        SCOPED_TRACE(c.test);
        RecordingStations stations;
        Line line({{10.0f}, {40.0f, 0.0f, TBF_Station}, {100.0f}});
        TrackedRideTrain::Setup setup = WithType(0.0f, 0.0f, 0.0f);
        setup.ride = c.ride;
        setup.testTrain = c.test;
        setup.stations = &stations;
        auto train = PlaceTrain(line, 45.0f, {2, 400.0f}, setup);
        // The train is not set travelling here. As placed, it stands stopped on the station rail,
        // and an update of zero time is enough to begin opening the restraints.
        train->UpdateStationSequences(0.0f);
        EXPECT_EQ(train->Sub(0).State(), TrainState::StoppedAtStation_OpeningRestraints);
        const std::string flag = c.test ? "1" : "0";
        if (c.ride != kNoEntity)
        {
            EXPECT_EQ(stations.calls, std::vector<std::string>{"open 55 90 " + flag + " 4701"});
        }
        // Two seconds of opening, whatever the fixed steps do meanwhile.
        for (int i = 0; i < 119; ++i)
        {
            train->UpdateStationSequences(kStep);
            train->FixedStep(kStep, 0.0f, true);
        }
        EXPECT_EQ(train->Sub(0).State(), TrainState::StoppedAtStation_OpeningRestraints);
        // The last update is slightly longer than a step, giving 120.01 steps in all. Summing 1/60
        // in floats could otherwise end just short of 2 s and leave the state one frame behind.
        train->UpdateStationSequences(kStep * 1.01f);
        EXPECT_EQ(train->Sub(0).State(), TrainState::StoppedAtStation_WaitingForPassengers);
        // This is one more second, again with a little over. It is the whole wait of a test train,
        // which then closes by itself.
        for (int i = 0; i < 59; ++i)
            train->UpdateStationSequences(kStep);
        train->UpdateStationSequences(kStep * 1.01f);
        if (!c.test)
        {
            // A normal train waits until the station lets it go.
            for (int i = 0; i < 600; ++i)
                train->UpdateStationSequences(kStep);
            EXPECT_EQ(train->Sub(0).State(), TrainState::StoppedAtStation_WaitingForPassengers);
            // Permission alone does not change the state; the next update acts on it and starts
            // closing.
            train->AllowToLeave();
            train->UpdateStationSequences(kStep);
        }
        EXPECT_EQ(train->Sub(0).State(), TrainState::StoppedAtStation_ClosingRestraints);
        EXPECT_EQ(train->Sub(0).StationCounter(), 1);
        // Exactly one open and one close call, even after the 600 waiting updates, shows that jobs
        // are started when a state is entered and not on each frame.
        EXPECT_EQ(stations.calls.size(), c.ride != kNoEntity ? 2u : 0u);
        if (c.ride != kNoEntity)
        {
            EXPECT_EQ(stations.calls[1], "close 55 90 " + flag + " 4701");
        }
        // One update more than the two seconds of closing absorbs float rounding. The final state
        // then lasts until the next update, which sends the train off.
        for (int i = 0; i < 121; ++i)
            train->UpdateStationSequences(kStep);
        EXPECT_EQ(train->Sub(0).State(), TrainState::StoppedAtStation_Final);
        train->UpdateStationSequences(kStep);
        EXPECT_EQ(train->Sub(0).State(), TrainState::TravellingOnTrack);
        RunSteps(*train, 60);
        // The station drive takes the train from rest at 2 m/s^2, so one second gives 2 m/s.
        EXPECT_NEAR(train->Sub(0).Speed(), 2.0f, 1e-3f);
    }
}

TEST(TrainCarMovement, GapCorrectionIsClampedToAQuarterStep)
{
    struct Case
    {
        bool on;
        float error;     // measured minus rest gap of car 1
        float expected;  // extra distance car 1 moves beyond the step
    };
    // One step at 6 m/s is 0.1 m, so the correction is limited to 0.025 m. An error of a whole
    // metre is cut to that in either direction, while 0.001 m lies below the limit and is
    // corrected in full.
    const float v = 6.0f, s = v * kStep;
    const Case cases[] = {{false, 1.0f, 0.0f}, {true, 1.0f, s / 4}, {true, -1.0f, -s / 4}, {true, 0.001f, 0.001f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.error);
        Line line(std::vector<RailSpec>{{500.0f}});
        auto train = PlaceTrain(line, 100.0f, {3, 400.0f}, WithType(0.0f, 0.0f, 0.0f));
        SetTravelling(*train, v);
        // The error is planted by overwriting the measurement; the cars themselves stay in place.
        // A positive error means that the gap is too wide, so car 1 must move further to close it.
        train->Car(1).measuredGap = train->Car(1).restGap + c.error;
        std::vector<double> before;
        for (uint32_t i = 0; i < 3; ++i)
            before.push_back(line.S(train->Car(i).front.current.Location()));
        // Both speeds are the same, so the step covers v * kStep. The direct call leaves out
        // forces and a new gap measurement, which would overwrite the planted error.
        train->Sub(0).MoveCars(v, v, kStep, c.on);
        EXPECT_NEAR(line.S(train->Car(0).front.current.Location()) - before[0], s, 1e-4);
        EXPECT_NEAR(line.S(train->Car(1).front.current.Location()) - before[1], s + c.expected, 1e-4);
        // The distance stored on both points includes the correction, so it tells how far the car
        // really went and not just the train's step.
        EXPECT_NEAR(train->Car(1).front.moved, s + c.expected, 1e-6);
        EXPECT_NEAR(train->Car(1).rear.moved, s + c.expected, 1e-6);
        // Car 2's own error is 0: it carries the correction accumulated ahead of it.
        EXPECT_NEAR(line.S(train->Car(2).front.current.Location()) - before[2], s + c.expected, 1e-4);
    }
    // No step, no movement, whatever the errors.
    Line line(std::vector<RailSpec>{{500.0f}});
    auto train = PlaceTrain(line, 100.0f, {2, 400.0f}, WithType(0.0f, 0.0f, 0.0f));
    train->Car(1).measuredGap = 2.0f;
    const double at = line.S(train->Car(1).front.current.Location());
    // A quarter of a zero step is zero, so even a large error cannot shift a standing train. The
    // position must be exactly equal.
    train->Sub(0).MoveCars(0.0f, 0.0f, kStep, true);
    EXPECT_EQ(line.S(train->Car(1).front.current.Location()), at);
}

TEST(TrainCarMovement, IdenticalCarsMeasureTheirRestGaps)
{
    Line line({{300.0f}, {300.0f, 10.0f * kDegree}, {300.0f, -10.0f * kDegree}});
    auto train = PlaceTrain(line, 100.0f, {4, 400.0f}, WithType(0.0f, 0.0f, 0.0f));
    SetTravelling(*train, 5.0f);
    train->Sub(0).SetStationCounter(-1);
    RunSteps(*train, 600);
    // A gap belongs to the car behind it, so the check starts at car 1; the first car has none
    // ahead.
    for (uint32_t i = 1; i < 4; ++i)
        EXPECT_NEAR(train->Car(i).measuredGap, train->Car(i).restGap, 0.05f) << i;
}

TEST(TrainCarMovement, CarsLosingTheTrackSplitTheTrain)
{
    struct Case
    {
        uint32_t lost;
        // Index of the first car in each expected subtrain. For five cars with car 2 lost, {0, 2,
        // 3} means cars 0 and 1, then car 2 alone, then cars 3 and 4.
        std::vector<uint32_t> firsts;
        std::vector<TrainState> states;
    };
    const Case cases[] = {
        // The cars ahead of a car that lost the track go off with it, the car itself alone.
        {2, {0, 2, 3}, {TrainState::OffTrack, TrainState::OffTrack, TrainState::TravellingOnTrack}},
        {0, {0, 1}, {TrainState::OffTrack, TrainState::TravellingOnTrack}},
        {4, {0, 4}, {TrainState::OffTrack, TrainState::OffTrack}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lost);
        Line line(std::vector<RailSpec>{{500.0f}});
        auto train = PlaceTrain(line, 100.0f, {5, 400.0f}, WithType(0.0f, 0.0f, 0.0f));
        SetTravelling(*train, 3.0f);
        // Losing one of its two points is enough to put a car off the track. The front point stays
        // attached, so car 0's position can still be measured below, even when it is the lost car.
        Detach(train->Car(c.lost).rear.current.Location());
        train->FixedStep(kStep, 0.0f, true);
        ASSERT_EQ(train->SubTrainCount(), c.firsts.size());
        for (size_t i = 0; i < c.firsts.size(); ++i)
        {
            EXPECT_EQ(train->Sub(uint32_t(i)).First(), c.firsts[i]);
            EXPECT_EQ(train->Sub(uint32_t(i)).State(), c.states[i]);
            // Each part keeps the speed the train had when it split.
            EXPECT_EQ(train->Sub(uint32_t(i)).Speed(), train->Sub(0).Speed());
        }
        // Split-off cars are no longer moved; the rest runs on.
        const TrackLocation& ahead = train->Car(0).front.current.Location();
        // `ahead` is a reference and shows the car's position as it is later, while `held` is a
        // copy taken now; comparing the two shows that the car stood still.
        const double held = line.S(ahead);
        RunSteps(*train, 30);
        EXPECT_EQ(line.S(ahead), held);
        if (c.states.back() == TrainState::TravellingOnTrack)
        {
            // Car 4 starts four gaps of 3 m behind the nose, at 88 m. Thirty more steps at 3 m/s
            // add 1.5 m, so it must be more than 1 m ahead of its start.
            EXPECT_GT(line.S(train->Car(4).front.current.Location()), 100.0 - 12.0 + 1.0);
        }
    }
}

TEST(TrainCarMovement, RunningOffAnOpenEndLeavesTheTrack)
{
    Line line(std::vector<RailSpec>{{20.0f}});
    auto train = PlaceTrain(line, 15.0f, {2, 400.0f}, WithType(0.0f, 0.0f, 0.0f));
    SetTravelling(*train, 8.0f);
    train->Sub(0).SetStationCounter(-1);
    RunSteps(*train, 120);
    // The front car went first, then the other: two single-car runs, both off the track.
    ASSERT_EQ(train->SubTrainCount(), 2u);
    EXPECT_EQ(train->Sub(0).State(), TrainState::OffTrack);
    EXPECT_EQ(train->Sub(1).State(), TrainState::OffTrack);
    // Further steps must not split the parts again, although their cars are still off the track.
    RunSteps(*train, 10);
    EXPECT_EQ(train->SubTrainCount(), 2u);
}

TEST(TrainDisplay, InterpolatesBetweenPreviousAndCurrent)
{
    struct Case
    {
        float fraction;
        double expectedFromPrevious;
    };
    const float v = 6.0f;
    // Fraction 0 shows the previous step and 1 the current one. The step is 0.1 m long, so 0.5
    // must show a point 0.05 m past the previous one, for the front and the rear point alike.
    for (const Case c : {Case{0.0f, 0.0}, Case{0.5f, 0.5 * v * kStep}, Case{1.0f, v * kStep}})
    {
        Line line(std::vector<RailSpec>{{500.0f}});
        auto train = PlaceTrain(line, 100.0f, {2, 400.0f}, WithType(0.0f, 0.0f, 0.0f));
        SetTravelling(*train, v);
        RunSteps(*train, 1);
        train->InterpolateDisplayLocations(c.fraction);
        for (uint32_t i = 0; i < 2; ++i)
        {
            const TrainCar& car = train->Car(i);
            EXPECT_NEAR(line.S(car.front.display.Location()) - line.S(car.front.previous.Location()), c.expectedFromPrevious, 1e-4);
            EXPECT_NEAR(line.S(car.rear.display.Location()) - line.S(car.rear.previous.Location()), c.expectedFromPrevious, 1e-4);
        }
    }
    // Off the track, the display location goes too.
    Line line(std::vector<RailSpec>{{500.0f}});
    auto train = PlaceTrain(line, 100.0f, {1, 400.0f}, WithType(0.0f, 0.0f, 0.0f));
    // Only the current location is detached, so the display location can lose the track through
    // the interpolation alone.
    Detach(train->Car(0).front.current.Location());
    train->InterpolateDisplayLocations(1.0f);
    EXPECT_FALSE(train->Car(0).front.display.Location().OnTrack());
}

TEST(TrainDisplay, CarPosesFollowTheTrackRelativeToTheFirstCar)
{
    Line line(std::vector<RailSpec>{{500.0f, 10.0f * kDegree}});
    auto train = PlaceTrain(line, 100.0f, {3, 400.0f}, WithType(0.0f, 0.0f, 0.0f));
    std::vector<TrackedRideTrain::CarTransform> out;
    // The returned pose is the new placement of the train entity, taken from car 0, and the car
    // poses in `out` are relative to it. The identity passed in does not carry over while car 0 is
    // on the track.
    const fTransformQ reference = train->UpdateCarTransforms({fQuaternion::Identity(), fVector3(0, 0, 0, 1)}, out);
    ASSERT_EQ(out.size(), 3u);
    // The first car sits at the train entity's origin, unrotated.
    EXPECT_NEAR(out[0].local.orientation.W(), 1.0f, 1e-6f);
    EXPECT_NEAR(fLane::LengthSq3(out[0].local.position), 0.0f, 1e-10f);
    // The others lie straight behind it along the train's own -z.
    for (uint32_t i = 1; i < 3; ++i)
    {
        // A quaternion and its negative are the same rotation, so W may be 1 or -1 for an
        // unrotated car.
        EXPECT_NEAR(std::fabs(out[i].local.orientation.W()), 1.0f, 1e-5f);
        EXPECT_NEAR(out[i].local.position.Z(), -3.0f * float(i), 1e-3f);
        EXPECT_NEAR(out[i].local.position.Y(), 0.0f, 1e-3f);
    }
    // World position: midway between the front and rear track points of car 0.
    EXPECT_NEAR(reference.position.Y(), std::sin(10.0f * kDegree) * 99.0f, 1e-3f);
    // A car on its front point alone takes the front frame unchanged.
    TrainCar& single = train->Car(2);
    // Without a rear point there is no midpoint to take, so position and orientation must come
    // from the rail's frame at the front point.
    single.hasRear = 0;
    const fTransformQ pose = single.ComputePose(false);
    const fTransform frame = line.curves[0]->GetTransform(single.front.current.Location().t);
    EXPECT_NEAR(pose.position.Z(), frame.P.Z(), 1e-5f);
    EXPECT_NEAR(pose.position.Y(), frame.P.Y(), 1e-5f);
    fQuaternion q;
    fQuaternion::FromRotation(q, fRotation{frame.R, frame.U, frame.F});
    EXPECT_NEAR(std::fabs(fLane::Dot4(q, pose.orientation)), 1.0f, 1e-6f);
}

// A first car that left the track: the cars still on it are posed against the train entity's
// last transform, which stays, so each one's pose through the train entity is its place on the
// track, not that place taken again from the last car's frame.
TEST(TrainDisplay, CarsBehindAFirstCarOffTheTrackKeepTheirPlaceOnIt)
{
    Line line(std::vector<RailSpec>{{500.0f, 10.0f * kDegree}});
    auto train = PlaceTrain(line, 100.0f, {3, 400.0f}, WithType(0.0f, 0.0f, 0.0f));
    std::vector<TrackedRideTrain::CarTransform> out;
    train->UpdateCarTransforms(train->ReferencePose(), out);
    // This has to be a copy: the second update could change the train's own pose, and a reference
    // would then compare it with itself.
    const fTransformQ before = train->ReferencePose();
    Detach(train->Car(0).front.display.Location());
    train->UpdateCarTransforms(train->ReferencePose(), out);
    // The car off the track gets no entry, so from here on an index into `out` is not a car
    // number; the `car` field of the entry tells which car it is.
    ASSERT_EQ(out.size(), 2u);
    const fTransformQ& stays = train->ReferencePose();
    EXPECT_NEAR(std::fabs(fLane::Dot4(stays.orientation, before.orientation)), 1.0f, 1e-6f);
    // Only X, Y and Z are compared; W is cleared before the length is taken.
    EXPECT_NEAR(fLane::LengthSq3(fVector3(fLane::WithW(stays.position.m - before.position.m, 0.0f))), 0.0f, 1e-10f);
    fTransform frame;
    fTransform::FromTransformQ(stays, frame);
    for (const TrackedRideTrain::CarTransform& car : out)
    {
        // Applying the train entity's pose to the local position must give the car's own world
        // position. A local pose taken against any other frame would put the car in the wrong
        // place here.
        const fVector3 at = frame.TransformPoint(car.local.position);
        const fVector3 want = train->Car(car.car).displayPose.position;
        EXPECT_NEAR(at.X(), want.X(), 1e-3f) << car.car;
        EXPECT_NEAR(at.Y(), want.Y(), 1e-3f) << car.car;
        EXPECT_NEAR(at.Z(), want.Z(), 1e-3f) << car.car;
    }
}

TEST(TrainStates, NamesMatchTheDebugText)
{
    const char* names[] = {"TravellingOnTrack", "StoppingAtStation", "StoppedAtStation_Initial",
                           "StoppedAtStation_OpeningRestraints", "StoppedAtStation_WaitingForPassengers",
                           "StoppedAtStation_ClosingRestraints", "StoppedAtStation_Final", "Stationary", "OffTrack"};
    // The states are made from the numbers 0 to 8, so this fixes their numeric order as well as
    // their names. A state inserted or moved in the enum must be matched in the list above.
    for (uint8_t i = 0; i < 9; ++i)
        EXPECT_STREQ(GetStateName(TrainState(i)), names[i]);
}
} // namespace
