// The lines of a scenario run's program log, named by QLM_GAME_LOG (the run's ctest entry sets
// it), and of the run before it for second runs; the cases are skipped without one.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// The lines of a log that start with head (a scenario's own prefix), without it, in order.
inline std::vector<std::string> ScenarioSteps(const std::vector<std::string>& lines, const std::string& head)
{
    std::vector<std::string> steps;
    for (const std::string& line : lines)
        if (line.rfind(head, 0) == 0)
            steps.push_back(line.substr(head.size()));
    return steps;
}

class ScenarioLogFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* path = std::getenv("QLM_GAME_LOG");
        if (!path || !path[0])
            GTEST_SKIP() << "QLM_GAME_LOG names no log of the program";
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        ASSERT_FALSE(lines.empty()) << path;
    }
    std::vector<std::string> lines;
};

// The same for the second run of a scenario, with the first run's log lines, named by
// QLM_SAVED_GAME_LOG, beside its own.
class ScenarioLogBothRunsFixture : public ScenarioLogFixture
{
protected:
    void SetUp() override
    {
        ScenarioLogFixture::SetUp();
        if (IsSkipped())
            return;
        const char* saved = std::getenv("QLM_SAVED_GAME_LOG");
        ASSERT_TRUE(saved && saved[0]) << "QLM_SAVED_GAME_LOG names the first run's log";
        std::ifstream in(saved);
        for (std::string line; std::getline(in, line);)
            savedLines.push_back(line);
        ASSERT_FALSE(savedLines.empty()) << saved;
    }
    std::vector<std::string> savedLines;
};
