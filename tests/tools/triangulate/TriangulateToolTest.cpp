// The triangulation tool run as a user would: an outline with a hole drawn as a mesh, exit
// status 3 for an outline that cannot be triangulated, 2 for a bad file.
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
std::string TempPath(const char* name) { return "/tmp/kestro_triangulate_" + std::to_string(getpid()) + "_" + name; }

void Write(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

std::string ReadOutput(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

int RunTriangulateTool(const std::string& args)
{
    const int status = std::system((std::string(KESTRO_TRIANGULATE_TOOL) + " " + args + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
} // namespace

TEST(TriangulateTool, DrawsAnOutlineWithAHoleAsAMesh)
{
    const std::string outline = TempPath("square.txt"), svg = TempPath("square.svg");
    Write(outline, "# a square with a square hole\noutline\n0 0\n10 0\n10 10\n0 10\nhole\n4 4\n6 4\n6 6\n4 6\n");
    ASSERT_EQ(RunTriangulateTool(outline + " -o " + svg), 0);
    const std::string picture = ReadOutput(svg);
    EXPECT_EQ(picture.rfind("<svg", 0), 0u);
    // A square ring: eight triangles, area 100 - 4.
    EXPECT_EQ(Count(picture, "<polygon"), 8u);
    EXPECT_NE(picture.find("8 triangles, area 96.000"), std::string::npos);
    EXPECT_NE(picture.find("</svg>"), std::string::npos);

    // Keeping the outside fills the hull; the hole still goes.
    ASSERT_EQ(RunTriangulateTool(outline + " --keep-outside -o " + svg), 0);
    EXPECT_NE(ReadOutput(svg).find("area 96.000"), std::string::npos);

    // An outline whose edges cross cannot be filled.
    Write(outline, "outline\n0 0\n10 10\n10 0\n0 10\n");
    EXPECT_EQ(RunTriangulateTool(outline + " -o " + svg), 3);
    EXPECT_NE(ReadOutput(svg).find("triangulation failed"), std::string::npos);

    Write(outline, "outline\n0 0\n10 banana\n");
    EXPECT_EQ(RunTriangulateTool(outline + " -o " + svg), 2);
    EXPECT_EQ(RunTriangulateTool(TempPath("missing.txt")), 2);
    EXPECT_EQ(RunTriangulateTool("--frobnicate"), 2);
    std::remove(outline.c_str());
    std::remove(svg.c_str());
}
