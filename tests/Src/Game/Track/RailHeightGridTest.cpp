// Rail height grids: along a rail's own curve, and from its far end back over the rails before
// it with the weights fading over the reach; ground heights from the probe or none.
#include "Src/Game/Track/RailHeightGrid.h"

#include <gtest/gtest.h>

#include "tests/Src/Game/Track/TrackLocationFixture.h"

using namespace TrackTest;

namespace
{
fTransform Identity()
{
    fTransform t;
    t.R = fVector3(1, 0, 0, 0);
    t.U = fVector3(0, 1, 0, 0);
    t.F = fVector3(0, 0, 1, 0);
    t.P = fVector3(0, 0, 0, 1);
    return t;
}

class FlatGround final : public RailGroundProbe
{
public:
    bool RayDown(const fVector3& from, float maxDistance, float& distance) override
    {
        distance = from.Y() + 2.0f;
        return distance <= maxDistance;
    }
};
} // namespace

TEST(RailHeightGrids, AlongTheTrackTheWeightsFadeOverTheReach)
{
    // 40 rails of 10 m on a wide circle: nearly straight, flat track.
    Circuit circuit(40, 400.0f);
    TrackLocationObject start;
    PlaceAtRailEnd(circuit.Rail(5), start.Location(), 1, false);
    RailHeightGrid grid;
    grid.BuildAlongTrack(Identity(), start.Location(), circuit.curves[5]->GetLength(), 20.0f, nullptr);
    ASSERT_EQ(grid.points.size(), 8u);  // 0, 4, ..., 28 m from the far end
    const float weights[] = {1, 1, 1, 0.9f, 0.7f, 0.5f, 0.3f, 0.1f};
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_NEAR(grid.spans[i].Y(), weights[i], 2e-3f) << i;
        // Over no terrain the span is (0, weight, 0, 1).
        EXPECT_EQ(grid.spans[i].X(), 0.0f);
        EXPECT_EQ(grid.spans[i].Z(), 0.0f);
        EXPECT_EQ(grid.spans[i].W(), 1.0f);
        EXPECT_EQ(grid.points[i].W(), 1.0f);
    }
    // The walk's own location is gone; the caller's stays.
    EXPECT_TRUE(start.Location().OnTrack());
    EXPECT_EQ(circuit.Rail(5).First(), &start.Location());
    EXPECT_EQ(circuit.Rail(5).First()->next, &circuit.Rail(5).tail);
    Detach(start.Location());
}

TEST(RailHeightGrids, AlongTheCurveWithAndWithoutGround)
{
    JoinPointCurve curve(Point(0, 3, 0, 0), Point(0, 3, 10, 0));
    curve.Build();
    fTransform shown = Identity();
    shown.P = fVector3(100, 0, 0, 1);
    RailHeightGrid grid;
    FlatGround ground;
    grid.BuildAlongCurve(shown, curve, &ground);
    ASSERT_EQ(grid.points.size(), 4u);  // ceil(10 / 4) + 1
    EXPECT_FLOAT_EQ(grid.points[0].X(), 100.0f);
    EXPECT_NEAR(grid.points[3].Z(), 10.0f, 1e-4f);
    EXPECT_FLOAT_EQ(grid.spans[1].X(), -2.0f);
    EXPECT_FLOAT_EQ(grid.spans[1].Z(), 3.0f);
    // A rail of length 0 gets no grid.
    JoinPointCurve zero(Point(0, 0, 0, 0), Point(0, 0, 0, 0));
    zero.Build();
    grid.BuildAlongCurve(shown, zero, &ground);
    EXPECT_TRUE(grid.points.empty());
}
