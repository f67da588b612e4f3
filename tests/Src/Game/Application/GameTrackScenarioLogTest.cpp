// The damaged-track scenario's run (QLM.final.headless.trackdamage, its log named by
// QLM_GAME_LOG): the scenario's content folder holds a damaged copy of the park's track mesh, whose
// archive the program refuses with one line naming the archive and the resource; the park runs on
// from its own content, and its track line follows every park line. Skipped without a log.
#include "tests/Src/Game/Application/ScenarioLogFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
class GameTrackScenarioLog : public ScenarioLogFixture
{
};
} // namespace

TEST_F(GameTrackScenarioLog, TheDamagedTrackMeshCopyIsRefusedWithOneLineNamingIt)
{
    std::vector<std::string> named;
    for (const std::string& line : lines)
        if (line.find("content0") != std::string::npos || line.find("Content0") != std::string::npos)
            named.push_back(line);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_NE(named[0].find("refused"), std::string::npos) << named[0];
    EXPECT_NE(named[0].find("Coaster"), std::string::npos) << named[0];
    EXPECT_NE(named[0].find("TrackMesh"), std::string::npos) << named[0];
}

TEST_F(GameTrackScenarioLog, TheParkRunsOnWithItsTrackLine)
{
    int parkLines = 0, trackLines = 0;
    for (const std::string& line : lines)
    {
        unsigned hour = 0, minute = 0;
        if (std::sscanf(line.c_str(), "[Game] Park Park %u:%u, day ", &hour, &minute) == 2)
            ++parkLines;
        // The park's own track mesh stays: its coaster comes from its save whole and closed.
        if (line.rfind("[Game] Park Park: track: tracks 1 (pending 0), sections 10, rails 10, free rail ends 0", 0) == 0)
            ++trackLines;
    }
    EXPECT_GE(parkLines, 2);
    EXPECT_EQ(trackLines, parkLines);
}
