// The park's autosave in the program's log. The shipped game's runs autosave the park as they quit
// (ShippedParkAutosaveLog reads any of them); QLM.final.headless.parkautoload sets the park up from
// the one-worker crowd run's autosave and quits once the load has completed (ParkAutosaveLogBothRuns
// reads both logs, QLM_SAVED_GAME_LOG naming the saving run's). Skipped without a log.
#include "tests/Src/Game/Application/ScenarioLogFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace
{
const char* const kQuitAutosaveLine = "[Game] Park Park: autosaved at the quit (prk_auto \"Park\")";

class ShippedParkAutosaveLog : public ScenarioLogFixture
{
};

// One area line's park state: the line with what counts one run's work or its view's progress
// rather than the park masked, or only the fields named.
struct AutosaveArea
{
    const char* name;
    // Replaced by "#" wherever they match.
    std::vector<const char*> masks;
    // When not empty, the line is reduced to the matches of these, in order.
    std::vector<const char*> keep;
};

// Per area, what a park saved and loaded again keeps. The masked fields are counts of what the run
// did (frames, frame stamps, views, posts, handles issued, path commits, arrivals, animation
// calls, the interface kit's pools and heap, its screen walks), the terrain's refinement towards the camera, which
// starts again in a new run, and the guests' and rides' state that the save does not hold by
// design: a group at a shop saves as idle, and the carousel's accesses are those its station
// posted in each run. Riders sit in their seats again, and a rider still on its way walks to its
// place again: the station's reserved and seated places are the saved ones. The input line is the
// main script's, which the two runs do not share.
const AutosaveArea kAutosaveAreas[] = {
    {"terrain", {"entity \\d+", "LOD leaves \\d+, \\w+; surface meshes .*skirt meshes \\d+ \\([^)]*\\)"}, {}},
    {"terrain editor", {"previews drawn \\d+, preview triangles \\d+"}, {}},
    {"paths", {"revision \\d+", "payloads \\d+"}, {}},
    {"scenery", {}, {}},
    {"guests", {}, {" Queueing \\d+", " OnRide \\d+", "queued guests \\d+"}},
    {"crowd", {}, {"goal groups \\d+", ", segments \\d+", "walkable sub-cells \\d+, two-level cells \\d+",
                   "route graph \\d+ nodes and \\d+ key parts, segments near the camera \\d+, parts laid \\d+"}},
    {"track", {}, {}},
    {"trains", {}, {"^.*; trains \\d+", "train \\d+ \\w+, speed", "stopped at \\([^)]*\\) by its station at \\([^)]*\\)"}},
    {"render", {"handles \\d+", "; pending [^;]*"}, {"^objects .*; shadow caster volumes \\d+ \\(planes \\d+\\)", "models loaded \\d+",
                                  "extrusion records \\d+"}},
    // The value pool's pages and the kit's pools and heap follow which threads touched them.
    // The shared objects' commits, the tweens and the live particles count what the run's movies did,
    // the HAL's draws, text runs and cached meshes what it drew of them, the interface scripts'
    // frames, the top bar's last texts and the string tokens alive what the run's scripts sent it,
    // the movies' own targets' draws the frames the sign's movie lived.
    {"interface", {"pool \\d+ bytes", "kit pools [0-9/]+ blocks in \\d+ pages", "kit heap \\d+ bytes", "screen walks \\d+ draws \\d+",
                   "commits \\d+", "tweens running \\d+ done \\d+", "live particles \\d+", "manager advances \\d+",
                   "hud texts (\"[^\"]*\" ?)+", "live tokens \\d+",
                   "HAL on the device draws \\d+ meshes \\d+ triangles \\d+ masks \\d+ text runs \\d+ \\(\\d+ bytes\\)",
                   "mesh cache \\d+ bytes \\d+ meshes made", "variants factors off \\d+ alpha write \\d+", "drawn \\d+"}, {}},
    // The effects live by the render side's frames: a loaded park has the same rows, not the same
    // particles.
    {"particles", {}, {"^effects loaded \\d+", "render side \\w+, effect rows \\d+"}},
    {"rides", {"accesses [0-9 ]+,"}, {"^.*ratings [0-9. ]+", "supports built .*"}},
};

std::string AutosaveAreaState(const AutosaveArea& area, const std::string& line)
{
    std::string state = line;
    for (const char* mask : area.masks)
        state = std::regex_replace(state, std::regex(mask), "#");
    if (area.keep.empty())
        return state;
    std::string kept;
    for (const char* field : area.keep)
    {
        std::smatch match;
        kept += (std::regex_search(state, match, std::regex(field)) ? match.str() : std::string("(none)")) + " | ";
    }
    return kept;
}

// The last line of each area in a log, by kAutosaveAreas's order; empty where there is none.
std::vector<std::string> LastAutosaveAreaLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> last(std::size(kAutosaveAreas));
    for (const std::string& line : lines)
        for (size_t i = 0; i < std::size(kAutosaveAreas); ++i)
            if (const std::string head = std::string("[Game] Park Park: ") + kAutosaveAreas[i].name + ": ";
                line.rfind(head, 0) == 0)
                last[i] = line.substr(head.size());
    return last;
}

