// The guest-save scenarios' runs. QLM.final.headless.guestsave runs park hours of guests walking,
// queueing and riding and saves the park as it quits (its cases, "TheSavingRun...", read that
// run's log); QLM.final.headless.guestfromsave sets the park up from that save in a second run,
// completes the guests' load and saves the park again (its cases read both runs' logs,
// QLM_SAVED_GAME_LOG naming the first). Skipped without a log.
#include "tests/Src/Game/Application/ScenarioLogFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// A guest save's line: its groups and guests, each by walking, queueing and riding.
struct SavedGuests
{
    unsigned groups = 0, guests = 0;
    unsigned groupsBy[3] = {}, guestsBy[3] = {};
};

bool ParseSavedGuests(const std::string& line, SavedGuests& s)
{
    return std::sscanf(line.c_str(),
                       "[Guests] GuestSerialisation: saved groups %u (walking %u, queueing %u, riding %u), guests %u "
                       "(walking %u, queueing %u, riding %u)",
                       &s.groups, &s.groupsBy[0], &s.groupsBy[1], &s.groupsBy[2], &s.guests, &s.guestsBy[0],
                       &s.guestsBy[1], &s.guestsBy[2]) == 8;
}

// The guest save lines of a log, in order.
std::vector<SavedGuests> SavedGuestLines(const std::vector<std::string>& lines)
{
    std::vector<SavedGuests> saves;
    for (const std::string& line : lines)
        if (SavedGuests s; line.rfind("[Guests] GuestSerialisation: saved ", 0) == 0)
        {
            EXPECT_TRUE(ParseSavedGuests(line, s)) << line;
            saves.push_back(s);
        }
    return saves;
}

// What a guests line counts: the brain's guests and groups (the park's staff characters among
// them, which are not saved with the guests), the queueing and riding groups, the queues' guests
// and the riders.
struct GuestsLineCounts
{
    unsigned guests = 0, groups = 0, queueingGroups = 0, ridingGroups = 0, queued = 0, riders = 0, characters = 0;
};

unsigned GuestLineNumberAfter(const std::string& line, const std::string& key, size_t from = 0)
{
    const size_t at = line.find(key, from);
    EXPECT_NE(at, std::string::npos) << key << " in " << line;
    return at == std::string::npos ? 0u : unsigned(std::strtoul(line.c_str() + at + key.size(), nullptr, 10));
}

GuestsLineCounts ParseGuestsLine(const std::string& line)
{
    GuestsLineCounts g;
    g.guests = GuestLineNumberAfter(line, "guests: guests ");
    g.groups = GuestLineNumberAfter(line, ", groups ");
    g.queueingGroups = GuestLineNumberAfter(line, " Queueing ");
    g.ridingGroups = GuestLineNumberAfter(line, " OnRide ");
    g.queued = GuestLineNumberAfter(line, "queued guests ");
    g.riders = GuestLineNumberAfter(line, ", riders ");
    const size_t characters = line.find("; characters ");
    EXPECT_NE(characters, std::string::npos) << line;
    for (const char* name : {" VodiZovavar ", " ZudoziDira ", " RaradAdev "})
        g.characters += GuestLineNumberAfter(line, name, characters);
    return g;
}

// The scenario's steps in a log, without their prefix.
std::vector<std::string> GuestSaveSteps(const std::vector<std::string>& lines)
{
    return ScenarioSteps(lines, "[Game] Park Park: the guest save scenario: ");
}

class GuestSaveLog : public ScenarioLogFixture
{
};

class GuestSaveLogBothRuns : public ScenarioLogBothRunsFixture
{
};
} // namespace

