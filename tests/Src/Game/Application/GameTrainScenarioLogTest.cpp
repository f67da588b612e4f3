// The coaster-train scenario's run (QLM.final.headless.coastertrain, its log named by
// QLM_GAME_LOG): three park hours in which the scenario asks once for a test train on the park's
// coaster. By the last trains line the train has come round its circuit, through the lift, the loop
// and the brakes, three times or more, each lap as long as the others, each stop its fixed
// distance short of the station rail's end, and its top speed what the drop from the lift gives.
// The coaster the scenario builds through the track class stands closed beside it, its train
// lapping. Skipped without a log.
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
    unsigned motionRows = 0, liftHills = 0, inversions = 0, airtime = 0, drops = 0;
    double largestDrop = 0.0;
    unsigned riders = 0, opened = 0, closed = 0;
};

// The run fields of the train entry that starts at `at` in a trains line.
bool ParseTrainRun(const std::string& line, size_t at, TrainRunLine& run)
{
    const size_t stops = line.find(", stops ", at);
    return stops != std::string::npos &&
           std::sscanf(line.c_str() + stops,
                       ", stops %u (%lf m short of the station's end), laps %u, last lap %lf s, laps %lf-%lf s, top speed %lf m/s"
                       ", car motion rows %u, lift hills %u, inversions %u, airtime %u, drops %u, largest drop %lf m, riders %u"
                       ", jobs %u open %u close",
                       &run.stops, &run.shortOfEnd, &run.laps, &run.lastLap, &run.shortest, &run.longest, &run.topSpeed,
                       &run.motionRows, &run.liftHills, &run.inversions, &run.airtime, &run.drops, &run.largestDrop,
                       &run.riders, &run.opened, &run.closed) == 16;
}