// The mean needs a guests line gives; empty without them.
std::vector<double> AutosaveMeanNeeds(const std::string& line)
{
    std::smatch m;
    std::vector<double> needs;
    if (!std::regex_search(line, m, std::regex("mean needs ([0-9.]+) ([0-9.]+) ([0-9.]+) ([0-9.]+) ([0-9.]+) ([0-9.]+)")))
        return needs;
    for (size_t i = 1; i < m.size(); ++i)
        needs.push_back(std::stod(m[i]));
    return needs;
}

// The guests a guests line counts, without the park's staff characters (which the park's facilities
// make again rather than save).
unsigned AutosaveGuestsWithoutCharacters(const std::string& line)
{
    std::smatch m;
    if (!std::regex_search(line, m, std::regex("^guests (\\d+)")))
        return ~0u;
    unsigned guests = unsigned(std::stoul(m[1]));
    const std::string characters = line.substr(line.find("; characters "));
    const std::regex character(" [A-Za-z]+ (\\d+) \\(walked");
    for (std::sregex_iterator it(characters.begin(), characters.end(), character), end; it != end; ++it)
        guests -= unsigned(std::stoul((*it)[1]));
    return guests;
}

class ParkAutosaveLogBothRuns : public ScenarioLogBothRunsFixture
{
};
} // namespace

// The shipped game autosaves its park once as the run quits, after the park's last lines, into the
// one "prk_auto" save it keeps; nothing about it fails.
TEST_F(ShippedParkAutosaveLog, TheParkIsAutosavedOnceAsTheRunQuitsAfterItsLastLines)
{
    size_t lastParkLine = lines.size(), autosaved = lines.size(), count = 0;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        EXPECT_EQ(lines[i].find("the autosave at the quit"), std::string::npos) << lines[i];
        if (lines[i].rfind("[Game] Park Park: rides: ", 0) == 0)
            lastParkLine = i;
        if (lines[i] == kQuitAutosaveLine)
        {
            autosaved = i;
            ++count;
        }
    }
    EXPECT_EQ(count, 1u);
    ASSERT_LT(autosaved, lines.size());
    ASSERT_LT(lastParkLine, lines.size());
    EXPECT_LT(lastParkLine, autosaved) << "the autosave holds what the last lines show";
}

// The park set up from that autosave by the shipped park script in a later run: the save system
// loads it, every step of the script's load succeeds, and the loaded park's lines show the saved
// park area by area: its terrain, paths, pieces, coaster and carousel, the goals and render objects
// the script made again, and its guests queueing and riding.
TEST_F(ParkAutosaveLogBothRuns, TheParkLoadedFromTheAutosaveLogsTheSavedParksAreaLines)
{
    ASSERT_EQ(std::count(savedLines.begin(), savedLines.end(), std::string(kQuitAutosaveLine)), 1);
    const std::vector<std::string> steps = ScenarioSteps(lines, "[Game] Park Park: the autosave load scenario: ");
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0], "loading prk_auto \"Park\"");
    EXPECT_EQ(steps[1], "the save system loaded it: true");
    EXPECT_EQ(steps[2], "the park was set up from it: save true, terrain true, path system true, terrain found true, "
                        "network true, track true, trains true, guests true");

    const std::vector<std::string> saved = LastAutosaveAreaLines(savedLines), loaded = LastAutosaveAreaLines(lines);
    for (size_t i = 0; i < saved.size(); ++i)
    {
        ASSERT_FALSE(saved[i].empty()) << kAutosaveAreas[i].name;
        EXPECT_EQ(AutosaveAreaState(kAutosaveAreas[i], loaded[i]), AutosaveAreaState(kAutosaveAreas[i], saved[i]))
            << kAutosaveAreas[i].name;
    }
    const size_t guests = 4;
    ASSERT_STREQ(kAutosaveAreas[guests].name, "guests");
    EXPECT_EQ(AutosaveGuestsWithoutCharacters(loaded[guests]), AutosaveGuestsWithoutCharacters(saved[guests]));
    EXPECT_GT(AutosaveGuestsWithoutCharacters(saved[guests]), 0u) << "the saved park had guests";
    // The guests come back with the needs they were saved with, and the line reads them in its own
    // frame: the loaded park's means are the saved park's, but for what the frames before its quit
    // took.
    const std::vector<double> savedNeeds = AutosaveMeanNeeds(saved[guests]), loadedNeeds = AutosaveMeanNeeds(loaded[guests]);
    ASSERT_EQ(savedNeeds.size(), 6u) << saved[guests];
    ASSERT_EQ(loadedNeeds.size(), 6u) << loaded[guests];
    for (size_t j = 0; j < 6; ++j)
        EXPECT_NEAR(loadedNeeds[j], savedNeeds[j], 0.0151) << "need " << j;
}