// The saving run's park is saved once, as the run quits, in the frame of its last guests line: the
// save holds the guests that line counts (all but the staff characters), the queueing and riding
// groups and the queues' guests as the line has them.
TEST_F(GuestSaveLog, TheSavingRunSavesAsItQuitsTheGuestsOfItsLastGuestsLine)
{
    const std::vector<std::string> steps = GuestSaveSteps(lines);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0], "the park is saved to \\UserSaveGames\\GuestsSaved.sav as the run quits");
    size_t hoursPassed = lines.size(), lastGuests = lines.size(), savedAt = lines.size(), quitSave = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (lines[i].find("park hours passed") != std::string::npos)
            hoursPassed = i;
        if (lines[i].rfind("[Game] Park Park: guests: ", 0) == 0)
            lastGuests = i;
        if (lines[i].rfind("[Guests] GuestSerialisation: saved ", 0) == 0)
            savedAt = i;
        if (lines[i] == "[Game] Park Park: saved at the quit to \\UserSaveGames\\GuestsSaved.sav")
            quitSave = i;
    }
    ASSERT_LT(quitSave, lines.size()) << "the park was saved as the run quit";
    ASSERT_LT(hoursPassed, lastGuests) << "the last guests line is the one written as the run quit";
    ASSERT_LT(lastGuests, savedAt);
    EXPECT_EQ(savedAt + 1, quitSave) << "the guests' block belongs to the save at the quit";
    const std::vector<SavedGuests> saves = SavedGuestLines(lines);
    ASSERT_EQ(saves.size(), 1u) << "the park is saved once";

    const SavedGuests& s = saves[0];
    const GuestsLineCounts g = ParseGuestsLine(lines[lastGuests]);
    EXPECT_EQ(s.groups + g.characters, g.groups) << lines[lastGuests];
    EXPECT_EQ(s.guests + g.characters, g.guests);
    EXPECT_EQ(s.groupsBy[1], g.queueingGroups);
    EXPECT_EQ(s.groupsBy[2], g.ridingGroups);
    EXPECT_EQ(s.guestsBy[1], g.queued);
    // The line's riders are those seated; a group the station has taken walks to its seats first.
    EXPECT_GE(s.guestsBy[2], g.riders);
    EXPECT_GE(s.guestsBy[2], s.groupsBy[2]);
    EXPECT_EQ(s.groupsBy[0] + s.groupsBy[1] + s.groupsBy[2], s.groups);
    EXPECT_EQ(s.guestsBy[0] + s.guestsBy[1] + s.guestsBy[2], s.guests);
    // The run is long enough for groups to walk and to reach the carousel.
    EXPECT_GT(s.groupsBy[0], 0u);
    EXPECT_GT(s.groupsBy[1] + s.groupsBy[2], 0u);
}

// The second run sets the park up from that save (its script making the park's own entities
// again, the shops among them), completes the guests' load through the guests class, saves the
// park again once the guests are made and then makes the park's entrance: the same groups and
// guests came back,
// the walking ones walking and the others queueing or riding (the loaded station, loading again,
// may take the front groups of its queue in the frames the guests take to be made).
TEST_F(GuestSaveLogBothRuns, TheLoadedRunBringsBackTheSavedGuestsWalkingQueueingAndRiding)
{
    const std::vector<SavedGuests> saved = SavedGuestLines(savedLines);
    ASSERT_EQ(saved.size(), 1u);
    const SavedGuests& before = saved[0];

    const std::vector<std::string> steps = GuestSaveSteps(lines);
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0], "the park was set up from \\UserSaveGames\\GuestsSaved.sav: loaded true; terrain true, path "
                        "system true, terrain found true, network true, primary is the loaded system true");
    unsigned made = 0;
    ASSERT_EQ(std::sscanf(steps[1].c_str(), "guests completed (token true): made true, guests %u", &made), 1) << steps[1];
    EXPECT_GE(made, before.guests) << "the brain holds every saved guest again";
    EXPECT_EQ(steps[2], "saved \\UserSaveGames\\GuestsResaved.sav: true");
    EXPECT_EQ(steps[3], "the park's entrance is made: true");

    const std::vector<SavedGuests> resaved = SavedGuestLines(lines);
    ASSERT_EQ(resaved.size(), 1u);
    const SavedGuests& after = resaved[0];
    EXPECT_EQ(after.groups, before.groups);
    EXPECT_EQ(after.guests, before.guests);
    EXPECT_EQ(after.groupsBy[0], before.groupsBy[0]);
    EXPECT_EQ(after.guestsBy[0], before.guestsBy[0]);
    EXPECT_EQ(after.groupsBy[1] + after.groupsBy[2], before.groupsBy[1] + before.groupsBy[2]);
    EXPECT_EQ(after.guestsBy[1] + after.guestsBy[2], before.guestsBy[1] + before.guestsBy[2]);
    EXPECT_GE(after.groupsBy[2], before.groupsBy[2]) << "every riding group is boarded again";
    EXPECT_GE(after.guestsBy[2], before.guestsBy[2]);
}

// The riders a save holds seated (in a train out on its circuit or a turning cabin) sit in the
// same seats when the loaded run saves again: they come back seated instead of boarding again.
TEST_F(GuestSaveLogBothRuns, TheLoadedRunsRidersSitInTheSeatsTheyWereSavedIn)
{
    const auto seats = [](const std::vector<std::string>& log) {
        std::vector<std::string> out;
        for (const std::string& line : log)
            if (const size_t at = line.rfind("[Guests] GuestSerialisation: saved ", 0) == 0 ? line.find(", seated ")
                                                                                            : std::string::npos;
                at != std::string::npos)
                out.push_back(line.substr(at + 2));
        return out;
    };
    const std::vector<std::string> saved = seats(savedLines), resaved = seats(lines);
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_EQ(resaved.size(), 1u);
    EXPECT_EQ(resaved[0], saved[0]);
}

