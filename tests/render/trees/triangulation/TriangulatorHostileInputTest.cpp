// Triangulate on input that no well-formed outline gives: self-crossing loops, repeated and
// collinear points, coordinates far apart in magnitude. Each call either gives a sound mesh or
// fails with an empty one; the sanitizer builds check that no freed record is touched.
#include "tests/render/trees/triangulation/TriangulationTestShapes.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

using namespace TriangulationTest;

namespace
{
void AddPathLoop(TriangulationInput& in, const std::vector<fVector4>& loop)
{
    const uint64_t base = in.points.Count();
    for (const fVector4& p : loop)
        in.points.PushBack(p);
    for (uint64_t i = 0; i < loop.size(); ++i)
        in.constraints.PushBack({base + (i == 0 ? loop.size() - 1 : i - 1), base + i});
}

TriangulationOptions PathSurfaceOptions()
{
    TriangulationOptions options;
    options.orient = true;
    options.removeOutside = true;
    return options;
}

// A successful mesh uses every edge at most twice, and every triangle's corners exist.
void ExpectSoundOrEmpty(const TriangulationInput& in, const TriangulationResult& r)
{
    if (!r.success)
    {
        EXPECT_EQ(r.vertices.Count(), 0u);
        EXPECT_EQ(r.indices.Count(), 0u);
        return;
    }
    ASSERT_EQ(r.vertices.Count(), in.points.Count());
    ASSERT_EQ(r.indices.Count() % 3, 0u);
    std::map<std::pair<uint64_t, uint64_t>, int> uses;
    for (uint64_t t = 0; t < TriangleCount(r); ++t)
        for (int k = 0; k < 3; ++k)
        {
            const uint64_t a = r.indices[3 * t + k], b = r.indices[3 * t + (k + 1) % 3];
            ASSERT_LT(a, in.points.Count());
            ASSERT_NE(a, b);
            ++uses[a < b ? std::pair(a, b) : std::pair(b, a)];
        }
    for (const auto& [edge, count] : uses)
        EXPECT_LE(count, 2) << edge.first << "-" << edge.second;
}
} // namespace

// A damaged path shape element: a ring of radius 8 whose one side runs out to points 10^8
// away and back, crossing the ring. The run used to free index nodes that a later removal
// still reached through a parent link.
TEST(TriangulatorHostileInput, SelfCrossingOutlineFromADamagedPathElementFailsCleanly)
{
    const std::vector<fVector4> loop = {
        {-0x1.f465c8p+2f, 0.0f, -0x1.18c6acp+1f, 0.0f}, {-0x1.c145b2p+2f, 0.0f, -0x1.08f1d4p+2f, 0.0f},
        {-0x1.7158d8p+2f, 0.0f, -0x1.7158d8p+2f, 0.0f}, {-0x1.08f1d4p+2f, 0.0f, -0x1.c145b8p+2f, 0.0f},
        {-0x1.18c6aap+1f, 0.0f, -0x1.f465c8p+2f, 0.0f}, {0x1.9edb84p-24f, 0.0f, -0x1.033334p+3f, 0.0f},
        {0x1.89552ap+24f, 0x1.423c72p+18f, 0x1.b813e8p+26f, 0.0f}, {0x1.3aa608p+26f, 0x1.01c9f2p+20f, 0x1.1bde94p+27f, 0.0f},
        {0x1.0975ccp+27f, 0x1.b304cep+20f, 0x1.e58366p+26f, 0.0f}, {0x1.3a8fa2p+27f, 0x1.01c9f4p+21f, 0x1.27ee3p+26f, 0.0f},
        {0x1.eb3a7p+26f, 0x1.92cb98p+20f, 0x1.9614cep+24f, 0.0f}, {-0x1.93378p+17f, 0x1p+0f, 0x1.34010ap+20f, 0.0f},
        {0x1.f465c8p+2f, 0.0f, 0x1.18c6a8p+1f, 0.0f}, {0x1.c145b4p+2f, 0.0f, 0x1.08f1d4p+2f, 0.0f},
        {0x1.7158d8p+2f, 0.0f, 0x1.7158d8p+2f, 0.0f}, {0x1.08f1d4p+2f, 0.0f, 0x1.c145b8p+2f, 0.0f},
        {0x1.18c6aap+1f, 0.0f, 0x1.f465c8p+2f, 0.0f}, {-0x1.7c2be4p-22f, 0.0f, 0x1.033334p+3f, 0.0f},
        {-0x1.1871e6p+1f, 0.0f, 0x1.f465c8p+2f, 0.0f}, {-0x1.086a32p+2f, 0.0f, 0x1.c145b2p+2f, 0.0f},
        {-0x1.7073f8p+2f, 0.0f, 0x1.7158d8p+2f, 0.0f}, {-0x1.c0367p+2f, 0.0f, 0x1.08f1d4p+2f, 0.0f},
        {-0x1.f391dap+2f, 0.0f, 0x1.18c6a6p+1f, 0.0f}, {-0x1.033334p+3f, 0.0f, -0x1.7c2be4p-21f, 0.0f},
    };
    TriangulationInput in;
    AddPathLoop(in, loop);
    auto r = TriangulateOnce(in, PathSurfaceOptions());
    ExpectSoundOrEmpty(in, *r);
    EXPECT_FALSE(r->success);
}

// Outlines that no path element should give, each closed into one constrained loop: the call
// gives a sound mesh or fails with an empty one.
TEST(TriangulatorHostileInput, DegenerateLoopsGiveASoundMeshOrNone)
{
    struct Case
    {
        const char* name;
        std::vector<fVector4> loop;
    };
    const float big = 3.0e38f;
    const Case cases[] = {
        {"one point repeated", {{1, 0, 1, 0}, {1, 0, 1, 0}, {1, 0, 1, 0}, {1, 0, 1, 0}}},
        {"collinear loop", {{0, 0, 0, 0}, {1, 0, 1, 0}, {2, 0, 2, 0}, {3, 0, 3, 0}}},
        {"figure eight", {{0, 0, 0, 0}, {2, 0, 2, 0}, {2, 0, 0, 0}, {0, 0, 2, 0}}},
        {"loop through one vertex twice",
         {{0, 0, 0, 0}, {4, 0, 0, 0}, {2, 0, 2, 0}, {4, 0, 4, 0}, {0, 0, 4, 0}, {2, 0, 2, 0}}},
        {"near the float limit", {{-big, 0, -big, 0}, {big, 0, -big, 0}, {big, 0, big, 0}, {-big, 0, big, 0}}},
        {"magnitudes 1e-30 to 1e30",
         {{1e-30f, 0, 0, 0}, {1e30f, 0, 1e-30f, 0}, {1e30f, 0, 1e30f, 0}, {0, 0, 1e30f, 0}, {2e-30f, 0, 3e-30f, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TriangulationInput in;
        AddPathLoop(in, c.loop);
        for (bool removeOutside : {false, true})
        {
            TriangulationOptions options = PathSurfaceOptions();
            options.removeOutside = removeOutside;
            auto r = TriangulateOnce(in, options);
            ExpectSoundOrEmpty(in, *r);
        }
    }
}
