// The path dump tool run as a user would: a picture for a reachable goal, exit status 3 and the
// status line for an unreachable one, and 2 for a bad option.
#include <gtest/gtest.h>
#include "tests/support/TestPaths.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
int RunPathDump(const std::string& args)
{
    const int status = std::system((std::string(KESTRO_PATH_DUMP_TOOL) + " " + args + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Read(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
} // namespace

TEST(PathDumpTool, DrawsARequestOnTheTestModel)
{
    const std::string out = "/tmp/kestro_path_dump_" + std::to_string(getpid()) + ".svg";
    ASSERT_EQ(RunPathDump("--start 1,5 --goal 9,5 -o " + out), 0);
    const std::string svg = Read(out);
    EXPECT_EQ(svg.rfind("<svg", 0), 0u);
    EXPECT_NE(svg.find("<polyline"), std::string::npos) << "the path";
    EXPECT_NE(svg.find("status: found"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);

    EXPECT_EQ(RunPathDump("--goal 21,1 -o " + out), 3);
    EXPECT_NE(Read(out).find("status: no path"), std::string::npos);
    EXPECT_EQ(RunPathDump("--goal 50,50 -o " + out), 3);
    EXPECT_NE(Read(out).find("status: goal off the graph"), std::string::npos);
    EXPECT_EQ(RunPathDump("--spacing -1"), 2);
    std::remove(out.c_str());
}
