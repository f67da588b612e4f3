// The lines of a scenario run's program log, named by QLM_GAME_LOG (the run's ctest entry sets
// it); the cases are skipped without one.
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
