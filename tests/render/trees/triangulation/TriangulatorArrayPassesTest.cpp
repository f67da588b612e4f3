// The array passes against the record passes on the inputs they take without handing them back:
// points exactly on edges, constraints through vertices, constraints that cross, point sets with
// no area. Triangulate cannot show which passes ran (both give the same mesh), so a case the
// array passes quietly handed back again would pass every other test.
#include "render/trees/triangulation/TriangulatorDetail.h"
#include "tests/render/trees/triangulation/TriangulationTestShapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace
{
using TriangulationTest::CanonicalTriangles;

struct ArrayPassCase
{
    const char* name;
    TriangulationInput input;
    TriangulationOptions options;
};

TriangulationInput ArrayPassPoints(const std::vector<std::pair<float, float>>& points)
{
    TriangulationInput in;
    for (const auto& [x, z] : points)
        in.points.PushBack(fVector4(x, 0.5f * x - z, z, 0.0f));
    return in;
}

std::vector<ArrayPassCase> ArrayPassCases()
{
    std::vector<ArrayPassCase> cases;
    // A grid whose later points fall on the edges made by the earlier ones.
    {
        std::vector<std::pair<float, float>> pts = {{0, 0}, {8, 0}, {8, 8}, {0, 8}, {4, 4}};
        for (float x : {2.0f, 6.0f})
            for (float z : {2.0f, 6.0f})
                pts.emplace_back(x, z);
        for (auto [x, z] : {std::pair{4.0f, 0.0f}, {8.0f, 4.0f}, {4.0f, 8.0f}, {0.0f, 4.0f}, {3.0f, 3.0f}})
            pts.emplace_back(x, z);
        cases.push_back({"points on edges", ArrayPassPoints(pts), {}});
        cases.push_back({"points on edges, oriented", ArrayPassPoints(pts), {}});
        cases.back().options.orient = true;
    }
    // 0-1 runs through 2 and 3; the hole below it stops at the two pieces.
    {
        ArrayPassCase c{"constraint through two vertices",
                        ArrayPassPoints({{0, 0}, {6, 0}, {2, 0}, {4, 0}, {3, 2}, {3, -2}, {1, 1}, {5, -1}}),
                        {}};
        for (auto [a, b] : {std::pair{0u, 1u}, {0u, 4u}, {4u, 1u}})
            c.input.constraints.PushBack({a, b});
        c.options.orient = true;
        c.options.removeOutside = true;
        c.options.holeSeeds.PushBack(fVector4(3.0f, 0.0f, -0.5f, 0.0f));
        cases.push_back(std::move(c));
    }
    {
        ArrayPassCase c{"crossing constraints", ArrayPassPoints({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {2, 1}}), {}};
        c.input.constraints.PushBack({0, 2});
        c.input.constraints.PushBack({1, 3});
        cases.push_back(std::move(c));
    }
    cases.push_back({"one z for every point", ArrayPassPoints({{0, 1}, {3, 1}, {1, 1}, {7, 1}}), {}});
    cases.push_back({"one point", ArrayPassPoints({{2, 5}}), {}});
    return cases;
}
} // namespace

TEST(TriangulatorArrayPasses, TakeEdgeAndConstraintCasesAndMatchTheRecordPasses)
{
    for (const ArrayPassCase& c : ArrayPassCases())
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(TriangulationDetail::TriInputIsUsable(c.input));
        TriangulationResult arrays, records;
        if (!TriangulationDetail::TriangulateOnArrays(c.input, c.options, arrays))
        {
            ADD_FAILURE() << "handed back";
            continue;
        }
        TriangulationDetail::TriangulateOnRecords(c.input, c.options, records);
        EXPECT_EQ(arrays.success, records.success);
        if (arrays.vertices.Count() != records.vertices.Count())
        {
            ADD_FAILURE() << "vertex counts differ";
            continue;
        }
        for (uint64_t i = 0; i < arrays.vertices.Count(); ++i)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(arrays.vertices[i][k], records.vertices[i][k]) << i;
        const bool keepWinding = c.options.orient || c.input.constraints.IsEmpty();
        EXPECT_EQ(CanonicalTriangles(arrays, keepWinding), CanonicalTriangles(records, keepWinding));
        EXPECT_TRUE(!arrays.success || !arrays.indices.IsEmpty());
    }
}
