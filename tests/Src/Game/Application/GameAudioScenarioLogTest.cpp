// The park-audio scenario's run (QLM.final.headless.parkaudio, its log named by QLM_GAME_LOG; under
// the sanitizers the first coaster-train run, whose main script carries these steps too): park
// hours in which the scenario tries audio options out and rolls them back, places and
// removes with building sounds at two of the park's pieces (each committed, undone and redone),
// strokes the terrain once, and prints the park's status through the guests and attractions
// classes each park hour. The audio line at the run's end gives what the sink received, and each
// status is what that hour's guests and rides lines say. Skipped without a log.
#include "kestro/src/core/utilities/fSoundId.h"
#include "tests/Src/Game/Application/ScenarioLogFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
class GameAudioScenarioLog : public ScenarioLogFixture
{
protected:
    // The one line that starts with the text, "" when there is none or more than one.
    std::string Only(const std::string& start) const
    {
        std::string found;
        int count = 0;
        for (const std::string& line : lines)
            if (line.rfind(start, 0) == 0)
            {
                found = line;
                ++count;
            }
        return count == 1 ? found : std::string();
    }
};

// The text after "at (" in the scenery line's entry of the placed part, as "(x y z)" with one
// decimal, as the audio line writes places.
std::string PiecePlace(const std::string& scenery, const char* entry)
{
    const size_t at = scenery.find(entry);
    double x = 0, y = 0, z = 0;
    if (at == std::string::npos ||
        std::sscanf(scenery.c_str() + at + std::string(entry).size(), " at (%lf, %lf, %lf)", &x, &y, &z) != 3)
        return "none";
    char text[64];
    std::snprintf(text, sizeof text, "(%.1f %.1f %.1f)", x, y, z);
    return text;
}

std::string EventText(const char* name, const char* rest)
{
    char text[160];
    std::snprintf(text, sizeof text, "0x%08x %s", fSoundIdFromName(name), rest);
    return text;
}
} // namespace

TEST_F(GameAudioScenarioLog, TheSinkGetsTheEditsSoundsAtThePiecesPlacesAndTheStoredOptionsBack)
{
    for (const char* edit : {"placement at the statue", "removal at the fourth wall"})
        EXPECT_NE(Only("[Game] Park Park: the audio scenario: " + std::string(edit) +
                       ": token true, preview complete true, committed, undone, redone"),
                  "")
            << edit;
    EXPECT_NE(Only("[Game] Park Park: the audio scenario: options tried and rolled back to volume 0.75, SFX muted false"), "");
    EXPECT_NE(Only("[Game] Park Park: the audio scenario: stroke committed and stopped"), "");

    std::string scenery;
    for (const std::string& line : lines)
        if (line.rfind("[Game] Park Park: scenery: ", 0) == 0)
            scenery = line;
    const std::string statue = PiecePlace(scenery, "6 SceneryStatue kind 5");
    const std::string wall = PiecePlace(scenery, "7 SceneryWall kind 1");
    ASSERT_NE(statue, "none") << scenery;
    ASSERT_NE(wall, "none") << scenery;

    const std::string audio = Only("[Game] Park Park: audio: ");
    ASSERT_NE(audio, "") << "one audio line, at the run's end";
    // A volume and a mute tried, both sent back; three building sounds per edit; the stroke's
    // start and its one stop. Movement loops are only for entities.
    EXPECT_NE(audio.find("audio: messages svch 2, mute 2, plaa 6, mova 0, lana 2; volume 0.75, mutes SFX off, "
                         "menu music off, ride music off, GUI off; brush moves 1; events "),
              std::string::npos)
        << audio;
    // Placed on the commit and the redo of the first edit and the undo of the second; removed
    // the other way round; the brush stands at the statue.
    const std::string both = "3 at " + statue + " " + wall;
    for (const std::string& event : {EventText("Scenery_Place", both.c_str()), EventText("Scenery_Remove", both.c_str()),
                                     EventText("Terrain_Sculpt_Push", ("1 at " + statue).c_str()),
                                     EventText("Terrain_Sculpt_Push_stop", ("1 at " + statue).c_str())})
        EXPECT_NE(audio.find(event), std::string::npos) << event << " in " << audio;
    EXPECT_EQ(audio.substr(audio.size() - std::string("; loading gate open").size()), "; loading gate open") << audio;
}

TEST_F(GameAudioScenarioLog, EachHoursStatusIsWhatThatHoursGuestsAndRidesLinesSay)
{
    int statuses = 0;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        unsigned hour = 99, guests = 0, thoughts = 0;
        char needs[64] = {}, carousel[16] = {};
        if (std::sscanf(lines[i].c_str(),
                        "[Game] Park Park: the audio scenario: status at %u:00: guests %u, mean needs %63[0-9. ], thoughts "
                        "%u; carousel %15[a-z ]",
                        &hour, &guests, needs, &thoughts, carousel) != 5)
            continue;
        ++statuses;
        // The park line of that hour, then its guests and rides lines.
        char parkLine[32];
        std::snprintf(parkLine, sizeof parkLine, "[Game] Park Park %02u:", hour);
        size_t park = i + 1;
        while (park < lines.size() && lines[park].rfind(parkLine, 0) != 0)
            ++park;
        ASSERT_LT(park, lines.size()) << "no park line for " << lines[i];
        std::string guestsLine, ridesLine;
        for (size_t j = park + 1; j < lines.size() && lines[j].rfind("[Game] Park Park: ", 0) == 0; ++j)
        {
            if (lines[j].rfind("[Game] Park Park: guests: ", 0) == 0)
                guestsLine = lines[j];
            if (lines[j].rfind("[Game] Park Park: rides: ", 0) == 0)
                ridesLine = lines[j];
        }
        char expected[160];
        std::snprintf(expected, sizeof expected, "guests: guests %u, groups ", guests);
        EXPECT_NE(guestsLine.find(expected), std::string::npos) << lines[i] << "\n" << guestsLine;
        std::snprintf(expected, sizeof expected, "), mean needs %s, thoughts stored %u", needs, thoughts);
        EXPECT_NE(guestsLine.find(expected), std::string::npos) << lines[i] << "\n" << guestsLine;
        const bool open = std::string(carousel) == "open";
        EXPECT_EQ(ridesLine.find("\" open, ") != std::string::npos, open) << lines[i] << "\n" << ridesLine;
    }
    // The first active hour and one for each park hour after it (one or two).
    EXPECT_GE(statuses, 2);
}
