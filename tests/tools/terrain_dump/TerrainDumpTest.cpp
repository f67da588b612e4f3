// The terrain dump tool's --svg mode run as a user would: a focus flight drawn with its LOD leaves,
// skirt tiles and decal pieces, and 2 for a bad option.
#include <gtest/gtest.h>
#include "tests/support/TestPaths.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#ifdef KESTRO_TERRAIN_DUMP_TOOL
namespace
{
int RunTerrainDump(const std::string& args)
{
    const int status = std::system((std::string(KESTRO_TERRAIN_DUMP_TOOL) + " " + args + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

size_t CountOccurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
} // namespace

TEST(TerrainDumpTool, DrawsAFocusFlightsLeavesSkirtTilesAndDecalPieces)
{
    const std::string out = "/tmp/qlm_terrain_dump_" + std::to_string(getpid()) + ".svg";
    ASSERT_EQ(RunTerrainDump("--svg " + out + " --frames 20"), 0);
    std::ifstream f(out);
    std::stringstream s;
    s << f.rdbuf();
    const std::string svg = s.str();
    EXPECT_EQ(svg.rfind("<svg", 0), 0u);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    EXPECT_GT(CountOccurrences(svg, "stroke='#555'"), 4u) << "skirt mesh tiles";
    EXPECT_GT(CountOccurrences(svg, "fill='#c00'"), 10u) << "decal pieces";
    EXPECT_GT(CountOccurrences(svg, "fill-opacity='0.25'"), 10u) << "LOD leaves";
    EXPECT_EQ(CountOccurrences(svg, "<polyline"), 1u) << "the flight";
    EXPECT_EQ(RunTerrainDump("--svg " + out + " --frames 0"), 2);
    std::remove(out.c_str());
}
#endif
