// The park's remote files as a tool saw them: the QLM.final.headless.remotefiles run, where
// kestro_remote_files_probe reads every /park/ file at each park hour while the game runs, and the
// plain content run, which has no setting and so opens no socket. Read from QLM_GAME_LOG.
#include "tests/Src/Game/Application/ScenarioLogFixture.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
class RemoteFilesLog : public ScenarioLogFixture
{
protected:
    std::vector<std::string> Containing(const std::string& text) const
    {
        std::vector<std::string> found;
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                found.push_back(line);
        return found;
    }
    // The number after "key " in a line (0 when absent).
    static unsigned long Count(const std::string& line, const std::string& key)
    {
        const size_t at = line.find(key + " ");
        return at == std::string::npos ? 0 : std::strtoul(line.c_str() + at + key.size() + 1, nullptr, 10);
    }
};
} // namespace

TEST_F(RemoteFilesLog, AToolReadsEachParkFileAsTheParkLastLoggedIt)
{
    const std::vector<std::string> probe = ScenarioSteps(lines, "[RemoteFilesProbe] ");
    ASSERT_EQ(Containing("[BaseGame] Remote files on 127.0.0.1:").size(), 1u);
    ASSERT_FALSE(probe.empty());
    EXPECT_EQ(probe.front().rfind("remote_address of connection 1 is this client's, 127.0.0.1:", 0), 0u) << probe.front();
    // Each park hour ends with its network line: every area's file is read then (the run's last
    // line may come as the files go away; such a round is not counted).
    const char* hoursText = std::getenv("QLM_REMOTE_FILES_HOURS");
    const unsigned long parkHours = hoursText ? std::strtoul(hoursText, nullptr, 10) : 2;
    std::vector<std::string> hours;
    for (const std::string& step : probe)
        if (step.rfind("hour ", 0) == 0 && step.find("the run ended") == std::string::npos)
            hours.push_back(step);
    ASSERT_GE(hours.size(), parkHours);
    for (const std::string& hour : hours)
    {
        const size_t of = hour.find(" of ");
        const std::string equal = hour.substr(hour.find(": ") + 2, of - hour.find(": ") - 2);
        EXPECT_EQ(equal + " park files", hour.substr(of + 4, hour.find(" park files") - of - 4 + 11)) << hour;
        EXPECT_GE(std::stoul(equal), 10u) << "the park's areas, input and network: " << hour;
    }
    EXPECT_EQ(probe.back(), "rounds " + std::to_string(hours.size()) + ", failures 0");

    // The network line counts the tool's connection and its requests, and no refusal.
    const std::vector<std::string> network = Containing(": network: connections ");
    ASSERT_GE(network.size(), 3u);
    unsigned long requests = 0;
    for (size_t i = 0; i < network.size(); ++i)
    {
        EXPECT_NE(network[i].find(", errors 0, disconnects 0"), std::string::npos) << network[i];
        EXPECT_GE(Count(network[i], "requests"), requests) << network[i];
        requests = Count(network[i], "requests");
        if (i > 0)
        {
            EXPECT_NE(network[i].find("connections 1 (open 1)"), std::string::npos) << network[i];
        }
    }
    EXPECT_GT(requests, parkHours * 10 * 4) << "walk, open, read and clunk for every file at each hour";
}

TEST_F(RemoteFilesLog, ARunWithoutTheSettingServesNoFiles)
{
    EXPECT_TRUE(Containing("Remote files").empty());
    EXPECT_TRUE(Containing(": network: ").empty());
    EXPECT_TRUE(Containing("KESTRO_REMOTE_FILES").empty());
}
