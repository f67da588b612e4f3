// Spatial entry requests: one entity per part, one child per further hull, vertices as array
// properties.
#include "Src/Game/Paths/PathSpatialEntry.h"

#include "PathTestPart.h"
#include "PathsTestFixture.h"

#include <cmath>

using namespace PathsTest;

namespace
{
class PathSpatialEntryFixture : public PathsFixture
{
};

// Builds a disc-like outline of radius 5 about (10, 2, 0), with each point at the part's own
// height. The tests use it to get a shape that needs more than one collision hull.
TestPartDesc RoundPart(int points, bool grounded)
{
    TestPartDesc d;
    d.centre = P3(10, 2, 0);
    d.grounded = grounded;
    for (int i = 0; i < points; ++i)
    {
        // With 36 points the step is 10 degrees and the last point lies at 350, so the first point
        // is not repeated.
        const float a = 2.0f * 3.14159265f * float(i) / float(points);
        d.outline.PushBack(P3(10 + 5 * std::cos(a), 2, 5 * std::sin(a)));
    }
    d.type = PathType::StandardDefaults();
    return d;
}
} // namespace

TEST_F(PathSpatialEntryFixture, ElevatedPartWithSeveralHullsMakesAParentAndOneChildPerFurtherHull)
{
    PathPartRef part = TestPathPart::Make(RoundPart(36, false));
    const uint64_t hulls = part->GetCollisionHulls()->Count();
    // Three or more hulls make the loop below check at least two children.
    ASSERT_GE(hulls, 3u);
    const std::vector<PathSpatialEntryRequest> r = MakePathSpatialEntryRequests(*part);
    ASSERT_EQ(r.size(), hulls);
    EXPECT_STREQ(r[0].prefabName, "ElevatedPathPart");
    EXPECT_FALSE(r[0].childOfPart);
    EXPECT_FLOAT_EQ(r[0].position.X(), 10.0f);
    for (uint64_t j = 1; j < hulls; ++j)
    {
        EXPECT_STREQ(r[j].prefabName, "ElevatedPathSpatialEntryChild");
        EXPECT_TRUE(r[j].childOfPart);
        // The parent carries the part's centre (x 10) and a child stands at 0, so its place is
        // relative to the parent.
        EXPECT_FLOAT_EQ(r[j].position.X(), 0.0f);
        // Compares addresses: the request points into the part's own hull array, so the part has
        // to outlive the requests.
        EXPECT_EQ(r[j].vertices, &(*part->GetCollisionHulls())[j]);
        EXPECT_EQ(r[j].VertexPath(3), "3/Vertices");
    }
}

TEST_F(PathSpatialEntryFixture, GroundedPartStoresHullZeroOnItsOwnEntity)
{
    PathPartRef part = TestPathPart::Make(RectanglePart(0, 0, 2, 1));
    const std::vector<PathSpatialEntryRequest> r = MakePathSpatialEntryRequests(*part);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_STREQ(r[0].prefabName, "PathPart");
    EXPECT_EQ(r[0].VertexPath(0), "0/SpatialDatabase/Vertices");
    ASSERT_NE(r[0].vertices, nullptr);
    EXPECT_EQ(r[0].vertices->Count(), 8u);

    // A part whose outline gives no hull still gets its entity, with no vertices.
    TestPartDesc flat = RectanglePart(0, 0, 2, 1);
    flat.outline.Clear();
    // The temporary part reference ends with this statement, so just the count and the null
    // pointer are read afterwards.
    const std::vector<PathSpatialEntryRequest> none = MakePathSpatialEntryRequests(*TestPathPart::Make(flat));
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].vertices, nullptr);
}