// The saved coaster train goes on from where it was saved: saved out on its circuit, the loaded
// run's first line with the train does not find it waiting at its station without a stop, as a
// train built again at its station would stand.
TEST_F(GuestSaveLogBothRuns, TheLoadedTrainGoesOnFromWhereItWasSaved)
{
    struct TrainLine
    {
        std::string state;
        double speed = 0.0;
        unsigned stops = 0;
        bool found = false;
    };
    const auto read = [](const std::string& line) {
        TrainLine t;
        const size_t at = line.rfind("[Game] Park Park: trains: ", 0) == 0 ? line.find("; train 1 ") : std::string::npos;
        char state[64] = {};
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "; train 1 %63[A-Za-z_], speed %lf m/s", state, &t.speed) == 2)
        {
            t.state = state;
            const size_t stops = line.find(", stops ", at);
            t.found = stops != std::string::npos && std::sscanf(line.c_str() + stops, ", stops %u", &t.stops) == 1;
        }
        return t;
    };
    TrainLine saved, loaded;
    for (const std::string& line : savedLines)
        if (const TrainLine t = read(line); t.found)
            saved = t;
    for (const std::string& line : lines)
        if (const TrainLine t = read(line); t.found && !loaded.found)
            loaded = t;
    if (!saved.found || saved.state.rfind("StoppedAtStation", 0) == 0 || saved.speed < 1.0)
        return;
    ASSERT_TRUE(loaded.found);
    EXPECT_FALSE(loaded.state.rfind("StoppedAtStation", 0) == 0 && loaded.stops == 0)
        << "saved " << saved.state << " at " << saved.speed << " m/s, loaded " << loaded.state;
}

// The groups saved walking with a shop as their target (at it or on their way to it) find that
// shop again by its place, although the loaded park's script made its shops anew under new ids,
// and they reach shops in the loaded run's park hour, their own or others. Their first decision
// after the load draws among the destinations with the kept shop as the current target, and what
// a group drew may keep it on a ride for the hour: most of them, not every one, reach a shop.
TEST_F(GuestSaveLogBothRuns, TheGroupsSavedAtShopsFindTheirShopsAgainAndReachAShop)
{
    unsigned saved = ~0u;
    for (const std::string& line : savedLines)
        if (line.rfind("[Guests] GuestSerialisation: saved ", 0) == 0)
        {
            const size_t at = line.find(", shop targets ");
            ASSERT_NE(at, std::string::npos) << line;
            saved = unsigned(std::strtoul(line.c_str() + at + 15, nullptr, 10));
        }
    ASSERT_NE(saved, ~0u) << "the saving run's guests block line";
    EXPECT_GT(saved, 0u) << "the saving run had groups at shops or walking to them";

    unsigned targets = 0, found = 0, none = 0, loadLines = 0;
    for (const std::string& line : lines)
        if (line.rfind("[Guests] GuestSerialisation: loaded ", 0) == 0)
        {
            ++loadLines;
            unsigned groups = 0, guests = 0;
            ASSERT_EQ(std::sscanf(line.c_str(),
                                  "[Guests] GuestSerialisation: loaded groups %u, guests %u; shop targets %u (found at "
                                  "their places %u, none there %u)",
                                  &groups, &guests, &targets, &found, &none),
                      5)
                << line;
        }
    ASSERT_EQ(loadLines, 1u) << "the guests' load completes once";
    EXPECT_EQ(targets, saved);
    EXPECT_EQ(found, saved) << "every shop stands where it stood";
    EXPECT_EQ(none, 0u);

    std::string last;
    for (const std::string& line : lines)
        if (line.rfind("[Game] Park Park: guests: ", 0) == 0)
            last = line;
    ASSERT_FALSE(last.empty());
    const size_t at = last.find("; loaded groups with shops ");
    ASSERT_NE(at, std::string::npos) << last;
    unsigned loaded = 0, back = 0, other = 0;
    ASSERT_EQ(std::sscanf(last.c_str() + at, "; loaded groups with shops %u (back at their shops %u, at other shops %u)",
                          &loaded, &back, &other),
              3)
        << last.substr(at);
    EXPECT_EQ(loaded, found);
    EXPECT_LE(back + other, loaded);
    EXPECT_GE(2 * (back + other), loaded) << "most groups loaded with their shops reach a shop";
}