// The part of the last trains line that has one of the train whose entry starts with `entry` and
// holds `within`.
bool LastTrainRun(const std::vector<std::string>& lines, TrainRunLine& out, const char* entry = "; test train ",
                  const char* within = "")
{
    bool found = false;
    for (const std::string& line : lines)
    {
        if (line.rfind("[Game] Park Park: trains: ", 0) != 0)
            continue;
        // The park's own saved train stands beside it.
        for (size_t at = line.find(entry); at != std::string::npos; at = line.find(entry, at + 1))
        {
            const size_t end = line.find("; ", at + 2);
            const std::string part = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
            TrainRunLine run;
            if (part.find(within) != std::string::npos && ParseTrainRun(line, at, run))
            {
                out = run;
                found = true;
                break;
            }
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
    // From the chain lift's top to the lowest point of the circuit, 25 m below, at the lift's 4 m/s.
    const double drop = 25.0;
    const double ideal = std::sqrt(4.0 * 4.0 + 2.0 * 9.81 * drop);
    EXPECT_GE(run.topSpeed, 0.7 * ideal);
    EXPECT_LE(run.topSpeed, 1.0 * ideal);
}

// Its first car's motion analysis sees the circuit: one lift hill and one inversion (the loop) a
// lap, the largest drop the steep part of the first drop off the lift's crest; every stop opens it once and
// every departure closes it once. A test train takes no riders.
TEST_F(GameTrainScenarioLog, TheTestTrainsFirstCarCountsItsCircuitAndItsStationJobs)
{
    TrainRunLine run;
    ASSERT_TRUE(LastTrainRun(lines, run)) << "no trains line with the test train";
    EXPECT_EQ(run.motionRows, 3u);
    // The train may be on its lift or in its loop when the line is written.
    EXPECT_GE(run.liftHills, run.stops);
    EXPECT_LE(run.liftHills, run.stops + 1);
    EXPECT_GE(run.inversions, run.stops);
    EXPECT_LE(run.inversions, run.stops + 1);
    // The first drop falls 25 m from the crest to the loop's entry at the station's level; a drop counts
    // only where the track is steeper than 30 degrees, which leaves out its rounded top and foot: the
    // 22 m of its steep part, within 5%.
    EXPECT_NEAR(run.largestDrop, 22.0, 0.05 * 22.0);
    EXPECT_GE(run.drops, run.stops);
    // It opened on its first placement and at every stop, and closed before every departure.
    EXPECT_EQ(run.opened, run.stops + 1);
    EXPECT_GE(run.closed + 1, run.opened);
    EXPECT_LE(run.closed, run.opened);
    EXPECT_EQ(run.riders, 0u);
}

// Before its coaster the scenario lays a path out of the park's dead end, picked near a ray as the
// path tool picks an end, and places a second carousel as the ride tools place one: the ride
// through an edit hierarchy, its gates through a change list and the placement class's preview
// methods, both committed; the flat rides' load is then complete with the ride and its gates
// standing, an undo of both edits takes them away and a redo brings them back.
TEST_F(GameTrainScenarioLog, ThePathOutOfTheDeadEndAndTheBuiltCarouselWithItsGatesAreCommitted)
{
    int path = 0, built = 0, undone = 0;
    for (const std::string& line : lines)
    {
        path += line.find("the coaster-train scenario: path out of the dead end: tile picked true, one end true, "
                          "committed true") != std::string::npos;
        built += line.find("the coaster-train scenario: built carousel: ride added true, gates placed true, load "
                           "complete true, ride and gates true") != std::string::npos;
        undone += line.find("the coaster-train scenario: built carousel undone true: gone true; redone true: ride and "
                            "gates true") != std::string::npos;
    }
    EXPECT_EQ(path, 1);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(undone, 1);
}

// The coaster the scenario builds through the track class: a holder with a station and five
// chain-lift sections, each from the previous one's end, committed in one edit and found again by
// its Track entity. The park then holds two closed circuits, and its train, sent off by
// DebugStartTrain whenever it waits at its station, laps at the lift's 4 m/s.
TEST_F(GameTrainScenarioLog, TheBuiltCoasterIsAClosedCircuitWithALappingTrain)
{
    int built = 0, started = 0;
    for (const std::string& line : lines)
    {
        built += line.find("the coaster-train scenario: built coaster: holder true, circuit of 6 sections committed true, "
                           "found again true") != std::string::npos;
        started += line.find("the coaster-train scenario: built coaster train true started") != std::string::npos;
    }
    EXPECT_EQ(built, 1);
    EXPECT_EQ(started, 1);
    std::string track;
    for (const std::string& line : lines)
        if (line.rfind("[Game] Park Park: track: ", 0) == 0)
            track = line;
    EXPECT_NE(track.find("tracks 2 (pending 0), sections 16, rails 16, free rail ends 0"), std::string::npos) << track;
    TrainRunLine run;
    ASSERT_TRUE(LastTrainRun(lines, run, "; train ", "by its station at (150.0")) << "no trains line with the built train";
    EXPECT_GE(run.laps, 2u);
    EXPECT_GE(run.stops, run.laps);
    EXPECT_NEAR(run.topSpeed, 4.0, 0.1) << "a level circuit on the chain lift";
    EXPECT_LE(run.longest, run.shortest * 1.01);
    EXPECT_EQ(run.riders, 0u);
}

namespace
{
// The second coaster-train run (QLM.final.headless.coasterfromsave) beside the first: the park the
// first run saved as it quit, set up from that save, its loads completed through the rides, track
// and tracked-rides classes.
class GameTrainScenarioLogBothRuns : public ScenarioLogBothRunsFixture
{
protected:
    // The run's scenario report lines, without their head.
    static std::vector<std::string> Steps(const std::vector<std::string>& lines)
    {
        const std::string head = "the coaster-train scenario: ";
        std::vector<std::string> out;
        for (const std::string& line : lines)
            if (const size_t at = line.find(head); at != std::string::npos)
                out.push_back(line.substr(at + head.size()));
        return out;
    }
    static std::string LastLine(const std::vector<std::string>& lines, const char* area)
    {
        std::string last;
        for (const std::string& line : lines)
            if (line.rfind(std::string("[Game] Park Park: ") + area + ": ", 0) == 0)
                last = line;
        return last;
    }
};
} // namespace

// The first run saved its park as it quit, with its path, carousel and gates and the built coaster's
// train lapping; the second set the park up from that save, completed the track's, trains' and flat
// rides' loads, found the built coaster by its station without gates, with its one saved train, and
// sent it off again.
TEST_F(GameTrainScenarioLogBothRuns, TheSavedCoasterComesBackClosedAndItsTrainLapsAgain)
{
    const std::vector<std::string> first = Steps(savedLines), second = Steps(lines);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0], "the park is saved to \\UserSaveGames\\CoasterTrain.sav as the run quits");
    bool quitSave = false;
    for (const std::string& line : savedLines)
        quitSave |= line.find("Park Park: saved at the quit to \\UserSaveGames\\CoasterTrain.sav") != std::string::npos;
    EXPECT_TRUE(quitSave) << "the first run's park was saved as it quit";

    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0].rfind("the park was set up from \\UserSaveGames\\CoasterTrain.sav: loaded true; terrain true, "
                              "path system true, terrain found true, network true",
                              0),
              0u)
        << second[0];
    EXPECT_EQ(second[1], "loads completed: track true, trains true (marker taken once true), flat rides true");
    EXPECT_EQ(second[2], "built coaster found true, its trains 1");

    // The first run's path out of the dead end (one part and segment more than the shipped park's
    // network) and its carousel, closed without a name, both gates placed, on its base.
    for (const std::vector<std::string>* run : {&savedLines, &lines})
    {
        const std::string paths = LastLine(*run, "paths"), rides = LastLine(*run, "rides");
        EXPECT_NE(paths.find(", parts 20; "), std::string::npos) << paths;
        EXPECT_NE(paths.find("; segments 10, "), std::string::npos) << paths;
        EXPECT_NE(paths.find(", valid 20 of 20; "), std::string::npos) << paths;
        EXPECT_EQ(rides.rfind("[Game] Park Park: rides: flat rides 2; ", 0), 0u) << rides;
        EXPECT_NE(rides.find("; \"\" closed, connected entrances 0, placed exits 1, gates both, base, "), std::string::npos)
            << rides;
    }

    // Both circuits as the first run left them: every rail end joined.
    const std::string circuits = "tracks 2 (pending 0), sections 16, rails 16, free rail ends 0";
    EXPECT_NE(LastLine(savedLines, "track").find(circuits), std::string::npos) << LastLine(savedLines, "track");
    EXPECT_NE(LastLine(lines, "track").find(circuits), std::string::npos) << LastLine(lines, "track");
    const std::string trains = LastLine(lines, "trains");
    EXPECT_NE(trains.find("every end joined"), std::string::npos) << trains;

    TrainRunLine before, after;
    ASSERT_TRUE(LastTrainRun(savedLines, before, "; train ", "by its station at (150.0")) << "the first run's built train";
    ASSERT_TRUE(LastTrainRun(lines, after, "; train ", "by its station at (150.0")) << "the built train after the load";
    EXPECT_GE(after.laps, 1u) << trains;
    EXPECT_NEAR(after.topSpeed, 4.0, 0.1) << "a level circuit on the chain lift";
    EXPECT_EQ(after.riders, 0u);
}
