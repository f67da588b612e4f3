// The coaster-train scenario's run (QLM.final.headless.coastertrain, its log named by
// QLM_GAME_LOG): three park hours in which the scenario asks once for a test train on the park's
// coaster. By the last trains line the train has come round its circuit, through the lift, the loop
// and the brakes, three times or more, each lap as long as the others, each stop its fixed
// distance short of the station rail's end, and its top speed what the drop from the lift gives.
// Skipped without a log.
#include "tests/Src/Game/Application/ScenarioLogFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
class GameTrainScenarioLog : public ScenarioLogFixture
{
};

struct TrainRunLine
{
    unsigned stops = 0, laps = 0;
    double shortOfEnd = 0.0, lastLap = 0.0, shortest = 0.0, longest = 0.0, topSpeed = 0.0;
};

// The one train's part of the last trains line that has one.
bool LastTrainRun(const std::vector<std::string>& lines, TrainRunLine& out)
{
    bool found = false;
    for (const std::string& line : lines)
    {
        if (line.rfind("[Game] Park Park: trains: ", 0) != 0)
            continue;
        const size_t at = line.find("; trains 1; train ");
        if (at == std::string::npos)
            continue;
        const size_t stops = line.find(", stops ", at);
        TrainRunLine run;
        if (stops != std::string::npos &&
            std::sscanf(line.c_str() + stops,
                        ", stops %u (%lf m short of the station's end), laps %u, last lap %lf s, laps %lf-%lf s, top speed %lf m/s",
                        &run.stops, &run.shortOfEnd, &run.laps, &run.lastLap, &run.shortest, &run.longest, &run.topSpeed) == 7)
        {
            out = run;
            found = true;
        }
    }
    return found;
}
} // namespace

TEST_F(GameTrainScenarioLog, TheTestTrainWasAskedForOnce)
{
    int asked = 0;
    for (const std::string& line : lines)
        if (line.find("the coaster-train scenario: test train true asked for") != std::string::npos)
            ++asked;
    EXPECT_EQ(asked, 1);
}

TEST_F(GameTrainScenarioLog, TheTestTrainRunsItsCircuitInEvenLapsAtTheSpeedOfItsDrop)
{
    TrainRunLine run;
    ASSERT_TRUE(LastTrainRun(lines, run)) << "no trains line with the test train";
    EXPECT_GE(run.stops, 3u);
    EXPECT_GE(run.laps, 3u) << "a lap runs from leaving the station to the next arrival";
    EXPECT_NEAR(run.shortOfEnd, 0.25, 0.01);
    EXPECT_GT(run.shortest, 0.0);
    EXPECT_LE(run.longest, run.shortest * 1.01);
    EXPECT_GE(run.lastLap, run.shortest);
    EXPECT_LE(run.lastLap, run.longest);
    // From the chain lift's top (24 m) to the lowest point of the circuit (2 m) at the lift's 4 m/s.
    const double drop = 22.0;
    const double ideal = std::sqrt(4.0 * 4.0 + 2.0 * 9.81 * drop);
    EXPECT_GE(run.topSpeed, 0.7 * ideal);
    EXPECT_LE(run.topSpeed, 1.0 * ideal);
}
